/*
 * Verifies every signature of each file a batch run hands it and writes one JSON result per input
 * into the output folder. Start checks both folders, stores the output folder and calls Begin. For
 * each file, the base run calls ProcessFile, which maps the input to its result path and calls
 * VerifyFile. VerifyFile opens the file in a core session, checks each signature with the
 * verification key block from keys_, and writes the outcomes through WriteJsonFile. It sends
 * progress text to the observer at each step.
 */
#include "BatchVerifier.h"

#include "coreface/CoreDocument.h"
#include "wire/Json.h"
#include "JsonFile.h"
#include "core/include/dllVelinM.h"

#include <cstring>
#include <system_error>
#include <vector>

namespace qel::desktop {

BatchVerifier::BatchVerifier(BatchKeys &keys, BatchObserver &observer)
    : BatchRun(observer, {"正在验章第%d个文件：%s", "自动化验章完成：%d个文件验章成功，%d个文件验章失败！",
                          "自动化验章中断：%d个文件验章成功，%d个文件验章失败！"}),
      keys_(keys)
{
}

std::string BatchVerifier::Start(const std::filesystem::path &input, const std::filesystem::path &output)
{
    std::error_code error;
    // The error_code overload keeps a filesystem error from throwing, so a path that cannot be
    // examined is reported as missing.
    if (input.empty() || !std::filesystem::is_directory(input, error))
        return "输入路径不存在！";
    if (output.empty() || !std::filesystem::is_directory(output, error))
        return "输出路径不存在！";
    // Stored before Begin, because ProcessFile joins every result path to it.
    output_ = output;
    Begin(input);
    return {};
}

std::filesystem::path BatchVerifier::ResultPath(const std::filesystem::path &output, const std::filesystem::path &input)
{
    // Example: output "/out" and input "/in/a.b.pdf" give stem "a.b", so the result is
    // "/out/a.b.json".
    return output / (input.stem().string() + ".json");
}

BatchRun::FileResult BatchVerifier::ProcessFile(const std::filesystem::path &file)
{
    return VerifyFile(file, ResultPath(output_, file));
}

BatchRun::FileResult BatchVerifier::VerifyFile(const std::filesystem::path &input, const std::filesystem::path &result)
{
    observer_.Step("正在读取文件......");
    qel::coreface::CoreDocument session;
    // open reports failure with a value below 1.
    if (session.open(input) < 1) {
        observer_.Step("文件读取失败......");
        return kFailed;
    }
    auto records = session.signatures();
    if (records.empty()) {
        observer_.Step("文件中没有签章！");
        return kFailed;
    }

    qel::wire::Json root(cJSON_CreateObject());
    cJSON *list = cJSON_AddArrayToObject(root.get(), "list");
    // One key block serves every signature of this file, and the unique_ptr releases it on each
    // return path.
    const std::unique_ptr<BatchBlock> block = keys_.Verification();
    for (auto &[name, record] : records) {
        observer_.Step("开始验章......");
        // A signature whose verify call fails gets no entry at all, so a file can still count as
        // done with a shorter or empty list.
        if (session.verify(SIGNER_METHOD_SM2SM3, &block->Params(), name, record.verify) != 0)
            continue;
        cJSON *item = cJSON_CreateObject();
        cJSON_AddStringToObject(item, "sname", name.c_str());
        // A digest_result of zero maps to 1, and any other value maps to 0.
        cJSON_AddNumberToObject(item, "verify", record.verify.digest_result == 0 ? 1 : 0);
        cJSON_AddItemToArray(list, item);
    }

    observer_.Step("开始保存验章结果......");
    // Nothing is written until every signature has been tried, so a failure here leaves no new
    // result file.
    if (!WriteJsonFile(*root, result)) {
        observer_.Step("验章结果保存失败！");
        return kFailed;
    }
    observer_.Step("验章结果输出完成！");
    return kDone;
}

} // namespace qel::desktop
