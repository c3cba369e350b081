/*
 * Converts texts between the peers' UTF-8 and the ANSI charset through the platform converters. It
 * frees their malloc'd results with std::free through a unique_ptr.
 */
#include "AnsiText.h"

#include "Json.h"
#include "platform/textconv/textconv.h"

#include <cstdlib>
#include <memory>

namespace qel::wire {

namespace {

using Converted = std::unique_ptr<char, decltype(&std::free)>;

} // namespace

std::optional<std::string> to_ansi(const char *utf8)
{
	if (!utf8)
		return std::nullopt;
	const Converted ansi(utf8_to_ansi(utf8), &std::free);
	if (!ansi)
		return std::nullopt;
	return std::string(ansi.get());
}

std::string to_utf8(std::string_view ansi)
{
	// Cut at the first NUL so a fixed field's padding is not converted; if conversion fails,
	// utf8_text still makes the raw bytes valid UTF-8.
	const std::string text(ansi.substr(0, ansi.find('\0')));
	const Converted utf8(ansi_to_utf8(text.c_str()), &std::free);
	return utf8_text(utf8 ? std::string_view(utf8.get()) : std::string_view(text));
}

} // namespace qel::wire
