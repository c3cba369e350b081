/* The OFD document handler: opening a package, its page count and
 * metadata, and dropping it. */
#include "ofd_structure.h"
#include "ofd_zip_archive.h"

#include "core/document/core_context.h"
#include "core/document/core_file_stream.h"
#include "core/include/qel_save.h"

#include <string.h>

/* Called through fz_drop_document, including from the failed open below, so it must cope with a
   document whose structure, archive or substitute slots were never filled. The structure is
   dropped before the archive it was read from, and each substitute slot's path and cached file are
   freed here. */
static void ofd_drop_document(fz_context *ctx, fz_document *document)
{
	ofd_document *doc = (ofd_document *)document;
	int i;

	ofd_drop_structure(ctx, doc);
	for (i = 0; i < OFD_SUBSTITUTE_FILE_COUNT; i++)
	{
		fz_free(ctx, doc->substitutes[i].path);
		fz_drop_buffer(ctx, doc->substitutes[i].file);
	}
	fz_free(ctx, doc->digests);
	fz_drop_archive(ctx, doc->archive);
}

/* The chapter is ignored: every page is counted as if in one chapter, from the page list fixed at
   open. */
static int ofd_count_pages(fz_context *ctx, fz_document *document, int chapter)
{
	(void)ctx;
	(void)chapter;
	return ((ofd_document *)document)->page_count;
}

static fz_outline *ofd_load_outline(fz_context *ctx, fz_document *document)
{
	(void)ctx;
	(void)document;
	return NULL;
}

/* Only the key "format" is answered, and it returns 3, the length of "OFD", whether or not buf
   receives it. A small buffer gets a truncated copy: size 2 yields "O". Any other key, or a null
   key, gives -1. */
static int ofd_lookup_metadata(fz_context *ctx, fz_document *document, const char *key, char *buf, int size)
{
	(void)ctx;
	(void)document;
	if (!key || strcmp(key, "format"))
		return -1;
	if (buf && size > 0)
		fz_strlcpy(buf, "OFD", (size_t)size);
	return 3;
}

ofd_document *ofd_specifics(fz_context *ctx, fz_document *doc)
{
	(void)ctx;
	/* The count_pages pointer is set only by this handler, so it tells an OFD document apart
	   without a type tag; any other kind gives null. */
	return doc && doc->count_pages == ofd_count_pages ? (ofd_document *)doc : NULL;
}

/* A package that another ZIP reader would read otherwise is not opened:
 * what it shows, and what its seals cover, would depend on the reader. */
static void refuse_two_readings(fz_context *ctx, fz_archive *archive)
{
	const char *fault = ofd_zip_archive_fault(archive);

	/* No fault text means the package reads one way only. */
	if (!fault)
		return;
	/* The reason is noted before the throw, so the caller can report why the open failed. */
	core_note_failure_detail(ctx, QEL_OPEN_READS_TWO_WAYS, fault);
	fz_throw(ctx, FZ_ERROR_SYNTAX, "OFD package reads more than one way: %s", fault);
}

ofd_document *ofd_open_document_with_stream(fz_context *ctx, fz_stream *stream)
{
	ofd_document *doc = fz_new_derived_document(ctx, ofd_document);

	/* The table is filled before the try, so the drop in the catch below runs ofd_drop_document on
	   a partly built document. */
	doc->super.drop_document = ofd_drop_document;
	doc->super.load_outline = ofd_load_outline;
	doc->super.count_pages = ofd_count_pages;
	doc->super.load_page = ofd_load_page;
	doc->super.lookup_metadata = ofd_lookup_metadata;
	fz_try(ctx)
	{
		doc->archive = ofd_open_zip_archive(ctx, stream);
		/* The two-readings check comes before the structure is loaded, so no structure is ever
		   read from a package that reads two ways. */
		refuse_two_readings(ctx, doc->archive);
		ofd_load_structure(ctx, doc);
	}
	fz_catch(ctx)
	{
		fz_drop_document(ctx, &doc->super);
		fz_rethrow(ctx);
	}
	return doc;
}

static fz_document *open_with_stream(fz_context *ctx, fz_stream *stream)
{
	return &ofd_open_document_with_stream(ctx, stream)->super;
}

/* Read through the core's block stream, which a save checks the file by. */
static fz_document *ofd_open_document(fz_context *ctx, const char *filename)
{
	/* This reference to the stream is dropped whether the open succeeds or throws. */
	fz_stream *stream = core_open_file_stream(ctx, filename);
	fz_document *doc = NULL;

	fz_try(ctx)
		doc = open_with_stream(ctx, stream);
	fz_always(ctx)
		fz_drop_stream(ctx, stream);
	fz_catch(ctx)
		fz_rethrow(ctx);
	return doc;
}

static int ofd_recognize(fz_context *ctx, const char *name)
{
	(void)ctx;
	/* A name containing "OFD.xml" scores 100; anything else, or a null name, scores 0. */
	return name && strstr(name, "OFD.xml") ? 100 : 0;
}

static const char *ofd_extensions[] = { "ofd", NULL };
static const char *ofd_mimetypes[] = { "application/ofd", NULL };

fz_document_handler ofd_document_handler = {
	ofd_recognize,
	ofd_open_document,
	open_with_stream,
	ofd_extensions,
	ofd_mimetypes,
	NULL,
	NULL,
};
