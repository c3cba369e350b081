/* Our ZIP reading of a package set against a reading of its local headers
 * in file order, written here apart from the reader: whenever the reader
 * finds that the file reads one way, both must find the same entries with
 * the same bytes. Shared by the ZIP fuzzer and the tests. */
#ifndef QEL_ZIP_PROBE_H
#define QEL_ZIP_PROBE_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct zip_probe
{
	int readable;      /* the reader has a reading of the file */
	char fault[160];   /* why the file does not read one way; empty when it does */
	int entries;       /* entries of the reading */
	int entries_read;  /* of them, those whose bytes read as their records state */
	int local_entries; /* entries the local walk found */
	/* 1 when the walk found the same entries with the same bytes, ending
	 * where the directory begins; 0 when it did not though the reader found
	 * one reading with every entry readable; -1 otherwise. */
	int agrees;
} zip_probe;

void probe_zip_reading(const unsigned char *data, size_t size, zip_probe *out);

#ifdef __cplusplus
}
#endif

#endif
