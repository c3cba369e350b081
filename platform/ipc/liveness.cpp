/*
 * Keeps a per-name heartbeat file that holds one 8-byte CLOCK_BOOTTIME stamp, in nanoseconds, at
 * offset 0. LivenessBeat creates the file and rewrites the stamp in place. liveness_age reads the
 * stamp back and subtracts it from the current boot time. Both sides find the path through
 * beat_file, so a name that is not plain, or a runtime folder that cannot be used, leaves no file
 * at all.
 */
#include "liveness.h"

#include "plain_name.h"
#include "runtime_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>

namespace qel::platform {

namespace {

using namespace std::chrono_literals;

std::chrono::nanoseconds boot_time()
{
	timespec now{};
	clock_gettime(CLOCK_BOOTTIME, &now);
	return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

std::optional<std::filesystem::path> beat_file(const std::string &name)
{
	if (!is_plain_name(name))
		return std::nullopt;
	const auto folder = runtime_dir();
	if (!folder)
		return std::nullopt;
	return *folder / (name + ".alive");
}

} // namespace

LivenessBeat::LivenessBeat(const std::string &name)
{
	if (const auto file = beat_file(name))
		fd_.reset(open(file->c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
	struct stat info
	{};
	// A path that opened but is not a regular file is let go, so later beats write nothing.
	if (fd_ && (fstat(fd_.get(), &info) != 0 || !S_ISREG(info.st_mode)))
		fd_.reset();
	write_now();
}

void LivenessBeat::beat()
{
	// Compares against the last stamp written, so a call 0.4 s after it writes nothing.
	if (boot_time() - last_ >= 1s)
		write_now();
}

void LivenessBeat::write_now()
{
	last_ = boot_time();
	const int64_t stamp = last_.count();
	// A beat that cannot be written looks like a hang to the watcher, which
	// then restarts the process: the right outcome for a broken runtime folder.
	if (fd_)
		(void)!pwrite(fd_.get(), &stamp, sizeof stamp, 0);
}

std::optional<std::chrono::milliseconds> liveness_age(const std::string &name)
{
	const auto file = beat_file(name);
	if (!file)
		return std::nullopt;
	const UniqueFd fd(open(file->c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
	struct stat info
	{};
	int64_t stamp = 0;
	// The owner check turns away a file left by another user. A short read also gives none, such
	// as a file created but not yet written.
	if (!fd || fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid() ||
		pread(fd.get(), &stamp, sizeof stamp, 0) != static_cast<ssize_t>(sizeof stamp))
		return std::nullopt;
	const auto age = boot_time() - std::chrono::nanoseconds(stamp);
	// A stamp ahead of now is clamped to zero age.
	return std::chrono::duration_cast<std::chrono::milliseconds>(age < 0ns ? 0ns : age);
}

} // namespace qel::platform
