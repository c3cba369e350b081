// The demo page served by the document service, driven in Chromium as a
// person would use it (tests/browser/demo-page.mjs), one case per row: what
// it sends, what it says, what it asks and what it downloads. Downloaded
// PDFs are checked with OpenSSL, each seal of them.
#include "BrowserScript.h"
#include "DocumentClient.h"
#include "PdfSealCheck.h"
#include "platform/ipc/runtime_dir.h"
#include "services/docservice/Protocol.h"
#include "RunningService.h"
#include "services/keys/SealLibrary.h"
#include "tests/services/support/SealedOfd.h"
#include "tests/services/support/ServiceKeyKit.h"
#include "seal/cert/TrustFolder.h"

#include "tests/core/ofd_sign/ofd_package_check.h"
#include "tests/support/ofd_fixture.h"
#include "tests/support/pdf_fixture.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/zip_image.h"

#include <gtest/gtest.h>

#include <openssl/rand.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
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
	std::vector<std::string> problems;        // script errors
	bool shown = false;                       // a page image is shown
	std::string document;                     // the document line
	std::vector<std::string> enabled;         // the ids of the buttons left enabled
	std::vector<std::string> keys;            // the labels of the keys listed
	std::map<std::string, std::string> notes; // what the case noted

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
		const cJSON *note = nullptr;
		cJSON_ArrayForEach(note, cJSON_GetObjectItem(page, "notes")) {
			if (cJSON_IsString(note))
				tab.notes[note->string] = note->valuestring;
		}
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
	std::string a, b, ofd, near_limit; // a.pdf, b.pdf, a.ofd and near-limit.pdf as chosen
	size_t limit = 0;                  // the largest file the service transfers
};

// The /M of the last signature dictionary, as seconds since the epoch; -1
// when there is none.
long long last_signature_time(const std::string &pdf)
{
	static const std::regex date(R"(/M\s*\(D:(\d{4})(\d\d)(\d\d)(\d\d)(\d\d)(\d\d)(Z|([+-])(\d\d)'(\d\d))?)");
	std::smatch last;
	for (auto it = std::sregex_iterator(pdf.begin(), pdf.end(), date); it != std::sregex_iterator(); ++it)
		last = *it;
	if (last.empty())
		return -1;
	std::tm when{};
	when.tm_year = std::stoi(last[1]) - 1900;
	when.tm_mon = std::stoi(last[2]) - 1;
	when.tm_mday = std::stoi(last[3]);
	when.tm_hour = std::stoi(last[4]);
	when.tm_min = std::stoi(last[5]);
	when.tm_sec = std::stoi(last[6]);
	const long long offset =
		last[8].matched ? (last[8] == "-" ? -1 : 1) * (std::stoll(last[9]) * 3600 + std::stoll(last[10]) * 60) : 0;
	return static_cast<long long>(timegm(&when)) - offset;
}

// "2024-06-15 20:00:00 (UTC+08:00)" in a text, as seconds since the epoch;
// -1 when there is none.
long long shown_time(const std::string &text)
{
	const size_t at = text.find(" (UTC+08:00)");
	std::tm when{};
	if (at == std::string::npos || at < 19 ||
		std::sscanf(text.c_str() + at - 19, "%4d-%2d-%2d %2d:%2d:%2d", &when.tm_year, &when.tm_mon, &when.tm_mday,
			&when.tm_hour, &when.tm_min, &when.tm_sec) != 6)
		return -1;
	when.tm_year -= 1900;
	when.tm_mon -= 1;
	return static_cast<long long>(timegm(&when)) - 8 * 3600;
}

// What the test does to the service before or during a case.
enum class Trouble {
	none,
	issuer_untrusted,  // the case opens signed.pdf, sealed before the service lost its issuer's trust roots
	key_pulled,        // K0002 is pulled where the case asks
	service_stopped,   // the service stops where the case asks
	key_locked,        // K0002's tries are spent before the page opens
	key_held,          // K0002 has the three tries left that the service keeps, and was plugged in again
	key_last_try,      // K0002 has one try left, held by the service
	key_floor_lowered, // K0002 has two tries left, of which the service keeps one
	guard_down,        // the service's PIN-guard folder is removed once it runs
	sealed_documents,  // the service sealed changed.pdf and added-part.ofd, each changed after its seal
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

// What the page says of a key down to the tries the service keeps, and at
// a key's last try.
const std::string kept_tries_advice =
	"to keep it from locking, this page can no longer send it a PIN: unplug the key, plug it in again and type the "
	"PIN into the PIN prompt the desktop signing program then shows on this computer";
const std::string last_try_warning = "the next wrong PIN locks the key for good: if you are not sure of the PIN, ask "
									 "whoever issued the key before you try";

const DemoCase demo_cases[] = {
	{"download-before-save",
		[](const Outcome &outcome, const Documents &documents) {
			const PageOutcome &page = outcome.at("page");
			EXPECT_EQ(page.said("nothing to save: no seal was placed since the document was opened", "note"), 1);
			EXPECT_GT(page.sent_at("ws_SaveFile"), page.sent_at("ws_Sign")) << "a save before any change was sent";
			EXPECT_EQ(page.said("not verified: the document is not saved yet", "note"), 1);
			EXPECT_EQ(page.sent_count("ws_Verify"), 0);
			EXPECT_EQ(page.said("saved contract.pdf with its seals; the service keeps the saved file only until you "
								"leave or reload this page: Download it to keep it",
						  "good"),
				1)
				<< "Download saves first";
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
	// Leaving asks while a placed seal or the saved file would be lost.
	{"reload-unsaved",
		[](const Outcome &outcome, const Documents &) {
			const PageOutcome &page = outcome.at("page");
			EXPECT_EQ(page.dialogs,
				(std::vector<std::string>{
					"beforeunload", "beforeunload", "after save: 1 more", "after download: 0 more"}));
		}},
	// The seal's one time is when the key signed it, at the save: in the
	// file (/M and the seal's own time) and on the page.
	{"signing-time",
		[](const Outcome &outcome, const Documents &) {
			const PageOutcome &page = outcome.at("page");
			ASSERT_EQ(page.downloads.size(), 1u);
			const std::string bytes = test::read_file(page.downloads[0].file);
			const long long placed = std::stoll(page.notes.at("placed")) / 1000;
			const long long saved = std::stoll(page.notes.at("saved")) / 1000;
			const long long stored = last_signature_time(bytes);
			EXPECT_GT(stored, placed) << "the time of placing";
			EXPECT_LE(stored, saved);
			const std::string seal_time = test::check_pdf_seal(bytes).signed_time;
			std::tm when{};
			ASSERT_EQ(seal_time.size(), 15u) << seal_time;
			ASSERT_EQ(std::sscanf(seal_time.c_str(), "%4d%2d%2d%2d%2d%2d", &when.tm_year, &when.tm_mon, &when.tm_mday,
						  &when.tm_hour, &when.tm_min, &when.tm_sec),
				6);
			when.tm_year -= 1900;
			when.tm_mon -= 1;
			const long long sealed = timegm(&when);
			// The key signs right after the file is written with /M.
			EXPECT_GE(sealed, stored);
			EXPECT_LE(sealed, stored + 1);
			ASSERT_EQ(page.said("DemoSeal1: signature valid", "good"), 1);
			const auto shown = std::find_if(page.results.begin(), page.results.end(),
				[](const Shown &line) { return line.text.rfind("DemoSeal1: signature valid", 0) == 0; });
			EXPECT_EQ(shown_time(shown->text), sealed) << shown->text;
		}},
	// The seal takes the file past the service's transfer limit: a PDF is
	// downloaded whole all the same; of an OFD package, which the service
	// reads back from its transfer folder, the page names the limit.
	{"grown-past-limit",
		[](const Outcome &outcome, const Documents &documents) {
			const PageOutcome &pdf = outcome.at("pdf"), &ofd = outcome.at("ofd");
			ASSERT_EQ(pdf.downloads.size(), 1u);
			EXPECT_GT(test::read_file(pdf.downloads[0].file).size(), documents.limit);
			EXPECT_LT(documents.near_limit.size(), documents.limit);
			expect_signed_copy(pdf.downloads[0], documents.near_limit, 1);
			EXPECT_EQ(ofd.said("saved contract.ofd with its seals", "good"), 1);
			EXPECT_EQ(ofd.said("not downloaded: the service could not read the saved file back: it gives back no file "
							   "larger than 1 MiB, and the seals may have taken the file past that",
						  "bad"),
				1);
		}},
	// A change after sealing is told as a change, with what to do, for a PDF
	// edited later and an OFD package with a part added later alike.
	{"changed-after-sealing",
		[](const Outcome &outcome, const Documents &) {
			const PageOutcome &pdf = outcome.at("pdf"), &ofd = outcome.at("ofd");
			EXPECT_EQ(pdf.said(": signature valid; the document was changed after this seal; sealed by Signer "
							   "(Test Org) on ",
						  "bad"),
				1);
			EXPECT_EQ(ofd.said("seal 1: changed after sealing: parts of the package were added or changed after this "
							   "seal; sealed by Signer (Test Org) on ",
						  "bad"),
				1);
			for (const PageOutcome *page : {&pdf, &ofd}) {
				EXPECT_EQ(page->said(": the seal vouches only for the document as it was when sealed: ask the sender "
									 "what was changed since, or for the document as sealed",
							  "bad"),
					1);
				EXPECT_EQ(page->said("does not match"), 0);
				EXPECT_EQ(page->said("INVALID"), 0);
			}
		},
		Trouble::sealed_documents},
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
			// The pause counts down, and says that plugging the key in again
			// ends it.
			const std::string first = page.notes.at("pauseShown"), later = page.results.back().text;
			int first_seconds = 0, later_seconds = 0;
			const char *pattern = "seal not opened: too many wrong PINs: key K0001 takes a PIN again in %d s; "
								  "unplugging the key and plugging it in again ends the wait at once";
			ASSERT_EQ(std::sscanf(first.c_str(), pattern, &first_seconds), 1) << first;
			ASSERT_EQ(std::sscanf(later.c_str(), pattern, &later_seconds), 1) << later;
			EXPECT_GT(first_seconds, 100) << first;
			EXPECT_LT(later_seconds, first_seconds);
			EXPECT_NE(first.find("ends the wait at once"), std::string::npos) << first;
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
	// A key down to the tries the service keeps is past any page's reach,
	// even once plugged in again: the page says where its PIN may still go.
	{"second-key-pin",
		[](const Outcome &outcome, const Documents &) {
			const PageOutcome &page = outcome.at("page");
			EXPECT_EQ(page.said("seal not opened: key K0002 has only 3 tries left: " + kept_tries_advice +
							  ", or, if you are not sure of the PIN, ask whoever issued the key",
						  "bad"),
				1);
		},
		Trouble::key_held},
	{"second-key-pin",
		[](const Outcome &outcome, const Documents &) {
			const PageOutcome &page = outcome.at("page");
			EXPECT_EQ(page.said("seal not opened: key K0002 has only 1 try left: " + kept_tries_advice + "; " +
							  last_try_warning,
						  "bad"),
				1);
		},
		Trouble::key_last_try},
	// With one try kept, a page's wrong PIN leaves the key its last try,
	// which the page warns of; the next PIN is held back.
	{"second-key-wrong-pin",
		[](const Outcome &outcome, const Documents &) {
			const PageOutcome &page = outcome.at("page");
			EXPECT_EQ(page.said("seal not opened: wrong PIN for key K0002: 1 try left: " + last_try_warning, "bad"), 1);
			EXPECT_EQ(page.said("seal not opened: key K0002 has only 1 try left: " + kept_tries_advice + "; " +
							  last_try_warning,
						  "bad"),
				1);
			EXPECT_EQ(page.sent_count("ws_GetUKey"), 2);
		},
		Trouble::key_floor_lowered},
	// A service that cannot count wrong PINs sends none, and says so.
	{"second-key-pin",
		[](const Outcome &outcome, const Documents &) {
			const PageOutcome &page = outcome.at("page");
			EXPECT_EQ(page.said("seal not opened: no PIN was sent to key K0002: the service cannot keep count of wrong "
								"PINs (its runtime folder is full, read-only or removed, or another program holds the "
								"count), and it sends no PIN it cannot count: free some disk space and try again; if "
								"that does not help, log out and in again, or ask whoever runs the service to restart "
								"it",
						  "bad"),
				1);
			EXPECT_EQ(page.said("wrong PIN for"), 0);
		},
		Trouble::guard_down},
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
			// What the person can check and whom to ask.
			EXPECT_EQ(
				page.said(": check that the signer named here is the one you expect; if so, ask whoever runs "
						  "this service whether to trust the issuer of its seal, else ask the sender who issued it",
					"bad"),
				1);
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
			EXPECT_EQ(page.said("large.pdf was not sent: it is 1.5 MiB, and the service takes files of at most 1 MiB: "
								"choose a smaller file, or ask whoever runs the service to raise its limit",
						  "bad"),
				1);
			EXPECT_EQ(page.sent_count("ws_TransFileUp"), 0);
			EXPECT_EQ(page.document, "large.pdf was not opened");
			EXPECT_EQ(outcome.at("just-over")
						  .said("just-over.pdf was not sent: it is just over 1 MiB, and the service "
								"takes files of at most 1 MiB",
							  "bad"),
				1);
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
			EXPECT_EQ(page.said("broken.pdf did not open: the file could not be opened as a document", "bad"), 1);
			const PageOutcome &refused = outcome.at("refused");
			EXPECT_EQ(refused.document, "contract.ofd was not opened");
			EXPECT_EQ(refused.said("contract.ofd did not open: the package is refused: it can be read in more than one "
								   "way (another end record signature follows the end record)",
						  "bad"),
				1);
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
		test::ZipImage two_ways = test::zip_image(test::zip_entries(documents_.ofd));
		two_ways.comment = std::string("PK\x05\x06", 4) + std::string(18, '\0');
		test::write_file(dir_.file("read-two-ways.ofd"), two_ways.bytes());
		test::write_file(dir_.file("large.pdf"), "%PDF-1.7\n" + std::string((size_t(3) << 20) / 2, ' '));
		test::write_file(dir_.file("just-over.pdf"), "%PDF-1.7\n" + std::string(size_t(1) << 20, ' '));
		documents_.limit = settings_.max_transfer_file;
		documents_.near_limit = near_limit(documents_.a, settings_.max_transfer_file - 4096);
		test::write_file(dir_.file("near-limit.pdf"), documents_.near_limit);
		test::write_file(dir_.file("near-limit.ofd"), near_limit_ofd(settings_.max_transfer_file - 256));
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

	// The document sealed by the service on K0001, into the folder under
	// name.
	void sealed_by_service(uint16_t port, const std::string &document, const std::string &name)
	{
		const fs::path sealed = settings_.transfer_dir / name;
		test::write_file(sealed.string(), document);
		test::DocumentClient client(port);
		wire::Json request = test::make_request("ws_SignQuickly",
			{{"file", sealed.string()}, {"sn", "K0001"}, {"pin", qel::kit::kKeyPin}});
		cJSON_AddNumberToObject(request.get(), "centerX", 200);
		cJSON_AddNumberToObject(request.get(), "centerY", 300);
		ASSERT_EQ(client.code_of(request), 1);
		fs::copy_file(sealed, dir_.file(name));
	}

	// signed.pdf: a.pdf sealed by the service, after which the service's
	// trust roots are gone.
	void seal_then_distrust(uint16_t port)
	{
		ASSERT_NO_FATAL_FAILURE(sealed_by_service(port, documents_.a, "signed.pdf"));
		fs::create_directories(dir_.path() / "no-roots");
		qel::seal::SetTrustFolder((dir_.path() / "no-roots").string());
	}

	// changed.pdf, a.pdf sealed and then edited; added-part.ofd, a.ofd
	// sealed and then given a part.
	void seal_then_change(uint16_t port)
	{
		ASSERT_NO_FATAL_FAILURE(sealed_by_service(port, documents_.a, "changed.pdf"));
		const std::string sealed_pdf = test::read_file(dir_.file("changed.pdf"));
		const auto edited = test::append_increment(test::Bytes(sealed_pdf.begin(), sealed_pdf.end()));
		test::write_file(dir_.file("changed.pdf"), std::string(edited.begin(), edited.end()));
		ASSERT_NO_FATAL_FAILURE(sealed_by_service(port, documents_.ofd, "added-part.ofd"));
		test::OfdFixture package = test::fixture_from(dir_.file("added-part.ofd"));
		package.set("Doc_0/Extra/notes.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><notes/>");
		package.write(dir_.file("added-part.ofd"));
	}

	// A one-page package with a part of random bytes, which nothing shows,
	// that brings it to size bytes.
	static std::string near_limit_ofd(size_t size)
	{
		const std::string frame = test::OfdFixture::a4(1).set("Doc_0/Res/filler.bin", "").zip();
		std::string filler(size - frame.size(), '\0');
		RAND_bytes(reinterpret_cast<unsigned char *>(filler.data()), static_cast<int>(filler.size()));
		std::string package = test::OfdFixture::a4(1).set("Doc_0/Res/filler.bin", filler).zip();
		// Stored bytes that do not compress take a little room of their own.
		package = test::OfdFixture::a4(1)
					  .set("Doc_0/Res/filler.bin", filler.substr(0, filler.size() - (package.size() - size)))
					  .zip();
		return package;
	}

	// The document with an object nothing refers to, in an update of its
	// own, that brings it to size bytes.
	static std::string near_limit(const std::string &document, size_t size)
	{
		const test::Bytes bytes(document.begin(), document.end());
		const size_t frame = test::append_object(bytes, 999, "<< /Length 0 >>\nstream\n\nendstream").size();
		const std::string filler(size - frame, 'x');
		const auto grown = test::append_object(bytes, 999,
			"<< /Length " + std::to_string(filler.size()) + " >>\nstream\n" + filler + "\nendstream");
		return std::string(grown.begin(), grown.end());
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
	const std::map<Trouble, int> spent = {
		{Trouble::key_locked, 10}, {Trouble::key_held, 7}, {Trouble::key_last_try, 9}, {Trouble::key_floor_lowered, 8}};
	if (spent.count(trouble))
		keys_.SpendTries("K0002", spent.at(trouble));
	if (trouble == Trouble::key_floor_lowered)
		environment_.set("QEL_PIN_TRIES_KEPT", "1");
	ASSERT_NO_FATAL_FAILURE(start_service());
	if (trouble == Trouble::key_held) {
		pull_second_key();
		keys_.Plug("K0002");
		const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
		while (!service_->keys().find("K0002") && std::chrono::steady_clock::now() < end)
			std::this_thread::sleep_for(std::chrono::milliseconds(20));
		ASSERT_TRUE(service_->keys().find("K0002"));
	}
	if (trouble == Trouble::guard_down) {
		const auto guard_folder = platform::private_dir("pin-guard");
		ASSERT_TRUE(guard_folder);
		fs::remove_all(*guard_folder);
	}
	if (trouble == Trouble::issuer_untrusted) {
		ASSERT_NO_FATAL_FAILURE(seal_then_distrust(service_->port()));
	}
	if (trouble == Trouble::sealed_documents) {
		ASSERT_NO_FATAL_FAILURE(seal_then_change(service_->port()));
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
	// Whatever the page was told, a key's last kept tries stay with it.
	const std::map<Trouble, int> left = {
		{Trouble::key_held, 3}, {Trouble::key_last_try, 1}, {Trouble::key_floor_lowered, 1}};
	if (left.count(trouble)) {
		EXPECT_EQ(keys_.RetriesLeft("K0002"), left.at(trouble));
	}
	if (::testing::Test::HasFailure())
		for (const auto &[name, page] : outcome)
			for (const Shown &line : page.results)
				ADD_FAILURE() << name << " said (" << line.kind << "): " << line.text;
}

INSTANTIATE_TEST_SUITE_P(Cases, DemoPage, ::testing::ValuesIn(demo_cases), [](const auto &info) {
	std::string name = info.param.name;
	std::replace(name.begin(), name.end(), '-', '_');
	if (info.param.trouble == Trouble::key_locked)
		name += "_locked";
	else if (info.param.trouble == Trouble::key_held)
		name += "_held";
	else if (info.param.trouble == Trouble::key_last_try)
		name += "_last_try";
	else if (info.param.trouble == Trouble::guard_down)
		name += "_guard_down";
	return name;
});

} // namespace
