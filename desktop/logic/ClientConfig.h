// The JSON configuration file beside the program ("VelinMSignTool.cfg").
#ifndef QEL_DESKTOP_CLIENT_CONFIG_H
#define QEL_DESKTOP_CLIENT_CONFIG_H

#include <filesystem>

namespace desktop {

// "verify_cap": whether the certificate dialog offers the seal-registry
// query. Only the first 1,000 bytes of the file are read, carriage returns
// count as blanks; a missing file, a file that does not parse and a missing
// key all mean true: only an explicit false hides the query.
bool ReadVerifyCap(const std::filesystem::path &file);

} // namespace desktop

#endif
