// A save of outside bytes as a person makes one, for the save fuzzers: the
// bytes opened as a document of the kind, sealed with a software key and
// saved in place, then read back. Aborts when the save broke its promise:
// a save that said it saved must leave the pages the document was opened
// with, every seal that verified still verifying, and the new seal; one
// that failed must leave the file as it was.
#pragma once

#include <cstddef>

namespace qel::fuzz {

enum class SavedKind { pdf, ofd };

void probe_save(SavedKind kind, const unsigned char *data, size_t size);

} // namespace qel::fuzz
