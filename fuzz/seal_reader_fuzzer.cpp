// libFuzzer target: feeds arbitrary bytes to the certificate, seal and seal
// signature readers; the first byte chooses which. Chain checks look in a
// folder without trust files, so only the structures are explored. Any read
// past the input is reported by AddressSanitizer.
#include "seal/cert/CASNCertificate.h"
#include "seal/cert/TrustFolder.h"
#include "seal/seal/CASNESeal.h"
#include "seal/signature/CASNSignature.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

constexpr const char *kNow = "20240615120000Z";

// A failure without a code is a fault; so is a success with one.
void ExpectConsistent(int ok, uint32_t code)
{
    if ((ok == 1) != (code == 0))
        std::abort();
}

void Certificate(const unsigned char *data, size_t size)
{
    qel::seal::CASNCertificate cert(data, size, qel::seal::CASNCertificate::Role::Signer,
                                    qel::seal::CASNCertificate::Level::EndEntity);
    ExpectConsistent(cert.Verify(kNow), cert.ErrorCode());
    CertInfo info{};
    qel::seal::CASNCertificate fill(data, size, qel::seal::CASNCertificate::Role::Signer,
                                    qel::seal::CASNCertificate::Level::EndEntity);
    if (!fill.FillCertInfo(info) && fill.ErrorCode() == 0)
        std::abort();
}

void Seal(const unsigned char *data, size_t size)
{
    qel::seal::CASNESeal seal(data, size);
    const int ok = seal.Verify(true, kNow);
    ExpectConsistent(ok, seal.ErrorCode());
    if (ok) {
        qel::seal::SealPictureRef picture;
        seal.GetPicture(picture);
        seal.MatchCertInList(qel::seal::Bytes(data, size));
    }
}

void Signature(const unsigned char *data, size_t size)
{
    unsigned char digest[32] = {};
    qel::seal::CASNSignature full(data, size, true);
    ExpectConsistent(full.VerifyHash(digest, sizeof digest), full.ErrorCode());

    qel::seal::CASNSignature readers(data, size, true);
    if (readers.VerifySealAndSigner(true)) {
        SealInfo info{0, 0, nullptr};
        readers.CopySealInfo(&info);
        SealPicture picture{};
        if (readers.CopySealPicture(&picture)) {
            auto pixels = std::make_unique<unsigned char[]>(picture.length);
            picture.data = pixels.get();
            readers.CopySealPicture(&picture);
        }
    }
    CertInfo cert{};
    readers.ReadCertWithoutVerify(cert);
    const char *time = nullptr;
    qel::seal::Bytes signedDigest, sealBytes;
    if (readers.ReadFieldsWithoutVerify(time, signedDigest, sealBytes)) {
        qel::seal::CASNESeal parsed(sealBytes.data(), sealBytes.size());
        qel::seal::SealPictureRef picture;
        if (parsed.Parse())
            parsed.GetPicture(picture);
    }
    unsigned char form = 0;
    readers.ReadVersion(form);
    unsigned length = 0;
    if (readers.CopyTimeStamp(nullptr, length) && length > 0) {
        auto stamp = std::make_unique<unsigned char[]>(length);
        readers.CopyTimeStamp(stamp.get(), length);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qel::seal::SetTrustFolder("/nonexistent/qel-fuzz-trust");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    // An exact-size copy of the rest, so that reading past it is caught.
    const size_t n = size - 1;
    auto bytes = std::make_unique<unsigned char[]>(n ? n : 1);
    std::memcpy(bytes.get(), data + 1, n);
    switch (data[0] % 3) {
    case 0:
        Certificate(bytes.get(), n);
        break;
    case 1:
        Seal(bytes.get(), n);
        break;
    default:
        Signature(bytes.get(), n);
        break;
    }
    return 0;
}
