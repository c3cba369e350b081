// Names of the signature fields the view signs: "sf_<n>-<time>" for a seal,
// the annotation prefixes for annotations signed with the certificate, and
// "<name>_<k>" for slice k of a seal across pages.
#ifndef QEL_DESKTOP_SEAL_FIELD_NAMES_H
#define QEL_DESKTOP_SEAL_FIELD_NAMES_H

#include <ctime>
#include <string>
#include <string_view>

namespace qel::desktop {

enum class FieldKind { seal, textAnnotation, timeStamp, imageAnnotation };

// Local time as "%Y%m%d%H%M%S".
std::string FormatTimeStamp(std::time_t time);

// number: the document's signature count before this signature, plus 1.
std::string FieldName(FieldKind kind, int number, std::string_view stamp);

std::string SliceFieldName(std::string_view seal_name, int slice);

} // namespace qel::desktop

#endif
