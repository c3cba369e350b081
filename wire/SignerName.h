// How a person is told who made a signature: the names in the subject text
// of the signer's certificate ("cn=..,o=..,c=..", as the seal library
// writes it), without the codes that seal certificates put in front of them.
#ifndef QEL_WIRE_SIGNER_NAME_H
#define QEL_WIRE_SIGNER_NAME_H

#include <string>
#include <string_view>

namespace qel::wire {

// "Signer (Organisation)" from the cn and o parts; a cn that starts with a
// 13-digit seal code and an o that starts with an 18-character organisation
// code ([0-9A-Z]) lose them when a name follows. One part alone when the
// other is missing or says the same; the whole subject when it has neither.
std::string signer_name(std::string_view subject);

} // namespace qel::wire

#endif
