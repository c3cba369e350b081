// The verify replies on OFD packages signed as other programs sign them: an
// entry for every listed signature, also one whose verification cannot be
// carried out, with why; trust judged by the certificates alone, whatever
// became of the document; the signer's name and signing time of foreign
// signatures; and the seals' subjects and rectangles on the page, in the
// list and in the verify reply alike.
#include "DocumentClient.h"
#include "RunningService.h"
#include "services/keys/SealLibrary.h"
#include "tests/services/support/SealedOfd.h"
#include "tests/services/support/ServiceKeyKit.h"
#include "tests/seal/kit/KeyKit.h"
#include "tests/support/zip_image.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace qel;
using test::code_of;

struct Expected {
	int verify, intact, trusted;
	const char *signer;
	const char *why; // null: checked
};

class VerifyReplies : public ::testing::Test
{
protected:
	VerifyReplies() { keys.Add({.serial = "K0001"}); }

	// The entries of the command's reply on the package, in list order.
	std::vector<wire::Json> Entries(const std::string &package, const char *command = "ws_Verify")
	{
		test::write_file(dir.file("sealed.ofd"), package);
		EXPECT_NE(client.open(dir.file("sealed.ofd")), "");
		const auto reply = client.request(client.with_file(command, {{"sn", "K0001"}}));
		std::vector<wire::Json> entries;
		const cJSON *entry = nullptr;
		cJSON_ArrayForEach(entry, cJSON_GetObjectItem(reply.get(), "list"))
			entries.emplace_back(cJSON_Duplicate(entry, 1));
		EXPECT_EQ(code_of(reply), static_cast<int>(entries.size()));
		return entries;
	}

	static void ExpectEntry(const wire::Json &entry, const Expected &expected)
	{
		SCOPED_TRACE(wire::print_json(entry.get(), false));
		EXPECT_EQ(wire::get_int(entry.get(), "verify"), expected.verify);
		EXPECT_EQ(wire::get_int(entry.get(), "intact"), expected.intact);
		EXPECT_EQ(wire::get_int(entry.get(), "trusted"), expected.trusted);
		EXPECT_STREQ(wire::get_string(entry.get(), "signer"), expected.signer);
		if (expected.why)
			EXPECT_STREQ(wire::get_string(entry.get(), "why"), expected.why);
		else
			EXPECT_FALSE(cJSON_HasObjectItem(entry.get(), "why"));
	}

	test::ServiceKeyKit keys;
	const std::vector<test::OfdSignature> signatures = test::mixed_signatures(keys.world);
	test::TempDir dir;
	test::RunningService service{test::service_settings(dir)};
	services::SealLibrary library{service.keys()};
	test::DocumentClient client{service.port()};
};

TEST_F(VerifyReplies, EverySignatureGetsAnEntryWithItsSignerAndTime)
{
	const auto entries = Entries(test::sealed_ofd(signatures));
	ASSERT_EQ(entries.size(), 3u);
	const Expected expected[] = {
		{1, 1, 1, "Test Signer (Test Org)", nullptr},
		{0, 1, 0, "Foreign Signer (Foreign Org)", nullptr},
		{0, 0, 0, "", "unreadable"},
	};
	const char *times[] = {"2024-06-15T12:00:00Z", "2023-11-01T08:30:00Z", ""};
	for (size_t i = 0; i < entries.size(); i++) {
		EXPECT_STREQ(wire::get_string(entries[i].get(), "sname"), std::to_string(i + 1).c_str());
		ExpectEntry(entries[i], expected[i]);
		EXPECT_STREQ(wire::get_string(entries[i].get(), "signTime"), times[i]);
		EXPECT_EQ(wire::get_int(entries[i].get(), "edits"), 0);
	}
}

// A changed page takes the signatures' match with the document, never their
// trust: that is the certificates' alone.
TEST_F(VerifyReplies, AChangedDocumentLeavesTrustAsItWas)
{
	const auto entries = Entries(test::sealed_ofd(signatures, true));
	ASSERT_EQ(entries.size(), 3u);
	ExpectEntry(entries[0], {0, 0, 1, "Test Signer (Test Org)", nullptr});
	ExpectEntry(entries[1], {0, 0, 0, "Foreign Signer (Foreign Org)", nullptr});
	ExpectEntry(entries[2], {0, 0, 0, "", "unreadable"});
	EXPECT_EQ(wire::get_int(entries[0].get(), "edits"), 1);
	EXPECT_EQ(wire::get_int(entries[1].get(), "edits"), 1);
}

// A signed message of GB/T 35275 is no seal signature: its signer is named
// from the certificate it carries, it is not checked, and nothing says the
// document changed unless it did.
TEST_F(VerifyReplies, ASignedMessageIsNotCheckableAndNoChange)
{
	test::OfdSignature message = signatures[1];
	message.seal.reset();
	message.signed_data = true;
	for (const bool changed : {false, true}) {
		SCOPED_TRACE(changed ? "page changed" : "as signed");
		const auto entries = Entries(test::sealed_ofd({signatures[0], message}, changed));
		ASSERT_EQ(entries.size(), 2u);
		ExpectEntry(entries[0], {changed ? 0 : 1, changed ? 0 : 1, 1, "Test Signer (Test Org)", nullptr});
		ExpectEntry(entries[1], {0, 0, 0, "Foreign Signer (Foreign Org)", "notCheckable"});
		EXPECT_EQ(wire::get_int(entries[1].get(), "edits"), changed ? 1 : 0);
		EXPECT_NE(std::string(wire::get_string(entries[1].get(), "sealSubject")).find("cn=3709000099999Foreign Signer"),
			std::string::npos);
	}
}

// A seal signature's Signature.xml edited after signing (its stamp moved),
// and another seal whose signature does not verify: verify and the list
// both say the document of the first seal changed.
TEST_F(VerifyReplies, VerifyAndTheListSayAPackageChangedThatReadsAsSigned)
{
	const std::string package = test::sealed_ofd(signatures);
	auto entries = test::zip_entries(package);
	auto forged = entries;
	for (auto &[name, bytes] : entries)
		if (name == "Doc_0/Signs/Sign_1/Signature.xml")
			bytes.replace(bytes.find("50 60 40 40"), 11, "50 60 40 90");
	for (auto &[name, bytes] : forged)
		if (name == "Doc_0/Signs/Sign_2/SignedValue.dat")
			bytes.back() ^= 1;
	for (const std::string &changed : {test::zip_image(entries).bytes(), test::zip_image(forged).bytes()}) {
		const auto verified = Entries(changed);
		ASSERT_EQ(verified.size(), 3u);
		ExpectEntry(verified[0], {0, 0, 1, "Test Signer (Test Org)", nullptr});
		EXPECT_EQ(wire::get_int(verified[0].get(), "edits"), 1);
		const auto fields = client.request(client.with_file("ws_ListSignField"));
		EXPECT_EQ(wire::get_int(cJSON_GetArrayItem(cJSON_GetObjectItem(fields.get(), "list"), 0), "edits"), 1);
	}
}

// A package that another ZIP reader would read otherwise (an end record in
// the archive comment, a local entry the directory does not list) is opened
// by no command: the reply says why, and a quick seal leaves the file.
TEST_F(VerifyReplies, APackageReadTwoWaysIsRefusedWithWhy)
{
	const std::string package = test::sealed_ofd(signatures);
	test::ZipImage commented = test::zip_image(test::zip_entries(package));
	commented.comment = std::string("PK\x05\x06", 4) + std::string(18, '\0');
	test::ZipImage unlisted = test::zip_image(test::zip_entries(package));
	unlisted.parts.insert(unlisted.parts.begin(), test::zip_part("Doc_0/Pages/Page_0/Content.xml", "forged"));
	unlisted.parts.front().listed = false;
	const struct {
		std::string bytes;
		const char *why;
	} cases[] = {
		{commented.bytes(), "another end record signature follows the end record"},
		{unlisted.bytes(), "a local entry lies where the central directory lists none"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.why);
		const std::string path = dir.file("refused.ofd");
		test::write_file(path, c.bytes);
		const std::string msg =
			std::string("the package is refused: it can be read in more than one way (") + c.why + ")";
		const auto opened = client.request(test::make_request("ws_OpenFile", {{"file", path}}));
		EXPECT_EQ(code_of(opened), 0);
		EXPECT_EQ(test::string_of(opened, "fileId"), "");
		EXPECT_EQ(test::string_of(opened, "msg"), msg);
		wire::Json quickly =
			test::make_request("ws_SignQuickly", {{"file", path}, {"sn", "K0001"}, {"pin", kit::kKeyPin}});
		cJSON_AddNumberToObject(quickly.get(), "centerX", 200);
		cJSON_AddNumberToObject(quickly.get(), "centerY", 300);
		const auto sealed = client.request(quickly);
		EXPECT_EQ(code_of(sealed), 0);
		EXPECT_EQ(test::string_of(sealed, "msg"), msg);
		EXPECT_EQ(test::read_file(path), c.bytes);
	}
}

// Every seal's subject, whoever issued it, and its stamp in pixels of a
// 72-dpi page image: the list and the verify reply give them alike.
TEST_F(VerifyReplies, TheListAndTheVerifyReplyNameEverySignerAndPlaceEverySeal)
{
	const struct {
		const char *subject_part;
		double mm[4];
	} expected[] = {
		{"cn=Test Signer", {50, 60, 90, 100}},
		{"cn=3709000099999Foreign Signer", {120, 200, 150, 230}},
		{nullptr, {10, 10, 30, 30}},
	};
	for (const char *command : {"ws_ListSignField", "ws_Verify"}) {
		SCOPED_TRACE(command);
		const auto entries = Entries(test::sealed_ofd(signatures), command);
		ASSERT_EQ(entries.size(), 3u);
		for (int i = 0; i < 3; i++) {
			const cJSON *field = entries[i].get();
			SCOPED_TRACE(wire::print_json(field, false));
			EXPECT_EQ(wire::get_int(field, "page"), 1);
			const std::string subject = wire::get_string(field, "sealSubject");
			if (expected[i].subject_part)
				EXPECT_NE(subject.find(expected[i].subject_part), std::string::npos);
			else
				EXPECT_EQ(subject, "");
			const cJSON *rc = cJSON_GetObjectItem(field, "rc");
			ASSERT_EQ(cJSON_GetArraySize(rc), 4);
			for (int k = 0; k < 4; k++)
				EXPECT_NEAR(cJSON_GetArrayItem(rc, k)->valuedouble, expected[i].mm[k] * 72 / 25.4, 1.5) << k;
		}
	}
}

} // namespace
