/*
 * Writes the per-user shell registration under the XDG data folder: a desktop entry whose Exec
 * line runs the program on a file, and a shared-mime-info package that names the OFD type by its
 * extension. DataFolder picks the base folder, DesktopExec escapes the program path, and Keep
 * writes each file only when its bytes differ from what is already there. Both files are attempted
 * on each call, and the result is false if either could not be written.
 */
#include "ShellRegistration.h"

#include "platform/files/replace_file.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

namespace qel::desktop {

namespace {
namespace fs = std::filesystem;

// A shared-mime-info package that maps "*.ofd" to the application/ofd type named in the entry's
// MimeType line.
constexpr char kOfdType[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<mime-info xmlns="http://www.freedesktop.org/standards/shared-mime-info">
  <mime-type type="application/ofd">
    <comment>OFD document</comment>
    <glob pattern="*.ofd"/>
  </mime-type>
</mime-info>
)";

std::optional<fs::path> DataFolder()
{
    // Only an absolute value counts, so an empty or relative XDG_DATA_HOME falls back to HOME, and
    // a relative HOME gives no folder at all.
    if (const char *data = std::getenv("XDG_DATA_HOME"); data && *data == '/')
        return fs::path(data);
    if (const char *home = std::getenv("HOME"); home && *home == '/')
        return fs::path(home) / ".local/share";
    return std::nullopt;
}

// Leaves a file that already holds the text as it is.
bool Keep(const fs::path &file, const std::string &text)
{
    std::ifstream in(file, std::ios::binary);
    // The whole file is read and compared byte for byte; an equal file is not rewritten on each
    // start.
    if (in && std::string(std::istreambuf_iterator<char>(in), {}) == text)
        return true;
    std::error_code ignored;
    // Errors are ignored here; a folder that could not be made shows up as the write below
    // failing.
    fs::create_directories(file.parent_path(), ignored);
    return write_file_atomically(file.c_str(), text.data(), text.size(), -1, WRITE_FILE_REPLACE) == 0;
}
} // namespace

std::optional<std::string> DesktopExec(const fs::path &program)
{
    // Inside the quotes '"', '`', '$' and '\' take a backslash; '%' is doubled
    // as for every Exec argument; then the value's own escape doubles each
    // backslash once more.
    std::string exec = "\"";
    // Example: "/opt/q%l" becomes "\"/opt/q%%l\" %f", and a '$' in the path is written with two
    // backslashes before it.
    for (const char c : program.string()) {
        // A newline or other control character would break the line-based entry, so such a path
        // gives no Exec value at all.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return std::nullopt;
        if (c == '"' || c == '`' || c == '$')
            exec += "\\\\";
        if (c == '\\')
            exec += "\\\\\\";
        exec += c == '%' ? std::string("%%") : std::string(1, c);
    }
    return exec + "\" %f";
}

bool RegisterDocumentType(const AppIdentity &identity, const fs::path &program)
{
    const std::optional<fs::path> data = DataFolder();
    const std::optional<std::string> exec = DesktopExec(program);
    if (!data || !exec)
        return false;
    const std::string entry = "[Desktop Entry]\n"
                              "Type=Application\n"
                              "Name=" +
                              identity.title +
                              "\n"
                              "Exec=" +
                              *exec +
                              "\n"
                              "MimeType=application/pdf;application/ofd;\n"
                              "Categories=Office;Viewer;\n"
                              "Terminal=false\n";
    // Computed before the MIME file is written, so the second write is still tried when the first
    // one fails instead of being skipped by the && below.
    const bool entryKept = Keep(*data / "applications" / (identity.documentType + ".desktop"), entry);
    return Keep(*data / "mime/packages/qel-ofd.xml", kOfdType) && entryKept;
}

} // namespace qel::desktop
