/*
 * Keeps the transfer folder's files for connections. Each operation opens the folder afresh
 * through open_folder, maps a peer's name to a stored name through stored_name or leads_to, and
 * works relative to that descriptor. write and create first reserve room in writing_ through
 * make_room under lock_, write outside the lock, and then record the file in written_. written_
 * ties each file to its owner and to the open documents holding it; hold, let_go, remove and
 * owner_gone update it, and drop_if_unused deletes a file once nothing keeps it.
 */
#include "TransferFolder.h"

#include "FolderSpace.h"
#include "wire/Hex.h"
#include "platform/files/unique_fd.h"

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
		// An interrupted write is retried, and a write of zero bytes counts as failure so the loop
		// cannot spin forever.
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

// How much of wanted goes beyond what there is.
size_t shortfall(size_t wanted, size_t there)
{
	// For example, shortfall(10, 4) is 6 and shortfall(4, 10) is 0.
	return wanted > there ? wanted - there : 0;
}

// Names of connections' files start so; hidden, no peer can name them.
constexpr std::string_view connection_prefix = ".conn-";

} // namespace

bool is_transfer_name(std::string_view name)
{
	// The view is built with an explicit length of 4 so that NUL is among the refused characters;
	// a plain literal would end at it.
	return !name.empty() && name != "." && name != ".." &&
		name.find_first_of(std::string_view("\\/:\0", 4)) == std::string_view::npos;
}

bool is_connection_file(std::string_view stored_name)
{
	return stored_name.starts_with(connection_prefix);
}

TransferFolder::TransferFolder(std::filesystem::path folder, size_t max_file, size_t max_folder)
	: folder_(std::move(folder)), max_file_(max_file), max_folder_(max_folder), run_(wire::random_hex(4))
{
}

std::string TransferFolder::stored_name(Owner owner, std::string_view name) const
{
	if (owner == none_owner)
		return std::string(name);
	// For example, owner 7's "x.pdf" is stored as ".conn-" followed by run_ and then "-7-x.pdf".
	return std::string(connection_prefix) + run_ + "-" + std::to_string(owner) + "-" + std::string(name);
}

std::string TransferFolder::leads_to(int folder, Owner owner, std::string_view name) const
{
	std::string own = stored_name(owner, name);
	struct stat info {};
	// Names reaching here have passed is_transfer_name, so name.front() below has a character to
	// read. The lookup does not follow links, so a link under the owner's own name still counts as
	// its file.
	if (owner == none_owner || fstatat(folder, own.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0)
		return own;
	// The service's own files of the folder (connections' files, files
	// being written, job files and temporary ones) are no peer's to reach.
	const bool person_may_have_put = name.front() != '.' && !name.starts_with("$tmp_");
	const std::string plain(name);
	if (person_may_have_put && fstatat(folder, plain.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode))
		return plain;
	return own;
}

int TransferFolder::open_folder() const
{
	if (folder_.empty())
		return -1;
	// O_NOFOLLOW refuses a folder that is itself a symbolic link. The folder must also belong to
	// the effective user and grant no group or other permission bits. The caller owns the returned
	// descriptor.
	const int fd = open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
	struct stat info {};
	if (fd >= 0 && fstat(fd, &info) == 0 && info.st_uid == geteuid() && (info.st_mode & 077) == 0)
		return fd;
	if (fd >= 0)
		close(fd);
	return -1;
}

bool TransferFolder::make_room(int folder, const std::string &stored, size_t length)
{
	// This check also keeps max_folder_ - length below from wrapping around.
	if (length > max_folder_)
		return false;
	std::vector<FolderFile> files = regular_files(folder);
	size_t used = 0;
	for (const FolderFile &file : files) // the file replaced goes; one being written counts its room
		used += file.name == stored || writing_.contains(file.name) ? 0 : file.size;
	size_t pending = 0;
	for (const auto &[writing, room] : writing_)
		pending += room;
	used += pending;
	const size_t room = max_folder_ - length;
	const FreeSpace free = free_space(folder, space_reserve, files_reserve);
	// Bytes and files to remove: beyond the cap, and beyond what the
	// filesystem has free less its reserve, writes under way counted whole.
	const size_t over_cap = used > room ? used - room : 0;
	// For example, with max_folder_ 100, files holding 70, a write under way reserving 10 and
	// length 30: used is 80, room is 70, and 10 bytes must go, unless the free-space shortfall is
	// larger.
	const size_t bytes_needed = std::max(over_cap, shortfall(length + pending + free.bytes_reserve, free.bytes));
	// The new file, each write under way and the reserve each need a free file slot.
	const size_t files_needed = shortfall(1 + writing_.size() + free.files_reserve, free.files);
	if (bytes_needed == 0 && files_needed == 0)
		return true;
	const std::time_t stale = std::time(nullptr) - stale_after.count();
	// Only files that are ours, untouched past stale_after, not held, not being written and not
	// the target may be removed.
	std::erase_if(files, [&](const FolderFile &file) {
		const auto written = written_.find(file.name);
		return file.name == stored || file.changed > stale || writing_.contains(file.name) ||
			written == written_.end() || !written->second.ours || !written->second.holders.empty();
	});
	size_t removable = 0;
	for (const FolderFile &file : files)
		removable += file.size;
	if (removable < bytes_needed || files.size() < files_needed)
		return false; // nothing goes for a write that is refused anyway
	std::sort(files.begin(), files.end(),
		[](const FolderFile &a, const FolderFile &b) { return a.changed < b.changed; });
	size_t freed = 0, removed = 0;
	// Oldest first, stopping once both needs are met; a file whose unlink fails is skipped and not
	// counted.
	for (const FolderFile &file : files) {
		if (freed >= bytes_needed && removed >= files_needed)
			break;
		if (unlinkat(folder, file.name.c_str(), 0) == 0) {
			freed += file.size;
			removed++;
			written_.erase(file.name);
		}
	}
	return freed >= bytes_needed && removed >= files_needed;
}

void TransferFolder::record(const std::string &stored, Owner owner)
{
	// Existing holders are kept; owner_gone is reset because a fresh write belongs to an open
	// connection.
	Written &file = written_[stored];
	file.ours = true;
	file.owner = owner;
	file.owner_gone = false;
}

std::optional<std::vector<unsigned char>> TransferFolder::read(Owner owner, std::string_view name) const
{
	const UniqueFd folder(open_folder());
	if (folder.get() < 0 || !is_transfer_name(name))
		return std::nullopt;
	const UniqueFd file(openat(folder.get(), leads_to(folder.get(), owner, name).c_str(),
		O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
	struct stat info {};
	// The size is checked against the cap before the buffer is allocated.
	if (file.get() < 0 || fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
		static_cast<unsigned long long>(info.st_size) > max_file_)
		return std::nullopt;
	std::vector<unsigned char> bytes(static_cast<size_t>(info.st_size));
	size_t done = 0;
	while (done < bytes.size()) {
		const ssize_t n = ::read(file.get(), bytes.data() + done, bytes.size() - done);
		if (n < 0 && errno == EINTR)
			continue;
		// Zero means the file shrank while it was read, so the bytes are incomplete.
		if (n <= 0)
			return std::nullopt;
		done += static_cast<size_t>(n);
	}
	return bytes;
}

bool TransferFolder::write(Owner owner, std::string_view name, const unsigned char *bytes, size_t length)
{
	if (!is_transfer_name(name) || length > max_file_)
		return false;
	const UniqueFd folder(open_folder());
	if (folder.get() < 0)
		return false;
	const std::string stored = stored_name(owner, name);
	// A new file of a random name, renamed over the target once complete:
	// a link of the target's name is replaced, never followed.
	const std::string temp = '.' + wire::random_hex(12) + ".part";
	{
		const std::lock_guard held(lock_);
		if (!make_room(folder.get(), stored, length))
			return false;
		// The reservation is counted by make_room in other threads while the bytes are written
		// outside the lock.
		writing_[temp] = length;
	}
	bool written = false;
	{
		const UniqueFd file(openat(folder.get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
			0600));
		// fsync before the rename, so the name never leads to a partly stored file.
		written = file.get() >= 0 && write_all(file.get(), bytes, length) && fsync(file.get()) == 0;
	}
	const std::lock_guard held(lock_);
	writing_.erase(temp);
	// renameat replaces whatever holds the stored name, including a link, atomically.
	if (written && renameat(folder.get(), temp.c_str(), folder.get(), stored.c_str()) == 0) {
		record(stored, owner);
		return true;
	}
	unlinkat(folder.get(), temp.c_str(), 0);
	return false;
}

bool TransferFolder::create(Owner owner, std::string_view name, size_t most,
	const std::function<bool(const Append &append)> &fill)
{
	if (!is_transfer_name(name))
		return false;
	const UniqueFd folder(open_folder());
	if (folder.get() < 0)
		return false;
	const std::string stored = stored_name(owner, name);
	{
		const std::lock_guard held(lock_);
		// Two concurrent creates of one name are refused here; O_EXCL below refuses a file that
		// already exists.
		if (writing_.contains(stored) || !make_room(folder.get(), stored, most))
			return false;
		writing_[stored] = most;
	}
	bool filled = false;
	{
		const UniqueFd file(openat(folder.get(), stored.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
			0600));
		if (file.get() >= 0) {
			size_t written = 0;
			filled = fill([&](const unsigned char *bytes, size_t length) {
				written += length;
				// The running total is checked before writing, so the chunk that would pass most
				// is never written.
				return written <= most && write_all(file.get(), bytes, length);
			});
			// A failed fill leaves no partial file.
			if (!filled)
				unlinkat(folder.get(), stored.c_str(), 0);
		}
	}
	const std::lock_guard held(lock_);
	writing_.erase(stored);
	if (filled)
		record(stored, owner);
	return filled;
}

std::optional<RootEntry> TransferFolder::entry(Owner owner, std::string_view name,
	const std::filesystem::path &link_folder) const
{
	UniqueFd folder(open_folder());
	if (!folder || !is_transfer_name(name))
		return std::nullopt;
	std::string stored = leads_to(folder.get(), owner, name);
	// The opened folder's descriptor passes to the RootEntry.
	return RootEntry(std::move(folder), std::move(stored), link_folder);
}

std::filesystem::path TransferFolder::path_of(Owner owner, std::string_view name) const
{
	// Uses the owner's own stored name, never the person's plain file, and opens nothing.
	return folder_ / stored_name(owner, name);
}

bool TransferFolder::has(Owner owner, std::string_view name) const
{
	const UniqueFd folder(open_folder());
	struct stat info {};
	return folder && is_transfer_name(name) &&
		fstatat(folder.get(), leads_to(folder.get(), owner, name).c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

bool TransferFolder::room_for(Owner owner, std::string_view name, size_t length)
{
	const UniqueFd folder(open_folder());
	if (folder.get() < 0 || !is_transfer_name(name))
		return false;
	// leads_to is used here, so a person's plain file that is about to be replaced is not counted
	// as used.
	const std::string stored = leads_to(folder.get(), owner, name);
	const std::lock_guard held(lock_);
	return make_room(folder.get(), stored, length);
}

void TransferFolder::adopt(Owner owner, std::string_view name)
{
	const UniqueFd folder(open_folder());
	const std::string stored = stored_name(owner, name);
	struct stat info {};
	const std::lock_guard held(lock_);
	// Recorded only when the file now exists under the owner's own stored name.
	if (folder && fstatat(folder.get(), stored.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0)
		record(stored, owner);
}

std::optional<std::string> TransferFolder::name_of(const std::filesystem::path &path) const
{
	const std::string name = path.filename().string();
	const std::filesystem::path parent = path.has_parent_path() ? path.parent_path() : ".";
	struct stat folder {
	}, in{};
	// Compares the device and inode of the path's directory with the folder's, so another spelling
	// of the folder's path still matches.
	if (!is_transfer_name(name) || folder_.empty() || stat(folder_.c_str(), &folder) != 0 ||
		stat(parent.c_str(), &in) != 0 || folder.st_dev != in.st_dev || folder.st_ino != in.st_ino)
		return std::nullopt;
	return name;
}

void TransferFolder::drop_if_unused(int folder, std::map<std::string, Written>::iterator file)
{
	// A file stays while any document holds it, or while it is ours and its owner is still
	// connected.
	if (!file->second.holders.empty() || (file->second.ours && !file->second.owner_gone))
		return;
	// Entries that are not ours are only forgotten, never unlinked; without an open folder, the
	// entry goes and the file stays.
	if (file->second.ours && folder >= 0)
		unlinkat(folder, file->first.c_str(), 0);
	written_.erase(file);
}

void TransferFolder::hold(Owner holder, const std::string &name)
{
	// A holder holds at most one file: the previous one is let go first.
	let_go(holder);
	const UniqueFd folder(open_folder());
	if (!folder || !is_transfer_name(name))
		return;
	const std::string stored = leads_to(folder.get(), holder, name);
	const std::lock_guard held(lock_);
	written_[stored].holders.insert(holder);
}

void TransferFolder::let_go(Owner holder)
{
	const UniqueFd folder(open_folder());
	const std::lock_guard held(lock_);
	for (auto file = written_.begin(); file != written_.end();) {
		// next is taken first because drop_if_unused may erase the current entry.
		const auto next = std::next(file);
		if (file->second.holders.erase(holder))
			drop_if_unused(folder.get(), file);
		file = next;
	}
}

void TransferFolder::remove(Owner owner, const std::string &name)
{
	const UniqueFd folder(open_folder());
	// stored_name, not leads_to, so only the owner's own file can be removed, never a person's
	// plain file.
	const std::string stored = stored_name(owner, name);
	const std::lock_guard held(lock_);
	if (folder.get() >= 0 && is_transfer_name(name))
		unlinkat(folder.get(), stored.c_str(), 0);
	written_.erase(stored);
}

void TransferFolder::owner_gone(Owner owner)
{
	const UniqueFd folder(open_folder());
	const std::lock_guard held(lock_);
	for (auto file = written_.begin(); file != written_.end();) {
		const auto next = std::next(file);
		// none_owner never matches, so the folder's own files are never marked gone.
		if (file->second.ours && file->second.owner == owner && owner != none_owner) {
			file->second.owner_gone = true;
			drop_if_unused(folder.get(), file);
		}
		file = next;
	}
}

} // namespace qel::services
