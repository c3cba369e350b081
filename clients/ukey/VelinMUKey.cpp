// The client of VelinMUKey.h: a Beast WebSocket stream run by one thread of
// its own. Callers reach that thread only by posting (the frames to write);
// the pending requests are a table of tokens under the context's lock. Every
// export runs behind the exception barrier and answers its failure value
// when C++ fails inside it.
#include "VelinMUKey.h"

#include "wire/Json.h"
#include "wire/WsUrl.h"
#include "platform/barrier/exception_barrier.h"
#include "platform/ipc/socket_peer.h"
#include "platform/ipc/user_account.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <variant>

#include <unistd.h>

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;
using boost::system::error_code;
using qel::wire::Json;

namespace {

// Starts before the resolve. When it fires, the TCP layer is closed, which makes a pending connect
// or handshake fail.
constexpr auto handshake_limit = std::chrono::seconds(10);
// How long close() waits for the WebSocket close to finish before stopping the loop.
constexpr auto close_limit = std::chrono::seconds(1);
// Replies carry whole documents as Base64; Beast's default of 16 MiB is too small.
constexpr size_t max_reply = size_t(512) << 20;
constexpr size_t logged_request_bytes = 1024;
constexpr char ca_file_setting[] = "QEL_DOCSERVICE_CA_FILE";
constexpr char pinned_cert_setting[] = "QEL_DOCSERVICE_PINNED_CERT";
constexpr char service_user_setting[] = "QEL_DOCSERVICE_USER";

using Url = qel::wire::WsUrl;

bool is_ip_literal(const std::string &host)
{
	error_code error;
	net::ip::make_address(host, error);
	return !error;
}

// The DER bytes of the first certificate of a PEM file, empty when none.
std::string certificate_der(const char *pem_file)
{
	// Only the first certificate in the file is read; its DER is later compared byte for byte with
	// the peer's.
	std::unique_ptr<FILE, decltype(&std::fclose)> file(std::fopen(pem_file, "r"), &std::fclose);
	if (!file)
		return {};
	std::unique_ptr<X509, decltype(&X509_free)> cert(PEM_read_X509(file.get(), nullptr, nullptr, nullptr), &X509_free);
	unsigned char *der = nullptr;
	const int length = cert ? i2d_X509(cert.get(), &der) : -1;
	if (length <= 0)
		return {};
	std::string bytes(reinterpret_cast<char *>(der), static_cast<size_t>(length));
	OPENSSL_free(der);
	return bytes;
}

// The account the service may run as besides this user and root: the one the
// setting names, else our own service account.
std::optional<uid_t> service_account()
{
	const char *name = std::getenv(service_user_setting);
	return qel::platform::account_id(name && *name ? name : qel::platform::service_account_name);
}

// One outstanding request. caller_ctx is the request's own "ctx", put back on the reply. answered
// and reply are written and read only under the context's lock.
struct Pending {
	std::optional<std::string> caller_ctx;
	bool async = false;
	bool answered = false;
	cJSON *reply = nullptr; // synchronous requests; the waiting caller takes it
};

using PlainSocket = websocket::stream<beast::tcp_stream>;
using TlsSocket = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

// Puts the caller's "ctx" back into a message that carried a token.
void restore_ctx(cJSON *message, const std::optional<std::string> &ctx)
{
	if (ctx)
		cJSON_ReplaceItemInObjectCaseSensitive(message, "ctx", cJSON_CreateString(ctx->c_str()));
	else
		cJSON_DeleteItemFromObjectCaseSensitive(message, "ctx");
}

// Replaces (or adds) the request's "ctx" with the token; the caller's text.
std::optional<std::string> swap_ctx(cJSON *request, const std::string &token)
{
	std::optional<std::string> caller;
	if (const char *ctx = qel::wire::get_string(request, "ctx"))
		caller = ctx;
	if (cJSON_HasObjectItem(request, "ctx"))
		cJSON_ReplaceItemInObjectCaseSensitive(request, "ctx", cJSON_CreateString(token.c_str()));
	else
		cJSON_AddStringToObject(request, "ctx", token.c_str());
	return caller;
}

} // namespace

struct VelinMUKeyContext {
	VelinMUKeyContext(Url u, VelinMUKeyCallback c, void *p)
		: url(std::move(u)), callback(c), user(p), guard(io.get_executor()), deadline(io)
	{
	}
	// A context that did not connect, or whose connect failed on the way,
	// may still have its receive thread.
	~VelinMUKeyContext()
	{
		// The work guard keeps io.run going, so the loop must be stopped before the thread can be
		// joined. After close() the thread is already joined and this is skipped.
		if (thread.joinable()) {
			io.stop();
			thread.join();
		}
	}

	bool connect();
	void close();
	void send(std::string text);
	// Used to refuse calls that would wait on this very thread, such as a synchronous request made
	// from the callback.
	bool on_own_thread() const { return std::this_thread::get_id() == thread.get_id(); }

	// Pending requests. A token is a counter: a late reply can never match a
	// newer request.
	std::shared_ptr<Pending> add_pending(cJSON *request, bool async, std::string &text);

	// Receive thread only.
	void start_connect();
	template <class Socket>
	void handshake(Socket &socket);
	bool peer_is_pinned(TlsSocket &socket) const;
	void read();
	void on_message(std::string text);
	void write();
	void mark_closed();
	void connection_error(const error_code &error);
	template <class F>
	void with_socket(F &&f)
	{
		// Dispatches to whichever stream, plain or TLS, connect() created; socket must have been
		// emplaced before this is called.
		std::visit([&](auto &socket) { f(socket); }, *socket);
	}

	Url url;
	VelinMUKeyCallback callback;
	void *user;

	net::io_context io;
	// Keeps io.run from returning while no work is queued, so the thread stays up between
	// messages; only io.stop ends it.
	net::executor_work_guard<net::io_context::executor_type> guard;
	std::optional<ssl::context> tls;
	std::string pinned;
	std::optional<std::variant<PlainSocket, TlsSocket>> socket;
	tcp::resolver resolver{io};
	// Shared by the connect deadline and the close deadline. close() uses it only once the
	// handshake has cancelled the connect deadline.
	net::steady_timer deadline;
	beast::flat_buffer buffer;
	// Frames waiting to be written, touched only on the receive thread. The front frame stays in
	// place while it is written, because the write refers to its bytes.
	std::deque<std::string> outgoing;
	bool writing = false;
	std::thread thread;

	// lock guards connected, closed, last_token, pending and each Pending's answered and reply;
	// changed is signalled when one of these changes for a waiter.
	std::mutex lock;
	std::condition_variable changed;
	bool connected = false;
	bool closed = false;
	unsigned long long last_token = 0;
	std::unordered_map<std::string, std::shared_ptr<Pending>> pending;
};

bool VelinMUKeyContext::connect()
{
	// Runs on the caller's thread. A TLS setup failure returns before the thread exists, so the
	// destructor has nothing to join.
	if (url.tls) {
		auto &context = tls.emplace(ssl::context::tls_client);
		SSL_CTX_set_min_proto_version(context.native_handle(), TLS1_2_VERSION);
		context.set_verify_mode(ssl::verify_peer);
		// With a pin, any chain passes during the handshake, and peer_is_pinned then demands that
		// exact certificate. Without a pin, the chain is verified against the CA file or the
		// system roots, and the name against url.host.
		if (const char *file = std::getenv(pinned_cert_setting); file && *file) {
			pinned = certificate_der(file);
			if (pinned.empty())
				return false;
			// The chain is not judged: the handshake result is checked against the pin.
			context.set_verify_callback([](bool, ssl::verify_context &) { return true; });
		} else {
			error_code error;
			const char *ca_file = std::getenv(ca_file_setting);
			if (ca_file && *ca_file)
				context.load_verify_file(ca_file, error);
			else
				context.set_default_verify_paths(error);
			if (error)
				return false;
			context.set_verify_callback(ssl::host_name_verification(url.host));
		}
		socket.emplace(std::in_place_type<TlsSocket>, io, context);
	} else
		socket.emplace(std::in_place_type<PlainSocket>, io);

	// The thread starts only now, so all setup above is done before the loop can touch the socket.
	// The caller then blocks until the handshake succeeds or a step marks the context closed.
	thread = std::thread([this] { io.run(); });
	net::post(io, [this] { start_connect(); });
	std::unique_lock<std::mutex> held(lock);
	changed.wait(held, [this] { return connected || closed; });
	return connected;
}

void VelinMUKeyContext::start_connect()
{
	deadline.expires_after(handshake_limit);
	deadline.async_wait([this](error_code error) {
		if (!error)
			with_socket([](auto &s) { beast::get_lowest_layer(s).close(); });
	});
	resolver.async_resolve(url.host, url.port, [this](error_code error, tcp::resolver::results_type results) {
		if (error) {
			connection_error(error);
			return;
		}
		with_socket([&](auto &s) {
			beast::get_lowest_layer(s).async_connect(results, [this, &s](error_code error, const tcp::endpoint &) {
				if (error) {
					connection_error(error);
					return;
				}
				// The socket is dropped before any byte is sent when listener_owner_trusted
				// rejects the process holding the port, given the service account.
				if (!qel::platform::listener_owner_trusted(beast::get_lowest_layer(s).socket().native_handle(),
						service_account())) {
					std::fprintf(stderr, "-- Connection failed! The port is held by a process of another user\n");
					mark_closed();
					return;
				}
				handshake(s);
			});
		});
	});
}

template <class Socket>
void VelinMUKeyContext::handshake(Socket &s)
{
	// s lives in the context's socket, and response in the shared pointer the completion holds, so
	// both outlive the asynchronous handshake.
	const auto upgrade = [this, &s] {
		s.set_option(websocket::stream_base::timeout::suggested(beast::role_type::client));
		s.read_message_max(max_reply);
		auto response = std::make_shared<websocket::response_type>();
		response->result(0); // stays 0 when no answer came
		s.async_handshake(*response, url.host + ":" + url.port, url.path, [this, response](error_code error) {
			deadline.cancel();
			// A failure with a status code means the server answered but refused the upgrade; a
			// failure without one is a transport error.
			if (error && response->result_int() != 0) {
				std::fprintf(stderr, "-- Connection failed! HTTP code %u\n", response->result_int());
				mark_closed();
				return;
			}
			if (error) {
				connection_error(error);
				return;
			}
			std::fprintf(stderr, "-- Connected\n");
			{
				std::lock_guard<std::mutex> held(lock);
				// connected is set under the lock and the waiter is woken after, so connect() sees
				// it through its wait predicate.
				connected = true;
			}
			changed.notify_all();
			read();
		});
	};
	if constexpr (std::is_same_v<Socket, TlsSocket>) {
		// SNI carries host names only, so an address literal is not sent as one.
		if (!is_ip_literal(url.host))
			SSL_set_tlsext_host_name(s.next_layer().native_handle(), url.host.c_str());
		s.next_layer().async_handshake(ssl::stream_base::client, [this, &s, upgrade](error_code error) {
			if (error) {
				connection_error(error);
				return;
			}
			if (!peer_is_pinned(s)) {
				std::fprintf(stderr, "-- Connection failed! The service's certificate is not the pinned one\n");
				mark_closed();
				return;
			}
			upgrade();
		});
	} else
		upgrade();
}

bool VelinMUKeyContext::peer_is_pinned(TlsSocket &s) const
{
	// Without a pin, the verify callback has already checked the chain and the name.
	if (pinned.empty())
		return true;
	std::unique_ptr<X509, decltype(&X509_free)> peer(SSL_get1_peer_certificate(s.next_layer().native_handle()),
		&X509_free);
	unsigned char *der = nullptr;
	const int length = peer ? i2d_X509(peer.get(), &der) : -1;
	const bool same =
		length > 0 && pinned == std::string_view(reinterpret_cast<char *>(der), static_cast<size_t>(length));
	OPENSSL_free(der);
	return same;
}

void VelinMUKeyContext::read()
{
	with_socket([this](auto &s) {
		// One read at a time: the next one starts only after this message is handed on and the
		// buffer emptied. Any read error, including a close from the server, marks the context
		// closed and ends reading.
		s.async_read(buffer, [this](error_code error, size_t) {
			if (error) {
				mark_closed();
				return;
			}
			std::string text = beast::buffers_to_string(buffer.data());
			buffer.consume(buffer.size());
			on_message(std::move(text));
			read();
		});
	});
}

void VelinMUKeyContext::on_message(std::string text)
{
	cJSON *message = cJSON_ParseWithLength(text.data(), text.size());
	if (!message)
		return;
	// Messages without a string "ctx" are events and go straight to the callback.
	if (const char *token = qel::wire::get_string(message, "ctx")) {
		std::shared_ptr<Pending> entry;
		{
			std::lock_guard<std::mutex> held(lock);
			const auto found = pending.find(token);
			if (found != pending.end()) {
				entry = found->second;
				// An async entry is removed on its first reply. A sync entry keeps only its first
				// reply, and ownership passes to the waiting caller, which erases the entry
				// itself; a null message below means that hand-over happened.
				if (entry->async)
					pending.erase(found);
				else if (!entry->answered) {
					entry->reply = message;
					entry->answered = true;
					message = nullptr;
				}
			}
		}
		if (!message) {
			changed.notify_all();
			return;
		}
		// A repeated reply to an already answered synchronous request is dropped here too.
		if (!entry || !entry->async) {
			cJSON_Delete(message); // its request timed out, or not ours
			return;
		}
		restore_ctx(message, entry->caller_ctx);
	}
	// The callback runs on the receive thread, and the message is deleted when it returns, so the
	// callback must not keep it.
	if (callback)
		callback(message, user);
	cJSON_Delete(message);
}

void VelinMUKeyContext::send(std::string text)
{
	// Posting moves the frame onto the receive thread, the only one that touches outgoing and
	// writing.
	net::post(io, [this, text = std::move(text)]() mutable {
		outgoing.push_back(std::move(text));
		if (!writing)
			write();
	});
}

// Beast allows one write in flight at a time: writing marks that one is running, and each
// completion starts the next queued frame.
void VelinMUKeyContext::write()
{
	if (outgoing.empty())
		return;
	writing = true;
	with_socket([this](auto &s) {
		s.text(true);
		s.async_write(net::buffer(outgoing.front()), [this](error_code error, size_t) {
			writing = false;
			outgoing.pop_front();
			// After a failed write the remaining frames stay queued and nothing more is written.
			if (error) {
				mark_closed();
				return;
			}
			write();
		});
	});
}

void VelinMUKeyContext::mark_closed()
{
	{
		std::lock_guard<std::mutex> held(lock);
		closed = true;
	}
	changed.notify_all();
}

void VelinMUKeyContext::connection_error(const error_code &error)
{
	std::fprintf(stderr, "-- Connection error: %d\n", error.value());
	mark_closed();
}

std::shared_ptr<Pending> VelinMUKeyContext::add_pending(cJSON *request, bool async, std::string &text)
{
	auto entry = std::make_shared<Pending>();
	entry->async = async;
	std::lock_guard<std::mutex> held(lock);
	// Refused before the request is touched when the connection is not up.
	if (!connected || closed)
		return nullptr;
	// Tokens are decimal counts from 1, so request 5 sends "ctx":"5", and a late reply to request
	// 4 cannot be taken for it.
	const std::string token = std::to_string(++last_token);
	entry->caller_ctx = swap_ctx(request, token);
	pending.emplace(token, entry);
	// Printed after the swap so the sent text carries the token; the caller's request keeps the
	// token as well.
	text = qel::wire::print_json(request, false);
	return entry;
}

void VelinMUKeyContext::close()
{
	// Posted so the close runs on the receive thread; io.stop ends the loop when the normal close
	// completes or close_limit passes, whichever comes first.
	net::post(io, [this] {
		bool open;
		{
			std::lock_guard<std::mutex> held(lock);
			open = connected && !closed;
		}
		if (!open) {
			io.stop();
			return;
		}
		deadline.expires_after(close_limit);
		deadline.async_wait([this](error_code) { io.stop(); });
		with_socket([this](auto &s) {
			s.async_close(websocket::close_code::normal, [this](error_code) { io.stop(); });
		});
	});
	// Once the thread is joined, no other thread touches pending, so unclaimed replies are freed
	// without the lock; cJSON_Delete ignores null.
	thread.join();
	for (auto &[token, entry] : pending)
		cJSON_Delete(entry->reply);
	pending.clear();
}

extern "C" {

VelinMUKeyContext *VelinMUKeyConnect(const char *url, VelinMUKeyCallback callback, void *user)
{
	return qel::RunGuardedOr(nullptr, [&]() -> VelinMUKeyContext * {
		auto parsed = url ? Url::parse(url) : std::nullopt;
		if (!parsed)
			return nullptr;
		auto context = std::make_unique<VelinMUKeyContext>(std::move(*parsed), callback, user);
		// On failure the unique_ptr deletes the context, and its destructor stops the loop and
		// joins the thread.
		if (!context->connect()) {
			std::fprintf(stderr, "-- Connection to %s failed\n", url);
			return nullptr;
		}
		return context.release();
	});
}

cJSON *VelinMUKeyDoSync(VelinMUKeyContext *context, cJSON *request, int timeout_ms)
{
	return qel::RunGuardedOr(nullptr, [&]() -> cJSON * {
		// Refused on the receive thread, which could never deliver the reply this call would wait
		// for.
		if (!context || !qel::wire::get_string(request, "req") || context->on_own_thread())
			return nullptr;
		std::string text;
		const auto entry = context->add_pending(request, false, text);
		if (!entry)
			return nullptr;
		std::fprintf(stderr, "%s\n", qel::wire::masked_for_log(request, logged_request_bytes).c_str());
		// Read back from request, where add_pending put the token.
		const std::string token = qel::wire::get_string(request, "ctx");
		const auto start = std::chrono::steady_clock::now();
		context->send(std::move(text));

		cJSON *reply = nullptr;
		bool closed;
		{
			std::unique_lock<std::mutex> held(context->lock);
			// A timeout_ms of 0 or below puts the deadline at the start, so the predicate is
			// checked once; 3000 waits until start plus 3 s for an answer or a close.
			context->changed.wait_until(held, start + std::chrono::milliseconds(timeout_ms > 0 ? timeout_ms : 0),
				[&] { return entry->answered || context->closed; });
			// Erasing under the same lock means a reply arriving later finds no entry, and
			// on_message deletes it. A closed connection returns null without the timeout line.
			context->pending.erase(token);
			reply = std::exchange(entry->reply, nullptr);
			closed = context->closed;
		}
		if (!reply) {
			if (!closed) {
				const auto waited =
					std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
				std::fprintf(stderr, "timeout - %lld\n", static_cast<long long>(waited.count()));
			}
			return nullptr;
		}
		restore_ctx(reply, entry->caller_ctx);
		return reply;
	});
}

int VelinMUKeyDoAsync(VelinMUKeyContext *context, cJSON *request)
{
	return qel::RunGuardedOr(0, [&] {
		if (!context || !qel::wire::get_string(request, "req"))
			return 0;
		std::string text;
		// Async entries stay in pending until a reply arrives or the context is closed; each reply
		// reaches the callback with the caller's ctx.
		if (!context->add_pending(request, true, text))
			return 0;
		context->send(std::move(text));
		return 1;
	});
}

int VelinMUKeyClose(VelinMUKeyContext *context)
{
	return qel::RunGuardedOr(0, [&] {
		// Closing from the callback would join the thread it runs on.
		if (!context || context->on_own_thread())
			return 0;
		context->close();
		delete context;
		return 1;
	});
}

int IsVelinMUKeyOk(VelinMUKeyContext *context)
{
	return qel::RunGuardedOr(0, [&] {
		if (!context)
			return 0;
		std::lock_guard<std::mutex> held(context->lock);
		// 1 only between a finished handshake and the moment mark_closed sets closed after an
		// error or a failed read or write.
		return context->connected && !context->closed ? 1 : 0;
	});
}

} // extern "C"
