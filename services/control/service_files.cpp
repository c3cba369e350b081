#include "service_files.h"
#include "replace_file.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qel::services {

namespace {

// A filled temporary file beside path, its name in temp.
int write_temp(const std::filesystem::path &path, std::string_view text, char (&temp)[PATH_MAX])
{
	if (create_temp_beside(path.c_str(), temp, sizeof temp) != 0)
		return errno ? errno : EINVAL;
	int fd = open(temp, O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
	int error = fd < 0 ? errno : 0;
	for (size_t done = 0; !error && done < text.size();)
	{
		ssize_t n = write(fd, text.data() + done, text.size() - done);
		if (n < 0 && errno != EINTR)
			error = errno;
		done += n > 0 ? static_cast<size_t>(n) : 0;
	}
	if (fd >= 0 && close(fd) != 0 && !error)
		error = errno;
	if (error)
		unlink(temp);
	return error;
}

} // namespace

int write_new_file(const std::filesystem::path &path, std::string_view text, mode_t mode)
{
	char temp[PATH_MAX];
	if (int error = write_temp(path, text, temp))
		return error;
	// link() never replaces: a taken name fails with EEXIST.
	int error = chmod(temp, mode) != 0 || link(temp, path.c_str()) != 0 ? errno : 0;
	unlink(temp);
	return error;
}

int replace_file(const std::filesystem::path &path, std::string_view text)
{
	char temp[PATH_MAX];
	if (int error = write_temp(path, text, temp))
		return error;
	return replace_with_temp(temp, path.c_str()) == 0 ? 0 : (errno ? errno : EIO);
}

} // namespace qel::services
