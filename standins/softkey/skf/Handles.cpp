/*
 * Keeps one process-wide table that maps each handle value to a shared pointer of one of four
 * object kinds. AddHandle stores an object under a fresh value. FindHandle checks that the value
 * is present and of the requested kind, then walks the object's parents up to its device.
 * CloseHandleOf marks the object closed and removes it. Children hold their parents by shared
 * pointer, so a parent object outlives its own handle, but once its open flag is cleared every
 * child becomes unusable.
 */
#include "Handles.h"

#include <map>
#include <variant>

namespace qel::softkey {

namespace {

using Object = std::variant<std::shared_ptr<Device>, std::shared_ptr<Application>, std::shared_ptr<Container>,
                            std::shared_ptr<Hash>>;

// Guarded by the library lock, as every use of a handle is.
std::map<uintptr_t, Object> &Table()
{
    static auto *table = new std::map<uintptr_t, Object>;
    return *table;
}

// Distinct values far from small integers, so a stray number is not a handle.
HANDLE NextHandle()
{
    // Each handle is 0x10 above the previous one: the first is 0x5C0010, the next 0x5C0020.
    static uintptr_t next = 0x5C0000;
    next += 0x10;
    return reinterpret_cast<HANDLE>(next);
}

ULONG Usable(const Device &device)
{
    if (!device.open)
        return SAR_INVALIDHANDLEERR;
    // A key that was pulled, or plugged in again under another plug id, makes the device and
    // everything opened from it report SAR_DEVICE_REMOVED.
    return device.key.PlugId() == device.plugId ? SAR_OK : SAR_DEVICE_REMOVED;
}

ULONG Usable(const Application &application)
{
    return application.open ? Usable(*application.device) : SAR_INVALIDHANDLEERR;
}

ULONG Usable(const Container &container)
{
    return container.open ? Usable(*container.application) : SAR_INVALIDHANDLEERR;
}

ULONG Usable(const Hash &hash)
{
    return hash.open ? Usable(*hash.device) : SAR_INVALIDHANDLEERR;
}

} // namespace

template <typename T>
HANDLE AddHandle(std::shared_ptr<T> object)
{
    HANDLE handle = NextHandle();
    Table().emplace(reinterpret_cast<uintptr_t>(handle), std::move(object));
    return handle;
}

template <typename T>
ULONG FindHandle(HANDLE handle, std::shared_ptr<T> &object)
{
    auto it = Table().find(reinterpret_cast<uintptr_t>(handle));
    if (it == Table().end() || !std::holds_alternative<std::shared_ptr<T>>(it->second))
        return SAR_INVALIDHANDLEERR;
    const std::shared_ptr<T> &found = std::get<std::shared_ptr<T>>(it->second);
    if (ULONG rv = Usable(*found); rv != SAR_OK)
        return rv;
    object = found;
    return SAR_OK;
}

template <typename T>
bool CloseHandleOf(HANDLE handle)
{
    auto it = Table().find(reinterpret_cast<uintptr_t>(handle));
    if (it == Table().end() || !std::holds_alternative<std::shared_ptr<T>>(it->second))
        return false;
    // The flag is cleared before the entry is removed, so objects still held by child handles see
    // the close.
    std::get<std::shared_ptr<T>>(it->second)->open = false;
    Table().erase(it);
    return true;
}

// Instantiates the three templates for each handle kind, since their definitions exist only in
// this file.
#define SOFTKEY_HANDLE_KIND(T)                                                                                         \
    template HANDLE AddHandle<T>(std::shared_ptr<T>);                                                                  \
    template ULONG FindHandle<T>(HANDLE, std::shared_ptr<T> &);                                                        \
    template bool CloseHandleOf<T>(HANDLE);
SOFTKEY_HANDLE_KIND(Device)
SOFTKEY_HANDLE_KIND(Application)
SOFTKEY_HANDLE_KIND(Container)
SOFTKEY_HANDLE_KIND(Hash)

} // namespace qel::softkey
