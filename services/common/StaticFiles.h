// Which file, if any, a plain HTTP GET of a request target serves: the target
// is percent-decoded, refused when it holds "..", NUL or a backslash, resolved
// through symbolic links and served only when it stays under the web root, is
// a regular file and is none of the files that are never served.
#ifndef QEL_SERVICES_STATIC_FILES_H
#define QEL_SERVICES_STATIC_FILES_H

#include <filesystem>
#include <string_view>
#include <vector>

namespace qel::services {

class StaticFiles
{
public:
	// never_served: files refused wherever they are (the configuration, the
	// TLS key, the login file). Key files and configuration files by their
	// names are refused anyway.
	StaticFiles(std::filesystem::path web_root, std::vector<std::filesystem::path> never_served);

	enum class Status { ok, bad_request, not_found };
	struct Result {
		Status status;
		std::filesystem::path file; // with ok
	};

	// target: the request target as received ("/a%20b.html?x=1").
	Result resolve(std::string_view target) const;

	static std::string_view content_type(const std::filesystem::path &file);

private:
	bool refused_by_name(const std::filesystem::path &file) const;

	std::filesystem::path root_; // canonical, empty when the root is missing
	std::vector<std::filesystem::path> never_served_;
};

} // namespace qel::services

#endif
