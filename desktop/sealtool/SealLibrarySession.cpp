/*
 * Queues key events from the library's callback under a mutex and hands them to the window thread
 * one at a time. Open registers the callback with this as its user data, which is why copying is
 * deleted.
 */
#include "SealLibrarySession.h"

#include "seal/interface/Tessra2.h"
#include "seal/interface/CallerIdentifier.h"

namespace qel::desktop {

SealLibrarySession::~SealLibrarySession()
{
    Close();
}

bool SealLibrarySession::Open()
{
    if (open_)
        return false;
    // A second Open returns false without starting the library again.
    open_ = InitTessraCtx(&SealLibrarySession::OnSealLibraryEvent, seal::HostCallerId(), this) == 1;
    return open_;
}

void SealLibrarySession::Close()
{
    if (open_)
        DeInitTessraCtx();
    open_ = false;
    // The queue is cleared after the library stops, so events reported just before the stop are
    // dropped too.
    std::lock_guard guard(lock_);
    events_.clear();
}

std::optional<KeyEvent> SealLibrarySession::Take()
{
    std::lock_guard guard(lock_);
    if (events_.empty())
        return std::nullopt;
    KeyEvent event = events_.front();
    events_.pop_front();
    return event;
}

bool SealLibrarySession::Pending()
{
    std::lock_guard guard(lock_);
    return !events_.empty();
}

void SealLibrarySession::OnSealLibraryEvent(CertInfo *record, int event, void *user)
{
    auto *self = static_cast<SealLibrarySession *>(user);
    if (!self || !record)
        return;
    std::lock_guard guard(self->lock_);
    // The record is copied into the queue; any nonzero event counts as a plugged key.
    self->events_.push_back(KeyEvent{*record, event != 0});
}

} // namespace qel::desktop
