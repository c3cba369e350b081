// "qelSignTool.cfg": the maker's home page that the about box shows and the
// address of the update description.
#ifndef QEL_DESKTOP_SEAL_TOOL_CONFIG_H
#define QEL_DESKTOP_SEAL_TOOL_CONFIG_H

#include <filesystem>
#include <string>

namespace qel::desktop {

struct SealToolConfig {
    std::string companyUrl;    // "company_url"
    std::string newVersionUrl; // "new_version_url"
};

// The built-in values (build settings).
SealToolConfig DefaultSealToolConfig();

// The file's texts over the built-in values; a missing file, a file that
// does not parse and a missing or non-text key keep them.
SealToolConfig ReadSealToolConfig(const std::filesystem::path &file);

} // namespace qel::desktop

#endif
