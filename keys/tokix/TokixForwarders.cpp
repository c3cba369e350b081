// Each forwarder resolves its entry by name at every call: nothing is cached,
// so a library is free to lack any entry.
#include <dlfcn.h>

#include "Tokix.h"

namespace {

template <typename Entry, typename... Args>
ULONG Forward(std::shared_ptr<void> library, const char *name, Args... args)
{
    if (!library)
        return TOKIX_NO_LIBRARY;
    void *entry = dlsym(library.get(), name);
    if (!entry)
        return TOKIX_NO_ENTRY;
    return reinterpret_cast<Entry>(entry)(args...);
}

} // namespace

#define TOKIX_UNPACK(...) __VA_OPT__(, ) __VA_ARGS__
#define TOKIX_FORWARD(name, params, args)                                                                              \
    ULONG Tokix::name params                                                                                           \
    {                                                                                                                  \
        return Forward<decltype(&::name)>(m_library, #name TOKIX_UNPACK args);                                         \
    }

QEL_SKF_FUNCTIONS(TOKIX_FORWARD)
