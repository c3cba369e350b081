// Texts read from keys and certificates (subjects, seal names, validity
// times): their bytes may be UTF-8 or GB18030 and may end inside a character
// where a fixed-size field cut them. JSON gets valid UTF-8.
#ifndef QEL_SERVICES_KEY_TEXTS_H
#define QEL_SERVICES_KEY_TEXTS_H

#include <string>
#include <string_view>

namespace qel::services {

// Valid UTF-8 for a JSON message.
std::string json_text(std::string_view bytes);

// The parts of a certificate subject ("cn=...,o=...,c=...") that a seal's
// holder is shown by, cut by bytes in the ANSI charset and given as UTF-8:
// seal code: the 13 bytes after the first "cn="; organisation code: the 18
// bytes after the first "o="; organisation name: from the 20th byte after
// that "o=" to the next ",", at most 255 bytes. Each is empty without its
// part (the name also when its part is shorter than 20 bytes).
struct SealSubjectParts {
	std::string seal_code; // "sealCode"
	std::string uscc;      // "uscc"
	std::string name;      // "name"
};
SealSubjectParts seal_subject_parts(std::string_view subject);

} // namespace qel::services

#endif
