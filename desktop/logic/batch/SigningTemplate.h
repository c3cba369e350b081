// Signing templates: where the seals and image annotations of a model
// document sit, as a JSON file with the annotation pictures beside it.
#ifndef QEL_DESKTOP_SIGNING_TEMPLATE_H
#define QEL_DESKTOP_SIGNING_TEMPLATE_H

#include "wire/Json.h"

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel::desktop {

// One seal: on page "page" alone, or across pages "page" to "pageTo"
// (1-based); "rc" in page units, for a seal across pages the box of the
// whole seal on its first page.
struct TemplateSeal {
    int page = 1;
    int pageTo = 1;
    std::array<int, 4> rc = {};
    std::string sealName;
    bool operator==(const TemplateSeal &) const = default;
};

// One image annotation: "rc" in pixels of a 72-dpi page image, "file" the
// picture's name in the template's folder.
struct TemplateAnnot {
    int page = 1;
    std::array<int, 4> rc = {};
    std::string name;
    std::string file;
    bool operator==(const TemplateAnnot &) const = default;
};

struct SigningTemplate {
    std::vector<TemplateSeal> seals;   // "list"
    std::vector<TemplateAnnot> annots; // "annot"
};

// {"list": [...], "annot": [...]} with the keys in the file's order.
qel::wire::Json TemplateJson(const SigningTemplate &entries);

// A name that stays inside the folder it is joined to: no separator, not
// "." or "..", not empty.
bool IsPlainFileName(std::string_view name);

enum class TemplateError {
    none = 0,
    missing = -1,    // the file cannot be read
    invalid = -2,    // not JSON, or not a template
    notUnlocked = -3 // a seal of the list is not unlocked
};

// The message shown for an error; empty for none.
std::string TemplateErrorText(TemplateError error);

struct LoadedTemplate {
    TemplateError error = TemplateError::none;
    SigningTemplate entries;
};

// Reads a template. It needs a "list" of at least one seal, each with a
// string "sealName", whole numbers "page" and "pageTo" from 1 and an "rc" of
// four numbers; every seal name must be unlocked (is_unlocked). Annotations
// without "name", "page", "rc" or "file" are passed over; a "file" that is
// not a plain file name makes the template invalid, so no template can
// reach a picture outside its folder.
LoadedTemplate LoadTemplate(const std::filesystem::path &path,
                            const std::function<bool(std::string_view seal_name)> &is_unlocked);

} // namespace qel::desktop

#endif
