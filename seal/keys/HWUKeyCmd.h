// HWUKeyCmd: the seal library's commands on a USB key, carried out through
// the SKF functions of one device kind's library (Tokix). Every command opens
// what it needs, does its work and closes it again in reverse order, so no
// handle stays open between calls.
#ifndef QEL_SEAL_HWUKEY_CMD_H
#define QEL_SEAL_HWUKEY_CMD_H

#include "CUkeyDesc.h"
#include "FileRanges.h"
#include "KeyAccess.h"
#include "KeyBuffers.h"
#include "seal/errors/ErrorCodes.h"
#include "seal/records/SealRecords.h"
#include "keys/tokix/Tokix.h"
#include "keys/skf/skf.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace qel::seal {

// What the commands name on the key.
inline constexpr char KEY_DEVICE_PREFIX[] = "VORIDERO_HKEY";
inline constexpr char KEY_APPLICATION[] = "SM2";
inline constexpr char KEY_CONTAINER[] = "SM2CONTAINER";
inline constexpr uint32_t KEY_SEAL_INDEX = 0xA6;
inline constexpr uint32_t KEY_SEAL_ALGORITHM = 0x401;
inline constexpr uint32_t KEY_SIGNATURE_LENGTH = 128;
inline constexpr size_t KEY_EVENT_NAME_CAPACITY = 64;

class HWUKeyCmd : public KeyAccess {
public:
    // A null device library makes every command fail with NO_DEVICE_LIBRARY.
    // Without a device name the commands first choose one (OpenKeyByFilter).
    explicit HWUKeyCmd(std::shared_ptr<Tokix> device, std::string deviceName = {});
    HWUKeyCmd(const HWUKeyCmd &) = delete;
    HWUKeyCmd &operator=(const HWUKeyCmd &) = delete;

    const std::string &DeviceName() const { return deviceName_; }

    // Every command returns 0 or the failing step's code, and sets errorText
    // to the code's text when it fails.

    // Makes the first listed device whose name has KEY_DEVICE_PREFIX the
    // command's device; none leaves the name empty.
    uint32_t OpenKeyByFilter(std::string &errorText);
    // Appends one entry (name, serial, this kind's ids) per listed device with
    // the prefix, in list order; stops at the first that cannot be read.
    uint32_t Enumerate(CUkeyDesc &result, std::string &errorText);
    // Name and DEVINFO serial number of a device, ids 0.
    uint32_t OpenDeviceInfo(const std::string &name, std::shared_ptr<CUkeyDesc> &out, std::string &errorText);

    // Blocks until a key of this kind is plugged in (event 1) or pulled out.
    uint32_t WaitForDeviceEvent(std::string &name, uint32_t &vendorId, uint32_t &productId, uint32_t &event);
    uint32_t CancelWaitForDeviceEvent(std::string &errorText);

    // The signing certificate (DER); length is the capacity in, the
    // certificate's length out. No PIN.
    uint32_t ReadCertificate(bool signing, unsigned char *buffer, uint32_t &length, std::string &errorText) override;
    // The 132-byte ECCPUBLICKEYBLOB, after the user PIN.
    uint32_t ExportPublicKey(bool signing, unsigned char *buffer, uint32_t &length, const char *pin,
                             std::string &errorText) override;

    // The seal's DER bytes, read once (from the application's one file as
    // Base64 text, else from the vendor seal data) and then served from the
    // command's cache. A null buffer asks for the length, which for Base64
    // text is the text's, an upper bound of the decoded length.
    uint32_t ReadSeal(const char *pin, unsigned char *buffer, uint32_t &length, std::string &errorText) override;

    // SM3 with the Z value of publicKeyBlob and identifier, computed on the
    // key over byte ranges of an open file; length: at least 32 in, 32 out.
    uint32_t HashFileRanges(const unsigned char *publicKeyBlob, const ByteRangeList *ranges, FILE *file,
                            unsigned char *digest, uint32_t &length, const char *identifier, int identifierLength,
                            std::string &errorText) override;

    // The key's SM2 signature (a 128-byte ECCSIGNATUREBLOB) of SM3 with Z of
    // data; interactive signing first shows display on the key and waits for
    // its holder's answer.
    uint32_t SignData(bool interactive, const unsigned char *data, size_t dataLength, const unsigned char *display,
                      uint32_t displayLength, unsigned char *signature, uint32_t &signatureLength, const char *pin,
                      const char *identifier, int identifierLength, std::string &errorText) override;

    uint32_t ChangePin(const std::string &deviceName, const char *oldPin, const char *newPin, std::string &errorText,
                       uint32_t &retries, uint32_t pinType);

    // Self-test: signs data on the key and verifies that signature on the key;
    // digest receives SM3 with Z of data (digestLength: at least 32 in).
    uint32_t SignAndVerify(const unsigned char *data, size_t dataLength, unsigned char *digest, uint32_t &digestLength,
                           const char *pin, const char *identifier, int identifierLength, std::string &errorText);

private:
    // The handles of one command, closed in reverse order however it ends.
    struct Session {
        explicit Session(Tokix &d) : device(d) {}
        ~Session();
        Session(const Session &) = delete;
        Session &operator=(const Session &) = delete;

        Tokix &device;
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

    static uint32_t Done(uint32_t rc, std::string &errorText);
    static uint32_t DataFailure(std::string &errorText);

    uint32_t ListDevices(std::vector<std::string> &names);
    // Connects to name, or to the command's device (chosen first when it has
    // none), then opens the application (verifying a non-null PIN) and the
    // container as deep as asked.
    uint32_t Open(Session &s, Depth depth, const char *pin, std::string &errorText, const std::string *name = nullptr);
    uint32_t ExportBlob(Session &s, bool signing, unsigned char *buffer, uint32_t capacity, uint32_t &length);
    uint32_t ReadSealFromFile(const char *pin, std::string &errorText);
    uint32_t ReadSealFromVendor(const char *pin, std::string &errorText);
    uint32_t Sign(Session &s, bool interactive, const unsigned char *data, size_t dataLength,
                  const unsigned char *display, uint32_t displayLength, const char *pin, const char *identifier,
                  int identifierLength, Signed &out, std::string &errorText);
    uint32_t Confirm(Session &s, const unsigned char *display, uint32_t displayLength, uint16_t &status);

    std::shared_ptr<Tokix> device_;
    std::string deviceName_;
    bool base64_ = false;
    std::vector<unsigned char> cachedSeal_;
};

} // namespace qel::seal

#endif
