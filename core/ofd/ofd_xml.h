/* Reading the XML parts of an OFD package. Elements are matched by
 * namespace and local name, whatever prefix they were written with: the
 * OFD namespace bound to "ofd", to another prefix or as the default reads
 * alike, and an element of another namespace is no OFD element whatever
 * its prefix. Attribute names are matched as written. A CDATA section is text as it stands. Comments,
 * processing instructions, the document type declaration and whitespace-only
 * text are dropped; only the five predefined entities and character
 * references are known.
 *
 * Every limit is enforced while the text is read, so a hostile part is
 * refused after at most the work and memory its limits allow, never after
 * the whole tree is built. */
#ifndef QEL_OFD_XML_H
#define QEL_OFD_XML_H

#include <mupdf/fitz.h>

#ifdef __cplusplus
extern "C" {
#endif

enum
{
	/* One part: its text, nesting, elements, attributes of one element, and
	 * the bytes of its tree (elements, attributes and texts together). */
	OFD_XML_MAX_SIZE = 32 << 20,
	OFD_XML_MAX_DEPTH = 256,
	OFD_XML_MAX_ELEMENTS = 1 << 20,
	OFD_XML_MAX_ATTRIBUTES = 256,
	OFD_XML_MAX_TREE = 64 << 20,
	/* One budget (a document): the bytes of all its trees held at once, and
	 * the elements and text bytes parsed since the budget was last reset. */
	OFD_XML_MAX_HELD = 128 << 20,
	OFD_XML_MAX_PARSED_ELEMENTS = 2 << 20,
	OFD_XML_MAX_PARSED_SIZE = 128 << 20,
};

/* What the parts of one document may take together. Trees charge their
 * bytes to held until they are dropped, so the budget must outlive every
 * tree parsed against it; parsed_* only grow until the owner resets them
 * where one piece of work (an open, a page) begins. */
typedef struct ofd_xml_budget
{
	size_t held;
	size_t parsed_elements;
	size_t parsed_size;
} ofd_xml_budget;

typedef struct ofd_xml ofd_xml;

/* The namespace of OFD elements. */
extern const char ofd_namespace[];

/* 1 when a name written with prefix (length bytes; none for 0) is in the
 * OFD namespace, uri being the prefix's binding in scope, or null when it
 * has none. The prefix "ofd" left unbound stands for the OFD namespace, as
 * packages written without the declaration mean it. */
int ofd_prefix_is_ofd(const char *prefix, size_t length, const char *uri);

/* A new piece of work begins: what was parsed before no longer counts. */
void ofd_xml_budget_restart(ofd_xml_budget *budget);

/* Throws unless budget (may be null) can still take a part: once a piece of
 * work has parsed its fill, later parts are refused before they are read. */
void ofd_xml_check_budget(fz_context *ctx, const ofd_xml_budget *budget);

/* The root element of the XML in buf, charged to budget (may be null). The
 * text ends at the first NUL byte. Throws FZ_ERROR_SYNTAX on XML that is
 * malformed or has no root element, and on a part or budget beyond its
 * limits; FZ_ERROR_MEMORY when memory runs out. */
ofd_xml *ofd_parse_xml(fz_context *ctx, fz_buffer *buf, ofd_xml_budget *budget);

/* Frees the tree of a root that ofd_parse_xml gave and gives its bytes back
 * to its budget; null is allowed. */
void ofd_drop_xml(ofd_xml *root);

/* First child element, next sibling element: null when there is none. */
ofd_xml *ofd_xml_down(ofd_xml *item);
ofd_xml *ofd_xml_next(ofd_xml *item);

/* name is "ofd:" and a local name: 1 when item is that element of the OFD
 * namespace. Every match of an element name goes through here. */
int ofd_xml_is(ofd_xml *item, const char *name);

/* 1 when a reader that matches the prefix "ofd" would read the tree of
 * root otherwise: an "ofd:" element of another namespace, or OFD elements
 * written without "ofd:" beside ones written with it. */
int ofd_xml_read_two_ways(ofd_xml *root);

/* The name as written, prefix included. */
const char *ofd_xml_name(ofd_xml *item);
const char *ofd_xml_att(ofd_xml *item, const char *name);

/* The value of the element's attribute at a 0-based index, its name in
 * *name; null beyond the last. */
const char *ofd_xml_att_at(ofd_xml *item, int index, const char **name);

/* The element's first text that is not only whitespace, when it comes
 * before the element's first child element; else null. Text and CDATA
 * sections next to each other are one text ("a<![CDATA[<b>]]>c" gives
 * "a<b>c"); other markup ends a text: "a<!--c-->b" gives "a". */
const char *ofd_xml_text(ofd_xml *item);

/* The first child element with that name, or null. */
ofd_xml *ofd_xml_find_down(ofd_xml *item, const char *name);

#ifdef __cplusplus
}
#endif

#endif
