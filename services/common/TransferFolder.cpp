#include "TransferFolder.h"

#include "Hex.h"
#include "unique_fd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace qel::service {

namespace {

using platform::UniqueFd;

bool write_all(int fd, const unsigned char *bytes, size_t length)
{
	while (length > 0) {
		const ssize_t n = ::write(fd, bytes, length);
		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0)
			return false;
		bytes += n;
		length -= static_cast<size_t>(n);
	}
	return true;
}

} // namespace

bool is_transfer_name(std::string_view name)
{
	return !name.empty() && name != "." && name != ".." && name.find_first_of(std::string_view("\\/:\0", 4)) == std::string_view::npos;
}

TransferFolder::TransferFolder(std::filesystem::path folder, size_t max_file)
	: folder_(std::move(folder)), max_file_(max_file)
{
}

int TransferFolder::open_folder() const
{
	if (folder_.empty())
		return -1;
	const int fd = open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
	struct stat info {};
	if (fd >= 0 && fstat(fd, &info) == 0 && info.st_uid == geteuid() && (info.st_mode & 077) == 0)
		return fd;
	if (fd >= 0)
		close(fd);
	return -1;
}

std::optional<std::vector<unsigned char>> TransferFolder::read(std::string_view name) const
{
	if (!is_transfer_name(name))
		return std::nullopt;
	const UniqueFd folder(open_folder());
	if (folder.get() < 0)
		return std::nullopt;
	const UniqueFd file(openat(folder.get(), std::string(name).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
	struct stat info {};
	if (file.get() < 0 || fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
		static_cast<unsigned long long>(info.st_size) > max_file_)
		return std::nullopt;
	std::vector<unsigned char> bytes(static_cast<size_t>(info.st_size));
	size_t done = 0;
	while (done < bytes.size()) {
		const ssize_t n = ::read(file.get(), bytes.data() + done, bytes.size() - done);
		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0)
			return std::nullopt;
		done += static_cast<size_t>(n);
	}
	return bytes;
}

bool TransferFolder::write(std::string_view name, const unsigned char *bytes, size_t length) const
{
	if (!is_transfer_name(name) || length > max_file_)
		return false;
	const UniqueFd folder(open_folder());
	if (folder.get() < 0)
		return false;
	// A new file of a random name, renamed over the target once complete:
	// a link of the target's name is replaced, never followed.
	const std::string temp = "." + wire::random_hex(12) + ".part";
	bool written = false;
	{
		const UniqueFd file(openat(folder.get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
		written = file.get() >= 0 && write_all(file.get(), bytes, length) && fsync(file.get()) == 0;
		if (file.get() < 0)
			return false;
	}
	if (written && renameat(folder.get(), temp.c_str(), folder.get(), std::string(name).c_str()) == 0)
		return true;
	unlinkat(folder.get(), temp.c_str(), 0);
	return false;
}

} // namespace qel::service
