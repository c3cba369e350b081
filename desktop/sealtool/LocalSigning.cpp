/*
 * Fills the signing adapter of LocalSigner so the document cores sign through the seal library and
 * find seals through findSeal. The latest failed signing or lookup is recorded in failure and
 * failureDetail. It also copies a stored OFD signature's seal picture into a malloc'd buffer for
 * the viewer.
 */
#include "LocalSigning.h"

#include "LocalSealKeys.h"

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
    // The library's default answers are installed first; sign and the key lookup below then
    // replace theirs.
    qel::signing::answer_from_seal_library(adapter);
    adapter.sign = [this](const qel::signing::SignRequest &request) {
        auto made = qel::signing::seal_library_signature(request.serial, request.digest, request.text);
        // Each signing clears the previous cause, so a success does not keep an earlier failure.
        failure.reset();
        if (!made) {
            failureDetail = LocalKeyFailure(request.serial);
            failure = SealFailureOf(failureDetail.code, failureDetail.triesLeft);
        }
        return made;
    };
    // A seal no longer listed is on a key that was pulled: the save that was
    // to sign with it says so.
    AnswerKeysFromSeals(adapter, [this](std::string_view serial) -> const KeySealInfo * {
        // With no findSeal set, every lookup fails as keyGone.
        const KeySealInfo *seal = findSeal ? findSeal(serial) : nullptr;
        if (!seal) {
            failure = SealFailure::keyGone;
            // A pulled key has no library code or tries to report.
            failureDetail = {};
        }
        return seal;
    });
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
    // The length starts as the buffer's capacity; after the call a non-positive length counts as
    // no picture.
    picture.length = kOfdSealPictureCapacity;
    picture.data = buffer;
    if (!VerifyCertInSignatureIgnoreIssurer(Bytes(value), length, 1, &record, &info, &picture) || picture.length <= 0) {
        // The buffer is freed and the outputs stay null and 0, so nothing is handed out.
        std::free(buffer);
        return -1;
    }
    *seal_type = strncasecmp(picture.type, "ofd", sizeof picture.type) == 0 ? 0 : 1;
    *seal = buffer;
    *seal_length = picture.length;
    return 0;
}

} // namespace qel::desktop
