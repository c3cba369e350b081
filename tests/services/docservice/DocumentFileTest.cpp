// Documents opened by path, saved and closed: what a peer gets for files
// that open and files that do not, saves that report what happened and
// leave the file as it was when they fail, and the folders the
// "allowedRoots" setting leaves open.
#include "DocumentClient.h"
#include "RunningService.h"

#include "fake_signer.h"
#include "ofd_fixture.h"
#include "pdf_fixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using namespace qel;
using test::code_of;
using test::make_request;
using test::string_of;
namespace fs = std::filesystem;

// A stand-in for ws_Sign: a signature over the fake signer whose digest is
// signed at the next save, as a key's would be.
test::FakeSigner *signer;
signer_params signer_block;
std::string seal_picture;

service::Json SignWithFake(docservice::CommandCall &call)
{
	core_session *document = call.connection.document_for(call.request);
	signer_block = signer->params();
	const int signed_ = document ? dllVelinMSignDo(document, "SM2SM3-QEL", &signer_block, nullptr, 1,
									   velinm_rect{100, 100, 200, 200}, "Fake1", seal_picture.c_str())
								 : -1;
	return docservice::code_reply(call.request, signed_ == 0 ? 1 : 0);
}

class DocumentFile : public ::testing::Test {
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
		EXPECT_EQ(service::get_int(reply.get(), "pageCnt"), c.pages);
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
	fs::copy_file(dir.file("three.pdf"), dir.path() / "docs" / "sub" / "in.pdf");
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
		{docs + "/sub/../sub/in.pdf", true},
		{dir.file("three.pdf"), false},
		{docs + "/../three.pdf", false},
		{docs + "/link.pdf", false},
		{docs + "/up/three.pdf", false},
		{"three.pdf", false},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.file);
		EXPECT_EQ(client.open(c.file).empty(), !c.opens);
	}

	ASSERT_FALSE(client.open(docs + "/sub/in.pdf").empty());
	EXPECT_EQ(client.code_of(client.with_file("ws_SaveFileAs", {{"fileAs", docs + "/out.pdf"}})), 1);
	EXPECT_EQ(client.code_of(client.with_file("ws_SaveFileAs", {{"fileAs", docs + "/up/out.pdf"}})), 0);
	EXPECT_EQ(client.code_of(client.with_file("ws_SaveFileAs", {{"fileAs", dir.file("out.pdf")}})), 0);
	EXPECT_FALSE(fs::exists(dir.file("out.pdf")));
}

} // namespace
