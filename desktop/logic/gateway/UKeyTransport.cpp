/*
 * Adapts the service's client library to GatewayTransport. Connect opens a UKeyLink on the URL and
 * returns nothing when the library gives no handle. Each request is sent synchronously on a
 * duplicate of the request. Incoming messages reach the push handler through a static callback
 * that recovers the link from its user pointer.
 */
#include "UKeyTransport.h"

#include "clients/ukey/VelinMUKey.h"

namespace qel::desktop {

namespace {

class UKeyLink : public GatewayLink {
public:
    explicit UKeyLink(GatewayTransport::PushHandler on_push) : onPush_(std::move(on_push)) {}
    ~UKeyLink() override { VelinMUKeyClose(handle_); }

    bool Open(const std::string &url)
    {
        // this goes to the library as the callback's user pointer, so the link must stay at one
        // address while it is open; the heap object made in Connect keeps it there.
        handle_ = VelinMUKeyConnect(url.c_str(), OnMessage, this);
        return handle_ != nullptr;
    }

    qel::wire::Json Request(const cJSON &request, int timeout_ms) override
    {
        // The library puts its own token into the request it is given: it
        // gets a copy, whose PINs are wiped afterwards.
        const qel::wire::WipedJson copy(cJSON_Duplicate(&request, true));
        if (!copy)
            return nullptr;
        return qel::wire::Json(VelinMUKeyDoSync(handle_, copy.get(), timeout_ms));
    }

    bool IsOk() override { return IsVelinMUKeyOk(handle_) != 0; }

private:
    static void OnMessage(cJSON *message, void *user)
    {
        // Null messages are dropped before they reach the handler.
        if (message)
            static_cast<UKeyLink *>(user)->onPush_(*message);
    }

    GatewayTransport::PushHandler onPush_;
    VelinMUKeyContext *handle_ = nullptr;
};

} // namespace

GatewayListener UKeyTransport::Probe(const std::string &address, int port)
{
    return ProbeGatewayListener(address, port);
}

std::unique_ptr<GatewayLink> UKeyTransport::Connect(const std::string &url, PushHandler on_push)
{
    auto link = std::make_unique<UKeyLink>(std::move(on_push));
    if (!link->Open(url))
        return nullptr;
    return link;
}

} // namespace qel::desktop
