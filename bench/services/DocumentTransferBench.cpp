// ws_UploadPDF and ws_DownloadPDF of a 50 MB PDF through the document
// service program, started as a child so that its own memory is measured:
// the time of each round trip against a yardstick run in the same process
// (the file to Base64 and back, and the Base64 text copied once over a
// loopback connection), and the service's peak resident memory above what it
// held before (VmHWM after a reset of the peak) against the file's size.
// Medians of 3 rounds. Targets: time at most 3 times the yardstick, peak at
// most 2 times the file.
#include "wire/Base64.h"
#include "wire/Json.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

constexpr size_t file_size = size_t(50) << 20;

// A one-page PDF whose content stream is ~50 MB of comment lines that do
// not compress, with a classic cross-reference table.
std::string large_pdf()
{
	std::mt19937_64 random(42);
	std::string content;
	content.reserve(file_size);
	static constexpr char digits[] = "0123456789abcdef";
	while (content.size() < file_size - 1024) {
		content += "% ";
		for (int i = 0; i < 100; i++)
			content += digits[random() & 15];
		content += '\n';
	}
	std::string pdf = "%PDF-1.4\n";
	std::vector<size_t> offsets;
	const auto object = [&](const std::string &body) {
		offsets.push_back(pdf.size());
		pdf += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
	};
	object("<</Type/Catalog/Pages 2 0 R>>");
	object("<</Type/Pages/Kids[3 0 R]/Count 1>>");
	object("<</Type/Page/Parent 2 0 R/MediaBox[0 0 595 842]/Contents 4 0 R>>");
	object("<</Length " + std::to_string(content.size()) + ">>\nstream\n" + content + "\nendstream");
	const size_t xref = pdf.size();
	pdf += "xref\n0 5\n0000000000 65535 f \n";
	char line[32];
	for (size_t offset : offsets) {
		std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
		pdf += line;
	}
	pdf += "trailer\n<</Size 5/Root 1 0 R>>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
	return pdf;
}

// A kB value of /proc/<pid>/status.
long status_kb(pid_t pid, const std::string &field)
{
	std::ifstream status("/proc/" + std::to_string(pid) + "/status");
	std::string line;
	while (std::getline(status, line))
		if (line.rfind(field + ":", 0) == 0)
			return std::stol(line.substr(field.size() + 1));
	return -1;
}

void reset_peak(pid_t pid)
{
	std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5";
}

struct Measure {
	double seconds;
	double peak_mb; // above the resident memory before
};

template <class Step>
Measure measured(pid_t pid, Step step)
{
	const long before = status_kb(pid, "VmRSS");
	reset_peak(pid);
	const auto start = Clock::now();
	step();
	const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
	return {seconds, (status_kb(pid, "VmHWM") - before) / 1024.0};
}

// Seconds of the file to Base64 and back, and the text sent once over a
// loopback connection.
double yardstick(const std::string &file)
{
	const auto start = Clock::now();
	const std::string text =
		qel::wire::base64_encode(reinterpret_cast<const unsigned char *>(file.data()), file.size());
	net::io_context io;
	tcp::acceptor acceptor(io, {net::ip::make_address("127.0.0.1"), 0});
	size_t received = 0;
	std::thread reader([&] {
		tcp::socket peer = acceptor.accept();
		std::vector<char> chunk(1 << 20);
		boost::system::error_code error;
		while (!error)
			received += peer.read_some(net::buffer(chunk), error);
	});
	{
		tcp::socket socket(io);
		socket.connect(acceptor.local_endpoint());
		net::write(socket, net::buffer(text));
	}
	reader.join();
	const auto bytes = qel::wire::base64_decode(text);
	if (received != text.size() || !bytes || bytes->size() != file.size())
		return -1;
	return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> values)
{
	std::sort(values.begin(), values.end());
	return values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
	if (argc != 2) {
		std::fprintf(stderr, "usage: %s <path of VelinMServiceWSnt>\n", argv[0]);
		return 2;
	}
	qel::test::TempDir dir;
	mkdir(dir.file("run").c_str(), 0700);
	mkdir(dir.file("transfer").c_str(), 0700);
	qel::test::write_file(dir.file("VelinMServiceWSnt.json"), R"({"port": 0, "transferFolder": "transfer"})");
	setenv("QEL_DOCSERVICE_DIR", dir.path().c_str(), 1);
	setenv("QEL_RUNTIME_DIR", dir.file("run").c_str(), 1);
	qel::test::ChildProcess service({argv[1]});
	unsigned port = 0;
	if (!service.wait_for_output("started on port", std::chrono::seconds(20)) ||
		std::sscanf(service.output().c_str() + service.output().find("started on port"), "started on port %u", &port) !=
			1) {
		std::fprintf(stderr, "the service did not start: %s\n", service.output().c_str());
		return 1;
	}

	const std::string pdf = large_pdf();
	std::string upload;
	{
		qel::wire::Json request(cJSON_CreateObject());
		cJSON_AddStringToObject(request.get(), "req", "ws_UploadPDF");
		cJSON_AddItemToObject(request.get(), "fileData",
			qel::wire::base64_string_item(reinterpret_cast<const unsigned char *>(pdf.data()), pdf.size()));
		upload = qel::wire::print_json(request.get(), false);
	}

	net::io_context io;
	websocket::stream<tcp::socket> ws(io);
	ws.next_layer().connect({net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)});
	ws.read_message_max(size_t(256) << 20);
	ws.handshake("127.0.0.1", "/websocket");
	beast::flat_buffer buffer;
	std::string file_id, downloaded;
	const auto ask = [&](const std::string &frame) {
		ws.text(true);
		ws.write(net::buffer(frame));
		buffer.clear();
		ws.read(buffer);
		return qel::wire::parse_frame(beast::buffers_to_string(buffer.data()));
	};

	constexpr int rounds = 3;
	std::vector<double> up_time, down_time, up_peak, down_peak, yard;
	for (int round = 0; round < rounds; round++) {
		const Measure up = measured(service.pid(), [&] {
			const auto reply = ask(upload);
			if (const char *id = qel::wire::get_string(reply.get(), "fileId"))
				file_id = id;
		});
		const Measure down = measured(service.pid(), [&] {
			const auto reply = ask(R"({"req":"ws_DownloadPDF","fileId":")" + file_id + "\"}");
			if (const char *data = qel::wire::get_string(reply.get(), "fileData"))
				downloaded = data;
		});
		const auto bytes = qel::wire::base64_decode(downloaded);
		if (file_id.empty() || !bytes || bytes->size() != pdf.size()) {
			std::fprintf(stderr, "the round trip failed\n");
			return 1;
		}
		ask(R"({"req":"ws_CloseFile","fileId":")" + file_id + "\"}");
		up_time.push_back(up.seconds);
		down_time.push_back(down.seconds);
		up_peak.push_back(up.peak_mb);
		down_peak.push_back(down.peak_mb);
		yard.push_back(yardstick(pdf));
	}
	const double mb = pdf.size() / 1048576.0, base = median(yard);
	if (base <= 0) {
		std::fprintf(stderr, "the yardstick failed\n");
		return 1;
	}
	std::printf("file: %.1f MB; yardstick (Base64 both ways, one loopback copy): %.3f s\n", mb, base);
	const auto row = [&](const char *name, const std::vector<double> &time, const std::vector<double> &peak) {
		const double t = median(time) / base, p = median(peak) / mb;
		std::printf("%s %6.2f s = %.2f x the yardstick (target <= 3), peak %6.1f MB above before = %.2f x the file "
					"(target <= 2)\n",
			name, median(time), t, median(peak), p);
		return t <= 3 && p <= 2;
	};
	const bool met = row("ws_UploadPDF:  ", up_time, up_peak) & row("ws_DownloadPDF:", down_time, down_peak);
	std::printf("%s\n", met ? "targets met" : "targets missed");
	return 0;
}
