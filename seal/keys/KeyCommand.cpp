#include "KeyCommand.h"

namespace seal {

template class HWUKeyCmd<Tokix>;

} // namespace seal
