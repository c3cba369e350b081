/*
 * Adds a seal entry only once its transparent picture file and icon exist and an icon slot is won;
 * it then inserts the entry at the list's front and tells the window. Removal and clearing forward
 * to the list and tell the window. Each failing step of Add removes the picture file it may have
 * written.
 */
#include "SealShelf.h"

#include "wire/Utf8Text.h"

#include <filesystem>
#include <system_error>

namespace qel::desktop {

SealShelf::SealShelf(SealImaging &imaging, std::optional<TempFolder> temp, SealWindowHost &window,
                     std::string warningCaption)
    : imaging_(imaging), temp_(std::move(temp)), window_(window), warningCaption_(std::move(warningCaption))
{
}

SealShelf::Added SealShelf::Add(std::shared_ptr<SealListItem> item)
{
    const std::string serial(wire::field_text(item->info.sn));
    // A serial already listed is refused before any file is touched, so its picture file and slot
    // stay as they are.
    if (list_.FindBySerial(serial))
        return Added::listed;
    if (!temp_)
        return Added::noFolder;
    const std::filesystem::path path = temp_->SealPicturePath(serial);
    std::error_code error;
    // The error is ignored: an existing folder is the usual case, and the write below decides.
    std::filesystem::create_directory(path.parent_path(), error);
    std::optional<SealIcon> icon;
    if (imaging_.WriteTransparentPng(item->picture, path))
        icon = imaging_.MakeIcon(path, kIconSize, kIconSize);
    if (!icon) {
        std::filesystem::remove(path, error);
        return Added::unusablePicture;
    }
    // The slot is taken only after the icon succeeded, so a bad picture never holds a slot. From
    // here on the serial keeps the slot, even after Remove.
    item->iconSlot = list_.IconSlotFor(serial);
    if (item->iconSlot < 0) {
        std::filesystem::remove(path, error);
        window_.Warn(warningCaption_, "电子印章已达" + std::to_string(SealList::kIconSlots) +
                                          "个，不能再添加此电子印章！\n(" + serial + ")");
        return Added::noSlot;
    }
    item->icon = std::move(*icon);
    item->picturePath = path;
    list_.InsertFront(item);
    // The entry is in the list before the window hears of it, so the window can already look it
    // up.
    window_.SealInserted(std::move(item));
    return Added::added;
}

void SealShelf::Remove(const std::string &serial)
{
    if (list_.Remove(serial))
        window_.SealRemoved(serial);
}

void SealShelf::Clear()
{
    list_.Clear();
    window_.SealsCleared();
}

} // namespace qel::desktop
