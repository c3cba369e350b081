// The folder of trust-root certificate files: "ca" beside the executable,
// or a folder set inside the process (tests). Not part of any exported
// interface.
#ifndef QEL_SEAL_TRUST_FOLDER_H
#define QEL_SEAL_TRUST_FOLDER_H

#include <string>

namespace qel::seal {

// Largest trust-root file that is read.
inline constexpr size_t TRUST_FILE_MAX_SIZE = 64u << 10;

// The folder with a trailing '/', or empty when the executable's folder
// cannot be found.
std::string TrustFolder();

// Replaces the folder; an empty text goes back to "ca" beside the executable.
void SetTrustFolder(const std::string &folder);

} // namespace qel::seal

#endif
