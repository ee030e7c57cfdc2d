// The keyboard, with key events as the X server delivers them (to the
// widget with the focus, then as a shortcut to the window, the pointer
// where a user's would be): the main window's Delete, Alt+Left and
// Alt+Right, Return in the dialogs and the wizards, and the order of Tab.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Window.H>

#include <string>
#include <typeinfo>
#include <vector>

#include "ClassWizard.h"
#include "Preferences.h"
#include "PrinterManager.h"
#include "PrinterWizard.h"
#include "guitest.h"
#include "testenv.h"
#include "windowtest.h"

namespace {

// Press a key in window with the pointer over widget over (or at the
// window's corner): delivered to the focus first, then as a shortcut.
int press(Fl_Window *window, int key, int state = 0, Fl_Widget *over = nullptr)
{
  static char text[2];
  text[0] = key == FL_Enter ? '\r' : key == FL_Tab ? '\t' : key < 128 ? (char)key : 0;
  Fl::e_keysym = key;
  Fl::e_state = state;
  Fl::e_text = text;
  Fl::e_length = text[0] ? 1 : 0;
  Fl::e_x = over ? over->x() + over->w() / 2 : 0;
  Fl::e_y = over ? over->y() + over->h() / 2 : 0;
  int taken = Fl::handle(FL_KEYBOARD, window);
  Fl::e_state = 0;
  return taken;
}

// Show window and wait until it is mapped.
void showAndWait(Fl_Window *window)
{
  window->show();
  runUntil([&] { return window->visible() != 0; }, 5);
}

std::string nameOf(Fl_Widget *w)
{
  if (!w)
    return "(none)";
  if (w->label() && w->label()[0])
    return w->label();
  return typeid(*w).name();
}

// The widgets Tab visits in g, in the order of its children: shown,
// active widgets that take the keyboard (a plain group's in its turn).
void focusable(Fl_Group *g, std::vector<Fl_Widget *> &out)
{
  for (int i = 0; i < g->children(); i++) {
    Fl_Widget *w = g->child(i);
    if (!w->visible() || !w->active())
      continue;
    if (w->as_group() && typeid(*w) == typeid(Fl_Group))
      focusable(w->as_group(), out);
    else if (w->visible_focus() && (dynamic_cast<Fl_Input_ *>(w) || dynamic_cast<Fl_Button *>(w) ||
                                    dynamic_cast<Fl_Browser_ *>(w) || dynamic_cast<Fl_Menu_ *>(w)))
      out.push_back(w);
  }
}

// The widgets Tab reaches from the focus, one press each.
std::vector<Fl_Widget *> tabs(Fl_Window *window, size_t n)
{
  std::vector<Fl_Widget *> seen;
  for (size_t i = 0; i < n; i++) {
    press(window, FL_Tab);
    seen.push_back(Fl::focus());
  }
  return seen;
}

std::string names(const std::vector<Fl_Widget *> &ws)
{
  std::string s;
  for (Fl_Widget *w : ws)
    s += (s.empty() ? "" : ", ") + nameOf(w);
  return s;
}

}  // namespace

// Return with the focus in a field, on a radio, check or push button, with
// the pointer over it (where FLTK's groups would move the focus on): the
// Settings dialog's OK.
TEST(Keys, ReturnPressesOkInTheSettingsWhereverTheFocusIs)
{
  REQUIRE_DISPLAY();
  TestHome home;
  Preferences p;
  const struct {
    Fl_Group *pane;
    Fl_Widget *widget;
  } rows[] = {
    {p.filterPane_, p.filterLocation_}, {p.filterPane_, p.filterDescription_},
    {p.filterPane_, p.showLocal_},      {p.printersPane_, p.pshowLocal_},
    {p.viewPane_, p.refresh_},          {p.viewPane_, p.toolBar_},
    {p.jobsPane_, p.jobName_},          {p.historyPane_, p.historyDelete_},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(nameOf(r.widget));
    p.show();
    showAndWait(p.window_);
    p.tabs_->value(r.pane);
    r.pane->activate();
    r.widget->activate();
    ASSERT_TRUE(r.widget->take_focus());
    EXPECT_EQ(1, press(p.window_, FL_Enter, 0, r.widget));
    EXPECT_TRUE(p.accepted()) << "OK was pressed";
    EXPECT_FALSE(p.shown());
    p.hide();
  }
}

// In the printer wizard Return on a connection's radio button presses
// Next; while Next is inactive it does nothing (the focus stays).
TEST(Keys, ReturnOnAWizardsRadioButtonPressesNext)
{
  REQUIRE_DISPLAY();
  TestHome home;
  BoxRecorder boxes;
  PrinterWizard w;
  showAndWait(w.window);
  w.pane(PrinterWizard::PANE_CONNECTION);
  for (Fl_Round_Button *b : {w.networkButton, w.lpdButton, w.ippButton})
    b->activate();
  for (Fl_Round_Button *b : {w.networkButton, w.lpdButton, w.ippButton})
    b->value(0);
  w.update_next();
  ASSERT_FALSE(w.nextButton->active()) << "no connection chosen";
  ASSERT_TRUE(w.lpdButton->take_focus());
  EXPECT_EQ(1, press(w.window, FL_Enter, 0, w.lpdButton));
  EXPECT_EQ(PrinterWizard::PANE_CONNECTION, w.pane()) << "Next is inactive";
  EXPECT_EQ(w.lpdButton, Fl::focus()) << "the focus stays";

  w.lpdButton->setonly();
  w.update_next();
  ASSERT_TRUE(w.nextButton->active());
  EXPECT_EQ(1, press(w.window, FL_Enter, 0, w.lpdButton));
  EXPECT_EQ(PrinterWizard::PANE_LPD, w.pane());
  w.hide();
}

// Tab goes through a pane from its top, then along the buttons from left
// to right, and round again.
TEST(Keys, TabFollowsThePaneThenTheButtons)
{
  REQUIRE_DISPLAY();
  TestHome home;
  BoxRecorder boxes;
  PrinterWizard w;
  showAndWait(w.window);
  w.pane(PrinterWizard::PANE_NAME);
  w.printerName->value("Laser");
  w.update_next();
  for (int pane : {PrinterWizard::PANE_NAME, PrinterWizard::PANE_CONNECTION, PrinterWizard::PANE_LPD,
                   PrinterWizard::PANE_FINAL}) {
    SCOPED_TRACE(pane);
    if (pane == PrinterWizard::PANE_CONNECTION)
      for (Fl_Round_Button *b : {w.networkButton, w.lpdButton})
        b->activate();
    // As Next leaves it: the focus on the button the user pressed.
    w.nextButton->take_focus();
    w.pane(pane);
    std::vector<Fl_Widget *> order;
    focusable(w.panes[pane], order);
    ASSERT_FALSE(order.empty());
    EXPECT_EQ(order[0], Fl::focus()) << "the pane's first widget has the keyboard";
    for (Fl_Widget *b : {(Fl_Widget *)w.helpButton, (Fl_Widget *)w.prevButton,
                         (Fl_Widget *)w.nextButton, (Fl_Widget *)w.cancelButton})
      if (b->active())
        order.push_back(b);
    std::vector<Fl_Widget *> expected(order.begin() + 1, order.end());
    expected.push_back(order[0]);
    EXPECT_EQ(names(expected), names(tabs(w.window, order.size())));
  }
  w.hide();

  Preferences p;
  p.show();
  showAndWait(p.window_);
  p.tabs_->value(p.filterPane_);
  p.filterPane_->activate();
  ASSERT_TRUE(p.filterLocation_->take_focus());
  std::vector<Fl_Widget *> order;
  focusable(p.filterPane_, order);
  for (Fl_Widget *b : {(Fl_Widget *)p.helpButton_, (Fl_Widget *)p.okButton_,
                       (Fl_Widget *)p.cancelButton_})
    order.push_back(b);
  std::vector<Fl_Widget *> seen = tabs(p.window_, order.size() - 1);
  EXPECT_EQ(names(std::vector<Fl_Widget *>(order.begin() + 1, order.end())), names(seen));
  p.hide();
}

namespace {

// The main window on a server, its list of printers shown.
class MainKeys : public ServerWindowTest {
 protected:
  void SetUp() override
  {
    ServerWindowTest::SetUp();
    if (IsSkipped() || HasFatalFailure())
      return;
    open();
    pm->show();
    ASSERT_TRUE(runUntil([&] { return pm->window->visible() != 0; }, 5));
    ASSERT_TRUE(settle(pm));
  }

  // Select line n with the list's keyboard, as a click leaves it.
  void selectLine(int n)
  {
    pm->infoList->take_focus();
    pm->select_line(n);
  }
  int operations(const std::string &op) { return (int)server.ippRequests(op).size(); }
};

}  // namespace

// Delete asks as Action > Delete... does: No keeps the printer, Yes
// deletes it; on a jobs listing it cancels the job; nothing selected, the
// key is left to others.
TEST_F(MainKeys, DeleteAsksToDeleteOrCancelTheSelectedLines)
{
  selectLine(2);
  std::string name = pm->line(2)->name;
  boxes.answers = {0};
  EXPECT_EQ(1, press(pm->window, FL_Delete, 0, pm->infoList));
  ASSERT_EQ(1u, boxes.boxes.size());
  EXPECT_EQ(GUI_ASK_NO, boxes.boxes[0].kind) << "Enter answers No";
  EXPECT_NE(std::string::npos, boxes.boxes[0].text.find(name)) << boxes.texts();
  EXPECT_EQ(0, operations("VORN-Delete-Printer"));

  boxes.clear();
  boxes.answers = {1};
  EXPECT_EQ(1, press(pm->window, FL_Delete, 0, pm->infoList));
  ASSERT_TRUE(settle(pm));
  ASSERT_EQ(1, operations("VORN-Delete-Printer"));
  std::vector<nlohmann::json> deleted = server.ippRequests("VORN-Delete-Printer");
  const nlohmann::json *uri = findLoggedAttr(deleted[0], "printer-uri");
  ASSERT_NE(nullptr, uri);
  EXPECT_EQ(base + "/printers/" + name, (*uri)["values"][0]);

  pm->location((base + "/jobs/").c_str(), 1);
  ASSERT_TRUE(settle(pm));
  ASSERT_GT(pm->infoList->size(), 0);
  boxes.clear();
  pm->infoList->take_focus();
  pm->infoList->deselect();
  pm->update_actions();
  EXPECT_EQ(0, press(pm->window, FL_Delete, 0, pm->infoList)) << "nothing selected";
  EXPECT_TRUE(boxes.boxes.empty());
  selectLine(1);
  boxes.answers = {1};
  EXPECT_EQ(1, press(pm->window, FL_Delete, 0, pm->infoList));
  ASSERT_TRUE(settle(pm));
  EXPECT_EQ(1, operations("Cancel-Job"));
}

// Alt+Left and Alt+Right go back and forward, from the list and from the
// location field; Ctrl+Left and Ctrl+Right too, outside a field (where
// they move by words).
TEST_F(MainKeys, AltLeftAndAltRightGoBackAndForward)
{
  std::string printers = pm->location();
  pm->classes();
  ASSERT_TRUE(settle(pm));
  std::string classes = pm->location();
  ASSERT_NE(printers, classes);
  const struct {
    Fl_Widget *focus;
    int state;
    bool moves;
  } rows[] = {
    {pm->infoList, FL_ALT, true},
    {pm->locationServer, FL_ALT, true},
    {pm->infoList, FL_CTRL, true},
    {pm->locationServer, FL_CTRL, false},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(nameOf(r.focus) + (r.state == FL_ALT ? " Alt" : " Ctrl"));
    r.focus->take_focus();
    press(pm->window, FL_Left, r.state, r.focus);
    ASSERT_TRUE(settle(pm));
    EXPECT_EQ(r.moves ? printers : classes, pm->location());
    press(pm->window, FL_Right, r.state, r.focus);
    ASSERT_TRUE(settle(pm));
    EXPECT_EQ(classes, pm->location());
  }
  // At the end of the history the keys change nothing.
  pm->infoList->take_focus();
  press(pm->window, FL_Right, FL_ALT, pm->infoList);
  ASSERT_TRUE(settle(pm));
  EXPECT_EQ(classes, pm->location());
}

// Return in the Start/Stop dialog presses OK from its check buttons and
// its field.
TEST_F(MainKeys, ReturnPressesOkInTheStartStopDialog)
{
  for (Fl_Widget *w : {(Fl_Widget *)pm->destAccepting, (Fl_Widget *)pm->destEnabled,
                       (Fl_Widget *)pm->destReason}) {
    SCOPED_TRACE(nameOf(w));
    pm->dest_result = -1;
    pm->destDialog->show();
    ASSERT_TRUE(runUntil([&] { return pm->destDialog->visible() != 0; }, 5));
    ASSERT_TRUE(w->take_focus());
    EXPECT_EQ(1, press(pm->destDialog, FL_Enter, 0, w));
    EXPECT_EQ(1, pm->dest_result);
    EXPECT_FALSE(pm->destDialog->shown());
  }
}
