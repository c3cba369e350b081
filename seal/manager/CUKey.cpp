/*
 * Implements a USB key's lazily built device command and its software SM3 digest, and the signing
 * key's PIN-based seal and signature operations. HardwareCommand creates the device object and the
 * command once and caches both. DigestInit creates the software hasher on first use, and
 * DigestUpdate and DigestFinal work only after a DigestInit. Every seal and signing call of
 * CSigUKey goes through WithSignature, which builds the signature builder over fresh buffers,
 * loads the seal and certificate once with the stored PIN, then runs the requested operation.
 * SetPin discards the builder, the buffers and the command, so the next call reloads everything
 * under the new PIN.
 */
#include "CUKey.h"

#include "keys/nimbre/Nimbre.h"
#include "seal/der/CASN.h"
#include "seal/errors/ErrorCodes.h"

#include <new>
#include <utility>

namespace qel::seal {

CUKey::CUKey(uint32_t vendorId, uint32_t productId, std::string deviceName, std::string serialNumber)
    : vendorId_(vendorId), productId_(productId), deviceName_(std::move(deviceName)),
      serialNumber_(std::move(serialNumber))
{
}

CUKey::CUKey(const CUkeyDesc &desc) : CUKey(desc.vendorId, desc.productId, desc.deviceName, desc.serialNumber) {}

std::shared_ptr<HWUKeyCmd> CUKey::HardwareCommand()
{
    // The device is kept apart from the command, so after DropHardwareCommand the next call builds
    // a new command over the same device.
    if (!command_) {
        if (!device_) {
            // A key made without a device kind, such as a digest handle's, has both ids zero.
            if (vendorId_ == 0 || productId_ == 0) {
                errorCode_ = NO_DEVICE_LIBRARY;
                return nullptr;
            }
            device_ = Tokix::GetTokixInstance(vendorId_, productId_);
        }
        command_ = std::make_shared<HWUKeyCmd>(device_, deviceName_);
    }
    return command_;
}

int CUKey::DigestInit(const unsigned char *publicKeyBlob, int blobLength, const char *identifier, int identifierLength)
{
    // A missing or wrongly sized blob fails without changing the error code.
    if (!publicKeyBlob || blobLength != static_cast<int>(SM2_PUBLIC_KEY_BLOB_LENGTH))
        return 0;
    if (!software_) {
        // A failed allocation leaves the hasher null, so HashInit below sets the error code to
        // NO_DEVICE_LIBRARY.
        std::shared_ptr<Nimbre> hasher(new (std::nothrow) Nimbre);
        software_ = std::make_unique<SWUKeyCmd>(std::move(hasher));
    }
    digesting_ = true;
    errorCode_ = software_->HashInit(nullptr, 0, publicKeyBlob, identifier, identifierLength);
    return errorCode_ == 0;
}

int CUKey::DigestUpdate(const unsigned char *data, int length)
{
    if (!digesting_)
        return 0;
    if (length < 0) {
        errorCode_ = NIMBRE_BAD_LENGTH;
        return 0;
    }
    errorCode_ = software_->HashUpdate(data, static_cast<unsigned>(length));
    return errorCode_ == 0;
}

int CUKey::DigestFinal(unsigned char *digest, unsigned *length)
{
    if (!digesting_)
        return 0;
    if (!digest || !length) {
        errorCode_ = NIMBRE_NULL_ARGUMENT;
        return 0;
    }
    errorCode_ = software_->HashFinal(digest, *length);
    if (errorCode_ != 0)
        return 0;
    // A failed final leaves the digest open.
    digesting_ = false;
    return 1;
}

void CSigUKey::SetPin(const char *pin)
{
    pin_.emplace(pin);
    // The builder is released before the buffers because it was built over a reference to them.
    signature_.reset();
    buffers_.reset();
    DropHardwareCommand();
}

template <class Op>
int CSigUKey::WithSignature(Op &&op)
{
    if (!signature_) {
        std::shared_ptr<HWUKeyCmd> command = HardwareCommand();
        if (!command)
            return 0;
        buffers_ = std::make_unique<KeyBuffers>();
        signature_ = std::make_unique<KeySignatureBuilder>(std::move(command), *buffers_);
    }
    // Loading happens once per builder, and op runs only after a successful load; either failure
    // copies the builder's code.
    if ((!signature_->IsLoaded() && !signature_->LoadFromKey(Pin())) || !op(*signature_)) {
        errorCode_ = signature_->ErrorCode();
        return 0;
    }
    return 1;
}

int CSigUKey::GetSealPicture(SealPicture *picture)
{
    return WithSignature([&](KeySignatureBuilder &s) { return s.CopySealPicture(picture); });
}

int CSigUKey::GetSealInfo(SealInfo *info)
{
    return WithSignature([&](KeySignatureBuilder &s) { return s.CopySealInfo(info); });
}

int CSigUKey::GetOrganizationName(char *buffer, int &length)
{
    return WithSignature([&](KeySignatureBuilder &s) { return s.CopyOrganizationName(buffer, length); });
}

int CSigUKey::SignDigest(bool interactive, uint32_t displayLength, const unsigned char *display,
                         const unsigned char *digest, const char *property, const unsigned char *&out, int &outLength)
{
    return WithSignature([&](KeySignatureBuilder &s) {
        return s.BuildFromHash(interactive, displayLength, display, Pin(), digest, property, out, outLength);
    });
}

int CSigUKey::SignFileRanges(bool interactive, uint32_t displayLength, const unsigned char *display,
                             const ByteRangeList *ranges, FILE *file, const unsigned char *&out, int &outLength)
{
    return WithSignature([&](KeySignatureBuilder &s) {
        return s.BuildFromFileRanges(interactive, displayLength, display, Pin(), ranges, file, out, outLength);
    });
}

} // namespace qel::seal
