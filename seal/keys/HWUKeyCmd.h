// HWUKeyCmd: the seal library's commands on a USB key, carried out through
// the SKF functions of one device kind's library (Tokix, or a stand-in with
// the same members). Every command opens what it needs, does its work and
// closes it again in reverse order, so no handle stays open between calls.
#ifndef QEL_SEAL_HWUKEY_CMD_H
#define QEL_SEAL_HWUKEY_CMD_H

#include "Base64.h"
#include "CUkeyDesc.h"
#include "FileRanges.h"
#include "KeyAccess.h"
#include "KeyBuffers.h"
#include "SecretText.h"
#include "errors/ErrorCodes.h"
#include "errors/KeyErrorText.h"
#include "records/SealRecords.h"
#include "skf.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace seal {

// What the commands name on the key.
inline constexpr char KEY_DEVICE_PREFIX[] = "VORIDERO_HKEY";
inline constexpr char KEY_APPLICATION[] = "SM2";
inline constexpr char KEY_CONTAINER[] = "SM2CONTAINER";
inline constexpr uint32_t KEY_SEAL_INDEX = 0xA6;
inline constexpr uint32_t KEY_SEAL_ALGORITHM = 0x401;
inline constexpr uint32_t KEY_SIGNATURE_LENGTH = 128;
inline constexpr size_t KEY_EVENT_NAME_CAPACITY = 64;

template <class Device>
class HWUKeyCmd : public KeyAccess {
public:
    // A null device library makes every command fail with NO_DEVICE_LIBRARY.
    // Without a device name the commands first choose one (OpenKeyByFilter).
    explicit HWUKeyCmd(std::shared_ptr<Device> device, std::string deviceName = {})
        : device_(std::move(device)), deviceName_(std::move(deviceName))
    {
    }
    HWUKeyCmd(const HWUKeyCmd&) = delete;
    HWUKeyCmd& operator=(const HWUKeyCmd&) = delete;

    const std::string& DeviceName() const { return deviceName_; }

    // Every command returns 0 or the failing step's code, and sets errorText
    // to the code's text when it fails.

    // Makes the first listed device whose name has KEY_DEVICE_PREFIX the
    // command's device; none leaves the name empty.
    uint32_t OpenKeyByFilter(std::string& errorText);
    // Appends one entry (name, serial, this kind's ids) per listed device with
    // the prefix, in list order; stops at the first that cannot be read.
    uint32_t Enumerate(CUkeyDesc& result, std::string& errorText);
    // Name and DEVINFO serial number of a device, ids 0.
    uint32_t OpenDeviceInfo(const std::string& name, std::shared_ptr<CUkeyDesc>& out, std::string& errorText);

    // Blocks until a key of this kind is plugged in (event 1) or pulled out.
    uint32_t WaitForDeviceEvent(std::string& name, uint32_t& vendorId, uint32_t& productId, uint32_t& event);
    uint32_t CancelWaitForDeviceEvent(std::string& errorText);

    // The signing certificate (DER); length is the capacity in, the
    // certificate's length out. No PIN.
    uint32_t ReadCertificate(bool signing, unsigned char* buffer, uint32_t& length, std::string& errorText) override;
    // The 132-byte ECCPUBLICKEYBLOB, after the user PIN.
    uint32_t ExportPublicKey(bool signing, unsigned char* buffer, uint32_t& length, const char* pin,
                             std::string& errorText) override;

    // The seal's DER bytes, read once (from the application's one file as
    // Base64 text, else from the vendor seal data) and then served from the
    // command's cache. A null buffer asks for the length, which for Base64
    // text is the text's, an upper bound of the decoded length.
    uint32_t ReadSeal(const char* pin, unsigned char* buffer, uint32_t& length, std::string& errorText) override;

    // SM3 with the Z value of publicKeyBlob and identifier, computed on the
    // key over byte ranges of an open file; length: at least 32 in, 32 out.
    uint32_t HashFileRanges(const unsigned char* publicKeyBlob, const ByteRangeList* ranges, FILE* file,
                            unsigned char* digest, uint32_t& length, const char* identifier, int identifierLength,
                            std::string& errorText) override;

    // The key's SM2 signature (a 128-byte ECCSIGNATUREBLOB) of SM3 with Z of
    // data; interactive signing first shows display on the key and waits for
    // its holder's answer.
    uint32_t SignData(bool interactive, const unsigned char* data, size_t dataLength, const unsigned char* display,
                      uint32_t displayLength, unsigned char* signature, uint32_t& signatureLength, const char* pin,
                      const char* identifier, int identifierLength, std::string& errorText) override;

    uint32_t ChangePin(const std::string& deviceName, const char* oldPin, const char* newPin, std::string& errorText,
                       uint32_t& retries, uint32_t pinType);

    // Self-test: signs data on the key and verifies that signature on the key;
    // digest receives SM3 with Z of data (digestLength: at least 32 in).
    uint32_t SignAndVerify(const unsigned char* data, size_t dataLength, unsigned char* digest,
                           uint32_t& digestLength, const char* pin, const char* identifier, int identifierLength,
                           std::string& errorText);

private:
    // The handles of one command, closed in reverse order however it ends.
    struct Session {
        explicit Session(Device& d) : device(d) {}
        ~Session()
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
        Session(const Session&) = delete;
        Session& operator=(const Session&) = delete;

        Device& device;
        DEVHANDLE handle = nullptr;
        HAPPLICATION application = nullptr;
        HCONTAINER container = nullptr;
        HANDLE hash = nullptr;
    };
    enum class Depth { Connected, Application, Container };

    // The digest and signature of one signing, before they are handed out.
    struct Signed {
        ECCPUBLICKEYBLOB publicKey = {};
        unsigned char digest[32] = {};
        ULONG digestLength = 0;
        ECCSIGNATUREBLOB signature = {};
    };

    static uint32_t Done(uint32_t rc, std::string& errorText)
    {
        if (rc != 0)
            errorText = KeyErrorText(rc);
        return rc;
    }
    static uint32_t DataFailure(std::string& errorText)
    {
        errorText = "数据错误";
        return DATA_ERROR;
    }

    uint32_t ListDevices(std::vector<std::string>& names);
    // Connects to name, or to the command's device (chosen first when it has
    // none), then opens the application (verifying a non-null PIN) and the
    // container as deep as asked.
    uint32_t Open(Session& s, Depth depth, const char* pin, std::string& errorText, const std::string* name = nullptr);
    uint32_t ExportBlob(Session& s, bool signing, unsigned char* buffer, uint32_t capacity, uint32_t& length);
    uint32_t ReadSealFromFile(const char* pin, std::string& errorText);
    uint32_t ReadSealFromVendor(const char* pin, std::string& errorText);
    uint32_t Sign(Session& s, bool interactive, const unsigned char* data, size_t dataLength,
                  const unsigned char* display, uint32_t displayLength, const char* pin, const char* identifier,
                  int identifierLength, Signed& out, std::string& errorText);
    uint32_t Confirm(Session& s, const unsigned char* display, uint32_t displayLength, uint16_t& status);

    std::shared_ptr<Device> device_;
    std::string deviceName_;
    bool base64_ = false;
    std::vector<unsigned char> cachedSeal_;
};

namespace key_detail {

inline constexpr uint16_t kWaiting = 0x9001, kConfirmed = 0x900A, kCancelled = 0x900C, kTimedOut = 0x900F;
inline constexpr auto kConfirmationPoll = std::chrono::milliseconds(10);
// Longest device-name list taken from a device library.
inline constexpr ULONG kMaxNameList = 1u << 16;
inline constexpr ULONG kFileListCapacity = 128;
inline constexpr ULONG kDigestLength = 32;
inline constexpr int kSkipNothing = 0;

// Bytes of the element that leads vendor seal data, or -1 when its header
// does not fit in length.
inline long LeadingElementSize(const unsigned char* data, size_t length)
{
    if (length < 2)
        return -1;
    const unsigned char l = data[1];
    if (l < 0x80)
        return 2 + l;
    if (l == 0x81)
        return length < 3 ? -1 : 3 + data[2];
    if (l == 0x82)
        return length < 4 ? -1 : 4 + (data[2] << 8 | data[3]);
    return kSkipNothing;
}

inline bool IsPinCode(uint32_t code)
{
    return code == SAR_PIN_INCORRECT || code == SAR_PIN_INVALID || code == SAR_PIN_LEN_RANGE;
}

} // namespace key_detail

template <class Device>
uint32_t HWUKeyCmd<Device>::ListDevices(std::vector<std::string>& names)
{
    ULONG size = 0;
    if (const ULONG rc = device_->SKF_EnumDev(TRUE, nullptr, &size); rc != 0)
        return rc;
    if (size < 2)
        return SKF_DEVICE_REMOVED;
    if (size > key_detail::kMaxNameList)
        return SKF_INVALID_PARAMETER;
    // One zero byte more than the device may fill ends the last name.
    std::vector<char> list(size + 1, '\0');
    if (const ULONG rc = device_->SKF_EnumDev(TRUE, list.data(), &size); rc != 0)
        return rc;
    const char* end = list.data() + std::min<size_t>(size, list.size() - 1);
    for (const char* p = list.data(); p < end && *p;) {
        const size_t n = strnlen(p, static_cast<size_t>(end - p));
        if (std::strncmp(p, KEY_DEVICE_PREFIX, sizeof KEY_DEVICE_PREFIX - 1) == 0)
            names.emplace_back(p, n);
        p += n + 1;
    }
    return 0;
}

template <class Device>
uint32_t HWUKeyCmd<Device>::OpenKeyByFilter(std::string& errorText)
{
    if (!device_)
        return Done(NO_DEVICE_LIBRARY, errorText);
    std::vector<std::string> names;
    if (const uint32_t rc = ListDevices(names); rc != 0)
        return Done(rc, errorText);
    if (!names.empty())
        deviceName_ = names.front();
    return 0;
}

template <class Device>
uint32_t HWUKeyCmd<Device>::Enumerate(CUkeyDesc& result, std::string& errorText)
{
    if (!device_)
        return Done(NO_DEVICE_LIBRARY, errorText);
    std::vector<std::string> names;
    if (const uint32_t rc = ListDevices(names); rc != 0)
        return Done(rc, errorText);
    for (const std::string& name : names) {
        std::shared_ptr<CUkeyDesc> entry;
        if (const uint32_t rc = OpenDeviceInfo(name, entry, errorText); rc != 0)
            return rc;
        entry->vendorId = device_->GetVendorID();
        entry->productId = device_->GetProductID();
        result.entries.push_back(entry);
    }
    return 0;
}

template <class Device>
uint32_t HWUKeyCmd<Device>::OpenDeviceInfo(const std::string& name, std::shared_ptr<CUkeyDesc>& out,
                                           std::string& errorText)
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
    out = std::make_shared<CUkeyDesc>(name, std::string(info.SerialNumber, strnlen(info.SerialNumber,
                                                                                     sizeof info.SerialNumber)));
    return 0;
}

template <class Device>
uint32_t HWUKeyCmd<Device>::WaitForDeviceEvent(std::string& name, uint32_t& vendorId, uint32_t& productId,
                                               uint32_t& event)
{
    if (!device_)
        return NO_DEVICE_LIBRARY;
    char buffer[KEY_EVENT_NAME_CAPACITY] = {};
    ULONG length = sizeof buffer;
    ULONG happened = 0;
    if (const ULONG rc = device_->SKF_WaitForDevEvent(buffer, &length, &happened); rc != 0)
        return rc;
    if (length > sizeof buffer)
        return SAR_NAMELENERR;
    name.assign(buffer, strnlen(buffer, length));
    vendorId = device_->GetVendorID();
    productId = device_->GetProductID();
    event = happened;
    return 0;
}

template <class Device>
uint32_t HWUKeyCmd<Device>::CancelWaitForDeviceEvent(std::string& errorText)
{
    if (!device_)
        return Done(NO_DEVICE_LIBRARY, errorText);
    return Done(device_->SKF_CancelWaitForDevEvent(), errorText);
}

template <class Device>
uint32_t HWUKeyCmd<Device>::Open(Session& s, Depth depth, const char* pin, std::string& errorText,
                                 const std::string* name)
{
    if (!name && deviceName_.empty()) {
        if (const uint32_t rc = OpenKeyByFilter(errorText); rc != 0)
            return rc;
    }
    std::string device = name ? *name : deviceName_;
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
    if (pin) {
        SecretText secret(pin);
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

template <class Device>
uint32_t HWUKeyCmd<Device>::ReadCertificate(bool signing, unsigned char* buffer, uint32_t& length,
                                            std::string& errorText)
{
    if (!device_)
        return Done(NO_DEVICE_LIBRARY, errorText);
    Session s(*device_);
    if (const uint32_t rc = Open(s, Depth::Container, nullptr, errorText); rc != 0)
        return rc;
    ULONG size = 0;
    if (const ULONG rc = device_->SKF_ExportCertificate(s.container, signing, nullptr, &size); rc != 0)
        return Done(rc, errorText);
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
template <class Device>
uint32_t HWUKeyCmd<Device>::ExportBlob(Session& s, bool signing, unsigned char* buffer, uint32_t capacity,
                                       uint32_t& length)
{
    ULONG size = 0;
    if (const ULONG rc = device_->SKF_ExportPublicKey(s.container, signing, nullptr, &size); rc != 0)
        return rc;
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

template <class Device>
uint32_t HWUKeyCmd<Device>::ExportPublicKey(bool signing, unsigned char* buffer, uint32_t& length, const char* pin,
                                            std::string& errorText)
{
    if (!device_)
        return Done(NO_DEVICE_LIBRARY, errorText);
    Session s(*device_);
    if (const uint32_t rc = Open(s, Depth::Container, pin, errorText); rc != 0)
        return rc;
    return Done(ExportBlob(s, signing, buffer, length, length), errorText);
}

template <class Device>
uint32_t HWUKeyCmd<Device>::ReadSeal(const char* pin, unsigned char* buffer, uint32_t& length, std::string& errorText)
{
    if (!device_)
        return Done(NO_DEVICE_LIBRARY, errorText);
    if (cachedSeal_.empty()) {
        if (const uint32_t rc = ReadSealFromFile(pin, errorText); rc != 0)
            return rc;
        if (cachedSeal_.empty()) {
            if (const uint32_t rc = ReadSealFromVendor(pin, errorText); rc != 0)
                return rc;
        }
        if (cachedSeal_.empty())
            return DataFailure(errorText);
    }
    if (!buffer) {
        length = static_cast<uint32_t>(cachedSeal_.size());
        return 0;
    }
    if (length < cachedSeal_.size())
        return Done(VENDOR_BAD_LENGTH, errorText);
    if (base64_) {
        length = static_cast<uint32_t>(Base64Decode(cachedSeal_.data(), cachedSeal_.size(), buffer));
    } else {
        std::memcpy(buffer, cachedSeal_.data(), cachedSeal_.size());
        length = static_cast<uint32_t>(cachedSeal_.size());
    }
    return 0;
}

// The application's one file, as Base64 text; no file caches nothing.
template <class Device>
uint32_t HWUKeyCmd<Device>::ReadSealFromFile(const char* pin, std::string& errorText)
{
    Session s(*device_);
    if (const uint32_t rc = Open(s, Depth::Application, pin, errorText); rc != 0)
        return rc;
    ULONG size = 0;
    if (const ULONG rc = device_->SKF_EnumFiles(s.application, nullptr, &size); rc != 0)
        return Done(rc, errorText);
    if (size <= 1 || size >= key_detail::kFileListCapacity)
        return 0;
    // The last byte stays zero whatever the device writes.
    char list[key_detail::kFileListCapacity] = {};
    if (const ULONG rc = device_->SKF_EnumFiles(s.application, list, &size); rc != 0)
        return Done(rc, errorText);
    if (list[0] == 0)
        return 0;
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
    if (attribute.FileSize > SEAL_BUFFER_CAPACITY)
        return DataFailure(errorText);
    std::vector<unsigned char> text(attribute.FileSize + 1, 0);
    ULONG read = 0;
    if (const ULONG rc = device_->SKF_ReadFile(s.application, list, 0, attribute.FileSize, text.data(), &read);
        rc != 0)
        return Done(rc, errorText);
    if (read > attribute.FileSize)
        return DataFailure(errorText);
    text.resize(read);
    cachedSeal_ = std::move(text);
    base64_ = true;
    return 0;
}

// The vendor's seal data: one leading element, then the seal's DER bytes.
template <class Device>
uint32_t HWUKeyCmd<Device>::ReadSealFromVendor(const char* pin, std::string& errorText)
{
    Session s(*device_);
    if (const uint32_t rc = Open(s, Depth::Application, pin, errorText); rc != 0)
        return rc;
    ULONG length = 0;
    if (const ULONG rc =
            device_->EPS_ReadESealData(s.application, KEY_SEAL_INDEX, KEY_SEAL_ALGORITHM, nullptr, &length, 0);
        rc != 0)
        return Done(rc, errorText);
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
    const long skip = key_detail::LeadingElementSize(data.data(), read);
    if (skip < 0 || static_cast<unsigned long>(skip) > read)
        return DataFailure(errorText);
    cachedSeal_.assign(data.begin() + skip, data.begin() + read);
    base64_ = false;
    return 0;
}

template <class Device>
uint32_t HWUKeyCmd<Device>::HashFileRanges(const unsigned char* publicKeyBlob, const ByteRangeList* ranges,
                                           FILE* file, unsigned char* digest, uint32_t& length,
                                           const char* identifier, int identifierLength, std::string& errorText)
{
    if (!device_)
        return Done(NO_DEVICE_LIBRARY, errorText);
    if (!digest || length < key_detail::kDigestLength || identifierLength < 0)
        return Done(SKF_INVALID_PARAMETER, errorText);
    Session s(*device_);
    if (const uint32_t rc = Open(s, Depth::Connected, nullptr, errorText); rc != 0)
        return rc;
    ECCPUBLICKEYBLOB blob = {};
    if (publicKeyBlob)
        std::memcpy(&blob, publicKeyBlob, sizeof blob);
    std::vector<BYTE> id(identifier, identifier + (identifier ? identifierLength : 0));
    if (const ULONG rc = device_->SKF_DigestInit(s.handle, SGD_SM3, publicKeyBlob ? &blob : nullptr, id.data(),
                                                 static_cast<ULONG>(id.size()), &s.hash);
        rc != 0) {
        s.hash = nullptr;
        return Done(rc, errorText);
    }
    const uint32_t rc = FeedFileRanges(ranges, file, [&](const unsigned char* data, size_t n) {
        return device_->SKF_DigestUpdate(s.hash, const_cast<BYTE*>(data), static_cast<ULONG>(n));
    });
    if (rc != 0)
        return Done(rc, errorText);
    ULONG size = 0;
    if (const ULONG rc = device_->SKF_DigestFinal(s.hash, nullptr, &size); rc != 0)
        return Done(rc, errorText);
    if (size > key_detail::kDigestLength)
        return Done(SAR_BUFFER_TOO_SMALL, errorText);
    std::memset(digest, 0, key_detail::kDigestLength);
    if (const ULONG rc = device_->SKF_DigestFinal(s.hash, digest, &size); rc != 0)
        return Done(rc, errorText);
    length = size;
    return 0;
}

template <class Device>
uint32_t HWUKeyCmd<Device>::Confirm(Session& s, const unsigned char* display, uint32_t displayLength,
                                    uint16_t& status)
{
    std::vector<BYTE> text(display, display + displayLength);
    status = key_detail::kWaiting;
    if (const ULONG rc = device_->EPS_Dispaly(s.container, text.data(), displayLength); rc != 0)
        return rc;
    while (status == key_detail::kWaiting) {
        BYTE word[2] = {};
        ULONG length = 0;
        if (const ULONG rc = device_->EPS_ScanKey(s.container, word, &length); rc != 0)
            return rc;
        status = static_cast<uint16_t>(word[0] << 8 | word[1]);
        std::this_thread::sleep_for(key_detail::kConfirmationPoll);
    }
    return 0;
}

// The steps that SignData and SignAndVerify share: PIN, public key, SM3 with
// Z on the key, the holder's confirmation when asked, the signature.
template <class Device>
uint32_t HWUKeyCmd<Device>::Sign(Session& s, bool interactive, const unsigned char* data, size_t dataLength,
                                 const unsigned char* display, uint32_t displayLength, const char* pin,
                                 const char* identifier, int identifierLength, Signed& out, std::string& errorText)
{
    if (interactive && !device_->CanBeInteractive())
        return Done(KEY_NOT_INTERACTIVE, errorText);
    if ((!data && dataLength > 0) || dataLength > UINT32_MAX || identifierLength < 0)
        return Done(SKF_INVALID_PARAMETER, errorText);
    if (const uint32_t rc = Open(s, Depth::Container, pin, errorText); rc != 0)
        return rc;
    uint32_t blobLength = 0;
    if (const uint32_t rc = ExportBlob(s, true, reinterpret_cast<unsigned char*>(&out.publicKey),
                                       sizeof out.publicKey, blobLength);
        rc != 0)
        return Done(rc, errorText);
    std::vector<BYTE> id(identifier, identifier + (identifier ? identifierLength : 0));
    if (const ULONG rc = device_->SKF_DigestInit(s.handle, SGD_SM3, &out.publicKey, id.data(),
                                                 static_cast<ULONG>(id.size()), &s.hash);
        rc != 0) {
        s.hash = nullptr;
        return Done(rc, errorText);
    }
    BYTE* message = const_cast<BYTE*>(data); // the device only reads it
    out.digestLength = 0;
    if (const ULONG rc = device_->SKF_Digest(s.hash, message, static_cast<ULONG>(dataLength), nullptr,
                                             &out.digestLength);
        rc != 0)
        return Done(rc, errorText);
    if (out.digestLength > sizeof out.digest)
        return Done(SAR_BUFFER_TOO_SMALL, errorText);
    if (const ULONG rc = device_->SKF_Digest(s.hash, message, static_cast<ULONG>(dataLength), out.digest,
                                             &out.digestLength);
        rc != 0)
        return Done(rc, errorText);
    if (interactive) {
        if (!display || displayLength == 0)
            return Done(SKF_INVALID_PARAMETER, errorText);
        uint16_t status = 0;
        if (const uint32_t rc = Confirm(s, display, displayLength, status); rc != 0)
            return Done(rc, errorText);
        if (status == key_detail::kCancelled)
            return Done(KEY_SIGN_CANCELLED, errorText);
        if (status == key_detail::kTimedOut)
            return Done(KEY_CONFIRM_TIMEOUT, errorText);
        if (status != key_detail::kConfirmed)
            return Done(KEY_CONFIRM_UNEXPECTED, errorText);
    }
    return Done(device_->SKF_ECCSignData(s.container, out.digest, out.digestLength, &out.signature), errorText);
}

template <class Device>
uint32_t HWUKeyCmd<Device>::SignData(bool interactive, const unsigned char* data, size_t dataLength,
                                     const unsigned char* display, uint32_t displayLength, unsigned char* signature,
                                     uint32_t& signatureLength, const char* pin, const char* identifier,
                                     int identifierLength, std::string& errorText)
{
    if (!device_)
        return Done(NO_DEVICE_LIBRARY, errorText);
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

template <class Device>
uint32_t HWUKeyCmd<Device>::SignAndVerify(const unsigned char* data, size_t dataLength, unsigned char* digest,
                                          uint32_t& digestLength, const char* pin, const char* identifier,
                                          int identifierLength, std::string& errorText)
{
    if (!device_)
        return Done(NO_DEVICE_LIBRARY, errorText);
    if (!digest || digestLength < key_detail::kDigestLength)
        return Done(SKF_INVALID_PARAMETER, errorText);
    Session s(*device_);
    Signed out;
    if (const uint32_t rc =
            Sign(s, false, data, dataLength, nullptr, 0, pin, identifier, identifierLength, out, errorText);
        rc != 0)
        return rc;
    if (const ULONG rc =
            device_->SKF_ECCVerify(s.handle, &out.publicKey, out.digest, out.digestLength, &out.signature);
        rc != 0)
        return Done(rc, errorText);
    std::memcpy(digest, out.digest, out.digestLength);
    digestLength = out.digestLength;
    return 0;
}

template <class Device>
uint32_t HWUKeyCmd<Device>::ChangePin(const std::string& deviceName, const char* oldPin, const char* newPin,
                                      std::string& errorText, uint32_t& retries, uint32_t pinType)
{
    if (!device_)
        return Done(NO_DEVICE_LIBRARY, errorText);
    Session s(*device_);
    if (const uint32_t rc = Open(s, Depth::Application, nullptr, errorText, &deviceName); rc != 0)
        return rc;
    SecretText oldSecret(oldPin), newSecret(newPin);
    ULONG left = 0;
    const ULONG rc = device_->SKF_ChangePIN(s.application, pinType, oldSecret.data(), newSecret.data(), &left);
    retries = left;
    if (key_detail::IsPinCode(rc)) {
        errorText = "pin码不正确";
        return rc;
    }
    return Done(rc, errorText);
}

} // namespace seal

#endif
