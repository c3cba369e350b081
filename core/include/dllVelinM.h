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
 * The target is replaced only by a complete file; the saved file is reopened. */
VELINM_EXPORT int dllVelinMSave(core_session *session, const char *path);
VELINM_EXPORT int dllVelinMSaveX(core_session *session, const char *path, int incremental);

/* The PDF file's bytes. A null buffer reports the size in *length; otherwise
 * *length is the buffer's capacity: -2 when it is too small or the read fails. */
VELINM_EXPORT int dllVelinMReadAll(core_session *session, unsigned char *buffer, int *length);

/* Signatures. Pages are 1-based; rectangles of SignDo are in the page's
 * displayed space (points from the top left, y down).
 *
 * CanDoSign: PDF 1 when an incremental save can carry a signature (no
 * cross-reference streams, not repaired), else 0; OFD 1.
 * SignDo: method "SM2SM3-QEL" with a signer_params* as signer, or "SHA1"
 * with the path of a PFX file and its password. PDF: the signature is made
 * at the next save. 0 signed; -1 no document; -2 the field cannot be
 * signed (no such page, field signed already or on another page, another
 * signature waits for the save); -3 the signer failed (method, PFX, no
 * cn, no key, no signature length); -4 the seal image cannot be read. A
 * failed call adds no field. */
VELINM_EXPORT int dllVelinMCanDoSign(core_session *session);
VELINM_EXPORT int dllVelinMSignDo(core_session *session, const char *method, const void *signer, const char *password,
	int page, velinm_rect rect, const char *field_name, const char *seal_image_path);

/* List: the number of signature fields (records written when out is
 * given); -1 no document, -2 no AcroForm, -3 no /Fields. Get: 1 found and
 * filled, 0 otherwise. */
VELINM_EXPORT int dllVelinMSignList(core_session *session, sign_info *out);
VELINM_EXPORT int dllVelinMSignGet(core_session *session, const char *name, sign_info *out);

/* 0 when verified (outcome in out: digest_result 3 when /ByteRange is not
 * exactly one gap holding /Contents and ending a revision; changed 1 when
 * bytes follow the signed revision); -1 no document or field not signed,
 * -2 no AcroForm, -3 no /Fields, -4 no field of that name. */
VELINM_EXPORT int dllVelinMSignVerify(core_session *session, const char *method, const signer_params *params,
	const char *name, verify_result *out);

/* Removes the field and its widget: 0 (also for an unknown name); -1 no
 * document; -2 no AcroForm; -3 no /Fields. */
VELINM_EXPORT int dllVelinMSignClear(core_session *session, const char *name);

/* The stored signature bytes. A null buffer reports the size in *length;
 * otherwise *length is the buffer's capacity. 0; -1 no document or not
 * signed; -2, -3, -4 as for verification; -5 buffer too small. */
VELINM_EXPORT int dllVelinMGetSignatureData(core_session *session, const char *name, unsigned char *buffer, int *length);

/* SM3 with the Z value of key (0x04 || X || Y) over the signed byte ranges
 * into digest (32 bytes). 0; -1 bad key or no document; -2, -3, -4 as
 * above; -5 the byte ranges are not one well-formed gap. OFD: 0, nothing
 * written. */
VELINM_EXPORT int dllVelinMGetHashData(core_session *session, const char *name, const unsigned char *key, int key_length,
	unsigned char *digest, int *digest_length);

/* Method "SHA1": fills out from the certificates of a PKCS#7 blob (the
 * last one wins) and returns 7; any other method returns 0. */
VELINM_EXPORT int dllVelinMGetCertFromSignature(void *unused, const char *method, const unsigned char *signature, int length,
	pkcs7_cert_info *out);

#ifdef __cplusplus
}
#endif

#endif
