// Fixtures of the batch tests: PDF files on disk, a hybrid-reference form
// of a PDF, a recording observer, and checks of signed files by the
// document core and, independently of our code, by OpenSSL.
#pragma once

#include "desktop/logic/batch/BatchRun.h"
#include "desktop/logic/batch/SigningTemplate.h"
#include "SoftKeySeals.h"
#include "tests/support/pdf_fixture.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <string>
#include <vector>

namespace qel::desktop::test {

using qel::test::Bytes;

void WriteBytes(const std::filesystem::path &path, const Bytes &bytes);
Bytes ReadBytes(const std::filesystem::path &path);

// Pages of whole points (595 x 842), so page units convert exactly.
Bytes PlainPdf(int pages);

// The PDF with an update appended whose classic trailer also points at a
// cross-reference stream (/Prev and /XRefStm, in that order or reversed).
Bytes HybridPdf(const Bytes &pdf, bool xref_stream_key_first = false);

// A test over an input and an output folder, with the software key's seal;
// what the libraries store goes to a settings file of the test's own.
class BatchFolderTest : public ::testing::Test {
protected:
    BatchFolderTest();

    // "batch.template" with the seals in the test's folder.
    std::filesystem::path WriteTemplate(const std::vector<TemplateSeal> &seals);

    qel::test::TempDir dir;
    qel::test::ScopedEnvironment environment;
    std::filesystem::path input = dir.path() / "in", output = dir.path() / "out";
    SoftKeySeals seals;
};

// Answers the run's questions from a list (none left: No) and keeps every text.
struct RecordingObserver : BatchObserver {
    std::vector<std::string> summaries, steps, questions;
    std::deque<bool> answers;
    std::vector<bool> ended; // one entry per end: completed or not

    void Summary(const std::string &text) override { summaries.push_back(text); }
    void Step(const std::string &text) override { steps.push_back(text); }
    bool Continue(const std::string &question) override
    {
        questions.push_back(question);
        if (answers.empty())
            return false;
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    }
    void Ended(bool completed) override { ended.push_back(completed); }
    std::string LastSummary() const { return summaries.empty() ? "" : summaries.back(); }
};

// Ticks the run until it ends; the number of ticks.
int RunToEnd(BatchRun &run);

// Signs the file's pages with the key through the core and saves it:
// whole seals as {page, rect}, each in the displayed space of SignDo.
struct PlacedSeal {
    int page;
    int pageTo; // above page: a seal across pages
    velinm_rect rect;
};
void SignWithCore(SoftKeySeals &seals, const std::filesystem::path &in, const std::filesystem::path &out,
                  const std::vector<PlacedSeal> &placed);

// The signatures the core lists, each checked: digest and certificate
// verify with the key's block.
std::vector<sign_info> VerifiedSignatures(SoftKeySeals &seals, const std::filesystem::path &pdf);

// Every signature of the file checked by OpenSSL alone: its signed digest
// is SM3 with Z over its byte ranges and its SM2 value verifies over the
// signed part with the signer's key. The number of signatures checked.
size_t SignaturesOpenSslAccepts(const Bytes &pdf, const qel::test::Sm2Key &signer);

} // namespace qel::desktop::test
