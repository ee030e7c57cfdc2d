// The help window: a small browser of the HTML manuals with a history,
// text size buttons and a search field.
#ifndef CALVERO_HELPDIALOG_H
#define CALVERO_HELPDIALOG_H

#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Help_View.H>
#include <FL/Fl_Input.H>

class HelpDialog {
 public:
  int index_;              // current history entry, -1 before the first page
  int max_;                // last entry Forward can reach
  int line_[100];          // top line of each entry
  char file_[100][256];    // file of each entry
  int find_pos_;           // where the next search starts
  Fl_Double_Window *window_;
  Fl_Help_View *view_;
  Fl_Button *back_, *forward_, *smaller_, *larger_;
  Fl_Input *find_;

  HelpDialog();
  ~HelpDialog();
  void load(const char *path);
  void show();
  void hide();
  int visible();
  int x();
  int y();
  int w();
  int h();
  void position(int x, int y);
  void resize(int x, int y, int w, int h);
  void textsize(uchar size);
  uchar textsize();
  void topline(const char *anchor);
  void topline(int line);

  // The buttons' and the view's work, callable from tests.
  void go_back();
  void go_forward();
  void make_smaller();
  void make_larger();
  void find_text();
  void page_changed();

 private:
  void go_to_entry();
  void keep_place(int size);
  static void cb_close(Fl_Widget *w, void *);
  static void cb_back(Fl_Widget *w, void *);
  static void cb_forward(Fl_Widget *w, void *);
  static void cb_smaller(Fl_Widget *w, void *);
  static void cb_larger(Fl_Widget *w, void *);
  static void cb_find(Fl_Widget *w, void *);
  static void cb_view(Fl_Widget *w, void *);
};

// The one help window (null until the first guiHelpShow).
HelpDialog *guiHelpDialog(void);
// The file guiHelpShow loads for a page name, given the document root and
// the LANG value (null: "en").
void guiHelpPath(const char *docroot, const char *lang, const char *name, char *path, size_t pathlen);

#endif
