/*
 * Converts bytes to lower-case hexadecimal and back, and makes random hexadecimal names from
 * OpenSSL's generator.
 */
#include "Hex.h"

#include "hex_digit.h"

#include <openssl/rand.h>

#include <stdexcept>

namespace qel::service {

std::string to_hex(const unsigned char *bytes, size_t length)
{
	static constexpr char digits[] = "0123456789abcdef";
	std::string text;
	text.reserve(length * 2);
	for (size_t i = 0; i < length; i++) {
		text += digits[bytes[i] >> 4];
		text += digits[bytes[i] & 15];
	}
	return text;
}

std::optional<std::vector<unsigned char>> from_hex(std::string_view text)
{
	// An odd length fails. Empty text gives no bytes.
	if (text.size() % 2 != 0)
		return std::nullopt;
	// Upper-case letters are refused here, whatever hex_digit_value accepts. A negative value
	// marks a digit as invalid.
	const auto lower_digit = [](char c) { return c >= 'A' && c <= 'F' ? -1 : hex_digit_value(c); };
	std::vector<unsigned char> bytes;
	for (size_t i = 0; i < text.size(); i += 2) {
		const int high = lower_digit(text[i]), low = lower_digit(text[i + 1]);
		if (high < 0 || low < 0)
			return std::nullopt;
		bytes.push_back(static_cast<unsigned char>(high * 16 + low));
	}
	return bytes;
}

std::string random_hex(size_t count)
{
	std::vector<unsigned char> bytes(count);
	// Throws instead of returning text that might be predictable.
	if (RAND_bytes(bytes.data(), static_cast<int>(count)) != 1)
		throw std::runtime_error("no random bytes");
	// The text is twice count long, so 16 bytes give 32 digits.
	return to_hex(bytes.data(), count);
}

} // namespace qel::service
