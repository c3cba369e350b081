// The PDF seal service in the test process on a free loopback port with TLS
// from a test CA, on software keys: TLS and the key file, refused requests,
// transfer names, key notices to subscribers only, the key commands, PDF
// files signed and verified by path, checked with OpenSSL as well, and the
// paths and local users it refuses.
#include "tests/services/support/ForeignClient.h"
#include "services/keys/SealLibrary.h"
#include "services/sealservice/SealService.h"
#include "standins/tessra/Tessra.h"
#include "tests/clients/support/TestCa.h"
#include "tests/services/support/WsTestClient.h"

#include "wire/Base64.h"
#include "tests/seal/kit/KeyKit.h"
#include "tests/services/support/ServiceKeyKit.h"
#include "core/include/dllVelinM.h"
#include "tests/support/pdf_fixture.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/seal_signature_check.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace {

using namespace qel;
using namespace std::chrono_literals;
using wire::get_int;
using wire::get_string;
using wire::Json;
namespace fs = std::filesystem;

// Reads a whole file as bytes, so tests can compare a file before and after a request.
test::Bytes file_bytes(const std::string &path)
{
	const std::string text = test::read_file_if_any(path);
	return test::Bytes(text.begin(), text.end());
}

class SealServiceTest : public ::testing::Test
{
protected:
	// Two CAs share one temp dir. Clients made by client() trust only "service", and "other" gives
	// a context whose handshake must fail. The server key is set to 0600 here, because a key
	// others can read stops the start.
	SealServiceTest() : ca(dir.path().string(), "service"), other_ca(dir.path().string(), "other")
	{
		const auto pair = ca.IssueServer("qel");
		chmod(pair.keyFile.c_str(), 0600);
		settings.program_dir = dir.path();
		// Port 0 lets the service take a free port. client() reads the real one back through
		// service->port().
		settings.port = 0;
		settings.certificate = pair.certFile;
		settings.key = pair.keyFile;
		settings.web_root = dir.path() / "web";
		for (const char *folder : {"transfer", "seals", "links"})
			fs::create_directory(dir.path() / folder);
		settings.transfer_dir = dir.path() / "transfer";
		settings.seal_image_dir = dir.path() / "seals";
		settings.open_link_dir = dir.path() / "links";
		// Every path under the temp dir is allowed here. The path test narrows this to its docs
		// folder before start().
		settings.allowed_roots = {dir.path()};
		// The transfer and links folders are made owner-only.
		fs::permissions(dir.path() / "transfer", fs::perms::owner_all);
		fs::permissions(dir.path() / "links", fs::perms::owner_all);
		// K0001 is added plugged. K0002 reuses the spec with plugged set to false, so ws_ListUKey
		// lists only K0001, and the notice test can plug and pull K0002.
		test::ServiceKeySpec spec;
		spec.serial = "K0001";
		key_kit.Add(spec);
		spec.serial = "K0002";
		spec.plugged = false;
		key_kit.Add(spec);
		tls = test::client_tls(ca.CaFile());
	}

	// The polling thread is stopped and joined first, because it calls service->poll(). Then the
	// service is destroyed, then the library that was built over the same KeyTable.
	~SealServiceTest() override
	{
		stop = true;
		if (loop.joinable())
			loop.join();
		service.reset();
		library.reset();
	}

	void start()
	{
		// The library over keys must report ready before the service is made over that same table.
		library = std::make_unique<services::SealLibrary>(keys);
		ASSERT_TRUE(library->ready());
		service = std::make_unique<sealservice::SealService>(settings, keys, services::KeyWaitTiming{10ms, 200ms});
		ASSERT_TRUE(service->start()) << service->failure();
		// One thread polls until the destructor sets stop. Every client request in these tests is
		// answered from this loop.
		loop = std::thread([this] {
			while (!stop)
				service->poll();
		});
	}

	std::unique_ptr<test::WsTestClient> client()
	{
		return std::make_unique<test::WsTestClient>(service->port(), tls.get());
	}

	// A request made of JSON text with the key PIN put in for "$PIN".
	Json ask(test::WsTestClient &to, std::string request)
	{
		// Only the first "$PIN" is replaced, and the requests in this file hold at most one.
		if (const size_t at = request.find("$PIN"); at != std::string::npos)
			request.replace(at, 4, qel::kit::kKeyPin);
		return to.request(request);
	}

	test::TempDir dir;
	test::ScopedEnvironment environment;
	test::ServiceKeyKit key_kit;
	test::TestCa ca, other_ca;
	std::unique_ptr<boost::asio::ssl::context> tls;
	sealservice::SealServiceSettings settings;
	// Shared by the library and the service. Its constructor is given
	// sealcommands::key_notice_text.
	services::KeyTable keys{sealcommands::key_notice_text};
	std::unique_ptr<services::SealLibrary> library;
	std::unique_ptr<sealservice::SealService> service;
	std::thread loop;
	std::atomic<bool> stop{false};
};

TEST_F(SealServiceTest, TlsWithTheTestCaOnlyAndAKeyFileOthersCanReadStopsTheStart)
{
	start();
	auto trusting = client();
	const Json reply = ask(*trusting, R"({"cmd":"ws_UKeyPush","ctx":"c"})");
	ASSERT_TRUE(reply);
	EXPECT_EQ(get_int(reply.get(), "code"), 1);
	EXPECT_EQ(get_int(reply.get(), "push"), 0);
	// A client trusting only the other CA cannot finish the handshake, so building the client
	// throws.
	const auto strange = test::client_tls(other_ca.CaFile());
	EXPECT_ANY_THROW(test::WsTestClient(service->port(), strange.get()));

	// 0640 gives the group read access and 0604 gives others read access. Each must make a fresh
	// service fail start() with a message naming the readable key, while the first service keeps
	// running.
	for (const mode_t mode : {0640, 0604}) {
		chmod(settings.key.c_str(), mode);
		sealservice::SealService refused(settings, keys);
		EXPECT_FALSE(refused.start()) << mode;
		EXPECT_NE(refused.failure().find("can be read by others"), std::string::npos) << refused.failure();
	}
}

TEST_F(SealServiceTest, RefusedRequestsAndTransferNames)
{
	// transfer/link points to a file outside the transfer folder. Its case below expects empty
	// file data, just like a missing name.
	test::write_file(dir.file("transfer/t.bin"), "transfer bytes");
	test::write_file(dir.file("outside.txt"), "not for peers");
	fs::create_symlink(dir.file("outside.txt"), dir.file("transfer/link"));
	start();
	auto peer = client();
	const struct {
		const char *request;
		const char *error; // null: a reply without "code" whose "fileData" is the expected text's Base64
		const char *file_data;
	} cases[] = {
		{"not json", "request need json format...\n", nullptr},
		{R"({"ctx":"a"})", "unknown cmd or paras...\n", nullptr},
		{R"({"cmd":"ws_Nope"})", "unknown cmd or paras...\n", nullptr},
		{R"({"cmd":"ws_Sign","sn":"K0001","pin":"1","file":"a.pdf","page":1,"sname":"s","x":1})",
			"unknown cmd or paras...\n", nullptr},
		{R"({"cmd":"ws_GetUKey","sn":"K0001"})", "unknown cmd or paras...\n", nullptr},
		{R"({"cmd":"ws_TransFile"})", "unknown cmd or paras...\n", nullptr},
		{R"({"cmd":"ws_TransFile","file":"t.bin"})", nullptr, "transfer bytes"},
		{R"({"cmd":"ws_TransFile","file":"../outside.txt"})", nullptr, ""},
		{R"({"cmd":"ws_TransFile","file":"..\\outside.txt"})", nullptr, ""},
		{R"({"cmd":"ws_TransFile","file":"a/b"})", nullptr, ""},
		{R"({"cmd":"ws_TransFile","file":"c:t.bin"})", nullptr, ""},
		{R"({"cmd":"ws_TransFile","file":"."})", nullptr, ""},
		{R"({"cmd":"ws_TransFile","file":""})", nullptr, ""},
		{R"({"cmd":"ws_TransFile","file":"link"})", nullptr, ""},
		{R"({"cmd":"ws_TransFile","file":"missing"})", nullptr, ""},
	};
	// For error cases only the "error" text is checked. A ws_TransFile reply must carry no "code",
	// must echo the cmd, and its fileData must be the Base64 of the expected text. Each refused
	// name expects the encoding of an empty text: a traversal with either slash, a separator, a
	// drive prefix, ".", an empty name, a link or a missing file.
	for (const auto &c : cases) {
		SCOPED_TRACE(c.request);
		const Json reply = peer->request(c.request);
		ASSERT_TRUE(reply);
		if (c.error) {
			EXPECT_STREQ(get_string(reply.get(), "error"), c.error);
			continue;
		}
		EXPECT_FALSE(cJSON_HasObjectItem(reply.get(), "code"));
		EXPECT_STREQ(get_string(reply.get(), "cmd"), "ws_TransFile");
		const std::string expected(c.file_data);
		EXPECT_STREQ(get_string(reply.get(), "fileData"),
			wire::base64_encode(reinterpret_cast<const unsigned char *>(expected.data()), expected.size()).c_str());
	}
}

TEST_F(SealServiceTest, KeyNoticesReachSubscribersOnly)
{
	start();
	// Three clients: one subscribes with push 1, one never subscribes, and one subscribes and then
	// sends push 0.
	auto subscribed = client(), unsubscribed = client(), unsubscribing = client();
	EXPECT_EQ(get_int(ask(*subscribed, R"({"cmd":"ws_UKeyPush","push":1})").get(), "push"), 1);
	ask(*unsubscribing, R"({"cmd":"ws_UKeyPush","push":1})");
	ask(*unsubscribing, R"({"cmd":"ws_UKeyPush","push":0})");

	// Plugging K0002 must reach the subscriber as msg ws_UKeyPush with sn K0002 and stat 1.
	// Pulling it must then give stat 0, read in that order.
	key_kit.Plug("K0002");
	const Json plugged = subscribed->read_json();
	ASSERT_TRUE(plugged);
	EXPECT_STREQ(get_string(plugged.get(), "msg"), "ws_UKeyPush");
	EXPECT_STREQ(get_string(plugged.get(), "sn"), "K0002");
	EXPECT_EQ(get_int(plugged.get(), "stat"), 1);
	key_kit.Pull("K0002");
	const Json pulled = subscribed->read_json();
	ASSERT_TRUE(pulled);
	EXPECT_STREQ(get_string(pulled.get(), "sn"), "K0002");
	EXPECT_EQ(get_int(pulled.get(), "stat"), 0);
	// By now both notices have been read by the subscriber. The other two clients must get nothing
	// within 300 ms each.
	EXPECT_FALSE(unsubscribed->read(300ms));
	EXPECT_FALSE(unsubscribing->read(300ms));
}

TEST_F(SealServiceTest, KeyCommands)
{
	start();
	auto peer = client();
	// Only the plugged K0001 is listed, with its serial as the one field.
	const Json listed = ask(*peer, R"({"cmd":"ws_ListUKey"})");
	EXPECT_EQ(get_int(listed.get(), "code"), 1);
	EXPECT_EQ(wire::print_json(cJSON_GetObjectItem(listed.get(), "data"), false), R"([{"sn":"K0001"}])");

	const Json opened = ask(*peer, R"({"cmd":"ws_GetUKey","sn":"K0001","pin":"$PIN"})");
	EXPECT_EQ(get_int(opened.get(), "code"), 1);
	EXPECT_GT(std::string(get_string(opened.get(), "image")).size(), 100u);
	EXPECT_GT(std::string(get_string(opened.get(), "sealName")).size(), 0u);
	EXPECT_TRUE(get_string(opened.get(), "cert"));
	// The reply to opening a key must not carry subject, pk or imageInfo.
	for (const char *absent : {"subject", "pk", "imageInfo"})
		EXPECT_FALSE(cJSON_HasObjectItem(opened.get(), absent)) << absent;
	// A wrong PIN and an unknown serial each give code 0.
	EXPECT_EQ(get_int(ask(*peer, R"({"cmd":"ws_GetUKey","sn":"K0001","pin":"00000000"})").get(), "code"), 0);
	EXPECT_EQ(get_int(ask(*peer, R"({"cmd":"ws_GetUKey","sn":"K9999","pin":"$PIN"})").get(), "code"), 0);

	// A 32-byte digest, every byte 0x17, is sent in Base64. The reply must echo it and must not
	// carry signatureLen.
	const test::Bytes digest(32, 0x17);
	const std::string hash = wire::base64_encode(digest.data(), digest.size());
	const Json signed_ = ask(*peer, R"({"cmd":"ws_SignOnHash","sn":"K0001","pin":"$PIN","hash":")" + hash + "\"}");
	EXPECT_EQ(get_int(signed_.get(), "code"), 1);
	EXPECT_STREQ(get_string(signed_.get(), "hash"), hash.c_str());
	EXPECT_FALSE(cJSON_HasObjectItem(signed_.get(), "signatureLen"));
	const std::string signature = get_string(signed_.get(), "signature");
	ASSERT_FALSE(signature.empty());
	const test::Bytes other(32, 0x18);
	const struct {
		std::string hash;
		int verify;
	} checks[] = {{hash, 1}, {wire::base64_encode(other.data(), other.size()), 0}};
	for (const auto &check : checks) {
		const Json verified = ask(*peer,
			R"({"cmd":"ws_VerifyOnHash","sn":"x","hash":")" + check.hash + R"(","signature":")" + signature + "\"}");
		EXPECT_EQ(get_int(verified.get(), "code"), 1);
		EXPECT_EQ(get_int(verified.get(), "verify"), check.verify);
	}
	// Given only the signature, ws_GetESeal must return a cert and the sealName that ws_GetUKey
	// gave, with no subject.
	const Json seal = ask(*peer, R"({"cmd":"ws_GetESeal","signature":")" + signature + "\"}");
	EXPECT_EQ(get_int(seal.get(), "code"), 1);
	EXPECT_TRUE(get_string(seal.get(), "cert"));
	EXPECT_STREQ(get_string(seal.get(), "sealName"), get_string(opened.get(), "sealName"));
	EXPECT_FALSE(cJSON_HasObjectItem(seal.get(), "subject"));

	// Without a registry to ask (no token), the query is a failure.
	environment.unset("QEL_REGISTRY_SERVER");
	// With the registry server unset, the reply still echoes the cmd, with code 0 and record 0.
	const Json registry = ask(*peer, R"({"cmd":"ws_VerifyESeal","sealName":"a","uscc":"b","ctx":"r"})");
	EXPECT_STREQ(get_string(registry.get(), "cmd"), "ws_VerifyESeal");
	EXPECT_EQ(get_int(registry.get(), "code"), 0);
	EXPECT_EQ(get_int(registry.get(), "record"), 0);

	// A 31-byte digest is one byte short of 32. It must give code 0 and an empty signature.
	const test::Bytes short_digest(31, 0x17);
	const Json refused = ask(*peer,
		R"({"cmd":"ws_SignOnHash","sn":"K0001","pin":"$PIN","hash":")" +
			wire::base64_encode(short_digest.data(), short_digest.size()) + "\"}");
	EXPECT_EQ(get_int(refused.get(), "code"), 0);
	EXPECT_STREQ(get_string(refused.get(), "signature"), "");
}

// Page 1 of a request signs page index 0 and page 2 index 1; the file is
// saved in place, verifies through the service and, outside our code, with
// OpenSSL: the signed ranges' SM3 with Z is the signed digest and the seal
// signature's SM2 value holds under the signer's key.
TEST_F(SealServiceTest, PdfFilesSignedAndVerifiedByPath)
{
	const std::string pdf = dir.file("doc.pdf");
	const test::Bytes unsigned_pdf = test::make_pdf(2);
	test::write_file(pdf, std::string(unsigned_pdf.begin(), unsigned_pdf.end()));
	start();
	auto peer = client();
	// The unsigned file gives code 0 and an empty data array.
	const Json unsigned_ = ask(*peer, R"({"cmd":"ws_Verify","sn":"K0001","file":")" + pdf + "\"}");
	EXPECT_EQ(get_int(unsigned_.get(), "code"), 0);
	EXPECT_EQ(wire::print_json(cJSON_GetObjectItem(unsigned_.get(), "data"), false), "[]");

	// Request page 1 gets Seal1 and page 2 gets Seal2, both at the same spot.
	for (const int page : {1, 2}) {
		const Json reply = ask(*peer,
			R"({"cmd":"ws_Sign","sn":"K0001","pin":"$PIN","file":")" + pdf + R"(","page":)" + std::to_string(page) +
				R"(,"sname":"Seal)" + std::to_string(page) + R"(","x":120,"y":150})");
		EXPECT_EQ(get_int(reply.get(), "code"), 1) << page;
	}
	// Reads the file back through the core library. There must be exactly 2 signatures in the
	// 4-slot array, with Seal1 at index 0 and Seal2 at index 1. So the request's page 1 maps to
	// the core's page 0.
	core_session *session = dllVelinMInit();
	ASSERT_EQ(dllVelinMOpen(session, pdf.c_str()), 0);
	sign_info records[4] = {};
	ASSERT_EQ(dllVelinMSignList(session, records), 2);
	for (const auto &record : {records[0], records[1]})
		EXPECT_EQ(record.page, std::string(record.name) == "Seal1" ? 0 : 1) << record.name;
	dllVelinMExit(&session);

	const Json verified = ask(*peer, R"({"cmd":"ws_Verify","sn":"K0001","file":")" + pdf + "\"}");
	// Code is 2 here with two entries, where the unsigned file gave 0.
	EXPECT_EQ(get_int(verified.get(), "code"), 2);
	const cJSON *entries = cJSON_GetObjectItem(verified.get(), "data");
	ASSERT_EQ(cJSON_GetArraySize(entries), 2);
	for (const char *name : {"Seal1", "Seal2"}) {
		// name[4] is the digit in "Seal1" or "Seal2", so it picks index 0 or 1. Entries must
		// therefore come in signing order.
		const cJSON *entry = cJSON_GetArrayItem(entries, name[4] - '1');
		SCOPED_TRACE(wire::print_json(entry, false));
		EXPECT_STREQ(get_string(entry, "sname"), name);
		for (const char *key : {"verify", "intact", "trusted"})
			EXPECT_EQ(get_int(entry, key), 1) << key;
		EXPECT_STREQ(get_string(entry, "signer"), "Signer (Test Org)");
		// A time written as YYYY-MM-DDThh:mm:ssZ is 20 characters.
		EXPECT_EQ(std::string(get_string(entry, "signTime")).size(), 20u) << "an ISO 8601 UTC time";
	}
	const Json fetched = ask(*peer, R"({"cmd":"ws_GetSignature","file":")" + pdf + R"(","sname":"Seal2"})");
	EXPECT_EQ(get_int(fetched.get(), "code"), 1);

	// The last signature in the file must match the start of what ws_GetSignature returns. The
	// stored value may be longer, so only the first revision.signature.size() bytes are compared.
	const test::PdfSignedRevision revision = test::last_pdf_signature(file_bytes(pdf));
	ASSERT_FALSE(revision.signature.empty());
	const test::Bytes stored = wire::base64_decode(get_string(fetched.get(), "signature")).value_or(test::Bytes{});
	ASSERT_GE(stored.size(), revision.signature.size());
	EXPECT_TRUE(std::equal(revision.signature.begin(), revision.signature.end(), stored.begin()))
		<< "ws_GetSignature gives the stored signature";
	// OpenSSL's SM3 with Z, taken over K0001's public point and the signed ranges, must appear
	// inside the seal's toSign part. The SM2 value, rewritten as minimal DER, must then verify
	// over toSign under that key.
	const test::Sm2Key &signer = key_kit.keys.at("K0001").key;
	const auto point = signer.public_key();
	const test::Bytes digest = test::openssl_sm3_with_z(test::Bytes(point.begin(), point.end()), revision.signedBytes);
	const test::SignedParts parts = test::split_seal_signature(revision.signature);
	EXPECT_NE(std::search(parts.toSign.begin(), parts.toSign.end(), digest.begin(), digest.end()), parts.toSign.end())
		<< "the signed digest is OpenSSL's SM3 with Z of the signed ranges";
	EXPECT_TRUE(signer.verify_message(parts.toSign, qel::kit::MinimalSignatureDer(parts.value))) << "OpenSSL";

	// Signing writes seal images into the service's seals folder and leaves the transfer folder
	// empty.
	EXPECT_FALSE(fs::is_empty(dir.path() / "seals")) << "seal images in the service's own folder";
	EXPECT_TRUE(fs::is_empty(dir.path() / "transfer"));
}

TEST_F(SealServiceTest, ASignatureNotMadeAnswersCodeZeroAndLeavesTheFile)
{
	const std::string pdf = dir.file("doc.pdf");
	const test::Bytes original = test::make_pdf(1);
	test::write_file(pdf, std::string(original.begin(), original.end()));
	start();
	auto peer = client();
	const struct {
		const char *what;
		std::string sn, pin, file, sname;
	} cases[] = {
		{"absent key", "K9999", qel::kit::kKeyPin, pdf, "S"},
		{"wrong PIN", "K0001", "00000000", pdf, "S"},
		{"missing file", "K0001", qel::kit::kKeyPin, dir.file("missing.pdf"), "S"},
		{"not a PDF", "K0001", qel::kit::kKeyPin, dir.file("transfer"), "S"},
	};
	// Each failing case must answer code 0 and leave the file's bytes exactly as they were. "not a
	// PDF" names the transfer folder.
	for (const auto &c : cases) {
		const Json reply = ask(*peer,
			R"({"cmd":"ws_Sign","sn":")" + c.sn + R"(","pin":")" + c.pin + R"(","file":")" + c.file +
				R"(","page":1,"sname":")" + c.sname + R"(","x":100,"y":100})");
		EXPECT_EQ(get_int(reply.get(), "code"), 0) << c.what;
		EXPECT_EQ(file_bytes(pdf), original) << c.what;
	}
	// A valid request signs field S. A second request with the same sname at another spot must
	// give code 0 and leave the file as the first signing left it.
	EXPECT_EQ(get_int(ask(*peer,
						  R"({"cmd":"ws_Sign","sn":"K0001","pin":"$PIN","file":")" + pdf +
							  R"(","page":1,"sname":"S","x":100,"y":100})")
						  .get(),
				  "code"),
		1);
	const test::Bytes signed_once = file_bytes(pdf);
	EXPECT_EQ(get_int(ask(*peer,
						  R"({"cmd":"ws_Sign","sn":"K0001","pin":"$PIN","file":")" + pdf +
							  R"(","page":1,"sname":"S","x":200,"y":200})")
						  .get(),
				  "code"),
		0)
		<< "a field of that name is signed already";
	EXPECT_EQ(file_bytes(pdf), signed_once);
}

// A peer names files outside the allowed roots, through a link, under a
// hidden name, or a named pipe (which would hold the service's only loop
// until a writer came): nothing is read or rewritten, every refusal comes at
// once, and another connection is answered meanwhile.
TEST_F(SealServiceTest, PathsOutsideTheRootsAndPipesAreRefusedAtOnce)
{
	// docs gets a .hidden subfolder and holds in.pdf. The allowed roots are narrowed to docs
	// before start().
	const fs::path docs = dir.path() / "docs";
	fs::create_directories(docs / ".hidden");
	const test::Bytes one_page = test::make_pdf(1);
	test::write_file((docs / "in.pdf").string(), std::string(one_page.begin(), one_page.end()));
	settings.allowed_roots = {docs};
	start();
	auto peer = client(), other = client();
	const std::string signed_inside = (docs / "in.pdf").string();
	// in.pdf is signed first, so every copy below carries signature S. Refusals for the copies
	// then come from their paths, not from a missing signature.
	ASSERT_EQ(get_int(ask(*peer,
						  R"({"cmd":"ws_Sign","sn":"K0001","pin":"$PIN","file":")" + signed_inside +
							  R"(","page":1,"sname":"S","x":100,"y":100})")
						  .get(),
				  "code"),
		1);
	// Three signed copies: one outside the root, one under a hidden folder and one with a hidden
	// name. link.pdf points at the outside copy, and pipe.pdf is a FIFO with no writer.
	for (const fs::path &copy : {dir.path() / "outside.pdf", docs / ".hidden" / "in.pdf", docs / ".in.pdf"})
		fs::copy_file(signed_inside, copy);
	fs::create_symlink(dir.path() / "outside.pdf", docs / "link.pdf");
	ASSERT_EQ(mkfifo((docs / "pipe.pdf").c_str(), 0600), 0);
	const test::Bytes signed_bytes = file_bytes(signed_inside);

	// The code of a request, answered within a second.
	const auto code = [&](test::WsTestClient &to, const std::string &request) {
		const auto started = std::chrono::steady_clock::now();
		const auto answer = get_int(ask(to, request).get(), "code");
		EXPECT_LT(std::chrono::steady_clock::now() - started, 1s) << request;
		return answer.value_or(-1);
	};
	EXPECT_EQ(code(*peer, R"({"cmd":"ws_GetSignature","sname":"S","file":")" + signed_inside + "\"}"), 1);
	// docs/../outside.pdf reaches the outside copy by going through the allowed root.
	for (const fs::path &path : {dir.path() / "outside.pdf", docs / ".." / "outside.pdf", docs / "link.pdf",
			 docs / ".hidden" / "in.pdf", docs / ".in.pdf", docs / "pipe.pdf"}) {
		SCOPED_TRACE(path.string());
		const std::string file = path.string();
		EXPECT_EQ(code(*peer, R"({"cmd":"ws_GetSignature","sname":"S","file":")" + file + "\"}"), 0);
		EXPECT_EQ(code(*peer, R"({"cmd":"ws_Verify","sn":"K0001","file":")" + file + "\"}"), 0);
		EXPECT_EQ(code(*peer,
					  R"({"cmd":"ws_Sign","sn":"K0001","pin":"$PIN","sname":"T","page":1,"x":200,"y":200,"file":")" +
						  file + "\"}"),
			0);
		// After each refused request, the second connection must still be answered.
		EXPECT_EQ(code(*other, R"({"cmd":"ws_ListUKey"})"), 1);
	}
	// Afterwards the copies keep their signed bytes, the link is still a link, and the pipe is
	// still a FIFO.
	for (const fs::path &copy : {dir.path() / "outside.pdf", docs / ".hidden" / "in.pdf", docs / ".in.pdf"})
		EXPECT_EQ(file_bytes(copy.string()), signed_bytes) << copy;
	EXPECT_TRUE(fs::is_symlink(docs / "link.pdf"));
	EXPECT_EQ(fs::status(docs / "pipe.pdf").type(), fs::file_type::fifo);
}

// A client of another local user gets no TLS handshake at all.
TEST_F(SealServiceTest, AnotherLocalUsersConnectionIsRefused)
{
	// Connecting as another user needs root, so without it the test is skipped.
	if (!test::can_switch_users())
		GTEST_SKIP() << "switching users needs root";
	start();
	// Sending nothing: a connection let in waits for the TLS handshake, a
	// refused one is closed at once.
	const test::ForeignAnswer foreign = test::exchange_as_user(test::other_user, service->port(), "", 3s);
	// The other user's connection is accepted and then closed within 3 s with no bytes. The same
	// user's connection stays open for 1 s, waiting for a handshake.
	EXPECT_TRUE(foreign.connected);
	EXPECT_TRUE(foreign.closed);
	EXPECT_EQ(foreign.bytes, "");
	const test::ForeignAnswer same = test::exchange_as_user(geteuid(), service->port(), "", 1s);
	EXPECT_TRUE(same.connected);
	EXPECT_FALSE(same.closed);
	// A normal TLS client of the same user is still answered afterwards.
	auto own = client();
	EXPECT_EQ(get_int(ask(*own, R"({"cmd":"ws_UKeyPush"})").get(), "code"), 1);
}

} // namespace
