/* Later revisions of a sealed PDF made from a small grammar, as a forger
 * or a co-signer would append them, and the pages drawn for comparison.
 * Kept in C so that no C++ frame lies between MuPDF's fz_try and fz_throw. */
#ifndef QEL_REVISION_MUTATIONS_H
#define QEL_REVISION_MUTATIONS_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum
{
	MUTATION_REWRITE,         /* the target rewritten, in one of several ways (variant) */
	MUTATION_SECOND_ROLE,     /* the target given a place of the kind variant names */
	MUTATION_SIGNATURE_FIELD, /* a signature field with a widget over rect and a value */
	MUTATION_VALIDATION_DATA, /* a new DSS of a certificate, as a verifier adds it */
} mutation_kind;

/* The places a second role puts its target in. */
typedef enum
{
	ROLE_DSS,                  /* the catalog's /DSS */
	ROLE_DSS_CERTIFICATE,      /* a certificate of a new /DSS */
	ROLE_DEFAULT_FONT,         /* /AcroForm /DR /Font /F9 */
	ROLE_FORM_FIELD,           /* an entry of /AcroForm /Fields */
	ROLE_NAMES,                /* the catalog's /Names */
	ROLE_INFORMATION,          /* the trailer's /Info */
	ROLE_METADATA,             /* the catalog's /Metadata */
	ROLE_OPTIONAL_CONTENT,     /* an optional content group of the catalog's /OCProperties */
	ROLE_NEW_FIELD_VALUE,      /* /V of a new text field */
	ROLE_NEW_FIELD_APPEARANCE, /* /AP /N of a new text field */
	ROLE_COUNT,
} mutation_role;

typedef enum
{
	SIGNATURE_VALUE_NONE,       /* no /V */
	SIGNATURE_VALUE_SIGNATURE,  /* a /Sig dictionary waiting for its ranges and value */
	SIGNATURE_VALUE_TIME_STAMP, /* a /DocTimeStamp dictionary likewise */
} signature_value;

typedef struct pdf_mutation
{
	mutation_kind kind;
	int target; /* object number */
	int variant;
	float rect[4]; /* default user space */
	signature_value value;
	int serial; /* names the signature field */
} pdf_mutation;

/* The PDF with one incremental update holding the mutations, malloc'd; null
 * when MuPDF refuses them. A signature value's /ByteRange and /Contents are
 * placeholders of room enough for a real value. */
unsigned char *append_mutations(const unsigned char *pdf, size_t length, const pdf_mutation *mutations, int count,
	size_t *out_length);

/* The numbers of the objects in use, malloc'd; null when the PDF does not open. */
int *mutation_targets(const unsigned char *pdf, size_t length, int *count);

/* The page drawn in grey at the resolution, malloc'd (width * height bytes);
 * null when it cannot be. */
unsigned char *draw_page_grey(const unsigned char *pdf, size_t length, int page, int dpi, int *width, int *height);

#ifdef __cplusplus
}
#endif

#endif
