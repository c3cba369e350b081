#include "TransferFolder.h"

#include "wire/Hex.h"
#include "platform/files/unique_fd.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <string>

namespace qel::services {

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

// A regular file of the folder, as the cap counts it.
struct FolderFile {
	std::string name;
	size_t size;
	std::time_t changed;
};

std::vector<FolderFile> regular_files(int folder)
{
	std::vector<FolderFile> files;
	const int listing = dup(folder);
	DIR *dir = listing >= 0 ? fdopendir(listing) : nullptr;
	if (!dir) {
		if (listing >= 0)
			close(listing);
		return files;
	}
	while (const dirent *entry = readdir(dir)) {
		struct stat info {};
		if (fstatat(folder, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode))
			files.push_back({entry->d_name, static_cast<size_t>(info.st_size), info.st_mtime});
	}
	closedir(dir);
	return files;
}

} // namespace

bool is_transfer_name(std::string_view name)
{
	return !name.empty() && name != "." && name != ".." &&
		name.find_first_of(std::string_view("\\/:\0", 4)) == std::string_view::npos;
}

TransferFolder::TransferFolder(std::filesystem::path folder, size_t max_file, size_t max_folder)
	: folder_(std::move(folder)), max_file_(max_file), max_folder_(max_folder)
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

bool TransferFolder::make_room(int folder, std::string_view name, size_t length)
{
	if (length > max_folder_)
		return false;
	std::vector<FolderFile> files = regular_files(folder);
	size_t used = 0;
	for (const FolderFile &file : files) // the file replaced goes; one being written counts its room
		used += file.name == name || writing_.contains(file.name) ? 0 : file.size;
	for (const auto &[writing, room] : writing_)
		used += room;
	const size_t room = max_folder_ - length;
	if (used <= room)
		return true;
	const std::time_t stale = std::time(nullptr) - stale_after.count();
	std::erase_if(files, [&](const FolderFile &file) {
		const auto written = written_.find(file.name);
		return file.name == name || file.changed > stale || writing_.contains(file.name) || written == written_.end() ||
			!written->second.ours || !written->second.holders.empty();
	});
	size_t removable = 0;
	for (const FolderFile &file : files)
		removable += file.size;
	if (used - std::min(used, removable) > room)
		return false; // nothing goes for a write that is refused anyway
	std::sort(files.begin(), files.end(),
		[](const FolderFile &a, const FolderFile &b) { return a.changed < b.changed; });
	for (const FolderFile &file : files) {
		if (used <= room)
			break;
		if (unlinkat(folder, file.name.c_str(), 0) == 0) {
			used -= file.size;
			written_.erase(file.name);
		}
	}
	return used <= room;
}

void TransferFolder::finished(const std::string &name)
{
	const std::lock_guard held(lock_);
	writing_.erase(name);
}

std::optional<std::vector<unsigned char>> TransferFolder::read(std::string_view name) const
{
	if (!is_transfer_name(name))
		return std::nullopt;
	const UniqueFd folder(open_folder());
	if (folder.get() < 0)
		return std::nullopt;
	const UniqueFd file(openat(folder.get(), std::string(name).c_str(),
		O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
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

bool TransferFolder::write(std::string_view name, const unsigned char *bytes, size_t length, Owner owner)
{
	if (!is_transfer_name(name) || length > max_file_)
		return false;
	const UniqueFd folder(open_folder());
	if (folder.get() < 0)
		return false;
	// A new file of a random name, renamed over the target once complete:
	// a link of the target's name is replaced, never followed.
	const std::string temp = '.' + wire::random_hex(12) + ".part";
	{
		const std::lock_guard held(lock_);
		if (!make_room(folder.get(), name, length))
			return false;
		writing_[temp] = length;
	}
	bool written = false;
	{
		const UniqueFd file(openat(folder.get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
			0600));
		written = file.get() >= 0 && write_all(file.get(), bytes, length) && fsync(file.get()) == 0;
	}
	const std::lock_guard held(lock_);
	writing_.erase(temp);
	if (written && renameat(folder.get(), temp.c_str(), folder.get(), std::string(name).c_str()) == 0) {
		Written &file = written_[std::string(name)];
		file.ours = true;
		file.owner = owner;
		file.owner_gone = false;
		return true;
	}
	unlinkat(folder.get(), temp.c_str(), 0);
	return false;
}

bool TransferFolder::create(std::string_view name, size_t most, const std::function<bool(const Append &append)> &fill,
	Owner owner)
{
	if (!is_transfer_name(name))
		return false;
	const UniqueFd folder(open_folder());
	if (folder.get() < 0)
		return false;
	const std::string file_name(name);
	{
		const std::lock_guard held(lock_);
		if (writing_.contains(file_name) || !make_room(folder.get(), name, most))
			return false;
		writing_[file_name] = most;
	}
	bool filled = false;
	{
		const UniqueFd file(openat(folder.get(), file_name.c_str(),
			O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
		if (file.get() < 0) {
			finished(file_name);
			return false;
		}
		size_t written = 0;
		filled = fill([&](const unsigned char *bytes, size_t length) {
			written += length;
			return written <= most && write_all(file.get(), bytes, length);
		});
	}
	const std::lock_guard held(lock_);
	writing_.erase(file_name);
	if (!filled) {
		unlinkat(folder.get(), file_name.c_str(), 0);
		return false;
	}
	Written &file = written_[file_name];
	file.ours = true;
	file.owner = owner;
	file.owner_gone = false;
	return true;
}

bool TransferFolder::room_for(std::string_view name, size_t length)
{
	const UniqueFd folder(open_folder());
	const std::lock_guard held(lock_);
	return folder.get() >= 0 && make_room(folder.get(), name, length);
}

void TransferFolder::adopt(std::string_view name, Owner owner)
{
	const std::lock_guard held(lock_);
	Written &file = written_[std::string(name)];
	file.ours = true;
	file.owner = owner;
	file.owner_gone = false;
}

std::optional<std::string> TransferFolder::name_of(const std::filesystem::path &path) const
{
	const std::string name = path.filename().string();
	const std::filesystem::path parent = path.has_parent_path() ? path.parent_path() : ".";
	struct stat folder {
	}, in{};
	if (!is_transfer_name(name) || folder_.empty() || stat(folder_.c_str(), &folder) != 0 ||
		stat(parent.c_str(), &in) != 0 || folder.st_dev != in.st_dev || folder.st_ino != in.st_ino)
		return std::nullopt;
	return name;
}

void TransferFolder::drop_if_unused(int folder, std::map<std::string, Written>::iterator file)
{
	if (!file->second.holders.empty() || (file->second.ours && !file->second.owner_gone))
		return;
	if (file->second.ours && folder >= 0)
		unlinkat(folder, file->first.c_str(), 0);
	written_.erase(file);
}

void TransferFolder::hold(const std::string &name, Owner holder)
{
	let_go(holder);
	const std::lock_guard held(lock_);
	written_[name].holders.insert(holder);
}

void TransferFolder::let_go(Owner holder)
{
	const UniqueFd folder(open_folder());
	const std::lock_guard held(lock_);
	for (auto file = written_.begin(); file != written_.end();) {
		const auto next = std::next(file);
		if (file->second.holders.erase(holder))
			drop_if_unused(folder.get(), file);
		file = next;
	}
}

void TransferFolder::remove(const std::string &name)
{
	const UniqueFd folder(open_folder());
	const std::lock_guard held(lock_);
	if (folder.get() >= 0)
		unlinkat(folder.get(), name.c_str(), 0);
	written_.erase(name);
}

void TransferFolder::owner_gone(Owner owner)
{
	const UniqueFd folder(open_folder());
	const std::lock_guard held(lock_);
	for (auto file = written_.begin(); file != written_.end();) {
		const auto next = std::next(file);
		if (file->second.ours && file->second.owner == owner && owner != none_owner) {
			file->second.owner_gone = true;
			drop_if_unused(folder.get(), file);
		}
		file = next;
	}
}

} // namespace qel::services
