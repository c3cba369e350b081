/*
 * Tests a settings store that keeps string values under registry-style group paths in an INI file:
 * by default qel/settings.ini under XDG_CONFIG_HOME, otherwise the file QEL_SETTINGS_FILE names.
 * Before each test the fixture points XDG_CONFIG_HOME at a fresh temporary folder. Its read()
 * helper turns the length or negative result of settings_read_string into a string or <missing>.
 * Each test writes through settings_write_string or settings_write_values, then checks what reads
 * back and, where it matters, the file's exact contents, modes or inode.
 */
#include "platform/settings/settings_store.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

using namespace qel::test;
namespace fs = std::filesystem;

namespace {

// A backslash-separated group, written verbatim as the section header, as the file check in the
// first test shows.
const char kClientKey[] = "SOFTWARE\\qel\\qelseal\\VelinMSignTool\\VelinMSignTool";

// Points the store at a fresh configuration folder for one test.
class SettingsStore : public ::testing::Test
{
protected:
	void SetUp() override
	{
		// QEL_SETTINGS_FILE would override the folder set below, as
		// QelSettingsFileNamesAnotherStore shows.
		unsetenv("QEL_SETTINGS_FILE");
		setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
	}
	void TearDown() override { unsetenv("XDG_CONFIG_HOME"); }

	// The capacity must exceed the value's length by one: with 256, a 255-byte value fits and a
	// 256-byte one reads as <missing>. n is the length read.
	std::string read(const char *group, const char *name, size_t capacity = 256)
	{
		std::string buffer(capacity, '\0');
		int n = settings_read_string(group, name, buffer.data(), capacity);
		return n < 0 ? "<missing>" : buffer.substr(0, n);
	}

	fs::path file() const { return dir.path() / "qel" / "settings.ini"; }

	TempDir dir;
};

} // namespace

TEST_F(SettingsStore, KeepsValuesInAPrivateIniFileOfTheUser)
{
	EXPECT_EQ(read(kClientKey, "Addr"), "<missing>");
	ASSERT_EQ(settings_write_string(kClientKey, "Addr", "10.0.0.5"), 0);
	ASSERT_EQ(settings_write_string(kClientKey, "Port", "9000"), 0);
	// An empty value name is refused with -1.
	ASSERT_EQ(settings_write_string("Software\\Classes\\.pdf", "", "x"), -1);
	EXPECT_EQ(read(kClientKey, "Addr"), "10.0.0.5");
	EXPECT_EQ(read(kClientKey, "Port"), "9000");

	EXPECT_EQ(fs::status(file()).permissions() & fs::perms::all, fs::perms(0600));
	EXPECT_EQ(fs::status(file().parent_path()).permissions() & fs::perms::all, fs::perms(0700));
	EXPECT_EQ(read_file(file()), std::string("[") + kClientKey + "]\nAddr=10.0.0.5\nPort=9000\n");

	ASSERT_EQ(settings_write_string(kClientKey, "Addr", "127.0.0.1"), 0);
	EXPECT_EQ(read(kClientKey, "Addr"), "127.0.0.1");
}

TEST_F(SettingsStore, GroupsAndNamesMatchWithoutCaseLikeRegistryKeys)
{
	ASSERT_EQ(settings_write_string("Software\\Classes\\.pdf", "Content", "a"), 0);
	// Group and name match regardless of case; the existing entry is updated, keeping the spelling
	// first written, as the file check shows.
	ASSERT_EQ(settings_write_string("SOFTWARE\\classes\\.PDF", "content", "b"), 0);
	EXPECT_EQ(read("software\\CLASSES\\.pdf", "CONTENT"), "b");
	EXPECT_NE(read_file(file()).find("[Software\\Classes\\.pdf]\nContent=b\n"), std::string::npos);
}

TEST_F(SettingsStore, AnyTextSurvivesTheRoundTrip)
{
	// Newlines, percent signs, a leading =, brackets and an empty value must all come back
	// unchanged; HandWrittenFilesAreRead shows the reader decodes percent escapes.
	struct Case
	{
		const char *group, *name, *value;
	} cases[] = {
		{ "A\\B", "multi", "line one\nline two\r\n" },
		{ "A\\B", "percent", "100% %41 %" },
		{ "A\\B", "a=b", "=leading equals" },
		{ "A\\B", "[bracket", "[not a group]" },
		{ "A]B", "name", "value" },
		{ "A\\B", "blank", "" },
		{ "A\\B", "utf8", "签验网关 ＡＢ" },
	};
	for (const Case &c : cases)
		ASSERT_EQ(settings_write_string(c.group, c.name, c.value), 0) << c.name;
	for (const Case &c : cases)
		EXPECT_EQ(read(c.group, c.name), c.value) << c.name;
}

TEST_F(SettingsStore, AValueLongerThanTheBufferReadsAsMissing)
{
	std::string fits(255, 'a'), too_long(256, 'a');
	ASSERT_EQ(settings_write_string(kClientKey, "fits", fits.c_str()), 0);
	ASSERT_EQ(settings_write_string(kClientKey, "long", too_long.c_str()), 0);
	EXPECT_EQ(read(kClientKey, "fits"), fits);
	EXPECT_EQ(read(kClientKey, "long"), "<missing>");
	EXPECT_EQ(read(kClientKey, "long", 257), too_long);
}

TEST_F(SettingsStore, DeletingRemovesTheValueAndForgetsEmptyGroups)
{
	EXPECT_EQ(settings_delete_value(kClientKey, "Pwd"), 0);
	ASSERT_EQ(settings_write_string(kClientKey, "Usr", "alice"), 0);
	ASSERT_EQ(settings_write_string(kClientKey, "Pwd", "sealed"), 0);
	EXPECT_EQ(settings_delete_value(kClientKey, "pwd"), 0);
	EXPECT_EQ(read(kClientKey, "Pwd"), "<missing>");
	EXPECT_EQ(read(kClientKey, "Usr"), "alice");
	EXPECT_EQ(settings_delete_value(kClientKey, "Usr"), 0);
	// With its last value gone the group header goes too, leaving an empty file.
	EXPECT_EQ(read_file(file()), "");
}

TEST_F(SettingsStore, QelSettingsFileNamesAnotherStore)
{
	// The elsewhere folder does not exist beforehand; the write creates it.
	std::string other = dir.file("elsewhere/my.ini");
	setenv("QEL_SETTINGS_FILE", other.c_str(), 1);
	ASSERT_EQ(settings_write_string("G", "n", "v"), 0);
	unsetenv("QEL_SETTINGS_FILE");
	EXPECT_EQ(read_file(other), "[G]\nn=v\n");
	EXPECT_FALSE(fs::exists(file()));
}

TEST_F(SettingsStore, HandWrittenFilesAreRead)
{
	fs::create_directories(file().parent_path());
	// A line before any group, a line with no = and CRLF endings are skipped or accepted, and %XX
	// escapes are decoded.
	write_file(file(), "stray line\r\n[G]\r\nn=v\r\nnot a value\n[H]\nn=%E7%AD%BE\n");
	EXPECT_EQ(read("G", "n"), "v");
	EXPECT_EQ(read("H", "n"), "签");
}

TEST_F(SettingsStore, ALinkInPlaceOfTheFileIsNeitherReadNorReplaced)
{
	std::string target = dir.file("target.ini");
	write_file(target, "[G]\nn=v\n");
	fs::create_directories(file().parent_path());
	fs::create_symlink(target, file());
	EXPECT_EQ(read("G", "n"), "<missing>");
	// The write fails rather than replacing the link or writing through it to target.
	EXPECT_EQ(settings_write_string("G", "n", "w"), -1);
	EXPECT_EQ(read_file(target), "[G]\nn=v\n");
	EXPECT_TRUE(fs::is_symlink(file()));
}

TEST_F(SettingsStore, WritersInSeveralProcessesLoseNothing)
{
	// 4 processes of 25 writes each give 100 distinct names; each write replaces the whole file,
	// so a lost update would show as a missing name below.
	constexpr int kProcesses = 4, kValues = 25;
	pid_t children[kProcesses];
	for (int p = 0; p < kProcesses; ++p)
	{
		children[p] = fork();
		ASSERT_GE(children[p], 0);
		if (children[p] == 0)
		{
			for (int v = 0; v < kValues; ++v)
			{
				std::string name = 'p' + std::to_string(p) + 'v' + std::to_string(v);
				if (settings_write_string("G", name.c_str(), name.c_str()) != 0)
					_exit(1);
			}
			// _exit keeps the child from running the test framework's exit handling.
			_exit(0);
		}
	}
	for (pid_t child : children)
	{
		int status = 0;
		waitpid(child, &status, 0);
		EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
	}
	for (int p = 0; p < kProcesses; ++p)
		for (int v = 0; v < kValues; ++v)
		{
			std::string name = 'p' + std::to_string(p) + 'v' + std::to_string(v);
			EXPECT_EQ(read("G", name.c_str()), name);
		}
}

// Values written together land in one update; a store that holds them all
// already is left as it is (the same file, not a rewritten copy), and a batch
// with a bad entry writes nothing.
TEST_F(SettingsStore, ValuesWrittenTogetherRewriteTheFileOnlyWhenOneChanged)
{
	const settings_value values[] = { { kClientKey, "Addr", "10.0.0.5" }, { kClientKey, "Port", "9000" },
		{ "Software\\Classes\\.pdf", "Content", "a" } };
	ASSERT_EQ(settings_write_values(values, 3), 0);
	EXPECT_EQ(read(kClientKey, "Port"), "9000");
	EXPECT_EQ(read("Software\\Classes\\.pdf", "Content"), "a");

	struct stat before
	{
	}, after{};
	ASSERT_EQ(stat(file().c_str(), &before), 0);
	ASSERT_EQ(settings_write_values(values, 3), 0);
	// Differs only in the case of the name and has the same value, so it too counts as no change.
	ASSERT_EQ(settings_write_string(kClientKey, "addr", "10.0.0.5"), 0);
	ASSERT_EQ(stat(file().c_str(), &after), 0);
	EXPECT_EQ(after.st_ino, before.st_ino) << "nothing changed, yet the file was replaced";

	const settings_value changed[] = { { kClientKey, "Port", "9001" }, { kClientKey, "", "x" } };
	// The empty name in the second entry fails the whole batch, so Port keeps 9000.
	EXPECT_EQ(settings_write_values(changed, 2), -1);
	EXPECT_EQ(read(kClientKey, "Port"), "9000");
	ASSERT_EQ(settings_write_values(changed, 1), 0);
	EXPECT_EQ(read(kClientKey, "Port"), "9001");
	ASSERT_EQ(stat(file().c_str(), &after), 0);
	// A real change replaces the file, giving it a new inode.
	EXPECT_NE(after.st_ino, before.st_ino);
}
