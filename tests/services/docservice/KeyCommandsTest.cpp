// The key, seal and digest commands on software keys provisioned here: two
// keys with seals and certificates of their own, a display key, keys plugged
// during a wait, a seventeenth key, GB18030 texts, and the seal registry's
// stand-in.
#include "wire/Base64.h"
#include "RunningService.h"
#include "platform/ipc/runtime_dir.h"
#include "services/keys/KeyFileName.h"
#include "services/keys/SealLibrary.h"
#include "seal/interface/Tessra2.h"
#include "tests/services/support/WsTestClient.h"

#include "DocumentClient.h"
#include "tests/clients/support/RegistryStandIn.h"
#include "tests/services/support/ServiceKeyKit.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <thread>

namespace {

using namespace qel;
using namespace std::chrono_literals;
using qel::wire::Json;
using qel::wire::get_int;
using qel::wire::get_string;
using Bytes = std::vector<unsigned char>;
using Clock = std::chrono::steady_clock;

// "测试" in UTF-8 and GB18030.
const std::string test_utf8 = "\xe6\xb5\x8b\xe8\xaf\x95";
const std::string test_gb = "\xb2\xe2\xca\xd4";

using test::code_of;
using test::string_of;

// Gives the bytes of a base64 string field. A missing field, one that get_string does not return,
// and text that fails to decode all come back as an empty vector, so a test cannot tell these
// cases apart.
Bytes Decoded(const Json &reply, const char *key)
{
	const char *value = get_string(reply.get(), key);
	return value ? wire::base64_decode(value).value_or(Bytes{}) : Bytes{};
}

// Encodes the whole vector. For example, the 32-byte digests used below encode to 44 characters
// with one '=' of padding.
std::string Base64(const Bytes &bytes)
{
	return wire::base64_encode(bytes.data(), bytes.size());
}

// Builds a ws_SignOnHash request by plain concatenation. The serial and PIN go in unescaped, so
// they must hold no quote or backslash. The PIN defaults to the kit's key PIN, which the service
// accepts.
std::string SignRequest(const std::string &serial, const Bytes &digest, const std::string &pin = qel::kit::kKeyPin)
{
	return R"({"req":"ws_SignOnHash","sn":")" + serial + R"(","pin":")" + pin + R"(","hash":")" + Base64(digest) +
		R"("})";
}

// The service with its seal library over the keys the test provisioned.
struct KeyService {
	// Members are built in declaration order: keys, dir, service, library. The service takes its
	// settings from dir, and the library takes the service's key table, so dir must stay declared
	// before service and library after it. The keys the test provisioned beforehand are the ones
	// found at start.
	explicit KeyService(test::ServiceKeyKit &keys)
		: keys(keys), service(test::service_settings(dir)), library(service.keys())
	{
	}
	// Polls the key count every 5 ms for up to 10 s. It reads the count once more after the loop,
	// so a count reached on the last poll still returns true.
	bool WaitForCount(int count)
	{
		const auto end = Clock::now() + 10s;
		while (service.keys().count() != count && Clock::now() < end)
			std::this_thread::sleep_for(5ms);
		return service.keys().count() == count;
	}

	// Borrowed from the test, so the kit must outlive this object.
	test::ServiceKeyKit &keys;
	test::TempDir dir;
	test::RunningService service;
	services::SealLibrary library;
};

// K0001, K0002 and a display-kind key D0001 are all provisioned before the service starts. The
// service and client are optional so that SetUp can build them after the keys exist. A failed
// ASSERT here ends the test before its body runs.
struct TwoKeysAndADisplayKey : ::testing::Test {
	void SetUp() override
	{
		keys.AddTwo();
		test::ServiceKeySpec display;
		display.serial = "D0001";
		display.kind = qel::softkey::DeviceKind::display;
		keys.Add(display);
		running.emplace(keys);
		ASSERT_TRUE(running->library.ready());
		ASSERT_EQ(running->service.keys().count(), 3);
		client.emplace(running->service.port());
	}
	// Copies the provisioned key's public point into Bytes so it compares directly with a decoded
	// "pk" field.
	Bytes PublicKey(const std::string &serial)
	{
		const auto point = keys.keys.at(serial).key.public_key();
		return Bytes(point.begin(), point.end());
	}

	test::ServiceKeyKit keys;
	std::optional<KeyService> running;
	std::optional<test::WsTestClient> client;
};

// With no key present, the reply is held back about a second before it reports an empty list. The
// bounds allow 950 ms to 3 s.
TEST(KeyCommands, ListingNoKeyTakesAboutASecond)
{
	test::ServiceKeyKit keys;
	KeyService running(keys);
	test::WsTestClient client(running.service.port());
	const auto start = Clock::now();
	const Json reply = client.request(R"({"req":"ws_ListUKey","ctx":"c"})");
	const auto took = Clock::now() - start;
	// This compares printed text, so the field order and the echoed ctx must match exactly, and
	// code is 0 for no keys.
	EXPECT_EQ(wire::print_json(reply.get(), false), R"({"rep":"ws_ListUKey","ctx":"c","list":[],"code":0})");
	EXPECT_GE(took, 950ms);
	EXPECT_LT(took, 3s);
}

// The code equals the number of keys listed. The list is put into a map by sn, so its order does
// not matter. D0001 is checked with count so that operator[] cannot insert it.
TEST_F(TwoKeysAndADisplayKey, ListsEveryKeyWithItsSubject)
{
	const Json reply = client->request(R"({"req":"ws_ListUKey"})");
	EXPECT_EQ(code_of(reply), 3);
	const cJSON *list = cJSON_GetObjectItem(reply.get(), "list");
	ASSERT_EQ(cJSON_GetArraySize(list), 3);
	std::map<std::string, std::string> listed;
	const cJSON *item = nullptr;
	cJSON_ArrayForEach(item, list) {
		listed[get_string(item, "sn")] = get_string(item, "sealSubject");
	}
	EXPECT_EQ(listed["K0002"], "cn=3702000054321Second,o=913700009876543210Second Org,c=CN");
	EXPECT_EQ(listed["K0001"], "cn=3701000012345Signer,o=913700001234567890Test Org,c=CN");
	EXPECT_EQ(listed.count("D0001"), 1u) << "the display kind is found at start";
}

TEST_F(TwoKeysAndADisplayKey, OpensASealWithItsPin)
{
	// A correct PIN gives code 1 with ctx and sn echoed. The image, certificate and public key
	// decode to exactly what the kit provisioned.
	const Json reply = client->request(R"({"req":"ws_GetUKey","sn":"K0002","pin":"12345678","ctx":"x"})");
	EXPECT_EQ(code_of(reply), 1);
	EXPECT_EQ(string_of(reply, "ctx"), "x");
	EXPECT_EQ(string_of(reply, "sn"), "K0002");
	EXPECT_EQ(Decoded(reply, "image"), keys.keys.at("K0002").picture);
	EXPECT_EQ(Decoded(reply, "cert"), keys.keys.at("K0002").certificate);
	EXPECT_EQ(Decoded(reply, "pk"), PublicKey("K0002"));
	EXPECT_EQ(string_of(reply, "subject"), "cn=3702000054321Second,o=913700009876543210Second Org,c=CN");
	EXPECT_EQ(string_of(reply, "sealCode"), "3702000054321");
	// These are derived from the subject. sealCode is the digits leading cn, uscc is the 18 digits
	// leading o, and name is the rest of o. For example, o=913700009876543210Second Org splits
	// into 913700009876543210 and "Second Org".
	EXPECT_EQ(string_of(reply, "uscc"), "913700009876543210");
	EXPECT_EQ(string_of(reply, "name"), "Second Org");
	EXPECT_EQ(string_of(reply, "sealName"), "第二专用章");
	EXPECT_EQ(string_of(reply, "begintime"), "20200101000000Z");
	EXPECT_EQ(string_of(reply, "endtime"), "20400101000000Z");
	EXPECT_EQ(wire::print_json(cJSON_GetObjectItem(reply.get(), "imageInfo"), false), "[64,64,96]");
	// The size the seal states, in millimetres (the kit's default seal).
	EXPECT_EQ(wire::print_json(cJSON_GetObjectItem(reply.get(), "sealSize"), false), "[300,200]");

	// A seal the key would not give names the seal library's reason.
	struct Refusal {
		const char *request;
		bool waits;   // for the key, about a second
		int err_code; // -1: none
	} refusals[] = {
		{R"({"req":"ws_GetUKey","sn":"K0001","pin":"00000000"})", false, 0x0A000024},
		{R"({"req":"ws_GetUKey","sn":"K0001"})", false, -1},
		{R"({"req":"ws_GetUKey","sn":"K0009","pin":"12345678"})", true, -1},
	};
	// Every refusal has code 0 and no seal fields. Only the unknown serial K0009 takes the wait
	// for a key to appear. A wrong PIN and a missing PIN answer at once.
	for (const auto &r : refusals) {
		SCOPED_TRACE(r.request);
		const auto start = Clock::now();
		const Json refused = client->request(r.request);
		EXPECT_EQ(code_of(refused), 0);
		EXPECT_FALSE(cJSON_HasObjectItem(refused.get(), "image"));
		EXPECT_FALSE(cJSON_HasObjectItem(refused.get(), "sealSize"));
		EXPECT_EQ(Clock::now() - start >= 900ms, r.waits);
		const cJSON *err_code = cJSON_GetObjectItem(refused.get(), "errCode");
		// An absent errCode maps to -1, so -1 in the table demands that the field be missing.
		EXPECT_EQ(err_code ? static_cast<int>(err_code->valuedouble) : -1, r.err_code);
	}
}

// Another process of the user holding a key's PIN-guard state: the PIN
// waits a short while and goes nowhere, saying why; the service's loop
// answers everyone meanwhile.
TEST_F(TwoKeysAndADisplayKey, AGuardStateHeldElsewhereStopsNeitherTheLoopNorTheKeyForLong)
{
	// The guard state file is named from the key's file name plus ".pin", in the private pin-guard
	// folder. This test process holds an exclusive flock on it, so the service's guard cannot take
	// it.
	const auto folder = platform::private_dir("pin-guard");
	ASSERT_TRUE(folder);
	const auto state = *folder / (services::key_file_name("K0001") + ".pin");
	const int held = open(state.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
	ASSERT_GE(held, 0);
	ASSERT_EQ(flock(held, LOCK_EX), 0);
	// The IN_OPEN watch shows when the service opens the state file. The heartbeat below is then
	// sent only once the guard is actually waiting on the lock.
	const int opened = inotify_init1(IN_CLOEXEC);
	ASSERT_GE(inotify_add_watch(opened, state.c_str(), IN_OPEN), 0);
	test::WsTestClient other(running->service.port());
	client->send(R"({"req":"ws_GetUKey","sn":"K0001","pin":")" + std::string(qel::kit::kKeyPin) + R"("})");
	pollfd waiting{opened, POLLIN, 0};
	ASSERT_EQ(poll(&waiting, 1, 10000), 1) << "the guard opens the key's state";
	close(opened);
	// The heartbeat on a second connection is timed to show the network loop keeps answering while
	// the guard waits.
	const auto asked = Clock::now();
	const Json heart = other.request(R"({"req":"ws_Heart","utc":"x"})");
	EXPECT_NE(get_string(heart.get(), "utc"), nullptr);
	EXPECT_LT(Clock::now() - asked, 1500ms) << "well within the three seconds the state is waited for";
	const Json refused = client->read_json();
	EXPECT_EQ(code_of(refused), 0);
	EXPECT_EQ(get_int(refused.get(), "pinGuardDown"), 1);
	EXPECT_NE(get_string(refused.get(), "msg"), nullptr);
	// The PIN was never tried, so K0001's retry count is untouched.
	EXPECT_EQ(keys.RetriesLeft("K0001"), 10);
	// Closing the descriptor drops the flock, so the same request now succeeds.
	close(held);
	EXPECT_EQ(code_of(client->request(R"({"req":"ws_GetUKey","sn":"K0001","pin":")" + std::string(qel::kit::kKeyPin) +
				  R"("})")),
		1);
}

TEST_F(TwoKeysAndADisplayKey, SignsDigestsOnTheKeyNamed)
{
	// The same 32-byte digest is signed by each key, including the display key, which signs like
	// the others.
	const Bytes digest(32, 0x5A);
	for (const char *serial : {"K0001", "K0002", "D0001"}) {
		SCOPED_TRACE(serial);
		const Json reply = client->request(SignRequest(serial, digest));
		ASSERT_EQ(code_of(reply), 1);
		EXPECT_EQ(string_of(reply, "sn"), serial);
		EXPECT_EQ(string_of(reply, "hash"), Base64(digest));
		const Bytes signature = Decoded(reply, "signature");
		EXPECT_EQ(get_int(reply.get(), "signatureLen"), static_cast<int>(signature.size()));

		// Verification gets no serial, only the digest and signature. A different digest gives
		// verify 0 while code stays 1, so code reports that the command ran, not the verdict.
		const Json verified = client->request(R"({"req":"ws_VerifyOnHash","hash":")" + Base64(digest) +
			R"(","signature":")" + Base64(signature) + R"("})");
		EXPECT_EQ(get_int(verified.get(), "verify"), 1);
		const Json other = client->request(R"({"req":"ws_VerifyOnHash","hash":")" + Base64(Bytes(32, 1)) +
			R"(","signature":")" + Base64(signature) + R"("})");
		EXPECT_EQ(get_int(other.get(), "verify"), 0);
		EXPECT_EQ(code_of(other), 1);

		// The signer inside is the key's own.
		const Json seal = client->request(R"({"req":"ws_GetESeal","signature":")" + Base64(signature) + R"("})");
		EXPECT_EQ(code_of(seal), 1);
		EXPECT_EQ(Decoded(seal, "pk"), PublicKey(serial));
		EXPECT_EQ(Decoded(seal, "cert"), keys.keys.at(serial).certificate);
	}
}

TEST_F(TwoKeysAndADisplayKey, DigestsOtherThan32BytesAndWrongPinsGetAnEmptySignature)
{
	// Only a refusal of the seal library names its reason.
	const struct {
		std::string request;
		int err_code; // -1: none
	} cases[] = {
		{SignRequest("K0001", Bytes(31, 1)), -1},
		{SignRequest("K0001", Bytes(33, 1)), -1},
		{R"({"req":"ws_SignOnHash","sn":"K0001","pin":"12345678","hash":"not base64"})", -1},
		{SignRequest("K0001", Bytes(32, 1), "00000000"), 0x0A000024},
	};
	// Each case answers code 0 with an empty signature string and no signatureLen, still echoing
	// sn. Only the wrong PIN adds an errCode.
	for (const auto &c : cases) {
		SCOPED_TRACE(c.request);
		const Json reply = client->request(c.request);
		EXPECT_EQ(code_of(reply), 0);
		EXPECT_EQ(string_of(reply, "signature"), "");
		EXPECT_FALSE(cJSON_HasObjectItem(reply.get(), "signatureLen"));
		EXPECT_EQ(string_of(reply, "sn"), "K0001");
		const cJSON *err_code = cJSON_GetObjectItem(reply.get(), "errCode");
		EXPECT_EQ(err_code ? static_cast<int>(err_code->valuedouble) : -1, c.err_code);
	}
	// A request with no hash at all is not answered as a refusal but with the generic error text,
	// trailing newline included.
	EXPECT_EQ(string_of(client->request(R"({"req":"ws_SignOnHash","sn":"K0001"})"), "error"),
		"unknown request cmd or paras...\n");
}

// The order matters. Mismatched new PINs are refused. Matching new PINs with a wrong current PIN
// are refused too. Only then does the real change succeed, after which the old PIN fails to sign
// and the new one works.
TEST_F(TwoKeysAndADisplayKey, PinsChangeOnlyWhenBothNewOnesAgree)
{
	const std::string change = R"({"req":"ws_SetPin","sn":"K0002","pin":"12345678",)";
	EXPECT_EQ(code_of(client->request(change + R"("NewPin":"87654321","NewPinTwice":"87654320"})")), 0);
	EXPECT_EQ(code_of(client->request(R"({"req":"ws_SetPin","sn":"K0002","pin":"00000000",)"
									  R"("NewPin":"87654321","NewPinTwice":"87654321"})")),
		0);
	EXPECT_EQ(code_of(client->request(change + R"("NewPin":"87654321","NewPinTwice":"87654321"})")), 1);
	EXPECT_EQ(code_of(client->request(SignRequest("K0002", Bytes(32, 2), "12345678"))), 0);
	EXPECT_EQ(code_of(client->request(SignRequest("K0002", Bytes(32, 2), "87654321"))), 1);
}

// K0002 exists but is unplugged. It is plugged 300 ms after the sign request is sent, while the
// service is still waiting for it.
TEST(KeyCommands, AKeyPluggedDuringTheWaitIsUsed)
{
	test::ServiceKeyKit keys;
	keys.Add({"K0001"});
	test::ServiceKeySpec late;
	late.serial = "K0002";
	late.plugged = false;
	keys.Add(late);
	KeyService running(keys);
	test::WsTestClient client(running.service.port());
	client.send(SignRequest("K0002", Bytes(32, 3)));
	std::this_thread::sleep_for(300ms);
	keys.Plug("K0002");
	const Json reply = client.read_json();
	EXPECT_EQ(code_of(reply), 1);
	// get_int yields an optional, so a missing signatureLen counts as 0 and fails.
	EXPECT_GT(get_int(reply.get(), "signatureLen").value_or(0), 0);
}

// The messages up to the first that is_last takes, which it returns; none
// may name the key serial.
Json ReadUntil(test::WsTestClient &client, const std::string &serial, const std::function<bool(const Json &)> &is_last)
{
	// Reads until is_last accepts a message or read_json returns an empty Json. Every message is
	// checked as printed text for the serial, so any field naming it fails the test.
	while (Json message = client.read_json()) {
		const std::string text = wire::print_json(message.get(), false);
		EXPECT_EQ(text.find(serial), std::string::npos) << text;
		if (is_last(message))
			return message;
	}
	ADD_FAILURE() << "the message awaited did not come";
	return {};
}

TEST(KeyCommands, ASeventeenthKeyIsNeitherPushedNorListed)
{
	test::ServiceKeyKit keys;
	std::vector<std::string> devices;
	// Serials run from K101 to K117, since 'K' is followed by 100+i. Only the first 16 are
	// plugged, and devices[16] is the name Provision returned for K117.
	for (int i = 1; i <= 17; i++) {
		qel::kit::KeySetup setup;
		setup.serial = 'K' + std::to_string(100 + i);
		setup.plugged = i <= 16;
		devices.push_back(keys.store.Provision(keys.world, setup));
	}
	KeyService running(keys);
	ASSERT_EQ(running.service.keys().count(), 16);
	test::WsTestClient client(running.service.port());
	// Subscribes this connection to pushes, so plug and pull events reach it.
	client.request(R"({"req":"ws_MsgBroadcastPush","push":1})");

	keys.store.Plug(devices[16]);
	// The seal library holds the key once it has handled the plug, and it
	// calls the key callback under the same lock.
	const auto end = Clock::now() + 10s;
	// Polls the seal library directly, every 5 ms for up to 10 s. The ASSERT that follows
	// re-checks in case the deadline passed.
	while (IsNeedInputPassword("K117") != 1 && Clock::now() < end)
		std::this_thread::sleep_for(5ms);
	ASSERT_EQ(IsNeedInputPassword("K117"), 1);
	// The loop sends the pushes queued meanwhile between its slices, so
	// those of the keys found at start may still come before the reply.
	client.send(R"({"req":"ws_ListUKey"})");
	const Json listed =
		ReadUntil(client, "K117", [](const Json &message) { return string_of(message, "rep") == "ws_ListUKey"; });
	// K117 is held by the seal library, yet the service still counts 16 keys.
	EXPECT_EQ(code_of(listed), 16);
	// Pushes go out in the order they were queued: a push of the seventeenth
	// key would come before the removal of a key pulled after its plug.
	keys.store.Pull(devices[0]);
	ReadUntil(client, "K117", [](const Json &message) {
		const cJSON *body = cJSON_GetObjectItemCaseSensitive(message.get(), "body");
		const char *serial = wire::get_string(body, "sn");
		return serial && std::string(serial) == "K101" && wire::get_int(body, "stat") == 0;
	});
}

TEST(KeyCommands, Gb18030TextsOfKeysArriveAsUtf8)
{
	test::ServiceKeyKit keys;
	test::ServiceKeySpec spec;
	spec.serial = "K0001";
	spec.common_name = "3701000012345" + test_gb;
	spec.organisation = "913700001234567890" + test_gb;
	spec.seal_name = test_gb + "\xd7\xa8\xd3\xc3\xd5\xc2"; // "测试专用章" in GB18030
	keys.Add(spec);
	KeyService running(keys);
	test::WsTestClient client(running.service.port());

	// The GB18030 subject texts are converted to UTF-8 in the list. The digit prefixes pass
	// through unchanged.
	const Json listed = client.request(R"({"req":"ws_ListUKey"})");
	const cJSON *item = cJSON_GetArrayItem(cJSON_GetObjectItem(listed.get(), "list"), 0);
	ASSERT_TRUE(item);
	EXPECT_EQ(std::string(get_string(item, "sealSubject")),
		"cn=3701000012345" + test_utf8 + ",o=913700001234567890" + test_utf8 + ",c=CN");

	const Json opened = client.request(R"({"req":"ws_GetUKey","sn":"K0001","pin":"12345678"})");
	EXPECT_EQ(code_of(opened), 1);
	EXPECT_EQ(string_of(opened, "sealName"), "测试专用章");
	EXPECT_EQ(string_of(opened, "name"), test_utf8);
	// The sealCode is the cn's leading digits without the converted text that follows them.
	EXPECT_EQ(string_of(opened, "sealCode"), "3701000012345");
}

// A seal whose maker's certificate comes from a chain the trust folder does
// not hold.
Bytes SignatureOfAnUntrustedSeal(const qel::kit::SealWorld &world)
{
	// The stranger chain issues the maker's certificate. The seal is made from the default seal
	// spec signed by the maker's key, and everything else in the signature is the world's default.
	const qel::kit::TrustChain stranger;
	qel::kit::Sm2Key maker_key;
	qel::kit::CertSpec maker;
	maker.subject = {{"C", "CN", qel::kit::tag::Printable}, {"O", "Stranger"}, {"CN", "Maker"}};
	const Bytes maker_cert = stranger.Issue(maker, maker_key);
	qel::kit::SignatureSpec spec = world.DefaultSignatureSpec();
	spec.seal = qel::kit::MakeSeal(world.DefaultSealSpec(), maker_cert, maker_key);
	return world.Signature(spec);
}

// A good signature fills the seal's names. A seal from an untrusted maker, or "@@", which is not
// base64, still gets code 1, but with every text field empty and no cert or pk.
TEST(KeyCommands, ASealThatFailsItsCheckGivesEmptyFields)
{
	test::ServiceKeyKit keys;
	KeyService running(keys);
	test::WsTestClient client(running.service.port());

	const Json good = client.request(R"({"req":"ws_GetESeal","signature":")" +
		Base64(keys.world.Signature(keys.world.DefaultSignatureSpec())) + R"("})");
	EXPECT_EQ(code_of(good), 1);
	EXPECT_EQ(string_of(good, "sealName"), qel::kit::SealSpec{}.name);
	EXPECT_EQ(string_of(good, "subject"), "cn=Test Signer,o=Test Org,c=CN");

	for (const std::string &signature : {Base64(SignatureOfAnUntrustedSeal(keys.world)), std::string("@@")}) {
		const Json bad = client.request(R"({"req":"ws_GetESeal","signature":")" + signature + R"("})");
		EXPECT_EQ(code_of(bad), 1);
		for (const char *key : {"name", "uscc", "sealCode", "subject", "sealName", "begintime", "endtime"})
			EXPECT_EQ(string_of(bad, key), "") << key;
		EXPECT_FALSE(cJSON_HasObjectItem(bad.get(), "cert"));
		EXPECT_FALSE(cJSON_HasObjectItem(bad.get(), "pk"));
	}
}

TEST(KeyCommands, TheRegistrysFailuresAreFailures)
{
	test::ServiceKeyKit keys;
	KeyService running(keys);
	test::WsTestClient client(running.service.port());
	const std::string ask = R"({"req":"ws_VerifyESeal","sealName":"测试专用章","uscc":"913700001234567890"})";
	// The token answer is queued for every case.
	const std::string token = test::RegistryStandIn::TokenAnswer();
	struct Case {
		const char *what;
		std::optional<std::string> token, answer;
		int code, record, status;
		std::string msg;
	} cases[] = {
		{"on record and valid", token, R"({"success":true,"code":0,"msg":"正常","data":{"sealValid":true}})", 1, 1, 1,
			"正常"},
		{"token answer not JSON", std::string("denied"), std::nullopt, 0, 0, 0,
			"服务器连接超时\r\n获取用户授权失败，请重试..."},
		{"query answer not JSON", token, std::string("<html>busy</html>"), 0, 0, 0,
			"服务器接口异常\r\n查询备案信息失败，请重试..."},
	};
	test::RegistryStandIn registry;
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		// Answers are queued in the order the service asks: token first, then the query. The query
		// answer is queued only when the case expects the service to get past the token step.
		registry.registry.Reply(200, *c.token);
		if (c.answer)
			registry.registry.Reply(200, *c.answer);
		const Json reply = client.request(ask);
		// Only a valid, on-record answer gives code 1. The other cases set code, record and status
		// to 0 and carry a message naming the step that failed.
		EXPECT_EQ(code_of(reply), c.code);
		EXPECT_EQ(get_int(reply.get(), "record"), c.record);
		EXPECT_EQ(get_int(reply.get(), "status"), c.status);
		EXPECT_EQ(string_of(reply, "msg"), c.msg);
	}
}

} // namespace
