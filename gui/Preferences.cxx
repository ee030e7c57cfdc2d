// Layout of the Settings dialog: the window, its five panes and buttons.
#include "Preferences.h"

#include <FL/Fl_File_Icon.H>
#include <algorithm>
#include <initializer_list>

#include "gui-dialog.h"

// Inside a pane: the left edge of its widgets and the right edge they keep to.
static const int LEFT = 20, RIGHT = 370;
// Room a check button needs beside its label: the box and gaps.
static const int BOX_ROOM = 25;

// The callback of buttons whose state is read only when OK is pressed.
static void cb_none(Fl_Widget *, void *) {}

// The widest of the texts as bold labels in the size of w.
static int bold_width(Fl_Widget *w, std::initializer_list<const char *> texts)
{
  Fl_Font font = w->labelfont();
  w->labelfont(FL_HELVETICA_BOLD);
  int widest = 0;
  for (const char *t : texts)
    widest = std::max(widest, guiLabelWidth(w, t));
  w->labelfont(font);
  return widest;
}

// A check button as wide as its label needs.
static Fl_Check_Button *check(int x, int y, const char *label, int bold = 0)
{
  Fl_Check_Button *b = new Fl_Check_Button(x, y, 10, 25, label);
  b->down_box(FL_DOWN_BOX);
  if (bold)
    b->labelfont(FL_HELVETICA_BOLD);
  b->size(guiLabelWidth(b, label) + BOX_ROOM, 25);
  return b;
}

// A check button that behaves as a radio button of its group.
static Fl_Check_Button *radio_check(const char *label)
{
  Fl_Check_Button *b = check(0, 0, label);
  b->type(FL_RADIO_BUTTON);
  return b;
}

// Place the buttons of group g from x to right in rows of 25 pixels,
// starting a new row when the next one does not fit, and make the group
// as tall as its rows; returns the y below the last row.
static int flow(Fl_Group *g, int x, int y, int right)
{
  int bx = x, by = y;
  for (int i = 0; i < g->children(); i++) {
    Fl_Widget *b = g->child(i);
    if (bx > x && bx + b->w() > right) {
      bx = x;
      by += 25;
    }
    b->resize(bx, by, std::min(b->w(), right - bx), 25);
    bx += b->w() + 5;
  }
  g->resizable(nullptr);
  g->resize(x, y, right - x, by + 25 - y);
  // A label at the group's left would stand between its rows: it goes
  // beside the first row instead.
  if (by > y && g->label()) {
    // Its text ends where the group's own label would, 3 pixels before the row.
    Fl_Box *label = new Fl_Box(LEFT - 6, y, x - LEFT + 6, 25, g->label());
    label->labelfont(g->labelfont());
    label->align(FL_ALIGN_RIGHT | FL_ALIGN_INSIDE);
    g->label(nullptr);
  }
  return by + 25;
}

// A row group with a bold label at its left, at x,y (its buttons follow).
static Fl_Group *row(int x, int y, const char *label)
{
  Fl_Group *g = new Fl_Group(x, y, RIGHT - x, 25, label);
  g->labelfont(FL_HELVETICA_BOLD);
  g->align(FL_ALIGN_LEFT);
  return g;
}

void Preferences::build_history(int x, int y, int w, int h)
{
  historyPane_ = guiNewPane(x, y, w, h, guiString("History"), this);
  const char *hosts = guiString("Hosts: ");
  historyList_ = new Fl_Browser(0, y + 10, 10, 200, hosts);
  int lx = LEFT + bold_width(historyList_, {hosts});
  int lw = std::min(245, RIGHT - 30 - lx);
  historyList_->resize(lx, y + 10, lw, 200);
  historyList_->type(FL_MULTI_BROWSER);
  historyList_->labelfont(FL_HELVETICA_BOLD);
  historyList_->align(FL_ALIGN_LEFT_TOP);
  historyList_->format_char(0);
  historyList_->when(FL_WHEN_CHANGED | FL_WHEN_NOT_CHANGED);
  historyList_->callback(cb_historyList);
  historyUp_ = new Fl_Button(lx + lw + 5, y + 10, 25, 25, "@8>");
  historyUp_->callback(cb_historyUp);
  historyDown_ = new Fl_Button(lx + lw + 5, y + 40, 25, 25, "@2>");
  historyDown_->callback(cb_historyDown);
  const char *del = guiString("Delete"), *clear = guiString("Clear Host List");
  historyDelete_ = new Fl_Button(lx, y + 215, 10, 25, del);
  historyDelete_->size(guiLabelWidth(historyDelete_, del) + 20, 25);
  historyDelete_->callback(cb_historyDelete);
  int cx = lx + historyDelete_->w() + 5;
  historyClear_ = new Fl_Button(cx, y + 215, 10, 25, clear);
  historyClear_->size(std::min(guiLabelWidth(historyClear_, clear) + 20, RIGHT - cx), 25);
  historyClear_->callback(cb_historyClear);
  historyPane_->end();
}

// The label checks of the Jobs and Printers panes: the bold "Labeling: "
// check with the picture under it, and a column of checks beside it;
// returns the y below the column.
static int label_checks(int y, Fl_Check_Button **labels, Fl_Box **icon, const char *icon_text,
                        std::initializer_list<std::pair<Fl_Check_Button **, const char *>> checks)
{
  *labels = check(LEFT, y, guiString("Labeling: "), 1);
  *icon = new Fl_Box(LEFT + 25, y + 30, 50, 50, icon_text);
  (*icon)->labelsize(10);
  int cx = std::max(LEFT + (*labels)->w() + 5, LEFT + 80), cy = y;
  for (const auto &c : checks) {
    *c.first = check(cx, cy, c.second);
    (*c.first)->size(std::min((*c.first)->w(), RIGHT - cx), 25);
    cy += 25;
  }
  return std::max(cy, y + 80);
}

void Preferences::build_jobs(int x, int y, int w, int h)
{
  jobsPane_ = guiNewPane(x, y, w, h, guiString("Jobs"), this);
  int below = label_checks(y + 10, &jobLabels_, &jobIcon_, "plain.fti",
                           {{&jobName_, guiString("Job number, size, title")},
                            {&jobOwner_, guiString("Owner")},
                            {&jobOptions_, guiString("Other options")},
                            {&jobState_, guiString("State")}});
  const char *show = guiString("Show: ");
  int sx = LEFT + bold_width(jobsPane_, {show});
  jobsShow_ = row(sx, below + 15, show);
  jobsAll_ = guiNewRadio(0, 0, 0, guiString("All Jobs"), cb_none);
  jobsMine_ = guiNewRadio(0, 0, 0, guiString("My Jobs"), cb_none);
  jobsShow_->end();
  flow(jobsShow_, sx, below + 15, RIGHT);
  jobsPane_->end();
}

void Preferences::build_printers(int x, int y, int w, int h)
{
  printersPane_ = guiNewPane(x, y, w, h, guiString("Printers"), this);
  int below = label_checks(y + 10, &printerLabels_, &printerIcon_, "printer-idle.fti",
                           {{&printerName_, guiString("NAME")},
                            {&printerMakeModel_, guiString("Make and Model")},
                            {&printerLocation_, guiString("Location")},
                            {&printerDescription_, guiString("Description")},
                            {&printerState_, guiString("State")}});
  const char *show = guiString("Show: ");
  int sx = LEFT + bold_width(printersPane_, {show});
  printersShow_ = row(sx, below + 15, show);
  pshowAll_ = guiNewRadio(0, 0, 0, guiString("All"), cb_pshow);
  pshowLocal_ = guiNewRadio(0, 0, 0, guiString("Local"), cb_pshow);
  pshowFilter_ = guiNewRadio(0, 0, 0, guiString("Filter"), cb_pshow);
  printersShow_->end();
  flow(printersShow_, sx, below + 15, RIGHT);
  printersPane_->end();
}

int Preferences::build_filter(int x, int y, int w, int h)
{
  filterPane_ = guiNewPane(x, y, w, h, guiString("Filter"), this);
  const char *where = guiString("Location: "), *info = guiString("Description: "),
             *show = guiString("Show: "), *type = guiString("Type: "), *media = guiString("Media: "),
             *finish = guiString("Finishing: ");
  int fx = LEFT + bold_width(filterPane_, {where, info, show, type, media, finish});
  filterLocation_ = guiNewField<Fl_Input>(fx, y + 10, RIGHT - fx, where, cb_none);
  filterLocation_->when(FL_WHEN_RELEASE);
  filterLocation_->maximum_size(127);
  filterDescription_ = guiNewField<Fl_Input>(fx, y + 40, RIGHT - fx, info, cb_none);
  filterDescription_->when(FL_WHEN_RELEASE);
  filterDescription_->maximum_size(127);

  int ry = y + 70;
  showGroup_ = row(fx, ry, show);
  showEither_ = radio_check(guiString("Either"));
  showLocal_ = radio_check(guiString("Local"));
  showRemote_ = radio_check(guiString("Remote"));
  showGroup_->end();
  ry = flow(showGroup_, fx, ry, RIGHT);

  typeGroup_ = row(fx, ry, type);
  typeEither_ = radio_check(guiString("Either"));
  typeMono_ = radio_check(guiString("Mono"));
  typeColor_ = radio_check(guiString("Color"));
  typeGroup_->end();
  ry = flow(typeGroup_, fx, ry, RIGHT);

  mediaGroup_ = row(fx, ry, media);
  mediaSmall_ = check(0, 0, guiString("Small"));
  mediaMedium_ = check(0, 0, guiString("Medium"));
  mediaLarge_ = check(0, 0, guiString("Large"));
  mediaCustom_ = check(0, 0, guiString("Custom"));
  mediaGroup_->end();
  ry = flow(mediaGroup_, fx, ry, RIGHT);

  finishGroup_ = row(fx, ry, finish);
  finishCollate_ = check(0, 0, guiString("Collate"));
  finishDuplex_ = check(0, 0, guiString("Duplex"));
  finishStaple_ = check(0, 0, guiString("Staple"));
  finishBind_ = check(0, 0, guiString("Bind"));
  finishGroup_->end();
  ry = flow(finishGroup_, fx, ry, RIGHT);
  filterPane_->end();
  return ry;
}

void Preferences::build_view(int x, int y, int w, int h)
{
  viewPane_ = guiNewPane(x, y, w, h, guiString("View"), this);
  const char *refresh = guiString("Refresh: "), *show = guiString("Show: ");
  int vx = LEFT + bold_width(viewPane_, {refresh, show});
  refresh_ = new Fl_Value_Slider(vx, y + 10, RIGHT - vx, 25, refresh);
  refresh_->type(FL_HOR_NICE_SLIDER);
  refresh_->labelfont(FL_HELVETICA_BOLD);
  refresh_->align(FL_ALIGN_LEFT);
  refresh_->textsize(14);
  refresh_->range(0, 120);
  refresh_->step(1);
  refresh_->value(30);

  // The group's label stands beside its first check.
  Fl_Box *label = new Fl_Box(LEFT - 6, y + 45, vx - LEFT + 6, 25, show);
  label->labelfont(FL_HELVETICA_BOLD);
  label->align(FL_ALIGN_RIGHT | FL_ALIGN_INSIDE);
  viewShow_ = new Fl_Group(vx, y + 45, RIGHT - vx, 75);
  toolBar_ = check(vx, y + 45, guiString("Tool Bar"));
  locationBar_ = check(vx, y + 70, guiString("Location Bar"));
  modernSkin_ = check(vx, y + 95, guiString("Modern Skin"));
  modernSkin_->callback(cb_modernSkin);
  viewShow_->end();
  viewPane_->end();
}

// Make the tab labels smaller until all tabs fit side by side (FLTK gives
// each tab its label's width and a little room).
static void fit_tabs(Fl_Tabs *tabs)
{
  for (int size = FL_NORMAL_SIZE; size > 9; size--) {
    int total = 0;
    for (int i = 0; i < tabs->children(); i++) {
      tabs->child(i)->labelsize(size);
      total += guiLabelWidth(tabs->child(i), tabs->child(i)->label()) + 14;
    }
    if (total <= tabs->w())
      break;
  }
}

void Preferences::build_window()
{
  static char *title = guiTitle(guiString("Settings"));
  // Return presses OK from any field or button of the panes.
  window_ = new DialogWindow(390, 330, title);
  window_->user_data(this);
  window_->callback(cb_window);

  tabs_ = new Fl_Tabs(10, 10, 370, 275);
  build_history(10, 35, 370, 250);
  build_jobs(10, 35, 370, 250);
  build_printers(10, 35, 370, 250);
  int bottom = build_filter(10, 35, 370, 250);
  build_view(10, 35, 370, 250);
  tabs_->end();
  fit_tabs(tabs_);

  helpButton_ = new Fl_Button(95, 295, 80, 25, guiString("Help..."));
  helpButton_->callback(cb_helpButton);
  okButton_ = new Fl_Return_Button(185, 295, 90, 25, guiString("OK"));
  okButton_->callback(cb_okButton);
  cancelButton_ = new Fl_Button(285, 295, 95, 25, guiString("Cancel"));
  cancelButton_->callback(cb_cancelButton);
  window_->end();

  // Where the Filter pane's rows need more room than the panes have (long
  // words wrap its rows), the panes, the tabs and the window grow by as
  // much and the buttons move down; nothing else moves.
  int extra = bottom + 5 - (35 + 250);
  if (extra > 0) {
    for (Fl_Group *g : {(Fl_Group *)window_, (Fl_Group *)tabs_, historyPane_, jobsPane_,
                        printersPane_, filterPane_, viewPane_}) {
      g->resizable(nullptr);
      g->size(g->w(), g->h() + extra);
    }
    for (Fl_Widget *b : {(Fl_Widget *)helpButton_, (Fl_Widget *)okButton_, (Fl_Widget *)cancelButton_})
      b->position(b->x(), b->y() + extra);
  }
}

Preferences::Preferences()
{
  prefs_ = nullptr;
  callback_ = nullptr;
  callback_data_ = nullptr;
  accepted_ = 0;
  build_window();
  load_icons();
  load_prefs();
  tabs_->value(historyPane_);
}

Preferences::~Preferences()
{
  delete window_;
}

void Preferences::callback(Fl_Callback *cb, void *data)
{
  callback_ = cb;
  callback_data_ = data;
}

void Preferences::prefs(prefs_t *p)
{
  prefs_ = p;
  load_prefs();
}

void Preferences::show()
{
  accepted_ = 0;
  window_->show();
}

void Preferences::hide()
{
  window_->hide();
}

int Preferences::shown()
{
  return window_->shown();
}

int Preferences::visible()
{
  return window_->visible();
}

void Preferences::load_icons()
{
  Fl_File_Icon *icon = guiLoadIcon("plain.fti");
  if (icon)
    icon->label(jobIcon_);
  icon = guiLoadIcon("printer-idle.fti");
  if (icon)
    icon->label(printerIcon_);
}
