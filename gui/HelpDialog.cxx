// The help window's layout and behaviour.
#include "HelpDialog.h"

#include <FL/Fl.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Pack.H>
#include <FL/fl_ask.H>
#include <FL/Fl_Pixmap.H>

#include "gui-dialog.h"
#include "gui.h"
#include "images/back.xpm"
#include "images/back_inactive.xpm"
#include "images/forward.xpm"
#include "images/forward_inactive.xpm"

// The help window of a callback's widget (a menu item's is the bar's).
static HelpDialog *dialog_of(Fl_Widget *w)
{
  return guiOwner<HelpDialog>(w);
}

// A history button: picture above its label, 60 wide or as wide as the
// label of the language shown needs.
static Fl_Button *history_button(int x, const char *label, Fl_Image *image, Fl_Image *inactive,
                                 Fl_Callback *cb)
{
  Fl_Button *b = new Fl_Button(x, 25, 60, 55, label);
  b->box(FL_NO_BOX);
  b->image(image);
  b->deimage(inactive);
  b->align(FL_ALIGN_TOP | FL_ALIGN_INSIDE);
  b->callback(cb);
  b->deactivate();
  b->size(guiButtonWidth(b, 60), 55);
  return b;
}

HelpDialog::HelpDialog()
{
  static Fl_Pixmap back(back_xpm), back_grey(back_inactive_xpm), fwd(forward_xpm),
      fwd_grey(forward_inactive_xpm);
  static Fl_Menu_Item menu[] = {
    {guiString("&File"), 0, nullptr, nullptr, FL_SUBMENU, FL_NORMAL_LABEL, 0, 14, 0},
    {guiString("&Close"), FL_CTRL + 'w', cb_close, nullptr, 0, FL_NORMAL_LABEL, 0, 14, 0},
    {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0},
    {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0}};

  index_ = -1;
  max_ = 0;
  find_pos_ = 0;
  memset(line_, 0, sizeof(line_));
  memset(file_, 0, sizeof(file_));

  window_ = new Fl_Double_Window(535, 430, guiString("Help Dialog"));
  window_->user_data(this);
  Fl_Menu_Bar *bar = new Fl_Menu_Bar(0, 0, 535, 25);
  bar->menu(menu);

  Fl_Group *buttons = new Fl_Group(0, 25, 535, 55);
  Fl_Pack *pack = new Fl_Pack(0, 25, 535, 55);
  pack->type(Fl_Pack::HORIZONTAL);
  back_ = history_button(0, guiString("Back"), &back, &back_grey, cb_back);
  forward_ = history_button(60, guiString("Forward"), &fwd, &fwd_grey, cb_forward);
  int x = back_->w() + forward_->w();
  forward_->position(back_->w(), 25);
  smaller_ = new Fl_Button(x, 25, 55, 55, "F");
  smaller_->box(FL_NO_BOX);
  smaller_->labelfont(FL_BOLD);
  smaller_->tooltip(guiString("Smaller text"));
  smaller_->callback(cb_smaller);
  larger_ = new Fl_Button(x + 55, 25, 55, 55, "F");
  larger_->box(FL_NO_BOX);
  larger_->labelfont(FL_BOLD);
  larger_->labelsize(40);
  larger_->tooltip(guiString("Larger text"));
  larger_->callback(cb_larger);
  pack->end();
  buttons->resizable(nullptr);
  buttons->end();

  Fl_Group *findbar = new Fl_Group(0, 80, 535, 45);
  findbar->box(FL_THIN_UP_BOX);
  const char *find_label = guiString("Find: ");
  find_ = new Fl_Input(75, 90, 450, 25, find_label);
  find_->labelfont(FL_BOLD);
  // The field starts after its label, 75 at least.
  int fx = 10 + guiLabelWidth(find_, find_label) + 3;
  if (fx > 75)
    find_->resize(fx, 90, 525 - fx, 25);
  find_->when(FL_WHEN_ENTER_KEY_ALWAYS);
  find_->callback(cb_find);
  findbar->resizable(find_);
  findbar->end();

  view_ = new Fl_Help_View(0, 125, 535, 305);
  view_->box(FL_DOWN_BOX);
  view_->callback(cb_view);
  window_->resizable(view_);
  window_->end();
}

HelpDialog::~HelpDialog()
{
  delete window_;
}

void HelpDialog::load(const char *path)
{
  view_->set_changed();
  view_->load(path);
  if (view_->title() && view_->title()[0])
    window_->label(view_->title());
}

// Show the window.  Opened from a modal dialog it is modal too, above
// that dialog, so that it can be read, searched and closed while the
// dialog stays open (FLTK gives a modal window every event); opened from
// elsewhere it is an ordinary window.  Closing it gives the events back
// to the dialog.
void HelpDialog::show()
{
  // (Help that is itself the modal window stays so.)
  int want_modal = Fl::modal() != nullptr;
  if (window_->shown() && (want_modal != (window_->modal() != 0)))
    window_->hide();   // the kind of a window is fixed while it is shown
  window_->clear_modal_states();
  if (want_modal)
    window_->set_modal();
  window_->xclass("HelpDialog");
  window_->show();
}

void HelpDialog::hide() { window_->hide(); }
int HelpDialog::visible() { return window_->visible(); }
int HelpDialog::x() { return window_->x(); }
int HelpDialog::y() { return window_->y(); }
int HelpDialog::w() { return window_->w(); }
int HelpDialog::h() { return window_->h(); }
void HelpDialog::position(int x, int y) { window_->position(x, y); }
void HelpDialog::resize(int x, int y, int w, int h) { window_->resize(x, y, w, h); }
uchar HelpDialog::textsize() { return (uchar)view_->textsize(); }
void HelpDialog::topline(const char *anchor) { view_->topline(anchor); }
void HelpDialog::topline(int line) { view_->topline(line); }

void HelpDialog::textsize(uchar size)
{
  keep_place(size);
  if (size > 8)
    smaller_->activate();
  else
    smaller_->deactivate();
  if (size < 18)
    larger_->activate();
  else
    larger_->deactivate();
}

// Set the view's text size so that the reader stays where the page was:
// the line at the top moves with the text, so the top line is scaled by
// the page's change of height.
void HelpDialog::keep_place(int size)
{
  int top = view_->topline(), height = view_->size();
  view_->textsize(size);
  if (top > 0 && height > 0)
    view_->topline((int)((double)top * view_->size() / height + 0.5));
}

// The view loaded a page or scrolled.
void HelpDialog::page_changed()
{
  if (view_->changed()) {
    view_->clear_changed();
    index_++;
    if (index_ >= 100) {
      memmove(line_, line_ + 10, sizeof(line_[0]) * 90);
      memmove(file_, file_ + 10, sizeof(file_[0]) * 90);
      index_ = 90;
    }
    max_ = index_;
    vornStrlcpy(file_[index_], view_->filename() ? view_->filename() : "", sizeof(file_[0]));
    line_[index_] = view_->topline();
    if (index_ > 0)
      back_->activate();
    else
      back_->deactivate();
    forward_->deactivate();
    if (view_->title() && view_->title()[0])
      window_->label(view_->title());
  } else if (index_ >= 0 && view_->filename()) {
    vornStrlcpy(file_[index_], view_->filename(), sizeof(file_[0]));
    line_[index_] = view_->topline();
  }
}

// Show the history entry at index_.
void HelpDialog::go_to_entry()
{
  const char *current = view_->filename();
  if (!current || strcmp(current, file_[index_]))
    view_->load(file_[index_]);
  view_->topline(line_[index_]);
}

void HelpDialog::go_back()
{
  if (index_ > 0)
    index_--;
  if (index_ == 0)
    back_->deactivate();
  forward_->activate();
  if (index_ >= 0)
    go_to_entry();
}

void HelpDialog::go_forward()
{
  if (index_ < max_)
    index_++;
  if (index_ == max_)
    forward_->deactivate();
  back_->activate();
  if (index_ >= 0)
    go_to_entry();
}

void HelpDialog::make_smaller()
{
  if (view_->textsize() > 8)
    keep_place(view_->textsize() - 2);
  if (view_->textsize() <= 8)
    smaller_->deactivate();
  larger_->activate();
}

void HelpDialog::make_larger()
{
  if (view_->textsize() <= 17)
    keep_place(view_->textsize() + 2);
  if (view_->textsize() > 17)
    larger_->deactivate();
  smaller_->activate();
}

void HelpDialog::find_text()
{
  find_pos_ = view_->find(find_->value(), find_pos_);
  if (find_pos_ < 0)
    fl_beep();
}

void HelpDialog::cb_close(Fl_Widget *w, void *) { dialog_of(w)->hide(); }
void HelpDialog::cb_back(Fl_Widget *w, void *) { dialog_of(w)->go_back(); }
void HelpDialog::cb_forward(Fl_Widget *w, void *) { dialog_of(w)->go_forward(); }
void HelpDialog::cb_smaller(Fl_Widget *w, void *) { dialog_of(w)->make_smaller(); }
void HelpDialog::cb_larger(Fl_Widget *w, void *) { dialog_of(w)->make_larger(); }
void HelpDialog::cb_find(Fl_Widget *w, void *) { dialog_of(w)->find_text(); }
void HelpDialog::cb_view(Fl_Widget *w, void *) { dialog_of(w)->page_changed(); }
