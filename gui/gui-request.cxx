// The conversation with the server: starting requests, the listings'
// requests, and preparing the client library for one server operation.
#include "gui.h"

#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <type_traits>

// The listing of printers and classes shows each one's state message, so
// it is asked for too.
static const char *const PRINTER_ATTRS[] = {
  "printer-uri-supported", "printer-name", "printer-state", "printer-is-accepting-jobs",
  "printer-location", "printer-info", "printer-make-and-model", "printer-type",
  "printer-state-message"};
static const char *const JOB_ATTRS[] = {
  "job-name", "job-id", "job-state", "job-uri", "job-printer-uri", "job-originating-user-name",
  "document-format", "job-k-octets"};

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
                 vornUser());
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

char *guiLocalServer(const char *server, char *buf, size_t buflen)
{
  char hostname[1025];
  if (gethostname(hostname, sizeof(hostname) - 1))
    hostname[0] = '\0';
  hostname[sizeof(hostname) - 1] = '\0';
  vornStrlcpy(buf, server && !strcasecmp(server, hostname) ? "localhost" : (server ? server : ""), buflen);
  return buf;
}

// How often a request is sent again after the server refused the login it
// carried, each time with a login the user types anew.
static const int MAX_REFUSALS = 3;

ipp_str *guiDoFileRequest(http_t *http, ipp_str *request, const char *resource, const char *filename)
{
  if (!http) {
    ippDelete(request);
    return nullptr;
  }
  vornSetServer(http->hostname);
  vornSetPasswordCB(guiGetPassword);
  httpEncryption(http, vornEncryption());
  guiLoginBegin(http->hostname);
  // A copy of the request, for sending it again after a refused login.
  size_t length = 0;
  unsigned char *copy = request ? ippEncode(request, &length) : nullptr;
  ipp_str *response = vornDoFileRequest(http, request, resource, filename);
  for (int refusals = 0; !response && copy && refusals < MAX_REFUSALS && guiLoginRefused(); refusals++) {
    guiLoginDrop(http->hostname);
    ipp_str *again = ippDecode(copy, length, nullptr, nullptr, 0);
    if (!again)
      break;
    response = vornDoFileRequest(http, again, resource, filename);
  }
  free(copy);
  return response;
}

// The library's server and port before an operation pointed it at
// another server, to be put back afterwards: a request to one server must
// not change what a location without a port means later on.
typedef struct {
  char server[256];
  int port;        // the port in effect
  int configured;  // the port the settings give, without one set by a call
} library_point_t;

// Point the library at server:port (as "localhost" when it names this
// machine) for one operation, keeping what it pointed at in saved.
static void point_library(const char *server, int port, library_point_t *saved)
{
  vornStrlcpy(saved->server, vornServer(), sizeof(saved->server));
  saved->port = ippPort();
  ippSetPort(0);
  saved->configured = ippPort();
  char name[256];
  vornSetServer(guiLocalServer(server, name, sizeof(name)));
  ippSetPort(port);
  vornSetPasswordCB(guiGetPassword);
  guiLoginBegin(vornServer());
}

// Put the library's server and port back.
static void restore_library(const library_point_t *saved)
{
  vornSetServer(saved->server);
  ippSetPort(saved->port == saved->configured ? 0 : saved->port);
}

http_t *guiConnect(const char *host, int port)
{
  char name[256];
  http_t *http = httpConnect(guiLocalServer(host, name, sizeof(name)), port);
  if (!http)
    guiAlert("%s\n\n%s", guiString("Unable to connect to Calvero server!"), vornLastErrorString());
  return http;
}

ipp_str *guiSend(http_t *http, ipp_str *request, const char *resource, const char *filename,
                 const char *unsent, const char *refused)
{
  ipp_str *response = guiDoFileRequest(http, request, resource, filename);
  if (!response) {
    const char *reason = vornLastErrorString();
    if (reason && *reason)
      guiAlert("%s\n\n%s", unsent, reason);
    else
      guiAlert("%s", unsent);
    return nullptr;
  }
  if (response->status_code >= 0x0003) {
    guiAlert(refused, ippErrorString(response->status_code));
    ippDelete(response);
    return nullptr;
  }
  return response;
}

ipp_str *guiRequest(const char *host, int port, ipp_str *request, const char *resource,
                    const char *filename, const char *unsent, const char *refused)
{
  http_t *http = guiConnect(host, port);
  if (!http) {
    ippDelete(request);
    return nullptr;
  }
  ipp_str *response = guiSend(http, request, resource, filename, unsent, refused);
  httpClose(http);
  return response;
}

const char *guiGetPPD(const char *server, int port, const char *printer)
{
  library_point_t saved;
  point_library(server, port, &saved);
  const char *file = vornGetPPD(printer);
  // A login the server refused is not sent again without asking.
  if (!file && guiLoginRefused())
    guiLoginDrop(vornServer());
  restore_library(&saved);
  return file;
}

int guiPrintFile(const char *server, int port, const char *printer, const char *filename,
                 const char *title, int num_options, vorn_option_t *options)
{
  if (!server || !printer || !filename)
    return 0;
  library_point_t saved;
  point_library(server, port, &saved);
  int id = vornPrintFile(printer, filename, title, num_options, options);
  restore_library(&saved);
  if (!id && guiRequestCancelled())
    guiMessage("%s", guiString("The request was cancelled."));
  else if (!id)
    guiAlert(guiString("Unable to send print file - %s!"), ippErrorString(vornLastError()));
  return id;
}

int guiPrintFiles(const char *server, int port, const char *printer, int num_files,
                  const char **files, const char *title, int num_options, vorn_option_t *options)
{
  if (!server || !printer || num_files <= 0 || !files)
    return 0;
  library_point_t saved;
  point_library(server, port, &saved);
  int id = vornPrintFiles(printer, num_files, files, title, num_options, options);
  restore_library(&saved);
  if (!id && guiRequestCancelled())
    guiMessage("%s", guiString("The request was cancelled."));
  else if (!id)
    guiAlert(guiString("Unable to send print file(s) - %s!"), ippErrorString(vornLastError()));
  return id;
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
