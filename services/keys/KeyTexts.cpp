#include "KeyTexts.h"

#include "Json.h"
#include "textconv.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace qel::service {

namespace {

struct FreeText {
	void operator()(char *text) const { std::free(text); }
};
using MallocText = std::unique_ptr<char, FreeText>;

// ANSI bytes, possibly cut inside a character, as UTF-8.
std::string utf8_of_ansi(const std::string &bytes)
{
	if (const MallocText converted{ansi_to_utf8(bytes.c_str())})
		return converted.get();
	return utf8_text(bytes);
}

std::string part(const std::string &text, size_t start, size_t length)
{
	return start >= text.size() ? std::string() : text.substr(start, length);
}

} // namespace

std::string json_text(std::string_view bytes)
{
	return utf8_text(bytes.substr(0, bytes.find('\0')));
}

std::string ansi_text(std::string_view bytes)
{
	const MallocText converted{utf8_to_ansi(json_text(bytes).c_str())};
	return converted ? converted.get() : std::string();
}

SealSubjectParts seal_subject_parts(std::string_view subject)
{
	const std::string ansi = ansi_text(subject);
	SealSubjectParts parts;
	if (const size_t cn = ansi.find("cn="); cn != std::string::npos)
		parts.seal_code = utf8_of_ansi(part(ansi, cn + 3, 13));
	const size_t o = ansi.find("o=");
	if (o == std::string::npos)
		return parts;
	parts.uscc = utf8_of_ansi(part(ansi, o + 2, 18));
	const size_t end = std::min(ansi.find(',', o), ansi.size());
	if (end - o >= 20)
		parts.name = utf8_of_ansi(part(ansi, o + 20, std::min<size_t>(end - o - 20, 255)));
	return parts;
}

} // namespace qel::service
