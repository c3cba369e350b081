/* Text conversion between the process's "ANSI" charset and UTF-8 / UTF-16.
 * ANSI is UTF-8 unless the setting QEL_ANSI_CHARSET (environment) names
 * another iconv charset, such as GB18030. Every result is a malloc'd,
 * NUL-terminated copy the caller frees; null means the input was null or
 * not valid text in its charset. */
#ifndef QEL_TEXTCONV_H
#define QEL_TEXTCONV_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

const char *ansi_charset(void);

char *ansi_to_utf8(const char *text);
char *utf8_to_ansi(const char *text);

/* UTF-16 bytes: big-endian after FE FF, little-endian after FF FE or without
 * a mark; the mark is dropped. */
char *utf16_to_ansi(const unsigned char *bytes, size_t length);
char *utf16_to_utf8(const unsigned char *bytes, size_t length);

/* A PDF text string: UTF-16 when it starts with a byte-order mark, otherwise
 * the bytes as they are. */
char *text_string_to_ansi(const unsigned char *bytes, size_t length);
char *text_string_to_utf8(const unsigned char *bytes, size_t length);

#ifdef __cplusplus
}
#endif

#endif
