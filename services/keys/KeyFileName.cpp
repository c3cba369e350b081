/*
 * Encodes a serial as a file name: letters, digits and '-' stay, and every other byte becomes '_'
 * plus two upper-case hex digits, so '/' (0x2F) gives "_2F" and '_' itself gives "_5F".
 */
#include "KeyFileName.h"

namespace qel::services {

namespace {

bool is_plain_byte(unsigned char c)
{
	return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

} // namespace

std::string key_file_name(std::string_view serial)
{
	static constexpr char digits[] = "0123456789ABCDEF";
	std::string name;
	for (const char byte : serial) {
		const auto c = static_cast<unsigned char>(byte);
		if (is_plain_byte(c)) {
			name += byte;
			continue;
		}
		name += '_';
		name += digits[c >> 4];
		name += digits[c & 15];
	}
	return name;
}

} // namespace qel::services
