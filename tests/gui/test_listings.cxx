// The printer, class and job lines built from responses, their icons, the
// filters, and responses that are not what they should be.
#include <gtest/gtest.h>

#include <FL/Fl_File_Icon.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <climits>

#include "PrinterManager.h"
#include "guitest.h"
#include "testenv.h"

namespace {

// A null string or a state of 0 leaves the attribute out of the group, while an empty string is
// still sent as an empty value. The strings are borrowed, so what they point to must live until
// printersResponse has run.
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
    // Each printer needs a separator before its attributes. Without it the attributes of two
    // entries would run together in one group, and the listing could not tell where one printer
    // ends.
    ippAddSeparator(r);
    if (p.uri)
      ippAddString(r, IPP_TAG_PRINTER, IPP_TAG_URI, "printer-uri-supported", nullptr, p.uri);
    if (p.name)
      ippAddString(r, IPP_TAG_PRINTER, IPP_TAG_NAME, "printer-name", nullptr, p.name);
    if (p.state)
      ippAddInteger(r, IPP_TAG_PRINTER, IPP_TAG_ENUM, "printer-state", p.state);
    // The test is >= 0 and not plain truth because 0 is a real answer, "Not Accepting Jobs". With
    // -1 the attribute stays away, and the line then reads as accepting.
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
  // The response passes to the caller. list() deletes it after reporting, and tests that call
  // guiListingRead directly must call ippDelete themselves.
  return r;
}

// As with printers, null strings and a state of 0 are left out of the group. The id and k are sent
// even when 0, so an id of 0 reaches the listing as a job-id attribute with an unusable value.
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
    // The extras give one attribute for several value kinds: an integer set, a boolean and a
    // keyword that the line is to show, then an enum and a creation time that it is to leave out.
    // EveryOtherJobAttribute spells out the resulting text.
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

// The tests feed hand-made responses straight to the report methods of a real PrinterManager, and
// then read back its list, status line and menu items. No server has to answer for this.
class Listings : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_DISPLAY();
    pm = new PrinterManager("ipp://127.0.0.1:1/printers/");
    settle(pm);
    pm->prefs->interval = 0;
  }
  // GoogleTest runs TearDown even when SetUp stopped early. The pointer is still null in that
  // case, and deleting null does nothing.
  void TearDown() override { delete pm; }
  // Takes ownership of the response and deletes it, so a test must not touch it afterwards. The op
  // is set before the report method runs, and a value other than the printer and class operations
  // is reported as jobs.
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
  // Line numbers start at 1, as in the list widget. The text is copied into a std::string, so it
  // can still be compared after the list has been filled again.
  std::string line(int i) { return pm->infoList->text(i); }
  // The records behind the lines (a filtered entry has none).
  size_t records() { return pm->infoList->listing() ? pm->infoList->listing()->lines.size() : 0; }
  // Being a member, it is built before SetUp makes the PrinterManager and destroyed after TearDown
  // has deleted it, so the manager lives wholly within the test home's lifetime.
  TestHome home;
  BoxRecorder boxes;
  PrinterManager *pm = nullptr;
};

// The complete printer that other tests copy and then change in one or two fields. It is idle and
// accepting but has a message, which shows that a message is printed in the healthy state too.
const PrinterFixture LJ = {"lj", "ipp://s/printers/lj", "HP LaserJet", "Room 12", "Office laser",
                        "Paper jam", 3, 1};

}  // namespace

// The bits seen here are 1 icon, 2 name, 4 model, 8 location, 16 state and 32 description, so 23
// is 16+4+2+1. The parts come in a fixed order that is not the order of the bits: the description
// (32) stands before the state (16). The state part brings its own message line, and "Reason
// Unknown" fills it when a stopped or non-accepting printer gives no message.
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
    // Stops the test before line(1) is read from a list that has no first line.
    ASSERT_EQ(1, pm->infoList->size()) << r.text;
    EXPECT_EQ(r.text, line(1)) << "bits " << r.bits;
  }
  // Each list() call replaces the status text, so this checks the report of the last row.
  EXPECT_STREQ("1 printer(s) found.", pm->statusBar->label());
}

TEST_F(Listings, ZeroLabelsMeanIconAndNameAndAreStoredBack)
{
  pm->prefs->label_printers = 0;
  list(printersResponse({LJ}));
  // The report writes the replacement back into the preferences: 0 becomes 3, which is icon (1)
  // plus name (2). Code that reads the preference afterwards sees the labels really in use.
  EXPECT_EQ(3, pm->prefs->label_printers);
  EXPECT_EQ("lj", line(1));
  EXPECT_NE(nullptr, pm->infoList->data(1));
  // The icon height is a multiple of the text size chosen by the label bits and not by counting
  // the text's lines: one for icon and name, but five for 23, although this printer's text then
  // has four lines.
  EXPECT_EQ(pm->infoList->textsize() * 1, pm->infoList->iconsize());

  pm->prefs->label_printers = 2;  // no icon bit
  list(printersResponse({LJ}));
  EXPECT_EQ(nullptr, pm->infoList->data(1));
  pm->prefs->label_printers = 23;
  list(printersResponse({LJ}));
  EXPECT_EQ(pm->infoList->textsize() * 5, pm->infoList->iconsize());
}

// Icons are compared by address. This works because loading the same icon file twice yields the
// same pointer, a rule the equality checks here depend on.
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
  // Two failed loads would both be null and would pass the equality checks above, so the test also
  // demands a real icon, and a different one for the stopped printer.
  ASSERT_NE(nullptr, i1);
  EXPECT_NE(i1, i3);

  // An idle and a stopped class are listed on purpose. Both must carry the class icon, so for
  // classes the state does not choose the picture.
  list(printersResponse({idle, stopped}), VORN_GET_CLASSES);
  EXPECT_EQ(guiLoadIcon("class.fti"), pm->infoList->data(1));
  EXPECT_EQ(guiLoadIcon("class.fti"), pm->infoList->data(2));
  EXPECT_STREQ("2 class(es) found.", pm->statusBar->label());
}

// The filters are shell-style patterns matched against the whole value: "Room*" takes "Room 12"
// but not "Lab 3", and "?aser" takes "Laser" but not "Inkjet". Printer c has no location, so it
// fails "Room*" yet passes "*".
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
  // The description filter keeps a and c. Checking the second line shows that b was dropped from
  // the middle and the lines closed up behind it.
  EXPECT_EQ("c", line(2));

  strcpy(pm->prefs->location, "*");  // a printer without a location matches as ""
  strcpy(pm->prefs->description, "");
  list(printersResponse({a, b, c}));
  EXPECT_EQ(3, pm->infoList->size());
}

// The listing does not skip a bad group and go on. It ends there, so "after" is lost although it
// is complete, and the status line counts the one printer that came before.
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
  // The URI is valid and properly tagged, so the value tag of the name is the one thing that can
  // make this group unusable.
  ippAddString(r, IPP_TAG_PRINTER, IPP_TAG_URI, "printer-uri-supported", nullptr, "ipp://s/printers/kw");
  list(r);
  EXPECT_EQ(0, pm->infoList->size());
  EXPECT_STREQ("0 printer(s) found.", pm->statusBar->label());
}

// The model alone, at 30000 bytes, is longer than the buffer. The result is 10239 bytes, which
// with the closing NUL makes 10240, and the cut is taken from the end, so the name and the start
// of the model survive.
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

// The first text line is built from the last segment of the printer URI, the job id, the size and
// the name: ".../printers/LaserJet" with id 7 and k 42 gives "LaserJet-7, 42k, report.ps". A class
// URI works the same way. Job 10 shows the fallbacks: "Untitled", "Unknown" and, without a state,
// "Pending".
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
  // The document format picks the icon. PostScript gets the plain one, while images and HP-GL each
  // have their own, and job 10, which sends no format, must share the plain icon with job 1.
  void *plain = pm->infoList->data(1), *image = pm->infoList->data(2), *hpgl = pm->infoList->data(3);
  EXPECT_NE(nullptr, plain);
  EXPECT_NE(plain, image);
  EXPECT_NE(plain, hpgl);
  EXPECT_NE(image, hpgl);
  EXPECT_EQ(plain, pm->infoList->data(4)) << "octet-stream gets the plain icon";
  // The record keeps the job's own URI beside the printer's. It is not part of the line's text, so
  // it is checked on the record.
  EXPECT_EQ("ipp://server/jobs/8", std::string(pm->line(2)->uri));
  EXPECT_STREQ("4 job(s) found.", pm->statusBar->label());

  const struct {
    int state;
    const char *text;
  } states[] = {{3, "Pending"}, {4, "Held"}, {5, "Processing"}, {6, "Stopped"}, {7, "Cancelled"},
                {8, "Aborted"}, {9, "Completed"}, {12, ""}};
  // With the state bit alone the line holds nothing but the state, so the whole text can be
  // compared. The value 12 lies outside the states the table names.
  pm->prefs->label_jobs = 16;
  for (const auto &s : states) {
    list(jobsResponse({{1, "ipp://s/printers/P", "x", "u", "text/plain", s.state, 1}}), IPP_GET_JOBS);
    EXPECT_EQ(s.text, line(1)) << s.state;
  }
}

// For jobs, bit 8 asks for the attributes that have no label of their own. Owner, state and size
// are not repeated there even when their own bits are off. Strings are quoted, integer sets are
// joined by commas and a false boolean reads "no".
TEST_F(Listings, EveryOtherJobAttribute)
{
  pm->prefs->label_jobs = 2 | 8;
  list(jobsResponse({{3, "ipp://s/printers/P", "t", "u", "text/plain", 3, 1}}, true), IPP_GET_JOBS);
  EXPECT_EQ("P-3, 1k, t\n document-format=\"text/plain\" copies=2,3 fitplot=no sides=\"two-sided-long-edge\"",
            line(1));
  // Without the name bit there is no first part, so the text starts directly with the blank before
  // the first attribute and has no newline.
  pm->prefs->label_jobs = 8;
  list(jobsResponse({{3, "ipp://s/printers/P", "t", "u", "text/plain", 3, 1}}), IPP_GET_JOBS);
  EXPECT_EQ(" document-format=\"text/plain\"", line(1));
}

// Job 2 lacks its printer's URI and ends the listing, so job 3 is not reached. In the second
// response the id attribute is present but 0, and that counts the same as a missing id.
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
  // An attribute on the wire is the tag byte, then the name and the value, each preceded by its
  // length in two bytes with the high byte first. A name of 12 bytes is thus announced as 0 and
  // 12.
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
  // The length is given because the literal contains NUL bytes. A std::string made from the bare
  // literal would stop at the first of them and hold two bytes instead of eight.
  std::string bytes("\x01\x01\x00\x00\x00\x00\x00\x01", 8);
  bytes += '\x01';
  bytes += encodedAttribute(0x47, "attributes-charset", "utf-8");
  bytes += (char)group;
  if (group == IPP_TAG_PRINTER) {
    // The name is sent twice, first under the odd tag and then under the proper name tag. The
    // listing has to pass over the first and still find the second, so the line must begin with
    // "lp" and not "odd".
    bytes += encodedAttribute(0x80, "printer-name", "odd");
    bytes += encodedAttribute(0x42, "printer-name", "lp");
    bytes += encodedAttribute(0xFB, "printer-info", "x");
    bytes += encodedAttribute(0x45, "printer-uri-supported", "ipp://s/printers/lp");
  } else {
    // The explicit length of 4 keeps the leading NUL bytes of the integer. Its last byte makes the
    // id 5, which the job line shows as "lp-5".
    bytes += encodedAttribute(0x21, "job-id", std::string("\0\0\0\x05", 4));
    bytes += encodedAttribute(0x45, "job-uri", "ipp://s/jobs/5");
    bytes += encodedAttribute(0x45, "job-printer-uri", "ipp://s/printers/lp");
    // Unlike the printer group, this one holds no second, properly tagged name, so the line has to
    // fall back to "Untitled".
    bytes += encodedAttribute(0x80, "job-name", "odd");
    bytes += encodedAttribute(0xFB, "x-odd", "y");
  }
  bytes += '\x03';
  char err[256];
  ipp_str *r = ippDecode((const unsigned char *)bytes.data(), bytes.size(), nullptr, err, sizeof(err));
  // An ASSERT macro cannot be used in a function that returns a value. The failure is recorded
  // here and null is returned, so the callers assert on the pointer before they pass it on.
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
  // Bits 2 and 8 ask for the name line and the other attributes. Since the one other attribute is
  // left out, the text ends right after the newline that separates the two parts.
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

// Returns its result through out because ASSERT_NE needs a void function. The response stays with
// the caller, so one response can be read again with another piece size.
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
  // The sink must be in place before the first bytes are fed, since it receives the groups as the
  // decoder completes them.
  ippDecoderSetGroupSink(d, guiListingSink(&out->streamed));
  ipp_decode_t status = IPP_DECODE_MORE;
  // The last piece is usually shorter, hence the min: 20 bytes in pieces of 7 are fed as 7, 7 and
  // 6. The loop also stops as soon as the decoder reports an end or an error, and the check after
  // it tells the two apart.
  for (size_t pos = 0; pos < len && status == IPP_DECODE_MORE; pos += piece)
    status = ippDecoderFeed(d, bytes + pos, std::min(piece, len - pos), nullptr);
  EXPECT_EQ(IPP_DECODE_DONE, status) << ippDecoderError(d);
  // The decoded response is taken out of the decoder and deleted on its own, before the decoder
  // itself. The encoded bytes are a plain allocation that this function frees.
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
    // The URI is added for comparison because the label texts do not show it. Together with the 64
    // texts below, each record contributes 65 strings, so a missing or extra record also changes
    // the vector.
    texts.push_back(std::string(line.uri) + " " + line.name);
    // Six label bits give the combinations 0 to 63.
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
  // Longer than a line's text buffer, so the count is also tested where the text is cut and
  // newlines that would have followed the cut no longer exist.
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
    // Set before guiListingInit, which is given the preferences. The job records are therefore
    // made once without and once with their other attributes, and the 64 label combinations are
    // tried on both sorts.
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
          // One more than the newlines, so a text ending in a newline has an empty last line that
          // counts. "lj", the state and the message hold two newlines and make three lines. The
          // buffer is reused and may hold the rest of a longer text, so just the first len bytes
          // are searched.
          int lines = 1 + (int)std::count(buf.begin(), buf.begin() + (long)len, '\n');
          EXPECT_EQ(lines, guiLineTextLines(&line, bits, guiLanguage()))
              << line.name << " bits " << bits << " odd " << (int)line.odd;
        }
    }
  }
  // These responses went to guiListingRead and not through list(), so they must be deleted here.
  ippDelete(printers);
  ippDelete(jobs);

  // Drawn, the line whose name holds a newline is two text lines high.
  pm->prefs->label_printers = PREFS_LABEL_NAME;
  PrinterFixture a = LJ, b = LJ, c = LJ;
  a.name = "a", b.name = "b\nb", c.name = "c";
  list(printersResponse({a, b, c}));
  // fl_height() measures the current font, so the list's own font has to be selected before the
  // expected heights are computed.
  fl_font(pm->infoList->textfont(), pm->infoList->textsize());
  // A line is as high as its text or its icon, whichever is greater, plus 2 pixels. With a font
  // height of 16 and an icon of 14, say, line is 18 and two is 34: the second line covers offsets
  // 18 to 51, and the checks probe 17, 51 and 53. Were the newline not counted, offset 51 would
  // already belong to the third line.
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
  // Of the printers, a and c match "Room*", b is filtered out and nameless ends the listing, which
  // gives 2 lines with ended set. "after" would match the filter too, so its absence shows the
  // effect of the end. Running out of groups, as with a and b alone, does not set ended.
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
    // One byte at a time splits each multi-byte field, 7 puts the breaks at shifting places, and
    // 32768 is more than these answers need, so they arrive in one piece. The outcome must not
    // depend on the choice.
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

namespace {

// A job group's moments and counts as a server may send them: INT_MIN
// leaves an attribute out, NO_VALUE sends it as no-value.
const int ABSENT = INT_MIN, NO_VALUE = INT_MIN + 1;

// A new job group of r: job id, its URI and its printer's.
void addJobGroup(ipp_str *r, int id)
{
  // Adds exactly the three attributes a job needs to be listed. The callers append their own to
  // the same group, so they must do so before the next job is begun.
  ippAddSeparator(r);
  char uri[64];
  snprintf(uri, sizeof(uri), "ipp://server/jobs/%d", id);
  ippAddInteger(r, IPP_TAG_JOB, IPP_TAG_INTEGER, "job-id", id);
  ippAddString(r, IPP_TAG_JOB, IPP_TAG_URI, "job-uri", nullptr, uri);
  ippAddString(r, IPP_TAG_JOB, IPP_TAG_URI, "job-printer-uri", nullptr, "ipp://server/printers/P");
}
struct TimedJob {
  // Both are seconds on the printer's own clock, so a job's age is their difference: 5000 - 4400
  // makes it 600 seconds old. A negative creation time is legal and means a moment before that
  // clock started.
  int up_time, time_at_creation;
  time_t date;  // date-time-at-creation, 0 for none
  int impressions, sheets;
};

ipp_str *timedJobsResponse(const std::vector<TimedJob> &jobs)
{
  ipp_str *r = ippNew();
  ippAddString(r, IPP_TAG_OPERATION, IPP_TAG_CHARSET, "attributes-charset", nullptr, "utf-8");
  int id = 1;
  for (const TimedJob &j : jobs) {
    addJobGroup(r, id++);
    ippAddInteger(r, IPP_TAG_JOB, IPP_TAG_ENUM, "job-state", IPP_JOB_COMPLETED);
    const struct {
      const char *name;
      int value;
    } numbers[] = {{"job-printer-up-time", j.up_time}, {"time-at-creation", j.time_at_creation},
                   {"job-impressions", j.impressions}, {"job-media-sheets", j.sheets}};
    for (const auto &n : numbers) {
      // The two sentinels sit at the bottom of the int range so that ordinary negative values,
      // such as -86400 or -4, can still be sent as they are.
      if (n.value == NO_VALUE)
        ippAddOutOfBand(r, IPP_TAG_JOB, IPP_TAG_NOVALUE, n.name);
      else if (n.value != ABSENT)
        ippAddInteger(r, IPP_TAG_JOB, IPP_TAG_INTEGER, n.name, n.value);
    }
    if (j.date) {
      unsigned char date[11];
      ippTimeToDate(j.date, date);
      ippAddDate(r, IPP_TAG_JOB, "date-time-at-creation", date);
    }
  }
  return r;
}

}  // namespace

// A job line's state line tells what the job prints and when it came: the
// printer's up-time clock first (whatever the server's calendar says), the
// date when that clock is missing or makes no sense, the pages (one copy)
// before the sheets, and nothing for what the answer does not say.
TEST_F(Listings, JobLinesTellWhenAndHowMuch)
{
  // The date given to the jobs is three days old while their clock values point to other moments,
  // so the expected time reveals which source was used. In the second row the clock gives 5000 +
  // 86400 = 91400 seconds ago. In the sixth, 6000 is later than the up-time of 5000, so the date
  // is used.
  const time_t now = time(nullptr), long_ago = now - 3 * 86400;
  const struct {
    TimedJob job;
    time_t created;   // 0: unknown
    const char *counts;
  } rows[] = {
    {{5000, 4400, 0, 6, 3}, now - 600, ", 6 pages"},
    {{5000, -86400, 0, 1, ABSENT}, now - 5000 - 86400, ", 1 page"},   // before the server started
    {{5000, 4400, long_ago, ABSENT, 12}, now - 600, ", 12 sheets"},   // the clock wins over the date
    {{ABSENT, 4400, long_ago, ABSENT, 1}, long_ago, ", 1 sheet"},
    {{5000, NO_VALUE, long_ago, 0, ABSENT}, long_ago, ", 0 pages"},
    {{5000, 6000, long_ago, ABSENT, ABSENT}, long_ago, ""},            // created "after now"
    {{NO_VALUE, NO_VALUE, 0, NO_VALUE, NO_VALUE}, 0, ""},
    {{ABSENT, ABSENT, 0, -4, -1}, 0, ""},
  };
  pm->prefs->label_jobs = PREFS_LABEL_STATE;
  std::vector<TimedJob> jobs;
  for (const auto &r : rows)
    jobs.push_back(r.job);
  list(timedJobsResponse(jobs), IPP_GET_JOBS);
  // The loop below indexes rows by list position, so the listing must have kept one line for each
  // row.
  ASSERT_EQ((int)(sizeof(rows) / sizeof(rows[0])), pm->infoList->size());
  for (int i = 0; i < pm->infoList->size(); i++) {
    SCOPED_TRACE(i);
    const gui_line_t *l = pm->line(i + 1);
    // The answer came a moment ago: a second of slack.
    EXPECT_NEAR((double)rows[i].created, (double)l->created, rows[i].created ? 1.0 : 0.0);
    std::string expect = std::string("Completed") + rows[i].counts;
    // The expected text uses the record's own moment and not the table's. The two may differ by a
    // second, which would change the printed time. An unknown moment has no such slack and must be
    // exactly 0.
    if (l->created)
      expect += ", submitted " + cTime(l->created);
    EXPECT_EQ(expect, line(i + 1));
  }
}

// The moment a job line shows is written the way the user's locale writes
// it, the date only for a day other than today.
TEST_F(Listings, JobTimesInTheLocalesWay)
{
  ScopedEnv tz("TZ", "UTC");
  // The C library takes up a changed TZ when tzset runs, so each change of the variable here is
  // followed by a call.
  tzset();
  const time_t when = 1768226733;       // 2026-01-12 14:05:33 UTC
  // One hour later is 15:05:33 on the same UTC day, so the time alone is shown. A full day later
  // the date has to appear.
  const time_t same_day = when + 3600, next_day = when + 86400;
  const struct {
    const char *lang;
    time_t now;
    const char *text;
  } rows[] = {
    {"C", same_day, "14:05:33"},
    {"C", next_day, "01/12/26 14:05:33"},
    {"de_DE.UTF-8", same_day, "14:05:33"},
    {"de_DE.UTF-8", next_day, "12.01.2026 14:05:33"},
    {"fr_FR.UTF-8", next_day, "12/01/2026 14:05:33"},
    {"C", 0, ""},
  };
  for (const auto &r : rows) {
    ScopedEnv lang("LANG", r.lang);
    char text[64];
    // A row whose now is 0 passes 0 as the job's moment as well, which is how an unknown time is
    // given.
    guiJobTimeText(r.now ? when : 0, r.now, text, sizeof(text));
    EXPECT_STREQ(r.text, text) << r.lang << " " << r.now;
  }
  // Done by hand before the test ends, since a change made later by the destructor of tz would
  // come after the last tzset and leave the C library on UTC.
  tz.set("TZ", nullptr);
  tzset();
}

// The path is delivered without its query in each row, whatever the result. The value must match
// as a whole, so "completedx" gives null, and so does "not-completed", which names the jobs shown
// by default. Other parameters before it, like limit=5, do not hide it.
TEST_F(Listings, WhichJobsOfALocation)
{
  const struct {
    const char *resource, *which, *path;
  } rows[] = {
    {"/jobs/", nullptr, "/jobs/"},
    {"/jobs/?which-jobs=completed", "completed", "/jobs/"},
    {"/printers/Photo?which-jobs=completed", "completed", "/printers/Photo"},
    {"/printers/Photo?which-jobs=all", "all", "/printers/Photo"},
    {"/jobs/?which-jobs=not-completed", nullptr, "/jobs/"},
    {"/jobs/?limit=5&which-jobs=completed", "completed", "/jobs/"},
    {"/jobs?which-jobs=completed/", "completed", "/jobs"},   // a one-segment path gets its "/" at the end
    {"/jobs/?which-jobs=completedx", nullptr, "/jobs/"},
    {"/jobs/?which-jobs=", nullptr, "/jobs/"},
  };
  for (const auto &r : rows) {
    char path[1024];
    const char *which = guiLocationWhichJobs(r.resource, path, sizeof(path));
    // EXPECT_STREQ treats null as equal to null alone, so this also distinguishes "no choice" from
    // an empty string.
    EXPECT_STREQ(r.which, which) << r.resource;
    EXPECT_STREQ(r.path, path) << r.resource;
  }
}

namespace {

struct SortJob {
  const char *name, *user;
  int state, created_ago;  // created_ago -1: unknown
};

ipp_str *sortJobsResponse(const std::vector<SortJob> &jobs)
{
  ipp_str *r = ippNew();
  ippAddString(r, IPP_TAG_OPERATION, IPP_TAG_CHARSET, "attributes-charset", nullptr, "utf-8");
  int id = 1;
  for (const SortJob &j : jobs) {
    addJobGroup(r, id++);
    ippAddString(r, IPP_TAG_JOB, IPP_TAG_NAME, "job-name", nullptr, j.name);
    ippAddString(r, IPP_TAG_JOB, IPP_TAG_NAME, "job-originating-user-name", nullptr, j.user);
    ippAddInteger(r, IPP_TAG_JOB, IPP_TAG_ENUM, "job-state", j.state);
    // The clock is fixed at 100000 so that ages turn into simple creation times: 600 seconds ago
    // becomes 99400. With created_ago at -1 the creation time is left out, and the job's moment
    // stays unknown.
    ippAddInteger(r, IPP_TAG_JOB, IPP_TAG_INTEGER, "job-printer-up-time", 100000);
    if (j.created_ago >= 0)
      ippAddInteger(r, IPP_TAG_JOB, IPP_TAG_INTEGER, "time-at-creation", 100000 - j.created_ago);
  }
  return r;
}

}  // namespace

// Each sort key orders the records (names any case, "É" beside "e"),
// lines the key leaves equal keep the server's order, and the search and
// the key work together.
TEST_F(Listings, SortKeysOrderTheRecords)
{
  pm->prefs->interval = 0;
  list(sortJobsResponse({{"report.ps", "carol", 5, 600},
                         {"Budget.pdf", "alice", 3, -1},
                         {"étage.txt", "Bob", 4, 60},
                         {"memo.txt", "alice", 3, 3600},
                         {"zebra.png", "bob", 9, 60}}),
       IPP_GET_JOBS);
  // The ids number the jobs in the server's order, so equal keys must show ascending ids. By time,
  // job 4 (3600 seconds old) comes before job 1 (600), jobs 3 and 5 tie at 60 and keep their
  // order, and job 2 with no time goes last.
  const struct {
    int key;
    std::vector<int> ids;
  } rows[] = {
    {GUI_SORT_SERVER, {1, 2, 3, 4, 5}},
    {GUI_SORT_NAME, {2, 4, 1, 5, 3}},    // the C locale orders bytes: "é" after "z"
    {GUI_SORT_STATE, {2, 4, 3, 1, 5}},
    {GUI_SORT_TIME, {4, 1, 3, 5, 2}},    // oldest first, the unknown last
    {GUI_SORT_OWNER, {2, 4, 3, 5, 1}},   // "Bob" and "bob" are one owner
    {99, {1, 2, 3, 4, 5}},               // a key from a broken file: the server's order
  };
  for (const auto &r : rows) {
    pm->sort_lines(r.key);
    std::vector<int> ids;
    for (int i = 1; i <= pm->infoList->size(); i++)
      ids.push_back(pm->line(i)->job_id);
    EXPECT_EQ(r.ids, ids) << "key " << r.key;
    // A key outside the known range is stored as 0, the server's order, and is not kept in the
    // preferences. The loop after it checks that the menu marks the stored key and no other.
    EXPECT_EQ(r.key < GUI_SORT_COUNT ? r.key : 0, pm->prefs->sort_by);
    for (int k = 0; k < GUI_SORT_COUNT; k++)
      EXPECT_EQ(k == pm->prefs->sort_by, PrinterManager::sortItems[k].value() != 0) << "radio " << k;
  }
  {
    // A French or German user finds "étage" among the e.
    ScopedEnv lang("LANG", "fr_FR.UTF-8");
    // Goes back to the server's order first, so that the name sort starts from there under the new
    // locale and not from an order made under the old one.
    pm->sort_lines(GUI_SORT_SERVER);
    pm->sort_lines(GUI_SORT_NAME);
    std::vector<int> ids;
    for (int i = 1; i <= pm->infoList->size(); i++)
      ids.push_back(pm->line(i)->job_id);
    EXPECT_EQ((std::vector<int>{2, 3, 4, 1, 5}), ids);
  }
  // Searching inside a sorted list must keep the order: alice's jobs 2 and 4 stay in sequence, and
  // clearing the search brings the other three back.
  pm->sort_lines(GUI_SORT_OWNER);
  pm->searchInput->value("ALICE");
  pm->search_changed();
  ASSERT_EQ(2, pm->infoList->size());
  EXPECT_EQ(2, pm->line(1)->job_id);
  EXPECT_EQ(4, pm->line(2)->job_id);
  pm->clear_search();
  EXPECT_EQ(5, pm->infoList->size());

  // Printers by name and state; their time and owner keep the server's order.
  list(printersResponse({{"b", "ipp://s/printers/b", nullptr, nullptr, nullptr, nullptr, 5, 1},
                         {"C", "ipp://s/printers/C", nullptr, nullptr, nullptr, nullptr, 3, 1},
                         {"a", "ipp://s/printers/a", nullptr, nullptr, nullptr, nullptr, 4, 1}}));
  // By name, "abC" shows that case is ignored, since plain byte order would put "C" first. By
  // state the order is idle (3), processing (4), stopped (5).
  const struct {
    int key;
    const char *names;
  } printers[] = {{GUI_SORT_NAME, "abC"}, {GUI_SORT_STATE, "Cab"}, {GUI_SORT_TIME, "bCa"},
                  {GUI_SORT_OWNER, "bCa"}};
  for (const auto &r : printers) {
    pm->sort_lines(r.key);
    std::string names;
    for (int i = 1; i <= pm->infoList->size(); i++)
      names += pm->line(i)->name;
    EXPECT_EQ(r.names, names) << "key " << r.key;
  }
  // The sort menu items belong to the class and not to pm, so their radio marks are put back to
  // the server's order before this manager goes away.
  pm->sort_lines(GUI_SORT_SERVER);
}

TEST_F(Listings, FoldingForTheSearch)
{
  // The rows with signs guard against folding by a fixed offset: adding 0x20 to "×" (U+00D7) would
  // give "÷" (U+00F7). The literals with \x are split because "B" is itself a hex digit and would
  // be read as part of the escape before it.
  const struct {
    const char *text, *folded;
  } rows[] = {
    {"LaserJet 4000", "laserjet 4000"},
    {"BÜRO ÄRZTE ÖL", "büro ärzte öl"},
    {"ÉTAGE À CÔTÉ, ŒUVRE, ÇA, ÿ Ÿ", "étage à côté, œuvre, ça, ÿ ÿ"},
    {"STRAẞE", "straße"},
    {"ŁÓDŹ ŽĎÁR", "łódź žďár"},
    {"ΑΘΗΝΑ МОСКВА ЁЖ", "αθηνα москва ёж"},
    {"×÷", "×÷"},                       // signs, no letters
    {"a\xff" "B\xc3", "a\xff" "b\xc3"},   // bytes that are no UTF-8 stay
    {"\xc0\xaf" "X", "\xc0\xaf" "x"},    // nor an overlong form
    {"", ""},
  };
  for (const auto &r : rows)
    EXPECT_EQ(r.folded, guiFoldText(r.text)) << r.text;
}

// The search narrows the lines to those holding its text in any of the
// texts of their kind, deselects the lines it hides (no action reaches a
// line the user cannot see), and the status line says how many are shown.
TEST_F(Listings, SearchNarrowsTheLinesAndSaysHowMany)
{
  PrinterFixture a = LJ, b = LJ, c = LJ;
  a.name = "Büro", a.location = "Erdgeschoss", a.info = "Farblaser", a.make = "HP Color LaserJet";
  b.name = "Atelier", b.location = "2e étage", b.info = "Traceur", b.make = "DesignJet";
  c.name = "Kitchen", c.location = "Ground floor", c.info = "Ordinary", c.make = "Generic";
  list(printersResponse({a, b, c}));
  const struct {
    const char *search;
    const char *names;
    const char *status;
  } rows[] = {
    {"", "BüroAtelierKitchen", "3 printer(s) found."},
    {"BÜRO", "Büro", "1 of 3 printer(s) shown."},
    {"ÉTAGE", "Atelier", "1 of 3 printer(s) shown."},      // a location
    {"traceur", "Atelier", "1 of 3 printer(s) shown."},    // a description
    {"jet", "BüroAtelier", "2 of 3 printer(s) shown."},    // models
    {"floor", "Kitchen", "1 of 3 printer(s) shown."},
    {"nowhere", "", "0 of 3 printer(s) shown."},
    {"kitchenord", "", "0 of 3 printer(s) shown."},        // texts do not run into each other
  };
  for (const auto &r : rows) {
    // Selects the first line the previous row left visible, so the next search may have a selected
    // line to hide. Going from "BÜRO" to "ÉTAGE", the selected Büro disappears and must lose its
    // selection.
    pm->infoList->select(1);
    pm->searchInput->value(r.search);
    pm->search_changed();
    std::string names;
    for (int i = 1; i <= pm->infoList->size(); i++)
      names += pm->line(i)->name;
    EXPECT_EQ(r.names, names) << r.search;
    EXPECT_STREQ(r.status, pm->statusBar->label()) << r.search;
    int selected = 0;
    // The listing's lines hold the hidden records as well, whereas the list widget counts and
    // numbers the shown ones. The stored num_selected must agree with the flags over all records,
    // since both have to be updated when a line is hidden.
    for (const gui_line_t &l : pm->infoList->listing()->lines)
      selected += l.selected;
    EXPECT_EQ(selected, pm->infoList->listing()->num_selected);
    for (const gui_line_t &l : pm->infoList->listing()->lines)
      if (l.selected) {
        EXPECT_NE(std::string::npos, names.find(l.name)) << "a hidden line stays selected: " << l.name;
      }
  }

  // Jobs: their names, owners, destinations and numbers.
  pm->searchInput->value("");
  list(jobsResponse({{7, "ipp://s/printers/LaserJet", "report.ps", "alice", "text/plain", 3, 1},
                     {8, "ipp://s/classes/Office", "photo.png", "Bob", "image/png", 3, 1},
                     {17, "ipp://s/printers/Plotter", "plan.plt", "carol", nullptr, 3, 1}}),
       IPP_GET_JOBS);
  // "17" matches the job number and must not bring up job 7, "office" matches a destination, and
  // "p" occurs in a text of each of the three jobs.
  const struct {
    const char *search;
    std::vector<int> ids;
  } jobs[] = {{"REPORT", {7}}, {"bob", {8}}, {"office", {8}}, {"17", {17}}, {"p", {7, 8, 17}}};
  for (const auto &r : jobs) {
    pm->searchInput->value(r.search);
    pm->search_changed();
    std::vector<int> ids;
    for (int i = 1; i <= pm->infoList->size(); i++)
      ids.push_back(pm->line(i)->job_id);
    EXPECT_EQ(r.ids, ids) << r.search;
  }
  pm->clear_search();
  EXPECT_STREQ("3 job(s) found.", pm->statusBar->label());
}

// The filters of Settings say in the status line how many lines they
// hide, alone and under a search.
TEST_F(Listings, StatusLineTellsWhatTheSettingsFilterHides)
{
  // The Settings filter is applied before the search, and its count is kept apart: b is hidden,
  // which leaves 2 found. The search for "room 2" then shows 1 of those 2, not of 3.
  PrinterFixture a = LJ, b = LJ, c = LJ;
  a.name = "a", a.location = "Room 1";
  b.name = "b", b.location = "Lab";
  c.name = "c", c.location = "Room 2";
  strcpy(pm->prefs->location, "Room*");
  list(printersResponse({a, b, c}));
  EXPECT_STREQ("2 printer(s) found, 1 hidden by the Settings filter.", pm->statusBar->label());
  pm->searchInput->value("room 2");
  pm->search_changed();
  EXPECT_STREQ("1 of 2 printer(s) shown, 1 more hidden by the Settings filter.", pm->statusBar->label());
  pm->searchInput->value("");
  list(printersResponse({a, b, c}), VORN_GET_CLASSES);
  EXPECT_STREQ("2 class(es) found, 1 hidden by the Settings filter.", pm->statusBar->label());
  strcpy(pm->prefs->location, "");
  list(printersResponse({a, b, c}));
  EXPECT_STREQ("3 printer(s) found.", pm->statusBar->label());
}

// The default destination's line says so in words and carries a mark over
// its icon; the mark and the word move with guiListingMarkDefault.
TEST_F(Listings, TheDefaultCarriesAWordAndAMark)
{
  PrinterFixture a = LJ, b = LJ;
  a.name = "a", b.name = "B";
  // The window is shown and placed because this test also looks at rendered pixels, not just at
  // the texts.
  pm->show();
  pm->window->position(0, 0);
  list(printersResponse({a, b}));
  gui_listing_t *listing = pm->infoList->listing();
  EXPECT_EQ(1, guiListingMarkDefault(listing, "b")) << "any letter case";
  EXPECT_EQ(0, pm->line(1)->is_default);
  EXPECT_EQ(1, pm->line(2)->is_default);
  // The word goes at the end of the state line, ahead of the message. That keeps the number of
  // text lines, and with it the line's height, unchanged.
  EXPECT_EQ("B\nHP LaserJet\nIdle, Accepting Jobs (default printer)\n\"Paper jam\"", line(2));
  EXPECT_EQ("a\nHP LaserJet\nIdle, Accepting Jobs\n\"Paper jam\"", line(1));

  // Drawn: the mark's green disc over the lower right corner of the icon
  // of the default line only (the idle icon's own green light is far
  // smaller).
  auto greens = [&](int n) {
    std::vector<unsigned char> pixels = renderWindow(pm->window);
    int W = pm->window->w(), size = pm->infoList->iconsize(), count = 0;
    // Finds the icon of line n from the list's position, its box border and the line height. The
    // height is taken as icon size plus 2, which holds because the icon is taller than the text
    // with these labels.
    int x0 = pm->infoList->x() + Fl::box_dx(pm->infoList->box()) + 1;
    int y0 = pm->infoList->y() + Fl::box_dy(pm->infoList->box()) + (n - 1) * (size + 2);
    // Starts at half the size in both directions, so just the lower right quarter of the icon,
    // where the mark lies, is counted.
    for (int y = y0 + size / 2; y < y0 + size; y++)
      for (int x = x0 + size / 2; x < x0 + size; x++) {
        // The rendered picture has three bytes per pixel, row after row, so the pixel at x, y
        // starts at byte 3 * (y * W + x).
        const unsigned char *p = &pixels[3 * ((size_t)y * W + x)];
        count += p[1] > 100 && p[0] < 80 && p[2] < 90;
      }
    return count;
  };
  saveScreenshot(pm->window, testBinaryDir() + "/test-output/listings/default-mark.png");
  // The unmarked line supplies the base count, because the idle icon has green pixels of its own.
  // The marked line must exceed it by more than 200.
  int light = greens(1);
  EXPECT_GT(greens(2), light + 200);

  guiListingMarkDefault(listing, "a");
  pm->infoList->redraw();
  EXPECT_GT(greens(1), light + 200);
  // Both lines have the same icon, so once the mark has moved, the second must fall back to
  // exactly the count the first had without it. A leftover of the mark would show here.
  EXPECT_EQ(light, greens(2));

  // Labels without a state: the word follows the last part; a class says
  // it is one.
  pm->prefs->label_printers = PREFS_LABEL_ICON | PREFS_LABEL_NAME;
  list(printersResponse({a, b}), VORN_GET_CLASSES);
  guiListingMarkDefault(pm->infoList->listing(), "a");
  EXPECT_EQ("a (default class)", line(1));
  EXPECT_EQ(0, guiListingMarkDefault(pm->infoList->listing(), ""));
  EXPECT_EQ("a", line(1));
}

// Which job actions each state allows, and the menu follows the selected
// lines' states.
TEST_F(Listings, JobActionsFollowTheStates)
{
  // The table pairs each state with the action that makes sense for it: a pending job can be held,
  // a held one released, a finished one restarted. Jobs being processed or stopped allow none of
  // these, and neither does a state outside the known ones.
  const struct {
    int state;
    int allowed;
  } rows[] = {{IPP_JOB_PENDING, GUI_JOB_HOLD},    {IPP_JOB_HELD, GUI_JOB_RELEASE},
              {IPP_JOB_PROCESSING, 0},            {IPP_JOB_STOPPED, 0},
              {IPP_JOB_CANCELLED, GUI_JOB_RESTART}, {IPP_JOB_ABORTED, GUI_JOB_RESTART},
              {IPP_JOB_COMPLETED, GUI_JOB_RESTART}, {12, 0}};
  for (const auto &r : rows) {
    list(jobsResponse({{1, "ipp://s/printers/P", "x", "u", "text/plain", r.state, 1}}), IPP_GET_JOBS);
    pm->infoList->select(1);
    // The callback is called directly so that the menu items are brought in line with the new
    // selection before they are checked.
    pm->infoListCB();
    EXPECT_EQ(r.allowed, guiListingJobActions(pm->infoList->listing())) << r.state;
    EXPECT_EQ((r.allowed & GUI_JOB_HOLD) != 0, PrinterManager::holdItem->active() != 0) << r.state;
    EXPECT_EQ((r.allowed & GUI_JOB_RELEASE) != 0, PrinterManager::releaseItem->active() != 0) << r.state;
    EXPECT_EQ((r.allowed & GUI_JOB_RESTART) != 0, PrinterManager::againItem->active() != 0) << r.state;
    // Deleting does not depend on the state, so the item is expected to be active in each row,
    // even for completed jobs.
    EXPECT_TRUE(PrinterManager::deleteItem->active());
  }
  // Several selected: each action that one of them allows.
  list(jobsResponse({{1, "ipp://s/printers/P", "x", "u", nullptr, IPP_JOB_PENDING, 1},
                     {2, "ipp://s/printers/P", "y", "u", nullptr, IPP_JOB_COMPLETED, 1}}),
       IPP_GET_JOBS);
  pm->infoList->select(1);
  // Adds to the selection and does not replace it. The allowed actions are then the union over
  // both jobs: hold from the pending one and restart from the completed one, with release offered
  // by neither.
  pm->infoList->select(2);
  pm->infoListCB();
  EXPECT_EQ(GUI_JOB_HOLD | GUI_JOB_RESTART, guiListingJobActions(pm->infoList->listing()));
  EXPECT_FALSE(PrinterManager::releaseItem->active());
  // Printers have none.
  list(printersResponse({LJ}));
  // A selected printer must not keep the job items active that the selection before it had
  // switched on.
  pm->infoList->select(1);
  pm->infoListCB();
  EXPECT_EQ(0, guiListingJobActions(pm->infoList->listing()));
  EXPECT_FALSE(PrinterManager::holdItem->active());
}
