#define _GNU_SOURCE
#include "core/include/pdf_trailer.h"

#include <fcntl.h>
#include <limits.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static int is_pdf_white_space(char c)
{
	return c == '\0' || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

/* The last place of needle in the n bytes at text, or NULL. */
static const char *find_last(const char *text, size_t n, const char *needle)
{
	const size_t length = strlen(needle);
	size_t at;

	if (n < length)
		return NULL;
	for (at = n - length + 1; at-- > 0;)
		if (memcmp(text + at, needle, length) == 0)
			return text + at;
	return NULL;
}

/* The decimal number at the start of the n bytes at text, 0 when none
 * starts there or it does not fit a file offset. */
static long long leading_offset(const char *text, size_t n)
{
	long long value = 0;
	size_t k;

	for (k = 0; k < n && text[k] >= '0' && text[k] <= '9'; k++)
	{
		if (value > (LLONG_MAX - 9) / 10)
			return 0;
		value = value * 10 + (text[k] - '0');
	}
	return value;
}

/* Reads the file's last bytes into tail; returns how many, -1 on failure.
 * The file is opened without blocking (a FIFO is no regular file). */
static ssize_t read_tail(const char *path, char *tail, long long *start, long long *size)
{
	struct stat st;
	ssize_t got = -1;
	int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);

	if (fd < 0)
		return -1;
	if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
	{
		*size = st.st_size;
		*start = *size > QEL_PDF_TRAILER_TAIL ? *size - QEL_PDF_TRAILER_TAIL : 0;
		got = pread(fd, tail, (size_t)(*size - *start), *start);
		if (got != (ssize_t)(*size - *start))
			got = -1;
	}
	close(fd);
	return got;
}

int qel_pdf_file_has_hybrid_trailer(const char *path)
{
	char tail[QEL_PDF_TRAILER_TAIL];
	long long start = 0, size = 0, offset;
	const char *mark, *section, *trailer, *dictionary, *end;
	size_t at;
	ssize_t n = read_tail(path, tail, &start, &size);

	if (n < 0)
		return -1;
	end = tail + n;
	mark = find_last(tail, (size_t)n, "startxref");
	if (!mark)
		return 0;
	at = (size_t)(mark - tail) + 9;
	while (at < (size_t)n && is_pdf_white_space(tail[at]))
		at++;
	offset = leading_offset(tail + at, (size_t)n - at);
	if (offset == 0 || offset < start || offset >= size)
		return 0;

	/* The keys of a dictionary come in any order: both must follow "trailer". */
	section = tail + (offset - start);
	trailer = memmem(section, (size_t)(end - section), "trailer", 7);
	if (!trailer)
		return 0;
	dictionary = trailer + 7;
	return memmem(dictionary, (size_t)(end - dictionary), "Prev", 4) != NULL &&
		memmem(dictionary, (size_t)(end - dictionary), "XRefStm", 7) != NULL;
}
