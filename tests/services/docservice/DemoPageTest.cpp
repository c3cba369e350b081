// The demo page served by the document service, driven in Chromium as a
// person would use it (tests/browser/demo-page.mjs), one case per row: what
// it sends, what it says, what it asks and what it downloads. Downloaded
// PDFs are checked with OpenSSL, each seal of them.
#include "BrowserScript.h"
#include "DocumentClient.h"
#include "PdfSealCheck.h"
#include "services/docservice/Protocol.h"
#include "RunningService.h"
#include "services/keys/SealLibrary.h"
#include "tests/services/support/SealedOfd.h"
#include "tests/services/support/ServiceKeyKit.h"
#include "seal/cert/TrustFolder.h"

#include "tests/support/ofd_fixture.h"
#include "tests/support/pdf_fixture.h"
#include "tests/support/scoped_environment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <thread>

namespace {

using namespace qel;
namespace fs = std::filesystem;

struct Shown {
	std::string text, kind; // kind: "good", "bad" or "note"
};

struct Download {
	std::string name, file;
};

// What one tab of the page did.
struct PageOutcome {
	std::vector<std::string> sent; // the "req" of each request, in order
	std::vector<Shown> results;
	std::vector<std::string> dialogs;
	std::vector<Download> downloads;
	std::vector<std::string> problems; // script errors
	bool shown = false;                // a page image is shown
	std::string document;              // the document line
	std::vector<std::string> enabled;  // the ids of the buttons left enabled
	std::vector<std::string> keys;     // the labels of the keys listed

	long sent_count(const std::string &req) const { return std::count(sent.begin(), sent.end(), req); }
	long sent_at(const std::string &req) const { return std::find(sent.begin(), sent.end(), req) - sent.begin(); }
	// How many results hold the text, of the kind when one is given.
	long said(const std::string &text, const std::string &kind = "") const
	{
		return std::count_if(results.begin(), results.end(), [&](const Shown &shown) {
			return shown.text.find(text) != std::string::npos && (kind.empty() || shown.kind == kind);
		});
	}
};
using Outcome = std::map<std::string, PageOutcome>;

std::vector<std::string> strings_of(const cJSON *array, const char *member = nullptr)
{
	std::vector<std::string> values;
	const cJSON *item = nullptr;
	cJSON_ArrayForEach(item, array) {
		const cJSON *value = member ? cJSON_GetObjectItemCaseSensitive(item, member) : item;
		values.push_back(cJSON_IsString(value) ? value->valuestring : "");
	}
	return values;
}

Outcome parse_outcome(const std::string &text)
{
	const wire::Json json = wire::parse_frame(text);
	Outcome outcome;
	const cJSON *page = nullptr;
	cJSON_ArrayForEach(page, json.get()) {
		PageOutcome &tab = outcome[page->string];
		tab.sent = strings_of(cJSON_GetObjectItem(page, "sent"));
		tab.dialogs = strings_of(cJSON_GetObjectItem(page, "dialogs"));
		tab.problems = strings_of(cJSON_GetObjectItem(page, "problems"));
		tab.enabled = strings_of(cJSON_GetObjectItem(page, "enabled"));
		tab.keys = strings_of(cJSON_GetObjectItem(page, "keys"));
		const cJSON *results = cJSON_GetObjectItem(page, "results");
		const auto texts = strings_of(results, "text"), kinds = strings_of(results, "kind");
		for (size_t i = 0; i < texts.size(); i++)
			tab.results.push_back({texts[i], kinds[i]});
		const cJSON *downloads = cJSON_GetObjectItem(page, "downloads");
		const auto names = strings_of(downloads, "name"), files = strings_of(downloads, "file");
		for (size_t i = 0; i < names.size(); i++)
			tab.downloads.push_back({names[i], files[i]});
		tab.shown = cJSON_IsTrue(cJSON_GetObjectItem(page, "shown"));
		tab.document = wire::get_string(page, "document") ? wire::get_string(page, "document") : "";
	}
	return outcome;
}

// The file up to the end of each signed revision, oldest first: the last
// signature of each is one seal of the file.
std::vector<std::string> signed_revisions(const std::string &pdf)
{
	std::set<size_t> ends;
	for (size_t at = pdf.find("/ByteRange"); at != std::string::npos; at = pdf.find("/ByteRange", at + 1)) {
		long long range[4];
		if (std::sscanf(pdf.substr(at, 200).c_str(), "/ByteRange [ %lld %lld %lld %lld", &range[0], &range[1],
				&range[2], &range[3]) == 4 &&
			range[2] + range[3] <= static_cast<long long>(pdf.size()))
			ends.insert(static_cast<size_t>(range[2] + range[3]));
	}
	std::vector<std::string> revisions;
	for (size_t end : ends)
		revisions.push_back(pdf.substr(0, end));
	return revisions;
}

// The download is the original with `seals` seals added in saves, each of
// which OpenSSL verifies.
void expect_signed_copy(const Download &download, const std::string &original, size_t seals)
{
	EXPECT_EQ(download.name, "contract-signed.pdf");
	const std::string bytes = test::read_file(download.file);
	EXPECT_EQ(bytes.substr(0, original.size()), original) << "not the page's own document";
	const auto revisions = signed_revisions(bytes);
	ASSERT_EQ(revisions.size(), seals);
	for (size_t i = 0; i < revisions.size(); i++) {
		const test::PdfSealCheck check = test::check_pdf_seal(revisions[i]);
		EXPECT_EQ(check.problem, "") << "seal " << i + 1;
	}
}

struct Documents {
	std::string a, b, ofd; // a.pdf, b.pdf and a.ofd as chosen
};

// What the test does to the service before or during a case.
enum class Trouble {
	none,
	issuer_untrusted, // the case opens signed.pdf, sealed before the service lost its issuer's trust roots
	key_pulled,       // K0002 is pulled where the case asks
	service_stopped,  // the service stops where the case asks
	key_locked,       // K0002's tries are spent before the page opens
	key_held,         // K0002 has the three tries left that the service keeps
};

struct DemoCase {
	const char *name;
	void (*check)(const Outcome &, const Documents &);
	Trouble trouble = Trouble::none;
};

void PrintTo(const DemoCase &demo_case, std::ostream *out)
{
	*out << demo_case.name;
}

const DemoCase demo_cases[] = {
	{"download-before-save",
		[](const Outcome &outcome, const Documents &documents) {
			const PageOutcome &page = outcome.at("page");
			EXPECT_EQ(page.said("nothing to save: no seal was placed since the document was opened", "note"), 1);
			EXPECT_GT(page.sent_at("ws_SaveFile"), page.sent_at("ws_Sign")) << "a save before any change was sent";
			EXPECT_EQ(page.said("not verified: the document is not saved yet", "note"), 1);
			EXPECT_EQ(page.sent_count("ws_Verify"), 0);
			EXPECT_EQ(page.said("saved contract.pdf", "good"), 1) << "Download saves first";
			ASSERT_EQ(page.downloads.size(), 1u);
			expect_signed_copy(page.downloads[0], documents.a, 1);
		}},
	{"double-click-sign",
		[](const Outcome &outcome, const Documents &documents) {
			const PageOutcome &page = outcome.at("page");
			EXPECT_EQ(page.sent_count("ws_Sign"), 1);
			ASSERT_EQ(page.downloads.size(), 1u);
			expect_signed_copy(page.downloads[0], documents.a, 1);
		}},
	{"same-name",
		[](const Outcome &outcome, const Documents &documents) {
			ASSERT_EQ(outcome.at("first").downloads.size(), 1u);
			ASSERT_EQ(outcome.at("second").downloads.size(), 1u);
			expect_signed_copy(outcome.at("first").downloads[0], documents.a, 1);
			expect_signed_copy(outcome.at("second").downloads[0], documents.b, 1);
		}},
	{"sign-save-sign-save-verify",
		[](const Outcome &outcome, const Documents &documents) {
			const PageOutcome &page = outcome.at("page");
			// Who sealed and when, in the page's time zone.
			for (const char *seal : {"DemoSeal1", "DemoSeal2"})
				EXPECT_EQ(page.said(std::string(seal) +
								  ": signature valid; the document is unchanged since this seal; "
								  "sealed by Signer (Test Org) on 20",
							  "good"),
					1)
					<< seal;
			EXPECT_EQ(page.said(" (UTC+08:00)", "good"), 2);
			ASSERT_EQ(page.downloads.size(), 1u);
			expect_signed_copy(page.downloads[0], documents.a, 2);
		}},
	{"ofd",
		[](const Outcome &outcome, const Documents &documents) {
			const PageOutcome &page = outcome.at("page");
			// Named as placed, though the package numbers its seals.
			EXPECT_EQ(page.said("DemoSeal1 (seal 1): signature valid; the document is unchanged since this seal; "
								"sealed by Signer (Test Org) on ",
						  "good"),
				1);
			ASSERT_EQ(page.downloads.size(), 1u);
			EXPECT_EQ(page.downloads[0].name, "contract-signed.ofd");
			const std::string bytes = test::read_file(page.downloads[0].file);
			EXPECT_NE(bytes, documents.ofd);
			EXPECT_NE(bytes.find("Signatures.xml"), std::string::npos) << "no signature in the package";
		}},
	{"empty-pin",
		[](const Outcome &outcome, const Documents &) {
			const PageOutcome &page = outcome.at("page");
			EXPECT_EQ(page.sent_count("ws_GetUKey"), 0);
			EXPECT_EQ(page.sent_count("ws_Sign"), 0);
			EXPECT_EQ(page.said("not sealed: type the key's PIN first", "bad"), 1);
			EXPECT_EQ(page.said("seal not opened: type the key's PIN first", "bad"), 1);
		}},
	{"reload-unsaved",
		[](const Outcome &outcome, const Documents &) {
			EXPECT_EQ(outcome.at("page").dialogs, (std::vector<std::string>{"beforeunload", "after save: 0 more"}));
		}},
	// Each signing failure names its cause.
	{"wrong-pin",
		[](const Outcome &outcome, const Documents &) {
			const PageOutcome &page = outcome.at("page");
			EXPECT_EQ(page.said("not sealed: wrong PIN for key K0001: 9 tries left", "bad"), 1);
			EXPECT_EQ(page.sent_count("ws_Sign"), 0);
		}},
	// The key's states a PIN meets, each told apart and with what to do.
	{"pin-paused",
		[](const Outcome &outcome, const Documents &) {
			const PageOutcome &page = outcome.at("page");
			EXPECT_EQ(page.said("seal not opened: wrong PIN for key K0001: 9 tries left", "bad"), 1);
			EXPECT_EQ(page.said("seal not opened: wrong PIN for key K0001: 7 tries left", "bad"), 1);
			ASSERT_FALSE(page.results.empty());
			const std::string &paused = page.results.back().text;
			EXPECT_EQ(paused.rfind("seal not opened: too many wrong PINs: wait 1", 0), 0u) << paused;
			EXPECT_NE(paused.find(" s, then type the PIN of key K0001 again"), std::string::npos) << paused;
			EXPECT_EQ(page.said("not plugged in"), 0) << "the key is there";
		}},
	{"second-key-pin",
		[](const Outcome &outcome, const Documents &) {
			const PageOutcome &page = outcome.at("page");
			EXPECT_EQ(page.said("seal not opened: the key K0002 is locked: it takes no PIN any more; ask whoever "
								"issued it to unlock it",
						  "bad"),
				1);
			EXPECT_EQ(page.said("wrong PIN"), 0) << "the right PIN is not called wrong";
		},
		Trouble::key_locked},
	{"second-key-pin",
		[](const Outcome &outcome, const Documents &) {
			const PageOutcome &page = outcome.at("page");
			EXPECT_EQ(
				page.said("seal not opened: key K0002 has only 3 tries left: to keep it from locking, the service "
						  "passes it no PIN until you unplug the key and plug it in again",
					"bad"),
				1);
		},
		Trouble::key_held},
	{"key-absent",
		[](const Outcome &outcome, const Documents &) {
			const PageOutcome &page = outcome.at("page");
			EXPECT_EQ(page.said("not sealed: key K0002 is not plugged in", "bad"), 1);
			EXPECT_EQ(page.sent_count("ws_Sign"), 0);
		},
		Trouble::key_pulled},
	{"service-gone",
		[](const Outcome &outcome, const Documents &) {
			const PageOutcome &page = outcome.at("page");
			EXPECT_EQ(
				page.said("the document service is gone (stopped or restarted): the seal placed since the last save "
						  "is lost (place it again once the service is back); start it, then reload this page",
					"bad"),
				1);
			EXPECT_EQ(page.enabled, std::vector<std::string>{}) << "nothing can be sent any more";
		},
		Trouble::service_stopped},
	{"untrusted-issuer",
		[](const Outcome &outcome, const Documents &) {
			const PageOutcome &page = outcome.at("page");
			EXPECT_EQ(page.said("the seal's issuer is not trusted", "bad"), 1);
			EXPECT_EQ(page.said("the document is unchanged since this seal", "bad"), 1) << "the seal still matches";
			EXPECT_EQ(page.said("does not match"), 0);
			EXPECT_EQ(page.said("INVALID"), 0);
		},
		Trouble::issuer_untrusted},
	{"look-for-keys",
		[](const Outcome &outcome, const Documents &) {
			const PageOutcome &page = outcome.at("page");
			EXPECT_EQ(page.said("2 key(s) found: Test Org (key K0001), Second Org (key K0002)", "good"), 2)
				<< "once at load, once asked";
			EXPECT_EQ(page.said("no key found"), 0);
			EXPECT_EQ(page.said("key K0001 opened: its seal is \"测试专用章\"", "good"), 1);
			EXPECT_EQ(page.keys, (std::vector<std::string>{"Test Org (key K0001)", "Second Org (key K0002)"}))
				<< "an opened seal leaves its key's label as it was";
		}},
	{"foreign-ofd",
		[](const Outcome &outcome, const Documents &) {
			const PageOutcome &page = outcome.at("page");
			EXPECT_EQ(page.said("seal 1: signature valid; the document is unchanged since this seal; "
								"sealed by Test Signer (Test Org) on 2024-06-15 20:00:00 (UTC+08:00)",
						  "good"),
				1);
			EXPECT_EQ(page.said("seal 2: the seal's issuer is not trusted", "bad"), 1);
			EXPECT_EQ(page.said("the document is unchanged since this seal; "
								"sealed by Foreign Signer (Foreign Org) on 2023-11-01 16:30:00 (UTC+08:00)",
						  "bad"),
				1);
			EXPECT_EQ(page.said("seal 3: NOT CHECKED: it is not a seal signature this service can read", "bad"), 1);
		}},
	{"too-large",
		[](const Outcome &outcome, const Documents &) {
			const PageOutcome &page = outcome.at("page");
			EXPECT_EQ(page.said("large.pdf was not sent: it is 1.6 MB, and the service takes files of at most 1 MiB",
						  "bad"),
				1);
			EXPECT_EQ(page.sent_count("ws_TransFileUp"), 0);
			EXPECT_EQ(page.document, "large.pdf was not opened");
		}},
	{"locked-document",
		[](const Outcome &outcome, const Documents &) {
			const PageOutcome &page = outcome.at("page");
			EXPECT_EQ(page.said("not sealed: the service refused it: 文档中已有的签章不允许再加盖印章", "bad"), 1);
			EXPECT_EQ(page.said("placed"), 0);
		}},
	{"failed-open",
		[](const Outcome &outcome, const Documents &) {
			const PageOutcome &page = outcome.at("page");
			EXPECT_EQ(page.document, "broken.pdf was not opened");
			EXPECT_FALSE(page.shown) << "the previous document is still shown";
			EXPECT_EQ(page.said("broken.pdf did not open", "bad"), 1);
		}},
};

class DemoPage : public ::testing::TestWithParam<DemoCase>
{
protected:
	DemoPage()
	{
		keys_.AddTwo();
		for (const auto &file : fs::directory_iterator(QEL_WEB_DIR))
			fs::copy_file(file.path(), settings_.web_root / file.path().filename());
		settings_.max_transfer_file = size_t(1) << 20;
		std::ofstream(settings_.web_root / "demo.json")
			<< R"({"transferFolder": ")" << settings_.transfer_dir.string() << R"(", "maxTransferFile": )"
			<< settings_.max_transfer_file << "}\n";
		settings_.allowed_roots = {settings_.transfer_dir};
		documents_.a = written("a.pdf", std::vector<test::PdfPage>{{.text = "Contract A"}});
		documents_.b = written("b.pdf", std::vector<test::PdfPage>{{.text = "Contract B"}, {.text = "Annex"}});
		documents_.ofd = test::OfdFixture::a4(1).zip();
		test::write_file(dir_.file("a.ofd"), documents_.ofd);
		test::write_file(dir_.file("broken.pdf"), "%PDF-1.7\nnot a document\n");
		test::write_file(dir_.file("large.pdf"), "%PDF-1.7\n" + std::string((size_t(3) << 20) / 2, ' '));
		test::write_file(dir_.file("foreign.ofd"), test::sealed_ofd(test::mixed_signatures(keys_.world)));
		written("locked.pdf", test::PdfSpec{{test::PdfPage{}}, {test::PdfField{.name = "Author", .certify = 1}}});
		environment_.set("QEL_TEST_PIN", qel::kit::kKeyPin);
	}

	void start_service()
	{
		service_.emplace(settings_);
		library_.emplace(service_->keys());
		ASSERT_TRUE(library_->ready());
	}

	void stop_service()
	{
		library_.reset();
		service_.reset();
	}

	void pull_second_key()
	{
		keys_.Pull("K0002");
		const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
		while (service_->keys().find("K0002") && std::chrono::steady_clock::now() < end)
			std::this_thread::sleep_for(std::chrono::milliseconds(20));
	}

	// signed.pdf: a.pdf sealed by the service, after which the service's
	// trust roots are gone.
	void seal_then_distrust(uint16_t port)
	{
		const fs::path sealed = settings_.transfer_dir / "sealed.pdf";
		test::write_file(sealed.string(), documents_.a);
		test::DocumentClient client(port);
		wire::Json request = test::make_request("ws_SignQuickly",
			{{"file", sealed.string()}, {"sn", "K0001"}, {"pin", qel::kit::kKeyPin}});
		cJSON_AddNumberToObject(request.get(), "centerX", 200);
		cJSON_AddNumberToObject(request.get(), "centerY", 300);
		ASSERT_EQ(client.code_of(request), 1);
		fs::copy_file(sealed, dir_.file("signed.pdf"));
		fs::create_directories(dir_.path() / "no-roots");
		qel::seal::SetTrustFolder((dir_.path() / "no-roots").string());
	}

	template <class Spec>
	std::string written(const char *name, const Spec &spec)
	{
		const auto pdf = test::make_pdf(spec);
		std::string bytes(pdf.begin(), pdf.end());
		test::write_file(dir_.file(name), bytes);
		return bytes;
	}

	test::ServiceKeyKit keys_;
	test::TempDir dir_;
	docservice::DocServiceSettings settings_ = test::service_settings(dir_);
	Documents documents_;
	test::ScopedEnvironment environment_;
	std::optional<test::RunningService> service_;
	std::optional<services::SealLibrary> library_;
};

TEST_P(DemoPage, DoesWhatThePersonExpects)
{
	const Trouble trouble = GetParam().trouble;
	if (trouble == Trouble::key_locked || trouble == Trouble::key_held)
		keys_.SpendTries("K0002", trouble == Trouble::key_locked ? 10 : 7);
	ASSERT_NO_FATAL_FAILURE(start_service());
	if (trouble == Trouble::issuer_untrusted) {
		ASSERT_NO_FATAL_FAILURE(seal_then_distrust(service_->port()));
	}
	std::function<void()> interrupt;
	if (trouble == Trouble::key_pulled)
		interrupt = [this] { pull_second_key(); };
	else if (trouble == Trouble::service_stopped)
		interrupt = [this] { stop_service(); };
	const std::string url = "http://127.0.0.1:" + std::to_string(service_->port()) + "/";
	ASSERT_EQ(test::run_browser_script("demo-page.mjs", {url, GetParam().name, dir_.path().string()}, interrupt), "");

	const Outcome outcome = parse_outcome(test::read_file(dir_.file("result.json")));
	ASSERT_FALSE(outcome.empty());
	for (const auto &[name, page] : outcome)
		EXPECT_EQ(page.problems, std::vector<std::string>{}) << name;
	GetParam().check(outcome, documents_);
}

INSTANTIATE_TEST_SUITE_P(Cases, DemoPage, ::testing::ValuesIn(demo_cases), [](const auto &info) {
	std::string name = info.param.name;
	std::replace(name.begin(), name.end(), '-', '_');
	if (info.param.trouble == Trouble::key_locked)
		name += "_locked";
	else if (info.param.trouble == Trouble::key_held)
		name += "_held";
	return name;
});

} // namespace
