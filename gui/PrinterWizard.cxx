// Layout of the printer wizard: the window with its twelve panes, the wait
// window of the driver list, and the menus of the serial port settings.
// Labels are measured, so that the panes hold their texts in every
// language the catalogs give.
#include "PrinterWizard.h"

#include "PrinterOptions.h"

#include <FL/Fl_Light_Button.H>
#include <FL/Fl_Pixmap.H>
#include <FL/fl_draw.H>
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>

#include "gui-dialog.h"
#include "images/wizard.xpm"

#define ENTRY(label, flags) { label, 0, nullptr, nullptr, flags, FL_NORMAL_LABEL, 0, 14, 0 }
#define END_MENU { nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0 }

// Built while the program's static data is initialised, so the entries are
// translated before the first window exists.  Every entry after the first
// carries the value flag (it changes nothing in a choice).
Fl_Menu_Item PrinterWizard::menu_serialBaud[9] = {
  ENTRY(guiString("1200"), 0),          ENTRY(guiString("2400"), FL_MENU_VALUE),
  ENTRY(guiString("4800"), FL_MENU_VALUE),  ENTRY(guiString("9600"), FL_MENU_VALUE),
  ENTRY(guiString("19200"), FL_MENU_VALUE), ENTRY(guiString("38400"), FL_MENU_VALUE),
  ENTRY(guiString("57600"), FL_MENU_VALUE), ENTRY(guiString("115200"), FL_MENU_VALUE),
  END_MENU,
};

Fl_Menu_Item PrinterWizard::menu_serialBits[3] = {
  ENTRY(guiString("7"), 0), ENTRY(guiString("8"), FL_MENU_VALUE), END_MENU,
};

Fl_Menu_Item PrinterWizard::menu_serialParity[4] = {
  ENTRY(guiString("None"), 0), ENTRY(guiString("Even"), FL_MENU_VALUE),
  ENTRY(guiString("Odd"), FL_MENU_VALUE), END_MENU,
};

Fl_Menu_Item PrinterWizard::menu_serialFlow[5] = {
  ENTRY(guiString("None"), 0), ENTRY(guiString("XON+XOFF"), FL_MENU_VALUE),
  ENTRY(guiString("RTS+CTS"), FL_MENU_VALUE), ENTRY(guiString("DTR+DSR"), FL_MENU_VALUE),
  END_MENU,
};

const char *const PrinterWizard::pages[NUM_PANES] = {
  "calvero-sam.html#GUI_WELCOME",    "calvero-sam.html#GUI_NAME",
  "calvero-sam.html#GUI_CONNECTION", "calvero-sam.html#GUI_SERIAL",
  "calvero-sam.html#GUI_PARALLEL",   "calvero-sam.html#GUI_NETWORK",
  "calvero-sam.html#GUI_LPD",        "calvero-sam.html#GUI_SMB",
  "calvero-sam.html#GUI_IPP",        "calvero-sam.html#GUI_PRINTER",
  "calvero-sam.html#GUI_FINAL",      "calvero-sam.html#GUI_ERROR",
};

char PrinterWizard::message[1024];
double PrinterWizard::usb_timeout = 10;
double PrinterWizard::smb_timeout = 30;

// The pane area: the panes fill the wizard group left of the side picture.
static const int PANE_X = 10, PANE_Y = 10, PANE_W = 460, PANE_H = 270;
static const int LEFT = 20, RIGHT = 460, WIDTH = RIGHT - LEFT;
static const int GAP = 6;          // between the rows of a pane
static const int TEXT_SIZE = 14;   // explanatory texts
// A field narrower than this beside its label gets the label above it.
static const int MIN_FIELD_W = 200;
static const int LABEL_ABOVE_H = 18;   // the room of a label above its field

// Height of text wrapped into a label box w pixels wide, in font and size.
static int wrapped_height(const char *text, int w, Fl_Font font, int size)
{
  fl_font(font, size);
  int tw = w - 6, th = 0;   // a left-aligned label keeps 3 pixels each side
  fl_measure(text, tw, th, 0);
  return th;
}

// A wrapped, left-aligned text at (x, y), w wide and as high as the text
// needs; y moves below it.
static Fl_Box *text_box(int x, int &y, int w, const char *text, Fl_Font font = FL_HELVETICA,
                        int size = TEXT_SIZE)
{
  int h = wrapped_height(text, w, font, size);
  Fl_Box *b = new Fl_Box(x, y, w, h, text);
  b->labelfont(font);
  b->labelsize(size);
  b->align(FL_ALIGN_TOP_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_WRAP);
  y += h + GAP;
  return b;
}

// A hint under the field that starts lw into the pane; where a word of it
// is wider than the field, it takes the whole width of the pane.
static Fl_Box *hint_box(int &y, int lw, const char *text)
{
  fl_font(FL_HELVETICA, 12);
  int widest_word = 0;
  for (const char *p = text; *p;) {
    const char *end = strchr(p, ' ');
    if (!end)
      end = p + strlen(p);
    widest_word = std::max(widest_word, (int)ceil(fl_width(p, (int)(end - p))));
    p = *end ? end + 1 : end;
  }
  if (widest_word > WIDTH - lw - 6)
    return text_box(LEFT, y, WIDTH, text, FL_HELVETICA, 12);
  return text_box(LEFT + lw, y, WIDTH - lw, text, FL_HELVETICA, 12);
}

// Width of a text in a font and size, rounded up.
static int text_width(const char *text, Fl_Font font, int size)
{
  fl_font(font, size);
  return (int)fl_width(text) + 1;
}

// Width of a button for label: at least min_w; a return button's arrow
// takes another 20 pixels.
static int button_width(const char *label, int min_w, int arrow)
{
  int w = text_width(label, FL_HELVETICA, 14) + 16 + (arrow ? 20 : 0);
  return w > min_w ? w : min_w;
}

// A button as wide as its label needs (at least min_w).
static Fl_Button *fitted_button(int x, int y, int min_w, const char *label, Fl_Callback *cb)
{
  int w = text_width(label, FL_HELVETICA, 14) + 20;
  Fl_Button *b = new Fl_Button(x, y, w > min_w ? w : min_w, 25, label);
  b->callback(cb);
  return b;
}

// An input with a bold label at its left, from label_w after LEFT to RIGHT;
// with a label_w of 0 the label stands above it and it takes the width.
template <class T>
static T *labelled_input(int &y, int label_w, const char *label, Fl_Callback *cb, int when)
{
  if (!label_w)
    y += LABEL_ABOVE_H;
  T *in = new T(LEFT + label_w, y, WIDTH - label_w, 25, label);
  in->labelfont(FL_HELVETICA_BOLD);
  if (!label_w)
    in->align(FL_ALIGN_TOP_LEFT);
  in->when(when);
  in->callback(cb);
  y += 25 + GAP;
  return in;
}

// The label column of fields whose labels stand at their left, or 0 when
// the fields would be narrower than MIN_FIELD_W beside them (the labels
// then stand above).
static int field_column(int label_w)
{
  return WIDTH - label_w < MIN_FIELD_W ? 0 : label_w;
}

// The widest of several bold labels plus the gap to the field.
static int label_column(std::initializer_list<const char *> labels)
{
  int w = 0;
  for (const char *l : labels) {
    int lw = text_width(l, FL_HELVETICA_BOLD, 14);
    if (lw > w)
      w = lw;
  }
  return w + 8;
}

// A hold list with its bold label above its top-left corner.
static Fl_Hold_Browser *labelled_list(int x, int y, int w, int h, const char *label,
                                      Fl_Callback *cb)
{
  Fl_Hold_Browser *b = new Fl_Hold_Browser(x, y, w, h, label);
  b->labelfont(FL_HELVETICA_BOLD);
  b->align(FL_ALIGN_TOP_LEFT);
  b->callback(cb);
  // Lines are names from the server, files and programs: no "@" formatting.
  b->format_char(0);
  // Every click reaches the callback, also one that keeps the selection
  // (the second click of a double click).
  b->when(FL_WHEN_CHANGED | FL_WHEN_NOT_CHANGED);
  return b;
}

// A line for a note (a helper program's fate, a server that did not
// answer): wrapped, dark red, empty until a note is set.
static Fl_Box *note_box(int x, int y, int w, int h)
{
  Fl_Box *b = new Fl_Box(x, y, w, h);
  b->labelsize(12);
  b->labelcolor(FL_DARK_RED);
  b->align(FL_ALIGN_TOP_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_WRAP);
  return b;
}

// Start pane i with its title; the pane stays the current group.
Fl_Group *PrinterWizard::begin_pane(int i, const char *title)
{
  Fl_Group *p = new Fl_Group(PANE_X, PANE_Y, PANE_W, PANE_H);
  p->user_data(this);
  panes[i] = p;
  titles[i] = new Fl_Box(LEFT, 20, WIDTH, 25, title);
  titles[i]->labelfont(FL_HELVETICA_BOLD);
  // A long translation gets a smaller size rather than running into the picture.
  int size = 17;
  while (size > 12 && text_width(title, FL_HELVETICA_BOLD, size) > WIDTH - 6)
    size--;
  titles[i]->labelsize(size);
  titles[i]->labelcolor(FL_BLUE);
  titles[i]->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
  return p;
}

// Whether w is a push button (not a check or radio button).
static int push_button(Fl_Widget *w)
{
  return dynamic_cast<Fl_Button *>(w) && !dynamic_cast<Fl_Light_Button *>(w);
}

// How the wizard follows a larger window: the frame, the wizard and its
// panes grow, the side picture and the buttons keep to the right and the
// bottom.  In a pane, what reaches its right margin grows with it (a push
// button there moves along) and the rest keeps its place; the lists take
// the added height, and what stands under them moves down.
static void stretch_window(PrinterWizard *pw, DialogWindow *dialog, Fl_Widget *frame)
{
  dialog->stretch(frame, 0, 1, 0, 1);
  dialog->stretch(pw->sidePicture, 1, 1, 0, 1);
  dialog->stretch(pw->wizard, 0, 1, 0, 1);
  for (Fl_Group *pane : pw->panes) {
    dialog->stretch(pane, 0, 1, 0, 1);
    for (int i = 0; i < pane->children(); i++) {
      Fl_Widget *w = pane->child(i);
      if (w->x() + w->w() < RIGHT)
        continue;
      if (push_button(w))
        dialog->stretch(w, 1, 1, 0, 0);
      else
        dialog->stretch(w, 0, 1, 0, 0);
    }
  }
  // The connections: a column or two that share the width.
  int two_columns = pw->lpdButton->x() > pw->serialButton->x();
  for (Fl_Widget *b : {(Fl_Widget *)pw->serialButton, (Fl_Widget *)pw->parallelButton,
                       (Fl_Widget *)pw->networkButton, (Fl_Widget *)pw->lpdButton,
                       (Fl_Widget *)pw->smbButton, (Fl_Widget *)pw->ippButton}) {
    int second = two_columns && b->x() > pw->serialButton->x();
    dialog->stretch(b, second ? 0.5 : 0, two_columns && !second ? 0.5 : 1, 0, 0);
  }
  dialog->stretch(pw->connectionStatus, 0, 1, 0, 1);
  dialog->stretch(pw->serialPort, 0, 1, 0, 1);
  dialog->stretch(pw->serialBaud->parent(), 1, 1, 0, 0);
  dialog->stretch(pw->parallelPort, 0, 1, 0, 1);
  dialog->stretch(pw->parallelStatus, 0, 1, 1, 1);
  // The Windows printer's three columns share the width.
  const double third = 1.0 / 3, two_thirds = 2.0 / 3;
  dialog->stretch(pw->smbGroups, 0, third, 0, 1);
  dialog->stretch(pw->smbHosts, third, two_thirds, 0, 1);
  dialog->stretch(pw->smbPrinters, two_thirds, 1, 0, 1);
  dialog->stretch(pw->smbGroup, 0, third, 1, 1);
  dialog->stretch(pw->smbHost, third, two_thirds, 1, 1);
  dialog->stretch(pw->smbPrinter, two_thirds, 1, 1, 1);
  dialog->stretch(pw->smbBrowse, 1, 1, 1, 1);
  dialog->stretch(pw->smbStatus, 0, 1, 1, 1);
  // Long driver names: the model list takes most of the width.
  const double makers = 0.25;
  dialog->stretch(pw->makerBrowser, 0, makers, 0, 1);
  dialog->stretch(pw->modelBrowser, makers, 1, 0, 1);
  dialog->stretch(pw->modelStatus, 0, 1, 1, 1);
  dialog->stretch(pw->haveDiskButton, 1, 1, 1, 1);
  dialog->stretch(pw->showDriversButton, 0, 1, 1, 1);
  for (Fl_Widget *b : {(Fl_Widget *)pw->helpButton, (Fl_Widget *)pw->prevButton,
                       (Fl_Widget *)pw->nextButton, (Fl_Widget *)pw->cancelButton})
    dialog->stretch(b, 1, 1, 1, 1);
}

PrinterWizard::PrinterWizard()
{
  directory_[0] = device_uri_[0] = ppd_[0] = server_[0] = smbclient_path[0] = '\0';
  usb_note_[0] = smb_note_[0] = model_note_[0] = connection_note_[0] = '\0';
  smb_login_[0] = smb_login_host_[0] = '\0';
  loaded_uri_[0] = loaded_ppd_[0] = detected_for_[0] = '\0';
  network_note_[0] = driverless_note_[0] = model_text_[0] = '\0';
  discovery_ = 0;
  description_ = nullptr;
  driverless_line_ = made_driver_ = 0;
  modifying_ = replacing_ = 0;
  done_ = 0;
  change_cb_ = nullptr;
  change_data_ = nullptr;
  num_server_ppds = 0;
  optionsDialog = nullptr;
  ppd_file = nullptr;
  num_devices = num_makers = num_ppds = 0;
  devices = nullptr;
  makers = nullptr;
  ppds = nullptr;
  pane_ = 0;
  port_ = 0;

  // The wizard's one temporary file is made when a driver is copied into
  // it, and removed when the wizard is cleared.
  temp_file[0] = '\0';

  Fl_Group *saved = Fl_Group::current();
  Fl_Group::current(nullptr);
  fl_open_display();   // text widths need the display's fonts

  static char *title = guiTitle(guiString("Printer Wizard"));
  DialogWindow *dialog = new DialogWindow(560, 325, title);
  window = dialog;
  window->user_data(this);
  window->callback(cb_window);

  Fl_Box *frame = new Fl_Box(10, 10, 540, 270);
  frame->box(FL_THIN_UP_BOX);
  static Fl_Pixmap *picture = new Fl_Pixmap(wizard_xpm);
  sidePicture = new Fl_Box(470, 15, 75, 260);
  sidePicture->image(picture);

  wizard = new Fl_Wizard(10, 10, 463, 275);
  wizard->box(FL_NO_BOX);
  build_welcome_pane();
  build_name_pane();
  build_connection_pane();
  build_serial_pane();
  build_parallel_pane();
  build_network_pane();
  build_lpd_pane();
  build_smb_pane();
  build_ipp_pane();
  build_printer_pane();
  build_final_pane();
  build_error_pane();
  wizard->end();

  // The buttons keep their widths (70, 75, 85, 75) unless a translation
  // needs more; the row ends at the frame's right edge.
  const char *cancel_text = guiString("Cancel"), *close_text = guiString("Close");
  int cancel_w = button_width(text_width(cancel_text, FL_HELVETICA, 14) >
                                      text_width(close_text, FL_HELVETICA, 14)
                                  ? cancel_text
                                  : close_text,
                              75, 0);
  int next_w = button_width(guiString("Next"), 85, 1);
  int back_w = button_width(guiString("Back"), 75, 0);
  int help_w = button_width(guiString("Help..."), 70, 0);
  // Made from left to right, the order Tab visits them in.
  int x = 550 - cancel_w - 10 - next_w - 10 - back_w - 10 - help_w;
  helpButton = new Fl_Button(x, 290, help_w, 25, guiString("Help..."));
  helpButton->callback(cb_helpButton);
  x += help_w + 10;
  prevButton = new Fl_Button(x, 290, back_w, 25, guiString("Back"));
  prevButton->callback(cb_prevButton);
  prevButton->deactivate();
  x += back_w + 10;
  nextButton = new Fl_Return_Button(x, 290, next_w, 25, guiString("Next"));
  nextButton->callback(cb_nextButton);
  x += next_w + 10;
  cancelButton = new Fl_Button(x, 290, cancel_w, 25, cancel_text);
  cancelButton->callback(cb_cancelButton);
  window->end();
  stretch_window(this, dialog, frame);

  build_wait_window();
  Fl_Group::current(saved);

  server(nullptr);
  port_ = ippPort();
  clear();
  inventory();
}

void PrinterWizard::build_welcome_pane()
{
  begin_pane(PANE_WELCOME, guiString("Welcome to the Calvero Printer Wizard!"));
  int y = 50;
  text_box(LEFT, y, WIDTH,
           guiString("The printer wizard adds or replaces printers on your system.\n\n"
                     "Before you begin you may want to collect important information on your "
                     "printer(s) including:"));
  // Each point starts with a middle dot and a blank.
  static char points[1024];
  snprintf(points, sizeof(points), "\xC2\xB7 %s\n\xC2\xB7 %s\n\xC2\xB7 %s",
           guiString("Manufacturer"), guiString("Model number or name"),
           guiString("Type of connection (serial, parallel, network, etc.)"));
  text_box(LEFT + 20, y, WIDTH - 20, points, FL_HELVETICA_BOLD_ITALIC, 12);
  text_box(LEFT, y, WIDTH,
           guiString("When you are ready to add or replace your first printer, click on the "
                     "\"Next\" button below."));
  Fl_Box *thanks = new Fl_Box(LEFT, y > 245 ? y : 245, WIDTH, 25,
                              guiString("Thank you for choosing Calvero!"));
  thanks->labelfont(FL_HELVETICA_BOLD_ITALIC);
  thanks->labelsize(17);
  thanks->labelcolor(FL_RED);
  thanks->align(FL_ALIGN_CENTER | FL_ALIGN_INSIDE);
  panes[PANE_WELCOME]->end();
}

void PrinterWizard::build_name_pane()
{
  begin_pane(PANE_NAME, guiString("Printer Name and Location"));
  int y = 50;
  text_box(LEFT, y, WIDTH,
           guiString("Each printer on your system must be named. A printer name can be a "
                     "string of up to 127 printable characters."));
  Fl_Box *examples = new Fl_Box(LEFT, y, 100, 20, guiString("Examples:"));
  examples->labelfont(FL_HELVETICA_BOLD);
  examples->align(FL_ALIGN_TOP_LEFT | FL_ALIGN_INSIDE);
  int ex_w = text_width(examples->label(), FL_HELVETICA_BOLD, 14) + 12;
  examples->size(ex_w, 20);
  int lines_y = y;
  text_box(LEFT + ex_w, lines_y, WIDTH - ex_w, guiString("LaserJet\nDJ-855C\nChemistry_Dept_LJ4"));
  y = lines_y;
  // The class wizard's labels: "Location: " is the printer's place, "Location:"
  // the address in the main window.
  int lw = label_column({guiString("Printer Name: "), guiString("Description: "),
                         guiString("Location: ")});
  // The callbacks see every change and Enter (also in an unchanged field).
  int when = FL_WHEN_CHANGED | FL_WHEN_ENTER_KEY_ALWAYS;
  printerName = labelled_input<Fl_Input>(y, lw, guiString("Printer Name: "), cb_printerName, when);
  // Long enough for any name the server takes; short enough that the
  // printer's URI always fits.
  printerName->maximum_size(511);
  printerInfo = labelled_input<Fl_Input>(y, lw, guiString("Description: "), cb_printerInfo, when);
  printerInfo->maximum_size(1023);
  printerLocation = labelled_input<Fl_Input>(y, lw, guiString("Location: "), cb_printerLocation,
                                             FL_WHEN_ENTER_KEY_ALWAYS);
  printerLocation->maximum_size(1023);
  panes[PANE_NAME]->end();
}

void PrinterWizard::build_connection_pane()
{
  begin_pane(PANE_CONNECTION, guiString("Printer Connection"));
  int y = 50;
  text_box(LEFT, y, WIDTH,
           guiString("Each printer will either be connected directly to your system via a "
                     "serial or parallel port or can be accessed over the network."));
  const char *labels[6] = {guiString("Serial Port"), guiString("Parallel or USB Port"),
                           guiString("HP JetDirect or AppSocket"),
                           guiString("LPD/LPR Host/Printer"), guiString("Windows Server via SAMBA"),
                           guiString("Internet Printing Protocol")};
  // Two columns in the frame, in the largest bold size they fit in.
  int size = 14, widest = 0;
  for (;; size--) {
    widest = 0;
    for (const char *l : labels) {
      int w = text_width(l, FL_HELVETICA_BOLD, size) + 28;
      if (w > widest)
        widest = w;
    }
    if (2 * widest + 20 <= WIDTH || size == 10)
      break;
  }
  int columns = 2 * widest + 20 <= WIDTH ? 2 : 1;
  int rows = 6 / columns, row_h = 25;
  if (columns == 1) {
    // One column must still leave room for the help button under it.
    row_h = (PANE_Y + PANE_H - 5 - 25 - GAP - 10 - (y + 18)) / rows;
    if (row_h > 21)
      row_h = 21;
  }
  y += 18;   // the frame's label stands above it
  connectionGroup = new Fl_Group(LEFT, y, WIDTH, rows * row_h + 10,
                                 guiString("My Printer is Connected Via:"));
  connectionGroup->box(FL_ENGRAVED_FRAME);
  connectionGroup->labelfont(FL_HELVETICA_BOLD);
  connectionGroup->align(FL_ALIGN_TOP_LEFT);
  Fl_Round_Button **buttons[6] = {&serialButton, &parallelButton, &networkButton,
                                  &lpdButton,    &smbButton,      &ippButton};
  int col_w = columns == 2 ? WIDTH / 2 : WIDTH;
  for (int i = 0; i < 6; i++) {
    // Column by column, in the order of the connection kinds.
    int col = i / rows, row = i % rows;
    Fl_Round_Button *b = new Fl_Round_Button(LEFT + 10 + col * col_w, y + 5 + row * row_h,
                                             col_w - 20, row_h, labels[i]);
    b->type(FL_RADIO_BUTTON);
    b->down_box(FL_ROUND_DOWN_BOX);
    b->labelfont(FL_HELVETICA_BOLD);
    b->labelsize(size);
    b->callback(cb_connection);
    b->deactivate();
    *buttons[i] = b;
  }
  connectionGroup->end();
  y += rows * row_h + 10 + GAP;
  connectionHelp = fitted_button(LEFT, y, 100, guiString("I'm not sure - help me out!"),
                                 cb_connectionHelp);
  y += 25 + GAP;
  connectionStatus = note_box(LEFT, y, WIDTH, PANE_Y + PANE_H - y);
  panes[PANE_CONNECTION]->end();
}

void PrinterWizard::build_serial_pane()
{
  begin_pane(PANE_SERIAL, guiString("Printer Serial Port"));
  int y = 50;
  text_box(LEFT, y, WIDTH,
           guiString("Please choose the serial port that your printer is connected to. The "
                     "baud rate, data bits, stop bits, parity, and flow control must match the "
                     "configuration on your printer or printing will not work!"));
  y += 18;
  int lw = label_column({guiString("Baud Rate:"), guiString("Data Bits:"), guiString("Parity:"),
                         guiString("Flow Control:")});
  // The choices are as wide as their widest entry; the list takes the rest.
  int entry_w = 0;
  for (Fl_Menu_Item *menu : {menu_serialBaud, menu_serialBits, menu_serialParity, menu_serialFlow})
    for (int i = 0; menu[i].label(); i++) {
      // The arrow and the box take 24 pixels, the entry's margins 10.
      int w = text_width(menu[i].label(), FL_HELVETICA, 14) + 34;
      if (w > entry_w)
        entry_w = w;
    }
  int fw = 16 + lw + entry_w;
  if (fw < 200)
    fw = 200;
  int list_w = WIDTH - 10 - fw;
  // The list's label stands above it and must not run into the frame's:
  // a smaller size first, then a narrower frame.
  const char *port_label = guiString("Serial Port:");
  int port_size = 14;
  while (port_size > 10 && text_width(port_label, FL_HELVETICA_BOLD, port_size) + 8 > list_w)
    port_size--;
  int list_label_w = text_width(port_label, FL_HELVETICA_BOLD, port_size) + 8;
  if (list_w < list_label_w) {
    list_w = list_label_w;
    fw = WIDTH - 10 - list_w;
  }
  serialPort = labelled_list(LEFT, y, list_w, PANE_Y + PANE_H - 5 - y, port_label, cb_serialPort);
  serialPort->labelsize(port_size);
  int fx = LEFT + list_w + 10;
  Fl_Group *settings = new Fl_Group(fx, y, fw, 4 * 30 + 10, guiString("Settings:"));
  settings->box(FL_ENGRAVED_FRAME);
  settings->labelfont(FL_HELVETICA_BOLD);
  settings->align(FL_ALIGN_TOP_LEFT);
  int cx = fx + 8 + lw, cw = fx + fw - 8 - cx;
  serialBaud = guiNewChoice(cx, y + 8, cw, guiString("Baud Rate:"), menu_serialBaud, 0, nullptr);
  serialBits = guiNewChoice(cx, y + 38, cw, guiString("Data Bits:"), menu_serialBits, 1, nullptr);
  serialParity = guiNewChoice(cx, y + 68, cw, guiString("Parity:"), menu_serialParity, 0, nullptr);
  serialFlow = guiNewChoice(cx, y + 98, cw, guiString("Flow Control:"), menu_serialFlow, 0, nullptr);
  settings->end();
  panes[PANE_SERIAL]->end();
}

void PrinterWizard::build_parallel_pane()
{
  begin_pane(PANE_PARALLEL, guiString("Printer Parallel or USB Port"));
  int y = 50;
  text_box(LEFT, y, WIDTH,
           guiString("Please choose the parallel or USB port your printer is connected to from "
                     "the list below."));
  y += 18;
  int note_h = 32;
  parallelPort = labelled_list(LEFT, y, WIDTH, PANE_Y + PANE_H - 5 - note_h - y,
                               guiString("Parallel or USB Port:"), cb_parallelPort);
  parallelStatus = note_box(LEFT, PANE_Y + PANE_H - note_h, WIDTH, note_h);
  panes[PANE_PARALLEL]->end();
}

void PrinterWizard::build_network_pane()
{
  begin_pane(PANE_NETWORK, guiString("HP JetDirect or Compatible Network Interface"));
  int y = 50;
  text_box(LEFT, y, WIDTH,
           guiString("Enter the IP address or hostname of the JetDirect (or compatible) network "
                     "interface for your printer. The port number is sometimes used to select a "
                     "physical printer port on the network interface."));
  int lw = field_column(label_column({guiString("Hostname or IP Addr:"), guiString("Port Number:")}));
  networkHost = labelled_input<Fl_Input>(y, lw, guiString("Hostname or IP Addr:"), cb_networkHost,
                                         FL_WHEN_CHANGED | FL_WHEN_ENTER_KEY_ALWAYS);
  networkHost->maximum_size(255);
  static char host_hint[256];
  snprintf(host_hint, sizeof(host_hint), "%s%s", guiString("Examples: "),
           "laser3.example.com, 192.168.1.20");
  y -= GAP;
  hint_box(y, lw, host_hint);
  networkPort = labelled_input<Fl_Int_Input>(y, lw, guiString("Port Number:"), cb_networkPort,
                                             FL_WHEN_CHANGED | FL_WHEN_ENTER_KEY_ALWAYS);
  networkPort->size(80, 25);
  networkPort->maximum_size(5);
  y -= GAP;
  text_box(LEFT + lw, y, WIDTH - lw, guiString("Examples: 9100, 9101, 9102"), FL_HELVETICA, 12);
  networkHelp = fitted_button(LEFT + lw, y, 100, guiString("What port # should I use?"),
                              cb_networkHelp);
  if (networkHelp->x() + networkHelp->w() > RIGHT)
    networkHelp->position(RIGHT - networkHelp->w(), y);
  panes[PANE_NETWORK]->end();
}

void PrinterWizard::build_lpd_pane()
{
  begin_pane(PANE_LPD, guiString("LPD Host or Printer"));
  int y = 50;
  text_box(LEFT, y, WIDTH,
           guiString("Please enter the LPD hostname or IP address and the printer or queue "
                     "name."));
  // German and French name the queue at length: the labels stand above
  // the fields rather than squeeze them.
  int lw = field_column(label_column({guiString("Hostname or IP Addr:"),
                                      guiString("Queue or Printer Name:")}));
  lpdHost = labelled_input<Fl_Input>(y, lw, guiString("Hostname or IP Addr:"), cb_lpdHost,
                                     FL_WHEN_CHANGED | FL_WHEN_ENTER_KEY_ALWAYS);
  lpdHost->maximum_size(255);
  static char host_hint[256];
  snprintf(host_hint, sizeof(host_hint), "%s%s", guiString("Examples: "),
           "printserver.example.com, 192.168.1.30");
  y -= GAP;
  hint_box(y, lw, host_hint);
  lpdName = labelled_input<Fl_Input>(y, lw, guiString("Queue or Printer Name:"), cb_lpdName,
                                     FL_WHEN_CHANGED | FL_WHEN_ENTER_KEY_ALWAYS);
  lpdName->maximum_size(255);
  y -= GAP;
  text_box(LEFT + lw, y, WIDTH - lw, guiString("Examples: raw, ps, lp1, PASSTHRU, print"),
           FL_HELVETICA, 12);
  lpdHelp = fitted_button(LEFT + lw, y, 100, guiString("What name should I use?"), cb_networkHelp);
  if (lpdHelp->x() + lpdHelp->w() > RIGHT)
    lpdHelp->position(RIGHT - lpdHelp->w(), y);
  panes[PANE_LPD]->end();
}

void PrinterWizard::build_smb_pane()
{
  begin_pane(PANE_SMB, guiString("Windows Printer"));
  int y = 50;
  text_box(LEFT, y, WIDTH,
           guiString("Please choose the Windows system your printer is attached to and select "
                     "the printer from the list on the right. If the system or printer does not "
                     "appear in the list you may type them in manually."),
           FL_HELVETICA, 12);
  y += 16;
  int col_w = (WIDTH - 10) / 3, note_h = 30;
  int list_h = PANE_Y + PANE_H - note_h - 25 - 4 - y;
  smbGroups = labelled_list(LEFT, y, col_w, list_h, guiString("Workgroups:"), cb_smbGroups);
  smbHosts = labelled_list(LEFT + col_w + 5, y, col_w, list_h, guiString("Hosts:"), cb_smbHosts);
  smbPrinters = labelled_list(LEFT + 2 * (col_w + 5), y, col_w, list_h, guiString("Printers:"),
                              cb_smbPrinters);
  // The three labels in one size at which each fits above its list.
  int size = 14;
  for (Fl_Widget *list : {(Fl_Widget *)smbGroups, (Fl_Widget *)smbHosts, (Fl_Widget *)smbPrinters})
    while (size > 10 && text_width(list->label(), FL_HELVETICA_BOLD, size) > col_w)
      size--;
  for (Fl_Widget *list : {(Fl_Widget *)smbGroups, (Fl_Widget *)smbHosts, (Fl_Widget *)smbPrinters})
    list->labelsize(size);
  y += list_h + 2;
  smbGroup = new Fl_Input(LEFT, y, col_w, 25);
  smbGroup->when(FL_WHEN_ENTER_KEY);
  smbGroup->callback(cb_smbGroup);
  smbGroup->maximum_size(254);
  smbHost = new Fl_Input(LEFT + col_w + 5, y, col_w, 25);
  // Enter lists the host's printers also when the typing itself was
  // reported already (a change alone does not).
  smbHost->when(FL_WHEN_ENTER_KEY_ALWAYS | FL_WHEN_CHANGED);
  smbHost->callback(cb_smbHost);
  smbHost->maximum_size(254);
  smbPrinter = new Fl_Input(LEFT + 2 * (col_w + 5), y, col_w, 25);
  smbPrinter->when(FL_WHEN_CHANGED | FL_WHEN_ENTER_KEY_ALWAYS);
  smbPrinter->callback(cb_smbPrinter);
  smbPrinter->maximum_size(254);
  // Browse asks the SAMBA client; the note beside it says how that went.
  const char *browse = guiString("Browse");
  int browse_w = std::max(text_width(browse, FL_HELVETICA, 14) + 20, 80);
  int note_y = PANE_Y + PANE_H - note_h;
  smbBrowse = new Fl_Button(RIGHT - browse_w, note_y, browse_w, 25, browse);
  smbBrowse->callback(cb_smbBrowse);
  smbStatus = note_box(LEFT, note_y, WIDTH - browse_w - 10, note_h);
  panes[PANE_SMB]->end();
}

void PrinterWizard::build_ipp_pane()
{
  begin_pane(PANE_IPP, guiString("Internet Printing Protocol Printer"));
  int y = 50;
  text_box(LEFT, y, WIDTH,
           guiString("Please enter the printer's Uniform Resource Identifier (URI) below:"));
  int lw = label_column({guiString("URI:")});
  ippURI = labelled_input<Fl_Input>(y, lw, guiString("URI:"), cb_ippURI,
                                    FL_WHEN_CHANGED | FL_WHEN_ENTER_KEY_ALWAYS);
  ippURI->maximum_size(1023);
  y -= GAP;
  text_box(LEFT + lw, y, WIDTH - lw,
           guiString("Examples: ipp://10.0.0.5/printers/name, ipp://10.0.0.7/ipp/port1, "
                     "http://10.0.0.7:631/ipp/port2"),
           FL_HELVETICA, 12);
  // The printers the browse finds; choosing one fills in the URI.  The
  // note under the list (up to two lines) says why none can be found.
  const int label_h = 18, note_h = 28;
  y += label_h;
  int list_h = PANE_Y + PANE_H - note_h - 2 - y;
  networkList = labelled_list(LEFT, y, WIDTH, list_h, guiString("Printers on the network:"),
                              cb_networkList);
  networkStatus = note_box(LEFT, y + list_h + 2, WIDTH, note_h);
  panes[PANE_IPP]->end();
}

void PrinterWizard::build_printer_pane()
{
  begin_pane(PANE_PRINTER, guiString("Printer Make & Model"));
  int y = 50;
  text_box(LEFT, y, WIDTH,
           guiString("Please choose your printer's make and model from the lists below. If you "
                     "do not see your printer listed please contact us for advice."),
           FL_HELVETICA, 12);
  y += 16;
  // The note may take two lines: a list left short, and why the printer
  // is not offered driverless.
  int bottom = PANE_Y + PANE_H - 5, row_h = 25, note_h = 28;
  int list_h = bottom - row_h - 4 - note_h - y;
  int maker_w = 150;
  makerBrowser = labelled_list(LEFT, y, maker_w, list_h, guiString("Manufacturer:"),
                               cb_makerBrowser);
  modelBrowser = labelled_list(LEFT + maker_w + 5, y, WIDTH - maker_w - 5, list_h,
                               guiString("Model:"), cb_modelBrowser);
  y += list_h;
  modelStatus = note_box(LEFT, y, WIDTH, note_h);
  y += note_h + 4;
  const char *have = guiString("Have Disk...");
  int have_w = text_width(have, FL_HELVETICA, 14) + 20;
  if (have_w < 100)
    have_w = 100;
  haveDiskButton = new Fl_Button(RIGHT - have_w, y, have_w, row_h, have);
  haveDiskButton->callback(cb_haveDiskButton);
  showDriversButton = new Fl_Check_Button(LEFT, y, WIDTH - have_w - 10, row_h,
                                          guiString("Show 3rd-Party Drivers"));
  showDriversButton->down_box(FL_DOWN_BOX);
  showDriversButton->callback(cb_showDriversButton);
  panes[PANE_PRINTER]->end();
}

void PrinterWizard::build_final_pane()
{
  // The pane says whether the printer was installed, changed or left as
  // it was: the title's size and the text's height fit each of them.
  const char *titles_of[] = {guiString("Printer Installation Successful!"),
                             guiString("Printer Modified Successfully!"),
                             guiString("Printer Not Changed")};
  const char *texts_of[] = {
    guiString("Your printer has been installed successfully on the system.\n\nTo test the "
              "communications between your system and the printer click on the \"Print "
              "Test Page\" button below."),
    guiString("Your changes to the printer have been saved on the server.\n\nTo test the "
              "communications between your system and the printer click on the \"Print "
              "Test Page\" button below."),
    guiString("You changed nothing, so nothing was sent to the server: the printer is as it "
              "was.\n\nTo test the communications between your system and the printer click on "
              "the \"Print Test Page\" button below.")};
  begin_pane(PANE_FINAL, titles_of[0]);
  int size = titles[PANE_FINAL]->labelsize();
  for (const char *t : titles_of)
    while (size > 12 && text_width(t, FL_HELVETICA_BOLD, size) > WIDTH - 6)
      size--;
  titles[PANE_FINAL]->labelsize(size);
  int y = 50, text_h = 0;
  for (const char *t : texts_of)
    text_h = std::max(text_h, wrapped_height(t, WIDTH, FL_HELVETICA, TEXT_SIZE));
  finalText = text_box(LEFT, y, WIDTH, texts_of[0]);
  finalText->size(WIDTH, text_h);
  y = 50 + text_h + GAP;
  configureButton = fitted_button(LEFT, y, 150, guiString("Configure Printer"),
                                  cb_configureButton);
  const char *test = guiString("Print Test Page");
  int test_w = text_width(test, FL_HELVETICA, 14) + 20;
  if (test_w < 150)
    test_w = 150;
  testPageButton = new Fl_Button(RIGHT - test_w, y, test_w, 25, test);
  testPageButton->callback(cb_testPageButton);
  y += 25 + 2 * GAP;
  text_box(LEFT, y, WIDTH,
           guiString("To add or replace another printer on your system, click on the \"Add or "
                     "Replace Another Printer\" button below."));
  againButton = fitted_button(LEFT, y, 150, guiString("Add or Replace Another Printer"),
                              cb_againButton);
  panes[PANE_FINAL]->end();
}

void PrinterWizard::build_error_pane()
{
  const char *title = guiString("Printer Installation Failed!");
  const char *modify_title = guiString("Printer Modification Failed!");
  begin_pane(PANE_ERROR, title);
  int size = titles[PANE_ERROR]->labelsize();
  while (size > 12 && text_width(modify_title, FL_HELVETICA_BOLD, size) > WIDTH - 6)
    size--;
  titles[PANE_ERROR]->labelsize(size);
  int y = 50;
  const char *texts_of[] = {guiString("Your printer was not installed on the system:"),
                            guiString("Your printer was not changed:")};
  int text_h = std::max(wrapped_height(texts_of[0], WIDTH, FL_HELVETICA, TEXT_SIZE),
                        wrapped_height(texts_of[1], WIDTH, FL_HELVETICA, TEXT_SIZE));
  errorText = text_box(LEFT, y, WIDTH, texts_of[0]);
  errorText->size(WIDTH, text_h);
  y = 50 + text_h + GAP;
  errorMessage = new Fl_Box(LEFT + 10, y, WIDTH - 10, 50, guiString("Error Message"));
  errorMessage->labelfont(FL_HELVETICA_BOLD);
  errorMessage->labelsize(12);
  errorMessage->align(FL_ALIGN_TOP_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_WRAP);
  y += 50 + GAP;
  text_box(LEFT, y, WIDTH, guiString("Please consult the online user's guide for assistance."));
  guideButton = fitted_button(LEFT, y, 150, guiString("View Administrators Guide"),
                              cb_guideButton);
  y += 25 + GAP;
  text_box(LEFT, y, WIDTH,
           guiString("To add or replace another printer on your system, click on the \"Add or "
                     "Replace Another Printer\" button below."));
  againButton2 = fitted_button(LEFT, y, 150, guiString("Add or Replace Another Printer"),
                               cb_againButton);
  panes[PANE_ERROR]->end();
}

void PrinterWizard::build_wait_window()
{
  waitWindow = new Fl_Double_Window(375, 80, guiString("Please wait..."));
  waitWindow->set_modal();
  waitWindow->user_data(this);
  waitProgress = new Fl_Progress(10, 55, 355, 15,
                                 guiString("Please stand by as Calvero builds a printer driver "
                                           "database...\n\n"));
  waitProgress->box(FL_THIN_DOWN_BOX);
  waitProgress->selection_color(FL_BLUE);
  waitProgress->align(FL_ALIGN_TOP_LEFT | FL_ALIGN_WRAP);
  waitProgress->minimum(0);
  waitProgress->maximum(100);
  waitWindow->end();
}

PrinterWizard::~PrinterWizard()
{
  // No event of the browse comes after this.
  stop_discovery();
  ippDelete(description_);
  // The lists go first: their lines point into the windows' browsers.
  free_ppds();
  if (optionsDialog) {
    optionsDialog->hide();
    delete optionsDialog;
  }
  delete window;
  delete waitWindow;
  delete_devices();
  if (ppd_file)
    ppdClose(ppd_file);
  if (temp_file[0])
    unlink(temp_file);
  guiHelpHide();
}

void PrinterWizard::show()
{
  window->show();
}

void PrinterWizard::hide()
{
  int was_shown = window->shown();
  stop_discovery();
  window->hide();
  if (was_shown)
    tell_owner(GUI_CLOSED);
}

int PrinterWizard::shown()
{
  return window->shown();
}

int PrinterWizard::visible()
{
  return window->visible();
}
