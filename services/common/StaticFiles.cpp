/*
 * Maps a request target to a file under the web root. resolve drops the query and fragment,
 * percent-decodes the rest and splits it into parts, refusing "..". It then canonicalizes the path
 * against root_ and checks it with under, falls back to index.html for a directory, and refuses
 * anything that is not a regular file or that refused_by_name rejects. content_type picks a media
 * type from the file name's suffix.
 */
#include "StaticFiles.h"

#include "platform/textconv/hex_digit.h"

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <utility>

namespace qel::services {

namespace fs = std::filesystem;

namespace {

// None when a '%' lacks two hex digits after it. For example, "/a%20b" decodes to "/a b", while
// "/a%2" or "/a%zz" give none.
std::optional<std::string> percent_decode(std::string_view text)
{
	std::string out;
	out.reserve(text.size());
	for (size_t i = 0; i < text.size(); i++) {
		if (text[i] != '%') {
			out += text[i];
			continue;
		}
		// The two digits must lie at i + 1 and i + 2, so i + 2 must still be inside the text.
		if (i + 2 >= text.size())
			return std::nullopt;
		const int high = hex_digit_value(text[i + 1]), low = hex_digit_value(text[i + 2]);
		if (high < 0 || low < 0)
			return std::nullopt;
		out += static_cast<char>(high * 16 + low);
		// Skips the two digits just consumed; the loop's increment passes the '%'.
		i += 2;
	}
	return out;
}

bool ends_with_nocase(const std::string &name, std::string_view suffix)
{
	// Compares only the name's tail, in any case, so "KEY.PEM" ends with ".pem".
	return name.size() >= suffix.size() &&
		strcasecmp(name.c_str() + name.size() - suffix.size(), std::string(suffix).c_str()) == 0;
}

// Key containers and configuration files, by name, in any case.
constexpr std::array<std::string_view, 8> refused_suffixes = {
	".key", ".pem", ".p12", ".pfx", ".cfg", ".conf", ".ini", ".login"};
constexpr std::string_view configuration_name = "VelinMServiceWSnt.json";

// Compares whole path components, not characters, so "/srv/web2/x" is not under "/srv/web"
// although its text starts with it.
bool under(const fs::path &file, const fs::path &root)
{
	auto f = file.begin();
	for (auto r = root.begin(); r != root.end(); ++r, ++f)
		if (f == file.end() || *f != *r)
			return false;
	return true;
}

} // namespace

StaticFiles::StaticFiles(fs::path web_root, std::vector<fs::path> never_served)
{
	std::error_code error;
	// The root is canonical so that under can compare it with canonical file paths component by
	// component.
	root_ = fs::canonical(web_root, error);
	if (error || !fs::is_directory(root_, error))
		root_.clear();
	for (auto &file : never_served) {
		// Made canonical as far as it exists, so it equals the canonical path resolve produces for
		// the same file; the path as given is kept when that fails.
		const fs::path resolved = fs::weakly_canonical(file, error);
		never_served_.push_back(error ? file : resolved);
	}
}

bool StaticFiles::refused_by_name(const fs::path &file) const
{
	const std::string name = file.filename().string();
	if (strcasecmp(name.c_str(), std::string(configuration_name).c_str()) == 0)
		return true;
	for (auto suffix : refused_suffixes)
		if (ends_with_nocase(name, suffix))
			return true;
	// An exact path match, so it only works because both sides are canonical.
	return std::find(never_served_.begin(), never_served_.end(), file) != never_served_.end();
}

StaticFiles::Result StaticFiles::resolve(std::string_view target) const
{
	const Result bad{Status::bad_request, {}}, missing{Status::not_found, {}};
	// For example, "/a.html?x=1#top" becomes "/a.html".
	target = target.substr(0, target.find_first_of("?#"));
	if (target.empty() || target.front() != '/')
		return bad;
	const auto decoded = percent_decode(target);
	if (!decoded || decoded->find('\0') != std::string::npos || decoded->find('\\') != std::string::npos)
		return bad;

	fs::path relative;
	size_t start = 1;
	// Walks the parts between slashes; empty and "." parts are dropped. For example, "/a/./b//c"
	// gives "a/b/c", and "/" gives an empty path, which is the root itself.
	while (start <= decoded->size()) {
		size_t end = decoded->find('/', start);
		if (end == std::string::npos)
			end = decoded->size();
		const std::string_view part(decoded->data() + start, end - start);
		if (part == "..")
			return bad;
		if (!part.empty() && part != ".")
			relative /= fs::path(std::string(part));
		start = end + 1;
	}
	// Syntax is checked first, so a malformed target still gets bad_request when the root is
	// missing.
	if (root_.empty())
		return missing;

	std::error_code error;
	// Follows every symbolic link, so a link inside the root that leads outside it is refused by
	// under.
	fs::path file = fs::canonical(root_ / relative, error);
	if (error || !under(file, root_))
		return missing;
	if (fs::is_directory(file, error)) {
		file = fs::canonical(file / "index.html", error);
		if (error || !under(file, root_))
			return missing;
	}
	struct stat info;
	// Checked on the canonical path, so a link with a harmless name that leads to a key file is
	// refused by its target's name.
	if (stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || refused_by_name(file))
		return missing;
	return {Status::ok, file};
}

std::string_view StaticFiles::content_type(const fs::path &file)
{
	static constexpr std::array<std::pair<std::string_view, std::string_view>, 18> types = {{
		{".html", "text/html; charset=utf-8"},
		{".htm", "text/html; charset=utf-8"},
		{".js", "text/javascript; charset=utf-8"},
		{".mjs", "text/javascript; charset=utf-8"},
		{".css", "text/css; charset=utf-8"},
		{".json", "application/json"},
		{".txt", "text/plain; charset=utf-8"},
		{".png", "image/png"},
		{".jpg", "image/jpeg"},
		{".jpeg", "image/jpeg"},
		{".gif", "image/gif"},
		{".svg", "image/svg+xml"},
		{".ico", "image/vnd.microsoft.icon"},
		{".pdf", "application/pdf"},
		{".ofd", "application/ofd"},
		{".wasm", "application/wasm"},
		{".woff", "font/woff"},
		{".woff2", "font/woff2"},
	}};
	const std::string name = file.filename().string();
	// The first suffix in table order wins; "x.woff2" does not end with ".woff", so it gets
	// font/woff2.
	for (const auto &[suffix, type] : types)
		if (ends_with_nocase(name, suffix))
			return type;
	return "application/octet-stream";
}

} // namespace qel::services
