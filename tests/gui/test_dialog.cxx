// The dialogs' shared toolkit: which object a callback reaches, menu entry
// texts, the value helpers and the dialog loop.
#include <gtest/gtest.h>

#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Menu_Button.H>
#include <math.h>

#include "gui-dialog.h"
#include "guitest.h"

namespace {

TEST(Dialog, OwnerIsTheWindowsUserDataWhateverTheGroupsCarry)
{
  int dialog = 0, option = 0;
  // Widgets on the stack come after their parent, so they are destroyed first and take themselves
  // out of it. An FLTK group deletes the children it still holds, which would be wrong for stack
  // objects.
  Fl_Double_Window window(200, 200);
  window.user_data(&dialog);
  Fl_Group pane(0, 0, 200, 200);
  Fl_Group row(0, 0, 200, 30);
  row.user_data(&option);  // a group that holds an option, as driver panes do
  Fl_Button button(0, 0, 50, 25);
  button.user_data(&option);
  // Each constructor made its group the current one, so the groups close from the inside out and
  // new widgets go to the right parent.
  row.end();
  pane.end();
  window.end();
  EXPECT_EQ(&dialog, guiOwner<int>(&button));
  EXPECT_EQ(&dialog, guiOwner<int>(&row));
  EXPECT_EQ(&dialog, guiOwner<int>(&window));
  // Built after window.end(), so it has no parent and no window to take an owner from; the result
  // is null, as for a null widget.
  Fl_Button alone(0, 0, 10, 10);
  EXPECT_EQ(nullptr, guiOwner<int>(&alone));
  EXPECT_EQ(nullptr, guiOwner<int>(nullptr));
}

TEST(Dialog, MenuTextsShowAsTheyAre)
{
  // The menu form escapes slashes, backslashes and a leading underscore and doubles ampersands.
  // The label form only doubles ampersands.
  struct {
    const char *text, *menu, *label;
  } cases[] = {
    {"ipp://host/printers/", "ipp:\\/\\/host\\/printers\\/", "ipp://host/printers/"},
    {"Black & White", "Black && White", "Black && White"},
    {"_first", "\\_first", "_first"},
    {"a_b\\c", "a_b\\\\c", "a_b\\c"},
    {"", "", ""},
  };
  for (const auto &c : cases) {
    char buf[256];
    EXPECT_STREQ(c.menu, guiMenuText(c.text, buf, sizeof(buf))) << c.text;
    EXPECT_STREQ(c.label, guiMenuLabel(c.text, buf, sizeof(buf))) << c.text;
  }
  // A cut never leaves half an escape behind.
  char small[3];
  // Three bytes hold two characters and the NUL. After "a" the escaped slash needs two more
  // characters, so it is dropped whole.
  EXPECT_STREQ("a", guiMenuText("a//", small, sizeof(small)));
  EXPECT_STREQ("a", guiMenuLabel("a&b", small, sizeof(small)));
}

TEST(Dialog, MenuEntriesKeepSlashesAndAmpersands)
{
  REQUIRE_DISPLAY();
  Fl_Menu_Button menu(0, 0, 100, 25);
  char buf[256];
  // FLTK reads an unescaped slash as a submenu path, which would split the URI over several
  // entries. add() copies the text, so buf can be used again for the next entry.
  menu.add(guiMenuText("ipp://host:631/printers/", buf, sizeof(buf)));
  menu.add(guiMenuText("R&D", buf, sizeof(buf)));
  ASSERT_EQ(3, menu.size());  // two entries and the end
  EXPECT_STREQ("ipp://host:631/printers/", menu.menu()[0].label());
  EXPECT_STREQ("R&&D", menu.menu()[1].label());  // drawn as "R&D"
}

TEST(Dialog, NumbersFromTextNeverReachAWidgetBroken)
{
  // Text that is empty, null or not finite gives 0. The whole number drops the fraction, 12.5 to
  // 12, and stops at the largest int.
  struct {
    const char *text;
    double number;
    int whole;
  } cases[] = {
    {"12.5mm", 12.5, 12}, {"", 0, 0}, {nullptr, 0, 0}, {"inf", 0, 0}, {"nan", 0, 0},
    {"-3", -3, -3},       {"99999999999999", 99999999999999.0, 2147483647},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(c.number, guiNumber(c.text)) << (c.text ? c.text : "(null)");
    EXPECT_EQ(c.whole, guiWholeNumber(c.text)) << (c.text ? c.text : "(null)");
  }
}

TEST(Dialog, ChoiceHelpersAndValuators)
{
  REQUIRE_DISPLAY();
  static Fl_Menu_Item menu[] = {{"One", 0, 0, 0, 0, 0, 0, 0, 0},
                                {"Two", 0, 0, 0, 0, 0, 0, 0, 0},
                                {"Three", 0, 0, 0, 0, 0, 0, 0, 0},
                                {nullptr, 0, 0, 0, 0, 0, 0, 0, 0}};
  Fl_Window window(300, 100);
  Fl_Choice *c = guiNewChoice(100, 10, 100, "Pick: ", menu, 1, nullptr);
  Fl_Counter *counter = guiNewCounter(100, 40, 100, "Count: ", 1, 10, 1, 5, 3, nullptr);
  window.end();
  // The item with the null text ends the array and is not counted.
  EXPECT_EQ(3, guiChoiceEntries(c));
  EXPECT_EQ(1, c->value());
  // The search ignores case: "three" finds "Three" at index 2.
  EXPECT_EQ(2, guiChoiceFind(c, "three"));
  EXPECT_EQ(-1, guiChoiceFind(c, "Four"));
  guiChoiceSelect(c, 7);  // out of range: unchanged
  EXPECT_EQ(1, c->value());
  guiChoiceSelect(c, 0);
  EXPECT_EQ(0, c->value());
  guiChoiceClear(c);
  EXPECT_EQ(0, guiChoiceEntries(c));
  // The counter runs from 1 to 10, so 42 becomes 10 and, below, -1 becomes 1.
  guiSetValuator(counter, 42);
  EXPECT_EQ(10, counter->value());
  guiSetValuator(counter, -1);
  EXPECT_EQ(1, counter->value());
}

TEST(Dialog, RadioOfWidthZeroFitsItsLabel)
{
  REQUIRE_DISPLAY();
  Fl_Window window(600, 100);
  Fl_Group *row = guiNewRadioRow(100, 10, 400, 25, "Row: ");
  Fl_Round_Button *shortOne = guiNewRadio(100, 10, 0, "A", nullptr);
  Fl_Round_Button *longOne = guiNewRadio(200, 10, 0, "A much longer label", nullptr);
  // The row is still the current group while the radios are made, and closing it makes the window
  // current again.
  row->end();
  window.end();
  EXPECT_GT(longOne->w(), shortOne->w());
  EXPECT_GE(longOne->w(), guiLabelWidth(longOne, "A much longer label") + 25);
}

TEST(Dialog, RunDialogReturnsWhenTheWindowIsHidden)
{
  REQUIRE_DISPLAY();
  Fl_Double_Window window(100, 100);
  window.end();
  // Set up before the call below, which blocks until the window is hidden; the timer fires from
  // inside its loop.
  later(0.2, [&] { window.hide(); });
  guiRunDialog(&window);
  EXPECT_FALSE(window.shown());
}

// The wait is a job of the engine while it runs, and a dialog deleted
// while it is waited for (its owner went) ends the wait without the loop
// touching it again, also when it was tied to a parent.
TEST(Dialog, RunDialogIsAJobAndEndsWhenTheWindowIsDeleted)
{
  REQUIRE_DISPLAY();
  Fl_Double_Window parent(200, 200, "Parent");
  // Without this the dialog made in the loop would become a subwindow of the parent.
  parent.end();
  parent.show();
  for (Fl_Window *tie : {(Fl_Window *)nullptr, (Fl_Window *)&parent}) {
    SCOPED_TRACE(tie ? "tied to a parent" : "alone");
    Fl_Double_Window *window = new Fl_Double_Window(100, 100);
    window->end();
    // Stays -1 if the timer never runs, which the check below would show.
    int during = -1;
    later(0.2, [&] {
      during = guiRunning();
      delete window;
    });
    // The window is already deleted when this returns, so the pointer must not be used afterwards.
    guiRunDialog(window, nullptr, tie);
    EXPECT_EQ(GUI_JOB_DIALOG, during);
    EXPECT_EQ(0, guiRunning());
  }
}

}  // namespace
