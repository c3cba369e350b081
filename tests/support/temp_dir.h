// A private folder for one test, removed with everything in it.
#pragma once

#include <filesystem>
#include <string>

namespace qel::test {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::filesystem::path &path() const { return path_; }
    std::string file(const std::string &name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

std::string read_file(const std::string &path);
// The file's bytes, or nothing when it cannot be read (yet).
std::string read_file_if_any(const std::string &path);
void write_file(const std::string &path, const std::string &bytes);

} // namespace qel::test
