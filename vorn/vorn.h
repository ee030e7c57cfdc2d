// The print service client library: process-wide settings, IPP requests
// over HTTP with authentication, printing, driver files, option lists and
// the language record.  It never shows a dialog: it asks for passwords
// through the callback the program registers, and keeps the reason of the
// last failure for vornLastError/vornLastErrorString.
#ifndef VORN_VORN_H
#define VORN_VORN_H

#include "vorn/text.h"
#include "vorn/md5.h"
#include "vorn/ipp.h"
#include "vorn/http.h"

#define VORN_VERSION "4.4.1"

// A name/value pair of an option list; both strings are heap copies.
typedef struct vorn_option_s {
  char *name;
  char *value;
} vorn_option_t;


// ---------------------------------------------------------------- settings
// Default server: $VORN_SERVER, else the "ServerName" line of $HOME/.vornrc,
// else of $VORN_SERVERROOT/client.conf (default /etc/vorn), else "localhost".
// A value "host:port" also sets the port.  The result lives until the next
// vornSetServer.
const char *vornServer(void);
// Null restores the default above.
void vornSetServer(const char *server);
// 631 unless set by the server setting, by $IPP_PORT or by ippSetPort.
int ippPort(void);
void ippSetPort(int port);
// The login name of the process unless vornSetUser changed it.
const char *vornUser(void);
void vornSetUser(const char *user);
// "Encryption" line of the same files ("IfRequested", "Never", "Required",
// "Always"), else HTTP_ENCRYPT_IF_REQUESTED.
http_encryption_t vornEncryption(void);
void vornSetEncryption(http_encryption_t e);
// The server root: $VORN_SERVERROOT or /etc/vorn.
const char *vornServerRoot(void);
// Forget every cached setting, so that the next calls read the environment
// and the client files again (for tests and after the files changed).
void vornResetSettings(void);

// Password callback: called with a prompt such as "Password for joe on
// server? ", returns the password or null to give up.  The returned text
// must stay valid until the next call.
typedef const char *(*vorn_password_cb_t)(const char *prompt);
void vornSetPasswordCB(vorn_password_cb_t cb);
// Ask through the callback; null when there is none or the user gave up.
const char *vornGetPassword(const char *prompt);
// Forget the credentials remembered for the servers of this process (they
// are only ever kept in memory).
void vornClearCredentials(void);

// ----------------------------------------------------------------- errors
// Status of the last request: the IPP status of the response, or the
// library's own reading of a failure (IPP_SERVICE_UNAVAILABLE for network
// failures, IPP_NOT_AUTHENTICATED when no password was given,
// IPP_INTERNAL_ERROR for a malformed answer, and so on).
ipp_status_t vornLastError(void);
// A sentence saying why the last request failed, for the user; "" after
// success.
const char *vornLastErrorString(void);
// Set both (the library's functions do this; exposed for callers that
// report their own failures the same way).
void vornSetError(ipp_status_t status, const char *fmt, ...)
    __attribute__((format(printf, 2, 3)));

// --------------------------------------------------------------- requests
// Post request (and, when filename is not null, that file after it) to
// resource over http.  Answers 401 through the password callback (Basic,
// Digest, or the local certificate on this machine), upgrades to TLS on
// 426, reconnects once when a kept-alive connection was closed.  Always
// deletes request.  Returns the response (caller deletes it) or null; the
// response's status_code or vornLastError tells success (< 0x0003) from
// failure.
ipp_str *vornDoFileRequest(http_t *http, ipp_str *request, const char *resource,
                           const char *filename);
ipp_str *vornDoRequest(http_t *http, ipp_str *request, const char *resource);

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
// Print one file to printer on the default server (vornServer, ippPort)
// with Print-Job; options become job-template attributes.  Returns the job
// id or 0 (see vornLastError).
int vornPrintFile(const char *printer, const char *filename, const char *title,
                  int num_options, const vorn_option_t *options);
// Several files in one job with Create-Job and Send-Document.
int vornPrintFiles(const char *printer, int num_files, const char *const *files,
                   const char *title, int num_options, const vorn_option_t *options);
// Fetch "/printers/NAME.ppd" from the default server into a new temporary
// file; returns its name (in a static buffer, valid until the next call; the
// caller removes the file) or null.
const char *vornGetPPD(const char *name);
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
