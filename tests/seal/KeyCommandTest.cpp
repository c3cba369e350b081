// The key commands against the software key, in its plain and display builds.
#include "seal/der/CASN.h"
#include "seal/keys/HWUKeyCmd.h"
#include "seal/keys/SWUKeyCmd.h"
#include "seal/errors/ErrorCodes.h"

#include "tests/seal/kit/KeyKit.h"
#include "keys/nimbre/Nimbre.h"
#include "sm3/sm3.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

using qel::kit::Bytes;
using qel::kit::KeySetup;
using qel::kit::SealPlace;
using qel::seal::HWUKeyCmd;
using qel::softkey::DeviceKind;

// Identifier passed with an explicit length of 16 in each hash and sign call below.
constexpr char kId[] = SM2_DEFAULT_IDENTIFIER;

// Picks the device library for the kit's vendor and product of the given kind; each call asks
// GetTokixInstance anew.
std::shared_ptr<Tokix> Library(DeviceKind kind)
{
    return kind == DeviceKind::plain ? Tokix::GetTokixInstance(qel::kit::kPlainVendor, qel::kit::kPlainProduct)
                                     : Tokix::GetTokixInstance(qel::kit::kDisplayVendor, qel::kit::kDisplayProduct);
}

// Appends the characters of tail as bytes; text is taken by value, so the caller's copy stays as
// it was.
Bytes WithTail(Bytes text, const std::string &tail)
{
    text.insert(text.end(), tail.begin(), tail.end());
    return text;
}

// Gives the parameter suffix, so each test shows up once as Plain and once as Display.
std::string KindName(const ::testing::TestParamInfo<DeviceKind> &info)
{
    return info.param == DeviceKind::plain ? "Plain" : "Display";
}

// Each test gets its own world and key store; text receives the message of the commands and is
// compared after them.
class KeyCommandTest : public ::testing::TestWithParam<DeviceKind> {
protected:
    // Serial defaults to K0001 and kind to the current parameter; tests that provision several
    // keys pass distinct serials.
    KeySetup Setup(const std::string &serial = "K0001") const
    {
        KeySetup setup;
        setup.serial = serial;
        setup.kind = GetParam();
        return setup;
    }
    // Writes the key into the store and returns the device name that Command takes.
    std::string Provision(const KeySetup &setup) { return store.Provision(world, setup); }
    // An empty name leaves the device choice to the command, which the first test shows lands on
    // the first prefixed device.
    HWUKeyCmd Command(const std::string &name = {}) { return HWUKeyCmd(Library(GetParam()), name); }

    qel::kit::SealWorld world;
    qel::kit::KeyStore store;
    std::string text;
};

// Every TEST_P runs once per device kind.
INSTANTIATE_TEST_SUITE_P(BothKinds, KeyCommandTest, ::testing::Values(DeviceKind::plain, DeviceKind::display),
                         KindName);

TEST_P(KeyCommandTest, EnumeratesOnlyPrefixedDevicesInListOrder)
{
    // Before anything is provisioned, enumeration reports SKF_DEVICE_REMOVED and leaves the list
    // empty.
    HWUKeyCmd none = Command();
    qel::seal::CUkeyDesc empty;
    EXPECT_EQ(none.Enumerate(empty, text), qel::seal::SKF_DEVICE_REMOVED);
    EXPECT_TRUE(empty.entries.empty());

    for (const auto &[name, serial] :
         {std::pair{"VORIDERO_HKEY_Z1", "S1"}, {"OTHER_KEY_2", "S2"}, {"VORIDERO_HKEY_A3", "S3"}}) {
        KeySetup setup = Setup(serial);
        setup.name = name;
        Provision(setup);
    }
    // Only names starting VORIDERO_HKEY_ are listed, and Z1 comes before A3, so entries keep
    // provisioning order rather than name order.
    HWUKeyCmd command = Command();
    qel::seal::CUkeyDesc list;
    ASSERT_EQ(command.Enumerate(list, text), 0u) << text;
    ASSERT_EQ(list.entries.size(), 2u);
    EXPECT_EQ(list.entries[0]->deviceName, "VORIDERO_HKEY_Z1");
    EXPECT_EQ(list.entries[0]->serialNumber, "S1");
    EXPECT_EQ(list.entries[1]->deviceName, "VORIDERO_HKEY_A3");
    EXPECT_EQ(list.entries[1]->serialNumber, "S3");
    // Each entry carries the vendor and product ids of the library the command was built with.
    for (const auto &entry : list.entries) {
        EXPECT_EQ(entry->vendorId, Library(GetParam())->GetVendorID());
        EXPECT_EQ(entry->productId, Library(GetParam())->GetProductID());
    }

    // A command without a device name works on the first prefixed device.
    ASSERT_EQ(command.OpenKeyByFilter(text), 0u);
    EXPECT_EQ(command.DeviceName(), "VORIDERO_HKEY_Z1");
    unsigned char certificate[qel::seal::CERTIFICATE_BUFFER_CAPACITY];
    uint32_t length = sizeof certificate;
    // A fresh unnamed command that opens the key on its own through ReadCertificate lands on the
    // same device.
    HWUKeyCmd chooser = Command();
    ASSERT_EQ(chooser.ReadCertificate(true, certificate, length, text), 0u) << text;
    EXPECT_EQ(chooser.DeviceName(), "VORIDERO_HKEY_Z1");

    std::shared_ptr<qel::seal::CUkeyDesc> info;
    // An empty name is not taken as the first device here: OpenDeviceInfo answers
    // SKF_DEVICE_REMOVED with the device-removed text.
    EXPECT_EQ(command.OpenDeviceInfo("", info, text), qel::seal::SKF_DEVICE_REMOVED);
    EXPECT_EQ(text, "设备已移除");
}

TEST_P(KeyCommandTest, ReadsTheCertificateWithoutPinAndThePublicKeyWithIt)
{
    HWUKeyCmd command = Command(Provision(Setup()));
    unsigned char certificate[qel::seal::CERTIFICATE_BUFFER_CAPACITY];
    uint32_t length = sizeof certificate;
    // length goes in as the buffer capacity and comes out as the certificate length; no pin is
    // needed.
    ASSERT_EQ(command.ReadCertificate(true, certificate, length, text), 0u) << text;
    EXPECT_EQ(Bytes(certificate, certificate + length), world.signerCert);
    // A buffer one byte short of the certificate yields SAR_BUFFER_TOO_SMALL.
    length = static_cast<uint32_t>(world.signerCert.size() - 1);
    EXPECT_EQ(command.ReadCertificate(true, certificate, length, text), uint32_t{SAR_BUFFER_TOO_SMALL});

    unsigned char blob[qel::seal::SM2_PUBLIC_KEY_BLOB_LENGTH];
    length = sizeof blob;
    ASSERT_EQ(command.ExportPublicKey(true, blob, length, qel::kit::kKeyPin, text), 0u) << text;
    // 132 = 4 + 64 + 64; the test expects x in blob[36..68] and y in blob[100..132], each the last
    // 32 bytes of a 64-byte field, and compares them with point after its first byte.
    EXPECT_EQ(length, 132u);
    const auto point = world.signerKey.public_key();
    EXPECT_EQ(Bytes(blob + 36, blob + 68), Bytes(point.begin() + 1, point.begin() + 33));
    EXPECT_EQ(Bytes(blob + 100, blob + 132), Bytes(point.begin() + 33, point.end()));
    length = sizeof blob;
    // A wrong pin fails the export with SAR_PIN_INCORRECT.
    EXPECT_EQ(command.ExportPublicKey(true, blob, length, "87654321", text), uint32_t{SAR_PIN_INCORRECT});
    EXPECT_EQ(text, "PIN不正确");
}

TEST_P(KeyCommandTest, ReadsTheSealFromAKeyFileOrTheVendorData)
{
    // Two seals differing only in esId, so each case shows which source served it.
    const Bytes seal = world.Seal(world.DefaultSealSpec());
    const Bytes other = world.Seal([&] {
        auto spec = world.DefaultSealSpec();
        spec.esId = qel::kit::Raw("ES-0002");
        return spec;
    }());
    // The leading elements all skip to the seal that follows: 0x04 0x03 skips three bytes, 0x81
    // 0x05 five, 0x82 0x00 0x02 two, 0x83 with three length bytes two, 0x84 with four one; an
    // indefinite length, or 0xFFFF bytes running past the data, gives NO_DISPLAY_OR_BAD_DATA. A
    // "seal" key file wins over vendor data, and a second key file gives SEVERAL_SEAL_FILES.
    struct Case {
        const char *what;
        SealPlace place;
        Bytes leading;
        std::vector<std::pair<std::string, Bytes>> extraFiles;
        uint32_t code;
        Bytes expected;
    } cases[] = {
        {"key file", SealPlace::KeyFile, {}, {}, 0, seal},
        {"key file before vendor data",
         SealPlace::VendorRecord,
         {0x04, 0x00},
         {{"seal", qel::kit::Base64(other)}},
         0,
         other},
        {"key file ending in a line end and blanks",
         SealPlace::VendorRecord,
         {0x04, 0x00},
         {{"seal", WithTail(qel::kit::Base64(other), " \t\r\n")}},
         0,
         other},
        {"two key files", SealPlace::KeyFile, {}, {{"more", qel::kit::Raw("AAAA")}}, qel::seal::SEVERAL_SEAL_FILES, {}},
        {"short leading element", SealPlace::VendorRecord, {0x04, 0x03, 1, 2, 3}, {}, 0, seal},
        {"leading element 0x81", SealPlace::VendorRecord, {0x04, 0x81, 0x05, 1, 2, 3, 4, 5}, {}, 0, seal},
        {"leading element 0x82", SealPlace::VendorRecord, {0x04, 0x82, 0x00, 0x02, 1, 2}, {}, 0, seal},
        {"leading element 0x83", SealPlace::VendorRecord, {0x04, 0x83, 0x00, 0x00, 0x02, 1, 2}, {}, 0, seal},
        {"leading element 0x84", SealPlace::VendorRecord, {0x04, 0x84, 0x00, 0x00, 0x00, 0x01, 9}, {}, 0, seal},
        {"leading element of indefinite length",
         SealPlace::VendorRecord,
         {0x30, 0x80},
         {},
         qel::seal::NO_DISPLAY_OR_BAD_DATA,
         {}},
        {"leading element longer than the data",
         SealPlace::VendorRecord,
         {0x04, 0x82, 0xFF, 0xFF},
         {},
         qel::seal::NO_DISPLAY_OR_BAD_DATA,
         {}},
        {"no seal", SealPlace::None, {}, {}, qel::seal::NO_DISPLAY_OR_BAD_DATA, {}},
    };
    // Each case provisions a new key under its own serial, K1, K2 and so on.
    int serial = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        KeySetup setup = Setup("K" + std::to_string(++serial));
        setup.place = c.place;
        // Every case stores seal; the expected bytes differ only where an extra "seal" file
        // overrides it.
        setup.seal = seal;
        setup.leadingElement = c.leading;
        setup.extraFiles = c.extraFiles;
        HWUKeyCmd command = Command(Provision(setup));
        // A null buffer makes ReadSeal report only the length.
        uint32_t length = 0;
        const uint32_t code = command.ReadSeal(qel::kit::kKeyPin, nullptr, length, text);
        EXPECT_EQ(code, c.code) << text;
        if (code != 0)
            continue;
        // Base64 text reports its own length, an upper bound of the seal's.
        const size_t textLength = !c.extraFiles.empty()           ? c.extraFiles.front().second.size()
                                  : c.place == SealPlace::KeyFile ? qel::kit::Base64(c.expected).size()
                                                                  : c.expected.size();
        // Example: for the key file ending in " \t\r\n", the reported length is the Base64 text of
        // other plus those four characters.
        EXPECT_EQ(length, textLength);
        Bytes buffer(length);
        // The second call writes the decoded seal and lowers length to its real size, so only the
        // first length bytes are compared.
        ASSERT_EQ(command.ReadSeal(qel::kit::kKeyPin, buffer.data(), length, text), 0u) << text;
        EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + length), c.expected);
    }
    // text still holds the message of the last case, "no seal", which failed.
    EXPECT_EQ(std::string(text), "数据错误");
}

TEST_P(KeyCommandTest, SealReadFailuresAndTheCache)
{
    KeySetup setup = Setup();
    setup.extraFiles = {{"more", qel::kit::Raw("AAAA")}};
    // A second key file beside the seal makes ReadSeal refuse.
    HWUKeyCmd several = Command(Provision(setup));
    uint32_t length = 0;
    EXPECT_EQ(several.ReadSeal(qel::kit::kKeyPin, nullptr, length, text), qel::seal::SEVERAL_SEAL_FILES);
    EXPECT_EQ(text, "ukey中有多个文件");

    // A key file that is not wholly Base64 gives no seal, not zero bits.
    KeySetup garbled = Setup("K0003");
    // Place None leaves the garbled file as the only seal source.
    garbled.place = SealPlace::None;
    garbled.extraFiles = {{"seal", qel::kit::Raw("MIIB*AAA")}};
    HWUKeyCmd unreadable = Command(Provision(garbled));
    // The length query still succeeds on the raw text; only the read that decodes fails.
    ASSERT_EQ(unreadable.ReadSeal(qel::kit::kKeyPin, nullptr, length, text), 0u) << text;
    Bytes room(length);
    EXPECT_EQ(unreadable.ReadSeal(qel::kit::kKeyPin, room.data(), length, text), qel::seal::NO_DISPLAY_OR_BAD_DATA);
    EXPECT_EQ(text, "数据错误");

    KeySetup plain = Setup("K0002");
    plain.seal = world.Seal(world.DefaultSealSpec());
    const std::string name = Provision(plain);
    HWUKeyCmd command = Command(name);
    // A wrong pin is refused before any seal length is given.
    EXPECT_EQ(command.ReadSeal("87654321", nullptr, length, text), uint32_t{SAR_PIN_INCORRECT});
    ASSERT_EQ(command.ReadSeal(qel::kit::kKeyPin, nullptr, length, text), 0u);
    Bytes buffer(length);
    // A buffer one byte below the reported length is refused with VENDOR_BAD_LENGTH and the
    // invalid-length text.
    uint32_t small = length - 1;
    EXPECT_EQ(command.ReadSeal(qel::kit::kKeyPin, buffer.data(), small, text), qel::seal::VENDOR_BAD_LENGTH);
    EXPECT_EQ(text, "长度无效");
    // Read once: the key is gone, the seal is still served.
    store.Pull(name);
    // The device is gone from the store, so these bytes come from what the command kept from its
    // earlier reads.
    ASSERT_EQ(command.ReadSeal(qel::kit::kKeyPin, buffer.data(), length, text), 0u) << text;
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + length), *plain.seal);
}

TEST_P(KeyCommandTest, ChangesThePinAndCountsRetries)
{
    KeySetup setup = Setup();
    setup.maxRetries = 3;
    const std::string name = Provision(setup);
    HWUKeyCmd command = Command(name);
    // Trace with three tries: a wrong old pin leaves 2; a three-digit new pin is refused by
    // length; the right pin then changes to 11111111 and resets to 3; the old pin is now wrong,
    // counting down 2, 1, 0; after that even the right pin 11111111 gets SAR_PIN_LOCKED with 0
    // left.
    struct Step {
        const char *oldPin;
        const char *newPin;
        uint32_t code;
        uint32_t retries;
        const char *text;
    } steps[] = {
        {"00000000", "11111111", SAR_PIN_INCORRECT, 2, "pin码不正确"},
        {qel::kit::kKeyPin, "123", SAR_PIN_LEN_RANGE, 3, "pin码不正确"},
        {qel::kit::kKeyPin, "11111111", 0, 3, ""},
        {qel::kit::kKeyPin, "22222222", SAR_PIN_INCORRECT, 2, "pin码不正确"},
        {"00000000", "22222222", SAR_PIN_INCORRECT, 1, "pin码不正确"},
        {"00000000", "22222222", SAR_PIN_INCORRECT, 0, "pin码不正确"},
        {"11111111", "22222222", SAR_PIN_LOCKED, 0, "PIN被锁死"},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(std::string(step.oldPin) + " -> " + step.newPin);
        // Cleared so a step that writes no text shows as empty, not as the previous step's
        // message.
        text.clear();
        // Starts at 99 so an unwritten count shows up; the length-range row skips the check, so
        // its 3 is never compared.
        uint32_t retries = 99;
        EXPECT_EQ(command.ChangePin(name, step.oldPin, step.newPin, text, retries, USER_TYPE), step.code);
        if (step.code != SAR_PIN_LEN_RANGE) {
            EXPECT_EQ(retries, step.retries);
        }
        EXPECT_EQ(text, step.text);
    }
}

// Ranges of a file hashed on the key, in software and by Nimbre in one piece.
TEST_P(KeyCommandTest, HashesFileRangesOnTheKeyLikeSoftware)
{
    // The exported blob is the public key that the key-side and software hashes take.
    HWUKeyCmd command = Command(Provision(Setup()));
    unsigned char blob[qel::seal::SM2_PUBLIC_KEY_BLOB_LENGTH];
    uint32_t blobLength = sizeof blob;
    ASSERT_EQ(command.ExportPublicKey(true, blob, blobLength, qel::kit::kKeyPin, text), 0u);
    const auto point = world.signerKey.public_key();

    // 200000 bytes; the i / 251 term shifts the i * 7 pattern, which alone would repeat every 256
    // bytes.
    Bytes content(200000);
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<unsigned char>(i * 7 + i / 251);
    qel::test::TempDir dir;
    qel::test::write_file(dir.file("doc"), std::string(content.begin(), content.end()));
    std::unique_ptr<FILE, decltype(&std::fclose)> file(std::fopen(dir.file("doc").c_str(), "rb"), std::fclose);
    // The one open file is shared by every case and by both hash paths.
    ASSERT_TRUE(file);

    using Ranges = std::vector<std::pair<int32_t, int32_t>>;
    // 65000 + 536 = 65536, the size of the one-chunk case; 199990 + 20 runs 10 bytes past the
    // 200000-byte file, and a negative offset fails the same way.
    struct Case {
        const char *what;
        Ranges ranges;
        uint32_t code;
    } cases[] = {
        {"exactly one chunk", {{0, 65536}}, 0},
        {"chunks across ranges", {{0, 100}, {1000, 70000}, {150000, 50000}}, 0},
        {"two ranges filling one chunk", {{10, 65000}, {70000, 536}}, 0},
        {"empty and negative lengths add nothing", {{5, 0}, {7, -3}, {20, 30}}, 0},
        {"no ranges", {}, 0},
        {"past the end", {{199990, 20}}, qel::seal::SKF_READ_FILE_ERROR},
        {"negative offset", {{-1, 20}}, qel::seal::SKF_READ_FILE_ERROR},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each entry points to the next and the last to null; list is sized up front and never
        // grows, so the pointers stay valid.
        std::vector<ByteRangeList> list(c.ranges.size());
        Bytes joined;
        for (size_t i = 0; i < c.ranges.size(); ++i) {
            list[i] = {c.ranges[i].first, c.ranges[i].second, i + 1 < list.size() ? &list[i + 1] : nullptr};
            // joined mirrors what the hashes cover: only ranges with positive length and
            // non-negative offset add bytes, clipped at the end of the file.
            if (c.ranges[i].second > 0 && c.ranges[i].first >= 0)
                joined.insert(joined.end(), content.begin() + c.ranges[i].first,
                              content.begin() +
                                  std::min<size_t>(content.size(), c.ranges[i].first + c.ranges[i].second));
        }
        // No ranges passes a null list.
        const ByteRangeList *ranges = list.empty() ? nullptr : list.data();
        unsigned char onKey[32] = {}, inSoftware[32] = {}, whole[32] = {};
        uint32_t keyLength = 32;
        unsigned softwareLength = 32;
        EXPECT_EQ(command.HashFileRanges(blob, ranges, file.get(), onKey, keyLength, kId, 16, text), c.code);
        // The software path over the same ranges and file, with Nimbre doing the hashing.
        qel::seal::SWUKeyCmd software(std::make_shared<Nimbre>());
        EXPECT_EQ(software.HashFileRanges(blob, ranges, file.get(), inSoftware, softwareLength, kId, 16), c.code);
        if (c.code != 0)
            continue;
        // The reference hashes the joined bytes in one call with the same public key and
        // identifier, so both paths must equal hashing the ranges' concatenation.
        Nimbre reference;
        ASSERT_EQ(reference.GetHash(joined.data(), static_cast<unsigned>(joined.size()), point.data(), whole,
                                    reinterpret_cast<const unsigned char *>(kId), 16),
                  0u);
        EXPECT_EQ(Bytes(onKey, onKey + 32), Bytes(whole, whole + 32));
        EXPECT_EQ(Bytes(inSoftware, inSoftware + 32), Bytes(whole, whole + 32));
        EXPECT_EQ(keyLength, 32u);
    }
}

TEST_P(KeyCommandTest, SignsSm3WithZOfTheDataOnTheKey)
{
    HWUKeyCmd command = Command(Provision(Setup()));
    const Bytes data = qel::kit::Raw("the TBS_Sign bytes");
    unsigned char signature[128];
    // Starts at 0; the call sets it to the 128-byte output length.
    uint32_t length = 0;
    ASSERT_EQ(command.SignData(false, data.data(), data.size(), nullptr, 0, signature, length, qel::kit::kKeyPin, kId,
                               16, text),
              0u)
        << text;
    EXPECT_EQ(length, 128u);
    // SignatureDer turns the 128-byte output into the form verify_message takes.
    EXPECT_TRUE(world.signerKey.verify_message(data, qel::kit::SignatureDer(signature)));
    EXPECT_EQ(command.SignData(false, data.data(), data.size(), nullptr, 0, signature, length, "87654321", kId, 16,
                               text),
              uint32_t{SAR_PIN_INCORRECT});

    unsigned char digest[32];
    uint32_t digestLength = sizeof digest;
    // SignAndVerify hands back the 32-byte hash it signed, which must equal Nimbre's hash of the
    // data with the key's public point and identifier.
    ASSERT_EQ(command.SignAndVerify(data.data(), data.size(), digest, digestLength, qel::kit::kKeyPin, kId, 16, text),
              0u)
        << text;
    unsigned char expected[32];
    const auto point = world.signerKey.public_key();
    Nimbre().GetHash(data.data(), static_cast<unsigned>(data.size()), point.data(), expected,
                     reinterpret_cast<const unsigned char *>(kId), 16);
    EXPECT_EQ(Bytes(digest, digest + 32), Bytes(expected, expected + 32));
}

TEST_P(KeyCommandTest, InteractiveSigningNeedsAKeyWithDisplay)
{
    const std::string display = "签署 contract.pdf";
    const auto *shown = reinterpret_cast<const unsigned char *>(display.data());
    const Bytes data = qel::kit::Raw("data");
    unsigned char signature[128];
    uint32_t length = 0;
    if (GetParam() == DeviceKind::plain) {
        // Refused before any device is looked for.
        HWUKeyCmd command = Command("VORIDERO_HKEY_NONE");
        EXPECT_EQ(command.SignData(true, data.data(), data.size(), shown, display.size(), signature, length,
                                   qel::kit::kKeyPin, kId, 16, text),
                  qel::seal::NO_DISPLAY_OR_BAD_DATA);
        EXPECT_EQ(text, "不支持与ukey交互");
        return;
    }
    // Each case scripts the answers the display key gives while signing waits for confirmation; an
    // empty list and the run ending in 0x900A both sign, the others give the cancelled, timeout or
    // failed codes.
    struct Case {
        std::vector<uint16_t> answers;
        uint32_t code;
        const char *text;
    } cases[] = {
        {{0x9001, 0x9001, 0x9001, 0x900A}, 0, ""},
        {{}, 0, ""},
        {{0x9001, 0x900C}, qel::seal::SIGN_CANCELLED, "签名被取消"},
        {{0x900F}, qel::seal::CONFIRM_TIMEOUT_OR_SEAL_EXPIRED, "签名等待确认超时"},
        {{0x9001, 0x9002}, qel::seal::CONFIRM_FAILED_OR_ISSUER_REJECTED, "签名等待确认出现意外错误"},
    };
    int serial = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(serial);
        // Serials D1, D2 and so on give each case its own key.
        KeySetup setup = Setup("D" + std::to_string(++serial));
        setup.confirmation = c.answers;
        const std::string name = Provision(setup);
        HWUKeyCmd command = Command(name);
        // The 0xEE fill shows that a failed signing leaves the output untouched at its first byte.
        std::fill(std::begin(signature), std::end(signature), 0xEE);
        text.clear();
        EXPECT_EQ(command.SignData(true, data.data(), data.size(), shown, display.size(), signature, length,
                                   qel::kit::kKeyPin, kId, 16, text),
                  c.code);
        EXPECT_EQ(text, c.text);
        // The display text reaches the key in every case, including the cancelled and failed ones.
        EXPECT_EQ(qel::test::read_file((store.Folder() / name / "display").string()), display);
        if (c.code == 0)
            EXPECT_TRUE(world.signerKey.verify_message(data, qel::kit::SignatureDer(signature)));
        else
            EXPECT_EQ(signature[0], 0xEE);
    }
    // Interactive signing with a display of length 0 is refused as SKF_INVALID_PARAMETER.
    HWUKeyCmd command = Command(Provision(Setup("D9")));
    EXPECT_EQ(command.SignData(true, data.data(), data.size(), shown, 0, signature, length, qel::kit::kKeyPin, kId, 16,
                               text),
              qel::seal::SKF_INVALID_PARAMETER);
}

TEST_P(KeyCommandTest, CancelledEventWaitEnds)
{
    HWUKeyCmd command = Command();
    // The cancel comes before any wait, and the following wait still ends with SAR_NOT_EVENTERR.
    ASSERT_EQ(command.CancelWaitForDeviceEvent(text), 0u);
    std::string name;
    uint32_t vendor = 0, product = 0, event = 0;
    EXPECT_EQ(command.WaitForDeviceEvent(name, vendor, product, event), uint32_t{SAR_NOT_EVENTERR});
}

TEST(KeyCommandWithoutLibrary, EveryCommandFailsWithNoDeviceLibrary)
{
    qel::kit::KeyStore store;
    // A null library and a library for another vendor and product pair; the store holds no key.
    for (auto library : {std::shared_ptr<Tokix>(), Tokix::GetTokixInstance(0x22FB, 0x1612)}) {
        HWUKeyCmd command(library, "VORIDERO_HKEY_1");
        std::string text;
        qel::seal::CUkeyDesc list;
        std::shared_ptr<qel::seal::CUkeyDesc> info;
        unsigned char buffer[256];
        uint32_t length = sizeof buffer, retries = 0, vendor = 0, product = 0, event = 0;
        std::string name;
        // Every command, with or without a pin, must report NO_DEVICE_LIBRARY.
        const uint32_t expected = qel::seal::NO_DEVICE_LIBRARY;
        EXPECT_EQ(command.OpenKeyByFilter(text), expected);
        EXPECT_EQ(command.Enumerate(list, text), expected);
        EXPECT_EQ(command.OpenDeviceInfo("VORIDERO_HKEY_1", info, text), expected);
        EXPECT_EQ(command.WaitForDeviceEvent(name, vendor, product, event), expected);
        EXPECT_EQ(command.ReadCertificate(true, buffer, length, text), expected);
        EXPECT_EQ(command.ExportPublicKey(true, buffer, length, qel::kit::kKeyPin, text), expected);
        EXPECT_EQ(command.ReadSeal(qel::kit::kKeyPin, nullptr, length, text), expected);
        EXPECT_EQ(command.SignData(false, buffer, 4, nullptr, 0, buffer, length, qel::kit::kKeyPin, kId, 16, text),
                  expected);
        EXPECT_EQ(command.ChangePin("VORIDERO_HKEY_1", qel::kit::kKeyPin, "11111111", text, retries, USER_TYPE),
                  expected);
        // The text after the last command is the fallback text that KeyErrorText gives codes
        // without an entry of their own.
        EXPECT_EQ(text, "未知错误");
    }
}

} // namespace
