// Documents sent and returned as Base64: an upload lives in the service's own
// temporary file (rewritten first when it cannot be signed as it is), which
// saves and downloads then use and closing removes.
#include "wire/Base64.h"
#include "DocumentClient.h"
#include "RunningService.h"

#include "tests/support/ofd_fixture.h"
#include "tests/support/pdf_fixture.h"
#include "tests/support/scoped_environment.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <optional>

namespace {

using namespace qel;
using test::base64_of;
using test::code_of;
using test::make_request;
using test::string_of;
namespace fs = std::filesystem;

// The uploads' files, which the service stores for their connections.
std::vector<fs::path> TemporaryFiles(const fs::path &folder)
{
	std::vector<fs::path> found;
	for (const auto &entry : fs::directory_iterator(folder))
		if (test::sent_name(entry.path()).value_or("").starts_with("$tmp_"))
			found.push_back(entry.path());
	return found;
}

// ws_UploadPDF of a one-page PDF with cross-reference streams; the
// upload's file, none when it did not open or left no single file.
std::optional<fs::path> UploadXrefStreamPdf(test::DocumentClient &client, const fs::path &transfer_dir)
{
	const auto pdf = test::make_xref_stream_pdf();
	const auto reply =
		client.request(make_request("ws_UploadPDF", {{"fileData", base64_of({pdf.begin(), pdf.end()})}}));
	EXPECT_EQ(code_of(reply), 1);
	EXPECT_EQ(wire::get_int(reply.get(), "pageCnt"), 1);
	client.file_id = string_of(reply, "fileId");
	const auto files = TemporaryFiles(transfer_dir);
	if (code_of(reply) != 1 || files.size() != 1)
		return std::nullopt;
	EXPECT_EQ(test::sent_name(files[0]), "$tmp_" + client.file_id + ".pdf");
	// Rewritten with a classic cross-reference table, so that it can be signed.
	EXPECT_EQ(test::read_file(files[0]).find("/XRefStm"), std::string::npos);
	return files[0];
}

class DocumentBytes : public ::testing::Test
{
protected:
	test::TempDir dir;
	docservice::DocServiceSettings settings = test::service_settings(dir);
	test::RunningService service{settings};
	test::DocumentClient client{service.port()};
};

TEST_F(DocumentBytes, AnUploadWithCrossReferenceStreamsIsSavedDownloadedAndRemovedOnClose)
{
	const auto file = UploadXrefStreamPdf(client, settings.transfer_dir);
	ASSERT_TRUE(file);
	EXPECT_NE(test::read_file(*file).find("\nxref"), std::string::npos);

	EXPECT_EQ(client.code_of(client.with_file("ws_SaveFile")), 1);
	const auto download = client.request(client.with_file("ws_DownloadPDF"));
	ASSERT_EQ(code_of(download), 1);
	const auto bytes = wire::base64_decode(string_of(download, "fileData"));
	ASSERT_TRUE(bytes);
	EXPECT_EQ(wire::get_int(download.get(), "fileLen"), static_cast<int>(bytes->size()));
	EXPECT_EQ(std::string(bytes->begin(), bytes->end()), test::read_file(*file));

	EXPECT_EQ(client.code_of(client.with_file("ws_CloseFile")), 1);
	EXPECT_TRUE(TemporaryFiles(settings.transfer_dir).empty());
}

// The upload's file is opened and rewritten at its path in UTF-8 whatever
// the core's ANSI charset: a transfer folder of a non-ASCII name under
// GB18030 used to open nothing.
TEST(DocumentBytesCharset, AnUploadIntoANonAsciiFolderOpensUnderGb18030)
{
	test::TempDir dir;
	docservice::DocServiceSettings settings = test::service_settings(dir);
	settings.transfer_dir = dir.path() / "\xe4\xbc\xa0\xe8\xbe\x93"; // 传输
	fs::create_directories(settings.transfer_dir);
	chmod(settings.transfer_dir.c_str(), 0700);
	test::ScopedEnvironment environment;
	environment.set("QEL_ANSI_CHARSET", "GB18030");
	test::RunningService service{settings};
	test::DocumentClient client{service.port()};

	ASSERT_TRUE(UploadXrefStreamPdf(client, settings.transfer_dir));
	EXPECT_EQ(client.code_of(client.with_file("ws_SaveFile")), 1);
	EXPECT_EQ(client.code_of(client.with_file("ws_CloseFile")), 1);
	EXPECT_TRUE(TemporaryFiles(settings.transfer_dir).empty());
}

// A text that gives no byte leaves the open document as it was; bytes that
// are no PDF replace it by nothing, and the reply says why.
TEST_F(DocumentBytes, AnUploadThatIsNoPdfOpensNothing)
{
	const auto pdf = test::make_pdf(2);
	test::OfdFixture::a4(1).write(dir.file("one.ofd"));
	const std::string long_noise(size_t(5) << 20, 'A');
	const struct {
		std::string data;
		bool keeps_document;
	} cases[] = {
		{"", true},
		{"not base64!", true},
		{long_noise + "!AAA", true},
		{base64_of("not a document"), false},
		{base64_of(test::read_file(dir.file("one.ofd"))), false},
		{long_noise, false},
	};
	for (const auto &[data, keeps_document] : cases) {
		SCOPED_TRACE(data.substr(0, 20));
		ASSERT_FALSE(client.open_upload(base64_of({pdf.begin(), pdf.end()})).empty());
		const auto reply = client.request(make_request("ws_UploadPDF", {{"fileData", data}}));
		EXPECT_EQ(code_of(reply), 0);
		EXPECT_EQ(string_of(reply, "fileId"), "");
		EXPECT_EQ(wire::get_int(reply.get(), "pageCnt"), 0);
		EXPECT_EQ(string_of(reply, "msg"),
			keeps_document ? ""
						   : "the file could not be opened as a document: it is "
							 "missing, damaged, or of a kind that is not read");
		EXPECT_EQ(client.code_of(client.with_file("ws_DownloadPDF")), keeps_document ? 1 : 0);
		EXPECT_EQ(TemporaryFiles(settings.transfer_dir).size(), keeps_document ? 1u : 0u);
	}
	EXPECT_EQ(code_of(client.request(make_request("ws_UploadPDF"))), 0);
}

// A document of several decoding slices, in a frame of many fragments: it is
// opened from the service's own file, downloads as sent, and its file goes
// with it.
TEST_F(DocumentBytes, ALargeUploadOpensFromItsOwnFileAndDownloadsAsSent)
{
	test::write_large_pdf(dir.file("large.pdf"), 7 << 20);
	const std::string pdf = test::read_file(dir.file("large.pdf"));
	ASSERT_FALSE(client.open_upload(base64_of(pdf)).empty());
	const auto files = TemporaryFiles(settings.transfer_dir);
	ASSERT_EQ(files.size(), 1u);
	EXPECT_EQ(test::sent_name(files[0]), "$tmp_" + client.file_id + ".pdf");
	EXPECT_EQ(fs::status(files[0]).permissions(), fs::perms::owner_read | fs::perms::owner_write);
	EXPECT_TRUE(test::read_file(files[0]) == pdf);

	const auto download = client.request(client.with_file("ws_DownloadPDF"));
	ASSERT_EQ(code_of(download), 1);
	const auto bytes = wire::base64_decode(string_of(download, "fileData"));
	ASSERT_TRUE(bytes);
	EXPECT_TRUE(std::string(bytes->begin(), bytes->end()) == pdf);

	EXPECT_EQ(client.code_of(client.with_file("ws_CloseFile")), 1);
	EXPECT_TRUE(TemporaryFiles(settings.transfer_dir).empty());
}

TEST_F(DocumentBytes, DownloadAnswersTheFileOfAPdfOnly)
{
	const auto pdf = test::make_pdf(1);
	test::write_file(dir.file("one.pdf"), std::string(pdf.begin(), pdf.end()));
	test::OfdFixture::a4(1).write(dir.file("one.ofd"));

	ASSERT_FALSE(client.open(dir.file("one.pdf")).empty());
	const auto download = client.request(client.with_file("ws_DownloadPDF"));
	EXPECT_EQ(code_of(download), 1);
	EXPECT_EQ(wire::base64_decode(string_of(download, "fileData")), pdf);
	EXPECT_EQ(code_of(client.request(make_request("ws_DownloadPDF", {{"fileId", "x"}}))), 0);

	ASSERT_FALSE(client.open(dir.file("one.ofd")).empty());
	const auto ofd = client.request(client.with_file("ws_DownloadPDF"));
	EXPECT_EQ(code_of(ofd), 0);
	EXPECT_FALSE(cJSON_HasObjectItem(ofd.get(), "fileData"));
}

} // namespace
