/* The document handle of dllVelinM and what its exports share: texts
 * arrive and leave in ANSI, pages are 1-based; the core below speaks UTF-8
 * and 0-based pages (core_document.h). */
#ifndef QEL_CORE_SESSION_H
#define QEL_CORE_SESSION_H

#include "core/document/core_ansi.h"

#ifdef __cplusplus
extern "C" {
#endif

struct core_session
{
	core_document doc;
};

/* The open document of a handle, or null without a handle or document. */
core_document *session_document(struct core_session *session);

#ifdef __cplusplus
}
#endif

#endif
