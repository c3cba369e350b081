// The seal tool's main window without its widgets: the seal library session
// opened by the start-up timer, key events taken one per tick of the key
// timer (a PIN dialog for a plugged key whose certificate is valid, the seal
// item gone with its key), the seal list with its pictures and icons, and
// the silent update check on idle ticks. Runs on the window thread; what it
// needs of the window it asks through SealWindowHost.
#ifndef QEL_DESKTOP_LOCAL_SEAL_CLIENT_H
#define QEL_DESKTOP_LOCAL_SEAL_CLIENT_H

#include "LocalSigning.h"
#include "desktop/logic/seals/LockedKeys.h"
#include "SealLibrarySession.h"
#include "desktop/logic/seals/SealShelf.h"
#include "desktop/logic/seals/SealWindowHost.h"
#include "UpdateCheck.h"

#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace qel::desktop {

class LocalSealClient {
public:
    struct Parts {
        SealLibrarySession &session;
        SealKeys &keys;
        SealImaging &imaging;
        std::optional<TempFolder> temp; // seal pictures
        SealWindowHost &window;
        UpdateCheck *updates = nullptr;        // checked silently on idle ticks
        std::function<std::time_t()> now = {}; // default: the system clock
    };

    explicit LocalSealClient(Parts parts);

    // The first run opens the seal library session (the keys present are
    // queued); later runs show or hide the seal pane. Either says so when
    // no key is there at all, rather than showing nothing.
    void OnShowSeals();
    // One tick of the key timer: one queued key event, else the idle update
    // check. Ticks that arrive while a dialog of the tool is open wait.
    void Tick();
    // A key plugged in: its seal unlocked into the list when its
    // certificate is valid now.
    void OnKeySealEvent(const CertInfo &record);
    // The PIN dialog again for a plugged key whose prompt was dismissed.
    void UnlockAgain(const std::string &serial);
    // The PIN dialog that changes the key's PIN.
    void ChangePin(const std::string &serial);
    // Lists the seal: false when its serial is listed already, its picture
    // gives no icon (reported) or no icon slot is left (reported).
    bool AddLocalSeal(std::shared_ptr<SealListItem> item);
    void RemoveLocalSeal(const std::string &serial) { shelf_.Remove(serial); }

    // The window closes: the session ends and the seals go.
    void Shutdown();

    const SealList &Seals() const { return shelf_.List(); }
    // The signing callbacks' user data: slots 6 and 7 read the seal list.
    LocalSigner &Signer() { return signer_; }

private:
    void OfferLocked();
    // The session runs and no key came: none is listed, waits for its PIN
    // or is queued.
    bool NoKeySeen();

    SealLibrarySession &session_;
    SealKeys &keys_;
    SealWindowHost &window_;
    UpdateCheck *updates_;
    std::function<std::time_t()> now_;
    SealShelf shelf_;
    LockedKeys<CertInfo> locked_;
    LocalSigner signer_;
    bool started_ = false;
    bool inModalWork_ = false;
};

} // namespace qel::desktop

#endif
