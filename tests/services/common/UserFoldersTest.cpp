// The documents, desktop and download folders read from user-dirs.dirs.
#include "services/common/UserFolders.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using qel::services::user_document_folders;

// Folders come back in the order documents, desktop, downloads, whatever order the file lists them
// in.
TEST(UserFolders, ReadsTheXdgUserDirectoriesWithTheUsualDefaults)
{
	const fs::path home = "/home/someone";
	struct Case {
		const char *name;
		const char *file; // null: no user-dirs.dirs
		std::vector<fs::path> folders;
	};
	// "$HOME" is expanded and a trailing slash dropped; an entry equal to the home folder is left
	// out; unquoted, relative or "$HOMEWORK" values keep their default; other keys such as music
	// are ignored.
	const Case cases[] = {
		{"no file", nullptr, {home / "Documents", home / "Desktop", home / "Downloads"}},
		{"named",
			"# written by xdg-user-dirs-update\n"
			"XDG_DESKTOP_DIR=\"$HOME/桌面\"\n"
			"XDG_DOWNLOAD_DIR=\"/data/downloads/\"\n"
			"XDG_DOCUMENTS_DIR=\"$HOME/文档\"\n"
			"XDG_MUSIC_DIR=\"$HOME/Music\"\n",
			{home / "文档", home / "桌面", "/data/downloads"}},
		{"the home folder switches an entry off", "XDG_DESKTOP_DIR=\"$HOME/\"\nXDG_DOWNLOAD_DIR=\"$HOME\"\n",
			{home / "Documents"}},
		{"values it cannot read keep the default",
			"XDG_DOCUMENTS_DIR=$HOME/Docs\nXDG_DESKTOP_DIR=\"relative\"\nXDG_DOWNLOAD_DIR=\"$HOMEWORK\"\n",
			{home / "Documents", home / "Desktop", home / "Downloads"}},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		// A fresh folder for each case, so one case's file never reaches the next.
		qel::test::TempDir config;
		if (c.file)
			qel::test::write_file(config.file("user-dirs.dirs"), c.file);
		EXPECT_EQ(user_document_folders(home, config.path()), c.folders);
	}
}

} // namespace
