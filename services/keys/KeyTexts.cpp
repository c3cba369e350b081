/*
 * Turns key and certificate bytes into UTF-8 for JSON, and cuts a subject into seal code,
 * organisation code and name by byte offsets in the ANSI text.
 */
#include "KeyTexts.h"

#include "wire/AnsiText.h"
#include "wire/Json.h"

#include <algorithm>

namespace qel::services {

namespace {

std::string part(const std::string &text, size_t start, size_t length)
{
	return start >= text.size() ? std::string() : text.substr(start, length);
}

} // namespace

std::string json_text(std::string_view bytes)
{
	// Bytes from the first NUL on are dropped, as in a zero-padded field.
	return wire::utf8_text(bytes.substr(0, bytes.find('\0')));
}

namespace {

// Subject parts are cut by their bytes in the ANSI charset.
std::string ansi_text(std::string_view bytes)
{
	// Text that cannot be converted becomes empty, so every part stays empty.
	return wire::to_ansi(json_text(bytes).c_str()).value_or(std::string());
}

} // namespace

SealSubjectParts seal_subject_parts(std::string_view subject)
{
	const std::string ansi = ansi_text(subject);
	SealSubjectParts parts;
	if (const size_t cn = ansi.find("cn="); cn != std::string::npos)
		parts.seal_code = wire::to_utf8(part(ansi, cn + 3, 13));
	const size_t o = ansi.find("o=");
	if (o == std::string::npos)
		return parts;
	parts.uscc = wire::to_utf8(part(ansi, o + 2, 18));
	const size_t end = std::min(ansi.find(',', o), ansi.size());
	// With "o=" 25 bytes before the comma, the name is bytes 20 to 24, so 5 bytes long.
	if (end - o >= 20)
		parts.name = wire::to_utf8(part(ansi, o + 20, std::min<size_t>(end - o - 20, 255)));
	return parts;
}

} // namespace qel::services
