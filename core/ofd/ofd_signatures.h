/* The signatures of an OFD package: Signatures.xml of each document body and
 * the Signature.xml files it names, read at open; listing, lookup, signature
 * values and clearing for the exported signature calls. */
#ifndef QEL_OFD_SIGNATURES_H
#define QEL_OFD_SIGNATURES_H

#include "ofd_document.h"
#include "ofd_name_set.h"
#include "core/include/signer_params.h"

#ifdef __cplusplus
extern "C" {
#endif

enum
{
	OFD_SIGNATURE_NAME_MAX = 120, /* bytes of a name kept, terminator not counted */
	OFD_SIGNATURE_METHOD_SIZE = 32,
	OFD_SIGNATURE_TIME_SIZE = 40,
	OFD_CHECK_METHOD_SIZE = 32,
};

/* Boundary and Clip in millimetres; the Clip is relative to the Boundary's
 * origin. */
typedef struct ofd_stamp_annot
{
	int id;
	int page_ref;
	ofd_box boundary;
	int has_clip;
	ofd_box clip;
	struct ofd_stamp_annot *next;
} ofd_stamp_annot;

typedef struct ofd_reference
{
	char *file_ref;
	char *check_value;
	struct ofd_reference *next;
} ofd_reference;

/* Texts longer than their fields are cut to the field width minus one. */
typedef struct ofd_signature
{
	char name[OFD_SIGNATURE_NAME_MAX + 1]; /* empty for signatures read from the package */
	int deleted;                           /* cleared: still listed, no longer drawn or saved */
	int is_new;                            /* made since opening: its files are written by the next save */
	int id;                                /* the ID text's decimal value; 0 for IDs that are not numbers */
	char *id_text;                         /* the ID as Signatures.xml holds it, kept through saves */
	int list_index;                        /* read ones: position among the ofd:Signature elements of Signatures.xml */
	char *xml_path;                        /* Signature.xml; for a new signature where the save puts it */
	char method[OFD_SIGNATURE_METHOD_SIZE];
	char date_time[OFD_SIGNATURE_TIME_SIZE];
	ofd_stamp_annot *stamps, *stamps_tail;
	char check_method[OFD_CHECK_METHOD_SIZE];
	ofd_reference *references, *references_tail;
	char *signed_value_path;
	char *seal_file_path; /* ofd:Seal's BaseLoc, when the signature names one */
	/* Our signatures keep beside their Signature.xml the entry file as it
	 * was signed (ofd_entry_copy_name) and list it among their
	 * references: such a signature references every part of the package
	 * but the entry file, the signature lists and the files of
	 * signatures. Null for other signatures. */
	char *entry_copy_path;
	ofd_part *entry_copy; /* a new signature's copy, written by the save */
	/* A new signature's Signature.xml exactly as the save stores it. */
	char *xml_text;
	size_t xml_length;
	ofd_part *signed_value;
	int seal_type;       /* 1: picture bytes; 0: the seal as an OFD package */
	int standing;        /* the verdict's, once judged: 1 it stands, 2 it does not */
	unsigned char *seal; /* malloc'd by the seal-image callback */
	int seal_length;
	struct ofd_signature *next;
} ofd_signature;

/* The name of the entry file's copy in the folder of a Signature.xml. */
extern const char ofd_entry_copy_name[];

/* Adds the package paths of the signature's own files to set: its
 * Signature.xml, value, seal file and entry file copy. Throws. */
void ofd_add_signature_files(fz_context *ctx, const ofd_signature *sig, ofd_name_set *set);

/* Reads the Signatures.xml at path (null or missing: nothing) and every
 * Signature.xml it names into body. Throws on malformed XML. */
void ofd_parse_signatures(fz_context *ctx, ofd_document *doc, const char *path, ofd_doc_body *body);

void ofd_drop_signature(fz_context *ctx, ofd_signature *sig);

/* Text of decimal digits only with a value other than 0: the first signature
 * with that ID. Any other text: the first signature whose ID is stored as
 * exactly that text (other producers' IDs need not be numbers). Bodies in
 * order; *body (when given) receives the owner. */
ofd_signature *ofd_signature_with_id(ofd_document *doc, const char *text, ofd_doc_body **body);

/* The signature with the ID the text gives, as ofd_signature_with_id finds
 * it; failing that, for a text that is not decimal digits only, the first
 * signature not cleared whose name equals it. */
ofd_signature *ofd_lookup_signature(ofd_document *doc, const char *text, ofd_doc_body **body);

/* Number of signatures of all bodies, cleared ones included; with infos, one
 * record per signature in that order. */
int ofd_list_signatures(ofd_document *doc, sign_info *infos);

/* For each signature not cleared whose first stamp lies on page index
 * page, in the list's order, fn gets a record of its name, page and stamp
 * rectangle (the rest unset). The number of them. */
int ofd_signature_boxes(ofd_document *doc, int page, void (*fn)(void *user, const sign_info *box), void *user);

/* 1 when the text finds a signature (and info, when given, is filled). */
int ofd_get_signature(ofd_document *doc, const char *text, sign_info *info);

/* The length n of the value of the signature whose ID the text gives (as
 * ofd_signature_with_id finds it, else by the text's leading decimal value
 * when that is not 0); 0 when none has that ID or it has no value. With
 * buffer and length, the value is copied when *length is at least n;
 * *length is set to n. time_text (null or OFD_SIGNATURE_TIME_SIZE bytes)
 * receives the SignatureDateTime text. */
int ofd_get_signature_data(ofd_document *doc, const char *id_text, unsigned char *buffer, int *length, char *time_text);

/* Marks the signature the text finds as cleared and the document as
 * modified: 1, or 0 when none is found. */
int ofd_clear_signature(ofd_document *doc, const char *text);

int ofd_count_live_signatures(const ofd_doc_body *body);

/* The package path of the body's Signatures.xml: the one OFD.xml names, or
 * "/Doc_<index>/Signs/Signatures.xml". fz_malloc'd. */
char *ofd_signature_list_path(fz_context *ctx, const ofd_doc_body *body, int index);

/* Adds the package path of each body's Signatures.xml to set. */
void ofd_add_signature_lists(fz_context *ctx, ofd_document *doc, ofd_name_set *set);

#ifdef __cplusplus
}
#endif

#endif
