// The secret text: what it holds through assignment, resizing, copying and
// moving.
#include "wire/Secret.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using qel::wire::Secret;

TEST(Secret, KeepsItsTextThroughAssignAndResize)
{
	EXPECT_TRUE(Secret(static_cast<const char *>(nullptr)).empty());
	Secret pin("1234");
	pin.assign(std::string(300, '7')); // beyond the buffer it had
	EXPECT_EQ(pin.text(), std::string(300, '7'));
	pin.resize(2);
	EXPECT_EQ(pin.text(), "77");
	pin.resize(4);
	EXPECT_EQ(pin.text(), std::string("77\0\0", 4));
	EXPECT_STREQ(pin.c_str(), "77");
	const Secret copy = pin;
	pin.wipe();
	EXPECT_TRUE(pin.empty());
	EXPECT_EQ(copy.size(), 4u);

	std::string url = "https://registry/token?client_secret=" + std::string(40, 's');
	const Secret moved(std::move(url));
	EXPECT_EQ(moved.text().substr(0, 8), "https://");
	EXPECT_TRUE(url.empty());
}

} // namespace
