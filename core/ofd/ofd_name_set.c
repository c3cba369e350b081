#include "ofd_name_set.h"

#include <string.h>

static const char *entry_name(const char *name)
{
	return name + (name[0] == '/');
}

static unsigned char fold(unsigned char c)
{
	return c >= 'A' && c <= 'Z' ? (unsigned char)(c - 'A' + 'a') : c;
}

/* FNV-1a of the folded entry name. */
static size_t hash_name(const char *name)
{
	size_t hash = 2166136261u;

	for (name = entry_name(name); *name; name++)
		hash = (hash ^ fold((unsigned char)*name)) * 16777619u;
	return hash;
}

static int same_name(const char *a, const char *b)
{
	for (a = entry_name(a), b = entry_name(b); *a && fold((unsigned char)*a) == fold((unsigned char)*b); a++, b++)
		;
	return fold((unsigned char)*a) == fold((unsigned char)*b);
}

/* The slot that holds the name, or the empty slot where it would go. */
static size_t find_slot(const ofd_name_set *set, const char *name)
{
	size_t mask = set->capacity - 1;
	size_t k;

	for (k = hash_name(name) & mask; set->slots[k].name; k = (k + 1) & mask)
		if (same_name(set->slots[k].name, name))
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
