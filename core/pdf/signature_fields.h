/* Signature fields of a PDF form: each entry of /Root/AcroForm/Fields
 * stands for one signature widget, found through its first kids. */
#ifndef QEL_SIGNATURE_FIELDS_H
#define QEL_SIGNATURE_FIELDS_H

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

/* /Root/AcroForm/Fields into *fields: 0; -2 no /Root or /AcroForm; -3 no /Fields. */
int signature_fields(fz_context *ctx, pdf_document *doc, pdf_obj **fields);

/* The same, creating the AcroForm and its /Fields when missing. */
pdf_obj *signature_fields_create(fz_context *ctx, pdf_document *doc);

/* The signature widget an entry stands for, or null. */
pdf_obj *signature_widget(fz_context *ctx, pdf_obj *entry);

/* The widget of the first (or last) entry whose /T equals the UTF-8 name;
 * null for a null name. */
pdf_obj *find_signature_field(fz_context *ctx, pdf_obj *fields, const char *name, int last);

/* The same among the signed entries when any carries the name, so that an
 * unsigned namesake never hides a signature from verification. */
pdf_obj *find_field_for_verification(fz_context *ctx, pdf_obj *fields, const char *name, int last);

/* 1 when /V is a signature dictionary. */
int signature_field_is_signed(fz_context *ctx, pdf_obj *widget);

/* The /DocMDP /P of a signature dictionary that certifies the document (2
 * when /P is missing or out of range), 0 for any other signature. */
int signature_docmdp(fz_context *ctx, pdf_obj *value);

/* 1 when a signature forbids any change after it: a certification with
 * /DocMDP /P 1 (the one /Perms names or any signed field's), or a signed
 * field whose /Lock has /P 1. No further signature is then permitted. */
int certified_against_changes(fz_context *ctx, pdf_document *doc);

/* 0-based number of the page /P names; -2 when it names none. */
int widget_page_index(fz_context *ctx, pdf_document *doc, pdf_obj *widget);

/* Removes the widget from /Fields and from its page's /Annots. */
void remove_signature_field(fz_context *ctx, pdf_document *doc, pdf_obj *fields, pdf_obj *widget);

#endif
