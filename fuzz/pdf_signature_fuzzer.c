/* libFuzzer target: bytes opened as a PDF and every signature field read
 * (lookups by name, /Contents, /ByteRange, verification by both methods). */
#include "document_probe.h"

#include <stddef.h>
#include <stdint.h>

int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	probe_pdf_signatures(data, size);
	return 0;
}
