/*
 * Lists a folder's regular files through its descriptor and reads its filesystem's free bytes and
 * files with fstatvfs. Block products are clamped to size_t.
 */
#include "FolderSpace.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>

namespace qel::services {

namespace {

size_t clamp_size(unsigned long long value)
{
	return value > std::numeric_limits<size_t>::max() ? std::numeric_limits<size_t>::max() : size_t(value);
}

} // namespace

std::vector<FolderFile> regular_files(int folder)
{
	std::vector<FolderFile> files;
	// fdopendir takes over the descriptor it is given and closedir closes it, so a duplicate is
	// used to keep the caller's folder open.
	const int listing = dup(folder);
	DIR *dir = listing >= 0 ? fdopendir(listing) : nullptr;
	if (!dir) {
		if (listing >= 0)
			close(listing);
		return files;
	}
	while (const dirent *entry = readdir(dir)) {
		struct stat info {};
		// Links, subfolders (including . and ..) and entries that vanish before fstatat are all
		// skipped.
		if (fstatat(folder, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode))
			files.push_back({entry->d_name, static_cast<size_t>(info.st_size), info.st_mtime});
	}
	closedir(dir);
	return files;
}

FreeSpace free_space(int folder, size_t reserve_bytes, size_t reserve_files)
{
	FreeSpace free;
	struct statvfs info {};
	// On failure the defaults stand: unlimited free space and no reserve.
	if (fstatvfs(folder, &info) != 0)
		return free;
	free.bytes = clamp_size(static_cast<unsigned long long>(info.f_bavail) * info.f_frsize);
	// The reserve is at most a tenth of the filesystem. Asking 50 GiB on a 100 GiB filesystem
	// gives 10 GiB.
	free.bytes_reserve =
		std::min(reserve_bytes, clamp_size(static_cast<unsigned long long>(info.f_blocks) * info.f_frsize / 10));
	// A filesystem that reports no file count keeps files unlimited and its reserve at 0.
	if (info.f_files > 0) {
		free.files = clamp_size(info.f_favail);
		free.files_reserve = std::min(reserve_files, clamp_size(info.f_files / 10));
	}
	return free;
}

} // namespace qel::services
