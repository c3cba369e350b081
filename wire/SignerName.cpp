/*
 * Builds a display name for a signer from a certificate subject text. part picks one
 * comma-separated "key=value" item by a case-blind key, without_code strips a leading fixed-length
 * code from that value, and signer_name combines the person and organisation names, falling back
 * to the trimmed subject.
 */
#include "SignerName.h"

#include <algorithm>
#include <cctype>

namespace qel::wire {

namespace {

constexpr size_t seal_code_length = 13;
constexpr size_t organisation_code_length = 18;

std::string_view trimmed(std::string_view text)
{
	while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
		text.remove_prefix(1);
	while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
		text.remove_suffix(1);
	return text;
}

bool same_letters(std::string_view a, std::string_view b)
{
	return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
		return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
	});
}

// The value of the first "key=" part, up to the next comma.
std::string_view part(std::string_view subject, std::string_view key)
{
	// Items are split at every comma, so a value that holds a comma ends there; each item is
	// trimmed before its key is compared.
	for (size_t start = 0; start < subject.size();) {
		size_t end = subject.find(',', start);
		if (end == std::string_view::npos)
			end = subject.size();
		std::string_view item = trimmed(subject.substr(start, end - start));
		// The '=' test right after the key keeps "o" from matching "ou=Unit", whose item[1] is
		// 'u'.
		if (item.size() > key.size() && item[key.size()] == '=' && same_letters(item.substr(0, key.size()), key))
			return trimmed(item.substr(key.size() + 1));
		start = end + 1;
	}
	return {};
}

// The name after a leading code of that length whose characters pass the test.
template <class Test>
std::string_view without_code(std::string_view value, size_t length, Test is_code)
{
	// A value no longer than the code, or whose first length characters fail the test, comes back
	// whole.
	if (value.size() <= length || !std::all_of(value.begin(), value.begin() + static_cast<long>(length), is_code))
		return value;
	const std::string_view name = trimmed(value.substr(length));
	// With length 13, "1234567890123 Jane Doe" gives "Jane Doe"; a code with nothing after it
	// stays as it is.
	return name.empty() ? value : name;
}

} // namespace

std::string signer_name(std::string_view subject)
{
	const std::string_view person =
		without_code(part(subject, "cn"), seal_code_length, [](char c) { return c >= '0' && c <= '9'; });
	const std::string_view organisation = without_code(part(subject, "o"), organisation_code_length,
		[](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'); });
	if (person.empty() && organisation.empty())
		return std::string(trimmed(subject));
	// "cn=Acme,o=Acme" gives "Acme" once rather than "Acme (Acme)".
	if (organisation.empty() || organisation == person)
		return std::string(person);
	if (person.empty())
		return std::string(organisation);
	return std::string(person) + " (" + std::string(organisation) + ")";
}

} // namespace qel::wire
