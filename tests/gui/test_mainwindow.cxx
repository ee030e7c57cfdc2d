// The main window as built: geometry, labels, the menu table, the View
// toggles and the Start/Stop dialog.
#include <gtest/gtest.h>

#include <FL/fl_draw.H>
#include <FL/x.H>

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
    // The poll has to be over before a test body runs: its alert is then already in boxes and the
    // status bar and menu flags have their final state.
    settle(pm);
  }
  // Tests may delete pm and put a new window in its place, so this deletes whichever one pm holds
  // at the end. If SetUp stops before the constructor, pm is still null and delete does nothing.
  void TearDown() override { delete pm; }
  // home and boxes are members, so they exist before SetUp builds the window and go only after
  // TearDown has deleted it.
  TestHome home;
  BoxRecorder boxes;
  PrinterManager *pm = nullptr;
};

// One expected widget. A null label means that the label is not compared, which suits the bars and
// lists that have none to check.
struct Geometry {
  const char *name;
  Fl_Widget *w;
  int x, y, width, height;
  const char *label;
};

// The ASSERT inside leaves only this function, so a null widget ends the remaining rows while the
// calling test goes on. An ASSERT also needs a function that returns void.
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
  // Built at 450x405 and given its first size before it is shown (see
  // FirstWindowShowsAboutTenPrinterLines): made 450x405 again here, the
  // widgets are where the table puts them.
  EXPECT_EQ(600, pm->window->w());
  pm->window->size(450, 405);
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
    {"searchBar", pm->searchBar, 0, 125, 450, 30, nullptr},
    {"searchInput", pm->searchInput, 95, 128, 270, 24, "Search:"},
    {"searchClear", pm->searchClear, 370, 128, 70, 24, "Clear"},
    {"infoList", pm->infoList, 0, 155, 450, 225, nullptr},
    {"statusBar", pm->statusBar, 10, 380, 430, 25, nullptr},
  });
  EXPECT_EQ(FL_MULTI_BROWSER, pm->infoList->type());
  EXPECT_EQ(FL_BOLD, pm->locationServer->labelfont());
  EXPECT_EQ(FL_WHEN_ENTER_KEY_ALWAYS, pm->locationServer->when());
  EXPECT_EQ(FL_WHEN_CHANGED, pm->searchInput->when()) << "the search narrows the list as one types";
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
  // The table in order; a null label is the end of a menu.
  static const struct {
    const char *label;
    int shortcut, flags;
  } rows[] = {
    {"&Action", 0, FL_SUBMENU},
    {"Deta&ils...", 0, FL_MENU_INACTIVE | FL_MENU_DIVIDER},
    {"&Add...", 0x4006e, 0},   // a printers listing enables Add
    {"&Modify...", 0, FL_MENU_INACTIVE},
    {"&Delete...", 0, FL_MENU_INACTIVE},
    {"&Hold", 0, FL_MENU_INACTIVE},
    {"R&elease", 0, FL_MENU_INACTIVE},
    {"Print A&gain", 0, FL_MENU_INACTIVE | FL_MENU_DIVIDER},
    {"Sta&rt", 0, FL_MENU_INACTIVE},
    {"St&op", 0, FL_MENU_INACTIVE | FL_MENU_DIVIDER},
    {"&Set As Default", 0, FL_MENU_INACTIVE},
    {"&Export...", 0, FL_MENU_INACTIVE},
    {"Set &Options...", 0, FL_MENU_INACTIVE},
    {"Send &Test Page", 0x40070, FL_MENU_INACTIVE | FL_MENU_DIVIDER},
    {"&Log in as another user...", 0, FL_MENU_DIVIDER},
    {"&Quit", 0x40071, 0},
    {nullptr, 0, 0},
    {"&Go", 0, FL_SUBMENU},
    {"&Back", FL_ALT + FL_Left, FL_MENU_INACTIVE},   // no history to go back to yet
    {"&Forward", FL_ALT + FL_Right, FL_MENU_INACTIVE},
    {"&Reload", FL_F + 5, FL_MENU_DIVIDER},
    {"&Printers", 0, 0},
    {"&Classes", 0, 0},
    {"&Jobs", 0, 0},
    {"&Server", 0, 0},
    {nullptr, 0, 0},
    {"&View", 0, FL_SUBMENU},
    {"&Toolbar", 0, FL_MENU_TOGGLE | FL_MENU_VALUE},
    {"&Location", 0, FL_MENU_TOGGLE | FL_MENU_VALUE | FL_MENU_DIVIDER},
    {"&Active Jobs", 0, FL_MENU_RADIO},   // a printers listing: neither jobs view
    {"C&ompleted Jobs", 0, FL_MENU_RADIO | FL_MENU_DIVIDER},
    {"Sort &By", 0, FL_SUBMENU | FL_MENU_DIVIDER},
    {"Server &Order", 0, FL_MENU_RADIO | FL_MENU_VALUE},
    {"&Name", 0, FL_MENU_RADIO},
    {"&State", 0, FL_MENU_RADIO},
    {"&Time", 0, FL_MENU_RADIO},
    {"O&wner", 0, FL_MENU_RADIO},
    {nullptr, 0, 0},
    {"&Clear History", 0, 0},
    {"&Settings...", 0, 0},
    {nullptr, 0, 0},
    {"&Help", 0, FL_SUBMENU},
    {"Administrators Manual", 0, 0},
    {"Users Manual", 0, FL_MENU_DIVIDER},
    {"Adding Classes", 0, 0},
    {"Adding Printers", 0, 0},
    {"Changing Printer Options", 0, 0},
    {"Deleting Classes", 0, 0},
    {"Deleting Jobs", 0, 0},
    {"Deleting Printers", 0, FL_MENU_DIVIDER},
    {"&About Calvero Printer Manager...", 0, 0},
    {nullptr, 0, 0},
    {nullptr, 0, 0},
  };
  Fl_Menu_Item *menu = PrinterManager::menu_menuBar;
  int index = 0;
  for (const auto &r : rows) {
    SCOPED_TRACE(r.label ? r.label : "end marker");
    const Fl_Menu_Item &item = menu[index++];
    if (!r.label) {
      EXPECT_EQ(nullptr, item.label());
      continue;
    }
    EXPECT_STREQ(r.label, item.label());
    EXPECT_EQ(r.shortcut, item.shortcut());
    EXPECT_EQ(r.flags, item.flags);
    EXPECT_EQ(nullptr, item.user_data());
    EXPECT_EQ(14, item.labelsize());
  }
  EXPECT_EQ(menu->size(), index) << "items the test does not know";

  // The window's items are found by what they do.
  const struct {
    Fl_Menu_Item *pointer;
    const char *label;
  } pointers[] = {
    {PrinterManager::detailsItem, "Deta&ils..."}, {PrinterManager::addItem, "&Add..."},
    {PrinterManager::modifyItem, "&Modify..."},   {PrinterManager::deleteItem, "&Delete..."},
    {PrinterManager::holdItem, "&Hold"},          {PrinterManager::releaseItem, "R&elease"},
    {PrinterManager::againItem, "Print A&gain"},  {PrinterManager::startItem, "Sta&rt"},
    {PrinterManager::stopItem, "St&op"},          {PrinterManager::defaultItem, "&Set As Default"},
    {PrinterManager::exportItem, "&Export..."},   {PrinterManager::optionsItem, "Set &Options..."},
    {PrinterManager::printItem, "Send &Test Page"}, {PrinterManager::backItem, "&Back"},
    {PrinterManager::forwardItem, "&Forward"},    {PrinterManager::reloadItem, "&Reload"},
    {PrinterManager::toolItem, "&Toolbar"},       {PrinterManager::locationItem, "&Location"},
    {PrinterManager::activeJobsItem, "&Active Jobs"}, {PrinterManager::completedJobsItem, "C&ompleted Jobs"},
    {PrinterManager::sortItems, "Server &Order"}};
  for (const auto &p : pointers) {
    ASSERT_NE(nullptr, p.pointer) << p.label;
    EXPECT_STREQ(p.label, p.pointer->label());
  }
}

TEST_F(MainWindow, ViewTogglesMoveTheListAndComeBack)
{
  const int x = pm->infoList->x(), y = pm->infoList->y(), w = pm->infoList->w(),
            h = pm->infoList->h();
  pm->toggletoolbar();
  EXPECT_FALSE(pm->toolBar->visible());
  EXPECT_FALSE(PrinterManager::toolItem->value());
  EXPECT_EQ(80 - 55, pm->locationBar->y());
  EXPECT_EQ(125 - 55, pm->searchBar->y()) << "the search row follows";
  EXPECT_EQ(y - 55, pm->infoList->y());
  EXPECT_EQ(h + 55, pm->infoList->h());
  EXPECT_EQ(0, pm->prefs->show_toolbar);

  pm->togglelocation();
  EXPECT_FALSE(pm->locationBar->visible());
  EXPECT_EQ(125 - 55 - 45, pm->searchBar->y());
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
  EXPECT_EQ(125, pm->searchBar->y());
  EXPECT_EQ(x, pm->infoList->x());
  EXPECT_EQ(y, pm->infoList->y());
  EXPECT_EQ(w, pm->infoList->w());
  EXPECT_EQ(h, pm->infoList->h());
  EXPECT_EQ(1, pm->prefs->show_toolbar);
  EXPECT_EQ(1, pm->prefs->show_location);
}

// With the default labels a printer line is about as high as its icon (five
// text lines' worth): the first window shows about ten of them, and the
// list ends where the status line begins.
TEST_F(MainWindow, FirstWindowShowsAboutTenPrinterLines)
{
  delete pm;
  RefServer server;
  ASSERT_TRUE(server.start("basic", {"--generate-printers", "30"}));
  std::string uri = "ipp://127.0.0.1:" + std::to_string(server.port()) + "/printers/";
  pm = new PrinterManager(uri.c_str());
  pm->show();
  ASSERT_TRUE(settle(pm));
  ASSERT_GT(pm->infoList->size(), 20);
  EXPECT_EQ(pm->statusBar->y(), pm->infoList->y() + pm->infoList->h());
  EXPECT_EQ(pm->window->h(), pm->statusBar->y() + pm->statusBar->h());
  int top = pm->infoList->y() + Fl::box_dy(pm->infoList->box());
  int bottom = pm->infoList->y() + pm->infoList->h() - Fl::box_dh(pm->infoList->box());
  EXPECT_EQ(1, pm->infoList->line_at(top + 1));
  // The tenth line is shown whole, the twelfth not at all.
  int last = pm->infoList->line_at(bottom - 1);
  EXPECT_GE(last, 10);
  EXPECT_LE(last, 11);
  int line_h = 0;
  for (int y = top; pm->infoList->line_at(y) == 1; y++)
    line_h++;
  EXPECT_GE(line_h, 5 * pm->infoList->textsize());   // the icon's height
  EXPECT_NEAR(10 * line_h, bottom - top, line_h) << "about ten lines";
}

namespace {

// Move and size a shown window with the X server, as a window manager does
// for the user's drag, and wait until FLTK has seen it; false when it
// never does.
bool moveResize(Fl_Window *w, int x, int y, int width, int height)
{
  XMoveResizeWindow(fl_display, fl_xid(w), x, y, (unsigned)width, (unsigned)height);
  XFlush(fl_display);
  return runUntil([&] { return w->x() == x && w->y() == y && w->w() == width && w->h() == height; },
                  5);
}

std::string geometryOf(Fl_Window *w)
{
  return std::to_string(w->w()) + "x" + std::to_string(w->h()) + "+" + std::to_string(w->x()) +
         "+" + std::to_string(w->y());
}

void writePrefs(const TestHome &home, const std::string &text)
{
  char path[1024];
  guiPrefsPath(path, sizeof(path));
  mkdir(home.serverRoot().c_str(), 0755);
  FILE *fp = fopen(path, "w");
  fputs(text.c_str(), fp);
  fclose(fp);
}

}  // namespace

// Moved and sized by the user, left, started again: the same geometry,
// and the lines of the file that are not the program's stay.
TEST_F(MainWindow, GeometryIsKeptAcrossARestart)
{
  delete pm;
  writePrefs(home, "# my notes\nOtherProgram keeps this\n");
  pm = new PrinterManager("ipp://127.0.0.1:1/printers/");
  pm->show();
  ASSERT_TRUE(runUntil([&] { return pm->window->shown() && pm->window->visible(); }, 5));
  settle(pm);
  ASSERT_TRUE(moveResize(pm->window, 40, 30, 700, 500)) << geometryOf(pm->window);
  pm->menuBar->find_item("&Action/&Quit")->do_callback(pm->menuBar);
  char path[1024];
  guiPrefsPath(path, sizeof(path));
  std::string file = readFile(path);
  EXPECT_NE(std::string::npos, file.find("Geometry 700x500+40+30\n")) << file;
  EXPECT_EQ(0u, file.find("# my notes\nOtherProgram keeps this\n")) << file;
  delete pm;

  pm = new PrinterManager("ipp://127.0.0.1:1/printers/");
  pm->show();
  ASSERT_TRUE(runUntil([&] { return pm->window->shown() && pm->window->visible(); }, 5));
  settle(pm);
  runFor(0.2);
  EXPECT_EQ("700x500+40+30", geometryOf(pm->window));
  EXPECT_EQ(500, pm->statusBar->y() + pm->statusBar->h()) << "the list takes the room";
  EXPECT_EQ(700, pm->infoList->w());
}

// A remembered geometry that no longer fits the screen (a screen that
// went, a smaller one) is brought back onto it whole; one smaller than the
// window's smallest size grows to it.  (FLTK itself keeps a window a
// pixel from the screen's edges and 20 below its top, for a frame.)
TEST_F(MainWindow, ARememberedGeometryOffTheScreenComesBack)
{
  const int FLTK_EDGE = 20;
  int sx, sy, sw, sh;
  Fl::screen_work_area(sx, sy, sw, sh, 0);
  const struct {
    const char *line;
    int x, y, w, h;
  } rows[] = {
    {"Geometry 700x500+5000+4000", sx + sw - 700, sy + sh - 500, 700, 500},
    {"Geometry 700x500+1000+100", sx + sw - 700, 100, 700, 500},
    {"Geometry 700x500-400+-300", sx, sy, 700, 500},
    {"Geometry 30000x20000+0+0", sx, sy, sw - 60, sh - 60},
    {"Geometry 100x50+10+20", 10, 20, 450, 230},
    {"Geometry 640x480+20+30", 20, 30, 640, 480},   // on the screen: as it was
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.line);
    delete pm;
    writePrefs(home, std::string(r.line) + "\n");
    pm = new PrinterManager("ipp://127.0.0.1:1/printers/");
    pm->show();
    ASSERT_TRUE(runUntil([&] { return pm->window->shown() && pm->window->visible(); }, 5));
    settle(pm);
    runFor(0.1);
    Fl_Window *w = pm->window;
    EXPECT_EQ(r.w, w->w());
    EXPECT_EQ(r.h, w->h());
    EXPECT_NEAR(r.x, w->x(), FLTK_EDGE) << geometryOf(w);
    EXPECT_NEAR(r.y, w->y(), FLTK_EDGE) << geometryOf(w);
    EXPECT_TRUE(w->x() >= sx && w->y() >= sy && w->x() + w->w() <= sx + sw &&
                w->y() + w->h() <= sy + sh)
        << "whole on the screen: " << geometryOf(w);
  }
}

TEST(OntoScreen, TheAreaOverlappedMostOrTheNearestTakesTheWindow)
{
  const std::vector<gui_rect_t> two = {{0, 0, 1280, 1024}, {1280, 0, 1920, 1080}};
  const struct {
    const char *what;
    gui_rect_t r;
    std::vector<gui_rect_t> areas;
    gui_rect_t expect;
  } rows[] = {
    {"inside the first", {100, 100, 600, 400}, two, {100, 100, 600, 400}},
    {"inside the second", {2000, 100, 600, 400}, two, {2000, 100, 600, 400}},
    {"filling the first", {0, 0, 1280, 1024}, two, {0, 0, 1280, 1024}},
    {"mostly on the second", {1200, 100, 600, 400}, two, {1280, 100, 600, 400}},
    {"mostly on the first", {900, 100, 600, 400}, two, {680, 100, 600, 400}},
    {"below the second", {2000, 3000, 600, 400}, two, {2000, 680, 600, 400}},
    {"far off: the nearest", {9000, 9000, 600, 400}, two, {2600, 680, 600, 400}},
    {"taller than the first", {0, 0, 600, 2000}, two, {0, 0, 600, 964}},
    {"left of both", {-700, 10, 600, 400}, two, {0, 10, 600, 400}},
    {"no screens", {-700, 10, 600, 400}, {}, {-700, 10, 600, 400}},
  };
  for (const auto &r : rows) {
    gui_rect_t got = guiOntoScreen(r.r, r.areas, 60);
    EXPECT_TRUE(got.x == r.expect.x && got.y == r.expect.y && got.w == r.expect.w &&
                got.h == r.expect.h)
        << r.what << ": " << got.x << "," << got.y << " " << got.w << "x" << got.h;
  }
}

// Bars toggled after the window was sized, and sized again before anything
// is drawn (as the first size follows the preferences' toggles): the list
// stays under what is shown.
TEST_F(MainWindow, BarsToggledAfterAResizeStayToggledAtTheNext)
{
  pm->window->size(700, 600);
  pm->toggletoolbar();
  pm->window->size(800, 650);
  EXPECT_EQ(25 + 45 + 30, pm->infoList->y()) << "the menu, the location and the search";
  EXPECT_EQ(pm->statusBar->y(), pm->infoList->y() + pm->infoList->h());
  pm->togglelocation();
  pm->toggletoolbar();
  pm->window->size(700, 600);
  EXPECT_EQ(25 + 55 + 30, pm->infoList->y()) << "the menu, the toolbar and the search";
  EXPECT_EQ(pm->statusBar->y(), pm->infoList->y() + pm->infoList->h());
}

TEST_F(MainWindow, StartStopDialogLayout)
{
  EXPECT_EQ(430, pm->destDialog->w());
  EXPECT_EQ(185, pm->destDialog->h());
  EXPECT_STREQ("Start/Stop", pm->destDialog->label());
  EXPECT_TRUE(pm->destDialog->modal());
  // These positions are those of the dialog at its first width of 430, so they are checked before
  // set_dest_target can widen it.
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
    // Null where the text depends on the font: then only its beginning is compared.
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
    // The same dialog is used for all rows, so each call must also undo the width that the row
    // before it left.
    pm->set_dest_target(t.names, t.classes);
    std::string label = pm->destTarget->label();
    if (t.text)
      EXPECT_EQ(t.text, label);
    else
      EXPECT_EQ(0u, label.find("3 classes: " + std::string(40, 'x') + ", ")) << label;
    // fl_width measures in the current font, so the label's own font has to be set first or the
    // next check would measure something else.
    fl_font(pm->destTarget->labelfont(), pm->destTarget->labelsize());
    EXPECT_LE(fl_width(label.c_str()) + 6, pm->destTarget->w()) << label;
    EXPECT_GE(pm->destDialog->w(), 430);
    EXPECT_LE(pm->destDialog->w(), 640);
    // The right margins are those of the narrow layout: Cancel ends at 330 + 90 = 420, 10 short of
    // 430, and the reason field at 175 + 235 = 410, 20 short.
    EXPECT_EQ(pm->destDialog->w() - 10, pm->destCancel->x() + pm->destCancel->w()) << label;
    EXPECT_EQ(pm->destDialog->w() - 20, pm->destReason->x() + pm->destReason->w()) << label;
  }
  pm->set_dest_target({"Photo"}, 0);
  EXPECT_EQ(430, pm->destDialog->w()) << "narrow again for a short target";
  // -1 is neither of the two results, so a 1 afterwards can only come from the OK callback.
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
  pm->menuBar->find_item("&Action/&Quit")->do_callback(pm->menuBar);  // by any key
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
  EXPECT_EQ(155 - 100, pm->infoList->y()) << "the search row stays";
}

// The constructor asks for nothing: the first poll, its thread and its
// connection start from the event loop, after show() has asked for the
// window, so none of them delays the window's start.
TEST_F(MainWindow, TheFirstPollStartsFromTheEventLoop)
{
  delete pm;
  // SetUp's window has already left its alert in the recorder. Without this the check for an empty
  // list below would fail.
  boxes.clear();
  pm = new PrinterManager("ipp://127.0.0.1:1/printers/");
  // Nothing has run the event loop since the constructor, so there is no request yet, while busy()
  // already counts the waiting poll. That lets settle wait for a poll that has not begun.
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

// The name is the part of a browser line before its first newline, or the whole line if there is
// none. An empty line or one that starts with a newline gives an empty name.
TEST(LineName, UpToTheFirstNewline)
{
  static const struct {
    const char *line, *name;
  } rows[] = {{"lp", "lp"}, {"lp\nHP LaserJet\nIdle", "lp"}, {"", ""}, {"\nx", ""}};
  for (const auto &r : rows) {
    char buf[256];
    EXPECT_STREQ(r.name, guiLineName(r.line, buf, sizeof(buf))) << r.line;
  }
  // Four bytes hold three characters and the end mark, so a longer name is cut to fit and still
  // ends properly.
  char tiny[4];
  EXPECT_STREQ("abc", guiLineName("abcdef", tiny, sizeof(tiny)));
}
