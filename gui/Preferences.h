// The Settings dialog: edits the user's preferences record (known servers,
// what job and printer lines show, the printer filter, the refresh
// interval and the look).  Layout in Preferences.cxx, behaviour in
// Preferences2.cxx.
#ifndef CALVERO_PREFERENCES_H
#define CALVERO_PREFERENCES_H

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Browser.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Round_Button.H>
#include <FL/Fl_Tabs.H>
#include <FL/Fl_Value_Slider.H>

#include "gui.h"

class Preferences {
 public:
  Fl_Double_Window *window_;
  Fl_Tabs *tabs_;

  // History pane.
  Fl_Group *historyPane_;
  Fl_Browser *historyList_;
  Fl_Button *historyUp_, *historyDown_, *historyDelete_, *historyClear_;

  // Jobs pane.
  Fl_Group *jobsPane_;
  Fl_Check_Button *jobLabels_;
  Fl_Box *jobIcon_;
  Fl_Check_Button *jobName_, *jobOwner_, *jobOptions_, *jobState_;
  Fl_Group *jobsShow_;
  Fl_Round_Button *jobsAll_, *jobsMine_;

  // Printers pane.
  Fl_Group *printersPane_;
  Fl_Check_Button *printerLabels_;
  Fl_Box *printerIcon_;
  Fl_Check_Button *printerName_, *printerMakeModel_, *printerLocation_, *printerDescription_,
      *printerState_;
  Fl_Group *printersShow_;
  Fl_Round_Button *pshowAll_, *pshowLocal_, *pshowFilter_;

  // Filter pane.
  Fl_Group *filterPane_;
  Fl_Input *filterLocation_, *filterDescription_;
  Fl_Group *showGroup_;
  Fl_Check_Button *showEither_, *showLocal_, *showRemote_;
  Fl_Group *typeGroup_;
  Fl_Check_Button *typeEither_, *typeMono_, *typeColor_;
  Fl_Group *mediaGroup_;
  Fl_Check_Button *mediaSmall_, *mediaMedium_, *mediaLarge_, *mediaCustom_;
  Fl_Group *finishGroup_;
  Fl_Check_Button *finishCollate_, *finishDuplex_, *finishStaple_, *finishBind_;

  // View pane.
  Fl_Group *viewPane_;
  Fl_Value_Slider *refresh_;
  Fl_Group *viewShow_;
  Fl_Check_Button *toolBar_, *locationBar_, *modernSkin_;

  Fl_Button *helpButton_;
  Fl_Return_Button *okButton_;
  Fl_Button *cancelButton_;

  Preferences();
  ~Preferences();

  // The function (and its data) called with no widget after OK.
  void callback(Fl_Callback *cb, void *data);
  // Remember the record to edit and fill the widgets from it.
  void prefs(prefs_t *p);
  prefs_t *prefs() const { return prefs_; }
  void show();
  void hide();
  int shown();
  int visible();
  // 1 when the dialog was last closed with OK (0 after Cancel or the
  // window's close box, and while it is shown).
  int accepted() const { return accepted_; }

  // Widgets from the record (their initial state without one).
  void load_prefs();
  // Record from the widgets.
  void save_prefs();
  // Host list editing.
  void history_list_cb();
  void history_up_cb();
  void history_down_cb();
  void history_delete_cb();
  void load_icons();

 private:
  prefs_t *prefs_;
  Fl_Callback *callback_;
  void *callback_data_;
  int accepted_;

  void build_window();
  void build_history(int x, int y, int w, int h);
  void build_jobs(int x, int y, int w, int h);
  void build_printers(int x, int y, int w, int h);
  int build_filter(int x, int y, int w, int h);
  void build_view(int x, int y, int w, int h);
  void reset_widgets();
  void update_history_buttons();
  void show_history_line(int line);
  void cancel();

  static void cb_window(Fl_Widget *w, void *);
  static void cb_historyList(Fl_Widget *w, void *);
  static void cb_historyUp(Fl_Widget *w, void *);
  static void cb_historyDown(Fl_Widget *w, void *);
  static void cb_historyDelete(Fl_Widget *w, void *);
  static void cb_historyClear(Fl_Widget *w, void *);
  static void cb_pshow(Fl_Widget *w, void *);
  static void cb_modernSkin(Fl_Widget *w, void *);
  static void cb_helpButton(Fl_Widget *w, void *);
  static void cb_okButton(Fl_Widget *w, void *);
  static void cb_cancelButton(Fl_Widget *w, void *);
};

#endif
