// The caller identifier that InitTessraCtx asks of its hosts: the setting
// QEL_TESSRA_CALLER_ID, or this built-in value when the setting is unset.
#ifndef QEL_SEAL_CALLER_IDENTIFIER_H
#define QEL_SEAL_CALLER_IDENTIFIER_H

namespace seal {

inline constexpr char DEFAULT_CALLER_ID[] = "5C1E2A7B-93D4-4F0E-8B6A-2D71C94E03F8";
inline constexpr char CALLER_ID_SETTING[] = "QEL_TESSRA_CALLER_ID";
// The user PIN of the keys that HashTest signs with; no built-in value.
inline constexpr char SELF_TEST_PIN_SETTING[] = "QEL_TESSRA_SELF_TEST_PIN";

} // namespace seal

#endif
