// Layout of the main window and its Start/Stop dialog.
#include "PrinterManager.h"

#include <FL/Fl_Pixmap.H>
#include <FL/x.H>
#include <FL/fl_draw.H>
#include <algorithm>
#include <vector>
#include <stdlib.h>
#include <string.h>

#include "gui-dialog.h"
#include "images/back.xpm"
#include "images/back_inactive.xpm"
#include "images/classes.xpm"
#include "images/forward.xpm"
#include "images/forward_inactive.xpm"
#include "images/jobs.xpm"
#include "images/printers.xpm"
#include "images/reload.xpm"
#include "images/server.xpm"
#include "images/stop.xpm"

// Item flags of the menu table.
enum { INACTIVE = FL_MENU_INACTIVE, TOGGLE = FL_MENU_TOGGLE, RADIO = FL_MENU_RADIO,
       SUBMENU = FL_SUBMENU, DIVIDER = FL_MENU_DIVIDER };

#define ITEM(label, shortcut, cb, flags) \
  { label, shortcut, (Fl_Callback *)PrinterManager::cb, nullptr, flags, FL_NORMAL_LABEL, 0, 14, 0 }
#define MENU(label) { label, 0, nullptr, nullptr, SUBMENU, FL_NORMAL_LABEL, 0, 14, 0 }
#define END_MENU { nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0 }

// Built while the program's static data is initialised, so the labels are
// translated (and the catalog loaded) before the first window exists.
Fl_Menu_Item PrinterManager::menu_menuBar[] = {
  MENU(guiString("&Action")),
  ITEM(guiString("Deta&ils..."), 0, cb_detailsItem, INACTIVE | DIVIDER),
  ITEM(guiString("&Add..."), 0x4006e, cb_addItem, INACTIVE),
  ITEM(guiString("&Modify..."), 0, cb_modifyItem, INACTIVE),
  ITEM(guiString("&Delete..."), 0, cb_deleteItem, INACTIVE),
  ITEM(guiString("&Hold"), 0, cb_holdItem, INACTIVE),
  ITEM(guiString("R&elease"), 0, cb_releaseItem, INACTIVE),
  ITEM(guiString("Print A&gain"), 0, cb_againItem, INACTIVE | DIVIDER),
  ITEM(guiString("Sta&rt"), 0, cb_startItem, INACTIVE),
  ITEM(guiString("St&op"), 0, cb_stopItem, INACTIVE | DIVIDER),
  ITEM(guiString("&Set As Default"), 0, cb_defaultItem, INACTIVE),
  ITEM(guiString("&Export..."), 0, cb_exportItem, INACTIVE),
  ITEM(guiString("Set &Options..."), 0, cb_optionsItem, INACTIVE),
  ITEM(guiString("Send &Test Page"), 0x40070, cb_printItem, INACTIVE | DIVIDER),
  ITEM(guiString("&Log in as another user..."), 0, cb_loginItem, DIVIDER),
  ITEM(guiString("&Quit"), 0x40071, cb_quitItem, 0),
  END_MENU,
  MENU(guiString("&Go")),
  ITEM(guiString("&Back"), FL_ALT + FL_Left, cb_backItem, 0),
  ITEM(guiString("&Forward"), FL_ALT + FL_Right, cb_forwardItem, 0),
  ITEM(guiString("&Reload"), FL_F + 5, cb_reloadItem, DIVIDER),
  ITEM(guiString("&Printers"), 0, cb_printersItem, 0),
  ITEM(guiString("&Classes"), 0, cb_classesItem, 0),
  ITEM(guiString("&Jobs"), 0, cb_jobsItem, 0),
  ITEM(guiString("&Server"), 0, cb_serverItem, 0),
  END_MENU,
  MENU(guiString("&View")),
  ITEM(guiString("&Toolbar"), 0, cb_toolItem, TOGGLE),
  ITEM(guiString("&Location"), 0, cb_locationItem, TOGGLE | DIVIDER),
  ITEM(guiString("&Active Jobs"), 0, cb_activeJobsItem, RADIO),
  ITEM(guiString("C&ompleted Jobs"), 0, cb_completedJobsItem, RADIO | DIVIDER),
  { guiString("Sort &By"), 0, nullptr, nullptr, SUBMENU | DIVIDER, FL_NORMAL_LABEL, 0, 14, 0 },
  ITEM(guiString("Server &Order"), 0, cb_sortServer, RADIO),
  ITEM(guiString("&Name"), 0, cb_sortName, RADIO),
  ITEM(guiString("&State"), 0, cb_sortState, RADIO),
  ITEM(guiString("&Time"), 0, cb_sortTime, RADIO),
  ITEM(guiString("O&wner"), 0, cb_sortOwner, RADIO),
  END_MENU,
  ITEM(guiString("&Clear History"), 0, cb_clearItem, 0),
  ITEM(guiString("&Settings..."), 0, cb_settingsItem, 0),
  END_MENU,
  MENU(guiString("&Help")),
  ITEM(guiString("Administrators Manual"), 0, cb_helpItem, 0),
  ITEM(guiString("Users Manual"), 0, cb_helpItem, DIVIDER),
  ITEM(guiString("Adding Classes"), 0, cb_helpItem, 0),
  ITEM(guiString("Adding Printers"), 0, cb_helpItem, 0),
  ITEM(guiString("Changing Printer Options"), 0, cb_helpItem, 0),
  ITEM(guiString("Deleting Classes"), 0, cb_helpItem, 0),
  ITEM(guiString("Deleting Jobs"), 0, cb_helpItem, 0),
  ITEM(guiString("Deleting Printers"), 0, cb_helpItem, DIVIDER),
  ITEM(guiString("&About Calvero Printer Manager..."), 0, cb_aboutItem, 0),
  END_MENU,
  END_MENU,
};

// The item of the table whose callback is cb: items are found by what
// they do, so that adding one moves none of the others.
static Fl_Menu_Item *item_doing(void (*cb)(Fl_Widget *, void *))
{
  const size_t count = sizeof(PrinterManager::menu_menuBar) / sizeof(PrinterManager::menu_menuBar[0]);
  for (size_t i = 0; i < count; i++)
    if (PrinterManager::menu_menuBar[i].callback_ == (Fl_Callback *)cb)
      return PrinterManager::menu_menuBar + i;
  return nullptr;
}

Fl_Menu_Item *PrinterManager::detailsItem = item_doing(PrinterManager::cb_detailsItem);
Fl_Menu_Item *PrinterManager::addItem = item_doing(PrinterManager::cb_addItem);
Fl_Menu_Item *PrinterManager::modifyItem = item_doing(PrinterManager::cb_modifyItem);
Fl_Menu_Item *PrinterManager::deleteItem = item_doing(PrinterManager::cb_deleteItem);
Fl_Menu_Item *PrinterManager::holdItem = item_doing(PrinterManager::cb_holdItem);
Fl_Menu_Item *PrinterManager::releaseItem = item_doing(PrinterManager::cb_releaseItem);
Fl_Menu_Item *PrinterManager::againItem = item_doing(PrinterManager::cb_againItem);
Fl_Menu_Item *PrinterManager::startItem = item_doing(PrinterManager::cb_startItem);
Fl_Menu_Item *PrinterManager::stopItem = item_doing(PrinterManager::cb_stopItem);
Fl_Menu_Item *PrinterManager::defaultItem = item_doing(PrinterManager::cb_defaultItem);
Fl_Menu_Item *PrinterManager::exportItem = item_doing(PrinterManager::cb_exportItem);
Fl_Menu_Item *PrinterManager::optionsItem = item_doing(PrinterManager::cb_optionsItem);
Fl_Menu_Item *PrinterManager::printItem = item_doing(PrinterManager::cb_printItem);
Fl_Menu_Item *PrinterManager::backItem = item_doing(PrinterManager::cb_backItem);
Fl_Menu_Item *PrinterManager::forwardItem = item_doing(PrinterManager::cb_forwardItem);
Fl_Menu_Item *PrinterManager::reloadItem = item_doing(PrinterManager::cb_reloadItem);
Fl_Menu_Item *PrinterManager::toolItem = item_doing(PrinterManager::cb_toolItem);
Fl_Menu_Item *PrinterManager::locationItem = item_doing(PrinterManager::cb_locationItem);
Fl_Menu_Item *PrinterManager::activeJobsItem = item_doing(PrinterManager::cb_activeJobsItem);
Fl_Menu_Item *PrinterManager::completedJobsItem = item_doing(PrinterManager::cb_completedJobsItem);
// Server order, name, state, time, owner: GUI_SORT_SERVER... in order.
Fl_Menu_Item *PrinterManager::sortItems = item_doing(PrinterManager::cb_sortServer);

void LocationMenu::items(int n, char *const *labels)
{
  clear_items();
  if (n <= 0)
    return;
  Fl_Menu_Item *list = new Fl_Menu_Item[(size_t)n + 1];
  memset(list, 0, ((size_t)n + 1) * sizeof(Fl_Menu_Item));
  int used = 0;
  for (int i = 0; i < n; i++) {
    // The label shows the URI as it is ("&" would underline); the item's
    // data is the URI itself.
    const char *uri = labels[i] ? labels[i] : "";
    std::vector<char> label(strlen(uri) * 2 + 1);
    list[used].text = strdup(guiMenuLabel(uri, label.data(), label.size()));
    list[used].user_data_ = strdup(uri);
    if (list[used].text && list[used].user_data_)
      used++;
    else {
      free((void *)list[used].text);
      free(list[used].user_data_);
      list[used].text = nullptr;
      list[used].user_data_ = nullptr;
    }
  }
  menu(list);
  // As for items made by add(): clear() frees the labels and the array.
  alloc = 2;
}

const char *LocationMenu::uri(const Fl_Menu_Item *item)
{
  return item ? (const char *)item->user_data() : nullptr;
}

void LocationMenu::clear_items()
{
  // size() walks the whole array: counted once, not at every item.
  int n = menu() ? size() - 1 : 0;
  for (int i = 0; i < n; i++)
    free(((Fl_Menu_Item *)menu() + i)->user_data_);
  clear();
}

LocationMenu::~LocationMenu()
{
  clear_items();
}

// The toolbar's pictures, made once and shared by every window.
static Fl_Pixmap *pixmap(const char *const *xpm)
{
  return new Fl_Pixmap(xpm);
}

// One toolbar button: no box, picture above the label, both at the top,
// 60 wide until fit_layout() widens it to its label.  The toolbar's pack
// puts the buttons side by side; the x is only a start.
static Fl_Button *tool_button(int x, const char *label, Fl_Image *image, Fl_Image *inactive,
                              Fl_Callback *cb)
{
  Fl_Button *b = new Fl_Button(x, 25, 60, 55, label);
  b->box(FL_NO_BOX);
  b->image(image);
  if (inactive)
    b->deimage(inactive);
  b->align(FL_ALIGN_TOP | FL_ALIGN_INSIDE);
  b->callback(cb);
  return b;
}

// Room each side of a toolbar button's label: two neighbours' labels stand
// twice that apart, so that they never read as one word.
static const int TOOL_LABEL_MARGIN = 4;

// A toolbar button as wide as its label in the language shown needs with
// its margins (60 at least).
static void fit_tool_button(Fl_Widget *b)
{
  int w = guiLabelWidth(b, b->label()) + 2 * TOOL_LABEL_MARGIN;
  b->size(w > 60 ? w : 60, 55);
}

// The main window.  The first show() asks for the window on the screen
// and only then fits the layout to the labels: measuring the first label
// starts the fonts (fontconfig and Xft, the largest part of the start-up),
// which a window shown with FLTK's defaults pays at its first draw, after
// it is mapped.  The layout is fitted before anything is drawn.
class MainWindow : public Fl_Double_Window {
 public:
  MainWindow(PrinterManager *pm, int w, int h, const char *title)
      : Fl_Double_Window(w, h, title), pm(pm) {}

  void show() override
  {
    int first = !shown();
    Fl_Double_Window::show();
    if (first) {
      XFlush(fl_display);
      pm->fit_layout();
    }
  }

  // Ctrl+Left and Ctrl+Right go back and forward too, as the menu's
  // Alt+Left and Alt+Right do (a field that has the keyboard keeps them:
  // they move by words there).
  int handle(int event) override
  {
    if (event == FL_SHORTCUT &&
        (Fl::event_state() & (FL_SHIFT | FL_CTRL | FL_ALT | FL_META)) == FL_CTRL) {
      Fl_Menu_Item *item = Fl::event_key() == FL_Left    ? PrinterManager::backItem
                           : Fl::event_key() == FL_Right ? PrinterManager::forwardItem
                                                         : nullptr;
      if (item && pm->menuBar->active_r()) {
        if (item->active())
          item->do_callback(pm->menuBar);
        return 1;
      }
    }
    return Fl_Double_Window::handle(event);
  }

 private:
  PrinterManager *pm;
};

// The width of the toolbar's shown buttons side by side.
static int toolbar_width(Fl_Pack *bar)
{
  int w = 0, shown = 0;
  for (int i = 0; i < bar->children(); i++) {
    if (!bar->child(i)->visible())
      continue;
    w += bar->child(i)->w() + (shown++ ? bar->spacing() : 0);
  }
  return w;
}

// The main window's smallest size before the toolbar is fitted to its
// labels (which may make it wider), and its first width.
static const int MAIN_MIN_W = 450, MAIN_MIN_H = 230, MAIN_FIRST_W = 600;
// How many printer lines the first window shows.
static const int FIRST_LINES = 10;
// Heights of the parts above and below the list.
static const int MENU_H = 25, TOOLBAR_H = 55, LOCATION_H = 45, SEARCH_H = 30, STATUS_H = 25;
// Room the window manager's frame takes around a window, kept free when
// the first window is made as tall as the screen allows.
static const int FRAME_ROOM = 60;

// How far apart two rectangles are (0 when they meet): the gaps between
// their columns and between their rows added.
static long distance(const gui_rect_t &r, const gui_rect_t &a)
{
  long dx = std::max({0, a.x - (r.x + r.w), r.x - (a.x + a.w)});
  long dy = std::max({0, a.y - (r.y + r.h), r.y - (a.y + a.h)});
  return dx + dy;
}

gui_rect_t guiOntoScreen(gui_rect_t r, const std::vector<gui_rect_t> &areas, int frame)
{
  if (areas.empty())
    return r;
  // The area r overlaps most, else the nearest (the first of equals).
  size_t best = 0;
  long best_overlap = -1, best_distance = -1;
  for (size_t i = 0; i < areas.size(); i++) {
    const gui_rect_t &a = areas[i];
    if (r.x >= a.x && r.y >= a.y && r.x + r.w <= a.x + a.w && r.y + r.h <= a.y + a.h)
      return r;
    long ow = std::min(r.x + r.w, a.x + a.w) - std::max(r.x, a.x);
    long oh = std::min(r.y + r.h, a.y + a.h) - std::max(r.y, a.y);
    long overlap = ow > 0 && oh > 0 ? ow * oh : 0;
    long d = distance(r, a);
    if (overlap > best_overlap || (overlap == 0 && best_overlap == 0 && d < best_distance)) {
      best = i;
      best_overlap = overlap;
      best_distance = d;
    }
  }
  const gui_rect_t &a = areas[best];
  r.w = std::max(1, std::min(r.w, a.w - frame));
  r.h = std::max(1, std::min(r.h, a.h - frame));
  r.x = std::max(a.x, std::min(r.x, a.x + a.w - r.w));
  r.y = std::max(a.y, std::min(r.y, a.y + a.h - r.h));
  return r;
}

int guiFirstListHeight(int bits, int textsize)
{
  if (!bits)
    bits = 3;
  // A line of the list's font is about 1.2 times its size (the fonts are
  // not measured before the window is on the screen).
  int text_lines = 0;
  for (int bit : {PREFS_LABEL_NAME, PREFS_LABEL_MAKE, PREFS_LABEL_LOCATION, PREFS_LABEL_INFO,
                  PREFS_LABEL_STATE})
    if (bits & bit)
      text_lines++;
  int text_h = std::max(1, text_lines) * (textsize * 6 + 4) / 5;
  int icon_h = (bits & PREFS_LABEL_ICON) ? textsize * guiDestIconLines(bits) : 0;
  return FIRST_LINES * (std::max(text_h, icon_h) + 2);
}

// The work areas of the screens.
static std::vector<gui_rect_t> work_areas()
{
  std::vector<gui_rect_t> areas;
  for (int i = 0; i < Fl::screen_count(); i++) {
    gui_rect_t a;
    Fl::screen_work_area(a.x, a.y, a.w, a.h, i);
    areas.push_back(a);
  }
  return areas;
}

void PrinterManager::place_window()
{
  std::vector<gui_rect_t> areas = work_areas();
  if (prefs && prefs->window_w > 0 && prefs->window_h > 0) {
    gui_rect_t r = {prefs->window_x, prefs->window_y, std::max(prefs->window_w, MAIN_MIN_W),
                    std::max(prefs->window_h, MAIN_MIN_H)};
    r = guiOntoScreen(r, areas, FRAME_ROOM);
    window->resize(r.x, r.y, r.w, r.h);
    return;
  }
  int top = MENU_H;
  if (!prefs || prefs->show_toolbar)
    top += TOOLBAR_H;
  if (!prefs || prefs->show_location)
    top += LOCATION_H;
  top += SEARCH_H;
  int h = top + guiFirstListHeight(prefs ? prefs->label_printers : 0, infoList->textsize()) +
          STATUS_H;
  int w = MAIN_FIRST_W;
  if (!areas.empty()) {
    h = std::min(h, areas[0].h - FRAME_ROOM);
    w = std::min(w, areas[0].w - FRAME_ROOM);
  }
  // Where to put it is the window manager's choice.
  window->size(std::max(w, MAIN_MIN_W), std::max(h, MAIN_MIN_H));
}

void PrinterManager::remember_geometry()
{
  if (!prefs || !window->shown())
    return;
  prefs->window_x = window->x();
  prefs->window_y = window->y();
  prefs->window_w = window->w();
  prefs->window_h = window->h();
}

void PrinterManager::build_window()
{
  static Fl_Pixmap *back = pixmap(back_xpm), *back_inactive = pixmap(back_inactive_xpm),
                   *fwd = pixmap(forward_xpm), *fwd_inactive = pixmap(forward_inactive_xpm),
                   *reload = pixmap(reload_xpm), *printers_pm = pixmap(printers_xpm),
                   *classes_pm = pixmap(classes_xpm), *jobs_pm = pixmap(jobs_xpm),
                   *config_pm = pixmap(server_xpm), *stop_pm = pixmap(stop_xpm);
  static char *title = guiTitle(guiString("Printer Manager"));

  window = new MainWindow(this, 450, 405, title);
  // The desktop entry's StartupWMClass.
  window->xclass("PrinterManager");
  window->user_data(this);
  window->callback(cb_window);

  menuBar = new Fl_Menu_Bar(0, 0, 450, 25);
  menuBar->menu(menu_menuBar);

  Fl_Group *content = new Fl_Group(0, 25, 455, 380);
  Fl_Pack *top = new Fl_Pack(0, 25, 455, 130);
  top->type(Fl_Pack::VERTICAL);

  toolBar = new Fl_Pack(0, 25, 450, 55);
  toolBar->type(Fl_Pack::HORIZONTAL);
  backButton = tool_button(0, guiString("Back"), back, back_inactive, cb_backButton);
  forwardButton = tool_button(60, guiString("Forward"), fwd, fwd_inactive, cb_forwardButton);
  reloadButton = tool_button(120, guiString("Reload"), reload, nullptr, cb_reloadButton);
  // In Reload's place while a request runs (the toolbar has no room for both).
  stopButton = tool_button(120, guiString("Stop"), stop_pm, nullptr, cb_stopButton);
  stopButton->tooltip(guiString("Stop the request under way (Escape)"));
  stopButton->hide();
  printersButton = tool_button(180, guiString("Printers"), printers_pm, nullptr, cb_printersButton);
  classesButton = tool_button(240, guiString("Classes"), classes_pm, nullptr, cb_classesButton);
  jobsButton = tool_button(300, guiString("Jobs"), jobs_pm, nullptr, cb_jobsButton);
  configButton = tool_button(360, guiString("Server"), config_pm, nullptr, cb_configButton);
  toolBar->end();
  // The buttons keep their widths when the window is resized.
  toolBar->resizable(nullptr);

  locationBar = new Fl_Group(0, 80, 450, 45);
  locationBar->box(FL_THIN_UP_BOX);
  locationServer = new Fl_Input(95, 90, 320, 25, guiString("Location:"));
  locationServer->labelfont(FL_BOLD);
  locationServer->when(FL_WHEN_ENTER_KEY_ALWAYS);
  locationServer->callback(cb_locationServer);
  locationMenu = new LocationMenu(415, 90, 25, 25);
  locationMenu->callback(cb_locationMenu);
  locationBar->resizable(locationServer);
  locationBar->end();

  // The search above the list: it narrows the lines as one types.
  searchBar = new Fl_Group(0, 125, 450, 30);
  searchInput = new Fl_Input(95, 128, 270, 24, guiString("Search:"));
  searchInput->when(FL_WHEN_CHANGED);
  searchInput->callback(cb_searchInput);
  searchInput->tooltip(guiString("Show only the lines that hold this text"));
  searchClear = new Fl_Button(370, 128, 70, 24, guiString("Clear"));
  searchClear->callback(cb_searchClear);
  searchClear->tooltip(guiString("Show every line again"));
  searchBar->resizable(searchInput);
  searchBar->end();
  top->end();

  infoList = new InfoList(0, 155, 450, 225);
  infoList->type(FL_MULTI_BROWSER);
  infoList->align(FL_ALIGN_TOP_LEFT);
  infoList->callback(cb_infoList);
  infoList->events = [](InfoList *list, int event) {
    return guiOwner<PrinterManager>(list)->list_event(event);
  };
  content->resizable(infoList);

  statusBar = new Fl_Box(10, 380, 430, 25, guiString("Done."));
  statusBar->box(FL_NO_BOX);
  statusBar->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
  content->end();

  window->resizable(content);
  window->end();
  window->size_range(MAIN_MIN_W, MAIN_MIN_H);
  fitted = 0;
}

void PrinterManager::fit_layout()
{
  if (fitted)
    return;
  fitted = 1;
  for (int i = 0; i < toolBar->children(); i++)
    fit_tool_button(toolBar->child(i));
  // Reload and Stop as wide as the wider, so that the swap moves no other
  // button.
  int swap_w = reloadButton->w() > stopButton->w() ? reloadButton->w() : stopButton->w();
  reloadButton->size(swap_w, 55);
  stopButton->size(swap_w, 55);

  // Wide enough for every toolbar button however many there are and
  // whatever the language: the window is widened, never the buttons cut,
  // and it cannot be made narrower than that.
  int need = std::max(toolbar_width(toolBar), MAIN_MIN_W);
  if (need > window->w())
    window->size(need, window->h());
  window->size_range(need, MAIN_MIN_H);
  toolBar->redraw();

  fit_dest_dialog();
  // A status set before the fitting is shown whole now.
  guiShowStatus(statusBar, statusBar->label(), infoList);
}

void PrinterManager::build_dest_dialog()
{
  destDialog = new DialogWindow(430, 185, guiString("Start/Stop"));
  destDialog->set_modal();
  destDialog->user_data(this);
  destDialog->callback(cb_destCancel);

  // What the dialog applies to, set before each run (set_dest_target).
  destTarget = new Fl_Box(10, 10, 410, 25);
  destTarget->labelfont(FL_BOLD);
  destTarget->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_CLIP);

  Fl_Group *frame = new Fl_Group(10, 40, 410, 100);
  frame->box(FL_THIN_UP_FRAME);
  Fl_Box *caption = new Fl_Box(20, 50, 155, 25, guiString("Status: "));
  caption->labelfont(FL_BOLD);
  caption->align(FL_ALIGN_RIGHT | FL_ALIGN_INSIDE);
  destAccepting = new Fl_Check_Button(175, 50, 235, 25, guiString("Accept New Jobs"));
  destAccepting->down_box(FL_DOWN_BOX);
  destEnabled = new Fl_Check_Button(175, 75, 235, 25, guiString("Send Jobs to Printer"));
  destEnabled->down_box(FL_DOWN_BOX);
  destReason = new Fl_Input(175, 105, 235, 25, guiString("Reason: "));
  destReason->labelfont(FL_BOLD);
  frame->end();

  destHelp = new Fl_Button(130, 150, 90, 25, guiString("Help"));
  destHelp->callback(cb_destHelp);
  destOK = new Fl_Return_Button(230, 150, 90, 25, guiString("OK"));
  destOK->callback(cb_destOK);
  destCancel = new Fl_Button(330, 150, 90, 25, guiString("Cancel"));
  destCancel->callback(cb_destCancel);
  destDialog->end();
}

void PrinterManager::fit_dest_dialog()
{
  Fl_Group *frame = destAccepting->parent();
  Fl_Widget *caption = frame->child(0);
  // The column of the check boxes and the reason starts after the wider
  // label (175 at least) and is as wide as the wider check box (235 at
  // least); the buttons fit their labels.
  const char *labels[] = {caption->label(), destReason->label()};
  int column = 20 + guiWidestLabel(caption, labels, 2) + 3 + 5;
  if (column < 175)
    column = 175;
  int width = guiButtonWidth(destAccepting, 235);
  if (guiButtonWidth(destEnabled, 235) > width)
    width = guiButtonWidth(destEnabled, 235);
  int W = column + width + 20;
  Fl_Widget *row[] = {destHelp, destOK, destCancel};
  int buttons = 0;
  for (Fl_Widget *b : row)
    buttons += guiButtonWidth(b, 90) + 10;
  if (W < buttons + 10)
    W = buttons + 10;
  dest_width = W;
  dest_column = column;
  layout_dest_dialog(W);
}

// Place the Start/Stop dialog's widgets for width W: the target, the frame
// and the fields grow with it, the buttons keep to the right.
void PrinterManager::layout_dest_dialog(int W)
{
  Fl_Group *frame = destAccepting->parent();
  Fl_Widget *caption = frame->child(0);
  int column = dest_column;
  destDialog->size(W, 185);
  destTarget->resize(10, 10, W - 20, 25);
  frame->resize(10, 40, W - 20, 100);
  caption->resize(20, 50, column - 20, 25);
  destAccepting->resize(column, 50, W - 20 - column, 25);
  destEnabled->resize(column, 75, W - 20 - column, 25);
  destReason->resize(column, 105, W - 20 - column, 25);
  Fl_Widget *row[] = {destHelp, destOK, destCancel};
  guiButtonRow(row, 3, W - 10, 150, 90, 10);
  frame->init_sizes();
  destDialog->init_sizes();
}

// The widest the Start/Stop dialog grows for its target's text.
static const int DEST_MAX_WIDTH = 640;

void PrinterManager::set_dest_target(const std::vector<std::string> &names, int classes)
{
  fit_layout();  // the dialog's own width first (once)
  fl_font(destTarget->labelfont(), destTarget->labelsize());
  std::string text = guiDestTarget(names, classes, DEST_MAX_WIDTH - 20 - 6);
  destTarget->copy_label(text.c_str());
  // A single name too long for the widest dialog is cut; the tooltip has it whole.
  destTarget->copy_tooltip(text.c_str());
  int need = (int)fl_width(destTarget->label()) + 6 + 20;
  int W = std::max(dest_width, std::min(need, DEST_MAX_WIDTH));
  if (W != destDialog->w())
    layout_dest_dialog(W);
}
