// HTTP/1.1 client connections: connecting with timeouts, sending requests
// and their bodies, reading status lines, headers and bodies (Content-Length,
// chunked, or up to the close), and the in-place TLS upgrade.
#include "vorn/http-private.h"
#include "vorn/text.h"
#include "vorn/vorn.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <string>

static thread_local char connect_error[512];

#define USER_AGENT "Calvero/" VORN_VERSION
#define MAX_EMPTY_LINES 4   // blank lines tolerated before a status line

// After the handshake of an in-place upgrade the server sends its answer to
// the OPTIONS request (RFC 2817 section 3.3); a lenient one sends none and
// waits for the next request.  The answer is waited for this long, or as
// many round trips as the handshake took UPGRADE_ANSWER_HANDSHAKES times
// when that is longer (a slow network slows both alike), never past the
// connect deadline; what arrives in time must be that whole answer.
#define UPGRADE_ANSWER_WAIT 0.25          // seconds
#define UPGRADE_ANSWER_HANDSHAKES 2
#define UPGRADE_MAX_BODY 65536            // bytes of that answer's body read at most

static const char *const FIELD_NAMES[HTTP_FIELD_MAX] = {
  "Accept-Language", "Authorization", "Connection", "Content-Language", "Content-Length",
  "Content-Type", "Date", "Expect", "Host", "Location", "Transfer-Encoding", "Upgrade",
  "User-Agent", "WWW-Authenticate",
};

typedef enum wait_result_e {
  WAIT_FAILED = -1,    // poll failed (errno)
  WAIT_TIMEOUT = 0,
  WAIT_READY = 1,
  WAIT_CANCELLED = 2   // this thread's cancel token was cancelled
} wait_result_t;

// Wait for events on fd until the deadline, watching this thread's cancel
// token beside it.
static wait_result_t wait_fd(int fd, int events, double deadline)
{
  int cancel = httpCancelFd();
  for (;;) {
    if (httpCancelRequested())
      return WAIT_CANCELLED;
    double left = deadline - vornNowSeconds();
    if (left < 0)
      left = 0;
    if (left > 86400.0)
      left = 86400.0;
    struct pollfd pfd[2] = {{fd, (short)events, 0}, {cancel, POLLIN, 0}};
    int r = poll(pfd, cancel >= 0 ? 2 : 1, (int)(left * 1000.0 + 0.999));
    if (r > 0) {
      if (cancel >= 0 && pfd[1].revents)
        return WAIT_CANCELLED;
      return WAIT_READY;
    }
    if (r == 0) {
      if (vornNowSeconds() >= deadline)
        return WAIT_TIMEOUT;
      continue;
    }
    if (errno != EINTR)
      return WAIT_FAILED;
  }
}

// Enter a phase whose waits share one deadline of seconds from now.
static void begin_phase(http_t *http, http_phase_t phase, double seconds)
{
  http_private_s *p = http->priv;
  p->phase = phase;
  p->phase_seconds = seconds;
  p->deadline = vornNowSeconds() + seconds;
  if (phase == HTTP_PHASE_ANSWER)
    p->answer_bytes = 0;
}

// When the next wait of the connection ends at the latest.
static double wait_deadline(const http_t *http)
{
  const http_private_s *p = http->priv;
  switch (p->phase) {
    case HTTP_PHASE_CONNECT:
    case HTTP_PHASE_HANDSHAKE:
    case HTTP_PHASE_ANSWER:
      return p->deadline;
    default:
      return vornNowSeconds() + p->timeouts.answer;
  }
}

// Record that this thread's request was cancelled; always -1.
static int set_cancelled(http_t *http)
{
  httpSetError(http, ECANCELED, VORN_TEXT("The request to %s was cancelled."), http->hostname);
  return -1;
}

// Record the deadline of the connection's phase passing.
static void set_timed_out(http_t *http)
{
  http_private_s *p = http->priv;
  switch (p->phase) {
    case HTTP_PHASE_CONNECT:
      httpSetError(http, ETIMEDOUT, VORN_TEXT("Unable to connect to %s:%d within %g seconds."),
                   http->hostname, http->port, p->phase_seconds);
      break;
    case HTTP_PHASE_HANDSHAKE:
      if (p->connect_bound)
        httpSetError(http, ETIMEDOUT, VORN_TEXT("Unable to connect to %s:%d within %g seconds."),
                     http->hostname, http->port, p->timeouts.connect);
      else
        httpSetError(http, ETIMEDOUT,
                     VORN_TEXT("The TLS handshake with %s did not finish within %g seconds."),
                     http->hostname, p->phase_seconds);
      break;
    case HTTP_PHASE_SEND:
      httpSetError(http, ETIMEDOUT, VORN_TEXT("The server %s did not take the request within %g seconds."),
                   http->hostname, p->timeouts.answer);
      break;
    case HTTP_PHASE_ANSWER:
      if (p->answer_bytes)
        httpSetError(http, ETIMEDOUT,
                     VORN_TEXT("The server %s did not send its whole answer within %g seconds."),
                     http->hostname, p->phase_seconds);
      else
        httpSetError(http, ETIMEDOUT, VORN_TEXT("The server %s did not answer within %g seconds."),
                     http->hostname, p->phase_seconds);
      break;
    default:
      httpSetError(http, ETIMEDOUT, VORN_TEXT("The server %s did not answer within %g seconds."),
                   http->hostname, p->timeouts.answer);
  }
}

// Record a failure in http->error, the sentence buffer and errno.
void httpSetError(http_t *http, int err, const char *fmt, ...)
{
  if (!http)
    return;
  http->error = err;
  http->priv->errbuf[0] = '\0';
  if (fmt) {
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(http->priv->errbuf, sizeof(http->priv->errbuf), fmt, ap);
    va_end(ap);
  }
  errno = err;
}

// 1 while the connection has a transport (a socket or the memory input).
static int is_open(const http_t *http)
{
  return http->fd >= 0 || http->priv->mem_data;
}

// Drop the transport and every state of the exchange in progress.
static void close_transport(http_t *http)
{
  http_private_s *p = http->priv;
  if (p->ssl)
    httpTlsClose(http);
  http->tls = 0;
  if (http->fd >= 0)
    close(http->fd);
  http->fd = -1;
  p->mem_data = nullptr;
  p->rpos = p->rlen = 0;
  p->wlen = 0;
  p->send_body = 0;
  p->awaiting = 0;
  p->body = HTTP_BODY_NONE;
  p->keep_alive = 1;
  p->served = 0;
  if (p->phase != HTTP_PHASE_CONNECT && p->phase != HTTP_PHASE_HANDSHAKE)
    p->phase = HTTP_PHASE_IDLE;
}

// What a wait in each phase is, for the cancel token's watcher.
static int phase_wait(http_phase_t phase)
{
  switch (phase) {
    case HTTP_PHASE_CONNECT:
      return VORN_WAIT_CONNECT;
    case HTTP_PHASE_HANDSHAKE:
      return VORN_WAIT_HANDSHAKE;
    case HTTP_PHASE_SEND:
      return VORN_WAIT_SEND;
    default:
      return VORN_WAIT_ANSWER;
  }
}

// Wait for the socket within the phase's deadline; 1, 0 on timeout, -1 on
// failure or cancel (all recorded).
int httpWaitReady(http_t *http, int events)
{
  httpNoteWait(phase_wait(http->priv->phase));
  wait_result_t r = wait_fd(http->fd, events, wait_deadline(http));
  if (r == WAIT_READY)
    return 1;
  if (r == WAIT_CANCELLED)
    return set_cancelled(http);
  if (r == WAIT_TIMEOUT) {
    set_timed_out(http);
    return 0;
  }
  httpSetError(http, errno, VORN_TEXT("Waiting for %s failed: %s"), http->hostname, strerror(errno));
  return -1;
}

// Read what is available (waiting within the phase's deadline): count, 0
// at the end of the stream, -1 on error or cancel (recorded).
static long raw_read(http_t *http, void *buf, size_t len)
{
  http_private_s *p = http->priv;
  if (p->mem_data) {
    size_t n = p->mem_len - p->mem_pos;
    if (n > len)
      n = len;
    if (p->mem_step && n > p->mem_step)
      n = p->mem_step;
    memcpy(buf, p->mem_data + p->mem_pos, n);
    p->mem_pos += n;
    return (long)n;
  }
  if (http->fd < 0) {
    httpSetError(http, ENOTCONN, VORN_TEXT("The connection to %s is closed."), http->hostname);
    return -1;
  }
  if (httpCancelRequested())
    return set_cancelled(http);
  if (p->ssl) {
    long n = httpTlsRead(http, buf, len);
    if (n > 0)
      p->answer_bytes += n;
    return n;
  }
  for (;;) {
    ssize_t n = recv(http->fd, buf, len, 0);
    if (n > 0)
      p->answer_bytes += n;
    if (n >= 0)
      return (long)n;
    if (errno == EINTR)
      continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      httpSetError(http, errno, VORN_TEXT("Reading from %s failed: %s"), http->hostname, strerror(errno));
      return -1;
    }
    if (httpWaitReady(http, POLLIN) <= 0)
      return -1;
  }
}

// Send all len bytes, waiting within the phase's deadline for each part;
// 0 or -1 (recorded).
static int raw_write_all(http_t *http, const void *buf, size_t len)
{
  http_private_s *p = http->priv;
  if (p->mem_data)
    return 0;
  if (http->fd < 0) {
    httpSetError(http, ENOTCONN, VORN_TEXT("The connection to %s is closed."), http->hostname);
    return -1;
  }
  if (httpCancelRequested())
    return set_cancelled(http);
  const char *s = (const char *)buf;
  while (len > 0) {
    long n;
    if (p->ssl) {
      n = httpTlsWrite(http, s, len);
      if (n < 0)
        return -1;
    } else {
      n = send(http->fd, s, len, MSG_NOSIGNAL);
      if (n < 0) {
        if (errno == EINTR)
          continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
          httpSetError(http, errno, VORN_TEXT("Sending to %s failed: %s"), http->hostname, strerror(errno));
          return -1;
        }
        if (httpWaitReady(http, POLLOUT) <= 0)
          return -1;
        continue;
      }
    }
    s += n;
    len -= (size_t)n;
  }
  return 0;
}

// Send the buffered bytes; 0 or -1.  A failed send ends keep-alive, but the
// connection stays open so that an answer the server sent first can be read.
static int flush_write(http_t *http)
{
  http_private_s *p = http->priv;
  if (!p->wlen)
    return 0;
  int r = raw_write_all(http, p->wbuf, p->wlen);
  p->wlen = 0;
  if (r < 0)
    p->keep_alive = 0;
  return r;
}

// Queue bytes for sending, writing large pieces straight through; 0 or -1.
static int buffered_write(http_t *http, const void *data, size_t len)
{
  http_private_s *p = http->priv;
  if (p->wlen + len <= sizeof(p->wbuf)) {
    memcpy(p->wbuf + p->wlen, data, len);
    p->wlen += len;
    return 0;
  }
  if (flush_write(http) < 0)
    return -1;
  if (len >= sizeof(p->wbuf)) {
    int r = raw_write_all(http, data, len);
    if (r < 0)
      p->keep_alive = 0;
    return r;
  }
  memcpy(p->wbuf, data, len);
  p->wlen = len;
  return 0;
}

// Read more input into the buffer; bytes added, 0 at the end, -1 on error.
static long fill_buffer(http_t *http)
{
  http_private_s *p = http->priv;
  if (p->rpos == p->rlen) {
    p->rpos = p->rlen = 0;
  } else if (p->rpos > 0) {
    memmove(p->rbuf, p->rbuf + p->rpos, p->rlen - p->rpos);
    p->rlen -= p->rpos;
    p->rpos = 0;
  }
  if (p->rlen == sizeof(p->rbuf))
    return (long)sizeof(p->rbuf);  // cannot happen with lines shorter than the buffer
  long n = raw_read(http, p->rbuf + p->rlen, sizeof(p->rbuf) - p->rlen);
  if (n > 0)
    p->rlen += (size_t)n;
  return n;
}

typedef enum line_result_e {
  LINE_OK = 0,
  LINE_EOF = -1,      // the stream ended before a line end (got tells how many bytes came)
  LINE_ERROR = -2,    // read error or timeout, recorded
  LINE_TOO_LONG = -3
} line_result_t;

// Read one line (CR LF or LF) of at most HTTP_MAX_LINE - 1 bytes into line
// without its end; *got counts the bytes consumed.
static line_result_t read_line(http_t *http, char *line, size_t *got)
{
  http_private_s *p = http->priv;
  size_t n = 0;
  *got = 0;
  for (;;) {
    while (p->rpos < p->rlen) {
      char c = (char)p->rbuf[p->rpos++];
      (*got)++;
      if (c == '\n') {
        if (n && line[n - 1] == '\r')
          n--;
        line[n] = '\0';
        return LINE_OK;
      }
      if (n >= HTTP_MAX_LINE - 1)
        return LINE_TOO_LONG;
      line[n++] = c;
    }
    long r = fill_buffer(http);
    if (r == 0)
      return LINE_EOF;
    if (r < 0)
      return LINE_ERROR;
  }
}

// Release the headers of the last response.
static void clear_response(http_t *http)
{
  http_private_s *p = http->priv;
  for (int i = 0; i < p->num_headers; i++) {
    free(p->headers[i].name);
    free(p->headers[i].value);
  }
  p->num_headers = 0;
  for (int i = 0; i < HTTP_FIELD_MAX; i++)
    p->resp_fields[i] = nullptr;
}

// Allocate a connection record with the defaults; null when memory runs out.
static http_t *new_connection(const char *host, int port, http_encryption_t encryption)
{
  http_t *http = (http_t *)calloc(1, sizeof(http_t));
  http_private_s *p = (http_private_s *)calloc(1, sizeof(http_private_s));
  if (!http || !p) {
    free(http);
    free(p);
    errno = ENOMEM;
    return nullptr;
  }
  http->priv = p;
  http->fd = -1;
  http->port = port;
  http->encryption = encryption;
  http->status = HTTP_ERROR;
  vornTimeouts(&p->timeouts);
  p->keep_alive = 1;
  const char *h = host ? host : "";
  size_t len = strlen(h);
  if (len >= 2 && h[0] == '[' && h[len - 1] == ']') {
    h++;
    len -= 2;
  }
  if (len >= sizeof(http->hostname))
    len = sizeof(http->hostname) - 1;
  memcpy(http->hostname, h, len);
  http->hostname[len] = '\0';
  return http;
}

// Connect one address before the deadline; the socket, or -1 with errno
// (ETIMEDOUT, ECANCELED).
static int connect_address(const struct addrinfo *ai, double deadline)
{
  int fd = socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
  if (fd < 0)
    return -1;
  if (connect(fd, ai->ai_addr, ai->ai_addrlen) == 0)
    return fd;
  if (errno != EINPROGRESS && errno != EINTR) {
    int e = errno;
    close(fd);
    errno = e;
    return -1;
  }
  httpNoteWait(VORN_WAIT_CONNECT);
  wait_result_t r = wait_fd(fd, POLLOUT, deadline);
  int err = 0;
  socklen_t errlen = sizeof(err);
  if (r == WAIT_TIMEOUT)
    err = ETIMEDOUT;
  else if (r == WAIT_CANCELLED)
    err = ECANCELED;
  else if (r == WAIT_FAILED)
    err = errno;
  else if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &errlen) < 0)
    err = errno;
  if (err) {
    close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

// Resolve the host and connect to the first address that answers; 0 or -1
// (recorded).
static int open_socket(http_t *http)
{
  struct addrinfo hints, *list = nullptr;
  memset(&hints, 0, sizeof(hints));
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  hints.ai_flags = AI_NUMERICSERV;
  char portstr[16];
  snprintf(portstr, sizeof(portstr), "%d", http->port);
  if (!http->hostname[0] || http->port <= 0 || http->port > 65535) {
    httpSetError(http, EINVAL, VORN_TEXT("Invalid server address \"%s:%d\"."), http->hostname, http->port);
    return -1;
  }
  httpNoteWait(VORN_WAIT_CONNECT);
  int gai = getaddrinfo(http->hostname, portstr, &hints, &list);
  if (gai != 0) {
    httpSetError(http, gai == EAI_SYSTEM ? errno : EHOSTUNREACH,
                 VORN_TEXT("Unable to find the address of %s: %s"), http->hostname, gai_strerror(gai));
    return -1;
  }
  // The lookup is the one wait that does not watch the token: a request
  // cancelled meanwhile goes no further, not even to a connect.
  if (httpCancelRequested()) {
    freeaddrinfo(list);
    return set_cancelled(http);
  }
  int err = ECONNREFUSED;
  for (struct addrinfo *ai = list; ai; ai = ai->ai_next) {
    int fd = connect_address(ai, http->priv->deadline);
    if (fd < 0) {
      err = errno;
      if (err == ETIMEDOUT || err == ECANCELED)
        break;  // the deadline is common to all addresses
      continue;
    }
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    http->fd = fd;
    if (getnameinfo(ai->ai_addr, ai->ai_addrlen, http->addrstr, sizeof(http->addrstr), nullptr, 0,
                    NI_NUMERICHOST) != 0)
      http->addrstr[0] = '\0';
    freeaddrinfo(list);
    return 0;
  }
  freeaddrinfo(list);
  if (err == ECANCELED)
    set_cancelled(http);
  else if (err == ETIMEDOUT)
    httpSetError(http, err, VORN_TEXT("Unable to connect to %s:%d within %g seconds."), http->hostname,
                 http->port, http->priv->timeouts.connect);
  else
    httpSetError(http, err, VORN_TEXT("Unable to connect to %s:%d: %s"), http->hostname, http->port,
                 strerror(err));
  return -1;
}

// Send a request line and fields built by the caller, then read the final
// status of the answer; the status or HTTP_ERROR.
static http_status_t exchange_raw(http_t *http, const std::string &head)
{
  http_private_s *p = http->priv;
  clear_response(http);
  if (raw_write_all(http, head.data(), head.size()) < 0)
    return HTTP_ERROR;
  p->awaiting = 1;
  http_status_t status;
  do
    status = httpUpdate(http);
  while (status == HTTP_CONTINUE);
  return status;
}

// Run a TLS handshake within the handshake deadline (and within the
// connect deadline while connecting); 0 or -1 (recorded).
static int start_tls(http_t *http)
{
  http_private_s *p = http->priv;
  // The handshake's first record is the first write to a new connection,
  // and a connect may have completed without a wait that watched the token.
  if (httpCancelRequested())
    return set_cancelled(http);
  http_phase_t phase = p->phase;
  double deadline = p->deadline, seconds = p->phase_seconds;
  begin_phase(http, HTTP_PHASE_HANDSHAKE, p->timeouts.handshake);
  if (phase == HTTP_PHASE_CONNECT && deadline <= p->deadline) {
    // The connect deadline ends first, and its sentence says so.
    p->deadline = deadline;
    p->connect_bound = 1;
  }
  int r = httpTlsStart(http);
  p->phase = phase;
  p->deadline = deadline;
  p->phase_seconds = seconds;
  p->connect_bound = 0;
  return r;
}

// Wait until the fresh TLS session has data (or its end) to read, or the
// deadline passes; TLS housekeeping such as session tickets is no data.
// 1 when there is some, 0 when none came, -1 cancelled or failed (recorded).
static int wait_tls_data(http_t *http, double deadline)
{
  httpNoteWait(VORN_WAIT_CONNECT);
  for (;;) {
    if (http->priv->rpos < http->priv->rlen || httpTlsPending(http) > 0 || httpTlsPeerGone(http))
      return 1;
    wait_result_t r = wait_fd(http->fd, POLLIN, deadline);
    if (r == WAIT_TIMEOUT)
      return 0;
    if (r == WAIT_CANCELLED)
      return set_cancelled(http);
    if (r == WAIT_FAILED) {
      httpSetError(http, errno, VORN_TEXT("Waiting for %s failed: %s"), http->hostname, strerror(errno));
      return -1;
    }
  }
}

// Read the answer to the upgrade's OPTIONS request that follows the
// handshake, which took handshake_seconds; a lenient server that sends
// nothing in time is served all the same.  0 when the connection can carry
// the next request, -1 (recorded) when the answer is broken, cut, an error
// status, or ends the connection.
static int read_upgrade_answer(http_t *http, double handshake_seconds)
{
  http_private_s *p = http->priv;
  double wait = UPGRADE_ANSWER_WAIT;
  if (handshake_seconds * UPGRADE_ANSWER_HANDSHAKES > wait)
    wait = handshake_seconds * UPGRADE_ANSWER_HANDSHAKES;
  double deadline = vornNowSeconds() + wait;
  if (deadline > p->deadline)
    deadline = p->deadline;
  int ready = wait_tls_data(http, deadline);
  if (ready <= 0)
    return ready;
  // Within the connect deadline, as the rest of the upgrade.
  p->awaiting = 1;
  http_status_t status;
  do
    status = httpUpdate(http);
  while (status == HTTP_CONTINUE);
  if (status == HTTP_ERROR)
    return -1;
  static thread_local char body[4096];
  long long read_so_far = 0;
  for (;;) {
    ssize_t n = httpRead(http, body, sizeof(body));
    if (n < 0)
      return -1;
    if (n == 0)
      break;
    read_so_far += n;
    if (read_so_far > UPGRADE_MAX_BODY) {
      httpSetError(http, EPROTO, VORN_TEXT("The answer of %s to the TLS upgrade is larger than %d bytes."),
                   http->hostname, UPGRADE_MAX_BODY);
      return -1;
    }
  }
  if (status < HTTP_OK || status >= HTTP_MULTIPLE_CHOICES) {
    httpSetError(http, ECONNREFUSED, VORN_TEXT("The server %s answered the TLS upgrade with HTTP error %d (%s)."),
                 http->hostname, (int)status, httpStatus(status));
    return -1;
  }
  if (!is_open(http)) {
    httpSetError(http, ECONNRESET, VORN_TEXT("The server %s closed the connection after the TLS upgrade."),
                 http->hostname);
    return -1;
  }
  return 0;
}

// Upgrade the plain connection in place (RFC 2817), or reconnect with TLS
// from the first byte when the server does not switch; 0 or -1 (recorded).
// All of it happens within the connect deadline.
static int upgrade_connection(http_t *http)
{
  http_private_s *p = http->priv;
  int connecting = p->phase == HTTP_PHASE_CONNECT;
  if (!connecting)
    begin_phase(http, HTTP_PHASE_CONNECT, p->timeouts.connect);
  std::string head = "OPTIONS * HTTP/1.1\r\nHost: ";
  head += http->hostname;
  head += "\r\nUser-Agent: " USER_AGENT "\r\nConnection: Upgrade\r\n"
          "Upgrade: TLS/1.2,TLS/1.1,TLS/1.0\r\n\r\n";
  http_status_t status = exchange_raw(http, head);
  int r = 0;
  if (status == HTTP_SWITCHING_PROTOCOLS) {
    if (p->rpos != p->rlen) {
      httpSetError(http, EPROTO, VORN_TEXT("The server %s sent data before the TLS handshake."),
                   http->hostname);
      r = -1;
    } else {
      double began = vornNowSeconds();
      r = start_tls(http);
      if (r == 0)
        r = read_upgrade_answer(http, vornNowSeconds() - began);
    }
  } else if (status == HTTP_ERROR && http->error == ECANCELED) {
    r = -1;
  } else {
    // No upgrade offered: TLS from the first byte on a new connection.  A
    // server that answered in plain text will most likely not speak TLS
    // either, which is said in one sentence instead of the handshake's.
    int answered = status != HTTP_ERROR;
    close_transport(http);
    r = open_socket(http);
    if (r == 0) {
      r = start_tls(http);
      int err = http->error;
      if (r < 0 && answered &&
          (err == ECONNABORTED || err == ETIMEDOUT || err == EPROTONOSUPPORT))
        httpSetError(http, EPROTONOSUPPORT, VORN_TEXT("The server %s does not offer encryption."),
                     http->hostname);
    }
  }
  if (r < 0)
    close_transport(http);
  if (!connecting)
    p->phase = HTTP_PHASE_IDLE;
  return r;
}

// Open the transport with the connection's encryption within the connect
// deadline; 0 or -1 (recorded).
static int open_connection(http_t *http)
{
  close_transport(http);
  http->error = 0;
  http->priv->errbuf[0] = '\0';
  if (http->priv->fixed) {
    httpSetError(http, ENOTCONN, VORN_TEXT("The connection to %s is closed."), http->hostname);
    return -1;
  }
  begin_phase(http, HTTP_PHASE_CONNECT, http->priv->timeouts.connect);
  int r = open_socket(http);
  if (r == 0 && http->encryption == HTTP_ENCRYPT_ALWAYS)
    r = start_tls(http);
  else if (r == 0 && http->encryption == HTTP_ENCRYPT_REQUIRED)
    r = upgrade_connection(http);
  http->priv->phase = HTTP_PHASE_IDLE;
  if (r < 0) {
    close_transport(http);
    return -1;
  }
  return 0;
}

// A plain connection (TLS later on 426); see httpConnectEncrypt.
http_t *httpConnect(const char *host, int port)
{
  return httpConnectEncrypt(host, port, HTTP_ENCRYPT_IF_REQUESTED);
}

// Connect with the given encryption; the connection or null with errno set
// and the reason in httpConnectErrorString and vornLastErrorString.
http_t *httpConnectEncrypt(const char *host, int port, http_encryption_t encryption)
{
  connect_error[0] = '\0';
  http_t *http = new_connection(host, port, encryption);
  if (!http) {
    snprintf(connect_error, sizeof(connect_error), VORN_TEXT("Out of memory."));
    vornSetError(IPP_INTERNAL_ERROR, "%s", connect_error);
    return nullptr;
  }
  if (open_connection(http) == 0)
    return http;
  int err = http->error ? http->error : ECONNREFUSED;
  vornStrlcpy(connect_error, httpErrorString(http), sizeof(connect_error));
  vornSetError(err == ECANCELED ? VORN_CANCELLED : IPP_SERVICE_UNAVAILABLE, "%s", connect_error);
  httpClose(http);
  errno = err;
  return nullptr;
}

// Reason of this thread's last failed connect; "" when none.
const char *httpConnectErrorString(void)
{
  return connect_error;
}

// A connection that reads data; free with httpClose, null when memory runs out.
http_t *httpOpenMemory(const void *data, size_t len, const char *host)
{
  http_t *http = new_connection(host ? host : "memory", 80, HTTP_ENCRYPT_NEVER);
  if (!http)
    return nullptr;
  static const unsigned char EMPTY[1] = {0};
  http->priv->mem_data = data ? (const unsigned char *)data : EMPTY;
  http->priv->mem_len = data ? len : 0;
  http->priv->fixed = 1;
  vornStrlcpy(http->addrstr, "127.0.0.1", sizeof(http->addrstr));
  return http;
}

// A connection over fd (owned from now on); null when memory runs out.
http_t *httpAdoptSocket(int fd, const char *host)
{
  http_t *http = new_connection(host ? host : "peer", 80, HTTP_ENCRYPT_NEVER);
  if (!http) {
    close(fd);
    return nullptr;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  http->fd = fd;
  http->priv->fixed = 1;
  vornStrlcpy(http->addrstr, "127.0.0.1", sizeof(http->addrstr));
  return http;
}

// Set the encryption, upgrading or reconnecting as http.h says; 0 or -1 (recorded).
int httpEncryption(http_t *http, http_encryption_t encryption)
{
  if (!http)
    return -1;
  http->encryption = encryption;
  if (http->tls || (encryption != HTTP_ENCRYPT_ALWAYS && encryption != HTTP_ENCRYPT_REQUIRED))
    return 0;
  http_private_s *p = http->priv;
  int idle = is_open(http) && !p->mem_data && p->keep_alive && !p->awaiting &&
             p->body == HTTP_BODY_NONE && !p->send_body;
  if (encryption == HTTP_ENCRYPT_ALWAYS || !idle)
    return httpReconnect(http);
  return upgrade_connection(http);
}

// Close and open again with the same settings; 0 or -1 (recorded).
int httpReconnect(http_t *http)
{
  if (!http)
    return -1;
  return open_connection(http);
}

// Close the transport and free the connection and its fields.
void httpClose(http_t *http)
{
  if (!http)
    return;
  close_transport(http);
  clear_response(http);
  httpClearFields(http);
  free(http->priv);
  free(http);
}

// Change the deadlines of one connection; values <= 0 keep the current ones.
void httpSetTimeouts(http_t *http, const http_timeouts_t *timeouts)
{
  if (!http || !timeouts)
    return;
  http_timeouts_t *t = &http->priv->timeouts;
  if (timeouts->connect > 0)
    t->connect = timeouts->connect;
  if (timeouts->handshake > 0)
    t->handshake = timeouts->handshake;
  if (timeouts->answer > 0)
    t->answer = timeouts->answer;
}

// The deadlines of one connection.
void httpGetTimeouts(const http_t *http, http_timeouts_t *timeouts)
{
  if (http && timeouts)
    *timeouts = http->priv->timeouts;
}

// Change the connect and answer deadlines of one connection.
void httpSetTimeout(http_t *http, double connect_seconds, double answer_seconds)
{
  http_timeouts_t t = {connect_seconds, 0, answer_seconds};
  httpSetTimeouts(http, &t);
}

// Change the connect and answer deadlines new connections get.
void httpSetDefaultTimeouts(double connect_seconds, double answer_seconds)
{
  http_timeouts_t t = {connect_seconds, 0, answer_seconds};
  vornSetTimeouts(&t);
}

// Remove every request field.
void httpClearFields(http_t *http)
{
  if (!http)
    return;
  for (int i = 0; i < HTTP_FIELD_MAX; i++) {
    free(http->priv->fields[i]);
    http->priv->fields[i] = nullptr;
  }
  http->priv->auth_tls_only = 0;
}

// Set or (value null) remove a request field; values are cut to
// HTTP_MAX_FIELD - 1 bytes.
void httpSetField(http_t *http, http_field_t field, const char *value)
{
  if (!http || field < 0 || field >= HTTP_FIELD_MAX)
    return;
  free(http->priv->fields[field]);
  http->priv->fields[field] = nullptr;
  if (field == HTTP_FIELD_AUTHORIZATION)
    http->priv->auth_tls_only = 0;
  if (!value)
    return;
  size_t len = strnlen(value, HTTP_MAX_FIELD - 1);
  char *copy = (char *)malloc(len + 1);
  if (!copy)
    return;
  memcpy(copy, value, len);
  copy[len] = '\0';
  http->priv->fields[field] = copy;
}

// Set the Authorization field, for TLS only when tls_only (see http-private.h).
void httpSetAuthorization(http_t *http, const char *value, int tls_only)
{
  httpSetField(http, HTTP_FIELD_AUTHORIZATION, value);
  if (http && value)
    http->priv->auth_tls_only = tls_only;
}

// Response value, else request value, else ""; owned by the connection.
const char *httpGetField(http_t *http, http_field_t field)
{
  if (!http || field < 0 || field >= HTTP_FIELD_MAX)
    return "";
  if (http->priv->resp_fields[field])
    return http->priv->resp_fields[field];
  return http->priv->fields[field] ? http->priv->fields[field] : "";
}

// First response header of that name, or null; owned by the connection.
const char *httpGetHeader(http_t *http, const char *name)
{
  if (!http || !name)
    return nullptr;
  for (int i = 0; i < http->priv->num_headers; i++)
    if (!vornStrcasecmp(http->priv->headers[i].name, name))
      return http->priv->headers[i].value;
  return nullptr;
}

// 1 when text holds a CR, LF or other control character that would break
// the request framing.
static int has_control(const char *text)
{
  for (const unsigned char *s = (const unsigned char *)text; *s; s++)
    if (*s < ' ' && *s != '\t')
      return 1;
  return 0;
}

// 1 when the idle socket shows input or a close from the peer, which means
// the server gave up the kept-alive connection.
static int peer_gone(http_t *http)
{
  if (http->priv->mem_data || http->fd < 0)
    return 0;
  if (http->priv->rpos != http->priv->rlen)
    return 1;
  struct pollfd pfd = {http->fd, POLLIN, 0};
  if (poll(&pfd, 1, 0) <= 0)
    return 0;
  // TLS sends records of its own (session tickets) that are no answer.
  return http->priv->ssl ? httpTlsPeerGone(http) : 1;
}

// Make the connection ready for a new request: finish or drop what is left
// of the last exchange, reconnect when the server closed it; 0 or -1.
static int prepare_connection(http_t *http)
{
  http_private_s *p = http->priv;
  if (is_open(http) && (p->awaiting || p->send_body))
    close_transport(http);
  if (is_open(http) && p->body != HTTP_BODY_NONE)
    httpFlush(http);
  if (is_open(http) && (!p->keep_alive || peer_gone(http)))
    close_transport(http);
  if (!is_open(http))
    return open_connection(http);
  http->error = 0;
  p->errbuf[0] = '\0';
  return 0;
}

// Parse a Content-Length value (a list of equal numbers is accepted);
// 0 with *length, or -1 when it is not a valid length.
static int parse_content_length(const char *text, long long *length)
{
  long long first = -1;
  const char *s = text;
  for (;;) {
    while (*s == ' ' || *s == '\t')
      s++;
    if (*s < '0' || *s > '9')
      return -1;
    long long v = 0;
    while (*s >= '0' && *s <= '9') {
      if (v > (HTTP_MAX_CHUNK * 1024 - 9) / 10)
        return -1;
      v = v * 10 + (*s++ - '0');
    }
    while (*s == ' ' || *s == '\t')
      s++;
    if (first >= 0 && v != first)
      return -1;
    first = v;
    if (!*s)
      break;
    if (*s++ != ',')
      return -1;
  }
  *length = first;
  return 0;
}

// Send the request line and fields of method; 0 or -1 (recorded).
static int send_request(http_t *http, const char *method, const char *resource, int has_body)
{
  if (!http)
    return -1;
  http_private_s *p = http->priv;
  if (!resource || !*resource || has_control(resource) || strchr(resource, ' ')) {
    httpSetError(http, EINVAL, VORN_TEXT("Invalid resource for a request to %s."), http->hostname);
    return -1;
  }
  for (int i = 0; i < HTTP_FIELD_MAX; i++)
    if (p->fields[i] && has_control(p->fields[i])) {
      httpSetError(http, EINVAL, VORN_TEXT("The %s field of a request holds a line break."), FIELD_NAMES[i]);
      return -1;
    }
  if (prepare_connection(http) < 0)
    return -1;
  if (p->auth_tls_only && p->fields[HTTP_FIELD_AUTHORIZATION] && !http->tls) {
    httpSetError(http, EPERM,
                 VORN_TEXT("A password given over an encrypted connection is not sent to %s in clear text."),
                 http->hostname);
    return -1;
  }
  clear_response(http);

  std::string head = method;
  head += ' ';
  head += resource;
  head += " HTTP/1.1\r\n";
  const char *host = p->fields[HTTP_FIELD_HOST];
  if (!host || !*host) {
    char buf[HTTP_MAX_HOST + 16];
    int v6 = strchr(http->hostname, ':') != nullptr;
    snprintf(buf, sizeof(buf), v6 ? "[%s]:%d" : "%s:%d", http->hostname, http->port);
    head += "Host: ";
    head += buf;
    head += "\r\n";
  }
  int chunked = 0;
  long long length = 0;
  for (int i = 0; i < HTTP_FIELD_MAX; i++) {
    const char *v = p->fields[i];
    if (!v || !*v)
      continue;
    if (i == HTTP_FIELD_TRANSFER_ENCODING) {
      if (!has_body)
        continue;
      chunked = !vornStrcasecmp(v, "chunked");
    }
    if (i == HTTP_FIELD_CONTENT_LENGTH) {
      if (!has_body || (p->fields[HTTP_FIELD_TRANSFER_ENCODING] &&
                        !vornStrcasecmp(p->fields[HTTP_FIELD_TRANSFER_ENCODING], "chunked")))
        continue;
      if (parse_content_length(v, &length) < 0) {
        httpSetError(http, EINVAL, VORN_TEXT("Invalid Content-Length \"%s\" for a request."), v);
        return -1;
      }
    }
    if (i == HTTP_FIELD_CONNECTION && !vornStrcasecmp(v, "close"))
      p->keep_alive = 0;
    head += FIELD_NAMES[i];
    head += ": ";
    head += v;
    head += "\r\n";
  }
  if (!p->fields[HTTP_FIELD_USER_AGENT] || !*p->fields[HTTP_FIELD_USER_AGENT])
    head += "User-Agent: " USER_AGENT "\r\n";
  if (has_body && !chunked && (!p->fields[HTTP_FIELD_CONTENT_LENGTH] ||
                               !*p->fields[HTTP_FIELD_CONTENT_LENGTH]))
    head += "Content-Length: 0\r\n";
  head += "\r\n";

  p->send_body = has_body && (chunked || length > 0);
  p->send_chunked = chunked;
  p->send_remaining = chunked ? 0 : length;
  p->awaiting = 1;
  p->phase = HTTP_PHASE_SEND;
  if (buffered_write(http, head.data(), head.size()) < 0 || flush_write(http) < 0)
    return -1;
  if (!p->send_body)
    begin_phase(http, HTTP_PHASE_ANSWER, p->timeouts.answer);
  return 0;
}

// Send a GET request head; 0 or -1.
int httpGet(http_t *http, const char *resource)
{
  return send_request(http, "GET", resource, 0);
}

// Send a PUT request head (the body follows with httpWrite); 0 or -1.
int httpPut(http_t *http, const char *resource)
{
  return send_request(http, "PUT", resource, 1);
}

// Send a POST request head (the body follows with httpWrite); 0 or -1.
int httpPost(http_t *http, const char *resource)
{
  return send_request(http, "POST", resource, 1);
}

// Send an OPTIONS request head; 0 or -1.
int httpOptions(http_t *http, const char *resource)
{
  return send_request(http, "OPTIONS", resource, 0);
}

// Fail the response being read: record the reason, close, HTTP_ERROR.
static http_status_t fail_response(http_t *http, int err, const char *what)
{
  if (err == EPROTO)
    httpSetError(http, err, VORN_TEXT("The answer of %s is not valid HTTP: %s."), http->hostname, what);
  else
    httpSetError(http, err, "%s", what);
  close_transport(http);
  http->status = HTTP_ERROR;
  return HTTP_ERROR;
}

// Parse "HTTP/1.x NNN reason"; the status, or -1.  *minor gets the version.
static int parse_status_line(const char *line, int *minor)
{
  if (strncmp(line, "HTTP/1.", 7) != 0 || line[7] < '0' || line[7] > '9' || line[8] != ' ')
    return -1;
  *minor = line[7] - '0';
  const char *s = line + 9;
  if (s[0] < '1' || s[0] > '5' || s[1] < '0' || s[1] > '9' || s[2] < '0' || s[2] > '9')
    return -1;
  if (s[3] && s[3] != ' ')
    return -1;
  return (s[0] - '0') * 100 + (s[1] - '0') * 10 + (s[2] - '0');
}

// 1 when the comma-separated list holds token (case-insensitive).
static int list_has(const char *list, const char *token)
{
  size_t tlen = strlen(token);
  const char *s = list;
  while (*s) {
    while (*s == ' ' || *s == '\t' || *s == ',')
      s++;
    const char *e = s;
    while (*e && *e != ',')
      e++;
    const char *t = e;
    while (t > s && (t[-1] == ' ' || t[-1] == '\t'))
      t--;
    if ((size_t)(t - s) == tlen && !vornStrncasecmp(s, token, tlen))
      return 1;
    s = e;
  }
  return 0;
}

// 1 when the last coding of a Transfer-Encoding list is chunked.
static int last_coding_chunked(const char *list)
{
  const char *last = strrchr(list, ',');
  return list_has(last ? last + 1 : list, "chunked");
}

// Store one header line; 0, or -1 when it is malformed (what says why).
static int add_header(http_t *http, const char *line, const char **what)
{
  http_private_s *p = http->priv;
  if (*line == ' ' || *line == '\t') {
    // An obsolete continuation line: part of the previous value.
    if (!p->num_headers) {
      *what = VORN_TEXT("a continuation line comes before any header");
      return -1;
    }
    char **value = &p->headers[p->num_headers - 1].value;
    while (*line == ' ' || *line == '\t')
      line++;
    size_t old = strlen(*value), add = strlen(line);
    if (old + add + 2 > HTTP_MAX_LINE) {
      *what = VORN_TEXT("a header is too long");
      return -1;
    }
    char *joined = (char *)realloc(*value, old + add + 2);
    if (!joined) {
      *what = VORN_TEXT("out of memory");
      return -1;
    }
    joined[old] = ' ';
    memcpy(joined + old + 1, line, add + 1);
    *value = joined;
    return 0;
  }
  const char *colon = strchr(line, ':');
  if (!colon || colon == line) {
    *what = VORN_TEXT("a header line has no name");
    return -1;
  }
  for (const char *c = line; c < colon; c++)
    if (*c <= ' ' || *c == 0x7f) {
      *what = VORN_TEXT("a header name holds a blank or control character");
      return -1;
    }
  if (p->num_headers >= HTTP_MAX_HEADERS) {
    *what = VORN_TEXT("too many header lines");
    return -1;
  }
  const char *v = colon + 1;
  while (*v == ' ' || *v == '\t')
    v++;
  size_t vlen = strlen(v);
  while (vlen && (v[vlen - 1] == ' ' || v[vlen - 1] == '\t'))
    vlen--;
  http_header_t *h = &p->headers[p->num_headers];
  h->name = strndup(line, (size_t)(colon - line));
  h->value = strndup(v, vlen);
  if (!h->name || !h->value) {
    free(h->name);
    free(h->value);
    *what = VORN_TEXT("out of memory");
    return -1;
  }
  p->num_headers++;
  return 0;
}

// Point the known response fields at the first header of each name.
static void index_fields(http_t *http)
{
  http_private_s *p = http->priv;
  for (int i = p->num_headers - 1; i >= 0; i--)
    for (int f = 0; f < HTTP_FIELD_MAX; f++)
      if (!vornStrcasecmp(p->headers[i].name, FIELD_NAMES[f]))
        p->resp_fields[f] = p->headers[i].value;
}

// Decide how the body of a final response is delimited; 0 or -1.
static int choose_body(http_t *http, int minor, const char **what)
{
  http_private_s *p = http->priv;
  const char *connection = p->resp_fields[HTTP_FIELD_CONNECTION];
  if (minor == 0)
    p->keep_alive = p->keep_alive && connection && list_has(connection, "keep-alive");
  else if (connection && list_has(connection, "close"))
    p->keep_alive = 0;
  p->body = HTTP_BODY_NONE;
  if (http->status == HTTP_NO_CONTENT || http->status == HTTP_NOT_MODIFIED)
    return 0;
  const char *te = p->resp_fields[HTTP_FIELD_TRANSFER_ENCODING];
  if (te && *te) {
    if (last_coding_chunked(te)) {
      p->body = HTTP_BODY_CHUNKED;
      p->chunk_state = HTTP_CHUNK_SIZE;
    } else {
      p->body = HTTP_BODY_CLOSE;
      p->keep_alive = 0;
    }
    return 0;
  }
  long long length = -1;
  for (int i = 0; i < p->num_headers; i++) {
    if (vornStrcasecmp(p->headers[i].name, "Content-Length"))
      continue;
    long long v;
    if (parse_content_length(p->headers[i].value, &v) < 0 || (length >= 0 && v != length)) {
      *what = VORN_TEXT("the Content-Length is not a valid number");
      return -1;
    }
    length = v;
  }
  if (length > 0) {
    p->body = HTTP_BODY_LENGTH;
    p->body_remaining = length;
  } else if (length < 0) {
    p->body = HTTP_BODY_CLOSE;
    p->keep_alive = 0;
  }
  return 0;
}

// The body has been read: close when the connection ends with it.
static void body_done(http_t *http)
{
  http->priv->body = HTTP_BODY_NONE;
  http->priv->phase = HTTP_PHASE_IDLE;
  if (!http->priv->keep_alive)
    close_transport(http);
}

// Read a status line and headers; see http.h.
http_status_t httpUpdate(http_t *http)
{
  if (!http)
    return HTTP_ERROR;
  http_private_s *p = http->priv;
  if (!p->awaiting) {
    if (http->status >= HTTP_OK)
      return (http_status_t)http->status;
    httpSetError(http, EINVAL, VORN_TEXT("No request to %s is waiting for an answer."), http->hostname);
    return HTTP_ERROR;
  }
  // Reading the answer has one deadline, however the server spreads it.
  if (p->phase == HTTP_PHASE_IDLE || p->phase == HTTP_PHASE_SEND)
    begin_phase(http, HTTP_PHASE_ANSWER, p->timeouts.answer);
  // A failed send may still leave an answer to read (a refusal sent before
  // the server closed), so reading goes on.
  flush_write(http);
  static thread_local char line[HTTP_MAX_LINE];
  for (;;) {
    clear_response(http);
    size_t got = 0;
    line_result_t r = LINE_OK;
    int empty = 0;
    do
      r = read_line(http, line, &got);
    while (r == LINE_OK && !line[0] && ++empty <= MAX_EMPTY_LINES);
    int reset = r == LINE_ERROR && http->error == ECONNRESET;
    if ((r == LINE_EOF || reset) && got == 0 && empty == 0) {
      char what[HTTP_MAX_HOST + 64];
      snprintf(what, sizeof(what), VORN_TEXT("The server %s closed the connection before answering."),
               http->hostname);
      return fail_response(http, ECONNRESET, what);
    }
    if (r == LINE_ERROR) {
      int err = http->error;
      char what[sizeof(p->errbuf)];
      vornStrlcpy(what, httpErrorString(http), sizeof(what));
      return fail_response(http, err, what);
    }
    if (r == LINE_TOO_LONG)
      return fail_response(http, EPROTO, VORN_TEXT("the status line is too long"));
    int minor = 1;
    int status = r == LINE_OK ? parse_status_line(line, &minor) : -1;
    if (status < 0)
      return fail_response(http, EPROTO, r == LINE_EOF ? VORN_TEXT("the answer ends inside its status line")
                                                       : VORN_TEXT("the status line is malformed"));
    for (;;) {
      r = read_line(http, line, &got);
      if (r == LINE_EOF)
        return fail_response(http, EPROTO, VORN_TEXT("the answer ends inside its headers"));
      if (r == LINE_ERROR) {
        int err = http->error;
        char what[sizeof(p->errbuf)];
        vornStrlcpy(what, httpErrorString(http), sizeof(what));
        return fail_response(http, err, what);
      }
      if (r == LINE_TOO_LONG)
        return fail_response(http, EPROTO, VORN_TEXT("a header line is too long"));
      if (!line[0])
        break;
      const char *what = "";
      if (add_header(http, line, &what) < 0)
        return fail_response(http, EPROTO, what);
    }
    index_fields(http);
    http->status = status;
    if (status == HTTP_CONTINUE)
      return HTTP_CONTINUE;
    if (status == HTTP_SWITCHING_PROTOCOLS) {
      p->awaiting = 0;
      p->body = HTTP_BODY_NONE;
      return HTTP_SWITCHING_PROTOCOLS;
    }
    if (status < 200)
      continue;  // other interim answers carry nothing for us
    p->awaiting = 0;
    p->served++;
    if (p->send_body) {
      // Answered before the whole body went out: the stream cannot be reused.
      p->keep_alive = 0;
      p->send_body = 0;
    }
    const char *what = "";
    if (choose_body(http, minor, &what) < 0)
      return fail_response(http, EPROTO, what);
    if (p->body == HTTP_BODY_NONE && !p->keep_alive)
      close_transport(http);
    return (http_status_t)status;
  }
}

// Copy up to len buffered or freshly read bytes; count, 0 at the end of the
// stream, -1 on error.
static long read_some(http_t *http, void *buf, size_t len)
{
  http_private_s *p = http->priv;
  if (p->rpos < p->rlen) {
    size_t n = p->rlen - p->rpos;
    if (n > len)
      n = len;
    memcpy(buf, p->rbuf + p->rpos, n);
    p->rpos += n;
    return (long)n;
  }
  if (len >= sizeof(p->rbuf))
    return raw_read(http, buf, len);
  long n = fill_buffer(http);
  if (n <= 0)
    return n;
  return read_some(http, buf, len);
}

// Fail a body read: record, close, -1.
static ssize_t fail_body(http_t *http, int err, const char *what)
{
  if (err == EPROTO)
    httpSetError(http, err, VORN_TEXT("The answer of %s is not valid HTTP: %s."), http->hostname, what);
  else if (err == ECONNRESET)
    httpSetError(http, err, VORN_TEXT("The connection to %s was closed before the whole answer arrived."),
                 http->hostname);
  close_transport(http);
  return -1;
}

// Fail a body read that got the end of the stream (n 0) or an error; a
// reset by the peer reads like an early close.
static ssize_t body_read_failed(http_t *http, long n)
{
  if (n == 0 || http->error == ECONNRESET)
    return fail_body(http, ECONNRESET, nullptr);
  close_transport(http);
  return -1;
}

// Parse a chunk-size line: hex digits, then nothing, blanks or extensions.
static long long parse_chunk_size(const char *line)
{
  const char *s = line;
  while (*s == ' ' || *s == '\t')
    s++;
  long long v = 0;
  int digits = 0;
  for (;; s++, digits++) {
    int d;
    if (*s >= '0' && *s <= '9')
      d = *s - '0';
    else if (*s >= 'a' && *s <= 'f')
      d = *s - 'a' + 10;
    else if (*s >= 'A' && *s <= 'F')
      d = *s - 'A' + 10;
    else
      break;
    if (v > HTTP_MAX_CHUNK / 16)
      return -1;
    v = v * 16 + d;
  }
  if (!digits || v > HTTP_MAX_CHUNK)
    return -1;
  while (*s == ' ' || *s == '\t')
    s++;
  return (!*s || *s == ';') ? v : -1;
}

// Read the next line of a chunked body; 0 or -1 (failed and closed).
static int chunk_line(http_t *http, char *line)
{
  size_t got;
  line_result_t r = read_line(http, line, &got);
  if (r == LINE_OK)
    return 0;
  if (r == LINE_EOF || (r == LINE_ERROR && http->error == ECONNRESET))
    fail_body(http, ECONNRESET, nullptr);
  else if (r == LINE_TOO_LONG)
    fail_body(http, EPROTO, "a chunk line is too long");
  else
    close_transport(http);
  return -1;
}

// Read from a chunked body; see httpRead.
static ssize_t read_chunked(http_t *http, void *buf, size_t len)
{
  http_private_s *p = http->priv;
  static thread_local char line[HTTP_MAX_LINE];
  for (;;) {
    if (p->chunk_state == HTTP_CHUNK_CRLF) {
      if (chunk_line(http, line) < 0)
        return -1;
      if (line[0])
        return fail_body(http, EPROTO, "chunk data is longer than its size");
      p->chunk_state = HTTP_CHUNK_SIZE;
    }
    if (p->chunk_state == HTTP_CHUNK_SIZE) {
      if (chunk_line(http, line) < 0)
        return -1;
      long long size = parse_chunk_size(line);
      if (size < 0)
        return fail_body(http, EPROTO, "a chunk size is not a valid number");
      if (size == 0) {
        for (int i = 0;; i++) {
          if (i > HTTP_MAX_TRAILERS)
            return fail_body(http, EPROTO, "too many trailer lines");
          if (chunk_line(http, line) < 0)
            return -1;
          if (!line[0])
            break;
        }
        body_done(http);
        return 0;
      }
      p->body_remaining = size;
      p->chunk_state = HTTP_CHUNK_DATA;
    }
    size_t want = len;
    if ((long long)want > p->body_remaining)
      want = (size_t)p->body_remaining;
    long n = read_some(http, buf, want);
    if (n <= 0)
      return body_read_failed(http, n);
    p->body_remaining -= n;
    if (p->body_remaining == 0)
      p->chunk_state = HTTP_CHUNK_CRLF;
    return n;
  }
}

// Read body bytes; the count, 0 at the end of the body, -1 on failure (recorded, closed).
ssize_t httpRead(http_t *http, void *buffer, size_t length)
{
  if (!http || !buffer)
    return -1;
  http_private_s *p = http->priv;
  if (p->awaiting) {
    httpSetError(http, EINVAL, VORN_TEXT("The answer of %s has not been read yet."), http->hostname);
    return -1;
  }
  if (length == 0 || p->body == HTTP_BODY_NONE)
    return 0;
  if (p->body == HTTP_BODY_CHUNKED)
    return read_chunked(http, buffer, length);
  size_t want = length;
  if (p->body == HTTP_BODY_LENGTH && (long long)want > p->body_remaining)
    want = (size_t)p->body_remaining;
  long n = read_some(http, buffer, want);
  if (n < 0)
    return body_read_failed(http, n);
  if (n == 0) {
    if (p->body == HTTP_BODY_LENGTH)
      return fail_body(http, ECONNRESET, nullptr);
    body_done(http);
    return 0;
  }
  if (p->body == HTTP_BODY_LENGTH) {
    p->body_remaining -= n;
    if (p->body_remaining == 0)
      body_done(http);
  }
  return n;
}

// Send body bytes (a chunk when chunked, 0 bytes ends it); length or -1.
ssize_t httpWrite(http_t *http, const void *buffer, size_t length)
{
  if (!http || (!buffer && length))
    return -1;
  http_private_s *p = http->priv;
  if (!p->send_body) {
    if (!length)
      return 0;
    httpSetError(http, EINVAL, VORN_TEXT("No request body is being sent to %s."), http->hostname);
    return -1;
  }
  p->phase = HTTP_PHASE_SEND;
  if (p->send_chunked) {
    if (!length) {
      p->send_body = 0;
      if (buffered_write(http, "0\r\n\r\n", 5) < 0 || flush_write(http) < 0)
        return -1;
      begin_phase(http, HTTP_PHASE_ANSWER, p->timeouts.answer);
      return 0;
    }
    char size[24];
    int n = snprintf(size, sizeof(size), "%zx\r\n", length);
    if (buffered_write(http, size, (size_t)n) < 0 || buffered_write(http, buffer, length) < 0 ||
        buffered_write(http, "\r\n", 2) < 0)
      return -1;
    return (ssize_t)length;
  }
  if ((long long)length > p->send_remaining) {
    httpSetError(http, EINVAL, VORN_TEXT("More body bytes than the Content-Length for %s."), http->hostname);
    return -1;
  }
  if (buffered_write(http, buffer, length) < 0)
    return -1;
  p->send_remaining -= (long long)length;
  if (p->send_remaining == 0) {
    p->send_body = 0;
    if (flush_write(http) < 0)
      return -1;
    begin_phase(http, HTTP_PHASE_ANSWER, p->timeouts.answer);
  }
  return (ssize_t)length;
}

// 1 when input is waiting in a buffer or on the socket within msec.
static int input_ready(http_t *http, int msec)
{
  http_private_s *p = http->priv;
  if (p->rpos < p->rlen)
    return 1;
  if (p->mem_data)
    return p->mem_pos < p->mem_len;
  if (http->fd < 0)
    return 0;
  if (p->ssl && httpTlsPending(http) > 0)
    return 1;
  double deadline = vornNowSeconds() + (msec > 0 ? msec / 1000.0 : 0);
  if (msec > 0)
    httpNoteWait(phase_wait(p->phase));
  wait_result_t r = wait_fd(http->fd, POLLIN, deadline);
  if (r == WAIT_CANCELLED)
    set_cancelled(http);
  return r == WAIT_READY;
}

// 1 when answer bytes can be read at once, else 0.
int httpCheck(http_t *http)
{
  return http ? input_ready(http, 0) : 0;
}

// Send what is buffered, then wait up to msec for answer bytes; 1 or 0.
int httpWait(http_t *http, int msec)
{
  if (!http)
    return 0;
  if (flush_write(http) < 0 && http->fd < 0)
    return 0;
  return input_ready(http, msec);
}

// Discard the rest of the answer, closing when it cannot be drained.
void httpFlush(http_t *http)
{
  if (!http)
    return;
  http_private_s *p = http->priv;
  if (!is_open(http))
    return;
  if (p->awaiting || p->send_body || p->body == HTTP_BODY_CLOSE) {
    close_transport(http);
    return;
  }
  char buf[8192];
  long long drained = 0;
  while (p->body != HTTP_BODY_NONE) {
    ssize_t n = httpRead(http, buf, sizeof(buf));
    if (n <= 0)
      break;
    drained += n;
    if (drained > HTTP_MAX_FLUSH) {
      close_transport(http);
      break;
    }
  }
}

// Sentence for the last failure, "" when none; owned by the connection.
const char *httpErrorString(http_t *http)
{
  if (!http)
    return "";
  if (http->priv->errbuf[0])
    return http->priv->errbuf;
  return http->error ? strerror(http->error) : "";
}

// 1 when the socket has carried an earlier final answer.
int httpConnectionReused(const http_t *http)
{
  return http && http->priv->served > 0;
}

// 1 for a peer on this machine.
int httpIsLoopback(const http_t *http)
{
  if (!http)
    return 0;
  if (!vornStrcasecmp(http->hostname, "localhost"))
    return 1;
  const char *a = http->addrstr;
  return !strncmp(a, "127.", 4) || !strcmp(a, "::1") || !strncmp(a, "::ffff:127.", 11);
}
