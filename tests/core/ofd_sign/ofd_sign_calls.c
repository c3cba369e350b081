/*
 * Wraps the core's sign, save and verify calls in fz_try, so that a thrown error becomes a return
 * value and its message is copied into t->error instead of escaping into the C++ tests. Signing
 * and saving both take their time from ofd_fixed_time, which tests set beforehand to get
 * repeatable packages.
 */
#include "ofd_sign_calls.h"
#include "core/ofd/ofd_package_writer.h"
#include "core/ofd/ofd_sign.h"
#include "core/ofd/ofd_verify.h"

#include <fcntl.h>
#include <unistd.h>

time_t ofd_fixed_time;

static time_t fixed_clock(void)
{
	return ofd_fixed_time;
}

int ofd_call_sign(ofd_test_document *t, signer_params *params, int page_index, const char *name, const char *seal_path,
	const fz_rect *clip, fz_rect rect)
{
	int result = OFD_CALL_THREW;

	fz_var(result);
	fz_try(t->ctx)
		result =
			ofd_sign(t->ctx, t->ofd, ofd_sign_method, params, page_index, name, seal_path, clip, rect, ofd_fixed_time);
	fz_catch(t->ctx)
		fz_strlcpy(t->error, fz_caught_message(t->ctx), sizeof t->error);
	return result;
}

int ofd_call_save(ofd_test_document *t, const char *path)
{
	/* The file is truncated, so saving twice to one path leaves only the second package. */
	int fd = open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
	int result = -1;

	if (fd < 0)
		return -1;
	fz_var(result);
	fz_try(t->ctx)
	{
		ofd_save_package(t->ctx, t->ofd, fd, fixed_clock);
		result = 0;
	}
	/* Runs on success and on a throw, so the descriptor is closed either way. */
	fz_always(t->ctx)
		close(fd);
	fz_catch(t->ctx)
		fz_strlcpy(t->error, fz_caught_message(t->ctx), sizeof t->error);
	return result;
}

int ofd_call_verify(ofd_test_document *t, const signer_params *params, const char *id, verify_result *out)
{
	int result = OFD_CALL_THREW;

	fz_var(result);
	fz_try(t->ctx)
		result = ofd_verify_signature(t->ctx, t->ofd, params, id, out);
	fz_catch(t->ctx)
		fz_strlcpy(t->error, fz_caught_message(t->ctx), sizeof t->error);
	return result;
}
