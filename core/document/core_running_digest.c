#include "core_running_digest.h"

#include "core_file_stream.h"

#include <stdlib.h>
#include <pthread.h>
#include <string.h>
#include <unistd.h>

/* Chunks handed to the hashing thread and not yet hashed, at most, each in
 * a buffer of its own that is used again (fresh memory for every chunk
 * would cost a page fault per page). Hashing is slower than writing, so the
 * queue is full when the writing ends: small chunks keep the wait for its
 * last bytes short. */
enum
{
	QUEUE_LENGTH = 4,
	CHUNK_SIZE = 256 << 10
};

typedef struct
{
	int64_t offset;
	sm3_ctx state; /* of the bytes before offset */
} checkpoint;

typedef struct
{
	unsigned char *data;
	size_t length;
} chunk;

struct core_running_digest
{
	unsigned char key[SM2_PUBLIC_KEY_LENGTH];
	int fd;        /* the file, read for what was not hashed */
	int64_t fed;   /* bytes [0, fed) handed over in order */
	int64_t clean; /* bytes before it were not written again or cut */

	pthread_mutex_t lock;
	pthread_cond_t changed;
	int threaded, stopping;
	pthread_t thread;
	chunk queue[QUEUE_LENGTH];
	unsigned char *buffers;
	int head, count;

	/* The hashing side: the state after every chunk's start. */
	sm3_ctx state;
	int64_t hashed;
	checkpoint *checkpoints;
	size_t checkpoint_count, checkpoint_capacity;
	int out_of_memory;
};

/* Called with the chunk's bytes in order; no MuPDF context on the thread. */
static void hash_chunk(core_running_digest *digest, const unsigned char *data, size_t length)
{
	if (digest->checkpoint_count == digest->checkpoint_capacity)
	{
		size_t capacity = digest->checkpoint_capacity ? digest->checkpoint_capacity * 2 : 128;
		checkpoint *grown = realloc(digest->checkpoints, capacity * sizeof *grown);
		if (!grown)
		{
			digest->out_of_memory = 1;
			return;
		}
		digest->checkpoints = grown;
		digest->checkpoint_capacity = capacity;
	}
	digest->checkpoints[digest->checkpoint_count].offset = digest->hashed;
	digest->checkpoints[digest->checkpoint_count].state = digest->state;
	digest->checkpoint_count++;
	sm3_update(&digest->state, data, length);
	digest->hashed += (int64_t)length;
}

static void *hash_queue(void *arg)
{
	core_running_digest *digest = arg;

	pthread_mutex_lock(&digest->lock);
	for (;;)
	{
		chunk next;

		while (digest->count == 0 && !digest->stopping)
			pthread_cond_wait(&digest->changed, &digest->lock);
		if (digest->count == 0)
			break;
		next = digest->queue[digest->head];
		pthread_mutex_unlock(&digest->lock);
		if (!digest->out_of_memory)
			hash_chunk(digest, next.data, next.length);
		pthread_mutex_lock(&digest->lock);
		digest->head = (digest->head + 1) % QUEUE_LENGTH;
		digest->count--;
		pthread_cond_broadcast(&digest->changed);
	}
	pthread_mutex_unlock(&digest->lock);
	return NULL;
}

core_running_digest *core_running_digest_new(fz_context *ctx, const unsigned char key[SM2_PUBLIC_KEY_LENGTH])
{
	core_running_digest *digest = fz_malloc_struct(ctx, core_running_digest);
	int i;

	memcpy(digest->key, key, SM2_PUBLIC_KEY_LENGTH);
	digest->fd = -1;
	digest->clean = INT64_MAX;
	sm3_init_z(&digest->state, NULL, key + 1, key + 1 + SM2_COORDINATE_LENGTH);
	pthread_mutex_init(&digest->lock, NULL);
	pthread_cond_init(&digest->changed, NULL);
	/* Without a thread (or room for its buffers) the chunks are hashed as
	 * they come. */
	digest->buffers = malloc((size_t)QUEUE_LENGTH * CHUNK_SIZE);
	for (i = 0; digest->buffers && i < QUEUE_LENGTH; i++)
		digest->queue[i].data = digest->buffers + (size_t)i * CHUNK_SIZE;
	digest->threaded = digest->buffers && pthread_create(&digest->thread, NULL, hash_queue, digest) == 0;
	return digest;
}

const unsigned char *core_running_digest_key(const core_running_digest *digest)
{
	return digest->key;
}

static void stop_thread(core_running_digest *digest)
{
	if (!digest->threaded)
		return;
	pthread_mutex_lock(&digest->lock);
	digest->stopping = 1;
	pthread_cond_broadcast(&digest->changed);
	pthread_mutex_unlock(&digest->lock);
	pthread_join(digest->thread, NULL);
	digest->threaded = 0;
}

void core_running_digest_wrote(core_running_digest *digest, int64_t offset, const void *data, size_t n)
{
	if (n == 0)
		return;
	if (offset < digest->fed)
	{
		if (offset < digest->clean)
			digest->clean = offset;
		return;
	}
	/* After a gap, or once hashed bytes were written again, what follows
	 * is read from the file at the end. */
	if (offset > digest->fed || digest->clean < digest->fed)
		return;
	if (!digest->threaded)
	{
		hash_chunk(digest, data, n);
		digest->fed += (int64_t)n;
		return;
	}
	while (n > 0)
	{
		size_t piece = n < CHUNK_SIZE ? n : CHUNK_SIZE;
		chunk *slot;

		pthread_mutex_lock(&digest->lock);
		while (digest->count == QUEUE_LENGTH)
			pthread_cond_wait(&digest->changed, &digest->lock);
		slot = &digest->queue[(digest->head + digest->count) % QUEUE_LENGTH];
		pthread_mutex_unlock(&digest->lock);
		/* The slot is the producer's until it is counted in. */
		memcpy(slot->data, data, piece);
		slot->length = piece;
		pthread_mutex_lock(&digest->lock);
		digest->count++;
		pthread_cond_broadcast(&digest->changed);
		pthread_mutex_unlock(&digest->lock);
		digest->fed += (int64_t)piece;
		data = (const unsigned char *)data + piece;
		n -= piece;
	}
}

void core_running_digest_cut(core_running_digest *digest, int64_t length)
{
	if (length < digest->clean && length < digest->fed)
		digest->clean = length;
}

static void hash_file_range(fz_context *ctx, sm3_ctx *state, int fd, int64_t start, int64_t end)
{
	fz_stream *in;
	unsigned char *p;
	size_t n;

	if (start >= end)
		return;
	fz_var(start);
	in = core_fd_stream(ctx, fd);
	fz_try(ctx)
	{
		fz_seek(ctx, in, start, SEEK_SET);
		while (start < end && (n = fz_available(ctx, in, (size_t)(end - start))) > 0)
		{
			p = in->rp;
			if ((int64_t)n > end - start)
				n = (size_t)(end - start);
			sm3_update(state, p, n);
			in->rp += n;
			start += (int64_t)n;
		}
		if (start < end)
			fz_throw(ctx, FZ_ERROR_GENERIC, "file ends inside a signed range");
	}
	fz_always(ctx)
		fz_drop_stream(ctx, in);
	fz_catch(ctx)
		fz_rethrow(ctx);
}

void core_running_digest_read_from(core_running_digest *digest, int fd)
{
	digest->fd = fd;
}

void core_running_digest_finish(fz_context *ctx, core_running_digest *digest, int64_t first_length, int64_t second,
	int64_t second_length, unsigned char out[SM3_DIGEST_LENGTH])
{
	int64_t usable = first_length < digest->clean ? first_length : digest->clean;
	sm3_ctx state;
	int64_t from = 0;
	size_t i;

	stop_thread(digest);
	if (second < first_length)
		fz_throw(ctx, FZ_ERROR_GENERIC, "signed ranges overlap");
	sm3_init_z(&state, NULL, digest->key + 1, digest->key + 1 + SM2_COORDINATE_LENGTH);
	if (!digest->out_of_memory)
	{
		if (digest->hashed <= usable)
		{
			state = digest->state;
			from = digest->hashed;
		}
		else
			for (i = digest->checkpoint_count; i-- > 0;)
				if (digest->checkpoints[i].offset <= usable)
				{
					state = digest->checkpoints[i].state;
					from = digest->checkpoints[i].offset;
					break;
				}
	}
	if (digest->fd < 0)
		fz_throw(ctx, FZ_ERROR_GENERIC, "no file to finish the digest from");
	hash_file_range(ctx, &state, digest->fd, from, first_length);
	hash_file_range(ctx, &state, digest->fd, second, second + second_length);
	sm3_final(&state, out);
}

void core_running_digest_drop(fz_context *ctx, core_running_digest *digest)
{
	if (!digest)
		return;
	stop_thread(digest);
	free(digest->buffers);
	pthread_cond_destroy(&digest->changed);
	pthread_mutex_destroy(&digest->lock);
	free(digest->checkpoints);
	fz_free(ctx, digest);
}
