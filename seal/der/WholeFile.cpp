/*
 * Reads small regular files whole into a buffer with a zero byte after the data, and reports the
 * size and identity (device, inode, size, modification time) of a path. RegularFile opens the path
 * once and records an identity only when fstat shows a regular file, so its size stays -1 for
 * anything else. FileSize and ReadWholeFile both take their size from that one descriptor.
 * IdentityOf uses stat on the path instead and opens nothing.
 */
#include "WholeFile.h"

#include <cerrno>
#include <new>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qel::seal {

namespace {

// Owns a descriptor opened on a regular file. O_NONBLOCK keeps the open
// itself from waiting on a FIFO, which is then refused like any non-file.
class RegularFile {
public:
    explicit RegularFile(const char *path)
    {
        if (!path)
            return;
        // O_CLOEXEC keeps the descriptor out of child processes, and O_NOCTTY keeps a terminal
        // from becoming the controlling terminal.
        fd_ = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        struct stat st;
        // A directory or device stays open but keeps the default identity (size -1), and the
        // destructor closes it all the same.
        if (fd_ >= 0 && ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode))
            identity_ = Identity(st);
    }
    ~RegularFile()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    RegularFile(const RegularFile &) = delete;
    RegularFile &operator=(const RegularFile &) = delete;

    int fd() const { return fd_; }
    long long size() const { return identity_.size; } // -1 unless a regular file is open
    const FileIdentity &identity() const { return identity_; }

    // IdentityOf builds its identity the same way, so the identity of an unchanged file compares
    // equal whichever function produced it.
    static FileIdentity Identity(const struct stat &st) { return {st.st_dev, st.st_ino, st.st_size, st.st_mtim}; }

private:
    int fd_ = -1;
    FileIdentity identity_;
};

} // namespace

FileIdentity IdentityOf(const char *path)
{
    struct stat st;
    return path && ::stat(path, &st) == 0 && S_ISREG(st.st_mode) ? RegularFile::Identity(st) : FileIdentity();
}

long long FileSize(const char *path)
{
    return RegularFile(path).size();
}

std::unique_ptr<unsigned char[]> ReadWholeFile(const char *path, size_t &length, size_t maxSize, FileIdentity *identity)
{
    length = 0;
    RegularFile file(path);
    // The -1 of a non-file and an empty file both fail here before the cast. With the default
    // maximum of 16u << 20 = 16,777,216 bytes, a 17 MiB file also returns null.
    if (file.size() <= 0 || static_cast<unsigned long long>(file.size()) > maxSize)
        return nullptr;
    const size_t size = static_cast<size_t>(file.size());
    // The extra byte holds the terminating zero. A failed allocation returns null rather than
    // throwing.
    std::unique_ptr<unsigned char[]> data(new (std::nothrow) unsigned char[size + 1]);
    if (!data)
        return nullptr;
    size_t done = 0;
    // Reads only up to the size fstat gave at open, so a file that grew since then is cut at that
    // size.
    while (done < size) {
        const ssize_t n = ::read(file.fd(), data.get() + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return nullptr; // the file shrank or cannot be read
        done += static_cast<size_t>(n);
    }
    data[size] = 0;
    length = size;
    // The identity is the one taken at open, not after the read.
    if (identity)
        *identity = file.identity();
    return data;
}

} // namespace qel::seal
