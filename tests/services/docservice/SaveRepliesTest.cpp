// A save the document service could not make says why in its reply's
// "msg", in words, for each cause a person meets: a file another program
// changed, a failing disk, a full one, a read-only folder or file, a link,
// a file mounted over; and the file stays as it was. The failing disk is
// the system's file calls failing on demand, so this is a program of its
// own; the other causes are made for real (mounts where the test may make
// them).
#include "DocumentClient.h"
#include "RunningService.h"

#include "tests/support/file_faults.h"
#include "tests/support/pdf_fixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace {

using namespace qel;
namespace fs = std::filesystem;

// A mount undone when it goes; none where the test may not mount.
class Mount
{
public:
	Mount(const std::string &source, const std::string &target, const char *type = nullptr,
		unsigned long flags = MS_BIND, const char *options = nullptr)
		: target_(target)
	{
		mounted_ = mount(source.c_str(), target.c_str(), type, flags, options) == 0;
		if (mounted_ && (flags & MS_RDONLY) && (flags & MS_BIND))
			mounted_ = mount(nullptr, target.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
	}
	~Mount()
	{
		if (mounted_)
			umount2(target_.c_str(), MNT_DETACH);
	}
	Mount(const Mount &) = delete;
	Mount &operator=(const Mount &) = delete;
	bool mounted() const { return mounted_; }

private:
	std::string target_;
	bool mounted_ = false;
};

void write_pdf(const std::string &path)
{
	const auto pdf = test::make_pdf(3);
	test::write_file(path, std::string(pdf.begin(), pdf.end()));
}

// Fills the file system of folder until a write fails.
void fill(const std::string &folder)
{
	const int fd = open((folder + "/filler").c_str(), O_WRONLY | O_CREAT, 0600);
	const std::string block(4096, 'x');
	while (write(fd, block.data(), block.size()) == static_cast<ssize_t>(block.size())) {
	}
	close(fd);
}

struct Case {
	const char *msg;
	// Sets the case up; the path the document opens from and the path it
	// saves to (its own when empty), or none when the case cannot be made.
	std::function<std::optional<std::pair<std::string, std::string>>(test::TempDir &,
		std::vector<std::unique_ptr<Mount>> &)>
		arrange;
	std::function<void(const std::string &opened)> after_open = nullptr;
	std::optional<test::FileCall> failing = std::nullopt;
	int error = 0;
};

TEST(SaveReplies, AFailedSaveSaysWhyAndLeavesTheFile)
{
	using Paths = std::optional<std::pair<std::string, std::string>>;
	using Mounts = std::vector<std::unique_ptr<Mount>>;
	auto plain = [](test::TempDir &dir, Mounts &) -> Paths {
		write_pdf(dir.file("doc.pdf"));
		return std::pair{dir.file("doc.pdf"), std::string()};
	};
	const Case cases[] = {
		{"the file was changed by another program since it was opened: open it again", plain,
			[](const std::string &opened) {
				write_pdf(opened + ".new");
				fs::rename(opened + ".new", opened);
			}},
		{"the file was changed by another program since it was opened: open it again", plain,
			[](const std::string &opened) { test::write_file(opened, "%PDF-1.4 rewritten by another program"); }},
		{"the new file could not be written: Input/output error", plain, nullptr, test::FileCall::write, EIO},
		{"the disk is full", plain, nullptr, test::FileCall::write, ENOSPC},
		{"the disk is full",
			[](test::TempDir &dir, Mounts &mounts) -> Paths {
				fs::create_directory(dir.file("small"));
				mounts.push_back(std::make_unique<Mount>("tmpfs", dir.file("small"), "tmpfs", 0, "size=64k"));
				if (!mounts.back()->mounted())
					return std::nullopt;
				write_pdf(dir.file("small/doc.pdf"));
				fill(dir.file("small"));
				return std::pair{dir.file("small/doc.pdf"), std::string()};
			}},
		{"the folder is read-only",
			[](test::TempDir &dir, Mounts &mounts) -> Paths {
				fs::create_directory(dir.file("shelf"));
				fs::create_directory(dir.file("shelf-read-only"));
				mounts.push_back(std::make_unique<Mount>(dir.file("shelf"), dir.file("shelf-read-only"), nullptr,
					MS_BIND | MS_RDONLY));
				if (!mounts.back()->mounted())
					return std::nullopt;
				write_pdf(dir.file("doc.pdf"));
				return std::pair{dir.file("doc.pdf"), dir.file("shelf-read-only/copy.pdf")};
			}},
		{"the file is read-only",
			[](test::TempDir &dir, Mounts &mounts) -> Paths {
				write_pdf(dir.file("doc.pdf"));
				mounts.push_back(std::make_unique<Mount>(dir.file("doc.pdf"), dir.file("doc.pdf"), nullptr,
					MS_BIND | MS_RDONLY));
				if (!mounts.back()->mounted())
					return std::nullopt;
				return std::pair{dir.file("doc.pdf"), std::string()};
			}},
		{"a link is not saved through: save to the file itself",
			[](test::TempDir &dir, Mounts &) -> Paths {
				write_pdf(dir.file("doc.pdf"));
				write_pdf(dir.file("elsewhere.pdf"));
				fs::create_symlink(dir.file("elsewhere.pdf"), dir.file("link.pdf"));
				return std::pair{dir.file("doc.pdf"), dir.file("link.pdf")};
			}},
		{"the file is mounted over and cannot be replaced: save it under another name",
			[](test::TempDir &dir, Mounts &mounts) -> Paths {
				write_pdf(dir.file("doc.pdf"));
				write_pdf(dir.file("mounted.pdf"));
				mounts.push_back(std::make_unique<Mount>(dir.file("doc.pdf"), dir.file("mounted.pdf")));
				if (!mounts.back()->mounted())
					return std::nullopt;
				return std::pair{dir.file("mounted.pdf"), std::string()};
			}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.msg);
		test::TempDir dir;
		Mounts mounts;
		const auto paths = c.arrange(dir, mounts);
		if (!paths) {
			std::printf("skipped (no mount here): %s\n", c.msg);
			continue;
		}
		const auto &[opened, save_as] = *paths;
		test::RunningService service(test::service_settings(dir));
		test::DocumentClient client(service.port());
		ASSERT_FALSE(client.open(opened).empty());
		if (c.after_open)
			c.after_open(opened);
		const std::string target = save_as.empty() ? opened : save_as;
		const std::string before = test::read_file_if_any(target);

		wire::Json reply;
		{
			std::optional<test::FileFault> fault;
			if (c.failing)
				fault.emplace(*c.failing, 1, c.error);
			reply = client.request(save_as.empty() ? client.with_file("ws_SaveFile")
												   : client.with_file("ws_SaveFileAs", {{"fileAs", save_as}}));
		}
		EXPECT_EQ(test::code_of(reply), 0);
		EXPECT_EQ(test::string_of(reply, "msg"), c.msg);
		EXPECT_EQ(test::read_file_if_any(target), before);
	}
}

} // namespace
