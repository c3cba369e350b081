/*
 * Wraps an ofd_zip_index in MuPDF's fz_archive interface. ofd_open_zip_archive installs the
 * callbacks and then reads the index, which lives until drop_archive frees it. Each callback
 * reaches the index through index_of, and every entry opened or read is a stream from
 * ofd_zip_open_entry over the archive's file.
 */
#include "ofd_zip_archive.h"
#include "ofd_zip_index.h"

typedef struct ofd_zip_archive
{
	fz_archive super;
	ofd_zip_index *index;
} ofd_zip_archive;

static ofd_zip_index *index_of(fz_archive *archive)
{
	/* Valid only for archives made by ofd_open_zip_archive, whose fz_archive is the first field. */
	return ((ofd_zip_archive *)archive)->index;
}

static const ofd_zip_raw_entry *entry_named(fz_context *ctx, fz_archive *archive, const char *name)
{
	const ofd_zip_raw_entry *entry = ofd_zip_index_find(index_of(archive), name);

	/* A missing name throws rather than returning null, so the open and read callbacks never get a
	   null entry. */
	if (!entry)
		fz_throw(ctx, FZ_ERROR_GENERIC, "no package entry '%s'", name);
	return entry;
}

static int count_entries(fz_context *ctx, fz_archive *archive)
{
	(void)ctx;
	return ofd_zip_index_count(index_of(archive));
}

static const char *list_entry(fz_context *ctx, fz_archive *archive, int i)
{
	const ofd_zip_raw_entry *entry = ofd_zip_index_entry(index_of(archive), i);

	(void)ctx;
	return entry ? entry->name : NULL;
}

static int has_entry(fz_context *ctx, fz_archive *archive, const char *name)
{
	(void)ctx;
	return ofd_zip_index_find(index_of(archive), name) != NULL;
}

static fz_stream *open_entry(fz_context *ctx, fz_archive *archive, const char *name)
{
	return ofd_zip_open_entry(ctx, archive->file, entry_named(ctx, archive, name));
}

static fz_buffer *read_entry(fz_context *ctx, fz_archive *archive, const char *name)
{
	const ofd_zip_raw_entry *entry = entry_named(ctx, archive, name);
	fz_stream *stream = ofd_zip_open_entry(ctx, archive->file, entry);
	fz_buffer *buffer = NULL;

	fz_var(buffer);
	fz_try(ctx)
	{
		/* The entry's stated size, capped at 1 MiB, only sets the starting capacity; a larger
		   entry is still read whole as the buffer grows. */
		buffer = fz_read_all(ctx, stream, fz_minz(entry->size, 1 << 20));
		/* MuPDF's reads end at an error as at the end. */
		if (stream->error)
			fz_throw(ctx, FZ_ERROR_SYNTAX, "package entry '%s' cannot be read", name);
	}
	fz_always(ctx)
		fz_drop_stream(ctx, stream);
	fz_catch(ctx)
	{
		fz_drop_buffer(ctx, buffer);
		fz_rethrow(ctx);
	}
	return buffer;
}

static void drop_archive(fz_context *ctx, fz_archive *archive)
{
	ofd_zip_drop_index(ctx, index_of(archive));
}

fz_archive *ofd_open_zip_archive(fz_context *ctx, fz_stream *file)
{
	ofd_zip_archive *archive = fz_new_derived_archive(ctx, file, ofd_zip_archive);

	archive->super.format = "zip";
	archive->super.count_entries = count_entries;
	archive->super.list_entry = list_entry;
	archive->super.has_entry = has_entry;
	archive->super.read_entry = read_entry;
	archive->super.open_entry = open_entry;
	archive->super.drop_archive = drop_archive;
	fz_try(ctx)
	{
		archive->index = ofd_zip_read_index(ctx, file);
		/* A file with no readable end record and directory gives a null index, which becomes a
		   syntax error here. */
		if (!archive->index)
			fz_throw(ctx, FZ_ERROR_SYNTAX, "not a ZIP archive that can be read");
	}
	fz_catch(ctx)
	{
		/* Dropping the archive reaches drop_archive, which accepts an index that is still null. */
		fz_drop_archive(ctx, &archive->super);
		fz_rethrow(ctx);
	}
	return &archive->super;
}

fz_stream *ofd_zip_archive_open_at(fz_context *ctx, fz_archive *archive, int i)
{
	const ofd_zip_raw_entry *entry = ofd_zip_index_entry(index_of(archive), i);

	if (!entry)
		fz_throw(ctx, FZ_ERROR_GENERIC, "no package entry %d", i);
	return ofd_zip_open_entry(ctx, archive->file, entry);
}

int ofd_zip_archive_entry_of(fz_archive *archive, const char *path)
{
	return ofd_zip_index_entry_of(index_of(archive), path);
}

const char *ofd_zip_archive_fault(fz_archive *archive)
{
	/* Comparing the drop callback tells this kind of archive apart from others, which have no
	   index to ask. */
	return archive && archive->drop_archive == drop_archive ? ofd_zip_index_fault(index_of(archive)) : NULL;
}
