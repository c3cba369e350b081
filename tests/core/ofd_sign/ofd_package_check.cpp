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
    std::istringstream lines(run_command("zipinfo -1 '" + package + "'"));
    std::vector<std::string> names;
    for (std::string line; std::getline(lines, line);)
        names.push_back(line);
    return names;
}

std::string zip_entry(const std::string &package, const std::string &name)
{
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
    return static_cast<unsigned char>(b.at(at)) | static_cast<unsigned char>(b.at(at + 1)) << 8;
}

uint32_t u32(const std::string &b, size_t at)
{
    return u16(b, at) | static_cast<uint32_t>(u16(b, at + 2)) << 16;
}

} // namespace

ZipLayout read_zip_layout(const std::string &bytes)
{
    size_t end = bytes.rfind(std::string("PK\x05\x06", 4));
    if (end == std::string::npos)
        throw std::runtime_error("no end of central directory");
    ZipLayout layout;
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
    return bytes.substr(at + 30 + u16(bytes, at + 26) + u16(bytes, at + 28), record.compressed_size);
}

std::string base64(const Bytes &bytes)
{
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int n =
        EVP_EncodeBlock(reinterpret_cast<unsigned char *>(text.data()), bytes.data(), static_cast<int>(bytes.size()));
    text.resize(n);
    return text;
}

std::vector<std::pair<std::string, std::string>> check_values(const std::string &signature_xml)
{
    static const std::regex reference("<ofd:Reference FileRef=\"([^\"]*)\"><ofd:CheckValue>([^<]*)</ofd:CheckValue>");
    std::vector<std::pair<std::string, std::string>> values;
    for (std::sregex_iterator it(signature_xml.begin(), signature_xml.end(), reference), end; it != end; ++it)
        values.emplace_back((*it)[1], (*it)[2]);
    return values;
}

std::string element_text(const std::string &xml, const std::string &name)
{
    std::smatch match;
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
    write_file(path, std::string(png, sizeof png - 1));
}

} // namespace qel::test
