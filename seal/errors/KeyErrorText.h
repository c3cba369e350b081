// Chinese diagnostic texts (UTF-8) for the codes that the key commands meet.
#ifndef QEL_SEAL_KEY_ERROR_TEXT_H
#define QEL_SEAL_KEY_ERROR_TEXT_H

#include <cstdint>

namespace qel::seal {

// The text for code; "未知错误" for every code without one of its own.
const char *KeyErrorText(uint32_t code);

} // namespace qel::seal

#endif
