// Documents signed through the service on software keys: ws_Sign counts the
// signatures it made, each key's own public key and subject reach the
// document core, a key pulled before the save fails the save and leaves the
// file, ws_SignQuickly rewrites a PDF with cross-reference streams, writes
// beside the file and stays inside the allowed roots, ws_SignQuicklyEx
// signs the open document at a point.
#include "services/keys/KeySigner.h"
#include "RunningService.h"
#include "services/keys/SealLibrary.h"
#include "seal/interface/Tessra2.h"
#include "tests/services/support/WsTestClient.h"
#include "DocumentClient.h"
#include "core/include/dllVelinM.h"

#include "tests/services/support/ServiceKeyKit.h"
#include "tests/support/ofd_fixture.h"
#include "tests/support/pdf_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <thread>

namespace {

using namespace qel;
using namespace std::chrono_literals;
using qel::wire::Json;
using qel::wire::get_string;
using Bytes = std::vector<unsigned char>;

using test::code_of;
using test::string_of;

Bytes FileBytes(const std::filesystem::path &path)
{
	std::ifstream in(path, std::ios::binary);
	return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The length of the DER element at the start of bytes (a PDF's /Contents is
// padded after the signature with zeros), 0 when it cannot be read.
int DerLength(const Bytes &bytes)
{
	if (bytes.size() < 2)
		return 0;
	if (bytes[1] < 0x80)
		return 2 + bytes[1];
	const size_t count = bytes[1] & 0x7F;
	if (count > 3 || bytes.size() < 2 + count)
		return 0;
	size_t length = 0;
	for (size_t i = 0; i < count; i++)
		length = length << 8 | bytes[2 + i];
	return static_cast<int>(std::min(bytes.size(), 2 + count + length));
}

// A signature of a saved document as the document core reads it.
struct Signed {
	std::string name;
	int page = 0;
	int verified = -9; // dllVelinMSignVerify's result
	int digest_result = -1;
	std::string signer_cn; // as the verification reports it
	Bytes signer_key;
};

// Every signature of the file, verified by the core with the signer's key
// read from the signature itself.
std::vector<Signed> SignaturesOf(const std::filesystem::path &path)
{
	core_session *document = dllVelinMInit();
	dllVelinMOpen(document, path.c_str());
	std::vector<Signed> found;
	const int count = dllVelinMSignList(document, nullptr);
	std::vector<sign_info> records(static_cast<size_t>(std::max(count, 0)));
	if (count > 0)
		dllVelinMSignList(document, records.data());
	for (const sign_info &record : records) {
		services::SignatureVerdict verdict;
		const signer_params block = services::verifying_signer_params("", verdict);
		Signed one;
		one.name = record.name;
		one.page = record.page;
		verify_result result{};
		one.verified = dllVelinMSignVerify(document, SIGNER_METHOD_SM2SM3, &block, record.name, &result);
		one.digest_result = result.digest_result;
		one.signer_cn = result.cn;
		int length = 0;
		dllVelinMGetSignatureData(document, record.name, nullptr, &length);
		Bytes signature(static_cast<size_t>(std::max(length, 0)));
		if (length > 0 && dllVelinMGetSignatureData(document, record.name, signature.data(), &length) == 0) {
			CertInfo cert{};
			GetCertFromSignatureWithoutVerify(reinterpret_cast<const char *>(signature.data()), DerLength(signature), 1,
				&cert);
			one.signer_key.assign(cert.publicKey, cert.publicKey + cert.publicKeyLength);
		}
		found.push_back(one);
	}
	dllVelinMClose(document);
	dllVelinMExit(&document);
	return found;
}

struct SigningService : ::testing::Test {
	void SetUp() override
	{
		keys.AddTwo();
		service.emplace(settings);
		library.emplace(service->keys());
		ASSERT_TRUE(library->ready());
		client.emplace(service->port());
	}
	Bytes PublicKey(const std::string &serial)
	{
		const auto point = keys.keys.at(serial).key.public_key();
		return Bytes(point.begin(), point.end());
	}
	std::filesystem::path Write(const std::string &name, const Bytes &bytes)
	{
		const auto path = dir.path() / name;
		std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), bytes.size());
		return path;
	}
	// ws_OpenFile; the file identifier.
	std::string Open(const std::filesystem::path &path)
	{
		const Json reply = Request(R"({"req":"ws_OpenFile","file":")" + path.string() + R"("})");
		const char *id = get_string(reply.get(), "fileId");
		return id ? id : "";
	}
	Json Request(const std::string &frame) { return client->request(frame); }
	bool WaitForCount(int count)
	{
		const auto end = std::chrono::steady_clock::now() + 10s;
		while (service->keys().count() != count && std::chrono::steady_clock::now() < end)
			std::this_thread::sleep_for(5ms);
		return service->keys().count() == count;
	}

	test::ServiceKeyKit keys;
	test::TempDir dir;
	docservice::DocServiceSettings settings = test::service_settings(dir);
	std::optional<test::RunningService> service;
	std::optional<services::SealLibrary> library;
	std::optional<test::WsTestClient> client;
};

// A seal in 100 100 200 200 of the page, or across pages from a box over
// the first page's right edge.
std::string Entry(const std::string &serial, const std::string &name, int page = 1, int page_to = 0,
	const std::string &pin = qel::kit::kKeyPin)
{
	return R"({"sn":")" + serial + R"(","pin":")" + pin + R"(","page":)" + std::to_string(page) +
		(page_to ? R"(,"pageTo":)" + std::to_string(page_to) + R"(,"rc":[550,100,650,200])"
				 : std::string(R"(,"rc":[100,100,200,200])")) +
		R"(,"sname":")" + name + R"("})";
}

// The names of the plain files in the folder.
std::set<std::string> FilesIn(const std::filesystem::path &folder)
{
	std::set<std::string> names;
	for (const auto &entry : std::filesystem::directory_iterator(folder))
		if (entry.is_regular_file())
			names.insert(entry.path().filename());
	return names;
}

std::string SignRequest(const std::string &file_id, const std::vector<std::string> &entries)
{
	std::string list;
	for (const auto &entry : entries)
		list += (list.empty() ? "" : ",") + entry;
	return R"({"req":"ws_Sign","fileId":")" + file_id + R"(","list":[)" + list + "]}";
}

TEST_F(SigningService, SignCountsTheSignaturesMadeAndTheSaveKeepsThem)
{
	const auto pdf = Write("two.pdf", test::make_pdf(2));
	const std::string id = Open(pdf);
	ASSERT_FALSE(id.empty());
	const Json reply = Request(SignRequest(id, {Entry("K0001", "first"), Entry("K0009", "absent")}));
	EXPECT_EQ(code_of(reply), 1) << "the second key never came";
	EXPECT_EQ(code_of(Request(R"({"req":"ws_SaveFile","fileId":")" + id + R"("})")), 1);
	const auto signatures = SignaturesOf(pdf);
	ASSERT_EQ(signatures.size(), 1u);
	EXPECT_EQ(signatures[0].name, "first");
	EXPECT_EQ(signatures[0].verified, 0);
	EXPECT_EQ(signatures[0].digest_result, 0);

	// Entries with a key missing, a wrong PIN or a field signed already make
	// nothing; an entry across pages makes one signature.
	const Json more = Request(SignRequest(id,
		{Entry("K0002", "second"), R"({"sn":"K0001","pin":"12345678"})", Entry("K0001", "first"),
			Entry("K0001", "across", 1, 2), Entry("K0001", "wrong pin", 1, 0, "00000000")}));
	EXPECT_EQ(code_of(more), 2);
	EXPECT_EQ(code_of(Request(R"({"req":"ws_SaveFile","fileId":")" + id + R"("})")), 1);
	EXPECT_EQ(SignaturesOf(pdf).size(), 4u) << "first, second and two strips across";
}

// A corner of 2^31 or more is refused, not turned into a negative int.
TEST_F(SigningService, RectanglesBeyondThePageCoordinatesSignNothing)
{
	const auto pdf = Write("one.pdf", test::make_pdf(1));
	const std::string id = Open(pdf);
	ASSERT_FALSE(id.empty());
	for (const char *rc : {"[2147483648,100,2147483748,200]", "[100,100,4294967396,200]", "[-2147483649,0,10,10]"}) {
		SCOPED_TRACE(rc);
		const std::string entry = R"({"sn":"K0001","pin":")" + std::string(qel::kit::kKeyPin) +
			R"(","page":1,"sname":"big","rc":)" + rc + "}";
		EXPECT_EQ(code_of(Request(SignRequest(id, {entry}))), 0);
	}
	EXPECT_EQ(code_of(Request(SignRequest(id, {Entry("K0001", "big")}))), 1) << "the same entry in the page";
}

// A PDF's signature is made at the save, an OFD package's at the sign call.
TEST_F(SigningService, TheSecondKeySignsWithItsOwnKeyAndSubject)
{
	const auto pdf = Write("one.pdf", test::make_pdf(1));
	const auto ofd = dir.path() / "one.ofd";
	test::OfdFixture::a4(1).write(ofd.string());
	for (const auto &document : {pdf, ofd}) {
		SCOPED_TRACE(document);
		const std::string id = Open(document);
		ASSERT_FALSE(id.empty());
		EXPECT_EQ(code_of(Request(SignRequest(id, {Entry("K0002", "second")}))), 1);
		EXPECT_EQ(code_of(Request(R"({"req":"ws_SaveFile","fileId":")" + id + R"("})")), 1);
		const auto signatures = SignaturesOf(document);
		ASSERT_EQ(signatures.size(), 1u);
		EXPECT_EQ(signatures[0].digest_result, 0);
		EXPECT_EQ(signatures[0].signer_key, PublicKey("K0002"));
	}
	EXPECT_EQ(SignaturesOf(pdf)[0].signer_cn, "3702000054321Second");
}

// The list's "edits" is the verification's verdict: an OFD package whose
// signed page was rewritten by hand after the save is listed as edited.
TEST_F(SigningService, AnOfdAlteredAfterItsSealIsListedAsEdited)
{
	const auto ofd = dir.path() / "one.ofd";
	test::OfdFixture::a4(1).write(ofd.string());
	const auto edits = [this](const std::string &file_id) {
		const Json reply = Request(R"({"req":"ws_ListSignField","fileId":")" + file_id + R"("})");
		const cJSON *item = cJSON_GetArrayItem(cJSON_GetObjectItem(reply.get(), "list"), 0);
		return item ? wire::get_int(item, "edits") : -1;
	};
	const std::string id = Open(ofd);
	ASSERT_FALSE(id.empty());
	ASSERT_EQ(code_of(Request(SignRequest(id, {Entry("K0001", "first")}))), 1);
	ASSERT_EQ(code_of(Request(R"({"req":"ws_SaveFile","fileId":")" + id + R"("})")), 1);
	EXPECT_EQ(edits(id), 0);

	const auto work = dir.path() / "work";
	std::filesystem::create_directories(work / "Doc_0/Pages/Page_0");
	std::ofstream(work / "Doc_0/Pages/Page_0/Content.xml")
		<< test::ofd_part_xml("Page", "<ofd:Content><ofd:Layer ID=\"9\"/></ofd:Content>");
	const std::string rezip =
		"cd '" + work.string() + "' && zip -q '" + ofd.string() + "' Doc_0/Pages/Page_0/Content.xml";
	ASSERT_EQ(std::system(rezip.c_str()), 0);
	const std::string reopened = Open(ofd);
	ASSERT_FALSE(reopened.empty());
	EXPECT_EQ(edits(reopened), 1);
}

TEST_F(SigningService, AKeyPulledBeforeTheSaveFailsItAndLeavesTheFile)
{
	const auto pdf = Write("one.pdf", test::make_pdf(1));
	const Bytes before = FileBytes(pdf);
	const std::string id = Open(pdf);
	EXPECT_EQ(code_of(Request(SignRequest(id, {Entry("K0002", "second")}))), 1);
	keys.Pull("K0002");
	ASSERT_TRUE(WaitForCount(1));
	EXPECT_EQ(code_of(Request(R"({"req":"ws_SaveFile","fileId":")" + id + R"("})")), 0);
	EXPECT_EQ(FileBytes(pdf), before);
	EXPECT_EQ(FilesIn(dir.path()), std::set<std::string>{"one.pdf"}) << "nothing left beside it";
}

std::string Quickly(const std::filesystem::path &file, const std::string &serial,
	const std::string &pin = qel::kit::kKeyPin)
{
	return R"({"req":"ws_SignQuickly","file":")" + file.string() + R"(","sn":")" + serial + R"(","pin":")" + pin +
		R"(","centerX":200,"centerY":300})";
}

TEST_F(SigningService, SignQuicklyRewritesACrossReferenceStreamPdfThenSignsAndSaves)
{
	const auto pdf = Write("xref.pdf", test::make_xref_stream_pdf());
	EXPECT_EQ(code_of(Request(Quickly(pdf, "K0001"))), 1);
	const auto signatures = SignaturesOf(pdf);
	ASSERT_EQ(signatures.size(), 1u);
	EXPECT_TRUE(std::regex_match(signatures[0].name, std::regex("sf-1-[0-9a-f]+"))) << signatures[0].name;
	EXPECT_EQ(signatures[0].digest_result, 0);
	EXPECT_EQ(signatures[0].signer_key, PublicKey("K0001"));

	EXPECT_EQ(code_of(Request(Quickly(pdf, "K0002"))), 1);
	const auto both = SignaturesOf(pdf);
	ASSERT_EQ(both.size(), 2u);
	EXPECT_EQ(both[1].name.rfind("sf-2-", 0), 0u);
}

TEST_F(SigningService, SignQuicklyFailuresLeaveTheFileAsItWas)
{
	const auto pdf = Write("one.pdf", test::make_pdf(1));
	const Bytes before = FileBytes(pdf);
	const std::string failures[] = {
		Quickly(pdf, "K0009"),
		Quickly(pdf, "K0001", "00000000"),
		Quickly(dir.path() / "missing.pdf", "K0001"),
		R"({"req":"ws_SignQuickly","file":")" + pdf.string() + R"(","sn":"K0001","pin":"12345678","centerX":1})",
	};
	for (const auto &request : failures) {
		SCOPED_TRACE(request);
		EXPECT_EQ(code_of(Request(request)), 0);
		EXPECT_EQ(FileBytes(pdf), before);
	}
	EXPECT_EQ(FilesIn(dir.path()), std::set<std::string>{"one.pdf"}) << "nothing left beside it";
}

// A PDF certified against any change, and an OFD package that lacks a page
// it declares: neither rewritten nor signed, and the reply tells why.
TEST_F(SigningService, ADocumentThatTakesNoSealIsLeftAsItWasWithItsReason)
{
	struct Refused {
		const char *name;
		Bytes bytes;
		const char *msg;
	} cases[] = {
		{"certified.pdf",
			test::make_pdf(test::PdfSpec{{test::PdfPage{}}, {test::PdfField{.name = "Author", .certify = 1}}}),
			"文档中已有的签章不允许再加盖印章"},
		{"incomplete.ofd",
			[] {
				const std::string zip = test::OfdFixture::a4(2).remove("Doc_0/Pages/Page_1/Content.xml").zip();
				return Bytes(zip.begin(), zip.end());
			}(),
			"文档缺少显示所需的部件，不能加盖印章"},
	};
	for (const Refused &c : cases) {
		SCOPED_TRACE(c.name);
		const auto path = Write(c.name, c.bytes);
		const Bytes before = FileBytes(path);
		const std::string id = Open(path);
		ASSERT_FALSE(id.empty());
		const Json replies[] = {
			Request(Quickly(path, "K0001")),
			Request(SignRequest(id, {Entry("K0001", "ours")})),
			Request(R"({"req":"ws_SignQuicklyEx","fileId":")" + id +
				R"(","sn":"K0001","pin":"12345678","centerX":200,"centerY":300})"),
		};
		for (const Json &reply : replies) {
			EXPECT_EQ(code_of(reply), 0);
			EXPECT_STREQ(get_string(reply.get(), "msg"), c.msg);
		}
		EXPECT_EQ(FileBytes(path), before);
		// An OFD save writes the package anew; a PDF's writes nothing new.
		EXPECT_EQ(code_of(Request(R"({"req":"ws_SaveFile","fileId":")" + id + R"("})")), 1);
		if (path.extension() == ".pdf") {
			EXPECT_EQ(FileBytes(path), before);
		}
	}
	EXPECT_EQ(FilesIn(dir.path()), (std::set<std::string>{"certified.pdf", "incomplete.ofd"}))
		<< "nothing left beside them";
}

TEST_F(SigningService, SignQuicklyStaysInsideTheAllowedRoots)
{
	client.reset();
	library.reset();
	service.reset();
	const auto inside = dir.path() / "inside";
	std::filesystem::create_directories(inside);
	settings.allowed_roots = {inside};
	service.emplace(settings);
	library.emplace(service->keys());
	client.emplace(service->port());

	const auto outside = Write("outside.pdf", test::make_pdf(1));
	const Bytes before = FileBytes(outside);
	EXPECT_EQ(code_of(Request(Quickly(outside, "K0001"))), 0);
	EXPECT_EQ(code_of(Request(Quickly(inside / ".." / "outside.pdf", "K0001"))), 0);
	EXPECT_EQ(FileBytes(outside), before);
	std::filesystem::create_symlink(outside, inside / "link.pdf");
	EXPECT_EQ(code_of(Request(Quickly(inside / "link.pdf", "K0001"))), 0);
	EXPECT_EQ(FileBytes(outside), before);

	const auto pdf = inside / "one.pdf";
	std::filesystem::copy_file(outside, pdf);
	EXPECT_EQ(code_of(Request(Quickly(pdf, "K0001"))), 1);
	EXPECT_EQ(SignaturesOf(pdf).size(), 1u);
}

TEST_F(SigningService, SignQuicklyExSignsTheOpenDocumentAtAPoint)
{
	const auto pdf = Write("two.pdf", test::make_pdf(2));
	const std::string id = Open(pdf);
	const std::string at = R"({"req":"ws_SignQuicklyEx","fileId":")" + id +
		R"(","sn":"K0002","pin":"12345678","centerX":595,"centerY":300)";
	EXPECT_EQ(code_of(Request(at + "}")), 1);
	EXPECT_EQ(code_of(Request(at + R"(,"page":1,"pageTo":2})")), 1) << "a seal across both pages";
	EXPECT_EQ(code_of(Request(R"({"req":"ws_SignQuicklyEx","fileId":")" + id +
				  R"(","sn":"K0009","pin":"12345678","centerX":100,"centerY":100})")),
		0);
	EXPECT_EQ(code_of(Request(R"({"req":"ws_SignQuicklyEx","fileId":"other","sn":"K0002","pin":"12345678",)"
							  R"("centerX":100,"centerY":100})")),
		0);
	EXPECT_EQ(code_of(Request(R"({"req":"ws_SaveFile","fileId":")" + id + R"("})")), 1);
	const auto signatures = SignaturesOf(pdf);
	ASSERT_EQ(signatures.size(), 3u);
	for (const auto &one : signatures)
		EXPECT_EQ(one.digest_result, 0) << one.name;
}

// A page trying to lock a key: ten wrong PINs in one request spend one
// try; wrong PINs of any command, from this connection or another, spend
// two more and then none until the key is plugged in again, for every
// connection; the other key keeps signing.
TEST_F(SigningService, WrongPinsStopAtTheFirstOfAKeyAndSoonForEveryConnection)
{
	const auto pdf = Write("two.pdf", test::make_pdf(2));
	const std::string id = Open(pdf);
	ASSERT_EQ(keys.RetriesLeft("K0001"), 10);
	std::vector<std::string> entries;
	for (int k = 0; k < 10; k++)
		entries.push_back(Entry("K0001", "wrong" + std::to_string(k), 1, 0, "00000000"));
	entries.push_back(Entry("K0002", "right"));
	const Json first = Request(SignRequest(id, entries));
	EXPECT_EQ(code_of(first), 1) << "only the other key's entry signed";
	EXPECT_EQ(wire::get_int(first.get(), "retries"), 9) << "the refusal beside the count";
	EXPECT_EQ(keys.RetriesLeft("K0001"), 9);

	test::WsTestClient other(service->port());
	const std::string digest = R"("hash":"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=")";
	const struct {
		const char *what;
		bool other_connection;
		std::string request;
		int retries_after;
		bool paused; // the reply says how long PINs wait
	} attempts[] = {
		{"ws_GetUKey", true, R"({"req":"ws_GetUKey","sn":"K0001","pin":"11111111"})", 8, false},
		{"ws_SignOnHash", false, R"({"req":"ws_SignOnHash","sn":"K0001","pin":"22222222",)" + digest + "}", 7, false},
		{"ws_SetPin", true, R"({"req":"ws_SetPin","sn":"K0001","pin":"33333333","NewPin":"1","NewPinTwice":"1"})", 7,
			true},
		{"ws_Sign", false, SignRequest(id, {Entry("K0001", "late", 1, 0, "44444444")}), 7, true},
		{"ws_SignQuicklyEx", false,
			R"({"req":"ws_SignQuicklyEx","fileId":")" + id +
				R"(","sn":"K0001","pin":"55555555","centerX":100,"centerY":100})",
			7, true},
		{"the right PIN too", true, R"({"req":"ws_GetUKey","sn":"K0001","pin":"12345678"})", 7, true},
	};
	for (const auto &attempt : attempts) {
		SCOPED_TRACE(attempt.what);
		const Json reply = attempt.other_connection ? other.request(attempt.request) : Request(attempt.request);
		EXPECT_EQ(code_of(reply), 0);
		EXPECT_EQ(cJSON_HasObjectItem(reply.get(), "pinWait"), attempt.paused);
		EXPECT_EQ(keys.RetriesLeft("K0001"), attempt.retries_after);
	}

	keys.Pull("K0001");
	ASSERT_TRUE(WaitForCount(1));
	keys.Plug("K0001");
	ASSERT_TRUE(WaitForCount(2));
	const std::string other_pdf = Write("other.pdf", test::make_pdf(1)).string();
	const std::string other_id =
		string_of(other.request(R"({"req":"ws_OpenFile","file":")" + other_pdf + R"("})"), "fileId");
	EXPECT_EQ(code_of(other.request(SignRequest(other_id, {Entry("K0001", "other")}))), 1) << "plugged in again";
	EXPECT_EQ(keys.RetriesLeft("K0001"), 10) << "a right PIN restores the retries";
}

// A wrong PIN from another connection between a page's ws_Sign and its save
// does not fail the save: the save signs with the PIN that placed the seal.
TEST_F(SigningService, TheSaveSignsWithThePinThatPlacedTheSeal)
{
	const auto pdf = Write("one.pdf", test::make_pdf(1));
	const std::string id = Open(pdf);
	ASSERT_EQ(code_of(Request(SignRequest(id, {Entry("K0001", "placed")}))), 1);
	test::WsTestClient other(service->port());
	EXPECT_EQ(code_of(other.request(R"({"req":"ws_GetUKey","sn":"K0001","pin":"00000000"})")), 0);
	EXPECT_EQ(code_of(Request(R"({"req":"ws_SaveFile","fileId":")" + id + R"("})")), 1);
	const auto signatures = SignaturesOf(pdf);
	ASSERT_EQ(signatures.size(), 1u);
	EXPECT_EQ(signatures[0].digest_result, 0);
	EXPECT_EQ(signatures[0].signer_key, PublicKey("K0001"));
}

} // namespace
