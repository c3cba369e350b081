// The client's one connection to the document service (the "gateway"):
// login, the key list, the push subscription, reports, and the requests of
// the rest of the client. Pushes arrive on the client library's receive
// thread and only go into queues there, so that thread is never held up by
// the window thread (which may itself be waiting for a reply).
#ifndef QEL_DESKTOP_GATEWAY_SESSION_H
#define QEL_DESKTOP_GATEWAY_SESSION_H

#include "GatewayChannel.h"
#include "GatewayLink.h"
#include "GatewayLogin.h"
#include "LockedQueue.h"
#include "desktop/logic/jobs/SigningJob.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel::desktop {

// "ws://address:port/websocket" ("wss" with ssl); the port is the low 16
// bits of the setting.
std::string GatewayUrl(bool ssl, std::string_view address, int port);

// MD5 of the text as 32 lower-case hexadecimal digits.
std::string Md5Hex(std::string_view text);

// A key the service announces: in its key list or in a plug or pull push.
struct KeyAnnouncement {
    std::string serial;
    std::string subject;
};

// A plug (plugged) or pull of a key, as pushed by the service.
struct KeyEvent {
    KeyAnnouncement key;
    bool plugged = false;
};

class GatewaySession : public GatewayChannel, public GatewayLogin {
public:
    static constexpr int kTimeoutMs = 5000;

    explicit GatewaySession(GatewayTransport &transport);
    ~GatewaySession() override;

    // Connects (closing an earlier connection) and sends "ws_Register" with
    // the user and the password's MD5. When no connection could be made,
    // what listens there tells a TLS mismatch (kGatewayWithoutTls,
    // kGatewayTlsOnly) or failure (kTlsFailed) from kNoConnection; otherwise
    // the connection stays open, whatever the login answered, until Close.
    int Connect(bool ssl, const std::string &address, int port, const std::string &user,
                const qel::wire::Secret &password) override;
    // Null when not connected. Not through the waiter: the signing
    // callbacks ask from inside document calls, where the window must not
    // paint.
    qel::wire::Json Request(const cJSON &request, int timeout_ms) override;

    // How the window's thread waits for the service: runs work elsewhere,
    // keeping the window painting, and returns once work has. Without one,
    // work runs on the caller's thread. The session's own requests (the
    // login, the key list, the subscription, reports) and those of
    // WaitingChannel go through it.
    using Waiter = std::function<void(const std::function<void()> &work)>;
    void SetWaiter(Waiter waiter) { waiter_ = std::move(waiter); }
    // True while the waiter runs: no other gateway work starts meanwhile.
    bool Waiting() const { return waiting_ > 0; }
    // Request, waited for through the waiter.
    GatewayChannel &WaitingChannel() { return waitingChannel_; }

    bool Connected() const { return link_ != nullptr; }
    bool IsOk() const override;
    void Close();

    // "ws_ListUKey": the keys that have a serial and a subject, in list
    // order; nothing when the service did not answer.
    std::optional<std::vector<KeyAnnouncement>> ListKeys();
    // "ws_MsgBroadcastPush" on, with the job token when there is one; the
    // reply is not looked at.
    void Subscribe();
    // The token of the job this client was started for: the service then
    // pushes it later jobs without a login.
    void SetJobToken(std::string token) { jobToken_ = std::move(token); }
    // "ws_MsgBroadcast" of body under title: the reply's "code", 0 when not
    // connected, without a reply or without a code.
    int Report(std::string_view title, qel::wire::Json body);

    // Filled on the receive thread, emptied by the window thread.
    LockedQueue<KeyEvent> &KeyEvents() { return keyEvents_; }
    // The jobs the service pushed.
    LockedQueue<SigningJob> &Jobs() { return jobs_; }
    // Called on the receive thread after a job was queued, so the window
    // thread can be woken; set it before connecting.
    void SetJobArrived(std::function<void()> arrived) { jobArrived_ = std::move(arrived); }

private:
    class Waited : public GatewayChannel {
    public:
        explicit Waited(GatewaySession &session) : session_(session) {}
        qel::wire::Json Request(const cJSON &request, int timeout_ms) override;
        bool IsOk() const override { return session_.IsOk(); }

    private:
        GatewaySession &session_;
    };

    void OnPush(const cJSON &message);
    void Wait(const std::function<void()> &work);

    GatewayTransport &transport_;
    // Shared with a request under way on the waiter's side, so that a Close
    // meanwhile does not pull the connection from under it.
    std::shared_ptr<GatewayLink> link_;
    Waiter waiter_;
    int waiting_ = 0;
    Waited waitingChannel_{*this};
    std::string jobToken_;
    LockedQueue<KeyEvent> keyEvents_;
    LockedQueue<SigningJob> jobs_;
    std::function<void()> jobArrived_;
};

} // namespace qel::desktop

#endif
