// The service's transfer folder: files a peer moves in and out by plain
// name. The folder must be the service's own (this user's, closed to
// everyone else, not a symbolic link); a file is never reached through a
// symbolic link, never larger than the cap, and replaced only by a
// complete one.
// Every file the service writes there counts against the folder's cap, and
// belongs to the connection that had it written (its owner): it goes when
// that connection closes, or, while an open document of another connection
// still reads it, once that document lets it go. A write that would take the
// folder beyond its cap first removes files the service wrote for peers that
// no open document holds, untouched for a minute, the oldest first, and is
// refused when that does not make room; files the service did not write
// there are never removed. Safe to use from several threads.
#ifndef QEL_SERVICES_TRANSFER_FOLDER_H
#define QEL_SERVICES_TRANSFER_FOLDER_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace qel::services {

// Not empty, not "." or "..", without "\", "/", ":" or NUL.
bool is_transfer_name(std::string_view name);

class TransferFolder
{
public:
	// A connection's number; none_owner: a file that belongs to nobody.
	using Owner = uint64_t;
	static constexpr Owner none_owner = 0;

	// Files untouched this long may go to make room.
	static constexpr std::chrono::seconds stale_after{60};

	TransferFolder(std::filesystem::path folder, size_t max_file,
		size_t max_folder = std::numeric_limits<size_t>::max());
	TransferFolder(const TransferFolder &) = delete;
	TransferFolder &operator=(const TransferFolder &) = delete;

	// The bytes of the regular file of that name; none when the name or
	// the folder is refused, or the file is missing, a link or too large.
	std::optional<std::vector<unsigned char>> read(std::string_view name) const;
	// Creates or replaces the file for owner; false when refused or not
	// written.
	bool write(std::string_view name, const unsigned char *bytes, size_t length, Owner owner = none_owner);

	// Appends bytes to the file being filled; false when they were not written.
	using Append = std::function<bool(const unsigned char *bytes, size_t length)>;
	// Creates a new file of at most most bytes for owner and fills it
	// through fill; false, leaving no file, when the folder or the name is
	// refused, the name is taken, there is no room, or fill fails or goes
	// beyond most.
	bool create(std::string_view name, size_t most, const std::function<bool(const Append &append)> &fill,
		Owner owner = none_owner);

	// Whether a file of length bytes that another writer (the document core)
	// is about to put under name fits, once stale files made room.
	bool room_for(std::string_view name, size_t length);
	// The file another writer put under name is owner's now.
	void adopt(std::string_view name, Owner owner);

	// The name in this folder of the file a path names, none for a path
	// elsewhere.
	std::optional<std::string> name_of(const std::filesystem::path &path) const;
	// holder's open document reads the named file: it stays until let go.
	void hold(const std::string &name, Owner holder);
	// holder's open document reads none of the folder's files any more.
	void let_go(Owner holder);
	// Removes the named file now.
	void remove(const std::string &name);
	// owner's connection closed: its files go once no document holds them.
	void owner_gone(Owner owner);

private:
	// What the service knows of a file it wrote (ours), or of one an open
	// document holds.
	struct Written {
		bool ours = false;
		Owner owner = none_owner;
		bool owner_gone = false;
		std::set<Owner> holders;
	};

	// The folder opened, or -1 when it is not the service's own.
	int open_folder() const;
	// Whether length more bytes under name fit in the folder, once files
	// were removed as needed; with the lock held.
	bool make_room(int folder, std::string_view name, size_t length);
	// Removes the file when nothing keeps it any more, forgets it when it is
	// not ours; with the lock held.
	void drop_if_unused(int folder, std::map<std::string, Written>::iterator file);
	// The write of name is over: its room is no longer set aside.
	void finished(const std::string &name);

	std::filesystem::path folder_;
	size_t max_file_;
	size_t max_folder_;
	mutable std::mutex lock_;
	std::map<std::string, Written> written_;
	// Writes under way: the room set aside for each, counted instead of
	// what their file holds so far.
	std::map<std::string, size_t> writing_;
};

} // namespace qel::services

#endif
