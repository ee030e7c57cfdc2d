// The review of a configuration upload: the lines of the server's file
// that the upload changes, as a unified diff reads (removed lines with
// "-", added lines with "+", a few unchanged lines around them), with
// Upload and Back.  Layout in ConfigReview.cxx, behaviour in
// ConfigReview2.cxx; the configuration dialog owns one and runs it before
// each upload.
#ifndef CALVERO_CONFIGREVIEW_H
#define CALVERO_CONFIGREVIEW_H

#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Text_Buffer.H>
#include <FL/Fl_Text_Display.H>

#include <string>

class ConfigReview {
 public:
  // The styles of the diff's lines: context, removed, added, hunk header.
  enum { STYLE_CONTEXT, STYLE_REMOVED, STYLE_ADDED, STYLE_HUNK, STYLES };

  Fl_Double_Window *window;
  Fl_Box *heading;                 // what the window shows, naming the server
  Fl_Text_Display *display;        // the diff, in a fixed-width font
  Fl_Text_Buffer *buffer;          // its text (owned)
  Fl_Text_Buffer *styles;          // a style letter per byte of it (owned)
  Fl_Group *buttons;               // the button row, kept at the right edge
  Fl_Button *backButton;
  Fl_Return_Button *uploadButton;
  Fl_Text_Display::Style_Table_Entry style_table[STYLES];
  int answer;                      // 1 after Upload, 0 after Back or closing
  char *title;                     // window title (owned)
  std::string heading_text;        // the heading's label (kept while shown)

  ConfigReview();
  ~ConfigReview();

  // Show the changes diff (guiConfigDiff) to the file of server and wait
  // until the user decides; 1 for Upload, 0 for Back (the window's close
  // box and Escape are Back).
  int run(const char *server, const std::string &diff);
  // Fill the window with the changes and show it, without waiting.
  void show_changes(const char *server, const std::string &diff);
  void upload();
  void back();

 private:
  void build_window();
  // Make the heading as tall as its text needs at the window's width.
  void fit_heading();
  static void cb_window(Fl_Widget *w, void *);
  static void cb_uploadButton(Fl_Widget *w, void *);
  static void cb_backButton(Fl_Widget *w, void *);
};

#endif
