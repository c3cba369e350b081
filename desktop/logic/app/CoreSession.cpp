/*
 * Holds one core session from construction to destruction; Open passes the path to the core and
 * returns the page count the core then reports.
 */
#include "CoreSession.h"

#include "core/include/dllVelinM.h"

namespace qel::desktop {

CoreSession::CoreSession() : session_(dllVelinMInit()) {}

CoreSession::~CoreSession()
{
    if (session_) {
        dllVelinMClose(session_);
        dllVelinMExit(&session_);
    }
}

int CoreSession::Open(const std::filesystem::path &path)
{
    if (!session_)
        return -1;
    dllVelinMOpen(session_, path.c_str());
    return dllVelinMPageCount(session_);
}

} // namespace qel::desktop
