/*
 * Notes what a document's source file is when it is adopted and checks it again before a save
 * copies from it. core_source_note takes the descriptor the document's file stream reads, then
 * records its device, inode, size, link count, modification and change times, and a CRC-32 of its
 * head and tail. core_source_check runs fstat on that same descriptor and compares; it reads the
 * fingerprint again only once the metadata match. core_source_path_is instead runs stat on the
 * document's path, to tell whether a name still leads to a given file.
 */
#include "core_source.h"

#include "core_file_stream.h"

#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

enum
{
	/* HEAD also sizes read_span's stack buffer, so each pread there asks for at most 4096 bytes. */
	HEAD = 4096,  /* the header, the first cross-reference of a linearized PDF */
	TAIL = 65536, /* a PDF's last cross-reference and trailer, a ZIP's directory */
};

/* Folds length bytes from offset into *crc, retrying a read cut short by a signal; a read that
   returns zero bytes before length is reached means the file ended early and gives EIO. */
static int read_span(int fd, off_t offset, size_t length, uint32_t *crc)
{
	unsigned char block[HEAD];

	while (length > 0)
	{
		ssize_t n = pread(fd, block, length < sizeof block ? length : sizeof block, offset);
		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0)
			return n < 0 ? errno : EIO;
		*crc = (uint32_t)crc32(*crc, block, (uInt)n);
		offset += n;
		length -= (size_t)n;
	}
	return 0;
}

/* The bytes a reader of the file starts from: its head and its tail. */
static int fingerprint(int fd, off_t size, uint32_t *crc)
{
	/* For a 3000-byte file head is 3000 and tail 0; for 50000 bytes head is 4096 and tail 45904;
	   for 1000000 bytes the tail is 65536 bytes from offset 934464, so head and tail never
	   overlap. */
	off_t head = size < HEAD ? size : HEAD;
	off_t tail = size - head < TAIL ? size - head : TAIL;
	int error;

	*crc = (uint32_t)crc32(0, Z_NULL, 0);
	error = read_span(fd, 0, (size_t)head, crc);
	return error ? error : read_span(fd, size - tail, (size_t)tail, crc);
}

static int source_fd(core_document *doc)
{
	return core_file_stream_fd(core_document_file(doc));
}

void core_source_note(core_document *doc)
{
	core_source *source = &doc->source;
	int fd = source_fd(doc);
	struct stat st;

	/* Cleared first, so any failure below leaves known at 0, and a later check then passes the
	   save. */
	memset(source, 0, sizeof *source);
	if (fd < 0 || fstat(fd, &st) != 0 || fingerprint(fd, st.st_size, &source->fingerprint) != 0)
		return;
	source->device = st.st_dev;
	source->inode = st.st_ino;
	source->size = st.st_size;
	source->links = st.st_nlink;
	source->modified = st.st_mtim;
	source->changed = st.st_ctim;
	source->known = 1;
}

static int same_time(struct timespec a, struct timespec b)
{
	return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

int core_source_check(core_document *doc, int *error)
{
	const core_source *source = &doc->source;
	int fd = source->known ? source_fd(doc) : -1;
	uint32_t crc;
	struct stat st;

	*error = 0;
	/* A file never noted is not held against the save. */
	if (!source->known)
		return QEL_SAVED;
	if (fd < 0 || fstat(fd, &st) != 0)
	{
		*error = fd < 0 ? EBADF : errno;
		return QEL_SAVE_READ_ERROR;
	}
	/* Linking, unlinking or renaming the file changes its change time
	 * alone; the bytes a save copies stay. */
	if (st.st_dev != source->device || st.st_ino != source->inode || st.st_size != source->size ||
		!same_time(st.st_mtim, source->modified) ||
		(st.st_nlink == source->links && !same_time(st.st_ctim, source->changed)))
		return QEL_SAVE_SOURCE_CHANGED;
	*error = fingerprint(fd, st.st_size, &crc);
	if (*error)
		return QEL_SAVE_READ_ERROR;
	/* The CRC is taken only after the metadata match, so a file that has plainly changed costs no
	   reads. */
	return crc == source->fingerprint ? QEL_SAVED : QEL_SAVE_SOURCE_CHANGED;
}

int core_source_path_is(const core_document *doc, dev_t device, ino_t inode)
{
	struct stat st;

	/* Any failure of stat, not only a missing file, counts as none there. */
	if (stat(doc->path, &st) != 0)
		return -1;
	return st.st_dev == device && st.st_ino == inode;
}
