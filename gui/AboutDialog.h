// The About box: the program's name and version, what it is, its licence
// (with the licence's text in a window of its own) and the way to the
// manuals.  Layout in AboutDialog.cxx, behaviour in AboutDialog2.cxx.
#ifndef CALVERO_ABOUTDIALOG_H
#define CALVERO_ABOUTDIALOG_H

#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Text_Buffer.H>
#include <FL/Fl_Text_Display.H>

// The program's version as the build knows it (the project's version in
// CMakeLists.txt), "4.4.1".
const char *guiVersion(void);
// The text of the licence the program is distributed under (the tree's
// LICENSE, built into the program); owned by the program.
const char *guiLicenceText(void);

class AboutDialog {
 public:
  Fl_Double_Window *window;
  Fl_Box *picture;
  Fl_Box *nameBox, *versionBox, *summaryBox, *copyrightBox, *licenceBox, *noticeBox;
  Fl_Button *licenceButton, *usersButton, *adminButton;
  Fl_Return_Button *closeButton;

  // The licence's text, made when first shown.
  Fl_Double_Window *licenceWindow;
  Fl_Text_Display *licenceText;
  Fl_Text_Buffer *licenceBuffer;
  Fl_Return_Button *licenceClose;

  AboutDialog();
  ~AboutDialog();
  void show();
  void hide();
  int shown();
  // The licence's window, over the About box.
  void show_licence();
  // A manual in the help window (the users' or the administrators').
  void show_manual(int administrators);

 private:
  void build_window();
  void build_licence_window();
  static void cb_window(Fl_Widget *w, void *);
  static void cb_licenceButton(Fl_Widget *w, void *);
  static void cb_usersButton(Fl_Widget *w, void *);
  static void cb_adminButton(Fl_Widget *w, void *);
  static void cb_closeButton(Fl_Widget *w, void *);
  static void cb_licenceClose(Fl_Widget *w, void *);
};

#endif
