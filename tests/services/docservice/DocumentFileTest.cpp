// Documents opened by path, saved and closed: what a peer gets for files
// that open and files that do not, saves that report what happened and
// leave the file as it was when they fail, and the paths a peer may name:
// inside the allowed roots only (by default the transfer folder and the
// user's documents, desktop and download folders), never through a link or
// a hidden name, never a FIFO, and never outside through a link swapped in
// after the check.
#include "DocumentClient.h"
#include "RunningService.h"

#include "tests/support/fake_signer.h"
#include "tests/support/ofd_fixture.h"
#include "tests/support/pdf_fixture.h"

#include "tests/support/scoped_environment.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <atomic>
#include <thread>

namespace {

using namespace qel;
using namespace std::chrono_literals;
using test::code_of;
using test::make_request;
using test::string_of;
namespace fs = std::filesystem;

// A stand-in for ws_Sign: a signature over the fake signer whose digest is
// signed at the next save, as a key's would be.
test::FakeSigner *signer;
signer_params signer_block;
std::string seal_picture;

wire::Json SignWithFake(docservice::CommandCall &call)
{
	coreface::CoreDocument *document = call.connection.document_for(call.request);
	signer_block = signer->params();
	const int signed_ =
		document ? document->sign(signer_block, seal_picture, 1, 1, velinm_rect{100, 100, 200, 200}, "Fake1") : -1;
	return docservice::code_reply(call.request, signed_ == 0 ? 1 : 0);
}

class DocumentFile : public ::testing::Test
{
protected:
	DocumentFile()
	{
		const auto pdf = test::make_pdf(3);
		test::write_file(dir.file("three.pdf"), std::string(pdf.begin(), pdf.end()));
		test::OfdFixture::a4(2).write(dir.file("two.ofd"));
		test::write_file(dir.file("junk.pdf"), "not a document");
	}

	test::TempDir dir;
};

TEST_F(DocumentFile, OpenAnswersTheIdentifierAndPageCountOnlyForADocumentThatOpens)
{
	test::RunningService service(test::service_settings(dir));
	test::DocumentClient client(service.port());
	struct Case {
		std::string file;
		int pages; // 0: does not open
	};
	const Case cases[] = {
		{dir.file("three.pdf"), 3},
		{dir.file("two.ofd"), 2},
		{dir.file("missing.pdf"), 0},
		{dir.file("junk.pdf"), 0},
		{dir.path().string(), 0},
		{"", 0},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.file);
		const auto reply = client.request(make_request("ws_OpenFile", {{"file", c.file}, {"ctx", "x"}}));
		EXPECT_EQ(string_of(reply, "rep"), "ws_OpenFile");
		EXPECT_EQ(string_of(reply, "ctx"), "x");
		EXPECT_EQ(code_of(reply), c.pages > 0 ? 1 : 0);
		EXPECT_EQ(wire::get_int(reply.get(), "pageCnt"), c.pages);
		const std::string id = string_of(reply, "fileId");
		EXPECT_EQ(id.size(), c.pages > 0 ? 32u : 0u);
		// Each open replaces the connection's document, also when it fails.
		EXPECT_EQ(service.open_documents(), c.pages > 0 ? 1u : 0u);
	}
	const auto without_file = client.request(make_request("ws_OpenFile"));
	EXPECT_EQ(code_of(without_file), 0);
	EXPECT_EQ(string_of(without_file, "fileId"), "");
	EXPECT_FALSE(cJSON_HasObjectItem(without_file.get(), "error"));
}

TEST_F(DocumentFile, CloseReleasesTheDocumentItsIdentifierNames)
{
	test::RunningService service(test::service_settings(dir));
	test::DocumentClient client(service.port());
	const std::string id = client.open(dir.file("three.pdf"));
	ASSERT_FALSE(id.empty());
	EXPECT_EQ(client.code_of(make_request("ws_CloseFile", {{"fileId", id + "0"}})), 0);
	EXPECT_EQ(client.code_of(make_request("ws_CloseFile")), 0);
	EXPECT_EQ(service.open_documents(), 1u);
	EXPECT_EQ(client.code_of(make_request("ws_CloseFile", {{"fileId", id}})), 1);
	EXPECT_EQ(service.open_documents(), 0u);
	EXPECT_EQ(client.code_of(make_request("ws_CloseFile", {{"fileId", id}})), 0);
}

TEST_F(DocumentFile, SaveAsMovesTheDocumentAndLaterSavesFollowIt)
{
	test::RunningService service(test::service_settings(dir));
	test::DocumentClient client(service.port());
	const std::string original = test::read_file(dir.file("three.pdf"));
	ASSERT_FALSE(client.open(dir.file("three.pdf")).empty());

	EXPECT_EQ(client.code_of(client.with_file("ws_SaveFileAs", {{"fileAs", dir.file("copy.pdf")}})), 1);
	EXPECT_EQ(test::page_size(dir.file("copy.pdf"), 0).count, 3);
	fs::remove(dir.file("copy.pdf"));
	EXPECT_EQ(client.code_of(client.with_file("ws_SaveFile")), 1);
	EXPECT_EQ(test::page_size(dir.file("copy.pdf"), 0).count, 3);
	EXPECT_EQ(test::read_file(dir.file("three.pdf")), original);

	// A save that fails keeps the document where it was.
	EXPECT_EQ(client.code_of(client.with_file("ws_SaveFileAs", {{"fileAs", dir.file("no/such/folder.pdf")}})), 0);
	fs::remove(dir.file("copy.pdf"));
	EXPECT_EQ(client.code_of(client.with_file("ws_SaveFile")), 1);
	EXPECT_TRUE(fs::exists(dir.file("copy.pdf")));
	EXPECT_FALSE(fs::exists(dir.file("no")));

	EXPECT_EQ(client.code_of(make_request("ws_SaveFile", {{"fileId", "0"}})), 0);
	EXPECT_EQ(client.code_of(make_request("ws_SaveFileAs", {{"fileAs", dir.file("x.pdf")}})), 0);
	EXPECT_FALSE(fs::exists(dir.file("x.pdf")));
}

TEST_F(DocumentFile, AnOfdDocumentIsSavedAsOneAndAKindThatCannotBeSavedIsNot)
{
	test::write_file(dir.file("page.svg"),
		R"(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100"><rect width="50" height="50"/></svg>)");
	test::RunningService service(test::service_settings(dir));
	test::DocumentClient client(service.port());
	ASSERT_FALSE(client.open(dir.file("two.ofd")).empty());
	EXPECT_EQ(client.code_of(client.with_file("ws_SaveFileAs", {{"fileAs", dir.file("saved.ofd")}})), 1);
	EXPECT_TRUE(fs::exists(dir.file("saved.ofd")));
	ASSERT_FALSE(client.open(dir.file("page.svg")).empty());
	EXPECT_EQ(client.code_of(client.with_file("ws_SaveFileAs", {{"fileAs", dir.file("saved.svg")}})), 0);
	EXPECT_FALSE(fs::exists(dir.file("saved.svg")));
}

// The signature is made during the save: a signer that fails then fails
// the save, which says so and leaves the file as it was.
TEST_F(DocumentFile, ASaveWhoseSignatureFailsAnswersZeroAndLeavesTheFile)
{
	test::FakeSigner fake;
	signer = &fake;
	seal_picture = dir.file("seal.png");
	test::write_png(seal_picture, 60, 60, {200, 20, 20});
	test::RunningService service(test::service_settings(dir), test::commands_with({{"ws_Sign", SignWithFake}}));
	test::DocumentClient client(service.port());
	const std::string original = test::read_file(dir.file("three.pdf"));
	ASSERT_FALSE(client.open(dir.file("three.pdf")).empty());

	ASSERT_EQ(client.code_of(client.with_file("ws_Sign")), 1);
	fake.fail(test::FakeSigner::SignDigest);
	EXPECT_EQ(client.code_of(client.with_file("ws_SaveFile")), 0);
	EXPECT_EQ(test::read_file(dir.file("three.pdf")), original);
}

TEST_F(DocumentFile, AllowedRootsLimitWhichPathsOpen)
{
	fs::create_directories(dir.path() / "docs" / "sub");
	fs::create_directories(dir.path() / "docs" / ".hidden");
	fs::copy_file(dir.file("three.pdf"), dir.path() / "docs" / "sub" / "in.pdf");
	fs::copy_file(dir.file("three.pdf"), dir.path() / "docs" / ".hidden" / "in.pdf");
	fs::copy_file(dir.file("three.pdf"), dir.path() / "docs" / ".in.pdf");
	fs::create_symlink(dir.file("three.pdf"), dir.path() / "docs" / "link.pdf");
	fs::create_directory_symlink(dir.path(), dir.path() / "docs" / "up");
	auto settings = test::service_settings(dir);
	settings.allowed_roots = {dir.path() / "docs"};
	test::RunningService service(settings);
	test::DocumentClient client(service.port());

	const std::string docs = (dir.path() / "docs").string();
	struct Case {
		std::string file;
		bool opens;
	};
	const Case cases[] = {
		{docs + "/sub/in.pdf", true},
		{docs + "/./sub//in.pdf", true},
		{docs + "/sub/../sub/in.pdf", false},
		{dir.file("three.pdf"), false},
		{docs + "/../three.pdf", false},
		{docs + "/link.pdf", false},
		{docs + "/up/three.pdf", false},
		{docs + "/.hidden/in.pdf", false},
		{docs + "/.in.pdf", false},
		{"three.pdf", false},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.file);
		EXPECT_EQ(client.open(c.file).empty(), !c.opens);
	}

	ASSERT_FALSE(client.open(docs + "/sub/in.pdf").empty());
	EXPECT_EQ(client.code_of(client.with_file("ws_SaveFileAs", {{"fileAs", docs + "/out.pdf"}})), 1);
	for (const std::string &outside : {docs + "/up/out.pdf", dir.file("out.pdf"), docs + "/.out.pdf",
			 docs + "/.hidden/out.pdf", docs + "/link.pdf"}) {
		SCOPED_TRACE(outside);
		EXPECT_EQ(client.code_of(client.with_file("ws_SaveFileAs", {{"fileAs", outside}})), 0);
	}
	EXPECT_FALSE(fs::exists(dir.file("out.pdf")));
	EXPECT_FALSE(fs::exists(dir.path() / "docs" / ".out.pdf"));
	EXPECT_TRUE(fs::is_symlink(dir.path() / "docs" / "link.pdf")) << "a link at the name is not replaced";
}

// The attack of a page that opened a user's document and then wrote over
// his shell profile and his SSH keys: with the defaults only his documents,
// desktop and download folders (and the transfer folder) are in reach, and
// nothing under them whose name starts with a dot.
TEST_F(DocumentFile, TheDefaultRootsAreTheUsersDocumentFoldersWithoutHiddenNames)
{
	const fs::path home = dir.path() / "home";
	for (const char *folder : {"Documents/.ssh", "Desktop", "Downloads", ".ssh", "Music"})
		fs::create_directories(home / folder);
	fs::copy_file(dir.file("three.pdf"), home / "Documents" / "salary.pdf");
	fs::copy_file(dir.file("three.pdf"), home / "Music" / "notes.pdf");
	test::write_file((home / ".bashrc").string(), "profile");
	test::ScopedEnvironment env;
	env.set("HOME", home.string());
	env.unset("XDG_CONFIG_HOME");
	env.set("QEL_RUNTIME_DIR", dir.file("run"));
	auto settings = docservice::load_settings(dir.path(), false);
	settings.port = 0;
	settings.open_link_dir = test::service_settings(dir).open_link_dir;
	test::RunningService service(settings);
	test::DocumentClient client(service.port());

	EXPECT_TRUE(client.open((home / "Music" / "notes.pdf").string()).empty());
	EXPECT_TRUE(client.open((home / ".bashrc").string()).empty());
	ASSERT_FALSE(client.open((home / "Documents" / "salary.pdf").string()).empty());
	for (const fs::path &target : {home / ".bashrc", home / ".ssh" / "authorized_keys",
			 home / "Documents" / ".ssh" / "authorized_keys", home / "Music" / "copy.pdf"}) {
		SCOPED_TRACE(target.string());
		EXPECT_EQ(client.code_of(client.with_file("ws_SaveFileAs", {{"fileAs", target.string()}})), 0);
	}
	EXPECT_EQ(test::read_file((home / ".bashrc").string()), "profile");
	EXPECT_FALSE(fs::exists(home / ".ssh" / "authorized_keys"));
	for (const char *folder : {"Desktop", "Downloads"})
		EXPECT_EQ(client.code_of(client.with_file("ws_SaveFileAs",
					  {{"fileAs", (home / folder / "copy.pdf").string()}})),
			1)
			<< folder;
}

// A named pipe (anyone can make /tmp/x.pdf one) is refused at once instead
// of holding the service's loop until a writer comes.
TEST_F(DocumentFile, AFifoIsRefusedAtOnceAndOthersAreStillAnswered)
{
	ASSERT_EQ(mkfifo(dir.file("pipe.pdf").c_str(), 0600), 0);
	test::RunningService service(test::service_settings(dir));
	test::DocumentClient client(service.port()), other(service.port());
	const auto started = std::chrono::steady_clock::now();
	EXPECT_TRUE(client.open(dir.file("pipe.pdf")).empty());
	EXPECT_EQ(test::string_of(other.request(test::make_request("ws_Heart")), "rep"), "ws_Heart");
	EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
}

// The folder of a path is swapped for a link to another folder in a loop
// while the peer opens and saves through it: nothing outside is ever read or
// written.
TEST_F(DocumentFile, AFolderSwappedForALinkInALoopNeverLeadsOutside)
{
	const fs::path docs = dir.path() / "docs", outside = dir.path() / "outside";
	fs::create_directories(docs / "sub");
	fs::create_directories(outside);
	fs::copy_file(dir.file("three.pdf"), docs / "sub" / "in.pdf");
	const auto one = test::make_pdf(1);
	test::write_file((outside / "in.pdf").string(), std::string(one.begin(), one.end()));
	fs::create_directory_symlink(outside, docs / "alt");
	if (renameat2(AT_FDCWD, (docs / "sub").c_str(), AT_FDCWD, (docs / "alt").c_str(), RENAME_EXCHANGE) != 0)
		GTEST_SKIP() << "no exchanging rename on this file system";
	auto settings = test::service_settings(dir);
	settings.allowed_roots = {docs};
	test::RunningService service(settings);
	test::DocumentClient client(service.port());

	std::atomic<bool> stop{false};
	std::thread swapper([&] {
		while (!stop)
			renameat2(AT_FDCWD, (docs / "sub").c_str(), AT_FDCWD, (docs / "alt").c_str(), RENAME_EXCHANGE);
	});
	int inside = 0, outside_opened = 0;
	for (int i = 0; i < 300; i++) {
		const auto reply =
			client.request(test::make_request("ws_OpenFile", {{"file", (docs / "sub" / "in.pdf").string()}}));
		const int pages = wire::get_int(reply.get(), "pageCnt").value_or(0);
		inside += pages == 3;
		outside_opened += pages == 1;
		if (pages == 3) {
			client.file_id = test::string_of(reply, "fileId");
			client.code_of(client.with_file("ws_SaveFileAs",
				{{"fileAs", (docs / "sub" / ("out" + std::to_string(i) + ".pdf")).string()}}));
		}
	}
	stop = true;
	swapper.join();
	EXPECT_GT(inside, 0) << "the swap left the real folder in place at times";
	EXPECT_EQ(outside_opened, 0);
	size_t written_outside = 0;
	for (const auto &entry : fs::directory_iterator(outside))
		written_outside += entry.path().filename() != "in.pdf";
	EXPECT_EQ(written_outside, 0u);
}

} // namespace
