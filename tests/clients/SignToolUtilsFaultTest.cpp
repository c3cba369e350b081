// The exports of qelSignToolUtils when allocation fails inside them: each
// answers its failure (no reply, no digest context) instead of letting the
// exception reach its C caller, and works again once memory is back.
#include "tests/clients/support/LoopbackHttpServer.h"
#include "tests/support/failing_allocation.h"
#include "clients/signtoolutils/qelSignToolUtils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace qel::test {
namespace {

// Longer than a string's inline room, so that collecting it allocates.
const std::string kBody(200, 'r');

TEST(SignToolUtilsFault, RequestsAnswerNoReply)
{
    LoopbackHttpServer server;
    // The user part makes the request build an authorisation line as well.
    const std::string url = "http://user:secret@127.0.0.1:" + std::to_string(server.Port()) + "/path?a=1";
    const struct {
        const char *name;
        bool post;
    } cases[] = {{"qelHttpGet", false}, {"qelHttpPost", true}};
    for (const auto &c : cases) {
        server.Reply(200, kBody);
        size_t served = server.Requests().size();
        FailEachAllocationInTurn(
            c.name,
            [&] {
                return c.post ? qelHttpPost(url.c_str(), "{\"k\":\"v\"}", nullptr, nullptr)
                              : qelHttpGet(url.c_str(), nullptr, nullptr);
            },
            [&](char *reply, long) {
                const bool whole = reply && reply == kBody;
                std::free(reply);
                EXPECT_TRUE(!reply || whole) << "a reply is whole or none";
                // Keep one reply waiting for the next run.
                if (server.Requests().size() > served) {
                    served = server.Requests().size();
                    server.Reply(200, kBody);
                }
                return whole;
            });
    }
}

TEST(SignToolUtilsFault, ADigestStartAnswersNoContext)
{
    FailEachAllocationInTurn(
        "qelSM3HashInit", [] { return qelSM3HashInit(nullptr, 0, nullptr); },
        [](sm3_ctx *ctx, long) {
            if (!ctx)
                return false;
            unsigned char digest[32];
            int length = sizeof digest;
            EXPECT_EQ(qelSM3HashFinal(ctx, digest, &length), 0);
            return true;
        });
}

} // namespace
} // namespace qel::test
