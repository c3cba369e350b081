/*
 * Runs the client's connection to the document service. Connect logs in over a fresh link. The key
 * list, the subscription and the reports go through the waiting channel so that the window's
 * waiter runs them, while Request goes straight to the link. Pushes from the receive thread arrive
 * in OnPush, which only fills the key-event and job queues and calls the job-arrived hook. The
 * link is held in a shared pointer, so a request under way keeps it alive across a Close.
 */
#include "GatewaySession.h"

#include "GatewayReport.h"

#include <openssl/evp.h>

#include <cstdio>

namespace qel::desktop {

std::string GatewayUrl(bool ssl, std::string_view address, int port)
{
    // Only the low 16 bits of the port are kept: a setting of 65537 gives ":1", and -1 gives
    // ":65535".
    return std::string(ssl ? "wss" : "ws") + "://" + std::string(address) + ":" +
           std::to_string(static_cast<unsigned>(port) & 0xFFFFu) + "/websocket";
}

std::string Md5Hex(std::string_view text)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
    std::string hex;
    // Each digest byte becomes two lower-case hex digits, so MD5's 16 bytes give 32 characters.
    for (unsigned int i = 0; i < length; ++i) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", digest[i]);
        hex += pair;
    }
    return hex;
}

std::string TlsLoginFailureText(int result)
{
    // Only the three TLS outcomes have a message; every other result, kLoggedIn included, gives an
    // empty string.
    switch (result) {
    case GatewayLogin::kGatewayWithoutTls:
        return "签验网关没有启用SSL（加密连接）：请取消勾选“SSL”后重新登录。";
    case GatewayLogin::kGatewayTlsOnly:
        return "签验网关只接受SSL（加密连接）：请勾选“SSL”后重新登录。";
    case GatewayLogin::kTlsFailed:
        return "无法与签验网关建立SSL连接：签验网关的证书不受本机信任，请联系签验网关的管理员。";
    default:
        return {};
    }
}

GatewaySession::GatewaySession(GatewayTransport &transport) : transport_(transport) {}

GatewaySession::~GatewaySession()
{
    Close();
}

int GatewaySession::Connect(bool ssl, const std::string &address, int port, const std::string &user,
                            const qel::wire::Secret &password)
{
    // Closing first drops the old link, so a failed attempt never leaves the previous connection
    // open.
    Close();
    qel::wire::Json request(cJSON_CreateObject());
    cJSON_AddStringToObject(request.get(), "ctx", qel::wire::context_text(this).c_str());
    cJSON_AddStringToObject(request.get(), "usr", user.c_str());
    cJSON_AddStringToObject(request.get(), "pwdMd5", Md5Hex(password.text()).c_str());
    cJSON_AddStringToObject(request.get(), "req", "ws_Register");
    const std::string url = GatewayUrl(ssl, address, port);
    std::shared_ptr<GatewayLink> link;
    qel::wire::Json reply;
    GatewayListener listener = GatewayListener::unknown;
    // Connecting, the login request and the listener probe all run inside Wait, so the window
    // keeps painting; the probe runs only when no link was made.
    Wait([&] {
        link = transport_.Connect(url, [this](const cJSON &message) { OnPush(message); });
        if (link)
            reply = link->Request(*request, kTimeoutMs);
        else
            listener = transport_.Probe(address, port);
    });
    // The link is kept even when the login is refused or unanswered; only the returned code tells
    // those cases apart.
    link_ = std::move(link);
    if (!link_) {
        // With ssl on, a plain listener gives kGatewayWithoutTls. A TLS listener gives kTlsFailed
        // with ssl on and kGatewayTlsOnly with it off. Anything else, including a plain listener
        // with ssl off, gives kNoConnection.
        if (listener == GatewayListener::plain && ssl)
            return kGatewayWithoutTls;
        if (listener == GatewayListener::tls)
            return ssl ? kTlsFailed : kGatewayTlsOnly;
        return kNoConnection;
    }
    if (!reply)
        return kNoReply;
    const auto code = qel::wire::get_int(reply.get(), "code");
    return code && *code != 0 ? kLoggedIn : kRefused;
}

qel::wire::Json GatewaySession::Request(const cJSON &request, int timeout_ms)
{
    return link_ ? link_->Request(request, timeout_ms) : nullptr;
}

qel::wire::Json GatewaySession::Waited::Request(const cJSON &request, int timeout_ms)
{
    // The link is copied before the wait, so the request keeps it alive even if Close runs on the
    // window thread meanwhile.
    const std::shared_ptr<GatewayLink> link = session_.link_;
    if (!link)
        return nullptr;
    qel::wire::Json reply;
    session_.Wait([&] { reply = link->Request(request, timeout_ms); });
    return reply;
}

void GatewaySession::Wait(const std::function<void()> &work)
{
    // A counter rather than a flag keeps Waiting true until the outermost of any nested waits
    // returns.
    ++waiting_;
    if (waiter_)
        waiter_(work);
    else
        work();
    --waiting_;
}

bool GatewaySession::IsOk() const
{
    return link_ && link_->IsOk();
}

void GatewaySession::Close()
{
    link_.reset();
}

std::optional<std::vector<KeyAnnouncement>> GatewaySession::ListKeys()
{
    qel::wire::Json request(cJSON_CreateObject());
    cJSON_AddStringToObject(request.get(), "ctx", qel::wire::context_text(this).c_str());
    cJSON_AddStringToObject(request.get(), "req", "ws_ListUKey");
    qel::wire::Json reply = waitingChannel_.Request(*request, kTimeoutMs);
    if (!reply)
        return std::nullopt;
    std::vector<KeyAnnouncement> keys;
    const cJSON *item;
    // A missing "list" makes the loop run zero times, which gives an empty vector rather than
    // nothing; items without both strings are skipped.
    cJSON_ArrayForEach(item, cJSON_GetObjectItemCaseSensitive(reply.get(), "list")) {
        const cJSON *serial = cJSON_GetObjectItemCaseSensitive(item, "sn");
        const cJSON *subject = cJSON_GetObjectItemCaseSensitive(item, "sealSubject");
        if (cJSON_IsString(serial) && cJSON_IsString(subject))
            keys.push_back({serial->valuestring, subject->valuestring});
    }
    return keys;
}

void GatewaySession::Subscribe()
{
    qel::wire::Json request(cJSON_CreateObject());
    cJSON_AddStringToObject(request.get(), "ctx", qel::wire::context_text(this).c_str());
    cJSON_AddNumberToObject(request.get(), "push", 1);
    if (!jobToken_.empty())
        cJSON_AddStringToObject(request.get(), "jobToken", jobToken_.c_str());
    cJSON_AddStringToObject(request.get(), "req", "ws_MsgBroadcastPush");
    waitingChannel_.Request(*request, kTimeoutMs);
}

int GatewaySession::Report(std::string_view title, qel::wire::Json body)
{
    if (!link_)
        return 0;
    qel::wire::Json request = ReportRequest(this, title, std::move(body));
    qel::wire::Json reply = waitingChannel_.Request(*request, kTimeoutMs);
    return qel::wire::get_int(reply.get(), "code").value_or(0);
}

void GatewaySession::OnPush(const cJSON &message)
{
    // Runs on the receive thread, where it only parses and queues; any message other than
    // "MsgBroadcast" is ignored.
    if (qel::wire::get_text(&message, "msg") != "MsgBroadcast")
        return;
    const std::string title = qel::wire::get_text(&message, "title");
    const cJSON *body = cJSON_GetObjectItemCaseSensitive(&message, "body");
    if (title == "UKeyPush") {
        const cJSON *serial = cJSON_GetObjectItemCaseSensitive(body, "sn");
        const cJSON *subject = cJSON_GetObjectItemCaseSensitive(body, "sealSubject");
        const cJSON *stat = cJSON_GetObjectItemCaseSensitive(body, "stat");
        // A key event needs all three fields with these types; a "stat" of 0 is a pull and any
        // other number a plug.
        if (cJSON_IsString(serial) && cJSON_IsString(subject) && cJSON_IsNumber(stat))
            keyEvents_.Push({{serial->valuestring, subject->valuestring}, stat->valueint != 0});
    } else if (title == "SignProEx") {
        if (auto job = ParseSigningJob(body)) {
            jobs_.Push(std::move(*job));
            if (jobArrived_)
                jobArrived_();
        }
    }
}

} // namespace qel::desktop
