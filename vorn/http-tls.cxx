// TLS for HTTP connections with OpenSSL.  A server certificate is trusted
// when the system trust store accepts it for the host name; any other
// certificate is trusted the first time it is seen and its SHA-256
// fingerprint is kept per host in $HOME/.vorn/known_certs, so that a later
// different certificate for that host is refused.
#include "vorn/http-private.h"
#include "vorn/text.h"
#include "vorn/vorn.h"

#include <arpa/inet.h>
#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <string>

#include "vorn/openssl-lib.h"

#define KNOWN_CERTS_DIR ".vorn"
#define KNOWN_CERTS_FILE "known_certs"
// A line is about 110 bytes, so this holds half a million servers; a store
// larger than that is refused rather than read in part.
#define MAX_KNOWN_CERTS_SIZE ((size_t)64 << 20)

// OpenSSL's functions and the context, made once; the functions are set
// before any session exists, and then for good.
static const vorn_openssl_t *openssl = nullptr;
static const char *openssl_failure = "no context";
static SSL_CTX *tls_context = nullptr;
static std::once_flag tls_once;
// Held while the known_certs file is read and rewritten: connections on
// several threads must not lose each other's new lines.
static std::mutex known_certs_lock;

// Create the process-wide client context with the system trust store.
static void make_context(void)
{
  openssl = vornOpenSSL(&openssl_failure);
  if (!openssl)
    return;
  SSL_CTX *ctx = openssl->SSL_CTX_new(openssl->TLS_client_method());
  if (!ctx)
    return;
  openssl->SSL_CTX_set_default_verify_paths(ctx);
  // The chain is checked after the handshake (see check_peer), so that an
  // unknown certificate can be trusted on first use instead of failing.
  openssl->SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
  // SSL_CTX_set_mode, which is a macro over SSL_CTX_ctrl
  openssl->SSL_CTX_ctrl(ctx, SSL_CTRL_MODE,
                        SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER, nullptr);
#ifdef SSL_OP_IGNORE_UNEXPECTED_EOF
  openssl->SSL_CTX_set_options(ctx, SSL_OP_IGNORE_UNEXPECTED_EOF);
#endif
  tls_context = ctx;
}

// Writes through OpenSSL's socket BIO may raise SIGPIPE when the peer has
// gone; it is blocked around them and a signal they raised is taken back.
typedef struct sigpipe_guard_s {
  sigset_t old;
  int was_pending;
} sigpipe_guard_t;

// Block SIGPIPE for this thread, remembering whether one was pending.
static void guard_begin(sigpipe_guard_t *g)
{
  sigset_t set, pending;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  sigpending(&pending);
  g->was_pending = sigismember(&pending, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &set, &g->old);
}

// Take back a SIGPIPE raised since guard_begin and restore the mask.
static void guard_end(sigpipe_guard_t *g)
{
  sigset_t set, pending;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  sigpending(&pending);
  if (!g->was_pending && sigismember(&pending, SIGPIPE)) {
    struct timespec zero = {0, 0};
    while (sigtimedwait(&set, nullptr, &zero) < 0 && errno == EINTR)
      ;
  }
  pthread_sigmask(SIG_SETMASK, &g->old, nullptr);
}

// Text of the newest OpenSSL error, or fallback.
static std::string ssl_error_text(const char *fallback)
{
  unsigned long e = openssl->ERR_get_error();
  openssl->ERR_clear_error();
  if (!e)
    return fallback;
  char buf[256];
  openssl->ERR_error_string_n(e, buf, sizeof(buf));
  return buf;
}

// Lower-case copy of a host name usable as a key of the known_certs file;
// 0 when the name holds characters that cannot be written there.
static int host_key(const char *host, char *key, size_t keylen)
{
  size_t n = 0;
  for (const char *s = host; *s; s++) {
    unsigned char c = (unsigned char)*s;
    if (!(isalnum(c) || c == '.' || c == '-' || c == '_' || c == ':' || c == '%'))
      return 0;
    if (n + 1 >= keylen)
      return 0;
    key[n++] = (char)tolower(c);
  }
  key[n] = '\0';
  return n > 0;
}

// SHA-256 fingerprint of cert as "AB:CD:..." (96 bytes); 0 on failure.
static int fingerprint(X509 *cert, char out[96])
{
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (!openssl->X509_digest(cert, openssl->EVP_sha256(), md, &len) || len != 32)
    return 0;
  for (unsigned i = 0; i < len; i++)
    snprintf(out + i * 3, 4, i + 1 < len ? "%02X:" : "%02X", md[i]);
  return 1;
}

// Read the whole store into text; 0 (a store that does not exist yet is
// empty), or -1 with the reason in why.  It is never taken as empty when
// it cannot be read.
static int read_store(const std::string &path, std::string &text, std::string &why)
{
  text.clear();
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT)
      return 0;
    why = strerror(errno);
    return -1;
  }
  struct stat st;
  if (fstat(fd, &st) < 0 || !S_ISREG(st.st_mode)) {
    why = "it is not a regular file";
    close(fd);
    return -1;
  }
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof(buf));
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0) {
      why = strerror(errno);
      close(fd);
      return -1;
    }
    if (n == 0)
      break;
    if (text.size() + (size_t)n > MAX_KNOWN_CERTS_SIZE) {
      why = "it is larger than " + std::to_string(MAX_KNOWN_CERTS_SIZE >> 20) + " MiB";
      close(fd);
      return -1;
    }
    text.append(buf, (size_t)n);
  }
  close(fd);
  return 0;
}

// Find the fingerprint stored for host in the text of a known_certs file;
// 1 with it in fingerprint (fplen bytes), else 0.  Lines are "host
// fingerprint"; blank lines, comments and lines that are neither are
// skipped; the first line of a host counts.
int httpKnownCertFind(const char *text, size_t len, const char *host, char *fingerprint,
                      size_t fplen)
{
  if (!text || !host || !fingerprint || !fplen)
    return 0;
  size_t hostlen = strlen(host);
  size_t pos = 0;
  while (pos < len) {
    const char *line = text + pos;
    const char *nl = (const char *)memchr(line, '\n', len - pos);
    size_t linelen = nl ? (size_t)(nl - line) : len - pos;
    pos += linelen + 1;
    if (!linelen || line[0] == '#')
      continue;
    size_t sp = 0;
    while (sp < linelen && line[sp] != ' ' && line[sp] != '\t')
      sp++;
    if (sp == linelen || sp != hostlen || vornStrncasecmp(line, host, hostlen) ||
        memchr(line, '\0', sp))
      continue;
    size_t fp = sp;
    while (fp < linelen && (line[fp] == ' ' || line[fp] == '\t'))
      fp++;
    size_t fe = fp;
    while (fe < linelen && line[fe] != ' ' && line[fe] != '\t' && line[fe] != '\r' &&
           line[fe] != '\0')
      fe++;
    if (fe == fp)
      continue;
    size_t n = fe - fp < fplen - 1 ? fe - fp : fplen - 1;
    memcpy(fingerprint, line + fp, n);
    fingerprint[n] = '\0';
    return 1;
  }
  return 0;
}

// Lock the store's folder against other processes while it is read and
// rewritten; the descriptor to close afterwards, or -1 (then no lock is
// held: a folder that cannot be opened cannot hold a store either, and a
// lock held elsewhere for seconds is not waited for longer).
static int lock_store(const std::string &dir)
{
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return -1;
  for (int i = 0; i < 200; i++) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0)
      return fd;
    if (errno != EWOULDBLOCK && errno != EINTR)
      break;
    usleep(10000);
  }
  return fd;
}

// Decide on a certificate the trust store did not accept; 0 when trusted
// (now or from an earlier first use), -1 with the reason recorded.  A
// store that cannot be read, or a first use that cannot be written into
// it, refuses the certificate: trust on first use is only worth its name
// when the next use can be checked.
static int check_known(http_t *http, X509 *cert, long verify_result)
{
  const char *reason = openssl->X509_verify_cert_error_string(verify_result);
  const char *home = getenv("HOME");
  char key[HTTP_MAX_HOST];
  char fp[96];
  if (!home || !*home || !host_key(http->hostname, key, sizeof(key)) || !fingerprint(cert, fp)) {
    httpSetError(http, EACCES,
                 VORN_TEXT("The certificate of %s is not trusted (%s) and cannot be remembered here."),
                 http->hostname, reason);
    return -1;
  }
  std::string dir = std::string(home) + "/" KNOWN_CERTS_DIR;
  std::string path = dir + "/" KNOWN_CERTS_FILE;
  std::lock_guard<std::mutex> guard(known_certs_lock);
  // When the folder cannot be made, reading finds no store and the first
  // use below fails with the reason.
  mkdir(dir.c_str(), 0700);
  int lockfd = lock_store(dir);
  std::string text, why;
  int r = read_store(path, text, why);
  if (r < 0) {
    if (lockfd >= 0)
      close(lockfd);
    httpSetError(http, EACCES,
                 VORN_TEXT("The certificate of %s cannot be checked: the list of trusted certificates %s "
                 "cannot be read (%s)."),
                 http->hostname, path.c_str(), why.c_str());
    return -1;
  }
  char known[128];
  if (!httpKnownCertFind(text.data(), text.size(), key, known, sizeof(known))) {
    // First use: trusted once it is remembered, with every other line kept.
    if (text.empty())
      text = "# Server certificates trusted on first use: host and SHA-256 fingerprint.\n";
    if (text.back() != '\n')
      text += '\n';
    text += key;
    text += ' ';
    text += fp;
    text += '\n';
    r = vornReplaceFile(path.c_str(), text.data(), text.size(), 0600);
    int err = errno;
    if (lockfd >= 0)
      close(lockfd);
    if (r < 0) {
      httpSetError(http, EACCES,
                   VORN_TEXT("The certificate of %s is not trusted: it cannot be remembered in %s (%s)."),
                   http->hostname, path.c_str(), strerror(err));
      return -1;
    }
    return 0;
  }
  if (lockfd >= 0)
    close(lockfd);
  if (!vornStrcasecmp(known, fp))
    return 0;
  httpSetError(http, EACCES,
               VORN_TEXT("The certificate of %s has changed since it was first trusted. If the change is "
               "expected, remove the line for %s from %s."),
               http->hostname, key, path.c_str());
  return -1;
}

// 1 when host is an IPv4 or IPv6 address literal.
static int is_address(const char *host)
{
  unsigned char buf[16];
  return inet_pton(AF_INET, host, buf) == 1 || inet_pton(AF_INET6, host, buf) == 1;
}

// Run the handshake within the connection's deadline; 0 or -1.
static int handshake(http_t *http, SSL *ssl)
{
  for (;;) {
    openssl->ERR_clear_error();
    sigpipe_guard_t g;
    guard_begin(&g);
    int r = openssl->SSL_connect(ssl);
    int err = r == 1 ? SSL_ERROR_NONE : openssl->SSL_get_error(ssl, r);
    int sys = errno;
    guard_end(&g);
    if (r == 1)
      return 0;
    if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) {
      if (httpWaitReady(http, err == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT) <= 0)
        return -1;
      continue;
    }
    // A plain HTTP server answers the handshake with text, which reads as
    // a record of an impossible version: say so in words.
    unsigned long first = openssl->ERR_peek_error();
    if (ERR_GET_LIB(first) == ERR_LIB_SSL &&
        (ERR_GET_REASON(first) == SSL_R_WRONG_VERSION_NUMBER ||
         ERR_GET_REASON(first) == SSL_R_PACKET_LENGTH_TOO_LONG)) {
      openssl->ERR_clear_error();
      httpSetError(http, EPROTONOSUPPORT, VORN_TEXT("The server %s does not offer encryption."),
                   http->hostname);
      return -1;
    }
    std::string text = ssl_error_text(
        err == SSL_ERROR_SYSCALL && sys ? strerror(sys) : "the server closed the connection");
    httpSetError(http, ECONNABORTED, VORN_TEXT("The TLS handshake with %s failed: %s"), http->hostname,
                 text.c_str());
    return -1;
  }
}

// Handshake on http->fd and check the peer; 0, or -1 with the reason recorded.
int httpTlsStart(http_t *http)
{
  std::call_once(tls_once, make_context);
  if (!tls_context) {
    std::string why = openssl ? ssl_error_text(openssl_failure) : openssl_failure;
    httpSetError(http, ENOMEM, VORN_TEXT("TLS is not available: %s"), why.c_str());
    return -1;
  }
  SSL *ssl = openssl->SSL_new(tls_context);
  if (!ssl || !openssl->SSL_set_fd(ssl, http->fd)) {
    openssl->SSL_free(ssl);
    httpSetError(http, ENOMEM, VORN_TEXT("TLS is not available: %s"), ssl_error_text("no session").c_str());
    return -1;
  }
  if (is_address(http->hostname)) {
    openssl->X509_VERIFY_PARAM_set1_ip_asc(openssl->SSL_get0_param(ssl), http->hostname);
  } else {
    // SSL_set_tlsext_host_name, which is a macro over SSL_ctrl
    openssl->SSL_ctrl(ssl, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name, http->hostname);
    openssl->SSL_set1_host(ssl, http->hostname);
  }
  if (handshake(http, ssl) < 0) {
    openssl->SSL_free(ssl);
    return -1;
  }
  X509 *cert = openssl->SSL_get1_peer_certificate(ssl);
  if (!cert) {
    httpSetError(http, EACCES, VORN_TEXT("The server %s sent no certificate."), http->hostname);
    openssl->SSL_free(ssl);
    return -1;
  }
  long verify = openssl->SSL_get_verify_result(ssl);
  int ok = verify == X509_V_OK || check_known(http, cert, verify) == 0;
  openssl->X509_free(cert);
  if (!ok) {
    openssl->SSL_free(ssl);
    return -1;
  }
  http->priv->ssl = ssl;
  http->tls = 1;
  return 0;
}

// Decrypted bytes read; 0 at the end of the session, -1 on failure (recorded).
long httpTlsRead(http_t *http, void *buf, size_t len)
{
  SSL *ssl = http->priv->ssl;
  int want = len > (1u << 30) ? (1 << 30) : (int)len;
  for (;;) {
    openssl->ERR_clear_error();
    int n = openssl->SSL_read(ssl, buf, want);
    if (n > 0)
      return n;
    int err = openssl->SSL_get_error(ssl, n);
    int sys = errno;
    if (err == SSL_ERROR_ZERO_RETURN || (err == SSL_ERROR_SYSCALL && sys == 0))
      return 0;
    if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) {
      if (httpWaitReady(http, err == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT) <= 0)
        return -1;
      continue;
    }
    std::string text = ssl_error_text(err == SSL_ERROR_SYSCALL ? strerror(sys) : "TLS error");
    httpSetError(http, err == SSL_ERROR_SYSCALL ? sys : EPROTO, VORN_TEXT("Reading from %s failed: %s"),
                 http->hostname, text.c_str());
    return -1;
  }
}

// Bytes of buf sent (at least one), or -1 on failure (recorded).
long httpTlsWrite(http_t *http, const void *buf, size_t len)
{
  SSL *ssl = http->priv->ssl;
  int want = len > (1u << 30) ? (1 << 30) : (int)len;
  for (;;) {
    openssl->ERR_clear_error();
    sigpipe_guard_t g;
    guard_begin(&g);
    int n = openssl->SSL_write(ssl, buf, want);
    int err = n > 0 ? SSL_ERROR_NONE : openssl->SSL_get_error(ssl, n);
    int sys = errno;
    guard_end(&g);
    if (n > 0)
      return n;
    if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) {
      if (httpWaitReady(http, err == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT) <= 0)
        return -1;
      continue;
    }
    int code = err == SSL_ERROR_SYSCALL && sys ? sys : EPIPE;
    std::string text = ssl_error_text(strerror(code));
    httpSetError(http, code, VORN_TEXT("Sending to %s failed: %s"), http->hostname, text.c_str());
    return -1;
  }
}

// Count of decrypted bytes waiting in the session.
int httpTlsPending(const http_t *http)
{
  return http->priv->ssl ? openssl->SSL_pending(http->priv->ssl) : 0;
}

// 1 when waiting input is data or the end of the session, 0 for TLS housekeeping.
int httpTlsPeerGone(http_t *http)
{
  char c;
  openssl->ERR_clear_error();
  int n = openssl->SSL_peek(http->priv->ssl, &c, 1);
  int err = n > 0 ? SSL_ERROR_NONE : openssl->SSL_get_error(http->priv->ssl, n);
  openssl->ERR_clear_error();
  return err != SSL_ERROR_WANT_READ;
}

// Send close_notify without waiting and free the session.
void httpTlsClose(http_t *http)
{
  SSL *ssl = http->priv->ssl;
  if (!ssl)
    return;
  sigpipe_guard_t g;
  guard_begin(&g);
  openssl->SSL_shutdown(ssl);  // one close_notify, no wait for the peer's
  guard_end(&g);
  openssl->ERR_clear_error();
  openssl->SSL_free(ssl);
  http->priv->ssl = nullptr;
  http->tls = 0;
}
