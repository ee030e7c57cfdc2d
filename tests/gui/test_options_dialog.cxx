// The options dialog's standard job options: the values the widgets
// produce, reading saved options back, resetting, the callbacks that keep
// widgets consistent, and OK, Cancel and closing from inside an event loop.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "PrinterOptions.h"
#include "options-testing.h"
#include "guitest.h"

namespace {

// Writes options as "name=value " in list order, so comparing two results also compares the order.
// The space after the last option is part of the text, and expected strings must end with it.
std::string describe(const Options &options)
{
  std::string s;
  for (const auto &o : options)
    s += o.first + "=" + o.second + " ";
  return s;
}

// Press a radio button as a click does: it alone is set, then its callback.
void click(Fl_Button *b)
{
  // setonly turns off the other radio buttons of the group, as a real click does. do_callback
  // alone would leave the old button set as well.
  b->setonly();
  b->do_callback();
}

// Setting value() from code does not run a widget's callback in FLTK, so this helper and the two
// below call it themselves, as a user's action would.
void choose(Fl_Choice *c, int entry)
{
  c->value(entry);
  c->do_callback();
}

void type(Fl_Input *input, const char *text)
{
  input->value(text);
  input->do_callback();
}

// value() stores the number as given, without the slider's or counter's limits, so callers pass
// values that are in range.
void setValue(Fl_Valuator *v, double value)
{
  v->value(value);
  v->do_callback();
}

// A list for set_options; the strings stay owned by the caller.
struct List {
  std::vector<vorn_option_t> options;
  List(std::initializer_list<std::pair<const char *, const char *>> pairs)
  {
    // The casts are there because vorn_option_t holds plain char pointers. The strings are
    // literals, so code that receives this list must not write into them.
    for (const auto &p : pairs)
      options.push_back({(char *)p.first, (char *)p.second});
  }
  int count() const { return (int)options.size(); }
  // An empty list is passed as null, the same form as the set_options(0, nullptr, 1) calls.
  vorn_option_t *data() { return options.empty() ? nullptr : options.data(); }
};

// A dialog without a driver, the standard option panes shown, three banner
// names, reset as the main window leaves it before showing it.
struct Dialog {
  PrinterOptions d;
  explicit Dialog(bool standardPanes = true)
  {
    // Static, so the names outlive each dialog built here. Their positions give the banner indices
    // used below: none 0, standard 1, secret 2.
    static char none[] = "none", standard[] = "standard", secret[] = "secret";
    static char *banners[] = {none, standard, secret};
    if (standardPanes)
      d.show_options();
    d.value(nullptr);
    // The names come before the reset, because new banner menus have no entry chosen until
    // set_options picks one.
    d.set_banners(3, banners);
    // No options and a last argument of 1 put the widgets back to their defaults and clear the
    // changed flag.
    d.set_options(0, nullptr, 1);
  }
};

// Joins the labels with "|" so that a whole menu compares as one string. It stops at the first
// null label, which is enough for these flat menus; a submenu's end mark would cut the list short.
std::string entriesOf(const Fl_Menu_Item *menu)
{
  std::string s;
  for (int i = 0; menu[i].label(); i++)
    s += std::string(i ? "|" : "") + menu[i].label();
  return s;
}
}  // namespace

// Later tests choose entries by number, so the order of the menu entries checked here is what
// gives those numbers their meaning. The values checked are those of a dialog on which nothing has
// been called yet.
TEST(OptionsDialog, WindowAndMenus)
{
  REQUIRE_DISPLAY();
  PrinterOptions d;
  EXPECT_EQ(555, d.window->w());
  EXPECT_EQ(385, d.window->h());
  EXPECT_EQ(10, d.tabs->x());
  EXPECT_EQ(530, d.tabs->w());
  EXPECT_EQ(330, d.tabs->h());
  EXPECT_EQ(280, d.help->x());
  EXPECT_EQ(370, d.ok->x());
  EXPECT_EQ(460, d.cancel->x());
  EXPECT_EQ(0, d.changed());
  EXPECT_EQ(nullptr, d.value());

  static const struct {
    const Fl_Menu_Item *menu;
    const char *entries;
  } rows[] = {
    {PrinterOptions::menu_bannerStart, "none|classified|confidential|secret|standard|topsecret|unclassified"},
    {PrinterOptions::menu_bannerEnd, "none|classified|confidential|secret|standard|topsecret|unclassified"},
    {PrinterOptions::menu_holdChooser, "none|time (HH:MM)|indefinite|day-time|evening|second-shift|third-shift|weekend"},
    {PrinterOptions::menu_penUnits, "cm|in|mm|pt"},
    {PrinterOptions::menu_position, "Bottom|Bottom-Left|Bottom-Right|Centered|Left|Right|Top|Top-Left|Top-Right"},
    {PrinterOptions::menu_cpi, "10|12|17"},
    {PrinterOptions::menu_lpi, "6|8"},
    {PrinterOptions::menu_columns, "1|2|3"},
    {PrinterOptions::menu_margins, "Default|cm|in|mm|pt"},
    {PrinterOptions::menu_binaryPS, "None|BCP|TBCP"},
  };
  for (const auto &r : rows)
    EXPECT_EQ(r.entries, entriesOf(r.menu));
  // marginsDefault must be the first entry of its menu, as entry 0 is the one that switches the
  // margin fields off.
  EXPECT_EQ(PrinterOptions::menu_margins, PrinterOptions::marginsDefault);
  // Entry 2 is mm, which makes the starting pen 1 mm wide, the width that is not written as an
  // option.
  EXPECT_EQ(2, d.penUnits->value());
  EXPECT_STREQ("1", d.penWidth->value());
  EXPECT_EQ(12, d.holdHour->value());
  // A spin box keeps a number and a text field, and both have to show the same hour.
  EXPECT_STREQ("12", d.holdHour->input.value());
  // The hour can be edited only while the "time (HH:MM)" entry is chosen, and the dialog starts
  // without it.
  EXPECT_FALSE(d.holdHour->active());
}

TEST(OptionsDialog, TitleAndPanes)
{
  REQUIRE_DISPLAY();
  PrinterOptions d;
  d.label("LaserJet");
  EXPECT_STREQ("LaserJet - Calvero v4.4.1", d.window->label());
  // Of 300 characters 254 are kept, and the program's name still follows in full, so a long
  // printer name cannot push it out of the title.
  std::string longName(300, 'x');
  d.label(longName.c_str());
  EXPECT_EQ(std::string(254, 'x') + " - Calvero v4.4.1", d.window->label());

  // Null stands for no driver, which leaves the job pane as the only one.
  d.value(nullptr);
  EXPECT_EQ(1, d.panes());
  EXPECT_EQ(d.jobTab, d.tabs->child(0));
  // The second call must change nothing: the four standard panes join the job pane once, giving
  // five and not nine.
  d.show_options();
  d.show_options();
  ASSERT_EQ(5, d.panes());
  Fl_Group *order[] = {d.jobTab, d.documentTab, d.hpglTab, d.imageTab, d.textTab};
  for (int i = 0; i < 5; i++)
    EXPECT_EQ(order[i], d.tabs->child(i)) << "tab " << i;
  d.pane(2);
  EXPECT_EQ(2, d.pane());
  // With five panes the valid numbers are 0 to 4. 5 and -1 are ignored, and the pane chosen before
  // stays.
  d.pane(5);
  d.pane(-1);
  EXPECT_EQ(2, d.pane());
  // Hiding twice is as harmless as showing twice, and the job pane remains.
  d.hide_options();
  d.hide_options();
  EXPECT_EQ(1, d.panes());
  // Without a driver there are no driver panes and the Device pane stays out.
  d.show_installed();
  EXPECT_EQ(1, d.panes());
}

// Each row works on a dialog at its defaults, changes a few widgets and looks up one option. Most
// widgets at their default write nothing, for example priority 50, gamma 1.0 and hue 0, but mirror
// and prettyprint are written as "no" too.
TEST(OptionsDialog, ValuesProduced)
{
  REQUIRE_DISPLAY();
  typedef std::function<void(PrinterOptions &)> Setup;
  // Units in these rows: the pen width is written in thousandths of a millimetre, so 2 cm is 20 x
  // 1000 = 20000 and 72 pt, one inch, is 25400. Margins are written in whole points: 1 cm is 28.35
  // points and becomes 28. Gamma is multiplied by 1000, so 1.5 gives 1500. A hold time gets two
  // digits each for hour, minute and seconds, so 9:05 is 090500.
  static const struct {
    const char *what;
    // Uses click, choose, type and setValue so that the callbacks run as well. Where several
    // scaling counters have values, the chosen button decides: a ppi of 300 is not written unless
    // scalePPI is set.
    Setup setup;
    const char *name;
    // An empty string is different from null here: the chosen but empty page range is still
    // written, with an empty value, while an empty page label is left out.
    const char *expect;  // null: the option is left out
  } rows[] = {
    {"hold 9:05", [](PrinterOptions &d) { choose(d.holdChooser, 1); d.holdHour->value(9); d.holdMinute->value(5); },
     "job-hold-until", "090500"},
    {"hold 17:30", [](PrinterOptions &d) { choose(d.holdChooser, 1); d.holdHour->value(17); d.holdMinute->value(30); },
     "job-hold-until", "173000"},
    {"hold indefinite", [](PrinterOptions &d) { choose(d.holdChooser, 2); }, "job-hold-until", "indefinite"},
    {"hold weekend", [](PrinterOptions &d) { choose(d.holdChooser, 7); }, "job-hold-until", "weekend"},
    {"hold none", [](PrinterOptions &d) { choose(d.holdChooser, 0); }, "job-hold-until", nullptr},
    {"priority 50", [](PrinterOptions &d) { setValue(d.prioritySlider, 50); }, "job-priority", nullptr},
    {"priority 75", [](PrinterOptions &d) { setValue(d.prioritySlider, 75); }, "job-priority", "75"},
    {"page label", [](PrinterOptions &d) { type(d.pageLabel, "Draft, do not copy"); }, "page-label", "Draft, do not copy"},
    {"empty page label", [](PrinterOptions &) {}, "page-label", nullptr},
    {"billing", [](PrinterOptions &d) { type(d.billingField, "Dept 7"); }, "job-billing", "Dept 7"},
    {"banners", [](PrinterOptions &d) { choose(d.bannerStart, 1); choose(d.bannerEnd, 2); }, "job-sheets", "standard,secret"},
    {"pen 1 mm", [](PrinterOptions &d) { type(d.penWidth, "1"); choose(d.penUnits, 2); }, "penwidth", nullptr},
    {"pen 2 cm", [](PrinterOptions &d) { type(d.penWidth, "2"); choose(d.penUnits, 0); }, "penwidth", "20000"},
    {"pen 0.5 mm", [](PrinterOptions &d) { type(d.penWidth, "0.5"); choose(d.penUnits, 2); }, "penwidth", "500"},
    {"pen 1 in", [](PrinterOptions &d) { type(d.penWidth, "1"); choose(d.penUnits, 1); }, "penwidth", "25400"},
    {"pen 72 pt", [](PrinterOptions &d) { type(d.penWidth, "72"); choose(d.penUnits, 3); }, "penwidth", "25400"},
    {"pen 1 cm", [](PrinterOptions &d) { type(d.penWidth, "1"); choose(d.penUnits, 0); }, "penwidth", "10000"},
    {"margins default", [](PrinterOptions &d) { d.marginsLeft->value("10"); choose(d.margins, 0); }, "page-left", nullptr},
    {"margin 1 in", [](PrinterOptions &d) { choose(d.margins, 2); type(d.marginsLeft, "1"); }, "page-left", "72"},
    {"margin 1 cm", [](PrinterOptions &d) { choose(d.margins, 1); type(d.marginsTop, "1"); }, "page-top", "28"},
    {"margin 10 mm", [](PrinterOptions &d) { choose(d.margins, 3); type(d.marginsBottom, "10"); }, "page-bottom", "28"},
    {"margin 36 pt", [](PrinterOptions &d) { choose(d.margins, 4); type(d.marginsRight, "36"); }, "page-right", "36"},
    {"margin empty", [](PrinterOptions &d) { choose(d.margins, 2); type(d.marginsRight, "1"); }, "page-left", nullptr},
    {"gamma 1.5", [](PrinterOptions &d) { setValue(d.gamma, 1.5); }, "gamma", "1500"},
    {"gamma 1.0", [](PrinterOptions &d) { setValue(d.gamma, 1.0); }, "gamma", nullptr},
    {"brightness 100", [](PrinterOptions &d) { setValue(d.brightness, 100); }, "brightness", nullptr},
    {"brightness 120", [](PrinterOptions &d) { setValue(d.brightness, 120); }, "brightness", "120"},
    {"saturation 100", [](PrinterOptions &d) { setValue(d.saturation, 100); }, "saturation", nullptr},
    {"saturation 50", [](PrinterOptions &d) { setValue(d.saturation, 50); }, "saturation", "50"},
    {"hue 0", [](PrinterOptions &d) { setValue(d.hue, 0); }, "hue", nullptr},
    {"hue -30", [](PrinterOptions &d) { setValue(d.hue, -30); }, "hue", "-30"},
    {"portrait", [](PrinterOptions &d) { click(d.portrait); }, "orientation-requested", "3"},
    {"landscape", [](PrinterOptions &d) { click(d.landscape); }, "orientation-requested", "4"},
    {"auto orientation", [](PrinterOptions &d) { click(d.autoorient); }, "orientation-requested", nullptr},
    {"odd pages", [](PrinterOptions &d) { click(d.pagesOdd); }, "page-set", "odd"},
    {"even pages", [](PrinterOptions &d) { click(d.pagesEven); }, "page-set", "even"},
    {"all pages", [](PrinterOptions &d) { click(d.pagesAll); }, "page-set", nullptr},
    {"range", [](PrinterOptions &d) { click(d.documentRange); type(d.pageRange, "1-3,7"); }, "page-ranges", "1-3,7"},
    {"empty range", [](PrinterOptions &d) { click(d.documentRange); }, "page-ranges", ""},
    {"range given up", [](PrinterOptions &d) { click(d.documentRange); type(d.pageRange, "2"); click(d.documentAll); },
     "page-ranges", nullptr},
    {"reverse", [](PrinterOptions &d) { click(d.reverseYes); }, "OutputOrder", "Reverse"},
    {"no reverse", [](PrinterOptions &d) { click(d.reverseNo); }, "OutputOrder", nullptr},
    {"2-up", [](PrinterOptions &d) { click(d.format2up); }, "number-up", "2"},
    {"4-up", [](PrinterOptions &d) { click(d.format4up); }, "number-up", "4"},
    {"1-up", [](PrinterOptions &d) { click(d.format1up); }, "number-up", nullptr},
    {"mirror", [](PrinterOptions &d) { click(d.mirrorYes); }, "mirror", "yes"},
    {"no mirror", [](PrinterOptions &d) { click(d.mirrorNo); }, "mirror", "no"},
    {"natural 100", [](PrinterOptions &d) { click(d.scaleNatural); setValue(d.zoomNatural, 100); }, "natural-scaling", nullptr},
    {"natural 150", [](PrinterOptions &d) { click(d.scaleNatural); setValue(d.zoomNatural, 150); }, "natural-scaling", "150"},
    {"page 100", [](PrinterOptions &d) { click(d.scalePercent); }, "scaling", "100"},
    {"page chosen", [](PrinterOptions &d) { setValue(d.zoomNatural, 150); click(d.scalePercent); }, "natural-scaling", nullptr},
    {"ppi 300", [](PrinterOptions &d) { click(d.scalePPI); setValue(d.zoomPPI, 300); }, "ppi", "300"},
    {"ppi not chosen", [](PrinterOptions &d) { setValue(d.zoomPPI, 300); }, "ppi", nullptr},
    {"centered", [](PrinterOptions &d) { choose(d.position, 3); }, "position", nullptr},
    {"top-left", [](PrinterOptions &d) { choose(d.position, 7); }, "position", "top-left"},
    {"bottom", [](PrinterOptions &d) { choose(d.position, 0); }, "position", "bottom"},
    {"fit", [](PrinterOptions &d) { click(d.fitYes); }, "fitplot", "yes"},
    {"no fit", [](PrinterOptions &d) { click(d.fitNo); }, "fitplot", nullptr},
    {"black", [](PrinterOptions &d) { click(d.shadingBlack); }, "blackplot", "yes"},
    {"colour", [](PrinterOptions &d) { click(d.shadingNormal); }, "blackplot", nullptr},
    {"pretty", [](PrinterOptions &d) { click(d.ppYes); }, "prettyprint", "yes"},
    {"not pretty", [](PrinterOptions &d) { click(d.ppNo); }, "prettyprint", "no"},
    {"no wrap", [](PrinterOptions &d) { click(d.wtNo); }, "wrap", "no"},
    {"cpi 12", [](PrinterOptions &d) { choose(d.cpi, 1); }, "cpi", "12"},
    {"cpi 10", [](PrinterOptions &d) { choose(d.cpi, 0); }, "cpi", nullptr},
    {"lpi 8", [](PrinterOptions &d) { choose(d.lpi, 1); }, "lpi", "8"},
    {"columns 3", [](PrinterOptions &d) { choose(d.columns, 2); }, "columns", "3"},
    {"columns 1", [](PrinterOptions &d) { choose(d.columns, 0); }, "columns", nullptr},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.what);
    // A new dialog for each row, so no widget keeps a value from the row before.
    Dialog dialog;
    r.setup(dialog.d);
    Options got = optionsOf(dialog.d);
    const std::string *value = findOption(got, r.name);
    if (!r.expect) {
      EXPECT_EQ(nullptr, value) << describe(got);
    } else if (!value) {
      // Records the failure without leaving the test, so the other rows still run, and keeps the
      // null pointer from being read in the branch below.
      ADD_FAILURE() << r.name << " missing from " << describe(got);
    } else {
      EXPECT_EQ(r.expect, *value);
    }
  }
}

// Each row gives a list to set_options and checks the widgets. Numbers beyond the range are
// brought back into it: hour 99 becomes 23 and priority 500 becomes 100.
TEST(OptionsDialog, SavedOptionsReadBack)
{
  REQUIRE_DISPLAY();
  typedef std::function<void(PrinterOptions &)> Check;
  static const struct {
    // Names and values are matched without regard to case. A name given twice is read twice, in
    // order, and what the second does depends on the option: an unknown page-set returns to all
    // pages, but mirror=no does not undo an earlier mirror=true.
    List list;
    Check check;
  } rows[] = {
    {{{"job-hold-until", "173000"}}, [](PrinterOptions &d) {
       // 173000 splits into 17, 30 and 00. Entry 1 is the time entry, which also switches the two
       // spin boxes on; the dialog has no place for the seconds.
       EXPECT_EQ(1, d.holdChooser->value());
       EXPECT_EQ(17, d.holdHour->value());
       EXPECT_EQ(30, d.holdMinute->value());
       EXPECT_STREQ("30", d.holdMinute->input.value());
       EXPECT_TRUE(d.holdHour->active() && d.holdMinute->active());
     }},
    {{{"job-hold-until", "090500"}}, [](PrinterOptions &d) {
       EXPECT_EQ(9, d.holdHour->value());
       // The text has two digits although the value is 9, so the time reads as 09:05.
       EXPECT_STREQ("09", d.holdHour->input.value());
       EXPECT_EQ(5, d.holdMinute->value());
     }},
    {{{"job-hold-until", "990000"}}, [](PrinterOptions &d) { EXPECT_EQ(23, d.holdHour->value()); }},
    {{{"job-hold-until", "173000"}, {"JOB-HOLD-UNTIL", "Weekend"}}, [](PrinterOptions &d) {
       // The second entry replaces the first completely: the chooser goes to weekend, and the time
       // returns to 12:00 and is switched off, so no 17:30 is left behind.
       EXPECT_EQ(7, d.holdChooser->value());
       EXPECT_EQ(12, d.holdHour->value());
       EXPECT_EQ(0, d.holdMinute->value());
       EXPECT_FALSE(d.holdHour->active() || d.holdMinute->active());
     }},
    {{{"job-sheets", "standard"}}, [](PrinterOptions &d) {
       // A single name is the start banner, and the end banner then becomes none.
       EXPECT_STREQ("standard", d.bannerStart->text());
       EXPECT_STREQ("none", d.bannerEnd->text());
     }},
    {{{"job-sheets", "SECRET,Standard"}}, [](PrinterOptions &d) {
       EXPECT_STREQ("secret", d.bannerStart->text());
       EXPECT_STREQ("standard", d.bannerEnd->text());
       // The indices follow the dialog's banner list, not the order in the option: secret is 2 and
       // standard is 1.
       EXPECT_EQ(2, d.start_banner);
       EXPECT_EQ(1, d.end_banner);
     }},
    {{{"job-sheets", "secret,standard"}, {"job-sheets", "bogus,unknown"}}, [](PrinterOptions &d) {
       EXPECT_STREQ("none", d.bannerStart->text());      // unknown start: the first entry
       EXPECT_STREQ("standard", d.bannerEnd->text());    // unknown end: kept
     }},
    {{{"orientation-requested", "4"}}, [](PrinterOptions &d) { EXPECT_TRUE(d.landscape->value()); }},
    {{{"orientation-requested", "5"}}, [](PrinterOptions &d) { EXPECT_TRUE(d.landscape->value()); }},
    {{{"orientation-requested", "6"}}, [](PrinterOptions &d) { EXPECT_TRUE(d.portrait->value()); }},
    {{{"landscape", ""}}, [](PrinterOptions &d) { EXPECT_TRUE(d.landscape->value()); }},
    {{{"gamma", "1500"}, {"brightness", "150"}}, [](PrinterOptions &d) {
       // The reverse of writing: 1500 / 1000 = 1.5, while brightness is taken as it stands.
       EXPECT_DOUBLE_EQ(1.5, d.gamma->value());
       EXPECT_DOUBLE_EQ(150, d.brightness->value());
     }},
    {{{"gamma", "nan"}}, [](PrinterOptions &d) { EXPECT_DOUBLE_EQ(0.1, d.gamma->value()); }},
    {{{"penwidth", "500"}}, [](PrinterOptions &d) {
       // A saved width comes back in millimetres, 500 / 1000 = 0.5, whatever unit it was typed in.
       EXPECT_STREQ("0.5", d.penWidth->value());
       EXPECT_EQ(2, d.penUnits->value());
     }},
    {{{"page-set", "ODD"}, {"page-ranges", "2-4"}}, [](PrinterOptions &d) {
       EXPECT_TRUE(d.pagesOdd->value());
       // A saved range also chooses the range button and shows its field, which is hidden while
       // all pages are chosen.
       EXPECT_TRUE(d.documentRange->value());
       EXPECT_TRUE(d.pageRange->visible());
       EXPECT_STREQ("2-4", d.pageRange->value());
     }},
    {{{"page-set", "odd"}, {"page-set", "both"}}, [](PrinterOptions &d) { EXPECT_TRUE(d.pagesAll->value()); }},
    {{{"OutputOrder", "reverse"}}, [](PrinterOptions &d) { EXPECT_TRUE(d.reverseYes->value()); }},
    {{{"number-up", "2"}}, [](PrinterOptions &d) { EXPECT_TRUE(d.format2up->value()); }},
    {{{"number-up", "6"}}, [](PrinterOptions &d) { EXPECT_TRUE(d.format4up->value()); }},
    {{{"mirror", "ON"}}, [](PrinterOptions &d) { EXPECT_TRUE(d.mirrorYes->value()); }},
    {{{"mirror", "true"}, {"mirror", "no"}}, [](PrinterOptions &d) { EXPECT_TRUE(d.mirrorYes->value()); }},
    {{{"fitplot", "yes"}, {"blackplot", "True"}}, [](PrinterOptions &d) {
       EXPECT_TRUE(d.fitYes->value());
       EXPECT_TRUE(d.shadingBlack->value());
     }},
    {{{"scaling", "80"}}, [](PrinterOptions &d) {
       EXPECT_TRUE(d.scalePercent->value());
       EXPECT_DOUBLE_EQ(80, d.zoomPercent->value());
       // Reading the option has to do what a click on the button does: only the counter of the
       // chosen scaling can be edited.
       EXPECT_TRUE(d.zoomPercent->active());
       EXPECT_FALSE(d.zoomNatural->active() || d.zoomPPI->active());
     }},
    {{{"ppi", "300"}}, [](PrinterOptions &d) {
       EXPECT_TRUE(d.scalePPI->value());
       EXPECT_TRUE(d.zoomPPI->active());
       EXPECT_FALSE(d.zoomNatural->active());
     }},
    {{{"position", "TOP-LEFT"}}, [](PrinterOptions &d) { EXPECT_EQ(7, d.position->value()); }},
    {{{"position", "middle"}}, [](PrinterOptions &d) { EXPECT_EQ(3, d.position->value()); }},
    {{{"prettyprint", "off"}}, [](PrinterOptions &d) { EXPECT_TRUE(d.ppNo->value()); }},
    {{{"prettyprint", "sure"}}, [](PrinterOptions &d) { EXPECT_TRUE(d.ppYes->value()); }},
    {{{"prettyprint", "yes"}, {"noprettyprint", ""}}, [](PrinterOptions &d) { EXPECT_TRUE(d.ppNo->value()); }},
    {{{"wrap", "false"}}, [](PrinterOptions &d) { EXPECT_TRUE(d.wtNo->value()); }},
    {{{"cpi", "17"}, {"lpi", "8"}, {"columns", "3"}}, [](PrinterOptions &d) {
       // The widgets hold entry numbers, not the values: 17 is entry 2 of 10, 12, 17, and 8 is
       // entry 1 of 6, 8.
       EXPECT_EQ(2, d.cpi->value());
       EXPECT_EQ(1, d.lpi->value());
       EXPECT_EQ(2, d.columns->value());
     }},
    {{{"cpi", "15"}, {"lpi", "7"}, {"columns", "4"}}, [](PrinterOptions &d) {
       // A value the menu does not offer falls back to the first entry, so 15 becomes 10
       // characters per inch.
       EXPECT_EQ(0, d.cpi->value());
       EXPECT_EQ(0, d.lpi->value());
       EXPECT_EQ(0, d.columns->value());
     }},
    {{{"page-left", "36"}}, [](PrinterOptions &d) {
       // Entry 4 is pt, the unit in which margins are saved, so 36 needs no conversion. One saved
       // margin is enough to switch on all four fields.
       EXPECT_EQ(4, d.margins->value());
       EXPECT_STREQ("36", d.marginsLeft->value());
       EXPECT_TRUE(d.marginsTop->active() && d.marginsRight->active() && d.marginsBottom->active());
     }},
    {{{"job-priority", "500"}}, [](PrinterOptions &d) { EXPECT_DOUBLE_EQ(100, d.prioritySlider->value()); }},
  };
  for (auto &r : rows) {
    // The rows are const and data() is not, so each row works with a copy. The copy still points
    // at the same strings.
    List list = r.list;
    // Names the row by its first option, so each row needs at least one.
    SCOPED_TRACE(list.options[0].name + std::string("=") + list.options[0].value);
    Dialog dialog;
    // Set beforehand so that the 0 at the end shows that set_options cleared the flag, and that
    // reading saved options does not count as a change by the user.
    dialog.d.modified = 1;
    dialog.d.set_options(list.count(), list.data(), 1);
    r.check(dialog.d);
    EXPECT_EQ(0, dialog.d.changed());
  }
}

// What is read from a file must be written again unchanged, or saving without an edit would alter
// a user's options.
TEST(OptionsDialog, SavedListComesBackInOrder)
{
  REQUIRE_DISPLAY();
  // The list is in the order in which get_options writes, for example scaling between brightness
  // and saturation. The values avoid the defaults that would be left out. A new option has to be
  // added at its own place in this order.
  List saved = {
    {"job-sheets", "standard,secret"}, {"page-label", "Draft"}, {"job-hold-until", "090500"},
    {"job-priority", "75"}, {"job-billing", "Dept 7"}, {"page-set", "even"},
    {"page-ranges", "1-3"}, {"orientation-requested", "4"}, {"OutputOrder", "Reverse"},
    {"number-up", "2"}, {"mirror", "yes"}, {"gamma", "1500"}, {"brightness", "120"},
    {"scaling", "80"}, {"saturation", "50"}, {"hue", "-30"}, {"position", "top"},
    {"fitplot", "yes"}, {"blackplot", "yes"}, {"penwidth", "500"}, {"prettyprint", "yes"},
    {"wrap", "no"}, {"cpi", "12"}, {"lpi", "8"}, {"columns", "2"}, {"page-left", "36"},
    {"page-right", "18"}, {"page-bottom", "72"}, {"page-top", "9"},
  };
  Dialog dialog;
  dialog.d.set_options(saved.count(), saved.data(), 1);
  Options expect;
  for (const auto &o : saved.options)
    expect.push_back({o.name, o.value});
  EXPECT_EQ(describe(expect), describe(optionsOf(dialog.d)));
}

TEST(OptionsDialog, ResetLeavesOnlyTheFixedOptions)
{
  REQUIRE_DISPLAY();
  List dirty = {{"job-sheets", "secret,standard"}, {"page-label", "x"}, {"job-hold-until", "weekend"},
                {"job-priority", "5"}, {"page-ranges", "1"}, {"orientation-requested", "3"},
                {"number-up", "4"}, {"mirror", "yes"}, {"gamma", "200"}, {"ppi", "300"},
                {"penwidth", "3000"}, {"wrap", "no"}, {"cpi", "17"}, {"page-top", "5"}};
  Dialog dialog;
  // The last argument is 0, so the list is laid over the current state. The dialog was just reset,
  // and afterwards these options are what the next reset has to clear away.
  dialog.d.set_options(dirty.count(), dirty.data(), 0);
  // The banner indices read last are the ones a reset returns to.
  dialog.d.start_banner = dialog.d.end_banner = 0;
  dialog.d.set_options(0, nullptr, 1);
  // These four are written even at their defaults; everything in the dirty list that is not among
  // them must be gone.
  EXPECT_EQ("job-sheets=none,none mirror=no prettyprint=no wrap=yes ", describe(optionsOf(dialog.d)));
  EXPECT_FALSE(dialog.d.pageRange->visible());
  EXPECT_FALSE(dialog.d.marginsTop->active());
  EXPECT_TRUE(dialog.d.zoomNatural->active());
  EXPECT_FALSE(dialog.d.zoomPPI->active());

  // Hidden panes write no options, so mirror, prettyprint and wrap disappear. The banners stay
  // because they belong to the job pane.
  dialog.d.hide_options();
  EXPECT_EQ("job-sheets=none,none ", describe(optionsOf(dialog.d)));
  // With no banner names there is nothing to choose, and job-sheets is left out instead of being
  // written with empty names.
  dialog.d.set_banners(0, nullptr);
  EXPECT_EQ(nullptr, dialog.d.bannerStart->mvalue());
  EXPECT_EQ("", describe(optionsOf(dialog.d)));
  // A reset has to work with empty banner menus too, where index 0 has no entry behind it.
  dialog.d.set_options(0, nullptr, 1);
  EXPECT_EQ("", describe(optionsOf(dialog.d)));
}

TEST(OptionsDialog, BannerNamesAreEntriesAsGiven)
{
  REQUIRE_DISPLAY();
  // FLTK's Fl_Menu_::add gives "/", a leading "_" and the backslash a meaning of their own:
  // submenu, divider and escape. Server names may contain them and have to appear as plain labels.
  static char a[] = "none", b[] = "a/b", c[] = "_under", d2[] = "back\\slash";
  char *names[] = {a, b, c, d2};
  PrinterOptions d;
  d.value(nullptr);
  d.set_banners(4, names);
  ASSERT_EQ(5, d.bannerEnd->size());   // four entries and the end mark
  for (int i = 0; i < 4; i++)
    EXPECT_STREQ(names[i], d.bannerEnd->menu()[i].label());
  // Filling the menus chooses nothing; the reset on the next line picks the entries.
  EXPECT_EQ(-1, d.bannerStart->value());
  d.set_options(0, nullptr, 1);
  // Entry 1 is "a/b". Had the slash made a submenu, the numbering would differ and the full name
  // would not come back in job-sheets.
  choose(d.bannerEnd, 1);
  EXPECT_EQ("none,a/b", *findOption(optionsOf(d), "job-sheets"));
}

TEST(OptionsDialog, CallbacksMarkChangesAndKeepWidgetsConsistent)
{
  REQUIRE_DISPLAY();
  Dialog dialog;
  PrinterOptions &d = dialog.d;
  // Widgets whose callback must mark the dialog as changed. A new widget in the standard panes
  // belongs in this list.
  Fl_Widget *widgets[] = {
    d.bannerStart, d.bannerEnd, d.pageLabel, d.holdChooser, d.holdHour, d.holdMinute,
    d.prioritySlider, d.billingField, d.pagesAll, d.pagesOdd, d.pagesEven, d.documentAll,
    d.documentRange, d.pageRange, d.portrait, d.landscape, d.autoorient, d.reverseNo,
    d.reverseYes, d.mirrorNo, d.mirrorYes, d.format1up, d.format2up, d.format4up, d.gamma,
    d.brightness, d.fitNo, d.fitYes, d.shadingNormal, d.shadingBlack, d.penWidth, d.penUnits,
    d.scaleNatural, d.zoomNatural, d.scalePercent, d.zoomPercent, d.scalePPI, d.zoomPPI,
    d.saturation, d.hue, d.position, d.cpi, d.lpi, d.ppNo, d.ppYes, d.wtNo, d.wtYes, d.columns,
    d.margins, d.marginsTop, d.marginsLeft, d.marginsRight, d.marginsBottom};
  // (The Device pane's choice is only in the window with a driver that has
  // a binary protocol: OptionsDriver.DevicePaneFromTheProtocols.)
  for (Fl_Widget *w : widgets) {
    d.set_options(0, nullptr, 1);
    // If the flag were still set from the widget before, the check after the callback would prove
    // nothing, so the test stops here.
    ASSERT_EQ(0, d.changed());
    // The value stays as it is; the callback alone has to set the flag.
    w->do_callback();
    EXPECT_EQ(1, d.changed()) << "widget labelled " << (w->label() ? w->label() : "(none)");
  }
  // A spin box reports through its own callback too.
  d.set_options(0, nullptr, 1);
  // The arrow buttons are widgets inside the spin box with callbacks of their own, so a click on
  // one must reach the dialog through the box.
  d.holdMinute->up.do_callback();
  EXPECT_EQ(1, d.changed());

  choose(d.holdChooser, 1);
  EXPECT_TRUE(d.holdHour->active() && d.holdMinute->active());
  // Entry 3 is day-time, a named period, for which hour and minute have no meaning.
  choose(d.holdChooser, 3);
  EXPECT_FALSE(d.holdHour->active() || d.holdMinute->active());

  click(d.documentRange);
  EXPECT_TRUE(d.pageRange->visible());
  type(d.pageRange, "5-9");
  // Going back to all pages hides the field but keeps its text, so a user who chooses the range
  // again finds 5-9 there. The kept text is not written as an option meanwhile.
  click(d.documentAll);
  EXPECT_FALSE(d.pageRange->visible());
  EXPECT_STREQ("5-9", d.pageRange->value());

  // Pairs each radio button with its counter by pointers to members, so one loop can check all
  // three. Natural scaling comes last so that it has to be chosen again after another one.
  static const struct {
    Fl_Round_Button *PrinterOptions::*button;
    Fl_Counter *PrinterOptions::*active;
  } scaling[] = {
    {&PrinterOptions::scalePercent, &PrinterOptions::zoomPercent},
    {&PrinterOptions::scalePPI, &PrinterOptions::zoomPPI},
    {&PrinterOptions::scaleNatural, &PrinterOptions::zoomNatural},
  };
  for (const auto &s : scaling) {
    click(d.*s.button);
    // Looks at all three counters each time: one must be on and the other two off.
    for (Fl_Counter *c : {d.zoomNatural, d.zoomPercent, d.zoomPPI})
      EXPECT_EQ(c == d.*s.active, c->active() != 0) << (d.*s.button)->label();
  }

  // Entry 0 is Default, where the fields are off; entries 1 to 4 are the units, and each switches
  // all four on.
  for (int entry = 0; entry < 5; entry++) {
    choose(d.margins, entry);
    for (Fl_Input *f : {d.marginsTop, d.marginsLeft, d.marginsRight, d.marginsBottom})
      EXPECT_EQ(entry > 0, f->active() != 0) << "margins entry " << entry;
  }
}

// The dialog does not run a loop of its own here. The caller waits until shown() is 0 and then
// learns from changed() whether to take the options, so each way of closing must leave the right
// answer there.
TEST(OptionsDialog, ButtonsInsideTheCallersLoop)
{
  REQUIRE_DISPLAY();
  typedef std::function<void(PrinterOptions &)> Press;
  static const struct {
    const char *what;
    Press press;
    // The expected answer after closing. Cancel and the close button give 0 although the slider
    // was moved, which tells the caller to drop the edits.
    int changed;
  } rows[] = {
    {"OK", [](PrinterOptions &d) { d.ok->do_callback(); }, 1},
    {"Cancel", [](PrinterOptions &d) { d.cancel->do_callback(); }, 0},
    {"window close", [](PrinterOptions &d) { d.window->do_callback(); }, 0},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.what);
    BoxRecorder boxes;
    Dialog dialog;
    PrinterOptions &d = dialog.d;
    d.show();
    ASSERT_TRUE(runUntil([&] { return d.shown() != 0; }));
    bool pressed = false;
    // The press comes from a timer, so it happens inside the loop below as a user's click would.
    // The lambda holds references to pressed, r and d, which have to live until it has run.
    later(0.1, [&] {
      // Marks the dialog as changed first. Otherwise the 0 after Cancel would hold even if Cancel
      // did nothing to the flag.
      setValue(d.prioritySlider, 80);
      r.press(d);
      pressed = true;
    });
    // The caller's loop: wait while the dialog is shown, then read changed().
    EXPECT_TRUE(runUntil([&] { return pressed && !d.shown(); }));
    EXPECT_EQ(r.changed, d.changed());
    // No way of closing may ask a question or show an alert, even with edits that are being
    // dropped.
    EXPECT_TRUE(boxes.boxes.empty()) << boxes.texts();
  }
}
