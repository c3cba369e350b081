// What batch template signing and batch verification share: the PDF files
// of a folder taken one per tick in name order, the counts of the run, and
// the texts that follow it.
#ifndef QEL_DESKTOP_BATCH_RUN_H
#define QEL_DESKTOP_BATCH_RUN_H

#include <filesystem>
#include <string>
#include <vector>

namespace qel::desktop {

// The regular files of the folder whose names end in ".pdf" (in any case),
// sorted by name.
std::vector<std::filesystem::path> PdfFilesIn(const std::filesystem::path &folder);

// Where a run shows its progress and asks the user.
class BatchObserver {
public:
    virtual ~BatchObserver() = default;
    // The summary line: the file being worked on, then the counts.
    virtual void Summary(const std::string &text) = 0;
    // The step within the file.
    virtual void Step(const std::string &text) = 0;
    // A Yes/No question; true for Yes.
    virtual bool Continue(const std::string &question) = 0;
    // The run ended: every file taken (completed), or stopped early. The
    // summary already shows the counts.
    virtual void Ended(bool completed) = 0;
};

class BatchRun {
public:
    // Per file: 1 done, 0 failed, -1 failed and no further file is taken.
    enum FileResult { kStopRun = -1, kFailed = 0, kDone = 1 };

    struct Texts {
        const char *working;     // "%d" file number, "%s" file name
        const char *completed;   // "%d" successes, "%d" failures
        const char *interrupted; // the same
    };

    BatchRun(BatchObserver &observer, Texts texts) : observer_(observer), texts_(texts) {}
    virtual ~BatchRun() = default;

    bool Running() const { return running_; }
    int Successes() const { return successes_; }
    int Failures() const { return failures_; }

    // One file, then the end of the run after the last one.
    void Tick();
    // Ends a running run; its counts show as interrupted.
    void Stop();

protected:
    // Starts over the PDF files of input.
    void Begin(const std::filesystem::path &input);
    virtual FileResult ProcessFile(const std::filesystem::path &file) = 0;
    // The run ended; what it held can go.
    virtual void Release() {}

    BatchObserver &observer_;

private:
    void End(bool interrupted);

    Texts texts_;
    bool running_ = false;
    std::vector<std::filesystem::path> files_;
    size_t next_ = 0;
    int successes_ = 0;
    int failures_ = 0;
};

// printf-style text of up to a few hundred bytes.
std::string Format(const char *format, ...) __attribute__((format(printf, 1, 2)));

} // namespace qel::desktop

#endif
