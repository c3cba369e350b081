#include "named_mutex.h"
#include "plain_name.h"
#include "runtime_dir.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace qel::platform {

NamedMutex::NamedMutex(std::string name) : name_(std::move(name))
{
	if (std::optional<std::filesystem::path> folder = runtime_dir())
		take(*folder);
}

NamedMutex::NamedMutex(const std::filesystem::path &folder, std::string name) : name_(std::move(name))
{
	take(folder);
}

void NamedMutex::take(const std::filesystem::path &folder)
{
	if (!is_plain_name(name_))
		return;
	std::filesystem::path path = folder / (name_ + ".lock");
	// The lock file stays behind: removing it would let a later locker take a
	// different inode than a waiting one.
	int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
	if (fd < 0)
		return;
	if (flock(fd, LOCK_EX | LOCK_NB) == 0)
	{
		fd_ = fd;
		status_ = Status::acquired;
		return;
	}
	if (errno == EWOULDBLOCK)
		status_ = Status::already_held;
	close(fd);
}

NamedMutex::~NamedMutex()
{
	if (fd_ >= 0)
		close(fd_);
}

} // namespace qel::platform
