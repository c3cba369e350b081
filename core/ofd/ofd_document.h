/* OFD packages (a ZIP archive of XML parts) as a MuPDF document kind: the
 * document handler and the package structure read at open. Lengths are
 * millimetres; page sizes reported to MuPDF are points (mm x 72 / 25.4).
 * Every record is allocated from the context and freed with the document. */
#ifndef QEL_OFD_DOCUMENT_H
#define QEL_OFD_DOCUMENT_H

#include "ofd_xml.h"

#include <mupdf/fitz.h>

#ifdef __cplusplus
extern "C" {
#endif

enum
{
	/* No package entry is read into memory beyond this size. */
	OFD_MAX_PART_SIZE = 128 << 20,
	OFD_DIRNAME_SIZE = 1024,
};

extern fz_document_handler ofd_document_handler;

/* x, y, width, height in millimetres. */
typedef struct ofd_box
{
	double x, y, w, h;
} ofd_box;

/* An absent or malformed box is all zero. */
typedef struct ofd_page_area
{
	ofd_box physical;
	ofd_box application;
	ofd_box content;
	ofd_box bleed;
} ofd_page_area;

/* A package entry read into memory. */
typedef struct ofd_part
{
	char *name;
	fz_buffer *buffer;
} ofd_part;

typedef struct ofd_template_page
{
	int id;
	char *path;
	struct ofd_template_page *next;
} ofd_template_page;

typedef struct ofd_media
{
	int id;
	char *type;
	char *path;
	struct ofd_media *next;
} ofd_media;

/* path is null for a substituted system font; font is null when the
 * embedded font file is missing or cannot be loaded. */
typedef struct ofd_font
{
	int id;
	char *path;
	fz_font *font;
	struct ofd_font *next;
} ofd_font;

/* Files a body declares, in the order declared, each once. */
typedef struct ofd_path_list
{
	char *path;
	struct ofd_path_list *next;
} ofd_path_list;

struct ofd_signature;

/* One ofd:DocBody of OFD.xml. Paths are package paths; null when absent.
 * Page IDs are unique within a body, not across bodies. */
typedef struct ofd_doc_body
{
	char *doc_root; /* with a leading "/" */
	ofd_page_area page_area;
	ofd_path_list *resources; /* ofd:PublicRes and ofd:DocumentRes */
	int resource_id_repeated; /* two resources of those files share an ID */
	ofd_template_page *templates, *templates_tail;
	ofd_media *media, *media_tail;
	ofd_font *fonts, *fonts_tail;
	ofd_path_list *annotation_lists;
	char *custom_tags;
	ofd_path_list *attachment_lists;
	char *signatures_path; /* with a leading "/" */
	int signatures_read;   /* Signatures.xml was read at open: a save keeps what it holds */
	int max_sign_id;       /* of the list: its MaxSignId or the largest ID it names, read or not */
	struct ofd_signature *signatures, *signatures_tail;
	struct ofd_doc_body *next;
} ofd_doc_body;

/* area starts as the body's default page area and is replaced by the page
 * file's own ofd:Area when the page is loaded. */
typedef struct ofd_page_entry
{
	ofd_doc_body *body;
	int id;
	char *path;
	ofd_page_area area;
} ofd_page_entry;

/* A substitute system font file, located and read once per document. */
typedef struct ofd_substitute_file
{
	char *path; /* null when not found */
	int tried;
	fz_buffer *file; /* null: a built-in font stands in */
} ofd_substitute_file;

enum
{
	OFD_SUBSTITUTE_FILE_COUNT = 4
};

/* The SM3 of an entry, once taken: the archive does not change while the
 * document is open. */
typedef struct ofd_entry_digest
{
	unsigned char sm3[32];
	char state; /* 0 not taken, 1 taken, 2 empty */
} ofd_entry_digest;

typedef struct ofd_document
{
	fz_document super;
	fz_archive *archive;
	ofd_entry_digest *digests; /* by entry index, made when first asked */
	ofd_doc_body *bodies, *bodies_tail;
	/* In document order; fixed once opened, so loaded pages may point in. */
	ofd_page_entry *pages;
	int page_count;
	int page_capacity;
	/* Shared by every XML part read: opening, a page load and a page run
	 * each restart what it may parse. */
	ofd_xml_budget xml_budget;
	/* A part of the structure read at open (ofd_load_structure_part)
	 * reads otherwise by prefix than by namespace. */
	int structure_read_two_ways;
	/* Set by signing and by clearing a signature; a save rewrites OFD.xml
	 * only when it is set. */
	int modified;
	int substitutes_located;
	ofd_substitute_file substitutes[OFD_SUBSTITUTE_FILE_COUNT];
} ofd_document;

/* The page object of load_page. super.doc holds the reference to the
 * ofd_document; xml is the page file's root, null when the file is missing. */
typedef struct ofd_page
{
	fz_page super;
	ofd_xml *xml;
	ofd_page_entry *entry;
} ofd_page;

/* The OFD document behind doc, or null when doc is of another kind. */
ofd_document *ofd_specifics(fz_context *ctx, fz_document *doc);

/* The package behind stream. Throws when it does not read, and when
 * another ZIP reader would read it otherwise (the reason noted as
 * QEL_OPEN_READS_TWO_WAYS, core_context.h). */
ofd_document *ofd_open_document_with_stream(fz_context *ctx, fz_stream *stream);

/* The stored name of the entry a package path names (ofd_name_set.h), or
 * null when the package has none that MuPDF can open. */
const char *ofd_entry_name(fz_context *ctx, ofd_document *doc, const char *path);

/* Throws when a read of the entry at path ended at an error: MuPDF's reads
 * end there as at the end of the bytes. */
void ofd_check_read(fz_context *ctx, fz_stream *stream, const char *path);

/* The entry at a package path (as ofd_entry_name finds it), or null when
 * the package has none. Throws when the entry is larger than
 * OFD_MAX_PART_SIZE or cannot be read. */
ofd_part *ofd_read_part(fz_context *ctx, ofd_document *doc, const char *path);
/* The same with a limit of max bytes. */
ofd_part *ofd_read_part_within(fz_context *ctx, ofd_document *doc, const char *path, size_t max);
void ofd_drop_part(fz_context *ctx, ofd_part *part);

/* The parsed root of the XML entry at path, or null when the package has no
 * such entry. Throws on malformed XML, on an entry larger than
 * OFD_XML_MAX_SIZE and once the document's XML budget is spent. */
ofd_xml *ofd_load_xml_part(fz_context *ctx, ofd_document *doc, const char *path);

/* ofd_load_xml_part for a part of the structure read at open (OFD.xml,
 * Document.xml, resource files, signature lists and Signature.xml): notes in
 * the document when it reads otherwise by prefix than by namespace. */
ofd_xml *ofd_load_structure_part(fz_context *ctx, ofd_document *doc, const char *path);

/* ofd_load_xml_part, null also when the part cannot be read or parsed;
 * throws only when memory runs out. */
ofd_xml *ofd_load_xml_part_if_any(fz_context *ctx, ofd_document *doc, const char *path);

/* The page entry at a 0-based index, or null. */
ofd_page_entry *ofd_page_entry_at(ofd_document *doc, int index);

/* The PhysicalBox of a page as (x, y, x + w, y + h) in millimetres; all zero
 * without a document or for an index beyond the page list. */
fz_rect ofd_page_box(ofd_document *doc, int index);

/* Parses an ofd:PhysicalBox/ApplicationBox/ContentBox/BleedBox parent. */
void ofd_parse_page_area(ofd_xml *item, ofd_page_area *area);

/* The directory part of path up to and including its last "/"; empty when the
 * only "/" is the first character, the path is empty, or the directory part
 * would not fit in OFD_DIRNAME_SIZE - 1 bytes. */
void ofd_dirname(char dir[OFD_DIRNAME_SIZE], const char *path);

/* The next whitespace-separated token of *text (may be null): its start,
 * its length in *length, and *text moved past it; null when none is left. */
const char *ofd_next_token(const char **text, size_t *length);

/* Counts the whitespace-separated tokens of text and parses up to max of them
 * as decimals into values. */
int ofd_split_numbers(const char *text, double *values, int max);

/* Parses an ST_Box text "x y w h"; any other token count, or a number that
 * is not finite, leaves *box unchanged. */
void ofd_parse_box(const char *text, ofd_box *box);

/* Decimal integer text; non-numbers give 0, values beyond int are clamped. */
int ofd_atoi(const char *text);

/* Concatenation of a and b (either may be null) in a new fz_malloc'd text. */
char *ofd_join(fz_context *ctx, const char *a, const char *b);

/* The package path of a location read from a part whose paths are relative
 * to folder: a location that begins with "/" is taken from the package
 * root, any other is appended to folder. A new fz_malloc'd text. */
char *ofd_resolve_location(fz_context *ctx, const char *folder, const char *location);

#ifdef __cplusplus
}
#endif

#endif
