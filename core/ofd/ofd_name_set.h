/* A set of package paths compared in their normal form, each with a number
 * the caller gives it: "/" and "\" separate segments, leading, repeated
 * and trailing separators and "." segments do not count, ".." removes the
 * segment before it (none beyond the root), and ASCII letter case does not
 * count: "/Doc_0/Pages/../A.xml" and "doc_0\a.XML" are one name. Every
 * comparison of package paths goes through ofd_same_package_path, so what
 * one check takes for a part is the part another reads. Hashed, so that
 * lists whose length a package decides are never scanned quadratically. */
#ifndef QEL_OFD_NAME_SET_H
#define QEL_OFD_NAME_SET_H

#include <mupdf/fitz.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ofd_name_slot
{
	char *name;
	int value;
} ofd_name_slot;

/* Zero-initialised is empty. */
typedef struct ofd_name_set
{
	ofd_name_slot *slots;
	size_t capacity;
	size_t count;
} ofd_name_set;

/* 1 when a and b name the same package entry. */
int ofd_same_package_path(const char *a, const char *b);

/* 1 when the name was added, 0 when it was there already. Throws when
 * memory runs out. */
int ofd_name_set_add(fz_context *ctx, ofd_name_set *set, const char *name);

/* As add, with value for a name added; a name there already keeps its own. */
int ofd_name_set_put(fz_context *ctx, ofd_name_set *set, const char *name, int value);

/* The value of the name, or -1 when the set does not hold it. */
int ofd_name_set_value(const ofd_name_set *set, const char *name);

int ofd_name_set_has(const ofd_name_set *set, const char *name);

/* Frees the names and leaves the set empty. */
void ofd_name_set_clear(fz_context *ctx, ofd_name_set *set);

#ifdef __cplusplus
}
#endif

#endif
