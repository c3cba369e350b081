#include "platform/files/close_later.h"
#include "platform/files/replace_file.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

using namespace qel::test;
namespace fs = std::filesystem;

TEST(ReplaceFile, TempFileSitsBesideTheTargetAndReplacesIt)
{
	TempDir dir;
	std::string target = dir.file("doc.pdf");
	write_file(target, "old");
	chmod(target.c_str(), 0640);

	char temp[4096];
	ASSERT_EQ(create_temp_beside(target.c_str(), temp, sizeof temp), 0);
	EXPECT_EQ(fs::path(temp).parent_path(), dir.path());
	EXPECT_EQ(fs::status(temp).permissions() & fs::perms::all, fs::perms(0640));
	write_file(temp, "new");
	EXPECT_EQ(replace_with_temp(temp, target.c_str()), 0);
	EXPECT_EQ(read_file(target), "new");
	EXPECT_FALSE(fs::exists(temp));
}

TEST(ReplaceFile, TempNamesDoNotRepeat)
{
	TempDir dir;
	std::string target = dir.file("doc.pdf");
	char first[4096], second[4096];
	ASSERT_EQ(create_temp_beside(target.c_str(), first, sizeof first), 0);
	ASSERT_EQ(create_temp_beside(target.c_str(), second, sizeof second), 0);
	EXPECT_STRNE(first, second);
}

TEST(ReplaceFile, RefusesWhatIsNotARegularFile)
{
	TempDir dir;
	char temp[4096];
	fs::create_directory(dir.file("folder"));
	fs::create_symlink(dir.file("elsewhere"), dir.file("link"));
	EXPECT_EQ(create_temp_beside(dir.file("folder").c_str(), temp, sizeof temp), -1);
	EXPECT_EQ(create_temp_beside(dir.file("link").c_str(), temp, sizeof temp), -1);
	EXPECT_EQ(create_temp_beside(dir.file("missing/doc.pdf").c_str(), temp, sizeof temp), -1);
	EXPECT_EQ(create_temp_beside(dir.file("doc.pdf").c_str(), temp, 8), -1);

	// A link planted after the temporary file was made is not followed either.
	std::string target = dir.file("doc.pdf");
	ASSERT_EQ(create_temp_beside(target.c_str(), temp, sizeof temp), 0);
	fs::create_symlink(dir.file("elsewhere"), target);
	EXPECT_EQ(replace_with_temp(temp, target.c_str()), -1);
	EXPECT_FALSE(fs::exists(temp));
	EXPECT_FALSE(fs::exists(dir.file("elsewhere")));
}

// A large file that is replaced is let go of off the caller's thread: the
// target holds the new bytes at once, and once the release is done no
// descriptor of the process refers to the old file.
TEST(ReplaceFile, ALargeReplacedFileIsLetGoOf)
{
	TempDir dir;
	std::string target = dir.file("large.pdf");
	write_file(target, std::string(9 << 20, 'o'));
	const auto openDescriptors = [] {
		int count = 0;
		for (const auto &entry : fs::directory_iterator("/proc/self/fd"))
			count += entry.is_symlink() ? 1 : 0;
		return count;
	};
	const int before = openDescriptors();

	char temp[4096];
	ASSERT_EQ(create_temp_beside(target.c_str(), temp, sizeof temp), 0);
	write_file(temp, "new");
	EXPECT_EQ(replace_with_temp(temp, target.c_str()), 0);
	EXPECT_EQ(read_file(target), "new");
	close_later_wait();
	EXPECT_EQ(openDescriptors(), before);

	// A rename that fails lets go of the held file at once.
	write_file(target, std::string(9 << 20, 'o'));
	EXPECT_EQ(replace_with_temp(dir.file("missing").c_str(), target.c_str()), -1);
	EXPECT_EQ(openDescriptors(), before);
	EXPECT_EQ(fs::file_size(target), 9u << 20);
}

// A process forked while a release is under way does not wait for it at
// its exit: the thread that would end it is not in the child.
TEST(ReplaceFile, AChildForkedDuringAReleaseExits)
{
	TempDir dir;
	std::string target = dir.file("large.pdf");
	write_file(target, std::string(9 << 20, 'o'));
	char temp[4096];
	ASSERT_EQ(create_temp_beside(target.c_str(), temp, sizeof temp), 0);
	ASSERT_EQ(replace_with_temp(temp, target.c_str()), 0);
	const pid_t child = fork();
	ASSERT_GE(child, 0);
	if (child == 0)
	{
		alarm(10);
		close_later_wait(); // what the child's exit would do
		_exit(0);
	}
	int status = 0;
	ASSERT_EQ(waitpid(child, &status, 0), child);
	EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
	close_later_wait();
}

TEST(ReplaceFile, WritesAWholeFileInPlaceOrNotAtAll)
{
	TempDir dir;
	const std::string target = dir.file("settings.json");
	const auto leftovers = [&] {
		int n = 0;
		for (const auto &entry : fs::directory_iterator(dir.path()))
			n += entry.path().filename().string().front() == '.';
		return n;
	};

	// A new file with the mode asked for, then replaced keeping that mode.
	ASSERT_EQ(write_file_atomically(target.c_str(), "first", 5, 0600, WRITE_FILE_REPLACE), 0);
	EXPECT_EQ(read_file(target), "first");
	EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms(0600));
	ASSERT_EQ(write_file_atomically(target.c_str(), "second", 6, -1, WRITE_FILE_REPLACE), 0);
	EXPECT_EQ(read_file(target), "second");
	EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms(0600));

	// New-only: a taken name stays as it was.
	EXPECT_EQ(write_file_atomically(target.c_str(), "third", 5, 0600, WRITE_FILE_NEW_ONLY), EEXIST);
	EXPECT_EQ(read_file(target), "second");
	const std::string fresh = dir.file("key");
	EXPECT_EQ(write_file_atomically(fresh.c_str(), "k", 1, 0600, WRITE_FILE_NEW_ONLY), 0);
	EXPECT_EQ(read_file(fresh), "k");

	// A link in the target's place, or a missing folder: nothing written.
	fs::create_symlink(dir.file("elsewhere"), dir.file("link"));
	EXPECT_NE(write_file_atomically(dir.file("link").c_str(), "x", 1, -1, WRITE_FILE_REPLACE), 0);
	EXPECT_FALSE(fs::exists(dir.file("elsewhere")));
	EXPECT_NE(write_file_atomically(dir.file("missing/doc").c_str(), "x", 1, -1, WRITE_FILE_REPLACE), 0);
	EXPECT_EQ(leftovers(), 0);
}
