// Layout of the options dialog: the window, the standard job option panes
// and their menus, and the small accessors.
#include "PrinterOptions.h"

#include <FL/x.H>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <typeinfo>

#include "gui-dialog.h"

#define ENTRY(label) { label, 0, nullptr, nullptr, 0, FL_NORMAL_LABEL, 0, 14, 0 }
#define END_MENU { nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0 }

// Built while the program's static data is initialised, so the entries are
// translated once, before the first dialog exists.
// The banners' "none" in the user's language, standing for the keyword.
#define BANNER_NONE_ENTRY \
  { guiBannerNoneText(), 0, nullptr, (void *)"none", 0, FL_NORMAL_LABEL, 0, 14, 0 }

Fl_Menu_Item PrinterOptions::menu_bannerStart[8] = {
  BANNER_NONE_ENTRY,            ENTRY(guiString("classified")),   ENTRY(guiString("confidential")),
  ENTRY(guiString("secret")),   ENTRY(guiString("standard")),     ENTRY(guiString("topsecret")),
  ENTRY(guiString("unclassified")), END_MENU,
};

Fl_Menu_Item PrinterOptions::menu_bannerEnd[8] = {
  BANNER_NONE_ENTRY,            ENTRY(guiString("classified")),   ENTRY(guiString("confidential")),
  ENTRY(guiString("secret")),   ENTRY(guiString("standard")),     ENTRY(guiString("topsecret")),
  ENTRY(guiString("unclassified")), END_MENU,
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

// Geometry shared by the standard panes.  The label column and the
// widths of buttons and choices grow with the texts of the language shown,
// so that every label is whole; English keeps these sizes.
static const int PANE_X = 10, PANE_Y = 35, PANE_W = 530, PANE_H = 300;
static const int FIELD_X = 250;   // the column of fields, choices and counters
static const int MARGIN = 10;     // between a pane's widgets and its right edge

// The "none" of the hold choice: "none" is also a banner keyword that is
// shown as it is, so this one is looked up under a key of its own and
// reads "none" where no catalog translates it.
static const char *hold_none(void)
{
  const char *key = "none (no hold)";
  const char *text = guiString("none (no hold)");
  return strcmp(text, key) ? text : "none";
}

Fl_Menu_Item PrinterOptions::menu_holdChooser[9] = {
  ENTRY(hold_none()),              ENTRY(guiString("time (HH:MM)")),
  ENTRY(guiString("indefinite")),  ENTRY(guiString("day-time")),
  ENTRY(guiString("evening")),     ENTRY(guiString("second-shift")),
  ENTRY(guiString("third-shift")), ENTRY(guiString("weekend")),      END_MENU,
};

// The x of the field column: wide enough for the widest bold label of
// the standard panes (measured in the language shown), 250 at least.
static int field_column(void)
{
  static const char *const labels[] = {
    "Start Banner: ", "End Banner: ", "Page Label: ", "Hold Until: ", "Priority: ",
    "Billing Info: ", "Print Pages: ", "Orientation: ", "Reverse Order: ", "Mirror Image: ",
    "Page Format: ", "Gamma Correction: ", "Brightness: ", "Fit To Page: ", "Shading: ",
    "Pen Width: ", "Image Scaling: ", "Color Saturation: ", "Color Hue: ", "Position: ",
    "CPI: ", "LPI: ", "Pretty Print: ", "Wrap Text: ", "Columns: ", "Margins: ",
    "Binary Protocol: "};
  Fl_Box probe(0, 0, 0, 0);
  probe.labelfont(FL_HELVETICA_BOLD);
  int widest = 0;
  for (const char *l : labels) {
    int w = guiLabelWidth(&probe, guiString(l));
    if (w > widest)
      widest = w;
  }
  // A label ends 3 pixels before its widget and keeps 10 from the pane's edge.
  int x = PANE_X + 10 + widest + 3;
  return x > FIELD_X ? x : FIELD_X;
}

// A radio button of the current row, wide enough for its label and at
// least min_w.
static Fl_Round_Button *radio(int x, int y, int min_w, const char *label, Fl_Callback *cb)
{
  Fl_Round_Button *b = guiNewRadio(x, y, 0, label, cb);
  if (b->w() < min_w)
    b->size(min_w, b->h());
  return b;
}

// A choice wide enough for every entry of its menu (and min_w).
static Fl_Choice *fitted_choice(int x, int y, int min_w, const char *label, Fl_Menu_Item *menu,
                                int selected, Fl_Callback *cb)
{
  Fl_Choice *c = guiNewChoice(x, y, min_w, label, menu, selected, cb);
  c->size(guiChoiceWidth(c, min_w), c->h());
  return c;
}

// The small "darker ... lighter" hint under a counter.
static Fl_Box *new_hint(int x, int y, int w)
{
  Fl_Box *b = new Fl_Box(x, y, w, 15, guiString("darker                     lighter"));
  b->labelsize(10);
  b->align(FL_ALIGN_INSIDE | FL_ALIGN_CENTER);
  if (guiLabelWidth(b, b->label()) > w)
    b->size(guiLabelWidth(b, b->label()) + 4, 15);
  return b;
}

// The right edge of everything a pane shows: its widgets and the labels
// that stand to their right.
static int content_right(Fl_Group *pane)
{
  int right = 0;
  for (int i = 0; i < pane->children(); i++) {
    Fl_Widget *w = pane->child(i);
    int r = w->x() + w->w();
    if (w->label() && !(w->align() & FL_ALIGN_INSIDE) && (w->align() & FL_ALIGN_RIGHT))
      r += 3 + guiLabelWidth(w, w->label());
    Fl_Group *g = w->as_group();
    if (g && typeid(*g) == typeid(Fl_Group))
      r = r > content_right(g) ? r : content_right(g);
    if (r > right)
      right = r;
  }
  return right;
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
  ipp_names = ipp_file = 0;
  custom_width = custom_length = nullptr;
  custom_units = nullptr;
  custom_unit = UNIT_INCH;

  Fl_Group *saved = Fl_Group::current();
  Fl_Group::current(nullptr);
  fl_open_display();   // text widths need the display's fonts
  field_x = field_column();

  window = new DialogWindow(555, 385, guiString("Printer"));
  window->user_data(this);
  window->callback(cb_window);

  tabs = new DialogTabs(10, 10, 530, 330);
  tabs->labelfont(FL_HELVETICA_BOLD);
  build_job_pane();
  build_document_pane();
  build_hpgl_pane();
  build_image_pane();
  build_text_pane();
  build_device_pane();
  textTab->show();
  tabs->end();
  // The panes fill the tabs under the tab row whatever the size: resized
  // as a pane (which every pane's geometry equals), not scaled with it.
  tabs->resizable(jobTab);

  // The buttons stay at the right edge when the window grows: their group
  // lets only the empty space at their left grow.
  buttons = new Fl_Group(0, 340, 555, 45);
  buttonSpace = new Fl_Box(0, 340, 270, 45);
  help = new Fl_Button(280, 350, 80, 25, guiString("Help..."));
  help->callback(cb_help);
  ok = new Fl_Return_Button(370, 350, 80, 25, guiString("OK"));
  ok->callback(cb_ok);
  cancel = new Fl_Button(460, 350, 80, 25, guiString("Cancel"));
  cancel->callback(cb_cancel);
  buttons->resizable(buttonSpace);
  buttons->end();

  window->resizable(tabs);
  window->end();
  // Modal: the dialog edits one destination at a time and its caller waits.
  window->set_modal();

  // Room for the widest pane, the tab labels and the buttons; the panes'
  // widgets keep their places when the window grows.
  Fl_Group *standard[] = {jobTab, documentTab, hpglTab, imageTab, textTab, deviceTab};
  standard_w = PANE_W;
  for (Fl_Group *p : standard) {
    guiKeepLayout(p);
    int w = content_right(p) + MARGIN - PANE_X;
    if (w > standard_w)
      standard_w = w;
  }
  // English keeps the window's standard size; a language whose texts
  // need more widens it.
  int row_w = 20;
  for (Fl_Widget *b : {(Fl_Widget *)help, (Fl_Widget *)ok, (Fl_Widget *)cancel})
    row_w += guiButtonWidth(b, 80);
  if (standard_w > PANE_W || guiTabsWidth(tabs) > PANE_W || row_w > PANE_W)
    size_content(standard_w, PANE_H + 30);
  else
    window->size_range(window->w(), window->h());
  Fl_Group::current(saved);
}

// Job pane: banners, page label, hold time, priority and billing.
void PrinterOptions::build_job_pane()
{
  jobTab = guiNewPane(PANE_X, PANE_Y, PANE_W, PANE_H, guiString("Job"), this);
  bannerStart = fitted_choice(field_x, 45, 150, guiString("Start Banner: "), menu_bannerStart, 0,
                              cb_changed);
  bannerEnd = fitted_choice(field_x, 75, 150, guiString("End Banner: "), menu_bannerEnd, 0,
                            cb_changed);
  pageLabel = guiNewField<Fl_Input>(field_x, 105, 280, guiString("Page Label: "), cb_changed);
  holdChooser = fitted_choice(field_x, 135, 130, guiString("Hold Until: "), menu_holdChooser, 0,
                              cb_holdChooser);

  int hx = holdChooser->x() + holdChooser->w() + 5;
  holdHour = new SpinBox(hx, 135, 50, 25);
  holdHour->minimum(0);
  holdHour->maximum(23);
  holdHour->step(1);
  holdHour->value(12);
  holdHour->format("%02d");
  holdHour->callback(cb_changed);
  holdHour->deactivate();

  holdMinute = new SpinBox(hx + 65, 135, 50, 25, ":");
  holdMinute->labelfont(FL_HELVETICA_BOLD);
  holdMinute->minimum(0);
  holdMinute->maximum(59);
  holdMinute->step(1);
  holdMinute->value(0);
  holdMinute->format("%02d");
  holdMinute->callback(cb_changed);
  holdMinute->deactivate();

  prioritySlider = new Fl_Value_Slider(field_x, 165, 280, 25, guiString("Priority: "));
  prioritySlider->type(FL_HOR_SLIDER);
  prioritySlider->labelfont(FL_HELVETICA_BOLD);
  prioritySlider->align(FL_ALIGN_LEFT);
  prioritySlider->range(1, 100);
  prioritySlider->step(1);
  prioritySlider->value(50);
  prioritySlider->when(FL_WHEN_CHANGED);
  prioritySlider->callback(cb_changed);

  billingField = guiNewField<Fl_Input>(field_x, 195, 280, guiString("Billing Info: "), cb_changed);
  jobTab->end();
}

// A row of radio buttons at the field column, as wide as the pane allows.
Fl_Group *PrinterOptions::radio_row(int y, int h, const char *label)
{
  return guiNewRadioRow(field_x, y, PANE_X + PANE_W - field_x - 10, h, label);
}

// Widen a radio row to hold its buttons.
static void fit_row(Fl_Group *row)
{
  int right = row->x() + row->w();
  for (int i = 0; i < row->children(); i++) {
    Fl_Widget *c = row->child(i);
    if (c->x() + c->w() > right)
      right = c->x() + c->w();
  }
  row->size(right - row->x(), row->h());
}

// Document pane: pages, range, orientation, order, mirror, format, gamma, brightness.
void PrinterOptions::build_document_pane()
{
  documentTab = guiNewPane(PANE_X, PANE_Y, PANE_W, PANE_H, guiString("Document"), this);
  int x;

  pagesGroup = radio_row(45, 25, guiString("Print Pages: "));
  pagesAll = radio(field_x, 45, 60, guiString("All"), cb_changed);
  pagesAll->value(1);
  x = pagesAll->x() + pagesAll->w();
  pagesOdd = radio(x, 45, 60, guiString("Odd"), cb_changed);
  x = pagesOdd->x() + pagesOdd->w();
  pagesEven = radio(x, 45, 70, guiString("Even"), cb_changed);
  pagesGroup->end();
  fit_row(pagesGroup);

  documentGroup = radio_row(70, 50, nullptr);
  documentAll = radio(field_x, 70, 160, guiString("Entire Document"), cb_documentAll);
  documentAll->value(1);
  documentRange = radio(field_x, 95, 110, guiString("Page Range:"), cb_documentRange);
  documentGroup->end();
  fit_row(documentGroup);
  pageRange = guiNewField<Fl_Input>(documentRange->x() + documentRange->w() + 5, 95, 60, nullptr,
                                    cb_changed);
  pageRange->hide();

  orientationGroup = radio_row(120, 25, guiString("Orientation: "));
  portrait = radio(field_x, 120, 85, guiString("Portrait"), cb_changed);
  portrait->value(1);
  x = portrait->x() + portrait->w();
  landscape = radio(x, 120, 105, guiString("Landscape"), cb_changed);
  x = landscape->x() + landscape->w() + 5;
  autoorient = radio(x, 120, 70, guiString("Auto"), cb_changed);
  orientationGroup->end();
  fit_row(orientationGroup);

  reverseGroup = radio_row(145, 25, guiString("Reverse Order: "));
  reverseNo = radio(field_x, 145, 60, guiString("No"), cb_changed);
  reverseNo->value(1);
  reverseYes = radio(reverseNo->x() + reverseNo->w(), 145, 60, guiString("Yes"), cb_changed);
  reverseGroup->end();
  fit_row(reverseGroup);

  mirrorGroup = radio_row(170, 25, guiString("Mirror Image: "));
  mirrorNo = radio(field_x, 170, 60, guiString("No"), cb_changed);
  mirrorNo->value(1);
  mirrorYes = radio(mirrorNo->x() + mirrorNo->w(), 170, 60, guiString("Yes"), cb_changed);
  mirrorGroup->end();
  fit_row(mirrorGroup);

  formatGroup = radio_row(195, 25, guiString("Page Format: "));
  format1up = radio(field_x, 195, 70, guiString("1-Up"), cb_changed);
  format1up->value(1);
  x = format1up->x() + format1up->w();
  format2up = radio(x, 195, 70, guiString("2-Up"), cb_changed);
  x = format2up->x() + format2up->w();
  format4up = radio(x, 195, 70, guiString("4-Up"), cb_changed);
  formatGroup->end();
  fit_row(formatGroup);

  gamma = guiNewCounter(field_x, 225, 150, guiString("Gamma Correction: "), 0.1, 5.0, 0.1, 1.0,
                        1.0, cb_changed);
  gammaHint = new_hint(field_x, 250, 150);
  brightness = guiNewCounter(field_x, 270, 150, guiString("Brightness: "), 50, 200, 1, 10, 100,
                             cb_changed);
  brightnessHint = new_hint(field_x, 295, 150);
  documentTab->end();
}

// HP-GL/2 pane: fit to page, shading and pen width.
void PrinterOptions::build_hpgl_pane()
{
  hpglTab = guiNewPane(PANE_X, PANE_Y, PANE_W, PANE_H, guiString("HP-GL/2"), this);

  fitGroup = radio_row(45, 25, guiString("Fit To Page: "));
  fitNo = radio(field_x, 45, 60, guiString("No"), cb_changed);
  fitNo->value(1);
  fitYes = radio(fitNo->x() + fitNo->w(), 45, 60, guiString("Yes"), cb_changed);
  fitGroup->end();
  fit_row(fitGroup);

  shadingGroup = radio_row(75, 25, guiString("Shading: "));
  shadingNormal = radio(field_x, 75, 70, guiString("Color"), cb_changed);
  shadingNormal->value(1);
  shadingBlack = radio(shadingNormal->x() + shadingNormal->w(), 75, 70, guiString("Black"),
                       cb_changed);
  shadingGroup->end();
  fit_row(shadingGroup);

  penWidth = guiNewField<Fl_Float_Input>(field_x, 105, 60, guiString("Pen Width: "), cb_changed);
  penWidth->value("1");
  penUnits = fitted_choice(field_x + 65, 105, 60, nullptr, menu_penUnits, 2, cb_changed);
  hpglTab->end();
}

// Image pane: the three scaling rows, saturation, hue and position.
void PrinterOptions::build_image_pane()
{
  imageTab = guiNewPane(PANE_X, PANE_Y, PANE_W, PANE_H, guiString("Image"), this);

  scalingLabel = new Fl_Box(20, 45, field_x - 20, 25, guiString("Image Scaling: "));
  scalingLabel->labelfont(FL_HELVETICA_BOLD);
  scalingLabel->align(FL_ALIGN_RIGHT | FL_ALIGN_INSIDE);

  scalingGroup = radio_row(45, 85, nullptr);
  scaleNatural = radio(field_x, 45, 140, guiString("Natural %"), cb_scaleNatural);
  scaleNatural->value(1);
  scalePercent = radio(field_x, 75, 140, guiString("Page %:"), cb_scalePercent);
  scalePPI = radio(field_x, 105, 140, guiString("Custom PPI:"), cb_scalePPI);
  int widest = 140;
  for (Fl_Widget *b : {(Fl_Widget *)scaleNatural, (Fl_Widget *)scalePercent, (Fl_Widget *)scalePPI})
    widest = b->w() > widest ? b->w() : widest;
  for (Fl_Widget *b : {(Fl_Widget *)scaleNatural, (Fl_Widget *)scalePercent, (Fl_Widget *)scalePPI})
    b->size(widest, b->h());
  scalingGroup->end();
  fit_row(scalingGroup);

  // The counters' column: 400, or beside the widest button.
  int cx = field_x + widest + 10 > 400 ? field_x + widest + 10 : 400;
  zoomNatural = guiNewCounter(cx, 45, 120, nullptr, 1, 800, 1, 10, 100, cb_changed);
  zoomPercent = guiNewCounter(cx, 75, 120, nullptr, 1, 800, 1, 10, 100, cb_changed);
  zoomPercent->deactivate();
  zoomPPI = guiNewCounter(cx, 105, 120, nullptr, 20, 2400, 1, 10, 100, cb_changed);
  zoomPPI->deactivate();

  saturation = guiNewCounter(field_x, 140, 150, guiString("Color Saturation: "), 0, 200, 1, 10,
                             100, cb_changed);
  hue = guiNewCounter(field_x, 170, 150, guiString("Color Hue: "), -180, 180, 1, 10, 0,
                      cb_changed);
  position = fitted_choice(field_x, 200, 130, guiString("Position: "), menu_position, 0,
                           cb_changed);
  imageTab->end();
}

// Text pane: cpi, lpi, pretty print, wrap, columns and margins.
void PrinterOptions::build_text_pane()
{
  textTab = guiNewPane(PANE_X, PANE_Y, PANE_W, PANE_H, guiString("Text"), this);

  cpi = fitted_choice(field_x, 45, 60, guiString("CPI: "), menu_cpi, 0, cb_changed);
  lpi = fitted_choice(field_x, 75, 60, guiString("LPI: "), menu_lpi, 0, cb_changed);

  ppGroup = radio_row(105, 25, guiString("Pretty Print: "));
  ppNo = radio(field_x, 105, 60, guiString("No"), cb_changed);
  ppYes = radio(ppNo->x() + ppNo->w(), 105, 60, guiString("Yes"), cb_changed);
  ppGroup->end();
  fit_row(ppGroup);

  wtGroup = radio_row(135, 25, guiString("Wrap Text: "));
  wtNo = radio(field_x, 135, 60, guiString("No"), cb_changed);
  wtYes = radio(wtNo->x() + wtNo->w(), 135, 60, guiString("Yes"), cb_changed);
  wtGroup->end();
  fit_row(wtGroup);

  columns = fitted_choice(field_x, 165, 60, guiString("Columns: "), menu_columns, 0, cb_changed);
  margins = fitted_choice(field_x, 195, 95, guiString("Margins: "), menu_margins, 0, cb_margins);

  // A cross of four fields: Top above, Left and Right beside each other,
  // Bottom below; Top and Left labelled at their left, the others at their right.
  int cx = field_x + 55;
  marginsTop = guiNewField<Fl_Float_Input>(cx, 225, 45, guiString("Top"), cb_changed);
  marginsLeft = guiNewField<Fl_Float_Input>(field_x, 255, 45, guiString("Left"), cb_changed);
  marginsRight = guiNewField<Fl_Float_Input>(cx + 55, 255, 45, guiString("Right"), cb_changed);
  marginsRight->align(FL_ALIGN_RIGHT);
  marginsBottom = guiNewField<Fl_Float_Input>(cx, 285, 45, guiString("Bottom"), cb_changed);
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
  deviceTab = guiNewPane(PANE_X, PANE_Y, PANE_W, PANE_H, guiString("Device"), this);
  binaryPS = fitted_choice(field_x, 45, 100, guiString("Binary Protocol: "), menu_binaryPS, 0,
                           cb_changed);
  deviceTab->end();
  deviceTab->deactivate();
}

// Size the tabs to W by H of content and the window around them, the
// buttons under the tabs at the right; the window may grow but not shrink
// below this size.
void PrinterOptions::size_content(int W, int H)
{
  int need = guiTabsWidth(tabs);
  if (need > W)
    W = need;
  Fl_Widget *row[] = {help, ok, cancel};
  int row_w = 20;
  for (Fl_Widget *b : row)
    row_w += guiButtonWidth(b, 80);
  if (row_w > W)   // the buttons need more than the panes
    W = row_w;
  // The containers first (resizing one moves what it holds), then the buttons.
  window->resize(window->x(), window->y(), W + 20, H + 55);
  tabs->resize(10, 10, W, H);
  Fl_Group *standard[] = {jobTab, documentTab, hpglTab, imageTab, textTab, deviceTab,
                          installed_pane};
  for (int i = 0; i < tabs->children(); i++)
    tabs->child(i)->resize(PANE_X, PANE_Y, W, H - 25);
  for (Fl_Group *p : standard)
    if (p && p->parent() != tabs)
      p->resize(PANE_X, PANE_Y, W, H - 25);
  buttons->resize(0, H + 10, W + 20, 45);
  int first = guiButtonRow(row, 3, W + 10, H + 20, 80, 10);
  buttonSpace->resize(0, H + 10, first - 10, 45);
  guiResetSizes(window);
  for (Fl_Group *p : standard)
    if (p && p->parent() != tabs)
      guiResetSizes(p);
  window->size_range(W + 20, H + 55);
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

// Show the dialog and run the event loop until one of its buttons or its
// close box hides it.
int PrinterOptions::run()
{
  window->xclass("PrinterOptions");
  guiRunDialog(window);
  return changed();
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
