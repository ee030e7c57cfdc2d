// Layout of the details window: the header, the rows of text, reasons and
// supplies in a scrolled pane, the status line and the buttons, placed
// again whenever the window's size or its rows change; and the supply bar.
#include "PrinterDetails.h"

#include <FL/Fl_Pixmap.H>
#include <FL/fl_draw.H>

#include <algorithm>

#include "gui-dialog.h"
#include "images/classes.xpm"
#include "images/printers.xpm"

// Distances of the layout, in pixels.
static const int MARGIN = 10;         // around the window's contents
static const int ICON = 32;           // the picture in the header
static const int HEADER_H = MARGIN + ICON + 8;
static const int ROW_H = 25;          // one row of text
static const int GAP = 5;             // between a caption and its value, and between columns
static const int BUTTON_H = 25;
static const int BUTTON_W = 90;       // the least width of a button
static const int STATUS_MAX_H = 60;   // the status line grows to three lines at most
static const int MARK = 18;           // a reason's severity mark
static const int BAR_H = 14;          // a supply bar's height
static const int BAR_MIN_W = 80, BAR_W = 180;
static const int NAME_MIN_W = 60;     // a supply's name column at the least
static const int LABEL_ROOM = 6;      // what FLTK takes around a label inside its box
// The window's bounds when it fits itself to its rows.
static const int MIN_W = 440, MAX_W = 860, MIN_H = 260, MAX_H = 680;

// The window: its rows are placed again at every change of size.
class DetailsWindow : public Fl_Double_Window {
 public:
  DetailsWindow(PrinterDetails *owner, int w, int h) : Fl_Double_Window(w, h), owner_(owner) {}
  void resize(int X, int Y, int W, int H) override
  {
    int changed = W != w() || H != h();
    Fl_Double_Window::resize(X, Y, W, H);
    if (changed)
      owner_->layout();
  }

 private:
  PrinterDetails *owner_;
};

// A caption of the first column: bold, its text at the right.
static Fl_Box *caption_box(const char *text)
{
  Fl_Box *b = new Fl_Box(0, 0, 10, ROW_H, text);
  b->labelfont(FL_HELVETICA_BOLD);
  b->align(FL_ALIGN_RIGHT | FL_ALIGN_INSIDE);
  return b;
}

// A text of the second column, wrapped at its width.
static Fl_Box *text_box()
{
  Fl_Box *b = new Fl_Box(0, 0, 10, ROW_H);
  b->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_WRAP);
  return b;
}

// The window and its fixed widgets; the rows come with the first fill().
void PrinterDetails::build_window()
{
  window = new DetailsWindow(this, MIN_W, MIN_H);
  window->xclass("PrinterDetails");
  window->user_data(this);
  window->callback(cb_window);

  icon = new Fl_Box(MARGIN, MARGIN, ICON, ICON);
  show_icon(0);
  nameBox = new Fl_Box(MARGIN + ICON + 8, MARGIN, 10, ICON);
  nameBox->labelfont(FL_HELVETICA_BOLD);
  nameBox->labelsize(18);
  nameBox->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_CLIP);

  body = new Fl_Scroll(0, HEADER_H, MIN_W, 100);
  body->type(Fl_Scroll::VERTICAL);
  body->box(FL_NO_BOX);
  reasonsCaption = caption_box(guiString("State Reasons: "));
  noReasons = text_box();
  noReasons->label(guiString("None"));
  suppliesCaption = caption_box(guiString("Supplies: "));
  noSupplies = text_box();
  noSupplies->label(guiString("Not reported"));
  body->end();

  statusBar = new Fl_Box(MARGIN, 0, 10, ROW_H);
  statusBar->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_WRAP);

  helpButton = new Fl_Button(0, 0, BUTTON_W, BUTTON_H, guiString("Help"));
  helpButton->callback(cb_helpButton);
  refreshButton = new Fl_Button(0, 0, BUTTON_W, BUTTON_H, guiString("Refresh"));
  refreshButton->tooltip(guiString("Ask the server again"));
  refreshButton->callback(cb_refreshButton);
  closeButton = new Fl_Return_Button(0, 0, BUTTON_W, BUTTON_H, guiString("Close"));
  closeButton->callback(cb_closeButton);
  window->end();
  // (FLTK fixes the size of a window without a resizable widget at each
  // resize; layout() places every widget itself afterwards.)
  window->resizable(body);
  window->size_range(MIN_W, MIN_H);
  layout();
}

// The header's picture for a printer or a class.
void PrinterDetails::show_icon(int is_class)
{
  static Fl_Pixmap *printer_picture = new Fl_Pixmap(printers_xpm);
  static Fl_Pixmap *class_picture = new Fl_Pixmap(classes_xpm);
  icon->image(is_class ? class_picture : printer_picture);
}

// Row i of each kind, made (in the pane) when it does not exist yet.
PrinterDetails::TextRow &PrinterDetails::text_row(size_t i)
{
  while (textRows.size() <= i) {
    body->begin();
    TextRow row;
    row.caption = caption_box(nullptr);
    row.value = new Fl_Output(0, 0, 10, ROW_H);
    row.value->box(FL_FLAT_BOX);
    row.value->color(FL_BACKGROUND_COLOR);
    row.value->clear_visible_focus();
    body->end();
    textRows.push_back(row);
  }
  return textRows[i];
}

// A reason's row: its mark and its sentence.
PrinterDetails::ReasonRow &PrinterDetails::reason_row(size_t i)
{
  while (reasonRows.size() <= i) {
    body->begin();
    ReasonRow row;
    row.mark = new Fl_Box(0, 0, MARK, MARK);
    row.mark->box(FL_FLAT_BOX);
    row.mark->labelfont(FL_HELVETICA_BOLD);
    row.mark->labelsize(12);
    row.mark->labelcolor(FL_WHITE);
    row.text = text_box();
    body->end();
    reasonRows.push_back(row);
  }
  return reasonRows[i];
}

// A supply's row: its name, bar and level.
PrinterDetails::SupplyRow &PrinterDetails::supply_row(size_t i)
{
  while (supplyRows.size() <= i) {
    body->begin();
    SupplyRow row;
    row.name = text_box();
    row.bar = new SupplyBar(0, 0, BAR_W, BAR_H);
    row.level = new Fl_Box(0, 0, 10, ROW_H);
    row.level->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
    body->end();
    supplyRows.push_back(row);
  }
  return supplyRows[i];
}

// The widest caption the rows may show, in the captions' font.
int PrinterDetails::caption_width()
{
  int widest = std::max(guiLabelWidth(reasonsCaption, reasonsCaption->label()),
                        guiLabelWidth(suppliesCaption, suppliesCaption->label()));
  for (const TextRow &row : textRows)
    if (row.caption->visible())
      widest = std::max(widest, guiLabelWidth(row.caption, row.caption->label()));
  return widest + LABEL_ROOM;
}

// The height a wrapped text box needs at width w for its label.
static int wrapped_height(Fl_Box *b, int w)
{
  fl_font(b->labelfont(), b->labelsize());
  int tw = std::max(1, w - LABEL_ROOM), th = 0;
  fl_measure(b->label() ? b->label() : "", tw, th, 0);
  return std::max(ROW_H, th + 6);
}

// The shown supply rows' widest name and level texts.
static void supply_widths(const std::vector<PrinterDetails::SupplyRow> &rows, int *name_w, int *level_w)
{
  *name_w = *level_w = 0;
  for (const PrinterDetails::SupplyRow &row : rows) {
    if (!row.name->visible())
      continue;
    *name_w = std::max(*name_w, guiLabelWidth(row.name, row.name->label()) + LABEL_ROOM);
    *level_w = std::max(*level_w, guiLabelWidth(row.level, row.level->label()) + LABEL_ROOM);
  }
}

// Place the shown rows inside the pane for a pane of width (scroll bar
// excluded), the first at y; returns the y below the last.
int PrinterDetails::place_rows(int width, int y)
{
  int cap_w = caption_width();
  int vx = MARGIN + cap_w + GAP;
  int vw = std::max(ROW_H, width - vx - MARGIN);
  for (const TextRow &row : textRows) {
    if (!row.caption->visible())
      continue;
    row.caption->resize(MARGIN, y, cap_w, ROW_H);
    row.value->resize(vx, y, vw, ROW_H);
    y += ROW_H;
  }

  // The reasons: a mark of the severity, the sentence wrapped beside it.
  reasonsCaption->resize(MARGIN, y, cap_w, ROW_H);
  if (noReasons->visible()) {
    noReasons->resize(vx, y, vw, ROW_H);
    y += ROW_H;
  }
  int tx = vx + MARK + GAP, tw = std::max(ROW_H, vw - MARK - GAP);
  for (const ReasonRow &row : reasonRows) {
    if (!row.text->visible())
      continue;
    int h = wrapped_height(row.text, tw);
    row.mark->resize(vx, y + (ROW_H - MARK) / 2, MARK, MARK);
    row.text->resize(tx, y, tw, h);
    y += h;
  }

  // The supplies: name, bar and level side by side; a long name wraps.
  if (suppliesCaption->visible()) {
    suppliesCaption->resize(MARGIN, y, cap_w, ROW_H);
    if (noSupplies->visible()) {
      noSupplies->resize(vx, y, vw, ROW_H);
      y += ROW_H;
    }
    int name_w, level_w;
    supply_widths(supplyRows, &name_w, &level_w);
    // A long name wraps rather than push the bar and the level out.
    name_w = std::max(NAME_MIN_W, std::min(name_w, vw - level_w - 2 * GAP - BAR_MIN_W));
    int bar_w = std::max(BAR_MIN_W, std::min(BAR_W, vw - name_w - level_w - 2 * GAP));
    for (const SupplyRow &row : supplyRows) {
      if (!row.name->visible())
        continue;
      int h = wrapped_height(row.name, name_w);
      row.name->resize(vx, y, name_w, h);
      row.bar->resize(vx + name_w + GAP, y + (ROW_H - BAR_H) / 2, bar_w, BAR_H);
      row.level->resize(vx + name_w + GAP + bar_w + GAP, y, level_w, ROW_H);
      y += h;
    }
  }
  return y;
}

// The height the rows need in a pane of the window's width w.
int PrinterDetails::content_height(int w)
{
  return place_rows(w - Fl::scrollbar_size(), 0);
}

// The header at the top, the buttons at the bottom right, the status line
// above them and the pane with the rows between.
void PrinterDetails::layout()
{
  int W = window->w(), H = window->h();
  icon->resize(MARGIN, MARGIN, ICON, ICON);
  nameBox->resize(MARGIN + ICON + 8, MARGIN, W - 2 * MARGIN - ICON - 8, ICON);

  Fl_Widget *row[] = {helpButton, refreshButton, closeButton};
  int by = H - MARGIN - BUTTON_H;
  guiButtonRow(row, 3, W - MARGIN, by, BUTTON_W, GAP);

  statusBar->label(status_.c_str());
  statusBar->copy_tooltip(status_.empty() ? nullptr : status_.c_str());
  statusBar->resize(MARGIN, 0, W - 2 * MARGIN, ROW_H);
  int sh = std::min(STATUS_MAX_H, std::max(ROW_H, guiStatusHeight(statusBar, status_.c_str())));
  statusBar->resize(MARGIN, by - GAP - sh, W - 2 * MARGIN, sh);

  int bh = std::max(ROW_H, statusBar->y() - GAP - HEADER_H);
  body->resize(0, HEADER_H, W, bh);
  // The rows keep the pane's scroll position (the pane reckons it from
  // its top to its first row's).
  place_rows(W - Fl::scrollbar_size(), body->y() - body->yposition());
  body->init_sizes();
  window->init_sizes();
  window->redraw();
}

// The width the shown rows need to be read whole, and the height they
// then need, within the window's bounds; the window takes that size.
void PrinterDetails::fit_window()
{
  int cap_w = caption_width();
  int need = MARGIN + cap_w + GAP + MARGIN + Fl::scrollbar_size();
  int value_w = 0;
  for (const TextRow &row : textRows) {
    if (!row.value->visible())
      continue;
    fl_font(row.value->textfont(), row.value->textsize());
    value_w = std::max(value_w, (int)fl_width(row.value->value()) + 2 * LABEL_ROOM);
  }
  int name_w, level_w;
  supply_widths(supplyRows, &name_w, &level_w);
  if (name_w)
    value_w = std::max(value_w, name_w + GAP + BAR_W + GAP + level_w);
  int W = need + value_w;
  W = std::max(W, 2 * MARGIN + ICON + 8 + guiLabelWidth(nameBox, nameBox->label()) + LABEL_ROOM);
  int buttons = 0;
  for (Fl_Widget *b : {(Fl_Widget *)helpButton, (Fl_Widget *)refreshButton, (Fl_Widget *)closeButton})
    buttons += guiButtonWidth(b, BUTTON_W) + GAP;
  // The least width keeps the buttons apart and a supply's bar and level
  // beside its (wrapped) name.
  min_width_ = std::max(MIN_W, buttons + 2 * MARGIN);
  if (name_w)
    min_width_ = std::max(min_width_, need + NAME_MIN_W + GAP + BAR_MIN_W + GAP + level_w);
  min_width_ = std::min(MAX_W, min_width_);
  window->size_range(min_width_, MIN_H);
  W = std::max(min_width_, std::min(MAX_W, std::max(W, buttons + 2 * MARGIN)));
  int H = HEADER_H + content_height(W) + GAP + ROW_H + GAP + BUTTON_H + MARGIN;
  H = std::max(MIN_H, std::min(MAX_H, H));
  if (W != window->w() || H != window->h())
    window->size(W, H);
  else
    layout();
}

// ------------------------------------------------------------ supply bar

// Draw look from now on.
void SupplyBar::look(const supply_look_t &look)
{
  look_ = look;
  redraw();
}

// The neutral colour of a supply that names none.
static const unsigned NEUTRAL = 0x808080;
// The distance of hatch lines.
static const int HATCH = 6;

// Draw in the colour 0xRRGGBB.
static void set_rgb(unsigned rgb)
{
  fl_color((uchar)(rgb >> 16), (uchar)(rgb >> 8), (uchar)rgb);
}

// Fill x,y w*h with the supply's colours as stripes, one above the other.
void SupplyBar::fill_stripes(int x, int y, int w, int h)
{
  size_t n = look_.colors.empty() ? 1 : look_.colors.size();
  for (size_t i = 0; i < n; i++) {
    int top = y + (int)(h * i / n), bottom = y + (int)(h * (i + 1) / n);
    set_rgb(look_.colors.empty() ? NEUTRAL : look_.colors[i]);
    fl_rectf(x, top, w, bottom - top);
  }
}

// Diagonal lines over x,y w*h in the supply's colours by turns (both
// diagonals when both is set).
void SupplyBar::hatch(int x, int y, int w, int h, int both)
{
  fl_push_clip(x, y, w, h);
  fl_line_style(FL_SOLID, 2);
  size_t n = look_.colors.empty() ? 1 : look_.colors.size();
  size_t i = 0;
  for (int d = -h; d < w; d += HATCH, i++) {
    set_rgb(look_.colors.empty() ? NEUTRAL : look_.colors[i % n]);
    fl_line(x + d, y + h, x + d + h, y);
    if (both)
      fl_line(x + d, y, x + d + h, y + h);
  }
  fl_line_style(0);
  fl_pop_clip();
}

// The trough, the fill or hatching, the level's mark and the frame (red
// for a supply that is low, empty or full).
void SupplyBar::draw()
{
  int X = x(), Y = y(), W = w(), H = h();
  // A white trough in a dark frame, so that light colours (yellow) show.
  fl_color(FL_WHITE);
  fl_rectf(X, Y, W, H);
  int ix = X + 1, iy = Y + 1, iw = W - 2, ih = H - 2;
  switch (look_.kind) {
  case GUI_SUPPLY_PERCENT:
    fill_stripes(ix, iy, iw * look_.percent / 100, ih);
    break;
  case GUI_SUPPLY_UNRESTRICTED:
    hatch(ix, iy, iw, ih, 1);
    break;
  case GUI_SUPPLY_SOME:
    hatch(ix, iy, iw, ih, 0);
    break;
  default:
    break;   // unknown: nothing is filled
  }
  if (look_.kind == GUI_SUPPLY_PERCENT && look_.tick > 0 && look_.tick < 100) {
    int tx = ix + iw * look_.tick / 100;
    // Dark over the trough, light over the fill, so that it shows on both.
    fl_color(look_.tick < look_.percent ? FL_WHITE : FL_BLACK);
    fl_line(tx, Y, tx, Y + H - 1);
  }
  int alarm = look_.mark != GUI_SUPPLY_OK;
  fl_color(alarm ? FL_RED : (look_.kind == GUI_SUPPLY_UNKNOWN ? FL_DARK3 : FL_DARK2));
  fl_rect(X, Y, W, H);
  if (alarm)
    fl_rect(X + 1, Y + 1, W - 2, H - 2);
}
