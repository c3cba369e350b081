// Failures of the system's file calls on demand, for the tests of saving. A
// program that links this has open, openat, pread, pwrite, fsync, fdatasync,
// renameat, linkat and close replaced by versions that pass through to the
// system's, except that while a fault is armed the nth call of one kind, on
// any thread, fails with the error given (a close closes and then fails, as
// the system's does). The replacement is program-wide: give such tests a
// program of their own.
#pragma once

namespace qel::test {

enum class FileCall { open, read, write, fsync, fdatasync, rename, link, close };

const char *NameOf(FileCall call);

// Armed while it lives: the nth call of that kind from now on fails.
class FileFault {
public:
    FileFault(FileCall call, int nth, int error);
    ~FileFault();
    FileFault(const FileFault &) = delete;
    FileFault &operator=(const FileFault &) = delete;

    // Whether the failing call was made.
    bool Fired() const;
};

} // namespace qel::test
