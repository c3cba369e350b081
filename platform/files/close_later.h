/* Closing a file descriptor on a thread of its own, for a close that may
 * take a while (the last reference to a large file that is no longer
 * linked, whose blocks are freed then). */
#ifndef QEL_CLOSE_LATER_H
#define QEL_CLOSE_LATER_H

#ifdef __cplusplus
extern "C" {
#endif

/* Closes fd soon, off the caller's thread; at once when no thread can be
 * started. Closes still under way are waited for when the library that
 * holds this code is unloaded or the process exits. */
void close_later(int fd);

/* Waits until every close handed over so far is done. */
void close_later_wait(void);

#ifdef __cplusplus
}
#endif

#endif
