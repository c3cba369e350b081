/*
 * Tests SecretStore, which seals a text under a label using a 32-byte key file that it creates
 * with mode 0600 on first use. Unprotect returns the text only for an untouched sealed value,
 * under the same label and the same key; every other input gives an empty optional. Both calls
 * refuse a key file that others can read or that is reached through a symbolic link. Several
 * stores making the key at once end up sharing one key.
 */
#include "desktop/logic/settings/SecretStore.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <thread>
#include <vector>

using namespace qel::desktop;
using namespace qel::test;
namespace fs = std::filesystem;

TEST(SecretStore, ProtectsUnderAPrivateKeyMadeOnFirstUse)
{
    TempDir dir;
    SecretStore store(dir.path() / "config" / "secret.key");
    EXPECT_FALSE(store.Unprotect("AQ==", "label")); // no key yet: nothing opens

    const auto first = store.Protect("pa55word", "Key\\Pwd");
    const auto second = store.Protect("pa55word", "Key\\Pwd");
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second); // a fresh nonce each time
    // The sealed form must not contain the plain text anywhere.
    EXPECT_EQ(first->find("pa55word"), std::string::npos);
    // Masking with perms::all compares only the permission bits; 0600 means the owner can read and
    // write, and no one else can do anything.
    EXPECT_EQ(fs::status(store.KeyFile()).permissions() & fs::perms::all, fs::perms(0600));
    EXPECT_EQ(fs::file_size(store.KeyFile()), 32u);

    EXPECT_EQ(store.Unprotect(*first, "Key\\Pwd")->text(), "pa55word");
    // An empty text survives the round trip, so an empty result is different from a failure.
    EXPECT_EQ(store.Unprotect(*store.Protect("", "L"), "L")->text(), "");
}

TEST(SecretStore, AnythingButTheUntouchedValueUnderItsOwnLabelAndKeyReadsAsAbsent)
{
    TempDir dir;
    SecretStore store(dir.path() / "secret.key");
    SecretStore other(dir.path() / "other.key");
    const std::string sealed = *store.Protect("pa55word", "Key\\Pwd");
    std::string flipped = sealed;
    // Swaps the character at index 20 for another base64 letter, so the string still decodes but
    // its bytes differ. This needs the sealed string to be longer than 20 characters.
    flipped[20] = flipped[20] == 'A' ? 'B' : 'A';
    std::string cut = sealed.substr(0, sealed.size() - 4);

    EXPECT_FALSE(store.Unprotect(sealed, "Key\\Usr"));
    EXPECT_FALSE(store.Unprotect(flipped, "Key\\Pwd"));
    EXPECT_FALSE(store.Unprotect(cut, "Key\\Pwd"));
    EXPECT_FALSE(store.Unprotect("not base64!", "Key\\Pwd"));
    EXPECT_FALSE(store.Unprotect("", "Key\\Pwd"));
    // Protecting something first makes other create its own key, so the failure below comes from
    // the keys differing, not from a missing key.
    ASSERT_TRUE(other.Protect("x", "y"));
    EXPECT_FALSE(other.Unprotect(sealed, "Key\\Pwd"));
}

TEST(SecretStore, AKeyFileOthersCanReadOrALinkIsNotUsed)
{
    TempDir dir;
    SecretStore store(dir.path() / "secret.key");
    const std::string sealed = *store.Protect("pa55word", "L");

    // With 0640 the group can read the key, and both calls refuse it. Going back to 0600 opens it
    // again, which shows the refusal came from the mode and not from damage.
    chmod(store.KeyFile().c_str(), 0640);
    EXPECT_FALSE(store.Unprotect(sealed, "L"));
    EXPECT_FALSE(store.Protect("again", "L"));
    chmod(store.KeyFile().c_str(), 0600);
    EXPECT_TRUE(store.Unprotect(sealed, "L"));

    SecretStore linked(dir.path() / "link.key");
    // The link points at a valid 0600 key and is still refused.
    fs::create_symlink(store.KeyFile(), linked.KeyFile());
    EXPECT_FALSE(linked.Unprotect(sealed, "L"));
    EXPECT_FALSE(linked.Protect("again", "L"));
}

TEST(SecretStore, FirstUsesAtOnceAgreeOnOneKey)
{
    TempDir dir;
    const fs::path key = dir.path() / "secret.key";
    std::vector<std::string> sealed(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < sealed.size(); ++i)
        threads.emplace_back([&, i] { sealed[i] = SecretStore(key).Protect("same", "L").value_or(""); });
    for (auto &t : threads)
        t.join();
    for (const std::string &s : sealed) {
        // A fresh store reads whatever key remains; every value opening with it proves that all
        // the threads sealed with that one key.
        auto opened = SecretStore(key).Unprotect(s, "L");
        ASSERT_TRUE(opened);
        EXPECT_EQ(opened->text(), "same");
    }
}
