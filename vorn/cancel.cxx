// Cancel tokens: a flag and an eventfd that every wait of the HTTP code
// polls beside its socket, so that another thread can end a running
// exchange at once, and what that exchange waits for, so that the other
// thread can say so.
#include "vorn/http-private.h"
#include "vorn/vorn.h"

#include <errno.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>

struct vorn_cancel_s {
  std::atomic<int> cancelled;
  std::atomic<int> waiting;  // vorn_wait_t of the latest wait
  int fd;                    // readable once cancelled
};

// The token the exchanges of this thread watch, or null.
static thread_local vorn_cancel_t *installed = nullptr;

// A new token, not cancelled; null when no eventfd can be had.
vorn_cancel_t *vornCancelNew(void)
{
  vorn_cancel_t *c = (vorn_cancel_t *)calloc(1, sizeof(vorn_cancel_t));
  if (!c)
    return nullptr;
  c->fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (c->fd < 0) {
    free(c);
    return nullptr;
  }
  c->cancelled.store(0);
  c->waiting.store(VORN_WAIT_NONE);
  return c;
}

// Free a token that no thread has installed any more; null is ignored.
void vornCancelFree(vorn_cancel_t *c)
{
  if (!c)
    return;
  close(c->fd);
  free(c);
}

// Cancel: from any thread (and from a signal handler); lasts until reset.
void vornCancel(vorn_cancel_t *c)
{
  if (!c || c->cancelled.exchange(1))
    return;
  uint64_t one = 1;
  while (write(c->fd, &one, sizeof(one)) < 0 && errno == EINTR)
    ;
}

// 1 once the token was cancelled (and not reset since).
int vornCancelled(const vorn_cancel_t *c)
{
  return c && c->cancelled.load() ? 1 : 0;
}

// Make a cancelled token usable again.
void vornCancelReset(vorn_cancel_t *c)
{
  if (!c)
    return;
  uint64_t value;
  while (read(c->fd, &value, sizeof(value)) < 0 && errno == EINTR)
    ;
  c->cancelled.store(0);
  c->waiting.store(VORN_WAIT_NONE);
}

// What the request of the token's thread waited for last.
vorn_wait_t vornCancelWaiting(const vorn_cancel_t *c)
{
  return c ? (vorn_wait_t)c->waiting.load() : VORN_WAIT_NONE;
}

// Install the token for this thread's exchanges; returns the one before.
vorn_cancel_t *vornSetCancel(vorn_cancel_t *c)
{
  vorn_cancel_t *old = installed;
  installed = c;
  return old;
}

// The descriptor of this thread's token, -1 when none is installed.
int httpCancelFd(void)
{
  return installed ? installed->fd : -1;
}

// Note what this thread's request waits for now.
void httpNoteWait(int what)
{
  if (installed)
    installed->waiting.store(what);
}

// 1 when this thread's token was cancelled.
int httpCancelRequested(void)
{
  return installed && installed->cancelled.load() ? 1 : 0;
}
