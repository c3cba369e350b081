/*
 * Drives a batch over a folder's PDF files. Begin lists and sorts the files; each Tick hands one
 * file to the subclass's ProcessFile, counts it and updates the summary, and the tick that takes
 * the last file, or a kStopRun result, or Stop, ends the run. End posts the final counts, lets the
 * subclass Release what it held, and reports to the observer whether the run completed.
 */
#include "BatchRun.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <system_error>

namespace qel::desktop {

namespace {

bool HasPdfExtension(const std::filesystem::path &path)
{
    std::string extension = path.extension().string();
    // Lower-casing first makes ".PDF" and ".Pdf" count as well.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".pdf";
}

} // namespace

std::vector<std::filesystem::path> PdfFilesIn(const std::filesystem::path &folder)
{
    std::vector<std::filesystem::path> files;
    std::error_code error;
    // Errors are ignored: an unreadable folder gives an empty list, and the first Tick then ends
    // the run as completed with zero counts.
    for (const auto &entry : std::filesystem::directory_iterator(folder, error)) {
        std::error_code kind;
        if (entry.is_regular_file(kind) && HasPdfExtension(entry.path()))
            files.push_back(entry.path());
    }
    // Sorted by the raw bytes of the file name, so upper-case names come before lower-case ones.
    std::sort(files.begin(), files.end(),
              [](const auto &a, const auto &b) { return a.filename().native() < b.filename().native(); });
    return files;
}

std::string Format(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    va_list again;
    // The first vsnprintf uses up args, so a copy is kept for the second, writing pass.
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    // text.size() + 1 lets vsnprintf put its NUL in the string's own terminator slot; a format
    // error gives an empty text.
    if (length > 0)
        std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    return text;
}

void BatchRun::Begin(const std::filesystem::path &input)
{
    files_ = PdfFilesIn(input);
    next_ = 0;
    successes_ = failures_ = 0;
    running_ = true;
}

void BatchRun::Tick()
{
    if (!running_)
        return;
    if (next_ < files_.size()) {
        const std::filesystem::path file = files_[next_++];
        // The file number shown is one more than the files already counted, so the first file is
        // number 1.
        observer_.Summary(Format(texts_.working, successes_ + failures_ + 1, file.filename().c_str()));
        const FileResult result = ProcessFile(file);
        if (result == kDone)
            ++successes_;
        else
            ++failures_;
        // kStopRun has already been counted as a failure above, then the run ends as interrupted.
        if (result == kStopRun) {
            End(true);
            return;
        }
    }
    // Checked again after the file, so the tick that takes the last file also ends the run.
    if (next_ >= files_.size())
        End(false);
}

void BatchRun::Stop()
{
    if (running_)
        End(true);
}

void BatchRun::End(bool interrupted)
{
    // The run is marked ended and its list dropped before the observer hears of it, so Running is
    // already false during Summary and Ended.
    running_ = false;
    files_.clear();
    observer_.Summary(Format(interrupted ? texts_.interrupted : texts_.completed, successes_, failures_));
    Release();
    observer_.Ended(!interrupted);
}

} // namespace qel::desktop
