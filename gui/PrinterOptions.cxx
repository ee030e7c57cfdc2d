// Layout of the options dialog: the window, the standard job option panes
// and their menus, and the small accessors.
#include "PrinterOptions.h"

#include <stdio.h>
#include <stdlib.h>

#define ENTRY(label) { label, 0, nullptr, nullptr, 0, FL_NORMAL_LABEL, 0, 14, 0 }
#define END_MENU { nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0 }

// Built while the program's static data is initialised, so the entries are
// translated once, before the first dialog exists.
Fl_Menu_Item PrinterOptions::menu_bannerStart[8] = {
  ENTRY(guiString("none")),     ENTRY(guiString("classified")),   ENTRY(guiString("confidential")),
  ENTRY(guiString("secret")),   ENTRY(guiString("standard")),     ENTRY(guiString("topsecret")),
  ENTRY(guiString("unclassified")), END_MENU,
};

Fl_Menu_Item PrinterOptions::menu_bannerEnd[8] = {
  ENTRY(guiString("none")),     ENTRY(guiString("classified")),   ENTRY(guiString("confidential")),
  ENTRY(guiString("secret")),   ENTRY(guiString("standard")),     ENTRY(guiString("topsecret")),
  ENTRY(guiString("unclassified")), END_MENU,
};

Fl_Menu_Item PrinterOptions::menu_holdChooser[9] = {
  ENTRY(guiString("none")),        ENTRY(guiString("time (HH:MM)")),
  ENTRY(guiString("indefinite")),  ENTRY(guiString("day-time")),
  ENTRY(guiString("evening")),     ENTRY(guiString("second-shift")),
  ENTRY(guiString("third-shift")), ENTRY(guiString("weekend")),      END_MENU,
};

Fl_Menu_Item PrinterOptions::menu_penUnits[5] = {
  ENTRY(guiString("cm")), ENTRY(guiString("in")), ENTRY(guiString("mm")), ENTRY(guiString("pt")),
  END_MENU,
};

Fl_Menu_Item PrinterOptions::menu_position[10] = {
  ENTRY(guiString("Bottom")),   ENTRY(guiString("Bottom-Left")), ENTRY(guiString("Bottom-Right")),
  ENTRY(guiString("Centered")), ENTRY(guiString("Left")),        ENTRY(guiString("Right")),
  ENTRY(guiString("Top")),      ENTRY(guiString("Top-Left")),    ENTRY(guiString("Top-Right")),
  END_MENU,
};

Fl_Menu_Item PrinterOptions::menu_cpi[4] = {
  ENTRY(guiString("10")), ENTRY(guiString("12")), ENTRY(guiString("17")), END_MENU,
};

Fl_Menu_Item PrinterOptions::menu_lpi[3] = {
  ENTRY(guiString("6")), ENTRY(guiString("8")), END_MENU,
};

Fl_Menu_Item PrinterOptions::menu_columns[4] = {
  ENTRY(guiString("1")), ENTRY(guiString("2")), ENTRY(guiString("3")), END_MENU,
};

Fl_Menu_Item PrinterOptions::menu_margins[6] = {
  ENTRY(guiString("Default")), ENTRY(guiString("cm")), ENTRY(guiString("in")),
  ENTRY(guiString("mm")),      ENTRY(guiString("pt")), END_MENU,
};

Fl_Menu_Item PrinterOptions::menu_binaryPS[4] = {
  ENTRY(guiString("None")), ENTRY(guiString("BCP")), ENTRY(guiString("TBCP")), END_MENU,
};

Fl_Menu_Item *PrinterOptions::marginsDefault = PrinterOptions::menu_margins;

// Geometry shared by the standard panes.
static const int PANE_X = 10, PANE_Y = 35, PANE_W = 530, PANE_H = 300;
static const int FIELD_X = 250;   // the column of fields, choices and counters

// A pane of the tabs: bold label, the dialog as user data, hidden.
static Fl_Group *new_pane(const char *label, PrinterOptions *dialog)
{
  Fl_Group *pane = new Fl_Group(PANE_X, PANE_Y, PANE_W, PANE_H, label);
  pane->labelfont(FL_HELVETICA_BOLD);
  pane->user_data(dialog);
  pane->hide();
  return pane;
}

// A row of radio buttons: the group carries the row's bold label at its left.
static Fl_Group *new_radio_row(int y, int h, const char *label)
{
  Fl_Group *g = new Fl_Group(FIELD_X, y, PANE_X + PANE_W - FIELD_X - 10, h, label);
  g->labelfont(FL_HELVETICA_BOLD);
  g->align(FL_ALIGN_LEFT);
  return g;
}

// A radio button of the current group, 25 high, with its callback.
static Fl_Round_Button *new_radio(int x, int y, int w, const char *label, Fl_Callback *cb)
{
  Fl_Round_Button *b = new Fl_Round_Button(x, y, w, 25, label);
  b->type(FL_RADIO_BUTTON);
  b->down_box(FL_ROUND_DOWN_BOX);
  b->callback(cb);
  return b;
}

static Fl_Choice *new_choice(int x, int y, int w, const char *label, Fl_Menu_Item *menu,
                             int selected, Fl_Callback *cb)
{
  Fl_Choice *c = new Fl_Choice(x, y, w, 25, label);
  c->labelfont(FL_HELVETICA_BOLD);
  c->down_box(FL_BORDER_BOX);
  c->menu(menu);
  c->value(selected);
  c->callback(cb);
  return c;
}

static Fl_Counter *new_counter(int x, int y, int w, const char *label, double lo, double hi,
                               double step, double large, double value, Fl_Callback *cb)
{
  Fl_Counter *c = new Fl_Counter(x, y, w, 25, label);
  c->labelfont(FL_HELVETICA_BOLD);
  c->align(FL_ALIGN_LEFT);
  c->range(lo, hi);
  c->step(step);
  c->lstep(large);
  c->value(value);
  c->when(FL_WHEN_CHANGED);
  c->callback(cb);
  return c;
}

// An input field with a bold label that reports every change.
template <class T>
static T *new_field(int x, int y, int w, const char *label, Fl_Callback *cb)
{
  T *f = new T(x, y, w, 25, label);
  f->labelfont(FL_HELVETICA_BOLD);
  f->when(FL_WHEN_CHANGED);
  f->callback(cb);
  return f;
}

// The small "darker ... lighter" hint under a counter.
static Fl_Box *new_hint(int y)
{
  Fl_Box *b = new Fl_Box(FIELD_X, y, 150, 15, guiString("darker                     lighter"));
  b->labelsize(10);
  b->align(FL_ALIGN_INSIDE | FL_ALIGN_CENTER);
  return b;
}

// Build the window, the six standard panes and the buttons; no driver is shown.
PrinterOptions::PrinterOptions()
{
  start_banner = end_banner = 0;
  modified = 0;
  installed_shown = 0;
  installed_pane = nullptr;
  options_shown = 0;
  num_labels = labels_alloc = 0;
  labels = nullptr;
  label_width = 0;
  ppd = nullptr;
  custom_width = custom_length = nullptr;
  custom_units = nullptr;

  Fl_Group *saved = Fl_Group::current();
  Fl_Group::current(nullptr);

  window = new Fl_Double_Window(555, 385, guiString("Printer"));
  window->user_data(this);
  window->callback(cb_window);

  tabs = new Fl_Tabs(10, 10, 530, 330);
  tabs->labelfont(FL_HELVETICA_BOLD);
  build_job_pane();
  build_document_pane();
  build_hpgl_pane();
  build_image_pane();
  build_text_pane();
  build_device_pane();
  textTab->show();
  tabs->end();

  help = new Fl_Button(280, 350, 80, 25, guiString("Help..."));
  help->callback(cb_help);
  ok = new Fl_Return_Button(370, 350, 80, 25, guiString("OK"));
  ok->callback(cb_ok);
  cancel = new Fl_Button(460, 350, 80, 25, guiString("Cancel"));
  cancel->callback(cb_cancel);

  window->resizable(tabs);
  window->end();
  Fl_Group::current(saved);
}

// Job pane: banners, page label, hold time, priority and billing.
void PrinterOptions::build_job_pane()
{
  jobTab = new_pane(guiString("Job"), this);
  bannerStart = new_choice(FIELD_X, 45, 150, guiString("Start Banner: "), menu_bannerStart, 0,
                           cb_changed);
  bannerEnd = new_choice(FIELD_X, 75, 150, guiString("End Banner: "), menu_bannerEnd, 0,
                         cb_changed);
  pageLabel = new_field<Fl_Input>(FIELD_X, 105, 280, guiString("Page Label: "), cb_changed);
  holdChooser = new_choice(FIELD_X, 135, 130, guiString("Hold Until: "), menu_holdChooser, 0,
                           cb_holdChooser);

  holdHour = new SpinBox(385, 135, 50, 25);
  holdHour->minimum(0);
  holdHour->maximum(23);
  holdHour->step(1);
  holdHour->value(12);
  holdHour->format("%02d");
  holdHour->callback(cb_changed);
  holdHour->deactivate();

  holdMinute = new SpinBox(450, 135, 50, 25, ":");
  holdMinute->labelfont(FL_HELVETICA_BOLD);
  holdMinute->minimum(0);
  holdMinute->maximum(59);
  holdMinute->step(1);
  holdMinute->value(0);
  holdMinute->format("%02d");
  holdMinute->callback(cb_changed);
  holdMinute->deactivate();

  prioritySlider = new Fl_Value_Slider(FIELD_X, 165, 280, 25, guiString("Priority: "));
  prioritySlider->type(FL_HOR_SLIDER);
  prioritySlider->labelfont(FL_HELVETICA_BOLD);
  prioritySlider->align(FL_ALIGN_LEFT);
  prioritySlider->range(1, 100);
  prioritySlider->step(1);
  prioritySlider->value(50);
  prioritySlider->when(FL_WHEN_CHANGED);
  prioritySlider->callback(cb_changed);

  billingField = new_field<Fl_Input>(FIELD_X, 195, 280, guiString("Billing Info: "), cb_changed);
  jobTab->end();
}

// Document pane: pages, range, orientation, order, mirror, format, gamma, brightness.
void PrinterOptions::build_document_pane()
{
  documentTab = new_pane(guiString("Document"), this);

  pagesGroup = new_radio_row(45, 25, guiString("Print Pages: "));
  pagesAll = new_radio(FIELD_X, 45, 60, guiString("All"), cb_changed);
  pagesAll->value(1);
  pagesOdd = new_radio(FIELD_X + 60, 45, 60, guiString("Odd"), cb_changed);
  pagesEven = new_radio(FIELD_X + 120, 45, 70, guiString("Even"), cb_changed);
  pagesGroup->end();

  documentGroup = new_radio_row(70, 50, nullptr);
  documentAll = new_radio(FIELD_X, 70, 160, guiString("Entire Document"), cb_documentAll);
  documentAll->value(1);
  documentRange = new_radio(FIELD_X, 95, 110, guiString("Page Range:"), cb_documentRange);
  documentGroup->end();
  pageRange = new_field<Fl_Input>(FIELD_X + 115, 95, 60, nullptr, cb_changed);
  pageRange->hide();

  orientationGroup = new_radio_row(120, 25, guiString("Orientation: "));
  portrait = new_radio(FIELD_X, 120, 85, guiString("Portrait"), cb_changed);
  portrait->value(1);
  landscape = new_radio(FIELD_X + 85, 120, 105, guiString("Landscape"), cb_changed);
  autoorient = new_radio(FIELD_X + 195, 120, 70, guiString("Auto"), cb_changed);
  orientationGroup->end();

  reverseGroup = new_radio_row(145, 25, guiString("Reverse Order: "));
  reverseNo = new_radio(FIELD_X, 145, 60, guiString("No"), cb_changed);
  reverseNo->value(1);
  reverseYes = new_radio(FIELD_X + 60, 145, 60, guiString("Yes"), cb_changed);
  reverseGroup->end();

  mirrorGroup = new_radio_row(170, 25, guiString("Mirror Image: "));
  mirrorNo = new_radio(FIELD_X, 170, 60, guiString("No"), cb_changed);
  mirrorNo->value(1);
  mirrorYes = new_radio(FIELD_X + 60, 170, 60, guiString("Yes"), cb_changed);
  mirrorGroup->end();

  formatGroup = new_radio_row(195, 25, guiString("Page Format: "));
  format1up = new_radio(FIELD_X, 195, 70, guiString("1-Up"), cb_changed);
  format1up->value(1);
  format2up = new_radio(FIELD_X + 70, 195, 70, guiString("2-Up"), cb_changed);
  format4up = new_radio(FIELD_X + 140, 195, 70, guiString("4-Up"), cb_changed);
  formatGroup->end();

  gamma = new_counter(FIELD_X, 225, 150, guiString("Gamma Correction: "), 0.1, 5.0, 0.1, 1.0, 1.0,
                      cb_changed);
  gammaHint = new_hint(250);
  brightness = new_counter(FIELD_X, 270, 150, guiString("Brightness: "), 50, 200, 1, 10, 100,
                           cb_changed);
  brightnessHint = new_hint(295);
  documentTab->end();
}

// HP-GL/2 pane: fit to page, shading and pen width.
void PrinterOptions::build_hpgl_pane()
{
  hpglTab = new_pane(guiString("HP-GL/2"), this);

  fitGroup = new_radio_row(45, 25, guiString("Fit To Page: "));
  fitNo = new_radio(FIELD_X, 45, 60, guiString("No"), cb_changed);
  fitNo->value(1);
  fitYes = new_radio(FIELD_X + 60, 45, 60, guiString("Yes"), cb_changed);
  fitGroup->end();

  shadingGroup = new_radio_row(75, 25, guiString("Shading: "));
  shadingNormal = new_radio(FIELD_X, 75, 70, guiString("Color"), cb_changed);
  shadingNormal->value(1);
  shadingBlack = new_radio(FIELD_X + 70, 75, 70, guiString("Black"), cb_changed);
  shadingGroup->end();

  penWidth = new_field<Fl_Float_Input>(FIELD_X, 105, 60, guiString("Pen Width: "), cb_changed);
  penWidth->value("1");
  penUnits = new_choice(FIELD_X + 65, 105, 60, nullptr, menu_penUnits, 2, cb_changed);
  hpglTab->end();
}

// Image pane: the three scaling rows, saturation, hue and position.
void PrinterOptions::build_image_pane()
{
  imageTab = new_pane(guiString("Image"), this);

  scalingLabel = new Fl_Box(20, 45, FIELD_X - 20, 25, guiString("Image Scaling: "));
  scalingLabel->labelfont(FL_HELVETICA_BOLD);
  scalingLabel->align(FL_ALIGN_RIGHT | FL_ALIGN_INSIDE);

  scalingGroup = new_radio_row(45, 85, nullptr);
  scaleNatural = new_radio(FIELD_X, 45, 140, guiString("Natural %"), cb_scaleNatural);
  scaleNatural->value(1);
  scalePercent = new_radio(FIELD_X, 75, 140, guiString("Page %:"), cb_scalePercent);
  scalePPI = new_radio(FIELD_X, 105, 140, guiString("Custom PPI:"), cb_scalePPI);
  scalingGroup->end();

  zoomNatural = new_counter(400, 45, 120, nullptr, 1, 800, 1, 10, 100, cb_changed);
  zoomPercent = new_counter(400, 75, 120, nullptr, 1, 800, 1, 10, 100, cb_changed);
  zoomPercent->deactivate();
  zoomPPI = new_counter(400, 105, 120, nullptr, 20, 2400, 1, 10, 100, cb_changed);
  zoomPPI->deactivate();

  saturation = new_counter(FIELD_X, 140, 150, guiString("Color Saturation: "), 0, 200, 1, 10, 100,
                           cb_changed);
  hue = new_counter(FIELD_X, 170, 150, guiString("Color Hue: "), -180, 180, 1, 10, 0, cb_changed);
  position = new_choice(FIELD_X, 200, 130, guiString("Position: "), menu_position, 0, cb_changed);
  imageTab->end();
}

// Text pane: cpi, lpi, pretty print, wrap, columns and margins.
void PrinterOptions::build_text_pane()
{
  textTab = new_pane(guiString("Text"), this);

  cpi = new_choice(FIELD_X, 45, 60, guiString("CPI: "), menu_cpi, 0, cb_changed);
  lpi = new_choice(FIELD_X, 75, 60, guiString("LPI: "), menu_lpi, 0, cb_changed);

  ppGroup = new_radio_row(105, 25, guiString("Pretty Print: "));
  ppNo = new_radio(FIELD_X, 105, 60, guiString("No"), cb_changed);
  ppYes = new_radio(FIELD_X + 60, 105, 60, guiString("Yes"), cb_changed);
  ppGroup->end();

  wtGroup = new_radio_row(135, 25, guiString("Wrap Text: "));
  wtNo = new_radio(FIELD_X, 135, 60, guiString("No"), cb_changed);
  wtYes = new_radio(FIELD_X + 60, 135, 60, guiString("Yes"), cb_changed);
  wtGroup->end();

  columns = new_choice(FIELD_X, 165, 60, guiString("Columns: "), menu_columns, 0, cb_changed);
  margins = new_choice(FIELD_X, 195, 95, guiString("Margins: "), menu_margins, 0, cb_margins);

  marginsTop = new_field<Fl_Float_Input>(FIELD_X + 55, 225, 45, guiString("Top"), cb_changed);
  marginsLeft = new_field<Fl_Float_Input>(FIELD_X, 255, 45, guiString("Left"), cb_changed);
  marginsRight = new_field<Fl_Float_Input>(FIELD_X + 110, 255, 45, guiString("Right"), cb_changed);
  marginsRight->align(FL_ALIGN_RIGHT);
  marginsBottom = new_field<Fl_Float_Input>(FIELD_X + 55, 285, 45, guiString("Bottom"), cb_changed);
  marginsBottom->align(FL_ALIGN_RIGHT);
  marginsTop->deactivate();
  marginsLeft->deactivate();
  marginsRight->deactivate();
  marginsBottom->deactivate();
  textTab->end();
}

// Device pane: the binary protocol choice, inactive until a driver offers one.
void PrinterOptions::build_device_pane()
{
  deviceTab = new_pane(guiString("Device"), this);
  binaryPS = new_choice(FIELD_X, 45, 100, guiString("Binary Protocol: "), menu_binaryPS, 0,
                        cb_changed);
  deviceTab->end();
  deviceTab->deactivate();
}

// Destroy the window, the panes kept out of the tabs and the label copies.
PrinterOptions::~PrinterOptions()
{
  // Panes taken out of the tabs belong to no group, so deleting the window
  // would not reach them.
  Fl_Group *panes[] = {jobTab, documentTab, hpglTab, imageTab, textTab, deviceTab, installed_pane};
  Fl_Group *orphans[7];
  int num_orphans = 0;
  for (Fl_Group *p : panes)
    if (p && !p->parent())
      orphans[num_orphans++] = p;
  delete window;
  for (int i = 0; i < num_orphans; i++)
    delete orphans[i];
  remove_labels();
  free(labels);
}

// Title the window from name, cut to 254 characters, in one shared buffer.
void PrinterOptions::label(const char *name)
{
  static char title[1024];
  snprintf(title, sizeof(title), "%.254s - Calvero v" VORN_VERSION, name ? name : "");
  window->label(title);
}

// Show the window with the window class "PrinterOptions".
void PrinterOptions::show()
{
  window->xclass("PrinterOptions");
  window->show();
}

// Hide the window.
void PrinterOptions::hide()
{
  window->hide();
}

// Nonzero while the window exists on the screen.
int PrinterOptions::shown()
{
  return window->shown();
}

// Nonzero while the window is visible.
int PrinterOptions::visible()
{
  return window->visible();
}

// Select tab i; an index outside the tabs is ignored.
void PrinterOptions::pane(int i)
{
  if (i >= 0 && i < tabs->children())
    tabs->value(tabs->child(i));
}

// The index of the selected tab, or -1 without tabs.
int PrinterOptions::pane()
{
  Fl_Widget *selected = tabs->children() ? tabs->value() : nullptr;
  return selected ? tabs->find(selected) : -1;
}

// The number of tabs.
int PrinterOptions::panes()
{
  return tabs->children();
}
