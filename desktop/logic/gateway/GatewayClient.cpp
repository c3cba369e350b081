/*
 * Runs the gateway side of the main window on the window thread. Startup reads the command line's
 * job and logs in, and Login connects and turns each announced key into a seal through a PIN
 * dialog. Tick handles the session's queued key events, watches the connection and runs pushed
 * jobs. The inModalWork_ flag keeps logins, unlocks, ticks and jobs from nesting. The shelf and
 * the locked list are emptied together whenever the connection is dropped.
 */
#include "GatewayClient.h"

#include "GatewayReport.h"
#include "wire/Utf8Text.h"

#include <chrono>
#include <filesystem>

namespace qel::desktop {

namespace {
constexpr char kWarning[] = "警告";

int64_t SteadyMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// A result other than the three named ones gets the TLS text when TlsLoginFailureText has one, and
// a generic unknown-failure text otherwise.
std::string LoginFailureText(int result, const GatewayClientSettings &settings)
{
    switch (result) {
    case GatewayLogin::kRefused:
        return "登录用户名密码错误！";
    case GatewayLogin::kNoConnection:
        return "连接失败，签验网关的网络地址(" + settings.gatewayAddr + ")或端口(" +
               std::to_string(settings.gatewayPort) + ")可能错误，或签验网关服务没有运行！";
    case GatewayLogin::kNoReply:
        return "签验网关无响应！";
    default:
        const std::string tls = TlsLoginFailureText(result);
        return tls.empty() ? "未知错误！" : tls;
    }
}
} // namespace

// Members are built in declaration order, so nowMs_ already holds its clock, given or default,
// when lastCheck_ takes its first reading, and session_ exists before keys_ takes its waiting
// channel.
GatewayClient::GatewayClient(Parts parts)
    : settings_(parts.settings), store_(parts.store), host_(parts.host), window_(parts.window),
      nowMs_(parts.nowMs ? std::move(parts.nowMs) : SteadyMs),
      localAddress_(parts.localAddress ? std::move(parts.localAddress) : GetLocalAddress), session_(parts.transport),
      shelf_(parts.imaging, parts.temp, parts.window, kWarning), lastCheck_(nowMs_())
{
}

int64_t GatewayClient::Now() const
{
    return nowMs_();
}

void GatewayClient::Startup()
{
    host_.BringToFront();
    std::optional<SigningJob> job;
    if (!settings_.jobFile.empty())
        job = ReadSigningJob(settings_.jobFile);
    // The token reaches the session before Login runs, and the job is still handed to the runner
    // when the login failed.
    if (job)
        session_.SetJobToken(job->token);
    Login();
    if (job && jobRunner_)
        jobRunner_(std::move(*job), JobArrival::commandLine);
}

void GatewayClient::Login()
{
    if (session_.Connected()) {
        window_.ToggleSealPane();
        return;
    }
    // While any modal work is under way (a dialog, a job or another login), this call does
    // nothing.
    if (inModalWork_)
        return;
    ModalWork modal(inModalWork_);
    busy_ = true;
    bool cancelled = false;
    int result;
    if (settings_.jobMode) {
        result = session_.Connect(settings_.gatewaySsl, settings_.gatewayAddr, settings_.gatewayPort,
                                  settings_.gatewayUser, settings_.gatewayPassword);
    } else {
        // The dialog has shown its own messages; only a cancel ends it
        // without a login.
        result = host_.AskLogin(session_) ? GatewayLogin::kLoggedIn : GatewayLogin::kRefused;
        // In dialog mode every failure counts as a cancel, so no warning is added to the messages
        // the dialog already showed.
        cancelled = result != GatewayLogin::kLoggedIn;
    }
    if (result != GatewayLogin::kLoggedIn) {
        if (!cancelled)
            window_.Warn(kWarning, LoginFailureText(result, settings_));
        // Closing on every failure leaves Connected() false, so the next Login tries again instead
        // of toggling the seal pane.
        session_.Close();
        busy_ = false;
        return;
    }

    if (store_)
        store_->SaveAfterLogin(settings_);
    const auto keys = session_.ListKeys();
    if (!keys || keys->empty())
        window_.Warn(kWarning, "未能在此设备中找到电子印章！");
    else
        for (const KeyAnnouncement &key : *keys)
            OnNewKeySeal(key.serial, key.subject, false);
    session_.Subscribe();
    busy_ = false;
}

void GatewayClient::OnNewKeySeal(const std::string &serial, const std::string &subject, bool change)
{
    if (change) {
        window_.AskPinChange(keys_, serial, "修改签验网关电子印章的密码...");
        return;
    }
    auto seal = UnlockOrHold(window_, keys_, locked_, serial, subject, "发现签验网关电子印章...");
    if (!seal)
        return;
    auto item = SealItemOf(*seal);
    item->imageInfo = seal->imageInfo;
    item->info = seal->info;
    // The subject the service announced replaces the one in the seal's own info.
    wire::copy_to_field(item->info.subject, subject);
    AddSeal(std::move(item));
    window_.ShowProgress(false);
}

void GatewayClient::UnlockAgain(const std::string &serial)
{
    const std::optional<std::string> subject = locked_.Find(serial);
    // Only keys still held in locked_ can be retried, and only over a live connection outside
    // other modal work.
    if (inModalWork_ || !subject || !session_.Connected())
        return;
    ModalWork modal(inModalWork_);
    OnNewKeySeal(serial, *subject, false);
}

void GatewayClient::OfferLocked()
{
    window_.OfferLockedKeys(locked_.Serials());
}

bool GatewayClient::AddSeal(std::shared_ptr<SealListItem> item)
{
    return shelf_.Add(std::move(item)) == SealShelf::Added::added;
}

void GatewayClient::Tick()
{
    if (inModalWork_ || session_.Waiting())
        return;
    // At most one key event is handled per tick. A plug opens the PIN dialog, and a pull drops the
    // key's seal and its locked entry.
    if (auto event = session_.KeyEvents().Take()) {
        if (event->plugged) {
            ModalWork modal(inModalWork_);
            window_.ShowProgress(true);
            OnNewKeySeal(event->key.serial, event->key.subject, false);
        } else {
            RemoveSeal(event->key.serial);
            locked_.Remove(event->key.serial);
            OfferLocked();
        }
    } else if (!busy_ && session_.Connected() && !session_.IsOk() && Now() - lastCheck_ > kWatchQuietMs) {
        lastCheck_ = Now();
        session_.Close();
        shelf_.Clear();
        locked_.Clear();
        OfferLocked();
        window_.Warn(kWarning, "服务器连接中断......\n签验网关恢复后，请点击“我的”重新登录。");
    }
    RunPushedJobs();
}

void GatewayClient::RunPushedJobs()
{
    if (inModalWork_ || session_.Waiting())
        return;
    // Drains the whole queue. The window comes forward for each job even when no runner is set,
    // and such jobs are then dropped.
    while (auto job = session_.Jobs().Take()) {
        host_.BringToFront();
        if (jobRunner_) {
            ModalWork modal(inModalWork_);
            jobRunner_(std::move(*job), JobArrival::pushed);
        }
    }
}

int GatewayClient::SendReport(std::string_view title, std::initializer_list<std::pair<const char *, int>> numbers)
{
    if (!session_.Connected())
        return 0;
    return session_.Report(title, ReportBody(jobCtx_, localAddress_().ip, numbers));
}

void GatewayClient::Shutdown()
{
    // The report goes out first, while the connection is still open, because SendReport returns 0
    // without sending once it is closed.
    SendReport("CloseClient");
    session_.Close();
    shelf_.Clear();
    locked_.Clear();
    OfferLocked();
    session_.KeyEvents().Clear();
}

} // namespace qel::desktop
