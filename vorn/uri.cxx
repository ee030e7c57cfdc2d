// URIs: the record, its parser and formatter, the builders of printer,
// class and job URIs, the local-host rule, the percent-encoder with its
// own character classes, and the quoting of command-string words.
#include "vorn/uri.h"

#include <arpa/inet.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "vorn/text.h"
#include "vorn/vorn.h"

// ------------------------------------------------------ character classes

// Bits of the character table: which RFC 3986 sets a byte belongs to.
enum {
  C_ALPHA = 1,
  C_DIGIT = 2,
  C_UNRESERVED_MARK = 4,  // "-" "." "_" "~"
  C_SUB_DELIM = 8,        // "!" "$" "&" "'" "(" ")" "*" "+" "," ";" "="
  C_COLON = 16,
  C_AT = 32,
  C_SLASH = 64,
  C_QUESTION = 128
};

// The sets of each class, as bits of the table.
static const unsigned CLASS_BITS[] = {
  /* VORN_URI_UNRESERVED */ C_ALPHA | C_DIGIT | C_UNRESERVED_MARK,
  /* VORN_URI_REG_NAME */ C_ALPHA | C_DIGIT | C_UNRESERVED_MARK | C_SUB_DELIM,
  /* VORN_URI_USERINFO */ C_ALPHA | C_DIGIT | C_UNRESERVED_MARK | C_SUB_DELIM | C_COLON,
  /* VORN_URI_SEGMENT */ C_ALPHA | C_DIGIT | C_UNRESERVED_MARK | C_SUB_DELIM | C_COLON | C_AT,
  /* VORN_URI_PATH */ C_ALPHA | C_DIGIT | C_UNRESERVED_MARK | C_SUB_DELIM | C_COLON | C_AT | C_SLASH,
  /* VORN_URI_QUERY */ C_ALPHA | C_DIGIT | C_UNRESERVED_MARK | C_SUB_DELIM | C_COLON | C_AT | C_SLASH |
      C_QUESTION,
};

// The bits of byte c (0 for every byte outside ASCII's printable range
// that no set holds).
static unsigned char_bits(unsigned char c)
{
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
    return C_ALPHA;
  if (c >= '0' && c <= '9')
    return C_DIGIT;
  switch (c) {
    case '-': case '.': case '_': case '~':
      return C_UNRESERVED_MARK;
    case '!': case '$': case '&': case '\'': case '(': case ')':
    case '*': case '+': case ',': case ';': case '=':
      return C_SUB_DELIM;
    case ':':
      return C_COLON;
    case '@':
      return C_AT;
    case '/':
      return C_SLASH;
    case '?':
      return C_QUESTION;
    default:
      return 0;
  }
}

int vornURIAllowed(int c, vorn_uri_class_t cls)
{
  if (c < 0 || c > 255 || cls < VORN_URI_UNRESERVED || cls > VORN_URI_QUERY)
    return 0;
  return (char_bits((unsigned char)c) & CLASS_BITS[cls]) != 0;
}

// The value of hex digit c, or -1.
static int hex_value(unsigned char c)
{
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

static const char HEX_DIGITS[] = "0123456789ABCDEF";

int vornURIEscape(char *buf, size_t buflen, const char *text, size_t len, vorn_uri_class_t cls)
{
  if (!buf || !buflen)
    return -1;
  size_t n = 0;
  for (size_t i = 0; i < len; i++) {
    unsigned char c = (unsigned char)text[i];
    int plain = vornURIAllowed(c, cls);
    if (n + (plain ? 1 : 3) >= buflen) {
      buf[0] = '\0';
      return -1;
    }
    if (plain) {
      buf[n++] = (char)c;
    } else {
      buf[n++] = '%';
      buf[n++] = HEX_DIGITS[c >> 4];
      buf[n++] = HEX_DIGITS[c & 15];
    }
  }
  buf[n] = '\0';
  return (int)n;
}

// The escape "%XX" at s[i] of a text of n bytes: its byte, or -1 when the
// "%" lacks its two hex digits.
static int escape_at(const char *s, size_t i, size_t n)
{
  if (i + 2 >= n)
    return -1;
  int hi = hex_value((unsigned char)s[i + 1]), lo = hex_value((unsigned char)s[i + 2]);
  return hi < 0 || lo < 0 ? -1 : hi * 16 + lo;
}

int vornURIUnescape(char *buf, size_t buflen, const char *text, size_t len)
{
  if (!buf || !buflen)
    return -1;
  size_t n = 0;
  for (size_t i = 0; i < len; i++) {
    int c = (unsigned char)text[i];
    if (c == '%') {
      c = escape_at(text, i, len);
      if (c <= 0) {
        buf[0] = '\0';
        return -1;
      }
      i += 2;
    }
    if (n + 1 >= buflen) {
      buf[0] = '\0';
      return -1;
    }
    buf[n++] = (char)c;
  }
  buf[n] = '\0';
  return (int)n;
}

// ------------------------------------------------------------- the parser

// Check that the n bytes at s are of class cls or escapes "%XX".
static vorn_uri_status_t check_part(const char *s, size_t n, vorn_uri_class_t cls)
{
  for (size_t i = 0; i < n; i++) {
    if (s[i] == '%') {
      if (escape_at(s, i, n) < 0)
        return VORN_URI_BAD_ESCAPE;
      i += 2;
    } else if (!vornURIAllowed((unsigned char)s[i], cls)) {
      return VORN_URI_BAD_CHARACTER;
    }
  }
  return VORN_URI_OK;
}

// Check the n bytes at s as a part of class cls and decode them into buf
// (VORN_URI_MAX bytes); an escaped NUL is refused.
static vorn_uri_status_t decode_part(const char *s, size_t n, vorn_uri_class_t cls, char *buf)
{
  vorn_uri_status_t status = check_part(s, n, cls);
  if (status != VORN_URI_OK)
    return status;
  return vornURIUnescape(buf, VORN_URI_MAX, s, n) < 0 ? VORN_URI_BAD_ESCAPE : VORN_URI_OK;
}

// Copy n bytes at s into buf of size bytes; 0 when they do not fit.
static int copy_part(char *buf, size_t size, const char *s, size_t n)
{
  if (n >= size)
    return 0;
  memcpy(buf, s, n);
  buf[n] = '\0';
  return 1;
}

// Empty every part of uri.
static void clear_uri(vorn_uri_t *uri)
{
  uri->scheme[0] = uri->user[0] = uri->host[0] = uri->resource[0] = uri->fragment[0] = uri->name[0] = '\0';
  uri->authority = 0;
  uri->port = 0;
  uri->kind = VORN_URI_OTHER;
  uri->job_id = 0;
}

// The port of n digits at s (n may be 0: no port) into *port.
static vorn_uri_status_t parse_port(const char *s, size_t n, int *port)
{
  long value = 0;
  *port = 0;
  if (n == 0)
    return VORN_URI_OK;
  for (size_t i = 0; i < n; i++) {
    if (s[i] < '0' || s[i] > '9')
      return VORN_URI_BAD_PORT;
    value = value * 10 + (s[i] - '0');
    if (value > 65535)
      return VORN_URI_BAD_PORT;
  }
  if (value == 0)
    return VORN_URI_BAD_PORT;
  *port = (int)value;
  return VORN_URI_OK;
}

// An IP literal of n bytes between the brackets at s: an IPv6 address,
// and after "%25" a zone (RFC 6874), into host as "ADDRESS%ZONE".
static vorn_uri_status_t parse_ip_literal(const char *s, size_t n, char *host)
{
  size_t addr_len = n;
  const char *zone = nullptr;
  for (size_t i = 0; i + 2 < n; i++)
    if (s[i] == '%' && s[i + 1] == '2' && s[i + 2] == '5') {
      addr_len = i;
      zone = s + i + 3;
      break;
    }
  char addr[INET6_ADDRSTRLEN + 1];
  unsigned char bytes[16];
  // "v1.x" (IPvFuture) and anything else than an IPv6 address is no host here.
  if (!addr_len || addr_len >= sizeof(addr) || !copy_part(addr, sizeof(addr), s, addr_len) ||
      inet_pton(AF_INET6, addr, bytes) != 1)
    return VORN_URI_BAD_HOST;
  memcpy(host, addr, addr_len + 1);
  if (!zone)
    return VORN_URI_OK;
  size_t zone_len = (size_t)(s + n - zone);
  if (!zone_len)
    return VORN_URI_BAD_HOST;
  host[addr_len] = '%';
  vorn_uri_status_t status = decode_part(zone, zone_len, VORN_URI_UNRESERVED, host + addr_len + 1);
  return status == VORN_URI_BAD_CHARACTER ? VORN_URI_BAD_HOST : status;
}

// The authority of n bytes at s ("[user@]host[:port]") into uri.
static vorn_uri_status_t parse_authority(const char *s, size_t n, vorn_uri_t *uri)
{
  const char *end = s + n;
  const char *at = nullptr;
  for (const char *p = s; p < end; p++)
    if (*p == '@')
      at = p;
  const char *hostport = s;
  vorn_uri_status_t status;
  if (at) {
    status = decode_part(s, (size_t)(at - s), VORN_URI_USERINFO, uri->user);
    if (status != VORN_URI_OK)
      return status;
    hostport = at + 1;
  }
  const char *port_at = nullptr;  // the ":" before the port
  if (hostport < end && *hostport == '[') {
    const char *close = (const char *)memchr(hostport, ']', (size_t)(end - hostport));
    if (!close)
      return VORN_URI_BAD_HOST;
    status = parse_ip_literal(hostport + 1, (size_t)(close - hostport - 1), uri->host);
    if (status != VORN_URI_OK)
      return status;
    if (close + 1 < end && close[1] != ':')
      return VORN_URI_BAD_HOST;
    port_at = close + 1 < end ? close + 1 : nullptr;
  } else {
    port_at = (const char *)memchr(hostport, ':', (size_t)(end - hostport));
    const char *host_end = port_at ? port_at : end;
    status = decode_part(hostport, (size_t)(host_end - hostport), VORN_URI_REG_NAME, uri->host);
    if (status != VORN_URI_OK)
      return status == VORN_URI_BAD_CHARACTER ? VORN_URI_BAD_HOST : status;
    // A name with an escaped ":" would read as an IPv6 address once written.
    if (strchr(uri->host, ':'))
      return VORN_URI_BAD_HOST;
  }
  if (!port_at)
    return VORN_URI_OK;
  return parse_port(port_at + 1, (size_t)(end - port_at - 1), &uri->port);
}

// The schemes whose resources name printers, classes and jobs.
static int print_scheme(const char *scheme)
{
  return !strcmp(scheme, "ipp") || !strcmp(scheme, "ipps") || !strcmp(scheme, "http") ||
         !strcmp(scheme, "https");
}

// The resources of the kinds, with their one segment after them.
static const struct {
  const char *prefix;
  vorn_uri_kind_t kind;
} KIND_PREFIXES[] = {
  {"/printers/", VORN_URI_PRINTER},
  {"/classes/", VORN_URI_CLASS},
  {"/jobs/", VORN_URI_JOB},
};

// The job id of n digits at s (0 for none), or -1 when they are not one.
static int job_id_of(const char *s, size_t n)
{
  long id = 0;
  for (size_t i = 0; i < n; i++) {
    if (s[i] < '0' || s[i] > '9')
      return -1;
    id = id * 10 + (s[i] - '0');
    if (id > 0x7fffffff)
      return -1;
  }
  return n && !id ? -1 : (int)id;
}

// The kind, name and job id of a path of n bytes at s.
static vorn_uri_status_t set_kind(const char *s, size_t n, vorn_uri_t *uri)
{
  for (const auto &k : KIND_PREFIXES) {
    size_t plen = strlen(k.prefix);
    if (n < plen || memcmp(s, k.prefix, plen))
      continue;
    const char *rest = s + plen;
    size_t rest_len = n - plen;
    if (memchr(rest, '/', rest_len))
      return VORN_URI_OK;  // deeper: another resource
    if (k.kind == VORN_URI_JOB) {
      int id = job_id_of(rest, rest_len);
      if (id < 0)
        return VORN_URI_OK;  // not a job's number
      uri->job_id = id;
    } else if (vornURIUnescape(uri->name, sizeof(uri->name), rest, rest_len) < 0) {
      return VORN_URI_BAD_ESCAPE;  // the path was checked: only an escaped NUL is left
    }
    uri->kind = k.kind;
    return VORN_URI_OK;
  }
  return VORN_URI_OK;
}

// Parse the n bytes at s (n < VORN_URI_MAX) into uri (emptied first).
static vorn_uri_status_t parse_uri(const char *s, size_t n, vorn_uri_t *uri)
{
  size_t i = 0;
  if (!n || char_bits((unsigned char)s[0]) != C_ALPHA)
    return VORN_URI_BAD_SCHEME;
  while (i < n && (char_bits((unsigned char)s[i]) & (C_ALPHA | C_DIGIT) || s[i] == '+' || s[i] == '-' ||
                   s[i] == '.'))
    i++;
  if (i >= n || s[i] != ':')
    return VORN_URI_BAD_SCHEME;
  if (i >= sizeof(uri->scheme))
    return VORN_URI_TOO_LONG;
  for (size_t k = 0; k < i; k++)
    uri->scheme[k] = (char)(s[k] >= 'A' && s[k] <= 'Z' ? s[k] - 'A' + 'a' : s[k]);
  uri->scheme[i] = '\0';

  const char *end = s + n;
  const char *p = s + i + 1;
  const char *hash = (const char *)memchr(p, '#', (size_t)(end - p));
  const char *rest_end = hash ? hash : end;
  vorn_uri_status_t status;
  if (hash) {
    status = check_part(hash + 1, (size_t)(end - hash - 1), VORN_URI_QUERY);
    if (status != VORN_URI_OK)
      return status;
    copy_part(uri->fragment, sizeof(uri->fragment), hash + 1, (size_t)(end - hash - 1));
  }
  if (rest_end - p >= 2 && p[0] == '/' && p[1] == '/') {
    uri->authority = 1;
    const char *a = p + 2;
    const char *a_end = a;
    while (a_end < rest_end && *a_end != '/' && *a_end != '?')
      a_end++;
    status = parse_authority(a, (size_t)(a_end - a), uri);
    if (status != VORN_URI_OK)
      return status;
    p = a_end;
  }
  const char *question = (const char *)memchr(p, '?', (size_t)(rest_end - p));
  const char *path_end = question ? question : rest_end;
  status = check_part(p, (size_t)(path_end - p), VORN_URI_PATH);
  if (status == VORN_URI_OK && question)
    status = check_part(question + 1, (size_t)(rest_end - question - 1), VORN_URI_QUERY);
  if (status != VORN_URI_OK)
    return status;
  // An authority's empty path is "/": what a request for it asks for.
  size_t r = 0;
  if (uri->authority && (p == rest_end || *p != '/'))
    uri->resource[r++] = '/';
  copy_part(uri->resource + r, sizeof(uri->resource) - r, p, (size_t)(rest_end - p));
  if (uri->authority && print_scheme(uri->scheme))
    return set_kind(p, (size_t)(path_end - p), uri);
  return VORN_URI_OK;
}

const char *vornURIStatusString(vorn_uri_status_t status)
{
  switch (status) {
    case VORN_URI_OK:
      return "";
    case VORN_URI_TOO_LONG:
      return VORN_TEXT("The URI is too long.");
    case VORN_URI_BAD_SCHEME:
      return VORN_TEXT("The URI does not start with a scheme such as \"ipp:\".");
    case VORN_URI_BAD_CHARACTER:
      return VORN_TEXT("The URI holds a character that must be written as an escape.");
    case VORN_URI_BAD_ESCAPE:
      return VORN_TEXT("The URI holds an escape without its two hex digits, or an escaped NUL.");
    case VORN_URI_BAD_HOST:
      return VORN_TEXT("The URI's host is neither a host name nor an IP address.");
    case VORN_URI_BAD_PORT:
      return VORN_TEXT("The URI's port is not a number from 1 to 65535.");
  }
  return "";
}

vorn_uri_status_t vornURIParse(const char *text, vorn_uri_t *uri)
{
  if (!uri)
    return VORN_URI_BAD_SCHEME;
  clear_uri(uri);
  if (!text)
    return VORN_URI_BAD_SCHEME;
  size_t n = strnlen(text, VORN_URI_MAX);
  if (n >= VORN_URI_MAX)
    return VORN_URI_TOO_LONG;
  vorn_uri_status_t status = parse_uri(text, n, uri);
  if (status != VORN_URI_OK)
    clear_uri(uri);
  return status;
}

// ---------------------------------------------------------- the formatter

static const struct {
  const char *scheme;
  int port;
} DEFAULT_PORTS[] = {
  {"ipp", VORN_IPP_PORT}, {"ipps", VORN_IPP_PORT}, {"http", 80}, {"https", 443},
  {"socket", 9100},       {"lpd", 515},
};

int vornURIDefaultPort(const char *scheme)
{
  for (const auto &d : DEFAULT_PORTS)
    if (scheme && !vornStrcasecmp(d.scheme, scheme))
      return d.port;
  return 0;
}

// A bounded writer: appends while there is room and remembers when there
// was not.
typedef struct {
  char *buf;
  size_t size, len;
  int full;
} writer_t;

// Append n bytes at s, or mark the writer full when they do not fit.
static void put(writer_t *w, const char *s, size_t n)
{
  if (w->full || w->len + n >= w->size) {
    w->full = 1;
    return;
  }
  memcpy(w->buf + w->len, s, n);
  w->len += n;
  w->buf[w->len] = '\0';
}

// Append the text s.
static void put_text(writer_t *w, const char *s)
{
  put(w, s, strlen(s));
}

// s escaped for class cls.
static void put_escaped(writer_t *w, const char *s, size_t n, vorn_uri_class_t cls)
{
  for (size_t i = 0; i < n && !w->full; i++) {
    unsigned char c = (unsigned char)s[i];
    if (vornURIAllowed(c, cls)) {
      put(w, (const char *)&c, 1);
    } else {
      char e[3] = {'%', HEX_DIGITS[c >> 4], HEX_DIGITS[c & 15]};
      put(w, e, 3);
    }
  }
}

// A resource or fragment as written, with its escapes; a byte no URI
// holds there (which only a record made by hand can have) is escaped.
static void put_written(writer_t *w, const char *s)
{
  for (; *s && !w->full; s++) {
    if (*s == '%' || vornURIAllowed((unsigned char)*s, VORN_URI_QUERY))
      put(w, s, 1);
    else
      put_escaped(w, s, 1, VORN_URI_QUERY);
  }
}

// The host: an IPv6 address in brackets with its zone escaped, a name
// escaped.
static void put_host(writer_t *w, const char *host)
{
  if (!strchr(host, ':')) {
    put_escaped(w, host, strlen(host), VORN_URI_REG_NAME);
    return;
  }
  const char *zone = strchr(host, '%');
  size_t addr_len = zone ? (size_t)(zone - host) : strlen(host);
  put(w, "[", 1);
  put(w, host, addr_len);
  if (zone) {
    put(w, "%25", 3);
    put_escaped(w, zone + 1, strlen(zone + 1), VORN_URI_UNRESERVED);
  }
  put(w, "]", 1);
}

int vornURIFormat(const vorn_uri_t *uri, char *buf, size_t buflen, int flags)
{
  if (!buf || !buflen)
    return -1;
  buf[0] = '\0';
  if (!uri)
    return -1;
  // A URI is never longer than a record can take back.
  writer_t w = {buf, buflen < VORN_URI_MAX ? buflen : (size_t)VORN_URI_MAX, 0, 0};
  put_text(&w, uri->scheme);
  put(&w, ":", 1);
  if (uri->authority) {
    put(&w, "//", 2);
    if (uri->user[0]) {
      put_escaped(&w, uri->user, strlen(uri->user), VORN_URI_USERINFO);
      put(&w, "@", 1);
    }
    put_host(&w, uri->host);
    if (uri->port > 0 && ((flags & VORN_URI_EVERY_PORT) || uri->port != vornURIDefaultPort(uri->scheme))) {
      char port[16];
      int n = snprintf(port, sizeof(port), ":%d", uri->port);
      put(&w, port, (size_t)n);
    }
  }
  put_written(&w, uri->resource);
  if (uri->fragment[0]) {
    put(&w, "#", 1);
    put_written(&w, uri->fragment);
  }
  if (w.full) {
    buf[0] = '\0';
    return -1;
  }
  return (int)w.len;
}

// ---------------------------------------------------------- comparison

// The resource s in the form RFC 3986 6.2.2 compares: escapes of
// unreserved characters undone, the others' digits in upper case.  Into
// buf (VORN_URI_MAX bytes; the form is never longer than s).
static void normal_form(const char *s, char *buf)
{
  size_t n = 0, len = strlen(s);
  for (size_t i = 0; i < len && n + 3 < VORN_URI_MAX; i++) {
    int c = s[i] == '%' ? escape_at(s, i, len) : -1;
    if (c < 0) {
      buf[n++] = s[i];
    } else if (vornURIAllowed(c, VORN_URI_UNRESERVED)) {
      buf[n++] = (char)c;
      i += 2;
    } else {
      buf[n++] = '%';
      buf[n++] = HEX_DIGITS[c >> 4];
      buf[n++] = HEX_DIGITS[c & 15];
      i += 2;
    }
  }
  buf[n] = '\0';
}

// The port a record means.
static int port_of(const vorn_uri_t *uri)
{
  return uri->port ? uri->port : vornURIDefaultPort(uri->scheme);
}

int vornURICompare(const vorn_uri_t *a, const vorn_uri_t *b)
{
  int r = vornStrcasecmp(a->scheme, b->scheme);
  if (!r)
    r = a->authority - b->authority;
  if (!r)
    r = strcmp(a->user, b->user);
  if (!r)
    r = vornStrcasecmp(a->host, b->host);
  if (!r)
    r = port_of(a) - port_of(b);
  if (!r) {
    char na[VORN_URI_MAX], nb[VORN_URI_MAX];
    normal_form(a->resource, na);
    normal_form(b->resource, nb);
    r = strcmp(na, nb);
  }
  if (!r)
    r = strcmp(a->fragment, b->fragment);
  return r;
}

// ------------------------------------------------------------ builders

// The prefix of the resources of kind, or null for VORN_URI_OTHER.
static const char *kind_prefix(vorn_uri_kind_t kind)
{
  for (const auto &k : KIND_PREFIXES)
    if (k.kind == kind)
      return k.prefix;
  return nullptr;
}

int vornURIResource(char *buf, size_t buflen, vorn_uri_kind_t kind, const char *name)
{
  const char *prefix = kind_prefix(kind);
  if (!buf || !buflen)
    return -1;
  buf[0] = '\0';
  size_t plen = prefix ? strlen(prefix) : 0;
  if (!prefix || plen >= buflen)
    return -1;
  memcpy(buf, prefix, plen + 1);
  if (!name)
    name = "";
  int n = vornURIEscape(buf + plen, buflen - plen, name, strlen(name), VORN_URI_SEGMENT);
  if (n < 0) {
    buf[0] = '\0';
    return -1;
  }
  return (int)plen + n;
}

// 1 when host can be the host of a built URI: not empty, and without the
// characters that would end the authority or split it.
static int usable_host(const char *host)
{
  if (!host || !*host)
    return 0;
  for (const unsigned char *p = (const unsigned char *)host; *p; p++)
    if (*p <= ' ' || *p == 0x7f || strchr("/?#@[]", *p))
      return 0;
  return 1;
}

vorn_uri_status_t vornURISetDest(vorn_uri_t *uri, const char *host, int port, vorn_uri_kind_t kind,
                                 const char *name)
{
  if (!uri)
    return VORN_URI_BAD_HOST;
  clear_uri(uri);
  if (!name)
    name = "";
  if (!usable_host(host))
    return VORN_URI_BAD_HOST;
  if (port < 0 || port > 65535)
    return VORN_URI_BAD_PORT;
  if (!copy_part(uri->host, sizeof(uri->host), host, strlen(host)) ||
      !copy_part(uri->name, sizeof(uri->name), name, strlen(name)) ||
      vornURIResource(uri->resource, sizeof(uri->resource), kind, name) < 0) {
    clear_uri(uri);
    return kind_prefix(kind) ? VORN_URI_TOO_LONG : VORN_URI_BAD_CHARACTER;
  }
  memcpy(uri->scheme, "ipp", 4);
  uri->authority = 1;
  uri->port = port;
  uri->kind = kind;
  if (kind == VORN_URI_JOB) {
    // A job's "name" is its id.
    int id = job_id_of(name, strlen(name));
    if (id < 0) {
      clear_uri(uri);
      return VORN_URI_BAD_CHARACTER;
    }
    uri->job_id = id;
    uri->name[0] = '\0';
  }
  return VORN_URI_OK;
}

int vornURIPrinter(char *buf, size_t buflen, const char *host, int port, vorn_uri_kind_t kind,
                   const char *name)
{
  if (buf && buflen)
    buf[0] = '\0';
  vorn_uri_t uri;
  if (vornURISetDest(&uri, host, port, kind, name) != VORN_URI_OK)
    return -1;
  return vornURIFormat(&uri, buf, buflen);
}

// The longest host name gethostname gives, with its NUL.
enum { LOCAL_NAME_MAX = 1025 };

char *vornURILocalHost(const char *host, char *buf, size_t buflen)
{
  if (!buf || !buflen)
    return nullptr;
  char own[LOCAL_NAME_MAX];
  if (gethostname(own, sizeof(own) - 1))
    own[0] = '\0';
  own[sizeof(own) - 1] = '\0';
  const char *result = host ? host : "";
  if (*result && own[0] && !vornStrcasecmp(result, own))
    result = "localhost";
  if (vornStrlcpy(buf, result, buflen) >= buflen) {
    buf[0] = '\0';
    return nullptr;
  }
  return buf;
}

// ------------------------------------------------------- command strings

int vornCommandRefused(const char *word, const char *syntax)
{
  for (const unsigned char *p = (const unsigned char *)(word ? word : ""); *p; p++)
    if (*p < ' ' || *p == 0x7f || *p == ';' || *p == '"' || (syntax && strchr(syntax, *p)))
      return *p;
  return 0;
}

int vornCommandAppend(char *buf, size_t buflen, const char *word, int quote, const char *syntax)
{
  if (!word)
    word = "";
  int refused = vornCommandRefused(word, syntax);
  if (refused)
    return refused;
  if (!buf || !buflen)
    return -1;
  size_t have = strnlen(buf, buflen);
  int quoted = quote || !*word || strchr(word, ' ');
  size_t need = strlen(word) + (quoted ? 2 : 0);
  if (have >= buflen || need >= buflen - have)
    return -1;
  char *p = buf + have;
  if (quoted)
    *p++ = '"';
  memcpy(p, word, strlen(word));
  p += strlen(word);
  if (quoted)
    *p++ = '"';
  *p = '\0';
  return 0;
}
