// Whole-file reads and writes for the key store; a write never leaves a
// partly written file behind (temporary file beside the target, then rename).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace qel::softkey {

using Bytes = std::vector<uint8_t>;

// False when the file could not be written; the target is then unchanged.
bool WriteFileAtomic(const std::filesystem::path &target, std::string_view data, mode_t mode);

// The file's bytes, or nothing when it cannot be read.
std::optional<Bytes> ReadWholeFile(const std::filesystem::path &file);

} // namespace qel::softkey
