/*
 * Builds DER elements as plain byte vectors. Tlv adds tag and length to any content, and every
 * typed builder wraps its content through it. Nothing is checked beyond what the encoding needs,
 * so callers can nest pieces or splice in bad bytes freely. ShiftTime works on time text so that
 * validity times can be moved by seconds.
 */
#include "KitDer.h"

#include <ctime>
#include <sstream>
#include <stdexcept>

namespace qel::kit {

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes Raw(const std::string &text)
{
    return Bytes(text.begin(), text.end());
}

Bytes Tlv(unsigned char tag, const Bytes &content)
{
    Bytes out{tag};
    const size_t n = content.size();
    if (n < 0x80) {
        out.push_back(static_cast<unsigned char>(n));
    } else {
        Bytes length;
        // Long form: 0x80 plus the count of length bytes, then the length big-endian without
        // leading zeros; a length of 300 gives 82 01 2C.
        for (size_t v = n; v; v >>= 8)
            length.insert(length.begin(), static_cast<unsigned char>(v));
        out.push_back(static_cast<unsigned char>(0x80 + length.size()));
        out.insert(out.end(), length.begin(), length.end());
    }
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

Bytes Seq(std::initializer_list<Bytes> fields)
{
    return Tlv(tag::Sequence, Cat(fields));
}

Bytes Oid(const std::string &dotted)
{
    std::vector<unsigned long long> arcs;
    std::istringstream in(dotted);
    for (std::string arc; std::getline(in, arc, '.');)
        arcs.push_back(std::stoull(arc));
    if (arcs.size() < 2)
        throw std::invalid_argument("OID " + dotted);
    // The first two arcs share one byte, 40*first+second; "1.2.840" starts with 42.
    Bytes content{static_cast<unsigned char>(arcs[0] * 40 + arcs[1])};
    for (size_t i = 2; i < arcs.size(); ++i) {
        Bytes arc{static_cast<unsigned char>(arcs[i] & 0x7F)};
        // Base-128 with the high bit set on all but the last byte: 840 becomes 86 48.
        for (unsigned long long v = arcs[i] >> 7; v; v >>= 7)
            arc.insert(arc.begin(), static_cast<unsigned char>(0x80 | (v & 0x7F)));
        content.insert(content.end(), arc.begin(), arc.end());
    }
    return Tlv(tag::Oid, content);
}

Bytes Int(const Bytes &content)
{
    return Tlv(tag::Integer, content);
}

Bytes SmallInt(unsigned value)
{
    Bytes content;
    do {
        content.insert(content.begin(), static_cast<unsigned char>(value));
        value >>= 8;
    } while (value);
    // A set top bit would read as negative, so 128 gets a leading zero and becomes 02 02 00 80;
    // the do-while makes 0 encode as 02 01 00.
    if (content[0] & 0x80)
        content.insert(content.begin(), 0x00);
    return Int(content);
}

Bytes Octets(const Bytes &content)
{
    return Tlv(tag::OctetString, content);
}

Bytes Bits(const Bytes &content, unsigned char unused)
{
    return Tlv(tag::BitString, Cat({{unused}, content}));
}

Bytes Time(const std::string &text)
{
    return Tlv(text.size() == 13 ? tag::UtcTime : tag::GeneralizedTime, Raw(text));
}

std::string ShiftTime(const std::string &text, long long seconds)
{
    std::tm tm{};
    if (text.size() != 15 || !strptime(text.c_str(), "%Y%m%d%H%M%SZ", &tm))
        throw std::invalid_argument("time " + text);
    // timegm reads the fields as UTC, so no local time zone shifts the result.
    const std::time_t t = timegm(&tm) + seconds;
    std::tm out{};
    gmtime_r(&t, &out);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y%m%d%H%M%SZ", &out);
    return buffer;
}

} // namespace qel::kit
