// A page served by the document service's own static handler, in Debian's
// Chromium, lists the software key, opens a PDF, signs it, saves it,
// verifies it and downloads it; the downloaded bytes verify with OpenSSL,
// and one byte flipped in the signed range makes them fail.
#include "wire/Base64.h"
#include "BrowserScript.h"
#include "PdfSealCheck.h"
#include "RunningService.h"
#include "services/keys/SealLibrary.h"
#include "tests/services/support/ServiceKeyKit.h"

#include "tests/support/pdf_fixture.h"

#include <gtest/gtest.h>

namespace {

using namespace qel;
namespace fs = std::filesystem;

// The page's outcome: each step's "code", the verification list and the
// downloaded file.
struct PageResult {
	wire::Json json;
	std::string problem;

	int code(const char *req) const
	{
		const cJSON *step = nullptr;
		cJSON_ArrayForEach(step, cJSON_GetObjectItem(json.get(), "steps")) {
			if (const char *name = wire::get_string(step, "req"); name && std::string(name) == req)
				return wire::get_int(step, "code").value_or(-1);
		}
		return -1;
	}
};

// Runs the page in Chromium through the driver and reads its outcome.
PageResult RunPage(const std::string &url, const test::TempDir &dir)
{
	const std::string result = dir.file("result.json");
	if (std::string problem = test::run_browser_script("run-page.mjs", {url, result}); !problem.empty())
		return {nullptr, problem};
	PageResult page{wire::parse_frame(test::read_file(result)), {}};
	if (!page.json)
		page.problem = "the page left no outcome";
	else if (const char *error = wire::get_string(page.json.get(), "error"))
		page.problem = std::string("the page failed: ") + error;
	return page;
}

TEST(BrowserSigning, APageSignsAPdfThatOpenSslVerifiesAndAFlippedByteFails)
{
	test::ServiceKeyKit keys;
	keys.Add({.serial = "K0001"});

	test::TempDir dir;
	auto settings = test::service_settings(dir);
	for (const fs::path &page : {fs::path(QEL_WEB_DIR) / "qel-client.js",
			 fs::path(QEL_WEB_DIR) / "connection-worker.js", fs::path(QEL_BROWSER_DIR) / "pages" / "sign-e2e.html"})
		fs::copy_file(page, settings.web_root / page.filename());
	const auto pdf = test::make_pdf(1);
	test::write_file(dir.file("contract.pdf"), std::string(pdf.begin(), pdf.end()));
	test::RunningService service(settings);
	services::SealLibrary library(service.keys());
	ASSERT_TRUE(library.ready());

	const std::string url = "http://127.0.0.1:" + std::to_string(service.port()) +
		"/sign-e2e.html#file=" + dir.file("contract.pdf") + "&pin=" + qel::kit::kKeyPin + "&rc=100,100,220,220";
	const PageResult page = RunPage(url, dir);
	ASSERT_EQ(page.problem, "");
	for (const char *req : {"ws_OpenFile", "ws_Sign", "ws_SaveFile", "ws_Verify", "ws_DownloadPDF"}) {
		SCOPED_TRACE(req);
		EXPECT_EQ(page.code(req), 1);
	}
	EXPECT_EQ(page.code("ws_ListUKey"), 1);
	const cJSON *verified = cJSON_GetArrayItem(cJSON_GetObjectItem(page.json.get(), "verify"), 0);
	EXPECT_EQ(wire::get_int(verified, "verify"), 1);
	EXPECT_EQ(wire::get_int(verified, "edits"), 0);

	const auto bytes = wire::base64_decode(wire::get_string(page.json.get(), "fileData"));
	ASSERT_TRUE(bytes);
	std::string signed_pdf(bytes->begin(), bytes->end());
	EXPECT_EQ(signed_pdf, test::read_file(dir.file("contract.pdf")));
	const test::PdfSealCheck check = test::check_pdf_seal(signed_pdf);
	EXPECT_EQ(check.problem, "");
	EXPECT_TRUE(check.hash_matches);
	EXPECT_TRUE(check.signature_valid);

	// One byte of the page's text, which the signature covers.
	const size_t text = signed_pdf.find("Hello");
	ASSERT_NE(text, std::string::npos);
	signed_pdf[text] ^= 0x01;
	const test::PdfSealCheck flipped = test::check_pdf_seal(signed_pdf);
	EXPECT_FALSE(flipped.hash_matches);
	EXPECT_TRUE(flipped.signature_valid);
}

} // namespace
