// The seal library's exported interface end to end on the software key:
// initialisation and key events, PINs, seal reads, signing and verifying,
// digest handles and the version text.
#include "KeyEvents.h"
#include "tests/seal/kit/KeyKit.h"
#include "seal/interface/Tessra2.h"
#include "seal/errors/ErrorCodes.h"
#include "sm3/sm3.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using qel::kit::Bytes;
using qel::kit::KeySetup;
using qel::softkey::DeviceKind;

// Any PIN other than kKeyPin. SetKeyPassword accepts it, and the failure shows only when the key
// is used.
constexpr const char *kWrongPin = "87654321";
// A pause long enough for the watch thread to report anything pending, taken before asserting that
// nothing more arrived.
constexpr auto kQuiet = std::chrono::milliseconds(150);

Bytes Digest(unsigned char fill)
{
    // Each test can pick a fill value so its signatures cover distinct digests.
    return Bytes(32, fill);
}

// The 132-byte ECCPUBLICKEYBLOB of a 65-byte point.
Bytes PublicKeyBlob(const unsigned char *point)
{
    // Layout: a little-endian 32-bit bit length at offset 0 (256 puts 1 in byte 1), X at 36 and Y
    // at 100, each in the low 32 bytes of a 64-byte field.
    Bytes blob(132, 0);
    blob[1] = 1; // 256 bits, little-endian
    // point + 1 skips the leading format byte of the 65-byte point.
    std::memcpy(blob.data() + 36, point + 1, 32);
    std::memcpy(blob.data() + 100, point + 33, 32);
    return blob;
}

class Tessra : public ::testing::Test {
protected:
    // Stops any watch thread before the members, including events, are destroyed, so no callback
    // lands in a freed object or in the next test.
    void TearDown() override { DeInitTessraCtx(); }

    // Returns the device name that store.Plug and store.Pull take.
    std::string Provision(const std::string &serial, DeviceKind kind = DeviceKind::plain, bool plugged = true)
    {
        KeySetup setup;
        setup.serial = serial;
        setup.kind = kind;
        setup.plugged = plugged;
        return store.Provision(world, setup);
    }
    // A signature of digest made on the key, copied out of the library.
    Bytes Sign(const Bytes &digest, const char *serial = "K0001")
    {
        char *out = nullptr;
        int length = 0;
        // Returns empty on failure, so callers can test empty().
        if (GetSignatureFromHash(0, 0, nullptr, digest.data(), 32, "All_File", &out, &length, serial) != 1)
            return {};
        // Copied at once so the result does not depend on the library's buffer after later calls.
        return Bytes(out, out + length);
    }
    // Leaves the last error at a value no tested call sets.
    static void MarkLastError()
    {
        // A 1-byte buffer cannot hold the 8-byte version text, so the call fails with a code that
        // no other call in these tests sets. An ASSERT here returns only from this helper.
        unsigned length = 1;
        char small[1];
        GetTessraVersion(small, &length);
        ASSERT_EQ(GetErrCode(), qel::seal::VERSION_BUFFER_TOO_SMALL);
    }

    qel::kit::SealWorld world;
    qel::kit::KeyStore store;
    KeyEvents events;
};

TEST_F(Tessra, InitAcceptsOnlyTheCallerIdentifier)
{
    const std::string id = qel::seal::DEFAULT_CALLER_ID;
    std::string changed = id;
    // Swaps the character at index 10 for another, whatever it was, so the identifier differs in
    // exactly one place.
    changed[10] = changed[10] == 'A' ? 'B' : 'A';
    Provision("K0001");
    // Each identifier is refused: one changed character, one extra, one missing (35 of 36), and
    // empty. A refused init starts nothing, so the key cannot take a PIN.
    for (const std::string &other : {changed, id + "0", id.substr(0, 35), std::string()}) {
        EXPECT_EQ(InitTessraCtx(&KeyEvents::Callback, other.c_str(), &events), 0) << other;
        EXPECT_EQ(SetKeyPassword(qel::kit::kKeyPin, "K0001"), 0);
    }
    // A null identifier is refused the same way.
    EXPECT_EQ(InitTessraCtx(&KeyEvents::Callback, nullptr, &events), 0);
    EXPECT_EQ(events.Count(), 0u) << "nothing started";

    // The environment setting replaces the built-in identifier: the default one fails and the
    // changed one starts the library.
    setenv(qel::seal::CALLER_ID_SETTING, changed.c_str(), 1);
    EXPECT_EQ(events.Init(), 0) << "the setting replaces the built-in value";
    EXPECT_EQ(InitTessraCtx(&KeyEvents::Callback, changed.c_str(), &events), 1);
    // The setting is read at init; removing it afterwards leaves the running library as it is.
    unsetenv(qel::seal::CALLER_ID_SETTING);
    EXPECT_EQ(SetKeyPassword(qel::kit::kKeyPin, "K0001"), 1);
    // A second init fails while the library is running.
    EXPECT_EQ(events.Init(), 0) << "already running";
}

TEST_F(Tessra, InitReportsThePresentKeysOnTheCallingThread)
{
    // Provisioned out of name order, so the sorted report below is not an accident. K0003 is
    // provisioned but not plugged in.
    Provision("K0002");
    Provision("D0001", DeviceKind::display);
    Provision("K0001");
    Provision("K0003", DeviceKind::plain, false);
    ASSERT_EQ(events.Init(), 1);
    const std::vector<KeyEvent> got = events.Events();
    // The present keys are reported synchronously: three events, with K0003 left out.
    ASSERT_EQ(got.size(), 3u) << "reported before InitTessraCtx returns";
    std::vector<std::string> serials;
    for (const KeyEvent &e : got) {
        serials.push_back(e.Serial());
        EXPECT_EQ(e.event, 1);
        EXPECT_EQ(e.thread, std::this_thread::get_id());
        EXPECT_EQ(Bytes(e.record.certificate, e.record.certificate + e.record.certificateLength), world.signerCert);
        EXPECT_STREQ(e.record.subject, "cn=Test Signer,o=Test Org,c=CN");
        EXPECT_EQ(e.record.publicKeyLength, 65);
    }
    EXPECT_EQ(serials, (std::vector<std::string>{"D0001", "K0001", "K0002"})) << "in device-name order";
    // 1 means a present key still waits for its PIN; an absent key answers 0.
    EXPECT_EQ(IsNeedInputPassword("D0001"), 1);
    EXPECT_EQ(IsNeedInputPassword("K0003"), 0);
}

TEST_F(Tessra, PlugAndPullWhileRunningAreReportedOnTheWatchThread)
{
    // A display key is reported at init but is not watched afterwards.
    const std::string display = Provision("D0001", DeviceKind::display);
    ASSERT_EQ(events.Init(), 1);
    ASSERT_TRUE(events.WaitFor(1));
    const std::string name = Provision("K0001", DeviceKind::plain, false);

    store.Plug(name);
    ASSERT_TRUE(events.WaitFor(2));
    KeyEvent plugged = events.Events()[1];
    EXPECT_EQ(plugged.event, 1);
    EXPECT_EQ(plugged.Serial(), "K0001");
    // Keys plugged in after init are reported from another thread, not the caller's.
    EXPECT_NE(plugged.thread, std::this_thread::get_id());
    EXPECT_EQ(Bytes(plugged.record.certificate, plugged.record.certificate + plugged.record.certificateLength),
              world.signerCert);
    // A newly plugged key starts out needing its PIN.
    EXPECT_EQ(IsNeedInputPassword("K0001"), 1);

    store.Pull(display);
    store.Pull(name);
    ASSERT_TRUE(events.WaitFor(3));
    std::this_thread::sleep_for(kQuiet);
    const std::vector<KeyEvent> got = events.Events();
    // Only K0001's pull arrives; pulling the display key raises no event.
    ASSERT_EQ(got.size(), 3u) << "display keys are not watched";
    const KeyEvent &pulled = got[2];
    EXPECT_EQ(pulled.event, 0);
    CertInfo expected = {};
    // Six bytes copy "K0001" together with its terminating zero.
    std::memcpy(expected.keySerial, "K0001", 6);
    // A pull record is all zero except the serial number.
    EXPECT_EQ(std::memcmp(&pulled.record, &expected, sizeof expected), 0) << "zero but the serial number";
    EXPECT_EQ(IsNeedInputPassword("K0001"), 0) << "removed";
    EXPECT_EQ(IsNeedInputPassword("D0001"), 1) << "never watched";

    // Plugging in again gives a fourth, plug event.
    store.Plug(name);
    ASSERT_TRUE(events.WaitFor(4));
    EXPECT_EQ(events.Events()[3].event, 1);
}

// A key pulled out right after it signed: the caller is still copying the
// signature the library handed out, without the lock.
TEST_F(Tessra, ASignatureHandedOutOutlivesItsKeysRemoval)
{
    const std::string name = Provision("K0001");
    ASSERT_EQ(events.Init(), 1);
    ASSERT_EQ(SetKeyPassword(qel::kit::kKeyPin, "K0001"), 1);
    const Bytes digest = Digest(7);
    char *out = nullptr;
    int length = 0;
    // out points into memory the library handed out, and it is read only after the key is gone.
    ASSERT_EQ(GetSignatureFromHash(0, 0, nullptr, digest.data(), 32, "All_File", &out, &length, "K0001"), 1);

    store.Pull(name);
    ASSERT_TRUE(events.WaitFor(2));
    EXPECT_EQ(IsNeedInputPassword("K0001"), 0) << "removed, under the lock the watch thread has left";
    const Bytes signature(out, out + length);
    // The copy made after the pull still verifies.
    EXPECT_EQ(VerifySignFromHash(reinterpret_cast<const char *>(signature.data()), length, digest.data(), 32, 1), 1);

    store.Plug(name);
    ASSERT_TRUE(events.WaitFor(3));
    EXPECT_EQ(IsNeedInputPassword("K0001"), 1) << "plugged in again, the key asks for its PIN anew";
}

TEST_F(Tessra, LongSerialNumbersAreCutToTheRecordsField)
{
    // 24 characters, longer than the record's serial field.
    const std::string serial = "SN-0123456789-ABCDEFGHIJ"; // 24 characters
    const std::string name = Provision(serial);
    ASSERT_EQ(events.Init(), 1);
    store.Pull(name);
    ASSERT_TRUE(events.WaitFor(2));
    for (const KeyEvent &e : events.Events()) {
        // Cut to 19 characters with a zero at index 19, in the init report and in the pull event
        // alike.
        EXPECT_EQ(e.Serial(), serial.substr(0, 19));
        EXPECT_EQ(e.record.keySerial[19], '\0');
    }
    // The field after the serial keeps its value, so the cut did not spill into it.
    EXPECT_EQ(events.Events()[0].record.serialNumberLength, 2) << "the next field is intact";
}

TEST_F(Tessra, DeInitStopsTheWatchAndInitWorksAgain)
{
    const std::string name = Provision("K0001", DeviceKind::plain, false);
    const std::string other = Provision("K0002", DeviceKind::plain, false);
    ASSERT_EQ(events.Init(), 1);
    std::this_thread::sleep_for(kQuiet); // the watch thread blocks in its wait
    const auto start = std::chrono::steady_clock::now();
    // The watch thread is blocked waiting; de-initialising must cancel that wait and return
    // quickly.
    DeInitTessraCtx();
    // Without cancelling, the wait would last until the next plug; the bound
    // leaves room for a loaded machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // A plug after de-init must call nothing.
    store.Plug(name);
    std::this_thread::sleep_for(kQuiet);
    EXPECT_EQ(events.Count(), 0u) << "no callback after DeInitTessraCtx";
    // Keys are forgotten after de-init, so the PIN call finds no key.
    EXPECT_EQ(SetKeyPassword(qel::kit::kKeyPin, "K0001"), 0);
    EXPECT_EQ(GetErrCode(), qel::seal::NO_KEY_PRESENT);

    ASSERT_EQ(events.Init(), 1);
    // A new init reports the key plugged in meanwhile through its synchronous report.
    ASSERT_EQ(events.Count(), 1u) << "the key plugged in meanwhile";
    store.Plug(other);
    // K0002's later plug arrives through the new watch thread.
    EXPECT_TRUE(events.WaitUntil([](const auto &e) { return e.back().Serial() == "K0002"; }));
}

// A host that de-initialises from inside its callback, on the watch thread.
struct StoppingHost {
    // Counts every call. On a pull (event 0) it de-initialises from the watch thread itself.
    static void Callback(CertInfo *, int event, void *user)
    {
        auto *self = static_cast<StoppingHost *>(user);
        self->calls.fetch_add(1);
        if (event == 0)
            DeInitTessraCtx();
    }
    std::atomic<int> calls{0};
};

TEST_F(Tessra, DeInitFromTheCallbackEndsTheWatch)
{
    const std::string name = Provision("K0001");
    StoppingHost host;
    ASSERT_EQ(InitTessraCtx(&StoppingHost::Callback, qel::seal::DEFAULT_CALLER_ID, &host), 1);
    store.Pull(name);
    // Two calls are expected, the init report and the pull; the loop polls for up to 2 seconds.
    for (int i = 0; i < 200 && host.calls.load() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(host.calls.load(), 2);
    store.Plug(name);
    std::this_thread::sleep_for(kQuiet);
    // The watch ended itself, so the plug afterwards calls nothing more.
    EXPECT_EQ(host.calls.load(), 2);
    // Init must work again, and it reports the replugged key first.
    ASSERT_EQ(events.Init(), 1) << "a new start after the watch ended itself";
    EXPECT_EQ(events.Events().at(0).event, 1);
}

TEST_F(Tessra, KeyFunctionsNameTheirKeyBySerialNumber)
{
    ASSERT_EQ(events.Init(), 1);
    SealInfo info = {};
    // With no key present, the read fails with NO_KEY_PRESENT.
    EXPECT_EQ(GetSealInfo(&info, "K0001"), 0);
    EXPECT_EQ(GetErrCode(), qel::seal::NO_KEY_PRESENT);
    DeInitTessraCtx();

    Provision("K0001");
    ASSERT_EQ(events.Init(), 1);
    // Marks the last error so that each refusal below can be seen to leave it untouched.
    MarkLastError();
    // Serials match exactly and case-sensitively: a prefix, a longer serial, another case and null
    // are all refused.
    for (const char *serial : {"K000", "K00011", "k0001", static_cast<const char *>(nullptr)}) {
        EXPECT_EQ(IsNeedInputPassword(serial), 0);
        EXPECT_EQ(SetKeyPassword(qel::kit::kKeyPin, serial), 0);
        EXPECT_EQ(GetSealInfo(&info, serial), 0);
        EXPECT_EQ(GetErrCode(), qel::seal::VERSION_BUFFER_TOO_SMALL) << "unchanged";
    }
    // The real serial still answers.
    EXPECT_EQ(IsNeedInputPassword("K0001"), 1);
}

TEST_F(Tessra, SealReadsTakeTwoCalls)
{
    Provision("K0001");
    ASSERT_EQ(events.Init(), 1);
    // With the PIN set, the key no longer waits for one.
    ASSERT_EQ(SetKeyPassword(qel::kit::kKeyPin, "K0001"), 1);
    EXPECT_EQ(IsNeedInputPassword("K0001"), 0);

    const std::string name = world.DefaultSealSpec().name;
    SealInfo info = {};
    // First call, no buffer: reports the needed length and the type.
    ASSERT_EQ(GetSealInfo(&info, "K0001"), 1);
    EXPECT_EQ(info.length, static_cast<int>(name.size()));
    EXPECT_EQ(info.type, 1);
    std::string buffer(name.size(), '\0');
    // One byte short is refused; the exact length succeeds and fills the buffer without a
    // terminating zero.
    info = {0, static_cast<int>(name.size()) - 1, buffer.data()};
    EXPECT_EQ(GetSealInfo(&info, "K0001"), 0);
    info.length = static_cast<int>(name.size());
    ASSERT_EQ(GetSealInfo(&info, "K0001"), 1);
    EXPECT_EQ(buffer, name);

    const Bytes pictureData = world.DefaultSealSpec().pictureData;
    SealPicture picture = {};
    ASSERT_EQ(GetSealPicture(&picture, "K0001"), 1);
    ASSERT_EQ(picture.length, static_cast<int>(pictureData.size()));
    EXPECT_EQ(picture.width, 0) << "length only";
    // Allocated at the exact size so that AddressSanitizer catches any write past the stated
    // length.
    const auto pixels = std::make_unique<unsigned char[]>(pictureData.size()); // exact, for AddressSanitizer
    picture.data = pixels.get();
    picture.length = static_cast<int>(pictureData.size()) - 1;
    EXPECT_EQ(GetSealPicture(&picture, "K0001"), 0) << "a buffer one byte short";
    picture.length = static_cast<int>(pictureData.size());
    ASSERT_EQ(GetSealPicture(&picture, "K0001"), 1);
    EXPECT_EQ(Bytes(pixels.get(), pixels.get() + picture.length), pictureData);
    EXPECT_STREQ(picture.type, "png");
    EXPECT_EQ(picture.width, 300);
    EXPECT_EQ(picture.height, 200);
    // A null SealPicture is refused.
    EXPECT_EQ(GetSealPicture(nullptr, "K0001"), 0);

    int length = 0;
    // Query first: a null buffer reports 8, the length of "Test Org" with no terminator.
    ASSERT_EQ(GetOrganizationName(nullptr, &length, "K0001"), 1);
    ASSERT_EQ(length, 8);
    char organization[8];
    length = 7;
    // 7 is too small; 8 then copies the name.
    EXPECT_EQ(GetOrganizationName(organization, &length, "K0001"), 0);
    length = 8;
    ASSERT_EQ(GetOrganizationName(organization, &length, "K0001"), 1);
    EXPECT_EQ(std::string(organization, 8), "Test Org");
    // A null length pointer is refused.
    EXPECT_EQ(GetOrganizationName(organization, nullptr, "K0001"), 0);
}

TEST_F(Tessra, AWrongPinNeverReadsTheSeal)
{
    Provision("K0001");
    ASSERT_EQ(events.Init(), 1);
    SealInfo info = {};
    int length = 0;
    // The PIN is only stored here; it is checked when the key is used.
    ASSERT_EQ(SetKeyPassword(kWrongPin, "K0001"), 1) << "any PIN is taken";
    EXPECT_EQ(IsNeedInputPassword("K0001"), 0);
    // The first read with the wrong PIN fails with SKF_PIN_INCORRECT.
    EXPECT_EQ(GetSealInfo(&info, "K0001"), 0);
    EXPECT_EQ(GetErrCode(), qel::seal::SKF_PIN_INCORRECT);

    ASSERT_EQ(SetKeyPassword(qel::kit::kKeyPin, "K0001"), 1);
    ASSERT_EQ(GetSealInfo(&info, "K0001"), 1);
    ASSERT_FALSE(Sign(Digest(1)).empty());

    // Once the right PIN loaded the seal, a wrong one must not reuse it.
    ASSERT_EQ(SetKeyPassword(kWrongPin, "K0001"), 1);
    SealPicture picture = {};
    char *out = nullptr;
    // After a good PIN loaded the seal, each read and the signing must still check the current
    // PIN.
    EXPECT_EQ(GetSealInfo(&info, "K0001"), 0);
    EXPECT_EQ(GetErrCode(), qel::seal::SKF_PIN_INCORRECT);
    EXPECT_EQ(GetSealPicture(&picture, "K0001"), 0);
    EXPECT_EQ(GetOrganizationName(nullptr, &length, "K0001"), 0);
    EXPECT_EQ(GetSignatureFromHash(0, 0, nullptr, Digest(1).data(), 32, "All_File", &out, &length, "K0001"), 0);
    EXPECT_EQ(GetErrCode(), qel::seal::SKF_PIN_INCORRECT);

    ASSERT_EQ(SetKeyPassword(qel::kit::kKeyPin, "K0001"), 1);
    // The right PIN restores access.
    EXPECT_EQ(GetSealInfo(&info, "K0001"), 1);
}

TEST_F(Tessra, SignsADigestOnTheKeyAndVerifiesIt)
{
    Provision("K0001");
    ASSERT_EQ(events.Init(), 1);
    ASSERT_EQ(SetKeyPassword(qel::kit::kKeyPin, "K0001"), 1);
    const Bytes digest = Digest(0x5A);
    int needed = 0;
    // A query with no digest and no output reports a size at least as large as any real signature.
    ASSERT_EQ(GetSignatureFromHash(0, 0, nullptr, nullptr, 0, "All_File", nullptr, &needed, "K0001"), 1);
    const Bytes signature = Sign(digest);
    ASSERT_FALSE(signature.empty());
    EXPECT_GE(needed, static_cast<int>(signature.size()));
    char *out = nullptr;
    int length = 0;
    // Digest lengths other than 32 are refused.
    for (int wrongLength : {31, 33})
        EXPECT_EQ(GetSignatureFromHash(0, 0, nullptr, digest.data(), wrongLength, "All_File", &out, &length, "K0001"),
                  0);
    // A first argument of 1, with data to show, asks for the key's display.
    EXPECT_EQ(GetSignatureFromHash(1, 4, reinterpret_cast<const unsigned char *>("sign"), digest.data(), 32, "All_File",
                                   &out, &length, "K0001"),
              0);
    EXPECT_EQ(GetErrCode(), qel::seal::NO_DISPLAY_OR_BAD_DATA) << "the plain kind has no display";

    const char *sig = reinterpret_cast<const char *>(signature.data());
    const int sigLength = static_cast<int>(signature.size());
    // The last argument is 1 for DER input and 0 for hex text.
    EXPECT_EQ(VerifySignFromHash(sig, sigLength, digest.data(), 32, 1), 1);
    const std::string hex = qel::test::to_hex(signature);
    EXPECT_EQ(VerifySignFromHash(hex.data(), static_cast<int>(hex.size()), digest.data(), 32, 0), 1);
    Bytes flipped = digest;
    flipped[31] ^= 1;
    // A one-bit change in the digest gives DIGEST_MISMATCH.
    EXPECT_EQ(VerifySignFromHash(sig, sigLength, flipped.data(), 32, 1), 0);
    EXPECT_EQ(GetErrCode(), qel::seal::DIGEST_MISMATCH);
    // A null digest is refused.
    EXPECT_EQ(VerifySignFromHash(sig, sigLength, nullptr, 32, 1), 0);

    CertInfo cert = {};
    std::string name(64, '\0');
    // The seal name is copied into a 64-byte buffer, and info.length is set to the bytes actually
    // written.
    SealInfo info = {0, 64, name.data()};
    ASSERT_EQ(VerifyCertInSignature(sig, sigLength, 1, &cert, &info), 1);
    EXPECT_STREQ(cert.subject, "cn=Test Signer,o=Test Org,c=CN");
    EXPECT_EQ(name.substr(0, info.length), world.DefaultSealSpec().name);
    const Bytes pictureData = world.DefaultSealSpec().pictureData;
    Bytes pixels(pictureData.size());
    SealPicture picture = {{}, static_cast<int>(pixels.size()), pixels.data(), 0, 0};
    // Takes hex input with null cert and info and fills only the picture.
    ASSERT_EQ(VerifyCertInSignatureIgnoreIssurer(hex.data(), static_cast<int>(hex.size()), 0, nullptr, nullptr,
                                                 &picture),
              1);
    EXPECT_EQ(pixels, pictureData);
    CertInfo unchecked = {};
    ASSERT_EQ(GetCertFromSignatureWithoutVerify(sig, sigLength, 1, &unchecked), 1);
    // The whole structs are compared byte for byte; all three are zero-initialised, so padding
    // matches too.
    EXPECT_EQ(std::memcmp(&unchecked, &cert, sizeof cert), 0);
    char version = 9;
    ASSERT_EQ(GetSignatureVersion(sig, sigLength, 1, &version), 1);
    // 1 is the same bare-OID form that ReadVersion reports.
    EXPECT_EQ(version, 1) << "a bare algorithm identifier";
    unsigned stampLength = 99;
    ASSERT_EQ(GetSignatureTimeStamp(sig, sigLength, 1, nullptr, &stampLength), 1);
    // No time stamp, so the length is 0.
    EXPECT_EQ(stampLength, 0u);
    CertInfo parsed = {};
    // Parsing the raw signer certificate yields the same record as reading it from the signature.
    ASSERT_EQ(TSR_ParseCertFromBin(world.signerCert.data(), static_cast<int>(world.signerCert.size()), &parsed), 1);
    EXPECT_EQ(std::memcmp(&parsed, &cert, sizeof cert), 0);
}

TEST_F(Tessra, SignsFileRangesOnTheKeyAndVerifiesThemInSoftware)
{
    Provision("K0001");
    ASSERT_EQ(events.Init(), 1);
    ASSERT_EQ(SetKeyPassword(qel::kit::kKeyPin, "K0001"), 1);
    const std::string path = world.dir.file("document.bin");
    std::string content(200000, '\0');
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>(i * 7);
    qel::test::write_file(path, content);
    // Opened "rb+" so the test can write into the file after signing.
    std::unique_ptr<FILE, int (*)(FILE *)> file(std::fopen(path.c_str(), "rb+"), std::fclose);
    ASSERT_TRUE(file);
    ByteRangeList second = {150000, 50000, nullptr};
    // The ranges are [0, 100000) and [150000, 200000), leaving [100000, 150000) unsigned.
    ByteRangeList first = {0, 100000, &second};

    int needed = 0;
    // With no file and no output, the call only reports the needed size.
    ASSERT_EQ(GetSignature(0, 0, nullptr, &first, nullptr, nullptr, &needed, "K0001"), 1);
    char *out = nullptr;
    int length = 0;
    ASSERT_EQ(GetSignature(0, 0, nullptr, &first, file.get(), &out, &length, "K0001"), 1);
    EXPECT_GE(needed, length);
    const std::string signature(out, static_cast<size_t>(length));
    EXPECT_EQ(VerifySign(signature.data(), length, &first, file.get(), 1), 1);
    // Without a file there is nothing to hash, so verification fails.
    EXPECT_EQ(VerifySign(signature.data(), length, &first, nullptr, 1), 0);

    std::fseek(file.get(), 120000, SEEK_SET);
    // Offset 120000 lies in the uncovered gap, so the signature still holds.
    std::fputc('x', file.get()); // outside the ranges
    // Flushed so that the library's reads see the write.
    std::fflush(file.get());
    EXPECT_EQ(VerifySign(signature.data(), length, &first, file.get(), 1), 1);
    // 199999 is the last byte of the second range, so the digest no longer matches.
    std::fseek(file.get(), 199999, SEEK_SET);
    std::fputc('x', file.get());
    std::fflush(file.get());
    EXPECT_EQ(VerifySign(signature.data(), length, &first, file.get(), 1), 0);
    EXPECT_EQ(GetErrCode(), qel::seal::DIGEST_MISMATCH);
}

TEST_F(Tessra, ModifyPinChangesTheKeysPinAndTheStoredOne)
{
    Provision("K0001");
    ASSERT_EQ(events.Init(), 1);
    ASSERT_EQ(SetKeyPassword(qel::kit::kKeyPin, "K0001"), 1);
    SealInfo info = {};
    // A wrong old PIN fails, and the stored PIN stays usable.
    EXPECT_EQ(ModifyPin(kWrongPin, "11112222", "K0001"), 0);
    EXPECT_EQ(GetErrCode(), qel::seal::SKF_PIN_INCORRECT);
    EXPECT_EQ(GetSealInfo(&info, "K0001"), 1) << "the stored PIN is kept";

    // Success leaves last error 0, stores the new PIN and needs no further SetKeyPassword.
    ASSERT_EQ(ModifyPin(qel::kit::kKeyPin, "11112222", "K0001"), 1);
    EXPECT_EQ(GetErrCode(), 0u);
    EXPECT_EQ(IsNeedInputPassword("K0001"), 0);
    EXPECT_FALSE(Sign(Digest(2)).empty()) << "signs with the new PIN it stored";
    // Setting the old PIN again succeeds, but the key now refuses it on use.
    ASSERT_EQ(SetKeyPassword(qel::kit::kKeyPin, "K0001"), 1);
    EXPECT_EQ(GetSealInfo(&info, "K0001"), 0) << "the old PIN is gone from the key";
    EXPECT_EQ(GetErrCode(), qel::seal::SKF_PIN_INCORRECT);
}

TEST_F(Tessra, DigestHandlesComputeSm3WithZAndRefuseForeignHandles)
{
    const auto point = world.signerKey.public_key();
    const Bytes blob = PublicKeyBlob(point.data());
    const Bytes message = qel::test::to_bytes("abc");
    DigestHashCtx *handle = nullptr;
    // Blobs of 131 bytes or null are refused; only a full 132-byte blob starts a handle.
    EXPECT_EQ(DigestHashInit(blob.data(), 131, SM2_DEFAULT_IDENTIFIER, SM2_DEFAULT_IDENTIFIER_LENGTH, &handle), 0);
    EXPECT_EQ(DigestHashInit(nullptr, 132, SM2_DEFAULT_IDENTIFIER, SM2_DEFAULT_IDENTIFIER_LENGTH, &handle), 0);
    ASSERT_EQ(DigestHashInit(blob.data(), 132, SM2_DEFAULT_IDENTIFIER, SM2_DEFAULT_IDENTIFIER_LENGTH, &handle), 1);
    ASSERT_EQ(DigestHashUpdate(message.data(), 3, handle), 1);
    Bytes digest(32);
    unsigned length = 32;
    ASSERT_EQ(DigestHashFinal(digest.data(), &length, handle), 1);
    EXPECT_EQ(length, 32u);
    // OpenSSL's SM2 signature over the message must verify against this digest, so the handle
    // computes SM3 with the same Z.
    EXPECT_TRUE(world.signerKey.verify_digest(digest, world.signerKey.sign_message(message)))
        << "the digest OpenSSL signs for SM2 with this identifier";

    // A struct never returned by DigestHashInit; its contents must not make it pass for a handle.
    DigestHashCtx foreign = {12, 2, &foreign};
    // null, a foreign struct and a handle already spent by a successful final are all refused.
    for (DigestHashCtx *bad : {static_cast<DigestHashCtx *>(nullptr), &foreign, handle}) {
        EXPECT_EQ(DigestHashUpdate(message.data(), 3, bad), 0);
        EXPECT_EQ(GetErrCode(), qel::seal::NOT_A_DIGEST_HANDLE);
        EXPECT_EQ(DigestHashFinal(digest.data(), &length, bad), 0);
        EXPECT_EQ(GetErrCode(), qel::seal::NOT_A_DIGEST_HANDLE);
    }

    ASSERT_EQ(DigestHashInit(blob.data(), 132, SM2_DEFAULT_IDENTIFIER, SM2_DEFAULT_IDENTIFIER_LENGTH, &handle), 1);
    // A 31-byte capacity makes final fail.
    length = 31;
    EXPECT_EQ(DigestHashFinal(digest.data(), &length, handle), 0);
    EXPECT_EQ(GetErrCode(), 0x1001u);
    // A failed final still releases the handle.
    EXPECT_EQ(DigestHashUpdate(message.data(), 3, handle), 0) << "freed by the failed final";
    EXPECT_EQ(GetErrCode(), qel::seal::NOT_A_DIGEST_HANDLE);
}

TEST_F(Tessra, HashTestSignsWithTheSelfTestPinSetting)
{
    Provision("K0001");
    ASSERT_EQ(events.Init(), 1);
    // The public point from the key's init record, so the expected digest uses the same key as
    // HashTest.
    const Bytes blob = PublicKeyBlob(events.Events().at(0).record.publicKey);
    // sizeof includes the terminating zero (10 bytes); the same length is hashed below.
    unsigned char data[] = "self-test";
    Bytes digest(32, 0xEE);
    // Without the self-test PIN setting, the call writes nothing; 0xEE shows the buffer is
    // untouched.
    HashTest(digest.data(), data, sizeof data, "K0001");
    EXPECT_EQ(digest, Bytes(32, 0xEE)) << "no self-test PIN, no self-test";

    setenv(qel::seal::SELF_TEST_PIN_SETTING, qel::kit::kKeyPin, 1);
    HashTest(digest.data(), data, sizeof data, "K0001");
    unsetenv(qel::seal::SELF_TEST_PIN_SETTING);
    DigestHashCtx *handle = nullptr;
    ASSERT_EQ(DigestHashInit(blob.data(), 132, SM2_DEFAULT_IDENTIFIER, SM2_DEFAULT_IDENTIFIER_LENGTH, &handle), 1);
    ASSERT_EQ(DigestHashUpdate(data, sizeof data, handle), 1);
    Bytes expected(32);
    unsigned length = 32;
    ASSERT_EQ(DigestHashFinal(expected.data(), &length, handle), 1);
    // With the setting, HashTest writes the SM3-with-Z digest of data under the key's public
    // point.
    EXPECT_EQ(digest, expected);
}

TEST_F(Tessra, VersionTextLengths)
{
    struct Case {
        unsigned capacity;
        int result;
        // The '#' sentinel must follow these bytes immediately.
        std::string copied; // bytes written before the sentinel
    };
    const Case cases[] = {{7, 0, ""},
                          {8, 1, "1.0.0.12"},
                          {9, 1, std::string("1.0.0.12\0", 9)},
                          {64, 1, std::string("1.0.0.12\0", 9)}};
    unsigned length = 0;
    // A null buffer reports the length; a null length pointer is refused.
    ASSERT_EQ(GetTessraVersion(nullptr, &length), 1);
    EXPECT_EQ(length, 8u);
    EXPECT_EQ(GetTessraVersion(nullptr, nullptr), 0);
    for (const Case &c : cases) {
        std::string buffer(65, '#');
        length = c.capacity;
        // Sets a different last error, so a failure must set VERSION_BUFFER_TOO_SMALL itself.
        DigestHashUpdate(nullptr, 0, nullptr); // another last error
        EXPECT_EQ(GetTessraVersion(buffer.data(), &length), c.result) << c.capacity;
        EXPECT_EQ(buffer.substr(0, c.copied.size()), c.copied);
        EXPECT_EQ(buffer[c.copied.size()], '#') << c.capacity;
        // On success the length is reset to the text's 8 bytes, whatever the capacity.
        if (c.result)
            EXPECT_EQ(length, 8u);
        else
            EXPECT_EQ(GetErrCode(), qel::seal::VERSION_BUFFER_TOO_SMALL);
    }
}

} // namespace
