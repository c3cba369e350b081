/* libFuzzer target: bytes opened as an OFD package and walked as a reader
 * walks it (every page, every signature listed and verified, page 1 drawn). */
#include "document_probe.h"

#include <stddef.h>
#include <stdint.h>

int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	probe_ofd_package(data, size);
	return 0;
}
