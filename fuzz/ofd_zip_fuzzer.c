/* libFuzzer target: bytes read as a package's ZIP archive. Whenever the
 * reader finds that they read one way, a reading of the local headers must
 * find the same entries with the same bytes. */
#include "zip_probe.h"

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	zip_probe probe;

	probe_zip_reading(data, size, &probe);
	if (probe.agrees == 0)
		abort();
	return 0;
}
