// Trust-root files read once and kept while the path names the same file
// (device, inode, size and modification time): a file replaced or written
// again is read again, and so is one written less than a second before it
// was read. Shared by every thread for the life of the library.
#ifndef QEL_SEAL_TRUST_FILES_H
#define QEL_SEAL_TRUST_FILES_H

#include <cstddef>
#include <memory>
#include <string>

namespace qel::seal {

struct TrustFileBytes {
    std::unique_ptr<unsigned char[]> data;
    size_t length = 0;
};

// The bytes of the trust file at path (at most TRUST_FILE_MAX_SIZE), or null
// when it cannot be read.
std::shared_ptr<const TrustFileBytes> ReadTrustFile(const std::string &path);

} // namespace qel::seal

#endif
