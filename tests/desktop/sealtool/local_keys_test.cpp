// The seal tool's side of the seal library on software keys: key events
// queued for the window's timer, seals unlocked and PINs changed, and what
// the tool reads from a key's certificate record.
#include "desktop/sealtool/KeyCertificate.h"
#include "desktop/sealtool/LocalSealKeys.h"
#include "SoftKeys.h"
#include "seal/interface/Tessra2.h"
#include "wire/Utf8Text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

using namespace qel::desktop;
using qel::desktop::test::SoftKeys;

namespace {

// A PIN the software keys reject, unlike qel::kit::kKeyPin, which unlocks them.
constexpr const char *kWrongPin = "87654321";

// Asks the seal library to sign a 32-byte digest (1, 2, 3, then zeros) with the key of the serial.
// It is true only when the call returns 1 and yields a non-empty signature, which is how the tests
// tell that a key still holds a usable PIN.
bool SignsOn(const char *serial)
{
    const unsigned char digest[32] = {1, 2, 3};
    char *signature = nullptr;
    int length = 0;
    return GetSignatureFromHash(0, 0, nullptr, digest, 32, "All_File", &signature, &length, serial) == 1 && length > 0;
}

// Events arrive through one queue, in order: the key present at Open, then each plug and pull.
// K0002 is provisioned unplugged, so its insertion can only arrive after Open, through Next's
// polling.
TEST(SealLibrarySession, QueuesKeysPresentPluggedAndPulled)
{
    SoftKeys keys;
    keys.Provision("K0001");
    qel::kit::KeySetup later;
    later.plugged = false;
    const std::string second = keys.Provision("K0002", later);

    ASSERT_TRUE(keys.session.Open());
    EXPECT_FALSE(keys.session.Open()) << "one session per process";
    // A key present at start is queued before Open returns.
    std::optional<KeyEvent> event = keys.session.Take();
    ASSERT_TRUE(event);
    EXPECT_TRUE(event->inserted);
    EXPECT_EQ(KeySerialOf(event->record), "K0001");
    EXPECT_EQ(event->record.publicKeyLength, 65);
    // The queue is empty again, because only the one present key was reported.
    EXPECT_FALSE(keys.session.Take());

    keys.store.Plug(second);
    event = keys.Next();
    ASSERT_TRUE(event);
    EXPECT_TRUE(event->inserted);
    EXPECT_EQ(KeySerialOf(event->record), "K0002");
    EXPECT_GT(event->record.certificateLength, 0);

    keys.store.Pull(second);
    event = keys.Next();
    ASSERT_TRUE(event);
    EXPECT_FALSE(event->inserted);
    EXPECT_EQ(KeySerialOf(event->record), "K0002");
    EXPECT_EQ(event->record.certificateLength, 0) << "a removal carries the serial only";

    // After Close, a plug must not reach the queue; the 300 ms wait keeps this negative check
    // short.
    keys.session.Close();
    keys.store.Plug(second);
    EXPECT_FALSE(keys.Next(std::chrono::milliseconds(300))) << "nothing is reported after closing";
}

// The variable is set only around Open, so the session can read it while opening and later tests
// in the same process don't inherit it.
TEST(SealLibrarySession, PassesTheConfiguredCallerIdentifier)
{
    SoftKeys keys;
    keys.Provision("K0001");
    setenv("QEL_TESSRA_CALLER_ID", "0F0E0D0C-0B0A-0908-0706-050403020100", 1);
    const bool opened = keys.session.Open();
    unsetenv("QEL_TESSRA_CALLER_ID");
    EXPECT_TRUE(opened);
}

// The picture bytes are not a full PNG: the unlock is expected to hand them back byte for byte,
// and the Chinese seal name to come back unchanged as UTF-8.
TEST(LocalSealKeys, AWrongPinFailsUntilTheRightOneReadsTheSeal)
{
    SoftKeys keys;
    qel::kit::SealSpec spec = keys.world.DefaultSealSpec();
    spec.name = "测试专用章";
    spec.pictureData = {0x89, 'P', 'N', 'G', 1, 2, 3};
    qel::kit::KeySetup setup;
    setup.seal = keys.world.Seal(spec);
    keys.Provision("K0001", setup);
    ASSERT_TRUE(keys.session.Open());

    LocalSealKeys local;
    const UnlockOutcome wrong = local.Unlock("K0001", kWrongPin);
    EXPECT_FALSE(wrong);
    // The hex code is printed only when the failure kind does not match, to show what the library
    // answered.
    EXPECT_EQ(wrong.failure, SealFailure::wrongPin) << std::hex << wrong.detail.code;
    EXPECT_EQ(wrong.detail.triesLeft, 9) << "as the key tells";
    // The library now holds the wrong PIN and asks for none: the tool gives
    // the next one anyway because the last try failed.
    EXPECT_EQ(IsNeedInputPassword("K0001"), 0);
    // The second wrong try must fail on its own rather than reuse the first one's state; only then
    // is the right PIN tried.
    EXPECT_FALSE(local.Unlock("K0001", kWrongPin));
    const std::optional<UnlockedSeal> seal = local.Unlock("K0001", qel::kit::kKeyPin).seal;
    ASSERT_TRUE(seal);
    EXPECT_EQ(seal->sealName, "测试专用章");
    EXPECT_EQ(seal->picture, spec.pictureData);
    EXPECT_TRUE(SignsOn("K0001"));

    EXPECT_FALSE(local.Unlock("K0009", qel::kit::kKeyPin)) << "no such key";
}

// Without trust roots the seal cannot be trusted, whatever the PIN: that
// is the cause the unlock names.
TEST(LocalSealKeys, ASealWithoutTrustRootsIsNotTrusted)
{
    SoftKeys keys;
    keys.Provision("K0001");
    ASSERT_TRUE(keys.session.Open());
    // Every file in the world's trust folder is removed after Open, so the session is already up
    // and only the trust check can fail.
    for (const auto &root : std::filesystem::directory_iterator(keys.world.TrustFolder()))
        std::filesystem::remove(root.path());
    LocalSealKeys local;
    const UnlockOutcome outcome = local.Unlock("K0001", qel::kit::kKeyPin);
    EXPECT_FALSE(outcome);
    EXPECT_EQ(outcome.failure, SealFailure::sealNotTrusted) << std::hex << outcome.detail.code;
}

// A failed ChangePin must leave the key on its old PIN, and a successful one must still be in
// force when the key is next inserted.
TEST(LocalSealKeys, AMistypedOldPinLeavesTheSealUsable)
{
    SoftKeys keys;
    const std::string device = keys.Provision("K0001");
    ASSERT_TRUE(keys.session.Open());
    LocalSealKeys local;
    // Unlocking first leaves the PIN in the seal library, which SignsOn depends on.
    ASSERT_TRUE(local.Unlock("K0001", qel::kit::kKeyPin));

    EXPECT_FALSE(local.ChangePin("K0001", kWrongPin, "11112222"));
    EXPECT_TRUE(SignsOn("K0001")) << "the key still holds the PIN it was unlocked with";

    EXPECT_TRUE(local.ChangePin("K0001", qel::kit::kKeyPin, "11112222"));
    EXPECT_TRUE(SignsOn("K0001"));

    // Plugged in again, the key asks for the new PIN.
    ASSERT_TRUE(keys.session.Take()) << "the key present at start";
    // Take has already consumed the start event, so Next sees the pull and then the plug; after
    // that re-insertion the old PIN no longer unlocks.
    keys.store.Pull(device);
    const std::optional<KeyEvent> pulled = keys.Next();
    ASSERT_TRUE(pulled && !pulled->inserted);
    keys.store.Plug(device);
    const std::optional<KeyEvent> plugged = keys.Next();
    ASSERT_TRUE(plugged && plugged->inserted);
    EXPECT_FALSE(local.Unlock("K0001", qel::kit::kKeyPin));
    EXPECT_TRUE(local.Unlock("K0001", "11112222"));
}

// Builds a zeroed CertInfo holding only the two validity texts. Copying at most size-1 bytes keeps
// the zeroed last byte as a terminator, so an over-long text is cut short rather than left
// unterminated.
CertInfo Validity(const char *notBefore, const char *notAfter)
{
    CertInfo record{};
    std::strncpy(record.notBefore, notBefore, sizeof record.notBefore - 1);
    std::strncpy(record.notAfter, notAfter, sizeof record.notAfter - 1);
    return record;
}

// tm_year counts from 1900 and tm_mon from 0, hence the subtractions. timegm reads the fields as
// UTC, so the expected instants do not shift with the machine's time zone.
std::time_t Utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0)
{
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return timegm(&t);
}

// Both ends of the range are inclusive, and the 15-character GeneralizedTime and 13-character
// UTCTime forms may be mixed. A missing, truncated, impossible or non-Z text gives invalid rather
// than outside. For example, "500101000000Z" to "991231235959Z" covers 1950 to 1999, so a 2025
// moment is outside.
TEST(KeyCertificate, ValidityIsComparedAsInstants)
{
    const struct {
        const char *what, *notBefore, *notAfter;
        std::time_t now;
        KeyValidity expected;
    } cases[] = {
        {"inside", "20200101000000Z", "20301231235959Z", Utc(2025, 6, 1), KeyValidity::valid},
        {"at the first second", "20200101000000Z", "20301231235959Z", Utc(2020, 1, 1), KeyValidity::valid},
        {"at the last second", "20200101000000Z", "20301231235959Z", Utc(2030, 12, 31, 23, 59, 59), KeyValidity::valid},
        {"one second after", "20200101000000Z", "20301231235959Z", Utc(2031, 1, 1), KeyValidity::outside},
        {"before the start", "20200101000000Z", "20301231235959Z", Utc(2019, 12, 31, 23, 59, 59), KeyValidity::outside},
        // "1/5/2031" sorts before "12/31/2030" as a month-first date text.
        {"early in the month after the end", "20200101000000Z", "20301231000000Z", Utc(2031, 1, 5),
         KeyValidity::outside},
        // Ten o'clock sorts before nine as an unpadded hour text.
        {"hours past the end", "20200101000000Z", "20301231090000Z", Utc(2030, 12, 31, 10), KeyValidity::outside},
        {"UTCTime texts", "200101000000Z", "491231235959Z", Utc(2049, 6, 1), KeyValidity::valid},
        {"UTCTime years from 50 are 19xx", "500101000000Z", "991231235959Z", Utc(2025, 1, 1), KeyValidity::outside},
        {"mixed forms", "950101000000Z", "20500101000000Z", Utc(2000, 1, 1), KeyValidity::valid},
        {"no start", "", "20301231235959Z", Utc(2025, 1, 1), KeyValidity::invalid},
        {"no end", "20200101000000Z", "", Utc(2025, 1, 1), KeyValidity::invalid},
        {"no time", "20200101000000Z", "2030123123595", Utc(2025, 1, 1), KeyValidity::invalid},
        {"no calendar date", "20200230000000Z", "20301231235959Z", Utc(2025, 1, 1), KeyValidity::invalid},
        {"not UTC", "20200101000000+", "20301231235959Z", Utc(2025, 1, 1), KeyValidity::invalid},
    };
    // Each case's label is attached to its failure, so the row that broke is named.
    for (const auto &c : cases)
        EXPECT_EQ(CheckKeyValidity(Validity(c.notBefore, c.notAfter), c.now), c.expected) << c.what;
}

// Fills every field of a certificate record, including a 20-byte serial with no terminator and a
// certificate at a full 4096 bytes. It then checks that SealRecordOf carries each field across
// with its length.
TEST(KeyCertificate, TheSealRecordCopiesTheCertificateRecord)
{
    CertInfo record{};
    std::memcpy(record.keySerial, "ABCDEFGHIJKLMNOPQRST", 20); // all 20 bytes, no terminator
    std::memcpy(record.serialNumber, "\x01\x42", 2);
    record.serialNumberLength = 2;
    std::strcpy(record.signatureAlgorithm, "1.2.156.10197.1.501");
    std::strcpy(record.notBefore, "20200101000000Z");
    std::strcpy(record.notAfter, "20400101000000Z");
    std::strcpy(record.subject, "cn=Signer20,o=O,c=CN");
    record.subjectLength = 20;
    record.publicKey[0] = 0x04;
    record.publicKey[64] = 0x7F;
    record.publicKeyLength = 65;
    record.certificate[4095] = 0x55;
    record.certificateLength = 4096;

    // KeySerialOf must stop at the array's 20 bytes instead of reading past them for a terminator.
    const KeySealInfo info = SealRecordOf(record);
    EXPECT_EQ(KeySerialOf(record), "ABCDEFGHIJKLMNOPQRST");
    EXPECT_EQ(qel::wire::field_text(info.sn), "ABCDEFGHIJKLMNOPQRST");
    EXPECT_EQ(qel::wire::field_text(info.subject), "cn=Signer20,o=O,c=CN");
    EXPECT_EQ(qel::wire::field_text(info.begintime), "20200101000000Z");
    EXPECT_EQ(qel::wire::field_text(info.endtime), "20400101000000Z");
    EXPECT_EQ(qel::wire::field_text(info.algorithm), "1.2.156.10197.1.501");
    // Checking the last byte of each buffer (index 1, 64 and 4095) shows that the copy runs the
    // whole recorded length, not just up to the first zero.
    ASSERT_EQ(info.certSerialLen, 2);
    EXPECT_EQ(info.certSerial[1], 0x42);
    ASSERT_EQ(info.pkLen, 65);
    EXPECT_EQ(info.pk[64], 0x7F);
    ASSERT_EQ(info.certLen, 4096);
    EXPECT_EQ(info.cert[4095], 0x55);
}

} // namespace
