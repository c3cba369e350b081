// The folders whose files a peer may name by path ("allowedRoots"). A path
// is taken only inside one of them: it is walked one component at a time
// from the folder's descriptor, never through a symbolic link, never through
// a component that starts with "." or is "..", and a file is opened once,
// without blocking, and only when it is a regular file. The document
// libraries open and save by path: they get paths that reach exactly what
// was opened here, so nothing swapped in meanwhile is read or written.
#ifndef QEL_SERVICES_ALLOWED_ROOTS_H
#define QEL_SERVICES_ALLOWED_ROOTS_H

#include "platform/files/unique_fd.h"

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel::services {

// A regular file opened inside a root.
class RootFile
{
public:
	RootFile(platform::UniqueFd file, std::filesystem::path link);
	~RootFile();
	RootFile(RootFile &&other) noexcept;
	RootFile &operator=(RootFile &&) = delete;

	int fd() const { return file_.get(); }
	// A path, with the file's own extension, that opens exactly this file for
	// as long as this object lives: a link in the service's private folder
	// to the open descriptor.
	std::string library_path() const { return link_.string(); }

private:
	platform::UniqueFd file_;
	std::filesystem::path link_;
};

// Where a file of a path is saved: its folder, opened inside a root, and its
// name there.
class RootEntry
{
public:
	RootEntry(platform::UniqueFd folder, std::string name, std::filesystem::path link_folder);

	// A path that reaches the name through the folder's descriptor: what a
	// library writes there (a file beside it, renamed over it) stays in this
	// folder, whatever is done to the path's folders meanwhile.
	std::string library_path() const;
	// The regular file now at the name, opened as AllowedRoots::open does.
	std::optional<RootFile> open() const;

private:
	platform::UniqueFd folder_;
	std::string name_;
	std::filesystem::path link_folder_;
};

class AllowedRoots
{
public:
	AllowedRoots() = default;
	// roots: the folders (a relative path is taken from the working folder);
	// link_folder: a private folder of the service for RootFile's links.
	AllowedRoots(const std::vector<std::filesystem::path> &roots, std::filesystem::path link_folder);
	// A service's: its transfer folder (when it has one) and the other roots.
	static AllowedRoots of_service(const std::filesystem::path &transfer_dir, std::vector<std::filesystem::path> roots,
		std::filesystem::path link_folder);

	// The regular file at path (UTF-8; relative: from the working folder).
	std::optional<RootFile> open(std::string_view path) const;
	// The folder and name a file of that path is saved as; the file need not
	// exist.
	std::optional<RootEntry> entry(std::string_view path) const;

	const std::vector<std::filesystem::path> &roots() const { return roots_; }
	const std::filesystem::path &link_folder() const { return link_folder_; }

private:
	std::vector<std::filesystem::path> roots_; // absolute, as given
	std::filesystem::path link_folder_;
};

// The folders a service's peers may name besides its transfer folder: those
// its configuration lists, or, when it lists none, the documents, desktop
// and download folders of the user it serves.
std::vector<std::filesystem::path> root_folders(const std::optional<std::vector<std::filesystem::path>> &configured,
	uid_t user);

// A service's own folder of RootFile links, "<service>-open" in the private
// runtime folder; empty when it cannot be made.
std::filesystem::path open_link_folder_of(std::string_view service);

} // namespace qel::services

#endif
