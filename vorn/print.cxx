// Printing files (Print-Job, or Create-Job with Send-Document) and fetching
// a printer's driver file, on the server the caller names.
#include "vorn/http-private.h"
#include "vorn/request-private.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>

#define MAX_PPD_SIZE ((long long)64 << 20)  // larger answers are refused, not stored

// Percent-encode everything but the unreserved characters of RFC 3986.
static std::string percent_encode(const char *text)
{
  static const char HEX[] = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char *s = (const unsigned char *)text; *s; s++) {
    if ((*s >= 'A' && *s <= 'Z') || (*s >= 'a' && *s <= 'z') || (*s >= '0' && *s <= '9') ||
        *s == '-' || *s == '.' || *s == '_' || *s == '~') {
      out += (char)*s;
    } else {
      out += '%';
      out += HEX[*s >> 4];
      out += HEX[*s & 15];
    }
  }
  return out;
}

// The server a call names.
typedef struct {
  const char *host;
  int port;
  http_encryption_t encryption;
} server_t;

// Connect to the server; the connection or null (vornLastError set by
// httpConnectEncrypt).
static http_t *connect_to(const server_t &server)
{
  // (a null host fails there, as an invalid address)
  return httpConnectEncrypt(server.host, server.port, server.encryption);
}

typedef struct format_magic_s {
  const char *magic;
  size_t length;
  const char *type;
} format_magic_t;

static const format_magic_t FORMATS[] = {
  {"%!", 2, "application/postscript"},
  {"%PDF", 4, "application/pdf"},
  {"\x89PNG", 4, "image/png"},
  {"\xff\xd8\xff", 3, "image/jpeg"},
  {"GIF8", 4, "image/gif"},
};

// MIME type of a document from its first bytes; application/octet-stream
// for anything else (or a file that cannot be read).
static const char *guess_format(const char *filename)
{
  unsigned char head[8];
  ssize_t n = -1;
  int fd = open(filename, O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    n = read(fd, head, sizeof(head));
    close(fd);
  }
  for (const format_magic_t &f : FORMATS)
    if (n >= (ssize_t)f.length && !memcmp(head, f.magic, f.length))
      return f.type;
  return "application/octet-stream";
}

// 1 when every file can be opened for reading; else 0 with the error set.
static int files_readable(int num_files, const char *const *files)
{
  for (int i = 0; i < num_files; i++) {
    int fd = files[i] ? open(files[i], O_RDONLY | O_CLOEXEC) : -1;
    if (fd < 0) {
      vornSetError(IPP_DOCUMENT_ACCESS_ERROR, VORN_TEXT("Unable to open %s: %s"),
                   files[i] ? files[i] : "(null)", files[i] ? strerror(errno) : "no file name");
      return 0;
    }
    close(fd);
  }
  return 1;
}

// The printer's URI on the server of http (its host as connected to, an
// IPv6 address in brackets).
static std::string printer_uri(const http_t *http, const char *printer)
{
  const char *host = http->hostname;
  char buf[HTTP_MAX_URI];
  const char *format = strchr(host, ':') ? "ipp://[%s]:%d/printers/%s" : "ipp://%s:%d/printers/%s";
  snprintf(buf, sizeof(buf), format, host, http->port, percent_encode(printer).c_str());
  return buf;
}

// A new request of op with the charset, language, printer URI and the
// user of http's server; null when memory runs out.
static ipp_str *job_request(const http_t *http, ipp_op_t op, const std::string &uri)
{
  ipp_str *request = ippNewRequest(op);
  if (!request)
    return nullptr;
  vorn_lang_t *lang = vornLangDefault();
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_CHARSET, "attributes-charset", nullptr,
               lang ? vornLangEncoding(lang) : "utf-8");
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_LANGUAGE, "attributes-natural-language",
               nullptr, lang ? lang->language : "en");
  vornLangFree(lang);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
               vornUserFor(http->hostname, http->port));
  return request;
}

// The job name: the title, else the last part of the file name.
static const char *job_name(const char *title, const char *filename)
{
  if (title && *title)
    return title;
  const char *slash = filename ? strrchr(filename, '/') : nullptr;
  return slash ? slash + 1 : filename ? filename : "Untitled";
}

// Send the request and take the job id of a successful answer; 0 on
// failure (vornLastError set).
static int send_for_job(http_t *http, ipp_str *request, const std::string &resource,
                        const char *filename)
{
  ipp_str *response = vornDoFileRequest(http, request, resource.c_str(), filename);
  if (!response)
    return 0;
  int id = 0;
  if (ippSucceeded(response->status_code)) {
    ipp_attribute_t *attr = ippFindAttribute(response, "job-id", IPP_TAG_INTEGER);
    if (attr && attr->num_values > 0 && attr->values[0].integer > 0)
      id = attr->values[0].integer;
    else
      vornSetError(IPP_INTERNAL_ERROR, VORN_TEXT("The server %s did not return a job id."), http->hostname);
  }
  ippDelete(response);
  return id;
}

// What starting a job needs: the connection to the server, the printer's
// URI and resource, and the first request with its job name.
typedef struct {
  http_t *http;
  std::string uri, resource;
  ipp_str *request;
} job_start_t;

// Check the files, connect and build the first request of a job; false
// (with vornLastError set and nothing left open) when that fails.
static bool start_job(const server_t &server, ipp_op_t op, const char *printer, int num_files,
                      const char *const *files, const char *title, job_start_t *job)
{
  if (!files_readable(num_files, files))
    return false;
  job->http = connect_to(server);
  if (!job->http)
    return false;
  job->uri = printer_uri(job->http, printer);
  job->resource = "/printers/" + percent_encode(printer);
  job->request = job_request(job->http, op, job->uri);
  if (!job->request) {
    vornSetError(IPP_INTERNAL_ERROR, VORN_TEXT("Out of memory."));
    httpClose(job->http);
    return false;
  }
  ippAddString(job->request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr,
               job_name(title, files[0]));
  return true;
}

// Print-Job of one file on host:port; the job id, or 0 (vornLastError set).
int vornPrintFile(const char *host, int port, http_encryption_t encryption, const char *printer,
                  const char *filename, const char *title, int num_options,
                  const vorn_option_t *options)
{
  if (!printer || !*printer || !filename) {
    vornSetError(IPP_INTERNAL_ERROR, VORN_TEXT("Printing needs a printer name and a file."));
    return 0;
  }
  job_start_t job;
  if (!start_job({host, port, encryption}, IPP_PRINT_JOB, printer, 1, &filename, title, &job))
    return 0;
  ippAddString(job.request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr,
               guess_format(filename));
  vornEncodeOptions(job.request, num_options, options);
  int id = send_for_job(job.http, job.request, job.resource, filename);
  httpClose(job.http);
  return id;
}

// Cancel a job after a failed Send-Document, keeping the error of that
// failure for the caller.
static void cancel_job(http_t *http, const std::string &uri, int job_id)
{
  ipp_status_t status = vornLastError();
  std::string text = vornLastErrorString();
  ipp_str *request = job_request(http, IPP_CANCEL_JOB, uri);
  if (request) {
    ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", job_id);
    ippDelete(vornDoRequest(http, request, "/jobs/"));
  }
  vornSetError(status, "%s", text.c_str());
}

// Create-Job and one Send-Document per file on host:port; the job id, or 0
// with the job cancelled.
int vornPrintFiles(const char *host, int port, http_encryption_t encryption, const char *printer,
                   int num_files, const char *const *files, const char *title, int num_options,
                   const vorn_option_t *options)
{
  if (!printer || !*printer || num_files <= 0 || !files) {
    vornSetError(IPP_INTERNAL_ERROR, VORN_TEXT("Printing needs a printer name and at least one file."));
    return 0;
  }
  job_start_t job;
  if (!start_job({host, port, encryption}, IPP_CREATE_JOB, printer, num_files, files, title, &job))
    return 0;
  http_t *http = job.http;
  const std::string &uri = job.uri, &resource = job.resource;
  ipp_str *request = job.request;
  vornEncodeOptions(request, num_options, options);
  int id = send_for_job(http, request, resource, nullptr);
  for (int i = 0; id && i < num_files; i++) {
    ipp_str *send = job_request(http, IPP_SEND_DOCUMENT, uri);
    if (send) {
      ippAddInteger(send, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", id);
      ippAddString(send, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr,
                   guess_format(files[i]));
      ippAddBoolean(send, IPP_TAG_OPERATION, "last-document", i == num_files - 1);
    } else {
      vornSetError(IPP_INTERNAL_ERROR, VORN_TEXT("Out of memory."));
    }
    if (!send || !send_for_job(http, send, resource, files[i])) {
      cancel_job(http, uri, id);
      id = 0;
    }
  }
  httpClose(http);
  return id;
}

// Fetch the driver file from host:port into a new temporary file; its name
// (the thread's buffer) or null.
const char *vornGetPPD(const char *host, int port, http_encryption_t encryption, const char *name)
{
  static thread_local char filename[1024];
  if (!name || !*name) {
    vornSetError(IPP_NOT_FOUND, VORN_TEXT("No printer name was given for its driver file."));
    return nullptr;
  }
  http_t *http = connect_to({host, port, encryption});
  if (!http)
    return nullptr;
  std::string resource = "/printers/" + percent_encode(name) + ".ppd";
  vorn_exchange_t ex = {"GET", resource.c_str(), nullptr, nullptr, 0, -1, 0};
  http_status_t status = vornExchange(http, &ex);
  if (status != HTTP_OK) {
    if (status == HTTP_NOT_FOUND)
      vornSetError(IPP_NOT_FOUND, VORN_TEXT("The server %s has no driver file for %s."), http->hostname, name);
    else if (status != HTTP_ERROR)
      vornSetHTTPError(http, status, resource.c_str());
    httpClose(http);
    return nullptr;
  }
  int fd = vornTempFile(filename, sizeof(filename));
  if (fd < 0) {
    vornSetError(IPP_INTERNAL_ERROR, VORN_TEXT("Unable to create a temporary file: %s"), strerror(errno));
    httpClose(http);
    return nullptr;
  }
  int r = vornStoreBody(http, fd, MAX_PPD_SIZE, VORN_TEXT("driver file"));
  if (close(fd) < 0 && r == 0) {
    vornSetError(IPP_INTERNAL_ERROR, VORN_TEXT("Unable to write %s: %s"), filename, strerror(errno));
    r = -1;
  }
  httpClose(http);
  if (r < 0) {
    unlink(filename);
    filename[0] = '\0';
    return nullptr;
  }
  vornSetError(IPP_OK, "%s", "");
  return filename;
}
