/*
 * Shared behaviour of the seal library's DER objects: a borrowed or owned byte buffer, a failure
 * recorder whose helpers return 0 so a parser can return their result directly, and SM2 signature
 * checking. DecodeSm2Signature turns a DER r,s pair into a 128-byte blob. Sm2Verify cuts the
 * 32-byte key coordinates and r and s out of the blobs for the verifier. SignedPartVerifies wraps
 * Sm2Verify with a process-wide cache of successful checks. EnsureVerifier must run before
 * Sm2Verify, which otherwise reports NO_DEVICE_LIBRARY.
 */
#include "CASN.h"

#include "DerCursor.h"
#include "DerTime.h"
#include "keys/nimbre/Nimbre.h"
#include "VerifiedSignatures.h"
#include "seal/errors/ErrorCodes.h"
#include "sm3/sm3.h"

#include <climits>
#include <cstring>
#include <new>

namespace qel::seal {

namespace {
constexpr size_t kCoordinate = 32;
constexpr size_t kBlobHalf = SM2_SIGNATURE_BLOB_LENGTH / 2;
} // namespace

void Sm2PointFromBlob(const unsigned char *publicKeyBlob, unsigned char *point)
{
    // The blob is a 4-byte bit length, then X in bytes 4 to 67 and Y in bytes 68 to 131, each
    // right-aligned, so their low 32 bytes start at 36 and 100.
    point[0] = 0x04;
    std::memcpy(point + 1, publicKeyBlob + 36, kCoordinate);
    std::memcpy(point + 1 + kCoordinate, publicKeyBlob + 100, kCoordinate);
}

CASN::CASN(const unsigned char *data, size_t length, bool ownCopy)
{
    if (!ownCopy) {
        data_ = data;
        length_ = data ? length : 0;
        return;
    }
    if (!data || length == 0)
        return;
    // One extra zeroed byte keeps the copy zero-terminated; a failed allocation leaves data_ null
    // and length_ 0.
    auto *copy = new (std::nothrow) unsigned char[length + 1]();
    if (!copy)
        return;
    std::memcpy(copy, data, length);
    data_ = copy;
    length_ = length;
    ownsData_ = true;
}

CASN::~CASN()
{
    if (ownsData_)
        delete[] data_;
}

int CASN::Verify(const char *)
{
    return 0;
}

const char *CASN::ReferenceTime()
{
    // If formatting fails the buffer stays empty, so the next call tries again.
    if (referenceTime_[0] == 0)
        FormatNowTime(referenceTime_, sizeof referenceTime_);
    return referenceTime_;
}

void CASN::EnsureVerifier()
{
    if (!verifier_)
        verifier_ = std::make_shared<Nimbre>();
}

int CASN::Fail(uint32_t code, const char *text)
{
    errorCode_ = code;
    errorText_ = text;
    return 0;
}

int CASN::DataError()
{
    return Fail(NO_DISPLAY_OR_BAD_DATA, "数据错误");
}

int CASN::TakeFailure(const CASN &other)
{
    if (other.errorCode_ == 0)
        return DataError();
    errorCode_ = other.errorCode_;
    errorText_ = other.errorText_;
    return 0;
}

int CASN::KeyFailure(uint32_t code, const std::string &text)
{
    const bool pin = code >= SKF_PIN_INCORRECT && code <= SKF_PIN_LENGTH;
    return Fail(code, pin ? "pin 不正确" : text.c_str());
}

int CASN::DecodeSm2Signature(unsigned char *blob, size_t capacity, const unsigned char *value, size_t valueLength)
{
    if (!blob || !value || capacity < SM2_SIGNATURE_BLOB_LENGTH || valueLength == 0)
        return 0;
    // SkipLeadingZeros drops the BIT STRING's unused-bits byte, and any further zeros, before the
    // SEQUENCE; bytes after the SEQUENCE fail without recording an error.
    DerCursor cursor(SkipLeadingZeros(Bytes(value, valueLength)));
    DerElement sequence;
    if (!cursor.Constructed(sequence))
        return DataError();
    if (!cursor.AtEnd())
        return 0;

    DerCursor numbers(sequence.content);
    unsigned char decoded[SM2_SIGNATURE_BLOB_LENGTH] = {};
    for (size_t half = 0; half < 2; ++half) {
        DerElement integer;
        if (!numbers.Primitive(integer))
            return DataError();
        const unsigned char *number = integer.content.data();
        size_t length = integer.content.size();

        bool skipped = false;
        // Zeros are stripped only down to 32 bytes. A 33-byte 00 8F.. becomes 32 bytes with
        // skipped set, and is accepted because its top bit is set; a 33-byte 00 7F.. is refused.
        while (length > kCoordinate && *number == 0) {
            ++number;
            --length;
            skipped = true;
        }
        // A positive number in at most 32 significant bytes: a 0x00 prefix
        // only before a top bit, and nothing above the 32 bytes that the
        // verifier reads, so no second encoding of one value is taken.
        if (length == 0 || length > kCoordinate || skipped != ((number[0] & 0x80) != 0))
            return 0;
        // Right-aligns each number in its 64-byte half: a 31-byte r lands at offset 33, and s
        // lands at 64 plus the same shift.
        std::memcpy(decoded + half * kBlobHalf + kBlobHalf - length, number, length);
    }
    std::memcpy(blob, decoded, sizeof decoded);
    return 1;
}

uint32_t CASN::Sm2Verify(const unsigned char *publicKeyBlob, const unsigned char *data, size_t dataLength,
                         const unsigned char *signatureBlob, const char *identifier, int identifierLength)
{
    if (!verifier_)
        return errorCode_ = NO_DEVICE_LIBRARY;
    // The verifier takes an unsigned length.
    if (dataLength > UINT_MAX)
        return errorCode_ = NO_DISPLAY_OR_BAD_DATA;

    // r || s: the low 32 bytes of each 64-byte field.
    unsigned char key[SM2_POINT_LENGTH];
    unsigned char signature[2 * kCoordinate];
    const unsigned char *keyArg = nullptr;
    const unsigned char *signatureArg = nullptr;
    if (publicKeyBlob) {
        Sm2PointFromBlob(publicKeyBlob, key);
        keyArg = key;
    }
    if (signatureBlob) {
        // r fills bytes 0 to 63 of the blob and s fills bytes 64 to 127, each right-aligned, so
        // their low halves start at 32 and 96.
        std::memcpy(signature, signatureBlob + 32, kCoordinate);
        std::memcpy(signature + kCoordinate, signatureBlob + 96, kCoordinate);
        signatureArg = signature;
    }
    errorCode_ = verifier_->VerifySign(data, static_cast<unsigned>(dataLength), keyArg, signatureArg,
                                       reinterpret_cast<const unsigned char *>(identifier), identifierLength);
    return errorCode_;
}

bool CASN::SignedPartVerifies(const unsigned char *publicKeyBlob, const unsigned char *signatureBlob)
{
    const std::string key = VerificationKey(signedPart_, signedPartLength_, signatureBlob, SM2_SIGNATURE_BLOB_LENGTH,
                                            publicKeyBlob, SM2_PUBLIC_KEY_BLOB_LENGTH);
    // The key holds the signed part, the signature and the public key, so a hit means this exact
    // triple passed before; failures are not remembered.
    if (AlreadyVerified(key))
        return true;
    if (Sm2Verify(publicKeyBlob, signedPart_, signedPartLength_, signatureBlob, SM2_DEFAULT_IDENTIFIER,
                  static_cast<int>(SM2_DEFAULT_IDENTIFIER_LENGTH)) != 0)
        return false;
    RememberVerified(key);
    return true;
}

} // namespace qel::seal
