// Batch verification over folders of PDFs signed on the software key: one
// result file per signed PDF, whatever else the folder holds.
#include "BatchFixtures.h"
#include "desktop/logic/batch/BatchVerifier.h"
#include "wire/Json.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace qel::desktop::test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;

class BatchVerification : public BatchFolderTest {
protected:
    // One 2-page blank is written once; Signed signs copies of it into the input folder.
    BatchVerification() { WriteBytes(dir.path() / "blank.pdf", PlainPdf(2)); }

    // A PDF of the input folder signed with whole seals on the pages.
    Bytes Signed(const std::string &name, const std::vector<int> &pages = {1})
    {
        std::vector<PlacedSeal> placed;
        for (int page : pages)
            placed.push_back({page, page, {100, 100, 213, 213}});
        SignWithCore(seals, dir.path() / "blank.pdf", input / name, placed);
        return ReadBytes(input / name);
    }

    // The result file as "sname:verify" entries; "no file" when there is none.
    std::vector<std::string> Result(const std::string &name)
    {
        const std::string text = qel::test::read_file_if_any((output / name).string());
        // An empty result file also reads as "no file".
        if (text.empty())
            return {"no file"};
        const qel::wire::Json root(cJSON_Parse(text.c_str()));
        std::vector<std::string> entries;
        const cJSON *item = nullptr;
        // cJSON_ArrayForEach runs no iterations when "list" is missing, so such a file gives an
        // empty vector rather than a crash.
        cJSON_ArrayForEach(item, cJSON_GetObjectItemCaseSensitive(root.get(), "list")) {
            const cJSON *verify = cJSON_GetObjectItemCaseSensitive(item, "verify");
            entries.push_back(qel::wire::get_text(item, "sname") + ":" +
                              (cJSON_IsNumber(verify) ? std::to_string(verify->valueint) : "?"));
        }
        return entries;
    }

    void Run()
    {
        ASSERT_EQ(verifier.Start(input, output), "");
        RunToEnd(verifier);
    }

    RecordingObserver observer;
    // The observer is declared first so it exists when the verifier is built with a reference to
    // it.
    BatchVerifier verifier{seals.Keys(), observer};
};

// Result files take the PDF's stem with .json; seals are named Seal1, Seal2 in order within each
// file, and the text file gets no result.
TEST_F(BatchVerification, ThreeSignedPdfsGiveThreeResultFiles)
{
    Signed("a.pdf");
    Signed("b.pdf", {1, 2});
    Signed("c.pdf");
    qel::test::write_file((input / "notes.txt").string(), "not a PDF");
    Run();

    EXPECT_THAT(observer.summaries,
                ElementsAre("正在验章第1个文件：a.pdf", "正在验章第2个文件：b.pdf", "正在验章第3个文件：c.pdf",
                            "自动化验章完成：3个文件验章成功，0个文件验章失败！"));
    EXPECT_THAT(observer.ended, ElementsAre(true));
    EXPECT_THAT(Result("a.json"), ElementsAre("Seal1:1"));
    EXPECT_THAT(Result("b.json"), ElementsAre("Seal1:1", "Seal2:1"));
    EXPECT_THAT(Result("c.json"), ElementsAre("Seal1:1"));
    EXPECT_THAT(Result("notes.json"), ElementsAre("no file"));
    // A tab right after a newline appears only in cJSON's formatted output, not in its unformatted
    // output.
    EXPECT_NE(qel::test::read_file((output / "a.json").string()).find("\n\t"), std::string::npos)
        << "printed as the cJSON printer formats it";
}

TEST_F(BatchVerification, ChangedUnsignedAndUnreadableFilesInOneRun)
{
    Signed("a-signed.pdf");
    Bytes changed = Signed("b-changed.pdf");
    // Toggling between '4' and '5' makes sure the byte really changes, whatever it was.
    changed[7] = changed[7] == '4' ? '5' : '4'; // the version digit, inside the signed range
    WriteBytes(input / "b-changed.pdf", changed);
    WriteBytes(input / "c-unsigned.pdf", PlainPdf(1));
    qel::test::write_file((input / "c-unreadable.pdf").string(), "%PDF-");
    // The appended update lies outside the signed byte range, so the signature over its own
    // revision still verifies.
    WriteBytes(input / "d-updated.pdf", qel::test::append_increment(Signed("d-updated.pdf")));
    Signed("e-signed.pdf");
    Run();

    EXPECT_THAT(Result("a-signed.json"), ElementsAre("Seal1:1"));
    EXPECT_THAT(Result("b-changed.json"), ElementsAre("Seal1:0"));
    EXPECT_THAT(Result("c-unsigned.json"), ElementsAre("no file"));
    EXPECT_THAT(Result("c-unreadable.json"), ElementsAre("no file"));
    EXPECT_THAT(Result("d-updated.json"), ElementsAre("Seal1:1")) << "the signed revision itself is intact";
    EXPECT_THAT(Result("e-signed.json"), ElementsAre("Seal1:1")) << "the run goes on after the unsigned file";
    EXPECT_THAT(observer.steps, Contains("文件中没有签章！").Times(1));
    EXPECT_THAT(observer.steps, Contains("文件读取失败......").Times(1));
    // The changed file counts as a success because its check ran, even though it reports 0; the
    // two failures are the unsigned file and the unreadable one.
    EXPECT_EQ(observer.LastSummary(), "自动化验章完成：4个文件验章成功，2个文件验章失败！");
}

TEST_F(BatchVerification, GatewayDownFailsEveryDigestCheck)
{
    Signed("a.pdf");
    Signed("b.pdf", {1, 2});
    // When the digest checks go unanswered, each seal is reported as 0, but the verification still
    // completed, so both files count as successes.
    seals.gatewayDown = true;
    Run();
    EXPECT_THAT(Result("a.json"), ElementsAre("Seal1:0"));
    EXPECT_THAT(Result("b.json"), ElementsAre("Seal1:0", "Seal2:0"));
    EXPECT_EQ(observer.LastSummary(), "自动化验章完成：2个文件验章成功，0个文件验章失败！");
}

TEST_F(BatchVerification, AResultThatCannotBeWrittenIsAFailure)
{
    Signed("a.pdf");
    Signed("b.pdf");
    // A folder standing at a.json's path stops that result from being written; the run still goes
    // on and writes b.json.
    std::filesystem::create_directory(output / "a.json");
    Run();
    EXPECT_THAT(observer.steps, Contains("验章结果保存失败！").Times(1));
    EXPECT_THAT(Result("b.json"), ElementsAre("Seal1:1"));
    EXPECT_EQ(observer.LastSummary(), "自动化验章完成：1个文件验章成功，1个文件验章失败！");
}

TEST_F(BatchVerification, StartNeedsBothFoldersAndStopInterrupts)
{
    EXPECT_EQ(verifier.Start(dir.path() / "nowhere", output), "输入路径不存在！");
    EXPECT_EQ(verifier.Start(input, dir.path() / "nowhere"), "输出路径不存在！");
    EXPECT_FALSE(verifier.Running());

    Signed("a.pdf");
    Signed("b.pdf");
    ASSERT_EQ(verifier.Start(input, output), "");
    // One Tick verifies a.pdf; after Stop, the next Tick ends the run before b.pdf is reached.
    verifier.Tick();
    verifier.Stop();
    verifier.Tick();
    EXPECT_THAT(observer.summaries,
                ElementsAre("正在验章第1个文件：a.pdf", "自动化验章中断：1个文件验章成功，0个文件验章失败！"));
    EXPECT_THAT(observer.ended, ElementsAre(false));
    EXPECT_THAT(Result("b.json"), ElementsAre("no file"));
}

} // namespace
} // namespace qel::desktop::test
