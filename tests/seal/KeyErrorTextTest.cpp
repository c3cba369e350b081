/*
 * Checks KeyErrorText against a tab-separated data table, one hex code and its expected text per
 * line, skipping blank and # lines and requiring exactly 65 entries, then checks that codes absent
 * from the table get the fallback text.
 */
#include "seal/errors/KeyErrorText.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

using qel::seal::KeyErrorText;

TEST(KeyErrorText, EveryTableEntry)
{
    std::ifstream table(QEL_SEAL_TEST_DATA "/key_error_texts.tsv");
    ASSERT_TRUE(table);
    std::string line;
    int entries = 0;
    while (std::getline(table, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        const size_t tab = line.find('\t');
        ASSERT_NE(tab, std::string::npos) << line;
        // stoul with base 16 reads the code before the tab; everything after the tab is the exact
        // expected text.
        const uint32_t code = static_cast<uint32_t>(std::stoul(line.substr(0, tab), nullptr, 16));
        EXPECT_STREQ(KeyErrorText(code), line.substr(tab + 1).c_str()) << line;
        ++entries;
    }
    EXPECT_EQ(entries, 65);
}

TEST(KeyErrorText, CodesWithoutTextsOfTheirOwn)
{
    for (uint32_t code :
         {0x00000000u, 0x0A000000u, 0x0A000033u, 0x0B000000u, 0x0B000006u, 0x0B00000Bu, 0x0B00000Fu, 0xE0500000u,
          0xE050000Bu, 0xE0000002u, 0xE0000003u, 0x00001000u, 0x00001007u, 0xEEEEEEEEu, 0xFFFFFFFFu}) {
        SCOPED_TRACE(code);
        EXPECT_STREQ(KeyErrorText(code), "未知错误");
    }
}

} // namespace
