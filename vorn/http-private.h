// Inside of the HTTP connection, shared by the connection, TLS and request
// code of the library and by its tests and fuzzers.  Nothing outside the
// library's own files and tests includes this header.
#ifndef VORN_HTTP_PRIVATE_H
#define VORN_HTTP_PRIVATE_H

#include "vorn/http.h"

#include <stddef.h>

// Limits that keep a hostile peer from making a connection grow without end.
#define HTTP_MAX_LINE 8192        // one status, header, chunk-size or trailer line
#define HTTP_MAX_HEADERS 128      // header lines of one response (continuations included)
#define HTTP_MAX_TRAILERS 64      // trailer lines after the last chunk
#define HTTP_MAX_FIELD 8192       // one request field value
#define HTTP_MAX_CHUNK ((long long)1 << 40)  // largest chunk size accepted
#define HTTP_BUFSIZE 32768        // read and write buffers
#define HTTP_MAX_FLUSH (4 << 20)  // body bytes drained by httpFlush before it closes instead

typedef struct ssl_st SSL;

typedef enum http_body_e {
  HTTP_BODY_NONE,     // no body, or it has been read
  HTTP_BODY_LENGTH,   // Content-Length bytes
  HTTP_BODY_CHUNKED,  // chunked transfer coding
  HTTP_BODY_CLOSE     // until the peer closes the connection
} http_body_t;

typedef enum http_chunk_e {
  HTTP_CHUNK_SIZE,    // expecting a chunk-size line
  HTTP_CHUNK_DATA,    // inside chunk data
  HTTP_CHUNK_CRLF     // expecting the line end after chunk data
} http_chunk_t;

// One response header line as received.
typedef struct http_header_s {
  char *name;
  char *value;
} http_header_t;

// What a connection is waiting for, which decides the deadline of a wait
// and the sentence when it passes.
typedef enum http_phase_e {
  HTTP_PHASE_IDLE,       // between exchanges: each wait lasts at most the answer deadline
  HTTP_PHASE_CONNECT,    // connecting: one deadline for all of it
  HTTP_PHASE_HANDSHAKE,  // a TLS handshake
  HTTP_PHASE_SEND,       // sending a request: each wait lasts at most the answer deadline
  HTTP_PHASE_ANSWER      // reading the answer: one deadline for all of it
} http_phase_t;

struct http_private_s {
  http_timeouts_t timeouts;
  http_phase_t phase;
  double deadline;        // monotonic seconds when a wait of CONNECT, HANDSHAKE, ANSWER ends
  double phase_seconds;   // the length of that deadline, for the sentence
  int connect_bound;      // a handshake's deadline is the connect deadline's
  long long answer_bytes; // bytes of the answer read so far in the ANSWER phase
  char *fields[HTTP_FIELD_MAX];         // request fields (heap copies), null when unset
  int auth_tls_only;      // the Authorization field may only go over TLS
  const char *resp_fields[HTTP_FIELD_MAX];  // first response value of each known field
  http_header_t headers[HTTP_MAX_HEADERS];
  int num_headers;

  unsigned char rbuf[HTTP_BUFSIZE];     // bytes read but not consumed
  size_t rpos, rlen;
  unsigned char wbuf[HTTP_BUFSIZE];     // bytes waiting to be sent
  size_t wlen;

  // Request being sent.
  int send_body;          // 1 while the request body is not complete
  int send_chunked;
  long long send_remaining;
  // Response being read.
  int awaiting;           // 1 from a request until its final status was read
  http_body_t body;
  long long body_remaining;  // of the Content-Length body or the current chunk
  http_chunk_t chunk_state;
  int keep_alive;         // 0 when the connection ends after this response
  int served;             // final responses read on this socket

  SSL *ssl;
  char errbuf[512];       // sentence for httpErrorString, "" to use strerror(error)

  // Memory transport for tests and fuzzers: reads come from here, writes vanish.
  const unsigned char *mem_data;
  size_t mem_len, mem_pos;
  size_t mem_step;        // most bytes one read returns, 0 for no limit
  int fixed;              // 1 for a memory or adopted connection, which cannot reconnect
};

// A connection that reads the given bytes as if a server had sent them and
// discards whatever is written; data must outlive it.  Free with httpClose.
http_t *httpOpenMemory(const void *data, size_t len, const char *host);
// Wrap a connected socket (a socketpair end in tests); the connection owns fd.
http_t *httpAdoptSocket(int fd, const char *host);
// Set the Authorization request field (null removes it); with tls_only a
// request that would go over a plain connection is not sent at all and
// fails with EPERM, so that a password given for an encrypted connection
// never travels in clear text.  Cleared with the field.
void httpSetAuthorization(http_t *http, const char *value, int tls_only);
// 1 when the current request went over a socket that had already carried
// an earlier response (so a close by the peer means a timed-out keep-alive).
int httpConnectionReused(const http_t *http);
// Record a failure: errno value and an optional sentence (printf format).
void httpSetError(http_t *http, int err, const char *fmt, ...)
    __attribute__((format(printf, 3, 4)));
// Sentence of the last failed httpConnect/httpConnectEncrypt of this thread
// ("" when none); the connection is gone, so the text is kept here.
const char *httpConnectErrorString(void);
// Wait until http->fd is ready for events (POLLIN, POLLOUT) within the
// deadline of the connection's phase: 1 ready, 0 timed out, -1 failed or
// cancelled (both recorded, cancelled with ECANCELED).
int httpWaitReady(http_t *http, int events);
// Descriptor of this thread's cancel token (polled beside the socket), -1
// when none is installed; 1 when it has been cancelled.
int httpCancelFd(void);
int httpCancelRequested(void);
// Tell this thread's token what the request waits for now (a vorn_wait_t).
void httpNoteWait(int what);
// 1 when the peer is this machine (127.0.0.0/8, ::1, or the name "localhost").
int httpIsLoopback(const http_t *http);

// TLS (http-tls.cxx).  httpTlsStart runs the handshake on http->fd and
// checks the peer (trust store, else the remembered fingerprint); 0 on
// success, -1 with the reason set by httpSetError.
int httpTlsStart(http_t *http);
// Read or write through the TLS session, waiting at most the I/O timeout;
// same returns as read/write (0 at the end of the stream), errors recorded.
long httpTlsRead(http_t *http, void *buf, size_t len);
long httpTlsWrite(http_t *http, const void *buf, size_t len);
// Bytes already decrypted and waiting.
int httpTlsPending(const http_t *http);
// With input waiting on an idle TLS connection: 1 when it is data or the
// end of the session (so the connection cannot carry a new request), 0 when
// it was only TLS housekeeping such as session tickets.
int httpTlsPeerGone(http_t *http);
// End the session (without waiting for the peer) and free it.
void httpTlsClose(http_t *http);
// The fingerprint remembered for host (a lower-case key) in len bytes of a
// known_certs file's text: 1 with it copied into fingerprint (fplen bytes),
// 0 when the text has none.
int httpKnownCertFind(const char *text, size_t len, const char *host, char *fingerprint,
                      size_t fplen);

#define HTTP_MAX_AUTH_PARAMS 12
#define HTTP_MAX_PARAM 512       // one challenge parameter value

// One parameter of an authentication challenge.
typedef struct http_auth_param_s {
  char name[32];
  char value[HTTP_MAX_PARAM];
} http_auth_param_t;

// One challenge of a WWW-Authenticate value: `Scheme a=b, c="d"`.
typedef struct http_challenge_s {
  char scheme[32];
  int num_params;
  http_auth_param_t params[HTTP_MAX_AUTH_PARAMS];
} http_challenge_t;

// Parse the challenges of one WWW-Authenticate value (several may share a
// line, separated by commas); returns how many were stored in out (at most
// max).  Quoted strings may hold commas and backslash escapes; overlong
// names and values are cut, unparseable text ends the parse.
int httpParseChallenges(const char *value, http_challenge_t *out, int max);
// Value of parameter name (case-insensitive) of a challenge, or null.
const char *httpChallengeParam(const http_challenge_t *c, const char *name);

#endif
