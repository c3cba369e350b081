// What a client of key seals asks of its window: messages, the PIN dialogs,
// the progress element and the seal pane.
#ifndef QEL_DESKTOP_SEAL_WINDOW_HOST_H
#define QEL_DESKTOP_SEAL_WINDOW_HOST_H

#include "SealKeys.h"
#include "SealList.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qel::desktop {

class SealWindowHost {
public:
    virtual ~SealWindowHost() = default;

    virtual void Warn(const std::string &caption, const std::string &text) = 0;
    // The PIN dialog: the unlocked seal, or nothing when cancelled.
    virtual std::optional<UnlockedSeal> AskUnlock(SealKeys &keys, const std::string &serial,
                                                  const std::string &caption) = 0;
    virtual void AskPinChange(SealKeys &keys, const std::string &serial, const std::string &caption) = 0;
    virtual void ShowProgress(bool show) = 0;
    virtual void ToggleSealPane() = 0;
    // The seal list changed: an entry at the top, the entry of a serial
    // gone, every entry gone.
    virtual void SealInserted(std::shared_ptr<const SealListItem> item) = 0;
    virtual void SealRemoved(const std::string &serial) = 0;
    virtual void SealsCleared() = 0;
    // The keys whose PIN prompt was dismissed, offered for another prompt
    // (the client's UnlockAgain); none: nothing offered.
    virtual void OfferLockedKeys(const std::vector<std::string> &serials) = 0;
};

// Marks work that runs a dialog's event loop, in which the key timer keeps
// ticking: those ticks wait instead of stacking dialogs.
class ModalWork {
public:
    explicit ModalWork(bool &flag) : flag_(flag) { flag_ = true; }
    ~ModalWork() { flag_ = false; }
    ModalWork(const ModalWork &) = delete;
    ModalWork &operator=(const ModalWork &) = delete;

private:
    bool &flag_;
};

} // namespace qel::desktop

#endif
