// Page images, image stamps and text images: what they draw, and requests
// for pictures beyond the caps (a huge resolution, a picture of too many
// pixels, a page of text too large) answered with "code" 0 at once.
#include "wire/Base64.h"
#include "DocumentClient.h"
#include "RunningService.h"

#include "tests/support/pdf_fixture.h"
#include "tests/support/png_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

namespace {

using namespace qel;
using test::code_of;
using test::make_request;
using test::string_of;
namespace fs = std::filesystem;

// A width and height of 0 mean the reply carried no usable picture.
struct Picture {
	int width = 0, height = 0;
};

// The size of the reply's "image", checked against "imageLen".
Picture PictureOf(const wire::Json &reply)
{
	// The picture counts only if the Base64 decodes and "imageLen" equals the decoded byte count;
	// either failure yields a 0x0 Picture.
	const auto png = wire::base64_decode(string_of(reply, "image"));
	if (!png || wire::get_int(reply.get(), "imageLen") != static_cast<int>(png->size()))
		return {};
	Picture picture;
	// Only the dimensions are kept. The pixel buffer is freed at once, and a null buffer, from a
	// PNG that does not decode, also yields 0x0.
	unsigned char *pixels = decode_png_rgba(png->data(), png->size(), &picture.width, &picture.height);
	std::free(pixels);
	return pixels ? picture : Picture{};
}

std::string PngBase64(int width, int height)
{
	// One byte per pixel at grey level 90; the width is widened to size_t before multiplying, e.g.
	// 5000 by 5000 gives 25,000,000 bytes.
	const std::vector<unsigned char> grey(static_cast<size_t>(width) * height, 90);
	size_t length = 0;
	// Encoded with one channel. The returned buffer is freed once it has been copied into the
	// Base64 text.
	unsigned char *png = encode_pixels_png(width, height, 1, grey.data(), 0, &length);
	const std::string text = wire::base64_encode(png, length);
	std::free(png);
	return text;
}

// Takes the request by value and returns it, so calls nest, e.g. Numbers(client.with_file(...),
// {{"page", 2}}).
wire::Json Numbers(wire::Json request, std::initializer_list<std::pair<const char *, double>> numbers)
{
	for (const auto &[key, value] : numbers)
		cJSON_AddNumberToObject(request.get(), key, value);
	return request;
}

wire::Json WithRect(wire::Json request, std::vector<double> rect)
{
	// "rc" goes out as a JSON array of whatever length is given, so tests can send malformed
	// rectangles of three or five numbers.
	cJSON_AddItemToObject(request.get(), "rc", cJSON_CreateDoubleArray(rect.data(), static_cast<int>(rect.size())));
	return request;
}

class ImageCommands : public ::testing::Test
{
protected:
	ImageCommands()
	{
		const auto pdf = test::make_pdf(2);
		test::write_file(dir.file("two.pdf"), std::string(pdf.begin(), pdf.end()));
		// The constructor body runs after dir, service and client are built in their declaration
		// order, so the service already serves dir when the file is opened.
		client.open(dir.file("two.pdf"));
	}

	wire::Json Stamp(const std::string &name, const std::string &image, std::vector<double> rect = {100, 100, 200, 160})
	{
		// Stamps go on page 2 of the two-page document; the default rectangle runs from 100,100 to
		// 200,160.
		return client.request(WithRect(Numbers(client.with_file("ws_AddImage", {{"name", name}, {"image", image}}),
										   {{"page", 2}}),
			rect));
	}

	test::TempDir dir;
	test::RunningService service{test::service_settings(dir)};
	test::DocumentClient client{service.port()};
};

TEST_F(ImageCommands, APageImageHasThePageSizeAtTheResolutionAndHugeOnesAreRefusedAtOnce)
{
	const auto page = client.request(Numbers(client.with_file("ws_GetPageImage"), {{"page", 1}, {"dpi", 72}}));
	ASSERT_EQ(code_of(page), 1);
	const Picture picture = PictureOf(page);
	// At 72 dpi one point is one pixel, so the page's width in points becomes its width in pixels.
	EXPECT_EQ(picture.width, 596); // 595.28 points, rounded up
	EXPECT_EQ(picture.height, 842);

	struct Case {
		double page, dpi;
	};
	// A resolution of 1e9, 1201, 0 or -72, and pages 0 and 3 outside the two-page document; each
	// must be refused.
	for (const Case c : {Case{1, 1e9}, Case{1, 1201}, Case{1, 0}, Case{1, -72}, Case{0, 72}, Case{3, 72}}) {
		SCOPED_TRACE(std::to_string(c.page) + " at " + std::to_string(c.dpi));
		const auto start = std::chrono::steady_clock::now();
		const auto reply =
			client.request(Numbers(client.with_file("ws_GetPageImage"), {{"page", c.page}, {"dpi", c.dpi}}));
		EXPECT_EQ(code_of(reply), 0);
		EXPECT_FALSE(cJSON_HasObjectItem(reply.get(), "image"));
		// The two-second bound checks that the refusal is answered without first rendering a huge
		// picture.
		EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
	}
	// The service still answers.
	EXPECT_EQ(code_of(client.request(Numbers(client.with_file("ws_GetPageImage"), {{"page", 2}, {"dpi", 36}}))), 1);
}

TEST_F(ImageCommands, AStampIsListedWhereItWasPutAndDeletedByName)
{
	ASSERT_EQ(code_of(Stamp("stamp1", PngBase64(40, 20))), 1);
	const auto list = client.request(client.with_file("ws_ListImage"));
	ASSERT_EQ(code_of(list), 1);
	const cJSON *item = cJSON_GetArrayItem(cJSON_GetObjectItem(list.get(), "list"), 0);
	EXPECT_STREQ(wire::get_string(item, "name"), "stamp1");
	EXPECT_EQ(wire::get_int(item, "page"), 2);
	const cJSON *rc = cJSON_GetObjectItem(item, "rc");
	ASSERT_EQ(cJSON_GetArraySize(rc), 4);
	// Each corner is compared within one point, which allows for rounding in the stored rectangle.
	EXPECT_NEAR(cJSON_GetArrayItem(rc, 0)->valuedouble, 100, 1);
	EXPECT_NEAR(cJSON_GetArrayItem(rc, 1)->valuedouble, 100, 1);
	EXPECT_NEAR(cJSON_GetArrayItem(rc, 2)->valuedouble, 200, 1);
	EXPECT_NEAR(cJSON_GetArrayItem(rc, 3)->valuedouble, 160, 1);

	EXPECT_EQ(client.code_of(Numbers(client.with_file("ws_DeleteImage", {{"name", "stamp1"}}), {{"page", 2}})), 1);
	const auto empty = client.request(client.with_file("ws_ListImage"));
	// With no stamps left, the list reply has "code" 0 and no "list" key rather than an empty
	// array.
	EXPECT_EQ(code_of(empty), 0);
	EXPECT_FALSE(cJSON_HasObjectItem(empty.get(), "list"));
}

TEST_F(ImageCommands, StampsThatCannotBeMadeAnswerZeroAndAddNothing)
{
	const std::string picture = PngBase64(40, 20);
	struct Case {
		const char *what;
		std::string name, image;
		std::vector<double> rect;
	};
	const Case cases[] = {
		{"three numbers", "s", picture, {100, 100, 200}},
		{"five numbers", "s", picture, {100, 100, 200, 200, 1}},
		{"a corner of 2^31, which an int would make negative", "s", picture, {100, 100, 2147483648.0, 200}},
		{"a corner beyond the page coordinates", "s", picture, {-40000, 100, 200, 200}},
		{"a climbing name", "../s", picture, {100, 100, 200, 200}},
		{"a name with a backslash", "..\\s", picture, {100, 100, 200, 200}},
		{"an empty name", "", picture, {100, 100, 200, 200}},
		{"no picture", "s", wire::base64_encode(reinterpret_cast<const unsigned char *>("junk"), 4),
			{100, 100, 200, 200}},
		{"too many pixels", "s", PngBase64(5000, 5000), {100, 100, 200, 200}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		// Every case goes through Stamp, so each one asks for page 2 of the open document.
		EXPECT_EQ(code_of(Stamp(c.name, c.image, c.rect)), 0);
	}
	// None of the failed requests left a stamp in the list.
	EXPECT_EQ(client.code_of(client.with_file("ws_ListImage")), 0);
	// Counting the entries of dir shows that no failed stamp wrote a file there.
	EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()),
		5); // two.pdf, web, transfer, seals, links
}

TEST_F(ImageCommands, TextImagesAreDrawnWithOrWithoutADocumentWithinTheCap)
{
	// Built with make_request rather than with_file, so no "fileId" is sent; the lambda leaves
	// only the numbers to vary.
	const auto text = [](std::initializer_list<std::pair<const char *, double>> numbers) {
		return Numbers(make_request("ws_Text2Image", {{"text", "电子印章\nseal"}}), numbers);
	};
	// A second connection that never opened a document, which shows that text images need no
	// document.
	test::DocumentClient bare(service.port());
	const auto reply = bare.request(text({{"clr", 0xFF}, {"size", 20}, {"xOffset", 5}, {"lineH", 24}, {"imageW", 150},
		{"imageH", 60}}));
	ASSERT_EQ(code_of(reply), 1);
	const Picture picture = PictureOf(reply);
	// The height of 60 points is scaled by the same 96/72 factor, giving 80 pixels.
	EXPECT_EQ(picture.width, 200); // 150 points at 96 dpi
	EXPECT_EQ(picture.height, 80);

	struct Case {
		const char *what;
		wire::Json request;
	};
	// Each case breaks one field: a missing height, an oversized or very wide page, an oversized
	// font, or a font size of zero.
	Case cases[] = {
		{"no imageH", text({{"clr", 0}, {"size", 20}, {"xOffset", 5}, {"lineH", 24}, {"imageW", 150}})},
		{"a huge page",
			text({{"clr", 0}, {"size", 20}, {"xOffset", 5}, {"lineH", 24}, {"imageW", 1e9}, {"imageH", 1e9}})},
		{"a wide page",
			text({{"clr", 0}, {"size", 20}, {"xOffset", 5}, {"lineH", 24}, {"imageW", 2e7}, {"imageH", 1}})},
		{"a huge text",
			text({{"clr", 0}, {"size", 1e9}, {"xOffset", 5}, {"lineH", 24}, {"imageW", 150}, {"imageH", 60}})},
		{"no size", text({{"clr", 0}, {"size", 0}, {"xOffset", 5}, {"lineH", 24}, {"imageW", 150}, {"imageH", 60}})},
	};
	for (Case &c : cases) {
		SCOPED_TRACE(c.what);
		EXPECT_EQ(bare.code_of(c.request), 0);
	}
}

} // namespace
