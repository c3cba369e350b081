/*
 * Gives MuPDF a password inside fz_try; a thrown error counts as a refused password.
 */
#include "password_call.h"

int call_authenticate_password(fz_context *ctx, fz_document *doc, const char *password)
{
	int result = 0;

	fz_var(result);
	fz_try(ctx)
		result = fz_authenticate_password(ctx, doc, password);
	fz_catch(ctx)
		result = 0;
	return result;
}
