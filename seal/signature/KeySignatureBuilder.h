// KeySignatureBuilder: a key's seal and signing certificate, read with the
// PIN and checked, and the GM/T 0031 SES_Signatures (version 4) built over
// digests and signed on the key. The key manager keeps one per key.
#ifndef QEL_SEAL_KEY_SIGNATURE_BUILDER_H
#define QEL_SEAL_KEY_SIGNATURE_BUILDER_H

#include "seal/der/CASN.h"
#include "seal/der/DerBuilder.h"
#include "seal/der/DerCursor.h"
#include "seal/keys/KeyAccess.h"
#include "seal/keys/KeyBuffers.h"
#include "seal/records/SealRecords.h"
#include "SealIdentity.h"

#include <cstdint>
#include <cstdio>
#include <memory>

namespace qel::seal {

class KeySignatureBuilder : public CASN {
public:
    // Works on the key through command and keeps the key's seal and
    // certificate in buffers that the key's owner gives it and keeps.
    KeySignatureBuilder(std::shared_ptr<KeyAccess> command, KeyBuffers &buffers);

    bool IsLoaded() const { return loaded_; }

    // Reads the key's seal and signing certificate with the PIN into the key
    // buffers and checks them now: the seal with its maker's chain, the
    // certificate with its chain, and that the seal lists the certificate.
    int LoadFromKey(const char *pin);

    // Builds an SES_Signature (version 4) over a 32-byte digest, signed on the
    // key with the PIN after the seal and certificate are checked again and
    // the PIN proved; interactive signing shows display on the key first. A
    // null digest asks for the size the signature will need (outLength, at
    // least the signature's length). out is the object's buffer, valid until
    // the next build or the object's end. 1, or 0 with the reason.
    int BuildFromHash(bool interactive, uint32_t displayLength, const unsigned char *display, const char *pin,
                      const unsigned char *digest, const char *property, const unsigned char *&out, int &outLength);
    // The same over the digest that the key computes of byte ranges of an
    // open file, with the property "All_File"; no ranges or no file asks for
    // the size.
    int BuildFromFileRanges(bool interactive, uint32_t displayLength, const unsigned char *display, const char *pin,
                            const ByteRangeList *ranges, FILE *file, const unsigned char *&out, int &outLength);

    // The loaded seal's identity and picture, and the signer certificate's
    // subject O value, with the exports' length query.
    int CopySealInfo(SealInfo *info);
    int CopySealPicture(SealPicture *picture);
    int CopyOrganizationName(char *buffer, int &length);

private:
    int ReadKeyPublicKey(const char *pin, unsigned char *publicKeyBlob);
    // Starts the builder afresh with the outer SEQUENCE left open, and in it
    // TBS_Sign (version, eseal, timeInfo now, dataHash, propertyInfo), whose
    // bytes are [tbsStart, tbsEnd) of the builder, then cert and
    // signatureAlgorithm.
    bool AddUnsignedPart(const unsigned char *digest, const char *property, size_t &tbsStart, size_t &tbsEnd);

    std::shared_ptr<KeyAccess> command_;
    KeyBuffers &buffers_;
    bool loaded_ = false;
    DerBuilder builder_; // the last signature built

    Bytes seal_;
    Bytes certificate_;
    Bytes organization_;
    SealIdentity identity_;
};

} // namespace qel::seal

#endif
