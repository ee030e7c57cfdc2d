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
enum { INACTIVE = FL_MENU_INACTIVE, TOGGLE = FL_MENU_TOGGLE, SUBMENU = FL_SUBMENU,
       DIVIDER = FL_MENU_DIVIDER };

#define ITEM(label, shortcut, cb, flags) \
  { label, shortcut, (Fl_Callback *)PrinterManager::cb, nullptr, flags, FL_NORMAL_LABEL, 0, 14, 0 }
#define MENU(label) { label, 0, nullptr, nullptr, SUBMENU, FL_NORMAL_LABEL, 0, 14, 0 }
#define END_MENU { nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0 }

// Built while the program's static data is initialised, so the labels are
// translated (and the catalog loaded) before the first window exists.
Fl_Menu_Item PrinterManager::menu_menuBar[41] = {
  MENU(guiString("&Action")),
  ITEM(guiString("Deta&ils..."), 0, cb_detailsItem, INACTIVE | DIVIDER),
  ITEM(guiString("&Add..."), 0x4006e, cb_addItem, INACTIVE),
  ITEM(guiString("&Modify..."), 0, cb_modifyItem, INACTIVE),
  ITEM(guiString("&Delete..."), 0, cb_deleteItem, INACTIVE | DIVIDER),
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
  ITEM(guiString("&Back"), 0x4ff51, cb_backItem, 0),
  ITEM(guiString("&Forward"), 0x4ff53, cb_forwardItem, 0),
  ITEM(guiString("&Reload"), FL_F + 5, cb_reloadItem, DIVIDER),
  ITEM(guiString("&Printers"), 0, cb_printersItem, 0),
  ITEM(guiString("&Classes"), 0, cb_classesItem, 0),
  ITEM(guiString("&Jobs"), 0, cb_jobsItem, 0),
  ITEM(guiString("&Server"), 0, cb_serverItem, 0),
  END_MENU,
  MENU(guiString("&View")),
  ITEM(guiString("&Toolbar"), 0, cb_toolItem, TOGGLE),
  ITEM(guiString("&Location"), 0, cb_locationItem, TOGGLE | DIVIDER),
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

Fl_Menu_Item *PrinterManager::detailsItem = PrinterManager::menu_menuBar + 1;
Fl_Menu_Item *PrinterManager::addItem = PrinterManager::menu_menuBar + 2;
Fl_Menu_Item *PrinterManager::modifyItem = PrinterManager::menu_menuBar + 3;
Fl_Menu_Item *PrinterManager::deleteItem = PrinterManager::menu_menuBar + 4;
Fl_Menu_Item *PrinterManager::startItem = PrinterManager::menu_menuBar + 5;
Fl_Menu_Item *PrinterManager::stopItem = PrinterManager::menu_menuBar + 6;
Fl_Menu_Item *PrinterManager::defaultItem = PrinterManager::menu_menuBar + 7;
Fl_Menu_Item *PrinterManager::exportItem = PrinterManager::menu_menuBar + 8;
Fl_Menu_Item *PrinterManager::optionsItem = PrinterManager::menu_menuBar + 9;
Fl_Menu_Item *PrinterManager::printItem = PrinterManager::menu_menuBar + 10;
Fl_Menu_Item *PrinterManager::backItem = PrinterManager::menu_menuBar + 15;
Fl_Menu_Item *PrinterManager::forwardItem = PrinterManager::menu_menuBar + 16;
Fl_Menu_Item *PrinterManager::reloadItem = PrinterManager::menu_menuBar + 17;
Fl_Menu_Item *PrinterManager::toolItem = PrinterManager::menu_menuBar + 24;
Fl_Menu_Item *PrinterManager::locationItem = PrinterManager::menu_menuBar + 25;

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

// A toolbar button as wide as its label in the language shown needs with
// a pixel each side (60 at least), so that labels never run into each other.
static void fit_tool_button(Fl_Widget *b)
{
  int w = guiLabelWidth(b, b->label()) + 2;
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
  Fl_Pack *top = new Fl_Pack(0, 25, 455, 100);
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
  top->end();

  infoList = new InfoList(0, 125, 450, 255);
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
  window->size_range(window->w(), 230);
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
  int need = toolbar_width(toolBar);
  if (need > window->w())
    window->size(need, window->h());
  window->size_range(window->w(), 230);
  toolBar->redraw();

  fit_dest_dialog();
  // A status set before the fitting is shown whole now.
  guiShowStatus(statusBar, statusBar->label(), infoList);
}

void PrinterManager::build_dest_dialog()
{
  destDialog = new Fl_Double_Window(430, 185, guiString("Start/Stop"));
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
