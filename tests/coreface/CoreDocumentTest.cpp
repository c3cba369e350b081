/*
 * Tests coreface::CoreDocument, which takes std::filesystem paths and spans of bytes. open answers
 * the page count, or -1. kind tells pdf, ofd, other or none. save answers a SaveResult of saved,
 * failed or not_saveable. The core's charset is set through ScopedEnvironment to GBK or GB18030,
 * and names outside ASCII must still open, save, reopen and come back unchanged as stamp names.
 * Moves hand the open document from one object to another and leave the source empty.
 */
#include "coreface/CoreDocument.h"

#include "tests/support/ofd_fixture.h"
#include "tests/support/pdf_fixture.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace qel::test {
namespace {

using coreface::CoreDocument;
using coreface::DocumentKind;
using coreface::SaveResult;
namespace fs = std::filesystem;

// The UTF-8 bytes of the name.
const std::string contract = "\xe5\x90\x88\xe5\x90\x8c"; // 合同

void write_bytes(const fs::path &path, const Bytes &bytes)
{
	write_file(path.string(), std::string(bytes.begin(), bytes.end()));
}

// Paths reach the core in UTF-8: a name the ANSI charset (GBK) cannot hold
// opens and saves, for each kind, with the kind as the core tells it.
TEST(CoreFacePaths, ANameBeyondTheAnsiCharsetOpensAndSaves)
{
	TempDir dir;
	// This 4-byte UTF-8 character has no GBK form, so the name cannot be written in the charset
	// set below.
	const std::string name = contract + "\xf0\xa0\x80\x80"; // U+20000, not in GBK
	write_bytes(dir.path() / (name + ".pdf"), make_pdf(2));
	OfdFixture::a4(1).write((dir.path() / (name + ".ofd")).string());
	ScopedEnvironment environment;
	environment.set("QEL_ANSI_CHARSET", "GBK");
	const struct {
		std::string extension;
		DocumentKind kind;
		int pages;
	} cases[] = {{".pdf", DocumentKind::pdf, 2}, {".ofd", DocumentKind::ofd, 1}};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.extension);
		CoreDocument document;
		ASSERT_EQ(document.open(dir.path() / (name + c.extension)), c.pages);
		EXPECT_EQ(document.kind(), c.kind);
		// Saved with no SaveHow argument.
		EXPECT_EQ(document.save(dir.path() / (name + "-copy" + c.extension)), SaveResult::saved);
		CoreDocument reopened;
		EXPECT_EQ(reopened.open(dir.path() / (name + "-copy" + c.extension)), c.pages);
	}
}

// Real saves of each kind, into a folder that exists and one that does not,
// with paths and names in UTF-8 while the core's charset is GB18030.
TEST(CoreFaceSave, PdfAndOfdSavedOrNotUnderNonAsciiPathsInGb18030)
{
	TempDir dir;
	const fs::path folder = dir.path() / contract;
	fs::create_directories(folder);
	write_bytes(folder / (contract + ".pdf"), make_pdf(2));
	OfdFixture::a4(1).write((folder / (contract + ".ofd")).string());
	write_png((folder / (contract + ".png")).string(), 20, 20, {200, 0, 0});
	ScopedEnvironment environment;
	environment.set("QEL_ANSI_CHARSET", "GB18030");

	const struct {
		std::string name;
		DocumentKind kind;
		int pages;
		SaveResult into_folder;
		SaveResult into_missing_folder;
	} cases[] = {
		{".pdf", DocumentKind::pdf, 2, SaveResult::saved, SaveResult::failed},
		{".ofd", DocumentKind::ofd, 1, SaveResult::saved, SaveResult::failed},
		{".png", DocumentKind::other, 1, SaveResult::not_saveable, SaveResult::not_saveable},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		CoreDocument document;
		ASSERT_EQ(document.open(folder / (contract + c.name)), c.pages);
		EXPECT_EQ(document.kind(), c.kind);
		const fs::path copy = folder / (contract + "-copy" + c.name);
		EXPECT_EQ(document.save(copy, coreface::SaveHow::whole), c.into_folder);
		// A copy exists only where the save answered saved.
		EXPECT_EQ(fs::exists(copy), c.into_folder == SaveResult::saved);
		EXPECT_EQ(document.save(dir.path() / "missing" / (contract + c.name)), c.into_missing_folder);
		EXPECT_EQ(document.page_count(), c.pages) << "a failed save leaves the document open";
		if (c.into_folder == SaveResult::saved) {
			CoreDocument reopened;
			EXPECT_EQ(reopened.open(copy), c.pages);
			EXPECT_EQ(reopened.kind(), c.kind);
		}
	}
	// After a failed open the kind is none, and save answers not_saveable rather than failed.
	CoreDocument nothing;
	EXPECT_EQ(nothing.open(folder / "absent.pdf"), -1);
	EXPECT_EQ(nothing.kind(), DocumentKind::none);
	EXPECT_EQ(nothing.save(folder / "absent-copy.pdf"), SaveResult::not_saveable);
}

// Names go in and come back in UTF-8 whatever the core's charset.
TEST(CoreFaceNames, StampNamesRoundTripInGb18030)
{
	TempDir dir;
	write_png(dir.file("stamp.png"), 20, 20, {0, 0, 200});
	std::ifstream in(dir.file("stamp.png"), std::ios::binary);
	const std::vector<unsigned char> picture{std::istreambuf_iterator<char>(in), {}};
	ScopedEnvironment environment;
	environment.set("QEL_ANSI_CHARSET", "GB18030");
	CoreDocument document;
	// make_pdf's temporary lives to the end of this statement, which covers the open.
	ASSERT_EQ(document.open(std::span<const unsigned char>(make_pdf(1))), 1);
	EXPECT_EQ(document.kind(), DocumentKind::pdf);

	// Images are added by rectangle with picture bytes, and by point with a file path. images
	// lists them in that order. Deleting by name answers 0 and keeps the other.
	document.add_image(1, {100, 100, 200, 200}, contract, picture);
	document.add_image(1, 300, 300, contract + "2", dir.path() / "stamp.png");
	const auto images = document.images();
	ASSERT_EQ(images.size(), 2u);
	EXPECT_EQ(images[0].name, contract);
	EXPECT_EQ(images[1].name, contract + "2");
	EXPECT_EQ(document.delete_image(1, contract), 0);
	ASSERT_EQ(document.images().size(), 1u);
	EXPECT_EQ(document.images()[0].name, contract + "2");
}

// The moved-from object tests false, answers -1 for its page count and not_saveable for save. The
// object moved into keeps the 2 pages and the pdf kind, through both the move constructor and move
// assignment.
TEST(CoreFaceSession, OwnedByOneObjectAtATime)
{
	TempDir dir;
	write_bytes(dir.path() / "two.pdf", make_pdf(2));
	CoreDocument first;
	ASSERT_EQ(first.open(dir.path() / "two.pdf"), 2);
	CoreDocument second(std::move(first));
	EXPECT_FALSE(first);
	EXPECT_EQ(first.page_count(), -1);
	EXPECT_EQ(first.save(dir.path() / "none.pdf"), SaveResult::not_saveable);
	EXPECT_EQ(second.page_count(), 2);
	EXPECT_EQ(second.kind(), DocumentKind::pdf);

	CoreDocument third;
	third = std::move(second);
	EXPECT_FALSE(second);
	EXPECT_EQ(third.page_count(), 2);
	EXPECT_EQ(third.save(dir.path() / "copy.pdf"), SaveResult::saved);
}

} // namespace
} // namespace qel::test
