// The authenticated HTTP exchange (local certificate, Basic, Digest, the
// TLS upgrade on 426, one repeat over a new connection when a kept-alive
// one was closed) and what is built on it: IPP requests with the
// incremental decoding of the answer, and file downloads and uploads.
// Passwords are only ever kept in memory.
#include "vorn/http-private.h"
#include "vorn/request-private.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/random.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>

#define EXPECT_WAIT_MS 1000   // how long the 100 Continue of a file upload is waited for
#define MAX_ROUNDS 16         // requests sent for one exchange, whatever the answers
#define MAX_PROMPTS 5         // password prompts for one exchange
#define MAX_STALE 3           // Digest stale=true answers taken with the same password
#define MAX_CHALLENGES 8
#define AUTH_MAX 4096
#define FILE_BLOCK 32768

static std::atomic<vorn_password_cb_t> password_cb{nullptr};

// Credentials that a server accepted, per protection space (server, port
// and encryption, RFC 7617 section 2.2), realm and user name.  They are
// sent ahead of a challenge only within their protection space, and a
// password given over an encrypted connection never goes over a plain one.
typedef struct credential_s {
  struct credential_s *next;
  char server[HTTP_MAX_HOST];
  int port;
  int tls;                       // 1 when given and accepted over TLS
  char user[256];
  char password[256];
  int digest;                    // 0 Basic, 1 Digest
  char realm[HTTP_MAX_PARAM];
  char nonce[HTTP_MAX_PARAM];
  char opaque[HTTP_MAX_PARAM];
  int has_opaque;
  int qop;                       // 1 when answering with qop=auth
  int algorithm;                 // 1 when the challenge named algorithm=MD5
  unsigned nc;                   // nonce count of the last use of nonce
} credential_t;

static credential_t *credentials = nullptr;
// Guards the list: requests may run on several threads.
static std::mutex credentials_lock;

typedef enum auth_use_e {
  AUTH_NONE,
  AUTH_LOCAL,    // the local certificate
  AUTH_CACHED,   // remembered credentials, not yet confirmed in this exchange
  AUTH_TYPED     // a password from the callback
} auth_use_t;

typedef struct auth_state_s {
  credential_t cred;
  auth_use_t use;
  int local_tried;
  int prompts;
  int stale_retries;
  int fresh_retry;
  int digest_repeats;            // Digest challenges answered again with the held password
  int realm_looked_up;           // the remembered credentials of a challenge's realm were looked for
  char authorization[AUTH_MAX];
} auth_state_t;

// Register the password callback (null: none, so no password is ever given).
void vornSetPasswordCB(vorn_password_cb_t cb)
{
  password_cb = cb;
}

// The callback's answer for host and port (owned by the callback), or null.
const char *vornGetPassword(const char *prompt, const char *host, int port)
{
  vorn_password_cb_t cb = password_cb.load();
  return cb ? cb(prompt ? prompt : "", host ? host : "", port) : nullptr;
}

// Free a credential record, wiping the password first.
static void free_credential(credential_t *c)
{
  explicit_bzero(c->password, sizeof(c->password));
  free(c);
}

// Forget every remembered credential, wiping the passwords.
void vornClearCredentials(void)
{
  std::lock_guard<std::mutex> guard(credentials_lock);
  while (credentials) {
    credential_t *next = credentials->next;
    free_credential(credentials);
    credentials = next;
  }
}

// Forget the remembered credentials of host (every port and encryption),
// wiping their passwords.
void vornForgetCredentials(const char *host)
{
  if (!host)
    return;
  std::lock_guard<std::mutex> guard(credentials_lock);
  for (credential_t **pp = &credentials; *pp;) {
    credential_t *c = *pp;
    if (vornStrcasecmp(c->server, host)) {
      pp = &c->next;
      continue;
    }
    *pp = c->next;
    free_credential(c);
  }
}

// Forget the remembered credentials of host and port (every encryption,
// realm and user), wiping their passwords.
void vornForgetServerCredentials(const char *host, int port)
{
  if (!host)
    return;
  std::lock_guard<std::mutex> guard(credentials_lock);
  for (credential_t **pp = &credentials; *pp;) {
    credential_t *c = *pp;
    if (c->port != port || vornStrcasecmp(c->server, host)) {
      pp = &c->next;
      continue;
    }
    *pp = c->next;
    free_credential(c);
  }
}

// 1 when c belongs to the protection space of http's server and port with
// encryption tls, and to user.
static int same_space(const credential_t *c, const http_t *http, int tls, const char *user)
{
  return c->port == http->port && c->tls == tls && !vornStrcasecmp(c->server, http->hostname) &&
         !strcmp(c->user, user);
}

// The remembered credentials of user for http's server and port with
// encryption tls, of realm (null: the newest of any realm), or null; the
// caller holds credentials_lock.
static credential_t *find_credential(const http_t *http, int tls, const char *user, const char *realm)
{
  for (credential_t *c = credentials; c; c = c->next)
    if (same_space(c, http, tls, user) && (!realm || !strcmp(c->realm, realm)))
      return c;
  return nullptr;
}

// Forget the remembered credentials of cred's protection space, realm and
// user; the caller holds credentials_lock.
static void forget_locked(const http_t *http, const credential_t *cred)
{
  for (credential_t **pp = &credentials; *pp; pp = &(*pp)->next)
    if (same_space(*pp, http, cred->tls, cred->user) && !strcmp((*pp)->realm, cred->realm)) {
      credential_t *c = *pp;
      *pp = c->next;
      free_credential(c);
      return;
    }
}

// Forget the remembered credentials of cred's protection space, realm and user.
static void forget_credential(const http_t *http, const credential_t *cred)
{
  std::lock_guard<std::mutex> guard(credentials_lock);
  forget_locked(http, cred);
}

// Remember (a copy of) credentials that the server accepted, under the
// encryption they were given with.
static void store_credential(const http_t *http, const credential_t *cred)
{
  std::lock_guard<std::mutex> guard(credentials_lock);
  forget_locked(http, cred);
  credential_t *c = (credential_t *)malloc(sizeof(credential_t));
  if (!c)
    return;
  *c = *cred;
  vornStrlcpy(c->server, http->hostname, sizeof(c->server));
  c->port = http->port;
  c->next = credentials;
  credentials = c;
}

// Append text to out as the inside of a quoted string.
static void append_quoted(std::string &out, const char *text)
{
  out += '"';
  for (const char *s = text; *s; s++) {
    if (*s == '"' || *s == '\\')
      out += '\\';
    out += *s;
  }
  out += '"';
}

// Hex MD5 of a text.
static std::string md5_hex(const std::string &text)
{
  char hex[33];
  vornMD5Hex(text.data(), text.size(), hex);
  return hex;
}

// A fresh client nonce of 16 hex digits.
static std::string make_cnonce(void)
{
  unsigned char bytes[8];
  if (getrandom(bytes, sizeof(bytes), 0) != (ssize_t)sizeof(bytes)) {
    unsigned long v = (unsigned long)time(nullptr) ^ ((unsigned long)getpid() << 16) ^
                      (unsigned long)(size_t)&bytes;
    memcpy(bytes, &v, sizeof(bytes) < sizeof(v) ? sizeof(bytes) : sizeof(v));
  }
  char hex[17];
  for (int i = 0; i < 8; i++)
    snprintf(hex + i * 2, 3, "%02x", bytes[i]);
  return hex;
}

// Build the Authorization value for the credentials (advancing the nonce
// count of Digest) into st->authorization.
static void build_authorization(auth_state_t *st, const char *method, const char *resource)
{
  credential_t *c = &st->cred;
  std::string value;
  if (!c->digest) {
    std::string pair = std::string(c->user) + ":" + c->password;
    char *b64 = (char *)malloc(pair.size() * 4 / 3 + 8);
    if (b64) {
      // (empty only when the coder cannot be loaded: no login is sent then)
      if (*httpEncode64(b64, pair.size() * 4 / 3 + 8, pair.c_str()))
        value = std::string("Basic ") + b64;
      explicit_bzero(b64, strlen(b64));
      free(b64);
    }
    explicit_bzero(&pair[0], pair.size());
  } else {
    char ha1[33];
    httpMD5(c->user, c->realm, c->password, ha1);
    c->nc++;
    char nc[16];
    snprintf(nc, sizeof(nc), "%08x", c->nc);
    std::string cnonce = make_cnonce();
    std::string response;
    if (c->qop) {
      std::string ha2 = md5_hex(std::string(method) + ":" + resource);
      response =
          md5_hex(std::string(ha1) + ":" + c->nonce + ":" + nc + ":" + cnonce + ":auth:" + ha2);
    } else {
      httpMD5Final(c->nonce, method, resource, ha1);
      response = ha1;
    }
    explicit_bzero(ha1, sizeof(ha1));
    value = "Digest username=";
    append_quoted(value, c->user);
    value += ", realm=";
    append_quoted(value, c->realm);
    value += ", nonce=";
    append_quoted(value, c->nonce);
    value += ", uri=";
    append_quoted(value, resource);
    if (c->algorithm)
      value += ", algorithm=MD5";
    value += ", response=\"" + response + "\"";
    if (c->has_opaque) {
      value += ", opaque=";
      append_quoted(value, c->opaque);
    }
    if (c->qop)
      value += ", qop=auth, nc=" + std::string(nc) + ", cnonce=\"" + cnonce + "\"";
  }
  if (value.size() >= sizeof(st->authorization))
    value.clear();
  vornStrlcpy(st->authorization, value.c_str(), sizeof(st->authorization));
  explicit_bzero(&value[0], value.size());
}

// The challenge chosen from a 401 answer.
typedef struct choice_s {
  int digest;
  int stale;
  int qop;
  int algorithm;
  int has_opaque;
  const char *realm, *nonce, *opaque;
} choice_t;

// 1 when a Digest challenge can be answered here (MD5, qop absent or
// offering auth).
static int digest_usable(const http_challenge_t *c, int *qop)
{
  const char *alg = httpChallengeParam(c, "algorithm");
  if (alg && vornStrcasecmp(alg, "MD5"))
    return 0;
  const char *q = httpChallengeParam(c, "qop");
  *qop = 0;
  if (!q)
    return 1;
  for (const char *s = q; *s;) {
    while (*s == ' ' || *s == ',' || *s == '\t')
      s++;
    const char *e = s;
    while (*e && *e != ',' && *e != ' ' && *e != '\t')
      e++;
    if (e - s == 4 && !vornStrncasecmp(s, "auth", 4)) {
      *qop = 1;
      return 1;
    }
    s = e;
  }
  return 0;
}

// Pick the best challenge of every WWW-Authenticate header: a usable
// Digest, else Basic.  1 when one was found.  The strings point into
// challenges, which the caller keeps.
static int pick_challenge(http_t *http, http_challenge_t *challenges, choice_t *out)
{
  http_private_s *p = http->priv;
  int n = 0;
  for (int i = 0; i < p->num_headers && n < MAX_CHALLENGES; i++)
    if (!vornStrcasecmp(p->headers[i].name, "WWW-Authenticate"))
      n += httpParseChallenges(p->headers[i].value, challenges + n, MAX_CHALLENGES - n);
  const http_challenge_t *basic = nullptr, *digest = nullptr;
  int qop = 0;
  for (int i = 0; i < n; i++) {
    int q = 0;
    if (!digest && !vornStrcasecmp(challenges[i].scheme, "Digest") &&
        httpChallengeParam(&challenges[i], "nonce") && digest_usable(&challenges[i], &q)) {
      digest = &challenges[i];
      qop = q;
    } else if (!basic && !vornStrcasecmp(challenges[i].scheme, "Basic")) {
      basic = &challenges[i];
    }
  }
  memset(out, 0, sizeof(*out));
  const http_challenge_t *c = digest ? digest : basic;
  if (!c)
    return 0;
  const char *realm = httpChallengeParam(c, "realm");
  out->realm = realm ? realm : "";
  if (digest) {
    const char *stale = httpChallengeParam(c, "stale");
    out->digest = 1;
    out->stale = stale && !vornStrcasecmp(stale, "true");
    out->qop = qop;
    out->algorithm = httpChallengeParam(c, "algorithm") != nullptr;
    out->nonce = httpChallengeParam(c, "nonce");
    out->opaque = httpChallengeParam(c, "opaque");
    out->has_opaque = out->opaque != nullptr;
  }
  return 1;
}

// Take the realm, nonce and options of a challenge into the credentials.
static void take_challenge(credential_t *c, const choice_t *ch)
{
  c->digest = ch->digest;
  vornStrlcpy(c->realm, ch->realm, sizeof(c->realm));
  vornStrlcpy(c->nonce, ch->nonce ? ch->nonce : "", sizeof(c->nonce));
  vornStrlcpy(c->opaque, ch->opaque ? ch->opaque : "", sizeof(c->opaque));
  c->has_opaque = ch->has_opaque;
  c->qop = ch->qop;
  c->algorithm = ch->algorithm;
  c->nc = 0;
}

// Take the remembered credentials of the current user for http's server
// and port with encryption tls into st: those of the challenge's realm
// (answering it), or without a challenge the newest of any realm.  1 when
// there were some (st->authorization holds them), else 0.
static int take_remembered(http_t *http, auth_state_t *st, const vorn_exchange_t *ex, int tls,
                           const choice_t *ch)
{
  std::lock_guard<std::mutex> guard(credentials_lock);
  const char *user = vornUserFor(http->hostname, http->port);
  credential_t *cached = find_credential(http, tls, user, ch ? ch->realm : nullptr);
  if (!cached)
    return 0;
  st->cred = *cached;
  st->use = AUTH_CACHED;
  if (ch) {
    take_challenge(&st->cred, ch);
    st->fresh_retry = 1;  // they answer this very challenge: no second try
  }
  build_authorization(st, ex->method, ex->resource);
  if (!ch)
    cached->nc = st->cred.nc;
  return 1;
}

// Decide how to answer a 401; 1 to send again with st->authorization,
// 0 to give up (vornLastError set).
static int answer_challenge(http_t *http, auth_state_t *st, const vorn_exchange_t *ex)
{
  http_challenge_t challenges[MAX_CHALLENGES];
  choice_t ch;
  int have = pick_challenge(http, challenges, &ch);
  int with_password = st->use == AUTH_CACHED || st->use == AUTH_TYPED;
  // Credentials of another realm belong to another protection space: this
  // challenge neither gets them again nor makes them forgotten.
  int same_realm = !have || !strcmp(st->cred.realm, ch.realm);

  if (with_password && have && same_realm) {
    // A stale nonce needs no new password, and remembered credentials get
    // one try with the fresh challenge (an old nonce, or another scheme on
    // another path of the same server) before they are dropped.  A file
    // transfer answers every Digest challenge with the held password up to
    // ex->digest_repeats times in a row before the user is asked.
    int stale = 0, fresh = 0, repeat = 0;
    if (ex->digest_repeats > 0) {
      repeat = ch.digest && st->digest_repeats < ex->digest_repeats;
    } else {
      stale = ch.digest && st->cred.digest && ch.stale && st->stale_retries < MAX_STALE;
      fresh = st->use == AUTH_CACHED && !st->fresh_retry && (ch.digest || st->cred.digest);
    }
    if (stale || fresh || repeat) {
      if (repeat)
        st->digest_repeats++;
      else if (stale)
        st->stale_retries++;
      else
        st->fresh_retry = 1;
      char user[256], password[256];
      vornStrlcpy(user, st->cred.user, sizeof(user));
      vornStrlcpy(password, st->cred.password, sizeof(password));
      take_challenge(&st->cred, &ch);
      vornStrlcpy(st->cred.user, user, sizeof(st->cred.user));
      vornStrlcpy(st->cred.password, password, sizeof(st->cred.password));
      explicit_bzero(password, sizeof(password));
      build_authorization(st, ex->method, ex->resource);
      return 1;
    }
  }
  if (st->use == AUTH_CACHED && same_realm)
    forget_credential(http, &st->cred);
  if (have && !st->realm_looked_up && st->use != AUTH_TYPED) {
    st->realm_looked_up = 1;
    if (take_remembered(http, st, ex, http->tls, &ch))
      return 1;
  }

  if (!st->local_tried && httpIsLoopback(http)) {
    st->local_tried = 1;
    char cert[256];
    if (vornLocalCertificate(cert, sizeof(cert))) {
      snprintf(st->authorization, sizeof(st->authorization), "Local %s", cert);
      st->use = AUTH_LOCAL;
      return 1;
    }
  }
  if (!have) {
    vornSetError(IPP_NOT_AUTHENTICATED,
                 VORN_TEXT("The server %s asks for a kind of authentication that is not supported here."),
                 http->hostname);
    return 0;
  }
  if (st->prompts >= MAX_PROMPTS) {
    vornSetError(IPP_NOT_AUTHENTICATED, VORN_TEXT("The server %s did not accept the password for %s."),
                 http->hostname, vornUserFor(http->hostname, http->port));
    return 0;
  }
  char prompt[HTTP_MAX_HOST + 300];
  snprintf(prompt, sizeof(prompt), VORN_TEXT("Password for %s on %s? "),
           vornUserFor(http->hostname, http->port), http->hostname);
  st->prompts++;
  httpNoteWait(VORN_WAIT_PASSWORD);
  const char *password = vornGetPassword(prompt, http->hostname, http->port);
  if (httpCancelRequested()) {
    vornSetError(VORN_CANCELLED, VORN_TEXT("The request to %s was cancelled."), http->hostname);
    return 0;
  }
  if (!password) {
    vornSetError(IPP_NOT_AUTHENTICATED, VORN_TEXT("Authentication cancelled: no password for %s on %s."),
                 vornUserFor(http->hostname, http->port), http->hostname);
    return 0;
  }
  memset(&st->cred, 0, sizeof(st->cred));
  take_challenge(&st->cred, &ch);
  // Asked for the connection that got the challenge: over TLS it is only
  // ever sent over TLS.
  st->cred.tls = http->tls;
  // Read after the callback, which may have changed the user name.
  vornStrlcpy(st->cred.user, vornUserFor(http->hostname, http->port), sizeof(st->cred.user));
  vornStrlcpy(st->cred.password, password, sizeof(st->cred.password));
  st->use = AUTH_TYPED;
  st->stale_retries = 0;
  st->fresh_retry = 1;
  st->digest_repeats = 0;
  build_authorization(st, ex->method, ex->resource);
  return 1;
}

// Result of one send of the exchange.
typedef struct send_result_s {
  http_status_t status;
  int reused;        // the request went over a connection kept alive from before
  int local_error;   // a local failure (file read), already reported
  int kept_back;     // not sent: its password is for TLS and the connection is plain
} send_result_t;

// Write the file after the request head, watching for an early answer;
// the status (HTTP_CONTINUE while the server lets the upload go on).
static http_status_t send_file(http_t *http, const vorn_exchange_t *ex, send_result_t *res)
{
  http_status_t status = HTTP_CONTINUE;
  if (httpWait(http, EXPECT_WAIT_MS)) {
    status = httpUpdate(http);
    if (status != HTTP_CONTINUE)
      return status;
  }
  if (ex->bodylen && httpWrite(http, ex->body, ex->bodylen) < 0)
    return HTTP_CONTINUE;  // the answer (or the failure) is read next
  static thread_local unsigned char block[FILE_BLOCK];
  for (;;) {
    ssize_t n = read(ex->filefd, block, sizeof(block));
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0) {
      vornSetError(IPP_DOCUMENT_ACCESS_ERROR, VORN_TEXT("Unable to read the file to send: %s"),
                   strerror(errno));
      res->local_error = 1;
      httpFlush(http);
      return HTTP_ERROR;
    }
    if (n == 0)
      break;
    if (httpCheck(http)) {
      status = httpUpdate(http);
      if (status != HTTP_CONTINUE)
        return status;
    }
    if (httpWrite(http, block, (size_t)n) < 0)
      return HTTP_CONTINUE;
  }
  httpWrite(http, nullptr, 0);
  return HTTP_CONTINUE;
}

// Send the exchange once with the given Authorization value (which goes
// only over TLS when tls_only) and read the final status.
static send_result_t send_once(http_t *http, const vorn_exchange_t *ex, const char *authorization,
                               int tls_only)
{
  send_result_t res = {HTTP_ERROR, 0, 0, 0};
  int post = !strcmp(ex->method, "POST");
  int put = !strcmp(ex->method, "PUT");
  int with_file = (post || put) && ex->filefd >= 0;
  httpClearFields(http);
  if (ex->content_type)
    httpSetField(http, HTTP_FIELD_CONTENT_TYPE, ex->content_type);
  if (authorization[0])
    httpSetAuthorization(http, authorization, tls_only);
  if (with_file) {
    if (lseek(ex->filefd, 0, SEEK_SET) < 0) {
      vornSetError(IPP_DOCUMENT_ACCESS_ERROR, VORN_TEXT("Unable to rewind the file to send: %s"),
                   strerror(errno));
      res.local_error = 1;
      return res;
    }
    httpSetField(http, HTTP_FIELD_TRANSFER_ENCODING, "chunked");
    httpSetField(http, HTTP_FIELD_EXPECT, "100-continue");
  } else if (post || put) {
    char length[32];
    snprintf(length, sizeof(length), "%zu", ex->bodylen);
    httpSetField(http, HTTP_FIELD_CONTENT_LENGTH, length);
  }
  int r = post ? httpPost(http, ex->resource)
               : put ? httpPut(http, ex->resource) : httpGet(http, ex->resource);
  httpClearFields(http);  // the Authorization value does not stay in memory
  if (r < 0) {
    res.kept_back = http->error == EPERM;
    return res;
  }
  res.reused = httpConnectionReused(http);
  http_status_t status = HTTP_CONTINUE;
  if (with_file)
    status = send_file(http, ex, &res);
  else if ((post || put) && ex->bodylen)
    httpWrite(http, ex->body, ex->bodylen);
  while (status == HTTP_CONTINUE)
    status = httpUpdate(http);
  res.status = status;
  return res;
}

// 1 when a failure looks like a kept-alive connection the server had closed.
static int closed_by_server(const http_t *http)
{
  return http->error == ECONNRESET || http->error == EPIPE || http->error == ENOTCONN;
}

// Set vornLastError from the connection's last failure.
void vornSetConnectionError(http_t *http)
{
  const char *text = httpErrorString(http);
  if (!text || !*text)
    text = VORN_TEXT("The connection to the server failed.");
  ipp_status_t status = http->error == EPROTO      ? IPP_INTERNAL_ERROR
                        : http->error == ECANCELED ? VORN_CANCELLED
                                                   : IPP_SERVICE_UNAVAILABLE;
  vornSetError(status, "%s", text);
}

typedef struct status_map_s {
  int http;
  ipp_status_t ipp;
} status_map_t;

static const status_map_t STATUS_MAP[] = {
  {HTTP_BAD_REQUEST, IPP_BAD_REQUEST},
  {HTTP_UNAUTHORIZED, IPP_NOT_AUTHENTICATED},
  {HTTP_FORBIDDEN, IPP_FORBIDDEN},
  {HTTP_NOT_FOUND, IPP_NOT_FOUND},
  {HTTP_METHOD_NOT_ALLOWED, IPP_OPERATION_NOT_SUPPORTED},
  {HTTP_REQUEST_TIMEOUT, IPP_TIMEOUT},
  {HTTP_CONFLICT, IPP_CONFLICT},
  {HTTP_GONE, IPP_GONE},
  {HTTP_REQUEST_TOO_LARGE, IPP_REQUEST_ENTITY},
  {HTTP_URI_TOO_LONG, IPP_REQUEST_VALUE},
  {HTTP_UNSUPPORTED_MEDIATYPE, IPP_DOCUMENT_FORMAT},
  {HTTP_UPGRADE_REQUIRED, IPP_SERVICE_UNAVAILABLE},
  {HTTP_NOT_IMPLEMENTED, IPP_OPERATION_NOT_SUPPORTED},
  {HTTP_SERVICE_UNAVAILABLE, IPP_SERVICE_UNAVAILABLE},
  {HTTP_GATEWAY_TIMEOUT, IPP_SERVICE_UNAVAILABLE},
  {HTTP_NOT_SUPPORTED, IPP_VERSION_NOT_SUPPORTED},
};

// Set vornLastError for an HTTP status that is no success.
void vornSetHTTPError(http_t *http, int status, const char *resource)
{
  ipp_status_t ipp = status >= 400 && status < 500 ? IPP_BAD_REQUEST : IPP_INTERNAL_ERROR;
  for (const status_map_t &m : STATUS_MAP)
    if (m.http == status)
      ipp = m.ipp;
  vornSetError(ipp, VORN_TEXT("The server %s answered HTTP error %d (%s) for %s."),
               http ? http->hostname : "", status, httpStatus(status), resource ? resource : "");
}

// Send ex with authentication and retries; the final status, or HTTP_ERROR (vornLastError set).
http_status_t vornExchange(http_t *http, const vorn_exchange_t *ex)
{
  auth_state_t *st = (auth_state_t *)calloc(1, sizeof(auth_state_t));
  if (!st) {
    vornSetError(IPP_INTERNAL_ERROR, VORN_TEXT("Out of memory."));
    return HTTP_ERROR;
  }
  int repeated = 0, upgraded = 0;
  http_status_t status = HTTP_ERROR;
  for (int round = 0; round < MAX_ROUNDS; round++) {
    if (httpCancelRequested()) {
      vornSetError(VORN_CANCELLED, VORN_TEXT("The request to %s was cancelled."), http->hostname);
      status = HTTP_ERROR;
      break;
    }
    // Remembered credentials go ahead of a challenge within their
    // protection space: the encryption is the one this request will have
    // (a closed connection opens with the connection's setting).
    if (st->use == AUTH_NONE)
      take_remembered(http, st, ex, http->tls || http->encryption == HTTP_ENCRYPT_REQUIRED ||
                                        http->encryption == HTTP_ENCRYPT_ALWAYS, nullptr);
    int with_password = st->use == AUTH_CACHED || st->use == AUTH_TYPED;
    send_result_t res = send_once(http, ex, st->authorization, with_password && st->cred.tls);
    status = res.status;
    if (res.local_error)
      break;
    if (res.kept_back) {
      // The connection turned out plain: the request goes without them,
      // and the server says what it wants.
      memset(&st->cred, 0, sizeof(st->cred));
      st->authorization[0] = '\0';
      st->use = AUTH_NONE;
      continue;
    }
    if (status == HTTP_ERROR) {
      if (res.reused && !repeated && closed_by_server(http)) {
        repeated = 1;  // the server dropped the kept-alive connection: once more, new
        continue;
      }
      vornSetConnectionError(http);
      break;
    }
    if (status == HTTP_UNAUTHORIZED) {
      httpFlush(http);
      if (!answer_challenge(http, st, ex)) {
        status = HTTP_ERROR;
        break;
      }
      continue;
    }
    if (status == HTTP_UPGRADE_REQUIRED && !upgraded) {
      httpFlush(http);
      upgraded = 1;
      if (httpEncryption(http, HTTP_ENCRYPT_REQUIRED) < 0) {
        vornSetError(IPP_SERVICE_UNAVAILABLE, VORN_TEXT("Unable to encrypt the connection to %s: %s"),
                     http->hostname, httpErrorString(http));
        status = HTTP_ERROR;
        break;
      }
      continue;
    }
    if (st->use == AUTH_CACHED || st->use == AUTH_TYPED)
      store_credential(http, &st->cred);
    break;
  }
  if (status == HTTP_UNAUTHORIZED) {
    httpFlush(http);
    vornSetError(IPP_NOT_AUTHENTICATED, VORN_TEXT("The server %s kept refusing the credentials."),
                 http->hostname);
    status = HTTP_ERROR;
  }
  explicit_bzero(st, sizeof(*st));
  free(st);
  return status;
}

// Decode the IPP answer from the body (the groups sink takes go to it);
// the message or null (error set).
static ipp_str *read_ipp_answer(http_t *http, const ipp_group_sink_t *sink)
{
  ipp_decoder_t *dec = ippDecoderNew(0);
  if (!dec) {
    vornSetError(IPP_INTERNAL_ERROR, VORN_TEXT("Out of memory."));
    httpFlush(http);
    return nullptr;
  }
  ippDecoderSetGroupSink(dec, sink);
  static thread_local unsigned char buf[HTTP_BUFSIZE];
  size_t total = 0;
  ipp_str *response = nullptr;
  for (;;) {
    ssize_t n = httpRead(http, buf, sizeof(buf));
    if (n < 0) {
      vornSetConnectionError(http);
      break;
    }
    if (n == 0) {
      vornSetError(IPP_INTERNAL_ERROR,
                   VORN_TEXT("The answer of %s is not a valid IPP message: it ends after %zu bytes."),
                   http->hostname, total);
      break;
    }
    total += (size_t)n;
    ipp_decode_t r = ippDecoderFeed(dec, buf, (size_t)n, nullptr);
    if (r == IPP_DECODE_ERROR) {
      if (ippDecoderTooLarge(dec))
        vornSetError(IPP_INTERNAL_ERROR, VORN_TEXT("The answer of %s is too large: %s"), http->hostname,
                     ippDecoderError(dec));
      else
        vornSetError(IPP_INTERNAL_ERROR, VORN_TEXT("The answer of %s is not a valid IPP message: %s"),
                     http->hostname, ippDecoderError(dec));
      break;
    }
    if (r == IPP_DECODE_DONE) {
      response = ippDecoderTake(dec);
      if (!response)
        vornSetError(IPP_INTERNAL_ERROR, VORN_TEXT("Out of memory."));
      break;
    }
  }
  ippDecoderDelete(dec);
  httpFlush(http);
  return response;
}

// Record the status of a decoded answer and its status-message.
static void set_response_status(ipp_str *response)
{
  if (ippSucceeded(response->status_code)) {
    vornSetError((ipp_status_t)response->status_code, "%s", "");
    return;
  }
  ipp_attribute_t *msg = ippFindAttribute(response, "status-message", IPP_TAG_TEXT);
  if (!msg)
    msg = ippFindAttribute(response, "status-message", IPP_TAG_TEXTLANG);
  const char *text = msg && msg->num_values > 0 && msg->values[0].string.text
                         ? msg->values[0].string.text
                         : ippErrorString(response->status_code);
  vornSetError((ipp_status_t)response->status_code, "%s", text);
}

// Post request (deleted here) and file; the answer (caller deletes it) or null (vornLastError set).
ipp_str *vornDoFileRequest(http_t *http, ipp_str *request, const char *resource,
                           const char *filename)
{
  return vornDoSinkRequest(http, request, resource, filename, nullptr);
}

// vornDoFileRequest with the answer's groups of one kind going to sink.
ipp_str *vornDoSinkRequest(http_t *http, ipp_str *request, const char *resource,
                           const char *filename, const ipp_group_sink_t *sink)
{
  if (!http || !request || !resource) {
    vornSetError(IPP_INTERNAL_ERROR, VORN_TEXT("A request needs a connection, a message and a resource."));
    ippDelete(request);
    return nullptr;
  }
  size_t length = 0;
  unsigned char *encoded = ippEncode(request, &length);
  ippDelete(request);
  if (!encoded) {
    vornSetError(IPP_INTERNAL_ERROR, VORN_TEXT("The request cannot be encoded."));
    return nullptr;
  }
  int fd = -1;
  if (filename) {
    fd = open(filename, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      vornSetError(IPP_DOCUMENT_ACCESS_ERROR, VORN_TEXT("Unable to open %s: %s"), filename, strerror(errno));
      free(encoded);
      return nullptr;
    }
  }
  vorn_exchange_t ex = {"POST", resource, "application/ipp", encoded, length, fd, 0};
  http_status_t status = vornExchange(http, &ex);
  if (fd >= 0)
    close(fd);
  free(encoded);
  if (status == HTTP_ERROR)
    return nullptr;
  if (status != HTTP_OK) {
    httpFlush(http);
    vornSetHTTPError(http, status, resource);
    return nullptr;
  }
  ipp_str *response = read_ipp_answer(http, sink);
  if (response)
    set_response_status(response);
  return response;
}

// vornDoFileRequest without a file.
ipp_str *vornDoRequest(http_t *http, ipp_str *request, const char *resource)
{
  return vornDoFileRequest(http, request, resource, nullptr);
}
