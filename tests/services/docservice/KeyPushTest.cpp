// Keys plugged and pulled on the software key reach subscribed connections
// as pushes sent by the network loop, after whatever command it was busy with.
#include "RunningService.h"
#include "services/keys/SealLibrary.h"
#include "tests/services/support/WsTestClient.h"

#include "tests/seal/kit/KeyKit.h"

#include <gtest/gtest.h>

namespace {

using namespace qel;
using namespace std::chrono_literals;
using qel::wire::Json;
using qel::wire::get_int;
using qel::wire::get_string;

qel::kit::KeyStore *key_store;
std::string key_name;

// A command that keeps the loop busy while a key is plugged: it returns only
// once the key callback has put the key into the table.
Json PlugWhileBusy(docservice::CommandCall &call)
{
	key_store->Plug(key_name);
	const auto end = std::chrono::steady_clock::now() + 10s;
	while (call.service.keys->count() == 0 && std::chrono::steady_clock::now() < end)
		std::this_thread::sleep_for(5ms);
	return docservice::code_reply(call.request, call.service.keys->count());
}

TEST(KeyPush, AKeyPluggedDuringACommandIsPushedAfterItsReply)
{
	qel::kit::SealWorld world;
	qel::kit::KeyStore store;
	qel::kit::KeySetup setup;
	setup.serial = "K0001";
	setup.plugged = false;
	key_store = &store;
	key_name = store.Provision(world, setup);

	test::TempDir dir;
	test::RunningService service(test::service_settings(dir), test::commands_with({{"ws_ListUKey", PlugWhileBusy}}));
	services::SealLibrary library(service.keys());
	ASSERT_TRUE(library.ready());
	test::WsTestClient client(service.port()), unsubscribed(service.port());
	client.request(R"({"req":"ws_MsgBroadcastPush","push":1})");

	client.send(R"({"req":"ws_ListUKey","ctx":"busy"})");
	const Json reply = client.read_json();
	ASSERT_TRUE(reply);
	EXPECT_STREQ(get_string(reply.get(), "ctx"), "busy");
	EXPECT_EQ(get_int(reply.get(), "code"), 1);
	const Json plugged = client.read_json();
	ASSERT_TRUE(plugged);
	EXPECT_STREQ(get_string(plugged.get(), "msg"), "MsgBroadcast");
	EXPECT_STREQ(get_string(plugged.get(), "title"), "UKeyPush");
	EXPECT_FALSE(cJSON_HasObjectItem(plugged.get(), "time"));
	const cJSON *body = cJSON_GetObjectItem(plugged.get(), "body");
	EXPECT_STREQ(get_string(body, "sn"), "K0001");
	EXPECT_EQ(get_int(body, "stat"), 1);
	const std::string subject = get_string(body, "sealSubject") ? get_string(body, "sealSubject") : "";
	EXPECT_NE(subject.find("cn="), std::string::npos);

	store.Pull(key_name);
	const Json pulled = client.read_json();
	ASSERT_TRUE(pulled);
	body = cJSON_GetObjectItem(pulled.get(), "body");
	EXPECT_STREQ(get_string(body, "sn"), "K0001");
	EXPECT_EQ(get_int(body, "stat"), 0);
	EXPECT_STREQ(get_string(body, "sealSubject"), subject.c_str());
	EXPECT_FALSE(unsubscribed.read(300ms));
}

} // namespace
