// How verify replies name a signer and give a signing time.
#include "wire/SignerName.h"
#include "wire/TimeText.h"

#include <gtest/gtest.h>

namespace {

using qel::wire::iso_time;
using qel::wire::signer_name;

TEST(SignerName, NamesThePersonAndTheOrganisationWithoutTheirCodes)
{
	// A person's name may follow a code of 13 digits and an organisation's a code of 17 digits and
	// one more digit or X. The code is dropped and the result is "person (organisation)", or one
	// name when the other is missing or the same.
	const struct {
		const char *subject, *name;
	} cases[] = {
		{"cn=3700000000000Demo Signer,o=913700000000000000Demo Organisation,c=CN", "Demo Signer (Demo Organisation)"},
		{"CN=张三, O=某某有限公司, C=CN", "张三 (某某有限公司)"},
		{"cn=3701000012345Signer,c=CN", "Signer"},
		{"o=91370000123456789XTest Org,c=CN", "Test Org"},
		// Codes alone, or values that are no codes, stay as they are.
		{"cn=3700000000000,o=913700000000000000", "3700000000000 (913700000000000000)"},
		{"cn=370000000000xSigner", "370000000000xSigner"},
		{"cn=Same Name,o=Same Name", "Same Name"},
		{"ou=Unit,c=CN", "ou=Unit,c=CN"},
		{"", ""},
	};
	for (const auto &c : cases)
		EXPECT_EQ(signer_name(c.subject), c.name) << c.subject;
}

TEST(IsoTime, ReadsTheTimesSignaturesStore)
{
	// Two-digit years read 24 as 2024 and 99 as 1999. Fractions of a second are dropped, and D:
	// times keep their offset as +hh:mm. A missing day, hour, minute or second counts as 1 or 0.
	const struct {
		const char *stored, *iso;
	} cases[] = {
		{"20240615120000Z", "2024-06-15T12:00:00Z"},
		{"20240615120000.25Z", "2024-06-15T12:00:00Z"},
		{"240615120000Z", "2024-06-15T12:00:00Z"},
		{"990615120000Z", "1999-06-15T12:00:00Z"},
		{"D:20240615200000+08'00'", "2024-06-15T20:00:00+08:00"},
		{"D:20240615200000-0530", "2024-06-15T20:00:00-05:30"},
		{"D:20240615200000Z", "2024-06-15T20:00:00Z"},
		{"D:20240615200000", "2024-06-15T20:00:00"},
		{"D:202406", "2024-06-01T00:00:00"},
		{"20240230120000Z", ""},
		{"20240615126000Z", ""},
		{"D:2024061520000x", ""},
		{"yesterday", ""},
		{"", ""},
	};
	// Impossible dates, minute 60, stray characters and empty text all give "".
	for (const auto &c : cases)
		EXPECT_EQ(iso_time(c.stored), c.iso) << c.stored;
}

} // namespace
