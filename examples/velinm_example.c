/* Opens documents through libdllVelinM.so and prints what it finds. Without
 * arguments it uses a small PDF built in memory. */
#include "dllVelinM.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* A two-page PDF with a correct cross-reference table. */
static char *build_default_pdf(int *length)
{
	static const char *objects[] = {
		"<< /Type /Catalog /Pages 2 0 R >>",
		"<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
		"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595.2756 841.8898] >>",
		"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595.2756 841.8898] >>",
	};
	enum { COUNT = sizeof objects / sizeof objects[0] };
	long offsets[COUNT];
	size_t capacity = 2048;
	char *pdf = malloc(capacity);
	int n, i;

	if (!pdf)
		return NULL;
	n = snprintf(pdf, capacity, "%%PDF-1.7\n");
	for (i = 0; i < COUNT; i++)
	{
		offsets[i] = n;
		n += snprintf(pdf + n, capacity - (size_t)n, "%d 0 obj\n%s\nendobj\n", i + 1, objects[i]);
	}
	long xref = n;
	n += snprintf(pdf + n, capacity - (size_t)n, "xref\n0 %d\n0000000000 65535 f \n", COUNT + 1);
	for (i = 0; i < COUNT; i++)
		n += snprintf(pdf + n, capacity - (size_t)n, "%010ld 00000 n \n", offsets[i]);
	n += snprintf(pdf + n, capacity - (size_t)n, "trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%ld\n%%%%EOF\n", COUNT + 1, xref);
	*length = n;
	return pdf;
}

static void report(core_session *session, const char *name)
{
	int pages = dllVelinMPageCount(session);

	if (pages < 0)
		printf("%s: cannot be opened\n", name);
	else
		printf("%s: %d page%s\n", name, pages, pages == 1 ? "" : "s");
}

int main(int argc, char **argv)
{
	core_session *session = dllVelinMInit();
	int status = 0;
	int i;

	if (!session)
	{
		fprintf(stderr, "cannot start the document library\n");
		return 1;
	}
	if (argc < 2)
	{
		int length = 0;
		char *pdf = build_default_pdf(&length);
		dllVelinMOpenOn(session, (const unsigned char *)pdf, length);
		report(session, "built-in sample");
		status = dllVelinMPageCount(session) < 0;
		free(pdf);
	}
	for (i = 1; i < argc; i++)
	{
		dllVelinMOpen(session, argv[i]);
		report(session, argv[i]);
		if (dllVelinMPageCount(session) < 0)
			status = 1;
	}
	dllVelinMClose(session);
	dllVelinMExit(&session);
	return status;
}
