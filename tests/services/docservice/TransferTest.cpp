// Files moved through the transfer folder: plain names only, never through
// a symbolic link, no file beyond the size cap, a replaced file replaced
// whole, each connection's names its own, the folder kept under its own cap
// by every write (uploads too) with only stale files of peers that no open
// document reads making room, a connection's files gone with it, nothing at
// all when the folder is not the service's own, and an upload's long values
// read whole.
#include "wire/Base64.h"
#include "DocumentClient.h"
#include "RunningService.h"
#include "tests/services/support/OwnNamespaces.h"

#include "tests/support/pdf_fixture.h"
#include "tests/support/scoped_environment.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <memory>
#include <sstream>

namespace {

using namespace qel;
using test::base64_of;
using test::code_of;
using test::make_request;
using test::string_of;
namespace fs = std::filesystem;

class Transfer : public ::testing::Test
{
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
	// Where the service stored the one file a connection sent under name.
	fs::path Stored(const std::string &name) const
	{
		const auto files = test::sent_files(settings.transfer_dir, name);
		return files.size() == 1 ? files[0] : fs::path('(' + std::to_string(files.size()) + " files)");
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
	EXPECT_EQ(test::read_file(Stored("a.pdf")), "second");
	EXPECT_EQ(Up(client, "empty", ""), 1);
	EXPECT_EQ(Down(client, "empty"), "");
	EXPECT_EQ(Down(client, "missing"), "(none)");
	// Only the files themselves are left: no part written on the way.
	EXPECT_EQ(std::distance(fs::directory_iterator(settings.transfer_dir), fs::directory_iterator()), 2);
}

// Both values are long enough to stay in the frame.
TEST_F(Transfer, AnUploadWithALongContextIsReadWholeAndEchoesItWhole)
{
	settings.max_transfer_file = services::long_string_bytes * 2;
	test::RunningService service(settings);
	test::DocumentClient client(service.port());
	const std::string bytes(services::long_string_bytes, 'b');
	const std::string context(services::long_string_bytes, 'c');
	const auto reply = client.request(make_request("ws_TransFileUp",
		{{"file", "big.bin"}, {"fileData", base64_of(bytes)}, {"ctx", context}}));
	EXPECT_EQ(code_of(reply), 1);
	EXPECT_EQ(string_of(reply, "ctx"), context);
	EXPECT_EQ(Down(client, "big.bin"), bytes);
}

// A name is the file's name as every path the service opens is: UTF-8,
// whatever the core's ANSI charset, so a file sent up opens by its path.
TEST_F(Transfer, ANonAsciiNameIsTheFilesNameUnderGb18030)
{
	settings.max_transfer_file = 1 << 20;
	test::ScopedEnvironment environment;
	environment.set("QEL_ANSI_CHARSET", "GB18030");
	test::RunningService service(settings);
	test::DocumentClient client(service.port());
	const std::string name = "\xe5\x90\x88\xe5\x90\x8c.pdf"; // 合同.pdf
	const auto pdf = test::make_pdf(2);
	const std::string bytes(pdf.begin(), pdf.end());
	EXPECT_EQ(Up(client, name, bytes), 1);
	EXPECT_EQ(test::read_file(Stored(name)), bytes);
	EXPECT_EQ(Down(client, name), bytes);
	const auto opened =
		client.request(make_request("ws_OpenFile", {{"file", (settings.transfer_dir / name).string()}}));
	EXPECT_EQ(code_of(opened), 1);
	EXPECT_EQ(wire::get_int(opened.get(), "pageCnt"), 2);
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
	EXPECT_EQ(Down(client, "link"), "new");

	EXPECT_EQ(Down(client, "big"), "(none)");
	EXPECT_EQ(Up(client, "big2", std::string(1001, 'b')), 0);
	EXPECT_TRUE(test::sent_files(settings.transfer_dir, "big2").empty());
	EXPECT_EQ(Up(client, "fits", std::string(1000, 'b')), 1);
}

// Sets the file's times to hours ago, as if untouched since.
void Age(const fs::path &path, int hours)
{
	const timespec when[2] = {{time(nullptr) - hours * 3600, 0}, {time(nullptr) - hours * 3600, 0}};
	ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), when, AT_SYMLINK_NOFOLLOW), 0) << path;
}

size_t FolderBytes(const fs::path &folder)
{
	size_t total = 0;
	for (const auto &entry : fs::directory_iterator(folder))
		total += entry.file_size();
	return total;
}

std::string Pdf()
{
	const auto bytes = test::make_pdf(1);
	return std::string(bytes.begin(), bytes.end());
}

// A page's transfer that needs room takes it only from files the service
// wrote for peers, untouched for a minute, that no open document reads: an
// open document's file stays however old, a page naming its file "$tmp_*"
// gets no shelter by that, and files the service did not write stay.
TEST_F(Transfer, OnlyStaleFilesOfPeersThatNoDocumentHoldsMakeRoom)
{
	const std::string pdf = Pdf();
	settings.max_transfer_file = 2000;
	settings.max_transfer_folder = pdf.size() + 2600; // all five files below
	test::write_file((settings.transfer_dir / "theirs").string(), std::string(500, 't'));
	test::RunningService service(settings);
	test::DocumentClient reader(service.port()), writer(service.port()), page(service.port()), newcomer(service.port());
	ASSERT_EQ(Up(reader, "held.pdf", pdf), 1);
	ASSERT_FALSE(reader.open((settings.transfer_dir / "held.pdf").string()).empty());
	ASSERT_EQ(Up(writer, "older", std::string(700, 'o')), 1);
	ASSERT_EQ(Up(writer, "old", std::string(700, 'o')), 1);
	ASSERT_EQ(Up(page, "$tmp_page", std::string(700, 'p')), 1);
	const auto held = Stored("held.pdf"), tmp_page = Stored("$tmp_page"), older = Stored("older"), old = Stored("old");
	Age(held, 6);
	Age(settings.transfer_dir / "theirs", 5);
	Age(tmp_page, 4);
	Age(older, 3);
	Age(old, 2);

	EXPECT_EQ(Up(newcomer, "new", std::string(1000, 'n')), 1);
	for (const fs::path &file : {held, settings.transfer_dir / "theirs", old, Stored("new")})
		EXPECT_TRUE(fs::exists(file)) << file;
	for (const fs::path &file : {tmp_page, older})
		EXPECT_FALSE(fs::exists(file)) << file;
	EXPECT_EQ(code_of(reader.request(reader.with_file("ws_DownloadPDF"))), 1) << "the document is still open";
	EXPECT_EQ(Down(reader, "held.pdf"), pdf);

	EXPECT_EQ(Up(newcomer, "new", std::string(1000, 'r')), 1) << "a replaced file counts once";
	EXPECT_EQ(Up(newcomer, "more", std::string(1500, 'm')), 0) << "the rest is fresh, held or not the service's";
	EXPECT_TRUE(fs::exists(old)) << "nothing goes for a transfer refused anyway";
	EXPECT_LE(FolderBytes(settings.transfer_dir), settings.max_transfer_folder);
}

// Thirty uploads held open once put thirty times the cap into the folder:
// every file the service writes there counts against it, uploads too.
TEST_F(Transfer, UploadsHeldOpenCountAgainstTheFolderCap)
{
	const std::string pdf = Pdf();
	settings.max_transfer_folder = 2 * (pdf.size() + 2) + pdf.size() / 2;
	test::RunningService service(settings);
	std::vector<std::unique_ptr<test::DocumentClient>> uploaders;
	int opened = 0;
	for (int i = 0; i < 30; i++) {
		uploaders.push_back(std::make_unique<test::DocumentClient>(service.port()));
		opened += uploaders.back()->open_upload(base64_of(pdf)).empty() ? 0 : 1;
	}
	EXPECT_EQ(opened, 2);
	EXPECT_EQ(Up(*uploaders.back(), "small", std::string(pdf.size(), 's')), 0) << "transfers share the cap";
	EXPECT_LE(FolderBytes(settings.transfer_dir), settings.max_transfer_folder);

	uploaders.front().reset(); // its upload goes with it
	ASSERT_TRUE(service.wait_for_connections(29));
	EXPECT_FALSE(uploaders.back()->open_upload(base64_of(pdf)).empty());
}

// Page A sent contract.pdf and page B sent its own contract.pdf: A read back
// B's bytes, opened and signed B's pages, and lost its file when B closed.
// What a connection sends is its own: each page reads, opens and saves its
// own file of a name, never another's, and one closing leaves the other's.
// A file the person put in the folder is read by both; the service's own
// files (a job's, another connection's under its stored name) by neither.
TEST_F(Transfer, TwoPagesWithOneNameEachKeepAndOpenTheirOwnFile)
{
	const std::string page_a = "http://127.0.0.1:18001", page_b = "http://127.0.0.1:18002";
	settings.allowed_origins = {page_a, page_b};
	settings.max_transfer_file = 10000;
	const auto one_page = test::make_pdf(1), two_pages = test::make_pdf(2);
	const std::string pdf_a(one_page.begin(), one_page.end()), pdf_b(two_pages.begin(), two_pages.end());
	test::write_file((settings.transfer_dir / "theirs").string(), "the person's");
	test::write_file((settings.transfer_dir / "$tmp_0123456789ab.json").string(), R"({"jobToken":"secret"})");
	test::RunningService service(settings);
	test::DocumentClient a(service.port(), page_a);
	auto b = std::make_unique<test::DocumentClient>(service.port(), page_b);
	const std::string contract = (settings.transfer_dir / "contract.pdf").string();
	const std::string signed_copy = (settings.transfer_dir / "contract-signed.pdf").string();

	ASSERT_EQ(Up(a, "contract.pdf", pdf_a), 1);
	ASSERT_EQ(Up(*b, "contract.pdf", pdf_b), 1);
	EXPECT_EQ(Down(a, "contract.pdf"), pdf_a);
	EXPECT_EQ(Down(*b, "contract.pdf"), pdf_b);
	const auto opened = [](test::DocumentClient &client, const std::string &path) {
		const auto reply = client.request(make_request("ws_OpenFile", {{"file", path}}));
		client.file_id = string_of(reply, "fileId");
		return wire::get_int(reply.get(), "pageCnt").value_or(-1);
	};
	EXPECT_EQ(opened(a, contract), 1);
	EXPECT_EQ(opened(*b, contract), 2);
	ASSERT_EQ(a.code_of(a.with_file("ws_SaveFileAs", {{"fileAs", signed_copy}})), 1);
	EXPECT_EQ(Down(*b, "contract-signed.pdf"), "(none)");
	EXPECT_EQ(opened(*b, signed_copy), 0);

	for (test::DocumentClient *client : {&a, b.get()}) {
		EXPECT_EQ(Down(*client, "theirs"), "the person's");
		EXPECT_EQ(Down(*client, "$tmp_0123456789ab.json"), "(none)");
	}
	const std::string stored_a = Stored("contract-signed.pdf").filename().string();
	EXPECT_EQ(Down(*b, stored_a), "(none)");
	EXPECT_EQ(opened(*b, (settings.transfer_dir / stored_a).string()), 0);
	EXPECT_EQ(test::read_file(settings.transfer_dir / "theirs"), "the person's") << "no page wrote over it";

	b.reset();
	ASSERT_TRUE(service.wait_for_connections(1));
	EXPECT_EQ(Down(a, "contract.pdf"), pdf_a);
	EXPECT_EQ(opened(a, contract), 1);
	EXPECT_EQ(opened(a, signed_copy), 1);
}

// After a page closes, what its connection put in the transfer folder goes:
// the files it sent, the copy it saved there and its upload; files the
// service did not write stay.
TEST_F(Transfer, WhatAConnectionPutThereGoesWhenItCloses)
{
	const std::string pdf = Pdf();
	settings.max_transfer_file = 10000;
	test::write_file((settings.transfer_dir / "theirs").string(), "t");
	test::RunningService service(settings);
	auto page = std::make_unique<test::DocumentClient>(service.port());
	ASSERT_EQ(Up(*page, "contract.pdf", pdf), 1);
	ASSERT_EQ(Up(*page, "note.txt", "note"), 1);
	ASSERT_FALSE(page->open((settings.transfer_dir / "contract.pdf").string()).empty());
	const auto copy = settings.transfer_dir / "contract-copy.pdf";
	ASSERT_EQ(page->code_of(page->with_file("ws_SaveFileAs", {{"fileAs", copy.string()}})), 1);
	EXPECT_EQ(Down(*page, "contract-copy.pdf").substr(0, 5), "%PDF-");
	ASSERT_FALSE(page->open_upload(base64_of(pdf)).empty());
	EXPECT_EQ(std::distance(fs::directory_iterator(settings.transfer_dir), fs::directory_iterator()), 5);

	page.reset();
	ASSERT_TRUE(service.wait_for_connections(0));
	std::vector<std::string> left;
	for (const auto &entry : fs::directory_iterator(settings.transfer_dir))
		left.push_back(entry.path().filename().string());
	EXPECT_EQ(left, std::vector<std::string>{"theirs"});
}

// Uploads filled the filesystem of the runtime folder, whose other files (a
// key's PIN guard among them) could then no longer be written. Writes into
// the transfer folder leave its filesystem a reserve, a tenth of a small one,
// in bytes and in files, whatever the folder's own cap allows.
TEST_F(Transfer, WritesLeaveTheFoldersFilesystemItsReserve)
{
	settings.max_transfer_file = size_t(4) << 20;
	const auto small_filesystem = [&] {
		return mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
			mount("tmpfs", settings.transfer_dir.c_str(), "tmpfs", 0, "size=4m,nr_inodes=200,mode=0700") == 0;
	};
	const auto seen = test::in_own_namespaces(CLONE_NEWNS, small_filesystem, [&] {
		test::RunningService service(settings);
		test::DocumentClient client(service.port());
		std::ostringstream seen;
		seen << "2 MiB: " << Up(client, "a", std::string(size_t(2) << 20, 'a'));
		seen << ", 2 MiB more: " << Up(client, "b", std::string(size_t(2) << 20, 'b'));
		seen << ", 1 MiB more: " << Up(client, "c", std::string(size_t(1) << 20, 'c'));
		seen << ", an upload of 1 MiB: "
			 << (client.open_upload(base64_of(std::string(size_t(1) << 20, ' '))).empty() ? 0 : 1);
		int empty = 0;
		while (empty < 1000 && Up(client, "empty" + std::to_string(empty), "") == 1)
			empty++;
		struct statvfs left {};
		statvfs(settings.transfer_dir.c_str(), &left);
		seen << ", empty files: " << (empty > 100 ? "many" : std::to_string(empty))
			 << ", left free: " << (left.f_bavail * left.f_frsize >= (size_t(4) << 20) / 10 ? "a tenth" : "less")
			 << " and " << (left.f_favail >= 20 ? "a tenth of the files" : "fewer files");
		return seen.str();
	});
	if (!seen)
		GTEST_SKIP() << "a filesystem of its own needs root";
	EXPECT_EQ(*seen,
		"2 MiB: 1, 2 MiB more: 0, 1 MiB more: 1, an upload of 1 MiB: 0, empty files: many, "
		"left free: a tenth and a tenth of the files");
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
