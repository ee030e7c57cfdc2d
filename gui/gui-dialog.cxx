// The dialogs' shared toolkit: owners of callbacks, the dialog loop, menu
// texts, widget builders and value helpers.
#include "gui-dialog.h"

#include "gui.h"
#include "gui-wait.h"

#include <FL/Fl_Light_Button.H>
#include <FL/Fl_Return_Button.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
#include <limits.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <memory>
#include <string>
#include <typeinfo>

void *guiOwnerData(Fl_Widget *w)
{
  if (!w)
    return nullptr;
  Fl_Window *top = w->as_window() && !w->window() ? w->as_window() : w->top_window();
  return top ? top->user_data() : nullptr;
}

Fl_Window *guiActiveWindow(Fl_Window *except)
{
  for (Fl_Window *w = Fl::first_window(); w; w = Fl::next_window(w)) {
    Fl_Window *top = w->top_window() ? w->top_window() : w;
    if (top->menu_window() || top->tooltip_window() || top == except || !top->shown())
      continue;
    return top;
  }
  return nullptr;
}

// Centre window over parent, inside the parent's screen.
static void centre_over(Fl_Window *window, Fl_Window *parent)
{
  int x = parent->x() + (parent->w() - window->w()) / 2;
  int y = parent->y() + (parent->h() - window->h()) / 2;
  int sx, sy, sw, sh;
  Fl::screen_xywh(sx, sy, sw, sh, parent->x() + parent->w() / 2, parent->y() + parent->h() / 2);
  x = x + window->w() > sx + sw ? sx + sw - window->w() : x;
  y = y + window->h() > sy + sh ? sy + sh - window->h() : y;
  window->position(x < sx ? sx : x, y < sy ? sy : y);
}

// A dialog's wait for its answer, a job of the wait engine: done once its
// window is hidden, or deleted (then the tracker lets go of it).
struct DialogJob : WaitJob {
  explicit DialogJob(Fl_Window *window) : WaitJob(GUI_JOB_DIALOG, GUI_WAIT_FOREVER), window(window) {}
  bool done() override { return window.deleted() || !window.widget()->as_window()->shown(); }
  Fl_Widget_Tracker window;
};

void guiRunDialog(Fl_Window *window, Fl_Widget *focus, Fl_Window *parent)
{
  int tied = parent && parent != window && parent->shown();
  if (tied) {
    // FLTK names a window of its own choosing as the one a modal window
    // belongs to; the parent is named once the window exists.
    window->hide();
    window->clear_modal_states();
    window->set_modal();
    centre_over(window, parent);
  }
  window->show();
  if (tied && fl_xid(window) && fl_xid(parent))
    XSetTransientForHint(fl_display, fl_xid(window), fl_xid(parent));
  if (focus)
    Fl::focus(focus);
  std::shared_ptr<DialogJob> job = std::make_shared<DialogJob>(window);
  gui_key_t key = guiAddJob(job);
  guiWaitJob(key);
  guiRemoveJob(key);
  if (tied && !job->window.deleted())
    window->clear_modal_states();
}

// ------------------------------------------------------------ windows

DialogWindow::DialogWindow(int w, int h, const char *title) : Fl_Double_Window(w, h, title) {}

// The first return button of g (and its groups) that is shown, or null.
static Fl_Return_Button *shown_return_button(const Fl_Group *g)
{
  for (int i = 0; i < g->children(); i++) {
    Fl_Widget *w = g->child(i);
    if (!w->visible())
      continue;
    if (Fl_Return_Button *b = dynamic_cast<Fl_Return_Button *>(w))
      return b;
    if (w->as_group() && !w->as_window())
      if (Fl_Return_Button *b = shown_return_button(w->as_group()))
        return b;
  }
  return nullptr;
}

Fl_Widget *DialogWindow::default_button() const
{
  return shown_return_button(this);
}

int DialogWindow::handle(int event)
{
  // A key the focused widget and its groups left reaches the window as
  // FL_KEYBOARD before FLTK offers it as a shortcut to the groups under
  // the pointer (the first of which would move the focus on); without a
  // focus it comes as a shortcut only.
  int key = Fl::event_key();
  if ((event == FL_KEYBOARD || event == FL_SHORTCUT) && (key == FL_Enter || key == FL_KP_Enter) &&
      !Fl::event_state(FL_SHIFT | FL_CTRL | FL_ALT | FL_META)) {
    Fl_Return_Button *b = shown_return_button(this);
    if (b) {
      if (b->active_r())
        b->handle(FL_SHORTCUT);
      return 1;
    }
  }
  return Fl_Double_Window::handle(event);
}

void DialogWindow::stretch(Fl_Widget *w, double left, double right, double top, double bottom)
{
  rule_t rule = {w, w->x(), w->y(), w->w(), w->h(), this->w(), this->h(),
                 left, right, top, bottom};
  Fl_Group *g = w->as_group();
  if (g && !w->as_window())
    g->resizable(nullptr);
  for (rule_t &r : rules_)
    if (r.widget == w) {
      r = rule;
      return;
    }
  rules_.push_back(rule);
  resizable(nullptr);
  size_range(this->w(), this->h());
}

void DialogWindow::resize(int x, int y, int w, int h)
{
  Fl_Double_Window::resize(x, y, w, h);
  for (const rule_t &r : rules_) {
    int dw = w - r.base_w, dh = h - r.base_h;
    int left = r.x + (int)lround(r.left * dw), right = r.x + r.w + (int)lround(r.right * dw);
    int top = r.y + (int)lround(r.top * dh), bottom = r.y + r.h + (int)lround(r.bottom * dh);
    r.widget->resize(left, top, right - left, bottom - top);
  }
}

int guiFocusFirst(Fl_Group *g)
{
  for (int i = 0; i < g->children(); i++) {
    Fl_Widget *w = g->child(i);
    if (!w->visible() || !w->active())
      continue;
    // A plain group hands it on; any other widget takes it or not.
    Fl_Group *inner = w->as_group();
    if (inner && typeid(*inner) == typeid(Fl_Group) ? guiFocusFirst(inner) : w->take_focus())
      return 1;
  }
  return 0;
}

// ------------------------------------------------------------ the offer box

// The widgets of the offer box and its answer.
static Fl_Window *offer_window;
static Fl_Box *offer_icon, *offer_text;
static Fl_Button *offer_button;
static Fl_Return_Button *offer_close;
static int offer_answer;
// Its measures: the widest a line of its text may be, the mark's size.
static const int OFFER_TEXT_MAX = 460;
static const int OFFER_TEXT_MIN = 260;
static const int OFFER_ICON = 50;
static const int OFFER_MARGIN = 10;
static const int OFFER_BUTTON_H = 25;

static void offer_chosen(Fl_Widget *, void *)
{
  offer_answer = 1;
  offer_window->hide();
}

static void offer_closed(Fl_Widget *, void *)
{
  offer_answer = 0;
  offer_window->hide();
}

// Build the box once, with the look of FLTK's alerts.
static void build_offer_box(void)
{
  offer_window = new Fl_Window(400, 150, "");
  offer_window->callback(offer_closed);
  offer_icon = new Fl_Box(OFFER_MARGIN, OFFER_MARGIN, OFFER_ICON, OFFER_ICON, "!");
  offer_icon->box(FL_THIN_UP_BOX);
  offer_icon->labelfont(FL_TIMES_BOLD);
  offer_icon->labelsize(34);
  offer_icon->color(FL_WHITE);
  offer_icon->labelcolor(FL_BLUE);
  offer_text = new Fl_Box(2 * OFFER_MARGIN + OFFER_ICON, OFFER_MARGIN, 300, 20);
  offer_text->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_WRAP);
  offer_button = new Fl_Button(100, 110, 200, OFFER_BUTTON_H);
  offer_button->callback(offer_chosen);
  offer_close = new Fl_Return_Button(300, 110, 90, OFFER_BUTTON_H);
  offer_close->callback(offer_closed);
  offer_window->end();
}

// Size the box for its text (wrapped at OFFER_TEXT_MAX) and buttons.
static void layout_offer_box(void)
{
  fl_font(offer_text->labelfont(), offer_text->labelsize());
  int tw = OFFER_TEXT_MAX, th = 0;
  fl_measure(offer_text->label(), tw, th, 1);
  tw += 6;   // a wrapped label keeps 3 pixels each side
  if (tw < OFFER_TEXT_MIN)
    tw = OFFER_TEXT_MIN;
  int text_x = 2 * OFFER_MARGIN + OFFER_ICON;
  int buttons = guiButtonWidth(offer_button, 60) + OFFER_MARGIN + guiButtonWidth(offer_close, 90);
  int W = text_x + tw + OFFER_MARGIN;
  if (W < buttons + 2 * OFFER_MARGIN)
    W = buttons + 2 * OFFER_MARGIN;
  int text_h = th + 6 > OFFER_ICON ? th + 6 : OFFER_ICON;
  int by = OFFER_MARGIN + text_h + OFFER_MARGIN;
  offer_window->size(W, by + OFFER_BUTTON_H + OFFER_MARGIN);
  offer_text->resize(text_x, OFFER_MARGIN, W - text_x - OFFER_MARGIN, text_h);
  Fl_Widget *row[] = {offer_button, offer_close};
  guiButtonRow(row, 2, W - OFFER_MARGIN, by, 60, OFFER_MARGIN);
  offer_window->init_sizes();
}

int guiOfferBox(const char *text, const char *offer)
{
  if (!offer_window)
    build_offer_box();
  static std::string shown;   // the box keeps a pointer to its label
  static std::string offered;
  // A label reads "@" as the start of a symbol: "@@" shows one.
  shown.clear();
  for (const char *p = text ? text : ""; *p; p++)
    shown += *p == '@' ? std::string("@@") : std::string(1, *p);
  offered = offer ? offer : "";
  offer_text->label(shown.c_str());
  offer_button->label(offered.c_str());
  offer_close->label(guiString("Close"));
  layout_offer_box();
  Fl_Window *parent = guiActiveWindow(offer_window);
  if (!parent)
    offer_window->hotspot(offer_window);
  offer_answer = 0;
  guiRunDialog(offer_window, offer_close, parent);
  return offer_answer;
}

Fl_Window *guiOfferWindow(void)
{
  return offer_window;
}

// Copy text into buf, escaping each character that escape() selects with
// the prefix it gives; never splits an escape at the end.
static char *escape_text(const char *text, char *buf, size_t buflen,
                         const char *(*escape)(const char *text, const char *p))
{
  if (!buflen)
    return buf;
  size_t n = 0;
  for (const char *p = text ? text : ""; *p; p++) {
    const char *prefix = escape(text, p);
    size_t need = strlen(prefix) + 1;
    if (n + need >= buflen)
      break;
    memcpy(buf + n, prefix, need - 1);
    n += need - 1;
    buf[n++] = *p;
  }
  buf[n] = '\0';
  return buf;
}

static const char *menu_escape(const char *text, const char *p)
{
  if (*p == '/' || *p == '\\' || (p == text && *p == '_'))
    return "\\";
  if (*p == '&')
    return "&";
  return "";
}

static const char *label_escape(const char *, const char *p)
{
  return *p == '&' ? "&" : "";
}

char *guiMenuText(const char *text, char *buf, size_t buflen)
{
  return escape_text(text, buf, buflen, menu_escape);
}

char *guiMenuLabel(const char *text, char *buf, size_t buflen)
{
  return escape_text(text, buf, buflen, label_escape);
}

Fl_Group *guiNewPane(int x, int y, int w, int h, const char *label, void *owner)
{
  Fl_Group *pane = new Fl_Group(x, y, w, h, label);
  pane->labelfont(FL_HELVETICA_BOLD);
  pane->user_data(owner);
  pane->hide();
  return pane;
}

Fl_Group *guiNewRadioRow(int x, int y, int w, int h, const char *label)
{
  Fl_Group *g = new Fl_Group(x, y, w, h, label);
  g->labelfont(FL_HELVETICA_BOLD);
  g->align(FL_ALIGN_LEFT);
  return g;
}

int guiLabelWidth(Fl_Widget *w, const char *text)
{
  fl_font(w->labelfont(), w->labelsize());
  return (int)ceil(fl_width(text ? text : ""));
}

int guiWidestLabel(Fl_Widget *w, const char *const *texts, int n)
{
  int widest = 0;
  for (int i = 0; i < n; i++) {
    int tw = guiLabelWidth(w, texts[i]);
    if (tw > widest)
      widest = tw;
  }
  return widest;
}

// The text of a label as a button shows it: "&" underlines the next
// letter and "&&" is one "&".
static std::string shown_label(const char *label)
{
  std::string s;
  for (const char *p = label ? label : ""; *p; p++) {
    if (*p == '&' && p[1] != '&')
      continue;
    if (*p == '&')
      p++;
    s += *p;
  }
  return s;
}

int guiButtonWidth(Fl_Widget *button, int min_w)
{
  int w = guiLabelWidth(button, shown_label(button->label()).c_str());
  if (dynamic_cast<Fl_Light_Button *>(button))
    w += button->labelsize() + 8 + 8;          // its box, the gaps and a margin
  else if (dynamic_cast<Fl_Return_Button *>(button))
    w += 16 + (button->h() < 25 ? button->h() : 25) + 8;   // and the arrow
  else
    w += 16;
  return w > min_w ? w : min_w;
}

int guiButtonRow(Fl_Widget *const *buttons, int n, int right, int y, int min_w, int gap)
{
  int x = right;
  for (int i = n - 1; i >= 0; i--) {
    int w = guiButtonWidth(buttons[i], min_w);
    x -= w;
    buttons[i]->resize(x, y, w, buttons[i]->h());
    if (i)
      x -= gap;
  }
  return x;
}

int guiChoiceWidth(Fl_Choice *c, int min_w)
{
  int widest = 0;
  for (const Fl_Menu_Item *m = c->menu(); m && m->text; m = m->next()) {
    fl_font(m->labelfont(), m->labelsize() ? m->labelsize() : c->textsize());
    int tw = (int)ceil(fl_width(shown_label(m->text).c_str()));
    if (tw > widest)
      widest = tw;
  }
  // The arrow and the box take 24 pixels, the entry's margins 6 more.
  int w = widest + 24 + 10;
  return w > min_w ? w : min_w;
}

void DialogTabs::draw()
{
  Fl_Widget *shown = value();
  if (shown)
    labelcolor(shown->labelcolor());
  Fl_Tabs::draw();
}

int guiTabsWidth(Fl_Tabs *tabs)
{
  // FLTK gives each tab its label's width, 10 pixels and a border of 2.
  int w = Fl::box_dx(tabs->box());
  for (int i = 0; i < tabs->children(); i++) {
    int tw = 0, th = 0;
    tabs->child(i)->measure_label(tw, th);
    w += tw + 12;
  }
  return w;
}

void guiKeepLayout(Fl_Group *g)
{
  g->resizable(nullptr);
  for (int i = 0; i < g->children(); i++) {
    Fl_Group *inner = g->child(i)->as_group();
    if (inner && !inner->as_window() && typeid(*inner) == typeid(Fl_Group))
      guiKeepLayout(inner);
  }
}

void guiResetSizes(Fl_Group *g)
{
  g->init_sizes();
  for (int i = 0; i < g->children(); i++) {
    Fl_Group *inner = g->child(i)->as_group();
    if (inner && !inner->as_window())
      guiResetSizes(inner);
  }
}

Fl_Round_Button *guiNewRadio(int x, int y, int w, const char *label, Fl_Callback *cb)
{
  Fl_Round_Button *b = new Fl_Round_Button(x, y, w ? w : 10, 25, label);
  b->type(FL_RADIO_BUTTON);
  b->down_box(FL_ROUND_DOWN_BOX);
  b->callback(cb);
  if (!w)  // the round box, its gap and the label
    b->size(guiLabelWidth(b, label) + 30, 25);
  return b;
}

Fl_Choice *guiNewChoice(int x, int y, int w, const char *label, Fl_Menu_Item *menu, int selected,
                        Fl_Callback *cb)
{
  Fl_Choice *c = new Fl_Choice(x, y, w, 25, label);
  c->labelfont(FL_HELVETICA_BOLD);
  c->down_box(FL_BORDER_BOX);
  c->menu(menu);
  c->value(selected);
  c->callback(cb);
  return c;
}

Fl_Counter *guiNewCounter(int x, int y, int w, const char *label, double lo, double hi,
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

int guiChoiceEntries(Fl_Choice *c)
{
  return c->menu() ? c->size() - 1 : 0;
}

void guiChoiceSelect(Fl_Choice *c, int i)
{
  if (i >= 0 && i < guiChoiceEntries(c))
    c->value(i);
}

void guiChoiceClear(Fl_Choice *c)
{
  // clear() alone keeps a static menu table in place.
  c->clear();
  c->menu(nullptr);
}

int guiChoiceFind(Fl_Choice *c, const char *text)
{
  const Fl_Menu_Item *menu = c->menu();
  for (int i = 0; i < guiChoiceEntries(c); i++)
    if (menu[i].label() && !vornStrcasecmp(menu[i].label(), text))
      return i;
  return -1;
}

void guiSetValuator(Fl_Valuator *v, double value)
{
  v->value(v->clamp(value));
}

double guiNumber(const char *text)
{
  double v = strtod(text ? text : "", nullptr);
  return isfinite(v) ? v : 0.0;
}

int guiWholeNumber(const char *text)
{
  long v = strtol(text ? text : "", nullptr, 10);
  return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : (int)v;
}

// ------------------------------------------------------- status lines

// The first height and font size of each box shown through guiShowStatus,
// and its tooltip: kept in place (a map's entries do not move), so that a
// tooltip on the screen never points at a text that was freed when the
// status changes under it.
typedef struct {
  int h;
  int size;
  char tip[1024];
} status_base_t;
static std::map<Fl_Box *, status_base_t> status_bases;

int guiStatusHeight(Fl_Box *box, const char *text)
{
  if (!text || !*text)
    return 0;
  fl_font(box->labelfont(), box->labelsize());
  // The label is drawn inside the box's frame, a few pixels in.
  int w = box->w() - 6, h = 0;
  if (w < 1)
    w = 1;
  fl_measure(text, w, h, 0);
  return h + 4;
}

void guiShowStatus(Fl_Box *box, const char *text, Fl_Widget *above, int keep)
{
  auto found = status_bases.find(box);
  if (found == status_bases.end())
    found = status_bases.insert({box, {box->h(), box->labelsize(), ""}}).first;
  status_base_t &base = found->second;
  box->label(text);
  vornStrlcpy(base.tip, text ? text : "", sizeof(base.tip));
  box->tooltip(base.tip[0] ? base.tip : nullptr);
  box->align((box->align() & ~(Fl_Align)FL_ALIGN_CLIP) | FL_ALIGN_WRAP | FL_ALIGN_INSIDE);
  box->labelsize(base.size);

  // Grow (or shrink back) upward, the neighbour above giving the height.
  int bottom = box->y() + box->h();
  int need = guiStatusHeight(box, text);
  int h = need > base.h ? need : base.h;
  if (above) {
    int room = box->h() + above->h() - keep;  // the most the box may take
    if (h > room)
      h = room > base.h ? room : base.h;
    int change = h - box->h();
    if (change) {
      above->resize(above->x(), above->y(), above->w(), above->h() - change);
      box->resize(box->x(), bottom - h, box->w(), h);
      if (box->parent())
        box->parent()->init_sizes();
      if (box->window())
        box->window()->redraw();
    }
  }
  // The last resort: a smaller font until the text fits.
  while (box->labelsize() > 10 && guiStatusHeight(box, text) > box->h())
    box->labelsize(box->labelsize() - 1);
  box->redraw();
}

// ------------------------------------------------------------ names

std::string guiNameFault(const char *name)
{
  char text[128];
  for (const unsigned char *p = (const unsigned char *)(name ? name : ""); *p; p++) {
    if (*p == ' ')
      return guiString("the blank");
    if (*p == 127)
      return guiString("the character DEL");
    if (*p < 32) {
      snprintf(text, sizeof(text), guiString("the control character 0x%02X"), *p);
      return text;
    }
    if (*p == '/' || *p == '#') {
      snprintf(text, sizeof(text), guiString("the character \"%c\""), *p);
      return text;
    }
  }
  return "";
}
