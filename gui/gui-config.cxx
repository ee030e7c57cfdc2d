// The print server's configuration file as the configuration dialog reads
// and edits it (declared in gui-config.h).
//
// The file is the administrator's, and the dialog shows only part of what
// it can say.  So the reader notes which line each setting, list entry and
// location block came from, and saving edits only the lines of what the
// user changed: lines the dialog does not understand (unknown directives,
// comments, sections, broken lines), blank lines, the order, the letter
// case and the spacing all stay as they were.
#include "gui-config.h"

#include "gui.h"

#include <algorithm>
#include <limits.h>
#include <math.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <map>

// Longest line the file's settings may have; longer lines are not read.
static const size_t MAX_LINE = 1023;
// Problems listed for the user at most (the rest are counted).
static const size_t MAX_PROBLEMS = 50;
// Longest part of a value a problem quotes.
static const size_t QUOTE_MAX = 40;
// The white space that separates a directive from its value.
static const char WHITE[] = " \t\r\n\v\f";

static const double KILOBYTE = 1024.0, MEGABYTE = 1048576.0, GIGABYTE = 1073741824.0;
// "t" in a size counts tiles of 256 by 256 pixels, not terabytes.
static const double TILE = 262144.0;

// The words of the settings whose values are one of a list; a word's
// position is the position of the dialog's menu entry.
static const char *const LEVELS[] = {"none", "error", "warn", "info", "debug", "debug2"};
static const char *const CLASSIFICATIONS[] = {"none",   "classified", "confidential",
                                              "secret", "topsecret",  "unclassified"};
static const char *const CHARSETS[] = {"UTF-8",       "ISO-8859-1",  "ISO-8859-2",  "ISO-8859-3",
                                       "ISO-8859-4",  "ISO-8859-5",  "ISO-8859-6",  "ISO-8859-7",
                                       "ISO-8859-8",  "ISO-8859-9",  "ISO-8859-10", "ISO-8859-13",
                                       "ISO-8859-14", "ISO-8859-15"};
static const char *const LOOKUPS[] = {"off", "on", "double"};
static const char *const PRINTCAP_FORMATS[] = {"BSD", "Solaris"};
static const char *const ORDERS[] = {"allow,deny", "deny,allow"};
static const char *const ENCRYPTS[] = {"Never", "IfRequested", "Required"};
static const char *const SATISFIES[] = {"All", "Any"};
static const char *const AUTHTYPES[] = {"None", "Basic", "Digest", "BasicDigest"};
static const char *const AUTHCLASSES[] = {"None", "User", "Group", "System"};
#define COUNT(a) ((int)(sizeof(a) / sizeof((a)[0])))

// The type words of browse entries, as the browse editor's menu shows them.
static const char *const BROWSE_WORDS[BROWSE_TYPES] = {
  GUI_TEXT("Send"), GUI_TEXT("Allow"), GUI_TEXT("Deny"), GUI_TEXT("Relay"), GUI_TEXT("Poll")};
// The directive of each browse entry type.
static const char *const BROWSE_DIRECTIVES[BROWSE_TYPES] = {"BrowseAddress", "BrowseAllow",
                                                            "BrowseDeny", "BrowseRelay", "BrowsePoll"};

// ------------------------------------------------------------ the table

// How a setting's value is read and written.
typedef enum {
  KIND_YESNO,        // "yes", "true", "on" / "no", "false", "off"
  KIND_NUMBER,       // a whole number
  KIND_TEXT,         // the value as written
  KIND_KILOBYTES,    // a size shown in kilobytes
  KIND_MEGABYTES,    // a size shown in megabytes
  KIND_LEVEL,        // a word of LEVELS
  KIND_CLASSIFICATION,
  KIND_CHARSET,
  KIND_LOOKUPS,      // yes/no or "double"
  KIND_ORDER,        // "allow,deny" or "deny,allow"
  KIND_PROTOCOLS,    // words "all", "vorn", "slp"
  KIND_PRINTCAP_FORMAT
} setting_kind_t;

typedef struct {
  int setting;
  const char *name;    // the directive as the dialog writes it
  setting_kind_t kind;
} setting_t;

// In the order the settings are numbered.
static const setting_t SETTINGS[CONFIG_SETTINGS] = {
  {CONFIG_BROWSING, "Browsing", KIND_YESNO},
  {CONFIG_BROWSE_PROTOCOLS, "BrowseProtocols", KIND_PROTOCOLS},
  {CONFIG_BROWSE_PORT, "BrowsePort", KIND_NUMBER},
  {CONFIG_BROWSE_INTERVAL, "BrowseInterval", KIND_NUMBER},
  {CONFIG_BROWSE_TIMEOUT, "BrowseTimeout", KIND_NUMBER},
  {CONFIG_BROWSE_ORDER, "BrowseOrder", KIND_ORDER},
  {CONFIG_IMPLICIT_CLASSES, "ImplicitClasses", KIND_YESNO},
  {CONFIG_IMPLICIT_ANY_CLASSES, "ImplicitAnyClasses", KIND_YESNO},
  {CONFIG_HIDE_IMPLICIT_MEMBERS, "HideImplicitMembers", KIND_YESNO},
  {CONFIG_BROWSE_SHORT_NAMES, "BrowseShortNames", KIND_YESNO},
  {CONFIG_DATA_DIR, "DataDir", KIND_TEXT},
  {CONFIG_DOCUMENT_ROOT, "DocumentRoot", KIND_TEXT},
  {CONFIG_FONT_PATH, "FontPath", KIND_TEXT},
  {CONFIG_REQUEST_ROOT, "RequestRoot", KIND_TEXT},
  {CONFIG_SERVER_BIN, "ServerBin", KIND_TEXT},
  {CONFIG_SERVER_ROOT, "ServerRoot", KIND_TEXT},
  {CONFIG_TEMP_DIR, "TempDir", KIND_TEXT},
  {CONFIG_USER, "User", KIND_TEXT},
  {CONFIG_GROUP, "Group", KIND_TEXT},
  {CONFIG_RIP_CACHE, "RIPCache", KIND_MEGABYTES},
  {CONFIG_FILTER_LIMIT, "FilterLimit", KIND_NUMBER},
  {CONFIG_PRESERVE_JOB_HISTORY, "PreserveJobHistory", KIND_YESNO},
  {CONFIG_PRESERVE_JOB_FILES, "PreserveJobFiles", KIND_YESNO},
  {CONFIG_AUTO_PURGE_JOBS, "AutoPurgeJobs", KIND_YESNO},
  {CONFIG_MAX_JOBS, "MaxJobs", KIND_NUMBER},
  {CONFIG_MAX_JOBS_PER_PRINTER, "MaxJobsPerPrinter", KIND_NUMBER},
  {CONFIG_MAX_JOBS_PER_USER, "MaxJobsPerUser", KIND_NUMBER},
  {CONFIG_MAX_COPIES, "MaxCopies", KIND_NUMBER},
  {CONFIG_ACCESS_LOG, "AccessLog", KIND_TEXT},
  {CONFIG_ERROR_LOG, "ErrorLog", KIND_TEXT},
  {CONFIG_MAX_LOG_SIZE, "MaxLogSize", KIND_KILOBYTES},
  {CONFIG_PAGE_LOG, "PageLog", KIND_TEXT},
  {CONFIG_LOG_LEVEL, "LogLevel", KIND_LEVEL},
  {CONFIG_HOST_NAME_LOOKUPS, "HostNameLookups", KIND_LOOKUPS},
  {CONFIG_KEEP_ALIVE, "KeepAlive", KIND_YESNO},
  {CONFIG_KEEP_ALIVE_TIMEOUT, "KeepAliveTimeout", KIND_NUMBER},
  {CONFIG_MAX_CLIENTS, "MaxClients", KIND_NUMBER},
  {CONFIG_MAX_CLIENTS_PER_HOST, "MaxClientsPerHost", KIND_NUMBER},
  {CONFIG_MAX_REQUEST_SIZE, "MaxRequestSize", KIND_MEGABYTES},
  {CONFIG_TIMEOUT, "Timeout", KIND_NUMBER},
  {CONFIG_REMOTE_ROOT, "RemoteRoot", KIND_TEXT},
  {CONFIG_SYSTEM_GROUP, "SystemGroup", KIND_TEXT},
  {CONFIG_SERVER_CERTIFICATE, "ServerCertificate", KIND_TEXT},
  {CONFIG_SERVER_KEY, "ServerKey", KIND_TEXT},
  {CONFIG_SERVER_NAME, "ServerName", KIND_TEXT},
  {CONFIG_SERVER_ADMIN, "ServerAdmin", KIND_TEXT},
  {CONFIG_CLASSIFICATION, "Classification", KIND_CLASSIFICATION},
  {CONFIG_CLASSIFY_OVERRIDE, "ClassifyOverride", KIND_YESNO},
  {CONFIG_DEFAULT_CHARSET, "DefaultCharset", KIND_CHARSET},
  {CONFIG_DEFAULT_LANGUAGE, "DefaultLanguage", KIND_TEXT},
  {CONFIG_PRINTCAP, "Printcap", KIND_TEXT},
  {CONFIG_PRINTCAP_FORMAT, "PrintcapFormat", KIND_PRINTCAP_FORMAT},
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

const char *guiConfigBrowseWord(int type)
{
  return type >= 0 && type < BROWSE_TYPES ? guiString(BROWSE_WORDS[type]) : "";
}

int guiConfigBrowseType(const std::string &entry, std::string *rest)
{
  for (int t = 0; t < BROWSE_TYPES; t++) {
    const char *word = guiConfigBrowseWord(t);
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

// 1 for a no word (any case): "no", "false", "off".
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
  double factor = 1;
  int known_unit = 1;
  switch (*p | 0x20) {
    case 'g': factor = GIGABYTE; break;
    case 'm': factor = MEGABYTE; break;
    case 'k': factor = KILOBYTE; break;
    case 't': factor = TILE; break;
    case 'b': case ' ': break;   // (' ' is the bare end: '\0' | 0x20)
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

int guiConfigKilobytes(const char *text)
{
  return bytes_to_kilobytes(size_bytes(text, nullptr));
}

// A whole number value: its leading digits, held inside int; *known when
// nothing else follows (a negative count is none the dialog can show).
static int whole_number(const char *v, int *known)
{
  const char *p = v;
  if (*p == '+')
    p++;
  const char *digits = p;
  while (*p >= '0' && *p <= '9')
    p++;
  *known = p > digits && !*p;
  long n = strtol(v, nullptr, 10);
  return n > INT_MAX ? INT_MAX : n < INT_MIN ? INT_MIN : (int)n;
}

// ------------------------------------------------------------ defaults

location_t guiConfigNewLocation(const char *path)
{
  location_t loc;
  loc.path = std::string(path ? path : "").substr(0, LOCATION_TEXT_MAX);
  loc.authtype = loc.satisfy = loc.order = 0;
  loc.authclass = AUTHCLASS_NONE;
  loc.encryption = 1;
  loc.num_acls = 0;
  loc.open_line = loc.close_line = loc.last_line = CONFIG_NO_LINE;
  for (int &l : loc.rule_line)
    l = CONFIG_NO_LINE;
  return loc;
}

// The order of location records: their paths, byte by byte.
static bool path_before(const location_t &a, const location_t &b)
{
  return a.path < b.path;
}

void guiConfigDefaultLocations(std::vector<location_t> *locations)
{
  locations->clear();
  locations->push_back(guiConfigNewLocation("/"));
  location_t admin = guiConfigNewLocation("/admin");
  admin.authtype = 1;
  admin.authclass = AUTHCLASS_SYSTEM;
  admin.order = 1;
  admin.acls = {"Deny all", "Allow 127.0.0.1"};
  admin.acl_lines = {CONFIG_NO_LINE, CONFIG_NO_LINE};
  admin.num_acls = 2;
  locations->push_back(admin);
}

void guiConfigDefaults(config_t *cfg, const char *server)
{
  for (int s = 0; s < CONFIG_SETTINGS; s++) {
    cfg->value[s] = 0;
    cfg->text[s].clear();
    cfg->setting_line[s] = CONFIG_NO_LINE;
  }
  cfg->browse.clear();
  cfg->browse_lines.clear();
  cfg->listen.clear();
  cfg->listen_lines.clear();
  cfg->locations.clear();
  cfg->lines.clear();
  cfg->final_newline = 1;
  cfg->top_end = cfg->blocks_end = 0;
  cfg->problems.clear();
  cfg->more_problems = 0;

  int *v = cfg->value;
  std::string *t = cfg->text;
  v[CONFIG_BROWSING] = 1;
  v[CONFIG_BROWSE_PROTOCOLS] = CONFIG_PROTOCOL_VORN;
  v[CONFIG_BROWSE_PORT] = CONFIG_DEFAULT_PORT;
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
  t[CONFIG_PRINTCAP] = "/etc/printcap";
}

void guiConfigComplete(config_t *cfg)
{
  if (cfg->listen.empty()) {
    cfg->listen.push_back("Listen *:" + std::to_string(CONFIG_DEFAULT_PORT));
    cfg->listen_lines.push_back(CONFIG_NO_LINE);
  }
  if (cfg->browse.empty()) {
    cfg->browse.push_back(std::string(guiConfigBrowseWord(BROWSE_SEND)) + " 255.255.255.255");
    cfg->browse_lines.push_back(CONFIG_NO_LINE);
  }
  if (cfg->locations.empty())
    guiConfigDefaultLocations(&cfg->locations);
}

// ------------------------------------------------------------ reading

// The state of one read.
typedef struct {
  config_t *cfg;
  int line;                 // number of the current line, from 1 (its index is line - 1)
  int block;                // index of the open location block, or -1
  int block_line;           // the number of the line where it opened
  std::string section;      // tag of an unknown section being passed over ("Limit"), or ""
  int section_depth;        // its nesting
  int section_line;
  int last_top;             // index of the last top-level directive line
  int first_block;          // index of the first block's opening line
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

// A value as a message may quote it: printable, at most QUOTE_MAX characters.
static std::string quoted_value(const char *v)
{
  std::string out;
  for (const char *p = v; *p && out.size() < QUOTE_MAX; p++)
    out += (unsigned char)*p < ' ' || *p == 0x7f ? '?' : *p;
  if (strlen(v) > QUOTE_MAX)
    out += "...";
  return out;
}

// The value of a setting is not one the dialog knows: its line stays as
// it is unless the user changes the setting.
static void unknown_value(reader_t *rd, const char *name, const char *value)
{
  problem(rd, guiString("Line %d: %s has the value \"%s\", which this dialog does not know; "
                        "the line is kept as it is."),
          rd->line, name, quoted_value(value).c_str());
}

// Read the value of setting st from the current line.
static void read_setting(reader_t *rd, const setting_t &st, const char *value)
{
  config_t *cfg = rd->cfg;
  int *v = &cfg->value[st.setting];
  int known = 1;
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
    case KIND_KILOBYTES:
      *v = bytes_to_kilobytes(size_bytes(value, &known));
      break;
    case KIND_MEGABYTES: {
      long long kb = bytes_to_kilobytes(size_bytes(value, &known));
      *v = (int)((kb + 1023) / 1024);
      break;
    }
    case KIND_LEVEL:
    case KIND_CLASSIFICATION:
    case KIND_CHARSET: {
      int i = st.kind == KIND_LEVEL            ? word_position(value, LEVELS, COUNT(LEVELS))
              : st.kind == KIND_CLASSIFICATION ? word_position(value, CLASSIFICATIONS, COUNT(CLASSIFICATIONS))
                                               : word_position(value, CHARSETS, COUNT(CHARSETS));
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
            *v |= CONFIG_PROTOCOL_VORN | CONFIG_PROTOCOL_SLP;
          else if (!vornStrcasecmp(word.c_str(), "vorn"))
            *v |= CONFIG_PROTOCOL_VORN;
          else if (!vornStrcasecmp(word.c_str(), "slp"))
            *v |= CONFIG_PROTOCOL_SLP;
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
  cfg->setting_line[st.setting] = rd->line - 1;
  if (!known)
    unknown_value(rd, st.name, value);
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

// Add the browse or listen entry of the current line, with its line.
static void read_entry(reader_t *rd, entry_kind_t kind, const char *value)
{
  config_t *cfg = rd->cfg;
  int index = rd->line - 1;
  if (kind >= ENTRY_PORT) {
    static const char *const FORMS[] = {"Listen *:", "Listen ", "SSLListen *:", "SSLListen "};
    cfg->listen.push_back(std::string(FORMS[kind - ENTRY_PORT]) + value);
    cfg->listen_lines.push_back(index);
    return;
  }
  int type = kind - ENTRY_BROWSE_SEND;
  const char *rest = type == BROWSE_ALLOW || type == BROWSE_DENY ? skip_from(value) : value;
  cfg->browse.push_back(std::string(guiConfigBrowseWord(type)) + " " + rest);
  cfg->browse_lines.push_back(index);
}

// The open location block ends (its lines are noted already).
static void close_block(reader_t *rd)
{
  rd->block = -1;
}

// A rule of a location block; 0 when the name is not one.
static int read_block_rule(reader_t *rd, const char *name, const char *value)
{
  location_t *loc = &rd->cfg->locations[rd->block];
  static const char *const ENCRYPT_WORDS[] = {"never", "ifrequested", "required"};
  int index = rd->line - 1;
  int rule = -1, known = 1;
  if (!vornStrcasecmp(name, "Allow") || !vornStrcasecmp(name, "Deny")) {
    loc->acls.push_back(std::string(*name == 'a' || *name == 'A' ? "Allow " : "Deny ") + skip_from(value));
    loc->acl_lines.push_back(index);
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
    int i = word_position(value, ENCRYPT_WORDS, COUNT(ENCRYPT_WORDS));
    if (i >= 0)
      loc->encryption = i;
    known = i >= 0;
  } else if (!vornStrcasecmp(name, "AuthType")) {
    rule = LOCATION_AUTHTYPE;
    int i = word_position(value, AUTHTYPES, COUNT(AUTHTYPES));
    if (i >= 0)
      loc->authtype = i;
    known = i >= 0;
  } else if (!vornStrcasecmp(name, "AuthClass")) {
    rule = LOCATION_AUTHCLASS;
    int i = word_position(value, AUTHCLASSES, COUNT(AUTHCLASSES));
    if (i >= 0)
      loc->authclass = i;
    known = i >= 0;
  } else if (!vornStrcasecmp(name, "AuthGroupName")) {
    rule = LOCATION_NAMES;
    loc->names = std::string(value).substr(0, LOCATION_TEXT_MAX);
  } else if (!vornStrcasecmp(name, "Require")) {
    rule = LOCATION_AUTHCLASS;
    if (!vornStrcasecmp(value, "valid-user")) {
      loc->authclass = AUTHCLASS_USER;
    } else if (!vornStrncasecmp(value, "user ", 5)) {
      loc->authclass = AUTHCLASS_USER;
      loc->names = std::string(value + 5).substr(0, LOCATION_TEXT_MAX);
      loc->rule_line[LOCATION_NAMES] = index;
    } else if (!vornStrncasecmp(value, "group ", 6)) {
      loc->authclass = AUTHCLASS_GROUP;
      loc->names = std::string(value + 6).substr(0, LOCATION_TEXT_MAX);
      loc->rule_line[LOCATION_NAMES] = index;
    } else {
      known = 0;
    }
  } else {
    return 0;
  }
  loc->num_acls = (int)loc->acls.size();
  if (rule >= 0)
    loc->rule_line[rule] = index;
  if (!known)
    unknown_value(rd, name, value);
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

// Follow the nesting of a section passed over; 1 while the line belongs to it.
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

// 1 when a directive name opens a location block.
static int is_location_open(const char *name)
{
  return !vornStrcasecmp(name, "<Location") || !vornStrcasecmp(name, "<Location>");
}

// Start passing over a section the dialog does not know, from its opening line.
static void open_section(reader_t *rd, const std::string &tag)
{
  rd->section = tag;
  rd->section_depth = 1;
  rd->section_line = rd->line;
}

// A line that cannot be read as a directive (it holds NUL bytes or is too
// long): when it opens a section, the section is passed over with it, so
// that its closing line is not taken for anything else.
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
}

// A line inside an open location block.  Returns 1 when the block took
// it, 0 when the line opens the next block (the open one is closed) and
// is read at the top level.
static int read_block_line(reader_t *rd, const std::string &name, const std::string &value,
                           int previous_last)
{
  config_t *cfg = rd->cfg;
  location_t *loc = &cfg->locations[rd->block];
  if (!vornStrcasecmp(name.c_str(), "</Location>")) {
    if (!rd->section.empty())
      problem(rd, guiString("Line %d: the section <%s opened on line %d is not closed."),
              rd->line, rd->section.c_str(), rd->section_line);
    rd->section.clear();
    loc->close_line = loc->last_line = rd->line - 1;
    close_block(rd);
    return 1;
  }
  if (in_section(rd, name.c_str()))
    return 1;
  if (is_location_open(name.c_str())) {
    problem(rd, guiString("Line %d: the location block for \"%s\" opened on line %d is not closed."),
            rd->line, quoted_value(loc->path.c_str()).c_str(), rd->block_line);
    loc->last_line = previous_last;
    close_block(rd);
    return 0;
  }
  if (!section_tag(name.c_str()).empty()) {
    open_section(rd, section_tag(name.c_str()));
    return 1;
  }
  read_block_rule(rd, name.c_str(), value.c_str());
  return 1;
}

// Handle one line of the file (raw: as written, without its line feed).
static void read_line(reader_t *rd, const std::string &raw)
{
  config_t *cfg = rd->cfg;
  cfg->lines.push_back(raw);
  rd->line++;
  int index = rd->line - 1;
  // Leading and trailing white space do not count: files written by hand
  // indent the lines of their blocks.
  size_t first = raw.find_first_not_of(WHITE);
  if (first == std::string::npos)
    return;
  int previous_last = 0;
  if (rd->block >= 0) {
    previous_last = cfg->locations[rd->block].last_line;
    cfg->locations[rd->block].last_line = index;
  }
  size_t last = raw.find_last_not_of(WHITE);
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
  if (line[0] == '#')
    return;
  size_t name_end = line.find_first_of(WHITE);
  std::string name = line.substr(0, name_end);
  size_t value_start = name_end == std::string::npos ? line.size() : line.find_first_not_of(WHITE, name_end);
  std::string value = value_start == std::string::npos ? "" : line.substr(value_start);

  if (rd->block >= 0 && read_block_line(rd, name, value, previous_last))
    return;
  if (in_section(rd, name.c_str()))
    return;
  if (is_location_open(name.c_str())) {
    if (!value.empty() && value.back() == '>')
      value.pop_back();
    location_t loc = guiConfigNewLocation(value.c_str());
    loc.open_line = loc.last_line = index;
    cfg->locations.push_back(loc);
    rd->block = (int)cfg->locations.size() - 1;
    rd->block_line = rd->line;
    if (rd->first_block == CONFIG_NO_LINE)
      rd->first_block = index;
    return;
  }
  if (!vornStrcasecmp(name.c_str(), "</Location>")) {
    problem(rd, guiString("Line %d closes a location block that was never opened; it is kept as it is."),
            rd->line);
    return;
  }
  if (!section_tag(name.c_str()).empty()) {
    open_section(rd, section_tag(name.c_str()));
    return;
  }
  rd->last_top = index;
  for (const setting_t &st : SETTINGS)
    if (!vornStrcasecmp(name.c_str(), st.name)) {
      read_setting(rd, st, value.c_str());
      return;
    }
  for (const auto &e : ENTRIES)
    if (!vornStrcasecmp(name.c_str(), e.name)) {
      read_entry(rd, e.kind, value.c_str());
      return;
    }
}

// Start reading a file into cfg: no line read yet.
static void reader_begin(reader_t *rd, config_t *cfg)
{
  rd->cfg = cfg;
  rd->line = 0;
  rd->block = -1;
  rd->block_line = 0;
  rd->section.clear();
  rd->section_depth = 0;
  rd->section_line = 0;
  rd->last_top = CONFIG_NO_LINE;
  rd->first_block = CONFIG_NO_LINE;
  cfg->lines.clear();
  cfg->final_newline = 1;
}

// End a read: say what was left open, note where new lines go, sort the
// blocks.
static void reader_end(reader_t *rd)
{
  config_t *cfg = rd->cfg;
  int open_block = rd->block >= 0;
  if (rd->block >= 0)
    problem(rd, guiString("Line %d: the location block for \"%s\" opened on line %d is not closed."),
            rd->line, quoted_value(cfg->locations[rd->block].path.c_str()).c_str(), rd->block_line);
  else if (!rd->section.empty())
    problem(rd, guiString("Line %d: the section <%s opened on line %d is not closed."), rd->line,
            rd->section.c_str(), rd->section_line);
  close_block(rd);
  int n = (int)cfg->lines.size();
  // New top-level lines follow the last directive of the top level, or
  // come before the first block of a file without one.
  cfg->top_end = rd->last_top != CONFIG_NO_LINE  ? rd->last_top + 1
                 : rd->first_block != CONFIG_NO_LINE ? rd->first_block
                                                     : n;
  // A section that runs to the end of the file would take them in.
  if (!rd->section.empty() && !open_block && cfg->top_end >= rd->section_line)
    cfg->top_end = rd->section_line - 1;
  cfg->blocks_end = n;
  if (!cfg->locations.empty()) {
    int last = 0;
    for (const location_t &loc : cfg->locations)
      last = std::max(last, loc.last_line);
    cfg->blocks_end = last + 1;
  }
  // Blocks of equal paths keep their file order.
  std::stable_sort(cfg->locations.begin(), cfg->locations.end(), path_before);
}

void guiConfigReadText(const char *text, size_t length, config_t *cfg)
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
  cfg->final_newline = length == 0 || text[length - 1] == '\n';
  reader_end(&rd);
}

int guiConfigRead(FILE *fp, config_t *cfg)
{
  reader_t rd;
  reader_begin(&rd, cfg);
  std::string line;
  char block[65536];
  size_t n;
  int last = '\n';
  while ((n = fread(block, 1, sizeof(block), fp)) > 0) {
    last = (unsigned char)block[n - 1];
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
  cfg->final_newline = last == '\n';
  reader_end(&rd);
  return failed;
}

// ------------------------------------------------------------ the style of a value

typedef enum { CASE_OTHER, CASE_LOWER, CASE_UPPER, CASE_CAPITALIZED } letter_case_t;

static int ascii_upper(char c) { return c >= 'A' && c <= 'Z'; }
static int ascii_lower(char c) { return c >= 'a' && c <= 'z'; }

// How the letters of a value are written: all small, all capitals, each
// word with a capital first ("Allow,Deny"), or otherwise ("IfRequested").
static letter_case_t case_of(const std::string &s)
{
  int lower = 0, upper = 0, capitalized = 1, at_start = 1;
  for (char c : s) {
    if (!ascii_lower(c) && !ascii_upper(c)) {
      at_start = 1;
      continue;
    }
    lower += ascii_lower(c);
    upper += ascii_upper(c);
    if (at_start ? !ascii_upper(c) : !ascii_lower(c))
      capitalized = 0;
    at_start = 0;
  }
  if (!lower && !upper)
    return CASE_OTHER;
  if (!upper)
    return CASE_LOWER;
  if (!lower)
    return CASE_UPPER;
  return capitalized ? CASE_CAPITALIZED : CASE_OTHER;
}

// word written in the letter case of model (the old value of its line);
// with only_lower, only a model in small letters is followed (capitals of
// a name such as "BSD" say nothing about other names).
static std::string case_like(const std::string &word, const std::string &model, int only_lower = 0)
{
  letter_case_t style = case_of(model);
  if (style == CASE_OTHER || (only_lower && style != CASE_LOWER))
    return word;
  std::string out = word;
  int at_start = 1;
  for (char &c : out) {
    if (!ascii_lower(c) && !ascii_upper(c)) {
      at_start = 1;
      continue;
    }
    int up = style == CASE_UPPER || (style == CASE_CAPITALIZED && at_start);
    if (up && ascii_lower(c))
      c = (char)(c - 'a' + 'A');
    else if (!up && ascii_upper(c))
      c = (char)(c - 'A' + 'a');
    at_start = 0;
  }
  return out;
}

// Yes or no in the words of the old value: yes/no, on/off or true/false.
static std::string yesno_text(int yes, const std::string &old)
{
  static const char *const PAIRS[][2] = {{"Yes", "No"}, {"On", "Off"}, {"True", "False"}};
  int pair = 0;
  for (int i = 0; i < COUNT(PAIRS); i++)
    if (!vornStrcasecmp(old.c_str(), PAIRS[i][0]) || !vornStrcasecmp(old.c_str(), PAIRS[i][1]))
      pair = i;
  return case_like(PAIRS[pair][yes ? 0 : 1], old);
}

// A size of count units (KILOBYTE or MEGABYTE) in the unit the old value
// was written in when the size is a whole number of it ("8m" -> "16m",
// "16777216" -> "33554432"), else with the unit letter of the field; 0 is
// written bare.
static std::string size_text(int count, double unit, const std::string &old)
{
  if (count == 0)
    return "0";
  long long bytes = (long long)count * (long long)unit;
  size_t digits = 0;
  while (digits < old.size() && ((old[digits] >= '0' && old[digits] <= '9') || old[digits] == '.'))
    digits++;
  size_t word = digits;
  while (word < old.size() && (old[word] == ' ' || old[word] == '\t'))
    word++;
  long long factor = 0;
  // A bare 0 says nothing about a unit.
  int bare_zero = word == old.size() && strtod(old.c_str(), nullptr) == 0;
  if (digits > 0 && !bare_zero) {
    switch (word < old.size() ? old[word] | 0x20 : 'b') {
      case 'g': factor = (long long)GIGABYTE; break;
      case 'm': factor = (long long)MEGABYTE; break;
      case 'k': factor = (long long)KILOBYTE; break;
      case 'b': factor = 1; break;
      default: break;
    }
  }
  if (factor && bytes % factor == 0)
    return std::to_string(bytes / factor) + old.substr(digits);
  char letter = unit == KILOBYTE ? 'k' : 'm';
  if (digits > 0 && word < old.size() && ascii_upper(old[word]))
    letter = (char)(letter - 'a' + 'A');
  return std::to_string(count) + letter;
}

// A position's word of a table, the table's first for one out of range.
static const char *word_at(const char *const *words, int count, int i)
{
  return words[i >= 0 && i < count ? i : 0];
}

// The value of setting s of cfg as the file writes it, in the style of old
// (the value of the line it replaces, "" for a new line).
static std::string setting_text(int s, const config_t *cfg, const std::string &old)
{
  int v = cfg->value[s];
  switch (SETTINGS[s].kind) {
    case KIND_YESNO: return yesno_text(v, old);
    case KIND_NUMBER: return std::to_string(v);
    case KIND_TEXT: return cfg->text[s];
    case KIND_KILOBYTES: return size_text(v, KILOBYTE, old);
    case KIND_MEGABYTES: return size_text(v, MEGABYTE, old);
    case KIND_LEVEL: return case_like(word_at(LEVELS, COUNT(LEVELS), v), old);
    case KIND_CLASSIFICATION: return case_like(word_at(CLASSIFICATIONS, COUNT(CLASSIFICATIONS), v), old);
    case KIND_CHARSET: return case_like(word_at(CHARSETS, COUNT(CHARSETS), v), old);
    case KIND_LOOKUPS: return case_like(word_at(LOOKUPS, COUNT(LOOKUPS), v), old);
    case KIND_ORDER: return case_like(word_at(ORDERS, COUNT(ORDERS), v), old);
    case KIND_PRINTCAP_FORMAT: return case_like(word_at(PRINTCAP_FORMATS, COUNT(PRINTCAP_FORMATS), v), old, 1);
    case KIND_PROTOCOLS: {
      std::string sep = old.find(',') != std::string::npos ? "," : " ";
      std::string words;
      if (v & CONFIG_PROTOCOL_VORN)
        words = "VORN";
      if (v & CONFIG_PROTOCOL_SLP)
        words += (words.empty() ? "" : sep) + "SLP";
      return case_like(words, old);
    }
  }
  return "";
}

// 1 when setting s differs between two records.
static int setting_differs(int s, const config_t *a, const config_t *b)
{
  return SETTINGS[s].kind == KIND_TEXT ? a->text[s] != b->text[s] : a->value[s] != b->value[s];
}

// ------------------------------------------------------------ editing lines

// The parts of a directive line: white space before it, its name, the
// white space after the name, its value, and what follows the value (the
// carriage return of a CRLF file included).
typedef struct {
  std::string lead, name, gap, value, trail;
} line_parts_t;

// The parts of a line (all of it white space: lead alone).
static line_parts_t split_line(const std::string &raw)
{
  line_parts_t p;
  size_t first = raw.find_first_not_of(WHITE);
  if (first == std::string::npos) {
    p.lead = raw;
    return p;
  }
  size_t last = raw.find_last_not_of(WHITE);
  p.lead = raw.substr(0, first);
  p.trail = raw.substr(last + 1);
  std::string body = raw.substr(first, last - first + 1);
  size_t name_end = body.find_first_of(WHITE);
  p.name = body.substr(0, name_end);
  if (name_end == std::string::npos)
    return p;
  size_t value_start = body.find_first_not_of(WHITE, name_end);
  p.gap = body.substr(name_end, value_start - name_end);
  p.value = body.substr(value_start);
  return p;
}

// The old value of a line, or "" for none.
static std::string line_value(const config_t *file, int line)
{
  return line >= 0 && line < (int)file->lines.size() ? split_line(file->lines[line]).value : "";
}

// raw with its value replaced; its name too when name is not null and is
// another directive (the old spelling of the same one stays).
static std::string with_value(const std::string &raw, const char *name, const std::string &value)
{
  line_parts_t p = split_line(raw);
  if (name && vornStrcasecmp(name, p.name.c_str()))
    p.name = name;
  if (value.empty())
    p.gap.clear();
  else if (p.gap.empty())
    p.gap = " ";
  return p.lead + p.name + p.gap + value + p.trail;
}

// The changes to the lines of one file being edited.
typedef struct {
  const config_t *file;
  std::vector<char> removed;                          // per line
  std::map<int, std::string> replaced;                // line -> new text
  std::map<int, std::vector<std::string>> inserted;   // before line -> new lines
  std::string eol;                                    // "\r" for a CRLF file, else ""
} patch_t;

// Line number line becomes text.
static void replace_line(patch_t *p, int line, const std::string &text)
{
  if (line >= 0 && line < (int)p->file->lines.size())
    p->replaced[line] = text;
}

// Lines from to to (both included) go.
static void remove_lines(patch_t *p, int from, int to)
{
  for (int i = std::max(from, 0); i <= to && i < (int)p->removed.size(); i++)
    p->removed[i] = 1;
}

// A new line before line number before (the number of lines: at the end),
// after the lines added there already.
static void insert_line(patch_t *p, int before, const std::string &indent, const std::string &text)
{
  p->inserted[std::max(0, std::min(before, (int)p->file->lines.size()))].push_back(indent + text + p->eol);
}

// A new directive line: the name, a blank and the value (none when empty).
static std::string directive(const char *name, const std::string &value)
{
  return value.empty() ? name : std::string(name) + " " + value;
}

// Replace or add the line of each setting that changed.
static void edit_settings(patch_t *p, const config_t *before, const config_t *after)
{
  const config_t *file = p->file;
  for (int s = 0; s < CONFIG_SETTINGS; s++) {
    if (!setting_differs(s, before, after))
      continue;
    int line = file->setting_line[s];
    std::string text = setting_text(s, after, line_value(file, line));
    if (line >= 0)
      replace_line(p, line, with_value(file->lines[line], nullptr, text));
    else
      insert_line(p, file->top_end, "", directive(SETTINGS[s].name, text));
  }
}

// The directive and value of a browse entry; "from " stays before an
// address when the old value (of the line it replaces) had it.
static void browse_line(const std::string &entry, const std::string &old, const char **name,
                        std::string *value)
{
  std::string rest;
  int t = guiConfigBrowseType(entry, &rest);
  if (t < 0) {  // typed by hand in another language: its first word is the type
    size_t blank = entry.find(' ');
    rest = blank == std::string::npos ? "" : entry.substr(blank + 1);
    t = BROWSE_POLL;
  }
  *name = BROWSE_DIRECTIVES[t];
  *value = rest;
  if ((t == BROWSE_ALLOW || t == BROWSE_DENY) && !vornStrncasecmp(old.c_str(), "from ", 5))
    *value = old.substr(0, 5) + rest;
}

// The directive and value of a listen entry; "Port" and "SSLPort" stay
// when the entry still listens on every address.
static void listen_line(const std::string &entry, const std::string &old_name, const char **name,
                        std::string *value)
{
  int ssl = entry.compare(0, 7, "Listen ") != 0;
  std::string rest = entry.substr(std::min(entry.size(), (size_t)(ssl ? 10 : 7)));
  *name = ssl ? "SSLListen" : "Listen";
  *value = rest;
  const char *port_name = ssl ? "SSLPort" : "Port";
  if (!vornStrcasecmp(old_name.c_str(), port_name) && !rest.compare(0, 2, "*:")) {
    *name = port_name;
    *value = rest.substr(2);
  }
}

typedef enum { LIST_BROWSE, LIST_LISTEN } list_kind_t;

// The line of an entry of a list; raw is the line it replaces, or null.
static std::string entry_line(list_kind_t kind, const std::string &entry, const std::string *raw)
{
  line_parts_t old = raw ? split_line(*raw) : line_parts_t();
  const char *name;
  std::string value;
  if (kind == LIST_BROWSE)
    browse_line(entry, old.value, &name, &value);
  else
    listen_line(entry, old.name, &name, &value);
  return raw ? with_value(*raw, name, value) : directive(name, value);
}

// The text of the entry from line in a list, or null when none is from it.
static const std::string *entry_from(const std::vector<std::string> &entries,
                                     const std::vector<int> &lines, int line)
{
  for (size_t i = 0; i < lines.size() && i < entries.size(); i++)
    if (lines[i] == line)
      return &entries[i];
  return nullptr;
}

// Edit the lines of a list that changed: entries gone lose their lines,
// edited ones have their lines replaced, new ones (and the entries an
// empty list showed, which the file did not have) are added before
// anchor, in list order.
static void edit_list(patch_t *p, list_kind_t kind, const std::vector<std::string> &before,
                      const std::vector<int> &before_lines, const std::vector<std::string> &after,
                      const std::vector<int> &after_lines, int anchor, const std::string &indent)
{
  if (before == after && before_lines == after_lines)
    return;
  for (int line : before_lines)
    if (line >= 0 && !entry_from(after, after_lines, line))
      remove_lines(p, line, line);
  for (size_t i = 0; i < after.size(); i++) {
    int line = i < after_lines.size() ? after_lines[i] : CONFIG_NO_LINE;
    const std::string *was = line >= 0 ? entry_from(before, before_lines, line) : nullptr;
    if (!was)
      insert_line(p, anchor, indent, entry_line(kind, after[i], nullptr));
    else if (*was != after[i])
      replace_line(p, line, entry_line(kind, after[i], &p->file->lines[line]));
  }
}

// Where new entries of a list go: after the last line of its entries in
// the file, else at the end of the top level.
static int list_anchor(const std::vector<int> &lines, int otherwise)
{
  int last = CONFIG_NO_LINE;
  for (int line : lines)
    last = std::max(last, line);
  return last >= 0 ? last + 1 : otherwise;
}

// ------------------------------------------------------------ editing blocks

static const char *const RULE_NAMES[] = {"Order", "Encryption", "Satisfy", "AuthType"};

// The value of rule r (one of the four of RULE_NAMES) of a record.
static int rule_value(const location_t &loc, int r)
{
  switch (r) {
    case LOCATION_ORDER: return loc.order;
    case LOCATION_ENCRYPTION: return loc.encryption;
    case LOCATION_SATISFY: return loc.satisfy;
    default: return loc.authtype;
  }
}

// The value of rule r as the file writes it, in the letter case of old.
static std::string rule_text(int r, int v, const std::string &old)
{
  switch (r) {
    case LOCATION_ORDER: return case_like(word_at(ORDERS, COUNT(ORDERS), v), old);
    case LOCATION_ENCRYPTION: return case_like(ENCRYPTS[v >= 0 && v < COUNT(ENCRYPTS) ? v : 2], old);
    case LOCATION_SATISFY: return case_like(word_at(SATISFIES, COUNT(SATISFIES), v), old);
    default: return case_like(AUTHTYPES[v >= 0 && v < COUNT(AUTHTYPES) ? v : 3], old);
  }
}

// The directive and value that say a record's class and names.
static void class_line(const location_t &loc, const char **name, std::string *value)
{
  *name = "Require";
  switch (loc.authclass) {
    case AUTHCLASS_USER: *value = loc.names.empty() ? "valid-user" : "user " + loc.names; break;
    case AUTHCLASS_GROUP: *value = "group " + loc.names; break;
    case AUTHCLASS_SYSTEM: *name = "AuthClass"; *value = "System"; break;
    default: *name = "AuthClass"; *value = "None"; break;
  }
}

// The line of an address entry ("Allow ...", "Deny ..."); raw is the line
// it replaces, whose "from " and spelling stay, or null for a new line.
static std::string acl_line(const std::string &entry, const std::string *raw)
{
  size_t blank = entry.find(' ');
  std::string name = entry.substr(0, blank);
  std::string value = blank == std::string::npos ? "" : entry.substr(blank + 1);
  if (!raw)
    return directive(name.c_str(), value);
  std::string old = split_line(*raw).value;
  if (!vornStrncasecmp(old.c_str(), "from ", 5))
    value = old.substr(0, 5) + value;
  return with_value(*raw, name.c_str(), value);
}

// The white space the lines inside a block start with (its first rule's).
static std::string block_indent(const config_t *file, const location_t &loc)
{
  int end = loc.close_line >= 0 ? loc.close_line : loc.last_line + 1;
  for (int i = loc.open_line + 1; i < end && i < (int)file->lines.size(); i++) {
    line_parts_t parts = split_line(file->lines[i]);
    if (!parts.name.empty() && parts.name[0] != '#')
      return parts.lead;
  }
  return "";
}

static void edit_class(patch_t *p, const location_t &was, const location_t &now, int anchor,
                       const std::string &indent)
{
  int names_count = now.authclass == AUTHCLASS_USER || now.authclass == AUTHCLASS_GROUP;
  int class_changed = now.authclass != was.authclass;
  if (!class_changed && !(names_count && now.names != was.names))
    return;
  const config_t *file = p->file;
  int class_at = was.rule_line[LOCATION_AUTHCLASS], names_at = was.rule_line[LOCATION_NAMES];
  if (!class_changed && names_at >= 0 && names_at != class_at) {
    // The names have a line of their own ("AuthGroupName").
    replace_line(p, names_at, with_value(file->lines[names_at], nullptr, now.names));
    return;
  }
  const char *name;
  std::string value;
  class_line(now, &name, &value);
  if (class_at >= 0)
    replace_line(p, class_at, with_value(file->lines[class_at], name, value));
  else
    insert_line(p, anchor, indent, directive(name, value));
}

// Edit the lines of a block the file has, from the record as it was read
// (was) to the record as it is (now).
static void edit_block(patch_t *p, const location_t &was, const location_t &now)
{
  const config_t *file = p->file;
  if (now.path != was.path)
    replace_line(p, was.open_line, with_value(file->lines[was.open_line], nullptr, now.path + ">"));
  int anchor = was.close_line >= 0 ? was.close_line : was.last_line + 1;
  std::string indent = block_indent(file, was);
  for (int r = LOCATION_ORDER; r <= LOCATION_AUTHTYPE; r++) {
    int v = rule_value(now, r);
    if (v == rule_value(was, r))
      continue;
    int line = was.rule_line[r];
    std::string text = rule_text(r, v, line_value(file, line));
    if (line >= 0)
      replace_line(p, line, with_value(file->lines[line], nullptr, text));
    else
      insert_line(p, anchor, indent, directive(RULE_NAMES[r], text));
  }
  edit_class(p, was, now, anchor, indent);
  if (now.acls == was.acls && now.acl_lines == was.acl_lines)
    return;
  int acl_anchor = list_anchor(was.acl_lines, anchor);
  for (int line : was.acl_lines)
    if (line >= 0 && !entry_from(now.acls, now.acl_lines, line))
      remove_lines(p, line, line);
  for (size_t i = 0; i < now.acls.size(); i++) {
    int line = i < now.acl_lines.size() ? now.acl_lines[i] : CONFIG_NO_LINE;
    const std::string *before = line >= 0 ? entry_from(was.acls, was.acl_lines, line) : nullptr;
    if (!before)
      insert_line(p, acl_anchor, indent, acl_line(now.acls[i], nullptr));
    else if (*before != now.acls[i])
      replace_line(p, line, acl_line(now.acls[i], &file->lines[line]));
  }
}

// The lines of a new block, before anchor.
static void add_block(patch_t *p, const location_t &loc, int anchor)
{
  insert_line(p, anchor, "", "<Location " + loc.path + ">");
  for (int r = LOCATION_ORDER; r <= LOCATION_AUTHTYPE; r++)
    if (r != LOCATION_AUTHTYPE || loc.authtype != 0)
      insert_line(p, anchor, "", directive(RULE_NAMES[r], rule_text(r, rule_value(loc, r), "")));
  if (loc.authclass != AUTHCLASS_NONE) {
    const char *name;
    std::string value;
    class_line(loc, &name, &value);
    insert_line(p, anchor, "", directive(name, value));
  }
  for (const std::string &acl : loc.acls)
    insert_line(p, anchor, "", acl_line(acl, nullptr));
  insert_line(p, anchor, "", "</Location>");
}

// 1 when two records say the same and stand for the same block.
static bool same_location(const location_t &a, const location_t &b)
{
  return a.path == b.path && a.names == b.names && a.authtype == b.authtype &&
         a.authclass == b.authclass && a.encryption == b.encryption && a.satisfy == b.satisfy &&
         a.order == b.order && a.acls == b.acls && a.open_line == b.open_line &&
         a.acl_lines == b.acl_lines;
}

// The record of the block that opens on open_line, or null.
static const location_t *block_of(const std::vector<location_t> &locations, int open_line)
{
  for (const location_t &loc : locations)
    if (loc.open_line == open_line)
      return &loc;
  return nullptr;
}

// Edit the blocks when the locations changed: a block whose record went
// is removed, a block whose record changed is edited, and every record
// without a block (a new one, or one of the two an empty file showed) gets
// its block after the file's last block.
static void edit_locations(patch_t *p, const std::vector<location_t> &before,
                           const std::vector<location_t> &after)
{
  if (before.size() == after.size() &&
      std::equal(before.begin(), before.end(), after.begin(), same_location))
    return;
  for (const location_t &was : before)
    if (was.open_line >= 0 && !block_of(after, was.open_line))
      remove_lines(p, was.open_line, was.last_line);
  for (const location_t &now : after) {
    const location_t *was = now.open_line >= 0 ? block_of(before, now.open_line) : nullptr;
    if (was)
      edit_block(p, *was, now);
    else
      add_block(p, now, p->file->blocks_end);
  }
}

// ------------------------------------------------------------ the edit

config_edit_t guiConfigEdit(const config_t *file, const config_t *before, const config_t *after)
{
  patch_t p;
  p.file = file;
  int n = (int)file->lines.size();
  p.removed.assign(n, 0);
  if (n > 0 && !file->lines[0].empty() && file->lines[0].back() == '\r')
    p.eol = "\r";
  edit_settings(&p, before, after);
  edit_list(&p, LIST_BROWSE, before->browse, before->browse_lines, after->browse, after->browse_lines,
            list_anchor(file->browse_lines, file->top_end), "");
  edit_list(&p, LIST_LISTEN, before->listen, before->listen_lines, after->listen, after->listen_lines,
            list_anchor(file->listen_lines, file->top_end), "");
  edit_locations(&p, before->locations, after->locations);

  config_edit_t edit;
  int last_kept = -1;   // the entry that stands for the file's last line, when one does
  for (int i = 0; i <= n; i++) {
    auto added = p.inserted.find(i);
    if (added != p.inserted.end())
      for (const std::string &text : added->second)
        edit.push_back({CONFIG_ADD, text, 1});
    if (i == n)
      break;
    int newline = i < n - 1 || file->final_newline;
    auto replaced = p.replaced.find(i);
    if (p.removed[i]) {
      edit.push_back({CONFIG_REMOVE, file->lines[i], newline});
    } else if (replaced != p.replaced.end() && replaced->second != file->lines[i]) {
      edit.push_back({CONFIG_REMOVE, file->lines[i], newline});
      edit.push_back({CONFIG_ADD, replaced->second, newline});
    } else {
      edit.push_back({CONFIG_KEEP, file->lines[i], newline});
    }
    if (i == n - 1 && !p.removed[i])
      last_kept = (int)edit.size() - 1;
  }
  // Lines added after a last line without a line feed give it one.
  if (last_kept >= 0 && !edit[last_kept].newline && last_kept + 1 < (int)edit.size()) {
    if (edit[last_kept].op == CONFIG_KEEP) {
      edit[last_kept].op = CONFIG_REMOVE;
      edit.insert(edit.begin() + last_kept + 1, {CONFIG_ADD, edit[last_kept].text, 1});
    } else {
      edit[last_kept].newline = 1;
    }
  }
  return edit;
}

int guiConfigChanged(const config_edit_t &edit)
{
  for (const config_line_t &l : edit)
    if (l.op != CONFIG_KEEP)
      return 1;
  return 0;
}

std::string guiConfigText(const config_edit_t &edit)
{
  std::string text;
  for (const config_line_t &l : edit)
    if (l.op != CONFIG_REMOVE) {
      text += l.text;
      if (l.newline)
        text += '\n';
    }
  return text;
}

// A line as the review shows it: control characters as \xNN (the carriage
// return that ends the lines of a CRLF file left out).
static std::string shown_line(const std::string &line)
{
  size_t end = line.size();
  if (end && line[end - 1] == '\r')
    end--;
  std::string out;
  for (size_t i = 0; i < end; i++) {
    unsigned char c = (unsigned char)line[i];
    if ((c < ' ' && c != '\t') || c == 0x7f) {
      char hex[8];
      snprintf(hex, sizeof(hex), "\\x%02X", c);
      out += hex;
    } else {
      out += (char)c;
    }
  }
  return out;
}

// A hunk's range as a unified diff writes it: "12,7", "12" for one line,
// "11,0" (the line before) for none.
static std::string hunk_range(int start, int count)
{
  if (count == 1)
    return std::to_string(start);
  return std::to_string(count ? start : start - 1) + "," + std::to_string(count);
}

std::string guiConfigDiff(const config_edit_t &edit, int context)
{
  size_t n = edit.size(), ctx = (size_t)std::max(context, 0);
  // The old and the new line number before each entry.
  std::vector<int> old_no(n + 1, 0), new_no(n + 1, 0);
  for (size_t i = 0; i < n; i++) {
    old_no[i + 1] = old_no[i] + (edit[i].op != CONFIG_ADD);
    new_no[i + 1] = new_no[i] + (edit[i].op != CONFIG_REMOVE);
  }
  std::string out;
  size_t i = 0;
  while (i < n) {
    while (i < n && edit[i].op == CONFIG_KEEP)
      i++;
    if (i == n)
      break;
    size_t start = i > ctx ? i - ctx : 0;
    // The hunk takes every change that follows within twice the context.
    size_t end = i, j = i;
    while (j < n) {
      if (edit[j].op != CONFIG_KEEP) {
        end = ++j;
        continue;
      }
      size_t k = j;
      while (k < n && edit[k].op == CONFIG_KEEP)
        k++;
      if (k == n || k - j > 2 * ctx)
        break;
      j = k;
    }
    size_t stop = std::min(n, end + ctx);
    out += "@@ -" + hunk_range(old_no[start] + 1, old_no[stop] - old_no[start]) + " +" +
           hunk_range(new_no[start] + 1, new_no[stop] - new_no[start]) + " @@\n";
    for (size_t k = start; k < stop; k++) {
      out += edit[k].op == CONFIG_KEEP ? ' ' : edit[k].op == CONFIG_REMOVE ? '-' : '+';
      out += shown_line(edit[k].text) + "\n";
      if (!edit[k].newline)
        out += std::string(guiString("\\ No newline at end of file")) + "\n";
    }
    i = stop;
  }
  return out;
}
