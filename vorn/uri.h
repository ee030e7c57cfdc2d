// URIs (RFC 3986): one record for a URI, parsed once and formatted by one
// function, the builders of the URIs of printers, classes and jobs, the
// rule that names this machine "localhost", and the one percent-encoder,
// which decides with its own character classes (never the locale's).
// Also the quoting of words in the command strings of programs such as
// the SAMBA clients.
//
// Every function here is pure (no settings, no locale, no network but the
// machine's own name for vornURILocalHost) and safe on any thread.  Texts
// that do not fit their buffer are refused, never cut.
#ifndef VORN_URI_H
#define VORN_URI_H

#include <stddef.h>

#include "vorn/http.h"

// Bounds, with the NUL.  A URI of more than VORN_URI_MAX - 1 bytes is
// refused; every part of a record has room for any part of such a URI
// (no part is longer than the URI it came from), and so has a name: a
// printer's or class's name is at most VORN_NAME_MAX - 1 bytes wherever
// this system keeps one.
enum {
  VORN_URI_MAX = HTTP_MAX_URI,
  VORN_NAME_MAX = VORN_URI_MAX,
  VORN_URI_SCHEME_MAX = 32
};

// The IANA port of ipp and ipps (RFC 8010): a URI of these schemes
// without a port means this one.
enum { VORN_IPP_PORT = 631 };

// What the resource of an ipp, ipps, http or https URI names on a print
// server.
typedef enum vorn_uri_kind_e : int {
  VORN_URI_OTHER,    // anything else (and every URI of another scheme)
  VORN_URI_PRINTER,  // "/printers/NAME"; "/printers/" (all printers): name ""
  VORN_URI_CLASS,    // "/classes/NAME"; "/classes/": name ""
  VORN_URI_JOB       // "/jobs/ID"; "/jobs/" (all jobs): job_id 0
} vorn_uri_kind_t;

// A URI split into its parts.  Parts that carry names (user, host, name)
// are percent-decoded; resource is kept as written, since it goes on the
// request line as it is.
typedef struct vorn_uri_s {
  char scheme[VORN_URI_SCHEME_MAX];  // lower case ("ipp")
  int authority;                     // 1 when "//" follows the scheme (the parts
                                     // up to port are then those of the authority)
  char user[VORN_URI_MAX];           // userinfo ("joe", "joe:secret"), "" for none
  char host[VORN_URI_MAX];           // "server", "::1" (an IPv6 literal without its
                                     // brackets, a zone after "%"), "" for none
  int port;                          // 0: none written, the scheme's default
  char resource[VORN_URI_MAX];       // path and "?query" ("/printers/a%20b"); "/" at
                                     // least when the URI has an authority
  char fragment[VORN_URI_MAX];       // after "#", as written; "" for none
  vorn_uri_kind_t kind;
  char name[VORN_NAME_MAX];          // printer or class name, decoded
  int job_id;                        // of a job URI
} vorn_uri_t;

// Why a text is not a URI (vornURIParse) or a URI cannot be written.
typedef enum vorn_uri_status_e : int {
  VORN_URI_OK = 0,
  VORN_URI_TOO_LONG,       // more than VORN_URI_MAX - 1 bytes
  VORN_URI_BAD_SCHEME,     // no scheme, or one of other characters than RFC 3986's
  VORN_URI_BAD_CHARACTER,  // a byte no URI holds there (a blank, a control, non-ASCII)
  VORN_URI_BAD_ESCAPE,     // "%" without two hex digits, or an escaped NUL in a name
  VORN_URI_BAD_HOST,       // a host that is no name and no IP literal
  VORN_URI_BAD_PORT        // a port that is not a number from 1 to 65535
} vorn_uri_status_t;

// A sentence for the user saying why a text is no URI ("" for VORN_URI_OK).
const char *vornURIStatusString(vorn_uri_status_t status);

// Parse text (RFC 3986: "scheme:[//[user@]host[:port]]path[?query][#fragment]")
// into uri.  IPv6 literals come in brackets (a zone as "%25" after the
// address, RFC 6874); user, host and a printer's or class's name are
// percent-decoded.  Returns VORN_URI_OK, or why text is not a URI (uri is
// then emptied).  Nothing is cut: a text too long for the record is
// refused.
vorn_uri_status_t vornURIParse(const char *text, vorn_uri_t *uri);

// Flags of vornURIFormat.
enum {
  VORN_URI_EVERY_PORT = 1  // write every port but 0, also the scheme's default
};

// Write uri into buf (buflen bytes): the user escaped, the host escaped and
// in brackets when it is an IPv6 literal, the port when it is not 0 and
// (without VORN_URI_EVERY_PORT) not the scheme's default, then resource and
// fragment as they are.  Returns the length, or -1 when it does not fit
// (buf is then "").
int vornURIFormat(const vorn_uri_t *uri, char *buf, size_t buflen, int flags = 0);

// The port a URI of scheme means without one: 631 for ipp and ipps, 80
// for http, 443 for https, 9100 for socket, 515 for lpd; 0 for others.
int vornURIDefaultPort(const char *scheme);

// Compare two records as URIs: scheme and host without regard to case, a
// port left out equal to the scheme's default, resources equal when they
// differ only in the case of their escapes' digits or in escaped
// unreserved characters (RFC 3986 6.2.2); user and fragment exactly.
// Returns 0 when they are the same URI, else < 0 or > 0 for an order.
int vornURICompare(const vorn_uri_t *a, const vorn_uri_t *b);

// The record of a printer or class (kind VORN_URI_PRINTER or
// VORN_URI_CLASS; name "" for all of them) or of a job (VORN_URI_JOB; name
// its id in digits, "" for all jobs) on host:port, scheme ipp; a port of 0
// or 631 is left out when it is formatted.  Returns VORN_URI_OK;
// VORN_URI_BAD_HOST for an empty host or one with blanks or "/?#@[]";
// VORN_URI_BAD_PORT; VORN_URI_BAD_CHARACTER for another kind or a job
// "name" that is no id; VORN_URI_TOO_LONG.
vorn_uri_status_t vornURISetDest(vorn_uri_t *uri, const char *host, int port, vorn_uri_kind_t kind,
                                 const char *name);
// The same as a text, "ipp://HOST[:PORT]/printers/NAME" with the name
// escaped, into buf; returns its length, or -1 (buf "") when it cannot be
// made or does not fit.
int vornURIPrinter(char *buf, size_t buflen, const char *host, int port, vorn_uri_kind_t kind,
                   const char *name);
// The resource of such a URI, "/printers/NAME" or "/classes/NAME" (the
// name escaped), into buf; its length, or -1 (buf "") when it does not fit.
int vornURIResource(char *buf, size_t buflen, vorn_uri_kind_t kind, const char *name);

// The host a request goes to for host: "localhost" when host is this
// machine's own name (ignoring case), else host, into buf.  Returns buf,
// or null (buf "") when it does not fit.
char *vornURILocalHost(const char *host, char *buf, size_t buflen);

// ------------------------------------------------------------ the escaper
// The character classes of RFC 3986 that a part of a URI may hold
// unescaped (letters and digits are ASCII's, whatever the locale says).
typedef enum vorn_uri_class_e : int {
  VORN_URI_UNRESERVED,  // ALPHA DIGIT "-" "." "_" "~"
  VORN_URI_REG_NAME,    // unreserved, sub-delims ("!$&'()*+,;=")
  VORN_URI_USERINFO,    // unreserved, sub-delims, ":"
  VORN_URI_SEGMENT,     // pchar: unreserved, sub-delims, ":" "@" (a name in a path)
  VORN_URI_PATH,        // pchar and "/"
  VORN_URI_QUERY        // pchar, "/" and "?" (also the fragment's)
} vorn_uri_class_t;

// 1 when byte c stands unescaped in a part of class cls, else 0.
int vornURIAllowed(int c, vorn_uri_class_t cls);
// The len bytes at text (NUL bytes too) into buf with every byte outside
// cls written as "%XX" (upper-case digits).  Returns the length, or -1
// when it does not fit (buf is then "").
int vornURIEscape(char *buf, size_t buflen, const char *text, size_t len, vorn_uri_class_t cls);
// Undo the "%XX" escapes of the len bytes at text into buf.  Returns the
// length, or -1 (buf "") for "%" without two hex digits, an escaped NUL,
// or a result that does not fit.
int vornURIUnescape(char *buf, size_t buflen, const char *text, size_t len);

// ------------------------------------------------------- command strings
// Some programs take a string of commands (the SAMBA clients' "-c"): they
// split it into commands at every ";", quoted or not, and a command into
// words at blanks, a pair of double quotes grouping blanks into one word;
// nothing escapes a quote or a ";".  Such a string cannot carry ";", a
// double quote, a control character or DEL in any word.

// The first byte of word that a command string cannot carry, or that is in
// syntax (what the command itself reads inside its words, such as ":" of
// a driver registration or "/" of a folder); 0 when it can carry word.
int vornCommandRefused(const char *word, const char *syntax);
// Append word to the command string in buf (buflen bytes, NUL-terminated):
// in double quotes when quote is 1, when it is empty or holds a blank, else
// as it is.  Returns 0; the refused byte (vornCommandRefused), buf
// unchanged; or -1 when the result does not fit, buf unchanged.
int vornCommandAppend(char *buf, size_t buflen, const char *word, int quote, const char *syntax);

#endif
