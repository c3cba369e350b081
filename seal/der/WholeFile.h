// Reading small files (trust-root certificates and the like) whole.
#ifndef QEL_SEAL_WHOLE_FILE_H
#define QEL_SEAL_WHOLE_FILE_H

#include <cstddef>
#include <ctime>
#include <memory>

#include <sys/types.h>

namespace qel::seal {

// Largest file that ReadWholeFile takes.
inline constexpr size_t WHOLE_FILE_MAX_SIZE = 16u << 20;

// What tells one version of a file from another: a file replaced or
// written again differs in one of these.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    long long size = -1;
    timespec modified{};

    bool operator==(const FileIdentity &other) const
    {
        return device == other.device && inode == other.inode && size == other.size &&
               modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
    }
};

// The identity of the file a path names now; size -1 when there is none.
FileIdentity IdentityOf(const char *path);

// Size of a regular file in bytes; -1 when it cannot be opened or is not a
// regular file.
long long FileSize(const char *path);

// The bytes of a regular file of 1 to maxSize bytes followed by a zero, with
// length set to the file's size and identity (when given) to the identity of
// the file read; null (length 0) otherwise.
std::unique_ptr<unsigned char[]> ReadWholeFile(const char *path, size_t &length, size_t maxSize = WHOLE_FILE_MAX_SIZE,
                                               FileIdentity *identity = nullptr);

} // namespace qel::seal

#endif
