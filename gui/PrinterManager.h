// The main window: a small browser of a print server's printers, classes
// and jobs, with the actions on them.  Layout in PrinterManager.cxx,
// behaviour in PrinterManager2.cxx.
#ifndef CALVERO_PRINTERMANAGER_H
#define CALVERO_PRINTERMANAGER_H

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Menu_Button.H>
#include <FL/Fl_Pack.H>
#include <FL/Fl_Return_Button.H>

#include <time.h>

#include <memory>
#include <string>
#include <vector>

#include "gui-dialog.h"
#include "gui.h"
#include "gui-listing.h"

class AboutDialog;
class ClassWizard;
class PrinterDetails;
class PrinterOptions;
class ConfigWizard;
class Preferences;
class PrinterWizard;

// The menu of known servers beside the location: its items are set in one
// go (FLTK's add() looks through every item for each one it adds, which
// makes a long list slow to build), each label a copy the menu owns.
class LocationMenu : public Fl_Menu_Button {
 public:
  LocationMenu(int x, int y, int w, int h) : Fl_Menu_Button(x, y, w, h) {}
  ~LocationMenu();
  // One item per URI, in order, shown as written (no submenus).
  void items(int n, char *const *uris);
  // The URI of an item of the menu.
  static const char *uri(const Fl_Menu_Item *item);

 private:
  void clear_items();
};

class PrinterManager {
 public:
  int history_index;           // current entry of history
  char history[10][1024];      // back/forward history of location URIs
  char status_text[1024];      // text of the status line after a listing or an error
  int history_count;           // entries of history in use
  vorn_lang_t *language;       // the process's record (guiLanguage), set at each poll
  int op;                      // operation of the current listing
  int port;                    // server port of the current location
  prefs_t *prefs;              // the user's preferences
  char resource[1024];         // resource path of the current location
  char host[1024];             // server host of the current location
  char username[256];          // user name part of the location URI
  int dest_result;             // Start/Stop dialog: -1 open, 0 cancelled, 1 OK
  char rpcclient_path[1024];   // SAMBA programs, empty when not found
  char smbclient_path[1024];
  ClassWizard *classWizard;    // null until first needed (class_wizard() and the others)
  ConfigWizard *configWizard;
  Preferences *preferences;
  PrinterWizard *printerWizard;
  PrinterDetails *printerDetails;   // the details window, null until first needed
  AboutDialog *aboutDialog;         // the About box, null until first needed

  Fl_Double_Window *window;
  Fl_Menu_Bar *menuBar;
  Fl_Pack *toolBar;
  Fl_Button *backButton, *forwardButton, *reloadButton, *printersButton, *classesButton,
      *jobsButton, *configButton;
  Fl_Button *stopButton;       // in Reload's place while a request runs
  Fl_Group *locationBar;
  Fl_Input *locationServer;
  LocationMenu *locationMenu;
  InfoList *infoList;
  Fl_Box *statusBar;

  Fl_Double_Window *destDialog;
  Fl_Box *destTarget;          // what the dialog applies to ("Printer: Photo")
  Fl_Check_Button *destAccepting, *destEnabled;
  Fl_Input *destReason;
  Fl_Button *destCancel;
  Fl_Return_Button *destOK;
  Fl_Button *destHelp;

  static Fl_Menu_Item menu_menuBar[41];
  static Fl_Menu_Item *detailsItem, *addItem, *modifyItem, *deleteItem, *startItem, *stopItem,
      *defaultItem, *exportItem, *optionsItem, *printItem, *backItem, *forwardItem, *reloadItem,
      *toolItem, *locationItem;

  explicit PrinterManager(const char *uri);
  ~PrinterManager();

  void show();
  void hide();
  // Fit the toolbar, the window's width and minimum size, and the
  // Start/Stop dialog to their labels in the language shown; once, when
  // the window is first shown (measuring starts the fonts, so the window
  // is asked for on the screen first).
  void fit_layout();
  // Show text in the status line (see PrinterManager2.cxx).
  void show_status(const char *text);
  const char *location();
  // Show uri and poll it.  flags: 1 adds it to the history, 2 makes it a
  // known server once it answers, 4 starts the poll from the event loop
  // (the constructor's, so that it comes after the window is asked for).
  void location(const char *uri, int flags);
  void color(Fl_Color c);
  void toggletoolbar();
  void togglelocation();

  // Locations, history and polling.
  void back();
  void forward();
  void printers();
  void classes();
  void jobs();
  void load_history();
  void save_history();
  void clear_history();
  // Poll at once, as the user asked for it (a failure is told in an
  // alert); the poll runs in the background and fills the list when its
  // answer comes.
  static void poll_server(PrinterManager *pm);
  static void prefs_cb(Fl_Widget *w, void *data);
  // Poll at once (Reload, F5, Ctrl+R).
  void reload();
  // 1 while a poll runs or waits to start, or an action runs.
  int busy();
  // While an action runs, polls wait (one asked for meanwhile runs when it
  // ends) and other actions are refused.
  void begin_action();
  void end_action();
  // The companion windows, each made when it is first needed (so that the
  // main window shows without waiting for their layout, and the printer
  // wizard's device inventory does not ask the server before that).
  PrinterWizard *printer_wizard();
  ClassWizard *class_wizard();
  ConfigWizard *config_wizard();
  Preferences *preferences_dialog();

  // While a wizard holds the poll the window takes no input: its bars and
  // list are inactive and the status line says why; released when no
  // wizard is shown any more (and the list polled then).  1 while held.
  void hold_input();
  void release_input();
  int input_held() const { return held_; }
  // A wizard has changed the printer or class name on the server: the list
  // is polled at once (also while the wizard is still open) and the line
  // of name is selected when the listing shows it (select_dest).
  void dest_changed(const char *name);

  // Listings: the lines of a decoded answer shown in the list (a poll's
  // lines are made while its answer is decoded, see show_listing).
  void report_printers(ipp_str *response);
  void report_classes(ipp_str *response);
  void report_jobs(ipp_str *response);
  // The record of list line n (from 1), or null.
  const gui_line_t *line(int n) const { return infoList->line(n); }
  // Make the line of a printer or class the only selected and current
  // one, found by its URI or its name (the exact name first, then ignoring
  // case); 1 when it was found.  When it is not listed yet (a change the
  // next poll shows), it is selected when a listing first shows it.
  int select_dest(const char *uri_or_name);
  void infoListCB();
  // The list's own keys and clicks: Return opens the current line, Up and
  // Down move the selection, Ctrl+R reloads, the right button selects the
  // line under the pointer and opens the Action menu there.  1 when taken.
  int list_event(int event);
  // Open list line (a printer's or class's jobs); 0 when it opens nothing.
  int open_line(int line);
  // Make line the only selected line and the current one.
  void select_line(int line);
  // The Action menu at x, y (screen-relative to the window) for the
  // current line, and its chosen item run.
  void popup_actions(int x, int y);
  // Every action item active or not as the list has a current line (the
  // kind of listing says which items apply).
  void update_actions();
  // The text that names what a Start/Stop applies to, and the dialog sized
  // to show it whole.
  void set_dest_target(const std::vector<std::string> &names, int classes);

  // Actions.
  // The details window for the current printer or class line; the About box.
  void show_details();
  void show_about();
  void add_dest();
  void modify_dest();
  void settings();
  void start_stop_dests(int start);
  void set_default();
  void set_options();
  void delete_dests();
  void send_test_pages();
  // Action > Log in as another user...: the login for the current server.
  void login_as();
  void export_dests();
  void find_samba();
  int do_samba_command(const char *command, const char *subcommand);
  void show_server_config();

 private:
  char listed[1024];           // the location the list's lines belong to, "" for none
  time_t listed_at;            // when those lines came
  int polling;                 // a poll runs in the background
  gui_key_t poll_key;          // its request: aborted when the window goes, 0 for none
  int poll_asked;              // the poll under way (or put off) was asked for by the user
  int poll_again;              // poll once the one under way has ended (its location changed)
  int poll_again_asked;
  int acting;                  // an action runs: polls wait, other actions are refused
  int poll_after_action;       // a poll was asked for while the action ran
  int put_off;                 // a poll waits for a wizard or a request to end
  double refused_until;        // the status line says why an action was refused until then
  char wait_text[512];         // the status line while a request runs
  char remember_uri[1024];     // the location to add to the known servers once it answers, or ""
  int dest_width;              // the Start/Stop dialog's width before its target is set
  int dest_column;             // and where its fields start
  int held_;                   // input held while a wizard holds the poll
  int relist_;                 // the next poll runs although a wizard is shown
  char held_text_[2048];       // the status line while input is held

  static void companion_changed(gui_change_t what, const char *name, void *data);
  static void hold_check(void *data);

  std::shared_ptr<gui_listing_t> listing_;      // the lines shown
  std::shared_ptr<gui_listing_t> poll_listing_;  // the lines the poll under way makes
  std::shared_ptr<gui_listing_t> spare_;         // the lines shown before, their memory
                                                 // for the next poll's
  std::string select_later_;   // select_dest's line, selected once a listing shows it

  void poll(int asked);
  static void poll_done(gui_result_t *result, void *data);
  void drop_poll();
  void show_listing(ipp_str *response, std::shared_ptr<gui_listing_t> lines);
  void report(std::shared_ptr<gui_listing_t> lines);
  int find_dest(const char *uri_or_name);
  void poll_failed(const gui_result_t *result, int asked);
  static void wait_changed(void *data);
  int refuse_busy();

  int fitted;                  // fit_layout() has run

  void build_window();
  // A poll failed: the lines stay when they belong to the location shown,
  // else the list empties, so that what is shown, its location, its kind
  // and its URIs stay in step.
  void listing_failed();
  void build_dest_dialog();
  void fit_dest_dialog();
  void layout_dest_dialog(int W);
  void report_dests(ipp_str *response, int classes);
  // The names of the selected lines' destinations (jobs: their numbers).
  std::vector<std::string> selected_names();
  int current_line();
  int save_options(const char *name, PrinterOptions *dialog);
  void arm_poll();
  void set_action_items(int active);

  static void poll_timeout(void *data);
  static void first_poll(void *data);

  // Widget callbacks: each forwards to one operation.
  static void cb_window(Fl_Widget *w, void *);
  static void cb_detailsItem(Fl_Widget *w, void *);
  static void cb_aboutItem(Fl_Widget *w, void *);
  static void cb_addItem(Fl_Widget *w, void *);
  static void cb_modifyItem(Fl_Widget *w, void *);
  static void cb_deleteItem(Fl_Widget *w, void *);
  static void cb_startItem(Fl_Widget *w, void *);
  static void cb_stopItem(Fl_Widget *w, void *);
  static void cb_defaultItem(Fl_Widget *w, void *);
  static void cb_exportItem(Fl_Widget *w, void *);
  static void cb_optionsItem(Fl_Widget *w, void *);
  static void cb_printItem(Fl_Widget *w, void *);
  static void cb_loginItem(Fl_Widget *w, void *);
  static void login_changed(const char *host, int port, void *data);
  static void cb_quitItem(Fl_Widget *w, void *);
  static void cb_backItem(Fl_Widget *w, void *);
  static void cb_forwardItem(Fl_Widget *w, void *);
  static void cb_reloadItem(Fl_Widget *w, void *);
  static void cb_printersItem(Fl_Widget *w, void *);
  static void cb_classesItem(Fl_Widget *w, void *);
  static void cb_jobsItem(Fl_Widget *w, void *);
  static void cb_serverItem(Fl_Widget *w, void *);
  static void cb_toolItem(Fl_Widget *w, void *);
  static void cb_locationItem(Fl_Widget *w, void *);
  static void cb_clearItem(Fl_Widget *w, void *);
  static void cb_settingsItem(Fl_Widget *w, void *);
  static void cb_helpItem(Fl_Widget *w, void *anchor);
  static void cb_backButton(Fl_Widget *w, void *);
  static void cb_forwardButton(Fl_Widget *w, void *);
  static void cb_reloadButton(Fl_Widget *w, void *);
  static void cb_stopButton(Fl_Widget *w, void *);
  static void cb_printersButton(Fl_Widget *w, void *);
  static void cb_classesButton(Fl_Widget *w, void *);
  static void cb_jobsButton(Fl_Widget *w, void *);
  static void cb_configButton(Fl_Widget *w, void *);
  static void cb_locationServer(Fl_Widget *w, void *);
  static void cb_locationMenu(Fl_Widget *w, void *);
  static void cb_infoList(Fl_Widget *w, void *);
  static void cb_destOK(Fl_Widget *w, void *);
  static void cb_destCancel(Fl_Widget *w, void *);
  static void cb_destHelp(Fl_Widget *w, void *);
};

// The text of a list line up to its first newline, cut to buflen - 1
// characters: the destination name of the default labels.
char *guiLineName(const char *line, char *buf, size_t buflen);

// The question before Delete: what it deletes, by name when few (jobs by
// number).  op is the listing's operation; names the selected lines'.
std::string guiDeleteQuestion(int op, const std::vector<std::string> &names);
// The Start/Stop dialog's text for names (classes: of classes), at most
// width pixels wide in the current font: names while they fit, else as
// many as fit and "...".
std::string guiDestTarget(const std::vector<std::string> &names, int classes, int width);

#endif
