/*
 * Makes a uniquely named folder under the system temp directory for a TempDir's lifetime and
 * removes it with its contents on destruction; also provides binary read and write helpers.
 */
#include "temp_dir.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace qel::test {

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "qel-test-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in the string's own buffer, so afterwards pattern holds the
    // created path.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir()
{
    // Removal errors are swallowed, so the destructor never throws.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return std::move(bytes).str();
}

std::string read_file_if_any(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    // A stream that failed to open yields an empty string instead of throwing.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Checked after the write, so failing to open and failing to write both throw.
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

} // namespace qel::test
