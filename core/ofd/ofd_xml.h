/* Reading the XML parts of an OFD package. Element names keep their namespace
 * prefix ("ofd:Page") and are matched byte for byte; attribute names are
 * matched as written. Comments, directives, CDATA sections and
 * whitespace-only text are dropped. Inputs are bounded in size and depth. */
#ifndef QEL_OFD_XML_H
#define QEL_OFD_XML_H

#include <mupdf/fitz.h>

#ifdef __cplusplus
extern "C" {
#endif

enum
{
	OFD_XML_MAX_SIZE = 32 << 20,
	OFD_XML_MAX_DEPTH = 256,
};

typedef struct ofd_xml ofd_xml;

/* The root element of the XML in buf. Throws on XML that is malformed, has no
 * root element, is larger than OFD_XML_MAX_SIZE or nests deeper than
 * OFD_XML_MAX_DEPTH. */
ofd_xml *ofd_parse_xml(fz_context *ctx, fz_buffer *buf);

/* Frees the whole tree that item belongs to; null is allowed. */
void ofd_drop_xml(ofd_xml *item);

/* First child element, next sibling element: null when there is none. */
ofd_xml *ofd_xml_down(ofd_xml *item);
ofd_xml *ofd_xml_next(ofd_xml *item);

int ofd_xml_is(ofd_xml *item, const char *name);
const char *ofd_xml_name(ofd_xml *item);
const char *ofd_xml_att(ofd_xml *item, const char *name);

/* The first child's text when that child is text, else null. */
const char *ofd_xml_text(ofd_xml *item);

/* The first child element with that name, or null. */
ofd_xml *ofd_xml_find_down(ofd_xml *item, const char *name);

#ifdef __cplusplus
}
#endif

#endif
