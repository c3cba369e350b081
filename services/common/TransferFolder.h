// The service's transfer folder: files a peer moves in and out by plain
// name. The folder must be the service's own (this user's, closed to
// everyone else, not a symbolic link); a file is never reached through a
// symbolic link, never larger than the cap, and replaced only by a
// complete one.
// What a connection (an owner) sends there is its own: it is stored under a
// hidden name that no peer can name, so another connection's same name never
// replaces, removes or shows it. A connection's name leads to its own file
// of that name, else to the folder's own regular file of that name (one the
// service did not write, put there by the person, which a connection may
// open and save as it may a file of its allowed roots), never to a hidden
// one or one of the service's "$tmp_" files; a name that leads nowhere yet
// is the connection's own.
// Every file the service writes there counts against the folder's cap,
// which the free space of the folder's filesystem bounds too, less a
// reserve, so that transfers never fill it. A connection's files go when it
// closes. A write that would go beyond first removes files the service wrote
// for peers that no open document holds, untouched for a minute, the oldest
// first, and is refused when that does not make room; files the service did
// not write there are never removed. Safe to use from several threads.
#ifndef QEL_SERVICES_TRANSFER_FOLDER_H
#define QEL_SERVICES_TRANSFER_FOLDER_H

#include "AllowedRoots.h"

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

// Whether a name in a transfer folder is one a connection's file was stored
// under (by this run or an earlier one).
bool is_connection_file(std::string_view stored_name);

class TransferFolder
{
public:
	// A connection's number; none_owner: the folder itself, whose names are
	// its files' own.
	using Owner = uint64_t;
	static constexpr Owner none_owner = 0;

	// Files untouched this long may go to make room.
	static constexpr std::chrono::seconds stale_after{60};
	// What writes leave free on the folder's filesystem: this much, or a
	// tenth of its size when that is less, and as many files again.
	static constexpr size_t space_reserve = size_t(32) << 20;
	static constexpr size_t files_reserve = 1024;

	TransferFolder(std::filesystem::path folder, size_t max_file,
		size_t max_folder = std::numeric_limits<size_t>::max());
	TransferFolder(const TransferFolder &) = delete;
	TransferFolder &operator=(const TransferFolder &) = delete;

	// The bytes of the regular file owner's name leads to; none when the
	// name or the folder is refused, or the file is missing, a link or too
	// large.
	std::optional<std::vector<unsigned char>> read(Owner owner, std::string_view name) const;
	// Creates or replaces owner's file; false when refused or not written.
	bool write(Owner owner, std::string_view name, const unsigned char *bytes, size_t length);

	// Appends bytes to the file being filled; false when they were not written.
	using Append = std::function<bool(const unsigned char *bytes, size_t length)>;
	// Creates a new file of owner of at most most bytes and fills it through
	// fill; false, leaving no file, when the folder or the name is refused,
	// the name is taken, there is no room, or fill fails or goes beyond most.
	bool create(Owner owner, std::string_view name, size_t most, const std::function<bool(const Append &append)> &fill);

	// Where owner's name leads, for a library to open (see AllowedRoots) or
	// another writer (the document core) to save at.
	std::optional<RootEntry> entry(Owner owner, std::string_view name, const std::filesystem::path &link_folder) const;
	// The path of owner's file of that name, for a library that writes or
	// reads it while no peer can change the folder.
	std::filesystem::path path_of(Owner owner, std::string_view name) const;
	// Whether owner's name leads to a file.
	bool has(Owner owner, std::string_view name) const;
	// Whether a file of length bytes that another writer is about to put
	// where owner's name leads fits, once stale files made room.
	bool room_for(Owner owner, std::string_view name, size_t length);
	// The file another writer made as owner's file of that name is owner's.
	void adopt(Owner owner, std::string_view name);

	// The name in this folder of the file a path names, none for a path
	// elsewhere.
	std::optional<std::string> name_of(const std::filesystem::path &path) const;
	// holder's open document reads the file holder's name leads to: it stays
	// until let go.
	void hold(Owner holder, const std::string &name);
	// holder's open document reads none of the folder's files any more.
	void let_go(Owner holder);
	// Removes owner's file of that name now.
	void remove(Owner owner, const std::string &name);
	// owner's connection closed: its files go once no document holds them.
	void owner_gone(Owner owner);

private:
	// What the service knows of a file it wrote (ours), or of one an open
	// document holds; by stored name.
	struct Written {
		bool ours = false;
		Owner owner = none_owner;
		bool owner_gone = false;
		std::set<Owner> holders;
	};

	// The name owner's file of name is stored under.
	std::string stored_name(Owner owner, std::string_view name) const;
	// The stored name owner's name leads to (see above).
	std::string leads_to(int folder, Owner owner, std::string_view name) const;
	// The folder opened, or -1 when it is not the service's own.
	int open_folder() const;
	// Whether length more bytes under the stored name fit in the folder and
	// its filesystem, once files were removed as needed; with the lock held.
	bool make_room(int folder, const std::string &stored, size_t length);
	// Records the stored file as owner's; with the lock held.
	void record(const std::string &stored, Owner owner);
	// Removes the file when nothing keeps it any more, forgets it when it is
	// not ours; with the lock held.
	void drop_if_unused(int folder, std::map<std::string, Written>::iterator file);

	std::filesystem::path folder_;
	size_t max_file_;
	size_t max_folder_;
	std::string run_; // names this run's stored files apart from an earlier run's
	mutable std::mutex lock_;
	std::map<std::string, Written> written_;
	// Writes under way: the room set aside for each, counted instead of
	// what their file holds so far.
	std::map<std::string, size_t> writing_;
};

} // namespace qel::services

#endif
