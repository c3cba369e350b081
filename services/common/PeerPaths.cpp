/*
 * Sends each path a connection names either to that connection's entry in the transfer folder or
 * to the allowed roots, checking the transfer folder first.
 */
#include "PeerPaths.h"

namespace qel::services {

std::optional<std::string> PeerPaths::transfer_name(std::string_view path) const
{
	// A path with an embedded NUL is refused; an empty path, or no transfer folder, is handed to
	// the roots.
	if (!transfer_ || path.empty() || path.find('\0') != std::string_view::npos)
		return std::nullopt;
	return transfer_->name_of(std::filesystem::path(path));
}

std::optional<RootFile> PeerPaths::open(std::string_view path) const
{
	if (const auto name = transfer_name(path)) {
		const auto entry = transfer_->entry(owner_, *name, roots_.link_folder());
		return entry ? entry->open() : std::nullopt;
	}
	return roots_.open(path);
}

std::optional<RootEntry> PeerPaths::entry(std::string_view path) const
{
	if (const auto name = transfer_name(path))
		return transfer_->entry(owner_, *name, roots_.link_folder());
	return roots_.entry(path);
}

} // namespace qel::services
