// The JSON configuration files of the desktop programs ("VelinMSignTool.cfg"
// and its siblings).
#ifndef QEL_DESKTOP_CLIENT_CONFIG_H
#define QEL_DESKTOP_CLIENT_CONFIG_H

#include "wire/Json.h"

#include <filesystem>

namespace qel::desktop {

// The file's JSON. Only its first 1,000 bytes are read and carriage returns
// count as blanks; null when the file is missing or does not parse.
qel::wire::Json ReadConfigJson(const std::filesystem::path &file);

// "verify_cap": whether the certificate dialog offers the seal-registry
// query. A missing file, a file that does not parse and a missing key all
// mean true: only an explicit false hides the query.
bool ReadVerifyCap(const std::filesystem::path &file);

} // namespace qel::desktop

#endif
