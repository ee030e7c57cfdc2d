// The options dialog's driver panes: panes and widgets built from a driver
// file, the Device pane, custom page sizes, conflicts, the OK questions,
// and the driver options of the saved list.  Uses the small fixtures of
// tests/data/ppd-dialog and, when present, the corpus of real drivers.
#include <gtest/gtest.h>

#include <FL/fl_draw.H>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "PrinterOptions.h"
#include "options-testing.h"
#include "guitest.h"
#include "testenv.h"

namespace {
std::string fixture(const std::string &name)
{
  return testSourceDir() + "/tests/data/ppd-dialog/" + name;
}

// The corpus of real drivers, or "" when it is not on this machine.
std::string corpusDir()
{
  // A variable that is set but empty counts as unset. Either way the directory is accepted only if
  // it holds index.tsv, the list the corpus test reads.
  const char *env = getenv("CALVERO_PPD_CORPUS");
  std::string dir = env && *env ? env : testSourceDir() + "/../shared/ppd";
  return fileExists(dir + "/index.tsv") ? dir : "";
}

// This expands to several statements: it declares a string with the given name in the caller's
// scope, and GTEST_SKIP returns from the enclosing function. Use it directly in a test body, not
// under an if without braces. The caller's semicolon ends the skip statement.
#define REQUIRE_CORPUS(dir)                                                              \
  std::string dir = corpusDir();                                                          \
  if (dir.empty())                                                                        \
  GTEST_SKIP() << "no driver corpus (set CALVERO_PPD_CORPUS or put it in ../shared/ppd)"


// Joins the labels in the order of the tabs, so one comparison checks both which panes are shown
// and where they stand. Panes General and Job give "General|Job".
std::string tabLabels(PrinterOptions &d)
{
  std::string s;
  for (int i = 0; i < d.panes(); i++)
    s += std::string(i ? "|" : "") + d.tabs->child(i)->label();
  return s;
}

// The dialog as the callers build it, over an open driver file.
struct Driver {
  // Owned here and closed by the destructor. It is null when the file could not be opened, so
  // tests that depend on it assert it first. The marked choices live inside it, and both the
  // dialog and the tests read them there.
  ppd_file_t *ppd = nullptr;
  std::unique_ptr<PrinterOptions> dialog;
  explicit Driver(const std::string &path, bool installed = false, bool standardPanes = false)
  {
    ppd = ppdOpenFile(path.c_str());
    dialog.reset(new PrinterOptions);
    // The moment of this call decides where the panes stand: asked for here, Installed Options and
    // Device come before Job, while a later show_installed() puts them after the last tab.
    // PanesFollowTheGroups checks both orders.
    if (installed)
      dialog->show_installed();
    if (standardPanes)
      dialog->show_options();
    // The defaults are marked before the dialog takes the driver, so that its widgets and the
    // marks in the file start from the same choices.
    if (ppd)
      ppdMarkDefaults(ppd);
    dialog->value(ppd);
  }
  ~Driver()
  {
    // The widgets' user_data points at options and choices inside the driver file, so the dialog
    // has to go before ppdClose() frees them.
    dialog.reset();
    ppdClose(ppd);
  }
  PrinterOptions &d() { return *dialog; }
};

// Press the radio button of a boolean option's choice.
void clickBoolean(PrinterOptions &d, const char *keyword, const char *choice)
{
  // The widget of a boolean option is a group with one button per choice, and each button carries
  // its ppd_choice_t. The match is by the choice's keyword, such as "True", and not by the label
  // shown. A failed ASSERT leaves only this helper; the calling test goes on.
  Fl_Group *g = (Fl_Group *)widgetFor(d, keyword);
  ASSERT_NE(nullptr, g) << keyword;
  for (int i = 0; i < g->children(); i++) {
    Fl_Button *b = (Fl_Button *)g->child(i);
    if (!strcmp(((ppd_choice_t *)b->user_data())->choice, choice)) {
      // setonly() switches this button on and the group's other radio buttons off, but runs no
      // callback. The dialog learns of the click only through do_callback().
      b->setonly();
      b->do_callback();
      return;
    }
  }
  ADD_FAILURE() << keyword << " has no button " << choice;
}

// Looks through the tabs first and then at installed_pane, which exists but is not among the tabs
// while the installed options are not shown. The result is null when neither has the label; with
// equal labels the first tab wins.
Fl_Group *paneLabelled(PrinterOptions &d, const char *label)
{
  for (int i = 0; i < d.panes(); i++)
    if (!strcmp(d.tabs->child(i)->label(), label))
      return (Fl_Group *)d.tabs->child(i);
  return d.installed_pane && !strcmp(d.installed_pane->label(), label) ? d.installed_pane : nullptr;
}

// A small driver with the given extra lines, written to dir.
std::string smallDriver(const TempDir &dir, const std::string &name, const std::string &extra)
{
  // The extra lines go between the header and the PageSize option, so they must be whole lines
  // that end in a newline. The fixed PageSize option gives a driver with no extra lines a General
  // pane too.
  return dir.write(name, "*PPD-Adobe: \"4.3\"\n" + extra +
                             "*OpenUI *PageSize/Page Size: PickOne\n*DefaultPageSize: A4\n"
                             "*PageSize A4/A4: \"\"\n*PageSize Letter/Letter: \"\"\n"
                             "*CloseUI: *PageSize\n");
}
}  // namespace

TEST(OptionsDriver, PanesFollowTheGroups)
{
  REQUIRE_DISPLAY();
  Driver plain(fixture("dialog.ppd"));
  ASSERT_NE(nullptr, plain.ppd);
  // General comes first although the installable group precedes it; the
  // twenty options of Extra Settings need a second pane.
  EXPECT_EQ("General|Extra Settings|Extra Settings 2|Job", tabLabels(plain.d()));
  EXPECT_EQ(0, plain.d().pane());
  // Showing a driver again replaces every driver pane, the hidden
  // installed-options pane too.
  Fl_Group *installed = plain.d().installed_pane;
  // This pointer is used only up to the second value() call, which replaces the pane. After that
  // the test asks the dialog for installed_pane again.
  ASSERT_NE(nullptr, installed);
  EXPECT_STREQ("Installed Options", installed->label());
  plain.d().value(plain.ppd);
  EXPECT_EQ("General|Extra Settings|Extra Settings 2|Job", tabLabels(plain.d()));
  ASSERT_NE(nullptr, plain.d().installed_pane);

  Driver full(fixture("dialog.ppd"), true, true);
  EXPECT_EQ("General|Extra Settings|Extra Settings 2|Installed Options|Device|Job|Document|"
            "HP-GL/2|Image|Text",
            tabLabels(full.d()));
  // Hiding takes both Installed Options and Device out of the row. Showing them again appends them
  // after Text and does not return them to their old place before Job.
  full.d().hide_installed();
  EXPECT_EQ("General|Extra Settings|Extra Settings 2|Job|Document|HP-GL/2|Image|Text",
            tabLabels(full.d()));
  full.d().show_installed();
  EXPECT_EQ("General|Extra Settings|Extra Settings 2|Job|Document|HP-GL/2|Image|Text|"
            "Installed Options|Device",
            tabLabels(full.d()));

  // The split falls after the twelfth option.
  static const struct {
    const char *pane;
    const char *first, *last;
    int count;
  } rows[] = {
    {"Extra Settings", "Setting01", "Setting12", 12},
    {"Extra Settings 2", "Setting13", "Setting20", 8},
    {"General", "PageSize", "Finisher", 5},   // PageRegion has no widget
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.pane);
    Fl_Group *pane = paneLabelled(plain.d(), r.pane);
    ASSERT_NE(nullptr, pane);
    std::vector<ppd_option_t *> options;
    // Children without user_data are not option widgets and are passed over. The others carry
    // their ppd_option_t, so the list holds the pane's options in the order they were added.
    for (int i = 0; i < pane->children(); i++)
      if (pane->child(i)->user_data())
        options.push_back((ppd_option_t *)pane->child(i)->user_data());
    ASSERT_EQ((size_t)r.count, options.size());
    EXPECT_STREQ(r.first, options.front()->keyword);
    EXPECT_STREQ(r.last, options.back()->keyword);
  }
  Fl_Widget *setting13 = widgetFor(plain.d(), "Setting13");
  // The rows start again at the top of the second pane. Counted on from the first pane, the
  // thirteenth row would stand at 45 + 12 * 30 = 405.
  EXPECT_EQ(45, setting13->y());
  EXPECT_EQ(plain.d().label_width, setting13->x());
  EXPECT_STREQ("Setting 13: ", setting13->label());
}

TEST(OptionsDriver, WindowIsSizedForTheOptions)
{
  REQUIRE_DISPLAY();
  Driver driver(fixture("dialog.ppd"));
  PrinterOptions &d = driver.d();
  // Twelve rows of 30 from 40 give the tallest pane.
  EXPECT_EQ(400, d.tabs->h());
  int W = d.tabs->w();
  // Only the lower bound of the width is a set number, and the positions below are checked
  // relative to W. A W of 530 means a window 550 wide, with Help at 280, OK at 370 and Cancel at
  // 460.
  EXPECT_GE(W, 530);
  EXPECT_EQ(W + 20, d.window->w());
  EXPECT_EQ(455, d.window->h());
  EXPECT_EQ(W - 250, d.help->x());
  EXPECT_EQ(W - 160, d.ok->x());
  EXPECT_EQ(W - 70, d.cancel->x());
  EXPECT_EQ(420, d.cancel->y());
  for (Fl_Widget *w : driverWidgets(d)) {
    SCOPED_TRACE(w->label());
    EXPECT_EQ(d.label_width, w->x());
    // The label column leaves room for each bold label.
    fl_font(d.tabs->labelfont(), d.tabs->labelsize());
    // fl_width() measures in the font set last, hence the fl_font() call just before. With the 20
    // pixels of margin, a label 120 wide needs a column of at least 140.
    EXPECT_LE((int)fl_width(w->label()) + 20, d.label_width);
    EXPECT_LE(w->x() + w->w(), d.tabs->x() + d.tabs->w());
  }
}

TEST(OptionsDriver, ChoiceEntriesAreTheChoiceTexts)
{
  REQUIRE_DISPLAY();
  Driver driver(fixture("dialog.ppd"));
  Fl_Choice *media = (Fl_Choice *)widgetFor(driver.d(), "MediaType");
  ASSERT_NE(nullptr, media);
  // Fl_Choice's add() reads a slash in a text as the start of a submenu. "Plain/Bond" as one entry
  // shows that the dialog keeps the menu flat, so that the index of an entry is also the index of
  // the choice.
  EXPECT_EQ("Plain/Bond|Transparency", entriesOf(media));
  EXPECT_STREQ("Plain/Bond", media->text());

  Fl_Browser *finisher = (Fl_Browser *)widgetFor(driver.d(), "Finisher");
  ASSERT_EQ(3, finisher->size());
  EXPECT_TRUE(finisher->selected(1));   // the default, Staple
  EXPECT_FALSE(finisher->selected(2));
  Fl_Group *collate = (Fl_Group *)widgetFor(driver.d(), "Collate");
  ASSERT_EQ(2, collate->children());
  EXPECT_STREQ("On", collate->child(0)->label());
  // The buttons follow the order of the choices: child 0 is On and child 1 is Off. Collate is off
  // by default, so the second one is set.
  EXPECT_FALSE(((Fl_Button *)collate->child(0))->value());
  EXPECT_TRUE(((Fl_Button *)collate->child(1))->value());
}

// FLTK reads "&" in menu entries and buttons as the underline of the next
// letter; driver texts such as "Black & White" must show it as itself.
TEST(OptionsDriver, AmpersandsInDriverTextsStayVisible)
{
  REQUIRE_DISPLAY();
  TempDir dir;
  Driver driver(smallDriver(dir, "amp.ppd",
                            "*OpenUI *ColorModel/Color & Mode: PickOne\n*DefaultColorModel: RGB\n"
                            "*ColorModel RGB/Color: \"\"\n*ColorModel Gray/Black & White: \"\"\n"
                            "*CloseUI: *ColorModel\n"
                            "*OpenUI *Fold/Fold: Boolean\n*DefaultFold: False\n"
                            "*Fold True/Fold & Staple: \"\"\n*Fold False/Off: \"\"\n*CloseUI: *Fold\n"));
  Fl_Choice *color = (Fl_Choice *)widgetFor(driver.d(), "ColorModel");
  ASSERT_NE(nullptr, color);
  // entriesOf() gives the labels as stored, where a doubled ampersand is what FLTK draws as a
  // single one.
  EXPECT_EQ("Color|Black && White", entriesOf(color));
  EXPECT_STREQ("Color && Mode: ", color->label());
  Fl_Group *fold = (Fl_Group *)widgetFor(driver.d(), "Fold");
  ASSERT_NE(nullptr, fold);
  // The text in the driver file keeps its single ampersand. Only the widget's label is doubled, so
  // the driver's own data is not altered by being shown.
  EXPECT_STREQ("Fold & Staple", ((ppd_choice_t *)fold->child(0)->user_data())->text);
  EXPECT_STREQ("Fold && Staple", fold->child(0)->label());
  EXPECT_STREQ("Fold: ", fold->label()) << "a group label shows its text as it is";
}

TEST(OptionsDriver, DevicePaneFromTheProtocols)
{
  REQUIRE_DISPLAY();
  static const struct {
    // Lines put into the small driver. The choice offers None and at most one protocol: TBCP is
    // taken over BCP when the driver names both, and PJL alone offers nothing, so the pane is left
    // out.
    const char *lines;
    bool active;
    const char *entries;
    // Index into binaryPS, 0 for None and 1 for the protocol. Entry 1 is selected only where
    // vornProtocol names it; a driver that merely supports TBCP starts at None.
    int selected;
  } rows[] = {
    {"*Protocols: TBCP\n", true, "None|TBCP", 0},
    {"*Protocols: BCP\n", true, "None|BCP", 0},
    {"*Protocols: BCP TBCP\n*vornProtocol: TBCP\n", true, "None|TBCP", 1},
    {"", false, nullptr, 0},                             // after a driver whose second entry was chosen
    {"*Protocols: PJL BCP\n*vornProtocol: none\n", true, "None|BCP", 0},
    {"*Protocols: PJL\n", false, nullptr, 0},
  };
  TempDir dir;
  // One dialog shows each driver in turn, as the wizard reuses its dialog.
  PrinterOptions d;
  // Device belongs to the panes of the installed options, so without this call it would not be
  // among the tabs for any row.
  d.show_installed();
  int n = 0;
  for (const auto &r : rows) {
    SCOPED_TRACE(r.lines[0] ? r.lines : "no protocols");
    ppd_file_t *ppd = ppdOpenFile(smallDriver(dir, "d" + std::to_string(n++) + ".ppd", r.lines).c_str());
    ASSERT_NE(nullptr, ppd);
    d.value(ppd);
    EXPECT_EQ(r.active, d.deviceTab->active() != 0);
    EXPECT_EQ(r.active, d.binaryPS->active() != 0);
    EXPECT_EQ(r.active ? "General|Device|Job" : "General|Job", tabLabels(d));
    if (r.entries) {
      EXPECT_EQ(r.entries, entriesOf(d.binaryPS));
    }
    EXPECT_EQ(r.selected, d.binaryPS->value());
    if (r.active) {   // shown, the choice reports a change
      d.set_options(0, nullptr, 0);
      // The value itself is not moved. Running the callback is enough for the dialog to count as
      // changed.
      d.binaryPS->do_callback();
      EXPECT_EQ(1, d.changed());
    }
    // With the Device pane the row is "General|Device|Job", so index 1 is Device. Without it the
    // test looks at General.
    d.pane(r.active ? 1 : 0);
    char page[1024];
    EXPECT_STREQ(r.active ? "calvero-sam.html#GUI_CONFIG" : "calvero-sum.html#GENERAL_TAB",
                 d.help_page(page, sizeof(page)));
    // This dialog outlives the file, so it has to let go of the driver before ppdClose() frees
    // what its widgets point to.
    d.value(nullptr);
    ppdClose(ppd);
  }
}

TEST(OptionsDriver, HelpPageOfEachPane)
{
  REQUIRE_DISPLAY();
  Driver driver(fixture("dialog.ppd"), true, true);
  static const struct {
    const char *pane;
    const char *page;
  } rows[] = {
    {"General", "calvero-sum.html#GENERAL_TAB"},
    {"Extra Settings 2", "calvero-sum.html#GENERAL_TAB"},
    {"Installed Options", "calvero-sam.html#GUI_CONFIG"},
    {"Device", "calvero-sam.html#GUI_CONFIG"},
    {"Job", "calvero-sum.html#JOB_TAB"},
    {"Document", "calvero-sum.html#DOCUMENT_TAB"},
    {"HP-GL/2", "calvero-sum.html#HPGL_TAB"},
    {"Image", "calvero-sum.html#IMAGE_TAB"},
    {"Text", "calvero-sum.html#TEXT_TAB"},
  };
  for (const auto &r : rows) {
    Fl_Group *pane = paneLabelled(driver.d(), r.pane);
    ASSERT_NE(nullptr, pane) << r.pane;
    // help_page() answers for the pane that is selected, so the pane is made current first. The
    // pane's label is turned into an index through the group, because pane() takes a position in
    // the row.
    driver.d().pane(driver.d().tabs->find(pane));
    char page[1024];
    EXPECT_STREQ(r.page, driver.d().help_page(page, sizeof(page))) << r.pane;
  }
}

TEST(OptionsDriver, CustomPageSize)
{
  REQUIRE_DISPLAY();
  Driver driver(fixture("dialog.ppd"));
  PrinterOptions &d = driver.d();
  ASSERT_NE(nullptr, d.custom_width);
  // A false result for the "or" means that all three fields are inactive; the matching checks
  // below use "and" to require that all three are active.
  EXPECT_FALSE(d.custom_width->active() || d.custom_length->active() || d.custom_units->active());
  EXPECT_STREQ("Letter", d.media_size());

  chooseDriver(d, "PageSize", "Custom");
  EXPECT_TRUE(d.custom_width->active() && d.custom_length->active() && d.custom_units->active());
  EXPECT_EQ(1, d.changed());
  // Custom starts from the size chosen before (US Letter), in the unit shown.
  EXPECT_STREQ("in", d.custom_units->text());
  // Sizes are kept in points, 72 to the inch: 612 / 72 = 8.5 and 792 / 72 = 11.
  EXPECT_STREQ("8.5", d.custom_width->value());
  EXPECT_STREQ("11", d.custom_length->value());
  EXPECT_STREQ("Custom.612x792", d.media_size());
  // Another unit converts the numbers; the size stays.
  static const struct {
    // Index in the units menu: 0 cm, 1 in, 2 mm, 3 pt. The rows run on from one another, from
    // inches through the other units and back, so rounding that built up along the way would show
    // in the last row or in media_size(). In centimetres the width is 612 / 72 * 2.54 = 21.59.
    int unit;
    const char *width, *length;
  } units[] = {{0, "21.59", "27.94"}, {2, "215.9", "279.4"}, {3, "612", "792"}, {1, "8.5", "11"}};
  for (const auto &u : units) {
    // value() only moves the selection. The numbers are converted by the callback, so both calls
    // are needed here.
    d.custom_units->value(u.unit);
    d.custom_units->do_callback();
    EXPECT_STREQ(u.width, d.custom_width->value()) << u.unit;
    EXPECT_STREQ(u.length, d.custom_length->value()) << u.unit;
    EXPECT_STREQ("Custom.612x792", d.media_size()) << u.unit;
  }
  // A field left empty stays empty.
  d.custom_length->value("");
  d.custom_units->value(0);
  d.custom_units->do_callback();
  EXPECT_STREQ("21.59", d.custom_width->value());
  EXPECT_STREQ("", d.custom_length->value());
  // Back to A4 and to Custom again: A4's size.
  chooseDriver(d, "PageSize", "A4");
  chooseDriver(d, "PageSize", "Custom");
  // The unit is still cm from the step before. A4 is 595 by 842 points in the driver: 595 / 72 *
  // 2.54 gives 20.99 and 842 / 72 * 2.54 gives 29.70, shown without the trailing zero.
  EXPECT_STREQ("20.99", d.custom_width->value());
  EXPECT_STREQ("29.7", d.custom_length->value());
  d.custom_units->value(0);   // cm
  d.custom_width->value("21.0");
  d.custom_length->value("29.7");
  // media_size() reads the fields as they stand, with no callback run after the texts were set,
  // and rounds to whole points: 21.0 cm is 595.28 and becomes 595, 29.7 cm is 841.89 and becomes
  // 842.
  EXPECT_STREQ("Custom.595x842", d.media_size());
  EXPECT_EQ("Custom.595x842", *findOption(optionsOf(d), "PageSize"));

  chooseDriver(d, "PageSize", "A4");
  EXPECT_FALSE(d.custom_width->active() || d.custom_length->active() || d.custom_units->active());
  EXPECT_STREQ("A4", d.media_size());

  // A saved custom size comes back in inches.
  char name[] = "PageSize", value[] = "Custom.612x792";
  // The option structure takes plain char pointers, so name and value are writable arrays and not
  // string literals.
  vorn_option_t saved[] = {{name, value}};
  d.set_options(1, saved, 1);
  EXPECT_TRUE(d.custom_width->active() && d.custom_length->active() && d.custom_units->active());
  // The unit was cm before the list was loaded, and loading sets it back to inches. A loaded size
  // is written with a decimal, "11.0", where a converted one reads "11".
  EXPECT_STREQ("8.5", d.custom_width->value());
  EXPECT_STREQ("11.0", d.custom_length->value());
  EXPECT_STREQ("in", d.custom_units->text());
  EXPECT_STREQ("Custom.612x792", d.media_size());
  EXPECT_EQ("Custom.612x792", *findOption(optionsOf(d), "PageSize"));
  // Loading a saved list clears the changed state left by the steps above. Only an edit by the
  // user, such as the width below, sets it again.
  EXPECT_EQ(0, d.changed());
  d.custom_width->value("9");
  d.custom_width->do_callback();
  EXPECT_EQ(1, d.changed());
}

TEST(OptionsDriver, OkAsksAboutCustomSizeLimits)
{
  REQUIRE_DISPLAY();
  // The fixture allows 72 to 1080 points wide and 72 to 1440 long.
  static const struct {
    int unit;  // 0 cm, 1 in, 2 mm, 3 pt
    const char *width, *length;
    // The replies to the questions in the order they are asked: 0 keeps the dialog open, 1 goes
    // on. Width is asked about before length, so a size wrong in both needs two replies.
    std::vector<int> answers;
    // A part of each expected question. The limits are given in the unit chosen, with one decimal:
    // 1080 points are 15 in or 38.1 cm, 1440 points are 20.0 in, and 72 points are 1.0 in or 25.4
    // mm.
    std::vector<const char *> questions;
    bool closes;
  } rows[] = {
    {0, "100", "20", {0}, {"larger than the maximum allowed (38.1cm) - do you wish to continue using this width?"}, false},
    {0, "100", "20", {1}, {"larger than the maximum allowed (38.1cm)"}, true},
    {1, "0.5", "5", {0}, {"width you have specified is smaller than the minimum allowed (1.0in)"}, false},
    {1, "5", "30", {0}, {"length you have specified is larger than the maximum allowed (20.0in) - do you wish to continue using this length?"}, false},
    {2, "100", "10", {0}, {"length you have specified is smaller than the minimum allowed (25.4mm)"}, false},
    {3, "2000", "10", {1, 1}, {"larger than the maximum allowed (1080.0pt)", "smaller than the minimum allowed (72.0pt)"}, true},
    {1, "5", "5", {}, {}, true},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(std::string(r.width) + " x " + r.length + " unit " + std::to_string(r.unit));
    BoxRecorder boxes;
    // The recorder takes the place of the user: it keeps the questions for the checks below and
    // hands out these replies, so no box waits for a click.
    boxes.answers.assign(r.answers.begin(), r.answers.end());
    Driver driver(fixture("dialog.ppd"));
    PrinterOptions &d = driver.d();
    chooseDriver(d, "PageSize", "Custom");
    // Without the callback the unit changes but nothing is converted, so the texts of the row are
    // read as numbers in the row's own unit.
    d.custom_units->value(r.unit);
    d.custom_width->value(r.width);
    d.custom_length->value(r.length);
    d.show();
    // The window has to be up before OK is pressed, as the row is judged by whether OK closes it.
    ASSERT_TRUE(runUntil([&] { return d.shown() != 0; }));
    d.ok->do_callback();
    // An ASSERT, because the loop below uses the index of a question for the recorded boxes as
    // well.
    ASSERT_EQ(r.questions.size(), boxes.boxes.size()) << boxes.texts();
    for (size_t i = 0; i < r.questions.size(); i++) {
      // Enter alone keeps the dialog open to mend the size.
      EXPECT_EQ(GUI_ASK_NO, boxes.boxes[i].kind);
      EXPECT_NE(std::string::npos, boxes.boxes[i].text.find(r.questions[i])) << boxes.boxes[i].text;
    }
    EXPECT_EQ(!r.closes, d.shown() != 0);
    EXPECT_EQ(1, d.changed());
  }
}

TEST(OptionsDriver, ConflictsTurnLabelsRed)
{
  REQUIRE_DISPLAY();
  Driver driver(fixture("dialog.ppd"), true);
  PrinterOptions &d = driver.d();
  Fl_Widget *unit = widgetFor(d, "OptionDuplexer"), *duplex = widgetFor(d, "Duplex");
  Fl_Group *general = paneLabelled(d, "General"), *installed = paneLabelled(d, "Installed Options"),
           *extra = paneLabelled(d, "Extra Settings");
  ASSERT_TRUE(unit && duplex && general && installed && extra);

  // The two sides of the conflict stand on different panes: the duplex unit is marked as not
  // there, then a duplex mode is chosen that needs it. Both labels and both pane labels turn red,
  // while panes and options not involved stay black.
  clickBoolean(d, "OptionDuplexer", "False");
  chooseDriver(d, "Duplex", "DuplexNoTumble");
  EXPECT_GT(ppdConflicts(d.ppd), 0);
  EXPECT_EQ(FL_RED, unit->labelcolor());
  EXPECT_EQ(FL_RED, duplex->labelcolor());
  EXPECT_EQ(FL_RED, installed->labelcolor());
  EXPECT_EQ(FL_RED, general->labelcolor());
  EXPECT_EQ(FL_BLACK, extra->labelcolor());
  EXPECT_EQ(FL_BLACK, widgetFor(d, "MediaType")->labelcolor());

  // OK asks first; No keeps the dialog open.
  BoxRecorder boxes;
  d.show();
  ASSERT_TRUE(runUntil([&] { return d.shown() != 0; }));
  d.ok->do_callback();
  ASSERT_EQ(1u, boxes.boxes.size());
  EXPECT_EQ("Conflicts have been detected and marked in red. Do you wish to continue using these "
            "options?",
            boxes.boxes[0].text);
  // No reply was queued for the recorder, and the dialog stays open as it does after No.
  EXPECT_TRUE(d.shown());

  // Changing one side is enough to clear the red from both options and both panes.
  chooseDriver(d, "Duplex", "None");
  for (Fl_Widget *w : {unit, duplex, (Fl_Widget *)installed, (Fl_Widget *)general})
    EXPECT_EQ(FL_BLACK, w->labelcolor()) << w->label();
  // The earlier question is dropped, so that an empty list below means that the second OK asked
  // nothing.
  boxes.clear();
  d.ok->do_callback();
  EXPECT_TRUE(boxes.boxes.empty()) << boxes.texts();
  EXPECT_FALSE(d.shown());
}

// Whether the picture of the tabs' row has red text over the tab of pane.
bool tabIsRed(PrinterOptions &d, Fl_Widget *pane)
{
  // The pane must be one of the tabs. For any other widget the loop below would run past the last
  // tab and the wrong stretch of the row would be searched.
  std::vector<unsigned char> rgb = renderWindow(d.window);
  int W = d.window->w();
  // The tab's place in the row: each tab is its label's width and 12 wide.
  int x = d.tabs->x() + Fl::box_dx(d.tabs->box());
  // Adds up the tabs to the left of the pane. Labels 50 and 30 wide before it put its tab at 50 +
  // 12 + 30 + 12 = 104 from the start of the row.
  for (int i = 0; i < d.tabs->children() && d.tabs->child(i) != pane; i++) {
    // Both start from 0 for every tab, because FLTK takes a width other than 0 as the width to
    // wrap the label at.
    int tw = 0, th = 0;
    d.tabs->child(i)->measure_label(tw, th);
    x += tw + 12;
  }
  int tw = 0, th = 0;
  pane->measure_label(tw, th);
  for (int y = d.tabs->y(); y < d.tabs->y() + 25; y++)
    for (int px = x; px < x + tw + 12 && px < W; px++) {
      // Three bytes a pixel, row after row: in a window 550 wide, x 20 in row 12 starts at byte
      // (12 * 550 + 20) * 3 = 19860.
      const unsigned char *p = rgb.data() + ((size_t)y * W + px) * 3;
      // The bounds leave room for the softened edges of drawn text. Pure red, 255/0/0, passes;
      // black, white and grey do not, since their three parts are equal.
      if (p[0] > 180 && p[1] < 90 && p[2] < 90)
        return true;
    }
  return false;
}

// A conflict with an option the dialog does not show (the installed
// options, in the main window's dialog): the shown side turns red, its tab
// too while it is the one shown, and the question names the other side.
TEST(OptionsDriver, ConflictWithAnOptionNotShownIsNamed)
{
  REQUIRE_DISPLAY();
  Driver driver(fixture("dialog.ppd"));
  PrinterOptions &d = driver.d();
  ASSERT_NE(nullptr, d.installed_pane);
  ASSERT_NE(d.tabs, d.installed_pane->parent()) << "the installed options are not shown here";
  Fl_Group *general = paneLabelled(d, "General");
  ASSERT_NE(nullptr, general);
  d.pane(d.tabs->find(general));
  d.show();
  ASSERT_TRUE(runUntil([&] { return d.shown() != 0; }));
  // Taken before there is a conflict, so that red found later comes from the conflict and not from
  // something else in the row.
  EXPECT_FALSE(tabIsRed(d, general));

  // The saved defaults say the duplex unit is not installed.
  char unit[] = "OptionDuplexer", no[] = "False";
  vorn_option_t saved[] = {{unit, no}};
  // The list marks the option in the driver although its widget is not among the tabs, which is
  // how a hidden option comes to take part in a conflict.
  d.set_options(1, saved, 1);
  chooseDriver(d, "Duplex", "DuplexNoTumble");
  EXPECT_EQ(FL_RED, widgetFor(d, "Duplex")->labelcolor());
  EXPECT_EQ(FL_RED, general->labelcolor());
  EXPECT_TRUE(tabIsRed(d, general)) << "the tab of the pane shown is red too";

  char hidden[2048];
  EXPECT_STREQ("The conflict involves the installed option \"Duplex Unit\" (Installed Options), "
               "which is changed by modifying the printer.",
               d.hidden_conflicts(hidden, sizeof(hidden)));
  BoxRecorder boxes;
  d.ok->do_callback();
  ASSERT_EQ(1u, boxes.boxes.size());
  // The usual question, an empty line, and then the very text hidden_conflicts() gave above.
  EXPECT_EQ("Conflicts have been detected and marked in red. Do you wish to continue using these "
            "options?\n\nThe conflict involves the installed option \"Duplex Unit\" (Installed "
            "Options), which is changed by modifying the printer.",
            boxes.boxes[0].text);
  EXPECT_TRUE(d.shown());

  // Resolved, the tab is black again.
  chooseDriver(d, "Duplex", "None");
  EXPECT_FALSE(tabIsRed(d, general));
  EXPECT_STREQ("", d.hidden_conflicts(hidden, sizeof(hidden)));
  d.hide();
}

TEST(OptionsDriver, DriverOptionsInTheSavedList)
{
  REQUIRE_DISPLAY();
  typedef std::function<void(PrinterOptions &)> Check;
  static const struct {
    const char *what;
    std::vector<std::pair<const char *, const char *>> list;
    // The order is the dialog's own and not that of the list: Setting15, Collate, Duplex comes
    // back as Duplex, Collate, Setting15. A choice equal to the default is left out, and
    // PageRegion comes back as PageSize.
    const char *expect;   // the driver options of get_options, in order
    // Looks at the widgets for rows where the saved text alone does not tell enough. A nullptr
    // makes an empty function, which the loop tests before the call.
    Check check;
  } rows[] = {
    {"defaults", {}, "", nullptr},
    {"default given", {{"Duplex", "None"}, {"MediaType", "Plain"}}, "", nullptr},
    {"page region", {{"PageRegion", "A4"}}, "PageSize=A4 ", nullptr},
    {"page size", {{"PageSize", "Legal"}}, "PageSize=Legal ", nullptr},
    {"several", {{"Setting15", "On"}, {"Collate", "True"}, {"Duplex", "DuplexTumble"}},
     "Duplex=DuplexTumble Collate=True Setting15=On ",
     [](PrinterOptions &d) {
       EXPECT_EQ(2, ((Fl_Choice *)widgetFor(d, "Duplex"))->value());
       EXPECT_EQ(1, ((Fl_Choice *)widgetFor(d, "Setting15"))->value());
       Fl_Group *collate = (Fl_Group *)widgetFor(d, "Collate");
       EXPECT_TRUE(((Fl_Button *)collate->child(0))->value());
       EXPECT_FALSE(((Fl_Button *)collate->child(1))->value());
     }},
    {"subgroup option without a widget", {{"LargeTray", "True"}}, "LargeTray=True ", nullptr},
    {"installed option", {{"OptionDuplexer", "False"}}, "OptionDuplexer=False ", nullptr},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.what);
    Driver driver(fixture("dialog.ppd"));
    PrinterOptions &d = driver.d();
    std::vector<vorn_option_t> list;
    for (const auto &p : r.list)
      list.push_back({(char *)p.first, (char *)p.second});
    d.set_options((int)list.size(), list.empty() ? nullptr : list.data(), 1);
    std::string driverOptions;
    // job-sheets is left out because the dialog gives it even for an empty list; it is no option
    // of the driver.
    for (const auto &o : optionsOf(d))
      if (o.first != "job-sheets")
        driverOptions += o.first + "=" + o.second + " ";
    EXPECT_EQ(r.expect, driverOptions);
    if (r.check)
      r.check(d);
  }
}

TEST(OptionsDriver, WidgetsMarkTheDriverAndCancelRestoresDefaults)
{
  REQUIRE_DISPLAY();
  Driver driver(fixture("dialog.ppd"));
  PrinterOptions &d = driver.d();
  EXPECT_EQ(0, d.changed());

  clickBoolean(d, "Collate", "True");
  EXPECT_STREQ("True", ppdFindMarkedChoice(d.ppd, "Collate")->choice);
  EXPECT_EQ(1, d.changed());

  Fl_Browser *finisher = (Fl_Browser *)widgetFor(d, "Finisher");
  finisher->select(1, 0);
  finisher->select(3, 1);
  finisher->do_callback();
  ppd_option_t *o = ppdFindOption(d.ppd, "Finisher");
  EXPECT_EQ(0, o->choices[0].marked);
  EXPECT_EQ(0, o->choices[1].marked);
  EXPECT_EQ(1, o->choices[2].marked);
  // Filtered by name, because Collate was changed above and would be in the list as well.
  EXPECT_EQ("Finisher=Fold ", [&] {
    std::string s;
    for (const auto &opt : optionsOf(d))
      if (opt.first == "Finisher")
        s += opt.first + "=" + opt.second + " ";
    return s;
  }());

  chooseDriver(d, "Setting20", "On");
  EXPECT_STREQ("On", ppdFindMarkedChoice(d.ppd, "Setting20")->choice);

  d.show();
  ASSERT_TRUE(runUntil([&] { return d.shown() != 0; }));
  // Cancel is pressed from a timer while runUntil() runs the event loop, so the dialog closes
  // during event handling as it would for a user.
  later(0.1, [&] { d.cancel->do_callback(); });
  EXPECT_TRUE(runUntil([&] { return !d.shown(); }));
  EXPECT_EQ(0, d.changed());
  // Cancel has to restore two things together, the marks in the driver and the widgets that show
  // them; the checks cover both.
  EXPECT_STREQ("Off", ppdFindMarkedChoice(d.ppd, "Setting20")->choice);
  EXPECT_STREQ("False", ppdFindMarkedChoice(d.ppd, "Collate")->choice);
  EXPECT_EQ(0, ((Fl_Choice *)widgetFor(d, "Setting20"))->value());
  Fl_Group *collate = (Fl_Group *)widgetFor(d, "Collate");
  EXPECT_TRUE(((Fl_Button *)collate->child(1))->value());
  EXPECT_TRUE(finisher->selected(1));
  EXPECT_FALSE(finisher->selected(3)) << "a line chosen before Cancel stays selected";

  // Closing from the window manager restores the defaults as well.
  chooseDriver(d, "Duplex", "DuplexTumble");
  // FLTK runs the window's callback when the window manager asks the window to close.
  d.window->do_callback();
  EXPECT_EQ(0, d.changed());
  EXPECT_STREQ("None", ppdFindMarkedChoice(d.ppd, "Duplex")->choice);
  EXPECT_EQ(0, ((Fl_Choice *)widgetFor(d, "Duplex"))->value());
}

TEST(OptionsDriver, RealDriverEdgeCases)
{
  REQUIRE_DISPLAY();
  REQUIRE_CORPUS(corpus);
  // 22 general options, custom sizes up to 612 by 1008 points, TBCP, and a
  // duplex that needs the installable duplex unit.
  Driver driver(corpus + "/openprinting-ppds/Brother/BR2700_2_GPL.ppd", true);
  ASSERT_NE(nullptr, driver.ppd);
  PrinterOptions &d = driver.d();
  // A position of 0 means that the row starts with these panes; others may follow them.
  EXPECT_EQ(0u, tabLabels(d).find("General|General 2|Options Installed|Device|Job"))
      << tabLabels(d);
  EXPECT_EQ("None|TBCP", entriesOf(d.binaryPS));

  chooseDriver(d, "PageSize", "Custom");
  EXPECT_TRUE(d.custom_width->active() && d.custom_units->active());
  char name[] = "PageSize", value[] = "Custom.612x792";
  vorn_option_t saved[] = {{name, value}};
  d.set_options(1, saved, 1);
  EXPECT_STREQ("8.5", d.custom_width->value());
  EXPECT_STREQ("11.0", d.custom_length->value());
  EXPECT_EQ("Custom.612x792", *findOption(optionsOf(d), "PageSize"));

  {
    BoxRecorder boxes;
    d.custom_units->value(0);
    d.custom_width->value("100");
    d.custom_length->value("20");
    d.ok_callback();
    // The limit of 612 points is 612 / 72 * 2.54 = 21.59 cm, which the question gives with one
    // decimal as 21.6.
    EXPECT_TRUE(boxes.saw("larger than the maximum allowed (21.6cm)")) << boxes.texts();
  }

  clickBoolean(d, "Option2", "False");
  chooseDriver(d, "Duplex", "DuplexTumble");
  EXPECT_EQ(FL_RED, widgetFor(d, "Duplex")->labelcolor());
  EXPECT_EQ(FL_RED, widgetFor(d, "Option2")->labelcolor());
  EXPECT_EQ(FL_RED, paneLabelled(d, "Options Installed")->labelcolor());
  EXPECT_EQ(FL_RED, paneLabelled(d, "General")->labelcolor()) << "Duplex stands on the first pane";
  // Here the conflict is cleared from the installed side, and the chosen duplex mode stays as it
  // is.
  clickBoolean(d, "Option2", "True");
  EXPECT_EQ(FL_BLACK, widgetFor(d, "Duplex")->labelcolor());
  EXPECT_EQ(FL_BLACK, paneLabelled(d, "Options Installed")->labelcolor());

  // A pick-one choice text with a slash, as a real driver writes it.
  Driver savin(corpus + "/openprinting-ppds/Savin/PDF/Savin-2404WD_PDF.ppd");
  ASSERT_NE(nullptr, savin.ppd);
  Fl_Choice *media = (Fl_Choice *)widgetFor(savin.d(), "MediaType");
  ASSERT_NE(nullptr, media);
  ppd_option_t *o = (ppd_option_t *)media->user_data();
  // FLTK's size() counts the closing entry of the menu, hence the 1. Had the slash made a submenu,
  // the extra entries would break this equality.
  ASSERT_EQ(o->num_choices, media->size() - 1);
  EXPECT_NE(std::string::npos, entriesOf(media).find("Plain/Recycled")) << entriesOf(media);
}

// Drivers that bend the format as real ones do (the reader's fixtures):
// the dialog shows their options with texts FLTK can draw, selects the
// defaults, and saves and reads back a changed choice.
TEST(OptionsDriver, DriversOfEveryKindBuildTheirPanes)
{
  REQUIRE_DISPLAY();
  auto validUtf8 = [](const char *s) {
    for (const unsigned char *p = (const unsigned char *)s; p && *p;) {
      // The first byte tells the length: 0xC3 >> 5 is 6, so two bytes; 0xE5 >> 4 is 14, so three.
      // A continuation byte in first place matches nothing and gives 0. A sequence cut short by
      // the end of the text fails in the loop below, at the terminator, before anything past it is
      // read.
      int n = *p < 0x80 ? 1 : (*p >> 5) == 6 ? 2 : (*p >> 4) == 14 ? 3 : (*p >> 3) == 30 ? 4 : 0;
      if (!n)
        return false;
      for (int k = 1; k < n; k++)
        if ((p[k] & 0xC0) != 0x80)
          return false;
      p += n;
    }
    return true;
  };
  static const struct {
    // "label" is the option's text with the colon the dialog adds, "shown" the text of the default
    // choice, and "choice" the keyword of a different choice to pick.
    const char *fixture, *keyword, *label, *shown, *choice;
  } rows[] = {
    {"blank-after-asterisk.ppd", "OutputOrder", "Output Order: ", "Reverse", "Normal"},
    {"cut-translation.ppd", "OptionTray", "Option Tray: ", "Not Installed", "1Cassette"},
    {"cut-translation-utf8.ppd", "OptionTray",
     "\xe5\x8f\xaf\xe5\xae\x89\xe8\xa3\x9d\xe7\x9a\x84\xe9\x81\xb8\xef\xbf\xbd: ",
     "\xe6\x9c\xaa\xe5\xae\x89\xe8\xa3\x9d", "1Cassette"},
    {"order-section.ppd", "BRUser", "User Name: ", "System Name", "UserGuest"},
    {"colon-translation.ppd", "KMCollate", "Job speichern: ", "Tempor\xc3\xa4r:  (Festplatte)", "Perm"},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.fixture);
    Driver driver(testSourceDir() + "/tests/data/ppd-fixtures/" + r.fixture, true, true);
    ASSERT_NE(nullptr, driver.ppd);
    PrinterOptions &d = driver.d();
    for (int i = 0; i < d.panes(); i++)
      EXPECT_TRUE(validUtf8(d.tabs->child(i)->label())) << d.tabs->child(i)->label();
    for (Fl_Widget *w : driverWidgets(d)) {
      EXPECT_TRUE(validUtf8(w->label())) << w->label();
      ppd_option_t *o = (ppd_option_t *)w->user_data();
      // Only pick-one options have an Fl_Choice. The cast below would be wrong for the button
      // groups and browsers of the other kinds.
      if (o->ui != PPD_UI_PICKONE)
        continue;
      const Fl_Menu_Item *items = ((Fl_Choice *)w)->menu();
      for (int i = 0; items && i < o->num_choices; i++)
        EXPECT_TRUE(validUtf8(items[i].label())) << o->keyword << " " << items[i].label();
    }
    Fl_Choice *c = (Fl_Choice *)widgetFor(d, r.keyword);
    ASSERT_NE(nullptr, c);
    EXPECT_STREQ(r.label, c->label());
    EXPECT_STREQ(r.shown, c->text());

    // The defaults save nothing; a changed choice is saved and read back.
    EXPECT_EQ(nullptr, findOption(optionsOf(d), r.keyword));
    chooseDriver(d, r.keyword, r.choice);
    // Kept in a variable because findOption() returns a pointer into the list, which is used over
    // several statements. The one-line calls elsewhere finish with the pointer before their
    // temporary list goes.
    Options options = optionsOf(d);
    const std::string *saved = findOption(options, r.keyword);
    ASSERT_NE(nullptr, saved);
    EXPECT_EQ(r.choice, *saved);
    int chosen = c->value();
    vorn_option_t list[] = {{(char *)r.keyword, (char *)r.choice}};
    // Goes back to the defaults first. Otherwise the widget would still show the choice made
    // above, and loading the list would prove nothing.
    d.set_options(0, nullptr, 1);
    EXPECT_NE(chosen, c->value());
    d.set_options(1, list, 1);
    EXPECT_EQ(chosen, c->value());
    EXPECT_EQ(0, d.changed());
  }
}

TEST(OptionsDriver, EveryCorpusDriverBuildsConsistentWidgets)
{
  REQUIRE_DISPLAY();
  REQUIRE_CORPUS(corpus);
  std::ifstream index(corpus + "/index.tsv");
  std::string line;
  std::getline(index, line);   // header
  PrinterOptions d;
  d.show_installed();
  d.show_options();
  int built = 0;
  while (std::getline(index, line)) {
    // The path is the first column of the index, relative to the corpus. A line without a tab is
    // taken whole.
    std::string path = corpus + "/" + line.substr(0, line.find('\t'));
    SCOPED_TRACE(path);
    ppd_file_t *ppd = ppdOpenFile(path.c_str());
    // Files that cannot be opened are passed over and not counted; the check on built at the end
    // keeps the test from passing with hardly any driver read.
    if (!ppd)
      continue;
    ppdMarkDefaults(ppd);
    d.value(ppd);
    built++;
    EXPECT_EQ(d.window->w(), d.tabs->w() + 20);
    EXPECT_GE(d.tabs->w(), 530);
    EXPECT_NE(-1, d.tabs->find(d.jobTab));
    for (Fl_Widget *w : driverWidgets(d)) {
      ppd_option_t *o = (ppd_option_t *)w->user_data();
      ppd_choice_t *marked = nullptr;
      // Stops at the first marked choice. An option may have none, and then the selection of its
      // widget is not checked.
      for (int i = 0; i < o->num_choices && !marked; i++)
        if (o->choices[i].marked)
          marked = o->choices + i;
      if (o->ui == PPD_UI_PICKONE) {
        Fl_Choice *c = (Fl_Choice *)w;
        // One entry for each choice, so that a choice's index in the driver can be compared with
        // the widget's value below.
        ASSERT_EQ(o->num_choices, c->size() - 1) << o->keyword;
        if (marked) {
          EXPECT_EQ(marked - o->choices, c->value()) << o->keyword;
        }
      }
      EXPECT_LE(w->y() + w->h(), d.tabs->y() + d.tabs->h()) << o->keyword;
    }
    // Nothing the user did: the defaults produce no driver option.
    for (const auto &opt : optionsOf(d))
      if (ppdFindOption(ppd, opt.first.c_str()))
        ADD_FAILURE() << opt.first << "=" << opt.second << " from the defaults";
    // The dialog serves the next driver too, so it lets go of this one before the file is closed.
    d.value(nullptr);
    ppdClose(ppd);
  }
  EXPECT_GT(built, 250);
}

TEST(OptionsDriver, SavedOptionsTheDialogDoesNotShowStay)
{
  REQUIRE_DISPLAY();
  const struct {
    bool standardPanes;
    const char *saved;   // as an option file line gives them
    // Saved standard names come back as the driver's own: sides=two-sided-long-edge as
    // Duplex=DuplexNoTumble and media=Legal as PageSize=Legal. With the standard panes shown,
    // number-up and mirror are written by the dialog and move behind page-label; without them they
    // keep their place at the front.
    const char *expect;  // merge_options, in order
  } rows[] = {
    // copies and number-up-layout have no widget: they stay, in their
    // order; sides marks Duplex, which the dialog now decides; the
    // priority is the dialog's.
    {false, "copies=2 sides=two-sided-long-edge number-up-layout=btlr job-priority=70",
     "copies=2 number-up-layout=btlr Duplex=DuplexNoTumble job-sheets=none,none page-label=Draft job-priority=70"},
    // Without the standard panes their options are not the dialog's.
    {false, "mirror=yes number-up=2 media=Legal Setting01=On",
     "mirror=yes number-up=2 PageSize=Legal Setting01=On job-sheets=none,none page-label=Draft"},
    {true, "mirror=yes number-up=2 media=Legal output-bin=face-up",
     "output-bin=face-up PageSize=Legal job-sheets=none,none page-label=Draft number-up=2 mirror=yes "
     "prettyprint=no wrap=yes"},
    {false, "", "job-sheets=none,none page-label=Draft"},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.saved);
    Driver driver(fixture("dialog.ppd"), false, r.standardPanes);
    PrinterOptions &d = driver.d();
    vorn_option_t *saved = nullptr;
    int n = vornParseOptions(r.saved, 0, &saved);
    d.set_options(n, saved, 1);
    // No saved list has a page label, so Draft in the result shows that the merge takes the
    // widget's present value.
    d.pageLabel->value("Draft");
    vorn_option_t *merged = nullptr;
    // The merge gets the same saved list the dialog was loaded from and builds a separate one, so
    // both are freed below, each with its own count.
    int count = d.merge_options(n, saved, &merged);
    std::string got;
    for (int i = 0; i < count; i++)
      got += std::string(i ? " " : "") + merged[i].name + "=" + merged[i].value;
    EXPECT_EQ(r.expect, got);
    vornFreeOptions(count, merged);
    vornFreeOptions(n, saved);
  }
}
