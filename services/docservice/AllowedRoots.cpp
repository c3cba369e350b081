#include "AllowedRoots.h"

#include <algorithm>

namespace qel::docservice {

namespace fs = std::filesystem;

namespace {

bool inside(const fs::path &folder, const fs::path &path)
{
	const auto [folder_end, path_at] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
	// A trailing separator of the folder shows as one empty last element.
	return folder_end == folder.end() || (std::next(folder_end) == folder.end() && folder_end->empty());
}

} // namespace

bool path_allowed(const std::vector<fs::path> &roots, const fs::path &path)
{
	if (roots.empty())
		return true;
	std::error_code error;
	const fs::path resolved = fs::weakly_canonical(fs::absolute(path, error), error);
	if (error || path.empty())
		return false;
	for (const fs::path &root : roots) {
		const fs::path folder = fs::canonical(root, error);
		if (!error && inside(folder, resolved))
			return true;
	}
	return false;
}

} // namespace qel::docservice
