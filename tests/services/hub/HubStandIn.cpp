#include "HubStandIn.h"

#include <boost/asio/post.hpp>

#include <future>
#include <stdexcept>

namespace qel::test {

namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

// Runs f on the io thread and blocks until it has run, returning its result; capturing task by
// reference holds up because result.get() waits for the posted call. Called from the io thread
// itself it would wait forever, since the posted task could only run after this call returns.
template <class F>
auto on_thread(net::io_context &io, F f) -> decltype(f())
{
	std::packaged_task<decltype(f())()> task(std::move(f));
	auto result = task.get_future();
	net::post(io, [&task] { task(); });
	return result.get();
}

} // namespace

HubStandIn::HubStandIn(const std::string &certificate, const std::string &key)
{
	services::ServerOptions options;
	options.address = "127.0.0.1";
	// Port 0 lets the system choose a free port; port_ reads the real one back after start().
	options.port = 0;
	options.tls = services::TlsFiles{certificate, key};
	options.server_name = "hub";
	server_ = std::make_unique<services::WebServer>(io_, options, static_cast<services::WsHandler &>(*this));
	if (const auto error = server_->start())
		throw std::runtime_error("hub stand-in: " + server_->failure() + ": " + error.message());
	port_ = server_->port();
	// The work guard keeps io_.run() from returning while nothing is queued, so the thread lasts
	// until io_.stop() in the destructor.
	thread_ = std::thread([this] {
		const auto guard = net::make_work_guard(io_);
		io_.run();
	});
}

HubStandIn::~HubStandIn()
{
	// Stopping the server and dropping the connection run on the io thread so they cannot overlap
	// a callback; only after that is io_ stopped and the thread joined.
	on_thread(io_, [this] {
		server_->stop();
		std::lock_guard<std::mutex> held(lock_);
		connection_.reset();
	});
	io_.stop();
	thread_.join();
}

int HubStandIn::sessions() const
{
	std::lock_guard<std::mutex> held(lock_);
	return static_cast<int>(sessions_.size());
}

std::vector<Clock::time_point> HubStandIn::session_times() const
{
	std::lock_guard<std::mutex> held(lock_);
	return sessions_;
}

std::vector<HubMessage> HubStandIn::messages() const
{
	std::lock_guard<std::mutex> held(lock_);
	return messages_;
}

std::vector<Clock::time_point> HubStandIn::closes() const
{
	std::lock_guard<std::mutex> held(lock_);
	return closes_;
}

bool HubStandIn::open() const
{
	std::lock_guard<std::mutex> held(lock_);
	return connection_ != nullptr;
}

// done() is called without lock_ held, since it usually calls accessors that take lock_; the 50 ms
// wait bounds how late a notify sent before the wait began is noticed.
bool HubStandIn::wait_until(const std::function<bool()> &done, std::chrono::milliseconds limit)
{
	const auto end = Clock::now() + limit;
	while (!done()) {
		std::unique_lock<std::mutex> held(lock_);
		if (Clock::now() >= end)
			return false;
		// Something that happened between done() and this wait is seen at the next look.
		changed_.wait_for(held, std::chrono::milliseconds(50));
	}
	return true;
}

bool HubStandIn::send(const std::string &text)
{
	return on_thread(io_, [this, text] {
		std::lock_guard<std::mutex> held(lock_);
		if (!connection_)
			return false;
		connection_->send(std::make_shared<const std::string>(text));
		return true;
	});
}

void HubStandIn::close_new_sessions(bool on)
{
	on_thread(io_, [this, on] {
		std::lock_guard<std::mutex> held(lock_);
		close_new_sessions_ = on;
	});
}

void HubStandIn::on_open(const std::shared_ptr<services::WsConnection> &connection)
{
	bool close;
	{
		std::lock_guard<std::mutex> held(lock_);
		connection_ = connection;
		sessions_.push_back(Clock::now());
		// The flag is read in the same locked step that records the session; close() runs after
		// the lock is released, so an on_close reached from it would not find lock_ held.
		close = close_new_sessions_;
	}
	changed_.notify_all();
	if (close)
		connection->close();
}

void HubStandIn::on_message(services::WsConnection &, std::string_view payload, bool)
{
	{
		std::lock_guard<std::mutex> held(lock_);
		messages_.push_back({Clock::now(), std::string(payload)});
	}
	changed_.notify_all();
}

void HubStandIn::on_close(services::WsConnection &connection)
{
	{
		std::lock_guard<std::mutex> held(lock_);
		// Only the current connection is forgotten; the close of an older one still counts in
		// closes_ but leaves a newer session open.
		if (connection_.get() == &connection)
			connection_.reset();
		closes_.push_back(Clock::now());
	}
	changed_.notify_all();
}

SilentListener::SilentListener(bool drop, const std::string &address)
	: acceptor_(io_, tcp::endpoint(net::ip::make_address(address), 0)), drop_(drop)
{
	port_ = acceptor_.local_endpoint().port();
	accept();
	thread_ = std::thread([this] { io_.run(); });
}

SilentListener::~SilentListener()
{
	// held_ is cleared on the io thread because the accept handler adds to it there.
	on_thread(io_, [this] {
		acceptor_.close();
		held_.clear();
	});
	io_.stop();
	thread_.join();
}

int SilentListener::accepted() const
{
	std::lock_guard<std::mutex> held(lock_);
	return accepted_;
}

void SilentListener::accept()
{
	// With drop_ the socket is destroyed at the end of the handler, closing the connection at
	// once; otherwise it stays in held_ and is never read, so a handshake gets no answer. Each
	// success arms the next accept; an error, as when the destructor closes the acceptor, ends the
	// chain.
	acceptor_.async_accept([this](boost::system::error_code error, tcp::socket socket) {
		if (error)
			return;
		if (!drop_)
			held_.push_back(std::move(socket));
		{
			std::lock_guard<std::mutex> held(lock_);
			accepted_++;
		}
		accept();
	});
}

} // namespace qel::test
