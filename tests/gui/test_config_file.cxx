// The server configuration file as the configuration dialog reads and
// writes it: every directive, the location blocks, sizes, the file the
// dialog writes, and what happens to what the dialog does not know.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string>
#include <vector>

#include "ConfigWizard.h"
#include "testenv.h"

namespace {

config_t readText(const std::string &text, int port = 631)
{
  config_t cfg;
  configDefaults(&cfg, "printhost", port);
  configReadText(text.data(), text.size(), &cfg);
  return cfg;
}

// The file written for cfg (loaded: the record as read; cfg itself when null).
std::string writeText(const config_t &cfg, const config_t *loaded = nullptr)
{
  char *buf = nullptr;
  size_t len = 0;
  FILE *fp = open_memstream(&buf, &len);
  EXPECT_EQ(0, configWrite(fp, &cfg, loaded));
  fclose(fp);
  std::string text(buf, len);
  free(buf);
  return text;
}

std::string joined(const std::vector<std::string> &lines)
{
  std::string all;
  for (const std::string &l : lines)
    all += l + "|";
  return all;
}

// Whether the file has the line (whole).
bool hasLine(const std::string &file, const std::string &line)
{
  return ("\n" + file).find("\n" + line + "\n") != std::string::npos;
}

}  // namespace

TEST(ConfigFile, EveryDirectiveSetsItsField)
{
  static const struct {
    const char *line;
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
  for (const auto &r : rows) {
    SCOPED_TRACE(r.line);
    config_t cfg = readText(std::string(r.line) + "\n");
    if (r.text) {
      EXPECT_EQ(r.text, cfg.text[r.setting]);
    } else {
      EXPECT_EQ(r.value, cfg.value[r.setting]);
    }
    EXPECT_TRUE(cfg.problems.empty()) << joined(cfg.problems);
    EXPECT_TRUE(cfg.kept_lines.empty()) << joined(cfg.kept_lines);
  }
}

TEST(ConfigFile, ListEntries)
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
    EXPECT_EQ(r.browse, joined(cfg.browse));
    EXPECT_EQ(r.listen, joined(cfg.listen));
  }
}

TEST(ConfigFile, DefaultEntriesOnlyForEmptyLists)
{
  config_t cfg = readText("Browsing Off\nBrowseAddress 10.0.0.255\n", 8631);
  configComplete(&cfg, 8631);
  EXPECT_EQ(0, cfg.value[CONFIG_BROWSING]);
  EXPECT_EQ("Send 10.0.0.255|", joined(cfg.browse));
  EXPECT_EQ("Listen *:8631|", joined(cfg.listen));
  ASSERT_EQ(2u, cfg.locations.size());
  EXPECT_EQ("/", cfg.locations[0].path);
  EXPECT_EQ("/admin", cfg.locations[1].path);
  EXPECT_EQ(8631, cfg.value[CONFIG_BROWSE_PORT]);

  config_t empty = readText("");
  configComplete(&empty, 631);
  EXPECT_EQ("Send 255.255.255.255|", joined(empty.browse));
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
  for (const auto &r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(r.kb, ConfigWizard::kilobytes(r.text));
  }
}

TEST(ConfigFile, LocationBlocks)
{
  config_t cfg = readText(
      "<Location /printers>\n"
      "Order Deny,Allow\n"
      "Deny from all\n"
      "Allow from 10.0.0.0/8\n"
      "Encryption Required\n"
      "Satisfy any\n"
      "AuthType BasicDigest\n"
      "Require user alice bob\n"
      "</Location>\n"
      "<Location /admin>\n"
      "AuthType Digest\n"
      "Require valid-user\n"
      "Encryption never\n"
      "</location>\n"
      "<Location /classes>\n"
      "AuthClass Group\n"
      "AuthGroupName staff\n"
      "</Location>\n"
      "<Location /jobs>\n"
      "Require group lpadmin sys\n"
      "</Location>\n"
      "<Location /admin/conf>\n"
      "AuthClass System\n"
      "AuthType Basic\n"
      "</Location>\n");
  EXPECT_TRUE(cfg.problems.empty()) << joined(cfg.problems);
  ASSERT_EQ(5u, cfg.locations.size());
  // Byte order of the paths.
  const char *paths[] = {"/admin", "/admin/conf", "/classes", "/jobs", "/printers"};
  for (int i = 0; i < 5; i++)
    EXPECT_EQ(paths[i], cfg.locations[i].path);
  const location_t &admin = cfg.locations[0];
  EXPECT_EQ(2, admin.authtype);
  EXPECT_EQ(1, admin.authclass);
  EXPECT_EQ("", admin.names);
  EXPECT_EQ(0, admin.encryption);
  EXPECT_EQ(0, admin.num_acls);
  const location_t &conf = cfg.locations[1];
  EXPECT_EQ(3, conf.authclass);
  EXPECT_EQ(1, conf.authtype);
  EXPECT_EQ(1, conf.encryption);  // a new record asks for encryption when requested
  const location_t &classes = cfg.locations[2];
  EXPECT_EQ(2, classes.authclass);
  EXPECT_EQ("staff", classes.names);
  const location_t &jobs = cfg.locations[3];
  EXPECT_EQ(2, jobs.authclass);
  EXPECT_EQ("lpadmin sys", jobs.names);
  const location_t &printers = cfg.locations[4];
  EXPECT_EQ(1, printers.order);
  EXPECT_EQ(2, printers.encryption);
  EXPECT_EQ(1, printers.satisfy);
  EXPECT_EQ(3, printers.authtype);
  EXPECT_EQ(1, printers.authclass);
  EXPECT_EQ("alice bob", printers.names);
  ASSERT_EQ(2, printers.num_acls);
  EXPECT_EQ("Deny all", printers.acls[0]);
  EXPECT_EQ("Allow 10.0.0.0/8", printers.acls[1]);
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
  EXPECT_EQ(1, cfg.locations[0].num_acls);
  EXPECT_EQ(4, cfg.value[CONFIG_LOG_LEVEL]);
  EXPECT_TRUE(cfg.problems.empty()) << joined(cfg.problems);
}

TEST(ConfigFile, DefaultFile)
{
  config_t cfg;
  configDefaults(&cfg, "printhost", 631);
  configComplete(&cfg, 631);
  std::string file = writeText(cfg);
  const std::string lang = getenv("LANG") ? getenv("LANG") : "en";
  EXPECT_EQ("# Browsing...\n"
            "Browsing Yes\n"
            "BrowseProtocols VORN\n"
            "BrowsePort 631\n"
            "BrowseInterval 30\n"
            "BrowseTimeout 300\n"
            "ImplicitClasses Yes\n"
            "ImplicitAnyClasses No\n"
            "HideImplicitMembers Yes\n"
            "BrowseShortNames Yes\n"
            "BrowseAddress 255.255.255.255\n"
            "# Directories...\n"
            "DataDir /usr/share/vorn\n"
            "DocumentRoot /usr/share/doc/vorn\n"
            "FontPath /usr/share/vorn/fonts\n"
            "RequestRoot /var/spool/vorn\n"
            "ServerBin /usr/lib/vorn\n"
            "ServerRoot /etc/vorn\n"
            "TempDir /var/spool/vorn/tmp\n"
            "# Filter...\n"
            "User lp\n"
            "Group sys\n"
            "RIPCache 8m\n"
            "# Job...\n"
            "PreserveJobHistory Yes\n"
            "PreserveJobFiles No\n"
            "AutoPurgeJobs No\n"
            "MaxCopies 100\n"
            "# Log Files...\n"
            "AccessLog /var/log/vorn/access_log\n"
            "ErrorLog /var/log/vorn/error_log\n"
            "PageLog /var/log/vorn/page_log\n"
            "LogLevel info\n"
            "# Network...\n"
            "HostNameLookups off\n"
            "KeepAlive Yes\n"
            "KeepAliveTimeout 60\n"
            "Timeout 300\n"
            "Listen *:631\n"
            "# Security...\n"
            "RemoteRoot remroot\n"
            "SystemGroup sys\n"
            "ServerCertificate /etc/vorn/ssl/server.crt\n"
            "ServerKey /etc/vorn/ssl/server.key\n"
            "<Location />\n"
            "Order allow,deny\n"
            "Encryption IfRequested\n"
            "Satisfy All\n"
            "</Location>\n"
            "<Location /admin>\n"
            "Order deny,allow\n"
            "Encryption IfRequested\n"
            "Satisfy All\n"
            "AuthType Basic\n"
            "AuthClass System\n"
            "Deny all\n"
            "Allow 127.0.0.1\n"
            "</Location>\n"
            "# Server...\n"
            "ServerName printhost\n"
            "ServerAdmin root@printhost\n"
            "DefaultCharset UTF-8\n"
            "DefaultLanguage " + lang + "\n"
            "Printcap /etc/printcap\n"
            "PrintcapFormat BSD\n",
            file);
}

TEST(ConfigFile, WrittenLines)
{
  config_t base;
  configDefaults(&base, "printhost", 631);
  configComplete(&base, 631);
  static const struct {
    const char *what;
    void (*change)(config_t *);
    const char *present;   // a line the file has ("" for none)
    const char *absent;    // a line (or start of one) it does not have
  } rows[] = {
    {"no Allow or Deny entry: no BrowseOrder, whatever the choice",
     [](config_t *c) { c->value[CONFIG_BROWSE_ORDER] = 1; c->browse = {"Send 10.0.0.255", "Poll Allowance"}; },
     "BrowseAddress 10.0.0.255", "BrowseOrder"},
    {"a Deny entry brings the order",
     [](config_t *c) { c->value[CONFIG_BROWSE_ORDER] = 1; c->browse = {"Deny 10.0.0.0/8"}; },
     "BrowseOrder deny,allow", "BrowseAddress"},
    {"Relay with both addresses",
     [](config_t *c) { c->browse = {"Relay 10.0.0.1 192.168.1.255"}; },
     "BrowseRelay 10.0.0.1 192.168.1.255", "BrowseAddress"},
    {"Poll and Allow", [](config_t *c) { c->browse = {"Poll srv", "Allow @LOCAL"}; },
     "BrowsePoll srv", ""},
    {"both protocols off", [](config_t *c) { c->value[CONFIG_BROWSE_PROTOCOLS] = 0; },
     "BrowseProtocols", "BrowseProtocols VORN"},
    {"both protocols", [](config_t *c) { c->value[CONFIG_BROWSE_PROTOCOLS] = 3; },
     "BrowseProtocols VORN SLP", ""},
    {"max request size in bytes", [](config_t *c) { c->value[CONFIG_MAX_REQUEST_SIZE] = 16; },
     "MaxRequestSize 16777216", ""},
    {"2048 megabytes do not fit an int", [](config_t *c) { c->value[CONFIG_MAX_REQUEST_SIZE] = 2048; },
     "MaxRequestSize 2147483648", ""},
    {"max log size 0 writes nothing", [](config_t *c) { c->value[CONFIG_MAX_LOG_SIZE] = 0; }, "",
     "MaxLogSize"},
    {"max log size in kilobytes", [](config_t *c) { c->value[CONFIG_MAX_LOG_SIZE] = 1024; },
     "MaxLogSize 1024k", ""},
    {"filter limit", [](config_t *c) { c->value[CONFIG_FILTER_LIMIT] = 200; }, "FilterLimit 200", ""},
    {"limits only above 0",
     [](config_t *c) { c->value[CONFIG_MAX_JOBS] = 500; c->value[CONFIG_MAX_COPIES] = 0; },
     "MaxJobs 500", "MaxCopies"},
    {"keep alive off", [](config_t *c) { c->value[CONFIG_KEEP_ALIVE] = 0; }, "KeepAlive No",
     "KeepAliveTimeout"},
    {"clients", [](config_t *c) { c->value[CONFIG_MAX_CLIENTS] = 10; c->value[CONFIG_MAX_CLIENTS_PER_HOST] = 2; },
     "MaxClientsPerHost 2", ""},
    {"lookups double", [](config_t *c) { c->value[CONFIG_HOST_NAME_LOOKUPS] = 2; },
     "HostNameLookups double", ""},
    {"log level", [](config_t *c) { c->value[CONFIG_LOG_LEVEL] = 5; }, "LogLevel debug2", ""},
    {"classification None writes neither line",
     [](config_t *c) { c->value[CONFIG_CLASSIFICATION] = 0; c->value[CONFIG_CLASSIFY_OVERRIDE] = 1; }, "",
     "Classify"},
    {"classification with override",
     [](config_t *c) { c->value[CONFIG_CLASSIFICATION] = 4; c->value[CONFIG_CLASSIFY_OVERRIDE] = 1; },
     "Classification topsecret", ""},
    {"override line", [](config_t *c) { c->value[CONFIG_CLASSIFICATION] = 1; },
     "ClassifyOverride No", ""},
    {"charset label", [](config_t *c) { c->value[CONFIG_DEFAULT_CHARSET] = 13; },
     "DefaultCharset ISO-8859-15", ""},
    {"solaris", [](config_t *c) { c->value[CONFIG_PRINTCAP_FORMAT] = 1; }, "PrintcapFormat Solaris", ""},
    {"browsing off", [](config_t *c) { c->value[CONFIG_BROWSING] = 0; }, "Browsing No", ""},
    {"SSL listen entry", [](config_t *c) { c->listen = {"SSLListen *:443"}; }, "SSLListen *:443",
     "Listen *:631"},
    {"user class without names", [](config_t *c) { c->locations[0].authclass = 1; },
     "Require valid-user", ""},
    {"user class with names",
     [](config_t *c) { c->locations[0].authclass = 1; c->locations[0].names = "a b"; },
     "Require user a b", ""},
    {"group class without names", [](config_t *c) { c->locations[0].authclass = 2; },
     "Require group ", ""},
    {"digest", [](config_t *c) { c->locations[0].authtype = 2; }, "AuthType Digest", ""},
    {"any", [](config_t *c) { c->locations[0].satisfy = 1; }, "Satisfy Any", ""},
    {"required", [](config_t *c) { c->locations[0].encryption = 2; }, "Encryption Required", ""},
    {"basic with digest", [](config_t *c) { c->locations[0].authtype = 3; }, "AuthType BasicDigest", ""},
    {"never", [](config_t *c) { c->locations[0].encryption = 0; }, "Encryption Never", ""},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.what);
    config_t cfg = base;
    r.change(&cfg);
    std::string file = writeText(cfg);
    if (*r.present) {
      EXPECT_TRUE(hasLine(file, r.present)) << file;
    }
    if (*r.absent) {
      EXPECT_EQ(std::string::npos, file.find(r.absent)) << file;
    }
  }
}

// What the dialog does not know survives a save: unknown directives,
// comments and sections in a last section, unknown lines of a block in the
// block, and a known directive with an unknown value as written.
TEST(ConfigFile, RoundTripKeepsWhatTheDialogDoesNotKnow)
{
  const std::string original =
      "# Print server configuration, edited by hand\n"
      "LogLevel verbose\n"
      "JobRetryInterval 30\n"
      "MaxLogSize 1m\n"
      "RIPCache 8193k\n"
      "BrowseProtocols vorn dnssd\n"
      "KeepAlive maybe\n"
      "<Policy default>\n"
      "  <Limit Send-Document>\n"
      "    Order deny,allow\n"
      "    LogLevel debug\n"
      "  </Limit>\n"
      "</Policy>\n"
      "<Location /admin>\n"
      "  # only the office\n"
      "  AuthType Negotiate\n"
      "  Encryption Sometimes\n"
      "  Require user admin\n"
      "  Allow 10.0.0.0/8\n"
      "  <Limit PUT>\n"
      "    Allow 10.0.0.1\n"
      "  </Limit>\n"
      "  JobPrivateAccess all\n"
      "</Location>\n"
      "Listen 127.0.0.1:631\n"
      "ServerAlias *\n";
  config_t first = readText(original);
  configComplete(&first, 631);
  // Shown as far as the dialog can.
  EXPECT_EQ(3, first.value[CONFIG_LOG_LEVEL]);         // unknown word: the default stays
  EXPECT_EQ(1024, first.value[CONFIG_MAX_LOG_SIZE]);
  EXPECT_EQ(9, first.value[CONFIG_RIP_CACHE]);
  EXPECT_EQ(1, first.value[CONFIG_BROWSE_PROTOCOLS]);
  ASSERT_EQ(1u, first.locations.size());
  EXPECT_EQ(1, first.locations[0].authclass);
  EXPECT_EQ(1, first.locations[0].num_acls);           // the rule in <Limit> is the section's
  EXPECT_EQ("Listen 127.0.0.1:631|", joined(first.listen));
  // And said what it could not.
  std::string problems = joined(first.problems);
  EXPECT_NE(std::string::npos, problems.find("LogLevel")) << problems;
  EXPECT_EQ(std::string::npos, problems.find("RIPCache")) << problems;  // only rounded
  EXPECT_NE(std::string::npos, problems.find("BrowseProtocols")) << problems;
  EXPECT_NE(std::string::npos, problems.find("KeepAlive")) << problems;
  EXPECT_NE(std::string::npos, problems.find("AuthType")) << problems;
  EXPECT_NE(std::string::npos, problems.find("Encryption")) << problems;

  std::string saved = writeText(first, &first);
  for (const char *line : {"LogLevel verbose", "RIPCache 8193k", "BrowseProtocols vorn dnssd",
                           "KeepAlive maybe", "MaxLogSize 1024k", "JobRetryInterval 30",
                           "ServerAlias *", "# Print server configuration, edited by hand",
                           "<Policy default>", "    LogLevel debug", "</Policy>",
                           "  AuthType Negotiate", "  Encryption Sometimes", "  # only the office",
                           "  <Limit PUT>", "    Allow 10.0.0.1", "  JobPrivateAccess all"})
    EXPECT_TRUE(hasLine(saved, line)) << line << "\n" << saved;
  EXPECT_FALSE(hasLine(saved, "LogLevel info")) << saved;
  EXPECT_FALSE(hasLine(saved, "Encryption IfRequested")) << saved;
  EXPECT_TRUE(hasLine(saved, "# Other settings, kept as written...")) << saved;
  // The block's own lines stay inside it.
  size_t open = saved.find("<Location /admin>"), close = saved.find("</Location>", open);
  EXPECT_LT(saved.find("JobPrivateAccess"), close);
  EXPECT_GT(saved.find("JobPrivateAccess"), open);

  // Read again: the same state, and saving again gives the same file.
  config_t second = readText(saved);
  configComplete(&second, 631);
  for (int s = 0; s < CONFIG_SETTINGS; s++) {
    SCOPED_TRACE(s);
    EXPECT_EQ(first.value[s], second.value[s]);
    EXPECT_EQ(first.text[s], second.text[s]);
    EXPECT_EQ(first.kept[s], second.kept[s]);
  }
  EXPECT_EQ(joined(first.browse), joined(second.browse));
  EXPECT_EQ(joined(first.listen), joined(second.listen));
  EXPECT_EQ(joined(first.kept_lines), joined(second.kept_lines));
  ASSERT_EQ(first.locations.size(), second.locations.size());
  EXPECT_EQ(joined(first.locations[0].extras), joined(second.locations[0].extras));
  EXPECT_EQ(saved, writeText(second, &second));
}

// A kept line stands only while its setting keeps the value it was read
// with: a setting the user changed is written as the dialog shows it.
TEST(ConfigFile, ChangedSettingReplacesTheKeptLine)
{
  config_t loaded = readText("LogLevel verbose\nKeepAlive maybe\n<Location />\nEncryption Sometimes\n</Location>\n");
  configComplete(&loaded, 631);
  config_t edited = loaded;
  edited.value[CONFIG_LOG_LEVEL] = 4;
  edited.locations[0].encryption = 2;
  std::string file = writeText(edited, &loaded);
  EXPECT_TRUE(hasLine(file, "LogLevel debug")) << file;
  EXPECT_FALSE(hasLine(file, "LogLevel verbose")) << file;
  EXPECT_TRUE(hasLine(file, "Encryption Required")) << file;
  EXPECT_FALSE(hasLine(file, "Encryption Sometimes")) << file;
  EXPECT_TRUE(hasLine(file, "KeepAlive maybe")) << file;   // left alone
}

TEST(ConfigFile, BrokenInputIsKeptAndReported)
{
  static const struct {
    const char *what;
    std::string text;
    const char *problem;      // part of the one problem reported
    const char *kept;         // a line the saved file keeps ("" none)
    int locations;            // blocks read
  } rows[] = {
    {"overlong line", "LogLevel debug\nServerAlias " + std::string(3000, 'a') + "\nMaxCopies 7\n",
     "Line 2 is longer than 1023", "ServerAlias aaaa", 0},
    {"NUL bytes", std::string("MaxCopies 7\nServer\0Name x\nLogLevel debug\n", 41), "Line 2 holds NUL",
     "", 0},
    {"a block never closed", "<Location /admin>\nAuthType Basic\nJobRetryLimit 5\n",
     "block for \"/admin\" opened on line 1 is not closed", "JobRetryLimit 5", 1},
    {"a block closed by the next one", "<Location /a>\nDeny all\n<Location /b>\nAllow all\n</Location>\n",
     "block for \"/a\" opened on line 1 is not closed", "", 2},
    {"a closing line alone", "LogLevel debug\n</Location>\nMaxCopies 7\n", "Line 2 closes a location block",
     "", 0},
    {"an unknown section never closed", "<Policy x>\nJobPrivateAccess all\n", "section <Policy",
     "JobPrivateAccess all", 0},
    {"unknown number", "MaxJobs lots\n", "MaxJobs has the value \"lots\"", "MaxJobs lots", 0},
    {"unknown size unit", "MaxLogSize 10x\n", "MaxLogSize", "MaxLogSize 10x", 0},
    {"unknown charset", "DefaultCharset windows-1252\n", "DefaultCharset", "DefaultCharset windows-1252", 0},
    {"unknown classification", "Classification restricted\n", "Classification",
     "Classification restricted", 0},
    {"unknown printcap format", "PrintcapFormat plist\n", "PrintcapFormat", "PrintcapFormat plist", 0},
    {"unknown lookups", "HostNameLookups sometimes\n", "HostNameLookups", "HostNameLookups sometimes", 0},
    {"unknown order", "BrowseOrder maybe\n", "BrowseOrder", "BrowseOrder maybe", 0},
    {"unknown require", "<Location />\nRequire nobody\n</Location>\n", "Require", "Require nobody", 1},
    {"unknown satisfy", "<Location />\nSatisfy most\n</Location>\n", "Satisfy", "Satisfy most", 1},
    {"unknown order in a block", "<Location />\nOrder none\n</Location>\n", "Order", "Order none", 1},
    {"unknown auth class", "<Location />\nAuthClass Anonymous\n</Location>\n", "AuthClass",
     "AuthClass Anonymous", 1},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.what);
    config_t cfg = readText(r.text);
    ASSERT_EQ(1u, cfg.problems.size()) << joined(cfg.problems);
    EXPECT_NE(std::string::npos, cfg.problems[0].find(r.problem)) << cfg.problems[0];
    EXPECT_EQ((size_t)r.locations, cfg.locations.size());
    configComplete(&cfg, 631);
    std::string file = writeText(cfg, &cfg);
    if (*r.kept) {
      EXPECT_NE(std::string::npos, file.find(r.kept)) << file;
    }
    // Every block the file gets is closed.
    size_t opens = 0, closes = 0;
    for (size_t at = 0; (at = file.find("<Location", at)) != std::string::npos; at++)
      opens++;
    for (size_t at = 0; (at = file.find("</Location>", at)) != std::string::npos; at++)
      closes++;
    EXPECT_EQ(opens, closes) << file;
  }
  // What could be read around the broken lines was read.
  config_t nul = readText(rows[1].text);
  EXPECT_EQ(7, nul.value[CONFIG_MAX_COPIES]);
  EXPECT_EQ(4, nul.value[CONFIG_LOG_LEVEL]);
  std::string saved = writeText(nul);
  EXPECT_NE(std::string::npos, saved.find(std::string("Server\0Name x\n", 14)));
  config_t inblock = readText(std::string("<Location />\nDeny\0 x\n</Location>\n", 33));
  ASSERT_EQ(1u, inblock.locations.size());
  EXPECT_EQ(1u, inblock.problems.size());
  EXPECT_NE(std::string::npos, writeText(inblock).find(std::string("\nDeny\0 x\n</Location>\n", 21)));
  config_t longline = readText(rows[0].text);
  EXPECT_EQ(7, longline.value[CONFIG_MAX_COPIES]);
  config_t unclosed = readText(rows[2].text);
  EXPECT_EQ(1, unclosed.locations[0].authtype);
}

// Ten megabytes of lines: everything is read, the problems are counted
// without being listed one by one.
TEST(ConfigFile, TenMegabytes)
{
  std::string text = "LogLevel debug\n";
  size_t repeats = 0;
  for (; text.size() < 10 * 1024 * 1024; repeats++)
    text += "JobRetryInterval 30\nMaxJobs many\nBrowseAddress 10.1.2.255\n";
  text += "MaxCopies 7\n";
  TempDir dir;
  std::string path = dir.write("vornd.conf", text);
  FILE *fp = fopen(path.c_str(), "rb");
  ASSERT_NE(nullptr, fp);
  config_t cfg;
  configDefaults(&cfg, "printhost", 631);
  EXPECT_EQ(0, configRead(fp, &cfg));
  fclose(fp);
  EXPECT_EQ(7, cfg.value[CONFIG_MAX_COPIES]);
  EXPECT_EQ(4, cfg.value[CONFIG_LOG_LEVEL]);
  EXPECT_EQ(repeats, cfg.kept_lines.size());
  EXPECT_EQ(repeats, cfg.browse.size());
  EXPECT_EQ(50u, cfg.problems.size());
  EXPECT_EQ(repeats - 50, (size_t)cfg.more_problems);
}

TEST(ConfigFile, ReadingInPiecesGivesTheSameRecord)
{
  // configRead takes the file in blocks; lines that cross a block end and
  // a last line without a line feed read as whole lines.
  std::string text;
  for (int i = 0; i < 5000; i++)
    text += "BrowseAddress 10.0." + std::to_string(i) + ".255\n";
  text += "MaxCopies 7";
  TempDir dir;
  FILE *fp = fopen(dir.write("c", text).c_str(), "rb");
  config_t cfg;
  configDefaults(&cfg, "h", 631);
  configRead(fp, &cfg);
  fclose(fp);
  config_t direct = readText(text);
  EXPECT_EQ(joined(direct.browse), joined(cfg.browse));
  EXPECT_EQ(7, cfg.value[CONFIG_MAX_COPIES]);
}
