// The test kit's own DER builder: whole elements as byte vectors, so tests
// can build valid structures and break them anywhere.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

namespace qel::kit {

using Bytes = std::vector<unsigned char>;

namespace tag {
inline constexpr unsigned char Boolean = 0x01, Integer = 0x02, BitString = 0x03, OctetString = 0x04, Null = 0x05,
                               Oid = 0x06, Utf8 = 0x0C, Printable = 0x13, Ia5 = 0x16, UtcTime = 0x17,
                               GeneralizedTime = 0x18, Sequence = 0x30, Set = 0x31;
}

Bytes Cat(std::initializer_list<Bytes> parts);
Bytes Raw(const std::string &text);

// Tag, DER length (short or long form) and content.
Bytes Tlv(unsigned char tag, const Bytes &content);
Bytes Seq(std::initializer_list<Bytes> fields);
Bytes Oid(const std::string &dotted);
// An INTEGER with exactly these content bytes; SmallInt the minimal form.
Bytes Int(const Bytes &content);
Bytes SmallInt(unsigned value);
Bytes Octets(const Bytes &content);
Bytes Bits(const Bytes &content, unsigned char unused = 0);
// UTCTime for 13 characters, GeneralizedTime otherwise.
Bytes Time(const std::string &text);

// A 15-character UTC time text "YYYYMMDDHHMMSSZ" moved by seconds.
std::string ShiftTime(const std::string &text, long long seconds);

} // namespace qel::kit
