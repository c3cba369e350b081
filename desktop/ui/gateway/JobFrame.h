// The signing job of the gateway client's window: its document downloaded
// and opened on the job's page, the save that takes the job's count of seals
// and name, and the uploads and the "SaveFile" report after a successful
// save. The job belongs to its document: opening another document ends it,
// so nothing else is ever sent to the job's URLs. The download and the
// uploads run on a worker with a progress dialog that can cancel them
// (JobTransfer); a job whose document cannot be downloaded, or whose
// download is cancelled, ends at once. A pushed job replaces a running one
// (its document downloading, open, or its results uploading) only when the
// user agrees.
#ifndef QEL_DESKTOP_UI_JOB_FRAME_H
#define QEL_DESKTOP_UI_JOB_FRAME_H

#include "desktop/logic/gateway/GatewayClient.h"
#include "desktop/logic/jobs/JobHttp.h"
#include "JobTransfer.h"
#include "desktop/ui/shell/MainWindow.h"
#include "desktop/ui/shell/ShellDocument.h"
#include "desktop/logic/jobs/SigningJob.h"

#include <QObject>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace qel::desktop::ui {

class JobFrame : public QObject {
    Q_OBJECT
public:
    struct Parts {
        MainWindow &window;
        ShellDocument &document;
        GatewayClient &client;
        // Job mode (a job of the command line): a job's save counts its seals.
        const GatewayClientSettings &settings;
        std::optional<TempFolder> temp; // where documents are downloaded; none: no job runs
        JobHttp http = {};
        std::function<LocalAddress()> localAddress = {}; // default: the machine's
    };

    // Runs the jobs the gateway client hands over and takes over the save
    // of a job's document.
    explicit JobFrame(Parts parts);

    // Downloads the job's document and opens it. A pushed job while
    // another runs asks the user first; without consent it is dropped.
    void Run(SigningJob job, GatewayClient::JobArrival arrival);
    // A document was opened: the job's own goes to the job's page, any
    // other ends the job.
    void DocumentOpened();

    // The running job while its document is open.
    const SigningJob *Job() const;
    // The download or upload under way, else null.
    JobTransfer *Transfer() const { return transfer_.get(); }

private:
    struct Download {
        std::optional<std::filesystem::path> document;
        std::string why;
    };

    void End();
    bool IsJobDocument() const;
    // A job whose document is downloading or open, or whose results upload.
    bool Running() const;
    void Downloaded(const Download &download, bool cancelled);
    std::optional<bool> SaveJobDocument();
    // Ends the transfer object once its end has been told.
    void Finished();

    MainWindow &window_;
    ShellDocument &document_;
    GatewayClient &client_;
    const GatewayClientSettings &settings_;
    std::optional<TempFolder> temp_;
    JobHttp http_;
    std::function<LocalAddress()> localAddress_;
    std::optional<SigningJob> job_;
    std::filesystem::path jobDocument_;
    std::unique_ptr<JobTransfer> transfer_;
};

} // namespace qel::desktop::ui

#endif
