/*
 * Thin wrappers the key store uses to read a file whole and to replace one atomically through
 * write_file_atomically.
 */
#include "AtomicFile.h"

#include "platform/files/replace_file.h"

#include <fstream>
#include <iterator>
#include <string>

namespace qel::softkey {

bool WriteFileAtomic(const std::filesystem::path &target, std::string_view data, mode_t mode)
{
    return write_file_atomically(target.c_str(), data.data(), data.size(), static_cast<int>(mode),
                                 WRITE_FILE_REPLACE) == 0;
}

std::optional<Bytes> ReadWholeFile(const std::filesystem::path &file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    // Reads every byte up to end of file; the bad() check below turns a read error into nothing
    // instead of partial bytes.
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return std::nullopt;
    return bytes;
}

} // namespace qel::softkey
