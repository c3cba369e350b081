// What a folder holds and what its filesystem has free: the regular files a
// cap counts, and the bytes and files free beside the reserve that writes
// are to leave.
#ifndef QEL_SERVICES_FOLDER_SPACE_H
#define QEL_SERVICES_FOLDER_SPACE_H

#include <cstddef>
#include <ctime>
#include <limits>
#include <string>
#include <vector>

namespace qel::services {

struct FolderFile {
	std::string name;
	size_t size;
	std::time_t changed;
};

// The regular files of the open folder, links not followed.
std::vector<FolderFile> regular_files(int folder);

struct FreeSpace {
	size_t bytes = std::numeric_limits<size_t>::max();
	size_t bytes_reserve = 0;
	size_t files = std::numeric_limits<size_t>::max(); // a filesystem that counts no files has no limit on them
	size_t files_reserve = 0;
};

// The open folder's filesystem: what it has free, and the reserve, at most
// the bytes and files given, a tenth of the filesystem when that is less.
FreeSpace free_space(int folder, size_t reserve_bytes, size_t reserve_files);

} // namespace qel::services

#endif
