#include "LocalSigning.h"

#include "seal/interface/Tessra2.h"
#include "signing/SealLibrarySigning.h"
#include "desktop/logic/seals/SealSigner.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace qel::desktop {

namespace {

const char *Bytes(const unsigned char *bytes)
{
    return reinterpret_cast<const char *>(bytes);
}

} // namespace

LocalSigner::LocalSigner()
{
    qel::signing::answer_from_seal_library(adapter);
    AnswerKeysFromSeals(adapter, [this](std::string_view serial) { return findSeal ? findSeal(serial) : nullptr; });
}

signer_params LocalSignerParams(LocalSigner &signer, std::string_view serial)
{
    return qel::signing::signer_params_for(signer.adapter, serial);
}

int OnOFDGetSignatureImageLocal(fz_context *, const unsigned char *value, int length, int *seal_type,
                                unsigned char **seal, int *seal_length)
{
    if (!seal_type || !seal || !seal_length)
        return 0;
    *seal = nullptr;
    *seal_length = 0;
    auto *buffer = static_cast<unsigned char *>(std::malloc(kOfdSealPictureCapacity));
    if (!buffer)
        return -1;
    CertInfo record{};
    char name[1024];
    SealInfo info{0, sizeof name, name};
    SealPicture picture{};
    picture.length = kOfdSealPictureCapacity;
    picture.data = buffer;
    if (!VerifyCertInSignatureIgnoreIssurer(Bytes(value), length, 1, &record, &info, &picture) ||
        picture.length <= 0) {
        std::free(buffer);
        return -1;
    }
    *seal_type = strncasecmp(picture.type, "ofd", sizeof picture.type) == 0 ? 0 : 1;
    *seal = buffer;
    *seal_length = picture.length;
    return 0;
}

} // namespace qel::desktop
