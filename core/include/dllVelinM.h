/* dllVelinM: the headless document library. Opens PDF, OFD and the other
 * formats MuPDF reads, saves them, and signs and verifies their signatures
 * through a caller's signer_params. Texts are in the process's ANSI charset. */
#ifndef DLL_VELINM_H
#define DLL_VELINM_H

#include "pkcs7_cert_info.h"
#include "signer_params.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VELINM_EXPORT __attribute__((visibility("default")))

typedef struct core_session core_session;

/* Life cycle. Exit takes the address of the handle and sets it to null. */
VELINM_EXPORT core_session *dllVelinMInit(void);
VELINM_EXPORT int dllVelinMExit(core_session **session);

/* Open always returns 0: a failed open leaves no document (PageCount -1). */
VELINM_EXPORT int dllVelinMOpen(core_session *session, const char *path);
VELINM_EXPORT int dllVelinMOpenOn(core_session *session, const unsigned char *bytes, int length);
VELINM_EXPORT int dllVelinMClose(core_session *session);
VELINM_EXPORT int dllVelinMPageCount(core_session *session);

/* PDF: 1 saved, 0 not; OFD: 0 saved, -2 not; -1 without a document.
 * The target is replaced only by a complete file that opens as the document
 * did (PDF: as many pages, the same encryption); the saved file is reopened. */
VELINM_EXPORT int dllVelinMSave(core_session *session, const char *path);
VELINM_EXPORT int dllVelinMSaveX(core_session *session, const char *path, int incremental);

/* The PDF file's bytes. A null buffer reports the size in *length; otherwise
 * *length is the buffer's capacity: -2 when it is too small or the read fails. */
VELINM_EXPORT int dllVelinMReadAll(core_session *session, unsigned char *buffer, int *length);

/* Signatures. Pages are 1-based; rectangles of SignDo are in the page's
 * displayed space (points from the top left, y down; OFD millimetres).
 *
 * CanDoSign: 1 when a signature can be added; 0 when only after a full
 * save (PDF with cross-reference streams, repaired, or with bytes before
 * "%PDF-"); -2 never: a signature in the document forbids further ones (PDF
 * certified with /DocMDP /P 1 or signed by a field whose /Lock has /P 1; OFD
 * whose signature references a Signatures.xml, which every new seal
 * rewrites); -3 never: an OFD package lacks a part it declares for showing
 * (page, template, resource, font, image or annotation file), or a PDF's
 * page tree counts a page it does not reach (it loops or breaks off).
 * SignDo then refuses with -2 and the file stays as it is.
 * SignDo: method "SM2SM3-QEL" with a signer_params* as signer, or "SHA1"
 * with the path of a PFX file and its password. PDF: the signature is made
 * at the next save, each signature of one save in a revision of its own.
 * OFD: "SM2SM3-QEL" only; the signature is made now (the block's usage
 * becomes the package path of its Signature.xml) and written by the save.
 * Its references name every part of the package as stored but OFD.xml, the
 * Signatures.xml files and the files of signatures, and a copy of OFD.xml
 * (SignedOFD.xml) that the save puts beside its Signature.xml.
 * 0 signed; -1 no document; -2 the field cannot be signed (no such page,
 * field signed already, waiting for the save or on another page, an
 * encrypted PDF opened without its password, or CanDoSign -2 or -3); -3 the signer failed
 * (method, PFX, no cn, no key, no signature length); -4 the seal image
 * cannot be read. A failed call adds no field. */
VELINM_EXPORT int dllVelinMCanDoSign(core_session *session);
VELINM_EXPORT int dllVelinMSignDo(core_session *session, const char *method, const void *signer, const char *password,
	int page, velinm_rect rect, const char *field_name, const char *seal_image_path);

/* List: the number of signature fields (records written when out is
 * given, with the changed flag verification gives); -1 no
 * document, -2 no AcroForm, -3 no /Fields. Get: 1 found and filled, 0
 * otherwise. */
VELINM_EXPORT int dllVelinMSignList(core_session *session, sign_info *out);
VELINM_EXPORT int dllVelinMSignGet(core_session *session, const char *name, sign_info *out);

/* 0 when verified (outcome in out: digest_result 3 when /ByteRange is not
 * exactly one gap holding /Contents and ending a revision; changed 1 when a
 * later revision changed more than adding signatures or filling fields the
 * signature leaves open, as the list reports it too); -1 no document or field not signed,
 * -2 no AcroForm, -3 no /Fields, -4 no field of that name. OFD: name is the
 * signature ID; changed 1 and digest_result 7 when the package no longer
 * shows what the seal signed (a referenced part changed or missing, a part
 * shown that no reference covers, the seal not in the first DocBody, a seal
 * it covered no longer listed; for our seals also OFD.xml other than its
 * copy but for Signatures, or any part added), digest_result 0 when the
 * value verifies; -1 when there is no such saved signature, its references
 * use a digest other than SM3 (it cannot be checked; listed as changed),
 * or slot 4 gives no key. */
VELINM_EXPORT int dllVelinMSignVerify(core_session *session, const char *method, const signer_params *params,
	const char *name, verify_result *out);

/* Removes the field and its widget: 0 (also for an unknown name); -1 no
 * document; -2 no AcroForm; -3 no /Fields. */
VELINM_EXPORT int dllVelinMSignClear(core_session *session, const char *name);

/* The stored signature bytes. A null buffer reports the size in *length;
 * otherwise *length is the buffer's capacity. 0; -1 no document or not
 * signed; -2, -3, -4 as for verification; -5 buffer too small. */
VELINM_EXPORT int dllVelinMGetSignatureData(core_session *session, const char *name, unsigned char *buffer,
	int *length);

/* SM3 with the Z value of key (0x04 || X || Y) over the signed byte ranges
 * into digest (32 bytes). 0; -1 bad key or no document; -2, -3, -4 as
 * above; -5 the byte ranges are not one well-formed gap. OFD: 0, nothing
 * written. */
VELINM_EXPORT int dllVelinMGetHashData(core_session *session, const char *name, const unsigned char *key,
	int key_length, unsigned char *digest, int *digest_length);

/* Method "SHA1": fills out from the certificates of a PKCS#7 blob (the
 * last one wins) and returns 7; any other method returns 0. */
VELINM_EXPORT int dllVelinMGetCertFromSignature(void *unused, const char *method, const unsigned char *signature,
	int length, pkcs7_cert_info *out);

/* Seals across pages. Boxes are in the space SignDo takes: PDF page space
 * (points from the top left of the page as displayed), OFD millimetres;
 * a page's extent is its bounds (OFD its physical box).
 *
 * CanSignBoxDoAcross: 0 the box overlaps the page and reaches beyond it;
 * -2 it lies wholly inside; -1 no overlap or no document.
 * SignAcrossDo: one strip of the seal on each page from first to last
 * (at most 16), each signed as "<field name>_<i>" and completed by the next
 * save. 0 signed; -1 no document or the box misses the first page; -2 the
 * box crosses neither side edge of the first page; -3 the seal image
 * cannot be read; -4 the page range is refused (last before first, more
 * than 16 pages, a page beyond the document) or a strip would be empty; a
 * positive page number: signing that page failed and no strip was kept. */
VELINM_EXPORT int dllVelinMCanSignBoxDoAcross(core_session *session, int page, int unused, velinm_rect rect);
VELINM_EXPORT int dllVelinMSignAcrossDo(core_session *session, const char *method, const void *signer,
	const char *password, int first_page, int last_page, velinm_rect rect, const char *field_name,
	const char *seal_image_path);

/* Page images. Pages are 1-based; dpi 1 to 1200 and at most 2^26 pixels,
 * otherwise nothing is made. Buffers handed back are malloc'd; the caller
 * frees them. Colours are 0xBBGGRR.
 *
 * SavePageAs: the path's ".png", ".svg" or ".pdf" (the first found, in
 * that order; PNG when none) chooses the format; with out the bytes come
 * back there (and their count in *length), otherwise the file at the path
 * is written. Always 0.
 * ToSVG: the page's SVG (text as text); *length receives its size and the
 * buffer its bytes when *length on entry is enough. 0 made; 1 otherwise.
 * Xerox: a PDF at output_path of grey pictures (drawn at dpi) of every
 * page, each page of its source page's size; the page count, 0 on failure. */
VELINM_EXPORT int dllVelinMSavePageAs(core_session *session, int page, const char *path, int dpi, int rotation,
	unsigned char **out, int *length);
VELINM_EXPORT int dllVelinMToSVG(core_session *session, int page, char *buffer, int *length);
VELINM_EXPORT int dllVelinMXerox(core_session *session, int dpi, const char *output_path);
VELINM_EXPORT int dllVelinMGetDefaultResolution(void);

/* Page units to pixels of a page image at dpi (the zero rectangle without a
 * PDF or OFD document). GetSignRect takes the record's page and rect. */
VELINM_EXPORT velinm_rect dllVelinMGetSignRect(core_session *session, sign_info info, int dpi);
VELINM_EXPORT velinm_rect dllVelinMGetSignRectAnnotX(core_session *session, int page, velinm_rect rect, int dpi);
/* The seal box for a click at x, y (pixels of a 72-dpi page image): the
 * seal picture at 600 dpi (100 points square when it cannot be read),
 * in the space SignDo takes (OFD millimetres). */
VELINM_EXPORT velinm_rect dllVelinMGenSignBox(core_session *session, const char *seal_image_path, int page, int x,
	int y);

/* GenAlphaPNG: writes the PNG with the key colour transparent (grey and
 * indexed pictures made RGB; one with alpha unchanged). 0; -1 when the
 * bytes cannot be decoded or the file cannot be written.
 * GetSealImageInfo: pixel size and the declared x resolution (0 when none).
 * 0; -1 null or empty input, a null output or bytes that cannot be decoded. */
VELINM_EXPORT int dllVelinMGenAlphaPNG(const unsigned char *png, int length, int colour_key, const char *output_path);
VELINM_EXPORT int dllVelinMGetSealImageInfo(const unsigned char *png, int length, int *width, int *height,
	int *x_resolution);
/* Lines of text (cut at "\n"; an empty line ends them) in a CJK serif font
 * drawn on a width x height point page, line i at height - i x line_height,
 * as a PNG at dpi. Always 0; nothing comes back when it cannot be drawn. */
VELINM_EXPORT int dllVelinMText2Image(core_session *session, const char *text, int size, int colour, int x,
	int line_height, int width, int height, int dpi, unsigned char **out, int *length);

/* Image stamps of PDF pages (other documents: 0, nothing done). ImageAdd
 * centres the picture (600 dpi unless it declares its resolution) on x, y
 * of page space; ImageAddOn takes the picture's bytes and a page-space
 * rectangle. ImageDelete removes the signature or else the annotation of
 * that name. ImageList: the count, records written when out is given. */
VELINM_EXPORT int dllVelinMImageAdd(core_session *session, int page, int x, int y, const char *name,
	const char *image_path);
VELINM_EXPORT int dllVelinMImageAddOn(core_session *session, int page, velinm_rect rect, const char *name,
	const unsigned char *image, int length);
VELINM_EXPORT int dllVelinMImageDelete(core_session *session, int page, const char *name);
VELINM_EXPORT int dllVelinMImageList(core_session *session, image_info *out);

/* Text of a page. Blocks and lines count from 1; only text blocks count.
 * GetText: the characters whose boxes touch the rectangle (pixels of the
 * page image at the text page's dpi and rotation), lines joined by CR LF,
 * in ANSI; the length without the NUL, copied with the NUL when buffer is
 * given (at least length + 1 bytes); -1 null arguments, -2 out of memory.
 * GetTextBlockLine: the line's UTF-8 bytes (as many as fit in size, NUL
 * added when room is left) and its rectangle in page space; 0 no such
 * line; -1 null arguments, size 0 or an index below 1. */
typedef struct velinm_text_page velinm_text_page;
VELINM_EXPORT velinm_text_page *dllVelinMTextPageCreate(core_session *session, int page, int dpi, int rotation);
VELINM_EXPORT int dllVelinMTextPageRelease(core_session *session, velinm_text_page *text_page);
VELINM_EXPORT int dllVelinMGetText(core_session *session, velinm_text_page *text_page, velinm_rect rect, char *buffer);
VELINM_EXPORT int dllVelinMGetTextBlockCount(core_session *session, velinm_text_page *text_page);
VELINM_EXPORT int dllVelinMGetTextBlockLineCount(core_session *session, velinm_text_page *text_page, int block);
VELINM_EXPORT int dllVelinMGetTextBlockLine(core_session *session, velinm_text_page *text_page, int block, int line,
	velinm_rect *rect, char *buffer, int size);

#ifdef __cplusplus
}
#endif

#endif
