/*
 * Runs one signing job at a time for the window: Run downloads the job's document on a JobTransfer
 * worker, Downloaded opens it, DocumentOpened moves to the job's page or ends the job, and
 * SaveJobDocument, installed as the document's save rule, writes the signed copy and uploads it on
 * a second transfer. job_, jobDocument_ and transfer_ are the shared state; End clears the first
 * two and the client's job context, while transfer_ is dropped by Run or handed to deleteLater by
 * Finished. A job counts as the open one only while the open path is its download or that
 * download's signed copy.
 */
#include "JobFrame.h"

#include "desktop/logic/jobs/SignListUpload.h"

#include <QStatusBar>

#include <cstdio>

namespace qel::desktop::ui {

JobFrame::JobFrame(Parts parts)
    : window_(parts.window), document_(parts.document), client_(parts.client), settings_(parts.settings),
      temp_(std::move(parts.temp)), http_(parts.http),
      localAddress_(parts.localAddress ? std::move(parts.localAddress) : GetLocalAddress)
{
    // Every job the gateway client hands over goes through Run, together with how it arrived.
    client_.SetJobRunner([this](SigningJob job, GatewayClient::JobArrival arrival) { Run(std::move(job), arrival); });
    // Saves of the open document ask SaveJobDocument first; its nullopt means the open document is
    // not the job's.
    document_.SetSaveRule([this] { return SaveJobDocument(); });
}

const SigningJob *JobFrame::Job() const
{
    // Null without a job and also while its download still runs or another document is open.
    return job_ && IsJobDocument() ? &*job_ : nullptr;
}

void JobFrame::End()
{
    job_.reset();
    jobDocument_.clear();
    client_.SetJobContext({});
}

bool JobFrame::IsJobDocument() const
{
    // Until a download has finished, jobDocument_ is empty and no open document counts.
    if (jobDocument_.empty() || !document_.IsOpen())
        return false;
    const std::filesystem::path open = document_.Path().toStdString();
    // The signed copy written by SaveJobDocument counts as the job's document too.
    return open == jobDocument_ || open == SignedDocumentPath(jobDocument_);
}

bool JobFrame::Running() const
{
    // transfer_ keeps a job running during its download, before any document is open, and during
    // its uploads.
    return job_ && (transfer_ || IsJobDocument());
}

void JobFrame::Run(SigningJob job, GatewayClient::JobArrival arrival)
{
    // Any page may send a job; one replacing the running job, also while its
    // document is still downloading, could take its signed document to URLs
    // of its own.
    if (arrival == GatewayClient::JobArrival::pushed && Running() &&
        window_.Prompts().Ask(&window_, Prompter::Icon::question, window_.Title(),
                              "网页发来了新的签章任务。是否放弃当前的签章任务，改为执行新任务？",
                              Prompter::Buttons::yesNo) != Prompter::Answer::yes)
        return;
    // A new job replaces one whose transfer still runs.
    transfer_.reset();
    // Resetting transfer_ just above cancels the old transfer, waits for its worker and drops its
    // done callback, so nothing of the old job runs after End.
    End();
    // Without a temporary folder there is nowhere to download to, so the job is dropped.
    if (!temp_)
        return;
    client_.SetJobContext(job.ctx);
    job_ = std::move(job);
    // Without an open URL, or when SaveModified returns false, the job stays recorded but nothing
    // is downloaded.
    if (job_->openUrl.empty() || !document_.SaveModified())
        return;
    // An earlier job's document, if open, goes with the open below.
    temp_->RemoveMatching("$tmp_", ".pdf");
    // Filled by the worker and read by the done callback after the worker returned; the worker
    // lambda captures copies of http_, the folder and the URL, not this.
    auto download = std::make_shared<Download>();
    transfer_ = std::make_unique<JobTransfer>(
        &window_, "正在下载签章文档…",
        [http = http_, folder = temp_->Path(), url = job_->openUrl, download](const JobHttp::Progress &progress) {
            download->document = DownloadJobDocument(http, folder, url, &download->why, progress);
        },
        [this, download](bool cancelled) {
            // Finished comes first, so transfer_ is already null while Downloaded opens the
            // document or ends the job.
            Finished();
            Downloaded(*download, cancelled);
        });
}

void JobFrame::Finished()
{
    // The done callback runs inside this transfer's own signal, so the object is released and
    // deleted later by the event loop rather than destroyed under it.
    transfer_.release()->deleteLater();
}

void JobFrame::Downloaded(const Download &download, bool cancelled)
{
    // The job may have ended while the download ran, for example when another document was opened;
    // the downloaded file is then ignored.
    if (!job_)
        return;
    if (cancelled) {
        std::fprintf(stderr, "signing job: the download was cancelled\n");
        window_.statusBar()->showMessage("签章任务已取消：文档未下载");
        End();
        return;
    }
    if (!download.document) {
        std::fprintf(stderr, "signing job: the document was not downloaded: %s\n", download.why.c_str());
        window_.Prompts().Tell(&window_, Prompter::Icon::warning, window_.Title(),
                               QString("无法打开文档！\n(%1)").arg(QString::fromStdString(job_->openUrl)));
        End();
        return;
    }
    // Recorded before Open, so IsJobDocument already matches the newly opened path.
    jobDocument_ = *download.document;
    document_.Open(QString::fromStdString(jobDocument_.string()));
}

void JobFrame::DocumentOpened()
{
    if (!job_)
        return;
    if (!IsJobDocument()) {
        End();
        return;
    }
    // The job's page is 1-based and GoToPage 0-based: page 3 goes to index 2.
    document_.GoToPage(job_->page - 1);
}

std::optional<bool> JobFrame::SaveJobDocument()
{
    if (!job_ || !IsJobDocument())
        return std::nullopt;
    // Only a job of the command line counts seals; a pushed job in a
    // client started by hand does not.
    const SignatureTable &signatures = document_.Signatures();
    if (settings_.jobMode && !SignatureCountMet(*job_, signatures.SignatureCount(), signatures.CountAtOpen())) {
        window_.Prompts().Tell(&window_, Prompter::Icon::warning, window_.Title(),
                               "请按签章示意框提示要求签章，操作完成后再保存！");
        return false;
    }
    // The signed copy has a path of its own, derived from the download's.
    const std::filesystem::path target = SignedDocumentPath(jobDocument_);
    if (!document_.SaveAs(QString::fromStdString(target.string())))
        return false;
    // Failed transfers are not retried; the page learns of the save from
    // "SaveFile" and of what arrived from its own server.
    auto sent = std::make_shared<UploadOutcome>();
    // The job, the target and the local address are copied into the worker lambda; localAddress_
    // is called here on the window's thread.
    transfer_ = std::make_unique<JobTransfer>(
        &window_, "正在上传签章结果…",
        [http = http_, job = *job_, target, address = localAddress_(), sent](const JobHttp::Progress &progress) {
            *sent = UploadSignedDocument(http, job, target, address, progress);
        },
        [this, sent](bool cancelled) {
            Finished();
            if (cancelled)
                std::fprintf(stderr, "signing job: the uploads were cancelled\n");
            // Cancelled uploads are not logged one by one; only errors are.
            for (const HttpOutcome *outcome : {&sent->signList, &sent->signedFile, &sent->greyCopy})
                if (!outcome->error.empty() && !outcome->cancelled)
                    std::fprintf(stderr, "signing job: an upload failed: %s\n", outcome->error.c_str());
            // Sent whether the uploads succeeded, failed or were cancelled, with the document's
            // signature count at that moment.
            client_.SendReport("SaveFile", {{"signCnt", document_.Signatures().SignatureCount()}});
        });
    return true;
}

} // namespace qel::desktop::ui
