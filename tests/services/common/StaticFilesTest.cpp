// Which request targets serve which files, over a web root with the files a
// service keeps beside its pages and symbolic links in and out of it.
#include "services/common/StaticFiles.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;
using qel::services::StaticFiles;
using Status = StaticFiles::Status;

// Builds a web root "web" holding pages, files named like certificates, keys and configuration,
// links and a pipe, and beside it an "outside" folder and private.key that the root must never
// expose.
class StaticFilesTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		fs::create_directories(root / "sub");
		fs::create_directories(dir.path() / "outside");
		// Each file's content is its own name.
		for (const char *name : {"index.html", "a b.html", "app.js", "sub/page.html", "qel.crt", "QEL.KEY", "site.Pem",
				 "VelinMServiceWSnt.json", "tool.cfg", "secret.login"})
			qel::test::write_file((root / name).string(), name);
		qel::test::write_file((dir.path() / "outside" / "secret.txt").string(), "secret");
		qel::test::write_file((dir.path() / "private.key").string(), "key");
		// escape.txt and escape-dir point out of the root, inside.html points to a page within it,
		// and tls.txt points to private.key, which the tests also name as a refused file.
		fs::create_symlink(dir.path() / "outside" / "secret.txt", root / "escape.txt");
		fs::create_symlink(dir.path() / "outside", root / "escape-dir");
		fs::create_symlink(root / "sub" / "page.html", root / "inside.html");
		fs::create_symlink(dir.path() / "private.key", root / "tls.txt");
		fs::create_directories(root / "empty");
		// A pipe with a page's name, to show that only regular files are served.
		mkfifo((root / "pipe.html").c_str(), 0600);
	}

	qel::test::TempDir dir;
	// Declared after dir, so dir is constructed first and dir.path() is ready when root is
	// initialised.
	fs::path root = dir.path() / "web";
};

TEST_F(StaticFilesTest, ServesOnlyRegularFilesUnderTheRootThatAreNotKeysOrConfiguration)
{
	// private.key lies outside the root and is reachable only through the tls.txt link.
	const StaticFiles files(root, {dir.path() / "private.key"});
	struct Case {
		const char *target;
		Status status;
		const char *file; // served, relative to the root
	};
	// Query and fragment are dropped, percent escapes decoded, "." and "//" collapsed, while "..",
	// NUL, backslashes, bad escapes and targets without a leading slash are bad_request; key,
	// configuration and login files read as not_found, just like missing ones.
	const Case cases[] = {
		{"/", Status::ok, "index.html"},
		{"/index.html?x=1#top", Status::ok, "index.html"},
		{"/a%20b.html", Status::ok, "a b.html"},
		{"/sub/page.html", Status::ok, "sub/page.html"},
		{"/./sub//page.html", Status::ok, "sub/page.html"},
		{"/inside.html", Status::ok, "sub/page.html"}, // a link that stays inside
		{"/qel.crt", Status::ok, "qel.crt"},
		{"/%2e%2e/outside/secret.txt", Status::bad_request, nullptr},
		{"/..%2foutside/secret.txt", Status::bad_request, nullptr},
		{"/sub/../index.html", Status::bad_request, nullptr},
		{"/a%00b", Status::bad_request, nullptr},
		{"/sub%5cpage.html", Status::bad_request, nullptr},
		{"/sub\\page.html", Status::bad_request, nullptr},
		{"/%zz", Status::bad_request, nullptr},
		{"/%2", Status::bad_request, nullptr},
		{"index.html", Status::bad_request, nullptr},
		{"/QEL.KEY", Status::not_found, nullptr},
		{"/qel.key", Status::not_found, nullptr},
		{"/site.Pem", Status::not_found, nullptr},
		{"/VelinMServiceWSnt.json", Status::not_found, nullptr},
		{"/velinmservicewsnt.JSON", Status::not_found, nullptr},
		{"/tool.cfg", Status::not_found, nullptr},
		{"/secret.login", Status::not_found, nullptr},
		{"/tls.txt", Status::not_found, nullptr},    // a link to a refused file outside
		{"/escape.txt", Status::not_found, nullptr}, // a link leaving the root
		{"/escape-dir/secret.txt", Status::not_found, nullptr},
		{"/empty/", Status::not_found, nullptr}, // a folder without a page: no listing
		{"/pipe.html", Status::not_found, nullptr},
		{"/missing.html", Status::not_found, nullptr},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.target);
		const auto result = files.resolve(c.target);
		EXPECT_EQ(result.status, c.status);
		if (c.file) {
			// Compared with the canonical path, so "/" must end at index.html and inside.html at
			// the real sub/page.html.
			EXPECT_EQ(result.file, fs::canonical(root / c.file));
		}
	}
}

// A file named by its full path is refused even under a harmless .txt name inside the root.
TEST_F(StaticFilesTest, NeverServesTheNamedFilesInsideTheRoot)
{
	qel::test::write_file((root / "custom-tls.txt").string(), "key");
	const StaticFiles files(root, {root / "custom-tls.txt"});
	EXPECT_EQ(files.resolve("/custom-tls.txt").status, Status::not_found);
}

TEST_F(StaticFilesTest, AMissingRootServesNothing)
{
	// A root that does not exist gives not_found rather than an error of its own.
	const StaticFiles files(dir.path() / "no-such-folder", {});
	EXPECT_EQ(files.resolve("/index.html").status, Status::not_found);
}

} // namespace
