// The seals a client lists for its keys: each one's picture written with
// white made transparent into the temporary folder, its icon and icon slot,
// and the window's seal pane told of every change.
#ifndef QEL_DESKTOP_SEAL_SHELF_H
#define QEL_DESKTOP_SEAL_SHELF_H

#include "SealImaging.h"
#include "SealList.h"
#include "SealWindowHost.h"
#include "desktop/logic/app/TempFolder.h"

#include <memory>
#include <optional>
#include <string>

namespace qel::desktop {

class SealShelf {
public:
    static constexpr int kIconSize = 96;

    enum class Added {
        added,
        listed,          // its serial is listed already
        noFolder,        // no temporary folder for its picture
        unusablePicture, // no picture file or no icon of it
        noSlot,          // every icon slot is held by another serial (told with the caption)
    };

    SealShelf(SealImaging &imaging, std::optional<TempFolder> temp, SealWindowHost &window, std::string warningCaption);

    Added Add(std::shared_ptr<SealListItem> item);
    void Remove(const std::string &serial);
    void Clear();

    SealList &List() { return list_; }
    const SealList &List() const { return list_; }

private:
    SealImaging &imaging_;
    std::optional<TempFolder> temp_;
    SealWindowHost &window_;
    std::string warningCaption_;
    SealList list_;
};

} // namespace qel::desktop

#endif
