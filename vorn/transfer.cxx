// File downloads and uploads over the library's authenticated exchange:
// the same credentials, challenges, TLS upgrade and bounds as the IPP
// requests.
#include "vorn/http-private.h"
#include "vorn/request-private.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

// The status a transfer reports for a failed exchange: 401 when no
// password was given or the server kept refusing it, else HTTP_ERROR.
static http_status_t failed_exchange(void)
{
  return vornLastError() == IPP_NOT_AUTHENTICATED ? HTTP_UNAUTHORIZED : HTTP_ERROR;
}

// Copy the body of the answer into fd; 0, or -1 with the error set.  A
// body longer than max bytes (0: no bound) fails with VORN_TOO_LARGE and
// "what" named; at most max bytes of it are written.
int vornStoreBody(http_t *http, int fd, long long max, const char *what)
{
  static thread_local char buf[HTTP_BUFSIZE];
  long long total = 0;
  for (;;) {
    ssize_t n = httpRead(http, buf, sizeof(buf));
    if (n == 0)
      return 0;
    if (n < 0) {
      vornSetConnectionError(http);
      return -1;
    }
    total += n;
    if (max > 0 && total > max) {
      vornSetError(VORN_TOO_LARGE, VORN_TEXT("The %s sent by %s is larger than %lld bytes."), what,
                   http->hostname, max);
      httpFlush(http);
      return -1;
    }
    for (ssize_t done = 0; done < n;) {
      ssize_t w = write(fd, buf + done, (size_t)(n - done));
      if (w < 0 && errno == EINTR)
        continue;
      if (w < 0) {
        vornSetError(IPP_INTERNAL_ERROR, VORN_TEXT("Unable to write the %s from %s: %s"), what,
                     http->hostname, strerror(errno));
        httpFlush(http);
        return -1;
      }
      done += w;
    }
  }
}

// Download resource into fd; see vorn.h.
http_status_t vornGetFile(http_t *http, const char *resource, int fd, long long max)
{
  if (!http || !resource || !*resource || fd < 0) {
    vornSetError(IPP_INTERNAL_ERROR, VORN_TEXT("A download needs a connection, a resource and a file."));
    return HTTP_ERROR;
  }
  vorn_exchange_t ex = {"GET", resource, nullptr, nullptr, 0, -1, TRANSFER_DIGEST_REPEATS};
  http_status_t status = vornExchange(http, &ex);
  if (status == HTTP_ERROR)
    return failed_exchange();
  if (status != HTTP_OK) {
    httpFlush(http);
    vornSetHTTPError(http, status, resource);
    return status;
  }
  if (vornStoreBody(http, fd, max, VORN_TEXT("file")) < 0)
    return HTTP_ERROR;
  vornSetError(IPP_OK, "%s", "");
  return HTTP_OK;
}

// Upload filename to resource; see vorn.h.
http_status_t vornPutFile(http_t *http, const char *resource, const char *filename)
{
  if (!http || !resource || !*resource || !filename) {
    vornSetError(IPP_INTERNAL_ERROR, VORN_TEXT("An upload needs a connection, a resource and a file."));
    return HTTP_ERROR;
  }
  int fd = open(filename, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    vornSetError(IPP_DOCUMENT_ACCESS_ERROR, VORN_TEXT("Unable to open %s: %s"), filename, strerror(errno));
    return HTTP_ERROR;
  }
  vorn_exchange_t ex = {"PUT", resource, nullptr, nullptr, 0, fd, TRANSFER_DIGEST_REPEATS};
  http_status_t status = vornExchange(http, &ex);
  close(fd);
  if (status == HTTP_ERROR)
    return failed_exchange();
  httpFlush(http);
  if (status < HTTP_OK || status >= HTTP_MULTIPLE_CHOICES) {
    vornSetHTTPError(http, status, resource);
    return status;
  }
  vornSetError(IPP_OK, "%s", "");
  return status;
}
