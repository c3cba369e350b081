/* The document core as the exports of both document libraries (dllVelinM,
 * VelinDLL) see it: names, paths and texts arrive in the process's ANSI
 * charset and record texts leave in it; everything else (0-based pages,
 * sign space, results) is the boundary's (core_document.h). A name or path
 * that cannot be converted finds nothing and is never used. */
#ifndef QEL_CORE_ANSI_H
#define QEL_CORE_ANSI_H

#include "core_document.h"

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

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

/* Signing: method "SM2SM3-QEL" with a signer_params* as signer, or "SHA1"
 * with the ANSI path of a PFX file. Results of core_document_sign and
 * core_document_sign_across; a name or seal path that cannot be converted
 * signs nothing (ansi_sign: -2). */
int ansi_sign(core_document *doc, const char *method, const void *signer, const char *password, int page,
	velinm_rect rect, const char *name, const char *seal_path);
int ansi_sign_across(core_document *doc, const char *method, const void *signer, const char *password, int first,
	int last, velinm_rect rect, const char *name, const char *seal_path);

/* The boundary's signature calls with ANSI names and record texts. */
int ansi_list_signatures(core_document *doc, sign_info *out);
/* out's verification texts (m, reason, location) are written too. */
int ansi_get_signature(core_document *doc, const char *name, sign_info *out);
int ansi_verify_signature(core_document *doc, const char *method, const signer_params *params, const char *name,
	verify_result *out);
int ansi_clear_signature(core_document *doc, const char *name);
int ansi_signature_data(core_document *doc, const char *name, unsigned char *buffer, int *length, verify_result *texts);
int ansi_signed_digest(core_document *doc, const char *name, const unsigned char key[SM2_PUBLIC_KEY_LENGTH], int use_z,
	unsigned char digest[32]);
int ansi_signature_changed(core_document *doc, const char *name);

/* Image stamps. */
int ansi_add_image_file(core_document *doc, int page, int x, int y, int resolution, const char *name, const char *path);
int ansi_delete_image(core_document *doc, int page, const char *name);
int ansi_list_images(core_document *doc, image_info *out);

/* core_alpha_png to the ANSI path; -1 for one that cannot be converted. */
int ansi_alpha_png(const unsigned char *png, int length, int colour_key, const char *path);

/* The lines of the ANSI text drawn as PNG bytes (seal_pictures.h), in a
 * context of its own, handed back malloc'd through out (when given) with
 * their count in *length (when given); nothing comes back when they cannot
 * be drawn. */
void ansi_text_image(const char *text, int size, int colour, int x, int line_height, int width, int height, int dpi,
	unsigned char **out, int *length);

#ifdef __cplusplus
}
#endif

#endif
