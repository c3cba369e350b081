// Which paths a peer may name, over a root with hidden names, links out of
// it, a FIFO and a folder; and what the paths handed to libraries reach when
// the names are swapped after the check.
#include "services/common/AllowedRoots.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;
using qel::services::AllowedRoots;
using qel::test::read_file;
using qel::test::read_file_if_any;
using qel::test::write_file;

class AllowedRootsTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		for (const char *folder : {"docs/sub", "docs/.hidden", "outside", "links"})
			fs::create_directories(dir.path() / folder);
		for (const char *file : {"docs/a.pdf", "docs/sub/b.ofd", "docs/.hidden/c.pdf", "docs/.d.pdf", "outside/x.pdf"})
			write_file(dir.file(file), file);
		fs::create_symlink(dir.path() / "outside" / "x.pdf", dir.path() / "docs" / "link.pdf");
		fs::create_symlink(dir.path() / "outside", dir.path() / "docs" / "linkdir");
		fs::create_symlink(dir.path() / "docs", dir.path() / "docs-link");
		mkfifo(dir.file("docs/pipe.pdf").c_str(), 0600);
		chmod(dir.file("links").c_str(), 0700);
	}

	AllowedRoots roots() const { return AllowedRoots({dir.path() / "docs"}, dir.path() / "links"); }

	qel::test::TempDir dir;
};

TEST_F(AllowedRootsTest, OpensOnlyRegularFilesInsideARootWithoutLinksOrHiddenNames)
{
	struct Case {
		const char *path;    // inside the test's folder
		const char *content; // what opens; null: refused
	};
	const Case cases[] = {
		{"docs/a.pdf", "docs/a.pdf"},
		{"docs/./sub//b.ofd", "docs/sub/b.ofd"},
		{"docs-link/a.pdf", nullptr}, // the root is named as configured or as it resolves; a link to it is neither
		{"docs/sub/../a.pdf", nullptr},
		{"docs/../outside/x.pdf", nullptr},
		{"outside/x.pdf", nullptr},
		{"docs/.hidden/c.pdf", nullptr},
		{"docs/.d.pdf", nullptr},
		{"docs/link.pdf", nullptr},
		{"docs/linkdir/x.pdf", nullptr},
		{"docs/pipe.pdf", nullptr}, // refused at once, never waited on
		{"docs/sub", nullptr},
		{"docs", nullptr},
		{"docs/missing.pdf", nullptr},
	};
	const AllowedRoots allowed = roots();
	for (const auto &c : cases) {
		SCOPED_TRACE(c.path);
		const auto file = allowed.open(dir.file(c.path));
		ASSERT_EQ(file.has_value(), c.content != nullptr);
		if (file) {
			EXPECT_EQ(read_file(file->library_path()), c.content);
		}
	}
	EXPECT_FALSE(allowed.open(""));
	EXPECT_FALSE(AllowedRoots({}, dir.path() / "links").open(dir.file("docs/a.pdf"))) << "no root: no path";
	EXPECT_TRUE(AllowedRoots({dir.path() / "docs" / ".hidden"}, dir.path() / "links")
					.open(dir.file("docs/.hidden/c.pdf")))
		<< "a hidden folder named as a root itself";
}

TEST_F(AllowedRootsTest, ARelativePathIsTakenFromTheWorkingFolder)
{
	const fs::path saved = fs::current_path();
	fs::current_path(dir.path() / "docs");
	const auto file = roots().open("sub/b.ofd");
	fs::current_path(saved);
	ASSERT_TRUE(file);
	EXPECT_EQ(read_file(file->library_path()), "docs/sub/b.ofd");
}

// The library's path keeps the extension a library recognises the kind by
// and reaches the file opened, whatever is renamed over its name later; it
// is gone with the file.
TEST_F(AllowedRootsTest, TheLibraryPathReachesTheFileOpenedEvenAfterASwap)
{
	std::string link;
	{
		const auto file = roots().open(dir.file("docs/sub/b.ofd"));
		ASSERT_TRUE(file);
		link = file->library_path();
		EXPECT_EQ(fs::path(link).extension(), ".ofd");
		fs::rename(dir.path() / "docs" / "sub", dir.path() / "docs" / "old");
		fs::create_symlink(dir.path() / "outside", dir.path() / "docs" / "sub");
		EXPECT_EQ(read_file(link), "docs/sub/b.ofd");
	}
	EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
}

// A file saved through the entry's path lands in the folder that was
// checked, even when the folder's name points elsewhere by then.
TEST_F(AllowedRootsTest, SavesLandInTheFolderCheckedEvenAfterASwap)
{
	const AllowedRoots allowed = roots();
	EXPECT_FALSE(allowed.entry(dir.file("docs/linkdir/new.pdf")));
	EXPECT_FALSE(allowed.entry(dir.file("docs/.new.pdf")));
	EXPECT_FALSE(allowed.entry(dir.file("outside/new.pdf")));

	const auto entry = allowed.entry(dir.file("docs/sub/new.pdf"));
	ASSERT_TRUE(entry);
	fs::rename(dir.path() / "docs" / "sub", dir.path() / "docs" / "old");
	fs::create_symlink(dir.path() / "outside", dir.path() / "docs" / "sub");
	write_file(entry->library_path(), "saved");
	EXPECT_EQ(read_file_if_any(dir.file("docs/old/new.pdf")), "saved");
	EXPECT_FALSE(fs::exists(dir.path() / "outside" / "new.pdf"));
	const auto reopened = entry->open();
	ASSERT_TRUE(reopened);
	EXPECT_EQ(read_file(reopened->library_path()), "saved");
}

} // namespace
