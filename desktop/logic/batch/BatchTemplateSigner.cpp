/*
 * Signs every PDF of a folder with the seals and pictures of a loaded template, writing each
 * result to the output folder under the same name. Start checks the template, whose seals must be
 * unlocked, and both folders before the run begins. For each file, a hybrid-reference PDF is first
 * saved whole to a scratch copy beside the output and that copy is signed; the page count is
 * checked against the template, each seal is signed with a block from BatchKeys, pictures are
 * added, and the document is saved. When a file cannot be read or is too short, the observer
 * decides whether the run goes on.
 */
#include "BatchTemplateSigner.h"

#include "coreface/CoreDocument.h"
#include "core/include/pdf_trailer.h"
#include "platform/files/replace_file.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <system_error>

namespace qel::desktop {

namespace {

// The template's rectangles are given to page_pixels with this dpi to turn them into the page's
// pixel rectangle.
constexpr int kTemplateDpi = 72;

// A file of ours beside the output, removed with the object; its name is
// not one a save's clean-up takes.
class ScratchFile {
public:
    ~ScratchFile()
    {
        // Only a path that CreateBeside filled is removed, so an unused ScratchFile deletes
        // nothing.
        if (!path_.empty())
            std::remove(path_.c_str());
    }
    bool CreateBeside(const std::filesystem::path &target)
    {
        char temp[4096];
        // On failure path_ stays empty, so the destructor has nothing to remove.
        if (create_temp_beside(target.c_str(), temp, sizeof temp) != 0)
            return false;
        path_ = temp;
        return true;
    }
    const std::filesystem::path &Path() const { return path_; }

private:
    std::filesystem::path path_;
};

bool IsFolder(const std::filesystem::path &path)
{
    std::error_code error;
    // The error_code form keeps a missing or unreadable path from throwing; it simply counts as no
    // folder.
    return !path.empty() && std::filesystem::is_directory(path, error);
}

} // namespace

std::string TemplateFieldName(int index)
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    // The index is padded to three digits and followed by the local date and time and the
    // milliseconds, so each seal of one file gets its own field name.
    return Format("sf_%03d_%04d%02d%02d%02d%02d%02d_%03d", index, local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                  local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(millis));
}

BatchTemplateSigner::BatchTemplateSigner(BatchKeys &keys, BatchObserver &observer)
    : BatchRun(observer, {"正在签章第%d个文件：%s", "模板签章完成：%d个文件签章成功，%d个文件签章失败！",
                          "模板签章中断：%d个文件签章成功，%d个文件签章失败！"}),
      keys_(keys)
{
}

std::string BatchTemplateSigner::Start(const std::filesystem::path &template_path, const std::filesystem::path &input,
                                       const std::filesystem::path &output)
{
    LoadedTemplate loaded =
        LoadTemplate(template_path, [this](std::string_view name) { return keys_.IsUnlocked(name); });
    if (loaded.error != TemplateError::none)
        return TemplateErrorText(loaded.error);
    if (!IsFolder(input))
        return "输入路径不存在！";
    if (!IsFolder(output))
        return "输出路径不存在！";
    std::error_code error;
    // Same folder is refused, since each output would take the input's own file name and path.
    if (std::filesystem::equivalent(input, output, error))
        return "输出路径不能与输入路径相同！";
    // The template and folders are stored only after every check passes, so a refused Start leaves
    // the previous state as it was.
    template_ = std::move(loaded.entries);
    templateFolder_ = template_path.parent_path();
    output_ = output;
    Begin(input);
    return {};
}

void BatchTemplateSigner::Release()
{
    // The template's entries go when the run ends; Start loads them again for the next run.
    template_ = {};
}

BatchRun::FileResult BatchTemplateSigner::ProcessFile(const std::filesystem::path &file)
{
    return SignFile(file, output_ / file.filename());
}

BatchRun::FileResult BatchTemplateSigner::CannotOpen(const std::filesystem::path &input)
{
    observer_.Step("文件读取失败......");
    // Yes marks only this file as failed and the run goes on; No stops the run.
    return observer_.Continue(Format("打开文件(%s)失败，\n无法使用模板签章，是否继续自动化签章？", input.c_str()))
               ? kFailed
               : kStopRun;
}

BatchRun::FileResult BatchTemplateSigner::SignFile(const std::filesystem::path &input,
                                                   const std::filesystem::path &output)
{
    observer_.Step("读取文件......");
    // Negative means the file could not be read, 1 that it has a hybrid trailer; any other value
    // is signed as it is.
    const int hybrid = qel_pdf_file_has_hybrid_trailer(input.c_str());
    if (hybrid < 0)
        return CannotOpen(input);

    // A hybrid-reference file is written out whole first, beside the
    // output, and that copy is signed.
    ScratchFile normalised;
    std::filesystem::path source = input;
    if (hybrid == 1) {
        observer_.Step("文件标准化处理......");
        // Its own session, gone at the end of this block, before the copy is opened again below.
        qel::coreface::CoreDocument session;
        if (session.open(input) < 1)
            return CannotOpen(input);
        // The copy is made in the output folder and is removed when this method returns, whatever
        // the result.
        if (!normalised.CreateBeside(output) ||
            session.save(normalised.Path(), qel::coreface::SaveHow::whole) != qel::coreface::SaveResult::saved) {
            observer_.Step("退出本文件签章！");
            return kFailed;
        }
        source = normalised.Path();
    }

    qel::coreface::CoreDocument session;
    const int pages = session.open(source);
    if (pages < 1)
        return CannotOpen(input);
    observer_.Step("匹配模板......");
    for (const TemplateSeal &seal : template_.seals) {
        // Both the first and the last page of each seal must exist in the file.
        if (pages < seal.page || pages < seal.pageTo) {
            const bool go_on =
                observer_.Continue(Format("文件(%s)页数不足，无法使用本模板签章，是否继续自动化签章？", input.c_str()));
            observer_.Step("退出本文件签章！");
            return go_on ? kFailed : kStopRun;
        }
    }

    observer_.Step("签章......");
    // The core signs PDF seals when the document is saved: every block
    // stays until then.
    std::vector<BatchSeal> used;
    if (!SignSeals(session, used))
        return kFailed;
    for (const TemplateAnnot &annot : template_.annots) {
        const std::filesystem::path picture = templateFolder_ / annot.file;
        // The picture is placed at the centre of the annotation's rectangle on its page.
        session.add_image(annot.page, (annot.rc[0] + annot.rc[2]) / 2, (annot.rc[1] + annot.rc[3]) / 2, annot.name,
                          picture);
    }

    observer_.Step("保存......");
    if (session.save(output) != qel::coreface::SaveResult::saved) {
        observer_.Step("保存失败，退出本文件签章！");
        return kFailed;
    }
    observer_.Step("模板签章完成！");
    return kDone;
}

bool BatchTemplateSigner::SignSeals(qel::coreface::CoreDocument &session, std::vector<BatchSeal> &used)
{
    // Counting from 1 makes field names start at "sf_001".
    int index = 0;
    for (const TemplateSeal &entry : template_.seals) {
        ++index;
        std::optional<BatchSeal> seal = keys_.Seal(entry.sealName);
        // Stays -1 when the seal is missing or has no block, so that is handled as a signing
        // failure.
        int result = -1;
        if (seal && seal->block) {
            const std::string field = TemplateFieldName(index);
            const velinm_rect rect =
                session.page_pixels(entry.page,
                                    {static_cast<float>(entry.rc[0]), static_cast<float>(entry.rc[1]),
                                     static_cast<float>(entry.rc[2]), static_cast<float>(entry.rc[3])},
                                    kTemplateDpi);
            signer_params &params = seal->block->Params();
            // A pageTo below page signs only the single page.
            result = session.sign(params, seal->picture, entry.page, std::max(entry.page, entry.pageTo), rect, field);
        }
        if (result != 0) {
            observer_.Step(Format("印章(%s)签章失败，退出本文件签章！", entry.sealName.c_str()));
            return false;
        }
        // Reached only when sign returned 0, which needs the seal to exist; moving it into used
        // keeps its block alive until the save.
        used.push_back(std::move(*seal));
    }
    return true;
}

} // namespace qel::desktop
