/*
 * Resolves a path named by a peer against the configured roots. The path is split into components,
 * a root's components must be a prefix of them, and each remaining folder is opened with openat
 * and O_NOFOLLOW from the root's descriptor. A RootEntry keeps the last folder's descriptor and
 * the leaf name. Its open(), like AllowedRoots::open, yields a RootFile that holds the file's
 * descriptor and a randomly named link to it in the link folder. The link is removed when the
 * RootFile is destroyed.
 */
#include "AllowedRoots.h"

#include "wire/Hex.h"
#include "UserFolders.h"
#include "platform/ipc/runtime_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

namespace qel::services {

namespace fs = std::filesystem;
using platform::UniqueFd;

namespace {

using Parts = std::vector<std::string>;

// The parts of an absolute path; none when a part is "..". "." and empty
// parts are dropped.
std::optional<Parts> parts_of(const fs::path &path)
{
	Parts parts;
	// relative_path drops the leading "/", so "/home/u/./a.pdf" yields {"home", "u", "a.pdf"}.
	for (const auto &element : path.relative_path()) {
		const std::string part = element.string();
		if (part == "..")
			return std::nullopt;
		if (!part.empty() && part != ".")
			parts.push_back(part);
	}
	return parts;
}

std::optional<Parts> absolute_parts(std::string_view text)
{
	// A path with an embedded NUL would be cut short at its c_str() in the open calls, so it is
	// refused here.
	if (text.empty() || text.find('\0') != std::string_view::npos)
		return std::nullopt;
	std::error_code error;
	const fs::path absolute = fs::absolute(fs::path(text), error);
	if (error)
		return std::nullopt;
	return parts_of(absolute);
}

bool hidden(const std::string &part)
{
	// part is never empty, because parts_of drops empty components.
	return part.front() == '.';
}

// The extension a library recognises the file by: letters and digits only.
std::string extension_of(const std::string &name)
{
	const size_t dot = name.rfind('.');
	// For example, "report.pdf" gives ".pdf". A name ending in '.', or with more than 8 characters
	// after its last dot, gives none.
	if (dot == std::string::npos || dot + 1 == name.size() || name.size() - dot > 9)
		return {};
	const std::string extension = name.substr(dot);
	if (!std::all_of(extension.begin() + 1, extension.end(), [](unsigned char c) { return std::isalnum(c); }))
		return {};
	return extension;
}

std::optional<RootFile> open_regular(int folder, const std::string &name, const fs::path &link_folder)
{
	// Without blocking: a FIFO or a device is refused, never waited on.
	UniqueFd file(openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
	struct stat info {};
	// Without a link folder no link can be made, so the file is refused even though it opened.
	if (!file || fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) || link_folder.empty())
		return std::nullopt;
	const fs::path link = link_folder / (wire::random_hex(12) + extension_of(name));
	// The link resolves through this process's descriptor table, so it reaches the opened file
	// only while file stays open.
	const std::string target = "/proc/self/fd/" + std::to_string(file.get());
	if (symlink(target.c_str(), link.c_str()) != 0)
		return std::nullopt;
	return RootFile(std::move(file), link);
}

} // namespace

RootFile::RootFile(UniqueFd file, fs::path link) : file_(std::move(file)), link_(std::move(link)) {}

RootFile::RootFile(RootFile &&other) noexcept : file_(std::move(other.file_)), link_(std::move(other.link_))
{
	// Clearing the link keeps the moved-from object's destructor from unlinking a link that this
	// object now owns.
	other.link_.clear();
}

RootFile::~RootFile()
{
	if (!link_.empty())
		unlink(link_.c_str());
}

RootEntry::RootEntry(UniqueFd folder, std::string name, fs::path link_folder)
	: folder_(std::move(folder)), name_(std::move(name)), link_folder_(std::move(link_folder))
{
}

std::string RootEntry::library_path() const
{
	return "/proc/self/fd/" + std::to_string(folder_.get()) + "/" + name_;
}

std::optional<RootFile> RootEntry::open() const
{
	return open_regular(folder_.get(), name_, link_folder_);
}

AllowedRoots::AllowedRoots(const std::vector<fs::path> &roots, fs::path link_folder)
	: link_folder_(std::move(link_folder))
{
	std::error_code error;
	for (const fs::path &root : roots)
		if (const fs::path absolute = fs::absolute(root, error); !error && !root.empty())
			roots_.push_back(absolute.lexically_normal());
}

AllowedRoots AllowedRoots::of_service(const fs::path &transfer_dir, std::vector<fs::path> roots, fs::path link_folder)
{
	// Inserted first, so entry() tries the transfer folder before the other roots.
	if (!transfer_dir.empty())
		roots.insert(roots.begin(), transfer_dir);
	return AllowedRoots(roots, std::move(link_folder));
}

std::optional<RootEntry> AllowedRoots::entry(std::string_view text) const
{
	const auto path = absolute_parts(text);
	// No components means the path is "/" itself, and there is no name to take.
	if (!path || path->empty())
		return std::nullopt;
	for (const fs::path &root : roots_) {
		// The root as configured and as it resolves: a peer may name a file
		// either way.
		std::error_code error;
		const fs::path resolved = fs::weakly_canonical(root, error);
		for (const fs::path *form : {&root, &resolved}) {
			const auto prefix = parts_of(*form);
			// The prefix must be strictly shorter than the path, so a leaf remains. For example,
			// root /home/u/Docs (3 parts) and path /home/u/Docs/a/b.pdf (5 parts) walk "a" at
			// index 3 and leave "b.pdf".
			if (!prefix || prefix->size() >= path->size() || !std::equal(prefix->begin(), prefix->end(), path->begin()))
				continue;
			// The root's own path is the configuration's and may pass links.
			UniqueFd folder(::open(form->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
			// Only the folders between the root and the leaf are opened here. A hidden component,
			// a link or a failed open leaves folder invalid and ends the loop.
			for (size_t i = prefix->size(); folder && i + 1 < path->size(); i++) {
				const std::string &part = (*path)[i];
				folder.reset(hidden(part)
						? -1
						: openat(folder.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
			}
			// On failure this falls through to the resolved form and then to the next root.
			if (folder && !hidden(path->back()))
				return RootEntry(std::move(folder), path->back(), link_folder_);
		}
	}
	return std::nullopt;
}

std::optional<RootFile> AllowedRoots::open(std::string_view path) const
{
	const auto found = entry(path);
	return found ? found->open() : std::nullopt;
}

std::vector<fs::path> root_folders(const std::optional<std::vector<fs::path>> &configured, uid_t user)
{
	return configured ? *configured : user_document_folders(user);
}

fs::path open_link_folder_of(std::string_view service)
{
	return platform::private_dir(std::string(service) + "-open").value_or(fs::path());
}

} // namespace qel::services
