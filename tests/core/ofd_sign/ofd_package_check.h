// Looking into saved OFD packages without the package code under test:
// unzip and zipinfo for the entries, a plain reading of the ZIP records,
// OpenSSL for Base64.
#pragma once

#include "tests/support/ofd_fixture.h"
#include "tests/support/sm2_key.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qel::test {

// Output of a shell command; *status receives its exit status.
std::string run_command(const std::string &command, int *status = nullptr);

std::vector<std::string> zip_names(const std::string &package);
std::string zip_entry(const std::string &package, const std::string &name);

// The package rebuilt entry by entry, to be changed and written again.
OfdFixture fixture_from(const std::string &package);

struct CentralRecord {
    unsigned version_made, version_needed, flags, method, dos_time, dos_date;
    uint32_t crc, compressed_size, size;
    unsigned extra_length, comment_length;
    std::string name;
    uint32_t local_offset;
};

struct ZipLayout {
    std::vector<CentralRecord> records;
    std::string comment;
};

// The central directory and archive comment of ZIP bytes; throws when the
// end record is not found.
ZipLayout read_zip_layout(const std::string &bytes);

// The entry's data as it lies after its local header (compressed when deflated).
std::string stored_data(const std::string &bytes, const CentralRecord &record);

std::string base64(const Bytes &bytes);

// A seal of ID 1 on the first page as older versions of ours and other
// producers make them: references to the named entries only (with SM3
// check values unless check_method names another digest), no copy of
// OFD.xml, its value the bare SM2 signature of key over its Signature.xml.
OfdFixture &hand_sealed(OfdFixture &f, const Sm2Key &key, const std::vector<std::string> &names,
                        const std::string &check_method = "1.2.156.10197.1.401");

// (FileRef, CheckValue) pairs of a Signature.xml, in order.
std::vector<std::pair<std::string, std::string>> check_values(const std::string &signature_xml);

// The text of the first element with that name, or "".
std::string element_text(const std::string &xml, const std::string &name);

// A 1x1 PNG picture.
void write_png(const std::string &path);

} // namespace qel::test
