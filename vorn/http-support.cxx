// HTTP helpers that need no connection: reason phrases, the URI splitter,
// Base64, the RFC 2617 digest pieces and the challenge parser.
#include "vorn/http-private.h"
#include "vorn/vorn.h"
#include "vorn/md5.h"
#include "vorn/text.h"

#include <ctype.h>
#include <limits.h>
#include <string.h>

#include <string>

#include "vorn/openssl-lib.h"

typedef struct status_text_s {
  int status;
  const char *text;
} status_text_t;

static const status_text_t STATUS_TEXTS[] = {
  {HTTP_ERROR, "Error"},
  {HTTP_CONTINUE, "Continue"},
  {HTTP_SWITCHING_PROTOCOLS, "Switching Protocols"},
  {HTTP_OK, "OK"},
  {HTTP_CREATED, "Created"},
  {HTTP_ACCEPTED, "Accepted"},
  {HTTP_NOT_AUTHORITATIVE, "Non-Authoritative Information"},
  {HTTP_NO_CONTENT, "No Content"},
  {HTTP_RESET_CONTENT, "Reset Content"},
  {HTTP_PARTIAL_CONTENT, "Partial Content"},
  {HTTP_MULTIPLE_CHOICES, "Multiple Choices"},
  {HTTP_MOVED_PERMANENTLY, "Moved Permanently"},
  {HTTP_MOVED_TEMPORARILY, "Moved Temporarily"},
  {HTTP_SEE_OTHER, "See Other"},
  {HTTP_NOT_MODIFIED, "Not Modified"},
  {HTTP_USE_PROXY, "Use Proxy"},
  {HTTP_BAD_REQUEST, "Bad Request"},
  {HTTP_UNAUTHORIZED, "Unauthorized"},
  {HTTP_PAYMENT_REQUIRED, "Payment Required"},
  {HTTP_FORBIDDEN, "Forbidden"},
  {HTTP_NOT_FOUND, "Not Found"},
  {HTTP_METHOD_NOT_ALLOWED, "Method Not Allowed"},
  {HTTP_NOT_ACCEPTABLE, "Not Acceptable"},
  {HTTP_PROXY_AUTHENTICATION, "Proxy Authentication Required"},
  {HTTP_REQUEST_TIMEOUT, "Request Timeout"},
  {HTTP_CONFLICT, "Conflict"},
  {HTTP_GONE, "Gone"},
  {HTTP_LENGTH_REQUIRED, "Length Required"},
  {HTTP_PRECONDITION, "Precondition Failed"},
  {HTTP_REQUEST_TOO_LARGE, "Request Entity Too Large"},
  {HTTP_URI_TOO_LONG, "URI Too Long"},
  {HTTP_UNSUPPORTED_MEDIATYPE, "Unsupported Media Type"},
  {HTTP_EXPECTATION_FAILED, "Expectation Failed"},
  {HTTP_UPGRADE_REQUIRED, "Upgrade Required"},
  {HTTP_SERVER_ERROR, "Internal Server Error"},
  {HTTP_NOT_IMPLEMENTED, "Not Implemented"},
  {HTTP_BAD_GATEWAY, "Bad Gateway"},
  {HTTP_SERVICE_UNAVAILABLE, "Service Unavailable"},
  {HTTP_GATEWAY_TIMEOUT, "Gateway Timeout"},
  {HTTP_NOT_SUPPORTED, "HTTP Version Not Supported"},
};

// Reason phrase of a status from the table, "Unknown" for others.
const char *httpStatus(int status)
{
  for (const status_text_t &s : STATUS_TEXTS)
    if (s.status == status)
      return s.text;
  return "Unknown";
}

typedef struct default_port_s {
  const char *scheme;
  int port;
} default_port_t;

static const default_port_t DEFAULT_PORTS[] = {
  {"ipp", 631}, {"ipps", 631}, {"http", 80}, {"https", 443}, {"socket", 9100}, {"lpd", 515},
};

// Copy n bytes of src into dst (size bytes), cutting and terminating;
// nothing happens for a null or empty buffer.
static void copy_cut(char *dst, int size, const char *src, size_t n)
{
  if (!dst || size <= 0)
    return;
  if (n > (size_t)size - 1)
    n = (size_t)size - 1;
  memcpy(dst, src, n);
  dst[n] = '\0';
}

// Length of a scheme name at s followed by ":/", or 0 when s does not start
// with one (so "server:631" is a host and a port, "file:/x" a scheme).
static size_t scheme_length(const char *s)
{
  if (!isalpha((unsigned char)s[0]))
    return 0;
  size_t n = 1;
  while (isalnum((unsigned char)s[n]) || s[n] == '+' || s[n] == '-' || s[n] == '.')
    n++;
  return (s[n] == ':' && s[n + 1] == '/') ? n : 0;
}

// Port number of n digits at s, or -1 when they are not a port.
static int parse_port(const char *s, size_t n)
{
  if (n == 0 || n > 5)
    return -1;
  int port = 0;
  for (size_t i = 0; i < n; i++) {
    if (!isdigit((unsigned char)s[i]))
      return -1;
    port = port * 10 + (s[i] - '0');
  }
  return (port >= 1 && port <= 65535) ? port : -1;
}

// Split host[:port] (or [v6]:port, or a bare v6 address) of n bytes.
static void split_hostport(const char *s, size_t n, char *host, int hostlen, int *port)
{
  const char *end = s + n;
  if (n && s[0] == '[') {
    const char *close = (const char *)memchr(s, ']', n);
    if (!close) {
      copy_cut(host, hostlen, s + 1, n - 1);
      return;
    }
    copy_cut(host, hostlen, s + 1, (size_t)(close - s - 1));
    if (close + 1 < end && close[1] == ':')
      *port = parse_port(close + 2, (size_t)(end - close - 2));
    return;
  }
  const char *colon = (const char *)memchr(s, ':', n);
  if (colon && memchr(colon + 1, ':', (size_t)(end - colon - 1))) {
    copy_cut(host, hostlen, s, n);  // an IPv6 address written without brackets
    return;
  }
  if (!colon) {
    copy_cut(host, hostlen, s, n);
    return;
  }
  copy_cut(host, hostlen, s, (size_t)(colon - s));
  *port = parse_port(colon + 1, (size_t)(end - colon - 1));
}

// Split a URI or a bare host name; see http.h.  Every output is cut to its
// buffer; a null uri gives empty parts and resource "/".
void httpSeparate(const char *uri, char *scheme, int schemelen, char *username, int userlen,
                  char *host, int hostlen, int *port, char *resource, int resourcelen)
{
  copy_cut(scheme, schemelen, "", 0);
  copy_cut(username, userlen, "", 0);
  copy_cut(host, hostlen, "", 0);
  copy_cut(resource, resourcelen, "/", 1);
  if (port)
    *port = 0;
  if (!uri)
    return;

  const char *p = uri;
  while (*p == ' ' || *p == '\t')
    p++;
  size_t total = strlen(p);
  while (total && isspace((unsigned char)p[total - 1]))
    total--;
  const char *end = p + total;

  char schemebuf[32] = "";
  size_t slen = scheme_length(p);
  int has_authority = 1;
  if (slen) {
    size_t n = slen < sizeof(schemebuf) - 1 ? slen : sizeof(schemebuf) - 1;
    for (size_t i = 0; i < n; i++)
      schemebuf[i] = (char)tolower((unsigned char)p[i]);
    schemebuf[n] = '\0';
    copy_cut(scheme, schemelen, schemebuf, n);
    p += slen + 1;
    if (end - p >= 2 && p[0] == '/' && p[1] == '/')
      p += 2;
    else
      has_authority = 0;  // "file:/path", "serial:/dev/ttyS0"
  }

  const char *auth_end = p;
  if (has_authority)
    while (auth_end < end && *auth_end != '/' && *auth_end != '?' && *auth_end != '#')
      auth_end++;

  int portnum = -1;
  if (auth_end > p) {
    const char *at = nullptr;
    for (const char *q = p; q < auth_end; q++)
      if (*q == '@')
        at = q;
    const char *hostpart = p;
    if (at) {
      copy_cut(username, userlen, p, (size_t)(at - p));
      hostpart = at + 1;
    }
    int hp = -1;
    split_hostport(hostpart, (size_t)(auth_end - hostpart), host, hostlen, &hp);
    portnum = hp;
  }

  if (auth_end < end) {
    if (*auth_end == '/') {
      copy_cut(resource, resourcelen, auth_end, (size_t)(end - auth_end));
    } else if (resource && resourcelen > 1) {
      resource[0] = '/';
      copy_cut(resource + 1, resourcelen - 1, auth_end, (size_t)(end - auth_end));
    }
  }

  if (portnum < 0) {
    portnum = 0;
    for (const default_port_t &d : DEFAULT_PORTS)
      if (!strcmp(d.scheme, schemebuf))
        portnum = d.port;
    // An IPP URI without a port means the configured IPP port, so that a
    // location written without its port names the same server it was
    // made from.
    if (!strcmp(schemebuf, "ipp") || !strcmp(schemebuf, "ipps"))
      portnum = ippPort();
  }
  if (port)
    *port = portnum;
}

// Base64 of the NUL-terminated in; output is cut at a whole group of four
// when out is too small, and always terminated.  Returns out.
char *httpEncode64(char *out, size_t outlen, const char *in)
{
  if (!out || outlen == 0)
    return out;
  const char *s = in ? in : "";
  size_t n = strlen(s);
  size_t groups = (n + 2) / 3;
  if (groups > (outlen - 1) / 4)
    groups = (outlen - 1) / 4;
  size_t take = groups * 3 < n ? groups * 3 : n;
  // EVP_EncodeBlock takes an int count; a password pair never comes near it.
  if (take > (size_t)INT_MAX / 4 * 3)
    take = (size_t)INT_MAX / 4 * 3;
  const vorn_openssl_t *openssl = vornOpenSSL();
  if (!openssl) {
    out[0] = '\0';
    return out;
  }
  int written = openssl->EVP_EncodeBlock((unsigned char *)out, (const unsigned char *)s, (int)take);
  out[written > 0 ? written : 0] = '\0';
  return out;
}

// Decode Base64 (white space ignored, padding optional); returns the byte
// count, or -1 for a bad digit, misplaced padding or an out too small.
// Padding is checked here and the digits by OpenSSL's decoder.
int httpDecode64(unsigned char *out, size_t outlen, const char *in)
{
  if (!out || !in)
    return -1;
  std::string digits;
  size_t pads = 0;
  for (const char *p = in; *p; p++) {
    if (isspace((unsigned char)*p))
      continue;
    if (*p == '=') {
      pads++;
      continue;
    }
    if (pads)
      return -1;  // a digit after padding
    digits += *p;
  }
  size_t rest = digits.size() % 4;
  if (rest == 1 || (pads && (rest == 0 || rest + pads != 4)) || digits.size() > (size_t)INT_MAX / 2)
    return -1;
  size_t bytes = digits.size() / 4 * 3 + (rest ? rest - 1 : 0);
  if (bytes > outlen)
    return -1;
  if (rest)
    digits.append(4 - rest, '=');
  const vorn_openssl_t *openssl = vornOpenSSL();
  if (!openssl)
    return -1;
  std::string decoded(digits.size() / 4 * 3, '\0');
  if (!digits.empty() &&
      openssl->EVP_DecodeBlock((unsigned char *)&decoded[0], (const unsigned char *)digits.data(),
                               (int)digits.size()) < 0)
    return -1;
  memcpy(out, decoded.data(), bytes);
  explicit_bzero(&decoded[0], decoded.size());
  explicit_bzero(&digits[0], digits.size());
  return (int)bytes;
}

// Hex MD5 of the given texts joined with ":" into md5; returns md5.
static char *md5_joined(char md5[33], const char *const *parts, int count)
{
  static const char DIGITS[] = "0123456789abcdef";
  md5_state_t state;
  unsigned char digest[16];
  md5_init(&state);
  for (int i = 0; i < count; i++) {
    if (i)
      md5_append(&state, (const unsigned char *)":", 1);
    const char *s = parts[i] ? parts[i] : "";
    md5_append(&state, (const unsigned char *)s, strlen(s));
  }
  md5_finish(&state, digest);
  for (int i = 0; i < 16; i++) {
    md5[i * 2] = DIGITS[digest[i] >> 4];
    md5[i * 2 + 1] = DIGITS[digest[i] & 15];
  }
  md5[32] = '\0';
  return md5;
}

// HA1 of RFC 2617 (null arguments count as ""); returns md5.
char *httpMD5(const char *username, const char *realm, const char *password, char md5[33])
{
  const char *parts[] = {username, realm, password};
  return md5_joined(md5, parts, 3);
}

// Response without qop from the HA1 held in md5; returns md5.
char *httpMD5Final(const char *nonce, const char *method, const char *resource, char md5[33])
{
  char ha2[33], ha1[33];
  const char *a2[] = {method, resource};
  md5_joined(ha2, a2, 2);
  memcpy(ha1, md5, 33);
  ha1[32] = '\0';
  const char *parts[] = {ha1, nonce, ha2};
  return md5_joined(md5, parts, 3);
}

// 1 for a token character of RFC 7230.
static int is_tchar(int c)
{
  return isalnum(c) || (c && strchr("!#$%&'*+-.^_`|~", c));
}

// Read a token at *p into out (cut to outlen); returns its full length.
static size_t read_token(const char **p, char *out, size_t outlen)
{
  const char *s = *p;
  while (is_tchar((unsigned char)**p))
    (*p)++;
  size_t n = (size_t)(*p - s);
  copy_cut(out, (int)outlen, s, n);
  return n;
}

// Read a quoted string (at the opening quote) or a token value into out.
static void read_param_value(const char **p, char *out, size_t outlen)
{
  size_t o = 0;
  const char *s = *p;
  if (*s == '"') {
    s++;
    while (*s && *s != '"') {
      if (*s == '\\' && s[1])
        s++;
      if (o + 1 < outlen)
        out[o++] = *s;
      s++;
    }
    if (*s == '"')
      s++;
  } else {
    while (*s && *s != ',' && !isspace((unsigned char)*s)) {
      if (o + 1 < outlen)
        out[o++] = *s;
      s++;
    }
  }
  out[o] = '\0';
  *p = s;
}

// Length of a token68 (RFC 7235) at p that stands alone before the end of
// the value or a comma, else 0.
static size_t token68_length(const char *p)
{
  size_t n = 0;
  while (isalnum((unsigned char)p[n]) || (p[n] && strchr("-._~+/", p[n])))
    n++;
  if (!n)
    return 0;
  while (p[n] == '=')
    n++;
  size_t m = n;
  while (p[m] == ' ' || p[m] == '\t')
    m++;
  return (!p[m] || p[m] == ',') ? n : 0;
}

// Parse challenges (see http-private.h); returns the count stored.
int httpParseChallenges(const char *value, http_challenge_t *out, int max)
{
  if (!value || !out || max <= 0)
    return 0;
  int count = 0;
  http_challenge_t *cur = nullptr;
  http_challenge_t spill;  // takes the challenges that do not fit
  http_auth_param_t scratch;  // takes the parameters that do not fit
  const char *p = value;
  for (;;) {
    while (*p == ',' || isspace((unsigned char)*p))
      p++;
    if (!*p)
      break;
    const char *start = p;
    char name[64];
    if (!read_token(&p, name, sizeof(name)))
      break;  // garbage ends the parse
    size_t namelen = (size_t)(p - start);
    while (*p == ' ' || *p == '\t')
      p++;
    if (*p == '=') {
      if (!cur) {
        // Parameters before any scheme name: a challenge without a scheme.
        cur = count < max ? &out[count++] : &spill;
        memset(cur, 0, sizeof(*cur));
      }
      p++;
      while (*p == ' ' || *p == '\t')
        p++;
      http_auth_param_t *param =
          cur->num_params < HTTP_MAX_AUTH_PARAMS ? &cur->params[cur->num_params++] : &scratch;
      copy_cut(param->name, sizeof(param->name), start, namelen);
      read_param_value(&p, param->value, sizeof(param->value));
      continue;
    }
    cur = count < max ? &out[count++] : &spill;
    memset(cur, 0, sizeof(*cur));
    copy_cut(cur->scheme, sizeof(cur->scheme), start, namelen);
    size_t n = token68_length(p);
    if (n) {
      // "Negotiate abc==": the bare value is kept as a parameter without a name.
      http_auth_param_t *param =
          cur->num_params < HTTP_MAX_AUTH_PARAMS ? &cur->params[cur->num_params++] : &scratch;
      copy_cut(param->name, sizeof(param->name), "", 0);
      copy_cut(param->value, sizeof(param->value), p, n);
      p += n;
    }
  }
  return count;
}

// Parameter value of a challenge by name, or null.
const char *httpChallengeParam(const http_challenge_t *c, const char *name)
{
  if (!c || !name)
    return nullptr;
  for (int i = 0; i < c->num_params; i++)
    if (c->params[i].name[0] && !vornStrcasecmp(c->params[i].name, name))
      return c->params[i].value;
  return nullptr;
}

#define SUBFIELD_CHALLENGES 4

// Sub-field of a field value: the first challenge that has the parameter
// gives it.  Returns value, or null when absent.
char *httpGetSubField(http_t *http, http_field_t field, const char *name, char *value,
                      size_t valuelen)
{
  if (!value || valuelen == 0)
    return nullptr;
  value[0] = '\0';
  if (!http || !name || field < 0 || field >= HTTP_FIELD_MAX)
    return nullptr;
  http_challenge_t challenges[SUBFIELD_CHALLENGES];
  int n = httpParseChallenges(httpGetField(http, field), challenges, SUBFIELD_CHALLENGES);
  for (int i = 0; i < n; i++) {
    const char *v = httpChallengeParam(&challenges[i], name);
    if (v) {
      vornStrlcpy(value, v, valuelen);
      return value;
    }
  }
  return nullptr;
}
