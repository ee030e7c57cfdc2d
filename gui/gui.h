// Shared services of the printer manager's windows: localised texts, the
// message boxes, preferences, server requests and passwords, destinations
// and option files, printing, help, icons and files.
#ifndef CALVERO_GUI_H
#define CALVERO_GUI_H

#include <stdint.h>
#include <stdio.h>
#include <time.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "vorn/vorn.h"

class Fl_Widget;
class Fl_Window;
class Fl_File_Icon;

// ------------------------------------------------------------ gui-i18n
// The translation of s in the user's language (the catalog is loaded on the
// first call), or s itself; null for null.  Owned by the catalog.
const char *guiString(const char *s);
// "%s - Calvero v4.4.1" with s, newly allocated (the caller owns it).
char *guiTitle(const char *s);
// printf into a string of any length ("" when fmt cannot be written).
std::string guiFormat(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// The catalog code a LANG value selects ("de_DE.UTF-8" -> "de_DE"); 0 when
// the value asks for no catalog (null, "C", "POSIX").
int guiCatalogCode(const char *lang, char *code, size_t codelen);
// The catalog file to load for a LANG value below localedir (the regional
// one when present, else the language's); 0 when none is wanted.
int guiCatalogPath(const char *localedir, const char *lang, char *path, size_t pathlen);
// The program's locale: the C library's messages (strerror, the resolver)
// and character classes follow the environment (LC_ALL, LC_MESSAGES,
// LC_CTYPE, LANG), numbers never do (LC_NUMERIC stays "C", so that no
// decimal comma reaches a file or a request); the client library's
// sentences go through the catalog.  Called once at the start.
void guiSetLocale(void);
// Forget the loaded catalog so that the next guiString loads it again (tests).
void guiResetStrings(void);

// ------------------------------------------------------------- gui-msg
// Every alert, question and message of the program goes through these, so
// that tests can read and answer them.  The format is printf's; callers
// pass texts that went through guiString.
void guiAlert(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void guiMessage(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// A yes/no question; 1 for yes.
int guiAsk(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// A yes/no question whose default answer is No (Enter and Escape say No),
// for a step that loses or risks something; 1 for yes.
int guiAskNo(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// An alert with one more way out: the text, a Close button (the default,
// also Escape and the close box) and a button labelled offer (a text from
// guiString, "Log in as another user..."); 1 when the user pressed offer,
// 0 for Close.  Modal to the window the user worked in last, above it.
int guiAlertOffer(const char *offer, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

typedef enum { GUI_ALERT, GUI_MESSAGE, GUI_ASK, GUI_ASK_NO, GUI_ALERT_OFFER } gui_box_t;
// A hook that replaces the boxes: it gets the kind and the formatted text
// and returns the answer of a question.  Null restores the real boxes.
typedef int (*gui_box_hook_t)(gui_box_t kind, const char *text, void *data);
void guiSetBoxHook(gui_box_hook_t hook, void *data);

// Marks a text for the catalog where guiString cannot be called (a table
// built before any catalog is loaded); pass it through guiString to show it.
#define GUI_TEXT(s) (s)

// ----------------------------------------------------------- gui-status
// What a request was about, so that a status can be told in words: the
// kind and its name (printer, class, job "Plotter-12", the printer whose
// driver file was asked for, a file of the server), and the request's
// operation (0 when unknown).
typedef enum {
  GUI_TARGET_SERVER,
  GUI_TARGET_PRINTER,
  GUI_TARGET_CLASS,
  GUI_TARGET_JOB,
  GUI_TARGET_DRIVER,
  GUI_TARGET_FILE
} gui_target_kind_t;
typedef struct gui_target_s {
  gui_target_kind_t kind;
  char name[256];          // "" when the kind alone is known
  int op;
} gui_target_t;
// A target of kind and name (null for none).
gui_target_t guiTarget(gui_target_kind_t kind, const char *name, int op = 0);
// The target a URI or resource names: "/printers/NAME" a printer,
// "/classes/NAME" a class, "/jobs/ID" a job, anything else the server.
gui_target_t guiTargetOfURI(const char *uri, int op = 0);
// The target of a request, from its "job-uri", or "job-id" with
// "printer-uri", or "printer-uri" alone, and its operation.
gui_target_t guiRequestTarget(const ipp_str *request);
// A sentence in the user's language saying what a status answered for
// target means ("There is no printer "NoSuch" on this server."); a
// sentence by class (client error, server error, unknown) for any other
// code.
std::string guiStatusSentence(ipp_status_t status, const gui_target_t &target);
// The same for an HTTP status of a file transfer; "" for -1 (no answer:
// the library's reason says why) and for success.
std::string guiHttpSentence(int status, const gui_target_t &target);
// text, a blank line and the sentence of status: the body of an alert.
std::string guiStatusMessage(const char *text, ipp_status_t status, const gui_target_t &target);

// ----------------------------------------------------------- gui-prefs
// Label bits of LabelPrinters and LabelJobs.
enum {
  PREFS_LABEL_ICON = 1,
  PREFS_LABEL_NAME = 2,
  PREFS_LABEL_MAKE = 4,        // printers: make and model; jobs: owner
  PREFS_LABEL_LOCATION = 8,    // printers: location; jobs: every other attribute
  PREFS_LABEL_STATE = 16,
  PREFS_LABEL_INFO = 32        // printers only: description
};

// The user's preferences (one heap record; see guiPrefsLoad).
typedef struct prefs_s {
  int interval;            // seconds between refreshes, 0 for none
  int show_toolbar;
  int show_location;
  int modern_skin;         // the "plastic" scheme instead of "none"
  int num_uris;            // known servers: "scheme://host[:port]"
  char **uris;
  int show_printers;       // 0 all, 1 local only, 2 filtered
  int show_jobs;           // 0 all, 1 only the user's own
  int label_printers;      // PREFS_LABEL_ bits
  int label_jobs;
  int type;                // printer-type bits listed printers must have
  int type_mask;           // which printer-type bits are compared
  char location[128];      // location filter (FLTK file-name pattern)
  char description[128];   // description filter
  int sort_by;             // the order of the main window's lines (GUI_SORT_*, "SortBy")
  int window_x, window_y;  // the main window's place when the program was last left
  int window_w, window_h;  // and its size, 0 when none is remembered
} prefs_t;

// A new record with the defaults, then the user's (or system) file read
// over it; null only when memory runs out.  Free it with guiPrefsFree.
prefs_t *guiPrefsLoad(void);
// Write the record to the preferences file, replacing it whole under its
// lock: each setting's line as the record has it, except a setting this
// record left alone since guiPrefsLoad read it (or it was last saved) that
// another program saved meanwhile, which keeps the other's line.  Nothing
// is written (or reported) when the file cannot be created.
void guiPrefsSave(prefs_t *prefs);
void guiPrefsFree(prefs_t *prefs);
// Add a server to the known servers, reduced as the location bar writes
// it ("ipp://[user@]host[:port]": any scheme, the path and the configured
// IPP port go); an entry already there (any case) moves to the front
// instead, and a text without a host adds nothing.
void guiPrefsAddURI(prefs_t *prefs, const char *uri);
// The file guiPrefsSave writes (and guiPrefsLoad reads first) into path.
void guiPrefsPath(char *path, size_t pathlen);

// ------------------------------------------------ gui-request, gui-password
// The language record of the process (from LANG), made on first use and
// owned here.
vorn_lang_t *guiLanguage(void);
// A new request for op with request id 1 and "attributes-charset" and
// "attributes-natural-language" from guiLanguage; the caller owns it.
ipp_str *guiNewRequest(ipp_op_t op);
// The request that lists a location of host:port: VORN-Get-Printers for
// "/printers/", VORN-Get-Classes for "/classes/", Get-Jobs for any other
// resource, with the attributes and filters of prefs.  Its operation goes
// into *op when op is not null; the caller owns the request.
ipp_str *guiListingRequest(const char *host, int port, const char *resource,
                           const prefs_t *prefs, int *op);
// The value tag of an attribute as a number.  A server may send tags
// (0x80 and up) that ipp_tag_t cannot hold, so the field is read as the
// bytes it is, never as an enumeration value.
int guiValueTag(const ipp_attribute_t *attr);
// ------------------------------------------------ reading answers
// One printer or class group of a response.  Each attribute is taken only
// in its proper syntax (a name as name or nameWithLanguage, a text as text
// or textWithLanguage, a URI as uri, numbers as enum, integer or boolean);
// strings point into the response and live as long as it.
typedef struct gui_printer_s {
  const char *name;          // printer-name
  const char *uri;           // printer-uri-supported (first value)
  const char *location;      // printer-location
  const char *info;          // printer-info
  const char *make_model;    // printer-make-and-model
  const char *message;       // printer-state-message
  const char *device_uri;    // device-uri
  int state;                 // printer-state, 3 (idle) when absent
  int accepting;             // printer-is-accepting-jobs, 1 when absent
  int type;                  // printer-type bits, -1 when absent
  // Attributes whose values the caller reads (only when their first value
  // is a string), else null.
  ipp_attribute_t *job_sheets_default, *job_sheets_supported;
  ipp_attribute_t *hold_until_default, *hold_until_supported;   // job-hold-until-*
  ipp_attribute_t *allowed, *denied;   // requesting-user-name-allowed, -denied
  ipp_attribute_t *members;            // member-names
  ipp_attribute_t *first, *end;        // the group: from first up to (without) end
} gui_printer_t;

// One job group of a response, taken as above.
typedef struct gui_job_s {
  const char *name;          // job-name, "Untitled" when absent
  const char *uri;           // job-uri
  const char *printer_uri;   // job-printer-uri
  const char *user;          // job-originating-user-name, "Unknown" when absent
  const char *format;        // document-format, "application/octet-stream" when absent
  int id;                    // job-id, 0 when absent
  int state;                 // job-state, 3 (pending) when absent
  int k_octets;              // job-k-octets, 0 when absent
  // When it was submitted: time-at-creation on the clock of
  // job-printer-up-time (both GUI_JOB_UNKNOWN when absent or no-value),
  // and date-time-at-creation (null when absent).
  int time_at_creation, up_time;
  const unsigned char *date_at_creation;
  int impressions;           // job-impressions, -1 when absent
  int media_sheets;          // job-media-sheets, -1 when absent
  ipp_attribute_t *first, *end;
} gui_job_t;
// A job time the answer did not give.
enum { GUI_JOB_UNKNOWN = -2147483647 - 1 };
// When a job read into j was submitted, for an answer that came at now
// (the local clock): from the printer's up-time clock when the answer gave
// both its values, else from the dateTime; 0 when neither says.
time_t guiJobCreated(const gui_job_t *j, time_t now);

// The first attribute of the next group of kind group (IPP_TAG_PRINTER or
// IPP_TAG_JOB) at or after attr, with the attribute after that group's last
// one in *end (null at the end of the message); null when none follows.
// A listing walks a response with it:
//   for (a = guiNextGroup(response->attrs, IPP_TAG_PRINTER, &end); a;
//        a = guiNextGroup(end, IPP_TAG_PRINTER, &end))
ipp_attribute_t *guiNextGroup(ipp_attribute_t *attr, int group, ipp_attribute_t **end);
// Where the attribute names of one message went the last time, so that a
// listing's thousands of groups are read without looking each name up
// again (the decoder shares one copy of a name among the groups of a
// message).  Zero it before the first group of each message; one cache
// serves one kind of record.
typedef struct gui_read_cache_s {
  const char *name[64];    // by the name's address
  signed char field[64];   // the field it went to
} gui_read_cache_t;
// Read the group from first up to end into a record (with cache, when not
// null, for the groups of one message).
void guiReadPrinter(ipp_attribute_t *first, ipp_attribute_t *end, gui_printer_t *p,
                    gui_read_cache_t *cache = nullptr);
void guiReadJob(ipp_attribute_t *first, ipp_attribute_t *end, gui_job_t *j,
                gui_read_cache_t *cache = nullptr);
// The first printer group of a response read into p (a Get-Printer-
// Attributes answer); 0 when the response has none (p then holds the
// defaults).
int guiFirstPrinter(ipp_str *response, gui_printer_t *p);
// The printer-type bit of a class (RFC 8011 leaves printer-type to the
// server; ours sets it for classes).
enum { GUI_PRINTER_TYPE_CLASS = 0x1 };
// Whether the destination p read is a class by its printer-type.
inline int guiPrinterIsClass(const gui_printer_t *p)
{
  return p->type >= 0 && (p->type & GUI_PRINTER_TYPE_CLASS);
}
// The first value of the attribute called name in first..end whose value
// tag is tag, or null (for groups of other kinds: devices, drivers).
const char *guiGroupString(ipp_attribute_t *first, ipp_attribute_t *end, const char *name, int tag);

// Post a request (and an optional file) over an open connection to its
// server (the connection names it), with the user's encryption setting and
// the password dialog.  Returns the response (the caller deletes it) or
// null; the request is always consumed.
ipp_str *guiDoFileRequest(http_t *http, ipp_str *request, const char *resource,
                          const char *filename);
// The exchange itself, on the thread that calls it (a worker): the
// encryption setting, the request, and (ask_again) sending it again with a
// new login when the server refused (403) the one it carried.
// guiDoFileRequest runs it on a worker; the main thread calls
// guiLoginBegin first.  The groups sink takes go to it (see
// vornDoSinkRequest).
ipp_str *guiExchange(http_t *http, ipp_str *request, const char *resource, const char *filename,
                     const ipp_group_sink_t *sink = nullptr, int ask_again = 1);
// Refusals of the user, and logging in as another user.  A request of a
// user's action that the server refuses because of who the user is
// (client-error-forbidden, -not-authorized or -not-authenticated, or
// without an answer HTTP 403, or HTTP 401 after a login was sent) is told
// in the refusal box (guiAlertOffer) with "Log in as another user...".
// The rule of the repeat: the request services below that tell refusals
// (guiActionRequest, guiSend, guiRequest, guiPrintFile, guiPrintFiles,
// guiSendTestPage, and guiGetFile and guiPutFile given their words) take
// that offer themselves.  When the user takes it and types a user and
// password (guiAskLogin), they send the same request again, once, over
// the same connection, as that user: its requesting-user-name is the new
// user (added when the request had none), and the password answers the
// server's challenge.  The repeat's own refusal is told the same way, with
// the offer again; closing the box gives up, and Cancel in the login
// dialog gives up without another word.  The caller sees only the end:
// the answer of the last try, or that the refusal was told.  So no window
// repeats anything itself, and a window that sends through these services
// offers the login on every refusal of the user.  From then on requests
// to that server (host and port) go as the new user, until another login
// or the end of the program; other servers never see that login.
//
// 1 when response (or, without one, the library's last error) is the
// server refusing the user, as above.
int guiRefusesUser(const ipp_str *response);
// Send request (consumed) and, when filename is not null, that file to
// resource over http as guiDoFileRequest does, taking the offer of a
// refusal of the user as the rule above says; the refusal box reads
// refused (a printf format whose %s gets the status name, from guiString)
// followed by the sentence of the status for target (by default the one
// the request names).  Returns the answer of the last try (the caller
// deletes it; a refusal of any kind included) or null when none came;
// *told (when not null) is 1 when the last try's refusal was told here,
// or its login cancelled, so that the caller says nothing more of it.
ipp_str *guiActionRequest(http_t *http, ipp_str *request, const char *resource, const char *filename,
                          const char *refused, const gui_target_t *target = nullptr,
                          int *told = nullptr);
// The conversation of one user action with a server.  Each shows one alert
// when it fails, worded by the caller and followed by the library's reason
// (unless flags hold GUI_WITHOUT_REASON: the caller's words alone), so a
// window never builds or words a connection failure itself.
enum { GUI_WITHOUT_REASON = 1 };
//
// Connect to host:port ("localhost" when host names this machine); the
// connection (close it with httpClose) or null after the alert
// unreachable (by default "Unable to connect to Calvero server!") with the
// reason.
http_t *guiConnect(const char *host, int port, const char *unreachable = nullptr, int flags = 0);
// The same without any alert, for callers that tell the user themselves
// (or not at all); null with the reason in vornLastErrorString.
http_t *guiConnectQuiet(const char *host, int port);
// Send request (always consumed) and, when filename is not null, that file
// to resource over http.  The answer (the caller deletes it) when the server
// took the request (ippSucceeded of its status); otherwise null after one alert:
// unsent and the library's reason when no answer came, or refused (a
// printf format whose %s gets the status name) when the server refused.
// Both texts come from guiString.  A request the user cancelled (at its
// password prompt) is told as such in a message instead.
// The refusal is followed by the sentence of its status for target (by
// default the one the request names, see guiRequestTarget).  A refusal of
// the user offers to log in as another user and sends the request again
// as that user (see guiActionRequest and the rule above it).
ipp_str *guiSend(http_t *http, ipp_str *request, const char *resource, const char *filename,
                 const char *unsent, const char *refused, int flags = 0,
                 const gui_target_t *target = nullptr);
// guiConnect, guiSend and httpClose in one (a refusal of the user offers
// a login and sends the request again, as guiSend does).
ipp_str *guiRequest(const char *host, int port, ipp_str *request, const char *resource,
                    const char *filename, const char *unsent, const char *refused,
                    const gui_target_t *target = nullptr);
// The library's password callback: answers with the login typed ahead for
// host:port (guiSetLogin) when there is one, else shows the password
// dialog for host, proposing the user of host:port, files the login typed
// under host and makes its name the user of host:port; the password, or
// null when the user cancelled or left the user name empty.
const char *guiGetPassword(const char *prompt, const char *host, int port);
// The same for an explicit server and domain (the SAMBA prompts file their
// logins under the SAMBA host and the domain "SAMBA").
const char *guiGetPasswordFor(const char *server, const char *domain, const char *prompt);

// Ask for a user and password to log in to host:port as another user:
// the login dialog, modal to the window the user worked in last and above
// it.  1 when a login was typed, which guiSetLogin then files; 0 when the
// user cancelled or left the user name empty (nothing changes).
int guiAskLogin(const char *host, int port);
// From now on requests to host:port go as user (vornSetUserFor), and the
// password answers that server's next challenge without asking (kept in
// memory only, wiped once given).  What the server accepted from the user
// before, and the logins typed for it, are forgotten.
void guiSetLogin(const char *host, int port, const char *user, const char *password);
// Called with the host name and port of a server whenever guiSetLogin
// gave it a login (the main window says who requests to its server go
// as); one hook, null for none.
typedef void (*gui_login_hook_t)(const char *host, int port, void *data);
void guiSetLoginHook(gui_login_hook_t hook, void *data);

// 1 when the last operation with the server ended because the user
// cancelled its password prompt.
int guiRequestCancelled(void);
// Tell the user that a request brought no response: that it was cancelled
// when the user cancelled its password prompt (a message), else text (an
// alert).
void guiRequestFailed(const char *text);
// Internal steps of the operations of gui-request: the start of one
// operation with server; whether its failure is the server refusing (403)
// the login it was sent with; whether it sent a login (one remembered or
// typed); whether the server refused a login typed ahead while it was
// sent again for that login (guiLoginRepeat on: then a second challenge
// ends the request instead of asking); forget the operation's login (the
// user's records of the server and the library's) so that sending again
// asks, saying why.
void guiLoginBegin(const char *server);
int guiLoginRefused(void);
int guiLoginSent(void);
int guiLoginTypedRefused(void);
void guiLoginRepeat(int on);
void guiLoginDrop(const char *server, int port);
// The host name the connections to server have, into name (namelen
// bytes): "localhost" when server names this machine (see
// guiLocalServer), an IPv6 address without its brackets.  Returns name.
const char *guiServerName(const char *server, char *name, size_t namelen);
// The start of one operation with server: its host name as guiServerName
// gives it; begins the operation's logins (guiLoginBegin) under that name,
// which the password dialog files logins under.  Returns name.
const char *guiBeginOperation(const char *server, char *name, size_t namelen);
// The user requests to server:port go as (vornUserFor of its host name):
// the name of the last login for that server, else the process's.
const char *guiUserFor(const char *server, int port);

// One remembered login (kept in memory only, never written anywhere).
typedef struct password_s {
  struct password_s *next;
  char username[32];
  char password[32];
  char server[256];
  char domain[32];
} password_t;

// The newest login for server and domain (any case), or null.
password_t *guiFindPassword(const char *server, const char *domain);
// Remove and free the newest login for server and domain.
void guiClearPassword(const char *server, const char *domain);
// The domain new logins are filed under; null restores "VORN".
void guiSetDomain(const char *domain);
const char *guiGetDomain(void);
// Wait for server:port to take connections again (after a restart): tries
// times, every seconds apart (the first after every seconds).  1 when it
// took one, 0 when none of the tries did, -1 when the user cancelled the
// wait; the tries made go into *attempts when it is not null.
int guiWaitForServer(const char *server, int port, int tries, double every, int *attempts);
// Fetch a printer's driver file into a temporary file (the caller removes
// it); its name, or null.
const char *guiGetPPD(const char *server, int port, const char *printer);
// Ask the IPP printer at uri ("ipp://" or "ipps://"; any host, not only
// the server's) for its description, Get-Printer-Attributes as
// vornGetPrinterAttributes sends it, on a worker while the user waits (see
// gui-wait: the windows redraw, a wait window over the window that waits
// after a moment, Escape and its Cancel cancel).  The answer (the caller
// deletes it), or null with the reason in vornLastError and
// vornLastErrorString (guiLastCancelled tells a cancel).
ipp_str *guiGetPrinterAttributes(const char *uri);
// Download resource of server:port (GET) into the file filename, which is
// replaced by the body once it is in; upload filename to resource (PUT).
// Both use the user's encryption setting and the password dialog.  The
// HTTP status (200, or 201 or another 2xx for an upload), or -1 when no
// answer came or a local file failed (vornLastErrorString says why).  A
// download longer than max bytes (0: no bound) gives -1 with vornLastError
// VORN_TOO_LARGE and filename emptied.  Given refused (a printf format
// whose two %s get the server and the reason, from guiString), a refusal
// of the user is told with the offer to log in and the transfer made
// again as the rule above guiRefusesUser says; GUI_HTTP_TOLD when the
// last try's refusal was told there (or its login cancelled).
enum { GUI_HTTP_TOLD = -2 };
int guiGetFile(const char *server, int port, const char *resource, const char *filename,
               long long max = 0, const char *refused = nullptr);
int guiPutFile(const char *server, int port, const char *resource, const char *filename,
               const char *refused = nullptr);
// Copy server into buf, replaced by "localhost" when it names this machine
// (ignoring case; vornURILocalHost), "" when it does not fit; returns buf.
char *guiLocalServer(const char *server, char *buf, size_t buflen);

// ------------------------------------------------------------- gui-wait
// Every request runs on a worker thread while FLTK's event loop runs, one
// at a time.  The services above wait for theirs (the windows redraw, the
// main window stays live, Escape and Stop cancel, a wait window shows over
// the dialog that waits); the main window's poll runs in the background.

// How a background request ended.
typedef struct gui_result_s {
  ipp_str *response;       // the answer (the callback deletes it), or null
  ipp_status_t status;     // the library's status: the answer's, or why none came
  char reason[1024];       // the library's sentence, "" after success
  int connected;           // a connection was made
  int cancelled;           // it was cancelled (Stop, Escape, or preempted)
  int preempted;           // cancelled so that a request the user asked for could run
} gui_result_t;
typedef void (*gui_done_t)(gui_result_t *result, void *data);

// Names one job of the engine (a request) for as long as it lives; never
// reused within the process, so a key of a job that has gone names nothing.
typedef uintptr_t gui_key_t;

// Send request (consumed) to resource of host:port in the background; done
// is called on the main thread when it has ended, unless it was aborted
// first (guiAbortRequest).  A request the user asks for meanwhile cancels
// it first.  Returns its key, or 0 (and done is not called) when another
// request runs or one the user asked for waits to run (the rule is in
// gui-wait.h).  data is the request's owner (guiRunning); it aborts the
// request before data goes.
// With a sink, the answer's groups of its kind go to it on the worker as
// they are decoded (see ippDecoderSetGroupSink); the worker shares it, so
// it lives until the worker is done even when the request was aborted.
gui_key_t guiStartRequest(const char *host, int port, ipp_str *request, const char *resource,
                          gui_done_t done, void *data,
                          std::shared_ptr<const ipp_group_sink_t> sink = nullptr);
// Abort the request of key at once: it is cancelled, and a background one
// leaves the engine, so that its end, whenever its worker gets there,
// calls nothing (its done is never called).  One a caller waits for ends
// when its worker has finished.  1 when key named a live request, else 0
// (it had ended, or key is 0).
int guiAbortRequest(gui_key_t key);
// What the engine runs, by kind (bits; see gui-wait.h for the rule of
// which may start while another runs).
enum {
  GUI_JOB_REQUEST = 1,   // a request the user waits for (an action's, a dialog's)
  GUI_JOB_POLL = 2,      // a background request (a window's poll of the server)
  GUI_JOB_PROGRAM = 4,   // a helper program (guiRunProgram)
  GUI_JOB_DIALOG = 8,    // a dialog's wait for its answer (guiRunDialog)
  GUI_JOB_ACTION = 16,   // an action of a window, for the whole of its run
  GUI_JOB_ANY = 31
};
// The one answer to "is something running, and what": the bits of kinds
// of which a job runs now (0 for none).  With an owner, only jobs of that
// owner count: a background request and an action name theirs, and a
// request, program or dialog started while an action runs is that
// action's owner's.  A request the user asked for counts from the moment
// it is asked for, while it waits for a background one to give way.
int guiRunning(int kinds = GUI_JOB_ANY, const void *owner = nullptr);
// 1 while any request runs (guiRunning of both request kinds).
inline int guiRequestRunning(void)
{
  return guiRunning(GUI_JOB_REQUEST | GUI_JOB_POLL) != 0;
}
// Begin an action of owner (a window): everything it runs, until the
// matching guiEndAction, is owner's, and guiRunning(GUI_JOB_ACTION, owner)
// says that it runs (its window refuses a second one meanwhile).  Actions
// nest; guiEndAction(owner) ends owner's newest.
void guiBeginAction(const void *owner);
void guiEndAction(const void *owner);
// An action of owner for the whole of a scope.
class GuiAction {
 public:
  explicit GuiAction(const void *owner) : owner_(owner) { guiBeginAction(owner_); }
  ~GuiAction() { guiEndAction(owner_); }
  GuiAction(const GuiAction &) = delete;
  GuiAction &operator=(const GuiAction &) = delete;

 private:
  const void *owner_;
};
// Cancel the request under way at once (Stop, Escape, a Cancel button); it
// ends with the reason that it was cancelled.
void guiCancelRequest(void);
// 1 when the last request ended because the user cancelled it.
int guiLastCancelled(void);
// The main window: waits for requests show in its status line instead of a
// wait window over it; hook(data) is called when a request starts, twice a
// second while it runs and when it has ended.
void guiSetWaitHook(Fl_Window *main_window, void (*hook)(void *data), void *data);
// What the request under way waits for and since when, for a status line:
// "Waiting for 127.0.0.1... 12 s"; "" when none runs.
void guiWaitText(char *buf, size_t buflen);
// Seconds since the request under way started (0 when none runs).
double guiWaitSeconds(void);
// At the program's end: abort every request, then give their workers up
// to a second to end.  Returns the number of workers still running (a name
// lookup, which no cancel cuts short): the program ends without them.
int guiRequestShutdown(void);

// -------------------------------------------------------- gui-discovery
// The IPP printers announced on the local network by DNS-SD (_ipp._tcp and
// _ipps._tcp), browsed through the Avahi daemon on a thread of the module's
// own; what it finds comes to the main thread as it is found.

// One printer found on the network.  The same printer announced over ipp
// and ipps, on several interfaces or over IPv4 and IPv6 is one entry (the
// same UUID, else the same service name and domain); its URI uses ipps when
// the printer offers it.  Texts are UTF-8 (a byte that is not becomes
// U+FFFD), cut at their size; "" when the announcement has none.
typedef struct gui_network_printer_s {
  char key[512];          // tells entries apart ("uuid:..." or "service:NAME.DOMAIN")
  char name[256];         // the service's name ("Office Printer")
  char make_model[256];   // "ty", else "product" without its parentheses
  char uri[1024];         // "ipps://HOST:PORT/RESOURCE", with the host name
  char address_uri[1024]; // the same URI with the host's address, for this program's own requests
  char scheme[8];         // "ipps" or "ipp"
  char host[256];         // the host name ("office.local"); the address when it has none usable
  char address[64];       // the host's address ("192.168.1.20", "fe80::1%eth0")
  int port;
  char resource[256];     // "/" and "rp" ("/ipp/print")
  char uuid[64];          // "UUID" without "urn:uuid:", lower case
  char formats[1024];     // "pdl": document formats separated by commas
  char location[256];     // "note"
  char admin_url[1024];   // "adminurl"
  char domain[256];       // "local"
  int ipp, ipps;          // 1 when announced over that protocol
} gui_network_printer_t;

typedef enum {
  GUI_DISCOVERY_ADDED,    // a new entry
  GUI_DISCOVERY_CHANGED,  // an entry of the same key changed (ipps came or went, a new TXT)
  GUI_DISCOVERY_REMOVED,  // the entry went (its last announcement was withdrawn)
  GUI_DISCOVERY_NOTICE    // one line for the user: why nothing (more) can be found
} gui_discovery_event_t;
// Called on the main thread: printer for the first three (valid during the
// call), notice (translated, one line) for the last.
typedef void (*gui_discovery_cb_t)(gui_discovery_event_t event, const gui_network_printer_t *printer,
                                   const char *notice, void *data);

// Start browsing; cb(data) gets every event from FLTK's loop until
// guiDiscoveryStop.  Avahi's client library is loaded at the first call;
// without it, without the system bus or without a running daemon the one
// event is a notice ("Printers on the network cannot be found: the Avahi
// daemon is not running.") and the browse ends by itself.  Returns the
// browse's key (never 0).
unsigned long guiDiscoveryStart(gui_discovery_cb_t cb, void *data);
// Stop the browse of key: no event of it reaches its callback afterwards,
// also one already on its way, so data may go at once.  Safe at any moment,
// also from its callback, for an ended or unknown key, and for 0.  Waits
// for the browse's thread a short while at most.
void guiDiscoveryStop(unsigned long key);
// The browse threads still running (stopped ones end by themselves).
int guiDiscoveryThreads(void);

// ---------------------------------------------------------- gui-options
// The option lists of the options dialog (PrinterOptions): what its
// widgets and its driver file's marks say, as a list of options, and the
// widgets set from such a list; the dialog's methods of the same names
// call these.
class PrinterOptions;
struct Fl_Menu_Item;
// Make both banner choices hold exactly the n names, nothing selected.
void guiOptionsBanners(PrinterOptions *d, int n, char **names);
// What a banner choice shows for the keyword "none" (no banner): the word
// of the user's language ("none" in English); other banners show their
// names.  guiBannerKeyword: the job-sheets keyword an entry of a banner
// choice stands for.
const char *guiBannerNoneText(void);
const char *guiBannerKeyword(const Fl_Menu_Item *entry);
// Reset the widgets and driver marks (reset != 0), mark the list in the
// driver file and set the widgets from it; changed() is false afterwards.
void guiOptionsSet(PrinterOptions *d, int num_options, vorn_option_t *options, int reset);
// The option list of the dialog's state, stored through options (free it
// with vornFreeOptions); returns the count.  Driver options are saved as
// keyword=choice, or under the IPP attribute and value behind them while
// d->ipp_names is set and the file names them (media=iso_a4_210x297mm).
int guiOptionsGet(PrinterOptions *d, vorn_option_t **options);
// Whether option name is one the dialog shows (so that guiOptionsGet
// decides it): the job options, the standard panes' options while they
// are shown, the driver file's options, the standard names its choices
// are marked from and the IPP names a made file gives its options.
int guiOptionsOwns(PrinterOptions *d, const char *name);
// The saved list with the dialog's state in place of the options it
// owns: the saved options it does not own, in their order, then
// guiOptionsGet.  A new list through options (free it with
// vornFreeOptions); returns the count.
int guiOptionsMerge(PrinterOptions *d, int num_saved, vorn_option_t *saved, vorn_option_t **options);
// The texts of a driver file made from a printer's attributes are English
// (as the file format has them); the dialog shows them in the user's
// language by the IPP attribute and value behind them.  guiIPPOptionText:
// the label of the option standing for attribute ipp_name ("sides":
// "2-Sided Printing"), the catalog's, else text (owned by the catalog or
// the caller).  guiIPPChoiceText: the text of its choice standing for
// value ("two-sided-long-edge", "tray-2": "Tray 2"), else text.
const char *guiIPPOptionText(const char *ipp_name, const char *text);
std::string guiIPPChoiceText(const char *ipp_name, const char *value, const char *text);

// ------------------------------------------------------------- gui-file
// The first existing file name along a colon-separated path (an empty
// element is the current directory), in a shared buffer valid until the
// next call; null when none exists.
const char *guiFindFile(const char *path, const char *name);
// Ask for one or several files with FLTK's file chooser, its texts in the
// user's language, starting in directory (null: the folder of the last
// file chosen, else the user's home); the name (several joined by single
// blanks) or null when cancelled.
const char *guiFilename(const char *directory, const char *pattern, int type, const char *title);
// The chooser guiFilename shows (null before its first call), for tests.
class Fl_File_Chooser;
Fl_File_Chooser *guiFilenameChooser(void);

// Replacing a file whole: write into a temporary file beside it, then rename
// it over the old one, so that a crash or a full disk never leaves half a file.
// A symbolic link is followed: the file it ends at is replaced, the link
// stays.  The old file's owner, group and permissions stay.  From the open
// to the commit or abort the replacement holds the file's lock (a lock file
// beside it, its name and ".lock", removed at the end), so that two
// programs replacing one file take turns; the temporary file is named
// "NAME.saving-XXXXXX", and those that killed saves of the file left (this
// user's, unchanged for a minute) are removed at the next open.
typedef struct replacement_s {
  FILE *fp;
  char path[1024];   // the file replaced (a link's target)
  char temp[1024];
  char lock_path[1024];
  int lock;          // descriptor holding the lock, -1 for none
  int mode;
} replacement_t;
// How long a replacement waits for the lock while another one holds it.
const int GUI_LOCK_SECONDS = 5;
// Open the temporary file for path (keeping the old file's owner, group and
// permissions, or mode for a new file); the stream, or null with errno set
// when it cannot be created, path is not a plain file, or the lock was not
// given within GUI_LOCK_SECONDS (EWOULDBLOCK).
FILE *guiReplaceOpen(replacement_t *r, const char *path, int mode);
// Flush, sync and rename over the old file, then give the lock back; 0 on
// success, -1 with errno set when anything failed (then the old file is
// untouched and the temporary file removed).
int guiReplaceCommit(replacement_t *r);
// Give up: close and remove the temporary file, give the lock back.
void guiReplaceAbort(replacement_t *r);
// Why a file could not be replaced, for "Unable to save %s: %s": the
// system's text for errno err, or for EWOULDBLOCK that another program kept
// the file locked; a shared buffer valid until the next call.
const char *guiSaveReason(int err);

// Add the lines of a file to lines, each with its newline (the last one may
// have none); 0, or -1 with errno set.  A missing file has no lines.
int guiReadLines(const char *path, std::vector<std::string> &lines);

// Rewriting a file of which only some lines are the program's (the others
// are the user's comments or settings other programs read).  The owner
// function gives the key of a line the program owns ("" for any other
// line); owned lists the program's lines by key, each with the text that
// replaces them (whole lines with their newlines, "" for none).
typedef std::string (*gui_line_owner_t)(const std::string &line);
typedef std::vector<std::pair<std::string, std::string>> gui_owned_lines_t;
// Replace path whole (as guiReplaceOpen does): every line that is not the
// program's stays where it is, as it is; the first line of each key of
// owned gives way to that key's text and later lines of the key go; owned
// lines of other keys stay; the keys no line had are added at the end, in
// order.  With remove_when_empty, a result without any line removes the
// file instead.  Returns 0, or -1 with errno set (nothing is changed then,
// also when the old file exists but cannot be read).
int guiRewriteFile(const char *path, int mode, gui_line_owner_t owner, const gui_owned_lines_t &owned,
                   int remove_when_empty = 0);
// What a change of a file makes of its lines as they are when the lock is
// held: fills owned from lines (all of the file's lines, each with its
// newline) as guiRewriteFile takes it; 0, or -1 (with errno set) to leave
// the file as it is.
typedef std::function<int(const std::vector<std::string> &lines, gui_owned_lines_t &owned)> gui_line_change_t;
// guiRewriteFile with the owned lines made by change from the file as it
// is read under the lock, so that what another program saved meanwhile is
// the ground the change stands on.  0, or -1 with errno set.
int guiUpdateFile(const char *path, int mode, gui_line_owner_t owner, const gui_line_change_t &change,
                  int remove_when_empty = 0);

// ------------------------------------------------------------ gui-dests
// One destination or one instance of it; every string is a heap copy owned
// by the record, null when missing.
typedef struct destination_s {
  char *name;               // printer or class name
  char *instance;           // instance name, null for the destination itself
  char *location;
  char *info;               // description
  char *make_model;
  char *uri;                // null for a destination only an option file names
  int type;                 // printer-type bits (4 when the server sends none)
  int state;                // 3 idle, 4 processing, 5 stopped
  int accepting;
  int is_default;
  int num_options;          // saved default job options
  vorn_option_t *options;
  int num_job_sheets;       // banner names the destination supports
  char **job_sheets;
} destination_t;

// The destinations of a server and the option files, sorted by name
// (case-folded) with each destination's instances after it; stored through
// dests (free with guiFreeDests).  Returns the count; 0 with a null list
// (after an alert) when the server cannot be reached.
int guiGetDests(const char *server, int port, destination_t **dests);
// Write the list to the option file of the user (the system file for the
// superuser), keeping only what differs from the server's defaults and, for
// ordinary users, the system file; the file's lines that are no entry's
// stay, every entry's line is the list's (an action that changes one entry
// uses guiSaveDestOptions or guiSetDefaultDest, which keep what others
// saved meanwhile).  Returns 1 when saved; 0 after an alert saying why not (the server
// cannot be reached, the file cannot be written), when nothing is changed.
int guiSetDests(const char *server, int port, int num_dests, destination_t *dests);
// What an action makes of the saved options of one destination, given them
// as the option files say when the file's lock is held: the count of a new
// list stored through options (guiSaveDestOptions frees it).
typedef std::function<int(int num_saved, vorn_option_t *saved, vorn_option_t **options)> gui_options_change_t;
// Save the options of name/instance as change makes them from what the
// option files say at that moment, writing only that entry's line (with
// what differs from the server's defaults and, for ordinary users, the
// system file) and leaving its "Default" keyword as it was.  1 when saved;
// 0 after an alert saying why not; -1, with nothing written or told, when
// neither the server nor the system file knows the destination.
int guiSaveDestOptions(const char *server, int port, const char *name, const char *instance,
                       const gui_options_change_t &change);
// Make name the user's default destination in the option file (the system
// file for the superuser): its first line becomes the "Default" line (or
// one is added), every other "Default" line a "Dest" line; no other line
// changes.  1 when saved; 0 after an alert saying why not; -1, with
// nothing written or told, when the server lists no such destination.
int guiSetDefaultDest(const char *server, int port, const char *name);
// The default destination the user's environment (LPDEST, PRINTER) or
// option files (the user's, then the system file) name, as guiGetDests
// takes it, without asking a server: its name (an instance cut off) into
// name; 0 with "" when they name none (the server's default applies).
int guiLocalDefault(char *name, size_t namelen);
// The options an editor saves when the option file may have changed under
// it: base is what the files said when it started, start what it would
// have saved then, mine what it saves now, fresh what the files say now.
// Each option takes mine's value (or stays out with mine), except one the
// editor left as it was (start and mine agree) that another program
// changed (fresh differs from base): that one takes fresh's value, or
// stays out with fresh.  Option names compare without regard to case,
// values exactly.  The count; the new list goes into *result (the caller
// frees it).
int guiRebaseOptions(int num_base, const vorn_option_t *base, int num_start, const vorn_option_t *start,
                     int num_mine, const vorn_option_t *mine, int num_fresh, const vorn_option_t *fresh,
                     vorn_option_t **result);
// Add name/instance unless present; returns the new count (the old count
// when present or out of memory, 0 for a null name or list).  A new
// instance copies its destination's server data.
int guiAddDest(const char *name, const char *instance, int num_dests, destination_t **dests);
// The entry of name and instance (case-insensitive; a null instance matches
// only plain entries); a null name finds the default.  Null when none.
destination_t *guiGetDest(const char *name, const char *instance, int num_dests, destination_t *dests);
void guiFreeDests(int num_dests, destination_t *dests);
// Record server ("host" or "host:port") as the user's default server in
// $HOME/.vornrc (its other lines stay), or take the setting out when it
// would only say "localhost" (and the file with it when nothing else is in
// it).  Returns 1 when done (also without HOME, when there is nothing to
// do); 0 after an alert saying why the file could not be written.
int guiSetDefaultServer(const char *server);
// Internal steps, visible for tests: add one server listing (op
// VORN_GET_PRINTERS or VORN_GET_CLASSES); merge one option file.
int gui_get_sdests(http_t *http, int op, int num_dests, destination_t **dests);
int gui_get_dests(const char *filename, int num_dests, destination_t **dests);
// The writing half of guiSetDests: rewrite filename with the lines of the
// list that differ from the reference list (num_ref entries, may be 0);
// 0, or -1 with errno set.
int gui_put_dests(const char *filename, int num_dests, destination_t *dests, int num_ref,
                  destination_t *ref);

// ---------------------------------------------------------- gui-request
// Print a file (or several in one job) on printer of server:port with the
// options; the job id, or 0 after an alert saying why.
int guiPrintFile(const char *server, int port, const char *printer, const char *filename,
                 const char *title, int num_options, vorn_option_t *options);
int guiPrintFiles(const char *server, int port, const char *printer, int num_files,
                  const char **files, const char *title, int num_options, vorn_option_t *options);
// Print the test page with the destination's saved options and say so; the
// job id, or 0 (silently when the server does not list the destination).
int guiSendTestPage(const char *server, int port, const char *printer);

// ------------------------------------------------------------- gui-run
// How a helper program ended when it did not exit by itself.
enum {
  GUI_RUN_FAILED = -1,     // it could not be started (errno says why)
  GUI_RUN_TIMEOUT = -2,    // it was ended at its time limit
  GUI_RUN_CANCELLED = -3,  // it was ended by guiRunCancel
  GUI_RUN_SIGNAL = -4,     // it died by a signal
  GUI_RUN_TOO_MANY_LINES = -5,  // it printed more than GUI_RUN_MAX_LINES lines and was ended
  GUI_RUN_TOO_MANY_BYTES = -6   // it printed more than GUI_RUN_MAX_BYTES bytes and was ended
};
// Bounds of what one run of a helper program may print.
enum {
  GUI_RUN_MAX_LINE = 4096,         // bytes of the longest line handed on (without its end)
  GUI_RUN_MAX_LINES = 50000,       // lines
  GUI_RUN_MAX_BYTES = 4 << 20      // bytes (4 MiB; whole MiB, as the reason names it)
};
// Flags of guiRunProgram.
enum {
  GUI_RUN_MERGE_STDERR = 1  // its standard error is read with its output
};
// Called with each line of a program's output, without the line end (a
// CR before it is dropped too).
typedef void (*gui_line_cb_t)(const char *line, void *data);
// Run the program argv[0] (a full path) with the arguments argv (null
// ended), without a shell.  env holds extra "NAME=value" entries for the
// child only (null ended, or null): secrets go there, never into argv,
// and they are never traced.  Standard input reads /dev/null; each line of
// standard output goes to line_cb; standard error goes to /dev/null (to
// ours when DEBUG is set, with a "Running command: ..." line of argv).
// After timeout seconds (0: none) the program and its process group are
// ended.  A line longer than GUI_RUN_MAX_LINE bytes, or holding a NUL
// byte, is dropped as it comes (never kept whole); once the output passes
// GUI_RUN_MAX_LINES lines or GUI_RUN_MAX_BYTES bytes the program is ended
// and nothing after the bound is read or handed on.  FLTK's event loop
// runs meanwhile, so the windows stay live; one program runs at a time.
// Returns its exit status (0-255) or a GUI_RUN_ value.
int guiRunProgram(const char *const *argv, const char *const *env, double timeout, int flags,
                  gui_line_cb_t line_cb, void *data);
// The translated reason for a GUI_RUN_TOO_MANY_ status of program (a name
// or path), "PROGRAM printed more than N lines; its output was cut.";
// empty for any other status.
std::string guiRunLimitText(int status, const char *program);
// End the program guiRunProgram runs now (a Cancel button); it then
// returns GUI_RUN_CANCELLED.  Whether one runs: guiRunning(GUI_JOB_PROGRAM).
void guiRunCancel(void);

// ------------------------------------------------------------ gui-image
// An icon of the data directory ("%s/data/icons/%s"), loaded once and kept
// in FLTK's icon list; null when the file cannot be loaded.
Fl_File_Icon *guiLoadIcon(const char *name);
// Attach an XPM image of "%s/data/images/%s" (or given lines) to a widget.
void guiLoadImage(Fl_Widget *w, const char *name);
void guiAddImage(Fl_Widget *w, const char *const *xpm);
// The data directory: $VORN_DATADIR or the built-in default.
const char *guiDataDir(void);
// The folder named by the environment variable name, or fallback when it
// is unset or empty (an empty value never means the current folder).
const char *guiEnvDir(const char *name, const char *fallback);

// ------------------------------------------------------------- gui-help
// Show a manual page ("calvero-sam.html#CLASS_GUI") in the help window.
void guiHelpShow(const char *name);
// Hide the help window if it exists.
void guiHelpHide(void);

#endif
