// The printer, class and job lines built from responses, their icons, the
// filters, and responses that are not what they should be.
#include <gtest/gtest.h>

#include <FL/Fl_File_Icon.H>
#include <FL/fl_draw.H>

#include <algorithm>

#include "PrinterManager.h"
#include "guitest.h"
#include "testenv.h"

namespace {

struct PrinterFixture {
  const char *name, *uri, *make, *location, *info, *message;
  int state, accepting;  // accepting -1: attribute absent
};

// A VORN-Get-Printers response with one printer group per entry.
ipp_str *printersResponse(const std::vector<PrinterFixture> &printers)
{
  ipp_str *r = ippNew();
  r->status_code = IPP_OK;
  ippAddString(r, IPP_TAG_OPERATION, IPP_TAG_CHARSET, "attributes-charset", nullptr, "utf-8");
  for (const PrinterFixture &p : printers) {
    ippAddSeparator(r);
    if (p.uri)
      ippAddString(r, IPP_TAG_PRINTER, IPP_TAG_URI, "printer-uri-supported", nullptr, p.uri);
    if (p.name)
      ippAddString(r, IPP_TAG_PRINTER, IPP_TAG_NAME, "printer-name", nullptr, p.name);
    if (p.state)
      ippAddInteger(r, IPP_TAG_PRINTER, IPP_TAG_ENUM, "printer-state", p.state);
    if (p.accepting >= 0)
      ippAddBoolean(r, IPP_TAG_PRINTER, "printer-is-accepting-jobs", (char)p.accepting);
    if (p.location)
      ippAddString(r, IPP_TAG_PRINTER, IPP_TAG_TEXT, "printer-location", nullptr, p.location);
    if (p.info)
      ippAddString(r, IPP_TAG_PRINTER, IPP_TAG_TEXT, "printer-info", nullptr, p.info);
    if (p.make)
      ippAddString(r, IPP_TAG_PRINTER, IPP_TAG_TEXT, "printer-make-and-model", nullptr, p.make);
    if (p.message)
      ippAddString(r, IPP_TAG_PRINTER, IPP_TAG_TEXT, "printer-state-message", nullptr, p.message);
  }
  return r;
}

struct JobFixture {
  int id;
  const char *printer_uri, *name, *user, *format;
  int state, k;
};

ipp_str *jobsResponse(const std::vector<JobFixture> &jobs, bool extras = false)
{
  ipp_str *r = ippNew();
  ippAddString(r, IPP_TAG_OPERATION, IPP_TAG_CHARSET, "attributes-charset", nullptr, "utf-8");
  for (const JobFixture &j : jobs) {
    ippAddSeparator(r);
    char uri[256];
    snprintf(uri, sizeof(uri), "ipp://server/jobs/%d", j.id);
    ippAddInteger(r, IPP_TAG_JOB, IPP_TAG_INTEGER, "job-id", j.id);
    ippAddString(r, IPP_TAG_JOB, IPP_TAG_URI, "job-uri", nullptr, uri);
    if (j.printer_uri)
      ippAddString(r, IPP_TAG_JOB, IPP_TAG_URI, "job-printer-uri", nullptr, j.printer_uri);
    if (j.name)
      ippAddString(r, IPP_TAG_JOB, IPP_TAG_NAME, "job-name", nullptr, j.name);
    if (j.user)
      ippAddString(r, IPP_TAG_JOB, IPP_TAG_NAME, "job-originating-user-name", nullptr, j.user);
    if (j.format)
      ippAddString(r, IPP_TAG_JOB, IPP_TAG_MIMETYPE, "document-format", nullptr, j.format);
    if (j.state)
      ippAddInteger(r, IPP_TAG_JOB, IPP_TAG_ENUM, "job-state", j.state);
    ippAddInteger(r, IPP_TAG_JOB, IPP_TAG_INTEGER, "job-k-octets", j.k);
    if (extras) {
      int copies[] = {2, 3};
      ippAddIntegers(r, IPP_TAG_JOB, IPP_TAG_INTEGER, "copies", 2, copies);
      ippAddBoolean(r, IPP_TAG_JOB, "fitplot", 0);
      const char *sides[] = {"two-sided-long-edge"};
      ippAddStrings(r, IPP_TAG_JOB, IPP_TAG_KEYWORD, "sides", 1, nullptr, sides);
      ippAddInteger(r, IPP_TAG_JOB, IPP_TAG_ENUM, "orientation-requested", 4);  // enums are left out
      ippAddInteger(r, IPP_TAG_JOB, IPP_TAG_INTEGER, "time-at-creation", 12345);
    }
  }
  return r;
}

class Listings : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_DISPLAY();
    pm = new PrinterManager("ipp://127.0.0.1:1/printers/");
    settle(pm);
    pm->prefs->interval = 0;
  }
  void TearDown() override { delete pm; }
  void list(ipp_str *response, int op = VORN_GET_PRINTERS) {
    pm->infoList->clear();
    pm->op = op;
    if (op == VORN_GET_PRINTERS)
      pm->report_printers(response);
    else if (op == VORN_GET_CLASSES)
      pm->report_classes(response);
    else
      pm->report_jobs(response);
    ippDelete(response);
  }
  std::string line(int i) { return pm->infoList->text(i); }
  // The records behind the lines (a filtered entry has none).
  size_t records() { return pm->infoList->listing() ? pm->infoList->listing()->lines.size() : 0; }
  TestHome home;
  BoxRecorder boxes;
  PrinterManager *pm = nullptr;
};

const PrinterFixture LJ = {"lj", "ipp://s/printers/lj", "HP LaserJet", "Room 12", "Office laser",
                        "Paper jam", 3, 1};

}  // namespace

TEST_F(Listings, PrinterLinesByLabelBits)
{
  const struct {
    int bits;
    PrinterFixture printer;
    const char *text;
  } rows[] = {
    {23, LJ, "lj\nHP LaserJet\nIdle, Accepting Jobs\n\"Paper jam\""},
    {23, {"lj", "u", "HP", nullptr, nullptr, nullptr, 5, 1}, "lj\nHP\nStopped, Accepting Jobs\n\"Reason Unknown\""},
    {23, {"lj", "u", "HP", nullptr, nullptr, nullptr, 3, 0}, "lj\nHP\nIdle, Not Accepting Jobs\n\"Reason Unknown\""},
    {23, {"lj", "u", "HP", nullptr, nullptr, nullptr, 0, -1}, "lj\nHP\nIdle, Accepting Jobs\n"},
    {23, {"lj", "u", "HP", nullptr, nullptr, nullptr, 4, 1}, "lj\nHP\nProcessing, Accepting Jobs\n"},
    {23, {"lj", "u", "HP", nullptr, nullptr, "", 3, 1}, "lj\nHP\nIdle, Accepting Jobs\n"},  // an empty message is none
    {23, {"lj", "u", "HP", nullptr, nullptr, "", 5, 1}, "lj\nHP\nStopped, Accepting Jobs\n\"Reason Unknown\""},
    {8 | 32, LJ, "Room 12\nOffice laser"},
    {8 | 32, {"lj", "u", nullptr, nullptr, "Desc", nullptr, 3, 1}, "\nDesc"},  // a missing part keeps its newline
    {2, LJ, "lj"},
    {2 | 4 | 8 | 16 | 32, LJ, "lj\nHP LaserJet\nRoom 12\nOffice laser\nIdle, Accepting Jobs\n\"Paper jam\""},
    {16, LJ, "Idle, Accepting Jobs\n\"Paper jam\""},
  };
  for (const auto &r : rows) {
    pm->prefs->label_printers = r.bits;
    list(printersResponse({r.printer}));
    ASSERT_EQ(1, pm->infoList->size()) << r.text;
    EXPECT_EQ(r.text, line(1)) << "bits " << r.bits;
  }
  EXPECT_STREQ("1 printer(s) found.", pm->statusBar->label());
}

TEST_F(Listings, ZeroLabelsMeanIconAndNameAndAreStoredBack)
{
  pm->prefs->label_printers = 0;
  list(printersResponse({LJ}));
  EXPECT_EQ(3, pm->prefs->label_printers);
  EXPECT_EQ("lj", line(1));
  EXPECT_NE(nullptr, pm->infoList->data(1));
  EXPECT_EQ(pm->infoList->textsize() * 1, pm->infoList->iconsize());

  pm->prefs->label_printers = 2;  // no icon bit
  list(printersResponse({LJ}));
  EXPECT_EQ(nullptr, pm->infoList->data(1));
  pm->prefs->label_printers = 23;
  list(printersResponse({LJ}));
  EXPECT_EQ(pm->infoList->textsize() * 5, pm->infoList->iconsize());
}

TEST_F(Listings, IconsShowStateAndClasses)
{
  PrinterFixture idle = LJ, busy = LJ, stopped = LJ;
  busy.state = 4;
  stopped.state = 5;
  list(printersResponse({idle, busy, stopped}));
  ASSERT_EQ(3, pm->infoList->size());
  Fl_File_Icon *i1 = (Fl_File_Icon *)pm->infoList->data(1), *i2 = (Fl_File_Icon *)pm->infoList->data(2),
               *i3 = (Fl_File_Icon *)pm->infoList->data(3);
  EXPECT_EQ(guiLoadIcon("printer-idle.fti"), i1);
  EXPECT_EQ(guiLoadIcon("printer-processing.fti"), i2);
  EXPECT_EQ(guiLoadIcon("printer-stopped.fti"), i3);
  ASSERT_NE(nullptr, i1);
  EXPECT_NE(i1, i3);

  list(printersResponse({idle, stopped}), VORN_GET_CLASSES);
  EXPECT_EQ(guiLoadIcon("class.fti"), pm->infoList->data(1));
  EXPECT_EQ(guiLoadIcon("class.fti"), pm->infoList->data(2));
  EXPECT_STREQ("2 class(es) found.", pm->statusBar->label());
}

TEST_F(Listings, LocationAndDescriptionFilters)
{
  PrinterFixture a = LJ, b = LJ, c = LJ;
  a.name = "a", a.location = "Room 12", a.info = "Laser";
  b.name = "b", b.location = "Lab 3", b.info = "Inkjet";
  c.name = "c", c.location = nullptr, c.info = "Laser";
  pm->prefs->label_printers = 2;
  strcpy(pm->prefs->location, "Room*");
  list(printersResponse({a, b, c}));
  EXPECT_EQ(1, pm->infoList->size());
  EXPECT_EQ("a", line(1));
  EXPECT_EQ(1u, records()) << "a filtered printer gets no record";

  strcpy(pm->prefs->location, "");
  strcpy(pm->prefs->description, "?aser");
  list(printersResponse({a, b, c}));
  ASSERT_EQ(2, pm->infoList->size());
  EXPECT_EQ("c", line(2));

  strcpy(pm->prefs->location, "*");  // a printer without a location matches as ""
  strcpy(pm->prefs->description, "");
  list(printersResponse({a, b, c}));
  EXPECT_EQ(3, pm->infoList->size());
}

TEST_F(Listings, GroupWithoutRequiredAttributesEndsTheListing)
{
  PrinterFixture nameless = LJ, after = LJ;
  nameless.name = nullptr;
  after.name = "after";
  list(printersResponse({LJ, nameless, after}));
  EXPECT_EQ(1, pm->infoList->size());
  EXPECT_STREQ("1 printer(s) found.", pm->statusBar->label());

  // A name sent with another value tag counts as missing.
  ipp_str *r = ippNew();
  ippAddString(r, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "printer-name", nullptr, "kw");
  ippAddString(r, IPP_TAG_PRINTER, IPP_TAG_URI, "printer-uri-supported", nullptr, "ipp://s/printers/kw");
  list(r);
  EXPECT_EQ(0, pm->infoList->size());
  EXPECT_STREQ("0 printer(s) found.", pm->statusBar->label());
}

TEST_F(Listings, HugeValuesAreCutToTheLineBuffer)
{
  std::string huge(30000, 'm');
  PrinterFixture p = LJ;
  p.make = huge.c_str();
  p.message = huge.c_str();
  list(printersResponse({p}));
  ASSERT_EQ(1, pm->infoList->size());
  EXPECT_EQ(10239u, line(1).size());
  EXPECT_EQ(0u, line(1).find("lj\nmmm"));
}

TEST_F(Listings, JobLinesAndIcons)
{
  pm->prefs->label_jobs = 23;
  list(jobsResponse({{7, "ipp://s/printers/LaserJet", "report.ps", "alice", "application/postscript", 5, 42},
                     {8, "ipp://s/classes/Office", "photo.png", "bob", "image/png", 3, 1200},
                     {9, "ipp://s/printers/Plotter", "plan.plt", nullptr, "application/vnd.hp-hpgl", 9, 5},
                     {10, "ipp://s/printers/P", nullptr, nullptr, nullptr, 0, 0}}),
       IPP_GET_JOBS);
  ASSERT_EQ(4, pm->infoList->size());
  EXPECT_EQ("LaserJet-7, 42k, report.ps\nalice\nProcessing", line(1));
  EXPECT_EQ("Office-8, 1200k, photo.png\nbob\nPending", line(2));
  EXPECT_EQ("Plotter-9, 5k, plan.plt\nUnknown\nCompleted", line(3));
  EXPECT_EQ("P-10, 0k, Untitled\nUnknown\nPending", line(4));
  void *plain = pm->infoList->data(1), *image = pm->infoList->data(2), *hpgl = pm->infoList->data(3);
  EXPECT_NE(nullptr, plain);
  EXPECT_NE(plain, image);
  EXPECT_NE(plain, hpgl);
  EXPECT_NE(image, hpgl);
  EXPECT_EQ(plain, pm->infoList->data(4)) << "octet-stream gets the plain icon";
  EXPECT_EQ("ipp://server/jobs/8", std::string(pm->line(2)->uri));
  EXPECT_STREQ("4 job(s) found.", pm->statusBar->label());

  const struct {
    int state;
    const char *text;
  } states[] = {{3, "Pending"}, {4, "Held"}, {5, "Processing"}, {6, "Stopped"}, {7, "Cancelled"},
                {8, "Aborted"}, {9, "Completed"}, {12, ""}};
  pm->prefs->label_jobs = 16;
  for (const auto &s : states) {
    list(jobsResponse({{1, "ipp://s/printers/P", "x", "u", "text/plain", s.state, 1}}), IPP_GET_JOBS);
    EXPECT_EQ(s.text, line(1)) << s.state;
  }
}

TEST_F(Listings, EveryOtherJobAttribute)
{
  pm->prefs->label_jobs = 2 | 8;
  list(jobsResponse({{3, "ipp://s/printers/P", "t", "u", "text/plain", 3, 1}}, true), IPP_GET_JOBS);
  EXPECT_EQ("P-3, 1k, t\n document-format=\"text/plain\" copies=2,3 fitplot=no sides=\"two-sided-long-edge\"",
            line(1));
  pm->prefs->label_jobs = 8;
  list(jobsResponse({{3, "ipp://s/printers/P", "t", "u", "text/plain", 3, 1}}), IPP_GET_JOBS);
  EXPECT_EQ(" document-format=\"text/plain\"", line(1));
}

TEST_F(Listings, JobWithoutIdOrUrisEndsTheListing)
{
  list(jobsResponse({{1, "ipp://s/printers/P", "a", "u", nullptr, 3, 1},
                     {2, nullptr, "b", "u", nullptr, 3, 1},
                     {3, "ipp://s/printers/P", "c", "u", nullptr, 3, 1}}),
       IPP_GET_JOBS);
  EXPECT_EQ(1, pm->infoList->size());
  list(jobsResponse({{0, "ipp://s/printers/P", "a", "u", nullptr, 3, 1}}), IPP_GET_JOBS);
  EXPECT_EQ(0, pm->infoList->size());
}

namespace {

// One attribute of an encoded message: tag, name, value.
std::string encodedAttribute(int tag, const std::string &name, const std::string &value)
{
  std::string out(1, (char)tag);
  out += (char)(name.size() >> 8);
  out += (char)name.size();
  out += name;
  out += (char)(value.size() >> 8);
  out += (char)value.size();
  return out + value;
}

// A decoded response whose groups hold attributes of value tags no
// enumeration names (0x80, 0xFB), as a server may send them.
ipp_str *oddTagsResponse(int group)
{
  std::string bytes("\x01\x01\x00\x00\x00\x00\x00\x01", 8);
  bytes += '\x01';
  bytes += encodedAttribute(0x47, "attributes-charset", "utf-8");
  bytes += (char)group;
  if (group == IPP_TAG_PRINTER) {
    bytes += encodedAttribute(0x80, "printer-name", "odd");
    bytes += encodedAttribute(0x42, "printer-name", "lp");
    bytes += encodedAttribute(0xFB, "printer-info", "x");
    bytes += encodedAttribute(0x45, "printer-uri-supported", "ipp://s/printers/lp");
  } else {
    bytes += encodedAttribute(0x21, "job-id", std::string("\0\0\0\x05", 4));
    bytes += encodedAttribute(0x45, "job-uri", "ipp://s/jobs/5");
    bytes += encodedAttribute(0x45, "job-printer-uri", "ipp://s/printers/lp");
    bytes += encodedAttribute(0x80, "job-name", "odd");
    bytes += encodedAttribute(0xFB, "x-odd", "y");
  }
  bytes += '\x03';
  char err[256];
  ipp_str *r = ippDecode((const unsigned char *)bytes.data(), bytes.size(), nullptr, err, sizeof(err));
  EXPECT_NE(nullptr, r) << err;
  return r;
}

}  // namespace

TEST_F(Listings, ValueTagsNoEnumerationNamesAreLeftOut)
{
  ipp_str *printers = oddTagsResponse(IPP_TAG_PRINTER);
  ASSERT_NE(nullptr, printers);
  list(printers);
  ASSERT_EQ(1, pm->infoList->size());
  EXPECT_EQ(0u, line(1).find("lp\n")) << line(1);
  pm->prefs->label_jobs = 2 | 8;
  ipp_str *jobs = oddTagsResponse(IPP_TAG_JOB);
  ASSERT_NE(nullptr, jobs);
  list(jobs, IPP_GET_JOBS);
  ASSERT_EQ(1, pm->infoList->size());
  EXPECT_EQ("lp-5, 0k, Untitled\n", line(1)) << "neither the odd name nor the odd attribute";
}

namespace {

// The lines of a response read whole, and the same response encoded and
// decoded with the listing's group sink in pieces of piece bytes, as a
// poll's worker makes them.
struct TwoWays {
  gui_listing_t whole, streamed;
};

void readBothWays(ipp_str *response, gui_line_kind_t kind, const prefs_t *prefs, size_t piece,
                  TwoWays *out)
{
  guiListingInit(&out->whole, kind, prefs);
  guiListingRead(&out->whole, response);
  size_t len = 0;
  unsigned char *bytes = ippEncode(response, &len);
  ASSERT_NE(nullptr, bytes);
  guiListingInit(&out->streamed, kind, prefs);
  ipp_decoder_t *d = ippDecoderNew(0);
  ippDecoderSetGroupSink(d, guiListingSink(&out->streamed));
  ipp_decode_t status = IPP_DECODE_MORE;
  for (size_t pos = 0; pos < len && status == IPP_DECODE_MORE; pos += piece)
    status = ippDecoderFeed(d, bytes + pos, std::min(piece, len - pos), nullptr);
  EXPECT_EQ(IPP_DECODE_DONE, status) << ippDecoderError(d);
  ippDelete(ippDecoderTake(d));
  ippDecoderDelete(d);
  free(bytes);
}

// Every text of a listing for every combination of label bits.
std::vector<std::string> allTexts(const gui_listing_t &listing)
{
  std::vector<std::string> texts;
  std::vector<char> buf(GUI_LINE_TEXT_SIZE);
  for (const gui_line_t &line : listing.lines) {
    texts.push_back(std::string(line.uri) + " " + line.name);
    for (int bits = 0; bits < 64; bits++) {
      guiLineText(&line, bits, guiLanguage(), buf.data());
      texts.push_back(buf.data());
    }
  }
  return texts;
}

}  // namespace

// A line's height follows its text lines: they are counted without making
// the text, and must be the text's own count for every label and every
// kind of value (empty parts, newlines inside values, texts cut short).
TEST_F(Listings, TextLinesAreCountedAsTheTextHasThem)
{
  std::string huge(12000, 'h');
  PrinterFixture empty = {"e", "ipp://s/printers/e", "", "", "", "", 3, 1};
  PrinterFixture sparse = {"s", "ipp://s/printers/s", nullptr, "Lab", nullptr, nullptr, 5, 0};
  PrinterFixture broken = {"b", "ipp://s/printers/b", "Make\nModel", nullptr, "Two\nlines", "Jam\n", 4, 1};
  PrinterFixture big = {"h", "ipp://s/printers/h", huge.c_str(), "Room\n1", nullptr, huge.c_str(), 3, 1};
  ipp_str *printers = printersResponse({LJ, empty, sparse, broken, big});
  ipp_str *jobs = jobsResponse({{7, "ipp://s/printers/LaserJet", "report.ps", "alice", "text/plain", 5, 42},
                                {8, "ipp://s/printers/P", "two\nlines", "bob\n", nullptr, 7, 1},
                                {9, "ipp://s/printers/P", huge.c_str(), nullptr, nullptr, 12, 0}},
                               true);
  for (int attributes = 0; attributes < 2; attributes++) {
    pm->prefs->label_jobs = attributes ? PREFS_LABEL_LOCATION : 0;
    for (ipp_str *response : {printers, jobs}) {
      gui_listing_t listing;
      guiListingInit(&listing, response == jobs ? GUI_LINE_JOB : GUI_LINE_PRINTER, pm->prefs);
      guiListingRead(&listing, response);
      ASSERT_EQ(response == jobs ? 3u : 5u, listing.lines.size());
      std::vector<char> buf(GUI_LINE_TEXT_SIZE);
      for (const gui_line_t &line : listing.lines)
        for (int bits = 0; bits < 64; bits++) {
          size_t len = guiLineText(&line, bits, guiLanguage(), buf.data());
          int lines = 1 + (int)std::count(buf.begin(), buf.begin() + (long)len, '\n');
          EXPECT_EQ(lines, guiLineTextLines(&line, bits, guiLanguage()))
              << line.name << " bits " << bits << " odd " << (int)line.odd;
        }
    }
  }
  ippDelete(printers);
  ippDelete(jobs);

  // Drawn, the line whose name holds a newline is two text lines high.
  pm->prefs->label_printers = PREFS_LABEL_NAME;
  PrinterFixture a = LJ, b = LJ, c = LJ;
  a.name = "a", b.name = "b\nb", c.name = "c";
  list(printersResponse({a, b, c}));
  fl_font(pm->infoList->textfont(), pm->infoList->textsize());
  int line = std::max(fl_height(), (int)pm->infoList->iconsize()) + 2;
  int two = std::max(2 * fl_height(), (int)pm->infoList->iconsize()) + 2;
  int top = pm->infoList->y() + Fl::box_dy(FL_DOWN_BOX);
  EXPECT_EQ(1, pm->infoList->line_at(top + line - 1));
  EXPECT_EQ(2, pm->infoList->line_at(top + line + two - 1));
  EXPECT_EQ(3, pm->infoList->line_at(top + line + two + 1));
}

// The lines a poll makes while its answer is decoded are the lines of the
// answer read whole: the same records, texts, filters, and the same end at
// a group without its required attributes.
TEST_F(Listings, LinesMadeWhileDecodingAreThoseOfTheWholeAnswer)
{
  PrinterFixture a = LJ, b = LJ, c = LJ, nameless = LJ, after = LJ;
  a.name = "a", a.location = "Room 1", a.state = 4;
  b.name = "b", b.location = "Lab", b.accepting = 0, b.message = nullptr;
  c.name = "c", c.location = "Room 2", c.info = nullptr;
  nameless.name = nullptr;
  after.name = "after", after.location = "Room 3";
  strcpy(pm->prefs->location, "Room*");
  pm->prefs->label_jobs = PREFS_LABEL_LOCATION;
  struct {
    ipp_str *response;
    gui_line_kind_t kind;
    size_t lines;
    int ended;
  } rows[] = {
    {printersResponse({a, b, c, nameless, after}), GUI_LINE_PRINTER, 2, 1},
    {printersResponse({a, b}), GUI_LINE_CLASS, 1, 0},
    {jobsResponse({{7, "ipp://s/printers/LaserJet", "report.ps", "alice", "image/png", 5, 42},
                   {8, "ipp://s/classes/Office", nullptr, nullptr, nullptr, 0, 0},
                   {0, "ipp://s/printers/P", "no id", "u", nullptr, 3, 1},
                   {9, "ipp://s/printers/P", "after", "u", nullptr, 3, 1}},
                  true),
     GUI_LINE_JOB, 2, 1},
  };
  for (const auto &row : rows) {
    for (size_t piece : {(size_t)1, (size_t)7, (size_t)32768}) {
      SCOPED_TRACE(std::to_string(row.kind) + " in pieces of " + std::to_string(piece));
      TwoWays two;
      readBothWays(row.response, row.kind, pm->prefs, piece, &two);
      EXPECT_EQ(row.lines, two.whole.lines.size());
      EXPECT_EQ(row.ended, two.whole.ended);
      EXPECT_EQ(two.whole.ended, two.streamed.ended);
      EXPECT_EQ(allTexts(two.whole), allTexts(two.streamed));
    }
    ippDelete(row.response);
  }
}
