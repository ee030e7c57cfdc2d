// Layout of the review of a configuration upload: a heading, the changes
// in a fixed-width font, and Back and Upload at the bottom right.  The
// changes take what the window grows by.
#include "ConfigReview.h"

#include "gui-dialog.h"
#include "gui.h"

#include <FL/fl_draw.H>
#include <stdlib.h>

#include <algorithm>

// The window's first size and the margins of its parts.
static const int REVIEW_W = 640, REVIEW_H = 440;
static const int MARGIN = 10, GAP = 10, BUTTON_H = 25, BUTTON_MIN_W = 95;
static const int HEADING_H = 45;
// The size of the changes' text, and the smallest window (not narrower
// than at first, so that the heading keeps its lines).
static const int DIFF_SIZE = 14;
static const int MIN_H = 250;

void ConfigReview::build_window()
{
  title = guiTitle(guiString("Configuration Changes"));
  window = new Fl_Double_Window(REVIEW_W, REVIEW_H, title);
  window->user_data(this);
  window->callback(cb_window);
  window->xclass("ConfigReview");

  heading = new Fl_Box(MARGIN, MARGIN, REVIEW_W - 2 * MARGIN, HEADING_H);
  heading->align(FL_ALIGN_TOP_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_WRAP);

  int row_y = REVIEW_H - MARGIN - BUTTON_H;
  int display_y = MARGIN + HEADING_H + GAP;
  display = new Fl_Text_Display(MARGIN, display_y, REVIEW_W - 2 * MARGIN, row_y - GAP - display_y);
  display->textfont(FL_COURIER);
  display->textsize(DIFF_SIZE);
  buffer = new Fl_Text_Buffer();
  styles = new Fl_Text_Buffer();
  style_table[STYLE_CONTEXT] = {FL_FOREGROUND_COLOR, FL_COURIER, DIFF_SIZE, 0};
  style_table[STYLE_REMOVED] = {fl_rgb_color(170, 0, 0), FL_COURIER, DIFF_SIZE, 0};
  style_table[STYLE_ADDED] = {fl_rgb_color(0, 120, 0), FL_COURIER, DIFF_SIZE, 0};
  style_table[STYLE_HUNK] = {fl_rgb_color(0, 0, 160), FL_COURIER, DIFF_SIZE, 0};
  display->buffer(buffer);
  display->highlight_data(styles, style_table, STYLES, 'A' + STYLE_CONTEXT, nullptr, nullptr);

  // The buttons stand at the right of their row; the empty box at its
  // left takes what the row grows by.
  buttons = new Fl_Group(MARGIN, row_y, REVIEW_W - 2 * MARGIN, BUTTON_H);
  Fl_Box *spring = new Fl_Box(MARGIN, row_y, 10, BUTTON_H);
  backButton = new Fl_Button(0, row_y, BUTTON_MIN_W, BUTTON_H, guiString("Back"));
  backButton->callback(cb_backButton);
  uploadButton = new Fl_Return_Button(0, row_y, BUTTON_MIN_W, BUTTON_H, guiString("Upload"));
  uploadButton->callback(cb_uploadButton);
  Fl_Widget *row[] = {backButton, uploadButton};
  int left = guiButtonRow(row, 2, REVIEW_W - MARGIN, row_y, BUTTON_MIN_W, GAP);
  spring->size(left - GAP - MARGIN, BUTTON_H);
  buttons->resizable(spring);
  buttons->end();

  window->end();
  window->resizable(display);
  window->size_range(REVIEW_W, MIN_H);
  window->set_modal();
}

void ConfigReview::fit_heading()
{
  int w = heading->w() - 4, h = 0;
  fl_font(heading->labelfont(), heading->labelsize());
  fl_measure(heading->label() ? heading->label() : "", w, h);
  int grow = std::max(h + 4, HEADING_H) - heading->h();
  if (!grow)
    return;
  heading->size(heading->w(), heading->h() + grow);
  display->resize(display->x(), display->y() + grow, display->w(), display->h() - grow);
}

ConfigReview::ConfigReview()
{
  answer = 0;
  build_window();
}

// The display lets go of its buffers as it goes, so it goes first.
ConfigReview::~ConfigReview()
{
  delete window;
  delete buffer;
  delete styles;
  free(title);
}
