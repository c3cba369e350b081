// The container "SM2CONTAINER": the signing certificate and the SM2 signing key.
#include <cstring>

#include "standins/softkey/store/AtomicFile.h"
#include "Handles.h"
#include "SoftKey.h"
#include "Sm2.h"

using namespace qel::softkey;

namespace {

constexpr char kContainer[] = "SM2CONTAINER";
// This is the only input length SKF_ECCSignData accepts; the caller must hash Z and the message
// beforehand.
constexpr ULONG kDigestLength = 32;

} // namespace

extern "C" ULONG SKF_OpenContainer(HAPPLICATION hApplication, LPSTR szContainerName, HCONTAINER *phContainer)
{
    return Entry([&]() -> ULONG {
        std::shared_ptr<Application> application;
        if (ULONG rv = FindHandle(hApplication, application); rv != SAR_OK)
            return rv;
        // A wrong container name gives SAR_INVALIDPARAMERR rather than a not-found code.
        if (!szContainerName || !phContainer || std::strcmp(szContainerName, kContainer) != 0)
            return SAR_INVALIDPARAMERR;
        auto container = std::make_shared<Container>();
        // The container keeps its application alive and sees that application's login state, even
        // after the application handle is closed.
        container->application = application;
        *phContainer = AddHandle(std::move(container));
        return SAR_OK;
    });
}

extern "C" ULONG SKF_CloseContainer(HCONTAINER hContainer)
{
    return Entry([&] { return CloseHandleOf<Container>(hContainer) ? SAR_OK : SAR_INVALIDHANDLEERR; });
}

extern "C" ULONG SKF_ExportCertificate(HCONTAINER hContainer, BOOL bSignFlag, BYTE *pbCert, ULONG *pulCertLen)
{
    return Entry([&]() -> ULONG {
        std::shared_ptr<Container> container;
        if (ULONG rv = FindHandle(hContainer, container); rv != SAR_OK)
            return rv;
        // Only the signing certificate exists; asking for the other one gives SAR_CERTNOTFOUNTERR.
        if (!bSignFlag)
            return SAR_CERTNOTFOUNTERR;
        std::optional<Bytes> certificate = ReadWholeFile(container->application->device->key.Certificate());
        if (!certificate)
            return SAR_CERTNOTFOUNTERR;
        return CopyOut(certificate->data(), static_cast<ULONG>(certificate->size()), pbCert, pulCertLen);
    });
}

extern "C" ULONG SKF_ExportPublicKey(HCONTAINER hContainer, BOOL bSignFlag, BYTE *pbBlob, ULONG *pulBlobLen)
{
    return Entry([&]() -> ULONG {
        std::shared_ptr<Container> container;
        if (ULONG rv = FindHandle(hContainer, container); rv != SAR_OK)
            return rv;
        // Only the signing key pair exists; asking for the other one gives SAR_KEYNOTFOUNTERR.
        if (!bSignFlag)
            return SAR_KEYNOTFOUNTERR;
        uint8_t point[65];
        ECCPUBLICKEYBLOB blob;
        if (!ReadPublicPoint(container->application->device->key, point) || !PointBlob(point, blob))
            return SAR_KEYNOTFOUNTERR;
        return CopyOut(&blob, sizeof blob, pbBlob, pulBlobLen);
    });
}

// Signs the given digest e as it is: the caller hashed Z and the message.
extern "C" ULONG SKF_ECCSignData(HCONTAINER hContainer, BYTE *pbData, ULONG ulDataLen, PECCSIGNATUREBLOB pSignature)
{
    return Entry([&]() -> ULONG {
        std::shared_ptr<Container> container;
        if (ULONG rv = FindHandle(hContainer, container); rv != SAR_OK)
            return rv;
        if (!pbData || !pSignature)
            return SAR_INVALIDPARAMERR;
        if (ulDataLen != kDigestLength)
            return SAR_INDATALENERR;
        Application &application = *container->application;
        // Signing needs a successful SKF_VerifyPIN on the container's application, because that
        // call sets master.
        if (!application.master)
            return SAR_USER_NOT_LOGGED_IN;
        // The key is read once per login and cached. A later SKF_VerifyPIN clears the cache.
        if (!application.signingKey)
            application.signingKey =
                ReadSigningKey(application.device->key, *application.master, application.device->plugId);
        if (!application.signingKey)
            return SAR_KEYNOTFOUNTERR;
        // A signing failure maps to SAR_FAIL, which is distinct from the missing-key case above.
        return SignDigest(application.signingKey.get(), pbData, *pSignature) ? SAR_OK : SAR_FAIL;
    });
}
