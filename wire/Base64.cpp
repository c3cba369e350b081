/*
 * Encodes with OpenSSL's EVP_EncodeBlock and decodes with its own table. Because of that table,
 * decoding rejects bad lengths, foreign characters and padding before the end, and can write over
 * its own input. base64_decode_slices walks the text in fixed windows through base64_decode_into
 * into one caller buffer, handing each result to the sink.
 */
#include "Base64.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <climits>

namespace qel::wire {

namespace {

// Built at compile time; each alphabet byte maps to its 6-bit value, and every other byte, '='
// included, maps to -1.
constexpr std::array<signed char, 256> sextets = [] {
	std::array<signed char, 256> table{};
	table.fill(-1);
	constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
	for (int i = 0; i < 64; i++)
		table[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
	return table;
}();

} // namespace

size_t base64_encoded_size(size_t length)
{
	// Each started group of three bytes gives four characters: 4 bytes round up to 2 groups, which
	// is 8 characters.
	return (length + 2) / 3 * 4;
}

void base64_encode_into(char *out, const unsigned char *bytes, size_t length)
{
	// EVP_EncodeBlock takes an int length: encode in slices of whole groups.
	constexpr size_t slice = size_t(INT_MAX) / 4 * 3;
	size_t done = 0, at = 0;
	*out = '\0';
	while (done < length) {
		// Every slice except the last is a multiple of three bytes, so no padding appears mid-text
		// and the pieces join into one text.
		const size_t part = std::min(slice, length - done);
		// EVP_EncodeBlock returns the characters written and ends them with a NUL, which the next
		// slice overwrites.
		at += static_cast<size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char *>(out + at), bytes + done,
			static_cast<int>(part)));
		done += part;
	}
}

std::string base64_encode(const unsigned char *bytes, size_t length)
{
	std::string text(base64_encoded_size(length), '\0');
	base64_encode_into(text.data(), bytes, length);
	return text;
}

std::optional<size_t> base64_decode_into(const char *text, size_t length, unsigned char *out)
{
	if (length % 4 != 0)
		return std::nullopt;
	size_t padding = 0;
	// Padding is counted only from the last one or two characters; four characters ending in "=="
	// yield one byte.
	if (length > 0 && text[length - 1] == '=')
		padding = text[length - 2] == '=' ? 2 : 1;
	size_t written = 0;
	for (size_t i = 0; i < length; i += 4) {
		const bool last = i + 4 == length;
		unsigned group = 0;
		for (size_t k = 0; k < 4; k++) {
			// Padded positions count as zero, so an '=' anywhere else fails the table lookup.
			const bool padded = last && k >= 4 - padding;
			const int sextet = padded ? 0 : sextets[static_cast<unsigned char>(text[i + k])];
			if (sextet < 0)
				return std::nullopt;
			group = group << 6 | static_cast<unsigned>(sextet);
		}
		// Three bytes are written per four characters read, so writes stay behind reads and out
		// may be text itself.
		out[written++] = static_cast<unsigned char>(group >> 16);
		// The last group drops one byte per '=': "TQ==" gives just 'M'.
		if (!last || padding < 2)
			out[written++] = static_cast<unsigned char>(group >> 8);
		if (!last || padding < 1)
			out[written++] = static_cast<unsigned char>(group);
	}
	return written;
}

bool base64_decode_slices(std::string_view text, std::span<unsigned char> out, const Base64Sink &sink)
{
	// Four characters per three buffer bytes: a 3000-byte buffer reads 4000 characters at a time,
	// and a buffer under 3 bytes makes step 0 and fails.
	const size_t step = out.size() / 3 * 4;
	if (step == 0 || text.size() % 4 != 0)
		return false;
	for (size_t at = 0; at < text.size(); at += step) {
		const size_t length = std::min(step, text.size() - at);
		// Padding belongs to the text's last group only.
		if (at + length < text.size() && text[at + length - 1] == '=')
			return false;
		const auto decoded = base64_decode_into(text.data() + at, length, out.data());
		if (!decoded || !sink(out.data(), *decoded))
			return false;
	}
	return true;
}

std::optional<std::vector<unsigned char>> base64_decode(std::string_view text)
{
	// Room for every group, padding included; it is shrunk to the count actually written.
	std::vector<unsigned char> bytes(text.size() / 4 * 3);
	const auto n = base64_decode_into(text.data(), text.size(), bytes.data());
	if (!n)
		return std::nullopt;
	bytes.resize(*n);
	return bytes;
}

} // namespace qel::wire
