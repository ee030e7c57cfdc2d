// The server configuration file as the configuration dialog reads and
// edits it (gui-config.cxx): every directive, the list entries, the
// location blocks and sizes; and the edit of a file, which changes only the
// lines of what changed and keeps every other byte, shown as a unified diff.
#include <gtest/gtest.h>

#include <stdio.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "gui-config.h"
#include "gui.h"
#include "testenv.h"

namespace {

// Yields the record as the reader leaves it, on top of the defaults for a host called printhost.
// guiConfigComplete is not run here, so a list that the text gives no entry for stays empty;
// ListEntriesAndTheirLines expects exactly that.
config_t readText(const std::string &text)
{
  config_t cfg;
  // The defaults go in before the text, so a setting that the text does not name keeps its default
  // and a named one overwrites it.
  guiConfigDefaults(&cfg, "printhost");
  // Data and size are passed rather than a C string, because some tests put NUL bytes inside the
  // text and the lines after them must still reach the reader.
  guiConfigReadText(text.data(), text.size(), &cfg);
  return cfg;
}

// Folds a list into one string for comparison. Each entry is followed by a bar, so an empty list
// gives "" while a list holding one empty entry gives "|", and a failure prints the whole list.
std::string joined(const std::vector<std::string> &lines)
{
  std::string all;
  for (const std::string &l : lines)
    all += l + "|";
  return all;
}

// A file as the dialog opens it: the record read from it (with its lines)
// and the state the dialog shows (the same, without the lines).
struct Opened {
  // Goes to guiConfigEdit as its first argument and is the one of the three records there that
  // carries the lines of the file.
  config_t file;
  // Starting point for the changed copy. It still holds the line number of each entry, such as
  // browse_lines and listen_lines, which ties an entry to its line in file.
  config_t before;
};

Opened openText(const std::string &text)
{
  Opened o;
  o.file = readText(text);
  // Completing comes before the copy below, so both records hold the same default entries for
  // lists the file leaves empty. A default entry then counts as a change only if the test's change
  // touches its list.
  guiConfigComplete(&o.file);
  o.before = o.file;
  // Only the copy loses its lines. The edit has to find the bytes of the file in the first record,
  // so a test would show it if they were looked up in the wrong one.
  o.before.lines.clear();
  return o;
}

// A std::function rather than a function pointer, so that table rows can hold lambdas with
// captures and the unchanged case can pass nullptr.
typedef std::function<void(config_t *)> change_t;

// The file after the change, and its edit.
std::string editedText(const Opened &o, const change_t &change, config_edit_t *edit = nullptr)
{
  // The changed record starts as a copy of the shown one, so the two differ in just what the
  // change touches.
  config_t after = o.before;
  // An empty change leaves both records equal, which is how the tests save a file unedited.
  // Calling an empty std::function would throw.
  if (change)
    change(&after);
  config_edit_t e = guiConfigEdit(&o.file, &o.before, &after);
  // Handed out on request for callers that go on to guiConfigChanged or guiConfigDiff; the others
  // need only the text.
  if (edit)
    *edit = e;
  return guiConfigText(e);
}

// Opens the text afresh on each call, so one table row cannot leave anything behind for the next.
std::string edited(const std::string &text, const change_t &change)
{
  return editedText(openText(text), change);
}

// Bytes shown so that a failure shows line ends and control characters.
std::string visible(const std::string &s)
{
  std::string out;
  // The bytes are taken as unsigned. Where char is signed, a byte such as 0xE9 would be -23, fall
  // below the blank and be printed as a control character.
  for (unsigned char c : s) {
    // A line feed is written as a visible \n and then as a real line break, so that a failed
    // comparison of whole files still reads line by line.
    if (c == '\n')
      out += "\\n\n";
    else if (c == '\r')
      out += "\\r";
    else if (c == '\t')
      out += "\\t";
    else if (c < ' ' || c == 0x7f) {
      // The escape takes four characters and the terminator, for example \x01, so eight bytes are
      // enough.
      char hex[8];
      snprintf(hex, sizeof(hex), "\\x%02X", c);
      out += hex;
    } else
      out += (char)c;
  }
  return out;
}

// The office server of the demo and of the end-to-end tests.
std::string demoConfig()
{
  // The scenario file keeps the whole configuration as one JSON string under "config"; converting
  // anything but a string throws and fails the test. The tables below look for lines of it by
  // their exact text, such as "LogLevel info" and "Port 631", so a change to that file means a
  // change to them.
  return nlohmann::json::parse(readFile(testSourceDir() + "/tests/data/scenarios/demo.json"))["config"];
}

// Every limit zero, RIPCache 0, odd case and spacing, duplicates, unknown
// directives and a section, comments and blank lines.
const char ODD[] =
    "# Limits off\n"
    "MaxLogSize 0\n"
    "MaxJobs 0\n"
    "MaxJobsPerPrinter 0\n"
    "MaxJobsPerUser 0\n"
    "MaxCopies 0\n"
    "MaxClients 0\n"
    "MaxClientsPerHost 0\n"
    "MaxRequestSize 0\n"
    "FilterLimit 0\n"
    "RIPCache 0\n"
    "\n"
    "  loglevel\t\tINFO  \n"
    "keepalive   on\n"
    "BrowseOrder Allow,Deny\n"
    "BrowseProtocols vorn,slp\n"
    "JobRetryInterval 30\n"
    "LogLevel warn\n"
    "<Policy default>\n"
    "  <Limit Send-Document>\n"
    "    Order deny,allow\n"
    "  </Limit>\n"
    "</Policy>\n"
    "\n"
    "\t<Location /admin>\n"
    "\t  AuthType Basic\n"
    "\t  Require user admin ops\n"
    "\t  Order Deny,Allow\n"
    "\t  Deny from all\n"
    "\t  Allow from 10.0.0.0/8\n"
    "\t  # the office only\n"
    "\t</Location>\n";

}  // namespace

TEST(ConfigFile, EveryDirectiveSetsItsField)
{
  static const struct {
    const char *line;
    // One index serves three arrays of the record: value for numbers, text for strings and
    // setting_line for the place in the file.
    int setting;
    int value;          // expected number (when text is null)
    const char *text;   // expected text
  } rows[] = {
    {"Browsing Off", CONFIG_BROWSING, 0, nullptr},
    {"Browsing yes", CONFIG_BROWSING, 1, nullptr},
    {"BrowsePort 8631", CONFIG_BROWSE_PORT, 8631, nullptr},
    {"BrowseInterval 60", CONFIG_BROWSE_INTERVAL, 60, nullptr},
    {"BrowseTimeout 900", CONFIG_BROWSE_TIMEOUT, 900, nullptr},
    {"BrowseOrder deny,allow", CONFIG_BROWSE_ORDER, 1, nullptr},
    {"BrowseOrder Allow,Deny", CONFIG_BROWSE_ORDER, 0, nullptr},
    {"ImplicitClasses No", CONFIG_IMPLICIT_CLASSES, 0, nullptr},
    {"HideImplicitMembers false", CONFIG_HIDE_IMPLICIT_MEMBERS, 0, nullptr},
    {"implicitAnyClasses on", CONFIG_IMPLICIT_ANY_CLASSES, 1, nullptr},
    {"browseShortNames off", CONFIG_BROWSE_SHORT_NAMES, 0, nullptr},
    {"BrowseProtocols VORN", CONFIG_BROWSE_PROTOCOLS, 1, nullptr},
    {"BrowseProtocols slp", CONFIG_BROWSE_PROTOCOLS, 2, nullptr},
    {"BrowseProtocols all", CONFIG_BROWSE_PROTOCOLS, 3, nullptr},
    {"BrowseProtocols vorn,slp", CONFIG_BROWSE_PROTOCOLS, 3, nullptr},
    {"DataDir /opt/vorn/share", CONFIG_DATA_DIR, 0, "/opt/vorn/share"},
    {"DocumentRoot /opt/doc", CONFIG_DOCUMENT_ROOT, 0, "/opt/doc"},
    {"FontPath /opt/fonts", CONFIG_FONT_PATH, 0, "/opt/fonts"},
    {"RequestRoot /spool", CONFIG_REQUEST_ROOT, 0, "/spool"},
    {"ServerBin /opt/lib", CONFIG_SERVER_BIN, 0, "/opt/lib"},
    {"ServerRoot /opt/etc", CONFIG_SERVER_ROOT, 0, "/opt/etc"},
    {"TempDir /tmp/spool", CONFIG_TEMP_DIR, 0, "/tmp/spool"},
    {"User daemon", CONFIG_USER, 0, "daemon"},
    {"Group lp admin", CONFIG_GROUP, 0, "lp admin"},   // inner blanks kept
    {"RIPCache 8m", CONFIG_RIP_CACHE, 8, nullptr},
    {"RIPCache 8193k", CONFIG_RIP_CACHE, 9, nullptr},
    {"RIPCache 1g", CONFIG_RIP_CACHE, 1024, nullptr},
    {"RIPCache 0", CONFIG_RIP_CACHE, 0, nullptr},
    {"FilterLimit 500", CONFIG_FILTER_LIMIT, 500, nullptr},
    {"PreserveJobHistory No", CONFIG_PRESERVE_JOB_HISTORY, 0, nullptr},
    {"PreserveJobFiles Yes", CONFIG_PRESERVE_JOB_FILES, 1, nullptr},
    {"AutoPurgeJobs true", CONFIG_AUTO_PURGE_JOBS, 1, nullptr},
    {"MaxJobs 500", CONFIG_MAX_JOBS, 500, nullptr},
    {"MaxJobsPerPrinter 20", CONFIG_MAX_JOBS_PER_PRINTER, 20, nullptr},
    {"MaxJobsPerUser 10", CONFIG_MAX_JOBS_PER_USER, 10, nullptr},
    {"MaxCopies 5", CONFIG_MAX_COPIES, 5, nullptr},
    {"AccessLog syslog", CONFIG_ACCESS_LOG, 0, "syslog"},
    {"ErrorLog /var/log/e", CONFIG_ERROR_LOG, 0, "/var/log/e"},
    {"MaxLogSize 1m", CONFIG_MAX_LOG_SIZE, 1024, nullptr},
    {"MaxLogSize 0", CONFIG_MAX_LOG_SIZE, 0, nullptr},
    {"PageLog /var/log/p", CONFIG_PAGE_LOG, 0, "/var/log/p"},
    {"LogLevel debug2", CONFIG_LOG_LEVEL, 5, nullptr},
    {"LogLevel NONE", CONFIG_LOG_LEVEL, 0, nullptr},
    {"HostNameLookups On", CONFIG_HOST_NAME_LOOKUPS, 1, nullptr},
    {"HostNameLookups Double", CONFIG_HOST_NAME_LOOKUPS, 2, nullptr},
    {"HostNameLookups off", CONFIG_HOST_NAME_LOOKUPS, 0, nullptr},
    {"KeepAlive Off", CONFIG_KEEP_ALIVE, 0, nullptr},
    {"KeepAliveTimeout 30", CONFIG_KEEP_ALIVE_TIMEOUT, 30, nullptr},
    {"MaxClients 100", CONFIG_MAX_CLIENTS, 100, nullptr},
    {"MaxClientsPerHost 10", CONFIG_MAX_CLIENTS_PER_HOST, 10, nullptr},
    {"MaxRequestSize 0", CONFIG_MAX_REQUEST_SIZE, 0, nullptr},
    {"MaxRequestSize 16m", CONFIG_MAX_REQUEST_SIZE, 16, nullptr},
    {"MaxRequestSize 16777216", CONFIG_MAX_REQUEST_SIZE, 16, nullptr},
    {"Timeout 60", CONFIG_TIMEOUT, 60, nullptr},
    {"RemoteRoot nobody", CONFIG_REMOTE_ROOT, 0, "nobody"},
    {"SystemGroup lpadmin", CONFIG_SYSTEM_GROUP, 0, "lpadmin"},
    {"ServerCertificate /c.crt", CONFIG_SERVER_CERTIFICATE, 0, "/c.crt"},
    {"ServerKey /c.key", CONFIG_SERVER_KEY, 0, "/c.key"},
    {"ServerName print.example", CONFIG_SERVER_NAME, 0, "print.example"},
    {"ServerAdmin ops@example", CONFIG_SERVER_ADMIN, 0, "ops@example"},
    {"Classification topsecret", CONFIG_CLASSIFICATION, 4, nullptr},
    {"ClassifyOverride Yes", CONFIG_CLASSIFY_OVERRIDE, 1, nullptr},
    {"DefaultCharset iso-8859-15", CONFIG_DEFAULT_CHARSET, 13, nullptr},
    {"DefaultLanguage de", CONFIG_DEFAULT_LANGUAGE, 0, "de"},
    {"Printcap /etc/printers", CONFIG_PRINTCAP, 0, "/etc/printers"},
    {"PrintcapFormat Solaris", CONFIG_PRINTCAP_FORMAT, 1, nullptr},
    {"PrintcapFormat bsd", CONFIG_PRINTCAP_FORMAT, 0, nullptr},
    // The last of two lines counts; white space around a line does not.
    {"MaxCopies 5\nMaxCopies 7", CONFIG_MAX_COPIES, 7, nullptr},
    {"\t  MaxCopies 9 \r", CONFIG_MAX_COPIES, 9, nullptr},
  };
  // Each row is read into a record of its own, so a value cannot come from an earlier row.
  for (const auto &r : rows) {
    SCOPED_TRACE(r.line);
    config_t cfg = readText(std::string(r.line) + "\n");
    // A text, if given, decides which array is checked; the 0 in the value column of such rows is
    // only a filler.
    if (r.text) {
      EXPECT_EQ(r.text, cfg.text[r.setting]);
    } else {
      // Numbers are in the unit of the field. RIPCache and MaxRequestSize count megabytes, rounded
      // up, so 8193k becomes 9 and 16777216 bytes become 16, while MaxLogSize counts kilobytes, so
      // 1m becomes 1024. Protocols add up as bits: vorn is 1, slp is 2 and both are 3.
      EXPECT_EQ(r.value, cfg.value[r.setting]);
    }
    // A row that sets the right value but also reports a problem fails here.
    EXPECT_TRUE(cfg.problems.empty()) << joined(cfg.problems);
    // The setting knows its line: the last that set it.
    int last = 0;
    // Finds the last line that is not blank, counted from 0. For the row with two MaxCopies lines
    // that is 1, for the single-line rows 0.
    for (size_t i = 0; i < cfg.lines.size(); i++)
      if (cfg.lines[i].find_first_not_of(" \t\r") != std::string::npos)
        last = (int)i;
    EXPECT_EQ(last, cfg.setting_line[r.setting]);
  }
}

// Nothing of this program's own surroundings is taken for the server's:
// not its port (the dialog is given none), not its language.
TEST(ConfigFile, DefaultsAreTheServersOwn)
{
  // A German environment is set before the defaults are made, so a language taken from it would
  // show up in the DefaultLanguage check below.
  ScopedEnv lang("LANG", "de_DE.UTF-8");
  config_t cfg;
  guiConfigDefaults(&cfg, "printhost");
  // The default list entries and locations checked below need this call; guiConfigDefaults alone
  // fills in the settings, as the listen list of readText shows by staying empty.
  guiConfigComplete(&cfg);
  EXPECT_EQ(631, cfg.value[CONFIG_BROWSE_PORT]);
  EXPECT_EQ("", cfg.text[CONFIG_DEFAULT_LANGUAGE]);
  EXPECT_EQ("printhost", cfg.text[CONFIG_SERVER_NAME]);
  EXPECT_EQ("Listen *:631|", joined(cfg.listen));
  // An entry that comes from no line is marked with CONFIG_NO_LINE, and the line list still has
  // one element per entry.
  EXPECT_EQ((std::vector<int>{CONFIG_NO_LINE}), cfg.listen_lines);
  // The word is asked for instead of written out, because under the German environment it need not
  // be the "Send" that the other tests expect.
  EXPECT_EQ(std::string(guiConfigBrowseWord(BROWSE_SEND)) + " 255.255.255.255|", joined(cfg.browse));
  guiResetStrings();   // the other tests read English entries
  // A wrong count stops the test here, before the indexes below reach past the end of the list.
  ASSERT_EQ(2u, cfg.locations.size());
  EXPECT_EQ("/", cfg.locations[0].path);
  EXPECT_EQ("/admin", cfg.locations[1].path);
  EXPECT_EQ(CONFIG_NO_LINE, cfg.locations[1].open_line);
}

// Different directives end up in one form per list. "Port 631" reads as "Listen *:631", and the
// "from" of BrowseAllow and BrowseDeny is dropped in either letter case.
TEST(ConfigFile, ListEntriesAndTheirLines)
{
  static const struct {
    const char *text;
    const char *browse;
    const char *listen;
  } rows[] = {
    {"BrowseAddress 10.0.0.255", "Send 10.0.0.255|", ""},
    {"BrowseAllow from 10.0.0.0/8", "Allow 10.0.0.0/8|", ""},
    {"BrowseDeny FROM *.example.com", "Deny *.example.com|", ""},
    {"BrowseRelay 10.0.0.1 192.168.1.255", "Relay 10.0.0.1 192.168.1.255|", ""},
    {"BrowsePoll server2:631", "Poll server2:631|", ""},
    {"Port 631\nSSLPort 443", "", "Listen *:631|SSLListen *:443|"},
    {"Listen 127.0.0.1:631\nSSLListen [::1]:443", "", "Listen 127.0.0.1:631|SSLListen [::1]:443|"},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.text);
    config_t cfg = readText(std::string(r.text) + "\n");
    // Both lists are checked for each row, so an entry that lands in the wrong list fails twice:
    // once where it is missing and once where it is too many.
    EXPECT_EQ(r.browse, joined(cfg.browse));
    EXPECT_EQ(r.listen, joined(cfg.listen));
  }
  config_t cfg = readText("# lists\nBrowseAddress a\nLogLevel info\nPort 631\nBrowsePoll b\n");
  EXPECT_EQ((std::vector<int>{1, 4}), cfg.browse_lines);
  EXPECT_EQ((std::vector<int>{3}), cfg.listen_lines);
  // Default entries only for an empty list.
  config_t one = readText("Browsing Off\nBrowseAddress 10.0.0.255\n");
  // Each list is completed on its own. The browse list has an entry and keeps just that one, while
  // the empty listen list gets its default.
  guiConfigComplete(&one);
  EXPECT_EQ("Send 10.0.0.255|", joined(one.browse));
  EXPECT_EQ("Listen *:631|", joined(one.listen));
}

TEST(ConfigFile, Kilobytes)
{
  static const struct {
    const char *text;
    int kb;
  } rows[] = {
    {"8m", 8192}, {"1024", 1},      {"1025", 2},  {"100", 1}, {"1.5k", 2}, {"2g", 2097152},
    {"1t", 256},  {"0", 0},         {"abc", 0},   {"", 0},    {"8 MB", 8192}, {"2 k", 2},
    {"99999999999g", 2147483647},   // more kilobytes than an int holds
  };
  // A number without a unit is bytes, and fractions of a kilobyte round up: 1025 bytes give 2 and
  // 1.5k gives 2. A t counts 256 kilobytes and 2g is 2 * 1024 * 1024 = 2097152. Text without a
  // number gives 0, and a result too large for an int stops at 2147483647.
  for (const auto &r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(r.kb, guiConfigKilobytes(r.text));
  }
}

// The blocks stand in the text in another order than the record keeps them, so the indexes used
// below follow the sorted paths: /printers is opened first but is location 4.
TEST(ConfigFile, LocationBlocksAndTheirLines)
{
  config_t cfg = readText(
      "<Location /printers>\n"     // 0
      "Order Deny,Allow\n"
      "Deny from all\n"
      "Allow from 10.0.0.0/8\n"
      "Encryption Required\n"
      "Satisfy any\n"              // 5
      "AuthType BasicDigest\n"
      "Require user alice bob\n"
      "</Location>\n"
      "<Location /admin>\n"
      "AuthType Digest\n"          // 10
      "Require valid-user\n"
      "Encryption never\n"
      "</location>\n"
      "<Location /classes>\n"
      "AuthClass Group\n"          // 15
      "AuthGroupName staff\n"
      "</Location>\n"
      "<Location /jobs>\n"
      "Require group lpadmin sys\n"
      "</Location>\n"              // 20
      "<Location /admin/conf>\n"
      "AuthClass System\n"
      "AuthType Basic\n");         // never closed
  ASSERT_EQ(5u, cfg.locations.size());
  // Byte order of the paths.
  const char *paths[] = {"/admin", "/admin/conf", "/classes", "/jobs", "/printers"};
  // A parent path sorts before the paths that extend it, so /admin comes before /admin/conf.
  for (int i = 0; i < 5; i++)
    EXPECT_EQ(paths[i], cfg.locations[i].path);
  const location_t &admin = cfg.locations[0];
  EXPECT_EQ(2, admin.authtype);
  // "Require valid-user" sets the user class with an empty list of names, which stands for any
  // user who can log in.
  EXPECT_EQ(AUTHCLASS_USER, admin.authclass);
  EXPECT_EQ("", admin.names);
  EXPECT_EQ(0, admin.encryption);
  EXPECT_EQ(0, admin.num_acls);
  EXPECT_EQ(9, admin.open_line);
  EXPECT_EQ(13, admin.close_line);
  // The class comes from the Require line, number 11. As that line lists no names, the names have
  // no line of their own.
  EXPECT_EQ(11, admin.rule_line[LOCATION_AUTHCLASS]);
  EXPECT_EQ(CONFIG_NO_LINE, admin.rule_line[LOCATION_NAMES]);
  const location_t &conf = cfg.locations[1];
  EXPECT_EQ(AUTHCLASS_SYSTEM, conf.authclass);
  EXPECT_EQ(1, conf.authtype);
  EXPECT_EQ(1, conf.encryption);  // a new record asks for encryption when requested
  EXPECT_EQ(CONFIG_NO_LINE, conf.close_line);
  EXPECT_EQ(23, conf.last_line);
  const location_t &classes = cfg.locations[2];
  EXPECT_EQ(AUTHCLASS_GROUP, classes.authclass);
  EXPECT_EQ("staff", classes.names);
  // Here class and names come from two lines, AuthClass on 15 and AuthGroupName on 16. The edit
  // needs both numbers to change one without touching the other.
  EXPECT_EQ(15, classes.rule_line[LOCATION_AUTHCLASS]);
  EXPECT_EQ(16, classes.rule_line[LOCATION_NAMES]);
  const location_t &jobs = cfg.locations[3];
  // A single "Require group" line gives both the class and the names, in contrast to the block
  // before.
  EXPECT_EQ(AUTHCLASS_GROUP, jobs.authclass);
  EXPECT_EQ("lpadmin sys", jobs.names);
  const location_t &printers = cfg.locations[4];
  EXPECT_EQ(1, printers.order);
  EXPECT_EQ(2, printers.encryption);
  EXPECT_EQ(1, printers.satisfy);
  EXPECT_EQ(3, printers.authtype);
  EXPECT_EQ(AUTHCLASS_USER, printers.authclass);
  EXPECT_EQ("alice bob", printers.names);
  // The entries are indexed next, so a wrong count must stop the test.
  ASSERT_EQ(2, printers.num_acls);
  EXPECT_EQ("Deny all", printers.acls[0]);
  EXPECT_EQ("Allow 10.0.0.0/8", printers.acls[1]);
  // Runs parallel to acls: element i is the line of entry i. Both "Deny from all" and "Allow from
  // ..." lose their "from" in the entry, and the line number is what leads back to the old
  // wording.
  EXPECT_EQ((std::vector<int>{2, 3}), printers.acl_lines);
  EXPECT_EQ(7, printers.rule_line[LOCATION_NAMES]);
  // The block for /admin/conf is the one thing wrong in the text, so exactly one problem must be
  // listed and it must name that path.
  ASSERT_EQ(1u, cfg.problems.size());
  EXPECT_NE(std::string::npos, cfg.problems[0].find("/admin/conf")) << cfg.problems[0];
}

// Files written by hand indent the lines of their blocks: the indented
// lines are read and the indented closing line ends the block, so the
// directives after it are not swallowed by it.
TEST(ConfigFile, IndentedLinesAreRead)
{
  config_t cfg = readText(
      "<Location /admin>\n"
      "  AuthType Basic\n"
      "  Deny all\n"
      "  </Location>\n"
      "  LogLevel debug\n");
  ASSERT_EQ(1u, cfg.locations.size());
  EXPECT_EQ(1, cfg.locations[0].authtype);
  // "Deny all" without "from" counts as an address entry too.
  EXPECT_EQ(1, cfg.locations[0].num_acls);
  EXPECT_EQ(4, cfg.value[CONFIG_LOG_LEVEL]);
  EXPECT_TRUE(cfg.problems.empty()) << joined(cfg.problems);
}

// Whatever a file holds, saving it unchanged gives it back byte for byte.
TEST(ConfigFile, UnchangedFilesStayByteForByte)
{
  // The text with a NUL byte is built with its length, 12 + 14 + 15 = 41 bytes, because a plain C
  // string would end at the NUL. Several rows hold values the reader cannot use, such as "MaxJobs
  // lots"; they must come back as written and not as the value the dialog shows in their place.
  const std::string files[] = {
      demoConfig(),
      ODD,
      "",
      "\n\n\n",
      "LogLevel debug",                                        // no line feed at the end
      "# CRLF\r\nLogLevel info\r\n<Location />\r\nOrder allow,deny\r\n</Location>\r\n",
      "LogLevel debug\nServerAlias " + std::string(3000, 'a') + "\nMaxCopies 7\n",
      std::string("MaxCopies 7\nServer\0Name x\nLogLevel debug\n", 41),
      "<Location /admin>\nAuthType Basic\nJobRetryLimit 5\n",   // never closed
      "LogLevel debug\n</Location>\nMaxCopies 7\n",           // closed, never opened
      "<Policy x>\nJobPrivateAccess all\n",                   // a section never closed
      "MaxJobs lots\nMaxLogSize 10x\nDefaultCharset windows-1252\nKeepAlive maybe\n",
      "LogLevel verbose\n<Location />\nEncryption Sometimes\nRequire nobody\n</Location>\n",
  };
  for (const std::string &text : files) {
    // Two hundred bytes are enough to tell the files apart and keep the row with the
    // 3000-character line short in a failure.
    SCOPED_TRACE(visible(text.substr(0, 200)));
    Opened o = openText(text);
    config_edit_t edit;
    EXPECT_EQ(text, editedText(o, nullptr, &edit));
    // Three answers have to agree on an unedited file: the same text, no change reported and an
    // empty diff.
    EXPECT_FALSE(guiConfigChanged(edit));
    EXPECT_EQ("", guiConfigDiff(edit, 3));
  }
}

// One changed setting gives the file with exactly that line changed, in
// the style of its old value; a setting the file lacks adds one line at
// the end of the top level.
TEST(ConfigFile, OneChangedSettingChangesItsLineOnly)
{
  const std::string demo = demoConfig();
  auto replaced = [](std::string text, const std::string &old_line, const std::string &new_line) {
    // A line feed is put before both strings so that only whole lines match, the first one
    // included. It also makes the position right as it is: a line starting at byte 15 has its line
    // feed at byte 14, which the added one moves to 15, so at is already the start of the line in
    // the unprefixed text.
    size_t at = ("\n" + text).find("\n" + old_line + "\n");
    EXPECT_NE(std::string::npos, at) << old_line;
    // If the line is missing, the text comes back unchanged; the failure is already recorded, and
    // replace would throw on npos.
    return at == std::string::npos ? text : text.replace(at, old_line.size(), new_line);
  };
  // Both helpers return a lambda that outlives the call, so they capture by value. The pointer
  // kept by the text helper is good because the rows pass string literals.
  auto set = [](int s, int v) { return [s, v](config_t *c) { c->value[s] = v; }; };
  auto text = [](int s, const char *t) { return [s, t](config_t *c) { c->text[s] = t; }; };
  // Sizes are given in the unit of the field and written in the unit of the old line. With "1m",
  // 2048 kilobytes become 2m, but 1500 is no multiple of 1024 and becomes 1500k. With "8193k", 10
  // megabytes become 10240k, and for a size in plain bytes 32 megabytes become 33554432.
  const struct {
    const char *what;
    std::string file;
    change_t change;
    std::string expected;
  } rows[] = {
    {"the log level of the office", demo, set(CONFIG_LOG_LEVEL, 5),
     replaced(demo, "LogLevel info", "LogLevel debug2")},
    {"a limit of the office to zero", demo, set(CONFIG_MAX_JOBS, 0), replaced(demo, "MaxJobs 500", "MaxJobs 0")},
    {"a size of the office, in its unit", demo, set(CONFIG_MAX_LOG_SIZE, 2048),
     replaced(demo, "MaxLogSize 1m", "MaxLogSize 2m")},
    {"a size that is no whole number of the old unit", demo, set(CONFIG_MAX_LOG_SIZE, 1500),
     replaced(demo, "MaxLogSize 1m", "MaxLogSize 1500k")},
    {"a text of the office", demo, text(CONFIG_SERVER_ADMIN, "ops@office.example"),
     replaced(demo, "ServerAdmin root@printhost.office.example", "ServerAdmin ops@office.example")},
    {"yes and no in the file's words", demo, set(CONFIG_KEEP_ALIVE, 0), replaced(demo, "KeepAlive On", "KeepAlive Off")},
    {"a word in the file's letter case", demo, set(CONFIG_DEFAULT_CHARSET, 13),
     replaced(demo, "DefaultCharset utf-8", "DefaultCharset iso-8859-15")},
    {"protocols in the file's words", demo, set(CONFIG_BROWSE_PROTOCOLS, 3),
     replaced(demo, "BrowseProtocols vorn", "BrowseProtocols vorn slp")},
    {"an absent setting: one line after the last top-level directive", demo, set(CONFIG_MAX_CLIENTS, 50),
     replaced(demo, "SystemGroup sys", "SystemGroup sys\nMaxClients 50")},
    {"an absent text setting", demo, text(CONFIG_DEFAULT_LANGUAGE, "fr"),
     replaced(demo, "SystemGroup sys", "SystemGroup sys\nDefaultLanguage fr")},
    {"the effective one of two lines: the last", ODD, set(CONFIG_LOG_LEVEL, 4),
     replaced(ODD, "LogLevel warn", "LogLevel debug")},
    {"a zero limit raised", ODD, set(CONFIG_MAX_REQUEST_SIZE, 16),
     replaced(ODD, "MaxRequestSize 0", "MaxRequestSize 16m")},
    {"RIPCache 0 set", ODD, set(CONFIG_RIP_CACHE, 8), replaced(ODD, "RIPCache 0", "RIPCache 8m")},
    {"odd case and spacing stay", ODD, set(CONFIG_KEEP_ALIVE, 0),
     replaced(ODD, "keepalive   on", "keepalive   off")},
    {"capitalised words stay so", ODD, set(CONFIG_BROWSE_ORDER, 1),
     replaced(ODD, "BrowseOrder Allow,Deny", "BrowseOrder Deny,Allow")},
    {"the separator of protocols stays", ODD, set(CONFIG_BROWSE_PROTOCOLS, 1),
     replaced(ODD, "BrowseProtocols vorn,slp", "BrowseProtocols vorn")},
    {"an absent setting goes to the top level, not into the section or the block", ODD,
     set(CONFIG_TIMEOUT, 60), replaced(ODD, "LogLevel warn", "LogLevel warn\nTimeout 60")},
    {"an empty file gets one line", "", set(CONFIG_LOG_LEVEL, 4), "LogLevel debug\n"},
    {"a file of blocks only: before the first block", "# blocks\n<Location />\nOrder allow,deny\n</Location>\n",
     set(CONFIG_MAX_COPIES, 5), "# blocks\nMaxCopies 5\n<Location />\nOrder allow,deny\n</Location>\n"},
    {"a section that runs to the end does not take a new line",
     "# policies\n<Policy default>\n  JobPrivateAccess all\n", set(CONFIG_LOG_LEVEL, 4),
     "# policies\nLogLevel debug\n<Policy default>\n  JobPrivateAccess all\n"},
    {"a CRLF file keeps its line ends", "ServerName a\r\nLogLevel info\r\n", set(CONFIG_LOG_LEVEL, 2),
     "ServerName a\r\nLogLevel warn\r\n"},
    {"a CRLF file gets CRLF lines", "ServerName a\r\n", set(CONFIG_LOG_LEVEL, 2),
     "ServerName a\r\nLogLevel warn\r\n"},
    {"a last line without a line feed keeps it so", "ServerName a\nLogLevel info", set(CONFIG_LOG_LEVEL, 2),
     "ServerName a\nLogLevel warn"},
    {"a line after it gives it one", "LogLevel info", set(CONFIG_MAX_COPIES, 5), "LogLevel info\nMaxCopies 5\n"},
    {"a size given in bytes stays in bytes", "MaxRequestSize 16777216\n", set(CONFIG_MAX_REQUEST_SIZE, 32),
     "MaxRequestSize 33554432\n"},
    {"a size with a blank and a unit word", "RIPCache 8 MB\n", set(CONFIG_RIP_CACHE, 16), "RIPCache 16 MB\n"},
    {"a size shown rounded keeps its unit", "RIPCache 8193k\n", set(CONFIG_RIP_CACHE, 10), "RIPCache 10240k\n"},
    {"a value the dialog did not know, changed", "LogLevel verbose\n", set(CONFIG_LOG_LEVEL, 1), "LogLevel error\n"},
    {"both protocols off: the bare directive", "BrowseProtocols VORN\n", set(CONFIG_BROWSE_PROTOCOLS, 0),
     "BrowseProtocols\n"},
    {"a name after NUL bytes and a long line", std::string("A\0B\n", 4) + std::string(2000, 'x') + "\nUser lp\n",
     text(CONFIG_USER, "daemon"), std::string("A\0B\n", 4) + std::string(2000, 'x') + "\nUser daemon\n"},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.what);
    std::string out = edited(r.file, r.change);
    // Both sides go through visible, so a lost carriage return or NUL byte can be seen in the
    // failure.
    EXPECT_EQ(visible(r.expected), visible(out));
    // Read again, the file says what the dialog says.
    config_t want = openText(r.file).before;
    // The same change is applied to a fresh record of the old file, which gives what the dialog
    // would hold.
    r.change(&want);
    config_t again = readText(out);
    // All settings are compared, not just the changed one. This catches a new line that landed
    // inside a section or block, where the reader would not take it for a setting, and a change
    // that spilled over to another setting.
    for (int s = 0; s < CONFIG_SETTINGS; s++) {
      EXPECT_EQ(want.value[s], again.value[s]) << s;
      EXPECT_EQ(want.text[s], again.text[s]) << s;
    }
  }
}

// Lists and blocks change only their own lines: an edited entry replaces
// its line (in its old form), a removed one takes its line away, a new one
// follows the list's last line; a location's changed rule replaces its
// line or joins its block, and a new or removed location adds or removes
// its block alone.
TEST(ConfigFile, ListsAndBlocksChangeTheirLinesOnly)
{
  // The rows index into the record of this file: browse entry 0 is "BrowseAddress @LOCAL", entry 1
  // is the BrowseAllow line, and location 0 is "/", since the paths are sorted.
  const std::string demo = demoConfig();
  // Line numbers of the demo file (from 0).
  auto line_of = [&](const std::string &line) {
    config_t cfg = readText(demo);
    for (size_t i = 0; i < cfg.lines.size(); i++)
      if (cfg.lines[i] == line)
        return (int)i;
    // A line that is not found is a failure of its own, and -1 cannot match the number of a real
    // line.
    ADD_FAILURE() << line;
    return -1;
  };
  auto with = [](std::string text, const std::string &old_part, const std::string &new_part) {
    // Unlike the helper of the test before, this one replaces the first match of any piece of
    // text. The pieces therefore carry their line feeds, and one that occurs more than once needs
    // more context, such as "Allow 192.168.1.*\n</Location>" for the end of one certain block.
    size_t at = text.find(old_part);
    EXPECT_NE(std::string::npos, at) << old_part;
    return at == std::string::npos ? text : text.replace(at, old_part.size(), new_part);
  };
  // The return type is spelled out as a reference; without it the lambda would return a copy and
  // the changes made through it would be lost.
  auto admin = [](config_t *c) -> location_t & {
    for (location_t &loc : c->locations)
      if (loc.path == "/admin")
        return loc;
    ADD_FAILURE() << "no /admin";
    // Needed because a reference must be returned; the failure is already recorded. The list has
    // to hold at least one location.
    return c->locations[0];
  };
  const struct {
    const char *what;
    std::string file;
    change_t change;
    std::string expected;
  } rows[] = {
    {"an edited browse entry keeps its \"from\"", demo,
     [](config_t *c) { c->browse[1] = "Allow 10.0.0.0/8"; },
     with(demo, "BrowseAllow from 192.168.1.0/24\n", "BrowseAllow from 10.0.0.0/8\n")},
    {"a browse entry of another type", demo, [](config_t *c) { c->browse[0] = "Poll server2"; },
     with(demo, "BrowseAddress @LOCAL\n", "BrowsePoll server2\n")},
    {"a new browse entry follows the last one", demo,
     [](config_t *c) {
       // An entry and its line number are added together, because the two lists are matched by
       // position. CONFIG_NO_LINE marks the entry as new.
       c->browse.push_back("Send 10.0.0.255");
       c->browse_lines.push_back(CONFIG_NO_LINE);
     },
     with(demo, "BrowseAllow from 192.168.1.0/24\n", "BrowseAllow from 192.168.1.0/24\nBrowseAddress 10.0.0.255\n")},
    {"a removed browse entry", demo,
     [](config_t *c) {
       // Both lists lose the same position. If only the entry were erased, the remaining ones
       // would be paired with the lines of their neighbours.
       c->browse.erase(c->browse.begin());
       c->browse_lines.erase(c->browse_lines.begin());
     },
     with(demo, "BrowseAddress @LOCAL\n", "")},
    {"Port stays Port", demo, [](config_t *c) { c->listen[0] = "Listen *:8631"; }, with(demo, "Port 631\n", "Port 8631\n")},
    {"a listen entry on one address", demo, [](config_t *c) { c->listen[0] = "SSLListen 10.0.0.1:443"; },
     with(demo, "Port 631\n", "SSLListen 10.0.0.1:443\n")},
    {"a location's rule", demo, [&](config_t *c) { admin(c).encryption = 2; },
     with(demo, "Encryption IfRequested\n", "Encryption Required\n")},
    {"a rule the block lacks joins it before its end", demo, [](config_t *c) { c->locations[0].satisfy = 1; },
     with(demo, "Allow 192.168.1.*\n</Location>", "Allow 192.168.1.*\nSatisfy Any\n</Location>")},
    {"the names of a Require line", demo, [&](config_t *c) { admin(c).names = "@SYSTEM ops"; },
     with(demo, "Require user @SYSTEM\n", "Require user @SYSTEM ops\n")},
    {"the class of a Require line", demo, [&](config_t *c) { admin(c).authclass = AUTHCLASS_SYSTEM; },
     with(demo, "Require user @SYSTEM\n", "AuthClass System\n")},
    {"no authentication", demo, [&](config_t *c) { admin(c).authtype = 0; },
     with(demo, "AuthType Basic\n", "AuthType None\n")},
    {"an edited, a removed and a new address", demo,
     [&](config_t *c) {
       location_t &a = admin(c);
       a.acls = {"Allow 127.0.0.1", "Allow 10.0.0.0/8"};
       a.acl_lines = {a.acl_lines[1], CONFIG_NO_LINE};
     },
     with(demo, "Deny all\nAllow 127.0.0.1\n", "Allow 127.0.0.1\nAllow 10.0.0.0/8\n")},
    {"a renamed location", demo, [&](config_t *c) { admin(c).path = "/admin/conf"; },
     with(demo, "<Location /admin>\n", "<Location /admin/conf>\n")},
    {"a removed location: its block goes, the blank line before it stays", demo,
     [](config_t *c) { c->locations.erase(c->locations.begin()); },
     with(demo, "<Location />\nOrder allow,deny\nAllow localhost\nAllow 192.168.1.*\n</Location>\n", "")},
    {"a new location: its block after the last one", demo,
     [](config_t *c) {
       // Only the fields set below differ from a new record. The Order, Encryption and Satisfy
       // lines in the expected block come from the values that guiConfigNewLocation fills in.
       location_t loc = guiConfigNewLocation("/printers");
       loc.authtype = 2;
       loc.authclass = AUTHCLASS_GROUP;
       loc.names = "staff";
       loc.acls = {"Allow 10.0.0.0/8"};
       // The new address needs its element here too, even though the whole block is new.
       loc.acl_lines = {CONFIG_NO_LINE};
       c->locations.push_back(loc);
     },
     demo + "<Location /printers>\nOrder allow,deny\nEncryption IfRequested\nSatisfy All\nAuthType Digest\n"
            "Require group staff\nAllow 10.0.0.0/8\n</Location>\n"},
    {"indented blocks give new lines their indent", ODD, [](config_t *c) { c->locations[0].encryption = 2; },
     with(ODD, "\t  # the office only\n", "\t  # the office only\n\t  Encryption Required\n")},
    {"\"from\" and the case of the name stay", ODD,
     [](config_t *c) { c->locations[0].acls[1] = "Allow 192.168.0.0/16"; },
     with(ODD, "\t  Allow from 10.0.0.0/8\n", "\t  Allow from 192.168.0.0/16\n")},
    {"names from AuthGroupName change there", "<Location /c>\nAuthClass Group\nAuthGroupName staff\n</Location>\n",
     [](config_t *c) { c->locations[0].names = "ops"; },
     "<Location /c>\nAuthClass Group\nAuthGroupName ops\n</Location>\n"},
    {"a block never closed takes new lines at its end", "<Location /a>\nOrder allow,deny\n",
     [](config_t *c) { c->locations[0].authtype = 1; }, "<Location /a>\nOrder allow,deny\nAuthType Basic\n"},
    // The entries and locations shown for an empty list are not the
    // file's: they are written only once the user changes that list, and
    // then all of them, so that the server keeps what the dialog showed.
    {"a listen entry added to the default one", "LogLevel info\n",
     [](config_t *c) {
       // The list already holds the default "Listen *:631", which has no line in this file. Adding
       // a second entry makes the edit write both.
       c->listen.push_back("Listen 10.0.0.1:631");
       c->listen_lines.push_back(CONFIG_NO_LINE);
     },
     "LogLevel info\nListen *:631\nListen 10.0.0.1:631\n"},
    {"a default location changed", "LogLevel info\n", [&](config_t *c) { admin(c).encryption = 2; },
     "LogLevel info\n<Location />\nOrder allow,deny\nEncryption IfRequested\nSatisfy All\n</Location>\n"
     "<Location /admin>\nOrder deny,allow\nEncryption Required\nSatisfy All\nAuthType Basic\n"
     "AuthClass System\nDeny all\nAllow 127.0.0.1\n</Location>\n"},
  };
  // Compares the line number kept by the reader with one found by a plain search through the
  // lines, so a shifted count would be noticed before the rows rely on it.
  EXPECT_EQ(line_of("Port 631"), openText(demo).file.listen_lines[0]);
  for (const auto &r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(visible(r.expected), visible(edited(r.file, r.change)));
  }
}

// The review shows the edit as a unified diff reads: hunks with their
// line ranges, three unchanged lines around each change, hunks whose
// context would meet joined into one, and the marks of a last line
// without a line feed and of control characters.
TEST(ConfigFile, DiffOfTheChanges)
{
  std::string text;
  for (int i = 1; i <= 20; i++)
    text += "# line " + std::to_string(i) + "\n";
  text += "LogLevel info\nMaxCopies 5\n";   // lines 21, 22
  Opened o = openText(text);
  config_edit_t edit;
  editedText(o, [](config_t *c) { c->value[CONFIG_LOG_LEVEL] = 4; }, &edit);
  EXPECT_EQ("@@ -18,5 +18,5 @@\n"
            " # line 18\n"
            " # line 19\n"
            " # line 20\n"
            "-LogLevel info\n"
            "+LogLevel debug\n"
            " MaxCopies 5\n",
            guiConfigDiff(edit, 3));
  // Without context the hunk is one line long, and a length of one is left out of the header:
  // "-21" and not "-21,1".
  EXPECT_EQ("@@ -21 +21 @@\n-LogLevel info\n+LogLevel debug\n", guiConfigDiff(edit, 0));

  // Two changes far apart: two hunks; an added line alone.
  std::string far = "LogLevel info\n" + text.substr(0, text.find("LogLevel")) + "MaxCopies 5\n";
  Opened f = openText(far);
  editedText(f,
             [](config_t *c) {
               c->value[CONFIG_LOG_LEVEL] = 2;
               c->value[CONFIG_MAX_COPIES] = 9;
               c->value[CONFIG_TIMEOUT] = 30;
             },
             &edit);
  EXPECT_EQ("@@ -1,4 +1,4 @@\n"
            "-LogLevel info\n"
            "+LogLevel warn\n"
            " # line 1\n"
            " # line 2\n"
            " # line 3\n"
            "@@ -19,4 +19,5 @@\n"
            " # line 18\n"
            " # line 19\n"
            " # line 20\n"
            "-MaxCopies 5\n"
            "+MaxCopies 9\n"
            "+Timeout 30\n",
            guiConfigDiff(edit, 3));
  // Changes six lines apart share one hunk.
  Opened near = openText("LogLevel info\n# 1\n# 2\n# 3\n# 4\n# 5\n# 6\nMaxCopies 5\n");
  editedText(near, [](config_t *c) { c->value[CONFIG_LOG_LEVEL] = 2; c->value[CONFIG_MAX_COPIES] = 9; }, &edit);
  std::string joined_hunk = guiConfigDiff(edit, 3);
  // A hunk header holds four @ signs and the file has none, so four means exactly one hunk.
  EXPECT_EQ(4, std::count(joined_hunk.begin(), joined_hunk.end(), '@')) << joined_hunk;

  Opened last = openText("ServerName a\nLogLevel info");
  editedText(last, [](config_t *c) { c->value[CONFIG_MAX_COPIES] = 9; }, &edit);
  // The text of "LogLevel info" stays the same, but it gains a line feed once a line follows it.
  // Its bytes differ, so it is shown as removed, with the mark, and added again.
  EXPECT_EQ("@@ -1,2 +1,3 @@\n"
            " ServerName a\n"
            "-LogLevel info\n"
            "\\ No newline at end of file\n"
            "+LogLevel info\n"
            "+MaxCopies 9\n",
            guiConfigDiff(edit, 3));
  // The escape ends after 01 because the l that follows is no hexadecimal digit, so the text holds
  // a single byte of value 1.
  Opened control = openText(std::string("Odd\x01line\r\nLogLevel info\r\n"));
  editedText(control, [](config_t *c) { c->value[CONFIG_LOG_LEVEL] = 2; }, &edit);
  // The control byte is spelled out as \x01, while the carriage return of the CRLF line ends is
  // not shown.
  EXPECT_EQ("@@ -1,2 +1,2 @@\n Odd\\x01line\n-LogLevel info\n+LogLevel warn\n", guiConfigDiff(edit, 3));
}

// Each row must give one problem and no more, so a broken line may not set off further messages
// about the lines after it. The messages count lines from 1, unlike the line numbers in the
// record, which count from 0.
TEST(ConfigFile, BrokenInputIsReported)
{
  static const struct {
    const char *what;
    std::string text;
    // Only a part of the message is compared, so its other wording can change without touching the
    // table.
    const char *problem;      // part of the one problem reported
    int locations;            // blocks read
  } rows[] = {
    {"overlong line", "LogLevel debug\nServerAlias " + std::string(3000, 'a') + "\nMaxCopies 7\n",
     "Line 2 is longer than 1023", 0},
    {"NUL bytes", std::string("MaxCopies 7\nServer\0Name x\nLogLevel debug\n", 41), "Line 2 holds NUL", 0},
    {"a block never closed", "<Location /admin>\nAuthType Basic\nJobRetryLimit 5\n",
     "block for \"/admin\" opened on line 1 is not closed", 1},
    {"a block closed by the next one", "<Location /a>\nDeny all\n<Location /b>\nAllow all\n</Location>\n",
     "block for \"/a\" opened on line 1 is not closed", 2},
    {"a closing line alone", "LogLevel debug\n</Location>\nMaxCopies 7\n", "Line 2 closes a location block", 0},
    {"an unknown section never closed", "<Policy x>\nJobPrivateAccess all\n", "section <Policy", 0},
    {"unknown number", "MaxJobs lots\n", "MaxJobs has the value \"lots\"", 0},
    {"unknown size unit", "MaxLogSize 10x\n", "MaxLogSize", 0},
    {"unknown charset", "DefaultCharset windows-1252\n", "DefaultCharset", 0},
    {"unknown classification", "Classification restricted\n", "Classification", 0},
    {"unknown printcap format", "PrintcapFormat plist\n", "PrintcapFormat", 0},
    {"unknown lookups", "HostNameLookups sometimes\n", "HostNameLookups", 0},
    {"unknown order", "BrowseOrder maybe\n", "BrowseOrder", 0},
    {"unknown require", "<Location />\nRequire nobody\n</Location>\n", "Require", 1},
    {"unknown satisfy", "<Location />\nSatisfy most\n</Location>\n", "Satisfy", 1},
    {"unknown order in a block", "<Location />\nOrder none\n</Location>\n", "Order", 1},
    {"unknown auth class", "<Location />\nAuthClass Anonymous\n</Location>\n", "AuthClass", 1},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.what);
    config_t cfg = readText(r.text);
    // Stops the test if the list is empty, since its first element is read next.
    ASSERT_EQ(1u, cfg.problems.size()) << joined(cfg.problems);
    EXPECT_NE(std::string::npos, cfg.problems[0].find(r.problem)) << cfg.problems[0];
    EXPECT_EQ((size_t)r.locations, cfg.locations.size());
  }
  // What could be read around the broken lines was read.
  EXPECT_EQ(7, readText(rows[1].text).value[CONFIG_MAX_COPIES]);
  // These checks pick rows by position: 0 is the overlong line, 1 the NUL bytes and 3 the block
  // closed by the next one. A row inserted before them shifts the numbers.
  EXPECT_EQ(4, readText(rows[1].text).value[CONFIG_LOG_LEVEL]);
  EXPECT_EQ(7, readText(rows[0].text).value[CONFIG_MAX_COPIES]);
  config_t unclosed = readText(rows[3].text);
  EXPECT_EQ(1, unclosed.locations[0].last_line);   // the next block's line is its own
}

// Ten megabytes of lines: everything is read, the problems are counted
// without being listed one by one, and the file comes back whole.
TEST(ConfigFile, TenMegabytes)
{
  std::string text = "LogLevel debug\n";
  size_t repeats = 0;
  // Each pass adds 58 bytes: a directive the reader does not know, one bad number and one browse
  // entry. The number of passes, about 180,000, is therefore also the number of problems and of
  // browse entries to expect.
  for (; text.size() < 10 * 1024 * 1024; repeats++)
    text += "JobRetryInterval 30\nMaxJobs many\nBrowseAddress 10.1.2.255\n";
  text += "MaxCopies 7\n";
  TempDir dir;
  std::string path = dir.write("vornd.conf", text);
  // Opened in binary mode, so that no platform changes line ends on the way in and the comparison
  // with the text is one of bytes.
  FILE *fp = fopen(path.c_str(), "rb");
  // The stream is used without a further check below, so a failed open ends the test here.
  ASSERT_NE(nullptr, fp);
  config_t cfg;
  guiConfigDefaults(&cfg, "printhost");
  EXPECT_EQ(0, guiConfigRead(fp, &cfg));
  fclose(fp);
  EXPECT_EQ(7, cfg.value[CONFIG_MAX_COPIES]);
  EXPECT_EQ(4, cfg.value[CONFIG_LOG_LEVEL]);
  EXPECT_EQ(repeats, cfg.browse.size());
  EXPECT_EQ(50u, cfg.problems.size());
  // The first 50 problems are listed and the rest only counted, so the two numbers together must
  // give one problem per pass.
  EXPECT_EQ(repeats - 50, (size_t)cfg.more_problems);
  config_t before = cfg;
  // The same preparation as in openText, but without completing the record. Before and after are
  // copies of one record, so default entries play no part in the edit.
  before.lines.clear();
  config_t after = before;
  after.value[CONFIG_MAX_COPIES] = 8;
  std::string out = guiConfigText(guiConfigEdit(&cfg, &before, &after));
  // Cutting two bytes removes the "7\n" at the end. With "8\n" in its place the rest of the ten
  // megabytes must match exactly.
  EXPECT_EQ(text.substr(0, text.size() - 2) + "8\n", out);
}

TEST(ConfigFile, ReadingInPiecesGivesTheSameRecord)
{
  // guiConfigRead takes the file in blocks; lines that cross a block end
  // and a last line without a line feed read as whole lines.
  std::string text;
  // The number grows from one digit to four, so the lines are 25 to 28 bytes long and a block end
  // can fall at different places within a line. The whole text is about 139,000 bytes.
  for (int i = 0; i < 5000; i++)
    text += "BrowseAddress 10.0." + std::to_string(i) + ".255\n";
  text += "MaxCopies 7";
  TempDir dir;
  // The path is a temporary string that lives until the end of this statement, long enough for
  // fopen.
  FILE *fp = fopen(dir.write("c", text).c_str(), "rb");
  config_t cfg;
  // The host name differs from the one readText uses, so the two records need not agree on
  // ServerName. The checks below compare the parts that come from the file.
  guiConfigDefaults(&cfg, "h");
  guiConfigRead(fp, &cfg);
  fclose(fp);
  config_t direct = readText(text);
  EXPECT_EQ(joined(direct.browse), joined(cfg.browse));
  // Compares the stored lines themselves, so a line split or joined at a block end shows even if
  // its directive were still read.
  EXPECT_EQ(direct.lines, cfg.lines);
  // The text ends in "MaxCopies 7" without a line feed. The record keeps that fact so that the
  // edit can write the last line back the same way.
  EXPECT_EQ(0, cfg.final_newline);
  EXPECT_EQ(7, cfg.value[CONFIG_MAX_COPIES]);
}
