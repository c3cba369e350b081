/* The boundary of the document core. Both document libraries (the headless
 * libdllVelinM and the viewer's libVelinDLL) keep one core_document in their
 * handle and call the functions below; what a function does for each kind of
 * document (PDF, OFD) lies in that kind's table of operations (core_kind.h).
 * The libraries' exports turn their arguments into these rules once and
 * these results into their own conventions.
 *
 * Rules below the boundary:
 * - Texts are UTF-8: paths, field and signature names, and the texts this
 *   core writes into sign_info, verify_result and image_info records.
 *   A null name is a name that no signature or stamp has.
 * - Pages are 0-based indexes, in arguments and in records alike.
 * - Rectangles for signing, seal boxes and image stamps are in "sign
 *   space": MuPDF's page space for PDF and other kinds (points from the top
 *   left of the page as displayed, y down), millimetres of the page's
 *   physical box for OFD. Record rectangles (sign_info.rect, image_info.rect)
 *   are as stored: PDF /Rect in default user space, OFD millimetres.
 * - No function throws: MuPDF's errors are caught and become the result
 *   documented here. -1 always means that no document is open, or that its
 *   kind does not do what was asked (XPS, SVG, EPUB, ... are opened, counted
 *   and rendered, never signed or saved).
 * - One thread per document at a time, as for its context. */
#ifndef QEL_CORE_DOCUMENT_H
#define QEL_CORE_DOCUMENT_H

#include "core_context.h"
#include "core/include/pkcs7_cert_info.h"
#include "core/include/qel_save.h"
#include "core/include/signer_params.h"

#include <stdint.h>
#include <sys/types.h>

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#ifdef __cplusplus
extern "C" {
#endif

enum
{
	CORE_PATH_SIZE = 4096
};

typedef struct core_kind core_kind;

/* The tables of the two kinds that sign (core_kind.h). */
extern const core_kind core_pdf_kind;
extern const core_kind core_ofd_kind;

/* The file a document was opened from, as it was then: a save refuses to
 * go on from a file that changed since. */
typedef struct core_source
{
	int known; /* 0: opened from memory, or read otherwise */
	dev_t device;
	ino_t inode;
	off_t size;
	nlink_t links;
	struct timespec modified, changed;
	uint32_t fingerprint; /* of the bytes at its start and end */
} core_source;

/* The state of one open document; zeroed, then core_document_init. */
typedef struct core_document
{
	fz_context *ctx; /* the owner's; never dropped here */
	/* UTF-8: the file opened, which a save to that path checks is still
	 * the one opened (core_source_path_is); a label for documents opened
	 * from memory */
	char path[CORE_PATH_SIZE];
	fz_document *doc;      /* null when none is open */
	const core_kind *kind; /* null when none is open or MuPDF opened another kind */
	void *kind_data;       /* what the kind keeps for the open document */
	core_source source;
	int opened_pages;     /* the page count when it was opened, before any repair; -1 unknown */
	core_failure failure; /* of the last open or save; zero after one that succeeded */
} core_document;

void core_document_init(core_document *doc, fz_context *ctx);

/* Rectangles between MuPDF and the records. */
static inline fz_rect core_to_fz_rect(velinm_rect r)
{
	return fz_make_rect(r.x0, r.y0, r.x1, r.y1);
}

static inline velinm_rect core_to_velinm_rect(fz_rect r)
{
	velinm_rect v;

	v.x0 = r.x0;
	v.y0 = r.y0;
	v.x1 = r.x1;
	v.y1 = r.y1;
	return v;
}

/* Registers MuPDF's handlers pdf, xps, svg, cbz, img, html and epub, then
 * the OFD handler, in that order (again is harmless). Throws. */
void core_register_document_handlers(fz_context *ctx);

/* The file at path (UTF-8) as a document of the handler its name calls
 * for; PDF and OFD, the kinds that are saved, are read through the core's
 * block stream (core_file_stream.h), other kinds with the accelerator file
 * accel when given. Throws. */
fz_document *core_open_document_file(fz_context *ctx, const char *path, const char *accel);

/* The file at path, or open at fd, read as a PDF through the block stream.
 * Throws. */
pdf_document *core_open_pdf_file(fz_context *ctx, const char *path);
pdf_document *core_open_pdf_fd(fz_context *ctx, int fd);

/* Closes what was open and opens the file as core_open_document_file does
 * (accel may be null); a failure, or a path of CORE_PATH_SIZE bytes or more,
 * leaves none open and doc->failure says why. */
void core_document_open(core_document *doc, const char *path, const char *accel);

/* Closes what was open and takes over a document the caller opened (null
 * leaves none open); path labels it. */
void core_document_adopt(core_document *doc, fz_document *opened, const char *path);

/* Drops the document and what its kind kept (signatures waiting for the
 * save). Harmless when none is open. */
void core_document_close(core_document *doc);

int core_document_page_count(core_document *doc); /* -1 none open or unreadable */

/* The table of the open document's kind, or null; compare with
 * &core_pdf_kind and &core_ofd_kind where a result convention differs. */
const core_kind *core_document_kind(const core_document *doc);

/* Saving (flags QEL_SAVE_INCREMENTAL, QEL_SAVE_IN_PLACE of qel_core.h; the
 * PDF save also completes the signatures the sign calls prepared). The
 * target is locked against our other saves; the new file is written beside
 * it, read back, and renamed over it only when it reads as the document was
 * opened (a PDF with as many pages and the same encryption, read with the
 * document's key) and holds every signature the document had, unchanged,
 * and every new one as it was made. The handle then holds the saved file.
 * A file that changed since it was opened is not saved from. 0 saved; -1
 * none open or a kind that cannot be saved; -2 not saved: the target and the
 * open document are as they were, and doc->failure says why (one case
 * excepted: the folder that did not sync after the rename, when the target
 * is replaced and the handle holds it). */
int core_document_save(core_document *doc, const char *path, int flags);

/* The words of the last open's or save's failure (UTF-8, cut to size bytes
 * with the NUL) and its cause; "" and QEL_SAVED when it did not fail. */
int core_document_failure(const core_document *doc, char *text, size_t size);

/* The stream the document reads its file through (for a PDF its bytes as
 * opened), or null; not kept. */
fz_stream *core_document_file(core_document *doc);

/* Signing. */

/* 1 when a signature can be added to the document as it is; 0 when only
 * after a full save (PDF with cross-reference streams, repaired, or with
 * bytes before "%PDF-"), and when none is open; SIGNING_FORBIDDEN when a
 * signature in it forbids further ones (PDF: certified with /DocMDP /P 1
 * or a /Lock with /P 1; OFD: a signature whose references name a
 * Signatures.xml, which every new seal rewrites); SIGNING_INCOMPLETE when
 * an OFD package lacks a part it declares for showing, or a PDF's page tree
 * counts a page it does not reach (it loops or breaks off).
 * core_document_sign then refuses with -2. */
int core_document_can_sign(core_document *doc);

typedef struct core_sign_request
{
	const char *method; /* "SM2SM3-QEL"; PDF also "SHA1" */
	/* "SM2SM3-QEL": a signer_params*, whose callbacks PDF calls again at
	 * the save and whose usage text OFD replaces by the package path of
	 * the new Signature.xml. "SHA1": the UTF-8 path of a PFX file. */
	const void *signer;
	const char *password; /* of the PFX file */
	int page;
	fz_rect rect;          /* sign space */
	const char *name;      /* field name (PDF) or signature name (OFD) */
	const char *seal_path; /* the seal picture's file; PDF may leave it null */
	fz_image *seal;        /* PDF: the seal picture itself, before seal_path */
	const fz_rect *clip;   /* OFD: the part of rect that shows, or null */
} core_sign_request;

/* 0 signed (PDF: made at the next save, each signature of one save in a
 * revision of its own; OFD: made now, written by the save); -1; -2 the name
 * or page is refused (no such page, field signed already, waiting for the
 * save or on another page, name in use), an encrypted PDF was opened
 * without its password, or the document is SIGNING_FORBIDDEN or
 * SIGNING_INCOMPLETE; -3 the signer failed (method, PFX, no cn, no key,
 * no signature); -4 the seal picture cannot be used. A failed call leaves
 * the document as it was. */
int core_document_sign(core_document *doc, const core_sign_request *request);

/* Seals across pages: rect (sign space of page first) reaches over a side
 * edge of the page. 0 it does and overlaps the page; -1 no overlap or none
 * open; -2 it lies wholly inside. */
int core_document_across_box(core_document *doc, int page, fz_rect rect);

/* One strip of the seal on each page from first to last (at most 16),
 * signed as "<name>_<i>"; request->page is not read. 0 signed; -1 none open
 * or the box misses the first page; -2 the box crosses neither side edge;
 * -3 the seal picture cannot be read; -4 the page range is refused or a
 * strip would be empty; n > 0: signing page index n - 1 failed, and no
 * strip was kept. */
int core_document_sign_across(core_document *doc, const core_sign_request *request, int first, int last);

/* Signatures: PDF names fields by /T, OFD signatures by their decimal ID
 * (a name given at signing finds a new OFD signature until the save). */

/* The number of signatures; records written when out is given, the
 * changed-since-signing field as verification judges it for PDF (OFD
 * records leave it unset). -1; -2 a PDF without AcroForm; -3 without
 * /Fields. */
int core_document_list_signatures(core_document *doc, sign_info *out);

/* 1 found and out filled (PDF also the texts of /M, /Reason, /Location);
 * 0 otherwise. */
int core_document_get_signature(core_document *doc, const char *name, sign_info *out);

/* 0 when the check was carried out, its outcome in out; -1 also for a PDF
 * field without a signature and an OFD signature that is unknown, new, has
 * no value or whose key slot 4 does not give; -2, -3 as for the list; -4 no
 * PDF field of that name. */
int core_document_verify_signature(core_document *doc, const char *method, const signer_params *params,
	const char *name, verify_result *out);

/* Removes the signature (PDF: its field and widget, or the signature
 * waiting for the save; OFD: dropped by the next save): 0, also for an
 * unknown name; -1; -2, -3 as for the list. */
int core_document_clear_signature(core_document *doc, const char *name);

/* The stored signature bytes: *length receives their count; with a buffer
 * of at least that many bytes (*length on entry) they are copied. texts
 * (may be null) receives the signing time in m (PDF /M, OFD
 * SignatureDateTime) and, for PDF, /Reason and /Location. 0; -1 not signed
 * or no such signature, or it holds no value; -2..-4 as for verification;
 * -5 the buffer is too small. */
int core_document_signature_data(core_document *doc, const char *name, unsigned char *buffer, int *length,
	verify_result *texts);

/* The digest the signature signs, SM3 with the SM2 Z value of key
 * (0x04 || X || Y) when use_z, plain SM3 otherwise: PDF over the signed
 * byte ranges, OFD over the stored Signature.xml. 0; -1 (no signature of
 * that name, or not signed); -2..-4 as for verification; -5 the PDF byte
 * ranges are not one well-formed gap or cannot be read. */
int core_document_signed_digest(core_document *doc, const char *name, const unsigned char key[SM2_PUBLIC_KEY_LENGTH],
	int use_z, unsigned char digest[32]);

/* Whether the document changed after the signature more than it permits,
 * as verification judges it: PDF 1 when a later revision did (also when no
 * signed field has the name), 0 otherwise; OFD 0; -1. */
int core_document_signature_changed(core_document *doc, const char *name);

/* The seal boxes of page index page: for every signature there (PDF: a
 * signature field whose widget's /P names the page, in /Fields order; OFD:
 * a signature not cleared whose first stamp is on the page), fn gets a
 * record of its name (UTF-8), page and rectangle (PDF /Rect, OFD the
 * stamp's boundary, or its clip) with the rest unset. The number of boxes;
 * -1; -2, -3 as for the list. */
typedef void (*core_signature_box_fn)(void *user, const sign_info *box);
int core_document_signature_boxes(core_document *doc, int page, core_signature_box_fn fn, void *user);

/* The certificates of a PKCS#7 blob into out (the last one wins): 7 for
 * method "SHA1"; any other method returns 0 without reading. */
int core_cert_from_signature(const char *method, const unsigned char *signature, int length, pkcs7_cert_info *out);

/* Image stamps (PDF; other kinds do nothing and answer 0). */

/* Adds a stamp named name of the picture (bytes of an image file) over
 * rect (page space), or, without rect, centred on x, y of page space at its
 * pixel size x 72 / resolution points (resolution 0: the picture's own, 600
 * when it declares none). 0 (also when nothing could be added); -1. */
int core_document_add_image(core_document *doc, int page, const fz_rect *rect, int x, int y, int resolution,
	const char *name, const unsigned char *picture, size_t length);

/* The same with the picture read from a file. */
int core_document_add_image_file(core_document *doc, int page, int x, int y, int resolution, const char *name,
	const char *path);

/* Removes the signature of that name, or else the first annotation of the
 * page with that /T. 0; -1. */
int core_document_delete_image(core_document *doc, int page, const char *name);

/* The stamps of all pages; records written when out is given. -1. */
int core_document_list_images(core_document *doc, image_info *out);

/* Page geometry. */

/* A record rectangle of page into pixels of the page image at dpi (PDF
 * honours the crop box and /Rotate). 0; -1 none open, a kind without
 * records, or no such page. */
int core_document_rect_to_pixels(core_document *doc, int page, fz_rect rect, int dpi, fz_rect *out);

/* Pixels of the page image at dpi back to sign space. 0; -1. */
int core_document_pixels_to_sign_space(core_document *doc, int page, fz_rect pixels, int dpi, fz_rect *out);

/* The page's extent in sign space (OFD: its physical box in millimetres).
 * 0; -1 none open or no such page. */
int core_document_sign_extent(core_document *doc, int page, fz_rect *out);

#ifdef __cplusplus
}
#endif

#endif
