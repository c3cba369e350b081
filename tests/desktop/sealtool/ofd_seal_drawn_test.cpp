// An OFD document signed on a software key through the seal tool's
// callbacks shows its seal once opened with the tool's seal-image callback:
// the seal picture comes out of the stored signature and is drawn in the
// stamp's box.
#include "desktop/sealtool/KeyCertificate.h"
#include "desktop/sealtool/LocalSealKeys.h"
#include "desktop/sealtool/LocalSigning.h"
#include "SoftKeys.h"
#include "core/include/dllVelinM.h"
#include "tests/support/ofd_fixture.h"
#include "ofd_page_pixels.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

using namespace qel::desktop;
using qel::desktop::test::RedSealPng;
using qel::desktop::test::SoftKeys;

namespace {

// Red pixels of page 1 drawn at 72 dpi inside the box (points) and well away
// from it.
struct RedCount {
    int inside = 0, outside = 0;
};

RedCount CountRed(const std::string &path, ofd_seal_image_fn seal_image, float x0, float y0, float x1, float y1)
{
    RedCount count;
    ofd_test_document *t = ofd_test_open(path.c_str(), seal_image);
    unsigned char *rgb = nullptr;
    int width = 0, height = 0;
    EXPECT_EQ(ofd_page_pixels(t, 0, &rgb, &width, &height), 0) << t->error;
    for (int y = 0; rgb && y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const unsigned char *p = rgb + (static_cast<size_t>(y) * width + x) * 3;
            if (p[0] <= 180 || p[1] >= 80 || p[2] >= 80)
                continue;
            // Pixels the box's edges cut count as neither.
            if (x >= x0 && x <= x1 && y >= y0 && y <= y1)
                ++count.inside;
            else if (x < x0 - 2 || x > x1 + 2 || y < y0 - 2 || y > y1 + 2)
                ++count.outside;
        }
    std::free(rgb);
    ofd_test_close(t);
    return count;
}

TEST(OfdSealDrawn, TheStoredSignaturesSealPictureIsDrawnInItsBox)
{
    SoftKeys keys;
    keys.Provision("K0001");
    ASSERT_TRUE(keys.session.Open());
    const std::optional<KeyEvent> event = keys.session.Take();
    ASSERT_TRUE(event && event->inserted);
    ASSERT_TRUE(LocalSealKeys().Unlock("K0001", qel::kit::kKeyPin));
    const KeySealInfo item = SealRecordOf(event->record);
    LocalSigner signer;
    signer.findSeal = [&](std::string_view serial) { return serial == "K0001" ? &item : nullptr; };

    qel::test::TempDir dir;
    const std::string path = dir.file("doc.ofd"), seal = dir.file("seal.png");
    qel::test::OfdFixture::a4(1).write(path);
    const qel::kit::Bytes png = RedSealPng();
    std::ofstream(seal, std::ios::binary).write(reinterpret_cast<const char *>(png.data()), png.size());
    core_session *session = dllVelinMInit();
    ASSERT_EQ(dllVelinMOpen(session, path.c_str()), 0);
    const signer_params params = LocalSignerParams(signer, "K0001");
    // A 40 mm box whose top left corner is 50 mm from the page's.
    ASSERT_EQ(dllVelinMSignDo(session, SIGNER_METHOD_SM2SM3, &params, nullptr, 1, {50, 50, 90, 90}, "sf_1-K0001",
                              seal.c_str()),
              0);
    ASSERT_EQ(dllVelinMSaveX(session, path.c_str(), 0), 0);
    dllVelinMClose(session);
    dllVelinMExit(&session);

    constexpr float kPoints = 72 / 25.4f;
    const float x0 = 50 * kPoints, y0 = 50 * kPoints, x1 = 90 * kPoints, y1 = 90 * kPoints;
    const RedCount drawn = CountRed(path, &OnOFDGetSignatureImageLocal, x0, y0, x1, y1);
    const int box = static_cast<int>((x1 - x0) * (y1 - y0));
    EXPECT_GT(drawn.inside, box * 8 / 10) << "the red seal fills its box";
    EXPECT_EQ(drawn.outside, 0);
    const RedCount without = CountRed(path, nullptr, x0, y0, x1, y1);
    EXPECT_EQ(without.inside, 0) << "no callback, no seal";
}

} // namespace
