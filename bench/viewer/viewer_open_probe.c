/* What a host of the viewer does first, as a process of its own: load
 * libVelinDLL.so, VelinDllInit, open a document without a window (which
 * draws its first page) and draw the pages after it up to a count. */
#include "viewer/include/VelinDLL.h"

#include <stdio.h>
#include <stdlib.h>

int main(int argc, char **argv)
{
	viewer_session *session;
	int pages, page;

	if (argc != 3 || (pages = atoi(argv[2])) < 1)
	{
		fprintf(stderr, "usage: viewer_open_probe <document> <pages to draw>\n");
		return 2;
	}
	session = VelinDllInit("ViewerOpenProbe");
	if (!session)
		return 1;
	VelinDllOpen(session, NULL, argv[1]);
	if (VelinDllPageCount(session) < pages)
		return 1;
	for (page = 1; page < pages; page++)
		VelinDllToPage(session, page);
	VelinDllClose(session);
	VelinDllExit(&session);
	return 0;
}
