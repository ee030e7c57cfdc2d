// The details window and the About box: what an answer means (state
// reasons in sentences, supply levels, the rows of a printer and of a
// class), the window with real widgets against the reference server (its
// request, its rows and bars, a refresh after the server changed, the
// main window's menu item and poll, an answer that comes after the window
// closed), and the About box's version, licence and manuals.  Pictures of
// the windows go to build/test-output/details/.
#include <gtest/gtest.h>

#include <FL/Fl_Help_View.H>
#include <string.h>

#include <algorithm>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "AboutDialog.h"
#include "HelpDialog.h"
#include "PrinterDetails.h"
#include "PrinterManager.h"
#include "guitest.h"
#include "testenv.h"

using nlohmann::json;

namespace {

std::string outDir()
{
  return testBinaryDir() + "/test-output/details/";
}

// ---------------------------------------------------------- decisions

TEST(DetailsReasons, EachKeywordBecomesASentenceOfItsSeverity)
{
  static const struct {
    const char *keyword;
    int severity;
    const char *sentence;
  } rows[] = {
    {"media-empty-error", IPP_SEVERITY_ERROR, "The paper has run out."},
    {"media-jam-error", IPP_SEVERITY_ERROR, "The paper is jammed."},
    {"toner-low-warning", IPP_SEVERITY_WARNING, "The toner is running low."},
    {"toner-empty-error", IPP_SEVERITY_ERROR, "The toner has run out."},
    {"marker-supply-low-report", IPP_SEVERITY_REPORT, "A supply is running low."},
    {"marker-supply-empty-error", IPP_SEVERITY_ERROR, "A supply has run out."},
    {"cover-open-warning", IPP_SEVERITY_WARNING, "A cover of the printer is open."},
    {"door-open", IPP_SEVERITY_ERROR, "A door of the printer is open."},   // no suffix: an error
    {"paused", IPP_SEVERITY_ERROR, "The printer is paused."},
    {"offline-report", IPP_SEVERITY_REPORT, "The printer is offline."},
    {"connecting-to-device-report", IPP_SEVERITY_REPORT, "The server is connecting to the printer."},
    {"other-warning", IPP_SEVERITY_WARNING, "The printer reports a condition of another kind."},
    // Keywords the table does not know are shown in words.
    {"bin-jam-warning", IPP_SEVERITY_WARNING, "Bin jam"},
    {"com.example-tray_2-stuck-error", IPP_SEVERITY_ERROR, "Com.example tray 2 stuck"},
    {"none", IPP_SEVERITY_NONE, "None"},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.keyword);
    details_reason_t reason = guiReasonSentence(r.keyword);
    EXPECT_EQ(r.severity, reason.severity);
    EXPECT_EQ(r.sentence, reason.sentence);
    EXPECT_EQ(r.keyword, reason.keyword);
  }
}

TEST(DetailsReasons, TheGravestComeFirstAndNoneIsLeftOut)
{
  printer_details_t d = printer_details_t();
  d.reasons = {"none", "paused-report", "toner-low-warning", "media-empty-error", "cover-open-warning",
               "door-open-error"};
  std::vector<std::string> order;
  for (const details_reason_t &r : guiDetailsReasons(d))
    order.push_back(r.keyword);
  EXPECT_EQ((std::vector<std::string>{"media-empty-error", "door-open-error", "toner-low-warning",
                                      "cover-open-warning", "paused-report"}),
            order);
  d.reasons.assign(100, "media-jam-error");
  EXPECT_EQ((size_t)GUI_DETAILS_MAX_REASONS, guiDetailsReasons(d).size());
}

TEST(DetailsSupplies, ColoursOfMarkerColors)
{
  static const struct {
    const char *value;
    std::vector<unsigned> colors;
  } rows[] = {
    {"#000000", {0x000000}},
    {"#00FFFF#ff00ff#FFFF00", {0x00FFFF, 0xFF00FF, 0xFFFF00}},
    {"none", {}},
    {"", {}},
    {"#12345", {}},          // too short
    {"#1234567", {}},        // a digit too many
    {"#GGGGGG", {}},
    {"00FFFF", {}},
    {"#00FFFF ", {}},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.value);
    EXPECT_EQ(r.colors, guiMarkerColors(r.value));
  }
  EXPECT_TRUE(guiMarkerColors(nullptr).empty());
  std::string many;
  for (int i = 0; i < 17; i++)
    many += "#FF0000";
  EXPECT_TRUE(guiMarkerColors(many.c_str()).empty()) << "a bound on the stripes";
}

// Every kind of level, drawn for what RFC 3805 and PWG 5100.13 say it
// means: never a level that is not a percent as 0.
TEST(DetailsSupplies, LevelsAreDrawnForWhatTheyMean)
{
  static const struct {
    const char *type;
    int level, low, high;
    int kind, percent, mark, tick;
    const char *text;
  } rows[] = {
    {"toner-cartridge", 64, 10, 100, GUI_SUPPLY_PERCENT, 64, GUI_SUPPLY_OK, 10, "64%"},
    {"toner-cartridge", 10, 10, 100, GUI_SUPPLY_PERCENT, 10, GUI_SUPPLY_LOW, 10, "10% (low)"},
    {"toner-cartridge", 11, 10, 100, GUI_SUPPLY_PERCENT, 11, GUI_SUPPLY_OK, 10, "11%"},
    {"ink-cartridge", 0, 15, 100, GUI_SUPPLY_PERCENT, 0, GUI_SUPPLY_EMPTY, 15, "Empty"},
    {"ink", 100, 0, 100, GUI_SUPPLY_PERCENT, 100, GUI_SUPPLY_OK, -1, "100%"},
    {"ink", 5, -1, -1, GUI_SUPPLY_PERCENT, 5, GUI_SUPPLY_OK, -1, "5%"},   // no low level sent
    {"toner", -1, 10, 100, GUI_SUPPLY_UNRESTRICTED, 0, GUI_SUPPLY_OK, -1, "Unrestricted"},
    {"toner", -2, 10, 100, GUI_SUPPLY_UNKNOWN, 0, GUI_SUPPLY_OK, -1, "Unknown"},
    {"ink-cartridge", -3, 15, 100, GUI_SUPPLY_SOME, 0, GUI_SUPPLY_OK, -1, "Some remaining"},
    // Out of range from a server: unknown, never a bar of -7 or 150 percent.
    {"toner", -7, 10, 100, GUI_SUPPLY_UNKNOWN, 0, GUI_SUPPLY_OK, -1, "Unknown"},
    {"toner", 150, 10, 100, GUI_SUPPLY_UNKNOWN, 0, GUI_SUPPLY_OK, -1, "Unknown"},
    // A waste receptacle fills up: its high level is the alarm.
    {"waste-toner", 40, 0, 90, GUI_SUPPLY_PERCENT, 40, GUI_SUPPLY_OK, 90, "40%"},
    {"waste-toner", 90, 0, 90, GUI_SUPPLY_PERCENT, 90, GUI_SUPPLY_ALMOST_FULL, 90, "90% (almost full)"},
    {"waste-ink", 100, 0, 90, GUI_SUPPLY_PERCENT, 100, GUI_SUPPLY_FULL, 90, "Full"},
    {"waste-toner", 0, 0, 90, GUI_SUPPLY_PERCENT, 0, GUI_SUPPLY_OK, 90, "0%"},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(std::string(r.type) + " " + std::to_string(r.level));
    details_supply_t s = {"Supply", r.type, "#00FFFF", r.level, r.low, r.high};
    supply_look_t look = guiSupplyLook(s);
    EXPECT_EQ(r.kind, look.kind);
    EXPECT_EQ(r.percent, look.percent);
    EXPECT_EQ(r.mark, look.mark);
    EXPECT_EQ(r.tick, look.tick);
    EXPECT_EQ(r.text, look.text);
    EXPECT_EQ(std::vector<unsigned>{0x00FFFF}, look.colors);
    EXPECT_NE(std::string::npos, look.tip.find(r.type)) << look.tip;
  }
}

TEST(DetailsRows, APrinterShowsItsDeviceAndDriverAClassItsMembers)
{
  printer_details_t d = printer_details_t();
  d.info = "Photo printer";
  d.location = "Marketing";
  d.make_model = "EPSON Stylus Photo 890";
  d.driver = "gimp/stylus-photo-890.ppd";
  d.device_uri = "parallel:/dev/lp0";
  d.state = IPP_PRINTER_STOPPED;
  d.message = "Out of paper";
  d.accepting = 1;
  d.shared = 0;
  auto texts = [](const std::vector<details_row_t> &rows) {
    std::vector<std::string> t;
    for (const details_row_t &r : rows)
      t.push_back(std::string(r.caption) + r.value);
    return t;
  };
  EXPECT_EQ((std::vector<std::string>{"Description: Photo printer", "Location: Marketing",
                                      "Make and Model: EPSON Stylus Photo 890",
                                      "Driver: gimp/stylus-photo-890.ppd", "Device URI: parallel:/dev/lp0",
                                      "State: Stopped", "Message: Out of paper", "New Jobs: Accepted",
                                      "Shared: No"}),
            texts(guiDetailsRows(d)));

  printer_details_t c = printer_details_t();
  c.is_class = 1;
  c.state = IPP_PRINTER_PROCESSING;
  c.accepting = 0;
  c.shared = -1;
  c.members = {"LaserJet", "ColorJet"};
  EXPECT_EQ((std::vector<std::string>{"Description: ", "Location: ", "Make and Model: ",
                                      "Members: LaserJet, ColorJet", "State: Processing",
                                      "New Jobs: Rejected", "Shared: Unknown"}),
            texts(guiDetailsRows(c)));
  c.members.clear();
  c.state = 42;
  std::vector<std::string> t = texts(guiDetailsRows(c));
  EXPECT_EQ("Members: None", t[3]);
  EXPECT_EQ("State: Unknown", t[4]);
}

// An answer is read attribute by attribute in its proper syntax: a value
// of another syntax is left out, uneven marker lists leave the missing
// values unknown, texts lose their control characters and are bounded.
TEST(DetailsReading, EachAttributeIsTakenInItsSyntaxAndBounded)
{
  ipp_str *r = ippNew();
  r->status_code = IPP_OK;
  ippAddString(r, IPP_TAG_OPERATION, IPP_TAG_CHARSET, "attributes-charset", nullptr, "utf-8");
  ippAddString(r, IPP_TAG_PRINTER, IPP_TAG_NAME, "printer-name", nullptr, "Photo");
  ippAddString(r, IPP_TAG_PRINTER, IPP_TAG_TEXT, "printer-location", nullptr, "Room\n12\t3");
  std::string longInfo = std::string(GUI_DETAILS_MAX_TEXT - 1, 'x') + "\xc3\xa9" + "tail";
  ippAddString(r, IPP_TAG_PRINTER, IPP_TAG_TEXT, "printer-info", nullptr, longInfo.c_str());
  ippAddString(r, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "ppd-name", nullptr, "wrong/syntax.ppd");
  ippAddInteger(r, IPP_TAG_PRINTER, IPP_TAG_INTEGER, "printer-is-shared", 1);   // not a boolean
  const char *reasons[] = {"media-empty-error", "paused"};
  ippAddStrings(r, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "printer-state-reasons", 2, nullptr, reasons);
  ippAddInteger(r, IPP_TAG_PRINTER, IPP_TAG_ENUM, "printer-state", 5);
  const char *names[] = {"Black", "Cyan", "Magenta"};
  ippAddStrings(r, IPP_TAG_PRINTER, IPP_TAG_NAME, "marker-names", 3, nullptr, names);
  const int levels[] = {30, -3};
  ippAddIntegers(r, IPP_TAG_PRINTER, IPP_TAG_INTEGER, "marker-levels", 2, levels);
  const char *colors[] = {"#000000"};
  ippAddStrings(r, IPP_TAG_PRINTER, IPP_TAG_NAME, "marker-colors", 1, nullptr, colors);
  ippAddInteger(r, IPP_TAG_PRINTER, IPP_TAG_ENUM, "marker-low-levels", 10);   // not integers
  printer_details_t d;
  ASSERT_EQ(1, guiReadDetails(r, 0, &d));
  EXPECT_EQ("Photo", d.name);
  EXPECT_EQ("Room 12 3", d.location);
  EXPECT_EQ(std::string(GUI_DETAILS_MAX_TEXT - 1, 'x'), d.info) << "cut before the two-byte letter";
  EXPECT_EQ("", d.driver);
  EXPECT_EQ(-1, d.shared);
  EXPECT_EQ(IPP_PRINTER_STOPPED, d.state);
  EXPECT_EQ((std::vector<std::string>{"media-empty-error", "paused"}), d.reasons);
  ASSERT_EQ(3u, d.supplies.size());
  EXPECT_EQ(30, d.supplies[0].level);
  EXPECT_EQ("#000000", d.supplies[0].colors);
  EXPECT_EQ(-3, d.supplies[1].level);
  EXPECT_EQ("", d.supplies[1].colors);
  EXPECT_EQ((int)IPP_MARKER_LEVEL_UNKNOWN, d.supplies[2].level) << "Magenta got no level";
  EXPECT_EQ(-1, d.supplies[0].low);
  ippDelete(r);

  // Too many supplies are bounded; an answer without a printer is none.
  r = ippNew();
  std::vector<int> many(GUI_DETAILS_MAX_SUPPLIES + 10, 50);
  ippAddString(r, IPP_TAG_PRINTER, IPP_TAG_NAME, "printer-name", nullptr, "Big");
  ippAddIntegers(r, IPP_TAG_PRINTER, IPP_TAG_INTEGER, "marker-levels", (int)many.size(), many.data());
  ASSERT_EQ(1, guiReadDetails(r, 0, &d));
  EXPECT_EQ((size_t)GUI_DETAILS_MAX_SUPPLIES, d.supplies.size());
  ippDelete(r);
  r = ippNew();
  ippAddString(r, IPP_TAG_OPERATION, IPP_TAG_CHARSET, "attributes-charset", nullptr, "utf-8");
  EXPECT_EQ(0, guiReadDetails(r, 0, &d));
  EXPECT_EQ("", d.name);
  ippDelete(r);
  EXPECT_EQ(0, guiReadDetails(nullptr, 1, &d));
}

// ------------------------------------------------------- the window

class Details : public ::testing::Test {
 protected:
  void SetUp() override
  {
    REQUIRE_DISPLAY();
    ASSERT_TRUE(server.start("basic"));
    port = server.port();
  }

  std::string uri(const std::string &name, bool cls = false) const
  {
    return "ipp://127.0.0.1:" + std::to_string(port) + (cls ? "/classes/" : "/printers/") + name;
  }

  // Show pd for a destination and wait for its answer.
  bool open(PrinterDetails &pd, const std::string &name, bool cls = false)
  {
    pd.show("127.0.0.1", port, uri(name, cls).c_str(), name.c_str(), cls);
    return runUntil([&] { return !pd.waiting(); }) && pd.details().name == name;
  }

  // The value of the shown row whose caption is the English caption.
  static std::string row(PrinterDetails &pd, const char *caption)
  {
    for (const PrinterDetails::TextRow &r : pd.textRows)
      if (r.caption->visible() && !strcmp(r.caption->label(), guiString(caption)))
        return r.value->value();
    return "(no row " + std::string(caption) + ")";
  }

  // The list line of the main window that names name, 0 for none.
  static int lineOf(PrinterManager &pm, const char *name)
  {
    for (int i = 1; i <= pm.infoList->size(); i++) {
      char line[256];
      if (!strcmp(guiLineName(pm.infoList->text(i), line, sizeof(line)), name))
        return i;
    }
    return 0;
  }

  static std::vector<std::string> reasons(PrinterDetails &pd)
  {
    std::vector<std::string> texts;
    for (const PrinterDetails::ReasonRow &r : pd.reasonRows)
      if (r.text->visible())
        texts.push_back(r.text->label());
    return texts;
  }

  static std::vector<const PrinterDetails::SupplyRow *> supplies(PrinterDetails &pd)
  {
    std::vector<const PrinterDetails::SupplyRow *> shown;
    for (const PrinterDetails::SupplyRow &r : pd.supplyRows)
      if (r.bar->visible())
        shown.push_back(&r);
    return shown;
  }

  TestHome home;
  BoxRecorder boxes;
  RefServer server;
  int port = 0;
};

// The colour of the pixel at x, y of a window's picture.
unsigned pixel(const std::vector<unsigned char> &rgb, Fl_Window *w, int x, int y)
{
  size_t i = ((size_t)y * w->w() + x) * 3;
  return i + 2 < rgb.size() ? (unsigned)rgb[i] << 16 | (unsigned)rgb[i + 1] << 8 | rgb[i + 2] : 0xFFFFFFFF;
}

}  // namespace

TEST_F(Details, APrinterWithItsReasonsAndSupplies)
{
  PrinterDetails pd;
  ASSERT_TRUE(open(pd, "Photo"));
  std::vector<json> asked = server.ippRequests("Get-Printer-Attributes");
  ASSERT_EQ(1u, asked.size());
  EXPECT_EQ("/printers/Photo", asked[0]["path"]);
  EXPECT_EQ(uri("Photo"), (*findLoggedAttr(asked[0], "printer-uri"))["values"][0]);
  const json &requested = (*findLoggedAttr(asked[0], "requested-attributes"))["values"];
  for (const char *name : {"printer-state-reasons", "printer-is-shared", "device-uri", "ppd-name",
                           "marker-levels", "marker-colors", "marker-low-levels", "marker-high-levels",
                           "member-names"})
    EXPECT_NE(requested.end(), std::find(requested.begin(), requested.end(), name)) << name;

  EXPECT_STREQ("Photo", pd.nameBox->label());
  EXPECT_STREQ("Details of Photo", pd.window->label());
  EXPECT_EQ("Photo printer", row(pd, "Description: "));
  EXPECT_EQ("Marketing", row(pd, "Location: "));
  EXPECT_EQ("EPSON Stylus Photo 890 - GIMP-Print v4.2", row(pd, "Make and Model: "));
  EXPECT_EQ("gimp/stylus-photo-890.ppd", row(pd, "Driver: "));
  EXPECT_EQ("parallel:/dev/lp0", row(pd, "Device URI: "));
  EXPECT_EQ("Stopped", row(pd, "State: "));
  EXPECT_EQ("Out of paper in the rear tray", row(pd, "Message: "));
  EXPECT_EQ("Accepted", row(pd, "New Jobs: "));
  EXPECT_EQ("No", row(pd, "Shared: "));
  EXPECT_EQ((std::vector<std::string>{"The paper has run out.", "The printer is paused."}), reasons(pd));
  EXPECT_STREQ("media-empty-error", pd.reasonRows[0].text->tooltip());
  EXPECT_EQ(FL_RED, pd.reasonRows[0].mark->color());
  EXPECT_TRUE(pd.suppliesCaption->visible());
  EXPECT_FALSE(pd.noSupplies->visible());

  std::vector<const PrinterDetails::SupplyRow *> bars = supplies(pd);
  ASSERT_EQ(2u, bars.size());
  EXPECT_STREQ("Black Ink", bars[0]->name->label());
  EXPECT_EQ(GUI_SUPPLY_PERCENT, bars[0]->bar->look().kind);
  EXPECT_EQ(30, bars[0]->bar->look().percent);
  EXPECT_EQ(std::vector<unsigned>{0x000000}, bars[0]->bar->look().colors);
  EXPECT_STREQ("30%", bars[0]->level->label());
  EXPECT_STREQ("Colour Ink", bars[1]->name->label());
  EXPECT_EQ(GUI_SUPPLY_SOME, bars[1]->bar->look().kind) << "-3 is some remaining, not empty";
  EXPECT_EQ((std::vector<unsigned>{0x00FFFF, 0xFF00FF, 0xFFFF00}), bars[1]->bar->look().colors);
  EXPECT_STREQ("Some remaining", bars[1]->level->label());
  EXPECT_NE(nullptr, strstr(pd.statusBar->label(), "Updated at ")) << pd.statusBar->label();

  // The picture: the black bar is black to 30% and white after it; the
  // hatched one shows its three colours.
  pd.window->redraw();
  runFor(0.1);
  EXPECT_TRUE(saveScreenshot(pd.window, outDir() + "photo.png"));
  std::vector<unsigned char> rgb = renderWindow(pd.window);
  ASSERT_FALSE(rgb.empty());
  SupplyBar *black = bars[0]->bar;
  int mid = black->y() + black->h() / 2;
  EXPECT_EQ(0x000000u, pixel(rgb, pd.window, black->x() + black->w() * 15 / 100, mid));
  EXPECT_EQ(0xFFFFFFu, pixel(rgb, pd.window, black->x() + black->w() * 60 / 100, mid));
  SupplyBar *colour = bars[1]->bar;
  std::set<unsigned> seen;
  for (int x = colour->x() + 2; x < colour->x() + colour->w() - 2; x++)
    for (int y = colour->y() + 2; y < colour->y() + colour->h() - 2; y++)
      seen.insert(pixel(rgb, pd.window, x, y));
  for (unsigned c : {0x00FFFFu, 0xFF00FFu, 0xFFFF00u})
    EXPECT_TRUE(seen.count(c)) << std::hex << c;
  EXPECT_EQ("", boxes.texts());
}

// Every kind of supply of the annex's printer: a low one, a waste
// receptacle without a restriction; and the tri-colour cartridge of
// unknown level is drawn empty, in a grey frame.
TEST_F(Details, EveryKindOfSupplyLevel)
{
  PrinterDetails pd;
  ASSERT_TRUE(open(pd, "Remote"));
  std::vector<const PrinterDetails::SupplyRow *> bars = supplies(pd);
  ASSERT_EQ(5u, bars.size());
  EXPECT_EQ(GUI_SUPPLY_LOW, bars[0]->bar->look().mark) << "Cyan at 6, low at 10";
  EXPECT_EQ(10, bars[0]->bar->look().tick);
  EXPECT_STREQ("6% (low)", bars[0]->level->label());
  EXPECT_EQ(FL_RED, bars[0]->level->labelcolor());
  EXPECT_EQ(std::vector<unsigned>{0xFF00FF}, bars[1]->bar->look().colors);
  EXPECT_EQ(GUI_SUPPLY_UNRESTRICTED, bars[4]->bar->look().kind) << "the waste toner";
  EXPECT_TRUE(bars[4]->bar->look().waste);
  EXPECT_TRUE(bars[4]->bar->look().colors.empty()) << "\"none\"";
  EXPECT_EQ((std::vector<std::string>{"The toner is running low."}), reasons(pd));
  EXPECT_EQ("No", row(pd, "Shared: "));
  EXPECT_TRUE(saveScreenshot(pd.window, outDir() + "remote.png"));
  std::vector<unsigned char> rgb = renderWindow(pd.window);
  SupplyBar *cyan = bars[0]->bar;
  int mid = cyan->y() + cyan->h() / 2;
  EXPECT_EQ(0x00FFFFu, pixel(rgb, pd.window, cyan->x() + cyan->w() * 3 / 100, mid));
  EXPECT_EQ(0xFFFFFFu, pixel(rgb, pd.window, cyan->x() + cyan->w() * 50 / 100, mid));

  // Made as narrow as it may be, each supply's name, bar and level still
  // stand side by side within the pane (the names wrap), and the pane
  // scrolls to the rows below.
  ASSERT_LT(pd.min_width(), pd.window->w());
  pd.window->size(pd.min_width(), 260);
  int right = pd.window->w() - Fl::scrollbar_size();
  for (const PrinterDetails::SupplyRow *r : bars) {
    SCOPED_TRACE(r->name->label());
    EXPECT_LE(r->name->x() + r->name->w(), r->bar->x());
    EXPECT_LE(r->bar->x() + r->bar->w(), r->level->x());
    EXPECT_LE(r->level->x() + r->level->w(), right);
  }
  EXPECT_TRUE(saveScreenshot(pd.window, outDir() + "remote-narrow.png"));

  ASSERT_TRUE(open(pd, "ColorJet"));
  bars = supplies(pd);
  ASSERT_EQ(2u, bars.size()) << "the rows of the last printer went";
  EXPECT_EQ(GUI_SUPPLY_UNKNOWN, bars[1]->bar->look().kind);
  EXPECT_STREQ("Unknown", bars[1]->level->label());
  EXPECT_EQ("Printing page 3 of 12", row(pd, "Message: "));
  EXPECT_EQ((std::vector<std::string>{}), reasons(pd));
  EXPECT_TRUE(pd.noReasons->visible());
  rgb = renderWindow(pd.window);
  SupplyBar *tri = bars[1]->bar;
  for (int x = tri->x() + 3; x < tri->x() + tri->w() - 3; x += 7)
    EXPECT_EQ(0xFFFFFFu, pixel(rgb, pd.window, x, tri->y() + tri->h() / 2)) << "nothing filled at " << x;

  // A printer without supplies says so.
  ASSERT_TRUE(open(pd, "Plotter"));
  EXPECT_TRUE(supplies(pd).empty());
  EXPECT_TRUE(pd.noSupplies->visible());
  EXPECT_STREQ("Not reported", pd.noSupplies->label());
  EXPECT_EQ("Rejected", row(pd, "New Jobs: "));
}

TEST_F(Details, AClassShowsItsMembersAndNoDevice)
{
  PrinterDetails pd;
  ASSERT_TRUE(open(pd, "Office", true));
  EXPECT_EQ("/classes/Office", server.ippRequests("Get-Printer-Attributes")[0]["path"]);
  EXPECT_EQ("LaserJet, ColorJet", row(pd, "Members: "));
  EXPECT_EQ("Any office printer", row(pd, "Description: "));
  EXPECT_EQ("Yes", row(pd, "Shared: "));
  EXPECT_EQ("(no row Device URI: )", row(pd, "Device URI: "));
  EXPECT_EQ("(no row Driver: )", row(pd, "Driver: "));
  EXPECT_FALSE(pd.suppliesCaption->visible());
  EXPECT_FALSE(pd.noSupplies->visible());
  EXPECT_TRUE(pd.details().is_class);
  EXPECT_TRUE(saveScreenshot(pd.window, outDir() + "office.png"));
}

// A refresh shows what the server says now, and keeps the window's size.
TEST_F(Details, ARefreshShowsTheServersNewState)
{
  PrinterDetails pd;
  ASSERT_TRUE(open(pd, "Photo"));
  int w = pd.window->w() + 40, h = pd.window->h() + 30;
  pd.window->size(w, h);
  json change = {{"set", {{"printers", {{{"name", "Photo"}, {"state", 3}, {"state_message", ""},
                                        {"state_reasons", {"toner-low-warning", "door-open-error"}},
                                        {"shared", true},
                                        {"markers", {{{"name", "Black Ink"}, {"type", "ink-cartridge"},
                                                      {"color", "#000000"}, {"level", 9}, {"low", 15}}}}}}}}}};
  ASSERT_EQ(true, server.control(change)["ok"]);
  pd.refresh();
  ASSERT_TRUE(runUntil([&] { return !pd.waiting() && row(pd, "State: ") == "Idle"; }));
  EXPECT_EQ("Yes", row(pd, "Shared: "));
  EXPECT_EQ("(no row Message: )", row(pd, "Message: "));
  EXPECT_EQ((std::vector<std::string>{"A door of the printer is open.", "The toner is running low."}),
            reasons(pd));
  std::vector<const PrinterDetails::SupplyRow *> bars = supplies(pd);
  ASSERT_EQ(1u, bars.size());
  EXPECT_EQ(GUI_SUPPLY_LOW, bars[0]->bar->look().mark);
  EXPECT_STREQ("9% (low)", bars[0]->level->label());
  EXPECT_EQ(w, pd.window->w());
  EXPECT_EQ(h, pd.window->h());
  EXPECT_EQ(2u, server.ippRequests("Get-Printer-Attributes").size());

  // Not shown: a refresh asks nothing.
  pd.hide();
  pd.refresh();
  runFor(0.3);
  EXPECT_EQ(2u, server.ippRequests("Get-Printer-Attributes").size());
}

// Failures are told in the status line, never in a box: the printer went
// (the rows stay with the time they are from), the server went.
TEST_F(Details, FailuresAreToldInTheStatusLine)
{
  PrinterDetails pd;
  pd.show("127.0.0.1", port, uri("NoSuch").c_str(), "NoSuch", 0);
  ASSERT_TRUE(runUntil([&] { return !pd.waiting(); }));
  std::string status = pd.statusBar->label();
  EXPECT_NE(std::string::npos, status.find("The details could not be read: ")) << status;
  EXPECT_NE(std::string::npos, status.find("NoSuch")) << status;

  ASSERT_TRUE(open(pd, "Photo"));
  server.stop();
  pd.refresh();
  ASSERT_TRUE(runUntil([&] { return !pd.waiting(); }));
  status = pd.statusBar->label();
  EXPECT_EQ(0u, status.find("Not updated since ")) << status;
  EXPECT_EQ("Marketing", row(pd, "Location: ")) << "the rows stay";
  EXPECT_EQ("", boxes.texts());
}

// The window asks in the background: while another request runs it waits
// its turn and then asks; an answer that comes after the window closed
// (or went) finds nothing, and the next window gets its own answer.
TEST_F(Details, ALateAnswerAfterTheWindowClosedDoesNothing)
{
  server.control({{"fault", {{"kind", "delay"}, {"value", 1.5}, {"operation", "VORN-Get-Printers"},
                             {"count", 1}}}});
  gui_key_t other = guiStartRequest("127.0.0.1", port, guiNewRequest(VORN_GET_PRINTERS), "/",
                                    [](gui_result_t *r, void *) { ippDelete(r->response); }, nullptr);
  ASSERT_NE(0u, other);
  PrinterDetails *pd = new PrinterDetails();
  pd->show("127.0.0.1", port, uri("Photo").c_str(), "Photo", 0);
  runFor(0.5);
  EXPECT_TRUE(pd->waiting());
  EXPECT_TRUE(server.ippRequests("Get-Printer-Attributes").empty()) << "it waits for its turn";
  ASSERT_TRUE(runUntil([&] { return !pd->waiting(); }, 10));
  EXPECT_EQ("Marketing", row(*pd, "Location: "));

  // Hidden while its answer is on its way: the answer changes nothing.
  server.control({{"fault", {{"kind", "delay"}, {"value", 1.5}, {"operation", "Get-Printer-Attributes"}}}});
  server.control({{"set", {{"printers", {{{"name", "Photo"}, {"location", "Basement"}}}}}}});
  pd->refresh();
  ASSERT_TRUE(pd->waiting());
  runFor(0.3);
  pd->hide();
  EXPECT_FALSE(pd->waiting());
  EXPECT_FALSE(guiRequestRunning()) << "its request left the engine";
  runFor(2.0);
  EXPECT_EQ("Marketing", row(*pd, "Location: "));
  EXPECT_FALSE(pd->shown());

  // Deleted while its answer is on its way (AddressSanitizer would see a
  // callback into the freed window).
  pd->show("127.0.0.1", port, uri("Photo").c_str(), "Photo", 0);
  runFor(0.3);
  ASSERT_TRUE(pd->waiting());
  delete pd;
  PrinterDetails next;
  server.control({{"clear_faults", true}});
  ASSERT_TRUE(open(next, "Photo"));
  EXPECT_EQ("Basement", row(next, "Location: "));
  runFor(2.0);
  EXPECT_EQ("", boxes.texts());
}

// Action > Details... is there for a printer or class line that is
// current, opens the window for it, and the window follows the poll.
TEST_F(Details, TheMainWindowOpensItAndItFollowsThePoll)
{
  std::string base = "ipp://127.0.0.1:" + std::to_string(port);
  PrinterManager pm((base + "/printers/").c_str());
  ASSERT_TRUE(settle(&pm));
  EXPECT_STREQ("Deta&ils...", PrinterManager::detailsItem->label());
  EXPECT_EQ(PrinterManager::menu_menuBar + 1, PrinterManager::detailsItem) << "first in the Action menu";
  EXPECT_FALSE(PrinterManager::detailsItem->active()) << "no line is current";
  int photo = lineOf(pm, "Photo");
  ASSERT_NE(0, photo);
  pm.select_line(photo);
  EXPECT_TRUE(PrinterManager::detailsItem->active());
  PrinterManager::detailsItem->do_callback(pm.menuBar);
  ASSERT_NE(nullptr, pm.printerDetails);
  PrinterDetails *pd = pm.printerDetails;
  EXPECT_TRUE(pd->shown());
  ASSERT_TRUE(runUntil([&] { return !pd->waiting() && pd->details().name == "Photo"; }));
  EXPECT_EQ("Marketing", row(*pd, "Location: "));

  // The next poll asks again, and the window shows the change.
  server.control({{"set", {{"printers", {{{"name", "Photo"}, {"location", "Basement"}}}}}}});
  size_t asked = server.ippRequests("Get-Printer-Attributes").size();
  pm.reload();
  ASSERT_TRUE(settle(&pm));
  ASSERT_TRUE(runUntil([&] { return row(*pd, "Location: ") == "Basement"; }));
  EXPECT_EQ(asked + 1, server.ippRequests("Get-Printer-Attributes").size());

  // A class line opens the class.
  pm.classes();
  ASSERT_TRUE(settle(&pm));
  ASSERT_NE(0, lineOf(pm, "Office"));
  pm.select_line(lineOf(pm, "Office"));
  PrinterManager::detailsItem->do_callback(pm.menuBar);
  ASSERT_TRUE(runUntil([&] { return !pd->waiting() && pd->details().name == "Office"; }));
  EXPECT_EQ("LaserJet, ColorJet", row(*pd, "Members: "));

  // Jobs have no details.
  pm.location((base + "/jobs/").c_str(), 0);
  ASSERT_TRUE(settle(&pm));
  pm.select_line(1);
  EXPECT_FALSE(PrinterManager::detailsItem->active());

  // Help > About opens the About box; closing the main window closes both.
  PrinterManager::menu_menuBar[38].do_callback(pm.menuBar);
  ASSERT_NE(nullptr, pm.aboutDialog);
  EXPECT_TRUE(pm.aboutDialog->shown());
  pm.hide();
  EXPECT_FALSE(pd->shown());
  EXPECT_FALSE(pm.aboutDialog->shown());
  EXPECT_EQ("", boxes.texts());
}

// ---------------------------------------------------------- About box

// The project's version as CMakeLists.txt states it.
static std::string projectVersion()
{
  std::smatch m;
  std::string text = readFile(testSourceDir() + "/CMakeLists.txt");
  return std::regex_search(text, m, std::regex(R"(project\(calvero VERSION ([0-9.]+))")) ? m[1].str() : "";
}

TEST(About, ItShowsTheVersionTheLicenceAndTheManuals)
{
  REQUIRE_DISPLAY();
  TestHome home;
  AboutDialog about;
  about.show();
  ASSERT_FALSE(projectVersion().empty());
  EXPECT_EQ(projectVersion(), guiVersion());
  EXPECT_EQ("Version " + projectVersion(), about.versionBox->label());
  EXPECT_STREQ("Calvero Printer Manager", about.nameBox->label());
  EXPECT_NE(nullptr, strstr(about.licenceBox->label(), "Apache License, Version 2.0"));
  EXPECT_TRUE(saveScreenshot(about.window, outDir() + "about.png"));

  // The licence's text is the tree's LICENSE, whole.
  about.licenceButton->do_callback();
  ASSERT_NE(nullptr, about.licenceWindow);
  EXPECT_TRUE(about.licenceWindow->shown());
  char *shown = about.licenceBuffer->text();
  EXPECT_EQ(readFile(testSourceDir() + "/LICENSE"), std::string(shown));
  free(shown);
  EXPECT_TRUE(saveScreenshot(about.licenceWindow, outDir() + "licence.png"));
  about.licenceClose->do_callback();
  EXPECT_FALSE(about.licenceWindow->shown());

  // The manuals open in the help window.
  about.usersButton->do_callback();
  ASSERT_NE(nullptr, guiHelpDialog());
  std::string page = guiHelpDialog()->view_->filename();
  EXPECT_EQ("/calvero-sum.html", page.substr(page.rfind('/'))) << page;
  about.adminButton->do_callback();
  page = guiHelpDialog()->view_->filename();
  EXPECT_EQ("/calvero-sam.html", page.substr(page.rfind('/'))) << page;
  guiHelpHide();
  about.closeButton->do_callback();
  EXPECT_FALSE(about.shown());
}
