// ws_SignOnHash requests per second through the document service on software
// keys, with the key in slot 0 and in slot 3 of the key table, at 1, 4 and 32
// clients at once; beside the seal-library calls the command makes
// (SetKeyPassword, GetSignatureFromHash) on the same key in the same run, and
// the service's ratio to them; and slot 3's rate against slot 0's, which a
// present key named by its request keeps near 1 (target >= 0.8).
#include "wire/Base64.h"
#include "BenchService.h"
#include "tests/seal/kit/KeyKit.h"
#include "services/docservice/Protocol.h"
#include "services/keys/SealLibrary.h"
#include "seal/interface/Tessra2.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

constexpr auto measured = std::chrono::seconds(3); // per configuration
const std::vector<unsigned char> digest(32, 0x5A);

std::string sign_request(const std::string &serial)
{
	return R"({"req":"ws_SignOnHash","sn":")" + serial + R"(","pin":")" + qel::kit::kKeyPin + R"(","hash":")" +
		qel::wire::base64_encode(digest.data(), digest.size()) + R"("})";
}

// Signatures per second that clients blocking connections get in turn.
double service_rate(uint16_t port, const std::string &serial, int clients)
{
	const std::string request = sign_request(serial);
	std::atomic<int> done{0}, failed{0}, ready{0};
	std::atomic<bool> go{false}, stop{false};
	std::vector<std::thread> threads;
	for (int c = 0; c < clients; c++)
		threads.emplace_back([&] {
			net::io_context io;
			websocket::stream<tcp::socket> ws(io);
			ws.next_layer().connect({net::ip::make_address("127.0.0.1"), port});
			ws.next_layer().set_option(tcp::no_delay(true));
			ws.handshake("127.0.0.1", "/websocket");
			ws.text(true);
			beast::flat_buffer buffer;
			ready++;
			while (!go)
				std::this_thread::yield();
			while (!stop) {
				ws.write(net::buffer(request));
				ws.read(buffer);
				const std::string reply = beast::buffers_to_string(buffer.data());
				buffer.consume(buffer.size());
				(reply.find("\"signatureLen\"") != std::string::npos ? done : failed)++;
			}
			ws.close(websocket::close_code::normal);
		});
	while (ready < clients)
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	const auto start = Clock::now();
	go = true;
	std::this_thread::sleep_for(measured);
	stop = true;
	const int counted = done.load();
	const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
	// Each client still waits for the reply to its last request.
	for (auto &thread : threads)
		thread.join();
	if (failed)
		std::fprintf(stderr, "%d request(s) failed\n", failed.load());
	return counted / seconds;
}

// The same library calls, one after the other on this thread.
double library_rate(const std::string &serial)
{
	int made = 0;
	const auto start = Clock::now();
	while (Clock::now() - start < measured) {
		char *signature = nullptr;
		int length = 0;
		SetKeyPassword(qel::kit::kKeyPin, serial.c_str());
		made += GetSignatureFromHash(0, 0, nullptr, digest.data(), 32, "All_File", &signature, &length, serial.c_str());
	}
	return made / std::chrono::duration<double>(Clock::now() - start).count();
}

} // namespace

int main()
{
	qel::kit::SealWorld world;
	qel::kit::KeyStore store;
	// Keys are reported in the order of their device names: K0 takes slot 0.
	for (const char *serial : {"K0", "K1", "K2", "K3"}) {
		qel::kit::KeySetup setup;
		setup.serial = serial;
		store.Provision(world, setup);
	}
	qel::services::KeyTable keys(qel::docservice::key_push_text);
	qel::services::SealLibrary library(keys);
	qel::bench::BenchService service(keys);
	if (!library.ready() || keys.count() != 4 || !service.started()) {
		std::fprintf(stderr, "cannot start the service on four keys: %s\n", service.failure().c_str());
		return 1;
	}

	struct Row {
		int slot, clients;
		double service, library;
	};
	std::vector<Row> rows;
	for (int slot : {0, 3}) {
		const std::string serial = "K" + std::to_string(slot);
		const double raw = library_rate(serial);
		for (int clients : {1, 4, 32})
			rows.push_back({slot, clients, service_rate(service.port(), serial, clients), raw});
	}

	std::printf("\nws_SignOnHash (signatures/s)   service   library calls   ratio\n");
	for (const auto &row : rows)
		std::printf("slot %d, %2d client(s)         %8.1f   %13.1f   %5.3f\n", row.slot, row.clients, row.service,
			row.library, row.service / row.library);
	bool met = true;
	std::printf("\nslot 3 / slot 0 (target >= 0.8)\n");
	for (size_t i = 0; i < rows.size() / 2; i++) {
		const double ratio = rows[i + rows.size() / 2].service / rows[i].service;
		met = met && ratio >= 0.8;
		std::printf("%2d client(s)                    %5.3f\n", rows[i].clients, ratio);
	}
	std::printf("%s\n", met ? "target met" : "target missed");
	return 0;
}
