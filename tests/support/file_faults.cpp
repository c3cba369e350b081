/*
 * Replaces the system's file calls with versions that find the real function through
 * dlsym(RTLD_NEXT) and pass their arguments on, unless FailNow picks the call to fail. A FileFault
 * writes the kind, the countdown and the error into atomics that every thread shares. Each
 * replaced call of that kind counts down, the one that reaches zero returns -1 with that errno,
 * and the destructor disarms. close alone calls through before deciding, so its descriptor is
 * released either way.
 */
#include "file_faults.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

namespace qel::test {
namespace {

// Set last by the constructor and checked first by FailNow, so a call that sees the fault armed
// also sees its kind, count and error.
std::atomic<bool> armed{false};
std::atomic<int> armed_call{-1};
std::atomic<int> remaining{0};
std::atomic<int> armed_error{0};
std::atomic<bool> fired{false};

// True for the call that is to fail; errno is then its error.
bool FailNow(FileCall call)
{
    if (!armed.load() || armed_call.load() != static_cast<int>(call))
        return false;
    // fetch_sub returns the count before this call, so only one call can see 1: with nth 2 the
    // first call leaves 1 and passes, the second leaves 0 and fails, and later ones go negative
    // and pass. An nth of 0 or less never fires.
    if (remaining.fetch_sub(1) != 1)
        return false;
    fired = true;
    errno = armed_error.load();
    return true;
}

template <class Function>
Function Next(const char *name)
{
    // RTLD_NEXT skips this object and finds the next definition in lookup order, which is the C
    // library's own.
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

mode_t ModeOf(int flags, va_list arguments)
{
    // The mode is read only when the flags promise one, because callers otherwise pass no third
    // argument. O_TMPFILE includes the O_DIRECTORY bit, so only the whole mask counts. The mode is
    // fetched as int because varargs promote it.
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
}

} // namespace

const char *NameOf(FileCall call)
{
    // Indexed by the enum's value, so this order must match FileCall.
    static const char *const names[] = {"open", "read", "write", "fsync", "fdatasync", "rename", "link", "close"};
    return names[static_cast<int>(call)];
}

FileFault::FileFault(FileCall call, int nth, int error)
{
    // Reset before arming so that Fired reports only this fault.
    fired = false;
    armed_call = static_cast<int>(call);
    remaining = nth;
    armed_error = error;
    armed = true;
}

FileFault::~FileFault()
{
    armed = false;
}

bool FileFault::Fired() const
{
    return fired.load();
}

} // namespace qel::test

using qel::test::FailNow;
using qel::test::FileCall;
using qel::test::ModeOf;
using qel::test::Next;

// The build hides symbols by default; these must reach the libraries' calls.
#define INTERPOSED __attribute__((visibility("default")))

extern "C" {

// The variadic mode is taken before the fault check and is always passed on; the real function
// ignores it when the flags do not create a file. The static real is resolved once, on the first
// call of each function.
#define PASS_OPEN(name, type, ...)                                                                                     \
    va_list arguments;                                                                                                 \
    va_start(arguments, flags);                                                                                        \
    const mode_t mode = ModeOf(flags, arguments);                                                                      \
    va_end(arguments);                                                                                                 \
    if (FailNow(FileCall::open))                                                                                       \
        return -1;                                                                                                     \
    static const auto real = Next<type>(name);                                                                         \
    return real(__VA_ARGS__, flags, mode)

INTERPOSED int open(const char *path, int flags, ...)
{
    PASS_OPEN("open", int (*)(const char *, int, ...), path);
}
INTERPOSED int open64(const char *path, int flags, ...)
{
    PASS_OPEN("open64", int (*)(const char *, int, ...), path);
}
INTERPOSED int openat(int folder, const char *path, int flags, ...)
{
    PASS_OPEN("openat", int (*)(int, const char *, int, ...), folder, path);
}
INTERPOSED int openat64(int folder, const char *path, int flags, ...)
{
    PASS_OPEN("openat64", int (*)(int, const char *, int, ...), folder, path);
}

#define PASS(call, name, type, ...)                                                                                    \
    if (FailNow(call))                                                                                                 \
        return -1;                                                                                                     \
    static const auto real = Next<type>(name);                                                                         \
    return real(__VA_ARGS__)

INTERPOSED ssize_t pread(int fd, void *buffer, size_t count, off_t offset)
{
    PASS(FileCall::read, "pread", ssize_t(*)(int, void *, size_t, off_t), fd, buffer, count, offset);
}
INTERPOSED ssize_t pread64(int fd, void *buffer, size_t count, off64_t offset)
{
    PASS(FileCall::read, "pread64", ssize_t(*)(int, void *, size_t, off64_t), fd, buffer, count, offset);
}
INTERPOSED ssize_t pwrite(int fd, const void *buffer, size_t count, off_t offset)
{
    PASS(FileCall::write, "pwrite", ssize_t(*)(int, const void *, size_t, off_t), fd, buffer, count, offset);
}
INTERPOSED ssize_t pwrite64(int fd, const void *buffer, size_t count, off64_t offset)
{
    PASS(FileCall::write, "pwrite64", ssize_t(*)(int, const void *, size_t, off64_t), fd, buffer, count, offset);
}
INTERPOSED int fsync(int fd)
{
    PASS(FileCall::fsync, "fsync", int (*)(int), fd);
}
INTERPOSED int fdatasync(int fd)
{
    PASS(FileCall::fdatasync, "fdatasync", int (*)(int), fd);
}
INTERPOSED int renameat(int from_folder, const char *from, int to_folder, const char *to)
{
    PASS(FileCall::rename, "renameat", int (*)(int, const char *, int, const char *), from_folder, from, to_folder, to);
}
INTERPOSED int linkat(int from_folder, const char *from, int to_folder, const char *to, int flags)
{
    PASS(FileCall::link, "linkat", int (*)(int, const char *, int, const char *, int), from_folder, from, to_folder, to,
         flags);
}

INTERPOSED int close(int fd)
{
    static const auto real = Next<int (*)(int)>("close");
    // The real close runs first so the descriptor is gone even when this call reports failure, and
    // the nth close is counted whatever the system returned.
    const int result = real(fd);
    return FailNow(FileCall::close) ? -1 : result;
}
}
