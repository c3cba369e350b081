#include "ofd_xml.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

/* Kept small: a part may hold a million of them. */
struct ofd_xml
{
	const char *name;
	ofd_xml *down, *next;
	const char *text;
	const char **atts; /* pairs of name and value, then a null name */
	int in_ofd;        /* the name's prefix, or the default, is bound to the OFD namespace */
};

const char ofd_namespace[] = "http://www.ofdspec.org/2016";

/* Elements and texts of one tree live in blocks freed together. */
typedef struct block
{
	struct block *next;
	size_t size, used;
	char data[];
} block;

enum
{
	FIRST_BLOCK = 4 << 10,
	LARGEST_SHARED_BLOCK = 1 << 20,
	/* Distinct element and attribute names of one part; the schema has a
	 * few hundred. */
	MAX_NAMES = 1 << 16,
};

/* The root is the first member, so the root element is the tree. */
typedef struct tree
{
	ofd_xml root;
	block *blocks;
	size_t size; /* bytes charged: this record and the blocks */
	ofd_xml_budget *budget;
	int read_two_ways;
} tree;

/* Each distinct name is stored once; stamp marks the last element that used
 * it as an attribute name, so repeated attributes are found in O(1). */
typedef struct name_slot
{
	const char *name;
	size_t length;
	size_t stamp;
} name_slot;

/* A namespace declaration in scope: the prefix ("" for the default) and
 * the namespace it binds. */
typedef struct binding
{
	const char *prefix;
	size_t length;
	const char *uri;
} binding;

typedef struct parser
{
	const char *p, *end;
	tree *tree;
	ofd_xml *open[OFD_XML_MAX_DEPTH];
	ofd_xml *last_child[OFD_XML_MAX_DEPTH];
	size_t scope[OFD_XML_MAX_DEPTH]; /* bindings in force before each open element's own */
	binding *bindings;
	size_t binding_count, binding_capacity;
	int written_ofd; /* an element is named "ofd:..." */
	int disagrees;   /* an element's prefix and namespace disagree on whether it is one of OFD */
	int depth;
	int has_root;
	size_t elements;
	name_slot *names;
	size_t name_capacity, name_count;
	const char *atts[2 * OFD_XML_MAX_ATTRIBUTES];
	const char *error; /* static text; set once */
	int out_of_memory;
} parser;

static int fail(parser *ps, const char *error)
{
	if (!ps->error)
		ps->error = error;
	return 0;
}

static int is_space(char c)
{
	return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

/* Bytes that end a name. */
static int ends_name(char c)
{
	return is_space(c) || (unsigned char)c < 0x20 || strchr("<>/=&\"'", c) != NULL;
}

/* Memory. */

static int charge(parser *ps, size_t bytes)
{
	tree *t = ps->tree;
	ofd_xml_budget *budget = t->budget;

	if (bytes > OFD_XML_MAX_TREE - t->size)
		return fail(ps, "XML tree too large");
	if (budget && bytes > OFD_XML_MAX_HELD - fz_minz(budget->held, OFD_XML_MAX_HELD))
		return fail(ps, "XML of the document beyond its memory budget");
	t->size += bytes;
	if (budget)
		budget->held += bytes;
	return 1;
}

static size_t round_up(size_t n)
{
	return (n + 7) & ~(size_t)7;
}

/* n bytes from the tree's newest block or a new one; aligned for pointers
 * unless they are text. */
static void *take_bytes(parser *ps, size_t n, int is_text)
{
	block *head = ps->tree->blocks;
	void *p;

	if (head && !is_text)
		head->used = fz_minz(round_up(head->used), head->size);
	if (!head || head->size - head->used < n)
	{
		/* Blocks double with the tree up to a cap; a larger text gets a
		 * block of its own. */
		size_t size = fz_maxz(FIRST_BLOCK, fz_minz(ps->tree->size, LARGEST_SHARED_BLOCK));
		size = fz_maxz(size, n);
		if (!charge(ps, sizeof *head + size))
			return NULL;
		head = malloc(sizeof *head + size);
		if (!head)
		{
			ps->out_of_memory = 1;
			fail(ps, "out of memory");
			return NULL;
		}
		head->size = size;
		head->used = 0;
		head->next = ps->tree->blocks;
		ps->tree->blocks = head;
	}
	p = head->data + head->used;
	head->used += n;
	return p;
}

static void *take(parser *ps, size_t n)
{
	return take_bytes(ps, n, 0);
}

static char *take_text(parser *ps, size_t n)
{
	return take_bytes(ps, n, 1);
}

/* Gives back the end of p, the newest allocation, keeping kept bytes. */
static void keep_only(parser *ps, char *p, size_t kept)
{
	block *head = ps->tree->blocks;

	head->used = (size_t)(p - head->data) + kept;
}

static void free_tree(tree *t)
{
	while (t->blocks)
	{
		block *next = t->blocks->next;
		free(t->blocks);
		t->blocks = next;
	}
	if (t->budget)
		t->budget->held -= t->size;
	free(t);
}

/* Names. */

static size_t hash_name(const char *name, size_t length)
{
	size_t hash = 2166136261u;
	size_t i;

	for (i = 0; i < length; i++)
		hash = (hash ^ (unsigned char)name[i]) * 16777619u;
	return hash;
}

static int grow_names(parser *ps)
{
	size_t capacity = ps->name_capacity ? ps->name_capacity * 2 : 256;
	name_slot *slots = calloc(capacity, sizeof *slots);
	size_t i;

	if (!slots)
	{
		ps->out_of_memory = 1;
		return fail(ps, "out of memory");
	}
	for (i = 0; i < ps->name_capacity; i++)
		if (ps->names[i].name)
		{
			size_t k = hash_name(ps->names[i].name, ps->names[i].length) & (capacity - 1);
			while (slots[k].name)
				k = (k + 1) & (capacity - 1);
			slots[k] = ps->names[i];
		}
	free(ps->names);
	ps->names = slots;
	ps->name_capacity = capacity;
	return 1;
}

static name_slot *intern(parser *ps, const char *name, size_t length)
{
	size_t k;
	char *copy;

	if (2 * (ps->name_count + 1) > ps->name_capacity && !grow_names(ps))
		return NULL;
	for (k = hash_name(name, length) & (ps->name_capacity - 1); ps->names[k].name;
		 k = (k + 1) & (ps->name_capacity - 1))
		if (ps->names[k].length == length && !memcmp(ps->names[k].name, name, length))
			return &ps->names[k];
	if (ps->name_count == MAX_NAMES)
	{
		fail(ps, "XML has too many distinct names");
		return NULL;
	}
	copy = take_text(ps, length + 1);
	if (!copy)
		return NULL;
	memcpy(copy, name, length);
	copy[length] = 0;
	ps->names[k].name = copy;
	ps->names[k].length = length;
	ps->name_count++;
	return &ps->names[k];
}

/* A name at ps->p, which is left after it; null when there is none. */
static name_slot *read_name(parser *ps)
{
	const char *start = ps->p;

	while (ps->p < ps->end && !ends_name(*ps->p))
		ps->p++;
	if (ps->p == start)
	{
		fail(ps, "malformed XML: name expected");
		return NULL;
	}
	return intern(ps, start, (size_t)(ps->p - start));
}

/* Characters. */

static int is_xml_char(uint32_t c)
{
	return c == 0x9 || c == 0xa || c == 0xd || (c >= 0x20 && c <= 0xd7ff) || (c >= 0xe000 && c <= 0xfffd) ||
		(c >= 0x10000 && c <= 0x10ffff);
}

static int put_utf8(uint32_t c, char *out)
{
	if (c < 0x80)
	{
		out[0] = (char)c;
		return 1;
	}
	if (c < 0x800)
	{
		out[0] = (char)(0xc0 | (c >> 6));
		out[1] = (char)(0x80 | (c & 0x3f));
		return 2;
	}
	if (c < 0x10000)
	{
		out[0] = (char)(0xe0 | (c >> 12));
		out[1] = (char)(0x80 | ((c >> 6) & 0x3f));
		out[2] = (char)(0x80 | (c & 0x3f));
		return 3;
	}
	out[0] = (char)(0xf0 | (c >> 18));
	out[1] = (char)(0x80 | ((c >> 12) & 0x3f));
	out[2] = (char)(0x80 | ((c >> 6) & 0x3f));
	out[3] = (char)(0x80 | (c & 0x3f));
	return 4;
}

/* The whole text is UTF-8 of XML characters: checked once, up front. */
static int valid_text(const unsigned char *s, const unsigned char *end)
{
	while (s < end)
	{
		uint32_t c = *s;
		int extra, i;

		if (c < 0x80)
		{
			if (!is_xml_char(c))
				return 0;
			s++;
			continue;
		}
		if (c >= 0xc2 && c <= 0xdf)
			extra = 1, c &= 0x1f;
		else if (c >= 0xe0 && c <= 0xef)
			extra = 2, c &= 0x0f;
		else if (c >= 0xf0 && c <= 0xf4)
			extra = 3, c &= 0x07;
		else
			return 0;
		if (end - s <= extra)
			return 0;
		for (i = 1; i <= extra; i++)
		{
			if ((s[i] & 0xc0) != 0x80)
				return 0;
			c = (c << 6) | (s[i] & 0x3f);
		}
		/* Overlong forms and surrogates. */
		if ((extra == 2 && c < 0x800) || (extra == 3 && c < 0x10000) || !is_xml_char(c))
			return 0;
		s += extra + 1;
	}
	return 1;
}

/* The entity at ps->p (on its "&"), decoded into out (4 bytes at least);
 * its length, or 0 after a failure. The decoded form is never longer than
 * the entity. */
static int read_entity(parser *ps, char *out)
{
	static const struct
	{
		const char *name;
		char c;
	} named[] = {
		{ "lt;", '<' },
		{ "gt;", '>' },
		{ "amp;", '&' },
		{ "quot;", '"' },
		{ "apos;", '\'' },
	};
	const char *p = ps->p + 1;
	const char *semicolon = memchr(p, ';', (size_t)fz_minz((size_t)(ps->end - p), 12));
	uint32_t c = 0;
	size_t i;

	if (!semicolon)
		return fail(ps, "malformed XML: unknown entity");
	ps->p = semicolon + 1;
	for (i = 0; i < nelem(named); i++)
		if (!strncmp(p, named[i].name, strlen(named[i].name)))
		{
			out[0] = named[i].c;
			return 1;
		}
	if (*p++ != '#' || p == semicolon)
		return fail(ps, "malformed XML: unknown entity");
	if (*p == 'x')
	{
		if (++p == semicolon)
			return fail(ps, "malformed XML: bad character reference");
		for (; p < semicolon; p++)
		{
			int digit = *p >= '0' && *p <= '9' ? *p - '0'
				: *p >= 'a' && *p <= 'f'       ? *p - 'a' + 10
				: *p >= 'A' && *p <= 'F'       ? *p - 'A' + 10
											   : -1;
			if (digit < 0 || c > 0x10ffff)
				return fail(ps, "malformed XML: bad character reference");
			c = c * 16 + (uint32_t)digit;
		}
	}
	else
		for (; p < semicolon; p++)
		{
			if (*p < '0' || *p > '9' || c > 0x10ffff)
				return fail(ps, "malformed XML: bad character reference");
			c = c * 10 + (uint32_t)(*p - '0');
		}
	if (!is_xml_char(c))
		return fail(ps, "malformed XML: bad character reference");
	return put_utf8(c, out);
}

/* Decodes the text from ps->p up to stop into out (stop - ps->p + 1
 * bytes) when out is given, else only checks it; its decoded length, or
 * -1 after a failure. ps->p is left at stop. */
static ptrdiff_t decode(parser *ps, const char *stop, char *out)
{
	ptrdiff_t length = 0;
	char scratch[4];

	while (ps->p < stop)
	{
		const char *amp = memchr(ps->p, '&', (size_t)(stop - ps->p));
		const char *plain_end = amp ? amp : stop;
		int n;

		if (out)
			memcpy(out + length, ps->p, (size_t)(plain_end - ps->p));
		length += plain_end - ps->p;
		ps->p = plain_end;
		if (!amp)
			break;
		n = read_entity(ps, out ? out + length : scratch);
		if (n && ps->p > stop)
			n = fail(ps, "malformed XML: unterminated entity");
		if (!n)
			return -1;
		length += n;
	}
	if (out)
		out[length] = 0;
	return length;
}

/* A decoded copy of the text from ps->p up to stop in the tree; null after
 * a failure. */
static const char *copy_value(parser *ps, const char *stop)
{
	char *out = take_text(ps, (size_t)(stop - ps->p) + 1);
	ptrdiff_t length;

	if (!out)
		return NULL;
	length = decode(ps, stop, out);
	if (length < 0)
		return NULL;
	keep_only(ps, out, (size_t)length + 1);
	return out;
}

/* Markup. */

static int starts_with(parser *ps, const char *prefix)
{
	size_t n = strlen(prefix);
	return (size_t)(ps->end - ps->p) >= n && !memcmp(ps->p, prefix, n);
}

/* The next terminator at or after p, or null. */
static const char *find(parser *ps, const char *p, const char *terminator)
{
	size_t n = strlen(terminator);

	for (;;)
	{
		p = memchr(p, terminator[0], (size_t)(ps->end - p));
		if (!p || (size_t)(ps->end - p) < n)
			return NULL;
		if (!memcmp(p, terminator, n))
			return p;
		p++;
	}
}

/* Moves past the next terminator, or fails. */
static int skip_past(parser *ps, const char *terminator)
{
	const char *p = find(ps, ps->p, terminator);

	if (!p)
		return fail(ps, "malformed XML: unterminated markup");
	ps->p = p + strlen(terminator);
	return 1;
}

/* <!DOCTYPE ...> with an internal subset in brackets, whose declarations
 * are skipped: entities declared there stay unknown. */
static int skip_declaration(parser *ps)
{
	char quote = 0;
	int brackets = 0;

	for (ps->p += 2; ps->p < ps->end; ps->p++)
	{
		char c = *ps->p;

		if (quote)
			quote = c == quote ? 0 : quote;
		else if (c == '"' || c == '\'')
			quote = c;
		else if (c == '[')
			brackets++;
		else if (c == ']' && brackets > 0)
			brackets--;
		else if (c == '>' && brackets == 0)
		{
			ps->p++;
			return 1;
		}
	}
	return fail(ps, "malformed XML: unterminated declaration");
}

static const char CDATA_OPEN[] = "<![CDATA[";
static const char CDATA_CLOSE[] = "]]>";

static int all_space(const char *s, const char *end)
{
	while (s < end && is_space(*s))
		s++;
	return s == end;
}

/* The end of the character data at ps->p: text, and inside the root CDATA
 * sections, up to other markup; null after a failure. *blank tells whether
 * it is only whitespace as written. */
static const char *character_data_end(parser *ps, int *blank)
{
	const char *p = ps->p;

	*blank = 1;
	for (;;)
	{
		const char *lt = memchr(p, '<', (size_t)(ps->end - p));
		const char *stop = lt ? lt : ps->end;
		const char *close;

		*blank = *blank && all_space(p, stop);
		if (!lt || !ps->depth || (size_t)(ps->end - lt) < sizeof CDATA_OPEN - 1 ||
			memcmp(lt, CDATA_OPEN, sizeof CDATA_OPEN - 1))
			return stop;
		lt += sizeof CDATA_OPEN - 1;
		close = find(ps, lt, CDATA_CLOSE);
		if (!close)
		{
			fail(ps, "malformed XML: unterminated markup");
			return NULL;
		}
		*blank = *blank && all_space(lt, close);
		p = close + sizeof CDATA_CLOSE - 1;
	}
}

/* Decodes the character data from ps->p up to stop (as character_data_end
 * gave it) into out (stop - ps->p + 1 bytes) when out is given, else only
 * checks it: text has its entities replaced, CDATA sections are copied as
 * they stand. Its decoded length, or -1 after a failure; ps->p is left at
 * stop. */
static ptrdiff_t decode_character_data(parser *ps, const char *stop, char *out)
{
	ptrdiff_t length = 0;

	while (ps->p < stop)
	{
		const char *cdata = memchr(ps->p, '<', (size_t)(stop - ps->p));
		const char *content, *close;
		ptrdiff_t n = decode(ps, cdata ? cdata : stop, out ? out + length : NULL);

		if (n < 0)
			return -1;
		length += n;
		if (!cdata)
			break;
		content = cdata + sizeof CDATA_OPEN - 1;
		close = find(ps, content, CDATA_CLOSE);
		if (out)
		{
			memcpy(out + length, content, (size_t)(close - content));
			out[length + (close - content)] = 0;
		}
		length += close - content;
		ps->p = close + sizeof CDATA_CLOSE - 1;
	}
	return length;
}

/* Character data between markup. Outside the root only whitespace may
 * stand; inside, an element keeps its first character data that is not
 * only whitespace when no child element came before it. */
static int read_text(parser *ps)
{
	ofd_xml *item = ps->depth ? ps->open[ps->depth - 1] : NULL;
	int blank;
	const char *stop = character_data_end(ps, &blank);
	char *out;
	ptrdiff_t length;

	if (!stop)
		return 0;
	if (blank)
	{
		ps->p = stop;
		return 1;
	}
	if (!item)
		return fail(ps, "malformed XML: text outside the root element");
	if (item->down || item->text)
		return decode_character_data(ps, stop, NULL) >= 0;
	out = take_text(ps, (size_t)(stop - ps->p) + 1);
	if (!out)
		return 0;
	length = decode_character_data(ps, stop, out);
	if (length < 0)
		return 0;
	/* Character references may stand for whitespace only. */
	if (all_space(out, out + length))
	{
		keep_only(ps, out, 0);
		return 1;
	}
	keep_only(ps, out, (size_t)length + 1);
	item->text = out;
	return 1;
}

/* Attributes up to the end of a start tag; *empty is set for "/>". */
static int read_attributes(parser *ps, ofd_xml *item, int *empty)
{
	int count = 0;

	for (;;)
	{
		name_slot *name;
		const char *stop;
		char quote;

		while (ps->p < ps->end && is_space(*ps->p))
			ps->p++;
		if (starts_with(ps, "/>") || starts_with(ps, ">"))
		{
			*empty = *ps->p == '/';
			ps->p += *empty ? 2 : 1;
			break;
		}
		if (count == OFD_XML_MAX_ATTRIBUTES)
			return fail(ps, "XML element has too many attributes");
		name = read_name(ps);
		if (!name)
			return 0;
		if (name->stamp == ps->elements)
			return fail(ps, "malformed XML: repeated attribute");
		name->stamp = ps->elements;
		while (ps->p < ps->end && is_space(*ps->p))
			ps->p++;
		if (!starts_with(ps, "="))
			return fail(ps, "malformed XML: '=' expected");
		ps->p++;
		while (ps->p < ps->end && is_space(*ps->p))
			ps->p++;
		if (ps->p == ps->end || (*ps->p != '"' && *ps->p != '\''))
			return fail(ps, "malformed XML: quoted value expected");
		quote = *ps->p++;
		stop = memchr(ps->p, quote, (size_t)(ps->end - ps->p));
		if (!stop || memchr(ps->p, '<', (size_t)(stop - ps->p)))
			return fail(ps, "malformed XML: bad attribute value");
		ps->atts[2 * count] = name->name;
		ps->atts[2 * count + 1] = copy_value(ps, stop);
		if (!ps->atts[2 * count + 1])
			return 0;
		ps->p = stop + 1;
		count++;
	}
	if (count)
	{
		item->atts = take(ps, (2 * (size_t)count + 1) * sizeof *item->atts);
		if (!item->atts)
			return 0;
		memcpy(item->atts, ps->atts, 2 * (size_t)count * sizeof *item->atts);
		item->atts[2 * count] = NULL;
	}
	return 1;
}

static int bind(parser *ps, const char *prefix, size_t length, const char *uri)
{
	if (ps->binding_count == ps->binding_capacity)
	{
		size_t capacity = ps->binding_capacity ? ps->binding_capacity * 2 : 16;
		binding *grown = realloc(ps->bindings, capacity * sizeof *grown);
		if (!grown)
		{
			ps->out_of_memory = 1;
			return fail(ps, "out of memory");
		}
		ps->bindings = grown;
		ps->binding_capacity = capacity;
	}
	ps->bindings[ps->binding_count].prefix = prefix;
	ps->bindings[ps->binding_count].length = length;
	ps->bindings[ps->binding_count].uri = uri;
	ps->binding_count++;
	return 1;
}

int ofd_prefix_is_ofd(const char *prefix, size_t length, const char *uri)
{
	if (uri)
		return !strcmp(uri, ofd_namespace);
	return length == 3 && !memcmp(prefix, "ofd", 3);
}

/* Takes the element's namespace declarations into scope and places its
 * name in the OFD namespace or outside it. */
static int resolve_namespace(parser *ps, ofd_xml *item)
{
	const char **att;
	const char *colon;
	size_t length, i;

	for (att = item->atts; att && *att; att += 2)
	{
		if (!strcmp(att[0], "xmlns"))
		{
			if (!bind(ps, "", 0, att[1]))
				return 0;
		}
		else if (!strncmp(att[0], "xmlns:", 6) && !bind(ps, att[0] + 6, strlen(att[0] + 6), att[1]))
			return 0;
	}
	colon = strchr(item->name, ':');
	length = colon ? (size_t)(colon - item->name) : 0;
	for (i = ps->binding_count; i-- > 0;)
		if (ps->bindings[i].length == length && !memcmp(ps->bindings[i].prefix, item->name, length))
			break;
	item->in_ofd = ofd_prefix_is_ofd(item->name, length, i < ps->binding_count ? ps->bindings[i].uri : NULL);
	return 1;
}

/* A reader that matches the prefix "ofd" and one that matches the
 * namespace find the same elements, or one of them nothing at all, only
 * when the part is written all with "ofd:", or all with another prefix or
 * the default namespace. */
static void note_reading(parser *ps, const ofd_xml *item)
{
	int written_ofd = !strncmp(item->name, "ofd:", 4);

	ps->written_ofd |= written_ofd;
	ps->disagrees |= written_ofd != item->in_ofd;
	ps->tree->read_two_ways = ps->written_ofd && ps->disagrees;
}

static int read_start_tag(parser *ps)
{
	ofd_xml_budget *budget = ps->tree->budget;
	ofd_xml *item, *parent = ps->depth ? ps->open[ps->depth - 1] : NULL;
	name_slot *name;
	size_t scope_start;
	int empty = 0;

	if (!parent && ps->has_root)
		return fail(ps, "malformed XML: a second root element");
	if (ps->depth == OFD_XML_MAX_DEPTH)
		return fail(ps, "XML nested too deeply");
	if (ps->elements == OFD_XML_MAX_ELEMENTS)
		return fail(ps, "XML has too many elements");
	if (budget && budget->parsed_elements >= OFD_XML_MAX_PARSED_ELEMENTS)
		return fail(ps, "XML of the document beyond its element budget");
	ps->elements++;
	if (budget)
		budget->parsed_elements++;
	ps->p++;
	name = read_name(ps);
	if (!name)
		return 0;
	item = parent ? take(ps, sizeof *item) : &ps->tree->root;
	if (!item)
		return 0;
	item->name = name->name;
	item->down = item->next = NULL;
	item->text = NULL;
	item->atts = NULL;
	item->in_ofd = 0;
	if (!read_attributes(ps, item, &empty))
		return 0;
	scope_start = ps->binding_count;
	if (!resolve_namespace(ps, item))
		return 0;
	note_reading(ps, item);
	if (parent)
	{
		if (ps->last_child[ps->depth - 1])
			ps->last_child[ps->depth - 1]->next = item;
		else
			parent->down = item;
		ps->last_child[ps->depth - 1] = item;
	}
	ps->has_root = 1;
	if (empty)
		ps->binding_count = scope_start;
	else
	{
		ps->open[ps->depth] = item;
		ps->last_child[ps->depth] = NULL;
		ps->scope[ps->depth] = scope_start;
		ps->depth++;
	}
	return 1;
}

/* "</name>" of the innermost open element; "</>" closes nothing. */
static int read_end_tag(parser *ps)
{
	const char *name;
	size_t length;

	ps->p += 2;
	name = ps->p;
	while (ps->p < ps->end && !ends_name(*ps->p))
		ps->p++;
	length = (size_t)(ps->p - name);
	while (ps->p < ps->end && is_space(*ps->p))
		ps->p++;
	if (!ps->depth || length == 0 || ps->p == ps->end || *ps->p != '>')
		return fail(ps, "malformed XML: bad end tag");
	if (strncmp(ps->open[ps->depth - 1]->name, name, length) || ps->open[ps->depth - 1]->name[length])
		return fail(ps, "malformed XML: end tag does not match");
	ps->p++;
	ps->depth--;
	ps->binding_count = ps->scope[ps->depth];
	return 1;
}

static int read_markup(parser *ps)
{
	if (starts_with(ps, "<?"))
		return skip_past(ps, "?>");
	if (starts_with(ps, "<!--"))
		return skip_past(ps, "-->");
	if (starts_with(ps, CDATA_OPEN))
		return fail(ps, "malformed XML: CDATA outside the root element");
	if (starts_with(ps, "<!"))
		return !ps->has_root ? skip_declaration(ps) : fail(ps, "malformed XML: declaration after the root element");
	if (starts_with(ps, "</"))
		return read_end_tag(ps);
	return read_start_tag(ps);
}

static int read_document(parser *ps)
{
	if (starts_with(ps, "\xef\xbb\xbf"))
		ps->p += 3;
	if (!valid_text((const unsigned char *)ps->p, (const unsigned char *)ps->end))
		return fail(ps, "malformed XML: not UTF-8 text of XML characters");
	while (ps->p < ps->end)
		if (!(*ps->p != '<' || (ps->depth && starts_with(ps, CDATA_OPEN)) ? read_text(ps) : read_markup(ps)))
			return 0;
	if (ps->depth)
		return fail(ps, "malformed XML: unclosed element");
	if (!ps->has_root)
		return fail(ps, "XML without a root element");
	return 1;
}

void ofd_xml_budget_restart(ofd_xml_budget *budget)
{
	budget->parsed_elements = 0;
	budget->parsed_size = 0;
}

void ofd_xml_check_budget(fz_context *ctx, const ofd_xml_budget *budget)
{
	if (budget &&
		(budget->parsed_elements >= OFD_XML_MAX_PARSED_ELEMENTS || budget->parsed_size >= OFD_XML_MAX_PARSED_SIZE))
		fz_throw(ctx, FZ_ERROR_SYNTAX, "XML of the document beyond its parsing budget");
}

ofd_xml *ofd_parse_xml(fz_context *ctx, fz_buffer *buf, ofd_xml_budget *budget)
{
	parser ps = { 0 };
	const char *nul;
	int ok;

	ofd_xml_check_budget(ctx, budget);
	if (buf->len > OFD_XML_MAX_SIZE)
		fz_throw(ctx, FZ_ERROR_SYNTAX, "XML part too large");
	if (budget)
		budget->parsed_size += buf->len;
	ps.p = (const char *)buf->data;
	ps.end = ps.p + buf->len;
	nul = buf->len ? memchr(ps.p, 0, buf->len) : NULL;
	if (nul)
		ps.end = nul;
	ps.tree = calloc(1, sizeof *ps.tree);
	if (!ps.tree)
		fz_throw(ctx, FZ_ERROR_MEMORY, "cannot allocate XML tree");
	ps.tree->budget = budget;
	ok = charge(&ps, sizeof *ps.tree) && read_document(&ps);
	free(ps.names);
	free(ps.bindings);
	if (!ok)
	{
		free_tree(ps.tree);
		fz_throw(ctx, ps.out_of_memory ? FZ_ERROR_MEMORY : FZ_ERROR_SYNTAX, "%s", ps.error);
	}
	return &ps.tree->root;
}

void ofd_drop_xml(ofd_xml *root)
{
	if (root)
		free_tree((tree *)root);
}

ofd_xml *ofd_xml_down(ofd_xml *item)
{
	return item ? item->down : NULL;
}

ofd_xml *ofd_xml_next(ofd_xml *item)
{
	return item ? item->next : NULL;
}

const char *ofd_xml_name(ofd_xml *item)
{
	return item ? item->name : NULL;
}

static const char *local_name(const char *name)
{
	const char *colon = strchr(name, ':');
	return colon ? colon + 1 : name;
}

int ofd_xml_is(ofd_xml *item, const char *name)
{
	return item && item->in_ofd && !strncmp(name, "ofd:", 4) && !strcmp(local_name(item->name), name + 4);
}

int ofd_xml_read_two_ways(ofd_xml *root)
{
	return root && ((tree *)root)->read_two_ways;
}

const char *ofd_xml_att(ofd_xml *item, const char *name)
{
	const char **att;

	for (att = item ? item->atts : NULL; att && *att; att += 2)
		if (!strcmp(att[0], name))
			return att[1];
	return NULL;
}

const char *ofd_xml_text(ofd_xml *item)
{
	return item ? item->text : NULL;
}

ofd_xml *ofd_xml_find_down(ofd_xml *item, const char *name)
{
	for (item = ofd_xml_down(item); item; item = ofd_xml_next(item))
		if (ofd_xml_is(item, name))
			return item;
	return NULL;
}

const char *ofd_xml_att_at(ofd_xml *item, int index, const char **name)
{
	const char **att;
	int i;

	for (att = item ? item->atts : NULL, i = 0; att && *att; att += 2, i++)
		if (i == index)
		{
			*name = att[0];
			return att[1];
		}
	return NULL;
}
