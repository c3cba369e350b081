/* The document handle of dllVelinM and what its exports share: texts
 * arrive and leave in ANSI, pages are 1-based; the core below speaks UTF-8
 * and 0-based pages (core_document.h). */
#ifndef QEL_CORE_SESSION_H
#define QEL_CORE_SESSION_H

#include "core_document.h"

#ifdef __cplusplus
extern "C" {
#endif

struct core_session
{
	core_document doc;
};

/* The open document of a handle, or null without a handle or document. */
core_document *session_document(struct core_session *session);

/* An ANSI argument in UTF-8, malloc'd: a null argument is the empty text;
 * null when it cannot be converted. */
char *utf8_argument(const char *ansi);

/* A UTF-8 text of a record converted to ANSI in place, cut to the field;
 * a text that cannot be converted, or has no end in the field, stays as it
 * is. */
void ansi_record_text(char *field, size_t size);

/* The names of count records, the first at name and each stride bytes
 * after the one before, converted as ansi_record_text does; count. */
int ansi_record_names(char *name, size_t stride, size_t size, int count);

/* The texts the core converts (cn, reason) in ANSI where the core wrote
 * them: where they differ from the record as it was before the call. */
void ansi_written_texts(verify_result *texts, const verify_result *before);

#ifdef __cplusplus
}
#endif

#endif
