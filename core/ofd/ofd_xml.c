#include "ofd_xml.h"

#include <mxml.h>
#include <string.h>

#define NODE(item) ((mxml_node_t *)(item))

typedef struct
{
	int depth;
	int max_depth;
} parse_state;

static int is_blank(const char *text)
{
	for (; *text; text++)
		if (!strchr(" \t\r\n", *text))
			return 0;
	return 1;
}

/* Nodes that are not retained here are deleted by Mini-XML, so comments,
 * directives, CDATA and blank text never reach the tree. */
static void keep_node(mxml_node_t *node, mxml_sax_event_t event, void *data)
{
	parse_state *state = data;

	switch (event)
	{
	case MXML_SAX_ELEMENT_OPEN:
		if (++state->depth > state->max_depth)
			state->max_depth = state->depth;
		mxmlRetain(node);
		break;
	case MXML_SAX_ELEMENT_CLOSE:
		state->depth--;
		break;
	case MXML_SAX_DATA:
		if (mxmlGetType(node) == MXML_OPAQUE && !is_blank(mxmlGetOpaque(node)))
			mxmlRetain(node);
		break;
	default:
		break;
	}
}

/* Mini-XML would print its complaints about a part to stderr. */
static void drop_xml_error(const char *message)
{
	(void)message;
}

/* Mini-XML keeps the XML declaration and other directives as elements
 * named "?..." or "!...". */
static ofd_xml *first_element(mxml_node_t *node)
{
	for (; node; node = mxmlGetNextSibling(node))
		if (mxmlGetType(node) == MXML_ELEMENT && !strchr("?!", mxmlGetElement(node)[0]))
			return (ofd_xml *)node;
	return NULL;
}

ofd_xml *ofd_parse_xml(fz_context *ctx, fz_buffer *buf)
{
	parse_state state = { 0, 0 };
	const char *text;
	mxml_node_t *top;
	ofd_xml *root;

	if (buf->len > OFD_XML_MAX_SIZE)
		fz_throw(ctx, FZ_ERROR_SYNTAX, "XML part too large");
	/* The text stops at the first NUL byte, as a C string does. */
	text = fz_string_from_buffer(ctx, buf);
	top = mxmlNewElement(MXML_NO_PARENT, "");
	if (!top)
		fz_throw(ctx, FZ_ERROR_MEMORY, "cannot allocate XML tree");
	/* The callback is kept per thread. */
	mxmlSetErrorCallback(drop_xml_error);
	if (!mxmlSAXLoadString(top, text, MXML_OPAQUE_CALLBACK, keep_node, &state))
	{
		mxmlDelete(top);
		fz_throw(ctx, FZ_ERROR_SYNTAX, "malformed XML");
	}
	root = first_element(mxmlGetFirstChild(top));
	if (!root || state.max_depth > OFD_XML_MAX_DEPTH)
	{
		mxmlDelete(top);
		fz_throw(ctx, FZ_ERROR_SYNTAX, root ? "XML nested too deeply" : "XML without a root element");
	}
	return root;
}

void ofd_drop_xml(ofd_xml *item)
{
	mxml_node_t *node = NODE(item);

	if (!node)
		return;
	while (mxmlGetParent(node))
		node = mxmlGetParent(node);
	mxmlDelete(node);
}

ofd_xml *ofd_xml_down(ofd_xml *item)
{
	return item ? first_element(mxmlGetFirstChild(NODE(item))) : NULL;
}

ofd_xml *ofd_xml_next(ofd_xml *item)
{
	return item ? first_element(mxmlGetNextSibling(NODE(item))) : NULL;
}

const char *ofd_xml_name(ofd_xml *item)
{
	return item ? mxmlGetElement(NODE(item)) : NULL;
}

int ofd_xml_is(ofd_xml *item, const char *name)
{
	const char *own = ofd_xml_name(item);
	return own && !strcmp(own, name);
}

const char *ofd_xml_att(ofd_xml *item, const char *name)
{
	return item ? mxmlElementGetAttr(NODE(item), name) : NULL;
}

const char *ofd_xml_text(ofd_xml *item)
{
	mxml_node_t *child = item ? mxmlGetFirstChild(NODE(item)) : NULL;
	return child && mxmlGetType(child) == MXML_OPAQUE ? mxmlGetOpaque(child) : NULL;
}

ofd_xml *ofd_xml_find_down(ofd_xml *item, const char *name)
{
	for (item = ofd_xml_down(item); item; item = ofd_xml_next(item))
		if (ofd_xml_is(item, name))
			return item;
	return NULL;
}
