// The provisioning tool: creating, plugging and pulling keys from another process.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "SoftKeyFixture.h"

using namespace qel::softkey::test;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// status is the tool's exit code, or -1 when it did not end by exiting.
struct ToolRun {
    int status;
    std::string output; // standard output and error together
};

// Starts the tool with args, writes input to its standard input, then reads standard output and
// error from one pipe until end of file and reaps the process. The pipes are close-on-exec, and
// the dup2 copies in the child lose that flag. The parent closes the child's ends, so the tool
// sees end of input after the write and the read loop ends when the tool exits.
ToolRun RunTool(std::vector<std::string> args, const std::string &input)
{
    int in[2], out[2];
    EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    // argv[0] is the tool's own path, the same path that is passed to posix_spawn.
    args.insert(args.begin(), QEL_SOFTKEY_TOOL);
    std::vector<char *> argv;
    for (std::string &arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    EXPECT_EQ(posix_spawn(&pid, QEL_SOFTKEY_TOOL, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    EXPECT_EQ(write(in[1], input.data(), input.size()), ssize_t(input.size()));
    close(in[1]);
    ToolRun run{-1, {}};
    char buffer[4096];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
        run.output.append(buffer, n);
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// Before each test, writes an inputs directory holding a freshly made SM2 key as PEM, a
// self-signed DER certificate for that key, and a seal file; the destructor removes the directory.
class SoftKeyToolTest : public SoftKeyTest {
protected:
    SoftKeyToolTest()
    {
        std::filesystem::create_directory(inputs);
        PKey key = MakeSm2Key();
        Write("key.pem", PrivateKeyPem(key.get()));
        Bytes certificate = SelfSignedCertificate(key.get(), "tool");
        Write("cert.der", std::string(certificate.begin(), certificate.end()));
        Write("seal.b64", "TUlJQg==");
    }
    ~SoftKeyToolTest() override { std::filesystem::remove_all(inputs); }
    void Write(const std::string &file, const std::string &data)
    {
        std::ofstream(inputs / file, std::ios::binary) << data;
    }
    // Arguments for a create with serial T001 and five PIN retries. The PIN is not among them;
    // each caller sends it on standard input.
    std::vector<std::string> CreateArgs()
    {
        return {"create",
                "--serial",
                "T001",
                "--key",
                (inputs / "key.pem").string(),
                "--cert",
                (inputs / "cert.der").string(),
                "--file",
                "seal=" + (inputs / "seal.b64").string(),
                "--retries",
                "5"};
    }
    // Enumerates devices with a size query and then a fill, and splits the NUL-separated result.
    // The loop stops at the first empty name, so "A\0B\0\0" gives A and B.
    std::vector<std::string> Names(Tokix &tokix)
    {
        ULONG size = 0;
        tokix.SKF_EnumDev(TRUE, nullptr, &size);
        std::string list(size, '\0');
        tokix.SKF_EnumDev(TRUE, list.data(), &size);
        std::vector<std::string> names;
        for (size_t at = 0; at < list.size() && list[at]; at += names.back().size() + 1)
            names.emplace_back(list.c_str() + at);
        return names;
    }

    // Placed beside the store rather than inside it, so the store directory itself can be checked
    // for emptiness.
    std::filesystem::path inputs = std::filesystem::path(store.string() + ".inputs");
};

TEST_F(SoftKeyToolTest, CreatesPlugsAndPullsAKey)
{
    // create prints the device name built from serial T001. Creating does not plug the key, so no
    // device is listed yet.
    ToolRun created = RunTool(CreateArgs(), std::string(kPin) + "\n");
    ASSERT_EQ(created.status, 0) << created.output;
    EXPECT_EQ(created.output, "VORIDERO_HKEY_T001\n");
    EXPECT_TRUE(Names(*plain).empty());

    ASSERT_EQ(RunTool({"plug", "VORIDERO_HKEY_T001"}, "").status, 0);
    EXPECT_THAT(Names(*plain), ::testing::ElementsAre("VORIDERO_HKEY_T001"));
    {
        OpenKey opened(*plain, "VORIDERO_HKEY_T001");
        ULONG retries = 0;
        // After a right PIN, the reported retry count is the 5 given with --retries.
        EXPECT_EQ(opened.VerifyPin(kPin, &retries), SAR_OK);
        EXPECT_EQ(retries, 5u);
    }
    // pull needs the store path; afterwards the device is no longer listed.
    ASSERT_EQ(RunTool({"pull", "VORIDERO_HKEY_T001", "--store", store.string()}, "").status, 0);
    EXPECT_TRUE(Names(*plain).empty());
}

TEST_F(SoftKeyToolTest, RefusesBadInputWithoutShowingSecrets)
{
    // Each case gives extra arguments or a PIN that the tool must refuse, and a word its message
    // must contain: a three-digit PIN, a plain kind given --confirm, and a device name with a
    // parent-directory part.
    struct Case {
        std::vector<std::string> extra;
        std::string pin;
        const char *message;
    } cases[] = {
        {{}, "123", "PIN"},
        {{"--kind", "plain", "--confirm", "9001,900A"}, kPin, "display"},
        {{"--name", "../escape"}, kPin, "device name"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = CreateArgs();
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        ToolRun run = RunTool(args, c.pin + "\n");
        EXPECT_NE(run.status, 0);
        EXPECT_THAT(run.output, HasSubstr(c.message));
        // Whatever the failure, the output must never echo the PIN or a PEM private key header.
        EXPECT_THAT(run.output, Not(HasSubstr(kPin)));
        EXPECT_THAT(run.output, Not(HasSubstr("PRIVATE KEY")));
    }
    // None of the refused creates may leave anything in the store, and a serial that was never
    // created cannot be plugged.
    EXPECT_TRUE(std::filesystem::is_empty(store));
    EXPECT_NE(RunTool({"plug", "VORIDERO_HKEY_NONE"}, "").status, 0);
}

} // namespace
