// The print service client library: process-wide settings, IPP requests
// over HTTP with authentication, file transfers, printing, driver files,
// option lists and the language record.  It never shows a dialog: it asks
// for passwords through the callback the program registers, and keeps the
// reason of the last failure for vornLastError/vornLastErrorString.
//
// Servers.  Every call that talks to a server names it: through the
// connection it is given (http_t carries host, port and encryption), or
// by host, port and encryption (vornPrintFile, vornPrintFiles,
// vornGetPPD), or by a URI and encryption (vornGetPrinterAttributes).  The
// process-wide settings below (vornServer, ippPort, vornEncryption) are
// only the defaults the environment, the client files and the command line
// give, which a program reads to choose its server; the library itself
// reads them for nothing but what an ipp URI without a port means
// (httpSeparate) and the deadlines new connections get.
//
// Threads.  A request (connect, vornDoRequest, vornGetFile, vornPutFile,
// vornPrintFile, vornGetPPD ...) may run on a worker thread while the
// program's main thread runs its event loop, each on its own http_t:
// - Every setting may be read and set from any thread: they are guarded
//   by one lock, and the texts vornServer and vornUser return are never
//   changed or freed (a later setting returns another text), so they may
//   be kept and read after the call.  A program sets the defaults at
//   start-up; the user name may change later (a login the user typed),
//   and a request reads it when it builds a message or a login.
// - vornLastError and vornLastErrorString are kept per thread: read them on
//   the thread that made the request and hand the text on with its result.
// - The remembered credentials and the known_certs store are shared and
//   guarded; a connection (http_t) belongs to one thread at a time.
// - The password callback is called on the thread that runs the request,
//   with the host and port that ask; while that thread waits for its
//   answer, the main thread may change the user name (vornSetUser), which
//   the request reads again afterwards.
// - vornCancel may be called from any thread to end a request at once.
#ifndef VORN_VORN_H
#define VORN_VORN_H

#include "vorn/text.h"
#include "vorn/md5.h"
#include "vorn/ipp.h"
#include "vorn/http.h"
#include "vorn/uri.h"

#define VORN_VERSION "4.4.1"

// A name/value pair of an option list; both strings are heap copies.
typedef struct vorn_option_s {
  char *name;
  char *value;
} vorn_option_t;


// ---------------------------------------------------------------- settings
// Default server: $VORN_SERVER, else the "ServerName" line of $HOME/.vornrc,
// else of $VORN_SERVERROOT/client.conf (default /etc/vorn), else "localhost".
// A value "host:port" also sets the port.  The text returned is owned by
// the library and never changes (vornSetServer makes another one).
const char *vornServer(void);
// Null restores the default above.
void vornSetServer(const char *server);
// 631 unless set by the server setting, by $IPP_PORT or by ippSetPort.
int ippPort(void);
void ippSetPort(int port);
// The login name of the process unless vornSetUser changed it (at most
// 255 bytes); owned by the library, never changed, as vornServer's.
const char *vornUser(void);
void vornSetUser(const char *user);
// The user requests to one server (host as its connections name it, any
// case, and port) go as: the name vornSetUserFor gave that server, else
// vornUser().  Every request builds its "requesting-user-name" and finds
// its remembered credentials with it, so a login typed for one server
// never makes another server's requests go as that user.  The text is
// held as vornUser's is.
const char *vornUserFor(const char *host, int port);
// Set it (null: back to vornUser() for that server).
void vornSetUserFor(const char *host, int port, const char *user);
// "Encryption" line of the same files ("IfRequested", "Never", "Required",
// "Always"), else HTTP_ENCRYPT_IF_REQUESTED.
http_encryption_t vornEncryption(void);
void vornSetEncryption(http_encryption_t e);
// The server root: $VORN_SERVERROOT or /etc/vorn (a per-thread buffer).
const char *vornServerRoot(void);
// The deadlines new connections get (see http_timeouts_t in http.h):
// vornSetTimeouts, else the keywords "ConnectTimeout", "HandshakeTimeout"
// and "AnswerTimeout" (seconds) of $HOME/.vornrc, else of client.conf,
// else 10, 10 and 60 seconds.
void vornTimeouts(http_timeouts_t *timeouts);
// Set them (values <= 0 keep the current ones, at most a day each); null
// goes back to the client files and the defaults.
void vornSetTimeouts(const http_timeouts_t *timeouts);
// Forget every cached setting, so that the next calls read the environment
// and the client files again (for tests and after the files changed).
void vornResetSettings(void);

// Password callback: called with a prompt such as "Password for joe on
// server? " and the host and port of the connection that asks (its
// http_t hostname and port), returns the password or null to give up.  The
// returned text must stay valid until the next call.  It runs on the
// thread of the request (a worker thread must ask the main thread and wait
// for the answer); when the request was cancelled meanwhile, the answer is
// not used.
typedef const char *(*vorn_password_cb_t)(const char *prompt, const char *host, int port);
void vornSetPasswordCB(vorn_password_cb_t cb);
// Ask through the callback for host and port; null when there is none or
// the user gave up.
const char *vornGetPassword(const char *prompt, const char *host, int port);
// Forget the credentials remembered for the servers of this process (they
// are only ever kept in memory).  Credentials are remembered per server,
// port, encryption, realm and user; they go ahead of a challenge only to
// the same server, port and encryption, and a password given over an
// encrypted connection is never sent over a plain one.
void vornClearCredentials(void);
// Forget those of one server (its host name as the connections have it,
// without regard to case; every port and encryption); null is ignored.
void vornForgetCredentials(const char *host);
// Forget those of one server and port (every encryption, realm and user),
// as a new login for that server does; null is ignored.
void vornForgetServerCredentials(const char *host, int port);

// ----------------------------------------------------------------- cancel
// A cancel token ends the requests of the thread it is installed on at once
// (every wait for the network watches it): the request fails with
// VORN_CANCELLED (HTTP_ERROR and errno ECANCELED for the http functions)
// and a sentence "The request to HOST was cancelled."  Name resolution
// inside a connect is the one wait it cannot cut short; a request
// cancelled during it ends when the lookup returns, before it connects.
typedef struct vorn_cancel_s vorn_cancel_t;
// A new token, not cancelled; null when the system has no descriptor left.
vorn_cancel_t *vornCancelNew(void);
// Free a token no thread has installed any more; null is ignored.
void vornCancelFree(vorn_cancel_t *cancel);
// Cancel: from any thread; it stays cancelled until vornCancelReset.
void vornCancel(vorn_cancel_t *cancel);
// 1 once cancelled, else 0.
int vornCancelled(const vorn_cancel_t *cancel);
// Make the token usable for the next request (not while one uses it).
void vornCancelReset(vorn_cancel_t *cancel);
// Install the token for the requests of the calling thread (null: none);
// returns the one installed before.  The caller keeps the token.
vorn_cancel_t *vornSetCancel(vorn_cancel_t *cancel);
// What the request on the token's thread waits for (the latest wait; NONE
// before the first and after vornCancelReset), readable from any thread,
// for a status line such as "Waiting for HOST...".
typedef enum vorn_wait_e : int {
  VORN_WAIT_NONE,
  VORN_WAIT_CONNECT,    // for the connection to be made
  VORN_WAIT_HANDSHAKE,  // for the TLS handshake
  VORN_WAIT_SEND,       // for the server to take the request
  VORN_WAIT_ANSWER,     // for the answer or the rest of it
  VORN_WAIT_PASSWORD    // for the password callback
} vorn_wait_t;
vorn_wait_t vornCancelWaiting(const vorn_cancel_t *cancel);

// ----------------------------------------------------------------- errors
// Status of this thread's last request: the IPP status of the response, or
// the library's own reading of a failure (IPP_SERVICE_UNAVAILABLE for
// network failures and passed deadlines, IPP_NOT_AUTHENTICATED when no
// password was given, IPP_INTERNAL_ERROR for a malformed answer,
// VORN_CANCELLED after vornCancel, and so on).
ipp_status_t vornLastError(void);
// A sentence saying why this thread's last request failed, for the user;
// "" after success.  Valid until the thread's next request.
const char *vornLastErrorString(void);
// Set both (the library's functions do this; exposed for callers that
// report their own failures the same way).
void vornSetError(ipp_status_t status, const char *fmt, ...)
    __attribute__((format(printf, 2, 3)));

// The library's sentences for the user are written in English; a program
// that shows them in another language gives the library its translation
// function (text in, translation or text out; it must not block and may
// be called from any thread).  Null, the default, keeps the English.
typedef const char *(*vorn_translator_t)(const char *text);
void vornSetTranslator(vorn_translator_t fn);
// text through the translation function.  The library marks every
// sentence and format it shows the user with VORN_TEXT, so that the texts
// can be extracted for a catalog (xgettext --keyword=VORN_TEXT); the
// formats of a translation must match the English ones.
const char *vornText(const char *text) __attribute__((format_arg(1)));
#define VORN_TEXT(s) vornText(s)

// --------------------------------------------------------------- requests
// Post request (and, when filename is not null, that file after it) to
// resource over http.  Answers 401 through the password callback (Basic,
// Digest, or the local certificate on this machine), upgrades to TLS on
// 426, reconnects once when a kept-alive connection was closed.  Always
// deletes request.  Returns the response (caller deletes it) or null; the
// response's status_code or vornLastError tells success (ippSucceeded) from
// failure.
ipp_str *vornDoFileRequest(http_t *http, ipp_str *request, const char *resource,
                           const char *filename);
ipp_str *vornDoRequest(http_t *http, ipp_str *request, const char *resource);
// vornDoFileRequest whose answer's groups of sink->group go to sink as they
// are decoded instead of into the response (see ippDecoderSetGroupSink);
// null sink: vornDoFileRequest.
ipp_str *vornDoSinkRequest(http_t *http, ipp_str *request, const char *resource,
                           const char *filename, const ipp_group_sink_t *sink);

// Ask the IPP printer at uri ("ipp://host[:port]/resource", or ipps for
// TLS from the first byte; an ipp URI takes encryption, with ALWAYS read
// as REQUIRED: an ipp URI speaks plain first, then upgrades) for its
// description: Get-Printer-Attributes with requested-attributes "all" and
// "media-col-database", through vornDoRequest (its password callback, TLS
// upgrade and deadlines).  Returns the successful response (the caller
// deletes it; ppdFromIPP makes a driver file of it) or null with
// vornLastError set: IPP_URI_SCHEME for a URI that is not ipp or ipps,
// the printer's own status when it refused, the connection's failure
// otherwise.
ipp_str *vornGetPrinterAttributes(const char *uri,
                                  http_encryption_t encryption = HTTP_ENCRYPT_IF_REQUESTED);

// Download resource (GET) over http into fd, which the caller opened for
// writing (the body is written at its current offset; nothing is written
// unless the server answers 200).  Upload the file filename to resource
// (PUT, chunked, with Expect: 100-continue; an answer that comes while the
// file goes out ends the upload at once; an empty file sends only the last
// chunk).  Both go through the same exchange as vornDoFileRequest and
// share its remembered credentials (a download's credentials go with the
// next upload and the other way round): 401 is answered with the local
// certificate on this machine, Basic (the user is asked at every refusal)
// or Digest (a held password answers up to two challenges in a row, each
// with its own nonce, before the user is asked again); 426 upgrades to TLS;
// at most 16 requests go out.  The connection stays open (the caller closes
// it).
// A download's body longer than max bytes (0: no bound) is refused:
// HTTP_ERROR with VORN_TOO_LARGE, and at most max bytes went into fd.
// Results: vornGetFile gives HTTP_OK once the whole body is in fd;
// vornPutFile gives the server's success status (HTTP_CREATED, or another
// 2xx); otherwise the server's final status (HTTP_UNAUTHORIZED when no
// password was given or the server kept refusing it), or HTTP_ERROR when
// no answer came (a failed connection, a passed deadline, VORN_CANCELLED,
// a local file that cannot be opened, read or written, in which case a
// download may have left part of the body in fd).  vornLastError and
// vornLastErrorString say why (IPP_OK and "" after success).
http_status_t vornGetFile(http_t *http, const char *resource, int fd, long long max = 0);
http_status_t vornPutFile(http_t *http, const char *resource, const char *filename);

// ----------------------------------------------------------------- files
// Create a temporary file (mode 0600) in $TMPDIR or /tmp; its name goes into
// filename (len bytes).  Returns the open descriptor or -1.
int vornTempFile(char *filename, int len);
// Replace the file at path with len bytes of data, whole: they are written
// to a temporary file beside it, synced and renamed over it, so that a
// reader sees the old or the new file and never a part.  An existing
// file keeps its mode, owner and group (mode is used for a new one); a
// symbolic link is followed and its target replaced.  Returns 0, or -1 with
// errno (the old file is then untouched).
int vornReplaceFile(const char *path, const void *data, size_t len, mode_t mode);
// Print one file to printer on the server host:port (a connection with
// encryption, made once the file was found readable, closed at the end)
// with Print-Job; the printer's URI is "ipp://host:port/printers/NAME".
// Options become job-template attributes.  Returns the job id or 0 (see
// vornLastError).
int vornPrintFile(const char *host, int port, http_encryption_t encryption, const char *printer,
                  const char *filename, const char *title, int num_options,
                  const vorn_option_t *options);
// Several files in one job with Create-Job and Send-Document, over one
// connection to host:port.
int vornPrintFiles(const char *host, int port, http_encryption_t encryption, const char *printer,
                   int num_files, const char *const *files, const char *title, int num_options,
                   const vorn_option_t *options);
// Fetch "/printers/NAME.ppd" from the server host:port (a connection with
// encryption) into a new temporary file; returns its name (in a buffer of
// the calling thread, valid until its next call; the caller removes the
// file) or null.
const char *vornGetPPD(const char *host, int port, http_encryption_t encryption, const char *name);
// Path of the local certificate a server on this machine accepts
// ("%s/certs/%d" with the server root and this process id, else
// "%s/certs/0"), read into cert (certlen bytes, line end removed); 1 when
// one was read.
int vornLocalCertificate(char *cert, size_t certlen);

// --------------------------------------------------------------- options
// Parse "name=value name2="quoted value" flag" into the list (names compare
// without regard to case; a name already present gets the new value; a word
// without "=" is a name with an empty value).  Returns the new count.
int vornParseOptions(const char *arg, int num_options, vorn_option_t **options);
// Add or replace one option; returns the new count (unchanged when memory
// runs out or an argument is null).
int vornAddOption(const char *name, const char *value, int num_options, vorn_option_t **options);
// Value of the option called name (case-insensitive), or null.
const char *vornGetOption(const char *name, int num_options, const vorn_option_t *options);
// Release the list; nothing happens for 0 or null.
void vornFreeOptions(int num_options, vorn_option_t *options);
// Turn options into job-template attributes of request (in the job group;
// a few such as job-name go to the operation group), with fitting value tags.
void vornEncodeOptions(ipp_str *request, int num_options, const vorn_option_t *options);

// ---------------------------------------------------------------- language
// Numbered texts of the language record.
enum {
  VORN_MSG_GENERAL = 20,
  VORN_MSG_ACCEPTING = 60,
  VORN_MSG_NOT_ACCEPTING = 61,
  VORN_MSG_IDLE = 78,
  VORN_MSG_PROCESSING = 79,
  VORN_MSG_STOPPED = 80,
  VORN_MSG_PENDING = 97
};

typedef struct vorn_lang_s {
  char language[16];   // natural language for IPP: "en", "de", "fr-ca"
  char encoding[16];   // "utf-8"
  int table;           // which built-in text table serves it
  int refs;
} vorn_lang_t;

// The record for a locale name such as "de_DE.UTF-8" (null, "", "C" and
// "POSIX" give English).  Owned by the library; release with vornLangFree.
vorn_lang_t *vornLangGet(const char *locale);
// The record for $LANG.
vorn_lang_t *vornLangDefault(void);
// Charset name for "attributes-charset".
const char *vornLangEncoding(const vorn_lang_t *lang);
// Text number msg (the VORN_MSG_ numbers, or an HTTP status code for its
// reason phrase) in the record's language; "" when unknown.
const char *vornLangString(const vorn_lang_t *lang, int msg);
void vornLangFree(vorn_lang_t *lang);

#endif
