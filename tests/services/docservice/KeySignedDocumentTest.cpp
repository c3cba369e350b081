// Documents signed on a software key through the document commands: a seal
// signature whose appearance is a picture from the request, then saved,
// listed, read, verified and cleared; a save whose signature cannot be made
// on the key answers "code" 0 and leaves the file as it was; a wrong PIN or
// an absent key signs nothing.
#include "wire/Base64.h"
#include "DocumentClient.h"
#include "PdfSealCheck.h"
#include "RunningService.h"
#include "services/keys/SealLibrary.h"
#include "tests/services/support/ServiceKeyKit.h"

#include "seal/cert/TrustFolder.h"
#include "tests/support/pdf_fixture.h"
#include "tests/support/pdf_revision_edits.h"

#include <gtest/gtest.h>

#include <openssl/asn1.h>

#include <cstdlib>

namespace {

using namespace qel;
using test::code_of;
using test::make_request;
using test::string_of;

class KeySignedDocument : public ::testing::Test
{
protected:
	KeySignedDocument()
	{
		keys.Add({.serial = "K0001"});
		const auto pdf = test::make_pdf(2);
		test::write_file(dir.file("two.pdf"), std::string(pdf.begin(), pdf.end()));
		client.open(dir.file("two.pdf"));
	}

	wire::Json SignWithPicture(const std::string &pin, const std::string &name = "Picture1")
	{
		const auto picture = test::RingPicture(0x2040C0);
		wire::Json request = client.with_file("ws_AddImage",
			{{"name", name}, {"sn", "K0001"}, {"pin", pin},
				{"image", wire::base64_encode(picture.data(), picture.size())}});
		cJSON_AddNumberToObject(request.get(), "page", 2);
		const double rect[] = {100, 100, 200, 200};
		cJSON_AddItemToObject(request.get(), "rc", cJSON_CreateDoubleArray(rect, 4));
		return client.request(request);
	}

	void PullKey()
	{
		keys.Pull("K0001");
		const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
		while (service.keys().count() != 0 && std::chrono::steady_clock::now() < end)
			std::this_thread::sleep_for(std::chrono::milliseconds(10));
		ASSERT_EQ(service.keys().count(), 0);
	}

	test::ServiceKeyKit keys;
	test::TempDir dir;
	test::RunningService service{test::service_settings(dir)};
	services::SealLibrary library{service.keys()};
	test::DocumentClient client{service.port()};
};

TEST_F(KeySignedDocument, APictureSignedOnTheKeyIsListedVerifiedReadAndCleared)
{
	ASSERT_EQ(code_of(SignWithPicture(qel::kit::kKeyPin)), 1);
	ASSERT_EQ(client.code_of(client.with_file("ws_SaveFile")), 1);

	const auto fields = client.request(client.with_file("ws_ListSignField"));
	ASSERT_EQ(code_of(fields), 1);
	const cJSON *field = cJSON_GetArrayItem(cJSON_GetObjectItem(fields.get(), "list"), 0);
	EXPECT_STREQ(wire::get_string(field, "sname"), "Picture1");
	EXPECT_EQ(wire::get_int(field, "page"), 2);
	EXPECT_EQ(wire::get_int(field, "edits"), 0);
	const std::string subject = wire::get_string(field, "sealSubject");
	EXPECT_NE(subject.find("cn=3701000012345Signer"), std::string::npos) << subject;

	const auto verified = client.request(client.with_file("ws_Verify", {{"sn", "K0001"}}));
	EXPECT_EQ(code_of(verified), 1);
	const cJSON *entry = cJSON_GetArrayItem(cJSON_GetObjectItem(verified.get(), "list"), 0);
	EXPECT_STREQ(wire::get_string(entry, "sname"), "Picture1");
	EXPECT_EQ(wire::get_int(entry, "verify"), 1);
	EXPECT_EQ(wire::get_int(entry, "edits"), 0);

	const auto signature = client.request(client.with_file("ws_GetSignature", {{"sname", "Picture1"}}));
	EXPECT_EQ(code_of(signature), 1);
	// The SES_Signature alone, without the zeros that pad it in the PDF.
	const auto bytes = wire::base64_decode(string_of(signature, "signature")).value_or(qel::kit::Bytes{});
	ASSERT_GT(bytes.size(), 100u);
	const unsigned char *end = bytes.data();
	ASN1_SEQUENCE_ANY *element = d2i_ASN1_SEQUENCE_ANY(nullptr, &end, static_cast<long>(bytes.size()));
	EXPECT_TRUE(element);
	EXPECT_EQ(end, bytes.data() + bytes.size());
	sk_ASN1_TYPE_pop_free(element, ASN1_TYPE_free);
	EXPECT_EQ(code_of(client.request(client.with_file("ws_GetSignature", {{"sname", "Nothing"}}))), 0);

	EXPECT_EQ(client.code_of(client.with_file("ws_ClearSign", {{"sname", "Picture1"}})), 1);
	EXPECT_EQ(client.code_of(client.with_file("ws_ListSignField")), 0);
}

// A seal whose issuer the trust roots do not hold is reported as such: the
// signature still matches its document, which has not changed.
TEST_F(KeySignedDocument, AnIssuerOutsideTheTrustRootsIsNotTakenForAChange)
{
	ASSERT_EQ(code_of(SignWithPicture(qel::kit::kKeyPin)), 1);
	ASSERT_EQ(client.code_of(client.with_file("ws_SaveFile")), 1);
	const std::string strangers = dir.file("other-ca");
	std::filesystem::create_directories(strangers);
	struct Case {
		const char *what;
		std::string trust_folder;
		int verify, intact, trusted;
	} cases[] = {
		{"the roots that issued the seal", keys.world.TrustFolder(), 1, 1, 1},
		{"roots without its issuer", strangers, 0, 1, 0},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		qel::seal::SetTrustFolder(c.trust_folder);
		const auto verified = client.request(client.with_file("ws_Verify", {{"sn", "K0001"}}));
		ASSERT_EQ(code_of(verified), 1);
		const cJSON *entry = cJSON_GetArrayItem(cJSON_GetObjectItem(verified.get(), "list"), 0);
		EXPECT_EQ(wire::get_int(entry, "verify"), c.verify);
		EXPECT_EQ(wire::get_int(entry, "intact"), c.intact);
		EXPECT_EQ(wire::get_int(entry, "trusted"), c.trusted);
		EXPECT_EQ(wire::get_int(entry, "edits"), 0);
	}
	qel::seal::SetTrustFolder(keys.world.TrustFolder());
}

// A field that clones the seal's signature dictionary is no seal, and the
// revision that added it is a change for the seal: the replies say so.
TEST_F(KeySignedDocument, AFieldCloningTheSealIsNoSealAndAChangeForIt)
{
	ASSERT_EQ(code_of(SignWithPicture(qel::kit::kKeyPin)), 1);
	ASSERT_EQ(client.code_of(client.with_file("ws_SaveFile")), 1);
	const std::string signed_bytes = test::read_file(dir.file("two.pdf"));
	const auto forged = test::mutool_update(test::Bytes(signed_bytes.begin(), signed_bytes.end()),
		"widget(\"Clone\", [50, 600, 300, 700], field(\"Picture1\").get(\"V\"));");
	test::write_file(dir.file("forged.pdf"), std::string(forged.begin(), forged.end()));
	client.open(dir.file("forged.pdf"));

	const auto fields = client.request(client.with_file("ws_ListSignField"));
	ASSERT_EQ(code_of(fields), 2);
	const auto verified = client.request(client.with_file("ws_Verify", {{"sn", "K0001"}}));
	ASSERT_EQ(code_of(verified), 2);
	struct Expected {
		const char *name;
		int intact;
	} expected[] = {{"Picture1", 1}, {"Clone", 0}};
	for (int i = 0; i < 2; i++) {
		SCOPED_TRACE(expected[i].name);
		const cJSON *field = cJSON_GetArrayItem(cJSON_GetObjectItem(fields.get(), "list"), i);
		EXPECT_STREQ(wire::get_string(field, "sname"), expected[i].name);
		EXPECT_EQ(wire::get_int(field, "edits"), 1);
		const cJSON *entry = cJSON_GetArrayItem(cJSON_GetObjectItem(verified.get(), "list"), i);
		EXPECT_STREQ(wire::get_string(entry, "sname"), expected[i].name);
		EXPECT_EQ(wire::get_int(entry, "intact"), expected[i].intact);
		EXPECT_EQ(wire::get_int(entry, "edits"), 1);
	}
}

// What the replies say of the seal after later revisions: a second seal
// made on the key is no change; validation data naming the page's contents,
// which a later revision rewrites, and a signature over the page whose value
// does not verify, are.
TEST_F(KeySignedDocument, OnlyRevisionsTheSealPermitsLeaveItUnchanged)
{
	ASSERT_EQ(code_of(SignWithPicture(qel::kit::kKeyPin)), 1);
	ASSERT_EQ(client.code_of(client.with_file("ws_SaveFile")), 1);
	const std::string sealed_text = test::read_file(dir.file("two.pdf"));
	const test::Bytes sealed(sealed_text.begin(), sealed_text.end());
	ASSERT_EQ(code_of(SignWithPicture(qel::kit::kKeyPin, "Picture2")), 1);
	ASSERT_EQ(client.code_of(client.with_file("ws_SaveFile")), 1);

	const char contents[] = "var c = page(0).Contents; c = c.isArray() ? c[0] : c;\n";
	const struct {
		const char *what;
		test::Bytes pdf;
		int edits;
	} cases[] = {
		{"a second seal on the key", test::to_bytes(test::read_file(dir.file("two.pdf"))), 0},
		{"the page's contents given to the DSS, then rewritten",
			test::mutool_update(test::mutool_update(sealed, std::string(contents) + "root.DSS = c;"),
				std::string(contents) + "var b = new Buffer(); b.write(\"0 0 595 842 re f\"); c.writeStream(b);"),
			1},
		{"a signature over the page whose value does not verify",
			test::close_and_sign(
				test::mutool_update(sealed,
					"widget(\"Late\", [0, 0, 595, 842], signature(\"Sig\", \"adbe.pkcs7.detached\", 512));"),
				[](const test::Bytes &) { return test::Bytes(300, 0x30); }),
			1},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		test::write_file(dir.file("later.pdf"), std::string(c.pdf.begin(), c.pdf.end()));
		client.open(dir.file("later.pdf"));
		const auto verified = client.request(client.with_file("ws_Verify", {{"sn", "K0001"}}));
		ASSERT_GE(code_of(verified), 1);
		const cJSON *entry = cJSON_GetArrayItem(cJSON_GetObjectItem(verified.get(), "list"), 0);
		EXPECT_STREQ(wire::get_string(entry, "sname"), "Picture1");
		EXPECT_EQ(wire::get_int(entry, "intact"), 1);
		EXPECT_EQ(wire::get_int(entry, "edits"), c.edits);
	}
}

// The signature of a PDF is made while it is saved: a key pulled before
// then fails the save, says so and leaves the file and the document as they
// were, however often; with the key back the save writes a whole file.
TEST_F(KeySignedDocument, SavesWithoutTheKeyLeaveTheFileAndTheNextSaveIsWhole)
{
	const std::string original = test::read_file(dir.file("two.pdf"));
	ASSERT_EQ(code_of(SignWithPicture(qel::kit::kKeyPin)), 1);
	PullKey();
	for (int attempt = 0; attempt < 2; attempt++) {
		const auto refused = client.request(client.with_file("ws_SaveFile"));
		EXPECT_EQ(code_of(refused), 0);
		EXPECT_EQ(string_of(refused, "msg"), "the key did not sign: plug it in and save again");
		EXPECT_EQ(test::read_file(dir.file("two.pdf")), original);
	}
	keys.Plug("K0001");
	const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
	while (service.keys().count() == 0 && std::chrono::steady_clock::now() < end)
		std::this_thread::sleep_for(std::chrono::milliseconds(10));

	ASSERT_EQ(client.code_of(client.with_file("ws_SaveFile")), 1);
	const auto downloaded = client.request(client.with_file("ws_DownloadPDF"));
	ASSERT_EQ(code_of(downloaded), 1);
	const auto bytes = wire::base64_decode(string_of(downloaded, "fileData")).value_or(qel::kit::Bytes{});
	const std::string pdf(bytes.begin(), bytes.end());
	EXPECT_EQ(pdf, test::read_file(dir.file("two.pdf")));
	test::write_file(dir.file("downloaded.pdf"), pdf);
	EXPECT_EQ(std::system(("qpdf --check '" + dir.file("downloaded.pdf") + "' > /dev/null 2>&1").c_str()), 0);
	const test::PdfSealCheck seal = test::check_pdf_seal(pdf);
	EXPECT_TRUE(seal.hash_matches && seal.signature_valid) << seal.problem;
	const auto verified = client.request(client.with_file("ws_Verify", {{"sn", "K0001"}}));
	const cJSON *entry = cJSON_GetArrayItem(cJSON_GetObjectItem(verified.get(), "list"), 0);
	EXPECT_EQ(wire::get_int(entry, "intact"), 1);
	EXPECT_EQ(wire::get_int(entry, "edits"), 0);
}

TEST_F(KeySignedDocument, AWrongPinSignsNothing)
{
	EXPECT_EQ(code_of(SignWithPicture("00000000")), 0);
	EXPECT_EQ(client.code_of(client.with_file("ws_ListSignField")), 0);
}

TEST_F(KeySignedDocument, WithoutTheKeyNothingIsSignedAndADocumentWithoutSignaturesVerifiesNone)
{
	const auto verified = client.request(client.with_file("ws_Verify", {{"sn", "K0001"}}));
	EXPECT_EQ(code_of(verified), 0);
	EXPECT_EQ(cJSON_GetArraySize(cJSON_GetObjectItem(verified.get(), "list")), 0);
	EXPECT_EQ(client.code_of(client.with_file("ws_Verify")), 0);

	PullKey();
	EXPECT_EQ(code_of(SignWithPicture(qel::kit::kKeyPin)), 0);
	EXPECT_EQ(client.code_of(client.with_file("ws_ListSignField")), 0);
}

} // namespace
