// The main window as built: geometry, labels, the menu table, the View
// toggles and the Start/Stop dialog.
#include <gtest/gtest.h>

#include <FL/fl_draw.H>

#include <sys/stat.h>

#include "PrinterManager.h"
#include "guitest.h"
#include "testenv.h"

namespace {

// A main window on a port where nothing listens, so the first poll fails
// at once (its alert goes to the recorder).
class MainWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_DISPLAY();
    pm = new PrinterManager("ipp://127.0.0.1:1/printers/");
    settle(pm);
  }
  void TearDown() override { delete pm; }
  TestHome home;
  BoxRecorder boxes;
  PrinterManager *pm = nullptr;
};

struct Geometry {
  const char *name;
  Fl_Widget *w;
  int x, y, width, height;
  const char *label;
};

void expectGeometry(const std::vector<Geometry> &rows)
{
  for (const Geometry &g : rows) {
    SCOPED_TRACE(g.name);
    ASSERT_NE(nullptr, g.w);
    EXPECT_EQ(g.x, g.w->x());
    EXPECT_EQ(g.y, g.w->y());
    EXPECT_EQ(g.width, g.w->w());
    EXPECT_EQ(g.height, g.w->h());
    if (g.label) {
      EXPECT_STREQ(g.label, g.w->label() ? g.w->label() : "(none)");
    }
  }
}

}  // namespace

TEST_F(MainWindow, LayoutFollowsTheTable)
{
  EXPECT_EQ(450, pm->window->w());
  EXPECT_EQ(405, pm->window->h());
  EXPECT_STREQ("Printer Manager - Calvero v4.4.1", pm->window->label());
  expectGeometry({
    {"menuBar", pm->menuBar, 0, 0, 450, 25, nullptr},
    {"toolBar", pm->toolBar, 0, 25, 450, 55, nullptr},
    {"backButton", pm->backButton, 0, 25, 60, 55, "Back"},
    {"forwardButton", pm->forwardButton, 60, 25, 60, 55, "Forward"},
    {"reloadButton", pm->reloadButton, 120, 25, 60, 55, "Reload"},
    {"printersButton", pm->printersButton, 180, 25, 60, 55, "Printers"},
    {"classesButton", pm->classesButton, 240, 25, 60, 55, "Classes"},
    {"jobsButton", pm->jobsButton, 300, 25, 60, 55, "Jobs"},
    {"configButton", pm->configButton, 360, 25, 60, 55, "Server"},
    {"locationBar", pm->locationBar, 0, 80, 450, 45, nullptr},
    {"locationServer", pm->locationServer, 95, 90, 320, 25, "Location:"},
    {"locationMenu", pm->locationMenu, 415, 90, 25, 25, nullptr},
    {"infoList", pm->infoList, 0, 125, 450, 255, nullptr},
    {"statusBar", pm->statusBar, 10, 380, 430, 25, nullptr},
  });
  EXPECT_EQ(FL_MULTI_BROWSER, pm->infoList->type());
  EXPECT_EQ(FL_BOLD, pm->locationServer->labelfont());
  EXPECT_EQ(FL_WHEN_ENTER_KEY_ALWAYS, pm->locationServer->when());
  for (Fl_Button *b : {pm->backButton, pm->reloadButton, pm->configButton}) {
    EXPECT_EQ(FL_NO_BOX, b->box());
    EXPECT_NE(nullptr, b->image());
  }
  EXPECT_NE(nullptr, pm->backButton->deimage());
  EXPECT_NE(nullptr, pm->forwardButton->deimage());
  // The first poll found nothing listening.
  EXPECT_TRUE(boxes.saw("Error: Unable to connect to Calvero server:"));
  EXPECT_STREQ("Server not available...", pm->statusBar->label());
}

TEST_F(MainWindow, MenuTableItemsFlagsAndShortcuts)
{
  static const struct {
    int index;
    const char *label;
    int shortcut, flags;
  } rows[] = {
    {0, "&Action", 0, FL_SUBMENU},
    {1, "Deta&ils...", 0, FL_MENU_INACTIVE | FL_MENU_DIVIDER},
    {2, "&Add...", 0x4006e, 0},   // a printers listing enables Add
    {3, "&Modify...", 0, FL_MENU_INACTIVE},
    {4, "&Delete...", 0, FL_MENU_INACTIVE | FL_MENU_DIVIDER},
    {5, "Sta&rt", 0, FL_MENU_INACTIVE},
    {6, "St&op", 0, FL_MENU_INACTIVE | FL_MENU_DIVIDER},
    {7, "&Set As Default", 0, FL_MENU_INACTIVE},
    {8, "&Export...", 0, FL_MENU_INACTIVE},
    {9, "Set &Options...", 0, FL_MENU_INACTIVE},
    {10, "Send &Test Page", 0x40070, FL_MENU_INACTIVE | FL_MENU_DIVIDER},
    {11, "&Log in as another user...", 0, FL_MENU_DIVIDER},
    {12, "&Quit", 0x40071, 0},
    {14, "&Go", 0, FL_SUBMENU},
    {15, "&Back", 0x4ff51, FL_MENU_INACTIVE},   // no history to go back to yet
    {16, "&Forward", 0x4ff53, FL_MENU_INACTIVE},
    {17, "&Reload", FL_F + 5, FL_MENU_DIVIDER},
    {18, "&Printers", 0, 0},
    {19, "&Classes", 0, 0},
    {20, "&Jobs", 0, 0},
    {21, "&Server", 0, 0},
    {23, "&View", 0, FL_SUBMENU},
    {24, "&Toolbar", 0, FL_MENU_TOGGLE | FL_MENU_VALUE},
    {25, "&Location", 0, FL_MENU_TOGGLE | FL_MENU_VALUE | FL_MENU_DIVIDER},
    {26, "&Clear History", 0, 0},
    {27, "&Settings...", 0, 0},
    {29, "&Help", 0, FL_SUBMENU},
    {30, "Administrators Manual", 0, 0},
    {31, "Users Manual", 0, FL_MENU_DIVIDER},
    {32, "Adding Classes", 0, 0},
    {33, "Adding Printers", 0, 0},
    {34, "Changing Printer Options", 0, 0},
    {35, "Deleting Classes", 0, 0},
    {36, "Deleting Jobs", 0, 0},
    {37, "Deleting Printers", 0, FL_MENU_DIVIDER},
    {38, "&About Calvero Printer Manager...", 0, 0},
  };
  Fl_Menu_Item *menu = PrinterManager::menu_menuBar;
  for (const auto &r : rows) {
    SCOPED_TRACE(r.label);
    EXPECT_STREQ(r.label, menu[r.index].label());
    EXPECT_EQ(r.shortcut, menu[r.index].shortcut());
    EXPECT_EQ(r.flags, menu[r.index].flags);
    EXPECT_EQ(nullptr, menu[r.index].user_data());
    EXPECT_EQ(14, menu[r.index].labelsize());
  }
  for (int end : {13, 22, 28, 39, 40})
    EXPECT_EQ(nullptr, menu[end].label()) << "end marker " << end;

  const struct {
    Fl_Menu_Item *pointer;
    int index;
  } pointers[] = {
    {PrinterManager::detailsItem, 1}, {PrinterManager::addItem, 2},    {PrinterManager::modifyItem, 3}, {PrinterManager::deleteItem, 4},
    {PrinterManager::startItem, 5},  {PrinterManager::stopItem, 6},   {PrinterManager::defaultItem, 7},
    {PrinterManager::exportItem, 8}, {PrinterManager::optionsItem, 9}, {PrinterManager::printItem, 10},
    {PrinterManager::backItem, 15},  {PrinterManager::forwardItem, 16}, {PrinterManager::reloadItem, 17},
    {PrinterManager::toolItem, 24},  {PrinterManager::locationItem, 25}};
  for (const auto &p : pointers)
    EXPECT_EQ(menu + p.index, p.pointer) << "item " << p.index;
}

TEST_F(MainWindow, ViewTogglesMoveTheListAndComeBack)
{
  const int x = pm->infoList->x(), y = pm->infoList->y(), w = pm->infoList->w(),
            h = pm->infoList->h();
  pm->toggletoolbar();
  EXPECT_FALSE(pm->toolBar->visible());
  EXPECT_FALSE(PrinterManager::toolItem->value());
  EXPECT_EQ(80 - 55, pm->locationBar->y());
  EXPECT_EQ(y - 55, pm->infoList->y());
  EXPECT_EQ(h + 55, pm->infoList->h());
  EXPECT_EQ(0, pm->prefs->show_toolbar);

  pm->togglelocation();
  EXPECT_FALSE(pm->locationBar->visible());
  EXPECT_EQ(y - 55 - 45, pm->infoList->y());
  EXPECT_EQ(h + 55 + 45, pm->infoList->h());
  EXPECT_EQ(0, pm->prefs->show_location);

  pm->toggletoolbar();
  pm->togglelocation();
  EXPECT_TRUE(pm->toolBar->visible());
  EXPECT_TRUE(pm->locationBar->visible());
  EXPECT_TRUE(PrinterManager::toolItem->value());
  EXPECT_TRUE(PrinterManager::locationItem->value());
  EXPECT_EQ(80, pm->locationBar->y());
  EXPECT_EQ(x, pm->infoList->x());
  EXPECT_EQ(y, pm->infoList->y());
  EXPECT_EQ(w, pm->infoList->w());
  EXPECT_EQ(h, pm->infoList->h());
  EXPECT_EQ(1, pm->prefs->show_toolbar);
  EXPECT_EQ(1, pm->prefs->show_location);
}

TEST_F(MainWindow, StartStopDialogLayout)
{
  EXPECT_EQ(430, pm->destDialog->w());
  EXPECT_EQ(185, pm->destDialog->h());
  EXPECT_STREQ("Start/Stop", pm->destDialog->label());
  EXPECT_TRUE(pm->destDialog->modal());
  expectGeometry({
    {"destAccepting", pm->destAccepting, 175, 50, 235, 25, "Accept New Jobs"},
    {"destEnabled", pm->destEnabled, 175, 75, 235, 25, "Send Jobs to Printer"},
    {"destReason", pm->destReason, 175, 105, 235, 25, "Reason: "},
    {"destHelp", pm->destHelp, 130, 150, 90, 25, "Help"},
    {"destOK", pm->destOK, 230, 150, 90, 25, "OK"},
    {"destCancel", pm->destCancel, 330, 150, 90, 25, "Cancel"},
  });
  // The target line names what the dialog applies to; a long list makes
  // the dialog wider (up to a limit) and keeps the buttons at the right.
  const struct {
    std::vector<std::string> names;
    int classes;
    const char *text;
  } targets[] = {
    {{"Photo"}, 0, "Printer: Photo"},
    {{"Office"}, 1, "Class: Office"},
    {{"A", "B", "C"}, 0, "3 printers: A, B, C"},
    {{"A", "B", "C", "D", "E", "F", "G"}, 0, "7 printers: A, B, C, D, E, ..."},
    {{std::string(40, 'x'), std::string(40, 'y'), std::string(40, 'z')}, 1,
     nullptr},   // only as many names as fit
  };
  for (const auto &t : targets) {
    pm->set_dest_target(t.names, t.classes);
    std::string label = pm->destTarget->label();
    if (t.text)
      EXPECT_EQ(t.text, label);
    else
      EXPECT_EQ(0u, label.find("3 classes: " + std::string(40, 'x') + ", ")) << label;
    fl_font(pm->destTarget->labelfont(), pm->destTarget->labelsize());
    EXPECT_LE(fl_width(label.c_str()) + 6, pm->destTarget->w()) << label;
    EXPECT_GE(pm->destDialog->w(), 430);
    EXPECT_LE(pm->destDialog->w(), 640);
    EXPECT_EQ(pm->destDialog->w() - 10, pm->destCancel->x() + pm->destCancel->w()) << label;
    EXPECT_EQ(pm->destDialog->w() - 20, pm->destReason->x() + pm->destReason->w()) << label;
  }
  pm->set_dest_target({"Photo"}, 0);
  EXPECT_EQ(430, pm->destDialog->w()) << "narrow again for a short target";
  pm->dest_result = -1;
  pm->destDialog->show();
  pm->destOK->do_callback();
  EXPECT_EQ(1, pm->dest_result);
  EXPECT_FALSE(pm->destDialog->shown());
  pm->destDialog->show();
  pm->destDialog->do_callback();  // closed by the window manager
  EXPECT_EQ(0, pm->dest_result);
}

TEST_F(MainWindow, EscapeNeverClosesTheWindow)
{
  // FLTK calls a window's callback for an Escape that nothing took; the
  // window manager's close button and Quit still close it.
  pm->show();
  ASSERT_TRUE(runUntil([&] { return pm->window->shown() != 0; }, 5));
  int event = Fl::e_number, key = Fl::e_keysym;
  Fl::e_number = FL_SHORTCUT;
  Fl::e_keysym = FL_Escape;
  pm->window->do_callback();
  EXPECT_TRUE(pm->window->shown()) << "Escape";
  Fl::e_number = FL_CLOSE;
  Fl::e_keysym = 0;
  pm->window->do_callback();
  EXPECT_FALSE(pm->window->shown()) << "the close button";
  pm->show();
  ASSERT_TRUE(runUntil([&] { return pm->window->shown() != 0; }, 5));
  Fl::e_number = FL_SHORTCUT;
  Fl::e_keysym = FL_Escape;
  PrinterManager::menu_menuBar[12].do_callback(pm->menuBar);  // Action > Quit, by any key
  EXPECT_FALSE(pm->window->shown()) << "Quit";
  Fl::e_number = event;
  Fl::e_keysym = key;
}

TEST_F(MainWindow, PreferencesOffHideTheBarsAtStart)
{
  delete pm;
  char path[1024];
  guiPrefsPath(path, sizeof(path));
  mkdir(home.serverRoot().c_str(), 0755);
  FILE *fp = fopen(path, "w");
  fputs("ToolBar off\nLocationBar off\n", fp);
  fclose(fp);
  pm = new PrinterManager("ipp://127.0.0.1:1/printers/");
  settle(pm);
  EXPECT_FALSE(pm->toolBar->visible());
  EXPECT_FALSE(pm->locationBar->visible());
  EXPECT_FALSE(PrinterManager::toolItem->value());
  EXPECT_EQ(125 - 100, pm->infoList->y());
}

// The constructor asks for nothing: the first poll, its thread and its
// connection start from the event loop, after show() has asked for the
// window, so none of them delays the window's start.
TEST_F(MainWindow, TheFirstPollStartsFromTheEventLoop)
{
  delete pm;
  boxes.clear();
  pm = new PrinterManager("ipp://127.0.0.1:1/printers/");
  EXPECT_FALSE(guiRequestRunning());
  EXPECT_TRUE(pm->busy()) << "the poll waits to start";
  EXPECT_TRUE(boxes.boxes.empty());
  ASSERT_TRUE(settle(pm));
  EXPECT_TRUE(boxes.saw("Unable to connect")) << boxes.texts();
}

// The program starts without OpenSSL and without Avahi's client library
// (nor the D-Bus library under it): the client library loads OpenSSL at the
// first encrypted connection or Basic login, the printer discovery loads
// Avahi at its first browse (their tests use them so).
TEST(StartUp, TheProgramDoesNotLoadOpenSSL)
{
  std::string program = testBinaryDir() + "/printer-manager";
  std::string command = "LD_TRACE_LOADED_OBJECTS=1 '" + program + "' 2>&1";
  FILE *fp = popen(command.c_str(), "r");
  ASSERT_TRUE(fp);
  std::string listed;
  char line[512];
  while (fgets(line, sizeof(line), fp))
    listed += line;
  ASSERT_EQ(0, pclose(fp)) << listed;
  EXPECT_NE(std::string::npos, listed.find("libfltk")) << listed;
  for (const char *later : {"libssl", "libcrypto", "libavahi-client", "libavahi-common", "libdbus"})
    EXPECT_EQ(std::string::npos, listed.find(later)) << later << " at the start:\n" << listed;
}

TEST(LineName, UpToTheFirstNewline)
{
  static const struct {
    const char *line, *name;
  } rows[] = {{"lp", "lp"}, {"lp\nHP LaserJet\nIdle", "lp"}, {"", ""}, {"\nx", ""}};
  for (const auto &r : rows) {
    char buf[256];
    EXPECT_STREQ(r.name, guiLineName(r.line, buf, sizeof(buf))) << r.line;
  }
  char tiny[4];
  EXPECT_STREQ("abc", guiLineName("abcdef", tiny, sizeof(tiny)));
}
