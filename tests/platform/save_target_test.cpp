// A save target: the target locked for the write and the replace, the new
// file beside it unnamed until it is put in place, with the target's owner,
// group, mode and extended attributes, and the clean-up of what interrupted
// saves left, which removes nothing a person made.
#include "platform/files/save_target.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

using namespace qel::test;
namespace fs = std::filesystem;

namespace {

size_t entries_in(const TempDir &dir)
{
	return static_cast<size_t>(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()));
}

void write_into(const save_target &t, const std::string &bytes)
{
	ASSERT_EQ(pwrite(t.file, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
}

// Saves bytes over path through a save target; its failure, if any.
save_target_failure save_bytes(const std::string &path, const std::string &bytes)
{
	save_target t;
	save_target_failure failure = save_target_open(&t, path.c_str());
	if (failure != SAVE_TARGET_OK)
		return failure;
	write_into(t, bytes);
	return save_target_commit(&t);
}

} // namespace

TEST(SaveTarget, ReplacesTheTargetOnlyWhenCommittedAndLeavesNothingElse)
{
	TempDir dir;
	const std::string target = dir.file("contract.pdf");
	write_file(target, "before");

	save_target t;
	ASSERT_EQ(save_target_open(&t, target.c_str()), SAVE_TARGET_OK);
	write_into(t, "half");
	EXPECT_EQ(entries_in(dir), 1u) << "the new file has no name while it is written";
	save_target_abandon(&t);
	EXPECT_EQ(read_file(target), "before");
	EXPECT_EQ(entries_in(dir), 1u);

	EXPECT_EQ(save_bytes(target, "after"), SAVE_TARGET_OK);
	EXPECT_EQ(read_file(target), "after");
	EXPECT_EQ(entries_in(dir), 1u);

	const std::string fresh = dir.file("new.pdf");
	EXPECT_EQ(save_bytes(fresh, "first"), SAVE_TARGET_OK);
	EXPECT_EQ(read_file(fresh), "first");
}

TEST(SaveTarget, RefusesLinksAndWhatIsNoFileWithTheirReasons)
{
	TempDir dir;
	write_file(dir.file("real.pdf"), "real");
	fs::create_symlink(dir.file("real.pdf"), dir.file("link.pdf"));
	fs::create_directory(dir.file("folder.pdf"));
	ASSERT_EQ(mkfifo(dir.file("pipe.pdf").c_str(), 0600), 0);
	const struct
	{
		std::string path;
		save_target_failure failure;
		int error;
	} cases[] = {
		{ dir.file("link.pdf"), SAVE_TARGET_LINK, ELOOP },
		{ dir.file("folder.pdf"), SAVE_TARGET_NOT_FILE, EINVAL },
		{ dir.file("pipe.pdf"), SAVE_TARGET_NOT_FILE, EINVAL },
		{ dir.file("missing/doc.pdf"), SAVE_TARGET_FOLDER, ENOENT },
		{ dir.file("real.pdf/doc.pdf"), SAVE_TARGET_FOLDER, ENOTDIR },
		{ dir.path().string() + "/", SAVE_TARGET_NAME, ENAMETOOLONG },
		{ dir.file(std::string(300, 'a')), SAVE_TARGET_NAME, ENAMETOOLONG },
	};
	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.path);
		save_target t;
		EXPECT_EQ(save_target_open(&t, c.path.c_str()), c.failure);
		EXPECT_EQ(t.error, c.error);
	}
	EXPECT_EQ(read_file(dir.file("real.pdf")), "real");
	EXPECT_EQ(entries_in(dir), 4u);
}

// Owner, group, mode and extended attributes (an ACL among them) are the
// target's; a new file is made as any new file of its folder.
TEST(SaveTarget, TheNewFileIsWhatTheTargetWas)
{
	if (geteuid() != 0)
		GTEST_SKIP() << "giving a file to another owner takes root";
	TempDir dir;
	const std::string target = dir.file("contract.pdf");
	write_file(target, "before");
	ASSERT_EQ(chown(target.c_str(), 65534, 65534), 0);
	ASSERT_EQ(chmod(target.c_str(), 0640), 0);
	ASSERT_EQ(setxattr(target.c_str(), "user.origin", "scanner", 7, 0), 0);
	const bool acl = system(("setfacl -m u:65534:rw " + target + " 2>/dev/null").c_str()) == 0;

	ASSERT_EQ(save_bytes(target, "after"), SAVE_TARGET_OK);

	struct stat st
	{};
	ASSERT_EQ(stat(target.c_str(), &st), 0);
	EXPECT_EQ(st.st_uid, 65534u);
	EXPECT_EQ(st.st_gid, 65534u);
	EXPECT_EQ(st.st_mode & 07777, acl ? 0660u : 0640u);
	char value[32] = {};
	EXPECT_EQ(getxattr(target.c_str(), "user.origin", value, sizeof value), 7);
	EXPECT_STREQ(value, "scanner");
	if (acl)
	{
		EXPECT_GT(getxattr(target.c_str(), "system.posix_acl_access", nullptr, 0), 0);
	}
}

// A saver that may not give the file its group takes the group's rights
// away rather than handing them to a group of its own.
TEST(SaveTarget, AGroupThatCannotBeKeptLosesItsRights)
{
	if (geteuid() != 0)
		GTEST_SKIP() << "running as another user takes root";
	TempDir dir;
	ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
	const std::string target = dir.file("contract.pdf");
	write_file(target, "before");
	ASSERT_EQ(chown(target.c_str(), 65534, 0), 0);
	ASSERT_EQ(chmod(target.c_str(), 0640), 0);

	const pid_t child = fork();
	if (child == 0)
	{
		if (setgid(65534) != 0 || setuid(65534) != 0)
			_exit(2);
		_exit(save_bytes(target, "after") == SAVE_TARGET_OK ? 0 : 1);
	}
	int status = 0;
	ASSERT_EQ(waitpid(child, &status, 0), child);
	ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

	struct stat st
	{};
	ASSERT_EQ(stat(target.c_str(), &st), 0);
	EXPECT_EQ(read_file(target), "after");
	EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// A second save of the target waits for the first; when the first replaced
// the file meanwhile, the second holds the new one.
TEST(SaveTarget, ASaveWaitsForTheOneUnderWayAndLocksWhatItLeft)
{
	TempDir dir;
	const std::string target = dir.file("contract.pdf");
	write_file(target, "before");
	save_target first;
	ASSERT_EQ(save_target_open(&first, target.c_str()), SAVE_TARGET_OK);

	save_target second;
	save_target_failure second_failure = SAVE_TARGET_BUSY;
	std::thread waiting([&] { second_failure = save_target_open(&second, target.c_str()); });
	write_into(first, "first");
	ASSERT_EQ(save_target_commit(&first), SAVE_TARGET_OK);
	waiting.join();

	ASSERT_EQ(second_failure, SAVE_TARGET_OK);
	struct stat now
	{};
	ASSERT_EQ(stat(target.c_str(), &now), 0);
	EXPECT_EQ(second.last.st_ino, now.st_ino) << "the second save holds the first one's file";
	write_into(second, "second");
	ASSERT_EQ(save_target_commit(&second), SAVE_TARGET_OK);
	EXPECT_EQ(read_file(target), "second");
}

// What an interrupted save left goes before the next save of that target;
// nothing else does: not a person's file of a similar name (".big.pdf.backup"
// and the like), not another target's, not a file still held by a save under
// way, not one of another user, not a link, folder or FIFO of the pattern,
// not one just made.
TEST(SaveTarget, TheCleanUpRemovesOnlyWhatInterruptedSavesLeft)
{
	TempDir dir;
	const std::string target = dir.file("big.pdf");
	write_file(target, "contract");
	write_file(dir.file("outside.txt"), "someone's");
	const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
	auto leftover = [&](const std::string &name, bool aged = true) {
		write_file(dir.file(name), "half a save");
		if (aged)
			fs::last_write_time(dir.file(name), old);
		return dir.file(name);
	};
	const std::string ours = leftover(".big.pdf.qel-save.Ab3xZ9Ab3xZ9");
	const std::string ours_short = leftover(".qel-save.Zz9Zz9Zz9Zz9");
	const std::string kept[] = {
		leftover(".big.pdf.backup"),
		leftover(".big.pdf.signed"),
		leftover(".big.pdf.Ab3xZ9"),
		leftover(".big.pdf.qel-save.Young1Young1", false),
		leftover(".other.pdf.qel-save.Ab3xZ9Ab3xZ9"),
		leftover(".big.pdf.qel-save.Ab3xZ9Ab3xZ9a"),
		leftover(".big.pdf.qel-save.Ab3xZ9Ab3xZ9.bak"),
		leftover(".big.pdf.qel-save.Ab_xZ9Ab3xZ9"),
		dir.file("outside.txt"),
	};
	const std::string held = leftover(".big.pdf.qel-save.Held22Held22");
	fs::create_symlink(dir.file("outside.txt"), dir.file(".big.pdf.qel-save.Link11Link11"));
	fs::create_directory(dir.file(".big.pdf.qel-save.Fold11Fold11"));
	ASSERT_EQ(mkfifo(dir.file(".big.pdf.qel-save.Fifo11Fifo11").c_str(), 0600), 0);
	std::string foreign;
	if (geteuid() == 0)
	{
		foreign = leftover(".big.pdf.qel-save.Other1Other1");
		ASSERT_EQ(chown(foreign.c_str(), 65534, 65534), 0);
		fs::last_write_time(foreign, old);
	}
	const int holder = open(held.c_str(), O_RDONLY);
	ASSERT_EQ(flock(holder, LOCK_EX), 0);

	ASSERT_EQ(save_bytes(target, "new"), SAVE_TARGET_OK);
	close(holder);

	EXPECT_FALSE(fs::exists(ours));
	EXPECT_FALSE(fs::exists(ours_short));
	for (const std::string &name : kept)
		EXPECT_EQ(read_file(name).size() > 0, true) << name;
	for (const char *name : { ".big.pdf.qel-save.Link11Link11", ".big.pdf.qel-save.Fold11Fold11",
			 ".big.pdf.qel-save.Fifo11Fifo11", ".big.pdf.qel-save.Held22Held22" })
		EXPECT_TRUE(fs::exists(fs::symlink_status(dir.file(name)))) << name;
	if (!foreign.empty())
	{
		EXPECT_TRUE(fs::exists(foreign));
	}
	EXPECT_EQ(read_file(dir.file("outside.txt")), "someone's");
	EXPECT_EQ(read_file(target), "new");
}
