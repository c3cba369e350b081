// Half-width to full-width forms of the printable ASCII characters, as the
// text annotations, the time stamp and the keywords of signing jobs use them:
// the blank becomes U+3000, 0x21-0x7E become U+FF01-U+FF5E.
#ifndef QEL_DESKTOP_FULL_WIDTH_H
#define QEL_DESKTOP_FULL_WIDTH_H

#include <string>
#include <string_view>

namespace qel::desktop {

// The full-width form of c, or 0 when c has none.
char32_t ToFullWidth(char32_t c);

// UTF-8 text with every character that has a full-width form replaced by
// it; all other bytes are copied unchanged.
std::string FullWidthText(std::string_view text);

// The form in which keywords are compared with page text: blanks dropped,
// then FullWidthText.
std::string KeywordForm(std::string_view text);

} // namespace qel::desktop

#endif
