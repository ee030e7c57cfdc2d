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
#include "gui-location.h"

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
  // Flags of location(uri, flags).
  enum {
    LOCATION_HISTORY = 1,   // the location is added to the history
    LOCATION_REMEMBER = 2,  // its server becomes a known server once it answers
    LOCATION_LATER = 4,     // the poll starts from the event loop (the constructor's,
                            // so that it comes after the window is asked for)
    LOCATION_TYPED = LOCATION_HISTORY | LOCATION_REMEMBER  // typed into the location bar
  };
  // Entries of the back/forward history.
  enum { HISTORY_MAX = 10 };

  int history_index;           // current entry of history
  char history[HISTORY_MAX][VORN_URI_MAX];  // back/forward history, as guiLocationText writes
  char status_text[1024];      // text of the status line after a listing or an error
  int history_count;           // entries of history in use
  vorn_lang_t *language;       // the process's record (guiLanguage), set at each poll
  int op;                      // operation of the current listing
  prefs_t *prefs;              // the user's preferences
  // The current location, parsed once when it is typed or chosen
  // (guiLocationParse): host ("localhost" for this machine), port (never
  // 0), resource ("/printers/", "/jobs/", "/classes/NAME"...), user, and
  // the kind and name of what it lists.
  vorn_uri_t where;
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
  Fl_Group *searchBar;         // the search row above the list
  Fl_Input *searchInput;       // shows only the lines holding its text, as one types
  Fl_Button *searchClear;      // empties it
  InfoList *infoList;
  Fl_Box *statusBar;

  Fl_Double_Window *destDialog;
  Fl_Box *destTarget;          // what the dialog applies to ("Printer: Photo")
  Fl_Check_Button *destAccepting, *destEnabled;
  Fl_Input *destReason;
  Fl_Button *destCancel;
  Fl_Return_Button *destOK;
  Fl_Button *destHelp;

  // The menu table; its items are found by their callbacks (item_doing).
  static Fl_Menu_Item menu_menuBar[];
  static Fl_Menu_Item *detailsItem, *addItem, *modifyItem, *deleteItem, *holdItem, *releaseItem,
      *againItem, *startItem, *stopItem, *defaultItem, *exportItem, *optionsItem, *printItem, *backItem,
      *forwardItem, *reloadItem, *toolItem, *locationItem, *activeJobsItem, *completedJobsItem;
  // The Sort By items, GUI_SORT_COUNT of them in the order of gui_sort_t.
  static Fl_Menu_Item *sortItems;

  explicit PrinterManager(const char *uri);
  ~PrinterManager();

  void show();
  void hide();
  // Fit the toolbar, the window's width and minimum size, and the
  // Start/Stop dialog to their labels in the language shown; once, when
  // the window is first shown (measuring starts the fonts, so the window
  // is asked for on the screen first).
  void fit_layout();
  // The window's first size and place, before it is first shown: the
  // geometry the preferences remember, brought onto the screen, else
  // tall enough for about ten printer lines (as the screen allows) in a
  // place the window manager chooses.
  void place_window();
  // Note the window's geometry in the preferences (saved with them), while
  // it is shown.
  void remember_geometry();
  // Show text in the status line (see PrinterManager2.cxx).
  void show_status(const char *text);
  // The location shown (guiLocationText of where).
  const char *location();
  // Go to the location uri (typed or chosen: see guiLocationParse), show it
  // and poll it; flags are LOCATION_ flags.  A text that is no location is
  // told in an alert, and the window stays where it was.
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
  // 1 while a poll runs or waits to start, or an action of the window runs.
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
  // Down move the selection, Delete asks to delete (or cancel) the
  // selected lines, Ctrl+R reloads, the right button selects the line
  // under the pointer and opens the Action menu there.  1 when taken.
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

  // Jobs views.  The active jobs (which-jobs "not-completed") or the
  // completed ones ("completed": the location gets "?which-jobs=completed")
  // of the current line's printer or class, of the destination whose jobs
  // are listed, else of the whole server; a move in the history.
  void show_jobs(int completed);
  // The View menu's Active Jobs, Completed Jobs and Sort By marks as the
  // current location and the preferences have them.
  void update_view_items();
  // Show the lines in the order of key (GUI_SORT_*), kept in the
  // preferences.
  void sort_lines(int key);
  // The search field's text changed: the list shows only the lines holding
  // it (no request is sent), and the status line says how many.
  void search_changed();
  // Empty the search field and show every line again.
  void clear_search();
  // The destination the mark shows: the user's own default (environment,
  // option files), else the server's (asked for once per server and at a
  // Reload); marked in the lines shown, which are drawn again.
  void mark_default();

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
  // Hold, Release or Print Again (one GUI_JOB_ action) each selected job
  // whose state allows it: Hold-Job, Release-Job or Restart-Job; the
  // refusals are told in one alert, a sentence each, and the list polled.
  void job_action(int action);
  void send_test_pages();
  // Action > Log in as another user...: the login for the current server.
  void login_as();
  void export_dests();
  void find_samba();
  int do_samba_command(const char *command, const char *subcommand);
  void show_server_config();

 private:
  char listed[VORN_URI_MAX];   // the location the list's lines belong to, "" for none
  time_t listed_at;            // when those lines came
  // Whether a poll or an action of the window runs is the engine's to say
  // (guiRunning(GUI_JOB_POLL or GUI_JOB_ACTION, this)); the window keeps
  // only which poll is due and who asked for it.
  gui_key_t poll_key;          // the poll under way: aborted when the window goes, 0 for none
  int poll_asked;              // the poll under way (or the one due) was asked for by the user
  int poll_due;                // a poll waits to start: after the one under way (its location
                               // changed), the action, the wizard or the request that holds it
  int poll_again_asked;        // the poll due after the one under way was asked for by the user
  double refused_until;        // the status line says why an action was refused until then
  char wait_text[512];         // the status line while a request runs
  char remember_uri[VORN_URI_MAX];  // the location to add to the known servers once it
                                    // answers, or ""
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
  // The server's default destination ("" for none) and the server it is
  // known for ("host:port", "" until its answer came); its request, 0 when
  // none runs.
  std::string server_default_, server_default_for_;
  gui_key_t default_key_ = 0;
  void fetch_server_default();
  static void default_done(gui_result_t *result, void *data);
  std::string server_key() const;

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
  static void cb_holdItem(Fl_Widget *w, void *);
  static void cb_releaseItem(Fl_Widget *w, void *);
  static void cb_againItem(Fl_Widget *w, void *);
  static void cb_activeJobsItem(Fl_Widget *w, void *);
  static void cb_completedJobsItem(Fl_Widget *w, void *);
  static void cb_sortServer(Fl_Widget *w, void *);
  static void cb_sortName(Fl_Widget *w, void *);
  static void cb_sortState(Fl_Widget *w, void *);
  static void cb_sortTime(Fl_Widget *w, void *);
  static void cb_sortOwner(Fl_Widget *w, void *);
  static void cb_searchInput(Fl_Widget *w, void *);
  static void cb_searchClear(Fl_Widget *w, void *);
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

// A rectangle on the screen.
struct gui_rect_t {
  int x, y, w, h;
};
// Where a window that was at r is shown so that it lies whole on a
// screen: r itself when it lies within one of the work areas, else moved
// onto the area it overlaps most (the nearest when it overlaps none), and
// made smaller where it is larger than that area less frame pixels (the
// window manager's frame needs room too).  r as it is for no areas.
gui_rect_t guiOntoScreen(gui_rect_t r, const std::vector<gui_rect_t> &areas, int frame);
// The height the first window gives its list: about ten printer lines
// with the label bits of the preferences (0 for the default) in a font of
// textsize.
int guiFirstListHeight(int bits, int textsize);
// How many text lines of the list's size a printer or class icon is
// high for label bits.
int guiDestIconLines(int bits);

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
