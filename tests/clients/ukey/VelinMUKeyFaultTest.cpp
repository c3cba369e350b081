// The exports of the WebSocket client library when allocation fails inside
// them: each answers its failure (no handle, no reply, not sent, not closed)
// instead of letting the exception reach its C caller, and the connection
// serves the next call as if the failed one had not been made.
#include "clients/ukey/VelinMUKey.h"

#include "wire/Json.h"
#include "ScriptedServer.h"
#include "tests/support/failing_allocation.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using qel::wire::get_string;
using qel::wire::Json;
using qel::test::FailEachAllocationInTurn;

class VelinMUKeyFault : public ::testing::Test
{
protected:
	qel::test::ScriptedServer server;
	const std::string url = qel::test::Url(server.port());
};

TEST_F(VelinMUKeyFault, ConnectAnswersNoHandle)
{
	FailEachAllocationInTurn(
		"VelinMUKeyConnect", [&] { return VelinMUKeyConnect(url.c_str(), nullptr, nullptr); },
		[](VelinMUKeyContext *handle, long) {
			if (!handle)
				return false;
			EXPECT_EQ(IsVelinMUKeyOk(handle), 1);
			EXPECT_EQ(VelinMUKeyClose(handle), 1);
			return true;
		});
}

TEST_F(VelinMUKeyFault, RequestsAnswerNoReplyAndCloseKeepsTheHandle)
{
	VelinMUKeyContext *handle = VelinMUKeyConnect(url.c_str(), nullptr, nullptr);
	ASSERT_TRUE(handle);
	const Json request(cJSON_Parse(R"({"req":"echo","ctx":"abc"})"));
	// The library puts its token into the request; each run starts from the
	// caller's ctx (cJSON allocates with malloc, which is not limited).
	const auto withCallersCtx = [&] {
		cJSON_ReplaceItemInObjectCaseSensitive(request.get(), "ctx", cJSON_CreateString("abc"));
		return request.get();
	};
	FailEachAllocationInTurn(
		"VelinMUKeyDoSync", [&] { return VelinMUKeyDoSync(handle, withCallersCtx(), 5000); },
		[&](cJSON *reply, long) {
			const Json owned(reply);
			EXPECT_EQ(IsVelinMUKeyOk(handle), 1);
			if (!reply)
				return false;
			EXPECT_STREQ(get_string(reply, "ctx"), "abc");
			return true;
		});
	FailEachAllocationInTurn(
		"VelinMUKeyDoAsync", [&] { return VelinMUKeyDoAsync(handle, withCallersCtx()); },
		[&](int sent, long) {
			EXPECT_EQ(IsVelinMUKeyOk(handle), 1);
			return sent == 1;
		});
	FailEachAllocationInTurn(
		"VelinMUKeyClose", [&] { return VelinMUKeyClose(handle); },
		[&](int closed, long) {
			if (closed == 1)
				return true;
			EXPECT_EQ(closed, 0);
			EXPECT_EQ(IsVelinMUKeyOk(handle), 1) << "a close that failed leaves the handle open";
			return false;
		});
}

} // namespace
