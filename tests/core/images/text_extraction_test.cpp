// Text of a page by text block and line, and by a rectangle of pixels.
#include "tests/core/pdf/pdf_test_support.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace qel::test {
namespace {

// Three paragraphs of two characters: "ni hao", "zhong wen", "yin zhang".
const char *const kLines[] = {"\xE4\xBD\xA0\xE5\xA5\xBD", "\xE4\xB8\xAD\xE6\x96\x87", "\xE5\x8D\xB0\xE7\xAB\xA0"};

// A picture, then the paragraphs with their baselines 100, 200 and 300
// points from the top.
Bytes text_pdf()
{
    PdfPage page;
    page.width = 595;
    page.height = 842;
    page.text = "";
    // The picture shows that block counts leave images out.
    page.picture = true;
    page.lines = {kLines[0], kLines[1], kLines[2]};
    page.line_ys = {100, 200, 300};
    return make_pdf({page});
}

class TextPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        doc_ = std::make_unique<Document>(text_pdf());
        // A text page at 72 dpi, so the rectangles below are in 72-dpi pixels measured from the
        // top.
        text_ = dllVelinMTextPageCreate(doc_->get(), 1, 72, 0);
        ASSERT_NE(text_, nullptr);
    }
    // Every text page created must be released through the same document; release returns 0.
    void TearDown() override { EXPECT_EQ(dllVelinMTextPageRelease(doc_->get(), text_), 0); }

    // Works in two passes. A null buffer asks for the byte count; then a buffer one byte longer,
    // prefilled with 'x', receives the text, and checking out[length] shows that a terminating NUL
    // was written. A count of 0 or less gives an empty string.
    std::string text_in(velinm_rect rect, velinm_text_page *text = nullptr)
    {
        text = text ? text : text_;
        int length = dllVelinMGetText(doc_->get(), text, rect, nullptr);
        if (length <= 0)
            return {};
        std::string out(static_cast<size_t>(length) + 1, 'x');
        EXPECT_EQ(dllVelinMGetText(doc_->get(), text, rect, out.data()), length);
        EXPECT_EQ(out[static_cast<size_t>(length)], 0);
        out.resize(static_cast<size_t>(length));
        return out;
    }

    std::unique_ptr<Document> doc_;
    velinm_text_page *text_ = nullptr;
};

TEST_F(TextPage, CountsTextBlocksAndTheirLinesButNoImages)
{
    // Blocks and lines count from 1. Block 2 has one line, block 4 is past the three blocks and
    // gives 0, and block 0 gives -1. A null text page gives 0 blocks.
    EXPECT_EQ(dllVelinMGetTextBlockCount(doc_->get(), text_), 3);
    EXPECT_EQ(dllVelinMGetTextBlockLineCount(doc_->get(), text_, 2), 1);
    EXPECT_EQ(dllVelinMGetTextBlockLineCount(doc_->get(), text_, 4), 0);
    EXPECT_EQ(dllVelinMGetTextBlockLineCount(doc_->get(), text_, 0), -1);
    EXPECT_EQ(dllVelinMGetTextBlockCount(doc_->get(), nullptr), 0);
}

TEST_F(TextPage, ReadsALineAsUtf8CutToTheBuffer)
{
    velinm_rect box{};
    char buffer[8];

    std::fill(std::begin(buffer), std::end(buffer), 'x');
    // With room for four bytes, the UTF-8 is cut mid-character and no NUL is added. With 7 bytes
    // the whole 6-byte line and its NUL fit, and 6 is returned.
    EXPECT_EQ(dllVelinMGetTextBlockLine(doc_->get(), text_, 2, 1, &box, buffer, 4), 4);
    EXPECT_EQ(std::string(buffer, 4), "\xE4\xB8\xAD\xE6");
    EXPECT_EQ(buffer[4], 'x'); // no room for the NUL

    EXPECT_EQ(dllVelinMGetTextBlockLine(doc_->get(), text_, 2, 1, &box, buffer, 7), 6);
    EXPECT_STREQ(buffer, kLines[1]);
    EXPECT_NEAR(box.x0, 50, 1);
    EXPECT_LT(box.y0, 200);
    EXPECT_GT(box.y1, 195);

    EXPECT_EQ(dllVelinMGetTextBlockLine(doc_->get(), text_, 2, 2, &box, buffer, 7), 0);
    EXPECT_EQ(dllVelinMGetTextBlockLine(doc_->get(), text_, 2, 0, &box, buffer, 7), -1);
    EXPECT_EQ(dllVelinMGetTextBlockLine(doc_->get(), text_, 2, 1, &box, buffer, 0), -1);
}

TEST_F(TextPage, GetsTheCharactersARectangleTouchesLineByLine)
{
    EXPECT_EQ(text_in({40, 180, 500, 205}), kLines[1]);
    // A rectangle that covers two lines joins them with CRLF.
    EXPECT_EQ(text_in({40, 85, 500, 205}), std::string(kLines[0]) + "\r\n" + kLines[1]);
    EXPECT_EQ(text_in({400, 400, 500, 500}), "");
    EXPECT_EQ(dllVelinMGetText(doc_->get(), nullptr, {0, 0, 1, 1}, nullptr), -1);
}

TEST_F(TextPage, ARectangleTouchingACharacterOnlyAtItsEdgeSelectsIt)
{
    velinm_rect box{};
    char buffer[16];
    ASSERT_GT(dllVelinMGetTextBlockLine(doc_->get(), text_, 2, 1, &box, buffer, sizeof buffer), 0);

    // A rectangle whose right side lies exactly on the line's left edge still selects the line's
    // first character.
    EXPECT_EQ(text_in({box.x0 - 10, box.y0, box.x0, box.y1}), "\xE4\xB8\xAD");
}

TEST_F(TextPage, RectanglesAreInPixelsOfTheTextPagesResolution)
{
    velinm_text_page *at144 = dllVelinMTextPageCreate(doc_->get(), 1, 144, 0);

    // At 144 dpi each 72-dpi coordinate doubles: {40, 180, 500, 205} becomes {80, 360, 1000, 410}.
    EXPECT_EQ(text_in({80, 360, 1000, 410}, at144), kLines[1]);
    EXPECT_EQ(dllVelinMTextPageRelease(doc_->get(), at144), 0);
}

TEST(TextPageWithoutPage, AnswersAsAnEmptyPage)
{
    Document doc(make_pdf(1));
    // Page 9 of a one-page document still yields a text page, which reads as empty. A null
    // document yields no text page, and releasing null returns -1.
    velinm_text_page *text = dllVelinMTextPageCreate(doc.get(), 9, 72, 0);

    ASSERT_NE(text, nullptr);
    EXPECT_EQ(dllVelinMGetTextBlockCount(doc.get(), text), 0);
    EXPECT_EQ(dllVelinMGetText(doc.get(), text, {0, 0, 1000, 1000}, nullptr), 0);
    EXPECT_EQ(dllVelinMTextPageRelease(doc.get(), text), 0);
    EXPECT_EQ(dllVelinMTextPageCreate(nullptr, 1, 72, 0), nullptr);
    EXPECT_EQ(dllVelinMTextPageRelease(doc.get(), nullptr), -1);
}

} // namespace
} // namespace qel::test
