// The paths one connection may name: a path of the transfer folder names
// that connection's file there (see TransferFolder), any other path what
// the allowed roots take.
#ifndef QEL_SERVICES_PEER_PATHS_H
#define QEL_SERVICES_PEER_PATHS_H

#include "AllowedRoots.h"
#include "TransferFolder.h"

#include <optional>
#include <string>
#include <string_view>

namespace qel::services {

class PeerPaths
{
public:
	// transfer: none when the service has no transfer folder.
	PeerPaths(const AllowedRoots &roots, TransferFolder *transfer, TransferFolder::Owner owner)
		: roots_(roots), transfer_(transfer), owner_(owner)
	{
	}

	// The regular file at path (UTF-8), opened once.
	std::optional<RootFile> open(std::string_view path) const;
	// Where a file of that path is saved; the file need not exist.
	std::optional<RootEntry> entry(std::string_view path) const;
	// The name in the transfer folder that path names, none for a path
	// elsewhere.
	std::optional<std::string> transfer_name(std::string_view path) const;

private:
	const AllowedRoots &roots_;
	TransferFolder *transfer_;
	TransferFolder::Owner owner_;
};

} // namespace qel::services

#endif
