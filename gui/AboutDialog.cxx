// Layout of the About box and of its licence window.
#include "AboutDialog.h"

#include <FL/Fl_Pixmap.H>
#include <FL/fl_draw.H>

#include <algorithm>

#include "gui-dialog.h"
#include "gui.h"
#include "images/wizard.xpm"

// Distances of the layout, in pixels.
static const int MARGIN = 10;
static const int PICTURE_W = 78, PICTURE_H = 246;   // the wizards' side picture
static const int TEXT_X = MARGIN + PICTURE_W + 15;
static const int W = 540;
// The column starts at x 103 (10 + 78 + 15), which leaves it 427 pixels (540 - 103 - 10).
static const int TEXT_W = W - TEXT_X - MARGIN;
static const int BUTTON_H = 25, BUTTON_W = 90, GAP = 5;
static const int LABEL_ROOM = 6;   // what FLTK takes around a label inside its box
// The licence window's first size.
static const int LICENCE_W = 640, LICENCE_H = 520;

// A text of the column beside the picture at y, wrapped at its width and
// as tall as its text; the y below it goes into *y.
static Fl_Box *column_text(int *y, const char *text, Fl_Font font = FL_HELVETICA, int size = 14)
{
  Fl_Box *b = new Fl_Box(TEXT_X, *y, TEXT_W, 25);
  // The box keeps its own copy of the text, so a caller may pass a local buffer, as the version
  // line does.
  b->copy_label(text);
  b->labelfont(font);
  b->labelsize(size);
  b->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_WRAP);
  // fl_measure works in the current font, so that has to match the label's or the height comes out
  // wrong.
  fl_font(font, size);
  int tw = TEXT_W - LABEL_ROOM, th = 0;
  fl_measure(text, tw, th, 0);
  // A single line gets at least size + 8 pixels; a wrapped text measured 45 high gets 51.
  b->size(TEXT_W, std::max(size + 8, th + 6));
  *y += b->h();
  return b;
}

// Works down the column with y as the running edge: each text's measured height pushes down what
// follows, so the window's height is settled only at the end and the 300 it starts with is
// provisional.
void AboutDialog::build_window()
{
  static Fl_Pixmap *side = new Fl_Pixmap(wizard_xpm);
  // The window stores only the pointer to its title, so the string is kept for the whole run.
  static char *title = guiTitle(guiString("About"));

  window = new Fl_Double_Window(W, 300, title);
  window->xclass("PrinterManager");
  window->user_data(this);
  window->callback(cb_window);

  picture = new Fl_Box(MARGIN, MARGIN, PICTURE_W, PICTURE_H);
  picture->image(side);

  int y = MARGIN;
  nameBox = column_text(&y, guiString("Calvero Printer Manager"), FL_HELVETICA_BOLD, 18);
  char version[128];
  snprintf(version, sizeof(version), guiString("Version %s"), guiVersion());
  versionBox = column_text(&y, version);
  y += GAP;
  summaryBox = column_text(&y, guiString("Browses and manages the printers, classes and jobs of a print "
                                         "server, and the server's configuration."));
  y += GAP;
  copyrightBox = column_text(&y, guiString("Copyright 2026-2027 Calvero maintainers"));
  licenceBox = column_text(&y, guiString("Licensed under the Apache License, Version 2.0."),
                           FL_HELVETICA_BOLD);
  noticeBox = column_text(&y, guiString("You may use this program only in compliance with the licence. "
                                        "It is distributed \"as is\", without warranties or conditions "
                                        "of any kind."), FL_HELVETICA, 12);
  y += GAP;

  licenceButton = new Fl_Button(TEXT_X, y, BUTTON_W, BUTTON_H, guiString("Licence..."));
  licenceButton->size(guiButtonWidth(licenceButton, BUTTON_W), BUTTON_H);
  licenceButton->callback(cb_licenceButton);
  y += BUTTON_H + GAP;
  usersButton = new Fl_Button(TEXT_X, y, BUTTON_W, BUTTON_H, guiString("Users Manual"));
  usersButton->size(guiButtonWidth(usersButton, BUTTON_W), BUTTON_H);
  usersButton->callback(cb_usersButton);
  adminButton = new Fl_Button(TEXT_X, y, BUTTON_W, BUTTON_H, guiString("Administrators Manual"));
  adminButton->size(guiButtonWidth(adminButton, BUTTON_W), BUTTON_H);
  adminButton->callback(cb_adminButton);
  // Side by side when both fit the column, else one below the other.
  if (usersButton->w() + GAP + adminButton->w() <= TEXT_W) {
    // Buttons 110 and 160 wide need 275 of the 427 pixels and share the row; 220 and 210 need 435
    // and do not.
    adminButton->position(TEXT_X + usersButton->w() + GAP, y);
  } else {
    y += BUTTON_H + GAP;
    adminButton->position(TEXT_X, y);
  }
  y += BUTTON_H;

  // The picture ends at 256: with y at 240 the height is 256 + 20 + 25 = 301, with y at 330 it is
  // 375.
  int H = std::max(y, MARGIN + PICTURE_H) + 2 * MARGIN + BUTTON_H;
  closeButton = new Fl_Return_Button(0, H - MARGIN - BUTTON_H, BUTTON_W, BUTTON_H, guiString("Close"));
  Fl_Widget *row[] = {closeButton};
  guiButtonRow(row, 1, W - MARGIN, H - MARGIN - BUTTON_H, BUTTON_W, GAP);
  closeButton->callback(cb_closeButton);
  // Left open, this window would take in the licence window, created later, as its child.
  window->end();
  // No widget is set as resizable, so the new height leaves the children where they were placed.
  window->size(W, H);
  // Null means not built yet: show_licence() and hide() test licenceWindow for it.
  licenceWindow = nullptr;
  licenceText = nullptr;
  licenceBuffer = nullptr;
  licenceClose = nullptr;
}

void AboutDialog::build_licence_window()
{
  static char *title = guiTitle(guiString("Licence"));
  licenceWindow = new Fl_Double_Window(LICENCE_W, LICENCE_H, title);
  licenceWindow->xclass("PrinterManager");
  licenceWindow->user_data(this);
  licenceWindow->callback(cb_licenceClose);
  licenceBuffer = new Fl_Text_Buffer();
  licenceText = new Fl_Text_Display(MARGIN, MARGIN, LICENCE_W - 2 * MARGIN,
                                    LICENCE_H - 3 * MARGIN - BUTTON_H);
  licenceText->buffer(licenceBuffer);
  licenceText->textfont(FL_COURIER);
  licenceText->textsize(12);
  // The button's row: only the room left of the button grows.
  int by = LICENCE_H - MARGIN - BUTTON_H;
  Fl_Group *buttons = new Fl_Group(0, by, LICENCE_W, BUTTON_H);
  Fl_Box *room = new Fl_Box(0, by, 10, BUTTON_H);
  licenceClose = new Fl_Return_Button(0, by, BUTTON_W, BUTTON_H, guiString("Close"));
  Fl_Widget *row[] = {licenceClose};
  int bx = guiButtonRow(row, 1, LICENCE_W - MARGIN, by, BUTTON_W, GAP);
  // The room now reaches from the left edge to the button, so extra width goes to it and the
  // button keeps its size and its distance from the right edge.
  room->size(bx, BUTTON_H);
  buttons->resizable(room);
  buttons->end();
  licenceClose->callback(cb_licenceClose);
  // The text takes the growth in both directions; the row below it widens but keeps its height.
  licenceWindow->resizable(licenceText);
  licenceWindow->end();
  licenceWindow->size_range(320, 200);
}
