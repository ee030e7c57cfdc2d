// HTTP/1.1 client connections (RFC 7230-7235) with optional TLS, plus the
// URI splitter and the Basic/Digest helpers (RFC 2617).
//
// A connection is persistent: several requests go over it one after the
// other.  Request header fields are set with httpSetField before httpGet,
// httpPut or httpPost and stay until httpClearFields; response fields are
// read with httpGetField after httpUpdate.  Functions return 0 on success and
// -1 on failure unless they say otherwise; the reason of a failure is in
// http->error (an errno value) and httpErrorString(http).
#ifndef VORN_HTTP_H
#define VORN_HTTP_H

#include <stddef.h>
#include <sys/types.h>

#define HTTP_MAX_URI 1024
#define HTTP_MAX_HOST 256
#define HTTP_MAX_VALUE 256

// Any three-digit status a server sends is a value of this type (599, 418):
// the enumeration is based on int so that holding an unnamed status is well
// defined; httpStatus gives "Unknown" for those.
typedef enum http_status_e : int {
  HTTP_ERROR = -1,
  HTTP_CONTINUE = 100,
  HTTP_SWITCHING_PROTOCOLS = 101,
  HTTP_OK = 200,
  HTTP_CREATED = 201,
  HTTP_ACCEPTED = 202,
  HTTP_NOT_AUTHORITATIVE = 203,
  HTTP_NO_CONTENT = 204,
  HTTP_RESET_CONTENT = 205,
  HTTP_PARTIAL_CONTENT = 206,
  HTTP_MULTIPLE_CHOICES = 300,
  HTTP_MOVED_PERMANENTLY = 301,
  HTTP_MOVED_TEMPORARILY = 302,
  HTTP_SEE_OTHER = 303,
  HTTP_NOT_MODIFIED = 304,
  HTTP_USE_PROXY = 305,
  HTTP_BAD_REQUEST = 400,
  HTTP_UNAUTHORIZED = 401,
  HTTP_PAYMENT_REQUIRED = 402,
  HTTP_FORBIDDEN = 403,
  HTTP_NOT_FOUND = 404,
  HTTP_METHOD_NOT_ALLOWED = 405,
  HTTP_NOT_ACCEPTABLE = 406,
  HTTP_PROXY_AUTHENTICATION = 407,
  HTTP_REQUEST_TIMEOUT = 408,
  HTTP_CONFLICT = 409,
  HTTP_GONE = 410,
  HTTP_LENGTH_REQUIRED = 411,
  HTTP_PRECONDITION = 412,
  HTTP_REQUEST_TOO_LARGE = 413,
  HTTP_URI_TOO_LONG = 414,
  HTTP_UNSUPPORTED_MEDIATYPE = 415,
  HTTP_EXPECTATION_FAILED = 417,
  HTTP_UPGRADE_REQUIRED = 426,
  HTTP_SERVER_ERROR = 500,
  HTTP_NOT_IMPLEMENTED = 501,
  HTTP_BAD_GATEWAY = 502,
  HTTP_SERVICE_UNAVAILABLE = 503,
  HTTP_GATEWAY_TIMEOUT = 504,
  HTTP_NOT_SUPPORTED = 505
} http_status_t;

// Header fields the library knows by number; any other response header can
// be read with httpGetHeader.
typedef enum http_field_e : int {
  HTTP_FIELD_ACCEPT_LANGUAGE,
  HTTP_FIELD_AUTHORIZATION,
  HTTP_FIELD_CONNECTION,
  HTTP_FIELD_CONTENT_LANGUAGE,
  HTTP_FIELD_CONTENT_LENGTH,
  HTTP_FIELD_CONTENT_TYPE,
  HTTP_FIELD_DATE,
  HTTP_FIELD_EXPECT,
  HTTP_FIELD_HOST,
  HTTP_FIELD_LOCATION,
  HTTP_FIELD_TRANSFER_ENCODING,
  HTTP_FIELD_UPGRADE,
  HTTP_FIELD_USER_AGENT,
  HTTP_FIELD_WWW_AUTHENTICATE,
  HTTP_FIELD_MAX
} http_field_t;

// The four encryption settings, numbered as the client files name them:
// 0 "IfRequested", 1 "Never", 2 "Required", 3 "Always".
typedef enum http_encryption_e : int {
  HTTP_ENCRYPT_IF_REQUESTED = 0,  // plain; upgrade when the server answers 426
  HTTP_ENCRYPT_NEVER = 1,         // plain only
  HTTP_ENCRYPT_REQUIRED = 2,      // upgrade the plain connection to TLS at once (RFC 2817)
  HTTP_ENCRYPT_ALWAYS = 3         // TLS from the first byte
} http_encryption_t;

struct http_private_s;

// A connection.  The fields up to `priv` may be read by callers.
typedef struct http_s {
  char hostname[HTTP_MAX_HOST];  // host name the connection was made to
  char addrstr[64];              // numeric address of the peer ("127.0.0.1", "::1")
  int port;
  int fd;                        // socket, -1 while closed
  int status;                    // last HTTP status read (http_status_t), HTTP_ERROR on failure
  int error;                     // errno value of the last failure, 0 when none
  http_encryption_t encryption;
  int tls;                       // 1 while the connection is encrypted
  struct http_private_s *priv;
} http_t;

// Connect to host and port, trying each address (IPv4 and IPv6) within the
// connect deadline (see http_timeouts_t).  Returns a new connection (free
// with httpClose) or null; errno tells why (ECANCELED when the thread's
// cancel token was cancelled, see vornSetCancel).
http_t *httpConnect(const char *host, int port);
http_t *httpConnectEncrypt(const char *host, int port, http_encryption_t encryption);
// Change the encryption of an open connection: REQUIRED upgrades a plain
// connection in place, ALWAYS reconnects with TLS, the others take effect
// at the next reconnect.  0 on success, -1 on failure (see httpErrorString).
int httpEncryption(http_t *http, http_encryption_t encryption);
// Close and open the connection again (same host, port and encryption).
int httpReconnect(http_t *http);
// Close the connection and free it; null is ignored.
void httpClose(http_t *http);

// The deadlines of a connection, in seconds.  Each is a total, however the
// peer spreads its bytes:
//   connect    making the connection: the TCP connect of every address of
//              the host together and, with HTTP_ENCRYPT_REQUIRED, the
//              upgrade to TLS (name resolution itself is not bounded)
//   handshake  one TLS handshake (also bounded by connect while connecting)
//   answer     from the moment a request has been sent until its whole
//              answer has been read; while a request body goes out, each
//              wait for the peer to take more lasts at most this long
// New connections take the library's settings (vornTimeouts: 10, 10 and
// 60 unless changed).  When a deadline passes, the call that waits fails
// with ETIMEDOUT and a sentence saying what did not happen in time.
typedef struct http_timeouts_s {
  double connect;
  double handshake;
  double answer;
} http_timeouts_t;

// Change the deadlines of one connection (values <= 0 keep the current
// ones); they apply from the next connect, request or handshake.
void httpSetTimeouts(http_t *http, const http_timeouts_t *timeouts);
void httpGetTimeouts(const http_t *http, http_timeouts_t *timeouts);
// The connect and answer deadlines of one connection, or (Default) of the
// library's settings that new connections get; values <= 0 keep the
// current ones.
void httpSetTimeout(http_t *http, double connect_seconds, double answer_seconds);
void httpSetDefaultTimeouts(double connect_seconds, double answer_seconds);

// Request fields.
void httpClearFields(http_t *http);
void httpSetField(http_t *http, http_field_t field, const char *value);
// Value of a request field set by httpSetField, or of a response field
// after httpUpdate (response fields win); "" when not present.
const char *httpGetField(http_t *http, http_field_t field);
// Any response header by name (case-insensitive); null when absent.
const char *httpGetHeader(http_t *http, const char *name);
// Sub-field name of a field in the form `Scheme a=b, c="d"`: copies its
// value without quotes into value (valuelen bytes) and returns value, or
// returns null when absent.
char *httpGetSubField(http_t *http, http_field_t field, const char *name,
                      char *value, size_t valuelen);

// Send a request line and the request fields.  The body of a PUT or POST
// follows with httpWrite: chunked when the Transfer-Encoding field is
// "chunked", else as many bytes as Content-Length says.  0 or -1.
int httpGet(http_t *http, const char *resource);
int httpPut(http_t *http, const char *resource);
int httpPost(http_t *http, const char *resource);
int httpOptions(http_t *http, const char *resource);

// Read the response status line and headers; returns the status
// (HTTP_CONTINUE for an interim 100 response: call it again), or HTTP_ERROR.
http_status_t httpUpdate(http_t *http);
// Read up to length bytes of the response body; returns the count, 0 at the
// end of the body, -1 on error or timeout.
ssize_t httpRead(http_t *http, void *buffer, size_t length);
// Write body bytes (one chunk when chunked; length 0 ends a chunked body).
// Returns length or -1.
ssize_t httpWrite(http_t *http, const void *buffer, size_t length);
// 1 when response data can be read without waiting, else 0.
int httpCheck(http_t *http);
// Wait up to msec milliseconds for response data; 1 when some arrived.
int httpWait(http_t *http, int msec);
// Discard the rest of the response body (closing the connection when the body
// has no length).
void httpFlush(http_t *http);

// English reason phrase of a status ("Not Found"), "Unknown" for others.
const char *httpStatus(int status);
// Text of the connection's last error, including TLS and certificate
// errors; owned by the connection.
const char *httpErrorString(http_t *http);

// Split a URI into scheme, user name (with ":password" when present), host,
// port and resource; every buffer has the given size (1024 in this system).
// A bare host name ("server", "server:8631") gives an empty scheme and
// resource "/".  IPv6 literals in brackets give the address without
// brackets.  Without a port the scheme's default is used (ipp and ipps the
// configured IPP port, ippPort(); http 80, https 443, socket 9100, lpd 515),
// else 0.  Percent escapes in
// the user name and resource are kept as written.
void httpSeparate(const char *uri, char *scheme, int schemelen, char *username, int userlen,
                  char *host, int hostlen, int *port, char *resource, int resourcelen);

// Base64 (RFC 4648) of in into out (outlen bytes, always terminated);
// returns out, which is empty when OpenSSL's coder cannot be loaded.
char *httpEncode64(char *out, size_t outlen, const char *in);
// Decode Base64; returns the number of bytes written, or -1 on bad input.
int httpDecode64(unsigned char *out, size_t outlen, const char *in);
// RFC 2617: HA1 = MD5(username:realm:password) as 32 hex digits in md5 (33 bytes).
char *httpMD5(const char *username, const char *realm, const char *password, char md5[33]);
// Response without quality of protection: md5 holds HA1 on entry and gets
// MD5(HA1:nonce:MD5(method:resource)).
char *httpMD5Final(const char *nonce, const char *method, const char *resource, char md5[33]);

#endif
