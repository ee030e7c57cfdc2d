// The small toolkit the dialogs share: finding a callback's window object,
// running a dialog until it closes, menu entry texts, building labelled
// widgets and reading and setting their values.  Unlike gui.h this header
// includes FLTK.
#ifndef CALVERO_GUI_DIALOG_H
#define CALVERO_GUI_DIALOG_H

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Counter.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Round_Button.H>
#include <FL/Fl_Tabs.H>
#include <FL/Fl_Valuator.H>
#include <FL/Fl_Window.H>

#include <stddef.h>

#include <string>
#include <vector>

// ------------------------------------------------------------- owners
// The object a widget belongs to: the user data of its top-level window
// (the widget itself when it is one), or null.  Every dialog sets its
// window's user data to the dialog object and nothing else looks there, so
// the user data of widgets and groups stays free for their callbacks (an
// option, a choice, an index).
void *guiOwnerData(Fl_Widget *w);
template <class T>
inline T *guiOwner(Fl_Widget *w)
{
  return (T *)guiOwnerData(w);
}

// ------------------------------------------------------------ running
// Show window and run the event loop until it is hidden (by its own
// buttons or its close box) or deleted.  Other windows stay live
// meanwhile, as do timers; returns at once when the window cannot be
// shown.  The wait is a job of the wait engine (GUI_JOB_DIALOG, see
// guiRunning): a poll that ends meanwhile shows its answer.  A focus
// widget gets the keyboard once the window is shown.  With a parent
// (shown) the window is modal for the time it is shown, centred over the
// parent and kept above it (the window manager is told it belongs to it),
// so that it can never end up behind the window that asks.
void guiRunDialog(Fl_Window *window, Fl_Widget *focus = nullptr, Fl_Window *parent = nullptr);
// The box of guiAlertOffer (gui.h): text with an alert's mark, a Close
// button (the default: Return, Escape and the close box) and left of it a
// button labelled offer; modal to the window the user worked in last and
// above it.  1 when the user pressed offer, 0 for Close.  The window is
// built once (guiOfferWindow returns it, null before the first box).
int guiOfferBox(const char *text, const char *offer);
Fl_Window *guiOfferWindow(void);
// The top-level window the user worked in last (the one of the last
// event, skipping menus, tooltips and except), or null: the parent of a
// question that window asks.
Fl_Window *guiActiveWindow(Fl_Window *except = nullptr);

// ------------------------------------------------------------ windows
// The window of a dialog or a wizard.  Return and Enter that the focused
// widget does not take press the window's default button (its shown and
// active return button) wherever the pointer is, and do nothing while that
// button is inactive; FLTK's groups would move the focus to the widget
// after the one under the pointer instead.  Without a return button the
// keys go their usual way.
//
// A window given stretch rules can be made larger than its size when the
// last rule was given (never smaller), and a resize places each ruled
// widget by its rule; the others keep their places in their group (a
// ruled group takes its children along unless they have rules of their
// own).  Rules are applied in the order they were given: a group's before
// its children's.
class DialogWindow : public Fl_Double_Window {
 public:
  DialogWindow(int w, int h, const char *title = nullptr);
  // Widget w follows the window's growth from the window's and its own
  // size now: its left and right edges move by those shares of the added
  // width, its top and bottom by those of the added height (0 stays, 1
  // follows the window's right or bottom edge).  A second rule for w
  // replaces the first.  A ruled group keeps its children's places itself
  // (FLTK's proportional resizing is turned off for it).
  void stretch(Fl_Widget *w, double left, double right, double top, double bottom);
  // The widget the keys press, or null.
  Fl_Widget *default_button() const;
  int handle(int event) override;
  void resize(int x, int y, int w, int h) override;

 private:
  struct rule_t {
    Fl_Widget *widget;
    int x, y, w, h;          // its place when the rule was given
    int base_w, base_h;      // and the window's size then
    double left, right, top, bottom;
  };
  std::vector<rule_t> rules_;
};

// Give the keyboard to the first widget of g, in the order Tab visits them,
// that takes it; 1 when one did.
int guiFocusFirst(Fl_Group *g);

// ------------------------------------------------------------ companions
// What a companion window (a wizard) tells the window that opened it.
typedef enum {
  GUI_CHANGED_PRINTER,  // it created or changed the printer name on the server
  GUI_CHANGED_CLASS,    // the same for the class name
  GUI_CLOSED            // it was hidden (name is null)
} gui_change_t;
typedef void (*gui_change_cb_t)(gui_change_t what, const char *name, void *data);

// ------------------------------------------------------------ names
// Why a printer or class name cannot be used: the first character of it
// that a name may not hold (a control character, the blank, DEL, "/" or
// "#"), described in the user's language ("the blank", "the control
// character 0x09", "DEL", "\"/\""); "" for a name without one.
std::string guiNameFault(const char *name);

// ------------------------------------------------------------ menus
// The text of a menu entry for Fl_Menu_::add and its kin, which read "/"
// as a submenu separator, "\" as an escape, "&" as the underline of a
// shortcut and a leading "_" as a divider: each of those is escaped so that
// the entry shows text as it is.  Cut to buflen - 1 bytes without splitting
// an escape; returns buf.
char *guiMenuText(const char *text, char *buf, size_t buflen);
// The label of an entry of a menu item array (not read for "/"), with only
// "&" doubled; returns buf.
char *guiMenuLabel(const char *text, char *buf, size_t buflen);

// ------------------------------------------------------------ widgets
// A pane of tabs or of a wizard at x,y w*h: bold label, owner as user
// data, hidden until it is selected.
Fl_Group *guiNewPane(int x, int y, int w, int h, const char *label, void *owner);
// A row of radio buttons from x to x+w: the group carries the row's bold
// label at its left.  The caller adds the buttons and ends the group.
Fl_Group *guiNewRadioRow(int x, int y, int w, int h, const char *label);
// A radio button of the current group, 25 high, with its callback; a width
// of 0 fits the label.
Fl_Round_Button *guiNewRadio(int x, int y, int w, const char *label, Fl_Callback *cb);
// A choice with a bold label, a static menu table and an entry selected.
Fl_Choice *guiNewChoice(int x, int y, int w, const char *label, Fl_Menu_Item *menu,
                        int selected, Fl_Callback *cb);
// A counter with a bold label at its left, its range, steps and value,
// reporting every change.
Fl_Counter *guiNewCounter(int x, int y, int w, const char *label, double lo, double hi,
                          double step, double large, double value, Fl_Callback *cb);
// An input field with a bold label that reports every change.
template <class T>
inline T *guiNewField(int x, int y, int w, const char *label, Fl_Callback *cb)
{
  T *f = new T(x, y, w, 25, label);
  f->labelfont(FL_HELVETICA_BOLD);
  f->when(FL_WHEN_CHANGED);
  f->callback(cb);
  return f;
}

// Width in pixels of a label in the font and size of widget w (FLTK's
// measure, so the width of a translated text is known before layout).
int guiLabelWidth(Fl_Widget *w, const char *text);
// The widest of n texts in the label font of w (0 for none).
int guiWidestLabel(Fl_Widget *w, const char *const *texts, int n);

// The width a button needs to show its label whole with room around it
// (a return button's arrow, a check or round box counted), at least
// min_w.  The "&" of a shortcut takes no room.
int guiButtonWidth(Fl_Widget *button, int min_w);
// Make each of the n buttons guiButtonWidth(button, min_w) wide and put
// them in a row at y that ends at right, gap pixels apart, in their order
// from left to right; returns the x of the first.
int guiButtonRow(Fl_Widget *const *buttons, int n, int right, int y, int min_w, int gap);
// The width of a choice that shows each entry of its menu whole beside
// its arrow, at least min_w.
int guiChoiceWidth(Fl_Choice *c, int min_w);

// Tabs whose selected tab shows its pane's label colour too (FLTK draws
// the selected tab in the tabs' own colour), so that a pane marked red is
// red while it is shown.
class DialogTabs : public Fl_Tabs {
 public:
  DialogTabs(int x, int y, int w, int h, const char *label = nullptr) : Fl_Tabs(x, y, w, h, label) {}

 protected:
  void draw() override;
};
// The width the tabs' row needs for every tab label side by side.
int guiTabsWidth(Fl_Tabs *tabs);

// Freeze the layout of a group and of every group inside it: when it is
// resized only the group itself grows or shrinks, its widgets keep their
// sizes and their distance from its top-left corner.
void guiKeepLayout(Fl_Group *g);
// Forget the sizes a group and the groups inside it remembered for
// resizing (after their widgets were moved by hand).
void guiResetSizes(Fl_Group *g);

// ------------------------------------------------------- status lines
// Show text (kept by the caller, as label() keeps it) in a status line or
// message box so that it can always be read whole: wrapped at the box's
// width, with the whole text as the box's tooltip as well.  When the
// wrapped text is taller than the box, the box grows upward by what it
// needs, taking the height from above (its neighbour over it in the same
// group, which keeps at least keep pixels), and goes back to its first
// height when a text fits again; only when that is not enough (or above is
// null) is the font made smaller, down to 10 points.
void guiShowStatus(Fl_Box *box, const char *text, Fl_Widget *above = nullptr, int keep = 60);
// The height text needs in box at the box's width and font, wrapped.
int guiStatusHeight(Fl_Box *box, const char *text);

// ------------------------------------------------------------ values
// The number of entries of a choice (0 when it has no menu).
int guiChoiceEntries(Fl_Choice *c);
// Select entry i when it exists; otherwise leave the choice alone.
void guiChoiceSelect(Fl_Choice *c, int i);
// Remove every entry, a static menu table included.
void guiChoiceClear(Fl_Choice *c);
// Index of the entry whose text equals text (any case), or -1.
int guiChoiceFind(Fl_Choice *c, const char *text);
// Set a counter, slider or spinner inside its range.
void guiSetValuator(Fl_Valuator *v, double value);
// The number a text starts with; 0 when it has none, never infinite or
// NaN, so that a bad value from a file cannot reach a widget.
double guiNumber(const char *text);
// The leading whole number of a text, held inside the range of int.
int guiWholeNumber(const char *text);

#endif
