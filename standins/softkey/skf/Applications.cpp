// The key's one application "SM2", its user PIN, and closing handles.
#include <cstring>

#include "Handles.h"
#include "standins/softkey/store/PinRecord.h"
#include "SoftKey.h"

using namespace qel::softkey;

namespace {

// This is the only application name SKF_OpenApplication accepts; any other gives
// SAR_APPLICATION_NOT_EXISTS.
constexpr char kApplication[] = "SM2";

// Null arguments are reported before a wrong PIN type.
ULONG CheckPinArguments(ULONG ulPINType, LPSTR pin, ULONG *pulRetryCount)
{
    if (!pin || !pulRetryCount)
        return SAR_INVALIDPARAMERR;
    return ulPINType == USER_TYPE ? SAR_OK : SAR_USER_TYPE_INVALID;
}

} // namespace

extern "C" ULONG SKF_OpenApplication(DEVHANDLE hDev, LPSTR szAppName, HAPPLICATION *phApplication)
{
    return Entry([&]() -> ULONG {
        std::shared_ptr<Device> device;
        // The handle is looked up first, so a bad handle is reported ahead of bad arguments.
        if (ULONG rv = FindHandle(hDev, device); rv != SAR_OK)
            return rv;
        if (!szAppName || !phApplication)
            return SAR_INVALIDPARAMERR;
        if (std::strcmp(szAppName, kApplication) != 0)
            return SAR_APPLICATION_NOT_EXISTS;
        // Each open makes a new Application sharing the device, so login state (master,
        // signingKey) belongs to this handle alone.
        auto application = std::make_shared<Application>();
        application->device = device;
        *phApplication = AddHandle(std::move(application));
        return SAR_OK;
    });
}

extern "C" ULONG SKF_VerifyPIN(HAPPLICATION hApplication, ULONG ulPINType, LPSTR szPIN, ULONG *pulRetryCount)
{
    return Entry([&]() -> ULONG {
        std::shared_ptr<Application> application;
        if (ULONG rv = FindHandle(hApplication, application); rv != SAR_OK)
            return rv;
        if (ULONG rv = CheckPinArguments(ulPINType, szPIN, pulRetryCount); rv != SAR_OK)
            return rv;
        auto master = std::make_shared<SecretKey>();
        // VerifyPin fills master only for this attempt. It is kept only on SAR_OK, so a failed
        // attempt also logs out an earlier login.
        ULONG rv = VerifyPin(application->device->key, application->device->plugId, szPIN, pulRetryCount, *master);
        application->master = rv == SAR_OK ? std::move(master) : nullptr;
        // The cached signing key is dropped so that SKF_ECCSignData reads it again under the new
        // master.
        application->signingKey = nullptr;
        return rv;
    });
}

extern "C" ULONG SKF_GetPINInfo(HAPPLICATION hApplication, ULONG ulPINType, ULONG *pulMaxRetryCount,
                                ULONG *pulRemainRetryCount, BOOL *pbDefaultPin)
{
    return Entry([&]() -> ULONG {
        std::shared_ptr<Application> application;
        if (ULONG rv = FindHandle(hApplication, application); rv != SAR_OK)
            return rv;
        if (!pulMaxRetryCount || !pulRemainRetryCount || !pbDefaultPin)
            return SAR_INVALIDPARAMERR;
        if (ulPINType != USER_TYPE)
            return SAR_USER_TYPE_INVALID;
        *pbDefaultPin = FALSE;
        return PinInfo(application->device->key, pulMaxRetryCount, pulRemainRetryCount);
    });
}

extern "C" ULONG SKF_ChangePIN(HAPPLICATION hApplication, ULONG ulPINType, LPSTR szOldPin, LPSTR szNewPin,
                               ULONG *pulRetryCount)
{
    return Entry([&]() -> ULONG {
        std::shared_ptr<Application> application;
        if (ULONG rv = FindHandle(hApplication, application); rv != SAR_OK)
            return rv;
        if (ULONG rv = CheckPinArguments(ulPINType, szOldPin, pulRetryCount); rv != SAR_OK)
            return rv;
        if (!szNewPin)
            return SAR_INVALIDPARAMERR;
        // This handle's master and signingKey are left as they were.
        return ChangePin(application->device->key, szOldPin, szNewPin, pulRetryCount);
    });
}

// Closes an application, container or hash handle, also after its key was pulled.
extern "C" ULONG SKF_CloseHandle(HANDLE hHandle)
{
    return Entry([&] {
        // The handle types are tried in order, and the first one that closes stops the search.
        bool closed =
            CloseHandleOf<Application>(hHandle) || CloseHandleOf<Container>(hHandle) || CloseHandleOf<Hash>(hHandle);
        return closed ? SAR_OK : SAR_INVALIDHANDLEERR;
    });
}
