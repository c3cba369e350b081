// The service's transfer folder: files a peer moves in and out by plain
// name. The folder must be the service's own (this user's, closed to
// everyone else, not a symbolic link); a file is never reached through a
// symbolic link, never larger than the cap, and replaced only by a
// complete one. A write that would take the folder's files beyond the
// folder's cap first removes the oldest stale files a peer wrote (untouched
// for a minute; never the service's own "$tmp_" files), and is refused when
// that does not make room.
#ifndef QEL_SERVICES_TRANSFER_FOLDER_H
#define QEL_SERVICES_TRANSFER_FOLDER_H

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

namespace qel::services {

// Not empty, not "." or "..", without "\", "/", ":" or NUL.
bool is_transfer_name(std::string_view name);

class TransferFolder
{
public:
	// Files untouched this long may go to make room.
	static constexpr std::chrono::seconds stale_after{60};

	TransferFolder(std::filesystem::path folder, size_t max_file,
		size_t max_folder = std::numeric_limits<size_t>::max());

	// The bytes of the regular file of that name; none when the name or
	// the folder is refused, or the file is missing, a link or too large.
	std::optional<std::vector<unsigned char>> read(std::string_view name) const;
	// Creates or replaces the file; false when refused or not written.
	bool write(std::string_view name, const unsigned char *bytes, size_t length) const;

	// Appends bytes to the file being filled; false when they were not written.
	using Append = std::function<bool(const unsigned char *bytes, size_t length)>;
	// Creates a new file of the service's own (no cap: the service removes
	// it itself) and fills it through fill; false, leaving no file, when the
	// folder or the name is refused, the name is taken, or fill fails.
	bool create_own(std::string_view name, const std::function<bool(const Append &append)> &fill) const;

private:
	// The folder opened, or -1 when it is not the service's own.
	int open_folder() const;
	// Whether length more bytes under name fit in the folder, once stale
	// files were removed as needed.
	bool make_room(int folder, std::string_view name, size_t length) const;

	std::filesystem::path folder_;
	size_t max_file_;
	size_t max_folder_;
};

} // namespace qel::services

#endif
