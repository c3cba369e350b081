/* Signing, saving and verifying an opened test document through the core's
 * own functions, with the clock fixed, catching every MuPDF error in C. */
#ifndef QEL_OFD_SIGN_CALLS_H
#define QEL_OFD_SIGN_CALLS_H

#include "tests/core/ofd/ofd_test_document.h"
#include "core/include/signer_params.h"

#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

enum
{
	OFD_CALL_THREW = 99
};

/* The time every entry and signature of these calls is stamped with. */
extern time_t ofd_fixed_time;

int ofd_call_sign(ofd_test_document *t, signer_params *params, int page_index, const char *name, const char *seal_path,
	const fz_rect *clip, fz_rect rect);

/* 0 written, -1 with the error text in t->error. */
int ofd_call_save(ofd_test_document *t, const char *path);

int ofd_call_verify(ofd_test_document *t, const signer_params *params, const char *id, verify_result *out);

#ifdef __cplusplus
}
#endif

#endif
