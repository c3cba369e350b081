// The key commands over the shared device libraries of Tokix.
#ifndef QEL_SEAL_KEY_COMMAND_H
#define QEL_SEAL_KEY_COMMAND_H

#include "HWUKeyCmd.h"
#include "Tokix.h"

namespace seal {

extern template class HWUKeyCmd<Tokix>;
using KeyCommand = HWUKeyCmd<Tokix>;

} // namespace seal

#endif
