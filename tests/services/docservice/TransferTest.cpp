// Files moved through the transfer folder: plain names only, never through
// a symbolic link, no file beyond the size cap, a replaced file replaced
// whole, the folder kept under its own cap, and nothing at all when the
// folder is not the service's own.
#include "wire/Base64.h"
#include "DocumentClient.h"
#include "RunningService.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>

namespace {

using namespace qel;
using test::base64_of;
using test::code_of;
using test::make_request;
using test::string_of;
namespace fs = std::filesystem;

class Transfer : public ::testing::Test {
protected:
	Transfer() { settings.max_transfer_file = 1000; }

	int Up(test::DocumentClient &client, const std::string &name, const std::string &bytes)
	{
		return client.code_of(make_request("ws_TransFileUp", {{"file", name}, {"fileData", base64_of(bytes)}}));
	}
	// The file's bytes, or "(none)" when the reply has code 0.
	std::string Down(test::DocumentClient &client, const std::string &name)
	{
		const auto reply = client.request(make_request("ws_TransFileDown", {{"file", name}}));
		if (code_of(reply) != 1)
			return "(none)";
		const auto bytes = wire::base64_decode(string_of(reply, "fileData"));
		return bytes ? std::string(bytes->begin(), bytes->end()) : "(bad Base64)";
	}

	test::TempDir dir;
	docservice::DocServiceSettings settings = test::service_settings(dir);
};

TEST_F(Transfer, APlainNameGoesUpAndComesBackDown)
{
	test::RunningService service(settings);
	test::DocumentClient client(service.port());
	EXPECT_EQ(Up(client, "a.pdf", "first"), 1);
	EXPECT_EQ(Up(client, "a.pdf", "second"), 1);
	EXPECT_EQ(Down(client, "a.pdf"), "second");
	EXPECT_EQ(test::read_file((settings.transfer_dir / "a.pdf").string()), "second");
	EXPECT_EQ(Up(client, "empty", ""), 1);
	EXPECT_EQ(Down(client, "empty"), "");
	EXPECT_EQ(Down(client, "missing"), "(none)");
	// Only the files themselves are left: no part written on the way.
	EXPECT_EQ(std::distance(fs::directory_iterator(settings.transfer_dir), fs::directory_iterator()), 2);
}

TEST_F(Transfer, NamesThatAreNotPlainAreRefusedAndTouchNothing)
{
	fs::create_directories(settings.transfer_dir / "a");
	test::write_file((settings.transfer_dir / "a" / "b").string(), "inside");
	test::write_file(dir.file("x"), "outside");
	test::RunningService service(settings);
	test::DocumentClient client(service.port());
	for (const char *name : {"..\\x", "../x", "a/b", "c:x", ".", "..", ""}) {
		SCOPED_TRACE(name);
		EXPECT_EQ(Up(client, name, "attack"), 0);
		EXPECT_EQ(Down(client, name), "(none)");
	}
	EXPECT_EQ(test::read_file(dir.file("x")), "outside");
	EXPECT_EQ(test::read_file((settings.transfer_dir / "a" / "b").string()), "inside");
	EXPECT_FALSE(fs::exists(settings.transfer_dir / "..\\x"));
	// Without "file" the request is refused as the command table says.
	EXPECT_EQ(string_of(client.request(make_request("ws_TransFileDown")), "error"), docservice::unknown_request_error);
	EXPECT_EQ(string_of(client.request(make_request("ws_TransFileUp")), "error"), docservice::unknown_request_error);
}

TEST_F(Transfer, ALinkIsNeverFollowedAndAFileBeyondTheCapNeverMoves)
{
	test::write_file(dir.file("secret"), "outside");
	fs::create_symlink(dir.file("secret"), settings.transfer_dir / "link");
	test::write_file((settings.transfer_dir / "big").string(), std::string(1001, 'b'));
	test::RunningService service(settings);
	test::DocumentClient client(service.port());

	EXPECT_EQ(Down(client, "link"), "(none)");
	EXPECT_EQ(Up(client, "link", "new"), 1);
	EXPECT_EQ(test::read_file(dir.file("secret")), "outside");
	EXPECT_FALSE(fs::is_symlink(settings.transfer_dir / "link"));

	EXPECT_EQ(Down(client, "big"), "(none)");
	EXPECT_EQ(Up(client, "big2", std::string(1001, 'b')), 0);
	EXPECT_FALSE(fs::exists(settings.transfer_dir / "big2"));
	EXPECT_EQ(Up(client, "fits", std::string(1000, 'b')), 1);
}

// Uploads that would fill the disk: the oldest files a peer left an hour
// ago make room, the service's own document files and fresh uploads stay,
// and an upload there is no room for is refused.
TEST_F(Transfer, TheFolderStaysUnderItsCapAndTheOldestStaleFilesGoFirst)
{
	settings.max_transfer_folder = 2500;
	const auto file = [&](const std::string &name, size_t size, int hours_old) {
		const fs::path path = settings.transfer_dir / name;
		test::write_file(path.string(), std::string(size, 'x'));
		const timeval when[2] = {{time(nullptr) - hours_old * 3600, 0}, {time(nullptr) - hours_old * 3600, 0}};
		utimes(path.c_str(), when);
	};
	file("older", 900, 3);
	file("old", 900, 2);
	file("$tmp_open.pdf", 600, 4);
	test::RunningService service(settings);
	test::DocumentClient client(service.port());

	EXPECT_EQ(Up(client, "new", std::string(1000, 'n')), 1);
	EXPECT_FALSE(fs::exists(settings.transfer_dir / "older"));
	EXPECT_TRUE(fs::exists(settings.transfer_dir / "old"));
	EXPECT_TRUE(fs::exists(settings.transfer_dir / "$tmp_open.pdf"));

	EXPECT_EQ(Up(client, "new", std::string(1000, 'r')), 1) << "a replaced file counts once";
	for (int i = 0; i < 10; i++)
		EXPECT_EQ(Up(client, "more" + std::to_string(i), std::string(1000, 'm')), 0);
	EXPECT_TRUE(fs::exists(settings.transfer_dir / "old")) << "nothing goes for an upload refused anyway";
	size_t total = 0;
	for (const auto &entry : fs::directory_iterator(settings.transfer_dir))
		total += entry.file_size();
	EXPECT_LE(total, settings.max_transfer_folder);
}

TEST_F(Transfer, AFolderOthersCanReachIsNotUsed)
{
	test::write_file((settings.transfer_dir / "a").string(), "bytes");
	chmod(settings.transfer_dir.c_str(), 0777);
	test::RunningService service(settings);
	test::DocumentClient client(service.port());
	EXPECT_EQ(Down(client, "a"), "(none)");
	EXPECT_EQ(Up(client, "b", "x"), 0);

	fs::create_directory_symlink(settings.transfer_dir, dir.path() / "linked");
	chmod(settings.transfer_dir.c_str(), 0700);
	auto linked = settings;
	linked.transfer_dir = dir.path() / "linked";
	test::RunningService through_link(linked);
	test::DocumentClient other(through_link.port());
	EXPECT_EQ(Down(other, "a"), "(none)");
	EXPECT_EQ(Down(client, "a"), "bytes");
}

} // namespace
