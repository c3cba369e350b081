// Numbers typed or passed as text, read the way the C runtime's atoi reads
// them, but without its overflow.
#ifndef QEL_DESKTOP_LEADING_NUMBER_H
#define QEL_DESKTOP_LEADING_NUMBER_H

#include <string_view>

namespace qel::desktop {

// The decimal number at the start of text after leading blanks, with an
// optional sign; 0 when none starts there. Clamped to the int range.
int LeadingNumber(std::string_view text);

} // namespace qel::desktop

#endif
