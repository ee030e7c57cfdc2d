// The lines of the main window's list: records made from a listing
// answer (printers, classes, jobs), their texts and icons, and the list
// widget that draws the records that come into view.
#include "gui-listing.h"

#include <FL/Fl.H>
#include <FL/Fl_File_Icon.H>
#include <FL/filename.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <array>
#include <locale.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

// ------------------------------------------------------------ text store

// Strings are copied into blocks of this size; a longer one gets a block
// of its own.
static const size_t STORE_BLOCK = 64 * 1024;

const char *GuiTextStore::copy(const char *s, size_t len)
{
  if (len == 0)
    return "";
  size_t need = len + 1;
  if (need > STORE_BLOCK / 2) {
    std::unique_ptr<char[]> block(new (std::nothrow) char[need]);
    if (!block)
      return "";
    char *data = block.get();
    memcpy(data, s, len);
    data[len] = '\0';
    held_ += need;
    large_.push_back(std::move(block));
    return data;
  }
  if ((size_t)(end_ - ptr_) < need) {
    if (next_ == blocks_.size()) {
      std::unique_ptr<char[]> block(new (std::nothrow) char[STORE_BLOCK]);
      if (!block)
        return "";
      blocks_.push_back(std::move(block));
      held_ += STORE_BLOCK;
    }
    ptr_ = blocks_[next_++].get();
    end_ = ptr_ + STORE_BLOCK;
  }
  char *out = ptr_;
  memcpy(out, s, len);
  out[len] = '\0';
  ptr_ += need;
  return out;
}

void GuiTextStore::reset()
{
  large_.clear();
  next_ = 0;
  ptr_ = end_ = nullptr;
  held_ = blocks_.size() * STORE_BLOCK;
}

// ------------------------------------------------------------- building

// Texts whose sum passes this may be cut to the line's bound: their line
// count is counted from the text itself.
static const size_t LONG_TEXTS = GUI_LINE_TEXT_SIZE - 1024;

void guiListingInit(gui_listing_t *listing, gui_line_kind_t kind, const prefs_t *prefs,
                    size_t reserve)
{
  listing->kind = kind;
  listing->lines.clear();
  listing->lines.reserve(reserve);
  listing->shown.clear();
  listing->texts.reset();
  listing->ended = 0;
  listing->filtered = 0;
  listing->num_selected = 0;
  listing->uniform_lines = 0;
  listing->sort = GUI_SORT_SERVER;
  listing->order.clear();
  listing->search.clear();
  listing->searchable = 0;
  memset(&listing->read_cache, 0, sizeof(listing->read_cache));
  int jobs = kind == GUI_LINE_JOB;
  listing->location_filter = jobs ? "" : prefs->location;
  listing->description_filter = jobs ? "" : prefs->description;
  listing->job_attributes = jobs && (prefs->label_jobs & PREFS_LABEL_LOCATION);
}

// A copy of s in the listing's store ("" for null); counts its length
// into *total and marks the line odd when it holds a newline.
static const char *keep(gui_listing_t *listing, gui_line_t *line, const char *s, size_t *total)
{
  if (!s || !*s)
    return "";
  size_t len = strlen(s);
  *total += len;
  if (memchr(s, '\n', len))
    line->odd = 1;
  return listing->texts.copy(s, len);
}

// A bounded text being written (at most GUI_LINE_TEXT_SIZE - 1 characters).
typedef struct {
  char *buf;
  size_t len;
} text_t;

// Append s (cut to the room left).
static void add(text_t *t, const char *s)
{
  size_t room = GUI_LINE_TEXT_SIZE - 1 - t->len;
  size_t n = strnlen(s, room);
  memcpy(t->buf + t->len, s, n);
  t->len += n;
  t->buf[t->len] = '\0';
}

// Append an integer in decimal.
static void add_int(text_t *t, int value)
{
  char digits[16];
  snprintf(digits, sizeof(digits), "%d", value);
  add(t, digits);
}

// Every other attribute of a job's group, " name=value" by value tag.
static void job_attributes(ipp_attribute_t *first, ipp_attribute_t *end, text_t *t)
{
  for (ipp_attribute_t *a = first; a && a != end; a = a->next) {
    if (!a->name || a->num_values < 1 || !strncmp(a->name, "job-", 4) ||
        !strncmp(a->name, "time-", 5))
      continue;
    switch (guiValueTag(a)) {
    case IPP_TAG_INTEGER:
      for (int i = 0; i < a->num_values; i++) {
        add(t, i ? "," : " ");
        if (!i) {
          add(t, a->name);
          add(t, "=");
        }
        add_int(t, a->values[i].integer);
      }
      break;
    case IPP_TAG_BOOLEAN:
      for (int i = 0; i < a->num_values; i++) {
        add(t, i ? "," : " ");
        if (!i) {
          add(t, a->name);
          add(t, "=");
        }
        add(t, a->values[i].boolean ? "yes" : "no");
      }
      break;
    case IPP_TAG_TEXT:
    case IPP_TAG_NAME:
    case IPP_TAG_KEYWORD:
    case IPP_TAG_MIMETYPE:
      for (int i = 0; i < a->num_values; i++) {
        add(t, i ? ",\"" : " ");
        if (!i) {
          add(t, a->name);
          add(t, "=\"");
        }
        add(t, a->values[i].string.text);
        add(t, "\"");
      }
      break;
    default:
      break;
    }
  }
}

// The record of a printer or class group; 0 when it ends the listing, -1
// when a filter skips it.
static int read_dest(gui_listing_t *listing, ipp_attribute_t *first, ipp_attribute_t *end,
                     gui_line_t *line)
{
  gui_printer_t d;
  guiReadPrinter(first, end, &d, &listing->read_cache);
  if (!d.name || !d.uri)
    return 0;
  const std::string &where = listing->location_filter, &what = listing->description_filter;
  if ((!where.empty() && !fl_filename_match(d.location ? d.location : "", where.c_str())) ||
      (!what.empty() && !fl_filename_match(d.info ? d.info : "", what.c_str()))) {
    listing->filtered++;
    return -1;
  }
  size_t total = 0;
  line->uri = keep(listing, line, d.uri, &total);
  line->name = keep(listing, line, d.name, &total);
  line->make_model = keep(listing, line, d.make_model, &total);
  line->location = keep(listing, line, d.location, &total);
  line->info = keep(listing, line, d.info, &total);
  line->message = keep(listing, line, d.message, &total);
  line->state = (unsigned char)std::max(0, std::min(255, d.state));
  line->accepting = d.accepting != 0;
  if (total > LONG_TEXTS)
    line->odd = 1;
  return 1;
}

// The record of a job group, as read_dest.
static int read_job(gui_listing_t *listing, ipp_attribute_t *first, ipp_attribute_t *end,
                    gui_line_t *line)
{
  gui_job_t j;
  guiReadJob(first, end, &j, &listing->read_cache);
  if (!j.id || !j.uri || !j.printer_uri)
    return 0;
  size_t total = 0;
  line->uri = keep(listing, line, j.uri, &total);
  line->name = keep(listing, line, j.name, &total);
  line->printer_uri = keep(listing, line, j.printer_uri, &total);
  line->user = keep(listing, line, j.user, &total);
  line->format = keep(listing, line, j.format, &total);
  line->job_id = j.id;
  line->k_octets = j.k_octets;
  line->state = (unsigned char)std::max(0, std::min(255, j.state));
  // The answer has just come: its up-time is now.
  line->created = guiJobCreated(&j, time(nullptr));
  line->pages = j.impressions;
  line->sheets = j.media_sheets;
  if (listing->job_attributes) {
    std::unique_ptr<char[]> buf(new char[GUI_LINE_TEXT_SIZE]);
    text_t t = {buf.get(), 0};
    t.buf[0] = '\0';
    job_attributes(first, end, &t);
    line->attributes = keep(listing, line, t.buf, &total);
  }
  if (total > LONG_TEXTS)
    line->odd = 1;
  return 1;
}

int guiListingAdd(gui_listing_t *listing, ipp_attribute_t *first, ipp_attribute_t *end)
{
  if (listing->ended)
    return 0;
  gui_line_t line;
  memset(&line, 0, sizeof(line));
  line.kind = (unsigned char)listing->kind;
  line.uri = line.name = line.make_model = line.location = line.info = line.message = "";
  line.printer_uri = line.user = line.format = line.attributes = line.search_text = "";
  line.pages = line.sheets = -1;
  int kept = listing->kind == GUI_LINE_JOB ? read_job(listing, first, end, &line)
                                           : read_dest(listing, first, end, &line);
  if (kept == 0) {
    listing->ended = 1;
    return 0;
  }
  if (kept > 0)
    listing->lines.push_back(line);
  return 1;
}

// The group tag of the groups a listing of kind reads.
static int group_of(gui_line_kind_t kind)
{
  return kind == GUI_LINE_JOB ? IPP_TAG_JOB : IPP_TAG_PRINTER;
}

void guiListingRead(gui_listing_t *listing, const ipp_str *response)
{
  int group = group_of(listing->kind);
  ipp_attribute_t *end = nullptr;
  for (ipp_attribute_t *first = guiNextGroup(response ? response->attrs : nullptr, group, &end);
       first && guiListingAdd(listing, first, end); first = guiNextGroup(end, group, &end)) {
  }
}

// The sink's callback: one decoded group (up to the end of the message).
static void sink_group(void *data, ipp_attribute_t *first)
{
  guiListingAdd((gui_listing_t *)data, first, nullptr);
}

const ipp_group_sink_t *guiListingSink(gui_listing_t *listing)
{
  listing->sink.group = (ipp_tag_t)group_of(listing->kind);
  listing->sink.cb = sink_group;
  listing->sink.data = listing;
  return &listing->sink;
}

void guiListingShowAll(gui_listing_t *listing)
{
  guiListingShow(listing, GUI_SORT_SERVER, "");
}

void guiListingLayout(gui_listing_t *listing, int bits)
{
  vorn_lang_t *lang = guiLanguage();
  // Job lines without odd texts all have the same count: no need to go
  // through 100,000 records for it.
  int uniform = listing->kind == GUI_LINE_JOB;
  for (const gui_line_t &line : listing->lines)
    if (line.odd) {
      uniform = 0;
      break;
    }
  listing->uniform_lines = 0;
  if (uniform && !listing->lines.empty()) {
    listing->uniform_lines = guiLineTextLines(&listing->lines[0], bits, lang);
    return;
  }
  for (gui_line_t &line : listing->lines)
    line.text_lines = (unsigned short)std::min(65535, guiLineTextLines(&line, bits, lang));
}

std::unordered_set<std::string> guiListingSelectedURIs(const gui_listing_t *listing)
{
  std::unordered_set<std::string> uris;
  if (!listing || !listing->num_selected)
    return uris;
  uris.reserve((size_t)listing->num_selected);
  for (const gui_line_t &line : listing->lines)
    if (line.selected)
      uris.insert(line.uri);
  return uris;
}

int guiListingSelect(gui_listing_t *listing, const std::unordered_set<std::string> &uris)
{
  int n = 0;
  if (uris.empty() && !listing->num_selected)
    return 0;
  for (gui_line_t &line : listing->lines)
    line.selected = 0;
  // Only lines that are shown: a search may hide some.
  if (!uris.empty())
    for (uint32_t i : listing->shown) {
      gui_line_t &line = listing->lines[i];
      line.selected = uris.count(line.uri) > 0;
      n += line.selected;
    }
  listing->num_selected = n;
  return n;
}

// ------------------------------------------------- order, search, default

// The code point of the UTF-8 sequence at s (its length into *len), or -1
// with *len 1 for a byte that starts no whole sequence.
static long utf8_code(const unsigned char *s, int *len)
{
  if (s[0] < 0x80) {
    *len = 1;
    return s[0];
  }
  int n = s[0] >= 0xF0 && s[0] < 0xF5 ? 4 : s[0] >= 0xE0 ? 3 : s[0] >= 0xC2 && s[0] < 0xE0 ? 2 : 0;
  if (s[0] >= 0xF5)
    n = 0;
  long c = n == 2 ? s[0] & 0x1F : n == 3 ? s[0] & 0x0F : s[0] & 0x07;
  for (int i = 1; i < n; i++) {
    if ((s[i] & 0xC0) != 0x80) {
      n = 0;
      break;
    }
    c = (c << 6) | (s[i] & 0x3F);
  }
  // Overlong forms and surrogates are no letters.
  if (!n || (n == 3 && (c < 0x800 || (c >= 0xD800 && c < 0xE000))) || (n == 4 && (c < 0x10000 || c > 0x10FFFF))) {
    *len = 1;
    return -1;
  }
  *len = n;
  return c;
}

// The small letter of a capital one (c itself for any other).
static long small_letter(long c)
{
  if (c >= 'A' && c <= 'Z')
    return c + 32;
  if (c < 0xC0)
    return c;
  if (c <= 0xDE && c != 0xD7)
    return c + 32;
  if (c == 0x178)
    return 0xFF;
  if (c == 0x130)
    return 'i';
  // Latin Extended-A: capitals at even places, but at odd ones from
  // U+0139 to U+0148 and from U+0179 to U+017E.
  if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177))
    return c % 2 == 0 ? c + 1 : c;
  if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E))
    return c % 2 == 1 ? c + 1 : c;
  if (c == 0x1E9E)
    return 0xDF;
  if ((c >= 0x391 && c <= 0x3AB && c != 0x3A2) || (c >= 0x410 && c <= 0x42F))
    return c + 32;
  if (c >= 0x400 && c <= 0x40F)
    return c + 80;
  return c;
}

// Append code point c to out in UTF-8.
static void put_utf8(std::string &out, long c)
{
  if (c < 0x80) {
    out += (char)c;
  } else if (c < 0x800) {
    out += (char)(0xC0 | (c >> 6));
    out += (char)(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += (char)(0xE0 | (c >> 12));
    out += (char)(0x80 | ((c >> 6) & 0x3F));
    out += (char)(0x80 | (c & 0x3F));
  } else {
    out += (char)(0xF0 | (c >> 18));
    out += (char)(0x80 | ((c >> 12) & 0x3F));
    out += (char)(0x80 | ((c >> 6) & 0x3F));
    out += (char)(0x80 | (c & 0x3F));
  }
}

// Append text folded to out.
static void fold_into(std::string &out, const char *text)
{
  const unsigned char *s = (const unsigned char *)(text ? text : "");
  while (*s) {
    if (*s < 0x80) {
      // The common case without a detour.
      out += (char)(*s >= 'A' && *s <= 'Z' ? *s + 32 : *s);
      s++;
      continue;
    }
    int len;
    long c = utf8_code(s, &len);
    if (c < 0)
      out += (char)*s;
    else
      put_utf8(out, small_letter(c));
    s += len;
  }
}

std::string guiFoldText(const char *text)
{
  std::string out;
  fold_into(out, text);
  return out;
}

// Make the text a search looks in for every line: its texts folded, one
// after another with a newline between them (no search holds one).
static void make_searchable(gui_listing_t *listing)
{
  if (listing->searchable)
    return;
  std::string text;
  for (gui_line_t &line : listing->lines) {
    text.clear();
    if (line.kind == GUI_LINE_JOB) {
      const char *fields[] = {line.name, line.user, guiLineDest(&line), guiLineJobNumber(&line)};
      for (const char *f : fields) {
        fold_into(text, f);
        text += '\n';
      }
    } else {
      const char *fields[] = {line.name, line.info, line.location, line.make_model};
      for (const char *f : fields) {
        fold_into(text, f);
        text += '\n';
      }
    }
    line.search_text = listing->texts.copy(text.data(), text.size());
  }
  listing->searchable = 1;
}

static locale_t collate_locale(void);
static std::string sort_key(const char *name, locale_t loc);

// The order of two lines by key (a negative number when a goes first); 0
// leaves them in the server's order.
static int compare_lines(const gui_line_t &a, const gui_line_t &b, int key,
                         const std::string &a_key, const std::string &b_key)
{
  switch (key) {
  case GUI_SORT_NAME:
  case GUI_SORT_OWNER:
    return a_key.compare(b_key);
  case GUI_SORT_STATE:
    return (int)a.state - (int)b.state;
  case GUI_SORT_TIME:
    if (!a.created || !b.created)
      return (a.created == 0) - (b.created == 0);  // unknown times last
    return a.created < b.created ? -1 : a.created > b.created;
  default:
    return 0;
  }
}

// Put every line into listing->order by key.
static void sort_lines(gui_listing_t *listing, int key)
{
  size_t n = listing->lines.size();
  listing->order.resize(n);
  for (size_t i = 0; i < n; i++)
    listing->order[i] = (uint32_t)i;
  listing->sort = key;
  int jobs = listing->kind == GUI_LINE_JOB;
  if (key == GUI_SORT_SERVER || (!jobs && (key == GUI_SORT_TIME || key == GUI_SORT_OWNER)))
    return;
  // Names compare by their keys, made once for the whole sort.
  std::vector<std::string> keys;
  if (key == GUI_SORT_NAME || key == GUI_SORT_OWNER) {
    locale_t loc = collate_locale();
    keys.resize(n);
    for (size_t i = 0; i < n; i++)
      keys[i] = sort_key(key == GUI_SORT_NAME ? listing->lines[i].name : listing->lines[i].user, loc);
  }
  static const std::string none;
  const std::vector<gui_line_t> &lines = listing->lines;
  std::stable_sort(listing->order.begin(), listing->order.end(), [&](uint32_t a, uint32_t b) {
    return compare_lines(lines[a], lines[b], key, keys.empty() ? none : keys[a],
                         keys.empty() ? none : keys[b]) < 0;
  });
}

void guiListingShow(gui_listing_t *listing, int sort, const char *search)
{
  if (sort < 0 || sort >= GUI_SORT_COUNT)
    sort = GUI_SORT_SERVER;
  if (sort != listing->sort || listing->order.size() != listing->lines.size())
    sort_lines(listing, sort);
  listing->search = guiFoldText(search);
  listing->shown.clear();
  if (listing->search.empty()) {
    listing->shown = listing->order;
    return;
  }
  make_searchable(listing);
  listing->shown.reserve(listing->order.size());
  const char *wanted = listing->search.c_str();
  for (uint32_t i : listing->order) {
    gui_line_t &line = listing->lines[i];
    if (strstr(line.search_text, wanted)) {
      listing->shown.push_back(i);
    } else if (line.selected) {
      line.selected = 0;
      listing->num_selected--;
    }
  }
}

int guiListingMarkDefault(gui_listing_t *listing, const char *name)
{
  int marked = 0;
  for (gui_line_t &line : listing->lines) {
    line.is_default = name && *name && line.kind != GUI_LINE_JOB && !vornStrcasecmp(line.name, name);
    marked += line.is_default;
  }
  return marked;
}

std::string guiListingStatus(const gui_listing_t *listing)
{
  char text[512];
  int all = (int)listing->lines.size(), shown = (int)listing->shown.size(), hidden = listing->filtered;
  int jobs = listing->kind == GUI_LINE_JOB, classes = listing->kind == GUI_LINE_CLASS;
  if (listing->search.empty() && !hidden)
    snprintf(text, sizeof(text),
             jobs ? guiString("%d job(s) found.") : classes ? guiString("%d class(es) found.")
                                                           : guiString("%d printer(s) found."),
             shown);
  else if (listing->search.empty())
    snprintf(text, sizeof(text),
             classes ? guiString("%d class(es) found, %d hidden by the Settings filter.")
                     : guiString("%d printer(s) found, %d hidden by the Settings filter."),
             shown, hidden);
  else if (!hidden)
    snprintf(text, sizeof(text),
             jobs ? guiString("%d of %d job(s) shown.") : classes ? guiString("%d of %d class(es) shown.")
                                                                 : guiString("%d of %d printer(s) shown."),
             shown, all);
  else
    snprintf(text, sizeof(text),
             classes ? guiString("%d of %d class(es) shown, %d more hidden by the Settings filter.")
                     : guiString("%d of %d printer(s) shown, %d more hidden by the Settings filter."),
             shown, all, hidden);
  return text;
}

int guiJobAllows(const gui_line_t *line, int action)
{
  if (line->kind != GUI_LINE_JOB)
    return 0;
  switch (action) {
  case GUI_JOB_HOLD: return line->state == IPP_JOB_PENDING;
  case GUI_JOB_RELEASE: return line->state == IPP_JOB_HELD;
  case GUI_JOB_RESTART:
    return line->state == IPP_JOB_CANCELLED || line->state == IPP_JOB_ABORTED ||
           line->state == IPP_JOB_COMPLETED;
  default: return 0;
  }
}

int guiListingJobActions(const gui_listing_t *listing)
{
  int actions = 0;
  if (!listing || listing->kind != GUI_LINE_JOB || !listing->num_selected)
    return 0;
  for (const gui_line_t &line : listing->lines) {
    if (!line.selected)
      continue;
    for (int action : {GUI_JOB_HOLD, GUI_JOB_RELEASE, GUI_JOB_RESTART})
      if (guiJobAllows(&line, action))
        actions |= action;
    if (actions == (GUI_JOB_HOLD | GUI_JOB_RELEASE | GUI_JOB_RESTART))
      break;
  }
  return actions;
}

// A locale of the C library for the categories of mask as the user's
// environment names them (the program's own locale leaves LC_TIME and
// LC_COLLATE alone), kept in *made and made again when the environment
// names another one; null when none can be made.
static locale_t user_locale(int mask, const char *category, locale_t *made, std::string *made_for)
{
  std::string key;
  for (const char *name : {"LC_ALL", category, "LANG"}) {
    const char *value = getenv(name);
    key += std::string(value ? value : "") + '\n';
  }
  if (*made && key == *made_for)
    return *made;
  if (*made)
    freelocale(*made);
  *made = newlocale(mask, "", (locale_t)0);
  if (!*made)
    *made = newlocale(mask, "C", (locale_t)0);
  *made_for = key;
  return *made;
}

// The user's locale for times and for the order of names.
static locale_t time_locale(void)
{
  static locale_t made;
  static std::string made_for;
  return user_locale(LC_TIME_MASK, "LC_TIME", &made, &made_for);
}

static locale_t collate_locale(void)
{
  static locale_t made;
  static std::string made_for;
  return user_locale(LC_COLLATE_MASK, "LC_COLLATE", &made, &made_for);
}

// The key a name sorts by: folded, then as the user's language orders its
// letters ("étage" beside "etage", not after "z"), so that comparing two
// keys byte by byte gives their order.
static std::string sort_key(const char *name, locale_t loc)
{
  std::string folded = guiFoldText(name);
  if (!loc)
    return folded;
  size_t need = strxfrm_l(nullptr, folded.c_str(), 0, loc);
  std::string key(need + 1, '\0');
  strxfrm_l(&key[0], folded.c_str(), key.size(), loc);
  key.resize(need);
  return key;
}

void guiJobTimeText(time_t when, time_t now, char *buf, size_t buflen)
{
  if (!buflen)
    return;
  buf[0] = '\0';
  struct tm at, today;
  if (!when || !localtime_r(&when, &at) || !localtime_r(&now, &today))
    return;
  int same_day = at.tm_year == today.tm_year && at.tm_yday == today.tm_yday;
  locale_t loc = time_locale();
  const char *format = same_day ? "%X" : "%x %X";
  size_t n = loc ? strftime_l(buf, buflen, format, &at, loc) : strftime(buf, buflen, format, &at);
  if (!n)
    buf[0] = '\0';
}

const char *guiLocationWhichJobs(const char *resource, char *path, size_t pathlen)
{
  static const char *const KEYWORDS[] = {"completed", "all", "not-completed"};
  const char *r = resource ? resource : "";
  const char *query = strchr(r, '?');
  vornStrlcpy(path, r, std::min(pathlen, (size_t)(query ? query - r + 1 : pathlen)));
  if (!query)
    return nullptr;
  // The first which-jobs of the query: up to "&", "#" or the "/" a
  // one-segment location gets at its end.
  for (const char *p = query + 1; p && *p; p = strchr(p, '&') ? strchr(p, '&') + 1 : nullptr) {
    if (strncmp(p, "which-jobs=", 11))
      continue;
    p += 11;
    size_t len = strcspn(p, "&#/");
    for (const char *k : KEYWORDS)
      if (strlen(k) == len && !strncmp(p, k, len))
        return strcmp(k, "not-completed") ? k : nullptr;
    return nullptr;
  }
  return nullptr;
}

std::string guiJobTitle(const gui_line_t *line)
{
  char text[1024];
  snprintf(text, sizeof(text), guiString("%s \"%s\""), guiLineJobNumber(line), line->name);
  return text;
}

// ----------------------------------------------------------------- texts

// One part of a printer or class line: the label bit that shows it, and its
// text (null for none).
typedef struct {
  int bit;
  const char *text;
} dest_part_t;

// The parts of d's line, in the order they are shown.
static std::array<dest_part_t, 4> dest_parts(const gui_line_t *d)
{
  return {{{PREFS_LABEL_NAME, d->name},
           {PREFS_LABEL_MAKE, d->make_model},
           {PREFS_LABEL_LOCATION, d->location},
           {PREFS_LABEL_INFO, d->info}}};
}

// The text of a printer or class line: each part its bit enables, each on
// a new line once an earlier part is enabled.
static void dest_text(const gui_line_t *d, int bits, vorn_lang_t *lang, text_t *t)
{
  const std::array<dest_part_t, 4> parts = dest_parts(d);
  // The default's word follows its state (the first line stays the
  // name), or without a state the last part shown.
  const char *mark = !d->is_default ? nullptr
                     : d->kind == GUI_LINE_CLASS ? guiString("(default class)")
                                                 : guiString("(default printer)");
  int before = 0;  // an earlier part is enabled
  for (const auto &part : parts) {
    if (!(bits & part.bit))
      continue;
    if (*part.text) {
      if (before)
        add(t, "\n");
      add(t, part.text);
    }
    before = 1;
  }
  if (!(bits & PREFS_LABEL_STATE)) {
    if (mark && t->len) {
      add(t, " ");
      add(t, mark);
    }
    return;
  }
  int msg = d->state == IPP_PRINTER_IDLE         ? VORN_MSG_IDLE
            : d->state == IPP_PRINTER_PROCESSING ? VORN_MSG_PROCESSING
                                                 : VORN_MSG_STOPPED;
  if (before)
    add(t, "\n");
  add(t, vornLangString(lang, msg));
  add(t, ", ");
  add(t, vornLangString(lang, d->accepting ? VORN_MSG_ACCEPTING : VORN_MSG_NOT_ACCEPTING));
  if (mark) {
    add(t, " ");
    add(t, mark);
  }
  add(t, "\n");
  if (*d->message) {
    add(t, "\"");
    add(t, d->message);
    add(t, "\"");
  } else if (!d->accepting || d->state == IPP_PRINTER_STOPPED) {
    add(t, guiString("\"Reason Unknown\""));
  }
}

// The localised text of a job state, or null for a state without one.
static const char *job_state_text(int state, vorn_lang_t *lang)
{
  switch (state) {
  case IPP_JOB_PENDING: return vornLangString(lang, VORN_MSG_PENDING);
  case IPP_JOB_HELD: return guiString("Held");
  case IPP_JOB_PROCESSING: return vornLangString(lang, VORN_MSG_PROCESSING);
  case IPP_JOB_STOPPED: return vornLangString(lang, VORN_MSG_STOPPED);
  case IPP_JOB_CANCELLED: return guiString("Cancelled");
  case IPP_JOB_ABORTED: return guiString("Aborted");
  case IPP_JOB_COMPLETED: return guiString("Completed");
  default: return nullptr;
  }
}

// The text of a job line.
static void job_text(const gui_line_t *j, int bits, vorn_lang_t *lang, text_t *t)
{
  if (bits & PREFS_LABEL_NAME) {
    add(t, guiLineDest(j));
    add(t, "-");
    add_int(t, j->job_id);
    add(t, ", ");
    add_int(t, j->k_octets);
    add(t, "k, ");
    add(t, j->name);
  }
  if (bits & PREFS_LABEL_MAKE) {
    if (bits & PREFS_LABEL_NAME)
      add(t, "\n");
    add(t, j->user);
  }
  if (bits & PREFS_LABEL_LOCATION) {
    if (bits & (PREFS_LABEL_NAME | PREFS_LABEL_MAKE))
      add(t, "\n");
    add(t, j->attributes);
  }
  if (bits & PREFS_LABEL_STATE) {
    if (bits & (PREFS_LABEL_NAME | PREFS_LABEL_MAKE | PREFS_LABEL_LOCATION))
      add(t, "\n");
    // The state, then what the job prints and when it came, each when known.
    const char *state = job_state_text(j->state, lang);
    int parts = 0;
    if (state) {
      add(t, state);
      parts++;
    }
    char text[256];
    text[0] = '\0';
    if (j->pages == 1)
      vornStrlcpy(text, guiString("1 page"), sizeof(text));
    else if (j->pages >= 0)
      snprintf(text, sizeof(text), guiString("%d pages"), j->pages);
    else if (j->sheets == 1)
      vornStrlcpy(text, guiString("1 sheet"), sizeof(text));
    else if (j->sheets >= 0)
      snprintf(text, sizeof(text), guiString("%d sheets"), j->sheets);
    if (text[0]) {
      add(t, parts++ ? ", " : "");
      add(t, text);
    }
    if (j->created) {
      char when[128];
      guiJobTimeText(j->created, time(nullptr), when, sizeof(when));
      snprintf(text, sizeof(text), guiString("submitted %s"), when);
      add(t, parts++ ? ", " : "");
      add(t, text);
    }
  }
}

size_t guiLineText(const gui_line_t *line, int bits, vorn_lang_t *lang, char *buf)
{
  text_t t = {buf, 0};
  buf[0] = '\0';
  if (line->kind == GUI_LINE_JOB)
    job_text(line, bits, lang, &t);
  else
    dest_text(line, bits, lang, &t);
  return t.len;
}

// The newlines of a printer or class text whose values hold none.
static int dest_newlines(const gui_line_t *d, int bits)
{
  const std::array<dest_part_t, 4> parts = dest_parts(d);
  int before = 0, newlines = 0;
  for (const auto &part : parts) {
    if (!(bits & part.bit))
      continue;
    newlines += before && *part.text;
    before = 1;
  }
  if (bits & PREFS_LABEL_STATE)
    newlines += before + 1;
  return newlines;
}

// The same for a job text.
static int job_newlines(int bits)
{
  int newlines = 0;
  if (bits & PREFS_LABEL_MAKE)
    newlines += (bits & PREFS_LABEL_NAME) != 0;
  if (bits & PREFS_LABEL_LOCATION)
    newlines += (bits & (PREFS_LABEL_NAME | PREFS_LABEL_MAKE)) != 0;
  if (bits & PREFS_LABEL_STATE)
    newlines += (bits & (PREFS_LABEL_NAME | PREFS_LABEL_MAKE | PREFS_LABEL_LOCATION)) != 0;
  return newlines;
}

int guiLineTextLines(const gui_line_t *line, int bits, vorn_lang_t *lang)
{
  if (!line->odd)
    return 1 + (line->kind == GUI_LINE_JOB ? job_newlines(bits) : dest_newlines(line, bits));
  std::unique_ptr<char[]> buf(new char[GUI_LINE_TEXT_SIZE]);
  size_t len = guiLineText(line, bits, lang, buf.get());
  return 1 + (int)std::count(buf.get(), buf.get() + len, '\n');
}

// ----------------------------------------------------------------- icons

// Icons of printers and classes, loaded on first use and kept.
static Fl_File_Icon *dest_icon(int classes, int state)
{
  static Fl_File_Icon *idle, *processing, *stopped, *klass;
  static int loaded;
  if (!loaded) {
    idle = guiLoadIcon("printer-idle.fti");
    processing = guiLoadIcon("printer-processing.fti");
    stopped = guiLoadIcon("printer-stopped.fti");
    klass = guiLoadIcon("class.fti");
    loaded = 1;
  }
  if (classes)
    return klass;
  return state == IPP_PRINTER_IDLE ? idle : state == IPP_PRINTER_PROCESSING ? processing : stopped;
}

// A job icon from the data directory, without the icon cache.
static Fl_File_Icon *job_icon_file(const char *name)
{
  char path[1024];
  snprintf(path, sizeof(path), "%s/data/icons/%s", guiDataDir(), name);
  Fl_File_Icon *icon = new Fl_File_Icon("", Fl_File_Icon::PLAIN);
  icon->load_fti(path);
  return icon;
}

// The job icon of a document format, loaded on first use and kept.
static Fl_File_Icon *job_icon(const char *format)
{
  static Fl_File_Icon *plain, *image, *hpgl;
  if (!plain) {
    plain = job_icon_file("plain.fti");
    image = job_icon_file("image.fti");
    hpgl = job_icon_file("hpgl.fti");
  }
  if (!strncmp(format, "image/", 6))
    return image;
  if (!strcmp(format, "application/vnd.hp-hpgl"))
    return hpgl;
  return plain;
}

Fl_File_Icon *guiLineIcon(const gui_line_t *line, int bits)
{
  if (line->kind == GUI_LINE_JOB)
    return job_icon(line->format);
  if (!(bits & PREFS_LABEL_ICON))
    return nullptr;
  return dest_icon(line->kind == GUI_LINE_CLASS, line->state);
}

void guiListingLoadIcons(gui_line_kind_t kind, int bits)
{
  if (kind == GUI_LINE_JOB)
    job_icon("");
  else if (bits & PREFS_LABEL_ICON)
    dest_icon(kind == GUI_LINE_CLASS, 3);
}

const char *guiLineDest(const gui_line_t *line)
{
  if (line->kind != GUI_LINE_JOB)
    return line->name;
  const char *slash = strrchr(line->printer_uri, '/');
  return slash ? slash + 1 : line->printer_uri;
}

const char *guiLineJobNumber(const gui_line_t *line)
{
  const char *slash = strrchr(line->uri, '/');
  return slash ? slash + 1 : line->uri;
}

// ------------------------------------------------------------- the list

InfoList::InfoList(int x, int y, int w, int h) : Fl_Browser_(x, y, w, h)
{
  // As FLTK's file browser starts.
  iconsize_ = (uchar)(3 * textsize() / 2);
}

void InfoList::show_lines(gui_listing_t *listing, int bits)
{
  new_list();
  listing_ = listing;
  bits_ = bits;
  generation_++;
  if (listing_)
    guiListingLayout(listing_, bits);
  redraw();
}

void InfoList::clear()
{
  new_list();
  listing_ = nullptr;
  generation_++;
  redraw();
}

void InfoList::iconsize(uchar size)
{
  iconsize_ = size;
  redraw();
}

int InfoList::size() const
{
  return listing_ ? (int)listing_->shown.size() : 0;
}

// Items are pointers into the listing's shown vector.
void *InfoList::item(int n) const
{
  if (n < 1 || n > size())
    return nullptr;
  return &listing_->shown[(size_t)n - 1];
}

int InfoList::lineno(void *item) const
{
  if (!item || !listing_)
    return 0;
  return (int)((uint32_t *)item - listing_->shown.data()) + 1;
}

gui_line_t *InfoList::record(void *item) const
{
  return &listing_->lines[*(uint32_t *)item];
}

gui_line_t *InfoList::line(int n) const
{
  void *p = item(n);
  return p ? record(p) : nullptr;
}

const char *InfoList::text(int n) const
{
  if (!text_)
    text_.reset(new char[GUI_LINE_TEXT_SIZE]);
  gui_line_t *l = line(n);
  text_[0] = '\0';
  if (l)
    guiLineText(l, bits_, guiLanguage(), text_.get());
  return text_.get();
}

void *InfoList::data(int n) const
{
  gui_line_t *l = line(n);
  return l ? guiLineIcon(l, bits_) : nullptr;
}

int InfoList::select(int n, int val)
{
  void *p = item(n);
  return p ? Fl_Browser_::select(p, val) : 0;
}

int InfoList::selected(int n) const
{
  gui_line_t *l = line(n);
  return l ? l->selected : 0;
}

int InfoList::value() const
{
  return lineno(selection());
}

void InfoList::value(int n)
{
  select_only(item(n));
}

void InfoList::topline(int n)
{
  if (n < 1 || !size()) {
    position(0);
    return;
  }
  n = std::min(n, size());
  int th = text_height(), y = 0;
  for (int i = 1; i < n; i++)
    y += height_of(line(i), th);
  // As FLTK's browser has it: never past the last screenful.
  int X, Y, W, H;
  bbox(X, Y, W, H);
  position(std::min(y, full_height() - H));
}

void InfoList::make_visible(int n)
{
  if (!size())
    return;
  display(item(std::max(1, std::min(n, size()))));
}

int InfoList::line_at(int y)
{
  return lineno(find_item(y));
}

void *InfoList::item_first() const
{
  return item(1);
}

void *InfoList::item_next(void *p) const
{
  return item(lineno(p) + 1);
}

void *InfoList::item_prev(void *p) const
{
  return item(lineno(p) - 1);
}

void *InfoList::item_last() const
{
  return item(size());
}

// The height of one text line in the list's font.
int InfoList::text_height() const
{
  fl_font(textfont(), textsize());
  return fl_height();
}

// A line's height as FLTK's file browser gives it: its text lines, at
// least the icon size once icons exist, and the selection border.
int InfoList::height_of(const gui_line_t *line, int text_height) const
{
  int lines = listing_->uniform_lines ? listing_->uniform_lines : line->text_lines;
  int h = text_height * std::max(1, lines);
  if (Fl_File_Icon::first() && h < iconsize_)
    h = iconsize_;
  return h + 2;
}

int InfoList::item_height(void *p) const
{
  return height_of(record(p), text_height());
}

int InfoList::item_quick_height(void *p) const
{
  return item_height(p);
}

int InfoList::full_height() const
{
  fl_font(textfont(), textsize());
  long key[5] = {generation_, (long)textfont(), (long)textsize(), (long)iconsize_,
                 Fl_File_Icon::first() != nullptr};
  if (std::equal(key, key + 5, height_key_))
    return full_height_;
  std::copy(key, key + 5, height_key_);
  int th = fl_height();
  long sum = 0;
  if (size() && listing_->uniform_lines)
    sum = (long)size() * height_of(line(1), th);
  else
    for (int n = 1; n <= size(); n++)
      sum += height_of(line(n), th);
  full_height_ = (int)std::min<long>(sum, 0x7fffffff);
  return full_height_;
}

// A step of the scroll bar's arrows and the wheel, as FLTK's browser has it.
int InfoList::incr_height() const
{
  return textsize() + 2;
}

// The text of the item drawn or measured into the list's buffer, and the
// font FLTK's file browser uses for it (bold for a text ending in '/').
static const char *item_font_text(const InfoList *list, const char *text)
{
  size_t len = strlen(text);
  fl_font(len && text[len - 1] == '/' ? list->textfont() | FL_BOLD : list->textfont(),
          list->textsize());
  return text;
}

int InfoList::item_width(void *p) const
{
  const char *t = item_font_text(this, text(lineno(p)));
  int width = 0;
  if (!strchr(t, '\n') && !strchr(t, '\t')) {
    width = (int)fl_width(t);
  } else {
    // The widest text line.  As in FLTK's file browser without column
    // widths, a tab starts the text after it at the left edge again.
    const char *start = t;
    for (const char *c = t;; c++) {
      if (*c && *c != '\n' && *c != '\t')
        continue;
      if (*c != '\t')
        width = std::max(width, (int)fl_width(start, (int)(c - start)));
      if (!*c)
        break;
      start = c + 1;
    }
  }
  if (Fl_File_Icon::first())
    width += iconsize_ + 8;
  return width + 2;
}

// The smallest the default's mark is drawn, in pixels across.
static const int MARK_MIN = 9;

// The mark of the default destination over the lower right corner of its
// icon (at x, y, size pixels square): a green disc with a white tick.
static void draw_default_mark(int x, int y, int size, int active)
{
  int d = std::max(MARK_MIN, size * 2 / 5);
  int mx = x + size - d, my = y + size - d;
  Fl_Color green = active ? fl_rgb_color(0x1E, 0x8C, 0x2E) : fl_inactive(fl_rgb_color(0x1E, 0x8C, 0x2E));
  fl_color(FL_WHITE);
  fl_pie(mx - 1, my - 1, d + 2, d + 2, 0, 360);
  fl_color(green);
  fl_pie(mx, my, d, d, 0, 360);
  fl_color(FL_WHITE);
  fl_line_style(FL_SOLID | FL_CAP_ROUND | FL_JOIN_ROUND, std::max(2, d / 6));
  fl_line(mx + d * 3 / 11, my + d / 2, mx + d * 5 / 11, my + d * 7 / 10, mx + d * 8 / 11, my + d * 3 / 10);
  fl_line_style(0);
}

void InfoList::item_draw(void *p, int X, int Y, int W, int) const
{
  const gui_line_t *l = record(p);
  const char *t = item_font_text(this, text(lineno(p)));
  Fl_Color c = l->selected ? fl_contrast(textcolor(), selection_color()) : textcolor();
  if (!Fl_File_Icon::first()) {
    X++;
    W -= 2;
  } else {
    Fl_File_Icon *icon = guiLineIcon(l, bits_);
    if (icon)
      icon->draw(X, Y, iconsize_, iconsize_, l->selected ? FL_YELLOW : FL_LIGHT2, active_r());
    if (icon && l->is_default)
      draw_default_mark(X, Y, iconsize_, active_r());
    X += iconsize_ + 9;
    W -= iconsize_ - 10;
    // The text block centred beside the icon.
    int height = fl_height() * (1 + (int)std::count(t, t + strlen(t), '\n'));
    if (height < iconsize_)
      Y += (iconsize_ - height) / 2;
  }
  fl_color(active_r() ? c : fl_inactive(c));
  // Each text line on its own (a tab starts the text after it at the left
  // edge again, as in FLTK's file browser without column widths).
  const char *start = t;
  for (const char *s = t;; s++) {
    if (*s && *s != '\n' && *s != '\t')
      continue;
    if (s > start)
      fl_draw(std::string(start, (size_t)(s - start)).c_str(), X, Y, W, fl_height(),
              (Fl_Align)(FL_ALIGN_LEFT | FL_ALIGN_CLIP), nullptr, 0);
    if (!*s)
      break;
    if (*s == '\n')
      Y += fl_height();
    start = s + 1;
  }
}

void InfoList::item_select(void *p, int val)
{
  gui_line_t *l = record(p);
  listing_->num_selected += (val != 0) - l->selected;
  l->selected = val != 0;
}

int InfoList::item_selected(void *p) const
{
  return record(p)->selected;
}

int InfoList::handle(int event)
{
  if (events && events(this, event))
    return 1;
  return Fl_Browser_::handle(event);
}
