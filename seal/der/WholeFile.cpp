#include "WholeFile.h"

#include <cerrno>
#include <new>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace seal {

namespace {

// Owns a descriptor opened on a regular file. O_NONBLOCK keeps the open
// itself from waiting on a FIFO, which is then refused like any non-file.
class RegularFile {
public:
    explicit RegularFile(const char* path)
    {
        if (!path)
            return;
        fd_ = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        struct stat st;
        if (fd_ >= 0 && ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode))
            size_ = st.st_size;
    }
    ~RegularFile()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;

    int fd() const { return fd_; }
    long long size() const { return size_; } // -1 unless a regular file is open

private:
    int fd_ = -1;
    long long size_ = -1;
};

} // namespace

long long FileSize(const char* path)
{
    return RegularFile(path).size();
}

std::unique_ptr<unsigned char[]> ReadWholeFile(const char* path, size_t& length, size_t maxSize)
{
    length = 0;
    RegularFile file(path);
    if (file.size() <= 0 || static_cast<unsigned long long>(file.size()) > maxSize)
        return nullptr;
    const size_t size = static_cast<size_t>(file.size());
    std::unique_ptr<unsigned char[]> data(new (std::nothrow) unsigned char[size + 1]);
    if (!data)
        return nullptr;
    size_t done = 0;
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
    return data;
}

} // namespace seal
