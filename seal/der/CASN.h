// CASN: base of the seal library's DER objects (certificate, seal, seal
// signature). It holds the object's bytes, its last failure, the instant at
// which it checks validity, and the software SM2 verifier it checks with.
#ifndef QEL_SEAL_CASN_H
#define QEL_SEAL_CASN_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class Nimbre;

namespace qel::seal {

// GM/T 0016 blobs: ECCPUBLICKEYBLOB (bit length, then X and Y right-aligned in
// 64 bytes each) and the 128-byte ECCSIGNATUREBLOB (r and s likewise).
inline constexpr size_t SM2_PUBLIC_KEY_BLOB_LENGTH = 132;
inline constexpr size_t SM2_SIGNATURE_BLOB_LENGTH = 128;
inline constexpr size_t SM2_POINT_LENGTH = 65;

// The uncompressed point 0x04 || X || Y of an ECCPUBLICKEYBLOB: the low 32
// bytes of its X and Y fields.
void Sm2PointFromBlob(const unsigned char *publicKeyBlob, unsigned char *point);

class CASN {
public:
    // Refers to data, which must outlive the object, or with ownCopy keeps a
    // zero-terminated copy of it (left empty when that cannot be allocated).
    CASN(const unsigned char *data, size_t length, bool ownCopy);
    virtual ~CASN();
    CASN(const CASN &) = delete;
    CASN &operator=(const CASN &) = delete;

    // The object's check at a time text; the base has nothing to check.
    virtual int Verify(const char *time);

    uint32_t ErrorCode() const { return errorCode_; }
    const std::string &ErrorText() const { return errorText_; }

    // The current UTC time at the first call, the same text ever after, so
    // that every check of one object is made at one instant.
    const char *ReferenceTime();

    // Makes the software verifier unless the object has one.
    void EnsureVerifier();

    // Turns a DER SEQUENCE { INTEGER r, INTEGER s }, after any leading zero
    // bytes (a BIT STRING's unused-bits byte), into an ECCSIGNATUREBLOB.
    // 1, or 0 with nothing written; a failed read sets NO_DISPLAY_OR_BAD_DATA.
    int DecodeSm2Signature(unsigned char *blob, size_t capacity, const unsigned char *value, size_t valueLength);

    // Checks an ECCSIGNATUREBLOB over data with an ECCPUBLICKEYBLOB and the
    // SM2 identifier; the result (0 when good) becomes the error code.
    uint32_t Sm2Verify(const unsigned char *publicKeyBlob, const unsigned char *data, size_t dataLength,
                       const unsigned char *signatureBlob, const char *identifier, int identifierLength);

    // Sm2Verify of the signed part with the default identifier, remembered
    // once it succeeded: for certificates and seals, which many signatures
    // share.
    bool SignedPartVerifies(const unsigned char *publicKeyBlob, const unsigned char *signatureBlob);

protected:
    // Records a failure's code and text; returns 0.
    int Fail(uint32_t code, const char *text);
    // Records a malformed input (NO_DISPLAY_OR_BAD_DATA, "数据错误"); returns 0.
    int DataError();
    // Takes the failure of an object that this one relied on; a failure
    // that left no code is recorded as NO_DISPLAY_OR_BAD_DATA. Returns 0.
    int TakeFailure(const CASN &other);
    // Records a failed key command: its code, and its text except for the
    // PIN codes, which read "pin 不正确". Returns 0.
    int KeyFailure(uint32_t code, const std::string &text);

    std::shared_ptr<Nimbre> verifier_;
    std::string errorText_;
    uint32_t errorCode_ = 0;
    const unsigned char *data_ = nullptr;
    size_t length_ = 0;
    char referenceTime_[32] = {};
    // The element that the object's signature covers, found while parsing.
    const unsigned char *signedPart_ = nullptr;
    size_t signedPartLength_ = 0;
    bool ownsData_ = false;
};

} // namespace qel::seal

#endif
