#include "close_later.h"

#include <pthread.h>
#include <stdint.h>
#include <unistd.h>

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t done = PTHREAD_COND_INITIALIZER;
static int pending;
static pthread_once_t fork_handler_once = PTHREAD_ONCE_INIT;

/* A child made by fork has none of the closing threads: it waits for
 * nothing at its exit. */
static void forget_in_child(void)
{
	pthread_mutex_init(&lock, NULL);
	pthread_cond_init(&done, NULL);
	pending = 0;
}

static void install_fork_handler(void)
{
	pthread_atfork(NULL, NULL, forget_in_child);
}

static void *close_fd(void *arg)
{
	close((int)(intptr_t)arg);
	pthread_mutex_lock(&lock);
	pending--;
	pthread_cond_broadcast(&done);
	pthread_mutex_unlock(&lock);
	return NULL;
}

void close_later(int fd)
{
	pthread_attr_t attr;
	pthread_t thread;
	int started;

	if (fd < 0)
		return;
	pthread_once(&fork_handler_once, install_fork_handler);
	if (pthread_attr_init(&attr) != 0)
	{
		close(fd);
		return;
	}
	pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
	pthread_mutex_lock(&lock);
	started = pthread_create(&thread, &attr, close_fd, (void *)(intptr_t)fd) == 0;
	if (started)
		pending++;
	pthread_mutex_unlock(&lock);
	pthread_attr_destroy(&attr);
	if (!started)
		close(fd);
}

void close_later_wait(void)
{
	pthread_mutex_lock(&lock);
	while (pending > 0)
		pthread_cond_wait(&done, &lock);
	pthread_mutex_unlock(&lock);
}

/* No thread may still run this code once it is unmapped. */
__attribute__((destructor)) static void wait_at_unload(void)
{
	close_later_wait();
}
