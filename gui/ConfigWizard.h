// The server configuration editor: a tabbed dialog over the print server's
// own configuration file, with editors for its listen, browse and location
// entries and the window shown while the server restarts.  Layout in
// ConfigWizard.cxx; reading and writing the file, the transfers and the
// callbacks in ConfigWizard2.cxx.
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
#include "gui.h"

// The settings of the file that the dialog shows, one per directive.  Each
// is a number (yes/no as 1/0, a menu position, a count or a size) in
// config_t::value or a text in config_t::text.
enum {
  CONFIG_BROWSING,
  CONFIG_BROWSE_PROTOCOLS,     // bits: 1 VORN, 2 SLP
  CONFIG_BROWSE_PORT,
  CONFIG_BROWSE_INTERVAL,
  CONFIG_BROWSE_TIMEOUT,
  CONFIG_BROWSE_ORDER,         // 0 allow,deny; 1 deny,allow
  CONFIG_IMPLICIT_CLASSES,
  CONFIG_IMPLICIT_ANY_CLASSES,
  CONFIG_HIDE_IMPLICIT_MEMBERS,
  CONFIG_BROWSE_SHORT_NAMES,
  CONFIG_DATA_DIR,
  CONFIG_DOCUMENT_ROOT,
  CONFIG_FONT_PATH,
  CONFIG_REQUEST_ROOT,
  CONFIG_SERVER_BIN,
  CONFIG_SERVER_ROOT,
  CONFIG_TEMP_DIR,
  CONFIG_USER,
  CONFIG_GROUP,
  CONFIG_RIP_CACHE,            // megabytes
  CONFIG_FILTER_LIMIT,
  CONFIG_PRESERVE_JOB_HISTORY,
  CONFIG_PRESERVE_JOB_FILES,
  CONFIG_AUTO_PURGE_JOBS,
  CONFIG_MAX_JOBS,
  CONFIG_MAX_JOBS_PER_PRINTER,
  CONFIG_MAX_JOBS_PER_USER,
  CONFIG_MAX_COPIES,
  CONFIG_ACCESS_LOG,
  CONFIG_ERROR_LOG,
  CONFIG_MAX_LOG_SIZE,         // kilobytes
  CONFIG_PAGE_LOG,
  CONFIG_LOG_LEVEL,            // position in ConfigWizard::levels
  CONFIG_HOST_NAME_LOOKUPS,    // 0 off, 1 on, 2 double
  CONFIG_KEEP_ALIVE,
  CONFIG_KEEP_ALIVE_TIMEOUT,
  CONFIG_MAX_CLIENTS,
  CONFIG_MAX_CLIENTS_PER_HOST,
  CONFIG_MAX_REQUEST_SIZE,     // megabytes
  CONFIG_TIMEOUT,
  CONFIG_REMOTE_ROOT,
  CONFIG_SYSTEM_GROUP,
  CONFIG_SERVER_CERTIFICATE,
  CONFIG_SERVER_KEY,
  CONFIG_SERVER_NAME,
  CONFIG_SERVER_ADMIN,
  CONFIG_CLASSIFICATION,       // position in ConfigWizard::classifications
  CONFIG_CLASSIFY_OVERRIDE,
  CONFIG_DEFAULT_CHARSET,      // position in menu_defaultCharset
  CONFIG_DEFAULT_LANGUAGE,
  CONFIG_PRINTCAP,
  CONFIG_PRINTCAP_FORMAT,      // 0 BSD, 1 Solaris
  CONFIG_SETTINGS
};

// The rules of a location block that one line of the file sets.
enum {
  LOCATION_ORDER,
  LOCATION_ENCRYPTION,
  LOCATION_SATISFY,
  LOCATION_AUTHTYPE,
  LOCATION_AUTHCLASS,          // with the names
  LOCATION_RULES
};

// Longest path and names a location record keeps (as a line of the file).
static const size_t LOCATION_TEXT_MAX = 1023;

// One location block of the file: a resource path and who may use it.
typedef struct location_s {
  std::string path;            // the block's path, the record's key (at most LOCATION_TEXT_MAX bytes)
  std::string names;           // user or group names of the Require rule (as long at most)
  int authtype;                // 0 none, 1 Basic, 2 Digest, 3 Basic with Digest
  int authclass;               // 0 none, 1 user, 2 group, 3 system group
  int encryption;              // 0 never, 1 if requested, 2 required
  int satisfy;                 // 0 all, 1 any
  int order;                   // 0 allow,deny; 1 deny,allow
  int num_acls;                // entries of acls
  std::vector<std::string> acls;   // "Allow ..." and "Deny ..." in file order
  // What the dialog does not show, written back inside the block: lines
  // it does not understand (comments, other directives, nested sections),
  // in file order, and the line of a rule whose value it does not know,
  // which replaces the dialog's own line as long as that rule is unchanged.
  std::vector<std::string> extras;
  std::string kept[LOCATION_RULES];
  int loaded[LOCATION_RULES];  // each rule's value after reading
  std::string loaded_names;
} location_t;

// A new record for path: all zero but encryption "if requested".
location_t configNewLocation(const char *path);

// Everything the dialog knows about a configuration file.
typedef struct config_s {
  int value[CONFIG_SETTINGS];          // numbers, yes/no, menu positions
  std::string text[CONFIG_SETTINGS];   // the text settings
  std::vector<std::string> browse;     // browse entries as the list shows them
  std::vector<std::string> listen;     // "Listen addr:port", "SSLListen addr:port"
  std::vector<location_t> locations;   // in ascending byte order of path
  // Lines the dialog does not understand (unknown directives, comments,
  // unknown sections, overlong or broken lines), in file order, written
  // back unchanged in the file's last section.
  std::vector<std::string> kept_lines;
  // The line of a setting whose value the dialog does not know; it is
  // written in place of the dialog's line while the setting keeps the
  // value it was read with.
  std::string kept[CONFIG_SETTINGS];
  std::vector<std::string> problems;   // what could not be read, for the user
  int more_problems;                   // further problems not listed
} config_t;

// The server's built-in defaults for a server name and port (the name goes
// into ServerName unless it is empty or "localhost"), without any list
// entry or location.
void configDefaults(config_t *cfg, const char *server, int port);
// Read a configuration file over cfg (which holds the defaults); what it
// cannot read goes into cfg->problems and its lines into the kept lines.
// Returns 0, or -1 when the stream fails while reading (what was read stays).
int configRead(FILE *fp, config_t *cfg);
// The same for a text in memory.
void configReadText(const char *text, size_t length, config_t *cfg);
// Add the default entries a list without entries gets: "Listen *:port",
// the broadcast browse entry, and the two default locations.
void configComplete(config_t *cfg, int port);
// Write the file for cfg; loaded is the record as it was read (its values
// decide which kept lines still stand).  Returns 0, or -1 when writing
// failed (errno says why).
int configWrite(FILE *fp, const config_t *cfg, const config_t *loaded);
// The two default locations, "/" and "/admin".
void configDefaultLocations(std::vector<location_t> *locations);
// A size as the file writes it ("8m", "1024", "1.5k") in whole kilobytes,
// rounded up; 0 without a number, at most INT_MAX.
int configKilobytes(const char *text);

class ConfigWizard {
 public:
  int num_locations;                   // entries of locations
  std::vector<location_t> locations;   // in ascending byte order of path
  char tempfile[1024];                 // the file of the transfer under way, or empty
  int port;                            // server being configured
  char servername[1024];               // its name (the main window's host)
  config_t loaded;                     // the file as read by the last load_config
  int loaded_ok;                       // 1 when that was the server's file, read whole
  int busy;                            // 1 while a transfer or the restart wait runs
  int restarting;                      // 1 during the restart wait
  int restart_attempts;                // connections tried by the last restart wait
  double restart_step;                 // seconds of each of the wait's steps (1)
  char *title;                         // main window title (owned)

  static const char *const levels[6];
  static const char *const classifications[6];
  static const char *const charsets[14];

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
  // The dialog's state as a record (locations copied).
  void take_config(config_t *cfg);
  // The manual page of the visible pane.
  const char *help_anchor();
  // Activate the fields that depend on another one.
  void update_states();

  // Reading and writing (in ConfigWizard2.cxx).
  // The temporary file of one transfer: made before it, removed after it.
  int make_temp();
  void drop_temp();
  int load_config();
  int save_config();
  void restart_wait();
  // The first failed check of the fields, with its pane made visible and
  // its alert shown; 0 when every check passes.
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

  static int kilobytes(const char *text) { return configKilobytes(text); }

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
