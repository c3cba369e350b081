/*
 * Carries out the seal library's key commands through a Tokix device library. Each public command
 * checks for the library, opens a Session through Open to the depth it needs, runs its SKF or EPS
 * calls and leaves the Session destructor to close the handles. Done and DataFailure turn a
 * failing code into errorText. OpenKeyByFilter picks the device name when none was given. ReadSeal
 * keeps the seal in cachedSeal_, and base64_ records whether it is Base64 text or DER bytes. Both
 * signing commands go through Sign, which exports the public key, digests on the key, optionally
 * waits for the holder and then signs.
 */
#include "HWUKeyCmd.h"

#include "seal/der/der_header.h"
#include "seal/errors/KeyErrorText.h"

#include "wire/Base64.h"
#include "wire/Secret.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

namespace qel::seal {

namespace {

// Two-byte status words from EPS_ScanKey, read big-endian in Confirm; kWaiting keeps the poll
// going and the other three end it.
constexpr uint16_t kWaiting = 0x9001, kConfirmed = 0x900A, kCancelled = 0x900C, kTimedOut = 0x900F;
// Pause between status polls while the holder answers on the key.
constexpr auto kConfirmationPoll = std::chrono::milliseconds(10);
// Longest device-name list taken from a device library.
constexpr ULONG kMaxNameList = 1u << 16;
// Size of the buffer for the application's file-name list; a list of this size or more is treated
// as no seal file.
constexpr ULONG kFileListCapacity = 128;
// SM3 digests are 32 bytes; digest buffers smaller than this are refused.
constexpr ULONG kDigestLength = 32;

// The PIN failure codes that ChangePin reports with its own text instead of KeyErrorText.
bool IsPinCode(uint32_t code)
{
    return code == SAR_PIN_INCORRECT || code == SAR_PIN_INVALID || code == SAR_PIN_LEN_RANGE;
}

// The seal of a key file's Base64 text, into out (room for text.size() / 4 * 3
// bytes); line ends and blanks after the text are not part of it.
std::optional<size_t> SealFromText(const std::vector<unsigned char> &text, unsigned char *out)
{
    // Trims only from the end; blanks inside the text reach the decoder as they are.
    size_t length = text.size();
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' || text[length - 1] == ' ' ||
                          text[length - 1] == '\t'))
        --length;
    return qel::wire::base64_decode_into(reinterpret_cast<const char *>(text.data()), length, out);
}

} // namespace

HWUKeyCmd::HWUKeyCmd(std::shared_ptr<Tokix> device, std::string deviceName)
    : device_(std::move(device)), deviceName_(std::move(deviceName))
{
}

// Releases in the reverse of the order in which Open and the digest calls acquire them; a handle
// is non-null only after its open call succeeded, because failed opens reset it to null.
HWUKeyCmd::Session::~Session()
{
    if (hash)
        device.SKF_CloseHandle(hash);
    if (container)
        device.SKF_CloseContainer(container);
    if (application)
        device.SKF_CloseHandle(application);
    if (handle)
        device.SKF_DisConnectDev(handle);
}

// Passes rc through so callers can return it directly; errorText is left untouched on success.
uint32_t HWUKeyCmd::Done(uint32_t rc, std::string &errorText)
{
    if (rc != 0)
        errorText = KeyErrorText(rc);
    return rc;
}

// Fixed text for malformed or oversized seal data; its code is the same one Sign returns when the
// key cannot be interactive.
uint32_t HWUKeyCmd::DataFailure(std::string &errorText)
{
    errorText = "数据错误";
    return NO_DISPLAY_OR_BAD_DATA;
}

uint32_t HWUKeyCmd::ListDevices(std::vector<std::string> &names)
{
    // Two calls: the first, with no buffer, asks only for the list size.
    ULONG size = 0;
    if (const ULONG rc = device_->SKF_EnumDev(TRUE, nullptr, &size); rc != 0)
        return rc;
    // A list under two bytes holds no name, only a terminator.
    if (size < 2)
        return SKF_DEVICE_REMOVED;
    if (size > kMaxNameList)
        return SKF_INVALID_PARAMETER;
    // One zero byte more than the device may fill ends the last name.
    std::vector<char> list(size + 1, '\0');
    if (const ULONG rc = device_->SKF_EnumDev(TRUE, list.data(), &size); rc != 0)
        return rc;
    // The second call may report a different size; end never passes the last byte, which stays
    // zero.
    const char *end = list.data() + std::min<size_t>(size, list.size() - 1);
    // Names follow one another, each ending in a zero, and an empty name ends the list; e.g.
    // "AB\0CD\0\0" with size 7 yields AB and CD, and only names beginning with KEY_DEVICE_PREFIX
    // are kept.
    for (const char *p = list.data(); p < end && *p;) {
        const size_t n = strnlen(p, static_cast<size_t>(end - p));
        if (std::strncmp(p, KEY_DEVICE_PREFIX, sizeof KEY_DEVICE_PREFIX - 1) == 0)
            names.emplace_back(p, n);
        p += n + 1;
    }
    return 0;
}

uint32_t HWUKeyCmd::OpenKeyByFilter(std::string &errorText)
{
    if (!device_)
        return Done(NO_DEVICE_LIBRARY, errorText);
    std::vector<std::string> names;
    if (const uint32_t rc = ListDevices(names); rc != 0)
        return Done(rc, errorText);
    // With no matching device deviceName_ is left unchanged and the result is still 0.
    if (!names.empty())
        deviceName_ = names.front();
    return 0;
}

uint32_t HWUKeyCmd::Enumerate(CUkeyDesc &result, std::string &errorText)
{
    if (!device_)
        return Done(NO_DEVICE_LIBRARY, errorText);
    std::vector<std::string> names;
    if (const uint32_t rc = ListDevices(names); rc != 0)
        return Done(rc, errorText);
    for (const std::string &name : names) {
        std::shared_ptr<CUkeyDesc> entry;
        // OpenDeviceInfo has already set errorText, so its code is returned as is; entries
        // appended before the failure stay in result.
        if (const uint32_t rc = OpenDeviceInfo(name, entry, errorText); rc != 0)
            return rc;
        // The ids are asked of the device library, without reference to this entry's device.
        entry->vendorId = device_->GetVendorID();
        entry->productId = device_->GetProductID();
        result.entries.push_back(entry);
    }
    return 0;
}

uint32_t HWUKeyCmd::OpenDeviceInfo(const std::string &name, std::shared_ptr<CUkeyDesc> &out, std::string &errorText)
{
    if (!device_)
        return Done(NO_DEVICE_LIBRARY, errorText);
    if (name.empty())
        return Done(SKF_DEVICE_REMOVED, errorText);
    Session s(*device_);
    if (const uint32_t rc = Open(s, Depth::Connected, nullptr, errorText, &name); rc != 0)
        return rc;
    DEVINFO info = {};
    if (const ULONG rc = device_->SKF_GetDevInfo(s.handle, &info); rc != 0)
        return Done(rc, errorText);
    // The serial number is cut at its first zero byte, or at the array's size when it has none.
    out = std::make_shared<CUkeyDesc>(name, std::string(info.SerialNumber,
                                                        strnlen(info.SerialNumber, sizeof info.SerialNumber)));
    return 0;
}

uint32_t HWUKeyCmd::WaitForDeviceEvent(std::string &name, uint32_t &vendorId, uint32_t &productId, uint32_t &event)
{
    if (!device_)
        return NO_DEVICE_LIBRARY;
    char buffer[KEY_EVENT_NAME_CAPACITY] = {};
    // length goes in as the capacity and comes back as the bytes written; a larger value is
    // refused before the buffer is read.
    ULONG length = sizeof buffer;
    ULONG happened = 0;
    if (const ULONG rc = device_->SKF_WaitForDevEvent(buffer, &length, &happened); rc != 0)
        return rc;
    if (length > sizeof buffer)
        return SAR_NAMELENERR;
    // Takes the name up to its first zero byte within the reported length.
    name.assign(buffer, strnlen(buffer, length));
    vendorId = device_->GetVendorID();
    productId = device_->GetProductID();
    event = happened;
    return 0;
}

uint32_t HWUKeyCmd::CancelWaitForDeviceEvent(std::string &errorText)
{
    if (!device_)
        return Done(NO_DEVICE_LIBRARY, errorText);
    return Done(device_->SKF_CancelWaitForDevEvent(), errorText);
}

uint32_t HWUKeyCmd::Open(Session &s, Depth depth, const char *pin, std::string &errorText, const std::string *name)
{
    // Only the command's own device is chosen on demand; an explicit name bypasses the choice.
    if (!name && deviceName_.empty()) {
        if (const uint32_t rc = OpenKeyByFilter(errorText); rc != 0)
            return rc;
    }
    std::string device = name ? *name : deviceName_;
    // Each failed open resets its handle so the Session destructor never closes one that was not
    // opened.
    if (const ULONG rc = device_->SKF_ConnectDev(device.data(), &s.handle); rc != 0) {
        s.handle = nullptr;
        return Done(rc, errorText);
    }
    if (depth == Depth::Connected)
        return 0;
    std::string application = KEY_APPLICATION;
    if (const ULONG rc = device_->SKF_OpenApplication(s.handle, application.data(), &s.application); rc != 0) {
        s.application = nullptr;
        return Done(rc, errorText);
    }
    // A null PIN skips verification; the retry count the device returns is not used here.
    if (pin) {
        qel::wire::Secret secret(pin);
        ULONG retries = 0;
        if (const ULONG rc = device_->SKF_VerifyPIN(s.application, USER_TYPE, secret.data(), &retries); rc != 0)
            return Done(rc, errorText);
    }
    if (depth == Depth::Application)
        return 0;
    std::string container = KEY_CONTAINER;
    if (const ULONG rc = device_->SKF_OpenContainer(s.application, container.data(), &s.container); rc != 0) {
        s.container = nullptr;
        return Done(rc, errorText);
    }
    return 0;
}

uint32_t HWUKeyCmd::ReadCertificate(bool signing, unsigned char *buffer, uint32_t &length, std::string &errorText)
{
    if (!device_)
        return Done(NO_DEVICE_LIBRARY, errorText);
    Session s(*device_);
    if (const uint32_t rc = Open(s, Depth::Container, nullptr, errorText); rc != 0)
        return rc;
    ULONG size = 0;
    if (const ULONG rc = device_->SKF_ExportCertificate(s.container, signing, nullptr, &size); rc != 0)
        return Done(rc, errorText);
    // The size is checked before the second call so the device is never handed a buffer smaller
    // than it asked for, and checked again after because the second call may report a larger size.
    if (!buffer || size > length)
        return Done(SAR_BUFFER_TOO_SMALL, errorText);
    if (const ULONG rc = device_->SKF_ExportCertificate(s.container, signing, buffer, &size); rc != 0)
        return Done(rc, errorText);
    if (size > length)
        return Done(SAR_BUFFER_TOO_SMALL, errorText);
    length = size;
    return 0;
}

// The blob is at most an ECCPUBLICKEYBLOB, whatever size the device claims.
uint32_t HWUKeyCmd::ExportBlob(Session &s, bool signing, unsigned char *buffer, uint32_t capacity, uint32_t &length)
{
    ULONG size = 0;
    if (const ULONG rc = device_->SKF_ExportPublicKey(s.container, signing, nullptr, &size); rc != 0)
        return rc;
    // The size is bounded by both the blob type and the caller's capacity, before and after the
    // read.
    if (!buffer || size > sizeof(ECCPUBLICKEYBLOB) || size > capacity)
        return SAR_BUFFER_TOO_SMALL;
    std::memset(buffer, 0, size);
    if (const ULONG rc = device_->SKF_ExportPublicKey(s.container, signing, buffer, &size); rc != 0)
        return rc;
    if (size > sizeof(ECCPUBLICKEYBLOB) || size > capacity)
        return SAR_BUFFER_TOO_SMALL;
    length = size;
    return 0;
}

uint32_t HWUKeyCmd::ExportPublicKey(bool signing, unsigned char *buffer, uint32_t &length, const char *pin,
                                    std::string &errorText)
{
    if (!device_)
        return Done(NO_DEVICE_LIBRARY, errorText);
    Session s(*device_);
    if (const uint32_t rc = Open(s, Depth::Container, pin, errorText); rc != 0)
        return rc;
    // length serves as both the capacity and the returned size.
    return Done(ExportBlob(s, signing, buffer, length, length), errorText);
}

uint32_t HWUKeyCmd::ReadSeal(const char *pin, unsigned char *buffer, uint32_t &length, std::string &errorText)
{
    if (!device_)
        return Done(NO_DEVICE_LIBRARY, errorText);
    // Only the first successful read fills the cache; later calls, whatever PIN they pass, are
    // served from it without touching the key.
    if (cachedSeal_.empty()) {
        if (const uint32_t rc = ReadSealFromFile(pin, errorText); rc != 0)
            return rc;
        if (cachedSeal_.empty()) {
            // The vendor data is tried only when the application gave no seal file.
            if (const uint32_t rc = ReadSealFromVendor(pin, errorText); rc != 0)
                return rc;
        }
        if (cachedSeal_.empty())
            return DataFailure(errorText);
    }
    if (!buffer) {
        // For Base64 text this is the text length, never less than the decoded length.
        length = static_cast<uint32_t>(cachedSeal_.size());
        return 0;
    }
    // For Base64 the check uses the text length, so out has the text.size() / 4 * 3 bytes that
    // SealFromText needs.
    if (length < cachedSeal_.size())
        return Done(VENDOR_BAD_LENGTH, errorText);
    if (base64_) {
        const auto decoded = SealFromText(cachedSeal_, buffer);
        if (!decoded)
            return DataFailure(errorText);
        length = static_cast<uint32_t>(*decoded);
    } else {
        std::memcpy(buffer, cachedSeal_.data(), cachedSeal_.size());
        length = static_cast<uint32_t>(cachedSeal_.size());
    }
    return 0;
}

// The application's one file, as Base64 text; no file caches nothing.
uint32_t HWUKeyCmd::ReadSealFromFile(const char *pin, std::string &errorText)
{
    Session s(*device_);
    if (const uint32_t rc = Open(s, Depth::Application, pin, errorText); rc != 0)
        return rc;
    ULONG size = 0;
    if (const ULONG rc = device_->SKF_EnumFiles(s.application, nullptr, &size); rc != 0)
        return Done(rc, errorText);
    // One byte or less is an empty list; a list too long for the buffer and its final zero is
    // treated like no file, so ReadSeal falls back to the vendor data.
    if (size <= 1 || size >= kFileListCapacity)
        return 0;
    // The last byte stays zero whatever the device writes.
    char list[kFileListCapacity] = {};
    if (const ULONG rc = device_->SKF_EnumFiles(s.application, list, &size); rc != 0)
        return Done(rc, errorText);
    if (list[0] == 0)
        return 0;
    // Turns every zero but the final two (the name's end and the list's end) into a space, so any
    // space left means more than one name; e.g. "A\0B\0\0" with size 5 becomes "A B".
    for (ULONG i = 0; i + 2 < size && i + 1 < sizeof list; ++i) {
        if (list[i] == 0)
            list[i] = ' ';
    }
    if (std::strchr(list, ' ')) {
        errorText = "ukey中有多个文件";
        return SEVERAL_SEAL_FILES;
    }
    FILEATTRIBUTE attribute = {};
    if (const ULONG rc = device_->SKF_GetFileInfo(s.application, list, &attribute); rc != 0)
        return Done(rc, errorText);
    // Bounds the allocation by the size the device reports.
    if (attribute.FileSize > SEAL_BUFFER_CAPACITY)
        return DataFailure(errorText);
    // One extra zero byte beyond the file size, which is removed again by the resize to the bytes
    // read.
    std::vector<unsigned char> text(attribute.FileSize + 1, 0);
    ULONG read = 0;
    if (const ULONG rc = device_->SKF_ReadFile(s.application, list, 0, attribute.FileSize, text.data(), &read); rc != 0)
        return Done(rc, errorText);
    if (read > attribute.FileSize)
        return DataFailure(errorText);
    text.resize(read);
    cachedSeal_ = std::move(text);
    // Stored as text; ReadSeal decodes it only when it hands the seal out.
    base64_ = true;
    return 0;
}

// The vendor's seal data: one leading element, then the seal's DER bytes.
uint32_t HWUKeyCmd::ReadSealFromVendor(const char *pin, std::string &errorText)
{
    Session s(*device_);
    if (const uint32_t rc = Open(s, Depth::Application, pin, errorText); rc != 0)
        return rc;
    ULONG length = 0;
    if (const ULONG rc =
            device_->EPS_ReadESealData(s.application, KEY_SEAL_INDEX, KEY_SEAL_ALGORITHM, nullptr, &length, 0);
        rc != 0)
        return Done(rc, errorText);
    // With no vendor data the cache stays empty, so ReadSeal reports a data failure.
    if (length == 0)
        return 0;
    if (length > SEAL_BUFFER_CAPACITY)
        return DataFailure(errorText);
    std::vector<unsigned char> data(length + 1, 0);
    ULONG read = length;
    if (const ULONG rc =
            device_->EPS_ReadESealData(s.application, KEY_SEAL_INDEX, KEY_SEAL_ALGORITHM, data.data(), &read, 0);
        rc != 0)
        return Done(rc, errorText);
    if (read > length)
        return DataFailure(errorText);
    der_header leading;
    // Only the first element's header is parsed; the seal is everything after that element's
    // total_length bytes.
    if (!der_read_header(data.data(), read, &leading, nullptr))
        return DataFailure(errorText);
    cachedSeal_.assign(data.begin() + static_cast<std::ptrdiff_t>(leading.total_length), data.begin() + read);
    base64_ = false;
    return 0;
}

uint32_t HWUKeyCmd::HashFileRanges(const unsigned char *publicKeyBlob, const ByteRangeList *ranges, FILE *file,
                                   unsigned char *digest, uint32_t &length, const char *identifier,
                                   int identifierLength, std::string &errorText)
{
    if (!device_)
        return Done(NO_DEVICE_LIBRARY, errorText);
    if (!digest || length < kDigestLength || identifierLength < 0)
        return Done(SKF_INVALID_PARAMETER, errorText);
    Session s(*device_);
    if (const uint32_t rc = Open(s, Depth::Connected, nullptr, errorText); rc != 0)
        return rc;
    ECCPUBLICKEYBLOB blob = {};
    if (publicKeyBlob)
        std::memcpy(&blob, publicKeyBlob, sizeof blob);
    std::vector<BYTE> id(identifier, identifier + (identifier ? identifierLength : 0));
    // A null publicKeyBlob passes no key and a null identifier passes an empty id; a non-null blob
    // is read for exactly sizeof blob bytes.
    if (const ULONG rc = device_->SKF_DigestInit(s.handle, SGD_SM3, publicKeyBlob ? &blob : nullptr, id.data(),
                                                 static_cast<ULONG>(id.size()), &s.hash);
        rc != 0) {
        s.hash = nullptr;
        return Done(rc, errorText);
    }
    // Each full chunk, then the remainder (possibly zero bytes), goes to SKF_DigestUpdate; a
    // failing update stops the reading and its code is returned.
    const uint32_t rc = FeedFileRanges(ranges, file, [&](const unsigned char *data, size_t n) {
        return device_->SKF_DigestUpdate(s.hash, const_cast<BYTE *>(data), static_cast<ULONG>(n));
    });
    if (rc != 0)
        return Done(rc, errorText);
    ULONG size = 0;
    // The first call only asks for the size, which must fit kDigestLength before the second call
    // writes the digest.
    if (const ULONG rc = device_->SKF_DigestFinal(s.hash, nullptr, &size); rc != 0)
        return Done(rc, errorText);
    if (size > kDigestLength)
        return Done(SAR_BUFFER_TOO_SMALL, errorText);
    std::memset(digest, 0, kDigestLength);
    if (const ULONG rc = device_->SKF_DigestFinal(s.hash, digest, &size); rc != 0)
        return Done(rc, errorText);
    length = size;
    return 0;
}

uint32_t HWUKeyCmd::Confirm(Session &s, const unsigned char *display, uint32_t displayLength, uint16_t &status)
{
    std::vector<BYTE> text(display, display + displayLength);
    // Starts as kWaiting so the loop polls at least once after the display call.
    status = kWaiting;
    if (const ULONG rc = device_->EPS_Dispaly(s.container, text.data(), displayLength); rc != 0)
        return rc;
    while (status == kWaiting) {
        BYTE word[2] = {};
        ULONG length = 0;
        if (const ULONG rc = device_->EPS_ScanKey(s.container, word, &length); rc != 0)
            return rc;
        // The first byte is the high byte; e.g. bytes 0x90 0x0A give kConfirmed and end the loop.
        status = static_cast<uint16_t>(word[0] << 8 | word[1]);
        std::this_thread::sleep_for(kConfirmationPoll);
    }
    return 0;
}

// The steps that SignData and SignAndVerify share: PIN, public key, SM3 with
// Z on the key, the holder's confirmation when asked, the signature.
uint32_t HWUKeyCmd::Sign(Session &s, bool interactive, const unsigned char *data, size_t dataLength,
                         const unsigned char *display, uint32_t displayLength, const char *pin, const char *identifier,
                         int identifierLength, Signed &out, std::string &errorText)
{
    // Refused before anything is opened when the device library says the key cannot be
    // interactive.
    if (interactive && !device_->CanBeInteractive())
        return Done(NO_DISPLAY_OR_BAD_DATA, errorText);
    // dataLength must fit in 32 bits for the digest call; null data is allowed only with length
    // zero.
    if ((!data && dataLength > 0) || dataLength > UINT32_MAX || identifierLength < 0)
        return Done(SKF_INVALID_PARAMETER, errorText);
    if (const uint32_t rc = Open(s, Depth::Container, pin, errorText); rc != 0)
        return rc;
    uint32_t blobLength = 0;
    // The signing key's blob goes into out.publicKey, which the digest initialisation uses for the
    // Z value and SignAndVerify uses for verification.
    if (const uint32_t rc =
            ExportBlob(s, true, reinterpret_cast<unsigned char *>(&out.publicKey), sizeof out.publicKey, blobLength);
        rc != 0)
        return Done(rc, errorText);
    std::vector<BYTE> id(identifier, identifier + (identifier ? identifierLength : 0));
    if (const ULONG rc = device_->SKF_DigestInit(s.handle, SGD_SM3, &out.publicKey, id.data(),
                                                 static_cast<ULONG>(id.size()), &s.hash);
        rc != 0) {
        s.hash = nullptr;
        return Done(rc, errorText);
    }
    BYTE *message = const_cast<BYTE *>(data); // the device only reads it
    out.digestLength = 0;
    // Two calls: the size first, checked against the 32-byte digest array, then the digest itself.
    if (const ULONG rc =
            device_->SKF_Digest(s.hash, message, static_cast<ULONG>(dataLength), nullptr, &out.digestLength);
        rc != 0)
        return Done(rc, errorText);
    if (out.digestLength > sizeof out.digest)
        return Done(SAR_BUFFER_TOO_SMALL, errorText);
    if (const ULONG rc =
            device_->SKF_Digest(s.hash, message, static_cast<ULONG>(dataLength), out.digest, &out.digestLength);
        rc != 0)
        return Done(rc, errorText);
    // The holder answers after the digest is computed and before the key signs, so a refusal
    // leaves no signature.
    if (interactive) {
        if (!display || displayLength == 0)
            return Done(SKF_INVALID_PARAMETER, errorText);
        uint16_t status = 0;
        if (const uint32_t rc = Confirm(s, display, displayLength, status); rc != 0)
            return Done(rc, errorText);
        // Each final status maps to its own error; any status other than the three known ones
        // counts as a failed confirmation.
        if (status == kCancelled)
            return Done(SIGN_CANCELLED, errorText);
        if (status == kTimedOut)
            return Done(CONFIRM_TIMEOUT_OR_SEAL_EXPIRED, errorText);
        if (status != kConfirmed)
            return Done(CONFIRM_FAILED_OR_ISSUER_REJECTED, errorText);
    }
    // Signs the digest with the container's key; the session stays open for the caller.
    return Done(device_->SKF_ECCSignData(s.container, out.digest, out.digestLength, &out.signature), errorText);
}

uint32_t HWUKeyCmd::SignData(bool interactive, const unsigned char *data, size_t dataLength,
                             const unsigned char *display, uint32_t displayLength, unsigned char *signature,
                             uint32_t &signatureLength, const char *pin, const char *identifier, int identifierLength,
                             std::string &errorText)
{
    if (!device_)
        return Done(NO_DEVICE_LIBRARY, errorText);
    // signature must hold KEY_SIGNATURE_LENGTH bytes; signatureLength is only written, never read
    // as a capacity.
    if (!signature)
        return Done(SKF_INVALID_PARAMETER, errorText);
    Session s(*device_);
    Signed out;
    if (const uint32_t rc = Sign(s, interactive, data, dataLength, display, displayLength, pin, identifier,
                                 identifierLength, out, errorText);
        rc != 0)
        return rc;
    std::memcpy(signature, &out.signature, KEY_SIGNATURE_LENGTH);
    signatureLength = KEY_SIGNATURE_LENGTH;
    return 0;
}

uint32_t HWUKeyCmd::SignAndVerify(const unsigned char *data, size_t dataLength, unsigned char *digest,
                                  uint32_t &digestLength, const char *pin, const char *identifier, int identifierLength,
                                  std::string &errorText)
{
    if (!device_)
        return Done(NO_DEVICE_LIBRARY, errorText);
    if (!digest || digestLength < kDigestLength)
        return Done(SKF_INVALID_PARAMETER, errorText);
    Session s(*device_);
    Signed out;
    if (const uint32_t rc =
            Sign(s, false, data, dataLength, nullptr, 0, pin, identifier, identifierLength, out, errorText);
        rc != 0)
        return rc;
    // Verifies with the same connection and the public key that Sign exported, before the session
    // closes.
    if (const ULONG rc = device_->SKF_ECCVerify(s.handle, &out.publicKey, out.digest, out.digestLength, &out.signature);
        rc != 0)
        return Done(rc, errorText);
    // At most 32 bytes, because Sign bounded the digest length and the caller's buffer was checked
    // above.
    std::memcpy(digest, out.digest, out.digestLength);
    digestLength = out.digestLength;
    return 0;
}

uint32_t HWUKeyCmd::ChangePin(const std::string &deviceName, const char *oldPin, const char *newPin,
                              std::string &errorText, uint32_t &retries, uint32_t pinType)
{
    if (!device_)
        return Done(NO_DEVICE_LIBRARY, errorText);
    Session s(*device_);
    // Opens the named device's application without verifying a PIN; SKF_ChangePIN takes the old
    // one.
    if (const uint32_t rc = Open(s, Depth::Application, nullptr, errorText, &deviceName); rc != 0)
        return rc;
    qel::wire::Secret oldSecret(oldPin), newSecret(newPin);
    ULONG left = 0;
    const ULONG rc = device_->SKF_ChangePIN(s.application, pinType, oldSecret.data(), newSecret.data(), &left);
    // Retries are reported whether or not the change succeeded.
    retries = left;
    // PIN failures get a fixed text; other codes go through Done.
    if (IsPinCode(rc)) {
        errorText = "pin码不正确";
        return rc;
    }
    return Done(rc, errorText);
}

} // namespace qel::seal
