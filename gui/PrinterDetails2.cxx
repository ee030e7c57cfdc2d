// Behaviour of the details window: the request and its answer, what the
// answer's attributes mean (the state reasons in sentences, the supplies'
// levels), filling the rows, and the buttons.
#include "PrinterDetails.h"

#include <ctype.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "gui-dialog.h"

// The server is asked for these names only. What guiFirstPrinter does not put into its record is
// picked out by name in read_extra, so a new attribute needs an entry here as well as code that
// reads it.
const char *const GUI_DETAILS_ATTRS[] = {
  "printer-name", "printer-uri-supported", "printer-type", "printer-location", "printer-info",
  "printer-make-and-model", "ppd-name", "device-uri", "member-names", "printer-state",
  "printer-state-message", "printer-state-reasons", "printer-is-accepting-jobs",
  "printer-is-shared", "marker-names", "marker-types", "marker-colors", "marker-levels",
  "marker-low-levels", "marker-high-levels"};
// Counted from the array itself, so an added name is requested without a second change.
const int GUI_DETAILS_NUM_ATTRS = (int)(sizeof(GUI_DETAILS_ATTRS) / sizeof(GUI_DETAILS_ATTRS[0]));

// Seconds before a request is tried again when another one ran, and when
// a request the user asked for went first.
static const double RETRY_BUSY = 0.25;
static const double RETRY_PREEMPTED = 1.0;
// The most colours one supply names, and state reasons read.
static const size_t MAX_COLORS = 16;
// 128, four times what is shown: guiDetailsReasons sorts by severity before it cuts to 32, so an
// error the server lists in place 100 still reaches the window.
static const size_t MAX_READ_REASONS = 4 * GUI_DETAILS_MAX_REASONS;

// ----------------------------------------------------------- reading

ipp_str *guiDetailsRequest(const char *uri)
{
  ipp_str *request = guiNewRequest(IPP_GET_PRINTER_ATTRIBUTES);
  // A null uri is sent as an empty one.
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri ? uri : "");
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                GUI_DETAILS_NUM_ATTRS, nullptr, GUI_DETAILS_ATTRS);
  return request;
}

// A text of the server as the window shows it: control characters become
// blanks, and it is cut to GUI_DETAILS_MAX_TEXT bytes without splitting a
// UTF-8 character.
static std::string clean_text(const char *text)
{
  // A null text becomes an empty string, so the callers need no test of their own.
  std::string s = text ? text : "";
  if (s.size() > GUI_DETAILS_MAX_TEXT) {
    size_t cut = GUI_DETAILS_MAX_TEXT;
    // Bytes of the form 10xxxxxx continue a character. If a three-byte character starts at offset
    // 1022, offset 1023 is its second byte, so cut steps back to 1022 and the whole character
    // goes. The size test above keeps s[cut] inside the string.
    while (cut > 0 && ((unsigned char)s[cut] & 0xC0) == 0x80)
      cut--;
    s.resize(cut);
  }
  // One byte replaces one byte, so the length stays within the bound. Bytes from 0x80 up are left
  // alone, since they belong to UTF-8 characters.
  for (char &c : s)
    if ((unsigned char)c < 0x20 || c == 0x7f)
      c = ' ';
  return s;
}

// Whether a value tag is a name's (name or nameWithLanguage).
static int name_tag(int tag)
{
  return tag == IPP_TAG_NAME || tag == IPP_TAG_NAMELANG;
}

// Whether a value tag is a keyword's.
static int keyword_tag(int tag)
{
  return tag == IPP_TAG_KEYWORD;
}

// The string values of a (at most max) when its syntax is one syntax
// accepts; else nothing.
static std::vector<std::string> strings_of(const ipp_attribute_t *a, int (*syntax)(int), size_t max)
{
  std::vector<std::string> values;
  // The syntax is checked once for the whole attribute, before the string member of a value is
  // touched; with another tag that member would not be the one in use.
  if (!syntax(guiValueTag(a)))
    return values;
  for (int i = 0; i < a->num_values && values.size() < max; i++)
    values.push_back(clean_text(a->values[i].string.text));
  return values;
}

// The integer values of a (at most max) when it is an integer attribute.
static std::vector<int> integers_of(const ipp_attribute_t *a, size_t max)
{
  std::vector<int> values;
  if (guiValueTag(a) != IPP_TAG_INTEGER)
    return values;
  for (int i = 0; i < a->num_values && values.size() < max; i++)
    values.push_back(a->values[i].integer);
  return values;
}

// The marker-* attributes of a group, one list each.
typedef struct {
  std::vector<std::string> names, types, colors;
  std::vector<int> levels, lows, highs;
} markers_t;

// Read one attribute of the group that the gui_printer_t record does not
// hold into d or the markers.
static void read_extra(const ipp_attribute_t *a, printer_details_t *d, markers_t *m)
{
  // The caller passes only attributes with a name and at least one value, which is what allows the
  // strcmp calls and values[0] below.
  const char *n = a->name;
  int tag = guiValueTag(a);
  const size_t most = GUI_DETAILS_MAX_SUPPLIES;
  if (!strcmp(n, "ppd-name") && name_tag(tag))
    d->driver = clean_text(a->values[0].string.text);
  else if (!strcmp(n, "printer-is-shared") && tag == IPP_TAG_BOOLEAN)
    d->shared = a->values[0].boolean ? 1 : 0;
  else if (!strcmp(n, "printer-state-reasons"))
    d->reasons = strings_of(a, keyword_tag, MAX_READ_REASONS);
  else if (!strcmp(n, "member-names"))
    d->members = strings_of(a, name_tag, GUI_DETAILS_MAX_MEMBERS);
  else if (!strncmp(n, "marker-", 7)) {
    // The 7 skips "marker-". Each list is replaced as a whole, so an attribute with the wrong
    // syntax leaves an empty list, and its column then gets the fallbacks in guiReadDetails.
    const char *rest = n + 7;
    if (!strcmp(rest, "names"))
      m->names = strings_of(a, name_tag, most);
    else if (!strcmp(rest, "types"))
      m->types = strings_of(a, keyword_tag, most);
    else if (!strcmp(rest, "colors"))
      m->colors = strings_of(a, name_tag, most);
    else if (!strcmp(rest, "levels"))
      m->levels = integers_of(a, most);
    else if (!strcmp(rest, "low-levels"))
      m->lows = integers_of(a, most);
    else if (!strcmp(rest, "high-levels"))
      m->highs = integers_of(a, most);
  }
}

// Value i of a list, or fallback when the list is shorter.
template <class T>
static T at(const std::vector<T> &list, size_t i, T fallback)
{
  // Taken by value, so the result does not depend on the list living on.
  return i < list.size() ? list[i] : fallback;
}

int guiReadDetails(ipp_str *response, int is_class, printer_details_t *d)
{
  *d = printer_details_t();
  // What a record says before anything is read. The printer record overwrites state and accepting
  // further down; shared stays -1 unless read_extra meets a boolean printer-is-shared.
  d->state = IPP_PRINTER_IDLE;
  d->accepting = 1;
  d->shared = -1;
  d->is_class = is_class ? 1 : 0;
  gui_printer_t p;
  if (!guiFirstPrinter(response, &p))
    return 0;
  // Every text is copied into d, so the response may be deleted as soon as this function has
  // returned, as request_done does.
  d->name = clean_text(p.name);
  d->uri = clean_text(p.uri);
  d->location = clean_text(p.location);
  d->info = clean_text(p.info);
  d->make_model = clean_text(p.make_model);
  d->message = clean_text(p.message);
  d->device_uri = clean_text(p.device_uri);
  d->state = p.state;
  d->accepting = p.accepting ? 1 : 0;
  // printer-type's bit 0 marks a class.
  if (p.type >= 0 && (p.type & 1))
    d->is_class = 1;
  // A second walk over the same group, from p.first up to but not including p.end, collects what
  // the printer record lacks. The marker lists are joined only after the loop because the
  // attributes may come in any order.
  markers_t m;
  for (ipp_attribute_t *a = p.first; a && a != p.end; a = a->next)
    if (a->name && a->num_values > 0)
      read_extra(a, d, &m);
  // One supply per index of the longest list: a shorter list leaves its
  // value unknown rather than taking another supply's.
  size_t n = std::max({m.names.size(), m.types.size(), m.colors.size(), m.levels.size(),
                       m.lows.size(), m.highs.size()});
  // With four names but three levels, the fourth supply gets its name and the level
  // IPP_MARKER_LEVEL_UNKNOWN. Each list was cut to GUI_DETAILS_MAX_SUPPLIES when read, which
  // bounds n too. A class gets no supplies, whatever was sent.
  for (size_t i = 0; i < n && !d->is_class; i++) {
    details_supply_t s;
    s.name = at(m.names, i, std::string());
    s.type = at(m.types, i, std::string());
    s.colors = at(m.colors, i, std::string());
    s.level = at(m.levels, i, (int)IPP_MARKER_LEVEL_UNKNOWN);
    s.low = at(m.lows, i, -1);
    s.high = at(m.highs, i, -1);
    d->supplies.push_back(s);
  }
  return 1;
}

// ------------------------------------------------------------ reasons

// The sentences of the common printer-state-reasons keywords (RFC 8011
// 5.4.12 and the PWG's registrations), by keyword without its suffix.
static const struct {
  const char *keyword;
  // Kept untranslated; guiReasonSentence passes it through guiString at each lookup, so the table
  // does not depend on the language in use.
  const char *sentence;
} REASONS[] = {
  {"other", GUI_TEXT("The printer reports a condition of another kind.")},
  {"media-needed", GUI_TEXT("Paper needs to be loaded.")},
  {"media-jam", GUI_TEXT("The paper is jammed.")},
  {"media-low", GUI_TEXT("The paper is running low.")},
  {"media-empty", GUI_TEXT("The paper has run out.")},
  {"moving-to-paused", GUI_TEXT("The printer is pausing.")},
  {"paused", GUI_TEXT("The printer is paused.")},
  {"shutdown", GUI_TEXT("The printer has been shut down.")},
  {"connecting-to-device", GUI_TEXT("The server is connecting to the printer.")},
  {"timed-out", GUI_TEXT("The printer did not answer in time.")},
  {"stopping", GUI_TEXT("The printer is stopping.")},
  {"stopped-partly", GUI_TEXT("Some parts of the printer have stopped.")},
  {"toner-low", GUI_TEXT("The toner is running low.")},
  {"toner-empty", GUI_TEXT("The toner has run out.")},
  {"spool-area-full", GUI_TEXT("The printer has no room left for more jobs.")},
  {"cover-open", GUI_TEXT("A cover of the printer is open.")},
  {"interlock-open", GUI_TEXT("An interlock of the printer is open.")},
  {"door-open", GUI_TEXT("A door of the printer is open.")},
  {"input-tray-missing", GUI_TEXT("A paper tray is missing.")},
  {"output-tray-missing", GUI_TEXT("An output tray is missing.")},
  {"output-area-almost-full", GUI_TEXT("The output tray is almost full.")},
  {"output-area-full", GUI_TEXT("The output tray is full.")},
  {"marker-supply-low", GUI_TEXT("A supply is running low.")},
  {"marker-supply-empty", GUI_TEXT("A supply has run out.")},
  {"marker-waste-almost-full", GUI_TEXT("The waste container is almost full.")},
  {"marker-waste-full", GUI_TEXT("The waste container is full.")},
  {"fuser-over-temp", GUI_TEXT("The fuser is too hot.")},
  {"fuser-under-temp", GUI_TEXT("The fuser is too cold.")},
  {"opc-near-eol", GUI_TEXT("The photoconductor is nearly worn out.")},
  {"opc-life-over", GUI_TEXT("The photoconductor is worn out.")},
  {"developer-low", GUI_TEXT("The developer is running low.")},
  {"developer-empty", GUI_TEXT("The developer has run out.")},
  {"interpreter-resource-unavailable",
   GUI_TEXT("The printer lacks a resource a job needs (a font, a form).")},
  {"offline", GUI_TEXT("The printer is offline.")},
  {"printer-restarted", GUI_TEXT("The printer has been restarted.")},
  {"identify-printer-requested", GUI_TEXT("The printer was asked to identify itself.")},
};

// A keyword the table does not know, in words: "bin-jam" is "Bin jam".
static std::string keyword_words(const char *keyword)
{
  std::string s = clean_text(keyword);
  for (char &c : s)
    if (c == '-' || c == '_')
      c = ' ';
  // Only an ASCII letter is raised, so the first byte of a longer UTF-8 character is never
  // altered.
  if (!s.empty() && s[0] >= 'a' && s[0] <= 'z')
    s[0] = (char)(s[0] - 'a' + 'A');
  return s;
}

details_reason_t guiReasonSentence(const char *keyword)
{
  details_reason_t r;
  char base[256];
  r.keyword = clean_text(keyword);
  // One call gives both the severity and the keyword without its suffix in base. The table is
  // searched with base, so one entry serves a reason at every severity.
  r.severity = ippReasonSeverity(keyword, base, sizeof(base));
  for (const auto &known : REASONS) {
    if (!strcmp(base, known.keyword)) {
      r.sentence = guiString(known.sentence);
      return r;
    }
  }
  // Should base be empty, the words are made from the whole keyword, so that the row still says
  // something.
  r.sentence = keyword_words(base[0] ? base : r.keyword.c_str());
  return r;
}

std::vector<details_reason_t> guiDetailsReasons(const printer_details_t &d)
{
  std::vector<details_reason_t> shown;
  for (const std::string &keyword : d.reasons) {
    details_reason_t r = guiReasonSentence(keyword.c_str());
    if (r.severity != IPP_SEVERITY_NONE)
      shown.push_back(r);
  }
  // The sort must be stable to keep the server's order among equals: a warning, an error and a
  // second warning come out as the error, the first warning, the second warning.
  std::stable_sort(shown.begin(), shown.end(), [](const details_reason_t &a, const details_reason_t &b) {
    return a.severity > b.severity;
  });
  // Cut only after sorting, so that what falls away is the least grave.
  if (shown.size() > GUI_DETAILS_MAX_REASONS)
    shown.resize(GUI_DETAILS_MAX_REASONS);
  return shown;
}

const char *guiSeverityName(int severity)
{
  switch (severity) {
  case IPP_SEVERITY_ERROR: return guiString("Error");
  case IPP_SEVERITY_WARNING: return guiString("Warning");
  case IPP_SEVERITY_REPORT: return guiString("Report");
  default: return "";
  }
}

// ------------------------------------------------------------ supplies

std::vector<unsigned> guiMarkerColors(const char *value)
{
  std::vector<unsigned> colors;
  if (!value || !*value || !strcmp(value, "none"))
    return colors;
  const char *p = value;
  while (*p) {
    // One fault rejects the whole value, colours already read included: text between two colours,
    // or a colour beyond MAX_COLORS. The supply is then drawn in the neutral colour rather than in
    // part of its colours.
    if (*p != '#' || colors.size() >= MAX_COLORS)
      return {};
    unsigned rgb = 0;
    // The terminating zero is no hex digit, so a short value such as "#00F" ends the loop at p[4]
    // and nothing behind the string is read.
    for (int i = 1; i <= 6; i++) {
      if (!isxdigit((unsigned char)p[i]))
        return {};
      char digit[2] = {p[i], '\0'};
      // Each digit shifts the earlier ones up by four bits: "#FF8000" passes 0xF, 0xFF, 0xFF8 and
      // so on to 0xFF8000.
      rgb = rgb * 16 + (unsigned)strtoul(digit, nullptr, 16);
    }
    colors.push_back(rgb);
    // Past the # and its six digits, to the next colour or the end of the string.
    p += 7;
  }
  return colors;
}

// A level between 0 and 100, or -1 for a value that is none.
static int percent_or_none(int value)
{
  // Folding every value outside the range into -1 lets guiSupplyLook test a limit with a plain >=
  // 0.
  return value >= 0 && value <= 100 ? value : -1;
}

supply_look_t guiSupplyLook(const details_supply_t &s)
{
  supply_look_t look;
  // The starting kind also covers -2 and values outside the defined ones, such as 250 or -7, since
  // no branch below changes it for them.
  look.kind = GUI_SUPPLY_UNKNOWN;
  look.percent = 0;
  look.mark = GUI_SUPPLY_OK;
  look.tick = -1;
  look.waste = !strncmp(s.type.c_str(), "waste-", 6);
  look.colors = guiMarkerColors(s.colors.c_str());
  int low = percent_or_none(s.low), high = percent_or_none(s.high);
  if (s.level >= 0 && s.level <= 100) {
    look.kind = GUI_SUPPLY_PERCENT;
    look.percent = s.level;
    if (look.waste) {
      // A receptacle fills up: its alarm is the high level.
      look.tick = high > 0 && high < 100 ? high : -1;
      // Full is tested first because 100 also passes the test against high. With high at 90, a
      // level of 95 is almost full and 100 is full; without a high level only 100 raises a mark.
      look.mark = s.level >= 100 ? GUI_SUPPLY_FULL
                  : high >= 0 && s.level >= high ? GUI_SUPPLY_ALMOST_FULL : GUI_SUPPLY_OK;
    } else {
      // A limit of 0 or 100 would fall on the bar's edge, so it gets no tick; it still counts in
      // the comparison below.
      look.tick = low > 0 && low < 100 ? low : -1;
      // Empty comes first because 0 is also at or below any low level given. With low at 10, a
      // level of 8 is low and gets its tick at 10; without a low level, 1 is still in order.
      look.mark = s.level == 0 ? GUI_SUPPLY_EMPTY
                  : low >= 0 && s.level <= low ? GUI_SUPPLY_LOW : GUI_SUPPLY_OK;
    }
  } else if (s.level == IPP_MARKER_LEVEL_OTHER) {
    look.kind = GUI_SUPPLY_UNRESTRICTED;
  } else if (s.level == IPP_MARKER_LEVEL_SOME) {
    look.kind = GUI_SUPPLY_SOME;
  }

  // The mark matters only for a percent: for the other kinds it is still GUI_SUPPLY_OK, so their
  // text comes from the kind alone.
  switch (look.kind) {
  case GUI_SUPPLY_UNRESTRICTED: look.text = guiString("Unrestricted"); break;
  case GUI_SUPPLY_SOME: look.text = guiString("Some remaining"); break;
  case GUI_SUPPLY_UNKNOWN: look.text = guiString("Unknown"); break;
  default:
    switch (look.mark) {
    case GUI_SUPPLY_EMPTY: look.text = guiString("Empty"); break;
    case GUI_SUPPLY_FULL: look.text = guiString("Full"); break;
    case GUI_SUPPLY_LOW: look.text = guiFormat(guiString("%d%% (low)"), look.percent); break;
    case GUI_SUPPLY_ALMOST_FULL: look.text = guiFormat(guiString("%d%% (almost full)"), look.percent); break;
    default: look.text = guiFormat(guiString("%d%%"), look.percent); break;
    }
  }
  // The tooltip: what the printer calls it and the levels it gave.
  look.tip = s.name;
  // A type without a name stands alone, without brackets. For "Black", "toner-cartridge", level 8
  // and low 10 the tooltip becomes "Black (toner-cartridge): 8% (low)" with "Low at 10%" on a
  // second line.
  if (!s.type.empty())
    look.tip += look.tip.empty() ? s.type : " (" + s.type + ")";
  // With neither name nor type the tooltip starts with the level's text, without the colon.
  look.tip += (look.tip.empty() ? "" : ": ") + look.text;
  if (look.waste && high >= 0)
    look.tip += "\n" + guiFormat(guiString("Almost full at %d%%"), high);
  else if (!look.waste && low >= 0)
    look.tip += "\n" + guiFormat(guiString("Low at %d%%"), low);
  return look;
}

// ---------------------------------------------------------------- rows

std::vector<details_row_t> guiDetailsRows(const printer_details_t &d)
{
  std::vector<details_row_t> rows;
  // The caption is stored as the pointer guiString returns, while the value is copied, because
  // many values are built in this function and end with it.
  auto add = [&rows](int field, const char *caption, const std::string &value) {
    rows.push_back({field, guiString(caption), value});
  };
  add(GUI_DETAILS_DESCRIPTION, GUI_TEXT("Description: "), d.info);
  add(GUI_DETAILS_LOCATION, GUI_TEXT("Location: "), d.location);
  add(GUI_DETAILS_MAKE_MODEL, GUI_TEXT("Make and Model: "), d.make_model);
  if (d.is_class) {
    std::string members;
    for (const std::string &m : d.members)
      members += (members.empty() ? "" : ", ") + m;
    add(GUI_DETAILS_MEMBERS, GUI_TEXT("Members: "), members.empty() ? guiString("None") : members);
  } else {
    add(GUI_DETAILS_DRIVER, GUI_TEXT("Driver: "), d.driver);
    add(GUI_DETAILS_DEVICE_URI, GUI_TEXT("Device URI: "), d.device_uri);
  }
  vorn_lang_t *lang = guiLanguage();
  std::string state = d.state == IPP_PRINTER_IDLE         ? vornLangString(lang, VORN_MSG_IDLE)
                      : d.state == IPP_PRINTER_PROCESSING ? vornLangString(lang, VORN_MSG_PROCESSING)
                      : d.state == IPP_PRINTER_STOPPED    ? vornLangString(lang, VORN_MSG_STOPPED)
                                                          : guiString("Unknown");
  add(GUI_DETAILS_STATE, GUI_TEXT("State: "), state);
  // Without a message the later rows move up by one. A row's place therefore does not tell which
  // field it holds; the field member does.
  if (!d.message.empty())
    add(GUI_DETAILS_MESSAGE, GUI_TEXT("Message: "), d.message);
  add(GUI_DETAILS_ACCEPTING, GUI_TEXT("New Jobs: "),
      d.accepting ? guiString("Accepted") : guiString("Rejected"));
  add(GUI_DETAILS_SHARED, GUI_TEXT("Shared: "),
      d.shared < 0 ? guiString("Unknown") : d.shared ? guiString("Yes") : guiString("No"));
  return rows;
}

// -------------------------------------------------------------- window

PrinterDetails::PrinterDetails()
{
  port_ = 0;
  is_class_ = 0;
  have_details_ = 0;
  updated_ = 0;
  // The first answer may size the window; request_done clears this afterwards.
  fit_pending_ = 1;
  min_width_ = 0;
  key_ = 0;
  retrying_ = 0;
  details_ = printer_details_t();
  build_window();
}

PrinterDetails::~PrinterDetails()
{
  // The request and the retry timer both carry a pointer to this object, so both must be gone
  // before it is. Deleting the window then deletes the widgets inside it.
  drop_request();
  delete window;
}

// The resource of a URI ("ipp://host/printers/x" gives "/printers/x"),
// "/" when it has none.
static std::string resource_of(const char *uri)
{
  const char *scheme = strstr(uri, "://");
  const char *path = scheme ? strchr(scheme + 3, '/') : nullptr;
  return path ? path : "/";
}

void PrinterDetails::show(const char *host, int port, const char *uri, const char *name, int is_class)
{
  // The same destination keeps its rows and its last answer on screen while it is asked again;
  // only another one starts from a blank record.
  int same = host_ == host && port_ == port && uri_ == uri;
  if (!same) {
    // Whatever was awaited was for the destination shown before.
    drop_request();
    host_ = host;
    port_ = port;
    uri_ = uri;
    resource_ = resource_of(uri);
    is_class_ = is_class;
    printer_details_t blank = printer_details_t();
    blank.name = name ? name : "";
    blank.state = IPP_PRINTER_IDLE;
    blank.accepting = 1;
    blank.shared = -1;
    blank.is_class = is_class;
    // With no answer for this uri yet, a failure is reported as details that could not be read,
    // not as an old state with a time.
    have_details_ = 0;
    fit_pending_ = 1;
    // Set before fill, which ends by placing the widgets, so the new status line is there for that
    // layout.
    status_ = guiFormat(guiString("Asking %s for the details of %s..."), host, blank.name.c_str());
    fill(blank, 1);
  }
  // The window has to be shown first: start_request does nothing while it is hidden.
  window->show();
  start_request();
}

int PrinterDetails::shown()
{
  return window->shown();
}

void PrinterDetails::hide()
{
  // With the request and the timer gone, nothing fills or wakes a hidden window. The record stays,
  // so showing the same destination again starts with the last answer.
  drop_request();
  window->hide();
}

void PrinterDetails::refresh()
{
  // A waiting retry does not stop a refresh: start_request removes the timer and tries at once.
  if (!shown() || key_)
    return;
  start_request();
}

// Forget the request under way (its late end finds nothing) and a retry.
void PrinterDetails::drop_request()
{
  guiAbortRequest(key_);
  key_ = 0;
  // Matched by callback and object, so timers of others are untouched; when none is set, the call
  // does nothing.
  Fl::remove_timeout(retry_cb, this);
  retrying_ = 0;
}

// Ask the server in the background; when another request runs, try again
// shortly.
void PrinterDetails::start_request()
{
  // At most one request runs for the window; a second call while key_ is set is ignored.
  if (key_ || !shown())
    return;
  // This attempt takes the place of a waiting retry; left in place, the timer would fire later for
  // nothing or start one request too many.
  Fl::remove_timeout(retry_cb, this);
  retrying_ = 0;
  key_ = guiStartRequest(host_.c_str(), port_, guiDetailsRequest(uri_.c_str()), resource_.c_str(),
                         done_cb, this);
  // A key of 0 means that no request was started and done_cb will not come, so the timer has to
  // carry on.
  if (!key_)
    retry(RETRY_BUSY);
}

// Try the request again in seconds (while the window is shown).
void PrinterDetails::retry(double seconds)
{
  // Removing the old timer first keeps it to one, however often this is called.
  Fl::remove_timeout(retry_cb, this);
  retrying_ = 0;
  // Once the window is hidden the chain of retries ends here; show() starts anew.
  if (!shown())
    return;
  Fl::add_timeout(seconds, retry_cb, this);
  retrying_ = 1;
}

// The retry timer: the request starts (or waits once more).
void PrinterDetails::retry_cb(void *data)
{
  PrinterDetails *pd = (PrinterDetails *)data;
  // An FLTK timeout fires once, so no timer is set any more at this point. If the engine is still
  // busy, start_request sets the next one.
  pd->retrying_ = 0;
  pd->start_request();
}

// The engine's call at the end of the request (never after drop_request).
void PrinterDetails::done_cb(gui_result_t *result, void *data)
{
  ((PrinterDetails *)data)->request_done(result);
}

// An answer came (or none): the rows show it, or the status line says
// why nothing new is shown.
void PrinterDetails::request_done(gui_result_t *result)
{
  // Cleared before anything else, since start_request refuses to run while a key is set and
  // waiting() would go on reporting a request.
  key_ = 0;
  ipp_str *response = result->response;
  // Giving way to another request is no failure: rows and status line stay as they are and the
  // question is put again a second later.
  if (result->preempted) {
    ippDelete(response);
    retry(RETRY_PREEMPTED);
    return;
  }
  // The first test that fails leaves its sentence here, and the rows are then not touched. The
  // order matters: the status code is read only when there is a response, and the attributes only
  // when it reports success.
  std::string failed;
  printer_details_t d;
  if (!response) {
    failed = result->cancelled ? guiString("The request was cancelled.") : result->reason;
  } else if (!ippSucceeded(response->status_code)) {
    // The sentence names the destination as the window shows it, by the name in the last record
    // filled in, which is the one given to show() until an answer has come.
    gui_target_t target = guiTarget(is_class_ ? GUI_TARGET_CLASS : GUI_TARGET_PRINTER,
                                    details_.name.c_str(), IPP_GET_PRINTER_ATTRIBUTES);
    failed = guiStatusSentence((ipp_status_t)response->status_code, target);
  } else if (!guiReadDetails(response, is_class_, &d)) {
    failed = guiString("The answer held no printer.");
  }
  // Deleted here on success and failure alike. Both failed and d hold their own copies by now.
  ippDelete(response);
  if (!failed.empty()) {
    // The old rows stay, so the status line tells how old they are. fit_pending_ is not touched
    // either: after a failed first request, the next good answer still fits the window.
    if (have_details_) {
      char since[32];
      strftime(since, sizeof(since), "%H:%M:%S", localtime(&updated_));
      show_status(guiFormat(guiString("Not updated since %s: %s"), since, failed.c_str()));
    } else {
      show_status(guiFormat(guiString("The details could not be read: %s"), failed.c_str()));
    }
    return;
  }
  have_details_ = 1;
  updated_ = time(nullptr);
  char at[32];
  strftime(at, sizeof(at), "%H:%M:%S", localtime(&updated_));
  // Assigned directly rather than through show_status, because fill places the widgets anyway and
  // one layout is enough.
  status_ = guiFormat(guiString("Updated at %s."), at);
  // Only the first answer for a destination fits the window; later polls leave the size the user
  // has given it.
  fill(d, fit_pending_);
  fit_pending_ = 0;
}

// Show text in the status line.
void PrinterDetails::show_status(const std::string &text)
{
  // Each change of status_ is followed by a new layout, here directly and elsewhere through fill.
  status_ = text;
  layout();
}

// The colour and sign of a severity's mark.
static void mark_severity(Fl_Box *mark, int severity)
{
  static const struct {
    int severity;
    Fl_Color color;
    const char *sign;
  } MARKS[] = {{IPP_SEVERITY_ERROR, FL_RED, "!"},
               {IPP_SEVERITY_WARNING, fl_rgb_color(0xE0, 0x90, 0x00), "!"},
               {IPP_SEVERITY_REPORT, fl_rgb_color(0x30, 0x60, 0xC0), "i"}};
  // A severity without an entry leaves the mark as it was. The signs are literals, so label() may
  // keep the pointer without copying.
  for (const auto &m : MARKS) {
    if (m.severity == severity) {
      mark->color(m.color);
      mark->label(m.sign);
    }
  }
}

void PrinterDetails::fill(const printer_details_t &d, int fit)
{
  // Later requests still go to uri_, not to the uri the answer gave for itself.
  details_ = d;
  std::string title = guiFormat(guiString("Details of %s"), d.name.c_str());
  // FLTK's label() keeps only the pointer it is given. The title is a local string, so the window
  // needs a copy of its own.
  window->copy_label(title.c_str());
  nameBox->copy_label(d.name.c_str());
  nameBox->copy_tooltip(d.uri.empty() ? nullptr : d.uri.c_str());
  show_icon(d.is_class);

  std::vector<details_row_t> rows = guiDetailsRows(d);
  // Widgets are reused by position, not by field, so each pass sets caption, value and tooltip and
  // shows the row again in case it was hidden.
  for (size_t i = 0; i < rows.size(); i++) {
    TextRow &row = text_row(i);
    // No copy is needed: the caption belongs to the catalog and outlives the rows vector.
    row.caption->label(rows[i].caption);
    // The same text keeps what the user selected in it.
    if (strcmp(row.value->value(), rows[i].value.c_str()))
      row.value->value(rows[i].value.c_str());
    row.value->copy_tooltip(rows[i].value.empty() ? nullptr : rows[i].value.c_str());
    row.caption->show();
    row.value->show();
  }
  // Going from a printer with a message (nine rows) to a class without one (seven) leaves two rows
  // over. They are hidden, not deleted, and wait for the next record that needs them.
  for (size_t i = rows.size(); i < textRows.size(); i++) {
    textRows[i].caption->hide();
    textRows[i].value->hide();
  }

  std::vector<details_reason_t> reasons = guiDetailsReasons(d);
  for (size_t i = 0; i < reasons.size(); i++) {
    ReasonRow &row = reason_row(i);
    mark_severity(row.mark, reasons[i].severity);
    row.mark->copy_tooltip(guiSeverityName(reasons[i].severity));
    row.text->copy_label(reasons[i].sentence.c_str());
    row.text->copy_tooltip(reasons[i].keyword.c_str());
    row.mark->show();
    row.text->show();
  }
  // Rows left from a longer list would otherwise still show reasons that no longer hold.
  for (size_t i = reasons.size(); i < reasonRows.size(); i++) {
    reasonRows[i].mark->hide();
    reasonRows[i].text->hide();
  }
  if (reasons.empty())
    noReasons->show();
  else
    noReasons->hide();

  size_t supplies = d.is_class ? 0 : d.supplies.size();
  for (size_t i = 0; i < supplies; i++) {
    SupplyRow &row = supply_row(i);
    const details_supply_t &s = d.supplies[i];
    supply_look_t look = guiSupplyLook(s);
    // A supply without a name is numbered from one by its place: the first is "Supply 1".
    std::string name = s.name.empty() ? guiFormat(guiString("Supply %d"), (int)i + 1) : s.name;
    row.name->copy_label(name.c_str());
    row.bar->look(look);
    row.bar->copy_tooltip(look.tip.c_str());
    row.level->copy_label(look.text.c_str());
    // Colour and font are set in both cases because the row is reused: a level that was low must
    // lose its red once the supply is replaced.
    row.level->labelcolor(look.mark == GUI_SUPPLY_OK ? FL_FOREGROUND_COLOR : FL_RED);
    row.level->labelfont(look.mark == GUI_SUPPLY_OK ? FL_HELVETICA : FL_HELVETICA_BOLD);
    row.name->show();
    row.bar->show();
    row.level->show();
  }
  for (size_t i = supplies; i < supplyRows.size(); i++) {
    supplyRows[i].name->hide();
    supplyRows[i].bar->hide();
    supplyRows[i].level->hide();
  }
  // A class shows neither the caption nor "Not reported", since supplies belong to its member
  // printers.
  if (d.is_class) {
    suppliesCaption->hide();
    noSupplies->hide();
  } else {
    suppliesCaption->show();
    if (supplies)
      noSupplies->hide();
    else
      noSupplies->show();
  }
  // Runs last, when it is settled which rows are visible, since both calls place the shown ones.
  if (fit)
    fit_window();
  else
    layout();
}

// The close box and Escape.
void PrinterDetails::cb_window(Fl_Widget *w, void *)
{
  // Closing goes through hide() of this class, not only that of the window, so that the request
  // and the retry are dropped too.
  guiOwner<PrinterDetails>(w)->hide();
}

void PrinterDetails::cb_helpButton(Fl_Widget *, void *)
{
  guiHelpShow("calvero-sum.html#PRINTER_DETAILS");
}

void PrinterDetails::cb_refreshButton(Fl_Widget *w, void *)
{
  // The same path as the main window's poll, so a click while an answer is awaited starts nothing
  // new.
  guiOwner<PrinterDetails>(w)->refresh();
}

void PrinterDetails::cb_closeButton(Fl_Widget *w, void *)
{
  guiOwner<PrinterDetails>(w)->hide();
}
