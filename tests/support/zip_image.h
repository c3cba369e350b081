// ZIP files laid out byte by byte for tests of readers: each entry's local
// header, data, data descriptor and central record as strings a test may
// change before they are joined, with what lies before, between and after.
// Written with zlib, apart from the code under test.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qel::test {

struct ZipForm {
    bool deflate = true;     // else stored
    bool descriptor = false; // CRC and sizes after the data, zero in the local header
    bool descriptor_signature = true;
};

struct ZipImage {
    struct Part {
        std::string local;          // header, name and extra field
        std::string data;           // as stored
        std::string descriptor;     // empty without one
        std::string central;        // record, name, extra field and comment; its offset is set when joined
        bool listed = true;         // has its central record
        int64_t header_offset = -1; // where the record points; -1: at this part's local header
    };
    std::string before; // counted in the offsets
    std::vector<Part> parts;
    std::string between; // after the directory, before the end record
    std::string comment;
    std::string after;

    // The file; each listed part's record points at its local header as laid out.
    std::string bytes() const;
};

ZipImage zip_image(const std::vector<std::pair<std::string, std::string>> &entries, ZipForm form = {});

// The parts of one entry laid out as form says.
ZipImage::Part zip_part(const std::string &name, const std::string &content, ZipForm form = {});

void put16(std::string &bytes, size_t at, unsigned value);
void put32(std::string &bytes, size_t at, uint32_t value);
unsigned get16(const std::string &bytes, size_t at);
uint32_t get32(const std::string &bytes, size_t at);

// The entries of a ZIP file as its central directory lists them (found as
// the last end record), each inflated; throws on anything else.
std::vector<std::pair<std::string, std::string>> zip_entries(const std::string &bytes);

} // namespace qel::test
