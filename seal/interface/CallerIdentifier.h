// The caller identifier that InitTessraCtx asks of its hosts: the setting
// QEL_TESSRA_CALLER_ID, or the built-in value, which the build setting of the
// same name gives to the library and its hosts alike.
#ifndef QEL_SEAL_CALLER_IDENTIFIER_H
#define QEL_SEAL_CALLER_IDENTIFIER_H

#include <cstdlib>

namespace qel::seal {

inline constexpr char DEFAULT_CALLER_ID[] = QEL_TESSRA_DEFAULT_CALLER_ID;
inline constexpr char CALLER_ID_SETTING[] = "QEL_TESSRA_CALLER_ID";

// What a host passes to InitTessraCtx: the identifier the library expects.
inline const char *HostCallerId()
{
    const char *set = std::getenv(CALLER_ID_SETTING);
    return set && *set ? set : DEFAULT_CALLER_ID;
}
// The user PIN of the keys that HashTest signs with; no built-in value.
inline constexpr char SELF_TEST_PIN_SETTING[] = "QEL_TESSRA_SELF_TEST_PIN";

} // namespace qel::seal

#endif
