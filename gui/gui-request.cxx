// The conversation with the server: starting requests, the listings'
// requests, and the operations that name the server they talk to (the
// client library's settings are only the defaults read at start-up).
#include "gui.h"
#include "gui-wait.h"

#include <errno.h>
#include <stddef.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <type_traits>

// The listing of printers and classes shows each one's state message, so
// it is asked for too.
static const char *const PRINTER_ATTRS[] = {
  "printer-uri-supported", "printer-name", "printer-state", "printer-is-accepting-jobs",
  "printer-location", "printer-info", "printer-make-and-model", "printer-type",
  "printer-state-message"};
// A job line shows when the job was submitted and its pages, so the
// creation time (on the printer's clock and as a date) and the page counts
// are asked for too.
static const char *const JOB_ATTRS[] = {
  "job-name", "job-id", "job-state", "job-uri", "job-printer-uri", "job-originating-user-name",
  "document-format", "job-k-octets", "time-at-creation", "job-printer-up-time",
  "date-time-at-creation", "job-impressions", "job-media-sheets"};

vorn_lang_t *guiLanguage(void)
{
  static vorn_lang_t *lang;
  static char made_for[256];
  const char *env = getenv("LANG");
  if (!env)
    env = "";
  // Made again only when LANG changed (the tests switch languages).
  if (!lang || strcmp(made_for, env)) {
    vornLangFree(lang);
    lang = vornLangGet(env);
    vornStrlcpy(made_for, env, sizeof(made_for));
  }
  return lang;
}

ipp_str *guiNewRequest(ipp_op_t op)
{
  vorn_lang_t *lang = guiLanguage();
  ipp_str *request = ippNewRequest(op);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_CHARSET, "attributes-charset", nullptr,
               vornLangEncoding(lang));
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_LANGUAGE, "attributes-natural-language",
               nullptr, lang ? lang->language : "en");
  return request;
}

ipp_str *guiListingRequest(const char *host, int port, const char *resource,
                           const prefs_t *prefs, int *op)
{
  int is_printers = !strcmp(resource, "/printers/");
  int is_classes = !strcmp(resource, "/classes/");
  int operation = is_printers ? VORN_GET_PRINTERS : is_classes ? VORN_GET_CLASSES : IPP_GET_JOBS;
  if (op)
    *op = operation;
  ipp_str *request = guiNewRequest((ipp_op_t)operation);

  char target[1024];
  snprintf(target, sizeof(target), "ipp://%s:%d%s", host, port, resource);
  if (is_printers || is_classes) {
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, target);
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requested-attributes",
                  (int)(sizeof(PRINTER_ATTRS) / sizeof(PRINTER_ATTRS[0])), nullptr, PRINTER_ATTRS);
    ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_ENUM, "printer-type", prefs->type);
    ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_ENUM, "printer-type-mask", prefs->type_mask);
    return request;
  }
  // The jobs of one printer or class are asked for by its URI, the others
  // by the jobs URI; either way the job attributes are the ones wanted
  // (printer attributes would leave every job group empty).
  int one_dest = !strncmp(resource, "/printers/", 10) || !strncmp(resource, "/classes/", 9);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, one_dest ? "printer-uri" : "job-uri",
               nullptr, target);
  if (!(prefs->label_jobs & PREFS_LABEL_LOCATION))
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requested-attributes",
                  (int)(sizeof(JOB_ATTRS) / sizeof(JOB_ATTRS[0])), nullptr, JOB_ATTRS);
  if (prefs->show_jobs) {
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                 guiUserFor(host, port));
    ippAddBoolean(request, IPP_TAG_OPERATION, "my-jobs", 1);
  }
  return request;
}

int guiValueTag(const ipp_attribute_t *attr)
{
  std::underlying_type<ipp_tag_t>::type tag;
  static_assert(sizeof(tag) == sizeof(attr->value_tag), "the tag is stored as its underlying type");
  memcpy(&tag, &attr->value_tag, sizeof(tag));
  return (int)tag;
}

// ---------------------------------------------------------- reading answers

// Syntaxes of the readers' values, by value tag.
static int is_name(int tag)
{
  return tag == IPP_TAG_NAME || tag == IPP_TAG_NAMELANG;
}

static int is_text(int tag)
{
  return tag == IPP_TAG_TEXT || tag == IPP_TAG_TEXTLANG;
}

// Whether the values of an attribute of this tag are strings (.string).
static int is_string(int tag)
{
  return is_name(tag) || is_text(tag) || tag == IPP_TAG_KEYWORD || tag == IPP_TAG_URI ||
         tag == IPP_TAG_MIMETYPE || tag == IPP_TAG_URISCHEME || tag == IPP_TAG_CHARSET ||
         tag == IPP_TAG_LANGUAGE;
}

ipp_attribute_t *guiNextGroup(ipp_attribute_t *attr, int group, ipp_attribute_t **end)
{
  while (attr && attr->group_tag != group)
    attr = attr->next;
  ipp_attribute_t *last = attr;
  while (last && last->group_tag == group)
    last = last->next;
  *end = last;
  return attr;
}

// How an attribute is taken into a record field: a string of its first
// value in one syntax, a number, or the attribute itself (its values read
// by the caller, when they are strings; any for ANY).
typedef enum {
  FIELD_NAME,      // const char *: name or nameWithLanguage
  FIELD_TEXT,      // const char *: text or textWithLanguage
  FIELD_URI,       // const char *: uri
  FIELD_MIMETYPE,  // const char *: mimeMediaType
  FIELD_ENUM,      // int: enum
  FIELD_INTEGER,   // int: integer
  FIELD_BOOLEAN,   // int: boolean
  FIELD_DATE,      // const unsigned char *: dateTime
  FIELD_STRINGS,   // ipp_attribute_t *: string values
  FIELD_ANY        // ipp_attribute_t *: any values
} field_kind_t;

// One attribute a record takes: its name and where and how it goes.
typedef struct {
  const char *name;
  size_t length;   // of name
  field_kind_t kind;
  size_t offset;
} field_t;

#define FIELD(type, member, attr, kind) {attr, sizeof(attr) - 1, kind, offsetof(type, member)}

static const field_t PRINTER_FIELDS[] = {
  FIELD(gui_printer_t, name, "printer-name", FIELD_NAME),
  FIELD(gui_printer_t, uri, "printer-uri-supported", FIELD_URI),
  FIELD(gui_printer_t, state, "printer-state", FIELD_ENUM),
  FIELD(gui_printer_t, accepting, "printer-is-accepting-jobs", FIELD_BOOLEAN),
  FIELD(gui_printer_t, location, "printer-location", FIELD_TEXT),
  FIELD(gui_printer_t, info, "printer-info", FIELD_TEXT),
  FIELD(gui_printer_t, make_model, "printer-make-and-model", FIELD_TEXT),
  FIELD(gui_printer_t, message, "printer-state-message", FIELD_TEXT),
  FIELD(gui_printer_t, type, "printer-type", FIELD_ENUM),
  FIELD(gui_printer_t, job_sheets_default, "job-sheets-default", FIELD_STRINGS),
  FIELD(gui_printer_t, job_sheets_supported, "job-sheets-supported", FIELD_STRINGS),
  FIELD(gui_printer_t, hold_until_default, "job-hold-until-default", FIELD_STRINGS),
  FIELD(gui_printer_t, hold_until_supported, "job-hold-until-supported", FIELD_STRINGS),
  FIELD(gui_printer_t, allowed, "requesting-user-name-allowed", FIELD_STRINGS),
  FIELD(gui_printer_t, denied, "requesting-user-name-denied", FIELD_STRINGS),
  FIELD(gui_printer_t, members, "member-names", FIELD_ANY),
  FIELD(gui_printer_t, device_uri, "device-uri", FIELD_URI),
};

static const field_t JOB_FIELDS[] = {
  FIELD(gui_job_t, name, "job-name", FIELD_NAME),
  FIELD(gui_job_t, id, "job-id", FIELD_INTEGER),
  FIELD(gui_job_t, state, "job-state", FIELD_ENUM),
  FIELD(gui_job_t, uri, "job-uri", FIELD_URI),
  FIELD(gui_job_t, printer_uri, "job-printer-uri", FIELD_URI),
  FIELD(gui_job_t, user, "job-originating-user-name", FIELD_NAME),
  FIELD(gui_job_t, format, "document-format", FIELD_MIMETYPE),
  FIELD(gui_job_t, k_octets, "job-k-octets", FIELD_INTEGER),
  FIELD(gui_job_t, time_at_creation, "time-at-creation", FIELD_INTEGER),
  FIELD(gui_job_t, up_time, "job-printer-up-time", FIELD_INTEGER),
  FIELD(gui_job_t, date_at_creation, "date-time-at-creation", FIELD_DATE),
  FIELD(gui_job_t, impressions, "job-impressions", FIELD_INTEGER),
  FIELD(gui_job_t, media_sheets, "job-media-sheets", FIELD_INTEGER),
};

// Whether a value of tag may go into a field of kind.
static int takes(field_kind_t kind, int tag)
{
  switch (kind) {
  case FIELD_NAME: return is_name(tag);
  case FIELD_TEXT: return is_text(tag);
  case FIELD_URI: return tag == IPP_TAG_URI;
  case FIELD_MIMETYPE: return tag == IPP_TAG_MIMETYPE;
  case FIELD_ENUM: return tag == IPP_TAG_ENUM;
  case FIELD_INTEGER: return tag == IPP_TAG_INTEGER;
  case FIELD_BOOLEAN: return tag == IPP_TAG_BOOLEAN;
  case FIELD_DATE: return tag == IPP_TAG_DATE;
  case FIELD_STRINGS: return is_string(tag);
  case FIELD_ANY: return 1;
  }
  return 0;
}

// Store the first value of a into the field of record (when its tag fits).
static void take(const field_t *f, ipp_attribute_t *a, void *record)
{
  char *at = (char *)record + f->offset;
  if (!takes(f->kind, guiValueTag(a)))
    return;
  switch (f->kind) {
  case FIELD_NAME:
  case FIELD_TEXT:
  case FIELD_URI:
  case FIELD_MIMETYPE:
    *(const char **)at = a->values[0].string.text;
    break;
  case FIELD_ENUM:
  case FIELD_INTEGER:
    *(int *)at = a->values[0].integer;
    break;
  case FIELD_BOOLEAN:
    *(int *)at = a->values[0].boolean;
    break;
  case FIELD_DATE:
    *(const unsigned char **)at = a->values[0].date;
    break;
  case FIELD_STRINGS:
  case FIELD_ANY:
    *(ipp_attribute_t **)at = a;
    break;
  }
}

// The field of fields called name, or -1.  The names are told apart by
// their lengths before their bytes are compared.
static int find_field(const char *name, const field_t *fields, size_t num_fields)
{
  size_t len = strlen(name);
  for (size_t i = 0; i < num_fields; i++)
    if (fields[i].length == len && !memcmp(fields[i].name, name, len))
      return (int)i;
  return -1;
}

// Take the attributes of the group first..end that fields name into record.
// A listing of 100,000 jobs reads this loop 800,000 times: with a cache a
// name found before is only checked again (an address may come back with
// another name once the decoder used a group's memory again).
static void read_group(ipp_attribute_t *first, ipp_attribute_t *end, const field_t *fields,
                       size_t num_fields, void *record, gui_read_cache_t *cache)
{
  const size_t slots = sizeof(cache->name) / sizeof(cache->name[0]);
  for (ipp_attribute_t *a = first; a && a != end; a = a->next) {
    if (!a->name || a->num_values < 1)
      continue;
    int i = -1;
    size_t slot = ((uintptr_t)a->name >> 3) % slots;
    if (cache && cache->name[slot] == a->name) {
      const field_t *f = &fields[cache->field[slot]];
      if (!strcmp(f->name, a->name))
        i = cache->field[slot];
    }
    if (i < 0) {
      i = find_field(a->name, fields, num_fields);
      if (cache && i >= 0) {
        cache->name[slot] = a->name;
        cache->field[slot] = (signed char)i;
      }
    }
    if (i >= 0)
      take(&fields[i], a, record);
  }
}

void guiReadPrinter(ipp_attribute_t *first, ipp_attribute_t *end, gui_printer_t *p,
                    gui_read_cache_t *cache)
{
  memset(p, 0, sizeof(*p));
  p->state = IPP_PRINTER_IDLE;
  p->accepting = 1;
  p->type = -1;
  p->first = first;
  p->end = end;
  read_group(first, end, PRINTER_FIELDS, sizeof(PRINTER_FIELDS) / sizeof(PRINTER_FIELDS[0]), p, cache);
}

void guiReadJob(ipp_attribute_t *first, ipp_attribute_t *end, gui_job_t *j, gui_read_cache_t *cache)
{
  memset(j, 0, sizeof(*j));
  j->name = "Untitled";
  j->user = "Unknown";
  j->format = "application/octet-stream";
  j->state = IPP_JOB_PENDING;
  j->time_at_creation = j->up_time = GUI_JOB_UNKNOWN;
  j->impressions = j->media_sheets = -1;
  j->first = first;
  j->end = end;
  read_group(first, end, JOB_FIELDS, sizeof(JOB_FIELDS) / sizeof(JOB_FIELDS[0]), j, cache);
  // Counts below 0 say nothing.
  if (j->impressions < 0)
    j->impressions = -1;
  if (j->media_sheets < 0)
    j->media_sheets = -1;
}

time_t guiJobCreated(const gui_job_t *j, time_t now)
{
  // The printer's clock first: the seconds since the job came hold
  // whatever the server's calendar clock says.  Its up-time counts from 1,
  // a creation before the clock started is 0 or below (RFC 8011 5.3.14).
  if (j->up_time != GUI_JOB_UNKNOWN && j->time_at_creation != GUI_JOB_UNKNOWN && j->up_time > 0 &&
      j->time_at_creation <= j->up_time)
    return now - ((time_t)j->up_time - (time_t)j->time_at_creation);
  if (j->date_at_creation) {
    time_t t = ippDateToTime(j->date_at_creation);
    return t > 0 ? t : 0;
  }
  return 0;
}

int guiFirstPrinter(ipp_str *response, gui_printer_t *p)
{
  ipp_attribute_t *end = nullptr;
  ipp_attribute_t *first = guiNextGroup(response ? response->attrs : nullptr, IPP_TAG_PRINTER, &end);
  guiReadPrinter(first, end, p);
  return first != nullptr;
}

const char *guiGroupString(ipp_attribute_t *first, ipp_attribute_t *end, const char *name, int tag)
{
  for (ipp_attribute_t *a = first; a && a != end; a = a->next)
    if (a->name && a->num_values > 0 && guiValueTag(a) == tag && !strcmp(a->name, name))
      return a->values[0].string.text;
  return nullptr;
}

char *guiLocalServer(const char *server, char *buf, size_t buflen)
{
  // The one local-host rule; a name too long for buf gives "" (a cut name
  // would be another host).
  vornURILocalHost(server, buf, buflen);
  return buf;
}

// How often a request is sent again after the server refused the login it
// carried, each time with a login the user types anew.
static const int MAX_REFUSALS = 3;

ipp_str *guiExchange(http_t *http, ipp_str *request, const char *resource, const char *filename,
                     const ipp_group_sink_t *sink, int ask_again)
{
  httpEncryption(http, vornEncryption());
  // A copy of the request, for sending it again after a refused login.
  size_t length = 0;
  unsigned char *copy = request && ask_again ? ippEncode(request, &length) : nullptr;
  // A refused login is an HTTP answer without an IPP body: no group has
  // reached the sink when the request goes again.
  ipp_str *response = vornDoSinkRequest(http, request, resource, filename, sink);
  for (int refusals = 0; !response && copy && refusals < MAX_REFUSALS && guiLoginRefused(); refusals++) {
    // The logins are the main thread's.
    if (!guiCallOnMain([http] { guiLoginDrop(http->hostname, http->port); }))
      break;
    ipp_str *again = ippDecode(copy, length, nullptr, nullptr, 0);
    if (!again)
      break;
    response = vornDoSinkRequest(http, again, resource, filename, sink);
  }
  free(copy);
  return response;
}

// guiDoFileRequest, asking again after a refused login (ask_again) or not.
static ipp_str *do_request(http_t *http, ipp_str *request, const char *resource, const char *filename,
                           int ask_again)
{
  if (!http) {
    ippDelete(request);
    return nullptr;
  }
  if (!guiMainThread())
    return guiExchange(http, request, resource, filename, nullptr, ask_again);
  guiLoginBegin(http->hostname);
  ipp_str *response = nullptr;
  if (!guiRunRequest(http->hostname,
                     [&] { response = guiExchange(http, request, resource, filename, nullptr, ask_again); }))
    ippDelete(request);
  return response;
}

ipp_str *guiDoFileRequest(http_t *http, ipp_str *request, const char *resource, const char *filename)
{
  return do_request(http, request, resource, filename, 1);
}

// ------------------------------------------------ refusals of the user

// Whether status is the server refusing this user: what an answer said
// (answered), or the library's last error of a request without one.
static int refuses_user(int status, int answered)
{
  if (status == IPP_FORBIDDEN || status == IPP_NOT_AUTHORIZED)
    return 1;
  if (status != IPP_NOT_AUTHENTICATED)
    return 0;
  // Without an answer a 401 is a refusal of the user only after a login
  // was sent: the first question is the password prompt's, and a prompt
  // the user cancelled is no refusal.
  return answered || (guiLoginSent() && !guiRequestCancelled());
}

int guiRefusesUser(const ipp_str *response)
{
  return response ? refuses_user(response->status_code, 1) : refuses_user(vornLastError(), 0);
}

// What follows a refusal of the user without an answer after a login:
// that the server did not take the login; "" otherwise.
static std::string login_sentence(int status, int answered, const char *host, int port)
{
  if (answered || status != IPP_NOT_AUTHENTICATED)
    return "";
  char text[512];
  snprintf(text, sizeof(text), guiString("The server did not accept the password of %s."),
           vornUserFor(host, port));
  return text;
}

// Tell a refusal of the user (text) with the offer to log in as another
// user of host:port; 1 when the user took it and typed a login, 0 when the
// box was closed or the login cancelled.
static int offer_login(const std::string &text, const char *host, int port)
{
  if (!guiAlertOffer(guiString("&Log in as another user..."), "%s", text.c_str()))
    return 0;
  return guiAskLogin(host, port);
}

// Run send (one try of an operation with host:port that leaves its
// outcome with the caller) and, while refused() says the try ended in a
// refusal of the user, tell it (words() says how) with the offer to log in
// as another user; after a login, run send again, once.  1 when the last
// try's outcome is the caller's to tell, 0 when its refusal was told here
// or its login cancelled.
static int with_offer(const char *host, int port, const std::function<void()> &send,
                      const std::function<int()> &refused, const std::function<std::string()> &words)
{
  send();
  if (!guiMainThread())
    return 1;
  while (refused()) {
    if (!offer_login(words(), host, port))
      return 0;
    guiLoginRepeat(1);
    send();
    guiLoginRepeat(0);
  }
  return 1;
}

// Make user the requesting-user-name of request: the attribute's value is
// replaced, or it is added at the end of the operation group.
static void name_user(ipp_str *request, const char *user)
{
  ipp_attribute_t *anchor = nullptr;  // the attribute it goes after (null: first)
  for (ipp_attribute_t *a = request->attrs; a && a->group_tag == IPP_TAG_OPERATION; a = a->next) {
    if (a->name && !strcmp(a->name, "requesting-user-name")) {
      ippDeleteAttribute(request, a);
      break;
    }
    anchor = a;
  }
  ipp_attribute_t *added = ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME,
                                        "requesting-user-name", nullptr, user);
  if (!added || added == (anchor ? anchor->next : request->attrs))
    return;
  // Added last: it moves to its place in the operation group.
  ipp_attribute_t *prev = request->attrs;
  while (prev->next != added)
    prev = prev->next;
  prev->next = nullptr;
  request->last = prev;
  if (anchor) {
    added->next = anchor->next;
    anchor->next = added;
  } else {
    added->next = request->attrs;
    request->attrs = added;
  }
}

ipp_str *guiActionRequest(http_t *http, ipp_str *request, const char *resource, const char *filename,
                          const char *refused, const gui_target_t *target, int *told)
{
  if (told)
    *told = 0;
  if (!http || !request) {
    ippDelete(request);
    return nullptr;
  }
  gui_target_t named = target ? *target : guiRequestTarget(request);
  // A copy to send again: the request is consumed.
  size_t length = 0;
  unsigned char *copy = ippEncode(request, &length);
  ipp_str *response = nullptr;
  int tries = 0;
  auto send = [&] {
    ipp_str *next = request;
    if (tries++) {
      next = copy ? ippDecode(copy, length, nullptr, nullptr, 0) : nullptr;
      // The repeat names the user it goes as.
      if (next)
        name_user(next, vornUserFor(http->hostname, http->port));
    }
    ippDelete(response);
    response = next ? do_request(http, next, resource, filename, 0) : nullptr;
  };
  auto refusal = [&] { return copy && guiRefusesUser(response); };
  auto words = [&] {
    int status = response ? response->status_code : vornLastError();
    char text[1024];
    snprintf(text, sizeof(text), refused ? refused : "%s", ippErrorString(status));
    std::string sentence = login_sentence(status, response != nullptr, http->hostname, http->port);
    if (sentence.empty())
      return guiStatusMessage(text, (ipp_status_t)status, named);
    return std::string(text) + "\n\n" + sentence;
  };
  int ours = with_offer(http->hostname, http->port, send, refusal, words);
  free(copy);
  if (told)
    *told = !ours;
  return response;
}

const char *guiServerName(const char *server, char *name, size_t namelen)
{
  guiLocalServer(server, name, namelen);
  size_t len = strlen(name);
  if (len >= 2 && name[0] == '[' && name[len - 1] == ']') {
    memmove(name, name + 1, len - 2);
    name[len - 2] = '\0';
  }
  return name;
}

const char *guiBeginOperation(const char *server, char *name, size_t namelen)
{
  guiServerName(server, name, namelen);
  guiLoginBegin(name);
  return name;
}

const char *guiUserFor(const char *server, int port)
{
  char name[HTTP_MAX_HOST];
  return vornUserFor(guiServerName(server, name, sizeof(name)), port);
}

http_t *guiConnectQuiet(const char *host, int port)
{
  char name[256];
  guiLocalServer(host, name, sizeof(name));
  if (!guiMainThread())
    return httpConnect(name, port);
  http_t *http = nullptr;
  guiRunRequest(name, [&] { http = httpConnect(name, port); });
  return http;
}

// Tell the user that text happened, with the library's reason unless
// flags say otherwise.
static void alert_with_reason(const char *text, int flags)
{
  const char *reason = vornLastErrorString();
  if (reason && *reason && !(flags & GUI_WITHOUT_REASON))
    guiAlert("%s\n\n%s", text, reason);
  else
    guiAlert("%s", text);
}

http_t *guiConnect(const char *host, int port, const char *unreachable, int flags)
{
  http_t *http = guiConnectQuiet(host, port);
  if (!http)
    alert_with_reason(unreachable ? unreachable : guiString("Unable to connect to Calvero server!"),
                      flags);
  return http;
}

ipp_str *guiSend(http_t *http, ipp_str *request, const char *resource, const char *filename,
                 const char *unsent, const char *refused, int flags, const gui_target_t *target)
{
  // Taken before sending: the request is consumed.
  gui_target_t named = target ? *target : guiRequestTarget(request);
  int told = 0;
  ipp_str *response = guiActionRequest(http, request, resource, filename, refused, &named, &told);
  if (told) {
    ippDelete(response);
    return nullptr;
  }
  if (!response && guiRequestCancelled()) {
    guiMessage("%s", guiString("The request was cancelled."));
    return nullptr;
  }
  if (!response) {
    alert_with_reason(unsent, flags);
    return nullptr;
  }
  if (!ippSucceeded(response->status_code)) {
    char text[1024];
    snprintf(text, sizeof(text), refused, ippErrorString(response->status_code));
    guiAlert("%s", guiStatusMessage(text, (ipp_status_t)response->status_code, named).c_str());
    ippDelete(response);
    return nullptr;
  }
  return response;
}

ipp_str *guiRequest(const char *host, int port, ipp_str *request, const char *resource,
                    const char *filename, const char *unsent, const char *refused,
                    const gui_target_t *target)
{
  http_t *http = guiConnect(host, port);
  if (!http) {
    ippDelete(request);
    return nullptr;
  }
  ipp_str *response = guiSend(http, request, resource, filename, unsent, refused, 0, target);
  httpClose(http);
  return response;
}

// Run fn (closing a connection) without changing this thread's last error.
static void keep_error(const std::function<void()> &fn)
{
  ipp_status_t status = vornLastError();
  std::string reason = vornLastErrorString();
  fn();
  vornSetError(status, "%s", reason.c_str());
}

// The refusal of a transfer of resource with host:port: fmt with the
// server and the reason (the status's name, or the library's reason when
// no answer came), then what the status means.
static std::string transfer_refusal(const char *fmt, const char *server, const char *resource,
                                    int status, const char *host, int port)
{
  const char *reason = httpStatus(status);
  if (status < 0 && vornLastErrorString()[0])
    reason = vornLastErrorString();
  char text[2048];
  snprintf(text, sizeof(text), fmt, server, reason);
  std::string sentence = login_sentence(status < 0 ? vornLastError() : IPP_OK, 0, host, port);
  if (sentence.empty())
    sentence = guiHttpSentence(status, guiTarget(GUI_TARGET_FILE, resource));
  return sentence.empty() ? std::string(text) : std::string(text) + "\n\n" + sentence;
}

// Run one transfer with server:port (transfer gets the host name to
// connect to and returns the status) and, with the caller's words for a
// refusal (refused), tell a refusal of the user with the offer to log in
// and run it again after a login; the status of the last try, or
// GUI_HTTP_TOLD.
static int transfer_with_offer(const char *server, int port, const char *resource,
                               const char *refused, const std::function<int(const char *)> &transfer)
{
  char name[HTTP_MAX_HOST];
  int status = HTTP_ERROR;
  auto send = [&] {
    guiBeginOperation(server, name, sizeof(name));
    status = transfer(name);
  };
  auto refusal = [&] {
    return refused && (status == HTTP_FORBIDDEN || status == HTTP_ERROR) && refuses_user(vornLastError(), 0);
  };
  auto words = [&] { return transfer_refusal(refused, server, resource, status, name, port); };
  return with_offer(name, port, send, refusal, words) ? status : GUI_HTTP_TOLD;
}

int guiGetFile(const char *server, int port, const char *resource, const char *filename, long long max,
               const char *refused)
{
  http_encryption_t encryption = vornEncryption();
  return transfer_with_offer(server, port, resource, refused, [&](const char *name) {
    int status = HTTP_ERROR;
    guiRunRequest(name, [&] {
      // The user's encryption setting from the start.
      http_t *http = httpConnectEncrypt(name, port, encryption);
      // Normally the caller's own temporary file; what it held goes only
      // once the new body is in (the body is written from its start).
      int fd = http ? open(filename, O_WRONLY | O_CREAT | O_CLOEXEC, 0600) : -1;
      if (http && fd < 0) {
        vornSetError(IPP_INTERNAL_ERROR, "Unable to create %s: %s", filename, strerror(errno));
      } else if (http) {
        status = vornGetFile(http, resource, fd, max);
        if (status == HTTP_OK && ftruncate(fd, lseek(fd, 0, SEEK_CUR)))
          status = HTTP_ERROR;
        // Nothing of a refused body is kept.
        if (vornLastError() == VORN_TOO_LARGE && ftruncate(fd, 0) < 0)
          status = HTTP_ERROR;
        if (close(fd) && status == HTTP_OK)
          status = HTTP_ERROR;
        if (status == HTTP_ERROR && vornLastError() == IPP_OK)
          vornSetError(IPP_INTERNAL_ERROR, "Unable to write %s: %s", filename, strerror(errno));
      }
      keep_error([&] { httpClose(http); });
    });
    return status;
  });
}

int guiPutFile(const char *server, int port, const char *resource, const char *filename,
               const char *refused)
{
  // The file must be there before anything goes to the server.
  if (access(filename, R_OK)) {
    vornSetError(IPP_DOCUMENT_ACCESS_ERROR, "Unable to open %s: %s", filename, strerror(errno));
    return HTTP_ERROR;
  }
  http_encryption_t encryption = vornEncryption();
  return transfer_with_offer(server, port, resource, refused, [&](const char *name) {
    int status = HTTP_ERROR;
    guiRunRequest(name, [&] {
      // The user's encryption setting from the start.
      http_t *http = httpConnectEncrypt(name, port, encryption);
      if (http)
        status = vornPutFile(http, resource, filename);
      keep_error([&] { httpClose(http); });
    });
    return status;
  });
}

int guiWaitForServer(const char *server, int port, int tries, double every, int *attempts)
{
  char name[256];
  guiLocalServer(server, name, sizeof(name));
  int result = 0, tried = 0;
  guiRunRequest(name, [&] {
    for (int i = 0; i < tries && !result; i++) {
      if (!guiWorkerSleep(every)) {
        result = -1;
        break;
      }
      tried++;
      http_t *http = httpConnect(name, port);
      if (http)
        result = 1;
      httpClose(http);
    }
  });
  if (attempts)
    *attempts = tried;
  return guiLastCancelled() ? -1 : result;
}

const char *guiGetPPD(const char *server, int port, const char *printer)
{
  char name[HTTP_MAX_HOST];
  guiBeginOperation(server, name, sizeof(name));
  http_encryption_t encryption = vornEncryption();
  static char file[1024];
  file[0] = '\0';
  guiRunRequest(name, [&] {
    const char *fetched = vornGetPPD(name, port, encryption, printer);
    vornStrlcpy(file, fetched ? fetched : "", sizeof(file));
  });
  // A login the server refused is not sent again without asking.
  if (!file[0] && guiLoginRefused())
    guiLoginDrop(name, port);
  return file[0] ? file : nullptr;
}

ipp_str *guiGetPrinterAttributes(const char *uri)
{
  // The wait names the printer's host.
  char scheme[32], user[256], host[256], resource[1024];
  int port = 0;
  httpSeparate(uri ? uri : "", scheme, sizeof(scheme), user, sizeof(user), host, sizeof(host), &port,
               resource, sizeof(resource));
  ipp_str *response = nullptr;
  guiRunRequest(host, [&] { response = vornGetPrinterAttributes(uri); });
  return response;
}

// The alert of printing on printer that failed: fmt with the status name,
// then what the status means for the printer.
static std::string print_failed(const char *fmt, const char *printer, const char *host, int port)
{
  ipp_status_t status = vornLastError();
  char text[1024];
  snprintf(text, sizeof(text), fmt, ippErrorString(status));
  std::string sentence = login_sentence(status, 0, host, port);
  if (!sentence.empty())
    return std::string(text) + "\n\n" + sentence;
  // A printer name may carry an instance ("Photo/draft"); the server knows
  // the destination.
  char name[256];
  vornStrlcpy(name, printer, sizeof(name));
  name[strcspn(name, "/")] = '\0';
  gui_target_t target = guiTarget(GUI_TARGET_PRINTER, name, IPP_PRINT_JOB);
  return guiStatusMessage(text, status, target);
}

// Print with print (a call of the library with the host to connect to;
// the job id or 0) on printer of server:port, telling a failure in fmt's
// words: a refusal of the user with the offer to log in as another user,
// and once more after a login.  The job id, or 0 after telling why.
static int print_with_offer(const char *server, int port, const char *printer, const char *fmt,
                            const std::function<int(const char *)> &print)
{
  char name[HTTP_MAX_HOST];
  int id = 0;
  auto send = [&] {
    guiBeginOperation(server, name, sizeof(name));
    guiRunRequest(name, [&] { id = print(name); });
  };
  auto refusal = [&] { return !id && !guiRequestCancelled() && refuses_user(vornLastError(), 0); };
  auto words = [&] { return print_failed(fmt, printer, name, port); };
  if (!with_offer(name, port, send, refusal, words))
    return 0;
  if (!id && guiRequestCancelled())
    guiMessage("%s", guiString("The request was cancelled."));
  else if (!id)
    guiAlert("%s", print_failed(fmt, printer, name, port).c_str());
  return id;
}

int guiPrintFile(const char *server, int port, const char *printer, const char *filename,
                 const char *title, int num_options, vorn_option_t *options)
{
  if (!server || !printer || !filename)
    return 0;
  http_encryption_t encryption = vornEncryption();
  return print_with_offer(server, port, printer, guiString("Unable to send print file - %s!"),
                          [&](const char *name) {
    return vornPrintFile(name, port, encryption, printer, filename, title, num_options, options);
  });
}

int guiPrintFiles(const char *server, int port, const char *printer, int num_files,
                  const char **files, const char *title, int num_options, vorn_option_t *options)
{
  if (!server || !printer || num_files <= 0 || !files)
    return 0;
  http_encryption_t encryption = vornEncryption();
  return print_with_offer(server, port, printer, guiString("Unable to send print file(s) - %s!"),
                          [&](const char *name) {
    return vornPrintFiles(name, port, encryption, printer, num_files, files, title, num_options,
                          options);
  });
}

int guiSendTestPage(const char *server, int port, const char *printer)
{
  destination_t *dests = nullptr;
  int count = guiGetDests(server, port, &dests);
  destination_t *d = guiGetDest(printer, nullptr, count, dests);
  int id = 0;
  if (d) {
    char file[1024];
    snprintf(file, sizeof(file), "%s/data/testprint.ps", guiDataDir());
    id = guiPrintFile(server, port, printer, file, "Printer Test Page", d->num_options, d->options);
    if (id >= 1)
      guiMessage(guiString("Test page sent - request ID is %s-%d."), printer, id);
  }
  guiFreeDests(count, dests);
  return id;
}
