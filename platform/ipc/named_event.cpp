#include "named_event.h"
#include "plain_name.h"
#include "runtime_dir.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qel::platform {

namespace {

std::filesystem::path fifo_path(const std::filesystem::path &folder, const std::string &name)
{
	return folder / (name + ".event");
}

// The write end of the event's FIFO when a live owner reads it: opening a
// FIFO for writing without blocking fails (ENXIO) when it has no reader.
int open_live_fifo(const std::filesystem::path &folder, const std::string &name)
{
	if (!is_plain_name(name))
		return -1;
	int fd = open(fifo_path(folder, name).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
	if (fd < 0)
		return -1;
	struct stat st;
	if (fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode))
	{
		close(fd);
		return -1;
	}
	return fd;
}

} // namespace

NamedEvent::NamedEvent(std::string name) : name_(std::move(name))
{
	if (std::optional<std::filesystem::path> folder = runtime_dir())
		create(*folder);
}

NamedEvent::NamedEvent(const std::filesystem::path &folder, std::string name) : name_(std::move(name))
{
	create(folder);
}

void NamedEvent::create(const std::filesystem::path &folder)
{
	if (!is_plain_name(name_))
		return;
	owner_lock_.emplace(folder, name_ + ".event");
	if (owner_lock_->status() != NamedMutex::Status::acquired)
	{
		if (owner_lock_->status() == NamedMutex::Status::already_held)
			status_ = Status::already_exists;
		owner_lock_.reset();
		return;
	}
	// Whatever lies at the path now was left by a dead owner. The new FIFO
	// gets its reader before it appears under the name, so a live owner's
	// event never looks absent. Opened for reading and writing, it never
	// reports a hang-up when a tester closes its end.
	std::filesystem::path path = fifo_path(folder, name_);
	std::filesystem::path fresh = path;
	fresh += ".new";
	unlink(fresh.c_str());
	if (mkfifo(fresh.c_str(), 0600) != 0)
	{
		owner_lock_.reset();
		return;
	}
	fd_ = open(fresh.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
	if (fd_ < 0 || rename(fresh.c_str(), path.c_str()) != 0)
	{
		if (fd_ >= 0)
			close(fd_);
		fd_ = -1;
		unlink(fresh.c_str());
		owner_lock_.reset();
		return;
	}
	fifo_path_ = path;
	status_ = Status::created;
}

NamedEvent::~NamedEvent()
{
	if (fd_ < 0)
		return;
	// Still under the owner lock, so the FIFO removed is this owner's own.
	unlink(fifo_path_.c_str());
	close(fd_);
}

bool NamedEvent::is_set()
{
	if (!signalled_ && fd_ >= 0)
	{
		char bytes[64];
		signalled_ = read(fd_, bytes, sizeof bytes) > 0;
	}
	return signalled_;
}

bool NamedEvent::exists(const std::string &name)
{
	std::optional<std::filesystem::path> folder = runtime_dir();
	return folder && exists(*folder, name);
}

bool NamedEvent::exists(const std::filesystem::path &folder, const std::string &name)
{
	int fd = open_live_fifo(folder, name);
	if (fd < 0)
		return false;
	close(fd);
	return true;
}

bool NamedEvent::set(const std::string &name)
{
	std::optional<std::filesystem::path> folder = runtime_dir();
	return folder && set(*folder, name);
}

bool NamedEvent::set(const std::filesystem::path &folder, const std::string &name)
{
	int fd = open_live_fifo(folder, name);
	if (fd < 0)
		return false;
	const char byte = 1;
	// A full pipe means the event is set many times over already.
	bool done = write(fd, &byte, 1) == 1 || errno == EAGAIN;
	close(fd);
	return done;
}

} // namespace qel::platform
