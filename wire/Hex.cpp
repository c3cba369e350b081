/*
 * Converts bytes to and from hexadecimal text and makes random hex names from OpenSSL's generator.
 * from_hex sizes its vector to half the text and leaves odd lengths and non-digits to
 * hex_decode_into.
 */
#include "Hex.h"

#include "platform/textconv/hex_digit.h"

#include <openssl/rand.h>

#include <stdexcept>

namespace qel::wire {

std::string to_hex(const unsigned char *bytes, size_t length)
{
	static constexpr char digits[] = "0123456789abcdef";
	std::string text;
	text.reserve(length * 2);
	for (size_t i = 0; i < length; i++) {
		// High nibble first: byte 0xA7 gives "a7".
		text += digits[bytes[i] >> 4];
		text += digits[bytes[i] & 15];
	}
	return text;
}

bool hex_decode_into(const char *text, size_t length, unsigned char *out)
{
	if (length % 2 != 0)
		return false;
	for (size_t i = 0; i < length / 2; i++) {
		const int high = hex_digit_value(static_cast<unsigned char>(text[2 * i]));
		const int low = hex_digit_value(static_cast<unsigned char>(text[2 * i + 1]));
		if (high < 0 || low < 0)
			return false;
		out[i] = static_cast<unsigned char>(high << 4 | low);
	}
	return true;
}

std::optional<std::vector<unsigned char>> from_hex(std::string_view text)
{
	// For an odd length the size rounds down, and hex_decode_into fails before writing anything.
	std::vector<unsigned char> bytes(text.size() / 2);
	if (!hex_decode_into(text.data(), text.size(), bytes.data()))
		return std::nullopt;
	return bytes;
}

std::string random_hex(size_t count)
{
	std::vector<unsigned char> bytes(count);
	// A failing generator throws instead of returning a name that could be guessed; 16 bytes give
	// 32 characters.
	if (RAND_bytes(bytes.data(), static_cast<int>(count)) != 1)
		throw std::runtime_error("no random bytes");
	return to_hex(bytes.data(), count);
}

} // namespace qel::wire
