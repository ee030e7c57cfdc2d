// Driver files for printers that describe themselves: a PPD 4.3 file made
// from the answer to Get-Printer-Attributes (RFC 8011, with the media
// attributes of PWG 5100.7 and PWG 5101.1 media names), and the request
// that asks a printer for that answer.
//
// What the file says about document formats.  PPD 4.3 describes a
// PostScript device and has no keyword for the formats an IPP printer
// takes.  The file therefore describes a level 3 PostScript device (the
// print service renders whatever it is given into that) and names, in
// attributes of this system (main keywords starting with "vorn", which other
// readers ignore), what the service must send to the printer:
// *vornIPPDocumentFormat is the first of PDF, PostScript, PWG Raster and
// URF that the printer accepts, and one *vornIPPFormat line per format the
// printer lists.  In the same way each option has a *vornIPPOption line
// naming its IPP attribute and a *vornIPP<Option> line per choice giving
// the IPP value, so that a saved choice ("PageSize=A4") can be turned back
// into what the printer understands ("media=iso_a4_210x297mm").
#include "vorn/ppd.h"
#include "vorn/vorn.h"

#include <errno.h>
#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

const int HUNDREDTHS_PER_INCH = 2540;        // IPP media sizes are in hundredths of mm
const double POINTS_PER_HUNDREDTH = 72.0 / 2540.0;
// The largest page side the file takes: 1200 inches (a long roll's page).
const int MAX_DIMENSION = 1200 * HUNDREDTHS_PER_INCH;
// Margins that leave less than this of a page (hundredths of mm) are dropped.
const int MIN_IMAGEABLE = 100;
// Sizes whose sides differ by no more than this are the same size.
const int SIZE_TOLERANCE = 2;
const size_t KEYWORD_MAX = 40;               // option and choice keywords
const size_t TEXT_MAX = 80;                  // translation strings
const size_t SHORT_NICKNAME_MAX = 31;
const size_t NAME_MAX_BYTES = 127;           // make, model and nickname texts
// Longest IPP value (keyword, name or MIME type) the file records; longer
// ones (real ones stay far below) are left out with their choice.
const size_t IPP_VALUE_MAX = 127;

// ---------------------------------------------------------- reading IPP

// The attribute called name in the first printer group of the answer, or
// null (the unsupported-attributes group and later groups do not count).
ipp_attribute_t *printer_attr(ipp_str *ipp, const char *name)
{
  bool in_printer = false;
  for (ipp_attribute_t *a = ipp->attrs; a; a = a->next) {
    if (!a->name || a->group_tag != IPP_TAG_PRINTER) {
      if (in_printer)
        return nullptr;
      continue;
    }
    in_printer = true;
    if (!strcmp(a->name, name))
      return a;
  }
  return nullptr;
}

// The member called name of a collection, or null.
ipp_attribute_t *member(ipp_str *col, const char *name)
{
  for (ipp_attribute_t *a = col ? col->attrs : nullptr; a; a = a->next)
    if (a->name && !strcmp(a->name, name))
      return a;
  return nullptr;
}

// The text of value i when it is a keyword or a name, else null.
const char *keyword_value(const ipp_attribute_t *a, int i)
{
  if (!a || i < 0 || i >= a->num_values)
    return nullptr;
  ipp_tag_t tag = ippValueTag(a, i);
  if (tag != IPP_TAG_KEYWORD && tag != IPP_TAG_NAME && tag != IPP_TAG_NAMELANG &&
      tag != IPP_TAG_MIMETYPE)
    return nullptr;
  return a->values[i].string.text;
}

// The text of a one-valued text, name or URI attribute of the printer, or "".
const char *printer_text(ipp_str *ipp, const char *name)
{
  ipp_attribute_t *a = printer_attr(ipp, name);
  if (!a || a->num_values < 1)
    return "";
  ipp_tag_t tag = ippValueTag(a, 0);
  if (tag != IPP_TAG_TEXT && tag != IPP_TAG_TEXTLANG && tag != IPP_TAG_NAME &&
      tag != IPP_TAG_NAMELANG && tag != IPP_TAG_KEYWORD && tag != IPP_TAG_URI)
    return "";
  return a->values[0].string.text ? a->values[0].string.text : "";
}

// Integer (or enum) value i of a, or fallback.
int integer_value(const ipp_attribute_t *a, int i, int fallback)
{
  if (!a || i < 0 || i >= a->num_values)
    return fallback;
  ipp_tag_t tag = ippValueTag(a, i);
  return tag == IPP_TAG_INTEGER || tag == IPP_TAG_ENUM ? a->values[i].integer : fallback;
}

// The collection of value i, or null.
ipp_str *collection_value(const ipp_attribute_t *a, int i)
{
  if (!a || i < 0 || i >= a->num_values || ippValueTag(a, i) != IPP_TAG_BEGIN_COLLECTION)
    return nullptr;
  return a->values[i].collection;
}

// ----------------------------------------------------------- text help

// True when an IPP value can stand in a quoted value as it is: 1 to
// IPP_VALUE_MAX printable ASCII characters without blanks and quotes (as
// keywords, media names and MIME types are).
bool usable_value(const char *value)
{
  size_t n = 0;
  for (const char *p = value; *p; p++, n++)
    if ((unsigned char)*p < 0x21 || (unsigned char)*p > 0x7E || *p == '"' || n >= IPP_VALUE_MAX)
      return false;
  return n > 0;
}

// A text from the printer (UTF-8) made fit for a quoted value in
// ISOLatin1: control characters and quotes left out, characters beyond
// Latin-1 and malformed bytes as "?", at most max bytes.
std::string latin1(const char *utf8, size_t max)
{
  std::string out;
  const unsigned char *s = (const unsigned char *)(utf8 ? utf8 : "");
  while (*s && out.size() < max) {
    unsigned cp;
    int extra;
    if (*s < 0x80) {
      cp = *s;
      extra = 0;
    } else if ((*s & 0xE0) == 0xC0) {
      cp = *s & 0x1F;
      extra = 1;
    } else if ((*s & 0xF0) == 0xE0) {
      cp = *s & 0x0F;
      extra = 2;
    } else if ((*s & 0xF8) == 0xF0) {
      cp = *s & 0x07;
      extra = 3;
    } else {
      out += '?';
      s++;
      continue;
    }
    s++;
    bool bad = false;
    for (int i = 0; i < extra; i++, s++) {
      if ((*s & 0xC0) != 0x80) {
        bad = true;
        break;
      }
      cp = (cp << 6) | (*s & 0x3F);
    }
    if (bad) {
      out += '?';
      continue;
    }
    if (cp == '"')
      out += '\'';
    else if (cp >= 0x20 && cp != 0x7F && !(cp >= 0x80 && cp < 0xA0))
      out += cp <= 0xFF ? (char)cp : '?';
  }
  while (!out.empty() && out.back() == ' ')
    out.pop_back();
  return out;
}

// An IPP keyword as a PPD choice keyword: "by-pass-tray" gives
// "ByPassTray", "tray-1" "Tray1" (letters and digits only, at most 40).
std::string camel_keyword(const char *keyword)
{
  std::string out;
  bool upper = true;
  for (const char *p = keyword; *p && out.size() < KEYWORD_MAX; p++) {
    char c = *p;
    bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum) {
      upper = true;
      continue;
    }
    out += upper && c >= 'a' && c <= 'z' ? (char)(c - 'a' + 'A') : c;
    upper = false;
  }
  return out;
}

// English display text of an IPP keyword without an entry in a table:
// "tray-1" gives "Tray 1" (at most 80 bytes).
std::string keyword_text(const char *keyword)
{
  std::string out;
  bool start = true;
  for (const char *p = keyword; *p && out.size() < TEXT_MAX; p++) {
    char c = *p;
    if (c == '-' || c == '_' || c == ' ') {
      if (!start)
        out += ' ';
      start = true;
      continue;
    }
    if ((unsigned char)c < 0x21 || (unsigned char)c > 0x7E || c == ':' || c == '<' || c == '"')
      continue;
    out += start && c >= 'a' && c <= 'z' ? (char)(c - 'a' + 'A') : c;
    start = false;
  }
  while (!out.empty() && out.back() == ' ')
    out.pop_back();
  return out;
}

// A number of points for the file: at most two decimals, no trailing zeros.
std::string points(int hundredths)
{
  char buf[32];
  snprintf(buf, sizeof(buf), "%.2f", hundredths * POINTS_PER_HUNDREDTH);
  std::string s = buf;
  while (s.back() == '0')
    s.pop_back();
  if (s.back() == '.')
    s.pop_back();
  return s;
}

// A length in hundredths of mm as "210" (mm) or "8.5" (in, when inches).
std::string dimension_text(int hundredths, bool inches)
{
  char buf[32];
  snprintf(buf, sizeof(buf), "%.3f", inches ? hundredths / (double)HUNDREDTHS_PER_INCH : hundredths / 100.0);
  std::string s = buf;
  while (s.back() == '0')
    s.pop_back();
  if (s.back() == '.')
    s.pop_back();
  return s;
}

// ------------------------------------------------------------ media

// Page sizes with a name and display text of the standard PPD size list,
// by PWG 5101.1 name.
const struct known_size_s {
  const char *pwg;
  const char *keyword;
  const char *text;
} KNOWN_SIZES[] = {
  {"iso_a3_297x420mm", "A3", "A3"},
  {"iso_a4_210x297mm", "A4", "A4"},
  {"iso_a5_148x210mm", "A5", "A5"},
  {"iso_a6_105x148mm", "A6", "A6"},
  {"iso_b4_250x353mm", "ISOB4", "B4 (ISO)"},
  {"iso_b5_176x250mm", "ISOB5", "B5 (ISO)"},
  {"jis_b4_257x364mm", "B4", "B4 (JIS)"},
  {"jis_b5_182x257mm", "B5", "B5 (JIS)"},
  {"iso_c4_229x324mm", "EnvC4", "Envelope C4"},
  {"iso_c5_162x229mm", "EnvC5", "Envelope C5"},
  {"iso_c6_114x162mm", "EnvC6", "Envelope C6"},
  {"iso_dl_110x220mm", "EnvDL", "Envelope DL"},
  {"jpn_hagaki_100x148mm", "Postcard", "Postcard"},
  {"na_letter_8.5x11in", "Letter", "US Letter"},
  {"na_legal_8.5x14in", "Legal", "US Legal"},
  {"na_executive_7.25x10.5in", "Executive", "Executive"},
  {"na_ledger_11x17in", "Tabloid", "Tabloid"},
  {"na_invoice_5.5x8.5in", "Statement", "Statement"},
  {"na_index-3x5_3x5in", "3x5", "3 x 5 in"},
  {"na_index-4x6_4x6in", "4x6", "4 x 6 in"},
  {"na_5x7_5x7in", "5x7", "5 x 7 in"},
  {"na_index-5x8_5x8in", "5x8", "5 x 8 in"},
  {"na_govt-letter_8x10in", "8x10", "8 x 10 in"},
  {"na_number-10_4.125x9.5in", "Env10", "Envelope #10"},
  {"na_monarch_3.875x7.5in", "EnvMonarch", "Envelope Monarch"},
};

// Names of RFC 8011 and older media keywords for the sizes above.
const struct legacy_size_s {
  const char *legacy;
  const char *pwg;
} LEGACY_SIZES[] = {
  {"a3", "iso_a3_297x420mm"}, {"iso-a3", "iso_a3_297x420mm"},
  {"a4", "iso_a4_210x297mm"}, {"iso-a4", "iso_a4_210x297mm"},
  {"a5", "iso_a5_148x210mm"}, {"iso-a5", "iso_a5_148x210mm"},
  {"a6", "iso_a6_105x148mm"}, {"iso-a6", "iso_a6_105x148mm"},
  {"iso-b4", "iso_b4_250x353mm"}, {"iso-b5", "iso_b5_176x250mm"},
  {"jis-b4", "jis_b4_257x364mm"}, {"jis-b5", "jis_b5_182x257mm"},
  {"iso-c5", "iso_c5_162x229mm"}, {"iso-designated", "iso_dl_110x220mm"},
  {"letter", "na_letter_8.5x11in"}, {"na-letter", "na_letter_8.5x11in"},
  {"legal", "na_legal_8.5x14in"}, {"na-legal", "na_legal_8.5x14in"},
  {"executive", "na_executive_7.25x10.5in"}, {"ledger", "na_ledger_11x17in"},
  {"tabloid", "na_ledger_11x17in"}, {"na-number-10-envelope", "na_number-10_4.125x9.5in"},
};

// A decimal number ("8.5") at *p as digits / 10^places (at most 9 digits
// before and 6 after the point); advances past it.  1 when one was read.
int read_decimal(const char **p, long long *digits, long long *scale)
{
  const char *s = *p;
  long long value = 0, ten = 1;
  int before = 0;
  while (*s >= '0' && *s <= '9' && before < 9) {
    value = value * 10 + (*s++ - '0');
    before++;
  }
  if (*s == '.') {
    s++;
    for (int n = 0; *s >= '0' && *s <= '9' && n < 6; n++, ten *= 10)
      value = value * 10 + (*s++ - '0');
  }
  if (!before || (*s >= '0' && *s <= '9'))
    return 0;
  *p = s;
  *digits = value;
  *scale = ten;
  return 1;
}

// digits / scale units of per hundredths of mm, rounded half up.
long long to_hundredths(long long digits, long long scale, int per)
{
  return (digits * per * 2 + scale) / (2 * scale);
}

// Width and length, in hundredths of mm, of a PWG 5101.1 self-describing
// name "class_name_WxHunit" (unit "mm" or "in"); *inches tells the unit.
// 1 when it is such a name with both sides above zero and within bounds.
int pwg_dimensions(const char *name, int *width, int *length, bool *inches)
{
  const char *first = strchr(name, '_');
  const char *last = strrchr(name, '_');
  if (!first || first == name || last == first || !last[1])
    return 0;
  const char *p = last + 1;
  long long w, wscale, l, lscale;
  if (!read_decimal(&p, &w, &wscale) || *p++ != 'x' || !read_decimal(&p, &l, &lscale))
    return 0;
  int per;
  if (!strcmp(p, "mm")) {
    per = 100;
    *inches = false;
  } else if (!strcmp(p, "in")) {
    per = HUNDREDTHS_PER_INCH;
    *inches = true;
  } else {
    return 0;
  }
  long long wh = to_hundredths(w, wscale, per), lh = to_hundredths(l, lscale, per);
  if (wh < 1 || lh < 1 || wh > MAX_DIMENSION || lh > MAX_DIMENSION)
    return 0;
  *width = (int)wh;
  *length = (int)lh;
  return 1;
}

// One page size of the file.
struct media_size_t {
  std::string pwg;           // PWG name, "" when only the dimensions are known
  std::string keyword, text;
  int width = 0, length = 0; // hundredths of mm
  int margins[4] = {-1, -1, -1, -1};  // left, bottom, right, top; -1 until known
};

// Every page size of the file and the custom range (when any).
struct media_t {
  std::vector<media_size_t> sizes;
  bool custom = false;
  int custom_min[2] = {0, 0}, custom_max[2] = {0, 0};
  int custom_margins[4] = {-1, -1, -1, -1};
  int dropped = 0;           // sizes left out past the bound
};

// True when two sizes' sides are equal within the tolerance.
bool same_size(int w1, int l1, int w2, int l2)
{
  return abs(w1 - w2) <= SIZE_TOLERANCE && abs(l1 - l2) <= SIZE_TOLERANCE;
}

// The size of these dimensions, or null.
media_size_t *find_size(media_t &m, int width, int length)
{
  for (media_size_t &s : m.sizes)
    if (same_size(s.width, s.length, width, length))
      return &s;
  return nullptr;
}

// True when some size of m already uses the keyword (letter case ignored).
bool size_keyword_used(const media_t &m, const std::string &keyword)
{
  for (const media_size_t &s : m.sizes)
    if (!vornStrcasecmp(s.keyword.c_str(), keyword.c_str()))
      return true;
  return false;
}

// keyword, or keyword with ".2", ".3"... when taken (kept within 40 bytes).
template <typename Used>
std::string unique_keyword(std::string keyword, Used used)
{
  if (keyword.empty())
    keyword = "Choice";
  if (keyword.size() > KEYWORD_MAX)
    keyword.resize(KEYWORD_MAX);
  std::string candidate = keyword;
  for (int n = 2; used(candidate); n++) {
    char suffix[16];
    snprintf(suffix, sizeof(suffix), ".%d", n);
    candidate = keyword.substr(0, KEYWORD_MAX - strlen(suffix)) + suffix;
  }
  return candidate;
}

// Add a size (when new and within the bound): named by the standard list,
// else by its PWG name, else by its dimensions.  Returns the size record
// of these dimensions, or null when it was left out.
media_size_t *add_size(media_t &m, const char *pwg, int width, int length, bool inches)
{
  if (pwg && !usable_value(pwg))
    pwg = nullptr;
  media_size_t *old = find_size(m, width, length);
  if (old) {
    if (old->pwg.empty() && pwg)
      old->pwg = pwg;
    return old;
  }
  if ((int)m.sizes.size() >= PPD_IPP_MAX_SIZES) {
    m.dropped++;
    return nullptr;
  }
  media_size_t s;
  s.width = width;
  s.length = length;
  const known_size_s *known = nullptr;
  for (const known_size_s &k : KNOWN_SIZES) {
    int kw, kl;
    bool kin;
    if (pwg_dimensions(k.pwg, &kw, &kl, &kin) && same_size(kw, kl, width, length)) {
      known = &k;
      break;
    }
  }
  std::string keyword;
  if (known) {
    keyword = known->keyword;
    s.text = known->text;
  } else {
    std::string dims = dimension_text(width, inches) + "x" + dimension_text(length, inches) +
                       (inches ? "in" : "mm");
    if (pwg) {
      for (const char *p = pwg; *p; p++)
        if ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9') ||
            *p == '_' || *p == '-' || *p == '.')
          keyword += *p;
    } else {
      keyword = dims;
    }
    s.text = dimension_text(width, inches) + " x " + dimension_text(length, inches) +
             (inches ? " in" : " mm");
  }
  s.keyword = unique_keyword(keyword, [&](const std::string &k) { return size_keyword_used(m, k); });
  if (pwg)
    s.pwg = pwg;
  m.sizes.push_back(s);
  return &m.sizes.back();
}

// The PWG name a media keyword stands for: itself, or the PWG name of a
// legacy size name (with a colour suffix such as "-white" left out).
std::string pwg_name(const char *keyword)
{
  std::string k = keyword;
  static const char *const SUFFIXES[] = {"-white", "-colored", "-transparent"};
  for (const char *suffix : SUFFIXES) {
    size_t n = strlen(suffix);
    if (k.size() > n && !k.compare(k.size() - n, n, suffix))
      k.resize(k.size() - n);
  }
  for (const legacy_size_s &l : LEGACY_SIZES)
    if (k == l.legacy)
      return l.pwg;
  return keyword;
}

// Widen the custom size range by one corner (hundredths of mm).
void widen_custom(media_t &m, int min_w, int min_l, int max_w, int max_l)
{
  if (min_w < 1 || min_l < 1 || max_w < min_w || max_l < min_l)
    return;
  if (max_w > MAX_DIMENSION)
    max_w = MAX_DIMENSION;
  if (max_l > MAX_DIMENSION)
    max_l = MAX_DIMENSION;
  if (min_w > max_w || min_l > max_l)
    return;
  if (!m.custom) {
    m.custom = true;
    m.custom_min[0] = min_w;
    m.custom_min[1] = min_l;
    m.custom_max[0] = max_w;
    m.custom_max[1] = max_l;
    return;
  }
  if (min_w < m.custom_min[0])
    m.custom_min[0] = min_w;
  if (min_l < m.custom_min[1])
    m.custom_min[1] = min_l;
  if (max_w > m.custom_max[0])
    m.custom_max[0] = max_w;
  if (max_l > m.custom_max[1])
    m.custom_max[1] = max_l;
}

// The corners of the custom and roll ranges that media-supported names
// (custom_min_, custom_max_, roll_min_, roll_max_), in hundredths of mm.
struct corners_t {
  int size[2][2][2] = {};        // [custom, roll][min, max][width, length]
  bool seen[2][2] = {};
};

// One media keyword: a size, or one corner of a custom or roll range.
void add_media_name(media_t &m, const char *keyword, corners_t &corners)
{
  static const struct {
    const char *prefix;
    int kind, which;
  } CORNERS[] = {{"custom_min_", 0, 0}, {"custom_max_", 0, 1}, {"roll_min_", 1, 0}, {"roll_max_", 1, 1}};
  std::string pwg = pwg_name(keyword);
  int w, l;
  bool inches;
  if (!pwg_dimensions(pwg.c_str(), &w, &l, &inches))
    return;
  for (const auto &c : CORNERS)
    if (!strncmp(pwg.c_str(), c.prefix, strlen(c.prefix))) {
      corners.size[c.kind][c.which][0] = w;
      corners.size[c.kind][c.which][1] = l;
      corners.seen[c.kind][c.which] = true;
      return;
    }
  add_size(m, pwg.c_str(), w, l, inches);
}

// Lower and upper bound of a media-size dimension (an integer, or a range
// for roll and custom media); 0 when it is neither.
int dimension_bounds(ipp_str *size, const char *name, int *lower, int *upper)
{
  ipp_attribute_t *a = member(size, name);
  if (!a || a->num_values < 1)
    return 0;
  ipp_tag_t tag = ippValueTag(a, 0);
  if (tag == IPP_TAG_INTEGER) {
    *lower = *upper = a->values[0].integer;
  } else if (tag == IPP_TAG_RANGE) {
    *lower = a->values[0].range.lower;
    *upper = a->values[0].range.upper;
  } else {
    return 0;
  }
  return *lower >= 1 && *upper >= *lower;
}

// The size of one media-col or media-size-supported collection; margins
// taken as the largest seen for that size.
void add_media_size(media_t &m, ipp_str *col, ipp_str *size)
{
  int wl, wu, ll, lu;
  if (!dimension_bounds(size, "x-dimension", &wl, &wu) || !dimension_bounds(size, "y-dimension", &ll, &lu))
    return;
  int margins[4];
  static const char *const NAMES[4] = {"media-left-margin", "media-bottom-margin", "media-right-margin",
                                       "media-top-margin"};
  for (int i = 0; i < 4; i++)
    margins[i] = integer_value(col ? member(col, NAMES[i]) : nullptr, 0, -1);
  int *into;
  if (wl != wu || ll != lu) {
    widen_custom(m, wl, ll, wu, lu);
    into = m.custom_margins;
  } else {
    if (wl > MAX_DIMENSION || ll > MAX_DIMENSION)
      return;
    const char *name = col ? keyword_value(member(col, "media-size-name"), 0) : nullptr;
    int nw, nl;
    bool inches = false;
    if (name && !(pwg_dimensions(name, &nw, &nl, &inches) && same_size(nw, nl, wl, ll)))
      name = nullptr;
    media_size_t *s = add_size(m, name, wl, ll, inches);
    if (!s)
      return;
    into = s->margins;
  }
  for (int i = 0; i < 4; i++)
    if (margins[i] >= 0 && margins[i] > into[i])
      into[i] = margins[i];
}

// The largest value of a media-*-margin-supported attribute, or -1.
int largest_margin(ipp_str *ipp, const char *name)
{
  ipp_attribute_t *a = printer_attr(ipp, name);
  int largest = -1;
  for (int i = 0; a && i < a->num_values; i++) {
    int v = integer_value(a, i, -1);
    if (v > largest && v <= MAX_DIMENSION)
      largest = v;
  }
  return largest;
}

// Every size the printer names: media-supported, media-col-database,
// media-size-supported, then the defaults; margins from the collections,
// else from media-*-margin-supported.
media_t read_media(ipp_str *ipp)
{
  media_t m;
  corners_t corners;
  ipp_attribute_t *a = printer_attr(ipp, "media-supported");
  for (int i = 0; a && i < a->num_values; i++) {
    const char *k = keyword_value(a, i);
    if (k)
      add_media_name(m, k, corners);
  }
  // A range needs both corners: a roll without roll_min_ starts at the
  // smallest custom size.
  for (int kind = 0; kind < 2; kind++) {
    const int(*c)[2] = corners.size[kind];
    bool have_min = corners.seen[kind][0] || (kind == 1 && corners.seen[0][0]);
    const int *low = corners.seen[kind][0] ? c[0] : corners.size[0][0];
    if (have_min && corners.seen[kind][1])
      widen_custom(m, low[0], low[1], c[1][0], c[1][1]);
  }
  a = printer_attr(ipp, "media-col-database");
  for (int i = 0; a && i < a->num_values; i++) {
    ipp_str *col = collection_value(a, i);
    add_media_size(m, col, collection_value(member(col, "media-size"), 0));
  }
  a = printer_attr(ipp, "media-size-supported");
  for (int i = 0; a && i < a->num_values; i++)
    add_media_size(m, nullptr, collection_value(a, i));
  a = printer_attr(ipp, "media-default");
  if (keyword_value(a, 0))
    add_media_name(m, keyword_value(a, 0), corners);
  ipp_str *col = collection_value(printer_attr(ipp, "media-col-default"), 0);
  if (col)
    add_media_size(m, col, collection_value(member(col, "media-size"), 0));

  static const char *const NAMES[4] = {"media-left-margin-supported", "media-bottom-margin-supported",
                                       "media-right-margin-supported", "media-top-margin-supported"};
  int fallback[4];
  for (int i = 0; i < 4; i++)
    fallback[i] = largest_margin(ipp, NAMES[i]);
  auto settle = [&](int *margins, int width, int length) {
    for (int i = 0; i < 4; i++)
      if (margins[i] < 0)
        margins[i] = fallback[i] < 0 ? 0 : fallback[i];
    // Margins that leave (almost) nothing of the page are not believed.
    if (width - margins[0] - margins[2] < MIN_IMAGEABLE || length - margins[1] - margins[3] < MIN_IMAGEABLE)
      for (int i = 0; i < 4; i++)
        margins[i] = 0;
  };
  for (media_size_t &s : m.sizes)
    settle(s.margins, s.width, s.length);
  if (m.custom)
    settle(m.custom_margins, m.custom_max[0], m.custom_max[1]);
  return m;
}

// The keyword of the default size: media-default, else the size of
// media-col-default, else the first size.
std::string default_size(ipp_str *ipp, media_t &m)
{
  const char *name = keyword_value(printer_attr(ipp, "media-default"), 0);
  if (name) {
    std::string pwg = pwg_name(name);
    int w, l;
    bool inches;
    if (pwg_dimensions(pwg.c_str(), &w, &l, &inches)) {
      media_size_t *s = find_size(m, w, l);
      if (s)
        return s->keyword;
    }
  }
  ipp_str *col = collection_value(printer_attr(ipp, "media-col-default"), 0);
  ipp_str *size = collection_value(member(col, "media-size"), 0);
  int wl, wu, ll, lu;
  if (size && dimension_bounds(size, "x-dimension", &wl, &wu) && dimension_bounds(size, "y-dimension", &ll, &lu) &&
      wl == wu && ll == lu) {
    media_size_t *s = find_size(m, wl, ll);
    if (s)
      return s->keyword;
  }
  return m.sizes.empty() ? std::string("Custom") : m.sizes[0].keyword;
}

// ---------------------------------------------------------- other options

// One choice of an option: PPD keyword and text, the IPP value it stands
// for, its PostScript code.
struct choice_t {
  std::string keyword, text, ipp, code;
};

// One option other than the page size.
struct option_t {
  const char *keyword;      // PPD main keyword
  const char *text;         // English display text
  const char *ipp_name;     // the IPP attribute it stands for
  std::vector<choice_t> choices;
  std::string def;          // keyword of the default choice
  int dropped = 0;
};

// Add a choice unless its keyword (letter case ignored) or IPP value is
// taken or the bound is reached.
void add_choice(option_t &o, std::string keyword, std::string text, const std::string &ipp,
                std::string code)
{
  if (!usable_value(ipp.c_str()))
    return;
  for (const choice_t &c : o.choices)
    if (c.ipp == ipp)
      return;
  if ((int)o.choices.size() >= PPD_IPP_MAX_CHOICES) {
    o.dropped++;
    return;
  }
  keyword = unique_keyword(keyword, [&](const std::string &k) {
    for (const choice_t &c : o.choices)
      if (!vornStrcasecmp(c.keyword.c_str(), k.c_str()))
        return true;
    return false;
  });
  if (text.empty())
    text = keyword;
  if (text.size() > TEXT_MAX)
    text.resize(TEXT_MAX);
  o.choices.push_back({keyword, text, ipp, code});
}

// The choice keyword of an IPP value, or "".
std::string choice_for(const option_t &o, const std::string &ipp)
{
  for (const choice_t &c : o.choices)
    if (c.ipp == ipp)
      return c.keyword;
  return "";
}

// Set the default from the IPP value (a keyword attribute of the printer),
// else the first choice.
void set_default(option_t &o, const std::string &ipp)
{
  o.def = choice_for(o, ipp);
  if (o.def.empty() && !o.choices.empty())
    o.def = o.choices[0].keyword;
}

// The English text of an IPP keyword.
struct keyword_text_s {
  const char *keyword;
  const char *text;
};

const keyword_text_s SOURCE_TEXTS[] = {
  {"auto", "Automatic"}, {"main", "Main Tray"}, {"manual", "Manual Feed"},
  {"by-pass-tray", "Multipurpose Tray"}, {"alternate", "Alternate Tray"},
  {"envelope", "Envelope Feeder"}, {"large-capacity", "Large Capacity Tray"},
  {"photo", "Photo Tray"}, {"disc", "Disc Tray"},
};

const keyword_text_s TYPE_TEXTS[] = {
  {"auto", "Automatic"}, {"stationery", "Plain Paper"},
  {"stationery-letterhead", "Letterhead"}, {"stationery-heavyweight", "Heavy Paper"},
  {"stationery-lightweight", "Light Paper"}, {"stationery-recycled", "Recycled Paper"},
  {"stationery-inkjet", "Inkjet Paper"}, {"photographic", "Photo Paper"},
  {"photographic-glossy", "Glossy Photo Paper"}, {"photographic-high-gloss", "High-Gloss Photo Paper"},
  {"photographic-semi-gloss", "Semi-Gloss Photo Paper"}, {"photographic-matte", "Matte Photo Paper"},
  {"transparency", "Transparency"}, {"cardstock", "Cardstock"}, {"labels", "Labels"},
};

const keyword_text_s BIN_TEXTS[] = {
  {"auto", "Automatic"}, {"face-up", "Face Up"}, {"face-down", "Face Down"},
  {"large-capacity", "Large Capacity Bin"}, {"top", "Top Bin"}, {"middle", "Middle Bin"},
  {"bottom", "Bottom Bin"}, {"center", "Center Bin"}, {"rear", "Rear Bin"}, {"side", "Side Bin"},
};

// The English text of keyword from the table, else made from the keyword.
template <size_t N>
std::string text_of(const keyword_text_s (&table)[N], const char *keyword)
{
  for (const keyword_text_s &t : table)
    if (!strcmp(t.keyword, keyword))
      return t.text;
  return keyword_text(keyword);
}

// "(text)" for PostScript code: parentheses and backslashes left out.
std::string ps_string(const char *text)
{
  std::string out = "(";
  for (const char *p = text; *p; p++)
    if (*p != '(' && *p != ')' && *p != '\\' && *p != '"' && (unsigned char)*p >= 0x20 && (unsigned char)*p < 0x7F)
      out += *p;
  return out + ")";
}

// An option from a keyword attribute (media-source, media-type, output-bin).
// def is the IPP value of the default (null: the first choice).
template <size_t N>
option_t keyword_option(ipp_str *ipp, const char *keyword, const char *text, const char *ipp_name,
                          const char *supported, const char *def, const keyword_text_s (&texts)[N],
                          const char *ps_key)
{
  option_t o{keyword, text, ipp_name, {}, "", 0};
  ipp_attribute_t *a = printer_attr(ipp, supported);
  for (int i = 0; a && i < a->num_values; i++) {
    const char *k = keyword_value(a, i);
    if (!k || !*k)
      continue;
    std::string code;
    if (!strcmp(ps_key, "MediaPosition"))
      code = "<</MediaPosition " + std::to_string(o.choices.size()) + ">>setpagedevice";
    else
      code = std::string("<</") + ps_key + ps_string(k) + ">>setpagedevice";
    add_choice(o, camel_keyword(k), text_of(texts, k), k, code);
  }
  set_default(o, def ? def : "");
  return o;
}

// The media-source or media-type of media-col-default, for their defaults.
const char *media_col_default_member(ipp_str *ipp, const char *name)
{
  ipp_str *col = collection_value(printer_attr(ipp, "media-col-default"), 0);
  return keyword_value(member(col, name), 0);
}

// Duplex from sides-supported and sides-default.
option_t sides_option(ipp_str *ipp)
{
  static const struct {
    const char *ipp, *keyword, *text, *code;
  } SIDES[] = {
    {"one-sided", "None", "Off", "<</Duplex false>>setpagedevice"},
    {"two-sided-long-edge", "DuplexNoTumble", "Long Edge (Standard)", "<</Duplex true/Tumble false>>setpagedevice"},
    {"two-sided-short-edge", "DuplexTumble", "Short Edge (Flip)", "<</Duplex true/Tumble true>>setpagedevice"},
  };
  option_t o{"Duplex", "2-Sided Printing", "sides", {}, "", 0};
  ipp_attribute_t *a = printer_attr(ipp, "sides-supported");
  for (const auto &s : SIDES)
    for (int i = 0; a && i < a->num_values; i++)
      if (keyword_value(a, i) && !strcmp(keyword_value(a, i), s.ipp))
        add_choice(o, s.keyword, s.text, s.ipp, s.code);
  const char *d = keyword_value(printer_attr(ipp, "sides-default"), 0);
  set_default(o, d ? d : "one-sided");
  return o;
}

// ColorModel from print-color-mode-supported (or, from an older printer,
// color-supported) and print-color-mode-default; *color_device tells
// whether the printer prints colour.
option_t color_option(ipp_str *ipp, bool *color_device)
{
  static const struct {
    const char *ipp, *keyword, *text;
    bool color;
  } MODES[] = {
    {"auto", "Auto", "Automatic", true},
    {"auto-monochrome", "AutoGray", "Automatic Grayscale", false},
    {"bi-level", "BiLevel", "Black and White", false},
    {"color", "RGB", "Color", true},
    {"highlight", "Highlight", "Highlight Color", true},
    {"monochrome", "Gray", "Grayscale", false},
    {"process-bi-level", "ProcessBiLevel", "Process Black and White", false},
    {"process-monochrome", "ProcessGray", "Process Grayscale", false},
  };
  option_t o{"ColorModel", "Color Mode", "print-color-mode", {}, "", 0};
  ipp_attribute_t *a = printer_attr(ipp, "print-color-mode-supported");
  ipp_attribute_t *supported = printer_attr(ipp, "color-supported");
  *color_device = supported && supported->num_values > 0 && ippValueTag(supported, 0) == IPP_TAG_BOOLEAN &&
                  supported->values[0].boolean;
  for (int i = 0; a && i < a->num_values; i++) {
    const char *k = keyword_value(a, i);
    for (const auto &mode : MODES)
      if (k && !strcmp(k, mode.ipp)) {
        if (mode.color)
          *color_device = true;
        add_choice(o, mode.keyword, mode.text, mode.ipp,
                   mode.color ? "<</ProcessColorModel/DeviceRGB>>setpagedevice"
                              : "<</ProcessColorModel/DeviceGray>>setpagedevice");
      }
  }
  // An older printer says only whether it prints colour.
  if (!a && *color_device) {
    add_choice(o, "Gray", "Grayscale", "monochrome", "<</ProcessColorModel/DeviceGray>>setpagedevice");
    add_choice(o, "RGB", "Color", "color", "<</ProcessColorModel/DeviceRGB>>setpagedevice");
  }
  const char *d = keyword_value(printer_attr(ipp, "print-color-mode-default"), 0);
  set_default(o, d ? d : *color_device ? "color" : "monochrome");
  return o;
}

// PrintQuality from print-quality-supported and print-quality-default.
option_t quality_option(ipp_str *ipp)
{
  static const struct {
    int value;
    const char *keyword, *text;
  } QUALITIES[] = {{3, "Draft", "Draft"}, {4, "Normal", "Normal"}, {5, "High", "High"}};
  option_t o{"PrintQuality", "Print Quality", "print-quality", {}, "", 0};
  ipp_attribute_t *a = printer_attr(ipp, "print-quality-supported");
  for (const auto &q : QUALITIES)
    for (int i = 0; a && i < a->num_values; i++)
      if (ippValueTag(a, i) == IPP_TAG_ENUM && a->values[i].integer == q.value)
        add_choice(o, q.keyword, q.text, std::to_string(q.value), "");
  ipp_attribute_t *d = printer_attr(ipp, "print-quality-default");
  set_default(o, std::to_string(integer_value(d, 0, 4)));
  return o;
}

// A resolution value in dots per inch; 0 when it is not a usable one.
int resolution_dpi(const ipp_attribute_t *a, int i, int *x, int *y)
{
  if (!a || i >= a->num_values || ippValueTag(a, i) != IPP_TAG_RESOLUTION)
    return 0;
  int rx = a->values[i].resolution.xres, ry = a->values[i].resolution.yres;
  if (a->values[i].resolution.units == IPP_RES_PER_CM) {
    rx = (int)floor(rx * 2.54 + 0.5);
    ry = (int)floor(ry * 2.54 + 0.5);
  } else if (a->values[i].resolution.units != IPP_RES_PER_INCH) {
    return 0;
  }
  const int MAX_DPI = 100000;  // far beyond any printer
  if (rx < 1 || ry < 1 || rx > MAX_DPI || ry > MAX_DPI)
    return 0;
  *x = rx;
  *y = ry;
  return 1;
}

// "600dpi" or "600x1200dpi".
std::string resolution_name(int x, int y)
{
  return x == y ? std::to_string(x) + "dpi" : std::to_string(x) + "x" + std::to_string(y) + "dpi";
}

// Resolution from printer-resolution-supported and -default.
option_t resolution_option(ipp_str *ipp)
{
  option_t o{"Resolution", "Resolution", "printer-resolution", {}, "", 0};
  ipp_attribute_t *a = printer_attr(ipp, "printer-resolution-supported");
  for (int i = 0; a && i < a->num_values; i++) {
    int x, y;
    if (!resolution_dpi(a, i, &x, &y))
      continue;
    std::string name = resolution_name(x, y);
    std::string text = x == y ? std::to_string(x) + " dpi" : std::to_string(x) + " x " + std::to_string(y) + " dpi";
    add_choice(o, name, text, name,
               "<</HWResolution[" + std::to_string(x) + " " + std::to_string(y) + "]>>setpagedevice");
  }
  int x, y;
  ipp_attribute_t *d = printer_attr(ipp, "printer-resolution-default");
  set_default(o, resolution_dpi(d, 0, &x, &y) ? resolution_name(x, y) : "");
  return o;
}

// ------------------------------------------------------------ formats

// What the print service can send a printer, in the order it prefers.
const char *const SENDABLE_FORMATS[] = {"application/pdf", "application/postscript", "image/pwg-raster",
                                        "image/urf"};

// The accepted formats (at most PPD_IPP_MAX_FORMATS) and the one to send
// ("" when there is none).
void read_formats(ipp_str *ipp, std::vector<std::string> &formats, std::string &send)
{
  ipp_attribute_t *a = printer_attr(ipp, "document-format-supported");
  for (int i = 0; a && i < a->num_values; i++) {
    const char *f = keyword_value(a, i);
    if (!f || !usable_value(f) || (int)formats.size() >= PPD_IPP_MAX_FORMATS)
      continue;
    std::string format = f;
    for (char &c : format)
      if (c >= 'A' && c <= 'Z')
        c = (char)(c - 'A' + 'a');
    bool seen = false;
    for (const std::string &g : formats)
      seen = seen || g == format;
    if (!seen)
      formats.push_back(format);
  }
  send.clear();
  for (const char *f : SENDABLE_FORMATS)
    for (const std::string &g : formats)
      if (send.empty() && g == f)
        send = f;
}

// ------------------------------------------------------------ writing

// The driver text as it is written.
struct writer_t {
  std::string out;
  // Append one line (the format's result and a newline).
  void line(const char *fmt, ...) __attribute__((format(printf, 2, 3)))
  {
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof(buf), fmt, ap);
    va_end(ap);
    out += buf;
    out += '\n';
  }
};

// The option as *OpenUI ... *CloseUI with its choices and the IPP lines.
void write_option(writer_t &w, const option_t &o, int order)
{
  w.line("*OpenUI *%s/%s: PickOne", o.keyword, o.text);
  w.line("*OrderDependency: %d AnySetup *%s", order, o.keyword);
  w.line("*Default%s: %s", o.keyword, o.def.c_str());
  for (const choice_t &c : o.choices)
    w.line("*%s %s/%s: \"%s\"", o.keyword, c.keyword.c_str(), c.text.c_str(), c.code.c_str());
  w.line("*CloseUI: *%s", o.keyword);
  w.line("*vornIPPOption %s: \"%s\"", o.keyword, o.ipp_name);
  for (const choice_t &c : o.choices)
    w.line("*vornIPP%s %s: \"%s\"", o.keyword, c.keyword.c_str(), c.ipp.c_str());
}

// PageSize, PageRegion and the size lines of every size.
void write_sizes(writer_t &w, const media_t &m, const std::string &def)
{
  const char *const OPTIONS[2] = {"PageSize", "PageRegion"};
  for (const char *option : OPTIONS) {
    w.line("*OpenUI *%s/Media Size: PickOne", option);
    w.line("*OrderDependency: 10 AnySetup *%s", option);
    w.line("*Default%s: %s", option, def.c_str());
    for (const media_size_t &s : m.sizes)
      w.line("*%s %s/%s: \"<</PageSize[%s %s]/ImagingBBox null>>setpagedevice\"", option, s.keyword.c_str(),
             s.text.c_str(), points(s.width).c_str(), points(s.length).c_str());
    w.line("*CloseUI: *%s", option);
  }
  w.line("*vornIPPOption PageSize: \"media\"");
  for (const media_size_t &s : m.sizes)
    if (!s.pwg.empty())
      w.line("*vornIPPPageSize %s: \"%s\"", s.keyword.c_str(), s.pwg.c_str());
  w.line("*DefaultImageableArea: %s", def.c_str());
  for (const media_size_t &s : m.sizes)
    w.line("*ImageableArea %s/%s: \"%s %s %s %s\"", s.keyword.c_str(), s.text.c_str(),
           points(s.margins[0]).c_str(), points(s.margins[1]).c_str(),
           points(s.width - s.margins[2]).c_str(), points(s.length - s.margins[3]).c_str());
  w.line("*DefaultPaperDimension: %s", def.c_str());
  for (const media_size_t &s : m.sizes)
    w.line("*PaperDimension %s/%s: \"%s %s\"", s.keyword.c_str(), s.text.c_str(), points(s.width).c_str(),
           points(s.length).c_str());
}

// The custom page size lines (PPD 4.3 section 5.15).
void write_custom(writer_t &w, const media_t &m)
{
  w.line("*VariablePaperSize: True");
  w.line("*MaxMediaWidth: \"%s\"", points(m.custom_max[0]).c_str());
  w.line("*MaxMediaHeight: \"%s\"", points(m.custom_max[1]).c_str());
  w.line("*HWMargins: %s %s %s %s", points(m.custom_margins[0]).c_str(), points(m.custom_margins[1]).c_str(),
         points(m.custom_margins[2]).c_str(), points(m.custom_margins[3]).c_str());
  w.line("*CustomPageSize True/Custom Size: \"pop pop pop <</PageSize[5 -2 roll]/ImagingBBox null>>setpagedevice\"");
  w.line("*ParamCustomPageSize Width: 1 points %s %s", points(m.custom_min[0]).c_str(),
         points(m.custom_max[0]).c_str());
  w.line("*ParamCustomPageSize Height: 2 points %s %s", points(m.custom_min[1]).c_str(),
         points(m.custom_max[1]).c_str());
  w.line("*ParamCustomPageSize WidthOffset: 3 points 0 0");
  w.line("*ParamCustomPageSize HeightOffset: 4 points 0 0");
  w.line("*ParamCustomPageSize Orientation: 5 int 0 0");
}

// Manufacturer and model: MFG and MDL of printer-device-id (IEEE 1284),
// else printer-make-and-model split at its first blank.
void make_and_model(ipp_str *ipp, std::string &make, std::string &model, std::string &full)
{
  full = latin1(printer_text(ipp, "printer-make-and-model"), NAME_MAX_BYTES);
  std::string id = printer_text(ipp, "printer-device-id");
  auto field = [&](const char *const *keys) {
    for (const char *const *k = keys; *k; k++) {
      std::string key = std::string(*k) + ":";
      size_t at = 0;
      while ((at = id.find(key, at)) != std::string::npos) {
        if (at == 0 || id[at - 1] == ';') {
          size_t start = at + key.size(), end = id.find(';', start);
          return latin1(id.substr(start, end == std::string::npos ? std::string::npos : end - start).c_str(),
                        NAME_MAX_BYTES);
        }
        at++;
      }
    }
    return std::string();
  };
  static const char *const MFG[] = {"MFG", "MANUFACTURER", nullptr};
  static const char *const MDL[] = {"MDL", "MODEL", nullptr};
  make = field(MFG);
  model = field(MDL);
  if (full.empty() && !make.empty())
    full = latin1((make + " " + model).c_str(), NAME_MAX_BYTES);
  if (full.empty())
    full = latin1(printer_text(ipp, "printer-name"), NAME_MAX_BYTES);
  if (full.empty())
    full = "IPP Printer";
  if (make.empty() || model.empty()) {
    size_t blank = full.find(' ');
    make = blank == std::string::npos ? full : full.substr(0, blank);
    model = blank == std::string::npos ? full : full.substr(blank + 1);
  }
}

// The name a message gives the printer.
std::string printer_label(ipp_str *ipp)
{
  std::string name = latin1(printer_text(ipp, "printer-make-and-model"), NAME_MAX_BYTES);
  if (name.empty())
    name = latin1(printer_text(ipp, "printer-name"), NAME_MAX_BYTES);
  return name.empty() ? std::string("(unnamed)") : name;
}

// An 8.3 file name for *PCFileName from a hash of the nickname.
std::string pc_file_name(const std::string &nickname)
{
  uint32_t h = 2166136261u;
  for (unsigned char c : nickname)
    h = (h ^ c) * 16777619u;
  char buf[16];
  snprintf(buf, sizeof(buf), "IPP%05X.PPD", (unsigned)(h & 0xFFFFF));
  return buf;
}

// True when the answer holds a printer group with at least one attribute.
bool describes_itself(const ipp_str *ipp)
{
  for (ipp_attribute_t *a = ipp ? ipp->attrs : nullptr; a; a = a->next)
    if (a->name && a->group_tag == IPP_TAG_PRINTER)
      return true;
  return false;
}

// Every option but the page size, in the order the file lists them;
// *color tells whether the printer prints colour.
std::vector<option_t> read_options(ipp_str *ipp, bool *color)
{
  std::vector<option_t> options;
  // Media sources and types have no -default attributes of their own:
  // media-col-default names them.
  options.push_back(keyword_option(ipp, "InputSlot", "Media Source", "media-source", "media-source-supported",
                                   media_col_default_member(ipp, "media-source"), SOURCE_TEXTS, "MediaPosition"));
  options.push_back(keyword_option(ipp, "MediaType", "Media Type", "media-type", "media-type-supported",
                                   media_col_default_member(ipp, "media-type"), TYPE_TEXTS, "MediaType"));
  options.push_back(sides_option(ipp));
  options.push_back(color_option(ipp, color));
  options.push_back(quality_option(ipp));
  options.push_back(resolution_option(ipp));
  options.push_back(keyword_option(ipp, "OutputBin", "Output Bin", "output-bin", "output-bin-supported",
                                   keyword_value(printer_attr(ipp, "output-bin-default"), 0), BIN_TEXTS,
                                   "OutputType"));
  return options;
}

// *ShortNickName: the nickname cut to 31 bytes, at a blank where one
// stands in the second half.
std::string short_nickname(const std::string &nickname)
{
  std::string s = nickname;
  if (s.size() > SHORT_NICKNAME_MAX) {
    size_t blank = nickname.rfind(' ', SHORT_NICKNAME_MAX);
    s.resize(blank != std::string::npos && blank >= SHORT_NICKNAME_MAX / 2 ? blank : SHORT_NICKNAME_MAX);
  }
  while (!s.empty() && s.back() == ' ')
    s.pop_back();
  return s;
}

// The lines before the options: the file's and the printer's names, the
// device's kind and the formats.
void write_head(writer_t &w, ipp_str *ipp, bool color, const std::string &send,
                const std::vector<std::string> &formats)
{
  const int MAX_THROUGHPUT = 10000;  // pages a minute beyond belief
  std::string make, model, nickname;
  make_and_model(ipp, make, model, nickname);
  w.line("*PPD-Adobe: \"4.3\"");
  w.line("*%% Made by the Calvero Printer Manager from the printer's own description");
  w.line("*%% (IPP Get-Printer-Attributes); the printer needs no other driver.");
  w.line("*FormatVersion: \"4.3\"");
  w.line("*FileVersion: \"1.0\"");
  w.line("*LanguageVersion: English");
  w.line("*LanguageEncoding: ISOLatin1");
  w.line("*PCFileName: \"%s\"", pc_file_name(nickname).c_str());
  w.line("*Manufacturer: \"%s\"", make.c_str());
  w.line("*Product: \"%s\"", ps_string(model.c_str()).c_str());
  w.line("*ModelName: \"%s\"", nickname.c_str());
  w.line("*ShortNickName: \"%s\"", short_nickname(nickname).c_str());
  w.line("*NickName: \"%s\"", nickname.c_str());
  w.line("*PSVersion: \"(3010.000) 0\"");
  w.line("*LanguageLevel: \"3\"");
  w.line("*ColorDevice: %s", color ? "True" : "False");
  w.line("*DefaultColorSpace: %s", color ? "RGB" : "Gray");
  w.line("*FileSystem: False");
  int ppm = integer_value(printer_attr(ipp, "pages-per-minute"), 0, 0);
  if (ppm > 0 && ppm < MAX_THROUGHPUT)
    w.line("*Throughput: \"%d\"", ppm);
  w.line("*%% The format the print service sends, then every format the printer takes.");
  w.line("*vornIPPDocumentFormat: \"%s\"", send.c_str());
  for (const std::string &f : formats)
    w.line("*vornIPPFormat: \"%s\"", f.c_str());
}

// The group of options, the custom size lines and the end.
void write_options(writer_t &w, ipp_str *ipp, media_t &media, const std::vector<option_t> &options)
{
  const int FIRST_ORDER = 20;  // *OrderDependency of the options after the size (10)
  int left_out = media.dropped;
  for (const option_t &o : options)
    left_out += o.dropped;
  if (left_out)
    w.line("*%% %d further choices of the printer are left out (at most %d sizes, %d of each other option).",
           left_out, PPD_IPP_MAX_SIZES, PPD_IPP_MAX_CHOICES);
  w.line("*OpenGroup: General/General");
  write_sizes(w, media, default_size(ipp, media));
  int order = FIRST_ORDER;
  for (const option_t &o : options) {
    // An option with a single choice leaves nothing to choose; its
    // default still tells the print service what the printer does.
    if (o.choices.size() >= 2)
      write_option(w, o, order++);
    else if (o.choices.size() == 1)
      w.line("*Default%s: %s", o.keyword, o.def.c_str());
  }
  w.line("*CloseGroup: General");
  if (media.custom)
    write_custom(w, media);
  w.line("*%% End of the driver file");
}

}  // namespace

// The whole driver text, or null with the error set (see ppd.h).
char *ppdFromIPP(ipp_str *response, size_t *length)
{
  if (length)
    *length = 0;
  if (!describes_itself(response)) {
    vornSetError(IPP_NOT_POSSIBLE, VORN_TEXT("The printer did not describe itself."));
    return nullptr;
  }
  // "Too little to print" is one of two things: no page size at all (no
  // named size in media-supported, media-col-database,
  // media-size-supported, media-default or media-col-default, and no custom
  // range), or no document format in document-format-supported that the
  // print service can send (PDF, PostScript, PWG Raster or URF).  Every
  // other attribute may be missing: its option is then left out.
  media_t media = read_media(response);
  if (media.sizes.empty() && !media.custom) {
    vornSetError(IPP_NOT_POSSIBLE, VORN_TEXT("The printer \"%s\" does not list any media size it prints on."),
                 printer_label(response).c_str());
    return nullptr;
  }
  std::vector<std::string> formats;
  std::string send;
  read_formats(response, formats, send);
  if (send.empty()) {
    vornSetError(IPP_NOT_POSSIBLE,
                 VORN_TEXT("The printer \"%s\" accepts none of the document formats that can be sent to it "
                           "(PDF, PostScript, PWG Raster, URF)."),
                 printer_label(response).c_str());
    return nullptr;
  }
  bool color = false;
  std::vector<option_t> options = read_options(response, &color);
  writer_t w;
  write_head(w, response, color, send, formats);
  write_options(w, response, media, options);

  char *text = (char *)malloc(w.out.size() + 1);
  if (!text) {
    vornSetError(IPP_INTERNAL_ERROR, VORN_TEXT("Out of memory."));
    return nullptr;
  }
  memcpy(text, w.out.c_str(), w.out.size() + 1);
  if (length)
    *length = w.out.size();
  vornSetError(IPP_OK, "%s", "");
  return text;
}

// Write ppdFromIPP's text into a new temporary file (see ppd.h).
const char *ppdFileFromIPP(ipp_str *response, char *filename, size_t filelen)
{
  size_t length = 0;
  char *text = ppdFromIPP(response, &length);
  if (!text)
    return nullptr;
  int fd = filename && filelen ? vornTempFile(filename, (int)filelen) : -1;
  if (fd < 0) {
    vornSetError(IPP_INTERNAL_ERROR, VORN_TEXT("Unable to create a temporary file: %s"), strerror(errno));
    free(text);
    return nullptr;
  }
  size_t done = 0;
  while (done < length) {
    ssize_t n = write(fd, text + done, length - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    done += (size_t)n;
  }
  int saved = errno;
  free(text);
  if (close(fd) != 0 && done == length) {
    saved = errno;
    done = 0;
  }
  if (done != length) {
    unlink(filename);
    vornSetError(IPP_INTERNAL_ERROR, VORN_TEXT("Unable to write the driver file %s: %s"), filename, strerror(saved));
    filename[0] = '\0';
    return nullptr;
  }
  return filename;
}

// ------------------------------------------- the mapping back and forth

namespace {

// The page size keyword of an option keyword: PageRegion is PageSize
// under another name.
const char *mapped_keyword(const char *keyword)
{
  return !vornStrcasecmp(keyword, "PageRegion") ? "PageSize" : keyword;
}

// The main keyword of the lines holding the IPP values of an option's
// choices ("vornIPPPageSize"), into buf; false when it would be too long.
bool value_keyword(const char *keyword, char *buf, size_t buflen)
{
  return (size_t)snprintf(buf, buflen, "vornIPP%s", keyword) < buflen;
}

// Hundredths of mm of a length in points.
int points_to_hundredths(double points)
{
  return (int)lround(points / POINTS_PER_HUNDREDTH);
}

// The PWG 5101.1 name of a size known by its dimensions alone (points):
// "custom_100x150mm_100x150mm".
std::string custom_media_name(double width, double length)
{
  std::string dims = dimension_text(points_to_hundredths(width), false) + "x" +
                     dimension_text(points_to_hundredths(length), false) + "mm";
  return "custom_" + dims + "_" + dims;
}

// Mark the PageSize choice of a media name that no *vornIPPPageSize line
// gives: the listed size of its dimensions, else a custom size of them
// when the file takes custom sizes that large and small.  True when one
// was marked.
bool mark_media_size(ppd_file_t *ppd, const char *media)
{
  int width, length;
  bool inches;
  std::string pwg = pwg_name(media);
  if (!pwg_dimensions(pwg.c_str(), &width, &length, &inches))
    return false;
  for (int i = 0; i < ppd->num_sizes; i++) {
    const ppd_size_t &s = ppd->sizes[i];
    if (strcmp(s.name, "Custom") &&
        same_size(points_to_hundredths(s.width), points_to_hundredths(s.length), width, length)) {
      ppdMarkOption(ppd, "PageSize", s.name);
      return true;
    }
  }
  if (!ppd->variable_sizes)
    return false;
  // The range's own bounds count as inside it.
  double w = width * POINTS_PER_HUNDREDTH, l = length * POINTS_PER_HUNDREDTH;
  const double SLACK = SIZE_TOLERANCE * POINTS_PER_HUNDREDTH;
  if (w < ppd->custom_min[0] - SLACK || w > ppd->custom_max[0] + SLACK || l < ppd->custom_min[1] - SLACK ||
      l > ppd->custom_max[1] + SLACK)
    return false;
  std::string custom = "Custom." + dimension_text(width, false) + "x" + dimension_text(length, false) + "mm";
  ppdMarkOption(ppd, "PageSize", custom.c_str());
  return true;
}

// Mark the choice of option keyword whose IPP value is value.
void mark_ipp_choice(ppd_file_t *ppd, const char *keyword, const char *value)
{
  char name[64];
  if (!value_keyword(keyword, name, sizeof(name)))
    return;
  for (int i = 0; i < ppd->num_attrs; i++) {
    const ppd_attr_t *a = ppd->attrs[i];
    if (!strcmp(a->name, name) && a->value && !vornStrcasecmp(a->value, value) &&
        ppdFindChoice(ppdFindOption(ppd, keyword), a->selector)) {
      ppdMarkOption(ppd, keyword, a->selector);
      return;
    }
  }
  if (!strcmp(keyword, "PageSize"))
    mark_media_size(ppd, value);
}

}  // namespace

// The IPP attribute of a driver option (see ppd.h).
const char *ppdIPPOption(ppd_file_t *ppd, const char *keyword)
{
  if (!ppd || !keyword)
    return nullptr;
  keyword = mapped_keyword(keyword);
  for (int i = 0; i < ppd->num_attrs; i++) {
    const ppd_attr_t *a = ppd->attrs[i];
    if (!strcmp(a->name, "vornIPPOption") && !strcmp(a->selector, keyword))
      return a->value && usable_value(a->value) ? a->value : nullptr;
  }
  return nullptr;
}

// The IPP value of a choice (see ppd.h).
const char *ppdIPPChoice(ppd_file_t *ppd, const char *keyword, const char *choice, char *buf, size_t buflen)
{
  char name[64];
  if (!ppdIPPOption(ppd, keyword) || !choice || !buf || !buflen)
    return nullptr;
  keyword = mapped_keyword(keyword);
  if (!value_keyword(keyword, name, sizeof(name)))
    return nullptr;
  for (int i = 0; i < ppd->num_attrs; i++) {
    const ppd_attr_t *a = ppd->attrs[i];
    if (!strcmp(a->name, name) && !strcmp(a->selector, choice) && a->value && usable_value(a->value)) {
      vornStrlcpy(buf, a->value, buflen);
      return strlen(a->value) < buflen ? buf : nullptr;
    }
  }
  if (strcmp(keyword, "PageSize"))
    return nullptr;
  ppd_size_t *size = ppdPageSize(ppd, choice);
  if (!size || size->width <= 0 || size->length <= 0)
    return nullptr;
  std::string custom = custom_media_name(size->width, size->length);
  if (custom.size() >= buflen)
    return nullptr;
  vornStrlcpy(buf, custom.c_str(), buflen);
  return buf;
}

// Mark the choices a list names by IPP attribute and value (see ppd.h).
int ppdMarkIPPOptions(ppd_file_t *ppd, int num_options, const struct vorn_option_s *options)
{
  if (!ppd)
    return 0;
  for (int o = 0; options && o < num_options; o++) {
    const char *name = options[o].name, *value = options[o].value;
    if (!name || !value)
      continue;
    for (int i = 0; i < ppd->num_attrs; i++) {
      const ppd_attr_t *a = ppd->attrs[i];
      if (!strcmp(a->name, "vornIPPOption") && a->value && !vornStrcasecmp(a->value, name))
        mark_ipp_choice(ppd, a->selector, value);
    }
  }
  return ppdConflicts(ppd);
}

// Ask the printer at uri for its description (see vorn.h).
ipp_str *vornGetPrinterAttributes(const char *uri, http_encryption_t encryption)
{
  char scheme[HTTP_MAX_URI], user[HTTP_MAX_URI], host[HTTP_MAX_URI], resource[HTTP_MAX_URI];
  int port = 0;
  if (!uri || !*uri) {
    vornSetError(IPP_URI_SCHEME, VORN_TEXT("No printer URI was given."));
    return nullptr;
  }
  httpSeparate(uri, scheme, sizeof(scheme), user, sizeof(user), host, sizeof(host), &port, resource,
               sizeof(resource));
  bool ipps = !vornStrcasecmp(scheme, "ipps");
  if ((!ipps && vornStrcasecmp(scheme, "ipp")) || !host[0] || port <= 0) {
    vornSetError(IPP_URI_SCHEME, VORN_TEXT("\"%s\" is not the URI of an IPP printer."), uri);
    return nullptr;
  }
  if (ipps)
    encryption = HTTP_ENCRYPT_ALWAYS;
  else if (encryption == HTTP_ENCRYPT_ALWAYS)
    encryption = HTTP_ENCRYPT_REQUIRED;  // an ipp URI speaks plain first, then upgrades
  http_t *http = httpConnectEncrypt(host, port, encryption);
  if (!http)
    return nullptr;  // httpConnectEncrypt said why

  ipp_str *request = ippNewRequest(IPP_GET_PRINTER_ATTRIBUTES);
  if (!request) {
    httpClose(http);
    vornSetError(IPP_INTERNAL_ERROR, VORN_TEXT("Out of memory."));
    return nullptr;
  }
  vorn_lang_t *lang = vornLangDefault();
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_CHARSET, "attributes-charset", nullptr, "utf-8");
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_LANGUAGE, "attributes-natural-language", nullptr,
               lang && lang->language[0] ? lang->language : "en");
  vornLangFree(lang);
  // The printer's URI without the user part the link may carry.
  char printer_uri[HTTP_MAX_URI];
  const char *format = strchr(host, ':') ? "%s://[%s]:%d%s" : "%s://%s:%d%s";
  snprintf(printer_uri, sizeof(printer_uri), format, ipps ? "ipps" : "ipp", host, port,
           resource[0] ? resource : "/");
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, printer_uri);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
               vornUserFor(http->hostname, http->port));
  // "all" leaves out media-col-database (PWG 5100.7), which is asked for by name.
  static const char *const REQUESTED[] = {"all", "media-col-database"};
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2, nullptr, REQUESTED);

  ipp_str *response = vornDoRequest(http, request, resource[0] ? resource : "/");
  httpClose(http);
  if (response && !ippSucceeded(response->status_code)) {
    ippDelete(response);
    return nullptr;  // the status and its message are in vornLastError
  }
  return response;
}
