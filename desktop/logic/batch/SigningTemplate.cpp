/*
 * Converts signing templates between the SigningTemplate structs and their JSON form. TemplateJson
 * builds the "list" and "annot" arrays for writing. LoadTemplate reads and parses the file,
 * validates each seal through SealOf, and checks each annotation in its own loop. Only after that
 * does it ask the caller's is_unlocked about every seal name. Numbers pass through IntOf, which
 * rejects anything an int cannot hold, and PageOf, which also demands whole numbers from 1.
 */
#include "SigningTemplate.h"

#include "JsonFile.h"

#include <climits>
#include <cmath>
#include <fstream>
#include <iterator>

namespace qel::desktop {

namespace {

cJSON *RectJson(const std::array<int, 4> &rc)
{
    // The four values are written in stored order, which is the same order RectOf reads them back.
    return cJSON_CreateIntArray(rc.data(), static_cast<int>(rc.size()));
}

// A number that an int holds after truncation toward zero.
std::optional<int> IntOf(const cJSON *item)
{
    // cJSON_IsNumber also rejects a null item, so a missing array member fails. Infinity and NaN
    // are refused before the range test, since casting them to int is undefined.
    if (!cJSON_IsNumber(item) || !std::isfinite(item->valuedouble))
        return std::nullopt;
    const double value = std::trunc(item->valuedouble);
    // Example: 2147483647.9 truncates to 2147483647 and passes, while -2147483649.0 is out of
    // range and fails.
    if (value < INT_MIN || value > INT_MAX)
        return std::nullopt;
    return static_cast<int>(value);
}

std::optional<std::array<int, 4>> RectOf(const cJSON *item)
{
    if (!cJSON_IsArray(item) || cJSON_GetArraySize(item) != 4)
        return std::nullopt;
    std::array<int, 4> rc;
    for (int i = 0; i < 4; ++i) {
        const auto value = IntOf(cJSON_GetArrayItem(item, i));
        if (!value)
            return std::nullopt;
        rc[static_cast<size_t>(i)] = *value;
    }
    return rc;
}

std::optional<int> PageOf(const cJSON *object, const char *key)
{
    const cJSON *item = cJSON_GetObjectItemCaseSensitive(object, key);
    // Unlike a rect value, a page must already be whole: 2.5 is rejected here, where IntOf alone
    // would truncate it to 2. Zero and negative pages fail the test below.
    if (!cJSON_IsNumber(item) || item->valuedouble != std::trunc(item->valuedouble))
        return std::nullopt;
    const auto page = IntOf(item);
    return page && *page >= 1 ? page : std::nullopt;
}

const cJSON *Member(const cJSON *object, const char *key)
{
    return cJSON_GetObjectItemCaseSensitive(object, key);
}

std::optional<TemplateSeal> SealOf(const cJSON *item)
{
    const cJSON *name = Member(item, "sealName");
    const auto page = PageOf(item, "page");
    const auto pageTo = PageOf(item, "pageTo");
    const auto rc = RectOf(Member(item, "rc"));
    // All four members are parsed before this single test, and one bad member voids the seal,
    // which makes LoadTemplate reject the whole template.
    if (!cJSON_IsString(name) || !page || !pageTo || !rc)
        return std::nullopt;
    return TemplateSeal{*page, *pageTo, *rc, name->valuestring};
}

} // namespace

qel::wire::Json TemplateJson(const SigningTemplate &entries)
{
    qel::wire::Json root(cJSON_CreateObject());
    cJSON *list = cJSON_AddArrayToObject(root.get(), "list");
    for (const TemplateSeal &seal : entries.seals) {
        cJSON *item = cJSON_CreateObject();
        cJSON_AddNumberToObject(item, "page", seal.page);
        cJSON_AddNumberToObject(item, "pageTo", seal.pageTo);
        cJSON_AddItemToObject(item, "rc", RectJson(seal.rc));
        cJSON_AddStringToObject(item, "sealName", seal.sealName.c_str());
        cJSON_AddItemToArray(list, item);
    }
    cJSON *annots = cJSON_AddArrayToObject(root.get(), "annot");
    for (const TemplateAnnot &annot : entries.annots) {
        cJSON *item = cJSON_CreateObject();
        cJSON_AddNumberToObject(item, "page", annot.page);
        cJSON_AddItemToObject(item, "rc", RectJson(annot.rc));
        cJSON_AddStringToObject(item, "name", annot.name.c_str());
        cJSON_AddStringToObject(item, "file", annot.file.c_str());
        cJSON_AddItemToArray(annots, item);
    }
    return root;
}

// Example: "a/b.png" and ".." are refused, while "..png" passes because only the exact names "."
// and ".." are excluded.
bool IsPlainFileName(std::string_view name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\\') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

std::string TemplateErrorText(TemplateError error)
{
    switch (error) {
    case TemplateError::none:
        return {};
    case TemplateError::missing:
        return "签章模板文件不存在！";
    case TemplateError::invalid:
        return "不是有效的签章模板文件！";
    case TemplateError::notUnlocked:
        return "模板文件中含有未授权的电子印章,无法使用！";
    }
    // Reached only for a value outside the enumerators.
    return {};
}

LoadedTemplate LoadTemplate(const std::filesystem::path &path,
                            const std::function<bool(std::string_view seal_name)> &is_unlocked)
{
    std::ifstream in(path, std::ios::binary);
    std::error_code error;
    // An input stream may open a directory, so a directory is checked separately; both cases are
    // reported as missing.
    if (!in || std::filesystem::is_directory(path, error))
        return {TemplateError::missing, {}};
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A parse failure leaves root null, the lookup then finds no list, and the result is invalid.
    const qel::wire::Json root(cJSON_ParseWithLength(text.data(), text.size()));
    const cJSON *list = Member(root.get(), "list");
    // An empty list is rejected just like a missing one.
    if (!cJSON_IsArray(list) || cJSON_GetArraySize(list) < 1)
        return {TemplateError::invalid, {}};
    LoadedTemplate loaded;
    const cJSON *item = nullptr;
    cJSON_ArrayForEach(item, list) {
        const auto seal = SealOf(item);
        if (!seal)
            return {TemplateError::invalid, {}};
        loaded.entries.seals.push_back(*seal);
    }
    // A missing "annot" member gives no annotations and is not an error.
    cJSON_ArrayForEach(item, Member(root.get(), "annot")) {
        const cJSON *name = Member(item, "name");
        const cJSON *file = Member(item, "file");
        const auto page = PageOf(item, "page");
        const auto rc = RectOf(Member(item, "rc"));
        if (!cJSON_IsString(name) || !cJSON_IsString(file) || !page || !rc)
            continue;
        // This runs after the member tests, so an entry without a string "file" is skipped before
        // its name is examined.
        if (!IsPlainFileName(file->valuestring))
            return {TemplateError::invalid, {}};
        loaded.entries.annots.push_back({*page, *rc, name->valuestring, file->valuestring});
    }
    // Locks are checked only after the whole file has parsed, so a malformed template reports
    // invalid even if its seals are locked. The first locked seal ends the load.
    for (const TemplateSeal &seal : loaded.entries.seals) {
        if (!is_unlocked(seal.sealName))
            return {TemplateError::notUnlocked, {}};
    }
    return loaded;
}

} // namespace qel::desktop
