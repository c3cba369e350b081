#include "ofd_name_set.h"

#include <string.h>

static unsigned char fold(unsigned char c)
{
	return c >= 'A' && c <= 'Z' ? (unsigned char)(c - 'A' + 'a') : c;
}

static int is_separator(char c)
{
	return c == '/' || c == '\\';
}

/* Walks a package path's segments from its end as its normal form has
 * them: empty and "." segments dropped, each ".." taking the segment
 * before it with it, ".." beyond the root dropped. Reading backwards needs
 * no copy of the path. */
typedef struct segment_walk
{
	const char *start, *end; /* the part not yet walked */
} segment_walk;

static segment_walk walk_path(const char *path)
{
	segment_walk walk = { path, path + strlen(path) };
	return walk;
}

/* The next segment from the end in *segment and *length; 0 when none is left. */
static int previous_segment(segment_walk *walk, const char **segment, size_t *length)
{
	int pending_up = 0;

	while (walk->end > walk->start)
	{
		const char *end = walk->end, *begin = end;
		size_t n;

		while (begin > walk->start && !is_separator(begin[-1]))
			begin--;
		walk->end = begin > walk->start ? begin - 1 : begin;
		n = (size_t)(end - begin);
		if (n == 0 || (n == 1 && begin[0] == '.'))
			continue;
		if (n == 2 && begin[0] == '.' && begin[1] == '.')
			pending_up++;
		else if (pending_up > 0)
			pending_up--;
		else
		{
			*segment = begin;
			*length = n;
			return 1;
		}
	}
	return 0;
}

/* FNV-1a of the folded segments, last first, each closed by a separator. */
static size_t hash_name(const char *name)
{
	segment_walk walk = walk_path(name);
	size_t hash = 2166136261u;
	const char *segment;
	size_t length, i;

	while (previous_segment(&walk, &segment, &length))
	{
		for (i = 0; i < length; i++)
			hash = (hash ^ fold((unsigned char)segment[i])) * 16777619u;
		hash = (hash ^ '/') * 16777619u;
	}
	return hash;
}

int ofd_same_package_path(const char *a, const char *b)
{
	segment_walk wa = walk_path(a), wb = walk_path(b);
	const char *sa, *sb;
	size_t na, nb, i;

	for (;;)
	{
		int more_a = previous_segment(&wa, &sa, &na);
		int more_b = previous_segment(&wb, &sb, &nb);

		if (!more_a || !more_b)
			return more_a == more_b;
		if (na != nb)
			return 0;
		for (i = 0; i < na; i++)
			if (fold((unsigned char)sa[i]) != fold((unsigned char)sb[i]))
				return 0;
	}
}

/* The slot that holds the name, or the empty slot where it would go. */
static size_t find_slot(const ofd_name_set *set, const char *name)
{
	size_t mask = set->capacity - 1;
	size_t k;

	for (k = hash_name(name) & mask; set->slots[k].name; k = (k + 1) & mask)
		if (ofd_same_package_path(set->slots[k].name, name))
			break;
	return k;
}

static void grow(fz_context *ctx, ofd_name_set *set)
{
	ofd_name_set bigger = { NULL, set->capacity ? set->capacity * 2 : 64, set->count };
	size_t i;

	bigger.slots = fz_calloc(ctx, bigger.capacity, sizeof *bigger.slots);
	for (i = 0; i < set->capacity; i++)
		if (set->slots[i].name)
			bigger.slots[find_slot(&bigger, set->slots[i].name)] = set->slots[i];
	fz_free(ctx, set->slots);
	*set = bigger;
}

int ofd_name_set_put(fz_context *ctx, ofd_name_set *set, const char *name, int value)
{
	size_t k;

	if (2 * (set->count + 1) > set->capacity)
		grow(ctx, set);
	k = find_slot(set, name);
	if (set->slots[k].name)
		return 0;
	set->slots[k].name = fz_strdup(ctx, name);
	set->slots[k].value = value;
	set->count++;
	return 1;
}

int ofd_name_set_add(fz_context *ctx, ofd_name_set *set, const char *name)
{
	return ofd_name_set_put(ctx, set, name, 0);
}

int ofd_name_set_value(const ofd_name_set *set, const char *name)
{
	const ofd_name_slot *slot = set->capacity ? &set->slots[find_slot(set, name)] : NULL;

	return slot && slot->name ? slot->value : -1;
}

int ofd_name_set_has(const ofd_name_set *set, const char *name)
{
	return ofd_name_set_value(set, name) >= 0;
}

void ofd_name_set_clear(fz_context *ctx, ofd_name_set *set)
{
	size_t i;

	for (i = 0; i < set->capacity; i++)
		fz_free(ctx, set->slots[i].name);
	fz_free(ctx, set->slots);
	memset(set, 0, sizeof *set);
}
