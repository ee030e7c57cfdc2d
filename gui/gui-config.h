// The print server's configuration file as the configuration dialog edits
// it: a file is read into a record of settings, list entries and location
// blocks that remembers which line said what, and saving edits the file's
// own lines, so that only what the user changed changes.  No FLTK here:
// the dialog (ConfigWizard) moves the record into and out of its widgets.
#ifndef CALVERO_GUI_CONFIG_H
#define CALVERO_GUI_CONFIG_H

#include <stdio.h>

#include <string>
#include <vector>

// The settings of the file that the dialog shows, one per directive.  Each
// is a number (yes/no as 1/0, a menu position, a count or a size) in
// config_t::value or a text in config_t::text.
enum {
  CONFIG_BROWSING,
  CONFIG_BROWSE_PROTOCOLS,     // CONFIG_PROTOCOL_ bits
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
  CONFIG_LOG_LEVEL,            // position in the log level menu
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
  CONFIG_CLASSIFICATION,       // position in the classification menu
  CONFIG_CLASSIFY_OVERRIDE,
  CONFIG_DEFAULT_CHARSET,      // position in the character set menu
  CONFIG_DEFAULT_LANGUAGE,
  CONFIG_PRINTCAP,
  CONFIG_PRINTCAP_FORMAT,      // 0 BSD, 1 Solaris
  CONFIG_SETTINGS
};

// The bits of CONFIG_BROWSE_PROTOCOLS.
enum { CONFIG_PROTOCOL_VORN = 1, CONFIG_PROTOCOL_SLP = 2 };

// The port a server of this kind listens and browses on unless its file
// says otherwise.
static const int CONFIG_DEFAULT_PORT = 631;

// The types of a browse entry, in the order of the browse editor's menu.
enum { BROWSE_SEND, BROWSE_ALLOW, BROWSE_DENY, BROWSE_RELAY, BROWSE_POLL, BROWSE_TYPES };

// The rules of a location block, each set by one line of the block.
enum {
  LOCATION_ORDER,
  LOCATION_ENCRYPTION,
  LOCATION_SATISFY,
  LOCATION_AUTHTYPE,
  LOCATION_AUTHCLASS,          // "Require ..." or "AuthClass ..."
  LOCATION_NAMES,              // the names of "Require user/group ..." or "AuthGroupName ..."
  LOCATION_RULES
};

// The codes of a location's authentication class.
enum { AUTHCLASS_NONE, AUTHCLASS_USER, AUTHCLASS_GROUP, AUTHCLASS_SYSTEM };

// Longest path and names a location record keeps (as a line of the file).
static const size_t LOCATION_TEXT_MAX = 1023;

// A line number of a record that the file does not have.
static const int CONFIG_NO_LINE = -1;

// One location block: a resource path and who may use it, and where the
// block stands in the file it was read from (line numbers count from 0).
typedef struct location_s {
  std::string path;            // the block's path (at most LOCATION_TEXT_MAX bytes)
  std::string names;           // user or group names of the Require rule (as long at most)
  int authtype;                // 0 none, 1 Basic, 2 Digest, 3 Basic with Digest
  int authclass;               // AUTHCLASS_ code
  int encryption;              // 0 never, 1 if requested, 2 required
  int satisfy;                 // 0 all, 1 any
  int order;                   // 0 allow,deny; 1 deny,allow
  int num_acls;                // entries of acls
  std::vector<std::string> acls;   // "Allow ..." and "Deny ..." in file order
  // The "<Location" line, which is also what names the block for as long
  // as the dialog keeps the record; CONFIG_NO_LINE for a new record.
  int open_line;
  int close_line;              // the "</Location>" line, or CONFIG_NO_LINE when not closed
  int last_line;               // the block's last line (its closing line when it has one)
  int rule_line[LOCATION_RULES];   // the line that sets each rule (the last counts)
  std::vector<int> acl_lines;  // the line of each entry of acls (CONFIG_NO_LINE for new ones)
} location_t;

// A new record for path: all zero but encryption "if requested", from no line.
location_t guiConfigNewLocation(const char *path);

// Everything the dialog knows about a configuration file.
typedef struct config_s {
  int value[CONFIG_SETTINGS];          // numbers, yes/no, menu positions
  std::string text[CONFIG_SETTINGS];   // the text settings
  std::vector<std::string> browse;     // browse entries as the list shows them
  std::vector<int> browse_lines;       // the line of each (CONFIG_NO_LINE: not from the file)
  std::vector<std::string> listen;     // "Listen addr:port", "SSLListen addr:port"
  std::vector<int> listen_lines;
  std::vector<location_t> locations;   // in ascending byte order of path
  // The file as read: its lines (without their line feeds, any bytes),
  // whether the last one ended with a line feed, the line each setting
  // was read from (the last of several counts, as for the server), and
  // where new top-level lines and new blocks go (an index of lines: a new
  // line goes before the line of that number).
  std::vector<std::string> lines;
  int final_newline;
  int setting_line[CONFIG_SETTINGS];
  int top_end;
  int blocks_end;
  std::vector<std::string> problems;   // what could not be read, for the user
  int more_problems;                   // further problems not listed
} config_t;

// The server's built-in defaults for a server name (it goes into
// ServerName unless it is empty or "localhost", which give this machine's
// name), without any list entry, location or line.  Nothing of this
// program's own surroundings (its port, its language) is taken for the
// server's: browsing uses CONFIG_DEFAULT_PORT and the default language
// is empty (the server takes its own).
void guiConfigDefaults(config_t *cfg, const char *server);
// Read a configuration file over cfg (which holds the defaults): settings,
// entries and blocks with their lines; what it cannot read goes into
// cfg->problems.  Returns 0, or -1 when the stream fails while reading
// (what was read stays).
int guiConfigRead(FILE *fp, config_t *cfg);
// The same for a text in memory.
void guiConfigReadText(const char *text, size_t length, config_t *cfg);
// Add the entries an empty list shows (from no line): "Listen *:631", the
// broadcast browse entry, and the two default locations.
void guiConfigComplete(config_t *cfg);
// The two default locations, "/" and "/admin".
void guiConfigDefaultLocations(std::vector<location_t> *locations);
// A size as the file writes it ("8m", "1024", "1.5k") in whole kilobytes,
// rounded up; 0 without a number, at most INT_MAX.
int guiConfigKilobytes(const char *text);
// The type word of a browse entry as the list shows it (translated).
const char *guiConfigBrowseWord(int type);
// The type of a browse entry, or -1; the addresses after the type word go
// into *rest when rest is not null.
int guiConfigBrowseType(const std::string &entry, std::string *rest);

// One line of an edited file: kept, removed or added, and whether a line
// feed ends it (only a file's last line may lack one).
typedef enum { CONFIG_KEEP, CONFIG_REMOVE, CONFIG_ADD } config_op_t;
typedef struct config_line_s {
  config_op_t op;
  std::string text;
  int newline;
} config_line_t;
typedef std::vector<config_line_t> config_edit_t;

// The lines of file (a record read by guiConfigRead) after the changes the
// user made from before to after (the dialog's state as it opened and as
// it is; list entries and locations carry the lines they came from).  A
// setting that changed replaces its line (written in the style of the old
// value: the same yes/no words, letter case and size unit) or, when the
// file lacks it, is added at the end of the top-level part; a list that
// changed adds, replaces and removes only the lines of its entries; a
// location adds, replaces and removes only its block's lines, a new one
// adds its block after the last block.  Every other line stays as it is.
config_edit_t guiConfigEdit(const config_t *file, const config_t *before, const config_t *after);
// 1 when the edit changes anything.
int guiConfigChanged(const config_edit_t &edit);
// The new file: the kept and added lines, as bytes.
std::string guiConfigText(const config_edit_t &edit);
// The changes as a unified diff reads: hunks ("@@ -12,7 +12,7 @@") of
// removed ("-") and added ("+") lines with up to context unchanged lines
// around them; control characters shown as \xNN.  "" without changes.
std::string guiConfigDiff(const config_edit_t &edit, int context);

#endif
