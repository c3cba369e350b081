// A gateway channel that records what it is sent and answers from a list.
#pragma once

#include "desktop/logic/gateway/GatewayChannel.h"

#include <deque>
#include <string>
#include <vector>

namespace qel::desktop::test {

struct FakeGateway : GatewayChannel {
    std::vector<std::string> requests;
    std::vector<int> timeouts;
    std::deque<std::string> replies; // answered in order; none left: no reply
    bool connected = true;           // a request without a reply timed out

    qel::wire::Json Request(const cJSON &request, int timeout_ms) override
    {
        char *text = cJSON_PrintUnformatted(&request);
        requests.emplace_back(text ? text : "");
        cJSON_free(text);
        timeouts.push_back(timeout_ms);
        if (replies.empty())
            return nullptr;
        qel::wire::Json reply(cJSON_Parse(replies.front().c_str()));
        replies.pop_front();
        return reply;
    }
    bool IsOk() const override { return connected; }
};

} // namespace qel::desktop::test
