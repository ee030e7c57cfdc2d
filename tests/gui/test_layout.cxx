// Every window and pane of the program in English, German and French: each
// label fits its widget, overlaps no other label or widget and keeps a gap
// (MIN_GAP) from the texts of its neighbours, toolbar included, measured
// with FLTK's own text measure and placed the way FLTK draws it.  A
// screenshot of each goes to build/test-output/layout/<language>/ for a
// person to look at.  The static menus are translated once per process,
// so each language runs in a process of its own.
#include <gtest/gtest.h>

#include <FL/Fl_Browser_.H>
#include <FL/Fl_File_Chooser.H>
#include <FL/Fl_Help_View.H>
#include <FL/Fl_Input_Choice.H>
#include <FL/Fl_Light_Button.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Pack.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Scroll.H>
#include <FL/Fl_Spinner.H>
#include <FL/Fl_Tabs.H>
#include <FL/Fl_Text_Display.H>
#include <FL/Fl_Tile.H>
#include <FL/Fl_Wizard.H>
#include <FL/fl_ask.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
#include <X11/Xutil.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <typeinfo>
#include <vector>

#include "AboutDialog.h"
#include "ClassWizard.h"
#include "ConfigReview.h"
#include "ConfigWizard.h"
#include "HelpDialog.h"
#include "Preferences.h"
#include "PrinterDetails.h"
#include "PrinterManager.h"
#include "PrinterOptions.h"
#include "PrinterWizard.h"
#include "SpinBox.h"
#include "gui-password.h"
#include "guitest.h"
#include "testenv.h"

extern char **environ;

namespace {

struct Rect {
  int x, y, w, h;
  bool within(const Rect &o) const {
    return x >= o.x && y >= o.y && x + w <= o.x + o.w && y + h <= o.y + o.h;
  }
  bool meets(const Rect &o) const {
    return x < o.x + o.w && o.x < x + w && y < o.y + o.h && o.y < y + h;
  }
  // The distance between two rectangles that do not meet: the larger of
  // the horizontal and the vertical gap between them (a text beside
  // another is as far from it as their columns are apart, one above
  // another as their rows are).
  int gap(const Rect &o) const {
    int gx = std::max(o.x - (x + w), x - (o.x + o.w));
    int gy = std::max(o.y - (y + h), y - (o.y + o.h));
    return std::max(gx, gy);
  }
};

// The least room between the drawn texts of two neighbouring widgets, so
// that no two labels read as one ("Neu ladenDrucker").
const int MIN_GAP = 4;

std::string describe(const Rect &r)
{
  return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.w) + "x" +
         std::to_string(r.h);
}

Rect rectOf(const Fl_Widget *w)
{
  return {w->x(), w->y(), w->w(), w->h()};
}

// Groups that only hold other widgets; every other widget counts as one
// piece (a browser, a spin box, a help view are groups inside).
bool isContainer(Fl_Widget *w)
{
  if (!w->as_group())
    return false;
  if (dynamic_cast<Fl_Browser_ *>(w) || dynamic_cast<Fl_Help_View *>(w) ||
      dynamic_cast<Fl_Input_Choice *>(w) || dynamic_cast<Fl_Spinner *>(w) ||
      dynamic_cast<Fl_Text_Display *>(w) || dynamic_cast<SpinBox *>(w))
    return false;
  return true;
}

// Whether w is shown within its window (every group up to it visible).
bool showsIn(Fl_Widget *w, Fl_Window *window)
{
  for (Fl_Widget *p = w; p && p != window; p = p->parent())
    if (!p->visible())
      return false;
  return true;
}

// A label's text as FLTK shows it: "&" marks a shortcut in buttons,
// inputs and menus ("&&" is one "&").
std::string shownText(const char *label, bool shortcuts)
{
  std::string s;
  for (const char *p = label; *p; p++) {
    if (shortcuts && *p == '&') {
      if (p[1] == '&')
        s += *++p;
      continue;
    }
    s += *p;
  }
  return s;
}

bool takesShortcut(Fl_Widget *w)
{
  return dynamic_cast<Fl_Button *>(w) || dynamic_cast<Fl_Input_ *>(w);
}

// Width and height of text in a font (wrapped at wrap pixels when wrap > 0).
void measure(const std::string &text, Fl_Font font, int size, int wrap, int &tw, int &th)
{
  fl_font(font, size);
  tw = wrap > 0 ? wrap : 0;
  th = 0;
  fl_measure(text.c_str(), tw, th, 1);
}

// Where the text of a box aligned with align lands.
Rect place(const Rect &box, Fl_Align align, int tw, int th)
{
  Rect r{0, 0, tw, th};
  r.x = (align & FL_ALIGN_LEFT) ? box.x : (align & FL_ALIGN_RIGHT) ? box.x + box.w - tw
                                                                   : box.x + (box.w - tw) / 2;
  r.y = (align & FL_ALIGN_TOP) ? box.y : (align & FL_ALIGN_BOTTOM) ? box.y + box.h - th
                                                                   : box.y + (box.h - th) / 2;
  return r;
}

// One label: its widget, where its text lands, and the room it may use.
struct Label {
  Fl_Widget *widget;
  Rect text;
  Rect room;
  bool inside;
  std::string what;
};

// The box FLTK 1.3 draws a label inside the widget into, and the part of
// it the text may use without running under something the widget draws
// itself (a check box, a return arrow).
void insideBox(Fl_Widget *w, Rect &box, Rect &room)
{
  int bx = Fl::box_dx(w->box()), by = Fl::box_dy(w->box());
  if (Fl_Light_Button *b = dynamic_cast<Fl_Light_Button *>(w)) {
    int size = b->labelsize(), dx = bx + 2;
    int lx = b->down_box() ? dx + size + 2 : dx + size / 2 + 1 + 2;
    box = {w->x() + lx, w->y(), w->w() - lx - bx, w->h()};
    room = box;
    return;
  }
  if (dynamic_cast<Fl_Return_Button *>(w)) {
    int arrow = w->h() < w->w() / 3 ? w->h() : w->w() / 3;
    box = {w->x(), w->y(), w->w() - arrow + 4, w->h()};
    room = {w->x() + bx, w->y(), w->w() - arrow - 4 - bx, w->h()};
    return;
  }
  int X = w->x() + bx, W = w->w() - Fl::box_dw(w->box());
  if (W > 11 && (w->align() & (FL_ALIGN_LEFT | FL_ALIGN_RIGHT))) {
    X += 3;
    W -= 6;
  }
  box = {X, w->y() + by, W, w->h() - Fl::box_dh(w->box())};
  room = box;
}

// The box a label outside its widget is drawn into (as
// Fl_Group::draw_outside_label does), and its alignment there.
Rect outsideBox(Fl_Widget *w, Fl_Align &a)
{
  Fl_Group *parent = w->parent();
  int wx = parent->as_window() ? 0 : parent->x(), wy = parent->as_window() ? 0 : parent->y();
  int X = w->x(), Y = w->y(), W = w->w(), H = w->h();
  a = w->align();
  if ((a & 0x0f) == FL_ALIGN_LEFT_TOP) {
    a = (a & ~0x0f) | FL_ALIGN_TOP_RIGHT;
    W = w->x() - wx - 3;
    X = wx;
  } else if ((a & 0x0f) == FL_ALIGN_LEFT_BOTTOM) {
    a = (a & ~0x0f) | FL_ALIGN_BOTTOM_RIGHT;
    W = w->x() - wx - 3;
    X = wx;
  } else if ((a & 0x0f) == FL_ALIGN_RIGHT_TOP) {
    a = (a & ~0x0f) | FL_ALIGN_TOP_LEFT;
    X = X + W + 3;
    W = wx + parent->w() - X;
  } else if ((a & 0x0f) == FL_ALIGN_RIGHT_BOTTOM) {
    a = (a & ~0x0f) | FL_ALIGN_BOTTOM_LEFT;
    X = X + W + 3;
    W = wx + parent->w() - X;
  } else if (a & FL_ALIGN_TOP) {
    a ^= (FL_ALIGN_BOTTOM | FL_ALIGN_TOP);
    Y = wy;
    H = w->y() - Y;
  } else if (a & FL_ALIGN_BOTTOM) {
    a ^= (FL_ALIGN_BOTTOM | FL_ALIGN_TOP);
    Y = Y + H;
    H = wy + parent->h() - Y;
  } else if (a & FL_ALIGN_LEFT) {
    a ^= (FL_ALIGN_LEFT | FL_ALIGN_RIGHT);
    X = wx;
    W = w->x() - X - 3;
  } else if (a & FL_ALIGN_RIGHT) {
    a ^= (FL_ALIGN_LEFT | FL_ALIGN_RIGHT);
    X = X + W + 3;
    W = wx + parent->w() - X;
  }
  return {X, Y, W, H};
}

class LayoutCheck {
 public:
  LayoutCheck(Fl_Window *window, const std::string &name) : window_(window), name_(name) {}

  // Every fault of the window as it is shown now.
  std::vector<std::string> faults()
  {
    collect(window_);
    Rect win{0, 0, window_->w(), window_->h()};
    for (Fl_Widget *w : pieces_)
      if (!rectOf(w).within(win))
        fault(what(w) + " reaches out of the window (" + describe(rectOf(w)) + ")");
    for (size_t i = 0; i < labels_.size(); i++) {
      const Label &l = labels_[i];
      if (!l.text.within(l.room))
        fault(l.what + " does not fit: text " + describe(l.text) + ", room " + describe(l.room));
      else if (!l.text.within(win))
        fault(l.what + " runs out of the window");
      for (Fl_Widget *p : pieces_) {
        if (p == l.widget || !paints(p) || rectOf(l.widget).within(rectOf(p)))
          continue;
        if (l.text.meets(rectOf(p)))
          fault(l.what + " runs into " + what(p));
      }
      for (size_t j = i + 1; j < labels_.size(); j++) {
        const Label &n = labels_[j];
        if (l.text.meets(n.text))
          fault(l.what + " overlaps " + n.what);
        else if (n.widget != l.widget && l.text.gap(n.text) < MIN_GAP)
          fault(l.what + " is " + std::to_string(l.text.gap(n.text)) + " px from " + n.what +
                " (texts " + describe(l.text) + " and " + describe(n.text) + ")");
      }
    }
    return faults_;
  }

 private:
  Fl_Window *window_;
  std::string name_;
  std::vector<Fl_Widget *> pieces_;
  std::vector<Label> labels_;
  std::vector<std::string> faults_;

  void fault(const std::string &text) { faults_.push_back(name_ + ": " + text); }

  static std::string what(Fl_Widget *w)
  {
    std::string kind = typeid(*w).name();
    while (!kind.empty() && isdigit((unsigned char)kind[0]))
      kind.erase(0, 1);
    return kind + " \"" + (w->label() ? w->label() : "") + "\" at " + describe(rectOf(w));
  }

  // Whether a piece shows anything a text could run into.
  static bool paints(Fl_Widget *w)
  {
    return w->box() != FL_NO_BOX || (w->label() && w->label()[0]) || w->image();
  }

  void collect(Fl_Group *g)
  {
    for (int i = 0; i < g->children(); i++) {
      Fl_Widget *w = g->child(i);
      if (!showsIn(w, window_))
        continue;
      if (!isContainer(w))
        pieces_.push_back(w);
      if (!dynamic_cast<Fl_Tabs *>(g))  // a pane's label is its tab
        addLabel(w);
      checkEntries(w);
      if (Fl_Tabs *t = dynamic_cast<Fl_Tabs *>(w))
        checkTabs(t);
      if (isContainer(w))
        collect(w->as_group());
    }
  }

  void addLabel(Fl_Widget *w)
  {
    const char *label = w->label();
    // Texts only: pictures and icons given as labels are not measured.
    if (!label || !label[0] || (label[0] == '@' && label[1] != '@') ||
        w->labeltype() == FL_NO_LABEL || w->labeltype() > FL_EMBOSSED_LABEL)
      return;
    std::string text = shownText(label, takesShortcut(w));
    Label l{w, {}, {}, (w->align() & FL_ALIGN_INSIDE) || !(w->align() & 15), what(w)};
    Rect box;
    Fl_Align align;
    if (l.inside) {
      insideBox(w, box, l.room);
      align = w->align();
    } else {
      box = outsideBox(w, align);
      l.room = box;
      if (w->align() & (FL_ALIGN_TOP | FL_ALIGN_BOTTOM)) {
        // Above or below its widget a text may use the width of the pane.
        Fl_Group *p = w->parent();
        int px = p->as_window() ? 0 : p->x();
        l.room = {px, box.y, p->w(), box.h};
      }
    }
    int tw, th;
    measure(text, w->labelfont(), w->labelsize(), (align & FL_ALIGN_WRAP) ? box.w : 0, tw, th);
    if (w->image() && l.inside && !(w->align() & FL_ALIGN_IMAGE_BACKDROP)) {
      // A picture stacked with the text: the text sits below it at the top.
      int ih = w->image()->h();
      Rect t = place(box, align, tw, th + ih);
      l.text = {t.x, t.y + ih, tw, th};
      if (w->image()->w() > l.room.w)
        fault(l.what + ": its picture is wider than the widget");
    } else {
      l.text = place(box, align, tw, th);
    }
    labels_.push_back(l);
  }

  // Every entry of a choice fits beside its arrow (FLTK cuts it there).
  void checkEntries(Fl_Widget *w)
  {
    Fl_Choice *c = dynamic_cast<Fl_Choice *>(w);
    if (!c || !c->menu())
      return;
    Fl_Boxtype btype = Fl::scheme() ? FL_UP_BOX : FL_DOWN_BOX;
    int dx = Fl::box_dx(btype), dy = Fl::box_dy(btype);
    int H = c->h() - 2 * dy, arrow = H > 20 ? 20 : H;
    // FLTK clips the entry at the arrow and draws it 3 pixels in.
    int room = c->w() - (arrow + 2 * dx) - 4;
    for (const Fl_Menu_Item *m = c->menu(); m->text; m = m->next()) {
      int tw, th;
      measure(shownText(m->text, true), m->labelfont(),
              m->labelsize() ? m->labelsize() : c->textsize(), 0, tw, th);
      if (tw > room)
        fault(what(w) + ": entry \"" + m->text + "\" is cut (" + std::to_string(tw) + " > " +
              std::to_string(room) + ")");
    }
  }

  // The tabs' labels side by side within the tabs (FLTK squeezes them
  // over each other otherwise).
  void checkTabs(Fl_Tabs *t)
  {
    int x = Fl::box_dx(t->box());
    for (int i = 0; i < t->children(); i++) {
      int tw = 0, th = 0;
      t->child(i)->measure_label(tw, th);
      x += tw + 10 + 2;
    }
    if (x > t->w())
      fault(what(t) + ": its tab labels need " + std::to_string(x) + " pixels");
  }
};

// Check the menu bar's titles side by side within the bar.
void checkMenuBar(Fl_Menu_Bar *bar, const std::string &name, std::vector<std::string> &faults)
{
  int x = 0;
  for (const Fl_Menu_Item *m = bar->menu(); m && m->text; m = m->next()) {
    int tw, th;
    measure(shownText(m->text, true), m->labelfont(), m->labelsize() ? m->labelsize() : 14, 0, tw,
            th);
    x += tw + 16;
  }
  if (x > bar->w())
    faults.push_back(name + ": the menu titles need " + std::to_string(x) + " pixels");
}

// The language folder of the screenshots.
std::string languageName()
{
  const char *lang = getenv("LANG");
  if (!lang || !strcmp(lang, "C"))
    return "en";
  return std::string(lang).substr(0, 2);
}

class Layout : public ::testing::Test {
 protected:
  void SetUp() override
  {
    if (!getenv("CALVERO_LAYOUT_CHILD"))
      GTEST_SKIP() << "runs in the processes that Layout.EveryWindowInEveryLanguage starts";
    REQUIRE_DISPLAY();
    Fl::scheme("none");
    out = testBinaryDir() + "/test-output/layout/" + languageName() + "/";
  }

  // Draw the window as shown, save its picture and note every fault.
  void look(Fl_Window *window, const std::string &name)
  {
    if (!window->shown())
      window->show();
    window->redraw();
    Fl::flush();
    runFor(0.05);
    EXPECT_TRUE(saveScreenshot(window, out + name + ".png")) << name;
    for (const std::string &f : LayoutCheck(window, name).faults())
      faults.push_back(f);
  }

  // Each pane of tabs in turn.
  void lookAtTabs(Fl_Window *window, Fl_Tabs *tabs, const std::string &name)
  {
    for (int i = 0; i < tabs->children(); i++) {
      tabs->value(tabs->child(i));
      std::string pane = tabs->child(i)->label() ? tabs->child(i)->label() : std::to_string(i);
      for (char &c : pane)
        if (!isalnum((unsigned char)c))
          c = '_';
      look(window, name + "-" + std::to_string(i) + "-" + pane);
    }
  }

  void TearDown() override
  {
    std::string all;
    for (const std::string &f : faults)
      all += "  " + f + "\n";
    EXPECT_TRUE(faults.empty()) << faults.size() << " layout faults in " << languageName()
                                << ":\n" << all;
  }

  TestHome home;
  std::string out;
  std::vector<std::string> faults;
};

}  // namespace

// Runs the other tests of this file once per language, each in a process
// of its own started with that language.
TEST(LayoutLanguages, EveryWindowInEveryLanguage)
{
  if (getenv("CALVERO_LAYOUT_CHILD"))
    GTEST_SKIP() << "the child runs the windows";
  REQUIRE_DISPLAY();
  char exe[1024];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
  ASSERT_GT(n, 0);
  exe[n] = '\0';
  for (const char *lang : {"C", "de_DE.UTF-8", "fr_FR.UTF-8"}) {
    SCOPED_TRACE(lang);
    fflush(stdout);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      setenv("CALVERO_LAYOUT_CHILD", "1", 1);
      setenv("CALVERO_TEST_LANG", lang, 1);
      setenv("LANG", lang, 1);
      execl(exe, exe, "--gtest_filter=Layout.*", (char *)nullptr);
      _exit(127);
    }
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the windows in " << lang << " have layout faults (listed above)";
  }
}

TEST_F(Layout, MainWindowAndStartStopDialog)
{
  RefServer server;
  ASSERT_TRUE(server.start("demo"));
  BoxRecorder boxes;
  std::string uri = "ipp://127.0.0.1:" + std::to_string(server.port()) + "/printers/";
  PrinterManager pm(uri.c_str());
  pm.window->position(0, 0);
  pm.show();
  ASSERT_TRUE(settle(&pm));   // the listing and the question for the default
  look(pm.window, "main-printers");
  checkMenuBar(pm.menuBar, "main", faults);
  // The labels are fitted after the window is asked for on the screen:
  // the window manager still learns the width the toolbar needs (450 at
  // least) as the smallest.
  XSizeHints hints;
  long supplied = 0;
  ASSERT_TRUE(XGetWMNormalHints(fl_display, fl_xid(pm.window), &hints, &supplied));
  ASSERT_TRUE(hints.flags & PMinSize);
  EXPECT_EQ(std::max(450, pm.configButton->x() + pm.configButton->w()), hints.min_width);
  EXPECT_LE(hints.min_width, pm.window->w());
  std::string server_uri = uri.substr(0, uri.size() - strlen("printers/"));
  pm.location((server_uri + "classes/").c_str(), 0);
  settle(&pm);
  look(pm.window, "main-classes");
  pm.location((server_uri + "jobs/").c_str(), 0);
  settle(&pm);
  look(pm.window, "main-jobs");
  // Widened, and at its smallest: the toolbar's labels keep their gaps.
  int w = pm.window->w(), h = pm.window->h();
  pm.window->resize(0, 0, w + 300, h);
  look(pm.window, "main-jobs-wider");
  pm.window->resize(0, 0, hints.min_width, hints.min_height);
  look(pm.window, "main-jobs-smallest");
  pm.window->resize(0, 0, w, h);

  // With the line that names its targets, as Stop on three printers shows it.
  pm.set_dest_target({"Photo", "LaserJet", "ColorJet"}, 0);
  look(pm.destDialog, "startstop");
  pm.destDialog->hide();
  pm.set_dest_target({"Office"}, 1);
  look(pm.destDialog, "startstop-class");
  pm.destDialog->hide();
  pm.window->hide();
  EXPECT_EQ("", boxes.texts());
}

TEST_F(Layout, OptionsDialogWithADriver)
{
  std::string path = testSourceDir() + "/tests/data/ppd-dialog/dialog.ppd";
  ppd_file_t *ppd = ppdOpenFile(path.c_str());
  ASSERT_NE(nullptr, ppd);
  {
    PrinterOptions d;
    static char none[] = "none", standard[] = "standard";
    static char *banners[] = {none, standard};
    d.label("Dialog Test");
    d.show_options();
    d.show_installed();
    ppdMarkDefaults(ppd);
    d.value(ppd);
    d.set_banners(2, banners);
    d.set_options(0, nullptr, 1);
    d.window->position(0, 0);
    d.show();
    lookAtTabs(d.window, d.tabs, "options");

    // The window manager is told the natural size is the smallest; made
    // larger, only the tabs grow: the widgets keep their places and sizes
    // and the buttons stay at the right edge.
    XSizeHints hints;
    long supplied = 0;
    ASSERT_TRUE(XGetWMNormalHints(fl_display, fl_xid(d.window), &hints, &supplied));
    ASSERT_TRUE(hints.flags & PMinSize);
    EXPECT_EQ(d.window->w(), hints.min_width);
    EXPECT_EQ(d.window->h(), hints.min_height);
    int w = d.window->w(), h = d.window->h();
    std::vector<Fl_Widget *> kept = {d.bannerStart, d.holdChooser, d.formatGroup, d.format4up,
                                     d.help, d.ok, d.cancel};
    for (int i = 0; i < d.tabs->children(); i++) {
      Fl_Group *pane = d.tabs->child(i)->as_group();
      for (int k = 0; k < pane->children(); k++)
        kept.push_back(pane->child(k));
    }
    std::vector<Rect> before;
    for (Fl_Widget *k : kept)
      before.push_back(rectOf(k));
    d.window->resize(d.window->x(), d.window->y(), w + 200, h + 100);
    d.pane(0);
    look(d.window, "options-larger");
    EXPECT_EQ(w + 200 - 20, d.tabs->w());
    EXPECT_EQ(h + 100 - 55, d.tabs->h());
    EXPECT_EQ(w + 200 - 10, d.cancel->x() + d.cancel->w());
    EXPECT_EQ(h + 100 - 35, d.cancel->y());
    for (size_t i = 0; i < kept.size(); i++) {
      Rect r = rectOf(kept[i]), b = before[i];
      if (kept[i] == d.help || kept[i] == d.ok || kept[i] == d.cancel) {
        EXPECT_EQ(b.w, r.w) << kept[i]->label();
        continue;
      }
      EXPECT_TRUE(r.x == b.x && r.y == b.y && r.w == b.w && r.h == b.h)
          << (kept[i]->label() ? kept[i]->label() : "") << ": " << describe(b) << " became "
          << describe(r);
    }
    d.window->resize(d.window->x(), d.window->y(), w, h);
    EXPECT_EQ(before[6].x, d.cancel->x()) << "back at its place";
    d.hide();
  }
  ppdClose(ppd);
}

// The panes made from what a printer says of itself (a queue without a
// driver file), whose English texts the dialog shows in the language.
TEST_F(Layout, OptionsDialogOfAPrinterThatDescribesItself)
{
  RefServer server;
  ASSERT_TRUE(server.start("driverless"));
  std::string uri = "ipp://127.0.0.1:" + std::to_string(server.port()) + "/printers/Kitchen";
  ipp_str *answer = vornGetPrinterAttributes(uri.c_str());
  ASSERT_NE(nullptr, answer) << vornLastErrorString();
  char name[1024];
  const char *made = ppdFileFromIPP(answer, name, sizeof(name));
  ippDelete(answer);
  ASSERT_NE(nullptr, made) << vornLastErrorString();
  ppd_file_t *ppd = ppdOpenFile(name);
  unlink(name);
  ASSERT_NE(nullptr, ppd);
  {
    PrinterOptions d;
    d.label("Kitchen");
    d.show_options();
    ppdMarkDefaults(ppd);
    d.value(ppd);
    d.set_options(0, nullptr, 1);
    d.window->position(0, 0);
    d.show();
    lookAtTabs(d.window, d.tabs, "options-described");
    d.hide();
  }
  ppdClose(ppd);
}

// The window manager may make a window larger than its size, never
// smaller.
void expectSmallest(Fl_Window *window, const std::string &name)
{
  XSizeHints hints;
  long supplied = 0;
  ASSERT_TRUE(XGetWMNormalHints(fl_display, fl_xid(window), &hints, &supplied)) << name;
  ASSERT_TRUE(hints.flags & PMinSize) << name;
  EXPECT_EQ(window->w(), hints.min_width) << name;
  EXPECT_EQ(window->h(), hints.min_height) << name;
  EXPECT_TRUE(!(hints.flags & PMaxSize) || (hints.max_width > window->w() &&
                                            hints.max_height > window->h()))
      << name << ": it can be made larger";
}

TEST_F(Layout, PrinterWizardPanes)
{
  PrinterWizard w;
  w.window->position(0, 0);
  for (int i = 0; i < PrinterWizard::NUM_PANES; i++) {
    w.wizard->value(w.panes[i]);
    look(w.window, "printer-wizard-" + std::to_string(i));
  }
  expectSmallest(w.window, "printer wizard");
  // Larger: every pane still fits, the driver list takes most of the
  // added width (long driver names), the lists take the added height and
  // the buttons keep to the bottom right.
  int W = w.window->w(), H = w.window->h();
  Rect model = rectOf(w.modelBrowser), next = rectOf(w.nextButton);
  w.window->resize(0, 0, W + 300, H + 150);
  for (int i = 0; i < PrinterWizard::NUM_PANES; i++) {
    w.wizard->value(w.panes[i]);
    look(w.window, "printer-wizard-larger-" + std::to_string(i));
  }
  EXPECT_GE(w.modelBrowser->w(), model.w + 200);
  EXPECT_EQ(model.h + 150, w.modelBrowser->h());
  EXPECT_EQ(next.x + 300, w.nextButton->x());
  EXPECT_EQ(next.y + 150, w.nextButton->y());
  EXPECT_EQ(next.w, w.nextButton->w());
  EXPECT_EQ(w.window->w() - 10, w.cancelButton->x() + w.cancelButton->w());
  w.window->resize(0, 0, W, H);
  EXPECT_TRUE(model.x == w.modelBrowser->x() && model.w == w.modelBrowser->w() &&
              next.x == w.nextButton->x())
      << "back at their places";
  w.window->hide();
  look(w.waitWindow, "printer-wizard-wait");
  w.waitWindow->hide();
}

TEST_F(Layout, ClassWizard)
{
  ClassWizard w;
  w.window->position(0, 0);
  look(w.window, "class-wizard");
  expectSmallest(w.window, "class wizard");
  // Larger: the two member lists share the added room, the arrows stay
  // between them, the buttons keep to the bottom right.
  int W = w.window->w(), H = w.window->h();
  Rect avail = rectOf(w.availDests), members = rectOf(w.classDests), ok = rectOf(w.okButton);
  w.window->resize(0, 0, W + 200, H + 120);
  look(w.window, "class-wizard-larger");
  EXPECT_EQ(avail.w + 100, w.availDests->w());
  EXPECT_EQ(members.w + 100, w.classDests->w());
  EXPECT_EQ(avail.h + 120, w.availDests->h());
  EXPECT_EQ(members.h + 120, w.classDests->h());
  EXPECT_LT(w.availDests->x() + w.availDests->w(), w.availButton->x());
  EXPECT_LT(w.availButton->x() + w.availButton->w(), w.classDests->x());
  EXPECT_EQ(ok.x + 200, w.okButton->x());
  EXPECT_EQ(ok.y + 120, w.okButton->y());
  w.window->resize(0, 0, W, H);
  w.window->hide();
}

TEST_F(Layout, ConfigurationDialogAndEditors)
{
  ConfigWizard c("printhost", 631);
  c.window->position(0, 0);
  c.window->show();
  lookAtTabs(c.window, c.tabs, "config");
  c.window->hide();
  struct {
    Fl_Window *window;
    const char *name;
  } editors[] = {{c.listenWindow, "config-listen"},   {c.browseWindow, "config-browse"},
                 {c.locationWindow, "config-location"}, {c.aclWindow, "config-acl"},
                 {c.restartWindow, "config-restart"}};
  for (const auto &e : editors) {
    e.window->position(0, 0);
    look(e.window, e.name);
    e.window->hide();
  }
}

// The review of an upload, as OK shows it for a change of the log level,
// and larger: the changes take the room, Back and Upload stay at the
// bottom right with their sizes.
TEST_F(Layout, ConfigurationReview)
{
  ConfigReview r;
  r.window->position(0, 0);
  r.show_changes("printhost.office.example",
                 "@@ -2,7 +2,7 @@\n"
                 " ServerName printhost.office.example\n"
                 " ServerAdmin root@printhost.office.example\n"
                 "-LogLevel info\n"
                 "+LogLevel debug2\n"
                 " MaxLogSize 1m\n"
                 " AccessLog /var/log/vorn/access_log\n");
  look(r.window, "config-review");
  int w = r.window->w(), h = r.window->h();
  Rect back = rectOf(r.backButton), upload = rectOf(r.uploadButton), display = rectOf(r.display);
  r.window->resize(0, 0, w + 200, h + 100);
  look(r.window, "config-review-larger");
  EXPECT_EQ(display.w + 200, r.display->w());
  EXPECT_EQ(display.h + 100, r.display->h());
  EXPECT_EQ(upload.x + 200, r.uploadButton->x());
  EXPECT_EQ(upload.y + 100, r.uploadButton->y());
  EXPECT_EQ(upload.w, r.uploadButton->w());
  EXPECT_EQ(back.w, r.backButton->w());
  EXPECT_EQ(back.x + 200, r.backButton->x());
  r.window->hide();
}

TEST_F(Layout, PreferencesPanes)
{
  Preferences p;
  p.window_->position(0, 0);
  p.window_->show();
  lookAtTabs(p.window_, p.tabs_, "preferences");
  p.window_->hide();
}

TEST_F(Layout, HelpWindow)
{
  guiHelpShow("calvero-sam.html#CONTENTS");
  HelpDialog *help = guiHelpDialog();
  ASSERT_NE(nullptr, help);
  help->window_->position(0, 0);
  look(help->window_, "help");
  // The two "F" buttons say what they do, in the language shown.
  EXPECT_STREQ(guiString("Smaller text"), help->smaller_->tooltip());
  EXPECT_STREQ(guiString("Larger text"), help->larger_->tooltip());
  if (languageName() != "en") {
    EXPECT_STRNE("Larger text", help->larger_->tooltip());
  }
  help->hide();
}

// The details window of printers with reasons and supplies and of a class.
TEST_F(Layout, DetailsWindow)
{
  RefServer server;
  ASSERT_TRUE(server.start("demo"));
  BoxRecorder boxes;
  PrinterDetails pd;
  static const struct {
    const char *name;
    int is_class;
  } dests[] = {{"Photo", 0}, {"Remote", 0}, {"PhotoColor", 0}, {"Office", 1}};
  for (const auto &d : dests) {
    std::string uri = "ipp://127.0.0.1:" + std::to_string(server.port()) +
                      (d.is_class ? "/classes/" : "/printers/") + d.name;
    pd.show("127.0.0.1", server.port(), uri.c_str(), d.name, d.is_class);
    ASSERT_TRUE(runUntil([&] { return !pd.waiting() && pd.details().name == d.name; })) << d.name;
    pd.window->position(0, 0);
    look(pd.window, std::string("details-") + d.name);
  }
  pd.hide();
  EXPECT_EQ("", boxes.texts());
}

TEST_F(Layout, AboutBoxAndLicence)
{
  AboutDialog about;
  about.window->position(0, 0);
  look(about.window, "about");
  about.show_licence();
  about.licenceWindow->position(0, 0);
  look(about.licenceWindow, "licence");
  about.hide();
}

// The file chooser of Have Disk... speaks the user's language: no English
// text of FLTK's is left on it.
TEST_F(Layout, FileChooser)
{
  TempDir dir;
  dir.write("driver.ppd", "x");
  std::vector<std::string> labels;
  bool seen = false;
  later(0.3, [&] {
    Fl_File_Chooser *chooser = guiFilenameChooser();
    ASSERT_NE(nullptr, chooser);
    Fl_Window *w = nullptr;
    for (Fl_Window *win = Fl::first_window(); win; win = Fl::next_window(win))
      if (win->label() && !strcmp(win->label(), "Drivers"))
        w = win;
    ASSERT_NE(nullptr, w);
    std::function<void(Fl_Group *)> walk = [&](Fl_Group *g) {
      for (int i = 0; i < g->children(); i++) {
        Fl_Widget *c = g->child(i);
        if (c->label() && c->label()[0])
          labels.push_back(c->label());
        if (Fl_Menu_ *m = dynamic_cast<Fl_Menu_ *>(c))
          for (int k = 0; m->menu() && k < m->size() - 1; k++)
            if (m->menu()[k].text)
              labels.push_back(m->menu()[k].text);
        if (c->as_group())
          walk(c->as_group());
      }
    };
    walk(w);
    look(w, "file-chooser");
    seen = true;
    chooser->hide();
  });
  guiFilename(dir.path().c_str(), "*.ppd", Fl_File_Chooser::SINGLE, "Drivers");
  EXPECT_TRUE(seen);
  std::string all;
  for (const std::string &l : labels)
    all += "[" + l + "] ";
  // ("OK" is the word in every language.)
  for (const char *english : {"Show:", "Filename:", "Preview", "Favorites", "Cancel",
                              "All Files (*)", "Show hidden files"}) {
    std::string shown = guiString(english);
    if (languageName() != "en") {
      EXPECT_NE(english, shown) << "no translation of " << english;
    }
    if (shown != english) {
      EXPECT_EQ(labels.end(), std::find(labels.begin(), labels.end(), english))
          << english << " is shown: " << all;
    }
  }
  for (const char *english : {"Show:", "Filename:", "OK", "Cancel"})
    EXPECT_NE(labels.end(), std::find(labels.begin(), labels.end(), guiString(english)))
        << guiString(english) << " is not shown: " << all;
}

TEST_F(Layout, PasswordDialog)
{
  bool seen = false;
  later(0.2, [&] {
    Fl_Window *w = guiPasswordWindow();
    if (w) {
      look(w, "password");
      seen = true;
      w->do_callback();  // its close box: cancelled
    }
  });
  // The longest prompt: the reason of a second try before the library's question.
  char prompt[512];
  snprintf(prompt, sizeof(prompt), guiString("Wrong password for %s."), "administrator");
  char question[512];
  snprintf(question, sizeof(question), guiString("Password for %s on %s? "), "administrator",
           "printhost.example.com");
  std::string text = std::string(prompt) + " " + question;
  EXPECT_EQ(nullptr, guiGetPasswordFor("printhost", "VORN", text.c_str()));
  EXPECT_TRUE(seen);
}

// The refusal box that offers a login: the offer left of Close, Close the
// return button (Enter gives up), both whole in every language; and the
// login dialog it leads to, with a long server name.
TEST_F(Layout, RefusalBoxAndLoginDialog)
{
  bool seen = false;
  later(0.2, [&] {
    Fl_Window *box = guiOfferWindow();
    ASSERT_NE(nullptr, box);
    look(box, "refusal");
    seen = true;
    std::vector<std::pair<int, std::string>> buttons;
    Fl_Button *enter = nullptr;
    for (int i = 0; i < box->children(); i++) {
      Fl_Button *b = dynamic_cast<Fl_Button *>(box->child(i));
      if (!b)
        continue;
      buttons.push_back({b->x(), b->label()});
      if (dynamic_cast<Fl_Return_Button *>(b))
        enter = b;
    }
    std::sort(buttons.begin(), buttons.end());
    ASSERT_EQ(2u, buttons.size());
    EXPECT_EQ(guiString("&Log in as another user..."), buttons[0].second);
    EXPECT_EQ(guiString("Close"), buttons[1].second);
    ASSERT_NE(nullptr, enter);
    EXPECT_STREQ(guiString("Close"), enter->label());
    Fl::e_keysym = FL_Enter;
    Fl::e_text = (char *)"\r";
    Fl::e_length = 1;
    Fl::handle(FL_SHORTCUT, box);
    later(2.0, [box] {
      if (box->shown()) {
        ADD_FAILURE() << "Enter did not close the box";
        box->hide();
      }
    });
  });
  char text[512];
  snprintf(text, sizeof(text), guiString("Unable to start/stop destination - %s"), "client-error-forbidden");
  std::string body = guiStatusMessage(text, IPP_FORBIDDEN,
                                      guiTarget(GUI_TARGET_PRINTER, "LaserJet-Second-Floor", VORN_ADD_PRINTER));
  EXPECT_EQ(0, guiAlertOffer(guiString("&Log in as another user..."), "%s", body.c_str()));
  EXPECT_TRUE(seen);

  seen = false;
  later(0.2, [&] {
    Fl_Window *w = guiPasswordWindow();
    if (w && w->shown()) {
      look(w, "login");
      seen = true;
      w->do_callback();  // its close box: cancelled
    }
  });
  EXPECT_EQ(0, guiAskLogin("printhost.example.com", 8631));
  EXPECT_TRUE(seen);
}

// The message boxes show their buttons in the user's language ("Close"
// too), and a question that defaults to No has No as its return button.
TEST_F(Layout, MessageBoxes)
{
  if (languageName() != "en") {
    EXPECT_STRNE("Close", guiString("Close"));
    EXPECT_STRNE("No", guiString("No"));
  }
  static const struct {
    const char *name;
    std::function<int()> show;
    std::vector<std::string> buttons;   // English, left to right
    const char *enter;                  // the return button's
  } boxes[] = {
    {"alert", [] { guiAlert("%s", guiString("Unable to connect to Calvero server!")); return 0; },
     {"Close"}, "Close"},
    {"message", [] { guiMessage("%s", guiString("The request was cancelled.")); return 0; },
     {"Close"}, "Close"},
    {"question",
     [] {
       return guiAsk("%s", guiString("Conflicts have been detected and marked in red. Do you "
                                     "wish to continue using these options?"));
     },
     {"Yes", "No"}, "Yes"},
    {"question-no",
     [] {
       return guiAskNo(guiString("The custom width you have specified is larger than the maximum "
                                 "allowed (%.1f%s) - do you wish to continue using this width?"),
                       38.1, "cm");
     },
     {"Yes", "No"}, "No"},
    // Delete's question: Enter keeps the printer.
    {"delete",
     [] { return guiAskNo("%s", guiDeleteQuestion(VORN_GET_PRINTERS, {"Photo"}).c_str()); },
     {"Yes", "No"}, "No"},
    {"delete-several",
     [] { return guiAskNo("%s", guiDeleteQuestion(IPP_GET_JOBS, {"12", "13", "14"}).c_str()); },
     {"Yes", "No"}, "No"},
  };
  for (const auto &b : boxes) {
    SCOPED_TRACE(b.name);
    bool seen = false;
    later(0.2, [&] {
      Fl_Window *form = fl_message_icon()->window();
      look(form, std::string("box-") + b.name);
      seen = true;
      std::vector<std::pair<int, std::string>> shown;
      Fl_Button *enter = nullptr;
      for (int i = 0; i < form->children(); i++) {
        Fl_Button *button = dynamic_cast<Fl_Button *>(form->child(i));
        if (!button || !button->visible())
          continue;
        shown.push_back({button->x(), button->label()});
        if (dynamic_cast<Fl_Return_Button *>(button))
          enter = button;
      }
      std::sort(shown.begin(), shown.end());
      std::vector<std::string> labels, expected;
      for (const auto &l : shown)
        labels.push_back(l.second);
      for (const std::string &e : b.buttons)
        expected.push_back(guiString(e.c_str()));
      EXPECT_EQ(expected, labels);
      ASSERT_NE(nullptr, enter);
      EXPECT_STREQ(guiString(b.enter), enter->label());
      // Enter answers with the return button.
      Fl::e_keysym = FL_Enter;
      Fl::e_text = (char *)"\r";
      Fl::e_length = 1;
      Fl::handle(FL_SHORTCUT, form);
      later(2.0, [form] {   // never left hanging when Enter did nothing
        if (form->shown()) {
          ADD_FAILURE() << "Enter did not close the box";
          form->hide();
        }
      });
    });
    int answer = b.show();
    EXPECT_TRUE(seen);
    EXPECT_EQ(!strcmp(b.enter, "Yes") ? 1 : 0, answer);
  }
}
