// The authenticated HTTP exchange behind the library's request, printing
// and driver-file operations, shared by request.cxx and print.cxx.
#ifndef VORN_REQUEST_PRIVATE_H
#define VORN_REQUEST_PRIVATE_H

#include "vorn/vorn.h"

// One request to send: method and resource, an optional body held in memory
// and an optional file sent after it (chunked, with Expect: 100-continue;
// the file is rewound for every repeat).
typedef struct vorn_exchange_s {
  const char *method;          // "POST", "PUT" or "GET"
  const char *resource;
  const char *content_type;    // null: no Content-Type field
  const unsigned char *body;   // may be null
  size_t bodylen;
  int filefd;                  // -1: no file
  // 0: a held password answers a Digest challenge again only for a stale
  // nonce or once for remembered credentials; n > 0: it answers up to n
  // Digest challenges in a row (whatever they say) before the user is
  // asked, and the count starts again after each prompt.
  int digest_repeats;
} vorn_exchange_t;

// Send ex over http and read the final status, answering 401 (local
// certificate, Basic, Digest with the password callback and the remembered
// credentials), 426 (TLS upgrade) and a closed kept-alive connection (one
// repeat); at most 16 requests go out, whatever the server answers.
// Returns the final status with its body still to be read, or HTTP_ERROR
// with vornLastError set (IPP_NOT_AUTHENTICATED when no password was given
// or the server kept refusing, VORN_CANCELLED when the thread's cancel
// token was cancelled, IPP_SERVICE_UNAVAILABLE or IPP_INTERNAL_ERROR for
// other failures).
http_status_t vornExchange(http_t *http, const vorn_exchange_t *ex);

// Digest challenges a held password answers in a row in a file transfer
// before the user is asked (see vorn_exchange_t.digest_repeats).
#define TRANSFER_DIGEST_REPEATS 2

// Copy the body of the answer into fd; 0, or -1 with vornLastError set.  A
// body longer than max bytes (0: no bound) fails, naming it as "what".
int vornStoreBody(http_t *http, int fd, long long max, const char *what);

// Set vornLastError for a final HTTP status that is not success, with a
// sentence naming the server and the resource.
void vornSetHTTPError(http_t *http, int status, const char *resource);

// Set vornLastError from the connection's last failure (a broken or timed
// out connection, a malformed answer).
void vornSetConnectionError(http_t *http);

#endif
