// ws_Heart round trips through the document service at 1, 8 and 64 clients
// at once, beside the same frames through a minimal Beast echo server in the
// same run: p50 and p99 of each, and the service's ratio to the echo.
#include "BenchService.h"
#include "services/docservice/Protocol.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

namespace {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

constexpr const char *heart = R"({"req":"ws_Heart","ctx":"bench","utc":"D:20240615040000z"})";
constexpr int round_trips = 20000; // per configuration, shared by its clients
constexpr int warm_up = 50;        // per client, untimed

// The smallest asynchronous Beast WebSocket server: every message goes back
// as it came, on one thread.
class EchoServer
{
public:
	EchoServer() : acceptor_(io_, {net::ip::make_address("127.0.0.1"), 0})
	{
		accept();
		thread_ = std::thread([this] { io_.run(); });
	}
	~EchoServer()
	{
		io_.stop();
		thread_.join();
	}
	uint16_t port() const { return acceptor_.local_endpoint().port(); }

private:
	struct Session : std::enable_shared_from_this<Session> {
		explicit Session(tcp::socket socket) : ws(std::move(socket)) {}
		void start()
		{
			ws.async_accept([self = shared_from_this()](beast::error_code error) {
				if (!error)
					self->read();
			});
		}
		void read()
		{
			ws.async_read(buffer, [self = shared_from_this()](beast::error_code error, size_t) {
				if (error)
					return;
				self->ws.text(self->ws.got_text());
				self->ws.async_write(self->buffer.data(), [self](beast::error_code error, size_t) {
					self->buffer.consume(self->buffer.size());
					if (!error)
						self->read();
				});
			});
		}
		websocket::stream<beast::tcp_stream> ws;
		beast::flat_buffer buffer;
	};

	void accept()
	{
		acceptor_.async_accept([this](beast::error_code error, tcp::socket socket) {
			if (!error)
				std::make_shared<Session>(std::move(socket))->start();
			accept();
		});
	}

	net::io_context io_;
	tcp::acceptor acceptor_;
	std::thread thread_;
};

struct Percentiles {
	double p50_us, p99_us;
};

// clients threads, each with its own blocking connection, each timing its
// share of the round trips.
Percentiles measure(uint16_t port, int clients)
{
	const int each = std::max(100, round_trips / clients);
	std::vector<std::vector<double>> samples(static_cast<size_t>(clients));
	std::atomic<int> ready{0};
	std::atomic<bool> go{false};
	std::vector<std::thread> threads;
	for (int c = 0; c < clients; c++)
		threads.emplace_back([&, c] {
			net::io_context io;
			websocket::stream<tcp::socket> ws(io);
			ws.next_layer().connect({net::ip::make_address("127.0.0.1"), port});
			ws.next_layer().set_option(tcp::no_delay(true));
			ws.handshake("127.0.0.1", "/websocket");
			ws.text(true);
			beast::flat_buffer buffer;
			const auto round_trip = [&] {
				ws.write(net::buffer(std::string_view(heart)));
				ws.read(buffer);
				buffer.consume(buffer.size());
			};
			for (int i = 0; i < warm_up; i++)
				round_trip();
			ready++;
			while (!go)
				std::this_thread::yield();
			auto &mine = samples[static_cast<size_t>(c)];
			mine.reserve(static_cast<size_t>(each));
			for (int i = 0; i < each; i++) {
				const auto start = Clock::now();
				round_trip();
				mine.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
			}
			ws.close(websocket::close_code::normal);
		});
	while (ready < clients)
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	go = true;
	for (auto &thread : threads)
		thread.join();
	std::vector<double> all;
	for (const auto &mine : samples)
		all.insert(all.end(), mine.begin(), mine.end());
	std::sort(all.begin(), all.end());
	const auto at = [&](double q) { return all[static_cast<size_t>(q * static_cast<double>(all.size() - 1))]; };
	return {at(0.50), at(0.99)};
}

} // namespace

int main()
{
	// The service prints a line per connection; keep the table readable.
	std::fflush(stdout);
	qel::services::KeyTable keys(qel::docservice::key_push_text);
	qel::bench::BenchService service(keys);
	if (!service.started()) {
		std::fprintf(stderr, "cannot start the service: %s\n", service.failure().c_str());
		return 1;
	}
	EchoServer echo;

	std::vector<std::array<double, 5>> rows;
	for (int clients : {1, 8, 64}) {
		const Percentiles ours = measure(service.port(), clients);
		const Percentiles bare = measure(echo.port(), clients);
		rows.push_back({double(clients), ours.p50_us, ours.p99_us, bare.p50_us, bare.p99_us});
	}

	std::printf("\nws_Heart round trip (us)    service p50   p99     echo p50   p99     ratio p50   p99\n");
	for (const auto &row : rows)
		std::printf("%3.0f client(s)              %8.1f %8.1f   %8.1f %8.1f   %8.2f %8.2f\n", row[0], row[1], row[2],
			row[3], row[4], row[1] / row[3], row[2] / row[4]);
	return 0;
}
