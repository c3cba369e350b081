// CUKey: one USB key as the seal library knows it (device kind, device name,
// serial number) with its key commands, made on first use, and the software
// digest of a digest handle. CSigUKey adds what a present key keeps for its
// host: the PIN and, once needed, the loaded seal, certificate and signature.
#ifndef QEL_SEAL_CUKEY_H
#define QEL_SEAL_CUKEY_H

#include "seal/keys/CUkeyDesc.h"
#include "seal/keys/KeyBuffers.h"
#include "seal/keys/HWUKeyCmd.h"
#include "seal/keys/SWUKeyCmd.h"
#include "wire/Secret.h"
#include "seal/records/SealRecords.h"
#include "seal/signature/KeySignatureBuilder.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

namespace qel::seal {

class CUKey {
public:
    // No device kind: the key object of a digest handle.
    CUKey() = default;
    CUKey(uint32_t vendorId, uint32_t productId, std::string deviceName = {}, std::string serialNumber = {});
    explicit CUKey(const CUkeyDesc &desc);
    CUKey(const CUKey &) = delete;
    CUKey &operator=(const CUKey &) = delete;

    const std::string &DeviceName() const { return deviceName_; }
    const std::string &SerialNumber() const { return serialNumber_; }
    uint32_t ErrorCode() const { return errorCode_; }

    // The command on the device, made on first use; null (error code
    // NO_DEVICE_LIBRARY) for a key without a device kind.
    std::shared_ptr<HWUKeyCmd> HardwareCommand();

    // SM3 with the Z value of a 132-byte ECCPUBLICKEYBLOB and identifier, in
    // software. Each step stores its result as the error code; 1 when it is 0.
    int DigestInit(const unsigned char *publicKeyBlob, int blobLength, const char *identifier, int identifierLength);
    int DigestUpdate(const unsigned char *data, int length);
    // length: at least 32 in, 32 out.
    int DigestFinal(unsigned char *digest, unsigned *length);

protected:
    void DropHardwareCommand() { command_.reset(); }

    uint32_t errorCode_ = 0;

private:
    uint32_t vendorId_ = 0;
    uint32_t productId_ = 0;
    std::string deviceName_;
    std::string serialNumber_;
    std::shared_ptr<Tokix> device_;
    std::shared_ptr<HWUKeyCmd> command_;
    std::unique_ptr<SWUKeyCmd> software_;
    bool digesting_ = false;
};

class CSigUKey : public CUKey {
public:
    using CUKey::CUKey;

    bool HasPin() const { return pin_ && !pin_->empty(); }
    // Wipes the stored PIN and keeps everything else, the last signature
    // handed out included (a key pulled out).
    void WipePin() { pin_.reset(); }
    // Stores the PIN (wiping the one it replaces) and drops the loaded seal,
    // certificate and signature and the command's cached seal, so that the
    // next seal or signing call reads them again, proving this PIN.
    void SetPin(const char *pin);

    // The seal and signing operations load the key's seal and certificate with
    // the stored PIN first; a failure leaves its code as the error code.
    // picture->length: the capacity of picture->data in, the length out.
    int GetSealPicture(SealPicture *picture);
    int GetSealInfo(SealInfo *info);
    int GetOrganizationName(char *buffer, int &length);
    // A null digest asks for the length the signature will need. out is the
    // key's buffer, valid until the next signing call, SetPin or the key's end.
    int SignDigest(bool interactive, uint32_t displayLength, const unsigned char *display, const unsigned char *digest,
                   const char *property, const unsigned char *&out, int &outLength);
    int SignFileRanges(bool interactive, uint32_t displayLength, const unsigned char *display,
                       const ByteRangeList *ranges, FILE *file, const unsigned char *&out, int &outLength);

private:
    // Runs op on the loaded signature builder; its failure's code becomes the
    // key's error code.
    template <class Op>
    int WithSignature(Op &&op);
    const char *Pin() const { return pin_ ? pin_->c_str() : ""; }

    std::optional<qel::wire::Secret> pin_;
    std::unique_ptr<KeyBuffers> buffers_;
    std::unique_ptr<KeySignatureBuilder> signature_;
};

} // namespace qel::seal

#endif
