/*
 * Helpers that read OFD packages from outside the core and build test packages by hand. zip_names
 * and zip_entry shell out to zipinfo and unzip through run_command, and fixture_from uses them to
 * copy every entry into an OfdFixture. read_zip_layout and stored_data parse the end record,
 * central records and local headers directly. hand_sealed adds a signature made in the test, plus
 * its list and the OFD.xml link; check_values and element_text pull text back out of the XML by
 * regex.
 */
#include "ofd_package_check.h"

#include "tests/support/temp_dir.h"

#include <openssl/evp.h>

#include <array>
#include <cstdio>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>

namespace qel::test {

// Reads the command's whole stdout in 64 KiB chunks until EOF. status gets the exit code, or -1
// when the child did not exit normally, such as when a signal killed it.
std::string run_command(const std::string &command, int *status)
{
    std::string output;
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe)
        throw std::runtime_error("cannot run " + command);
    std::array<char, 65536> chunk;
    size_t n;
    while ((n = fread(chunk.data(), 1, chunk.size(), pipe)) > 0)
        output.append(chunk.data(), n);
    int code = pclose(pipe);
    if (status)
        *status = WIFEXITED(code) ? WEXITSTATUS(code) : -1;
    return output;
}

std::vector<std::string> zip_names(const std::string &package)
{
    // zipinfo -1 prints one entry name per line, so each line becomes one name, in archive order.
    std::istringstream lines(run_command("zipinfo -1 '" + package + "'"));
    std::vector<std::string> names;
    for (std::string line; std::getline(lines, line);)
        names.push_back(line);
    return names;
}

std::string zip_entry(const std::string &package, const std::string &name)
{
    // unzip -p writes the entry's inflated bytes to stdout, and those bytes are the result.
    return run_command("unzip -p '" + package + "' '" + name + "'");
}

OfdFixture fixture_from(const std::string &package)
{
    OfdFixture fixture;
    for (const std::string &name : zip_names(package))
        fixture.set(name, zip_entry(package, name));
    return fixture;
}

namespace {

unsigned u16(const std::string &b, size_t at)
{
    // at() throws std::out_of_range on a short buffer rather than reading past its end.
    return static_cast<unsigned char>(b.at(at)) | static_cast<unsigned char>(b.at(at + 1)) << 8;
}

uint32_t u32(const std::string &b, size_t at)
{
    return u16(b, at) | static_cast<uint32_t>(u16(b, at + 2)) << 16;
}

} // namespace

ZipLayout read_zip_layout(const std::string &bytes)
{
    // Searched from the back, because the end record follows the central directory.
    size_t end = bytes.rfind(std::string("PK\x05\x06", 4));
    if (end == std::string::npos)
        throw std::runtime_error("no end of central directory");
    ZipLayout layout;
    // The end record holds the entry count at +10, the directory offset at +16 and the comment
    // length at +20, with the comment from +22.
    unsigned count = u16(bytes, end + 10);
    size_t at = u32(bytes, end + 16);
    layout.comment = bytes.substr(end + 22, u16(bytes, end + 20));
    for (unsigned i = 0; i < count; i++) {
        if (u32(bytes, at) != 0x02014b50)
            throw std::runtime_error("bad central record");
        CentralRecord r{u16(bytes, at + 4),  u16(bytes, at + 6),  u16(bytes, at + 8),  u16(bytes, at + 10),
                        u16(bytes, at + 12), u16(bytes, at + 14), u32(bytes, at + 16), u32(bytes, at + 20),
                        u32(bytes, at + 24), u16(bytes, at + 30), u16(bytes, at + 32), "",
                        u32(bytes, at + 42)};
        r.name = bytes.substr(at + 46, u16(bytes, at + 28));
        // The next record starts after the fixed 46 bytes, the name, the extra field and the
        // comment. For example, a 20-byte name with no extra or comment moves at by 66.
        at += 46 + r.name.size() + r.extra_length + r.comment_length;
        layout.records.push_back(r);
    }
    return layout;
}

std::string stored_data(const std::string &bytes, const CentralRecord &record)
{
    size_t at = record.local_offset;
    if (u32(bytes, at) != 0x04034b50)
        throw std::runtime_error("bad local header");
    // The local header's own name and extra lengths (+26, +28) place the data, and they may differ
    // from the central ones. The central compressed size gives the length, so the result is the
    // stored, still-compressed bytes.
    return bytes.substr(at + 30 + u16(bytes, at + 26) + u16(bytes, at + 28), record.compressed_size);
}

namespace {

// OFD.xml naming Doc_0's signature list in its first body.
std::string with_signature_list(std::string entry)
{
    const std::string end = "</ofd:DocBody>";
    // Inserts before the first </ofd:DocBody>. If there is none, find returns npos and insert
    // throws std::out_of_range.
    return entry.insert(entry.find(end), "<ofd:Signatures>/Doc_0/Signs/Signatures.xml</ofd:Signatures>");
}

} // namespace

OfdFixture &hand_sealed(OfdFixture &f, const Sm2Key &key, const std::vector<std::string> &names,
                        const std::string &check_method)
{
    std::string references;
    // Each check value is the base64 of openssl_sm3 over the entry's current bytes. The entries
    // must therefore be set before this call and left unchanged after it.
    for (const std::string &name : names)
        references += "<ofd:Reference FileRef=\"/" + name + "\"><ofd:CheckValue>" +
                      base64(openssl_sm3(to_bytes(f.entry(name)))) + "</ofd:CheckValue></ofd:Reference>";
    const std::string xml =
        ofd_part_xml("Signature",
                     "<ofd:SignedInfo><ofd:Provider ProviderName=\"Other\"/>"
                     "<ofd:SignatureMethod>1.2.156.10197.1.501</ofd:SignatureMethod>"
                     "<ofd:SignatureDateTime>20240102030405Z</ofd:SignatureDateTime>"
                     "<ofd:References CheckMethod=\"" +
                         check_method + "\">" + references +
                         "</ofd:References>"
                         "<ofd:StampAnnot ID=\"2\" PageRef=\"1\" Boundary=\"10 20 40 40\"/></ofd:SignedInfo>"
                         "<ofd:SignedValue>/Doc_0/Signs/Sign_0/SignedValue.dat</ofd:SignedValue>");
    // The key signs the digest of the exact Signature.xml bytes that are stored next, so any later
    // edit to that entry breaks the signature.
    const Bytes value = key.sign_digest(openssl_sm3(to_bytes(xml)));
    return f.set("Doc_0/Signs/Sign_0/Signature.xml", xml)
        .set("Doc_0/Signs/Sign_0/SignedValue.dat", std::string(value.begin(), value.end()))
        .set("Doc_0/Signs/Signatures.xml",
             ofd_part_xml("Signatures", "<ofd:MaxSignId>1</ofd:MaxSignId>"
                                        "<ofd:Signature ID=\"1\" BaseLoc=\"Sign_0/Signature.xml\"/>"))
        .set("OFD.xml", with_signature_list(f.entry("OFD.xml")));
}

std::string base64(const Bytes &bytes)
{
    // EVP_EncodeBlock writes 4 characters per 3 input bytes, rounded up, plus a NUL. For example,
    // 32 bytes give 4*((32+2)/3) = 44 characters plus 1, and the resize drops the NUL.
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int n =
        EVP_EncodeBlock(reinterpret_cast<unsigned char *>(text.data()), bytes.data(), static_cast<int>(bytes.size()));
    text.resize(n);
    return text;
}

std::vector<std::pair<std::string, std::string>> check_values(const std::string &signature_xml)
{
    // Matches only a Reference whose FileRef is followed directly by CheckValue, as hand_sealed
    // writes it. The pairs are (FileRef, CheckValue) in document order.
    static const std::regex reference("<ofd:Reference FileRef=\"([^\"]*)\"><ofd:CheckValue>([^<]*)</ofd:CheckValue>");
    std::vector<std::pair<std::string, std::string>> values;
    for (std::sregex_iterator it(signature_xml.begin(), signature_xml.end(), reference), end; it != end; ++it)
        values.emplace_back((*it)[1], (*it)[2]);
    return values;
}

std::string element_text(const std::string &xml, const std::string &name)
{
    std::smatch match;
    // Takes only the first match and only an element written without attributes; otherwise the
    // result is empty.
    if (!std::regex_search(xml, match, std::regex("<" + name + ">([^<]*)</" + name + ">")))
        return "";
    return match[1];
}

void write_png(const std::string &path)
{
    static const char png[] =
        "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00\x01"
        "\x08\x06\x00\x00\x00\x1f\x15\xc4\x89\x00\x00\x00\x0d\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf\xc0"
        "\xf0\x1f\x00\x05\x00\x01\xff\x89\x99\x3d\x1d\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82";
    // sizeof png - 1 leaves out the literal's terminating NUL, so only the listed bytes are
    // written.
    write_file(path, std::string(png, sizeof png - 1));
}

} // namespace qel::test
