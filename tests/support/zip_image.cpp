/*
 * Builds ZIP archives as byte strings that a test can edit piece by piece, and reads them back
 * with zlib. zip_part lays out one entry: its local header, its stored or raw-deflated data, an
 * optional data descriptor and its central record. zip_image applies one ZipForm to every entry.
 * ZipImage::bytes joins before, the parts, the directory, between, the end record, comment and
 * after, and fills in each central record's header offset as the parts are laid out. zip_entries
 * walks the central directory from the last end record and inflates the deflated entries.
 */
#include "zip_image.h"

#include <zlib.h>

#include <stdexcept>

namespace qel::test {

namespace {

// Makes a raw deflate stream, the form a ZIP entry stores: window bits of -15 mean no zlib header
// and no checksum. The buffer is sized by deflateBound, so one Z_FINISH call must reach
// Z_STREAM_END. Any other result throws, after deflateEnd has freed the stream.
std::string deflated(const std::string &content)
{
    z_stream z{};
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    std::string out(deflateBound(&z, content.size()), '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(content.data()));
    z.avail_in = static_cast<uInt>(content.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int code = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    if (code != Z_STREAM_END)
        throw std::runtime_error("deflate");
    return out;
}

// Inflates into a buffer of exactly size bytes, the size the central record gives. Data that would
// yield more runs out of room and never reaches Z_STREAM_END. Data that ends early leaves
// total_out short. Both cases throw.
std::string inflated(const std::string &data, size_t size)
{
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK)
        throw std::runtime_error("inflateInit2");
    std::string out(size, '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int code = inflate(&z, Z_FINISH);
    inflateEnd(&z);
    if (code != Z_STREAM_END || z.total_out != size)
        throw std::runtime_error("inflate");
    return out;
}

} // namespace

// Little-endian: the bytes 0x50 0x4B at at give 0x4B50. Both reads go through at(), so a field
// that runs past the end throws std::out_of_range.
unsigned get16(const std::string &b, size_t at)
{
    return static_cast<unsigned char>(b.at(at)) | static_cast<unsigned char>(b.at(at + 1)) << 8;
}

void put16(std::string &bytes, size_t at, unsigned value)
{
    bytes.at(at) = static_cast<char>(value & 0xFF);
    bytes.at(at + 1) = static_cast<char>((value >> 8) & 0xFF);
}

// Writes the low half first, so 0x04034b50 lands as the bytes 50 4B 03 04.
void put32(std::string &bytes, size_t at, uint32_t value)
{
    put16(bytes, at, value & 0xFFFF);
    put16(bytes, at + 2, value >> 16);
}

uint32_t get32(const std::string &bytes, size_t at)
{
    return get16(bytes, at) | static_cast<uint32_t>(get16(bytes, at + 2)) << 16;
}

ZipImage::Part zip_part(const std::string &name, const std::string &content, ZipForm form)
{
    // The CRC is taken over the uncompressed content, which is the value the headers and the
    // descriptor carry whatever the method.
    const uint32_t crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef *>(content.data()),
                                                     static_cast<uInt>(content.size())));
    ZipImage::Part part;
    part.data = form.deflate ? deflated(content) : content;
    // Flag bit 3 (value 8) marks an entry whose CRC and sizes follow in a data descriptor. Method
    // 8 is deflate and method 0 is stored.
    const unsigned flags = form.descriptor ? 8 : 0;
    const unsigned method = form.deflate ? 8 : 0;
    const auto size = static_cast<uint32_t>(content.size()), compressed = static_cast<uint32_t>(part.data.size());

    // This is the 30-byte fixed local header. Fields not written here, such as time, date and the
    // extra-field length at 28, stay zero.
    part.local.assign(30, '\0');
    put32(part.local, 0, 0x04034b50);
    put16(part.local, 4, 20);
    put16(part.local, 6, flags);
    put16(part.local, 8, method);
    put16(part.local, 26, static_cast<unsigned>(name.size()));
    // With a descriptor, the CRC and both sizes stay zero here and appear only in the descriptor
    // and the central record.
    if (!form.descriptor) {
        put32(part.local, 14, crc);
        put32(part.local, 18, compressed);
        put32(part.local, 22, size);
    }
    part.local += name;

    if (form.descriptor) {
        // The descriptor is sixteen bytes with its signature and twelve without; at moves the CRC
        // and the two sizes past the signature when there is one.
        part.descriptor.assign(form.descriptor_signature ? 16 : 12, '\0');
        size_t at = 0;
        if (form.descriptor_signature) {
            put32(part.descriptor, 0, 0x08074b50);
            at = 4;
        }
        put32(part.descriptor, at, crc);
        put32(part.descriptor, at + 4, compressed);
        put32(part.descriptor, at + 8, size);
    }

    // This is the 46-byte central record, with the CRC and sizes always filled in. The local
    // header offset at 42 stays zero until bytes() writes it.
    part.central.assign(46, '\0');
    put32(part.central, 0, 0x02014b50);
    put16(part.central, 4, 20);
    put16(part.central, 6, 20);
    put16(part.central, 8, flags);
    put16(part.central, 10, method);
    put32(part.central, 16, crc);
    put32(part.central, 20, compressed);
    put32(part.central, 24, size);
    put16(part.central, 28, static_cast<unsigned>(name.size()));
    part.central += name;
    return part;
}

ZipImage zip_image(const std::vector<std::pair<std::string, std::string>> &entries, ZipForm form)
{
    ZipImage image;
    for (const auto &[name, content] : entries)
        image.parts.push_back(zip_part(name, content, form));
    return image;
}

// out begins with before, so every offset counts it. Example: with 10 bytes before, and a first
// part of 35 header bytes, 7 data bytes and no descriptor, the second part's record points at 52.
// Unlisted parts are still laid out but are not counted.
std::string ZipImage::bytes() const
{
    std::string out = before, directory;
    unsigned listed = 0;
    for (const Part &part : parts) {
        if (part.listed) {
            std::string record = part.central;
            // out.size() is read before this part is appended below, so it is this part's own
            // local header position. A header_offset of 0 or more overrides it.
            put32(record, 42, static_cast<uint32_t>(part.header_offset >= 0 ? part.header_offset : out.size()));
            directory += record;
            listed++;
        }
        out += part.local + part.data + part.descriptor;
    }
    // between comes after the directory, so it counts in neither the directory's size nor its
    // offset.
    const auto directory_offset = static_cast<uint32_t>(out.size());
    out += directory + between;
    // The end record is 22 bytes. The disk numbers at 4 and 6 stay zero, and both the entries on
    // this disk and the total get the listed count.
    std::string end(22, '\0');
    put32(end, 0, 0x06054b50);
    put16(end, 8, listed);
    put16(end, 10, listed);
    put32(end, 12, static_cast<uint32_t>(directory.size()));
    put32(end, 16, directory_offset);
    put16(end, 20, static_cast<unsigned>(comment.size()));
    return out + end + comment + after;
}

std::vector<std::pair<std::string, std::string>> zip_entries(const std::string &bytes)
{
    // Uses the last end-record signature and needs its 22 bytes in full. The entry count is read
    // from 10 and the directory offset from 16; the directory size is not read.
    const size_t end = bytes.rfind(std::string("PK\x05\x06", 4));
    if (end == std::string::npos || bytes.size() - end < 22)
        throw std::runtime_error("no end record");
    std::vector<std::pair<std::string, std::string>> entries;
    size_t at = get32(bytes, end + 16);
    for (unsigned i = 0, count = get16(bytes, end + 10); i < count; i++) {
        if (get32(bytes, at) != 0x02014b50)
            throw std::runtime_error("bad central record");
        const unsigned method = get16(bytes, at + 10);
        // Sizes come from the central record, so an entry written with a descriptor, whose local
        // sizes are zero, still reads.
        const uint32_t compressed = get32(bytes, at + 20), size = get32(bytes, at + 24), local = get32(bytes, at + 42);
        std::string name = bytes.substr(at + 46, get16(bytes, at + 28));
        if (get32(bytes, local) != 0x04034b50)
            throw std::runtime_error("bad local header");
        // The data begins after the local header's own name and extra lengths, which need not
        // match the central record's.
        const std::string data =
            bytes.substr(local + 30 + get16(bytes, local + 26) + get16(bytes, local + 28), compressed);
        // Method 8 is inflated to the central record's size. Any other method is returned as the
        // stored bytes.
        entries.emplace_back(std::move(name), method == 8 ? inflated(data, size) : data);
        // The next record follows the fixed 46 bytes plus this record's name, extra and comment
        // lengths, read at 28, 30 and 32.
        at += 46 + get16(bytes, at + 28) + get16(bytes, at + 30) + get16(bytes, at + 32);
    }
    return entries;
}

} // namespace qel::test
