/*
 * Keeps settings in one INI-style text file, held in memory as groups of name/value entries. A
 * reader loads the whole file, looks up one entry and frees the store. A writer goes through
 * store_update, which takes an exclusive flock on a sibling ".lock" file and reloads the file. It
 * then applies a change callback and, only when something changed, writes the whole store to a
 * temporary file beside it and swaps that in. Lookups are linear and ignore ASCII case, so each
 * group name, and each entry name within a group, is held once.
 */
#include "settings_store.h"
#include "platform/textconv/hex_digit.h"
#include "platform/files/replace_file.h"

#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

/* File layout: "[group]" lines and "name=value" lines, '\n' line ends. Bytes
 * that would break a line apart are written as %XX: '%', CR and LF
 * everywhere, ']' in groups, '=' and '[' in names. Groups and names match
 * without regard to ASCII case, as registry keys do; the first spelling
 * written is kept. */

enum
{
	/* Loading refuses files larger than 16 MiB. */
	MAX_FILE_SIZE = 16 << 20,
	/* Size of each path buffer, terminating NUL included. */
	PATH_CAPACITY = 4096
};

typedef struct entry
{
	char *name;
	char *value;
} entry;

typedef struct group
{
	char *name;
	entry *entries;
	/* count slots are in use out of capacity allocated; the array grows by doubling from 8. */
	size_t count, capacity;
} group;

typedef struct store
{
	group *groups;
	size_t count, capacity;
} store;

/* Tries, in order, QEL_SETTINGS_FILE as given, an absolute XDG_CONFIG_HOME, then an absolute HOME
   or the password entry's home. Returns -1 when none applies or the path does not fit. */
static int store_path(char *path, size_t capacity)
{
	const char *file = getenv("QEL_SETTINGS_FILE");
	const char *config = getenv("XDG_CONFIG_HOME");
	const char *home = getenv("HOME");
	int written;

	if (file && *file)
		written = snprintf(path, capacity, "%s", file);
	else if (config && config[0] == '/')
		written = snprintf(path, capacity, "%s/qel/settings.ini", config);
	else
	{
		if (!home || home[0] != '/')
		{
			struct passwd *pw = getpwuid(getuid());
			home = pw ? pw->pw_dir : NULL;
		}
		if (!home || home[0] != '/')
			return -1;
		written = snprintf(path, capacity, "%s/.config/qel/settings.ini", home);
	}
	/* snprintf returns the full length, so a result of capacity or more means the path was cut
	   short. */
	return written > 0 && (size_t)written < capacity ? 0 : -1;
}

/* Creates the folders above path that are missing, each 0700. */
static int make_parent_folders(const char *path)
{
	char folder[PATH_CAPACITY];
	char *slash;

	if (strlen(path) >= sizeof folder)
		return -1;
	strcpy(folder, path);
	/* The search starts one character in so a leading '/' does not yield an empty name; /a/b/c
	   makes /a and /a/b, but never c. */
	for (slash = strchr(folder + 1, '/'); slash; slash = strchr(slash + 1, '/'))
	{
		*slash = 0;
		if (mkdir(folder, 0700) != 0 && errno != EEXIST)
			return -1;
		*slash = '/';
	}
	return 0;
}

static int needs_escape(char c, const char *specials)
{
	/* The c test keeps strchr from matching the terminator of specials, which it would do for a
	   NUL. */
	return c == '%' || c == '\n' || c == '\r' || (c && strchr(specials, c));
}

static int write_escaped(FILE *out, const char *text, const char *specials)
{
	for (; *text; text++)
	{
		if (needs_escape(*text, specials))
		{
			/* Writes the byte as two uppercase hex digits, so '%' becomes %25. */
			if (fprintf(out, "%%%02X", (unsigned char)*text) < 0)
				return -1;
		}
		else if (fputc(*text, out) == EOF)
			return -1;
	}
	return 0;
}

/* A malloc'd copy of text[0..length) with %XX sequences decoded. */
static char *unescape(const char *text, size_t length)
{
	char *out = malloc(length + 1);
	size_t i, n = 0;

	if (!out)
		return NULL;
	for (i = 0; i < length; i++)
	{
		/* Needs two hex digits after the '%'; otherwise the '%' is kept as a literal byte, so
		   "a%4" stays "a%4". */
		if (text[i] == '%' && i + 2 < length && hex_digit_value(text[i + 1]) >= 0 && hex_digit_value(text[i + 2]) >= 0)
		{
			char c = (char)(hex_digit_value(text[i + 1]) * 16 + hex_digit_value(text[i + 2]));
			/* A decoded NUL would end the C string early, so the whole line is turned down. */
			if (c == 0)
			{
				free(out);
				return NULL;
			}
			out[n++] = c;
			i += 2;
		}
		else
			out[n++] = text[i];
	}
	out[n] = 0;
	return out;
}

static void store_free(store *s)
{
	size_t g, e;

	for (g = 0; g < s->count; g++)
	{
		for (e = 0; e < s->groups[g].count; e++)
		{
			free(s->groups[g].entries[e].name);
			free(s->groups[g].entries[e].value);
		}
		free(s->groups[g].entries);
		free(s->groups[g].name);
	}
	free(s->groups);
	/* Zeroing leaves an empty store, so a second store_free does nothing. */
	memset(s, 0, sizeof *s);
}

static group *find_group(store *s, const char *name)
{
	size_t g;

	for (g = 0; g < s->count; g++)
		if (strcasecmp(s->groups[g].name, name) == 0)
			return &s->groups[g];
	return NULL;
}

static entry *find_entry(group *g, const char *name)
{
	size_t e;

	/* A NULL group, which find_group returns for a missing name, finds nothing, so the two lookups
	   can be chained. */
	for (e = 0; g && e < g->count; e++)
		if (strcasecmp(g->entries[e].name, name) == 0)
			return &g->entries[e];
	return NULL;
}

/* Takes ownership of name. */
static group *add_group(store *s, char *name)
{
	group *g;

	if (s->count == s->capacity)
	{
		size_t capacity = s->capacity ? s->capacity * 2 : 8;
		group *grown = realloc(s->groups, capacity * sizeof *grown);
		if (!grown)
		{
			free(name);
			return NULL;
		}
		s->groups = grown;
		s->capacity = capacity;
	}
	g = &s->groups[s->count++];
	memset(g, 0, sizeof *g);
	g->name = name;
	return g;
}

/* Sets name to value in g, taking ownership of both. */
static int set_entry(group *g, char *name, char *value)
{
	entry *e = find_entry(g, name);

	/* An existing name keeps its first spelling and only its value is replaced, so a later
	   duplicate line in the file wins. */
	if (e)
	{
		free(name);
		free(e->value);
		e->value = value;
		return 0;
	}
	if (g->count == g->capacity)
	{
		size_t capacity = g->capacity ? g->capacity * 2 : 8;
		entry *grown = realloc(g->entries, capacity * sizeof *grown);
		if (!grown)
		{
			free(name);
			free(value);
			return -1;
		}
		g->entries = grown;
		g->capacity = capacity;
	}
	g->entries[g->count].name = name;
	g->entries[g->count].value = value;
	g->count++;
	return 0;
}

static int parse_line(store *s, group **current, const char *line, size_t length)
{
	const char *equals;

	/* A bracketed line chooses the group; a repeated group name, in any case, continues the
	   earlier group instead of adding a second. */
	if (length >= 2 && line[0] == '[' && line[length - 1] == ']')
	{
		char *name = unescape(line + 1, length - 2);
		if (!name)
			return -1;
		*current = find_group(s, name);
		if (*current)
			free(name);
		else if (!(*current = add_group(s, name)))
			return -1;
		return 0;
	}
	equals = memchr(line, '=', length);
	/* Entry lines before the first group line are ignored. The first '=' splits the name from the
	   value, so a value may itself hold '='. */
	if (*current && equals)
	{
		char *name = unescape(line, (size_t)(equals - line));
		char *value = unescape(equals + 1, length - (size_t)(equals - line) - 1);
		if (!name || !value)
		{
			free(name);
			free(value);
			return -1;
		}
		return set_entry(*current, name, value);
	}
	return 0; /* a stray line: dropped at the next rewrite */
}

/* Reads the store at path; a missing file is an empty store. */
static int store_load(store *s, const char *path)
{
	struct stat st;
	char *text;
	size_t length = 0, start;
	group *current = NULL;
	int fd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);

	memset(s, 0, sizeof *s);
	/* A missing file leaves the store empty and counts as success; any other open error fails. */
	if (fd < 0)
		return errno == ENOENT ? 0 : -1;
	if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > MAX_FILE_SIZE)
	{
		close(fd);
		return -1;
	}
	text = malloc((size_t)st.st_size + 1);
	if (!text)
	{
		close(fd);
		return -1;
	}
	/* Reads at most the size fstat gave; a short read ends the loop, and only the bytes read are
	   parsed. */
	while (length < (size_t)st.st_size)
	{
		ssize_t got = read(fd, text + length, (size_t)st.st_size - length);
		if (got < 0 && errno == EINTR)
			continue;
		if (got <= 0)
			break;
		length += (size_t)got;
	}
	close(fd);

	for (start = 0; start < length;)
	{
		const char *end = memchr(text + start, '\n', length - start);
		size_t line_length = end ? (size_t)(end - (text + start)) : length - start;
		size_t trimmed = line_length;
		/* A CR before the LF is dropped, so CRLF line ends parse the same. */
		if (trimmed && text[start + trimmed - 1] == '\r')
			trimmed--;
		/* A raw NUL in a line fails the whole load, as does any failed line, and the store built
		   so far is freed. */
		if (memchr(text + start, 0, trimmed) || parse_line(s, &current, text + start, trimmed) != 0)
		{
			free(text);
			store_free(s);
			return -1;
		}
		/* The +1 steps over the '\n'; on a last line without one it moves past length, which ends
		   the loop. */
		start += line_length + 1;
	}
	free(text);
	return 0;
}

static int store_write(const store *s, FILE *out)
{
	size_t g, e;

	for (g = 0; g < s->count; g++)
	{
		/* Groups left empty by deletes are not written, so they drop out of the file. */
		if (s->groups[g].count == 0)
			continue;
		if (fputc('[', out) == EOF || write_escaped(out, s->groups[g].name, "]") != 0 || fputs("]\n", out) == EOF)
			return -1;
		for (e = 0; e < s->groups[g].count; e++)
		{
			const entry *en = &s->groups[g].entries[e];
			/* Names escape '=' and '[' so a reload neither splits them nor takes them for a group.
			   Values need only the base escapes, since the first '=' already ended the name. */
			if (write_escaped(out, en->name, "=[") != 0 || fputc('=', out) == EOF ||
				write_escaped(out, en->value, "") != 0 || fputc('\n', out) == EOF)
				return -1;
		}
	}
	return 0;
}

static int store_save(const store *s, const char *path)
{
	char temp[PATH_CAPACITY];
	FILE *out;
	int fd, ok;

	if (create_temp_beside(path, temp, sizeof temp) != 0)
		return -1;
	fd = open(temp, O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
	/* The mode is set to 0600 before any data is written. */
	if (fd < 0 || fchmod(fd, 0600) != 0 || !(out = fdopen(fd, "w")))
	{
		if (fd >= 0)
			close(fd);
		unlink(temp);
		return -1;
	}
	/* Flushing and syncing first puts the temporary file's contents on disk before
	   replace_with_temp moves it to path. */
	ok = store_write(s, out) == 0 && fflush(out) == 0 && fsync(fileno(out)) == 0;
	if (fclose(out) != 0 || !ok)
	{
		unlink(temp);
		return -1;
	}
	return replace_with_temp(temp, path);
}

/* Runs change on the store under the writers' lock, then writes it back
 * when change reports that it changed something. */
static int store_update(int (*change)(store *, const settings_value *, size_t), const settings_value *values,
	size_t count)
{
	char path[PATH_CAPACITY], lock_path[PATH_CAPACITY + 8];
	store s;
	int lock_fd, result = -1;

	if (store_path(path, sizeof path) != 0 || make_parent_folders(path) != 0)
		return -1;
	/* The lock lives in its own file because each save replaces the settings file, so a lock on
	   the old inode would not hold off the next writer. */
	snprintf(lock_path, sizeof lock_path, "%s.lock", path);
	lock_fd = open(lock_path, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
	if (lock_fd < 0)
		return -1;
	/* Waits for other writers to finish; an interrupted wait retries, and any other error gives
	   up. */
	while (flock(lock_fd, LOCK_EX) != 0)
	{
		if (errno != EINTR)
		{
			close(lock_fd);
			return -1;
		}
	}
	/* A failed load leaves result at -1, and nothing is written. */
	if (store_load(&s, path) == 0)
	{
		int changed = change(&s, values, count);
		/* A positive result triggers a save; 0 (nothing changed) and -1 are returned as they are. */
		if (changed > 0)
			result = store_save(&s, path);
		else
			result = changed;
		store_free(&s);
	}
	close(lock_fd); /* releases the lock */
	return result;
}

/* 1 when the store changed, 0 when every value was there already, -1 on
 * failure. */
static int change_set(store *s, const settings_value *values, size_t count)
{
	int changed = 0;
	size_t i;

	for (i = 0; i < count; i++)
	{
		group *g = find_group(s, values[i].key_path);
		entry *e = find_entry(g, values[i].name);
		char *name_copy, *value_copy;

		/* Values already equal are skipped, so writing the same values twice saves nothing the
		   second time. Values compare with case, names without. */
		if (e && strcmp(e->value, values[i].value) == 0)
			continue;
		if (!g)
		{
			char *group_name = strdup(values[i].key_path);
			/* add_group frees group_name itself when it fails. */
			if (!group_name || !(g = add_group(s, group_name)))
				return -1;
		}
		name_copy = strdup(values[i].name);
		value_copy = strdup(values[i].value);
		if (!name_copy || !value_copy)
		{
			free(name_copy);
			free(value_copy);
			return -1;
		}
		/* set_entry owns both copies, even when it fails. A -1 here also drops earlier changes of
		   this call, since store_update saves only on a positive result. */
		if (set_entry(g, name_copy, value_copy) != 0)
			return -1;
		changed = 1;
	}
	return changed;
}

static int change_delete(store *s, const settings_value *values, size_t count)
{
	/* Only the first value is deleted; count goes unused. */
	group *g = find_group(s, values->key_path);
	entry *e = find_entry(g, values->name);

	(void)count;
	if (!e)
		return 0;
	free(e->name);
	free(e->value);
	/* Shifts the later entries down one place and keeps their order; removing entry 1 of 4 moves
	   entries 2 and 3. */
	memmove(e, e + 1, (size_t)(g->entries + g->count - (e + 1)) * sizeof *e);
	g->count--;
	return 1;
}

static int valid_value(const settings_value *value, int needs_text)
{
	/* The name must be non-empty, while key_path may be empty; needs_text also requires a value
	   string. */
	return value->key_path && value->name && *value->name && (!needs_text || value->value);
}

int settings_read_string(const char *key_path, const char *name, char *buffer, size_t capacity)
{
	char path[PATH_CAPACITY];
	store s;
	entry *e;
	int result = -1;

	if (!key_path || !name || !buffer || capacity == 0 || store_path(path, sizeof path) != 0)
		return -1;
	if (store_load(&s, path) != 0)
		return -1;
	e = find_entry(find_group(&s, key_path), name);
	if (e)
	{
		size_t length = strlen(e->value);
		/* Copies only when the value and its NUL fit. A 10-byte value needs capacity 11; with
		   less, the result is -1 and the buffer is left untouched. */
		if (length < capacity && length <= (size_t)__INT_MAX__)
		{
			memcpy(buffer, e->value, length + 1);
			result = (int)length;
		}
	}
	store_free(&s);
	return result;
}

int settings_write_string(const char *key_path, const char *name, const char *value)
{
	settings_value one = { key_path, name, value };

	return settings_write_values(&one, 1);
}

int settings_write_values(const settings_value *values, size_t count)
{
	size_t i;

	/* Every value is checked before the lock is taken, so a single bad value means none are
	   written. */
	for (i = 0; i < count; i++)
		if (!valid_value(&values[i], 1))
			return -1;
	return store_update(change_set, values, count);
}

int settings_delete_value(const char *key_path, const char *name)
{
	settings_value one = { key_path, name, NULL };

	if (!valid_value(&one, 0))
		return -1;
	return store_update(change_delete, &one, 1);
}
