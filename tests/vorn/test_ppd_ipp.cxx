// Driver files made from a printer's own description (ppdFromIPP): a table
// of printers' answers, each made into a file that the program's driver
// reader opens without a note, with its sizes, options and defaults
// checked against the answer; the answers that are too little to print;
// the bounds; and the request that asks a printer (vornGetPrinterAttributes)
// against the reference server's IPP Everywhere printer and against the
// npm package ipp-printer.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <math.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "testenv.h"
#include "vorn/ppd-private.h"
#include "vorn/ppd.h"
#include "vorn/vorn.h"

namespace {

// ------------------------------------------------ building an answer

// A Get-Printer-Attributes answer under construction (owned; deleted at the end).
struct Answer {
  ipp_str *ipp;
  Answer()
  {
    ipp = ippNew();
    ipp->status_code = IPP_OK;
    ippAddString(ipp, IPP_TAG_OPERATION, IPP_TAG_CHARSET, "attributes-charset", nullptr, "utf-8");
    ippAddString(ipp, IPP_TAG_OPERATION, IPP_TAG_LANGUAGE, "attributes-natural-language", nullptr, "en");
    ippAddSeparator(ipp);
  }
  ~Answer() { ippDelete(ipp); }
  Answer(const Answer &) = delete;
  Answer &operator=(const Answer &) = delete;

  Answer &keywords(const char *name, const std::vector<std::string> &values, ipp_tag_t tag = IPP_TAG_KEYWORD)
  {
    std::vector<const char *> v;
    for (const std::string &s : values)
      v.push_back(s.c_str());
    ippAddStrings(ipp, IPP_TAG_PRINTER, tag, name, (int)v.size(), nullptr, v.data());
    return *this;
  }
  Answer &text(const char *name, const char *value, ipp_tag_t tag = IPP_TAG_TEXT)
  {
    ippAddString(ipp, IPP_TAG_PRINTER, tag, name, nullptr, value);
    return *this;
  }
  Answer &enums(const char *name, const std::vector<int> &values, ipp_tag_t tag = IPP_TAG_ENUM)
  {
    ippAddIntegers(ipp, IPP_TAG_PRINTER, tag, name, (int)values.size(), values.data());
    return *this;
  }
  Answer &boolean(const char *name, bool value)
  {
    ippAddBoolean(ipp, IPP_TAG_PRINTER, name, value);
    return *this;
  }
  Answer &resolutions(const char *name, const std::vector<std::pair<int, int>> &values, ipp_res_t units = IPP_RES_PER_INCH)
  {
    ipp_attribute_t *a = nullptr;
    for (const auto &r : values) {
      if (!a) {
        a = ippAddResolution(ipp, IPP_TAG_PRINTER, name, units, r.first, r.second);
      } else {
        ipp_value_t *v = ippAddValue(ipp, a, IPP_TAG_RESOLUTION);
        v->resolution.xres = r.first;
        v->resolution.yres = r.second;
        v->resolution.units = units;
      }
    }
    return *this;
  }
  // A collection attribute of one or more values, each made by fill.
  Answer &collections(const char *name, const std::vector<std::function<void(ipp_str *)>> &fills)
  {
    ipp_attribute_t *a = nullptr;
    for (const auto &fill : fills) {
      ipp_str *col = ippNew();
      fill(col);
      if (!a) {
        a = ippAddCollection(ipp, IPP_TAG_PRINTER, name, col);
      } else {
        // A further value: add a second attribute and move its value over.
        ipp_attribute_t *b = ippAddCollection(ipp, IPP_TAG_PRINTER, name, col);
        ipp_value_t *v = ippAddValue(ipp, a, IPP_TAG_BEGIN_COLLECTION);
        v->collection = b->values[0].collection;
        b->values[0].collection = nullptr;
        ippDeleteAttribute(ipp, b);
      }
      ippDelete(col);
    }
    return *this;
  }
};

// A media-col value: its size (a range when lower != upper), its size name
// (null: none) and its margins (-1: not given), left, bottom, right, top.
std::function<void(ipp_str *)> mediaCol(int x0, int x1, int y0, int y1, const char *name = nullptr,
                                        std::vector<int> margins = {-1, -1, -1, -1},
                                        const char *source = nullptr, const char *type = nullptr)
{
  return [=](ipp_str *col) {
    ipp_str *size = ippNew();
    if (x0 == x1)
      ippAddInteger(size, IPP_TAG_ZERO, IPP_TAG_INTEGER, "x-dimension", x0);
    else
      ippAddRange(size, IPP_TAG_ZERO, "x-dimension", x0, x1);
    if (y0 == y1)
      ippAddInteger(size, IPP_TAG_ZERO, IPP_TAG_INTEGER, "y-dimension", y0);
    else
      ippAddRange(size, IPP_TAG_ZERO, "y-dimension", y0, y1);
    ippAddCollection(col, IPP_TAG_ZERO, "media-size", size);
    ippDelete(size);
    if (name)
      ippAddString(col, IPP_TAG_ZERO, IPP_TAG_KEYWORD, "media-size-name", nullptr, name);
    static const char *const NAMES[4] = {"media-left-margin", "media-bottom-margin", "media-right-margin",
                                         "media-top-margin"};
    for (int i = 0; i < 4; i++)
      if (margins[i] >= 0)
        ippAddInteger(col, IPP_TAG_ZERO, IPP_TAG_INTEGER, NAMES[i], margins[i]);
    if (source)
      ippAddString(col, IPP_TAG_ZERO, IPP_TAG_KEYWORD, "media-source", nullptr, source);
    if (type)
      ippAddString(col, IPP_TAG_ZERO, IPP_TAG_KEYWORD, "media-type", nullptr, type);
  };
}

// ------------------------------------------------ reading the result

// Owns an opened driver file for the scope of a test.
struct Ppd {
  ppd_file_t *p;
  explicit Ppd(ppd_file_t *file) : p(file) {}
  ~Ppd() { ppdClose(p); }
  Ppd(const Ppd &) = delete;
  Ppd &operator=(const Ppd &) = delete;
  ppd_file_t *operator->() const { return p; }
  operator ppd_file_t *() const { return p; }
};

// The driver text of an answer ("" with the library's sentence in *error
// when it makes none).
std::string makeText(ipp_str *ipp, std::string *error = nullptr)
{
  size_t length = 0;
  char *text = ppdFromIPP(ipp, &length);
  if (!text) {
    if (error)
      *error = vornLastErrorString();
    return "";
  }
  std::string s(text, length);
  free(text);
  EXPECT_EQ(strlen(s.c_str()), s.size());
  return s;
}

// Why a line breaks the PPD 4.3 syntax the files must keep ("" when it
// does not): at most 255 bytes; a main keyword of 1 to 40 printable
// characters without "/" and ":"; an option keyword of at most 40 such
// characters; a translation of at most 80 bytes without ":" or "<"; a
// quoted value closed on its line and free of control characters.
std::string lineFault(const std::string &line)
{
  const size_t MAX_LINE = 255, MAX_KEYWORD = 40, MAX_TRANSLATION = 80;
  if (line.size() > MAX_LINE)
    return "longer than 255 bytes";
  if (line.empty() || line[0] != '*')
    return "does not start with *";
  if (line.compare(0, 2, "*%") == 0)
    return "";
  auto keyChar = [](unsigned char c) { return c > 32 && c < 127 && c != '/' && c != ':'; };
  size_t i = 1;
  while (i < line.size() && keyChar(line[i]))
    i++;
  if (i == 1 || i - 1 > MAX_KEYWORD)
    return "bad main keyword length";
  if (i == line.size())
    return "";
  if (line[i] == ' ') {
    size_t start = ++i;
    while (i < line.size() && keyChar(line[i]))
      i++;
    if (i == start || i - start > MAX_KEYWORD)
      return "bad option keyword length";
    if (i < line.size() && line[i] == '/') {
      size_t t = ++i;
      while (i < line.size() && line[i] != ':') {
        if (line[i] == '<' || (unsigned char)line[i] < 32)
          return "bad character in the translation";
        i++;
      }
      if (i - t > MAX_TRANSLATION || i == t)
        return "bad translation length";
    }
  }
  if (i >= line.size() || line[i] != ':')
    return "no colon after the keywords";
  std::string value = line.substr(i + 1);
  if (value.empty() || value[0] != ' ')
    return "no blank after the colon";
  for (unsigned char c : value)
    if (c < 32)
      return "control character in the value";
  size_t quotes = 0;
  for (char c : value)
    quotes += c == '"';
  if (quotes != 0 && (quotes != 2 || value[1] != '"' || value.back() != '"'))
    return "a quoted value that is not one whole string";
  return "";
}

// Check every line of text; returns the faults as "line N: text: why".
std::string syntaxFaults(const std::string &text)
{
  std::istringstream in(text);
  std::string line, faults;
  for (int n = 1; std::getline(in, line); n++) {
    std::string why = lineFault(line);
    if (!why.empty())
      faults += "line " + std::to_string(n) + ": " + line + ": " + why + "\n";
  }
  return faults;
}

// The text opened by the program's reader, which must take every line
// (no line left out) and mark the defaults without a conflict.
ppd_file_t *openClean(const std::string &text)
{
  EXPECT_EQ("", syntaxFaults(text)) << text;
  ppd_file_t *ppd = ppdOpenBuffer(text.data(), text.size());
  int line = 0;
  EXPECT_NE(nullptr, ppd) << ppdErrorString(ppdLastError(&line)) << " at line " << line << "\n" << text;
  if (!ppd)
    return nullptr;
  EXPECT_EQ(0, ppd->priv->num_skipped) << "note: " << ppdErrorString(ppd->priv->skipped_status) << " at line "
                                       << ppd->priv->skipped_line << "\n" << text;
  ppdMarkDefaults(ppd);
  EXPECT_EQ(0, ppdConflicts(ppd));
  return ppd;
}

// "A,B,C": the choice keywords of an option ("" when it is absent).
std::string choices(ppd_file_t *ppd, const char *keyword)
{
  ppd_option_t *o = ppdFindOption(ppd, keyword);
  std::string s;
  for (int i = 0; o && i < o->num_choices; i++)
    s += (s.empty() ? "" : ",") + std::string(o->choices[i].choice);
  return s;
}

std::string marked(ppd_file_t *ppd, const char *keyword)
{
  ppd_choice_t *c = ppdFindMarkedChoice(ppd, keyword);
  return c ? c->choice : "";
}

// The value of *name selector (a "vornIPP" line), or "".
std::string attrValue(ppd_file_t *ppd, const char *name, const char *selector)
{
  ppd_attr_t *a = ppdFindAttr(ppd, name, selector);
  return a && a->value ? a->value : "";
}

const double POINTS_PER_MM = 72 / 25.4;

// A page size expected: its choice keyword, size and margins in mm.
struct SizeWant {
  const char *name;
  double width, length;
  double left, bottom, right, top;
};

// Check the file's size of that name against the dimensions (to 0.01 pt
// of the exact value, the file keeping two decimals).
void expectSize(ppd_file_t *ppd, const SizeWant &want)
{
  SCOPED_TRACE(want.name);
  ppd_size_t *s = ppdPageSize(ppd, want.name);
  ASSERT_NE(nullptr, s);
  const double EPS = 0.006;
  EXPECT_NEAR(want.width * POINTS_PER_MM, s->width, EPS);
  EXPECT_NEAR(want.length * POINTS_PER_MM, s->length, EPS);
  EXPECT_NEAR(want.left * POINTS_PER_MM, s->left, EPS);
  EXPECT_NEAR(want.bottom * POINTS_PER_MM, s->bottom, EPS);
  EXPECT_NEAR((want.width - want.right) * POINTS_PER_MM, s->right, EPS);
  EXPECT_NEAR((want.length - want.top) * POINTS_PER_MM, s->top, EPS);
}

// ------------------------------------------------ the printers

// The least a printer can answer and still print: one size, one format.
void minimalPrinter(Answer &a)
{
  a.text("printer-uri-supported", "ipp://printer.local/ipp/print", IPP_TAG_URI)
      .keywords("media-supported", {"iso_a4_210x297mm"})
      .keywords("document-format-supported", {"image/pwg-raster"}, IPP_TAG_MIMETYPE);
}

// A colour duplex A4/Letter office printer as IPP Everywhere describes one.
void colourDuplexPrinter(Answer &a)
{
  a.text("printer-uri-supported", "ipp://printer.local/ipp/print", IPP_TAG_URI)
      .text("printer-name", "Office", IPP_TAG_NAME)
      .text("printer-make-and-model", "Example ColorJet 4200dn")
      .text("printer-device-id", "MFG:Example;MDL:ColorJet 4200dn;CMD:PDF,PWGRaster;")
      .keywords("document-format-supported", {"application/octet-stream", "application/pdf", "image/jpeg",
                                              "image/pwg-raster", "image/urf"}, IPP_TAG_MIMETYPE)
      .keywords("media-supported", {"na_letter_8.5x11in", "iso_a4_210x297mm", "na_legal_8.5x14in",
                                    "iso_a5_148x210mm", "na_index-4x6_4x6in", "om_small-photo_100x150mm"})
      .keywords("media-default", {"iso_a4_210x297mm"})
      .collections("media-col-database",
                   {mediaCol(21590, 21590, 27940, 27940, "na_letter_8.5x11in", {635, 423, 635, 423}),
                    mediaCol(21590, 21590, 27940, 27940, "na_letter_8.5x11in", {0, 0, 0, 0}),
                    mediaCol(21000, 21000, 29700, 29700, "iso_a4_210x297mm", {400, 500, 400, 500}),
                    mediaCol(21590, 21590, 35560, 35560, nullptr, {635, 423, 635, 423}),
                    // a size only the database names, without a name of its own
                    mediaCol(9000, 9000, 20500, 20500)})
      .collections("media-col-default", {mediaCol(21000, 21000, 29700, 29700, "iso_a4_210x297mm",
                                                  {400, 500, 400, 500}, "tray-2", "stationery")})
      .enums("media-left-margin-supported", {300, 0}, IPP_TAG_INTEGER)
      .enums("media-bottom-margin-supported", {300, 0}, IPP_TAG_INTEGER)
      .enums("media-right-margin-supported", {300, 0}, IPP_TAG_INTEGER)
      .enums("media-top-margin-supported", {300, 0}, IPP_TAG_INTEGER)
      .keywords("media-source-supported", {"auto", "main", "tray-2", "by-pass-tray"})
      .keywords("media-type-supported", {"stationery", "photographic-glossy", "envelope"})
      .keywords("sides-supported", {"one-sided", "two-sided-long-edge", "two-sided-short-edge"})
      .keywords("sides-default", {"two-sided-long-edge"})
      .keywords("print-color-mode-supported", {"auto", "monochrome", "color"})
      .keywords("print-color-mode-default", {"color"})
      .enums("print-quality-supported", {3, 4, 5})
      .enums("print-quality-default", {5})
      .resolutions("printer-resolution-supported", {{300, 300}, {600, 600}, {600, 1200}})
      .resolutions("printer-resolution-default", {{600, 600}})
      .keywords("output-bin-supported", {"face-down", "face-up"})
      .keywords("output-bin-default", {"face-down"})
      .boolean("color-supported", true)
      .enums("pages-per-minute", {30}, IPP_TAG_INTEGER);
}

// A roll-fed printer: custom sizes between two corners and a roll database entry.
void rollPrinter(Answer &a)
{
  a.text("printer-uri-supported", "ipps://plotter.local/ipp/print", IPP_TAG_URI)
      .text("printer-make-and-model", "Example Plotter 36")
      .keywords("document-format-supported", {"application/postscript", "image/jpeg"}, IPP_TAG_MIMETYPE)
      .keywords("media-supported", {"custom_min_3x5in", "custom_max_24x100in", "roll_max_36x1200in",
                                    "iso_a1_594x841mm"})
      .collections("media-col-database", {mediaCol(7620, 91440, 12700, 3048000, nullptr, {500, 500, 500, 500})})
      .keywords("media-default", {"iso_a1_594x841mm"})
      .enums("media-left-margin-supported", {500}, IPP_TAG_INTEGER)
      .enums("media-bottom-margin-supported", {500}, IPP_TAG_INTEGER)
      .enums("media-right-margin-supported", {500}, IPP_TAG_INTEGER)
      .enums("media-top-margin-supported", {500}, IPP_TAG_INTEGER)
      .keywords("print-color-mode-supported", {"monochrome"})
      .keywords("sides-supported", {"one-sided"});
}

TEST(PpdFromIpp, EachPrinterGivesAFileTheReaderTakesWithoutANote)
{
  TestHome home;
  struct Case {
    const char *name;
    std::function<void(Answer &)> fill;
    std::function<void(ppd_file_t *)> check;
  } cases[] = {
    {"minimal", minimalPrinter,
     [](ppd_file_t *ppd) {
       EXPECT_EQ("A4", choices(ppd, "PageSize"));
       expectSize(ppd, {"A4", 210, 297, 0, 0, 0, 0});
       EXPECT_EQ("A4", marked(ppd, "PageSize"));
       EXPECT_EQ(0, ppd->variable_sizes);
       EXPECT_EQ(0, ppd->color_device);
       // Nothing to choose: no option but the size.
       for (const char *o : {"Duplex", "ColorModel", "PrintQuality", "Resolution", "InputSlot", "MediaType",
                             "OutputBin"})
         EXPECT_EQ(nullptr, ppdFindOption(ppd, o)) << o;
       EXPECT_EQ("image/pwg-raster", attrValue(ppd, "vornIPPDocumentFormat", nullptr));
       EXPECT_STREQ("IPP Printer", ppd->nickname);
       EXPECT_EQ("iso_a4_210x297mm", attrValue(ppd, "vornIPPPageSize", "A4"));
     }},
    {"colour duplex", colourDuplexPrinter,
     [](ppd_file_t *ppd) {
       EXPECT_EQ("Letter,A4,Legal,A5,4x6,om_small-photo_100x150mm,90x205mm", choices(ppd, "PageSize"));
       EXPECT_EQ(choices(ppd, "PageSize"), choices(ppd, "PageRegion"));
       // The database's margins (the largest of its entries), else the
       // largest of media-*-margin-supported.
       expectSize(ppd, {"Letter", 215.9, 279.4, 6.35, 4.23, 6.35, 4.23});
       expectSize(ppd, {"A4", 210, 297, 4, 5, 4, 5});
       expectSize(ppd, {"Legal", 215.9, 355.6, 6.35, 4.23, 6.35, 4.23});
       expectSize(ppd, {"A5", 148, 210, 3, 3, 3, 3});
       expectSize(ppd, {"4x6", 101.6, 152.4, 3, 3, 3, 3});
       expectSize(ppd, {"om_small-photo_100x150mm", 100, 150, 3, 3, 3, 3});
       expectSize(ppd, {"90x205mm", 90, 205, 3, 3, 3, 3});
       EXPECT_EQ("A4", marked(ppd, "PageSize"));
       EXPECT_EQ("A4", marked(ppd, "PageRegion"));
       EXPECT_EQ("None,DuplexNoTumble,DuplexTumble", choices(ppd, "Duplex"));
       EXPECT_EQ("DuplexNoTumble", marked(ppd, "Duplex"));
       EXPECT_EQ("Auto,Gray,RGB", choices(ppd, "ColorModel"));
       EXPECT_EQ("RGB", marked(ppd, "ColorModel"));
       EXPECT_EQ(1, ppd->color_device);
       EXPECT_EQ("Draft,Normal,High", choices(ppd, "PrintQuality"));
       EXPECT_EQ("High", marked(ppd, "PrintQuality"));
       EXPECT_EQ("300dpi,600dpi,600x1200dpi", choices(ppd, "Resolution"));
       EXPECT_EQ("600dpi", marked(ppd, "Resolution"));
       EXPECT_EQ("Auto,Main,Tray2,ByPassTray", choices(ppd, "InputSlot"));
       EXPECT_EQ("Tray2", marked(ppd, "InputSlot"));
       EXPECT_EQ("Stationery,PhotographicGlossy,Envelope", choices(ppd, "MediaType"));
       EXPECT_EQ("Stationery", marked(ppd, "MediaType"));
       EXPECT_EQ("FaceDown,FaceUp", choices(ppd, "OutputBin"));
       EXPECT_EQ("FaceDown", marked(ppd, "OutputBin"));
       EXPECT_STREQ("Example", ppd->manufacturer);
       EXPECT_STREQ("Example ColorJet 4200dn", ppd->nickname);
       EXPECT_STREQ("(ColorJet 4200dn)", ppd->product);
       EXPECT_EQ(3, ppd->language_level);
       EXPECT_EQ(30, ppd->throughput);
       // The IPP names behind the choices, and the format to send.
       EXPECT_EQ("media", attrValue(ppd, "vornIPPOption", "PageSize"));
       EXPECT_EQ("na_letter_8.5x11in", attrValue(ppd, "vornIPPPageSize", "Letter"));
       EXPECT_EQ("sides", attrValue(ppd, "vornIPPOption", "Duplex"));
       EXPECT_EQ("two-sided-short-edge", attrValue(ppd, "vornIPPDuplex", "DuplexTumble"));
       EXPECT_EQ("5", attrValue(ppd, "vornIPPPrintQuality", "High"));
       EXPECT_EQ("600x1200dpi", attrValue(ppd, "vornIPPResolution", "600x1200dpi"));
       EXPECT_EQ("by-pass-tray", attrValue(ppd, "vornIPPInputSlot", "ByPassTray"));
       EXPECT_EQ("application/pdf", attrValue(ppd, "vornIPPDocumentFormat", nullptr));
       // The English texts the options dialog shows.
       EXPECT_STREQ("2-Sided Printing", ppdFindOption(ppd, "Duplex")->text);
       EXPECT_STREQ("Long Edge (Standard)", ppdFindChoice(ppdFindOption(ppd, "Duplex"), "DuplexNoTumble")->text);
       EXPECT_STREQ("US Letter", ppdFindChoice(ppdFindOption(ppd, "PageSize"), "Letter")->text);
       EXPECT_STREQ("Multipurpose Tray", ppdFindChoice(ppdFindOption(ppd, "InputSlot"), "ByPassTray")->text);
       EXPECT_STREQ("Tray 2", ppdFindChoice(ppdFindOption(ppd, "InputSlot"), "Tray2")->text);
       // Saved option lines in IPP terms mark the matching choices.
       vorn_option_t saved[] = {{(char *)"sides", (char *)"two-sided-short-edge"},
                                {(char *)"output-bin", (char *)"face-up"}};
       EXPECT_EQ(0, vornMarkOptions(ppd, 2, saved));
       EXPECT_EQ("DuplexTumble", marked(ppd, "Duplex"));
       EXPECT_EQ("FaceUp", marked(ppd, "OutputBin"));
     }},
    {"roll media", rollPrinter,
     [](ppd_file_t *ppd) {
       // A size without a standard PPD name keeps its PWG name.
       EXPECT_EQ("iso_a1_594x841mm,Custom", choices(ppd, "PageSize"));
       EXPECT_EQ("iso_a1_594x841mm", marked(ppd, "PageSize"));
       EXPECT_EQ(1, ppd->variable_sizes);
       // The custom range is the widest of media-supported's corners (the
       // custom and the roll ones) and the database's range: 3 to 36 in
       // wide, 5 to 1200 in long.
       EXPECT_NEAR(3 * 72, ppd->custom_min[0], 0.01);
       EXPECT_NEAR(5 * 72, ppd->custom_min[1], 0.01);
       EXPECT_NEAR(36 * 72, ppd->custom_max[0], 0.01);
       EXPECT_NEAR(1200 * 72, ppd->custom_max[1], 0.01);
       EXPECT_NEAR(5 * POINTS_PER_MM, ppd->custom_margins[0], 0.01);
       EXPECT_NEAR(5 * POINTS_PER_MM, ppd->custom_margins[3], 0.01);
       ppd_size_t *custom = ppdPageSize(ppd, "Custom.612x792");
       ASSERT_NE(nullptr, custom);
       EXPECT_NEAR(612, custom->width, 0.01);
       EXPECT_EQ(nullptr, ppdFindOption(ppd, "Duplex"));
       EXPECT_EQ(nullptr, ppdFindOption(ppd, "ColorModel"));
       EXPECT_EQ(0, ppd->color_device);
       EXPECT_EQ("application/postscript", attrValue(ppd, "vornIPPDocumentFormat", nullptr));
     }},
    {"custom sizes only", [](Answer &a) {
       a.text("printer-uri-supported", "ipp://labels.local/ipp/print", IPP_TAG_URI)
           .keywords("media-supported", {"custom_min_1x0.5in", "custom_max_4x30in"})
           .keywords("document-format-supported", {"image/urf"}, IPP_TAG_MIMETYPE);
     },
     [](ppd_file_t *ppd) {
       EXPECT_EQ("Custom", choices(ppd, "PageSize"));
       EXPECT_EQ("Custom", marked(ppd, "PageSize"));
       EXPECT_NEAR(72, ppd->custom_min[0], 0.01);
       EXPECT_NEAR(36, ppd->custom_min[1], 0.01);
       EXPECT_NEAR(4 * 72, ppd->custom_max[0], 0.01);
       EXPECT_NEAR(30 * 72, ppd->custom_max[1], 0.01);
       EXPECT_EQ("image/urf", attrValue(ppd, "vornIPPDocumentFormat", nullptr));
     }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Answer a;
    c.fill(a);
    std::string error;
    std::string text = makeText(a.ipp, &error);
    ASSERT_FALSE(text.empty()) << error;
    Ppd ppd(openClean(text));
    ASSERT_NE(nullptr, ppd.p);
    c.check(ppd);

    // The same text in a file, as the printer wizard hands it on.
    char name[1024];
    ASSERT_STREQ(name, ppdFileFromIPP(a.ipp, name, sizeof(name)));
    struct stat st;
    ASSERT_EQ(0, stat(name, &st));
    EXPECT_EQ(0600u, st.st_mode & 0777);
    EXPECT_EQ(text, readFile(name));
    Ppd file(ppdOpenFile(name));
    EXPECT_NE(nullptr, file.p);
    unlink(name);
  }
}

TEST(PpdFromIpp, APrinterThatAnswersTooLittleIsSaidSo)
{
  TestHome home;
  struct Case {
    const char *name;
    std::function<void(Answer &)> fill;
    const char *sentence;  // part of the error sentence
  } cases[] = {
    {"nothing at all", [](Answer &) {}, "did not describe itself"},
    {"lists nothing", [](Answer &a) {
       a.text("printer-uri-supported", "ipp://p/ipp/print", IPP_TAG_URI).text("printer-name", "Empty", IPP_TAG_NAME);
     }, "\"Empty\" does not list any media size"},
    {"media without sizes", [](Answer &a) {
       a.text("printer-uri-supported", "ipp://p/", IPP_TAG_URI)
           .text("printer-make-and-model", "Odd One")
           .keywords("media-supported", {"stationery", "a4-ish", "iso_a4_0x297mm", "na_letter_8.5x11ft", "x_y_1x1e"})
           .keywords("document-format-supported", {"application/pdf"}, IPP_TAG_MIMETYPE);
     }, "\"Odd One\" does not list any media size"},
    {"no format to send", [](Answer &a) {
       a.text("printer-uri-supported", "ipp://p/", IPP_TAG_URI)
           .keywords("media-supported", {"iso_a4_210x297mm"})
           .keywords("document-format-supported", {"image/jpeg", "application/octet-stream", "text/plain"},
                     IPP_TAG_MIMETYPE);
     }, "accepts none of the document formats"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Answer a;
    // Only the first printer group counts: these would be enough.
    c.fill(a);
    ippAddString(a.ipp, IPP_TAG_UNSUPPORTED_GROUP, IPP_TAG_KEYWORD, "media-supported", nullptr,
                 "iso_a4_210x297mm");
    std::string error;
    EXPECT_EQ("", makeText(a.ipp, &error));
    EXPECT_EQ(IPP_NOT_POSSIBLE, vornLastError());
    EXPECT_NE(std::string::npos, error.find(c.sentence)) << error;
    char name[1024] = "unchanged";
    EXPECT_EQ(nullptr, ppdFileFromIPP(a.ipp, name, sizeof(name)));
  }
  EXPECT_EQ(nullptr, ppdFromIPP(nullptr, nullptr));
}

TEST(PpdFromIpp, ChoiceKeywordsAreValidAndUniqueAndCountsAreBounded)
{
  TestHome home;
  Answer a;
  std::vector<std::string> media, sources;
  // 10,000 sizes, with names that clash once made keywords and names
  // far longer than a keyword may be.
  for (int i = 0; i < 10000; i++)
    media.push_back("om_size" + std::to_string(i) + "_" + std::to_string(100 + i) + "x200mm");
  media.insert(media.begin(), {"om_" + std::string(300, 'x') + "_10x20mm", "om_" + std::string(300, 'x') + "_10x21mm",
                               "om_Photo/Card:1_30x40mm", "om_photo-card-1_31x40mm", "OM_PHOTO-CARD-1_32x40mm"});
  for (int i = 0; i < 1000; i++)
    sources.push_back("tray-" + std::to_string(i));
  sources.insert(sources.begin(), {"tray-1", "tray_1", "Tray-1", "by pass/tray:3", std::string(200, 'z')});
  a.text("printer-uri-supported", "ipp://p/", IPP_TAG_URI)
      .text("printer-make-and-model", ("Long \"Make\"\x01 \xC3\xA9\xE2\x82\xAC " + std::string(400, 'M')).c_str())
      .keywords("media-supported", media)
      .keywords("media-source-supported", sources)
      .keywords("document-format-supported", std::vector<std::string>(5000, "application/pdf"), IPP_TAG_MIMETYPE);
  std::string text = makeText(a.ipp);
  ASSERT_FALSE(text.empty()) << vornLastErrorString();
  EXPECT_LT(text.size(), (size_t)200000) << "the file stays small";
  Ppd ppd(openClean(text));
  ASSERT_NE(nullptr, ppd.p);
  EXPECT_EQ(PPD_IPP_MAX_SIZES, ppd->num_sizes);
  ppd_option_t *slot = ppdFindOption(ppd, "InputSlot");
  ASSERT_NE(nullptr, slot);
  EXPECT_EQ(PPD_IPP_MAX_CHOICES, slot->num_choices);
  for (ppd_option_t *o : {ppdFindOption(ppd, "PageSize"), slot}) {
    std::set<std::string> seen;
    for (int i = 0; i < o->num_choices; i++) {
      std::string k = o->choices[i].choice;
      for (char &ch : k)
        ch = (char)tolower((unsigned char)ch);
      EXPECT_TRUE(seen.insert(k).second) << o->keyword << " " << o->choices[i].choice << " twice";
      EXPECT_LE(strlen(o->choices[i].choice), 40u);
    }
  }
  EXPECT_NE(std::string::npos, text.find("further choices of the printer are left out"));
  // The make and model: quotes and control characters gone, cut short, Latin-1.
  EXPECT_EQ(nullptr, strchr(ppd->nickname, '"'));
  EXPECT_EQ(0, std::string(ppd->nickname).find("Long 'Make' \xC3\xA9? MMM")) << ppd->nickname;
  EXPECT_EQ(127u + 1, strlen(ppd->nickname)) << "127 Latin-1 bytes, the e acute two bytes in UTF-8";
  size_t at = text.find("*ShortNickName: \"");
  ASSERT_NE(std::string::npos, at);
  EXPECT_EQ(31u, text.find('"', at + 17) - (at + 17)) << "at most 31 bytes of Latin-1";
}

// The marked choice of keyword after the defaults and one option line in
// IPP terms.
std::string markedByIPP(ppd_file_t *ppd, const char *keyword, const char *name, const char *value)
{
  ppdMarkDefaults(ppd);
  vorn_option_t line = {(char *)name, (char *)value};
  ppdMarkIPPOptions(ppd, 1, &line);
  return marked(ppd, keyword);
}

// Every choice of every option of a made file turns into its IPP value and
// back into itself; the names the print service reads are the printer's.
TEST(PpdFromIpp, TheIPPNamesMapToTheChoicesAndBack)
{
  TestHome home;
  for (auto fill : {colourDuplexPrinter, rollPrinter}) {
    Answer a;
    fill(a);
    Ppd ppd(openClean(makeText(a.ipp)));
    ASSERT_NE(nullptr, ppd.p);
    int mapped = 0;
    for (int g = 0; g < ppd->num_groups; g++)
      for (int o = 0; o < ppd->groups[g].num_options; o++) {
        ppd_option_t *option = ppd->groups[g].options + o;
        const char *ipp = ppdIPPOption(ppd, option->keyword);
        ASSERT_NE(nullptr, ipp) << option->keyword;
        for (int c = 0; c < option->num_choices; c++) {
          const char *choice = option->choices[c].choice;
          SCOPED_TRACE(std::string(option->keyword) + " " + choice);
          char value[256];
          if (!strcmp(choice, "Custom")) {
            EXPECT_EQ(nullptr, ppdIPPChoice(ppd, option->keyword, choice, value, sizeof(value)))
                << "a custom size without its dimensions has no name";
            continue;
          }
          ASSERT_NE(nullptr, ppdIPPChoice(ppd, option->keyword, choice, value, sizeof(value)));
          // PageRegion follows PageSize both ways.
          const char *keyword = strcmp(option->keyword, "PageRegion") ? option->keyword : "PageSize";
          EXPECT_EQ(choice, markedByIPP(ppd, keyword, ipp, value)) << value;
          mapped++;
        }
      }
    EXPECT_GE(mapped, 2) << "PageSize and PageRegion at least";
  }

  Answer a;
  colourDuplexPrinter(a);
  Ppd ppd(openClean(makeText(a.ipp)));
  ASSERT_NE(nullptr, ppd.p);
  char value[256];
  const struct {
    const char *keyword, *choice, *ipp, *value;
  } rows[] = {
    {"PageSize", "A4", "media", "iso_a4_210x297mm"},
    {"PageRegion", "Letter", "media", "na_letter_8.5x11in"},
    {"Duplex", "DuplexNoTumble", "sides", "two-sided-long-edge"},
    {"ColorModel", "Gray", "print-color-mode", "monochrome"},
    {"PrintQuality", "Draft", "print-quality", "3"},
    {"Resolution", "600x1200dpi", "printer-resolution", "600x1200dpi"},
    {"InputSlot", "Tray2", "media-source", "tray-2"},
    {"MediaType", "PhotographicGlossy", "media-type", "photographic-glossy"},
    {"OutputBin", "FaceUp", "output-bin", "face-up"},
    // A size the printer gave by its dimensions alone is named by them.
    {"PageSize", "90x205mm", "media", "custom_90x205mm_90x205mm"},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(std::string(r.keyword) + " " + r.choice);
    EXPECT_STREQ(r.ipp, ppdIPPOption(ppd, r.keyword));
    EXPECT_STREQ(r.value, ppdIPPChoice(ppd, r.keyword, r.choice, value, sizeof(value)));
  }
  EXPECT_EQ(nullptr, ppdIPPOption(ppd, "NoSuchOption"));
  EXPECT_EQ(nullptr, ppdIPPChoice(ppd, "Duplex", "NoSuchChoice", value, sizeof(value)));
  EXPECT_EQ(nullptr, ppdIPPChoice(ppd, "PageSize", "A4", value, 5)) << "too small a buffer";

  // Reading back: other names of a size, and values the file does not know.
  const struct {
    const char *name, *value, *keyword, *want;
  } back[] = {
    {"media", "a4", "PageSize", "A4"},                                      // the RFC 8011 name
    {"media", "custom_215.9x279.4mm_215.9x279.4mm", "PageSize", "Letter"},  // a size of Letter's dimensions
    {"MEDIA", "na_legal_8.5x14in", "PageSize", "Legal"},
    {"media", "iso_a3_297x420mm", "PageSize", "A4"},           // not listed: the default stays
    {"media", "not a size", "PageSize", "A4"},
    {"sides", "two-sided-short-edge", "Duplex", "DuplexTumble"},
    {"sides", "three-sided", "Duplex", "DuplexNoTumble"},
    {"print-quality", "7", "PrintQuality", "High"},
    {"ColorModel", "monochrome", "ColorModel", "RGB"},          // a driver name is not an IPP name
  };
  for (const auto &b : back) {
    SCOPED_TRACE(std::string(b.name) + "=" + b.value);
    EXPECT_EQ(b.want, markedByIPP(ppd, b.keyword, b.name, b.value));
  }

  // A custom size: its name carries its dimensions, which mark it again.
  Answer roll;
  rollPrinter(roll);
  Ppd plotter(openClean(makeText(roll.ipp)));
  ASSERT_NE(nullptr, plotter.p);
  EXPECT_STREQ("custom_100x150mm_100x150mm", ppdIPPChoice(plotter, "PageSize", "Custom.283.46x425.2", value,
                                                          sizeof(value)));
  EXPECT_EQ("Custom", markedByIPP(plotter, "PageSize", "media", "custom_100x150mm_100x150mm"));
  ppd_size_t *custom = ppdPageSize(plotter, nullptr);
  ASSERT_NE(nullptr, custom);
  EXPECT_NEAR(100 * POINTS_PER_MM, custom->width, 0.01);
  EXPECT_NEAR(150 * POINTS_PER_MM, custom->length, 0.01);
  EXPECT_EQ("iso_a1_594x841mm", markedByIPP(plotter, "PageSize", "media", "custom_1x1mm_1x1mm"))
      << "smaller than the custom range: the default stays";

  // A driver file of its own has no IPP names.
  const char *plain = "*PPD-Adobe: \"4.3\"\n*OpenUI *Duplex/Duplex: PickOne\n*DefaultDuplex: None\n"
                      "*Duplex None/Off: \"\"\n*Duplex DuplexNoTumble/Long: \"\"\n*CloseUI: *Duplex\n";
  Ppd own(ppdOpenBuffer(plain, strlen(plain)));
  ASSERT_NE(nullptr, own.p);
  EXPECT_EQ(nullptr, ppdIPPOption(own, "Duplex"));
  EXPECT_EQ(nullptr, ppdIPPChoice(own, "Duplex", "None", value, sizeof(value)));
  EXPECT_EQ("None", markedByIPP(own, "Duplex", "Duplex", "DuplexNoTumble")) << "only IPP names are read";
}

// ------------------------------------------------ asking a printer

// The request log's values of one attribute of an entry ([] when absent).
std::vector<std::string> loggedValues(const nlohmann::json &entry, const char *name)
{
  std::vector<std::string> out;
  const nlohmann::json *a = findLoggedAttr(entry, name);
  if (a)
    for (const auto &v : (*a)["values"])
      out.push_back(v.is_string() ? v.get<std::string>() : v.dump());
  return out;
}

class PrinterAttributes : public ::testing::Test {
 protected:
  TestHome home;
  RefServer server;
  void SetUp() override
  {
    vornResetSettings();
    vornSetEncryption(HTTP_ENCRYPT_IF_REQUESTED);
    httpSetDefaultTimeouts(5, 10);
  }
  std::string uri(const char *scheme = "ipp", const char *resource = "/ipp/print") const
  {
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(server.port()) + resource;
  }
};

TEST_F(PrinterAttributes, TheServersEverywherePrinterGivesADriverFileOfItsMedia)
{
  ASSERT_TRUE(server.start("basic", {"--printer-mode", "everywhere", "--tls-mode", "auto"}));
  for (const char *scheme : {"ipp", "ipps"}) {
    SCOPED_TRACE(scheme);
    server.clearLog();
    ipp_str *answer = vornGetPrinterAttributes(uri(scheme).c_str());
    ASSERT_NE(nullptr, answer) << vornLastErrorString();
    std::string text = makeText(answer);
    ippDelete(answer);
    ASSERT_FALSE(text.empty()) << vornLastErrorString();
    Ppd ppd(openClean(text));
    ASSERT_NE(nullptr, ppd.p);
    // The printer's seven sizes with its bordered margins (0.25 in at the
    // sides, 4.23 mm at top and bottom), from media-col-database.
    EXPECT_EQ("Letter,A4,Legal,A5,4x6,Env10,EnvDL", choices(ppd, "PageSize"));
    expectSize(ppd, {"Letter", 215.9, 279.4, 6.35, 4.23, 6.35, 4.23});
    expectSize(ppd, {"A4", 210, 297, 6.35, 4.23, 6.35, 4.23});
    expectSize(ppd, {"Env10", 104.78, 241.3, 6.35, 4.23, 6.35, 4.23});
    EXPECT_EQ("A4", marked(ppd, "PageSize"));
    EXPECT_EQ("None,DuplexNoTumble,DuplexTumble", choices(ppd, "Duplex"));
    EXPECT_EQ("None", marked(ppd, "Duplex"));
    EXPECT_EQ("Auto,Gray,RGB", choices(ppd, "ColorModel"));
    EXPECT_EQ("Auto", marked(ppd, "ColorModel"));
    EXPECT_EQ("Main", marked(ppd, "InputSlot"));
    EXPECT_EQ("Stationery", marked(ppd, "MediaType"));
    EXPECT_EQ("600dpi", marked(ppd, "Resolution"));
    EXPECT_STREQ("Calvero Everywhere Colour Duplex", ppd->nickname);
    EXPECT_EQ(1, ppd->color_device);

    std::vector<nlohmann::json> asked = server.ippRequests("Get-Printer-Attributes");
    ASSERT_EQ(1u, asked.size());
    EXPECT_EQ("/ipp/print", asked[0]["path"]);
    EXPECT_EQ(!strcmp(scheme, "ipps"), asked[0]["tls"].get<bool>());
    EXPECT_EQ((std::vector<std::string>{"all", "media-col-database"}),
              loggedValues(asked[0], "requested-attributes"));
    EXPECT_EQ(std::vector<std::string>{uri(scheme)}, loggedValues(asked[0], "printer-uri"));
    EXPECT_EQ(std::vector<std::string>{vornUser()}, loggedValues(asked[0], "requesting-user-name"));
  }
}

TEST_F(PrinterAttributes, FailuresAreSaid)
{
  ASSERT_TRUE(server.start("basic", {"--printer-mode", "everywhere"}));
  struct Case {
    std::string uri;
    ipp_status_t status;
    const char *sentence;
  } cases[] = {
    {"http://127.0.0.1/ipp/print", IPP_URI_SCHEME, "is not the URI of an IPP printer"},
    {"", IPP_URI_SCHEME, "No printer URI"},
    {uri("ipp", "/ipp/nothing"), IPP_NOT_FOUND, "/ipp/nothing"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.uri);
    EXPECT_EQ(nullptr, vornGetPrinterAttributes(c.uri.c_str()));
    EXPECT_EQ(c.status, vornLastError());
    EXPECT_NE(std::string::npos, std::string(vornLastErrorString()).find(c.sentence)) << vornLastErrorString();
  }
  // The printer refuses: its own status comes back.
  server.control({{"fault", {{"kind", "ipp-status"}, {"value", "0x0507"}, {"count", 1}}}});
  EXPECT_EQ(nullptr, vornGetPrinterAttributes(uri().c_str()));
  EXPECT_EQ(IPP_PRINTER_BUSY, vornLastError());
  // A printer that answers without media: the driver file is refused.
  server.control({{"set", {{"everywhere", {{"remove", {"media-supported", "media-default", "media-col-database",
                                                      "media-col-default", "media-col-ready",
                                                      "media-size-supported"}}}}}}});
  ipp_str *answer = vornGetPrinterAttributes(uri().c_str());
  ASSERT_NE(nullptr, answer) << vornLastErrorString();
  std::string error;
  EXPECT_EQ("", makeText(answer, &error));
  EXPECT_NE(std::string::npos, error.find("does not list any media size")) << error;
  ippDelete(answer);
  // Nobody listens any more.
  std::string gone = uri();
  server.stop();
  EXPECT_EQ(nullptr, vornGetPrinterAttributes(gone.c_str()));
  EXPECT_EQ(IPP_SERVICE_UNAVAILABLE, vornLastError());
}

// ------------------------------------------------ the npm package ipp-printer

// The package's folder: $CALVERO_IPP_PRINTER, else the test harness's
// node_modules under tests/tools/ipp-printer; "" when absent.
std::string ippPrinterPackage()
{
  const char *env = getenv("CALVERO_IPP_PRINTER");
  std::string dir = env && *env ? env : testSourceDir() + "/tests/tools/ipp-printer/node_modules/ipp-printer";
  return fileExists(dir + "/package.json") ? dir : "";
}

// ipp-printer on 127.0.0.1 with a free port, started by node through a
// small script that keeps it from announcing itself on the network (its
// DNS-SD module is replaced by one that does nothing); stopped at the end
// of the scope.
class IppPrinterProcess {
 public:
  IppPrinterProcess(const std::string &package, const TempDir &dir)
  {
    std::string script = dir.write("run.js",
        "const Module = require('module')\n"
        "const load = Module._load\n"
        "Module._load = function (request) {\n"
        "  if (request === 'bonjour') return () => ({ publish () {}, unpublishAll () {}, destroy () {} })\n"
        "  return load.apply(this, arguments)\n"
        "}\n"
        "const http = require('http')\n"
        "const Printer = require(process.argv[2])\n"
        "const server = http.createServer()\n"
        "server.listen(0, '127.0.0.1', () => {\n"
        "  const port = server.address().port\n"
        "  const printer = new Printer({ name: 'Node Printer', server, zeroconf: false,\n"
        "                                uri: 'ipp://127.0.0.1:' + port + '/' })\n"
        "  printer.on('job', job => job.resume())\n"
        "  process.stdout.write(port + '\\n')\n"
        "})\n");
    int out[2];
    if (pipe(out) != 0)
      return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      close(out[0]);
      close(out[1]);
      execlp("node", "node", script.c_str(), package.c_str(), (char *)nullptr);
      _exit(127);
    }
    close(out[1]);
    // Its port, or nothing within the start-up time.
    const int START_MS = 15000;
    std::string line;
    struct pollfd pfd = {out[0], POLLIN, 0};
    char c;
    while (pid_ > 0 && line.find('\n') == std::string::npos && poll(&pfd, 1, START_MS) == 1 &&
           read(out[0], &c, 1) == 1)
      line += c;
    close(out[0]);
    port_ = atoi(line.c_str());
  }
  ~IppPrinterProcess()
  {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  int port() const { return port_; }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

// ipp-printer 1.0.0 answers Get-Printer-Attributes with twenty attributes,
// those RFC 8011 requires of every printer and a few more
// (printer-uri-supported to compression-supported), and nothing about
// media: no media-supported, media-default or media-col-database.  Its document formats would do
// (application/pdf and application/postscript), but with no page size to
// offer the driver file is refused with the "too little" error.
TEST_F(PrinterAttributes, TheNpmPackageIppPrinterAnswersTooLittleToPrint)
{
  std::string package = ippPrinterPackage();
  if (package.empty())
    GTEST_SKIP() << "ipp-printer is not installed: set CALVERO_IPP_PRINTER or run npm install in "
                    "tests/tools/ipp-printer";
  if (system("node --version > /dev/null 2>&1") != 0)
    GTEST_SKIP() << "node is not installed";
  TempDir dir;
  IppPrinterProcess printer(package, dir);
  ASSERT_GT(printer.port(), 0) << "ipp-printer did not start";
  std::string where = "ipp://127.0.0.1:" + std::to_string(printer.port()) + "/";
  ipp_str *answer = vornGetPrinterAttributes(where.c_str());
  ASSERT_NE(nullptr, answer) << vornLastErrorString();
  ipp_attribute_t *formats = ippFindAttribute(answer, "document-format-supported", IPP_TAG_MIMETYPE);
  ASSERT_NE(nullptr, formats);
  bool pdf = false;
  for (int i = 0; i < formats->num_values; i++)
    pdf = pdf || !strcmp(formats->values[i].string.text, "application/pdf");
  EXPECT_TRUE(pdf) << "the format is not what is missing";
  for (ipp_attribute_t *a = answer->attrs; a; a = a->next) {
    if (a->name && a->group_tag == IPP_TAG_PRINTER) {
      EXPECT_NE(0, strncmp(a->name, "media", 5)) << a->name;
    }
  }
  std::string error;
  EXPECT_EQ("", makeText(answer, &error));
  EXPECT_EQ(IPP_NOT_POSSIBLE, vornLastError());
  EXPECT_NE(std::string::npos, error.find("\"Node Printer\" does not list any media size")) << error;
  ippDelete(answer);
}

}  // namespace
