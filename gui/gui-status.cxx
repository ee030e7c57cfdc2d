// Statuses in words: the sentence that follows a protocol status ("IPP
// Error 406", "client-error-not-authorized") so that the user reads what
// happened, in the user's language.
#include "gui.h"

#include <stdio.h>
#include <string.h>

// Turns a status code into one sentence by looking it up in ordered constant tables, with the
// printer, class, job or other target put in by name. A gui_target_t comes from guiTarget,
// directly or through guiTargetOfURI, which reads it from a path, or guiRequestTarget, which reads
// it from a request's attributes. It then goes with the status to guiStatusSentence or
// guiHttpSentence. Both search their own table with from_rows and fall back to a general sentence
// that shows the number. Nothing here keeps state between calls.
gui_target_t guiTarget(gui_target_kind_t kind, const char *name, int op)
{
  gui_target_t t;
  t.kind = kind;
  // A null name is stored as an empty one, which from_rows reads as "no name known": it then
  // passes over the rows that would print it.
  vornStrlcpy(t.name, name ? name : "", sizeof(t.name));
  t.op = op;
  return t;
}

// The part of a URI after its scheme and host ("ipp://h:631/printers/x"
// gives "/printers/x"); a resource as it is.
static const char *resource_of(const char *uri)
{
  // The result points into uri or at a literal, so it is valid only as long as uri is and must not
  // be freed.
  const char *scheme = strstr(uri, "://");
  if (!scheme)
    return uri;
  // The search starts after the three characters of "://"; from scheme itself it would stop at the
  // slashes of the separator and not at the path.
  const char *path = strchr(scheme + 3, '/');
  // A URI that ends after its host has no path; the empty string matches no prefix in
  // guiTargetOfURI, which makes it the server.
  return path ? path : "";
}

// Takes a full URI or a bare resource. A null URI, or a path that starts with none of the
// prefixes, gives the server as target; op is passed on in either case.
gui_target_t guiTargetOfURI(const char *uri, int op)
{
  static const struct {
    const char *prefix;
    gui_target_kind_t kind;
  } kinds[] = {{"/printers/", GUI_TARGET_PRINTER},
               {"/classes/", GUI_TARGET_CLASS},
               {"/jobs/", GUI_TARGET_JOB}};
  const char *path = resource_of(uri ? uri : "");
  for (const auto &k : kinds) {
    size_t len = strlen(k.prefix);
    // A non-zero result means the path differs from the prefix. Each prefix ends in a slash, so
    // "/printers" without one does not match and names the server.
    if (strncmp(path, k.prefix, len))
      continue;
    char name[256];
    // The name is cut in a local copy because uri is const; a name longer than the buffer is
    // shortened.
    vornStrlcpy(name, path + len, sizeof(name));
    // Ends the name at a further path part, a query or a fragment: "/printers/Plotter?x=1" gives
    // "Plotter". When none of them occurs, strcspn returns the full length and this only rewrites
    // the terminator.
    name[strcspn(name, "/?#")] = '\0';
    // "/printers/" alone lists every printer: it names the server.
    if (name[0])
      return guiTarget(k.kind, name, op);
    // No prefix is the start of another, so once one has matched with an empty name the remaining
    // ones cannot match.
    break;
  }
  return guiTarget(GUI_TARGET_SERVER, nullptr, op);
}

// Finds what a request is about from its operation attributes. A job URI counts first, then a job
// number together with the printer URI, then the printer URI alone; with none of them the target
// is the server.
gui_target_t guiRequestTarget(const ipp_str *request)
{
  if (!request)
    return guiTarget(GUI_TARGET_SERVER, nullptr);
  const char *printer_uri = nullptr, *job_uri = nullptr;
  int job_id = 0;
  for (const ipp_attribute_t *a = request->attrs; a; a = a->next) {
    // Attributes of other groups, such as job options, do not say what the request is sent to. The
    // checks for a name and a value must come before strcmp and values[0] below.
    if (a->group_tag != IPP_TAG_OPERATION || !a->name || a->num_values < 1)
      continue;
    // The value's type is tested along with the name, because it decides whether the string or the
    // integer of the value may be read. An attribute with the right name but another type is
    // passed over; of repeated ones the last counts.
    int tag = guiValueTag(a);
    if (tag == IPP_TAG_URI && !strcmp(a->name, "printer-uri"))
      printer_uri = a->values[0].string.text;
    else if (tag == IPP_TAG_URI && !strcmp(a->name, "job-uri"))
      job_uri = a->values[0].string.text;
    else if (tag == IPP_TAG_INTEGER && !strcmp(a->name, "job-id"))
      job_id = a->values[0].integer;
  }
  int op = request->operation_id;
  // A job URI names the job by itself, so printer-uri and job-id are not looked at when it is
  // present.
  if (job_uri)
    return guiTargetOfURI(job_uri, op);
  // printer_uri may still be null here, which gives the server. The result is needed even when a
  // job number follows, since its name becomes the first part of the job's name.
  gui_target_t t = guiTargetOfURI(printer_uri, op);
  // Zero is the starting value and means that no job number was found; a negative number is
  // treated the same way.
  if (job_id > 0) {
    // A job of a printer is named as its listing shows it: "Plotter-12".
    char name[256];
    // With "/classes/Lab" and job 7 the name is "Lab-7"; when the URI names neither a printer nor
    // a class it is just "7".
    if (t.kind == GUI_TARGET_PRINTER || t.kind == GUI_TARGET_CLASS)
      snprintf(name, sizeof(name), "%s-%d", t.name, job_id);
    else
      snprintf(name, sizeof(name), "%d", job_id);
    return guiTarget(GUI_TARGET_JOB, name, op);
  }
  return t;
}

// Any kind of target, any operation.
static const int ANY = -1;

// One sentence: for a status, answered about a kind of target (ANY for a
// sentence that fits every kind) and an operation (ANY for every one).
// A sentence for a kind holds one %s for the target's name; one for ANY
// kind names nothing.  The first row that fits is taken.
typedef struct {
  // An int, not ipp_status_t, so that the same row type and search serve the HTTP numbers too.
  int status;
  // Holds a gui_target_kind_t or ANY; an int because ANY is -1.
  int kind;
  int op;
  // Passed through guiString only when its row is chosen. In a row for a kind it is a printf
  // format given the name as its one argument, so it may leave out the %s but must hold no other
  // conversion. In a row for ANY kind it is returned as it stands, so a percent sign there is not
  // doubled.
  const char *text;
} status_row_t;

// Order matters within a status: rows for a kind and an operation come first, then those for the
// kind, then the one for ANY. If the general printer row of IPP_NOT_FOUND stood above the
// VORN_ADD_PRINTER one, adding a printer with an unknown driver would report that the printer does
// not exist. The closing ANY row also serves targets without a name and kinds without a row of
// their own, such as the server. A status with no row gets the fallback of guiStatusSentence.
static const status_row_t STATUS_ROWS[] = {
  {IPP_OK, ANY, ANY, GUI_TEXT("The request was carried out.")},
  {IPP_OK_SUBST, ANY, ANY,
   GUI_TEXT("The request was carried out, but some options were ignored or replaced.")},
  {IPP_OK_CONFLICT, ANY, ANY,
   GUI_TEXT("The request was carried out, but some conflicting options were ignored.")},

  {IPP_BAD_REQUEST, ANY, ANY, GUI_TEXT("The server could not understand the request.")},
  // Printing is refused by the destination's lists of users; anything else
  // by the server's rules for changing it.
  {IPP_FORBIDDEN, GUI_TARGET_PRINTER, IPP_PRINT_JOB, GUI_TEXT("You are not allowed to use the printer \"%s\".")},
  {IPP_FORBIDDEN, GUI_TARGET_PRINTER, IPP_CREATE_JOB, GUI_TEXT("You are not allowed to use the printer \"%s\".")},
  {IPP_FORBIDDEN, GUI_TARGET_CLASS, IPP_PRINT_JOB, GUI_TEXT("You are not allowed to use the class \"%s\".")},
  {IPP_FORBIDDEN, GUI_TARGET_CLASS, IPP_CREATE_JOB, GUI_TEXT("You are not allowed to use the class \"%s\".")},
  {IPP_FORBIDDEN, GUI_TARGET_PRINTER, ANY, GUI_TEXT("You are not allowed to change the printer \"%s\".")},
  {IPP_FORBIDDEN, GUI_TARGET_CLASS, ANY, GUI_TEXT("You are not allowed to change the class \"%s\".")},
  {IPP_FORBIDDEN, ANY, ANY, GUI_TEXT("The server does not allow this request.")},
  {IPP_NOT_AUTHENTICATED, ANY, ANY, GUI_TEXT("The server wants you to log in for this request.")},
  {IPP_NOT_AUTHORIZED, GUI_TARGET_PRINTER, IPP_PRINT_JOB, GUI_TEXT("You are not allowed to use the printer \"%s\".")},
  {IPP_NOT_AUTHORIZED, GUI_TARGET_PRINTER, IPP_CREATE_JOB, GUI_TEXT("You are not allowed to use the printer \"%s\".")},
  {IPP_NOT_AUTHORIZED, GUI_TARGET_CLASS, IPP_PRINT_JOB, GUI_TEXT("You are not allowed to use the class \"%s\".")},
  {IPP_NOT_AUTHORIZED, GUI_TARGET_CLASS, IPP_CREATE_JOB, GUI_TEXT("You are not allowed to use the class \"%s\".")},
  {IPP_NOT_AUTHORIZED, GUI_TARGET_JOB, IPP_CANCEL_JOB, GUI_TEXT("You are not allowed to cancel this job.")},
  {IPP_NOT_AUTHORIZED, GUI_TARGET_JOB, ANY, GUI_TEXT("You are not allowed to change the job %s.")},
  {IPP_NOT_AUTHORIZED, GUI_TARGET_PRINTER, ANY,
   GUI_TEXT("You are not allowed to change the printer \"%s\".")},
  {IPP_NOT_AUTHORIZED, GUI_TARGET_CLASS, ANY, GUI_TEXT("You are not allowed to change the class \"%s\".")},
  {IPP_NOT_AUTHORIZED, ANY, ANY, GUI_TEXT("You are not allowed to do this on this server.")},
  // The job actions each have their own rule for the states they take.
  {IPP_NOT_POSSIBLE, GUI_TARGET_JOB, IPP_CANCEL_JOB, GUI_TEXT("The job %s cannot be cancelled: it has ended already.")},
  {IPP_NOT_POSSIBLE, GUI_TARGET_JOB, IPP_HOLD_JOB,
   GUI_TEXT("The job %s cannot be held: only a job that waits to print can be held.")},
  {IPP_NOT_POSSIBLE, GUI_TARGET_JOB, IPP_RELEASE_JOB, GUI_TEXT("The job %s cannot be released: it is not held.")},
  {IPP_NOT_POSSIBLE, GUI_TARGET_JOB, IPP_RESTART_JOB,
   GUI_TEXT("The job %s cannot be printed again: it has not ended, or the server no longer keeps its "
            "documents.")},
  {IPP_NOT_POSSIBLE, GUI_TARGET_JOB, ANY, GUI_TEXT("The job %s cannot be changed in its present state.")},
  {IPP_NOT_POSSIBLE, GUI_TARGET_PRINTER, ANY, GUI_TEXT("The printer \"%s\" cannot do this now.")},
  {IPP_NOT_POSSIBLE, ANY, ANY, GUI_TEXT("The server cannot do this now.")},
  {IPP_TIMEOUT, ANY, ANY, GUI_TEXT("The server stopped waiting for the rest of the request.")},
  // A printer or class being made is not there yet: what is missing is
  // what it is made from.
  {IPP_NOT_FOUND, GUI_TARGET_PRINTER, VORN_ADD_PRINTER,
   GUI_TEXT("The server does not know the driver or the device of the printer \"%s\".")},
  {IPP_NOT_FOUND, GUI_TARGET_CLASS, VORN_ADD_CLASS,
   GUI_TEXT("A member of the class \"%s\" is not on this server.")},
  {IPP_NOT_FOUND, GUI_TARGET_PRINTER, ANY, GUI_TEXT("There is no printer \"%s\" on this server.")},
  {IPP_NOT_FOUND, GUI_TARGET_CLASS, ANY, GUI_TEXT("There is no class \"%s\" on this server.")},
  {IPP_NOT_FOUND, GUI_TARGET_JOB, ANY, GUI_TEXT("There is no job %s on this server.")},
  {IPP_NOT_FOUND, GUI_TARGET_DRIVER, ANY, GUI_TEXT("The server has no driver file for \"%s\".")},
  {IPP_NOT_FOUND, ANY, ANY, GUI_TEXT("The server does not know what the request names.")},
  {IPP_GONE, GUI_TARGET_PRINTER, ANY, GUI_TEXT("The printer \"%s\" is no longer on this server.")},
  {IPP_GONE, GUI_TARGET_CLASS, ANY, GUI_TEXT("The class \"%s\" is no longer on this server.")},
  {IPP_GONE, GUI_TARGET_JOB, ANY, GUI_TEXT("The job %s is no longer on this server.")},
  {IPP_GONE, ANY, ANY, GUI_TEXT("What the request names is no longer on this server.")},
  {IPP_REQUEST_ENTITY, ANY, ANY, GUI_TEXT("The request or its file is too large for the server.")},
  {IPP_REQUEST_VALUE, ANY, ANY, GUI_TEXT("A value of the request is too long for the server.")},
  {IPP_DOCUMENT_FORMAT, GUI_TARGET_PRINTER, ANY,
   GUI_TEXT("The printer \"%s\" cannot print documents of this format.")},
  {IPP_DOCUMENT_FORMAT, ANY, ANY, GUI_TEXT("The server cannot print documents of this format.")},
  {IPP_ATTRIBUTES, GUI_TARGET_PRINTER, ANY,
   GUI_TEXT("The printer \"%s\" does not support some of the options or their values.")},
  {IPP_ATTRIBUTES, ANY, ANY, GUI_TEXT("The server does not support some of the options or their values.")},
  {IPP_URI_SCHEME, ANY, ANY, GUI_TEXT("The server does not support this kind of address.")},
  {IPP_CHARSET, ANY, ANY, GUI_TEXT("The server does not support the character set of the request.")},
  {IPP_CONFLICT, ANY, ANY, GUI_TEXT("Some of the options conflict with each other.")},
  {IPP_COMPRESSION_NOT_SUPPORTED, ANY, ANY, GUI_TEXT("The server cannot read documents compressed this way.")},
  {IPP_COMPRESSION_ERROR, ANY, ANY, GUI_TEXT("The server could not uncompress the document.")},
  {IPP_DOCUMENT_FORMAT_ERROR, ANY, ANY, GUI_TEXT("The server could not read the document; it may be damaged.")},
  {IPP_DOCUMENT_ACCESS_ERROR, ANY, ANY, GUI_TEXT("The server could not fetch the document.")},

  {IPP_INTERNAL_ERROR, ANY, ANY, GUI_TEXT("The server had an internal error.")},
  {IPP_OPERATION_NOT_SUPPORTED, ANY, ANY, GUI_TEXT("The server does not support this operation.")},
  {IPP_SERVICE_UNAVAILABLE, ANY, ANY, GUI_TEXT("The server is not available now. Try again later.")},
  {IPP_VERSION_NOT_SUPPORTED, ANY, ANY,
   GUI_TEXT("The server does not support this version of the printing protocol.")},
  {IPP_DEVICE_ERROR, GUI_TARGET_PRINTER, ANY, GUI_TEXT("The printer \"%s\" reported a device error.")},
  {IPP_DEVICE_ERROR, ANY, ANY, GUI_TEXT("The printer device reported an error.")},
  {IPP_TEMPORARY_ERROR, ANY, ANY, GUI_TEXT("The server had a temporary error. Try again later.")},
  {IPP_NOT_ACCEPTING, GUI_TARGET_PRINTER, ANY, GUI_TEXT("The printer \"%s\" is not accepting jobs.")},
  {IPP_NOT_ACCEPTING, GUI_TARGET_CLASS, ANY, GUI_TEXT("The class \"%s\" is not accepting jobs.")},
  {IPP_NOT_ACCEPTING, ANY, ANY, GUI_TEXT("The destination is not accepting jobs.")},
  {IPP_PRINTER_BUSY, GUI_TARGET_PRINTER, ANY, GUI_TEXT("The printer \"%s\" is busy. Try again later.")},
  {IPP_PRINTER_BUSY, ANY, ANY, GUI_TEXT("The server is too busy for the request. Try again later.")},
  {IPP_ERROR_JOB_CANCELLED, GUI_TARGET_JOB, ANY, GUI_TEXT("The job %s was cancelled.")},
  {IPP_ERROR_JOB_CANCELLED, ANY, ANY, GUI_TEXT("The job was cancelled.")},
  {IPP_MULTIPLE_JOBS_NOT_SUPPORTED, ANY, ANY,
   GUI_TEXT("The server does not take several documents in one job.")},
  {VORN_CANCELLED, ANY, ANY, GUI_TEXT("The request was cancelled.")},
  {VORN_TOO_LARGE, ANY, ANY, GUI_TEXT("The answer was larger than this program accepts.")},
};

// The same for the HTTP statuses of file transfers.
static const status_row_t HTTP_ROWS[] = {
  {400, ANY, ANY, GUI_TEXT("The server could not understand the request.")},
  {401, ANY, ANY, GUI_TEXT("The server wants you to log in for this request.")},
  {403, ANY, ANY, GUI_TEXT("You are not allowed to do this on this server.")},
  {404, GUI_TARGET_FILE, ANY, GUI_TEXT("The server has no file \"%s\".")},
  {404, ANY, ANY, GUI_TEXT("The server does not know what the request names.")},
  {405, ANY, ANY, GUI_TEXT("The server does not allow this request.")},
  {408, ANY, ANY, GUI_TEXT("The server stopped waiting for the rest of the request.")},
  {413, ANY, ANY, GUI_TEXT("The request or its file is too large for the server.")},
  {426, ANY, ANY, GUI_TEXT("The server wants an encrypted connection.")},
  {500, ANY, ANY, GUI_TEXT("The server had an internal error.")},
  {501, ANY, ANY, GUI_TEXT("The server does not support this operation.")},
  {503, ANY, ANY, GUI_TEXT("The server is not available now. Try again later.")},
};

// The sentence of the first row of rows that fits, with the target's
// name; "" when none fits.
static std::string from_rows(const status_row_t *rows, size_t count, int status,
                             const gui_target_t &target)
{
  // A linear search from the top, since the order of the rows is what ranks them.
  for (size_t i = 0; i < count; i++) {
    const status_row_t &r = rows[i];
    // The operation is tested before the kind, so a row for another operation is skipped even when
    // its kind fits.
    if (r.status != status || (r.op != ANY && r.op != target.op))
      continue;
    // Returned without formatting, as such a sentence has no place for a name.
    if (r.kind == ANY)
      return guiString(r.text);
    // A target without a name does not end the search: IPP_GONE for a printer with an empty name
    // goes on to "What the request names is no longer on this server." instead of showing empty
    // quotes.
    if (r.kind == (int)target.kind && target.name[0]) {
      char text[1024];
      // The translated text is the format here, so a translation has to keep the %s of the
      // original. Output too long for the buffer is cut.
      snprintf(text, sizeof(text), guiString(r.text), target.name);
      return text;
    }
  }
  return "";
}

// Gives a sentence for success statuses too, so a caller that wants silence on success has to test
// the status itself.
std::string guiStatusSentence(ipp_status_t status, const gui_target_t &target)
{
  std::string s = from_rows(STATUS_ROWS, sizeof(STATUS_ROWS) / sizeof(STATUS_ROWS[0]), status, target);
  if (!s.empty())
    return s;
  char text[1024];
  // Keeps the low 16 bits, so that the number shows as four hex digits even for a negative status:
  // 0x0406 appears as "0406" and -1 as "FFFF".
  unsigned code = (unsigned)status & 0xFFFFu;
  // The high byte is the class of an IPP status: 0x04 for errors of the client, 0x05 for errors of
  // the server. So 0x04FF, which has no row of its own, is still reported as a refusal, and a
  // value outside both classes as unknown.
  if ((status & 0xFF00) == 0x0400)
    snprintf(text, sizeof(text), guiString("The server refused the request as faulty (status %04X)."), code);
  else if ((status & 0xFF00) == 0x0500)
    snprintf(text, sizeof(text), guiString("The server failed to carry out the request (status %04X)."), code);
  else
    snprintf(text, sizeof(text), guiString("The server answered with an unknown status (%04X)."), code);
  return text;
}

// Unlike guiStatusSentence this returns an empty string when there is no HTTP error to put in
// words.
std::string guiHttpSentence(int status, const gui_target_t &target)
{
  // Negative values and the 1xx and 2xx statuses give no sentence. Zero and the 3xx statuses do go
  // on; they have no row and end as "unknown status", for example "HTTP 304".
  if (status < 0 || (status >= 100 && status < 300))
    return "";
  std::string s = from_rows(HTTP_ROWS, sizeof(HTTP_ROWS) / sizeof(HTTP_ROWS[0]), status, target);
  if (!s.empty())
    return s;
  char text[1024];
  // Reached only by statuses without a row: 410 is reported as refused, 502 as failed, and 600 as
  // unknown.
  if (status >= 400 && status < 500)
    snprintf(text, sizeof(text), guiString("The server refused the request (HTTP status %d)."), status);
  else if (status >= 500 && status < 600)
    snprintf(text, sizeof(text), guiString("The server failed to carry out the request (HTTP status %d)."),
             status);
  else
    snprintf(text, sizeof(text), guiString("The server answered with an unknown status (HTTP %d)."), status);
  return text;
}

std::string guiStatusMessage(const char *text, ipp_status_t status, const gui_target_t &target)
{
  // A null text must be replaced before std::string is built from it, which requires a valid
  // pointer. The blank line is put in even when the text or the sentence is empty.
  return std::string(text ? text : "") + "\n\n" + guiStatusSentence(status, target);
}
