// The display kind: showing a text and the scripted answers of the key holder.
#include <gmock/gmock.h>

#include <fstream>

#include "SoftKeyFixture.h"

using namespace qel::softkey::test;
using qel::softkey::DeviceKind;
using ::testing::ElementsAreArray;

namespace {

std::vector<uint16_t> Scan(Tokix &tokix, HCONTAINER container, int count)
{
    std::vector<uint16_t> words;
    for (int i = 0; i < count; ++i) {
        BYTE status[2] = {};
        ULONG length = 0; // as callers pass it before the first call
        EXPECT_EQ(tokix.EPS_ScanKey(container, status, &length), SAR_OK);
        EXPECT_EQ(length, 2u);
        // Two status bytes combine high byte first, so 0x90 then 0x0A gives 0x900A. Length starts
        // at 0 and must come back as 2.
        words.push_back(static_cast<uint16_t>(status[0] << 8 | status[1]));
    }
    return words;
}

TEST_F(SoftKeyTest, DisplayKeyReportsItsScriptedAnswers)
{
    // Each script lists the answers given in turn after a text is shown. As the cases expect, the
    // last answer repeats once the script runs out, and an empty script answers 0x9001 and then
    // 0x900A.
    struct Case {
        std::vector<uint16_t> script;
        std::vector<uint16_t> seen;
    } cases[] = {
        {{}, {0x9001, 0x900A, 0x900A}},
        {{0x9001, 0x9001, 0x900A}, {0x9001, 0x9001, 0x900A, 0x900A}},
        {{0x900C}, {0x900C, 0x900C}},
        {{0x9001, 0x900F}, {0x9001, 0x900F}},
    };
    int serial = 0;
    for (const Case &c : cases) {
        // Each case gets its own key, serials D1 to D4, so the scripts do not share state.
        auto spec = Spec('D' + std::to_string(++serial), DeviceKind::display);
        spec.confirmation = c.script;
        OpenKey key(*display, Create(spec));
        std::string text = "sign contract.pdf";
        ASSERT_EQ(display->EPS_Dispaly(key.container, reinterpret_cast<BYTE *>(text.data()), text.size()), SAR_OK);
        EXPECT_THAT(Scan(*display, key.container, c.seen.size()), ElementsAreArray(c.seen));
        // Showing again starts the answers over.
        ASSERT_EQ(display->EPS_Dispaly(key.container, reinterpret_cast<BYTE *>(text.data()), text.size()), SAR_OK);
        EXPECT_EQ(Scan(*display, key.container, 1).front(), c.seen.front());
    }
}

TEST_F(SoftKeyTest, DisplayKeyShowsTheText)
{
    std::string name = Create(Spec("D1", DeviceKind::display));
    OpenKey key(*display, name);
    BYTE status[2];
    ULONG length = 0;
    // Scanning before any text has been shown fails.
    EXPECT_NE(display->EPS_ScanKey(key.container, status, &length), SAR_OK); // nothing shown yet
    std::string text = "\xE7\xAD\xBE\xE7\xBD\xB2 1234";
    ASSERT_EQ(display->EPS_Dispaly(key.container, reinterpret_cast<BYTE *>(text.data()), text.size()), SAR_OK);
    // The shown text must appear byte for byte in a file named display in the key's store folder.
    std::ifstream shown(store / name / "display", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(shown), {}), text);
    // A text of length 0 is rejected.
    EXPECT_EQ(display->EPS_Dispaly(key.container, reinterpret_cast<BYTE *>(text.data()), 0), SAR_INVALIDPARAMERR);
}

TEST_F(SoftKeyTest, DisplayKeySignsLikeAPlainKey)
{
    OpenKey key(*display, Create(Spec("D1", DeviceKind::display)));
    ASSERT_EQ(key.VerifyPin(kPin), SAR_OK);
    // Only the first three bytes are set and the rest are zero. Signing just needs a 32-byte
    // digest.
    BYTE digest[32] = {1, 2, 3};
    ECCSIGNATUREBLOB signature;
    EXPECT_EQ(display->SKF_ECCSignData(key.container, digest, 32, &signature), SAR_OK);
}

} // namespace
