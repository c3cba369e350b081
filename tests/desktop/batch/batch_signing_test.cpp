// Batch template signing over folders of generated PDFs, signed on the
// software key: every output is checked by the document core and by OpenSSL.
#include "BatchFixtures.h"
#include "desktop/logic/batch/BatchTemplateSigner.h"
#include "desktop/logic/batch/CartoucheSealReader.h"
#include "coreface/CoreDocument.h"
#include "core/include/pdf_trailer.h"
#include "desktop/logic/batch/SigningTemplate.h"
#include "desktop/logic/batch/TemplateBuilder.h"
#include "viewer/include/VelinDLL.h"
#include "core/include/dllVelinM.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

namespace qel::desktop::test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The name must match the seal the fixture unlocks in its seal list; a template naming any other
// seal is refused at Start, as other.template shows further down.
constexpr char kSeal[] = "测试专用章";

// Lists only the folder's own entries, not sub-folders' contents, as a set so comparisons ignore
// directory order; a folder left in the output would show up here too.
std::set<std::string> FilesIn(const std::filesystem::path &folder)
{
    std::set<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// The observer is declared before the signer so it is built first; members are built in
// declaration order, and the signer is handed a reference to it.
class BatchSigning : public BatchFolderTest {
protected:
    void Input(const std::string &name, const Bytes &pdf) { WriteBytes(input / name, pdf); }

    // Starts a run with the template and ticks it to its end.
    void Run(const std::filesystem::path &template_path)
    {
        // Start returns an empty string on success and the user-facing message otherwise; an
        // ASSERT failing in a helper only leaves the helper, so the calling test goes on and fails
        // on its own expectations.
        ASSERT_EQ(signer.Start(template_path, input, output), "");
        RunToEnd(signer);
    }

    RecordingObserver observer;
    BatchTemplateSigner signer{seals.Keys(), observer};
};

TEST_F(BatchSigning, FixtureFolderSignsPdfsAndNormalisesHybridOnes)
{
    // HybridPdf adds an update whose trailer carries both /Prev and /XRefStm, which is what makes
    // the signer normalise the file first.
    const Bytes one = PlainPdf(1), hybrid = HybridPdf(PlainPdf(1));
    Input("a-one.pdf", one);
    Input("b-hybrid.pdf", hybrid);
    // The upper-case extension is still taken as a PDF, while the .txt file and the folder named
    // like a PDF are passed over.
    Input("c-capitals.PDF", one);
    qel::test::write_file((input / "d-notes.txt").string(), "not a PDF");
    std::filesystem::create_directory(input / "e-folder.pdf");

    // One entry on page 1 only, 113 points square (213 - 100), the width of a whole 40 mm seal.
    Run(WriteTemplate({{1, 1, {100, 100, 213, 213}, kSeal}}));

    EXPECT_THAT(observer.summaries,
                ElementsAre("正在签章第1个文件：a-one.pdf", "正在签章第2个文件：b-hybrid.pdf",
                            "正在签章第3个文件：c-capitals.PDF", "模板签章完成：3个文件签章成功，0个文件签章失败！"));
    EXPECT_THAT(observer.ended, ElementsAre(true));
    EXPECT_TRUE(observer.questions.empty());
    // Only b-hybrid.pdf has a hybrid trailer, so the normalisation step appears exactly once.
    EXPECT_THAT(observer.steps, Contains("文件标准化处理......").Times(1));
    // Besides the skipped inputs, this also shows that the copy written out whole for the hybrid
    // file is not left behind.
    EXPECT_EQ(FilesIn(output), (std::set<std::string>{"a-one.pdf", "b-hybrid.pdf", "c-capitals.PDF"}))
        << "nothing else is left in the output folder";
    EXPECT_EQ(ReadBytes(input / "b-hybrid.pdf"), hybrid) << "inputs stay as they were";

    for (const char *name : {"a-one.pdf", "b-hybrid.pdf", "c-capitals.PDF"}) {
        // sign_info pages count from 0, so the template's page 1 comes back as page 0.
        const std::vector<sign_info> signatures = VerifiedSignatures(seals, output / name);
        ASSERT_EQ(signatures.size(), 1u) << name;
        EXPECT_EQ(signatures[0].page, 0) << name;
        EXPECT_THAT(signatures[0].name, StartsWith("sf_001_")) << name;
        // OpenSSL checks the signatures against the key of the seal world, apart from the core's
        // own check.
        EXPECT_EQ(SignaturesOpenSslAccepts(ReadBytes(output / name), seals.World().signerKey), 1u) << name;
    }
    // In the trailer check 0 means "not hybrid"; the output was signed over the rewritten copy, so
    // the hybrid trailer is gone.
    EXPECT_EQ(qel_pdf_file_has_hybrid_trailer((output / "b-hybrid.pdf").c_str()), 0)
        << "signed over a copy written out whole";
}

// An entry for pages 1 to 3 cannot fit a 2-page file; the question asks whether to go on, and the
// answer decides whether the run continues.
TEST_F(BatchSigning, TooFewPagesAskAndNoEndsTheRun)
{
    Input("a-two.pdf", PlainPdf(2));
    Input("b-three.pdf", PlainPdf(3));
    Input("c-three.pdf", PlainPdf(3));
    // An entry over several pages is signed as one slice per page, at x 500 to 613.
    const auto path = WriteTemplate({{1, 3, {500, 100, 613, 213}, kSeal}});
    const std::string question =
        "文件(" + (input / "a-two.pdf").string() + ")页数不足，无法使用本模板签章，是否继续自动化签章？";

    // Answers are taken in order, one per question; true counts a-two.pdf as failed and moves on
    // to the next file.
    observer.answers = {true};
    Run(path);
    EXPECT_THAT(observer.questions, ElementsAre(question));
    EXPECT_EQ(observer.LastSummary(), "模板签章完成：2个文件签章成功，1个文件签章失败！");
    EXPECT_EQ(FilesIn(output), (std::set<std::string>{"b-three.pdf", "c-three.pdf"}));
    const std::vector<sign_info> slices = VerifiedSignatures(seals, output / "b-three.pdf");
    ASSERT_EQ(slices.size(), 3u) << "one slice on each of pages 1 to 3";
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(slices[static_cast<size_t>(i)].page, i);
        EXPECT_THAT(slices[static_cast<size_t>(i)].name, StartsWith("sf_001_"));
        // Each slice's name ends in "_" and its zero-based page index, so pages 0, 1 and 2 give
        // _0, _1 and _2.
        EXPECT_THAT(std::string(slices[static_cast<size_t>(i)].name), testing::EndsWith("_" + std::to_string(i)));
    }
    EXPECT_EQ(SignaturesOpenSslAccepts(ReadBytes(output / "b-three.pdf"), seals.World().signerKey), 3u);

    // The output folder is emptied and the observer reset, so the second run's files and messages
    // are not mixed with the first run's.
    std::filesystem::remove_all(output);
    std::filesystem::create_directory(output);
    observer = {};
    // Answering false ends the run at the first file: one failure, no success, and the run reports
    // it ended without finishing.
    observer.answers = {false};
    Run(path);
    EXPECT_THAT(observer.questions, ElementsAre(question));
    EXPECT_THAT(observer.summaries,
                ElementsAre("正在签章第1个文件：a-two.pdf", "模板签章中断：0个文件签章成功，1个文件签章失败！"));
    EXPECT_THAT(observer.ended, ElementsAre(false));
    EXPECT_FALSE(signer.Running());
    EXPECT_TRUE(FilesIn(output).empty());
}

// The file list is taken at Start: c-vanishing.pdf is removed after Start yet still visited, and
// its failed open asks the same question as the broken file.
TEST_F(BatchSigning, FilesThatDoNotOpenAskWhetherToGoOn)
{
    Input("a.pdf", PlainPdf(1));
    // Only the header bytes, so the core cannot open the file.
    Input("b-broken.pdf", {'%', 'P', 'D', 'F', '-', 'x'});
    Input("c-vanishing.pdf", PlainPdf(1));
    Input("d.pdf", PlainPdf(1));
    // Two answers, one for each file that fails to open; both say go on.
    observer.answers = {true, true};
    ASSERT_EQ(signer.Start(WriteTemplate({{1, 1, {100, 100, 213, 213}, kSeal}}), input, output), "");
    std::filesystem::remove(input / "c-vanishing.pdf");
    RunToEnd(signer);

    const auto question = [&](const char *name) {
        return "打开文件(" + (input / name).string() + ")失败，\n无法使用模板签章，是否继续自动化签章？";
    };
    EXPECT_THAT(observer.questions, ElementsAre(question("b-broken.pdf"), question("c-vanishing.pdf")));
    EXPECT_THAT(observer.steps, Contains("文件读取失败......").Times(2));
    EXPECT_EQ(observer.LastSummary(), "模板签章完成：2个文件签章成功，2个文件签章失败！");
    EXPECT_EQ(FilesIn(output), (std::set<std::string>{"a.pdf", "d.pdf"}));
}

// Two points of failure give two different step messages, but in both cases each file counts as
// failed, nothing is written and the run still ends normally.
TEST_F(BatchSigning, AFileWhoseSealFailsIsCountedFailedAndNotWritten)
{
    const struct {
        const char *name;
        bool probe_fails; // the core's length probe fails: the seal is refused at once
    } cases[] = {{"gateway down before signing", true}, {"key fails when the document is saved", false}};
    Input("a.pdf", PlainPdf(1));
    Input("b.pdf", PlainPdf(1));
    const auto path = WriteTemplate({{1, 1, {100, 100, 213, 213}, kSeal}});
    for (const auto &c : cases) {
        // Only the observer is reset between cases; the output folder stays empty after the first
        // case, so it needs no clearing.
        observer = {};
        // With the gateway down even the core's length probe goes unanswered; with failDigests the
        // probe is answered but the digest signing fails when the file is saved.
        seals.gatewayDown = c.probe_fails;
        seals.failDigests = !c.probe_fails;
        Run(path);
        EXPECT_EQ(observer.LastSummary(), "模板签章完成：0个文件签章成功，2个文件签章失败！") << c.name;
        EXPECT_THAT(observer.ended, ElementsAre(true)) << c.name;
        EXPECT_TRUE(FilesIn(output).empty()) << c.name;
        if (c.probe_fails)
            EXPECT_THAT(observer.steps, Contains("印章(测试专用章)签章失败，退出本文件签章！").Times(2)) << c.name;
        else
            EXPECT_THAT(observer.steps, Contains("保存失败，退出本文件签章！").Times(2)) << c.name;
    }
}

// Every refusal returns its message and leaves no run going.
TEST_F(BatchSigning, StartRefusesBadTemplatesAndFolders)
{
    const auto good = WriteTemplate({{1, 1, {100, 100, 213, 213}, kSeal}});
    qel::test::write_file(dir.file("other.template"),
                          R"({"list":[{"page":1,"pageTo":1,"rc":[1,2,3,4],"sealName":"别的章"}],"annot":[]})");
    const struct {
        const char *name;
        std::filesystem::path template_path, in, out;
        const char *message;
    } cases[] = {
        {"missing template", dir.path() / "missing.template", input, output, "签章模板文件不存在！"},
        {"a seal not unlocked", dir.path() / "other.template", input, output,
         "模板文件中含有未授权的电子印章,无法使用！"},
        {"missing input folder", good, dir.path() / "nowhere", output, "输入路径不存在！"},
        {"missing output folder", good, input, dir.path() / "nowhere", "输出路径不存在！"},
        {"output is the input", good, input, input, "输出路径不能与输入路径相同！"},
        {"output is the input, spelt otherwise", good, input, input / ".", "输出路径不能与输入路径相同！"},
    };
    // The last case passes input / ".", so Start must compare the folders themselves rather than
    // how their paths are spelt.
    for (const auto &c : cases) {
        EXPECT_EQ(signer.Start(c.template_path, c.in, c.out), c.message) << c.name;
        EXPECT_FALSE(signer.Running()) << c.name;
    }
}

// One Tick signs one file; Stop then lets the next Tick end the run, so only a.pdf is written and
// the summary reports an interrupted run with 1 success and 0 failures.
TEST_F(BatchSigning, StopEndsTheRunAfterTheCurrentFile)
{
    for (const char *name : {"a.pdf", "b.pdf", "c.pdf"})
        Input(name, PlainPdf(1));
    ASSERT_EQ(signer.Start(WriteTemplate({{1, 1, {100, 100, 213, 213}, kSeal}}), input, output), "");
    signer.Tick();
    signer.Stop();
    signer.Tick();
    EXPECT_THAT(observer.summaries,
                ElementsAre("正在签章第1个文件：a.pdf", "模板签章中断：1个文件签章成功，0个文件签章失败！"));
    EXPECT_THAT(observer.ended, ElementsAre(false));
    EXPECT_EQ(FilesIn(output), (std::set<std::string>{"a.pdf"}));
}

// A model document is signed, an image is added, a template is built from it both by the core and
// by the viewer, and the template is then applied to two other files.
TEST_F(BatchSigning, TemplateOfASignedModelPutsTheSameSealsOnEveryFile)
{
    const std::filesystem::path pictures = dir.path() / "pictures", templates = dir.path() / "templates";
    std::filesystem::create_directory(pictures);
    std::filesystem::create_directory(templates);
    // The picture's stem, img_1, is the annotation name given to the core below, and the template
    // refers to the file by that name.
    qel::test::write_png((pictures / "img_1.png").string(), 60, 30, {20, 20, 200});
    WriteBytes(dir.path() / "blank.pdf", PlainPdf(4));
    // {3,3} places a whole seal on page 3, and {2,4} places slices over pages 2 to 4; that makes 1
    // + 3 = 4 signatures, as checked below.
    SignWithCore(seals, dir.path() / "blank.pdf", dir.path() / "model.pdf",
                 {{3, 3, {100, 200, 213, 313}}, {2, 4, {500, 100, 613, 213}}});
    {
        // Each document lives in its own block, so it goes out of scope before the file is opened
        // again or saved over.
        qel::coreface::CoreDocument model;
        ASSERT_EQ(model.open(dir.path() / "model.pdf"), 4);
        dllVelinMImageAdd(model.get(), 2, 300, 400, "img_1", (pictures / "img_1.png").c_str());
        ASSERT_EQ(dllVelinMSave(model.get(), (dir.path() / "model.pdf").c_str()), 1);
    }
    const std::vector<sign_info> expected = VerifiedSignatures(seals, dir.path() / "model.pdf");
    ASSERT_EQ(expected.size(), 4u);
    image_info expected_image = {};
    {
        qel::coreface::CoreDocument model;
        model.open(dir.path() / "model.pdf");
        // The call returns the image count, which is 1 here, and fills expected_image; with
        // nullptr, as further down, it only counts.
        ASSERT_EQ(dllVelinMImageList(model.get(), &expected_image), 1);
    }

    const std::filesystem::path path = templates / "model.template";
    {
        qel::coreface::CoreDocument model;
        model.open(dir.path() / "model.pdf");
        CoreTemplateSource source(model);
        CartoucheSealReader reader;
        // Writing the template copies each picture it names next to the template, as the byte
        // comparison after this block checks.
        const TemplateWrite written = WriteSigningTemplate(source, reader, pictures, path);
        EXPECT_TRUE(written.written);
        EXPECT_TRUE(written.missingPictures.empty());
        EXPECT_TRUE(written.leftOut.empty());
    }
    EXPECT_EQ(ReadBytes(templates / "img_1.png"), ReadBytes(pictures / "img_1.png"));
    {
        // The view makes the same template from the viewer core.
        viewer_session *viewer = VelinDllInit("BatchSigning");
        ASSERT_EQ(VelinDllOpen(viewer, nullptr, (dir.path() / "model.pdf").c_str()), 0);
        ViewerTemplateSource source(viewer);
        CartoucheSealReader reader;
        EXPECT_TRUE(WriteSigningTemplate(source, reader, pictures, dir.path() / "viewer.template").written);
        VelinDllClose(viewer);
        VelinDllExit(&viewer);
        // The core and the viewer must produce byte-identical templates from the same model.
        EXPECT_EQ(ReadBytes(dir.path() / "viewer.template"), ReadBytes(path));
    }
    // The unlock check accepts any name here, because only the template's contents are under test.
    const LoadedTemplate loaded = LoadTemplate(path, [](std::string_view) { return true; });
    ASSERT_EQ(loaded.error, TemplateError::none);
    ASSERT_EQ(loaded.entries.seals.size(), 2u);
    EXPECT_EQ(loaded.entries.seals[0].page, 3);
    EXPECT_EQ(loaded.entries.seals[0].pageTo, 3);
    // The four signatures give two entries: the whole seal on page 3 and a single entry for pages
    // 2 to 4 rebuilt from its three slices.
    EXPECT_EQ(loaded.entries.seals[1].page, 2);
    EXPECT_EQ(loaded.entries.seals[1].pageTo, 4);
    // Although each slice is cut at the page edge, the entry gets back the full seal width of 113
    // points.
    EXPECT_EQ(loaded.entries.seals[1].rc[2] - loaded.entries.seals[1].rc[0], SoftKeySeals::kSealPoints);
    ASSERT_EQ(loaded.entries.annots.size(), 1u);
    EXPECT_EQ(loaded.entries.annots[0].page, 2);
    EXPECT_EQ(loaded.entries.annots[0].file, "img_1.png");

    Input("a.pdf", PlainPdf(4));
    // A 5-page file still takes the pages 2 to 4 entry, with nothing placed on page 5, so both
    // files end up with the model's four signatures.
    Input("b.pdf", PlainPdf(5));
    Run(path);
    EXPECT_EQ(observer.LastSummary(), "模板签章完成：2个文件签章成功，0个文件签章失败！");
    for (const char *name : {"a.pdf", "b.pdf"}) {
        const std::vector<sign_info> signatures = VerifiedSignatures(seals, output / name);
        ASSERT_EQ(signatures.size(), expected.size()) << name;
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(signatures[i].page, expected[i].page) << name << " " << i;
            const velinm_rect a = signatures[i].rect, b = expected[i].rect;
            // The rectangles are compared for exact equality, so the signed files get the model's
            // placement unchanged.
            EXPECT_TRUE(a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1) << name << " " << i;
        }
        EXPECT_EQ(SignaturesOpenSslAccepts(ReadBytes(output / name), seals.World().signerKey), 4u) << name;
        qel::coreface::CoreDocument signed_file;
        signed_file.open(output / name);
        ASSERT_EQ(dllVelinMImageList(signed_file.get(), nullptr), 1) << name;
        image_info image = {};
        dllVelinMImageList(signed_file.get(), &image);
        // The image_info page is 1 where the template's annotation says page 2, the same offset
        // seen between template pages and sign_info pages.
        EXPECT_EQ(image.page, 1);
        EXPECT_EQ(image.pixel_rect.x0, expected_image.pixel_rect.x0);
        EXPECT_EQ(image.pixel_rect.y1, expected_image.pixel_rect.y1);
        EXPECT_STREQ(image.name, "img_1");
    }
}

} // namespace
} // namespace qel::desktop::test
