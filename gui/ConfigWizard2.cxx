// Behaviour of the server configuration editor: the settings table, reading
// the server's file into a record and writing it back, the dialog's fields,
// lists, checks and editors, the transfers and the restart wait.
//
// The dialog shows only part of what a configuration file can say.  So
// that a save never removes what it cannot show, the reader keeps every
// line it does not understand (unknown directives, comments, sections it
// does not know, broken lines) and writes them back unchanged in a last
// section of the file; lines it does not understand inside a location block
// stay in that block; and a known directive with a value it does not know
// keeps its line, which is written in place of the dialog's line as long as
// the user leaves that setting alone.
#include "ConfigWizard.h"

#include "gui-dialog.h"

#include <algorithm>
#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <math.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static const char CONFIG_RESOURCE[] = "/admin/conf/vornd.conf";

// Longest line the file's settings may have; longer lines are kept whole.
static const size_t MAX_LINE = 1023;
// The largest configuration file the dialog downloads.
static const long long CONFIG_DOWNLOAD_MAX = 16LL << 20;
// Problems listed for the user at most (the rest are counted).
static const size_t MAX_PROBLEMS = 50;
static const size_t PROBLEMS_SHOWN = 10;

const char *const ConfigWizard::levels[6] = {"none", "error", "warn", "info", "debug", "debug2"};
const char *const ConfigWizard::classifications[6] = {"none",   "classified", "confidential",
                                                      "secret", "topsecret",  "unclassified"};
const char *const ConfigWizard::charsets[14] = {
  "UTF-8",      "ISO-8859-1", "ISO-8859-2",  "ISO-8859-3",  "ISO-8859-4",
  "ISO-8859-5", "ISO-8859-6", "ISO-8859-7",  "ISO-8859-8",  "ISO-8859-9",
  "ISO-8859-10", "ISO-8859-13", "ISO-8859-14", "ISO-8859-15"};

// The comment lines that open the sections of the files the dialog writes;
// they are the dialog's own, so reading drops them.
static const char *const SECTION_COMMENTS[] = {
  "# Browsing...", "# Directories...", "# Filter...", "# Job...", "# Log Files...",
  "# Network...", "# Security...", "# Server...",
  "# Other settings, kept as written..."};
static const char *const KEPT_SECTION = "# Other settings, kept as written...";

// ------------------------------------------------------------ the table

// How a setting's value is read and written.
typedef enum {
  KIND_YESNO,        // "yes", "true", "on" / "no", "false", "off"
  KIND_NUMBER,       // a whole number
  KIND_TEXT,         // the value as written
  KIND_KILOBYTES,    // a size shown in kilobytes
  KIND_MEGABYTES,    // a size shown in megabytes
  KIND_LEVEL,        // a word of levels
  KIND_CLASSIFICATION,
  KIND_CHARSET,
  KIND_LOOKUPS,      // yes/no or "double"
  KIND_ORDER,        // "allow,deny" or "deny,allow"
  KIND_PROTOCOLS,    // words "all", "vorn", "slp"
  KIND_PRINTCAP_FORMAT
} setting_kind_t;

// The kind of widget that shows a setting.
typedef enum { UI_RADIO, UI_CHECK, UI_SPIN, UI_CHOICE, UI_INPUT, UI_PROTOCOLS } setting_ui_t;

typedef struct {
  int setting;
  const char *name;    // the directive as written
  setting_kind_t kind;
  setting_ui_t ui;
} setting_t;

// In the order the settings are numbered.
static const setting_t SETTINGS[CONFIG_SETTINGS] = {
  {CONFIG_BROWSING, "Browsing", KIND_YESNO, UI_RADIO},
  {CONFIG_BROWSE_PROTOCOLS, "BrowseProtocols", KIND_PROTOCOLS, UI_PROTOCOLS},
  {CONFIG_BROWSE_PORT, "BrowsePort", KIND_NUMBER, UI_SPIN},
  {CONFIG_BROWSE_INTERVAL, "BrowseInterval", KIND_NUMBER, UI_SPIN},
  {CONFIG_BROWSE_TIMEOUT, "BrowseTimeout", KIND_NUMBER, UI_SPIN},
  {CONFIG_BROWSE_ORDER, "BrowseOrder", KIND_ORDER, UI_CHOICE},
  {CONFIG_IMPLICIT_CLASSES, "ImplicitClasses", KIND_YESNO, UI_CHECK},
  {CONFIG_IMPLICIT_ANY_CLASSES, "ImplicitAnyClasses", KIND_YESNO, UI_CHECK},
  {CONFIG_HIDE_IMPLICIT_MEMBERS, "HideImplicitMembers", KIND_YESNO, UI_CHECK},
  {CONFIG_BROWSE_SHORT_NAMES, "BrowseShortNames", KIND_YESNO, UI_CHECK},
  {CONFIG_DATA_DIR, "DataDir", KIND_TEXT, UI_INPUT},
  {CONFIG_DOCUMENT_ROOT, "DocumentRoot", KIND_TEXT, UI_INPUT},
  {CONFIG_FONT_PATH, "FontPath", KIND_TEXT, UI_INPUT},
  {CONFIG_REQUEST_ROOT, "RequestRoot", KIND_TEXT, UI_INPUT},
  {CONFIG_SERVER_BIN, "ServerBin", KIND_TEXT, UI_INPUT},
  {CONFIG_SERVER_ROOT, "ServerRoot", KIND_TEXT, UI_INPUT},
  {CONFIG_TEMP_DIR, "TempDir", KIND_TEXT, UI_INPUT},
  {CONFIG_USER, "User", KIND_TEXT, UI_INPUT},
  {CONFIG_GROUP, "Group", KIND_TEXT, UI_INPUT},
  {CONFIG_RIP_CACHE, "RIPCache", KIND_MEGABYTES, UI_SPIN},
  {CONFIG_FILTER_LIMIT, "FilterLimit", KIND_NUMBER, UI_SPIN},
  {CONFIG_PRESERVE_JOB_HISTORY, "PreserveJobHistory", KIND_YESNO, UI_RADIO},
  {CONFIG_PRESERVE_JOB_FILES, "PreserveJobFiles", KIND_YESNO, UI_RADIO},
  {CONFIG_AUTO_PURGE_JOBS, "AutoPurgeJobs", KIND_YESNO, UI_RADIO},
  {CONFIG_MAX_JOBS, "MaxJobs", KIND_NUMBER, UI_SPIN},
  {CONFIG_MAX_JOBS_PER_PRINTER, "MaxJobsPerPrinter", KIND_NUMBER, UI_SPIN},
  {CONFIG_MAX_JOBS_PER_USER, "MaxJobsPerUser", KIND_NUMBER, UI_SPIN},
  {CONFIG_MAX_COPIES, "MaxCopies", KIND_NUMBER, UI_SPIN},
  {CONFIG_ACCESS_LOG, "AccessLog", KIND_TEXT, UI_INPUT},
  {CONFIG_ERROR_LOG, "ErrorLog", KIND_TEXT, UI_INPUT},
  {CONFIG_MAX_LOG_SIZE, "MaxLogSize", KIND_KILOBYTES, UI_SPIN},
  {CONFIG_PAGE_LOG, "PageLog", KIND_TEXT, UI_INPUT},
  {CONFIG_LOG_LEVEL, "LogLevel", KIND_LEVEL, UI_CHOICE},
  {CONFIG_HOST_NAME_LOOKUPS, "HostNameLookups", KIND_LOOKUPS, UI_CHOICE},
  {CONFIG_KEEP_ALIVE, "KeepAlive", KIND_YESNO, UI_RADIO},
  {CONFIG_KEEP_ALIVE_TIMEOUT, "KeepAliveTimeout", KIND_NUMBER, UI_SPIN},
  {CONFIG_MAX_CLIENTS, "MaxClients", KIND_NUMBER, UI_SPIN},
  {CONFIG_MAX_CLIENTS_PER_HOST, "MaxClientsPerHost", KIND_NUMBER, UI_SPIN},
  {CONFIG_MAX_REQUEST_SIZE, "MaxRequestSize", KIND_MEGABYTES, UI_SPIN},
  {CONFIG_TIMEOUT, "Timeout", KIND_NUMBER, UI_SPIN},
  {CONFIG_REMOTE_ROOT, "RemoteRoot", KIND_TEXT, UI_INPUT},
  {CONFIG_SYSTEM_GROUP, "SystemGroup", KIND_TEXT, UI_INPUT},
  {CONFIG_SERVER_CERTIFICATE, "ServerCertificate", KIND_TEXT, UI_INPUT},
  {CONFIG_SERVER_KEY, "ServerKey", KIND_TEXT, UI_INPUT},
  {CONFIG_SERVER_NAME, "ServerName", KIND_TEXT, UI_INPUT},
  {CONFIG_SERVER_ADMIN, "ServerAdmin", KIND_TEXT, UI_INPUT},
  {CONFIG_CLASSIFICATION, "Classification", KIND_CLASSIFICATION, UI_CHOICE},
  {CONFIG_CLASSIFY_OVERRIDE, "ClassifyOverride", KIND_YESNO, UI_CHECK},
  {CONFIG_DEFAULT_CHARSET, "DefaultCharset", KIND_CHARSET, UI_CHOICE},
  {CONFIG_DEFAULT_LANGUAGE, "DefaultLanguage", KIND_TEXT, UI_INPUT},
  {CONFIG_PRINTCAP, "Printcap", KIND_TEXT, UI_INPUT},
  {CONFIG_PRINTCAP_FORMAT, "PrintcapFormat", KIND_PRINTCAP_FORMAT, UI_CHOICE},
};

// The directives that add a list entry instead of setting a field.
typedef enum {
  ENTRY_BROWSE_SEND, ENTRY_BROWSE_ALLOW, ENTRY_BROWSE_DENY, ENTRY_BROWSE_RELAY, ENTRY_BROWSE_POLL,
  ENTRY_PORT, ENTRY_LISTEN, ENTRY_SSL_PORT, ENTRY_SSL_LISTEN
} entry_kind_t;

static const struct {
  const char *name;
  entry_kind_t kind;
} ENTRIES[] = {
  {"BrowseAddress", ENTRY_BROWSE_SEND}, {"BrowseAllow", ENTRY_BROWSE_ALLOW},
  {"BrowseDeny", ENTRY_BROWSE_DENY},    {"BrowseRelay", ENTRY_BROWSE_RELAY},
  {"BrowsePoll", ENTRY_BROWSE_POLL},    {"Port", ENTRY_PORT},
  {"Listen", ENTRY_LISTEN},             {"SSLPort", ENTRY_SSL_PORT},
  {"SSLListen", ENTRY_SSL_LISTEN},
};

// The browse entries' type words, as the list shows them (translated).
static const char *browse_word(int type)
{
  return ConfigWizard::menu_browseType[type].label();
}

enum { BROWSE_SEND, BROWSE_ALLOW, BROWSE_DENY, BROWSE_RELAY, BROWSE_POLL, BROWSE_TYPES };

// The type of a browse entry, or -1; the addresses after the type word go
// into *rest.
static int browse_entry_type(const std::string &entry, std::string *rest)
{
  for (int t = 0; t < BROWSE_TYPES; t++) {
    const char *word = browse_word(t);
    size_t n = strlen(word);
    if (!entry.compare(0, n, word) && (entry.size() == n || entry[n] == ' ')) {
      if (rest)
        *rest = entry.size() > n ? entry.substr(n + 1) : "";
      return t;
    }
  }
  return -1;
}

// ------------------------------------------------------------ values

static int yes_word(const char *v)
{
  return !vornStrcasecmp(v, "yes") || !vornStrcasecmp(v, "true") || !vornStrcasecmp(v, "on");
}

static int no_word(const char *v)
{
  return !vornStrcasecmp(v, "no") || !vornStrcasecmp(v, "false") || !vornStrcasecmp(v, "off");
}

// Position of v (any case) in a word list, or -1.
static int word_position(const char *v, const char *const *words, int count)
{
  for (int i = 0; i < count; i++)
    if (!vornStrcasecmp(v, words[i]))
      return i;
  return -1;
}

// A size: a decimal number (integer or fraction), optional blanks and a
// unit word whose first letter counts.  The bytes, and in *known whether
// the text was a number with a unit the server knows.
static double size_bytes(const char *text, int *known)
{
  const char *p = text ? text : "";
  double number = 0;
  int digits = 0;
  while (*p >= '0' && *p <= '9') {
    number = number * 10 + (*p++ - '0');
    digits++;
  }
  if (*p == '.') {
    double scale = 0.1;
    for (p++; *p >= '0' && *p <= '9'; p++, scale /= 10) {
      number += (*p - '0') * scale;
      digits++;
    }
  }
  while (*p == ' ' || *p == '\t')
    p++;
  int unit = tolower((unsigned char)*p);
  double factor = 1;
  int known_unit = 1;
  switch (unit) {
    case 'g': factor = 1073741824.0; break;
    case 'm': factor = 1048576.0; break;
    case 'k': factor = 1024.0; break;
    case 't': factor = 262144.0; break;  // tiles of 256 by 256 pixels, not tera
    case 'b': case '\0': break;
    default: known_unit = 0; break;
  }
  if (known)
    *known = digits > 0 && known_unit;
  return number * factor;
}

// Whole kilobytes of a byte count, rounded up and held inside int.
static int bytes_to_kilobytes(double bytes)
{
  double kb = floor((bytes + 1023) / 1024);
  return kb > INT_MAX ? INT_MAX : (int)kb;
}

int configKilobytes(const char *text)
{
  return bytes_to_kilobytes(size_bytes(text, nullptr));
}

// A whole number value: its leading digits; *known when nothing else
// follows (a negative count is none the dialog can show).
static int whole_number(const char *v, int *known)
{
  const char *p = v;
  if (*p == '+')
    p++;
  const char *digits = p;
  while (*p >= '0' && *p <= '9')
    p++;
  *known = p > digits && !*p;
  return guiWholeNumber(v);
}

// ------------------------------------------------------------ defaults

location_t configNewLocation(const char *path)
{
  location_t loc;
  loc.path = std::string(path ? path : "").substr(0, LOCATION_TEXT_MAX);
  loc.authtype = loc.authclass = loc.satisfy = loc.order = 0;
  loc.encryption = 1;
  loc.num_acls = 0;
  for (int &l : loc.loaded)
    l = -1;
  return loc;
}

// The value of a location's rule r.
static int location_rule(const location_t &loc, int r)
{
  switch (r) {
    case LOCATION_ORDER: return loc.order;
    case LOCATION_ENCRYPTION: return loc.encryption;
    case LOCATION_SATISFY: return loc.satisfy;
    case LOCATION_AUTHTYPE: return loc.authtype;
    default: return loc.authclass;
  }
}

// Note the rules as read, so that the writer can tell what the user changed.
static void location_loaded(location_t *loc)
{
  for (int r = 0; r < LOCATION_RULES; r++)
    loc->loaded[r] = location_rule(*loc, r);
  loc->loaded_names = loc->names;
}

static bool path_before(const location_t &a, const location_t &b)
{
  return a.path < b.path;
}

void configDefaultLocations(std::vector<location_t> *locations)
{
  locations->clear();
  locations->push_back(configNewLocation("/"));
  location_t admin = configNewLocation("/admin");
  admin.authtype = 1;
  admin.authclass = 3;
  admin.order = 1;
  admin.acls = {"Deny all", "Allow 127.0.0.1"};
  admin.num_acls = 2;
  locations->push_back(admin);
  for (location_t &loc : *locations)
    location_loaded(&loc);
}

void configDefaults(config_t *cfg, const char *server, int port)
{
  for (int s = 0; s < CONFIG_SETTINGS; s++) {
    cfg->value[s] = 0;
    cfg->text[s].clear();
    cfg->kept[s].clear();
  }
  cfg->browse.clear();
  cfg->listen.clear();
  cfg->locations.clear();
  cfg->kept_lines.clear();
  cfg->problems.clear();
  cfg->more_problems = 0;

  int *v = cfg->value;
  std::string *t = cfg->text;
  v[CONFIG_BROWSING] = 1;
  v[CONFIG_BROWSE_PROTOCOLS] = 1;
  v[CONFIG_BROWSE_PORT] = port;
  v[CONFIG_BROWSE_INTERVAL] = 30;
  v[CONFIG_BROWSE_TIMEOUT] = 300;
  v[CONFIG_IMPLICIT_CLASSES] = 1;
  v[CONFIG_HIDE_IMPLICIT_MEMBERS] = 1;
  v[CONFIG_BROWSE_SHORT_NAMES] = 1;
  t[CONFIG_DATA_DIR] = "/usr/share/vorn";
  t[CONFIG_DOCUMENT_ROOT] = "/usr/share/doc/vorn";
  t[CONFIG_FONT_PATH] = "/usr/share/vorn/fonts";
  t[CONFIG_REQUEST_ROOT] = "/var/spool/vorn";
  t[CONFIG_SERVER_BIN] = "/usr/lib/vorn";
  t[CONFIG_SERVER_ROOT] = "/etc/vorn";
  t[CONFIG_TEMP_DIR] = "/var/spool/vorn/tmp";
  t[CONFIG_USER] = "lp";
  t[CONFIG_GROUP] = "sys";
  v[CONFIG_RIP_CACHE] = 8;
  v[CONFIG_PRESERVE_JOB_HISTORY] = 1;
  v[CONFIG_MAX_COPIES] = 100;
  t[CONFIG_ACCESS_LOG] = "/var/log/vorn/access_log";
  t[CONFIG_ERROR_LOG] = "/var/log/vorn/error_log";
  t[CONFIG_PAGE_LOG] = "/var/log/vorn/page_log";
  v[CONFIG_LOG_LEVEL] = 3;
  v[CONFIG_KEEP_ALIVE] = 1;
  v[CONFIG_KEEP_ALIVE_TIMEOUT] = 60;
  v[CONFIG_TIMEOUT] = 300;
  t[CONFIG_REMOTE_ROOT] = "remroot";
  t[CONFIG_SYSTEM_GROUP] = "sys";
  t[CONFIG_SERVER_CERTIFICATE] = "/etc/vorn/ssl/server.crt";
  t[CONFIG_SERVER_KEY] = "/etc/vorn/ssl/server.key";
  if (!server || !*server || !vornStrcasecmp(server, "localhost")) {
    char host[1025];
    if (gethostname(host, sizeof(host) - 1))
      host[0] = '\0';
    host[sizeof(host) - 1] = '\0';
    t[CONFIG_SERVER_NAME] = host;
  } else {
    t[CONFIG_SERVER_NAME] = server;
  }
  t[CONFIG_SERVER_ADMIN] = "root@" + t[CONFIG_SERVER_NAME];
  const char *lang = getenv("LANG");
  t[CONFIG_DEFAULT_LANGUAGE] = lang ? lang : "en";
  t[CONFIG_PRINTCAP] = "/etc/printcap";
}

void configComplete(config_t *cfg, int port)
{
  if (cfg->listen.empty())
    cfg->listen.push_back("Listen *:" + std::to_string(port));
  if (cfg->browse.empty())
    cfg->browse.push_back(std::string(browse_word(BROWSE_SEND)) + " 255.255.255.255");
  if (cfg->locations.empty())
    configDefaultLocations(&cfg->locations);
}

// ------------------------------------------------------------ reading

// The state of one read.
typedef struct {
  config_t *cfg;
  int line;                 // number of the current line
  int block;                // index of the open location block, or -1
  int block_line;           // where it opened
  std::string section;      // tag of an unknown section being kept ("Limit"), or ""
  int section_depth;        // its nesting
  int section_line;
} reader_t;

// Record a problem for the user: "Line N: ..." made from a translated format.
static void problem(reader_t *rd, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
static void problem(reader_t *rd, const char *fmt, ...)
{
  if (rd->cfg->problems.size() >= MAX_PROBLEMS) {
    rd->cfg->more_problems++;
    return;
  }
  char text[512];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(text, sizeof(text), fmt, ap);
  va_end(ap);
  rd->cfg->problems.push_back(text);
}

// A value as a message may quote it: printable, at most 40 characters.
static std::string quoted_value(const char *v)
{
  std::string out;
  for (const char *p = v; *p && out.size() < 40; p++)
    out += (unsigned char)*p < ' ' || *p == 0x7f ? '?' : *p;
  if (strlen(v) > 40)
    out += "...";
  return out;
}

// Keep a line the dialog does not understand: in the open location block,
// else in the file's last section.
static void keep_line(reader_t *rd, const std::string &raw)
{
  if (rd->block >= 0)
    rd->cfg->locations[rd->block].extras.push_back(raw);
  else
    rd->cfg->kept_lines.push_back(raw);
}

// The value of a setting is not one the dialog knows: keep the line.
static void keep_value(reader_t *rd, std::string *kept, const std::string &raw, const char *name,
                       const char *value)
{
  *kept = raw;
  problem(rd, guiString("Line %d: %s has the value \"%s\", which this dialog does not know; "
                        "the line is kept as it is."),
          rd->line, name, quoted_value(value).c_str());
}

// Read the value of setting s.
static void read_setting(reader_t *rd, const setting_t &st, const char *value, const std::string &raw)
{
  config_t *cfg = rd->cfg;
  int *v = &cfg->value[st.setting];
  int known = 1, inexact = 0;
  switch (st.kind) {
    case KIND_YESNO:
      *v = yes_word(value);
      known = *v || no_word(value);
      break;
    case KIND_NUMBER:
      *v = whole_number(value, &known);
      break;
    case KIND_TEXT:
      cfg->text[st.setting] = value;
      break;
    case KIND_KILOBYTES: {
      double bytes = size_bytes(value, &known);
      *v = bytes_to_kilobytes(bytes);
      inexact = fmod(bytes, 1024.0) != 0 || bytes / 1024 > INT_MAX;
      break;
    }
    case KIND_MEGABYTES: {
      double bytes = size_bytes(value, &known);
      long long kb = bytes_to_kilobytes(bytes);
      *v = (int)((kb + 1023) / 1024);
      inexact = fmod(bytes, 1048576.0) != 0 || bytes / 1024 > INT_MAX;
      break;
    }
    case KIND_LEVEL: {
      int i = word_position(value, ConfigWizard::levels, 6);
      if (i >= 0)
        *v = i;
      known = i >= 0;
      break;
    }
    case KIND_CLASSIFICATION: {
      int i = word_position(value, ConfigWizard::classifications, 6);
      if (i >= 0)
        *v = i;
      known = i >= 0;
      break;
    }
    case KIND_CHARSET: {
      int i = word_position(value, ConfigWizard::charsets, 14);
      if (i >= 0)
        *v = i;
      known = i >= 0;
      break;
    }
    case KIND_LOOKUPS:
      *v = yes_word(value) ? 1 : !vornStrcasecmp(value, "double") ? 2 : 0;
      known = *v || no_word(value);
      break;
    case KIND_ORDER:
      *v = vornStrncasecmp(value, "allow,", 6) ? 1 : 0;
      known = !*v || !vornStrncasecmp(value, "deny,", 5);
      break;
    case KIND_PROTOCOLS: {
      *v = 0;
      std::string word;
      for (const char *p = value;; p++) {
        if (*p && *p != ' ' && *p != '\t' && *p != ',') {
          word += *p;
          continue;
        }
        if (!word.empty()) {
          if (!vornStrcasecmp(word.c_str(), "all"))
            *v |= 3;
          else if (!vornStrcasecmp(word.c_str(), "vorn"))
            *v |= 1;
          else if (!vornStrcasecmp(word.c_str(), "slp"))
            *v |= 2;
          else
            known = 0;
          word.clear();
        }
        if (!*p)
          break;
      }
      break;
    }
    case KIND_PRINTCAP_FORMAT:
      *v = !vornStrcasecmp(value, "solaris") ? 1 : 0;
      known = *v || !vornStrcasecmp(value, "bsd");
      break;
  }
  if (!known)
    keep_value(rd, &cfg->kept[st.setting], raw, st.name, value);
  else if (inexact)  // shown rounded up: the exact size is written while it stands
    cfg->kept[st.setting] = raw;
  else
    cfg->kept[st.setting].clear();  // a later line decides
}

// Drop a leading "from " (any case) of an address rule, with the blanks
// after it.
static const char *skip_from(const char *value)
{
  if (vornStrncasecmp(value, "from ", 5))
    return value;
  value += 5;
  while (*value == ' ' || *value == '\t')
    value++;
  return value;
}

static void read_entry(reader_t *rd, entry_kind_t kind, const char *value)
{
  config_t *cfg = rd->cfg;
  switch (kind) {
    case ENTRY_BROWSE_SEND:
      cfg->browse.push_back(std::string(browse_word(BROWSE_SEND)) + " " + value);
      break;
    case ENTRY_BROWSE_ALLOW:
      cfg->browse.push_back(std::string(browse_word(BROWSE_ALLOW)) + " " + skip_from(value));
      break;
    case ENTRY_BROWSE_DENY:
      cfg->browse.push_back(std::string(browse_word(BROWSE_DENY)) + " " + skip_from(value));
      break;
    case ENTRY_BROWSE_RELAY:
      cfg->browse.push_back(std::string(browse_word(BROWSE_RELAY)) + " " + value);
      break;
    case ENTRY_BROWSE_POLL:
      cfg->browse.push_back(std::string(browse_word(BROWSE_POLL)) + " " + value);
      break;
    case ENTRY_PORT: cfg->listen.push_back(std::string("Listen *:") + value); break;
    case ENTRY_LISTEN: cfg->listen.push_back(std::string("Listen ") + value); break;
    case ENTRY_SSL_PORT: cfg->listen.push_back(std::string("SSLListen *:") + value); break;
    case ENTRY_SSL_LISTEN: cfg->listen.push_back(std::string("SSLListen ") + value); break;
  }
}

// Close the open location block.
static void close_block(reader_t *rd)
{
  if (rd->block >= 0)
    location_loaded(&rd->cfg->locations[rd->block]);
  rd->block = -1;
}

// A rule of a location block; 0 when the name is not one.
static int read_block_rule(reader_t *rd, const char *name, const char *value, const std::string &raw)
{
  location_t *loc = &rd->cfg->locations[rd->block];
  static const char *const ENCRYPTS[] = {"never", "ifrequested", "required"};
  static const char *const AUTHTYPES[] = {"none", "basic", "digest", "basicdigest"};
  static const char *const AUTHCLASSES[] = {"none", "user", "group", "system"};
  int rule = -1, known = 1;
  if (!vornStrcasecmp(name, "Allow")) {
    loc->acls.push_back(std::string("Allow ") + skip_from(value));
  } else if (!vornStrcasecmp(name, "Deny")) {
    loc->acls.push_back(std::string("Deny ") + skip_from(value));
  } else if (!vornStrcasecmp(name, "Satisfy")) {
    rule = LOCATION_SATISFY;
    loc->satisfy = vornStrcasecmp(value, "all") ? 1 : 0;
    known = !loc->satisfy || !vornStrcasecmp(value, "any");
  } else if (!vornStrcasecmp(name, "Order")) {
    rule = LOCATION_ORDER;
    loc->order = vornStrncasecmp(value, "allow,", 6) ? 1 : 0;
    known = !loc->order || !vornStrncasecmp(value, "deny,", 5);
  } else if (!vornStrcasecmp(name, "Encryption")) {
    rule = LOCATION_ENCRYPTION;
    int i = word_position(value, ENCRYPTS, 3);
    if (i >= 0)
      loc->encryption = i;
    known = i >= 0;
  } else if (!vornStrcasecmp(name, "AuthType")) {
    rule = LOCATION_AUTHTYPE;
    int i = word_position(value, AUTHTYPES, 4);
    if (i >= 0)
      loc->authtype = i;
    known = i >= 0;
  } else if (!vornStrcasecmp(name, "AuthClass")) {
    rule = LOCATION_AUTHCLASS;
    int i = word_position(value, AUTHCLASSES, 4);
    if (i >= 0)
      loc->authclass = i;
    known = i >= 0;
  } else if (!vornStrcasecmp(name, "AuthGroupName")) {
    loc->names = std::string(value).substr(0, LOCATION_TEXT_MAX);
  } else if (!vornStrcasecmp(name, "Require")) {
    rule = LOCATION_AUTHCLASS;
    if (!vornStrcasecmp(value, "valid-user")) {
      loc->authclass = 1;
    } else if (!vornStrncasecmp(value, "user ", 5)) {
      loc->authclass = 1;
      loc->names = std::string(value + 5).substr(0, LOCATION_TEXT_MAX);
    } else if (!vornStrncasecmp(value, "group ", 6)) {
      loc->authclass = 2;
      loc->names = std::string(value + 6).substr(0, LOCATION_TEXT_MAX);
    } else {
      known = 0;
    }
  } else {
    return 0;
  }
  loc->num_acls = (int)loc->acls.size();
  if (rule >= 0) {
    if (known)
      loc->kept[rule].clear();
    else
      keep_value(rd, &loc->kept[rule], raw, name, value);
  }
  return 1;
}

// The name of a section tag ("<Limit GET>" -> "Limit"), or "".
static std::string section_tag(const char *name)
{
  if (name[0] != '<' || name[1] == '/')
    return "";
  std::string tag(name + 1);
  if (!tag.empty() && tag.back() == '>')
    tag.pop_back();
  return tag;
}

// Follow the nesting of a kept section; 1 while the line belongs to it.
static int in_section(reader_t *rd, const char *name)
{
  if (rd->section.empty())
    return 0;
  if (!section_tag(name).empty() && !vornStrcasecmp(section_tag(name).c_str(), rd->section.c_str()))
    rd->section_depth++;
  else if (name[0] == '<' && name[1] == '/' &&
           !vornStrcasecmp(std::string(name + 2).c_str(), (rd->section + ">").c_str()))
    rd->section_depth--;
  if (rd->section_depth <= 0)
    rd->section.clear();
  return 1;
}

static int is_location_open(const char *name)
{
  return !vornStrcasecmp(name, "<Location") || !vornStrcasecmp(name, "<Location>");
}

// Start keeping a section the dialog does not know, from its opening line.
static void open_section(reader_t *rd, const std::string &tag)
{
  rd->section = tag;
  rd->section_depth = 1;
  rd->section_line = rd->line;
}

// A line that cannot be read as a directive (it holds NUL bytes or is too
// long): kept whole; when it opens a section, the section is kept with it
// so that its closing line is not left alone.
static void read_broken_line(reader_t *rd, const std::string &raw, size_t first)
{
  std::string name;
  for (size_t i = first; i < raw.size() && name.size() < MAX_LINE; i++) {
    if (raw[i] == ' ' || raw[i] == '\t' || raw[i] == '\0')
      break;
    name += raw[i];
  }
  if (!in_section(rd, name.c_str()) && !section_tag(name.c_str()).empty())
    open_section(rd, section_tag(name.c_str()));
  keep_line(rd, raw);
}

// Handle one line of the file (raw: as written, without its line feed).
static void read_line(reader_t *rd, const std::string &raw)
{
  config_t *cfg = rd->cfg;
  rd->line++;
  // Leading and trailing white space do not count: files written by hand
  // indent the lines of their blocks.
  size_t first = raw.find_first_not_of(" \t\r\n\v\f");
  if (first == std::string::npos)
    return;
  size_t last = raw.find_last_not_of(" \t\r\n\v\f");
  if (memchr(raw.data(), '\0', raw.size())) {
    problem(rd, guiString("Line %d holds NUL bytes; it is kept as it is."), rd->line);
    read_broken_line(rd, raw, first);
    return;
  }
  if (last - first + 1 > MAX_LINE) {
    problem(rd, guiString("Line %d is longer than %d characters; it is kept as it is."), rd->line,
            (int)MAX_LINE);
    read_broken_line(rd, raw, first);
    return;
  }
  std::string line = raw.substr(first, last - first + 1);
  if (line[0] == '#') {
    if (rd->block < 0 && rd->section.empty())
      for (const char *own : SECTION_COMMENTS)
        if (line == own)
          return;
    keep_line(rd, raw);
    return;
  }
  size_t name_end = line.find_first_of(" \t\r\n\v\f");
  std::string name = line.substr(0, name_end);
  size_t value_start = name_end == std::string::npos ? line.size()
                                                     : line.find_first_not_of(" \t\r\n\v\f", name_end);
  std::string value = value_start == std::string::npos ? "" : line.substr(value_start);

  if (rd->block >= 0) {
    if (!vornStrcasecmp(name.c_str(), "</Location>")) {
      if (!rd->section.empty())
        problem(rd, guiString("Line %d: the section <%s opened on line %d is not closed."),
                rd->line, rd->section.c_str(), rd->section_line);
      rd->section.clear();
      close_block(rd);
      return;
    }
    if (in_section(rd, name.c_str())) {
      keep_line(rd, raw);
      return;
    }
    if (is_location_open(name.c_str())) {
      problem(rd, guiString("Line %d: the location block for \"%s\" opened on line %d is not closed."),
              rd->line, quoted_value(cfg->locations[rd->block].path.c_str()).c_str(), rd->block_line);
      close_block(rd);
    } else {
      if (!section_tag(name.c_str()).empty()) {
        open_section(rd, section_tag(name.c_str()));
        keep_line(rd, raw);
        return;
      }
      if (!read_block_rule(rd, name.c_str(), value.c_str(), raw))
        keep_line(rd, raw);
      return;
    }
  }

  if (in_section(rd, name.c_str())) {
    keep_line(rd, raw);
    return;
  }
  if (is_location_open(name.c_str())) {
    if (!value.empty() && value.back() == '>')
      value.pop_back();
    cfg->locations.push_back(configNewLocation(value.c_str()));
    rd->block = (int)cfg->locations.size() - 1;
    rd->block_line = rd->line;
    return;
  }
  if (!vornStrcasecmp(name.c_str(), "</Location>")) {
    problem(rd, guiString("Line %d closes a location block that was never opened; it is left out."),
            rd->line);
    return;
  }
  if (!section_tag(name.c_str()).empty()) {
    open_section(rd, section_tag(name.c_str()));
    keep_line(rd, raw);
    return;
  }
  for (const setting_t &st : SETTINGS)
    if (!vornStrcasecmp(name.c_str(), st.name)) {
      read_setting(rd, st, value.c_str(), raw);
      return;
    }
  for (const auto &e : ENTRIES)
    if (!vornStrcasecmp(name.c_str(), e.name)) {
      read_entry(rd, e.kind, value.c_str());
      return;
    }
  keep_line(rd, raw);
}

static void reader_begin(reader_t *rd, config_t *cfg)
{
  rd->cfg = cfg;
  rd->line = 0;
  rd->block = -1;
  rd->block_line = 0;
  rd->section.clear();
  rd->section_depth = 0;
  rd->section_line = 0;
}

static void reader_end(reader_t *rd)
{
  if (rd->block >= 0)
    problem(rd, guiString("Line %d: the location block for \"%s\" opened on line %d is not closed."),
            rd->line, quoted_value(rd->cfg->locations[rd->block].path.c_str()).c_str(), rd->block_line);
  else if (!rd->section.empty())
    problem(rd, guiString("Line %d: the section <%s opened on line %d is not closed."), rd->line,
            rd->section.c_str(), rd->section_line);
  close_block(rd);
  // Blocks of equal paths keep their file order.
  std::stable_sort(rd->cfg->locations.begin(), rd->cfg->locations.end(), path_before);
}

void configReadText(const char *text, size_t length, config_t *cfg)
{
  reader_t rd;
  reader_begin(&rd, cfg);
  size_t start = 0;
  while (start < length) {
    const char *nl = (const char *)memchr(text + start, '\n', length - start);
    size_t end = nl ? (size_t)(nl - text) : length;
    read_line(&rd, std::string(text + start, end - start));
    start = end + 1;
  }
  reader_end(&rd);
}

int configRead(FILE *fp, config_t *cfg)
{
  reader_t rd;
  reader_begin(&rd, cfg);
  std::string line;
  char block[65536];
  size_t n;
  while ((n = fread(block, 1, sizeof(block), fp)) > 0) {
    size_t start = 0;
    while (start < n) {
      const char *nl = (const char *)memchr(block + start, '\n', n - start);
      if (!nl) {
        line.append(block + start, n - start);
        break;
      }
      line.append(block + start, (size_t)(nl - block) - start);
      read_line(&rd, line);
      line.clear();
      start = (size_t)(nl - block) + 1;
    }
  }
  int failed = ferror(fp) ? -1 : 0;
  if (!line.empty())
    read_line(&rd, line);
  reader_end(&rd);
  return failed;
}

// ------------------------------------------------------------ writing

typedef struct {
  FILE *fp;
  const config_t *cfg;
  const config_t *loaded;
} writer_t;

// A line as it was read (it may hold any bytes, NUL included).
static void put_raw(FILE *fp, const std::string &line)
{
  fwrite(line.data(), 1, line.size(), fp);
  fputc('\n', fp);
}

static const char *yesno(int v)
{
  return v ? "Yes" : "No";
}

// 1 when setting s has a kept line and still its value as read.
static int kept_stands(const writer_t *w, int s)
{
  return !w->cfg->kept[s].empty() && w->cfg->value[s] == w->loaded->value[s] &&
         w->cfg->text[s] == w->loaded->text[s];
}

// Write the line of setting s (when cond holds), or its kept line.
static void put(const writer_t *w, int s, int cond, const char *fmt, ...)
    __attribute__((format(printf, 4, 5)));
static void put(const writer_t *w, int s, int cond, const char *fmt, ...)
{
  if (s >= 0 && kept_stands(w, s)) {
    put_raw(w->fp, w->cfg->kept[s]);
    return;
  }
  if (!cond)
    return;
  va_list ap;
  va_start(ap, fmt);
  vfprintf(w->fp, fmt, ap);
  va_end(ap);
}

static void write_browsing(const writer_t *w)
{
  const config_t *c = w->cfg;
  const int *v = c->value;
  fputs("# Browsing...\n", w->fp);
  put(w, CONFIG_BROWSING, 1, "Browsing %s\n", yesno(v[CONFIG_BROWSING]));
  put(w, CONFIG_BROWSE_PROTOCOLS, 1, "BrowseProtocols%s%s\n",
      v[CONFIG_BROWSE_PROTOCOLS] & 1 ? " VORN" : "", v[CONFIG_BROWSE_PROTOCOLS] & 2 ? " SLP" : "");
  put(w, CONFIG_BROWSE_PORT, 1, "BrowsePort %d\n", v[CONFIG_BROWSE_PORT]);
  put(w, CONFIG_BROWSE_INTERVAL, 1, "BrowseInterval %d\n", v[CONFIG_BROWSE_INTERVAL]);
  put(w, CONFIG_BROWSE_TIMEOUT, 1, "BrowseTimeout %d\n", v[CONFIG_BROWSE_TIMEOUT]);
  int rules = 0;
  for (const std::string &e : c->browse) {
    int t = browse_entry_type(e, nullptr);
    rules |= t == BROWSE_ALLOW || t == BROWSE_DENY;
  }
  put(w, CONFIG_BROWSE_ORDER, rules, "BrowseOrder %s\n",
      v[CONFIG_BROWSE_ORDER] ? "deny,allow" : "allow,deny");
  put(w, CONFIG_IMPLICIT_CLASSES, 1, "ImplicitClasses %s\n", yesno(v[CONFIG_IMPLICIT_CLASSES]));
  put(w, CONFIG_IMPLICIT_ANY_CLASSES, 1, "ImplicitAnyClasses %s\n",
      yesno(v[CONFIG_IMPLICIT_ANY_CLASSES]));
  put(w, CONFIG_HIDE_IMPLICIT_MEMBERS, 1, "HideImplicitMembers %s\n",
      yesno(v[CONFIG_HIDE_IMPLICIT_MEMBERS]));
  put(w, CONFIG_BROWSE_SHORT_NAMES, 1, "BrowseShortNames %s\n", yesno(v[CONFIG_BROWSE_SHORT_NAMES]));
  static const char *const LINES[BROWSE_TYPES] = {"BrowseAddress", "BrowseAllow", "BrowseDeny",
                                                  "BrowseRelay", "BrowsePoll"};
  for (const std::string &e : c->browse) {
    std::string rest;
    int t = browse_entry_type(e, &rest);
    if (t < 0) {  // typed by hand in another language: its first word is the type
      size_t blank = e.find(' ');
      rest = blank == std::string::npos ? "" : e.substr(blank + 1);
      t = BROWSE_POLL;
    }
    fprintf(w->fp, "%s %s\n", LINES[t], rest.c_str());
  }
}

static void write_directories(const writer_t *w)
{
  static const int DIRS[] = {CONFIG_DATA_DIR,   CONFIG_DOCUMENT_ROOT, CONFIG_FONT_PATH,
                             CONFIG_REQUEST_ROOT, CONFIG_SERVER_BIN,  CONFIG_SERVER_ROOT,
                             CONFIG_TEMP_DIR};
  fputs("# Directories...\n", w->fp);
  for (int s : DIRS)
    put(w, s, 1, "%s %s\n", SETTINGS[s].name, w->cfg->text[s].c_str());
}

static void write_filter_jobs_logs(const writer_t *w)
{
  const int *v = w->cfg->value;
  const std::string *t = w->cfg->text;
  fputs("# Filter...\n", w->fp);
  put(w, CONFIG_USER, 1, "User %s\n", t[CONFIG_USER].c_str());
  put(w, CONFIG_GROUP, 1, "Group %s\n", t[CONFIG_GROUP].c_str());
  put(w, CONFIG_RIP_CACHE, 1, "RIPCache %dm\n", v[CONFIG_RIP_CACHE]);
  put(w, CONFIG_FILTER_LIMIT, v[CONFIG_FILTER_LIMIT] > 0, "FilterLimit %d\n", v[CONFIG_FILTER_LIMIT]);

  fputs("# Job...\n", w->fp);
  put(w, CONFIG_PRESERVE_JOB_HISTORY, 1, "PreserveJobHistory %s\n",
      yesno(v[CONFIG_PRESERVE_JOB_HISTORY]));
  put(w, CONFIG_PRESERVE_JOB_FILES, 1, "PreserveJobFiles %s\n", yesno(v[CONFIG_PRESERVE_JOB_FILES]));
  put(w, CONFIG_AUTO_PURGE_JOBS, 1, "AutoPurgeJobs %s\n", yesno(v[CONFIG_AUTO_PURGE_JOBS]));
  static const int LIMITS[] = {CONFIG_MAX_JOBS, CONFIG_MAX_JOBS_PER_PRINTER, CONFIG_MAX_JOBS_PER_USER,
                               CONFIG_MAX_COPIES};
  for (int s : LIMITS)
    put(w, s, v[s] > 0, "%s %d\n", SETTINGS[s].name, v[s]);

  fputs("# Log Files...\n", w->fp);
  put(w, CONFIG_ACCESS_LOG, 1, "AccessLog %s\n", t[CONFIG_ACCESS_LOG].c_str());
  put(w, CONFIG_ERROR_LOG, 1, "ErrorLog %s\n", t[CONFIG_ERROR_LOG].c_str());
  put(w, CONFIG_MAX_LOG_SIZE, v[CONFIG_MAX_LOG_SIZE] > 0, "MaxLogSize %dk\n", v[CONFIG_MAX_LOG_SIZE]);
  put(w, CONFIG_PAGE_LOG, 1, "PageLog %s\n", t[CONFIG_PAGE_LOG].c_str());
  int level = v[CONFIG_LOG_LEVEL];
  put(w, CONFIG_LOG_LEVEL, 1, "LogLevel %s\n",
      ConfigWizard::levels[level >= 0 && level < 6 ? level : 3]);
}

static void write_network(const writer_t *w)
{
  const int *v = w->cfg->value;
  static const char *const LOOKUPS[] = {"off", "on", "double"};
  int lookups = v[CONFIG_HOST_NAME_LOOKUPS];
  fputs("# Network...\n", w->fp);
  put(w, CONFIG_HOST_NAME_LOOKUPS, 1, "HostNameLookups %s\n",
      LOOKUPS[lookups >= 0 && lookups < 3 ? lookups : 0]);
  put(w, CONFIG_KEEP_ALIVE, 1, "KeepAlive %s\n", yesno(v[CONFIG_KEEP_ALIVE]));
  put(w, CONFIG_KEEP_ALIVE_TIMEOUT, v[CONFIG_KEEP_ALIVE], "KeepAliveTimeout %d\n",
      v[CONFIG_KEEP_ALIVE_TIMEOUT]);
  put(w, CONFIG_MAX_CLIENTS, v[CONFIG_MAX_CLIENTS] > 0, "MaxClients %d\n", v[CONFIG_MAX_CLIENTS]);
  put(w, CONFIG_MAX_CLIENTS_PER_HOST, v[CONFIG_MAX_CLIENTS_PER_HOST] > 0, "MaxClientsPerHost %d\n",
      v[CONFIG_MAX_CLIENTS_PER_HOST]);
  // In bytes, which for 2048 megabytes is more than an int holds.
  put(w, CONFIG_MAX_REQUEST_SIZE, v[CONFIG_MAX_REQUEST_SIZE] > 0, "MaxRequestSize %lld\n",
      (long long)v[CONFIG_MAX_REQUEST_SIZE] * 1048576LL);
  put(w, CONFIG_TIMEOUT, 1, "Timeout %d\n", v[CONFIG_TIMEOUT]);
  for (const std::string &e : w->cfg->listen)
    fprintf(w->fp, "%s\n", e.c_str());
}

// The line of a location rule r, or its kept line while r is unchanged;
// cond says whether the dialog's line is written at all.
static void put_rule(FILE *fp, const location_t &loc, int r, int cond, const std::string &line)
{
  int unchanged = location_rule(loc, r) == loc.loaded[r] &&
                  (r != LOCATION_AUTHCLASS || loc.loaded_names == loc.names);
  if (!loc.kept[r].empty() && unchanged)
    put_raw(fp, loc.kept[r]);
  else if (cond)
    put_raw(fp, line);
}

static void write_location(FILE *fp, const location_t &loc)
{
  static const char *const ENCRYPTS[] = {"Never", "IfRequested", "Required"};
  static const char *const AUTHTYPES[] = {"None", "Basic", "Digest", "BasicDigest"};
  fprintf(fp, "<Location %s>\n", loc.path.c_str());
  put_rule(fp, loc, LOCATION_ORDER, 1, loc.order == 1 ? "Order deny,allow" : "Order allow,deny");
  int enc = loc.encryption >= 0 && loc.encryption < 3 ? loc.encryption : 2;
  put_rule(fp, loc, LOCATION_ENCRYPTION, 1, std::string("Encryption ") + ENCRYPTS[enc]);
  put_rule(fp, loc, LOCATION_SATISFY, 1, loc.satisfy == 1 ? "Satisfy Any" : "Satisfy All");
  int type = loc.authtype >= 1 && loc.authtype <= 3 ? loc.authtype : 3;
  put_rule(fp, loc, LOCATION_AUTHTYPE, loc.authtype != 0, std::string("AuthType ") + AUTHTYPES[type]);
  std::string require;
  if (loc.authclass == 1)
    require = !loc.names.empty() ? "Require user " + loc.names : "Require valid-user";
  else if (loc.authclass == 2)
    require = std::string("Require group ") + loc.names;
  else if (loc.authclass == 3)
    require = "AuthClass System";
  put_rule(fp, loc, LOCATION_AUTHCLASS, !require.empty(), require);
  for (const std::string &acl : loc.acls)
    put_raw(fp, acl);
  for (const std::string &extra : loc.extras)
    put_raw(fp, extra);
  fputs("</Location>\n", fp);
}

static void write_security_server(const writer_t *w)
{
  const int *v = w->cfg->value;
  const std::string *t = w->cfg->text;
  fputs("# Security...\n", w->fp);
  static const int INPUTS[] = {CONFIG_REMOTE_ROOT, CONFIG_SYSTEM_GROUP, CONFIG_SERVER_CERTIFICATE,
                               CONFIG_SERVER_KEY};
  for (int s : INPUTS)
    put(w, s, 1, "%s %s\n", SETTINGS[s].name, t[s].c_str());
  for (const location_t &loc : w->cfg->locations)
    write_location(w->fp, loc);

  fputs("# Server...\n", w->fp);
  put(w, CONFIG_SERVER_NAME, 1, "ServerName %s\n", t[CONFIG_SERVER_NAME].c_str());
  put(w, CONFIG_SERVER_ADMIN, 1, "ServerAdmin %s\n", t[CONFIG_SERVER_ADMIN].c_str());
  int cls = v[CONFIG_CLASSIFICATION];
  put(w, CONFIG_CLASSIFICATION, cls > 0 && cls < 6, "Classification %s\n",
      ConfigWizard::classifications[cls > 0 && cls < 6 ? cls : 0]);
  put(w, CONFIG_CLASSIFY_OVERRIDE, cls > 0, "ClassifyOverride %s\n",
      yesno(v[CONFIG_CLASSIFY_OVERRIDE]));
  int charset = v[CONFIG_DEFAULT_CHARSET];
  put(w, CONFIG_DEFAULT_CHARSET, 1, "DefaultCharset %s\n",
      ConfigWizard::charsets[charset >= 0 && charset < 14 ? charset : 0]);
  put(w, CONFIG_DEFAULT_LANGUAGE, 1, "DefaultLanguage %s\n", t[CONFIG_DEFAULT_LANGUAGE].c_str());
  put(w, CONFIG_PRINTCAP, 1, "Printcap %s\n", t[CONFIG_PRINTCAP].c_str());
  put(w, CONFIG_PRINTCAP_FORMAT, 1, "PrintcapFormat %s\n",
      v[CONFIG_PRINTCAP_FORMAT] ? "Solaris" : "BSD");
}

int configWrite(FILE *fp, const config_t *cfg, const config_t *loaded)
{
  writer_t w = {fp, cfg, loaded ? loaded : cfg};
  write_browsing(&w);
  write_directories(&w);
  write_filter_jobs_logs(&w);
  write_network(&w);
  write_security_server(&w);
  if (!cfg->kept_lines.empty()) {
    fprintf(fp, "%s\n", KEPT_SECTION);
    for (const std::string &line : cfg->kept_lines)
      put_raw(fp, line);
  }
  return fflush(fp) || ferror(fp) ? -1 : 0;
}

// ------------------------------------------------------------ locations

// The record a list line of locationList stands for (lines follow the array).
static location_t *location_at(std::vector<location_t> &locations, int line)
{
  return line >= 1 && line <= (int)locations.size() ? &locations[line - 1] : nullptr;
}

location_t *ConfigWizard::add_location(const char *path)
{
  if (!path)
    return nullptr;
  location_t loc = configNewLocation(path);
  location_loaded(&loc);
  auto at = std::upper_bound(locations.begin(), locations.end(), loc, path_before);
  at = locations.insert(at, std::move(loc));
  num_locations = (int)locations.size();
  return &*at;
}

location_t *ConfigWizard::find_location(const char *path)
{
  if (!path || locations.empty())
    return nullptr;
  std::string key = std::string(path).substr(0, LOCATION_TEXT_MAX);
  auto at = std::lower_bound(locations.begin(), locations.end(), key,
                             [](const location_t &loc, const std::string &k) { return loc.path < k; });
  return at != locations.end() && at->path == key ? &*at : nullptr;
}

void ConfigWizard::delete_location(const char *path)
{
  location_t *loc = find_location(path);
  if (loc)
    locations.erase(locations.begin() + (loc - locations.data()));
  num_locations = (int)locations.size();
}

void ConfigWizard::delete_all_locations()
{
  locations.clear();
  num_locations = 0;
}

int ConfigWizard::add_acl(location_t *loc, const char *text)
{
  if (!loc || !text)
    return -1;
  loc->acls.push_back(text);
  loc->num_acls = (int)loc->acls.size();
  return loc->num_acls - 1;
}

void ConfigWizard::delete_all_acls(location_t *loc)
{
  if (!loc)
    return;
  loc->acls.clear();
  loc->num_acls = 0;
}

void ConfigWizard::default_locations()
{
  configDefaultLocations(&locations);
  num_locations = (int)locations.size();
}

void ConfigWizard::show_locations()
{
  locationList->clear();
  locationEdit->deactivate();
  locationDelete->deactivate();
  for (const location_t &loc : locations)
    locationList->add(loc.path.c_str());
}

// ------------------------------------------------------------ the fields

static const setting_t *setting_of(int s)
{
  return s >= 0 && s < CONFIG_SETTINGS ? &SETTINGS[s] : nullptr;
}

static void fill_list(Fl_Hold_Browser *list, const std::vector<std::string> &entries)
{
  list->clear();
  for (const std::string &e : entries)
    list->add(e.c_str());
}

static std::vector<std::string> list_lines(Fl_Hold_Browser *list)
{
  std::vector<std::string> lines;
  for (int i = 1; i <= list->size(); i++)
    lines.push_back(list->text(i) ? list->text(i) : "");
  return lines;
}

void ConfigWizard::show_config(config_t *cfg)
{
  for (int s = 0; s < CONFIG_SETTINGS; s++) {
    Fl_Widget *w = setting_widget(s);
    int v = cfg->value[s];
    switch (setting_of(s)->ui) {
      case UI_RADIO: {
        Fl_Group *g = (Fl_Group *)w;
        ((Fl_Round_Button *)g->child(v ? 0 : 1))->setonly();
        break;
      }
      case UI_CHECK: ((Fl_Check_Button *)w)->value(v ? 1 : 0); break;
      case UI_SPIN: ((SpinBox *)w)->value(v); break;
      case UI_CHOICE: guiChoiceSelect((Fl_Choice *)w, v); break;
      case UI_INPUT: ((Fl_Input *)w)->value(cfg->text[s].c_str()); break;
      case UI_PROTOCOLS:
        browseVorn->value(v & 1 ? 1 : 0);
        browseSLP->value(v & 2 ? 1 : 0);
        break;
    }
  }
  fill_list(browseList, cfg->browse);
  browseEdit->deactivate();
  browseDelete->deactivate();
  fill_list(listenList, cfg->listen);
  listenEdit->deactivate();
  listenDelete->deactivate();
  locations = std::move(cfg->locations);
  cfg->locations.clear();
  num_locations = (int)locations.size();
  show_locations();
  update_states();
}

void ConfigWizard::take_config(config_t *cfg)
{
  for (int s = 0; s < CONFIG_SETTINGS; s++) {
    Fl_Widget *w = setting_widget(s);
    int *v = &cfg->value[s];
    cfg->text[s].clear();
    switch (setting_of(s)->ui) {
      case UI_RADIO: *v = ((Fl_Round_Button *)((Fl_Group *)w)->child(0))->value() ? 1 : 0; break;
      case UI_CHECK: *v = ((Fl_Check_Button *)w)->value() ? 1 : 0; break;
      case UI_SPIN: *v = ((SpinBox *)w)->value(); break;
      case UI_CHOICE: *v = ((Fl_Choice *)w)->value(); break;
      case UI_INPUT:
        *v = 0;
        cfg->text[s] = ((Fl_Input *)w)->value();
        break;
      case UI_PROTOCOLS: *v = (browseVorn->value() ? 1 : 0) | (browseSLP->value() ? 2 : 0); break;
    }
    cfg->kept[s] = loaded.kept[s];
  }
  cfg->browse = list_lines(browseList);
  cfg->listen = list_lines(listenList);
  cfg->locations = locations;
  cfg->kept_lines = loaded.kept_lines;
  cfg->problems.clear();
  cfg->more_problems = 0;
}

void ConfigWizard::update_states()
{
  if (browsingYes->value())
    browseOptions->activate();
  else
    browseOptions->deactivate();
  if (preserveJobHistoryYes->value()) {
    preserveJobFiles->activate();
    autoPurgeJobs->activate();
  } else {
    preserveJobFiles->deactivate();
    autoPurgeJobs->deactivate();
  }
  if (keepAliveYes->value())
    keepAliveTimeout->activate();
  else
    keepAliveTimeout->deactivate();
  if (classification->value() > 0)
    classifyOverride->activate();
  else
    classifyOverride->deactivate();
}

const char *ConfigWizard::help_anchor()
{
  const struct {
    Fl_Group *pane;
    const char *anchor;
  } PANES[] = {
    {browsingTab, "calvero-sam.html#BROWSING_TAB"}, {directoriesTab, "calvero-sam.html#DIRECTORY_TAB"},
    {filterTab, "calvero-sam.html#FILTER_TAB"},     {jobsTab, "calvero-sam.html#JOBS_TAB"},
    {logFilesTab, "calvero-sam.html#LOGFILES_TAB"}, {networkTab, "calvero-sam.html#NETWORK_TAB"},
    {securityTab, "calvero-sam.html#SECURITY_TAB"},
  };
  for (const auto &p : PANES)
    if (p.pane->visible())
      return p.anchor;
  return "calvero-sam.html#SERVER_TAB";
}

// ------------------------------------------------------------ the dialog

void ConfigWizard::show()
{
  // A transfer or the restart wait is under way: it finishes first.
  if (busy || restarting)
    return;
  load_config();
  window->show();
}

void ConfigWizard::hide()
{
  window->hide();
  listenWindow->hide();
  browseWindow->hide();
  locationWindow->hide();
  aclWindow->hide();
}

int ConfigWizard::shown()
{
  return busy || restarting || window->shown() || restartWindow->shown();
}

// Tell the user what the reader could not read (at most a few lines).
void ConfigWizard::report_problems(const config_t *cfg)
{
  if (cfg->problems.empty())
    return;
  std::string list;
  size_t shown_count = std::min(cfg->problems.size(), PROBLEMS_SHOWN);
  for (size_t i = 0; i < shown_count; i++)
    list += cfg->problems[i] + "\n";
  int more = (int)(cfg->problems.size() - shown_count) + cfg->more_problems;
  if (more > 0) {
    char text[256];
    snprintf(text, sizeof(text), guiString("... and %d more."), more);
    list += text;
  }
  guiAlert(guiString("Some lines of the configuration file of %s could not be read. The dialog "
                     "shows everything else; saving keeps these lines as they are.\n\n%s"),
           servername, list.c_str());
}

// Tell the user that a transfer failed: fmt with the server and the
// library's reason when no answer came, else the HTTP status's name, then
// what that status means.
static void transfer_failed(const char *fmt, const char *server, int status)
{
  const char *reason = httpStatus(status);
  if (status < 0 && vornLastErrorString()[0])
    reason = vornLastErrorString();
  char text[2048];
  snprintf(text, sizeof(text), fmt, server, reason);
  std::string sentence = guiHttpSentence(status, guiTarget(GUI_TARGET_FILE, CONFIG_RESOURCE));
  if (sentence.empty())
    guiAlert("%s", text);
  else
    guiAlert("%s\n\n%s", text, sentence.c_str());
}

// Make the temporary file of one transfer (mode 0600); 0 after an alert
// when it cannot be made.  The copy of the server's file never outlives
// the transfer: drop_temp removes it.
int ConfigWizard::make_temp()
{
  drop_temp();
  int fd = vornTempFile(tempfile, sizeof(tempfile));
  if (fd < 0) {
    guiAlert(guiString("Unable to create %s: %s"), guiString("a temporary file"), strerror(errno));
    tempfile[0] = '\0';
    return 0;
  }
  close(fd);
  return 1;
}

void ConfigWizard::drop_temp()
{
  if (tempfile[0])
    unlink(tempfile);
  tempfile[0] = '\0';
}

int ConfigWizard::load_config()
{
  delete_all_locations();
  aclWindow->hide();
  locationWindow->hide();
  browseWindow->hide();
  listenWindow->hide();

  config_t cfg;
  configDefaults(&cfg, servername, port);
  loaded_ok = 0;
  if (make_temp()) {
    busy = 1;
    int status = guiGetFile(servername, port, CONFIG_RESOURCE, tempfile, CONFIG_DOWNLOAD_MAX);
    busy = 0;
    if (status == HTTP_ERROR && vornLastError() == VORN_TOO_LARGE) {
      guiAlert(guiString("The configuration file sent by %s is larger than %d MiB. It was not read: "
                         "the dialog shows the defaults."),
               servername, (int)(CONFIG_DOWNLOAD_MAX >> 20));
    } else if (status != 200) {
      transfer_failed(guiString("Unable to get config file from %s: %s!"), servername, status);
    } else {
      FILE *fp = fopen(tempfile, "rb");
      if (fp) {
        loaded_ok = configRead(fp, &cfg) == 0 && ftell(fp) > 0;
        fclose(fp);
      }
      // Nothing usable came: the fields show defaults, not the server's
      // settings, which is said (and saving asks before replacing them).
      if (!loaded_ok)
        guiAlert(guiString("The configuration file of %s could not be read: the server sent an empty or "
                           "unreadable file.\n\nThe dialog shows the defaults."),
                 servername);
    }
    drop_temp();
  }
  configComplete(&cfg, port);
  report_problems(&cfg);
  // The record as read, without its locations (each of them keeps its own
  // values as read): a copy of them would double what a large file costs.
  std::vector<location_t> read_locations = std::move(cfg.locations);
  cfg.locations.clear();
  loaded = cfg;
  cfg.locations = std::move(read_locations);
  show_config(&cfg);
  return 1;
}

int ConfigWizard::check_fields()
{
  const struct {
    int failed;
    Fl_Group *pane;
    const char *alert;
  } CHECKS[] = {
    {browsingYes->value() && browseInterval->value() >= browseTimeout->value(), browsingTab,
     guiString("Error: Browse Interval cannot be larger than Browse Timeout!")},
    {!dataDir->size() || !documentRoot->size() || !fontPath->size() || !requestRoot->size() ||
         !serverBin->size() || !serverRoot->size() || !tempDir->size(),
     directoriesTab, guiString("Error: All directories must be defined!")},
    {!user->size() || !group->size(), filterTab,
     guiString("Error: The filter user and group names must be defined!")},
    {!strcmp(user->value(), "root"), filterTab, guiString("Error: The filter user cannot be set to root!")},
    {!listenList->size(), networkTab, guiString("Error: You must listen to at least one address and port!")},
    {!locationList->size(), securityTab, guiString("Error: You must have at least one location defined!")},
    {!remoteRoot->size(), securityTab, guiString("Error: The remote root user name must be defined!")},
    {!systemGroup->size(), securityTab, guiString("Error: The system group name must be defined!")},
    {!serverName->size(), serverTab, guiString("Error: The server name must be defined!")},
    {!serverAdmin->size(), serverTab, guiString("Error: The server administrator must be defined!")},
    {!defaultLanguage->size(), serverTab, guiString("Error: The default language must be defined!")},
  };
  for (const auto &c : CHECKS)
    if (c.failed) {
      tabs->value(c.pane);
      guiAlert("%s", c.alert);
      return 1;
    }
  return 0;
}

int ConfigWizard::save_config()
{
  if (busy || restarting)
    return 0;
  if (check_fields())
    return 0;
  if (browseSLP->value() && browsingYes->value()) {
    tabs->value(browsingTab);
    if (!guiAsk("%s", guiString("Warning: SLP browsing requires a Directory Agent (DA) on your "
                                "network. Do you wish to continue?")))
      return 0;
  }
  // Without the server's file the fields hold only defaults, and saving
  // would replace every setting of the server by them.
  if (!loaded_ok &&
      !guiAsk(guiString("The configuration file of %s could not be read, so these settings are "
                        "not the server's. Replace the server's configuration with them?"),
              servername))
    return 0;

  config_t cfg;
  take_config(&cfg);
  if (!make_temp())
    return 0;
  FILE *fp = fopen(tempfile, "w");
  if (!fp) {
    guiAlert(guiString("Unable to create %s: %s"), tempfile, strerror(errno));
    drop_temp();
    return 0;
  }
  int failed = configWrite(fp, &cfg, &loaded);
  int err = errno;
  if (fclose(fp) && !failed) {
    failed = 1;
    err = errno;
  }
  if (failed) {
    guiAlert(guiString("Unable to create %s: %s"), tempfile, strerror(err));
    drop_temp();
    return 0;
  }

  busy = 1;
  int status = guiPutFile(servername, port, CONFIG_RESOURCE, tempfile);
  busy = 0;
  drop_temp();
  if (status != 201) {
    transfer_failed(guiString("Unable to send configuration file to %s: %s"), servername, status);
    return 0;
  }
  restart_wait();
  return 1;
}

void ConfigWizard::restart_wait()
{
  restarting = 1;
  restart_attempts = 0;
  restartWindow->hotspot(restartWindow);
  restartWindow->show();
  // Twelve tries, five steps apart: the first after 5 seconds, the last
  // after 60.  The window stays drawn and its OK button works meanwhile;
  // Escape or the wait's Cancel ends the wait.
  int back = guiWaitForServer(servername, port, 12, 5 * restart_step, &restart_attempts);
  restartWindow->hide();
  restarting = 0;
  if (!back)
    guiAlert("%s", guiString("Unable to connect to Calvero server after 60 seconds.\nPlease run "
                             "\"/etc/software/init.d/vorn restart\" to restart server."));
}

// ------------------------------------------------------------ lists

void ConfigWizard::list_changed(Fl_Hold_Browser *list, Fl_Button *edit, Fl_Button *remove,
                                void (ConfigWizard::*editor)())
{
  if (list->value()) {
    edit->activate();
    remove->activate();
    if (Fl::event_clicks())
      (this->*editor)();
  } else {
    edit->deactivate();
    remove->deactivate();
  }
}

void ConfigWizard::list_add(Fl_Hold_Browser *list, Fl_Button *edit, Fl_Button *remove,
                            void (ConfigWizard::*editor)())
{
  list->deselect();
  edit->deactivate();
  remove->deactivate();
  (this->*editor)();
}

void ConfigWizard::list_delete(Fl_Hold_Browser *list, Fl_Button *edit, Fl_Button *remove)
{
  if (list->value())
    list->remove(list->value());
  edit->deactivate();
  remove->deactivate();
}

// Put an editor's entry into a list: replace the selected line or append.
static void store_entry(Fl_Hold_Browser *list, const std::string &entry)
{
  if (list->value())
    list->text(list->value(), entry.c_str());
  else
    list->add(entry.c_str());
}

// ------------------------------------------------------ browse editor

void ConfigWizard::browse_type_changed()
{
  int t = browseType->value();
  if (t == BROWSE_SEND)
    browseFrom->deactivate();
  else
    browseFrom->activate();
  if (t == BROWSE_SEND || t == BROWSE_RELAY)
    browseTo->activate();
  else
    browseTo->deactivate();
}

void ConfigWizard::show_browse()
{
  int line = browseList->value();
  browseType->value(BROWSE_SEND);
  browseFrom->value("");
  browseTo->value("");
  if (line) {
    std::string rest;
    int t = browse_entry_type(browseList->text(line) ? browseList->text(line) : "", &rest);
    if (t < 0) {  // the type word is not the dialog's: show it as Poll, like the file
      std::string e = browseList->text(line);
      size_t blank = e.find(' ');
      rest = blank == std::string::npos ? "" : e.substr(blank + 1);
      t = BROWSE_POLL;
    }
    browseType->value(t);
    if (t == BROWSE_SEND) {
      browseTo->value(rest.c_str());
    } else if (t == BROWSE_RELAY) {
      size_t blank = rest.find(' ');
      browseFrom->value(rest.substr(0, blank).c_str());
      browseTo->value(blank == std::string::npos ? "" : rest.substr(blank + 1).c_str());
    } else {
      browseFrom->value(rest.c_str());
    }
  }
  browse_type_changed();
  browseWindow->show();
}

int ConfigWizard::save_browse()
{
  int t = browseType->value();
  if (!browseFrom->size() && t != BROWSE_SEND) {
    guiAlert("%s", guiString("Please enter a \"from\" address!"));
    return 0;
  }
  if (!browseTo->size() && (t == BROWSE_SEND || t == BROWSE_RELAY)) {
    guiAlert("%s", guiString("Please enter a \"to\" address!"));
    return 0;
  }
  std::string entry = browse_word(t);
  if (t == BROWSE_SEND)
    entry += std::string(" ") + browseTo->value();
  else if (t == BROWSE_RELAY)
    entry += std::string(" ") + browseFrom->value() + " " + browseTo->value();
  else
    entry += std::string(" ") + browseFrom->value();
  store_entry(browseList, entry.substr(0, MAX_LINE));
  browseWindow->hide();
  return 1;
}

// ------------------------------------------------------ listen editor

void ConfigWizard::show_listen()
{
  int line = listenList->value();
  listenAddress->value("");
  listenPort->value("");
  listenSSLNo->setonly();
  if (line) {
    std::string e = listenList->text(line) ? listenList->text(line) : "";
    size_t skip = 7;
    if (e.compare(0, 6, "Listen")) {
      listenSSLYes->setonly();
      skip = 10;
    }
    std::string rest = e.size() > skip ? e.substr(skip) : "";
    // The port follows the last colon, so that IPv6 addresses in brackets
    // ("[::1]:631") keep theirs.
    size_t colon = rest.rfind(':');
    listenAddress->value(rest.substr(0, colon).c_str());
    if (colon != std::string::npos)
      listenPort->value(rest.substr(colon + 1).c_str());
  }
  listenWindow->show();
}

int ConfigWizard::save_listen()
{
  int ssl = listenSSLYes->value();
  if (!listenAddress->size()) {
    guiAlert("%s", guiString("Please enter an address to listen to or \"*\"."));
    return 0;
  }
  if (!listenPort->size()) {
    guiAlert(guiString("Please enter a port number such as %d."), ssl ? 443 : 631);
    return 0;
  }
  std::string entry = std::string(ssl ? "SSLListen " : "Listen ") + listenAddress->value() + ":" +
                      listenPort->value();
  store_entry(listenList, entry.substr(0, MAX_LINE));
  listenWindow->hide();
  return 1;
}

// ---------------------------------------------------- location editor

void ConfigWizard::show_auth()
{
  aclList->clear();
  aclEdit->deactivate();
  aclDelete->deactivate();
  location_t *loc = location_at(locations, locationList->value());
  if (loc) {
    authLocation->value(loc->path.c_str());
    guiChoiceSelect(authType, loc->authtype);
    guiChoiceSelect(authClass, loc->authclass);
    guiChoiceSelect(authEncryption, loc->encryption);
    guiChoiceSelect(authSatisfy, loc->satisfy);
    guiChoiceSelect(authOrder, loc->order);
    authName->value(loc->names.c_str());
    for (const std::string &acl : loc->acls)
      aclList->add(acl.c_str());
  } else {
    authLocation->value("");
    authName->value("");
    authType->value(0);
    authClass->value(0);
    authEncryption->value(1);
    authSatisfy->value(0);
    authOrder->value(0);
  }
  if (authClass->value() == 1 || authClass->value() == 2)
    authName->activate();
  else
    authName->deactivate();
  locationWindow->show();
}

int ConfigWizard::save_auth()
{
  if (!authLocation->size()) {
    guiAlert("%s", guiString("Please enter a location path such as /printers/name, etc."));
    return 0;
  }
  char path[1024];
  vornStrlcpy(path, authLocation->value(), sizeof(path));
  int line = locationList->value();
  location_t *loc = location_at(locations, line);
  // Two records of one path would leave it open which one the server
  // uses; the editor refuses to make a second one.
  location_t *same = find_location(path);
  if (same && same != loc && (!loc || loc->path != path)) {
    guiAlert(guiString("The location %s is already listed."), path);
    return 0;
  }
  if (!loc) {
    loc = add_location(path);
    if (!loc)
      return 0;
  } else if (loc->path != path) {
    loc->path = path;
    std::stable_sort(locations.begin(), locations.end(), path_before);
    loc = find_location(path);
  }
  loc->names = std::string(authName->value()).substr(0, LOCATION_TEXT_MAX);
  loc->order = authOrder->value();
  loc->satisfy = authSatisfy->value();
  loc->authtype = authType->value();
  loc->authclass = authClass->value();
  loc->encryption = authEncryption->value();
  loc->acls = list_lines(aclList);
  loc->num_acls = (int)loc->acls.size();
  int index = (int)(loc - locations.data());
  show_locations();
  if (line) {
    locationList->select(index + 1);
    locationEdit->activate();
    locationDelete->activate();
  }
  locationWindow->hide();
  return 1;
}

// --------------------------------------------------------- ACL editor

void ConfigWizard::show_acl()
{
  int line = aclList->value();
  aclType->value(0);
  aclFrom->value("");
  if (line) {
    std::string e = aclList->text(line) ? aclList->text(line) : "";
    if (!e.compare(0, 5, "Allow")) {
      aclFrom->value(e.size() > 6 ? e.substr(6).c_str() : "");
    } else {
      aclType->value(1);
      aclFrom->value(e.size() > 5 ? e.substr(5).c_str() : "");
    }
  }
  aclWindow->show();
}

int ConfigWizard::save_acl()
{
  if (!aclFrom->size()) {
    guiAlert("%s", guiString("Please enter an address or domain name!"));
    return 0;
  }
  std::string entry = std::string(aclType->value() == 0 ? "Allow " : "Deny ") + aclFrom->value();
  store_entry(aclList, entry.substr(0, MAX_LINE));
  aclWindow->hide();
  return 1;
}

// ------------------------------------------------------------ callbacks

static ConfigWizard *owner(Fl_Widget *w)
{
  return guiOwner<ConfigWizard>(w);
}

void ConfigWizard::cb_window(Fl_Widget *w, void *) { owner(w)->hide(); }
void ConfigWizard::cb_helpButton(Fl_Widget *w, void *) { guiHelpShow(owner(w)->help_anchor()); }
void ConfigWizard::cb_cancelButton(Fl_Widget *w, void *) { owner(w)->hide(); }
void ConfigWizard::cb_browsingGroup(Fl_Widget *w, void *) { owner(w)->update_states(); }
void ConfigWizard::cb_preserveJobHistory(Fl_Widget *w, void *) { owner(w)->update_states(); }
void ConfigWizard::cb_keepAlive(Fl_Widget *w, void *) { owner(w)->update_states(); }
void ConfigWizard::cb_classification(Fl_Widget *w, void *) { owner(w)->update_states(); }
void ConfigWizard::cb_browseEdit(Fl_Widget *w, void *) { owner(w)->show_browse(); }
void ConfigWizard::cb_listenEdit(Fl_Widget *w, void *) { owner(w)->show_listen(); }
void ConfigWizard::cb_locationEdit(Fl_Widget *w, void *) { owner(w)->show_auth(); }
void ConfigWizard::cb_aclEdit(Fl_Widget *w, void *) { owner(w)->show_acl(); }
void ConfigWizard::cb_listenOK(Fl_Widget *w, void *) { owner(w)->save_listen(); }
void ConfigWizard::cb_browseOK(Fl_Widget *w, void *) { owner(w)->save_browse(); }
void ConfigWizard::cb_locationOK(Fl_Widget *w, void *) { owner(w)->save_auth(); }
void ConfigWizard::cb_aclOK(Fl_Widget *w, void *) { owner(w)->save_acl(); }
void ConfigWizard::cb_listenCancel(Fl_Widget *w, void *) { owner(w)->listenWindow->hide(); }
void ConfigWizard::cb_browseCancel(Fl_Widget *w, void *) { owner(w)->browseWindow->hide(); }
void ConfigWizard::cb_locationCancel(Fl_Widget *w, void *) { owner(w)->locationWindow->hide(); }
void ConfigWizard::cb_aclCancel(Fl_Widget *w, void *) { owner(w)->aclWindow->hide(); }
void ConfigWizard::cb_restartOK(Fl_Widget *w, void *) { owner(w)->restartWindow->hide(); }
void ConfigWizard::cb_browseType(Fl_Widget *w, void *) { owner(w)->browse_type_changed(); }
void ConfigWizard::cb_listenHelp(Fl_Widget *, void *) { guiHelpShow("calvero-sam.html#LISTEN_TO"); }
void ConfigWizard::cb_browseHelp(Fl_Widget *, void *) { guiHelpShow("calvero-sam.html#BROWSE_ADDRESSES"); }
void ConfigWizard::cb_locationHelp(Fl_Widget *, void *) { guiHelpShow("calvero-sam.html#LOCATIONS"); }
void ConfigWizard::cb_aclHelp(Fl_Widget *, void *) { guiHelpShow("calvero-sam.html#ACL_ADDRESSES"); }

void ConfigWizard::cb_okButton(Fl_Widget *w, void *)
{
  ConfigWizard *cw = owner(w);
  if (cw->save_config())
    cw->hide();
}

void ConfigWizard::cb_browseList(Fl_Widget *w, void *)
{
  ConfigWizard *cw = owner(w);
  cw->list_changed(cw->browseList, cw->browseEdit, cw->browseDelete, &ConfigWizard::show_browse);
}

void ConfigWizard::cb_browseAdd(Fl_Widget *w, void *)
{
  ConfigWizard *cw = owner(w);
  cw->list_add(cw->browseList, cw->browseEdit, cw->browseDelete, &ConfigWizard::show_browse);
}

void ConfigWizard::cb_browseDelete(Fl_Widget *w, void *)
{
  ConfigWizard *cw = owner(w);
  cw->list_delete(cw->browseList, cw->browseEdit, cw->browseDelete);
}

void ConfigWizard::cb_browseDefault(Fl_Widget *w, void *)
{
  ConfigWizard *cw = owner(w);
  cw->browseList->clear();
  cw->browseList->add((std::string(browse_word(BROWSE_SEND)) + " 255.255.255.255").c_str());
  cw->browseEdit->deactivate();
  cw->browseDelete->deactivate();
}

void ConfigWizard::cb_listenList(Fl_Widget *w, void *)
{
  ConfigWizard *cw = owner(w);
  cw->list_changed(cw->listenList, cw->listenEdit, cw->listenDelete, &ConfigWizard::show_listen);
}

void ConfigWizard::cb_listenAdd(Fl_Widget *w, void *)
{
  ConfigWizard *cw = owner(w);
  cw->list_add(cw->listenList, cw->listenEdit, cw->listenDelete, &ConfigWizard::show_listen);
}

void ConfigWizard::cb_listenDelete(Fl_Widget *w, void *)
{
  ConfigWizard *cw = owner(w);
  cw->list_delete(cw->listenList, cw->listenEdit, cw->listenDelete);
}

void ConfigWizard::cb_listenDefault(Fl_Widget *w, void *)
{
  ConfigWizard *cw = owner(w);
  cw->listenList->clear();
  cw->listenList->add("Listen *:631");
  cw->listenEdit->deactivate();
  cw->listenDelete->deactivate();
}

void ConfigWizard::cb_locationList(Fl_Widget *w, void *)
{
  ConfigWizard *cw = owner(w);
  cw->list_changed(cw->locationList, cw->locationEdit, cw->locationDelete, &ConfigWizard::show_auth);
}

void ConfigWizard::cb_locationAdd(Fl_Widget *w, void *)
{
  ConfigWizard *cw = owner(w);
  cw->list_add(cw->locationList, cw->locationEdit, cw->locationDelete, &ConfigWizard::show_auth);
}

// The selected record goes, by its line (two blocks of one path may come
// from the file, and the line says which one the user chose).
void ConfigWizard::cb_locationDelete(Fl_Widget *w, void *)
{
  ConfigWizard *cw = owner(w);
  int line = cw->locationList->value();
  if (location_at(cw->locations, line)) {
    cw->locations.erase(cw->locations.begin() + (line - 1));
    cw->num_locations = (int)cw->locations.size();
  }
  cw->list_delete(cw->locationList, cw->locationEdit, cw->locationDelete);
}

void ConfigWizard::cb_locationDefault(Fl_Widget *w, void *)
{
  ConfigWizard *cw = owner(w);
  cw->default_locations();
  cw->show_locations();
}

void ConfigWizard::cb_authClass(Fl_Widget *w, void *)
{
  ConfigWizard *cw = owner(w);
  int c = cw->authClass->value();
  if (c == 1 || c == 2)
    cw->authName->activate();
  else
    cw->authName->deactivate();
}

void ConfigWizard::cb_aclList(Fl_Widget *w, void *)
{
  ConfigWizard *cw = owner(w);
  cw->list_changed(cw->aclList, cw->aclEdit, cw->aclDelete, &ConfigWizard::show_acl);
}

void ConfigWizard::cb_aclAdd(Fl_Widget *w, void *)
{
  ConfigWizard *cw = owner(w);
  cw->list_add(cw->aclList, cw->aclEdit, cw->aclDelete, &ConfigWizard::show_acl);
}

void ConfigWizard::cb_aclDelete(Fl_Widget *w, void *)
{
  ConfigWizard *cw = owner(w);
  cw->list_delete(cw->aclList, cw->aclEdit, cw->aclDelete);
}
