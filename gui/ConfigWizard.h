// The server configuration editor: a tabbed dialog over the print server's
// own configuration file, with editors for its listen, browse and location
// entries, the review of the changes (ConfigReview) and the window shown
// while the server restarts.  Layout in ConfigWizard.cxx; the fields and
// lists, the checks, the transfers and the callbacks in ConfigWizard2.cxx;
// the file itself in gui-config.cxx.
#ifndef CALVERO_CONFIGWIZARD_H
#define CALVERO_CONFIGWIZARD_H

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Hold_Browser.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Int_Input.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Round_Button.H>
#include <FL/Fl_Tabs.H>

#include <stdio.h>
#include <string>
#include <vector>

#include "SpinBox.h"
#include "gui-config.h"
#include "gui.h"

class ConfigReview;

class ConfigWizard {
 public:
  int num_locations;                   // entries of locations
  std::vector<location_t> locations;   // in ascending byte order of path
  char tempfile[1024];                 // the file of the transfer under way, or empty
  int port;                            // server being configured
  char servername[1024];               // its name (the main window's host)
  config_t loaded;                     // the file as read by the last load_config, with its lines
  int loaded_ok;                       // 1 when that was the server's file, read whole
  config_t baseline;                   // what the fields showed when it was read
  ConfigReview *review;                // the changes, before an upload (owned)
  int restarting;                      // 1 during the restart wait (which of its waits runs)
  // 1 while a transfer or the restart wait runs: the engine's answer (each
  // runs as an action of the dialog, guiBeginAction).
  int busy() { return guiRunning(GUI_JOB_ACTION, this) != 0; }
  int restart_attempts;                // connections tried by the last restart wait
  double restart_step;                 // seconds of each of the wait's steps (1)
  char *title;                         // main window title (owned)

  Fl_Double_Window *window;
  Fl_Tabs *tabs;
  Fl_Button *helpButton;
  Fl_Return_Button *okButton;
  Fl_Button *cancelButton;

  // Browsing pane.
  Fl_Group *browsingTab, *browseOptions;
  Fl_Hold_Browser *browseList;
  Fl_Button *browseAdd, *browseEdit, *browseDelete, *browseDefault;
  Fl_Choice *browseOrder;
  Fl_Check_Button *implicitClasses, *hideImplicitMembers, *implicitAnyClasses, *browseShortNames;
  SpinBox *browsePort, *browseInterval, *browseTimeout;
  Fl_Check_Button *browseVorn, *browseSLP;
  Fl_Group *browsingGroup;
  Fl_Round_Button *browsingYes, *browsingNo;

  // Directories pane.
  Fl_Group *directoriesTab;
  Fl_Input *dataDir, *documentRoot, *fontPath, *requestRoot, *serverBin, *serverRoot, *tempDir;

  // Filter pane.
  Fl_Group *filterTab;
  Fl_Input *user, *group;
  SpinBox *filterLimit, *ripCache;

  // Jobs pane.
  Fl_Group *jobsTab;
  Fl_Group *preserveJobHistory, *preserveJobFiles, *autoPurgeJobs;
  Fl_Round_Button *preserveJobHistoryYes, *preserveJobHistoryNo, *preserveJobFilesYes,
      *preserveJobFilesNo, *autoPurgeJobsYes, *autoPurgeJobsNo;
  SpinBox *maxJobs, *maxJobsPerPrinter, *maxJobsPerUser, *maxCopies;

  // Log Files pane.
  Fl_Group *logFilesTab;
  Fl_Input *accessLog, *errorLog, *pageLog;
  Fl_Choice *logLevel;
  SpinBox *maxLogSize;

  // Network pane.
  Fl_Group *networkTab;
  Fl_Choice *hostNameLookups;
  Fl_Group *keepAlive;
  Fl_Round_Button *keepAliveYes, *keepAliveNo;
  Fl_Hold_Browser *listenList;
  Fl_Button *listenAdd, *listenEdit, *listenDelete, *listenDefault;
  SpinBox *maxClients, *maxRequestSize, *timeout, *keepAliveTimeout, *maxClientsPerHost;

  // Security pane.
  Fl_Group *securityTab;
  Fl_Hold_Browser *locationList;
  Fl_Button *locationAdd, *locationEdit, *locationDelete, *locationDefault;
  Fl_Input *remoteRoot, *systemGroup, *serverCertificate, *serverKey;

  // Server pane.
  Fl_Group *serverTab;
  Fl_Input *serverName, *serverAdmin;
  Fl_Choice *classification, *defaultCharset;
  Fl_Input *defaultLanguage, *printcap;
  Fl_Choice *printcapFormat;
  Fl_Check_Button *classifyOverride;

  // Listen editor.
  Fl_Double_Window *listenWindow;
  Fl_Input *listenAddress;
  Fl_Int_Input *listenPort;
  Fl_Group *listenSSL;
  Fl_Round_Button *listenSSLYes, *listenSSLNo;

  // Browse editor.
  Fl_Double_Window *browseWindow;
  Fl_Choice *browseType;
  Fl_Input *browseFrom, *browseTo;

  // Location editor.
  Fl_Double_Window *locationWindow;
  Fl_Choice *authType, *authClass;
  Fl_Input *authName;
  Fl_Choice *authEncryption, *authSatisfy, *authOrder;
  Fl_Hold_Browser *aclList;
  Fl_Button *aclAdd, *aclEdit, *aclDelete;
  Fl_Input *authLocation;

  // ACL editor.
  Fl_Double_Window *aclWindow;
  Fl_Choice *aclType;
  Fl_Input *aclFrom;

  // Restart window.
  Fl_Double_Window *restartWindow;
  Fl_Box *restartMessage;
  Fl_Return_Button *restartOK;

  static Fl_Menu_Item menu_browseOrder[3];
  static Fl_Menu_Item menu_logLevel[7];
  static Fl_Menu_Item menu_hostNameLookups[4];
  static Fl_Menu_Item menu_classification[7];
  static Fl_Menu_Item menu_defaultCharset[15];
  static Fl_Menu_Item menu_printcapFormat[3];
  static Fl_Menu_Item menu_browseType[6];
  static Fl_Menu_Item menu_authType[5];
  static Fl_Menu_Item menu_authClass[5];
  static Fl_Menu_Item menu_authEncryption[4];
  static Fl_Menu_Item menu_authSatisfy[3];
  static Fl_Menu_Item menu_authOrder[3];
  static Fl_Menu_Item menu_aclType[3];

  ConfigWizard(const char *server, int port);
  ~ConfigWizard();

  // Configure another server; read again by the next show().
  void server(const char *name, int port);
  void show();
  void hide();
  // 1 while the dialog, an editor or the restart wait is shown, or a
  // transfer runs (the main window's polls wait meanwhile).
  int shown();
  void label(const char *text);

  // The settings table's widget of a setting (a spin box, input, choice,
  // check button or yes/no radio group), or null.
  Fl_Widget *setting_widget(int setting);
  // Fill the widgets and lists from cfg, and take its locations.
  void show_config(config_t *cfg);
  // The dialog's state as a record (locations copied, no lines of a file),
  // list entries with the lines they came from.
  void take_config(config_t *cfg);
  // The manual page of the visible pane.
  const char *help_anchor();
  // Activate the fields that depend on another one.
  void update_states();

  // Reading and writing (in ConfigWizard2.cxx).
  // The temporary file of one transfer: made before it, removed after it;
  // write_temp makes it with text in it.  0 after an alert.
  int make_temp();
  int write_temp(const std::string &text);
  void drop_temp();
  // Read the server's file into the fields; always 1 (the dialog opens,
  // with the defaults when the file cannot be read).
  int load_config();
  // Show a file's record (read over the defaults; from_server 0 when it
  // holds only them): the lists an empty file leaves empty get their
  // default entries, the problems of the file are told, and the fields
  // as they now stand become what saving compares with.  The dialog
  // takes the record's locations and lines.
  void open_config(config_t *cfg, int from_server);
  // The edit that the fields' changes since open_config make to the file.
  config_edit_t pending_edit();
  // Check what changed, show the changes and upload the edited file, then
  // wait for the restart.  1 when the dialog may close (the file was
  // uploaded, or nothing changed and nothing was sent); 0 when it stays
  // open with the user's edits (a check failed, the user went back, the
  // upload failed).
  int save_config();
  // Wait for the server after an upload and say whether it came back.
  void restart_wait();
  // The first failed check of the fields that changed, with its pane made
  // visible and its alert shown; 0 when every check passes.
  int check_fields();

  // Browse and listen editors.
  void show_browse();
  int save_browse();
  void show_listen();
  int save_listen();

  // Locations and their editors.
  location_t *add_location(const char *path);
  location_t *find_location(const char *path);
  void delete_location(const char *path);
  void delete_all_locations();
  int add_acl(location_t *loc, const char *text);
  void delete_all_acls(location_t *loc);
  void default_locations();
  void show_locations();
  void show_auth();
  int save_auth();
  void show_acl();
  int save_acl();

 private:
  void build_window();
  void build_browsing(int x, int y);
  void build_directories(int x, int y);
  void build_filter(int x, int y);
  void build_jobs(int x, int y);
  void build_logfiles(int x, int y);
  void build_network(int x, int y);
  void build_security(int x, int y);
  void build_server(int x, int y);
  void build_listen_window();
  void build_browse_window();
  void build_location_window();
  void build_acl_window();
  void build_restart_window();
  void list_changed(Fl_Hold_Browser *list, Fl_Button *edit, Fl_Button *remove,
                    void (ConfigWizard::*editor)());
  void list_add(Fl_Hold_Browser *list, Fl_Button *edit, Fl_Button *remove,
                void (ConfigWizard::*editor)());
  void list_delete(Fl_Hold_Browser *list, Fl_Button *edit, Fl_Button *remove);
  void browse_type_changed();
  void report_problems(const config_t *cfg);

  // Widget callbacks: each forwards to one operation.
  static void cb_window(Fl_Widget *w, void *);
  static void cb_helpButton(Fl_Widget *w, void *);
  static void cb_okButton(Fl_Widget *w, void *);
  static void cb_cancelButton(Fl_Widget *w, void *);
  static void cb_browsingGroup(Fl_Widget *w, void *);
  static void cb_browseList(Fl_Widget *w, void *);
  static void cb_browseAdd(Fl_Widget *w, void *);
  static void cb_browseEdit(Fl_Widget *w, void *);
  static void cb_browseDelete(Fl_Widget *w, void *);
  static void cb_browseDefault(Fl_Widget *w, void *);
  static void cb_preserveJobHistory(Fl_Widget *w, void *);
  static void cb_keepAlive(Fl_Widget *w, void *);
  static void cb_listenList(Fl_Widget *w, void *);
  static void cb_listenAdd(Fl_Widget *w, void *);
  static void cb_listenEdit(Fl_Widget *w, void *);
  static void cb_listenDelete(Fl_Widget *w, void *);
  static void cb_listenDefault(Fl_Widget *w, void *);
  static void cb_locationList(Fl_Widget *w, void *);
  static void cb_locationAdd(Fl_Widget *w, void *);
  static void cb_locationEdit(Fl_Widget *w, void *);
  static void cb_locationDelete(Fl_Widget *w, void *);
  static void cb_locationDefault(Fl_Widget *w, void *);
  static void cb_classification(Fl_Widget *w, void *);
  static void cb_listenHelp(Fl_Widget *w, void *);
  static void cb_listenOK(Fl_Widget *w, void *);
  static void cb_listenCancel(Fl_Widget *w, void *);
  static void cb_browseType(Fl_Widget *w, void *);
  static void cb_browseHelp(Fl_Widget *w, void *);
  static void cb_browseOK(Fl_Widget *w, void *);
  static void cb_browseCancel(Fl_Widget *w, void *);
  static void cb_authClass(Fl_Widget *w, void *);
  static void cb_aclList(Fl_Widget *w, void *);
  static void cb_aclAdd(Fl_Widget *w, void *);
  static void cb_aclEdit(Fl_Widget *w, void *);
  static void cb_aclDelete(Fl_Widget *w, void *);
  static void cb_locationHelp(Fl_Widget *w, void *);
  static void cb_locationOK(Fl_Widget *w, void *);
  static void cb_locationCancel(Fl_Widget *w, void *);
  static void cb_aclHelp(Fl_Widget *w, void *);
  static void cb_aclOK(Fl_Widget *w, void *);
  static void cb_aclCancel(Fl_Widget *w, void *);
  static void cb_restartOK(Fl_Widget *w, void *);
};

#endif
