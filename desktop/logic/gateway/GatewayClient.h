// The gateway side of the client's main window: logging in, the seals of
// the keys the service holds (one PIN dialog per seal), key plugs and pulls
// pushed by the service, pushed jobs, the connection watch and the reports
// of document steps. Runs on the window thread; what it needs of the window
// (dialogs, messages, the seal pane) it asks through its two hosts.
#ifndef QEL_DESKTOP_GATEWAY_CLIENT_H
#define QEL_DESKTOP_GATEWAY_CLIENT_H

#include "desktop/logic/gateway/GatewayClientSettings.h"
#include "GatewaySealKeys.h"
#include "GatewaySession.h"
#include "desktop/logic/jobs/LocalAddress.h"
#include "desktop/logic/seals/LockedKeys.h"
#include "desktop/logic/seals/SealShelf.h"
#include "desktop/logic/seals/SealWindowHost.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace qel::desktop {

// The gateway's own asks of the window, besides those of every seal client.
class GatewayClientHost {
public:
    virtual ~GatewayClientHost() = default;

    // The login dialog: true once it logged in through login (it shows its
    // own messages and stays open until then), false when cancelled.
    virtual bool AskLogin(GatewayLogin &login) = 0;
    virtual void BringToFront() = 0;
};

class GatewayClient {
public:
    // The watch closes a dead connection only this long after the last
    // check (or the window's start).
    static constexpr int64_t kWatchQuietMs = 5000;

    struct Parts {
        GatewayClientSettings &settings;
        const GatewayClientSettingsStore *store; // settings are saved after a login; null: not saved
        GatewayTransport &transport;
        SealImaging &imaging;
        std::optional<TempFolder> temp; // seal pictures
        GatewayClientHost &host;
        SealWindowHost &window;
        std::function<int64_t()> nowMs = {};             // default: a monotonic clock
        std::function<LocalAddress()> localAddress = {}; // default: the machine's
    };

    explicit GatewayClient(Parts parts);

    GatewaySession &Session() { return session_; }
    SealList &Seals() { return shelf_.List(); }
    const SealList &Seals() const { return shelf_.List(); }
    // True while a login runs, and from the start until the first login ran.
    bool Busy() const { return busy_; }

    // Start-up: to the front, log in (showing the service the token of the
    // command line's job), then run that job.
    void Startup();
    // Logs in, lists the keys' seals and subscribes to pushes; when already
    // logged in, shows or hides the seal pane instead.
    void Login();
    // The PIN dialog for a key's seal: unlocks it into the list, or changes
    // its PIN.
    void OnNewKeySeal(const std::string &serial, const std::string &subject, bool change);
    // The PIN dialog again for a key whose prompt was dismissed.
    void UnlockAgain(const std::string &serial);
    // Lists the seal (picture file, icon, icon slot); false when the serial
    // is listed already, no icon could be made or no icon slot is left.
    bool AddSeal(std::shared_ptr<SealListItem> item);
    void RemoveSeal(const std::string &serial) { shelf_.Remove(serial); }
    // One tick of the key timer: one queued key event, else the connection
    // watch; then the jobs pushed meanwhile.
    void Tick();
    // Runs the jobs the service pushed, in order.
    void RunPushedJobs();

    // Where a job came from: the command line's job file, or a push.
    enum class JobArrival { commandLine, pushed };
    // Runs a job (the signing-job layer).
    using JobRunner = std::function<void(SigningJob job, JobArrival arrival)>;
    void SetJobRunner(JobRunner runner) { jobRunner_ = std::move(runner); }
    // The running job's context text, echoed in every report.
    void SetJobContext(std::string ctx) { jobCtx_ = std::move(ctx); }

    // Reports a document step: the reply's code, 0 without a connection.
    int SendReport(std::string_view title, std::initializer_list<std::pair<const char *, int>> numbers = {});

    // The window closes: "CloseClient", then the connection and the seals go.
    void Shutdown();

private:
    int64_t Now() const;
    void OfferLocked();

    GatewayClientSettings &settings_;
    const GatewayClientSettingsStore *store_;
    GatewayClientHost &host_;
    SealWindowHost &window_;
    std::function<int64_t()> nowMs_;
    std::function<LocalAddress()> localAddress_;
    GatewaySession session_;
    GatewaySealKeys keys_{session_.WaitingChannel()};
    SealShelf shelf_;
    LockedKeys<std::string> locked_; // the subjects the service announced
    bool busy_ = true;
    bool inModalWork_ = false;
    int64_t lastCheck_;
    JobRunner jobRunner_;
    std::string jobCtx_;
};

} // namespace qel::desktop

#endif
