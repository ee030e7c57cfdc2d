// Browsing a server: the requests each location sends, the location URIs,
// the history, the poll timer, and how failures stop it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <FL/Fl_Double_Window.H>

#include <chrono>

#include "PrinterManager.h"
#include "guitest.h"
#include "testenv.h"
#include "windowtest.h"

using nlohmann::json;

namespace {

class Browsing : public ServerWindowTest {
 protected:
  static std::vector<std::string> names(const json &request) {
    std::vector<std::string> n;
    for (const json &a : request["ipp"]["attributes"])
      n.push_back(a["name"].get<std::string>());
    return n;
  }
};

}  // namespace

TEST_F(Browsing, PrintersClassesAndJobsRequests)
{
  open();
  std::vector<json> r = fresh();
  // The first listing of a server is followed by the question for its
  // default destination (the user names none), once per server.
  ASSERT_EQ(2u, r.size());
  EXPECT_EQ("VORN-Get-Printers", r[0]["ipp"]["operation"]);
  EXPECT_EQ("VORN-Get-Default", r[1]["ipp"]["operation"]);
  EXPECT_EQ("/", r[1]["path"]);
  EXPECT_EQ(1, r[0]["ipp"]["request_id"]);
  EXPECT_EQ("/printers/", r[0]["path"]);
  EXPECT_EQ((std::vector<std::string>{"attributes-charset", "attributes-natural-language", "printer-uri",
                                      "requested-attributes", "printer-type", "printer-type-mask"}),
            names(r[0]));
  EXPECT_EQ(base + "/printers/", (*findLoggedAttr(r[0], "printer-uri"))["values"][0]);
  const json &requested = *findLoggedAttr(r[0], "requested-attributes");
  EXPECT_EQ("name", requested["tag"]);
  EXPECT_EQ(9u, requested["values"].size());
  EXPECT_EQ("printer-state-message", requested["values"][8]) << "the listing shows it";
  EXPECT_EQ("enum", (*findLoggedAttr(r[0], "printer-type-mask"))["tag"]);
  EXPECT_EQ(7, pm->infoList->size());
  EXPECT_STREQ("7 printer(s) found.", pm->statusBar->label());

  pm->classes();
  settle(pm);
  r = fresh();
  ASSERT_EQ(1u, r.size());
  EXPECT_EQ("VORN-Get-Classes", r[0]["ipp"]["operation"]);
  EXPECT_STREQ("2 class(es) found.", pm->statusBar->label());

  pm->prefs->type = 8;
  pm->prefs->type_mask = 10;
  pm->printers();
  settle(pm);
  r = fresh();
  EXPECT_EQ(8, (*findLoggedAttr(r[0], "printer-type"))["values"][0]);
  EXPECT_EQ(10, (*findLoggedAttr(r[0], "printer-type-mask"))["values"][0]);

  pm->location((base + "/jobs").c_str(), 1);
  settle(pm);
  r = fresh();
  ASSERT_EQ(1u, r.size());
  EXPECT_EQ("Get-Jobs", r[0]["ipp"]["operation"]);
  EXPECT_EQ((std::vector<std::string>{"attributes-charset", "attributes-natural-language", "job-uri",
                                      "requested-attributes"}),
            names(r[0]));
  EXPECT_EQ(base + "/jobs/", (*findLoggedAttr(r[0], "job-uri"))["values"][0]);

  // Only the user's jobs, and every job attribute when LabelJobs has bit 8.
  pm->prefs->show_jobs = 1;
  pm->prefs->label_jobs = 23 | PREFS_LABEL_LOCATION;
  pm->location((base + "/jobs/").c_str(), 0);
  settle(pm);
  r = fresh();
  EXPECT_EQ((std::vector<std::string>{"attributes-charset", "attributes-natural-language", "job-uri",
                                      "requesting-user-name", "my-jobs"}),
            names(r[0]));
  EXPECT_EQ(vornUser(), (*findLoggedAttr(r[0], "requesting-user-name"))["values"][0]);
  EXPECT_EQ(true, (*findLoggedAttr(r[0], "my-jobs"))["values"][0]);

  // One printer's jobs are asked for by its printer URI, with the job
  // attributes.
  pm->prefs->show_jobs = 0;
  pm->prefs->label_jobs = 23;
  pm->location((base + "/printers/LaserJet").c_str(), 1);
  settle(pm);
  r = fresh();
  EXPECT_EQ("Get-Jobs", r[0]["ipp"]["operation"]);
  EXPECT_EQ((std::vector<std::string>{"attributes-charset", "attributes-natural-language", "printer-uri",
                                      "requested-attributes"}),
            names(r[0]));
  EXPECT_EQ(base + "/printers/LaserJet", (*findLoggedAttr(r[0], "printer-uri"))["values"][0]);
  EXPECT_EQ("job-name", (*findLoggedAttr(r[0], "requested-attributes"))["values"][0]);
  EXPECT_EQ("/printers/LaserJet", r[0]["path"]);
  EXPECT_EQ(2, pm->infoList->size()) << "LaserJet has two jobs that are not completed";
}

TEST_F(Browsing, LocationsAreNormalised)
{
  ScopedEnv env("IPP_PORT", std::to_string(server.port()).c_str());
  vornResetSettings();
  char hostname[1025] = "";
  gethostname(hostname, sizeof(hostname) - 1);
  std::string p = std::to_string(server.port());
  const struct {
    std::string input, shown;
  } rows[] = {
    {"127.0.0.1", "ipp://127.0.0.1/printers/"},
    {"http://127.0.0.1:" + p + "/classes", "ipp://127.0.0.1/classes/"},
    {"ipp://127.0.0.1:" + p + "/jobs", "ipp://127.0.0.1/jobs/"},
    {"ipp://127.0.0.1:" + p + "/", "ipp://127.0.0.1/printers/"},
    {"ipp://127.0.0.1:" + p + "/printers/LaserJet", "ipp://127.0.0.1/printers/LaserJet"},
    {"ipp://somebody@127.0.0.1:" + p + "/printers", "ipp://somebody@127.0.0.1/printers/"},
    {std::string("ipp://") + hostname + ":" + p + "/printers/", "ipp://localhost/printers/"},
  };
  pm = new PrinterManager(rows[0].input.c_str());
  settle(pm);
  for (const auto &row : rows) {
    pm->location(row.input.c_str(), 1);
    settle(pm);
    EXPECT_STREQ(row.shown.c_str(), pm->location()) << row.input;
  }
  // Another port than the default stays in the URI.
  vornResetSettings();
  env.set("IPP_PORT", nullptr);
  pm->location(("127.0.0.1:" + p).c_str(), 1);
  settle(pm);
  EXPECT_EQ(base + "/printers/", pm->location());
  EXPECT_EQ(server.port(), pm->where.port);
  // Without a port a location means the configured IPP port, whatever its
  // scheme (not 80 for http, not 443 for https).
  for (const char *uri : {"http://127.0.0.1/printers/", "https://127.0.0.1/classes", "HTTP://127.0.0.1"}) {
    pm->location(uri, 0);
    settle(pm);
    EXPECT_EQ(631, pm->where.port) << uri;
    EXPECT_EQ(0u, std::string(pm->location()).find("ipp://127.0.0.1/")) << uri << " gave " << pm->location();
  }
  pm->location("http://127.0.0.1:80/printers/", 0);
  settle(pm);
  EXPECT_EQ(80, pm->where.port) << "a port written out stays";
}

// What a typed or chosen location becomes: the text shown, and the
// record the window keeps of it.
TEST(Locations, TypedTextsParsedOnce)
{
  TestHome home;
  vornResetSettings();
  char own[1025] = "";
  gethostname(own, sizeof(own) - 1);
  const vorn_uri_kind_t P = VORN_URI_PRINTER, C = VORN_URI_CLASS, J = VORN_URI_JOB;
  const struct {
    std::string typed;
    const char *shown, *host;
    int port;
    const char *resource;
    vorn_uri_kind_t kind;
    const char *name;
  } rows[] = {
    {"127.0.0.1", "ipp://127.0.0.1/printers/", "127.0.0.1", 631, "/printers/", P, ""},
    {"server:8631", "ipp://server:8631/printers/", "server", 8631, "/printers/", P, ""},
    {"[::1]:8631/classes", "ipp://[::1]:8631/classes/", "::1", 8631, "/classes/", C, ""},
    {"::1", "ipp://[::1]/printers/", "::1", 631, "/printers/", P, ""},
    {"[fe80::1%eth0]:8631", "ipp://[fe80::1%25eth0]:8631/printers/", "fe80::1%eth0", 8631, "/printers/", P, ""},
    {"fe80::1%25eth0", "ipp://[fe80::1%25eth0]/printers/", "fe80::1%eth0", 631, "/printers/", P, ""},
    {"ipps://h/classes?x=1", "ipp://h/classes/?x=1", "h", 631, "/classes/?x=1", C, ""},
    {"  ipp://h/jobs/7\n", "ipp://h/jobs/7", "h", 631, "/jobs/7", J, ""},
    {"ipp://joe@h:631/", "ipp://joe@h/printers/", "h", 631, "/printers/", P, ""},
    {std::string("ipp://") + own + ":8631/", "ipp://localhost:8631/printers/", "localhost", 8631, "/printers/",
     P, ""},
    // Names as they are typed: what a URI cannot hold is escaped.
    {"ipp://h/printers/My Printer", "ipp://h/printers/My%20Printer", "h", 631, "/printers/My%20Printer", P,
     "My Printer"},
    {"ipp://h/printers/a#b", "ipp://h/printers/a%23b", "h", 631, "/printers/a%23b", P, "a#b"},
    {"ipp://h/printers/100%", "ipp://h/printers/100%25", "h", 631, "/printers/100%25", P, "100%"},
    {"ipp://h/printers/B\xc3\xbcro", "ipp://h/printers/B%C3%BCro", "h", 631, "/printers/B%C3%BCro", P,
     "B\xc3\xbcro"},
    {"ipp://h/printers/B%c3%bcro", "ipp://h/printers/B%c3%bcro", "h", 631, "/printers/B%c3%bcro", P,
     "B\xc3\xbcro"},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.typed);
    vorn_uri_t where;
    ASSERT_EQ(VORN_URI_OK, guiLocationParse(r.typed.c_str(), &where));
    char shown[VORN_URI_MAX];
    EXPECT_EQ((int)strlen(r.shown), guiLocationText(&where, shown, sizeof(shown)));
    EXPECT_STREQ(r.shown, shown);
    EXPECT_STREQ(r.host, where.host);
    EXPECT_EQ(r.port, where.port);
    EXPECT_STREQ(r.resource, where.resource);
    EXPECT_EQ(r.kind, where.kind);
    EXPECT_STREQ(r.name, where.name);
    // What is shown reads back as the same location.
    vorn_uri_t again;
    ASSERT_EQ(VORN_URI_OK, guiLocationParse(shown, &again));
    EXPECT_EQ(0, vornURICompare(&where, &again));
  }
  const struct {
    std::string typed;
    vorn_uri_status_t status;
  } refused[] = {
    {"ho st", VORN_URI_BAD_HOST},
    {"h:99999", VORN_URI_BAD_PORT},
    {"jo e@h", VORN_URI_BAD_CHARACTER},
    {"ipp://h/printers/" + std::string(VORN_URI_MAX, 'x'), VORN_URI_TOO_LONG},
  };
  for (const auto &r : refused) {
    vorn_uri_t where;
    EXPECT_EQ(r.status, guiLocationParse(r.typed.c_str(), &where)) << r.typed;
  }
}

TEST_F(Browsing, ATextThatIsNoLocationIsToldAndNothingIsSent)
{
  open();
  fresh();
  pm->locationServer->value("ipp://bad host/printers/");
  pm->locationServer->do_callback();
  settle(pm);
  ASSERT_EQ(1u, boxes.boxes.size());
  EXPECT_EQ("Error: The location bar cannot open \"ipp://bad host/printers/\".\n\n"
            "The URI's host is neither a host name nor an IP address.",
            boxes.boxes[0].text);
  EXPECT_TRUE(fresh().empty()) << "no request";
  EXPECT_STREQ("ipp://bad host/printers/", pm->location()) << "the text stays to be mended";
  EXPECT_EQ(server.port(), pm->where.port);
  EXPECT_STREQ("127.0.0.1", pm->where.host);
  EXPECT_EQ(1, pm->history_count);
  EXPECT_EQ(7, pm->infoList->size()) << "the list stays";
}

TEST_F(Browsing, AFailedLocationKeepsTheListInStep)
{
  // Each failure of a new location empties the list: the old lines, their
  // URIs and the actions on them belong to another location.
  const struct {
    const char *what;
    std::string location;
    const char *status;  // the start of the status line
  } rows[] = {
    {"nothing listens", "127.0.0.1:1", "Server not available..."},
    {"no such printer", base + "/printers/NoSuch", "IPP Error 406"},
    {"no answer", base + "/classes/", "Unable to process IPP request!"},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.what);
    delete pm;
    pm = nullptr;
    open();
    ASSERT_EQ(7, pm->infoList->size());
    pm->infoList->select(1);
    pm->infoListCB();
    if (!strcmp(row.what, "no answer"))
      server.control({{"fault", {{"kind", "drop"}, {"count", 1}}}});
    pm->location(row.location.c_str(), 3);
    settle(pm);
    EXPECT_EQ(0u, std::string(pm->statusBar->label()).find(row.status)) << pm->statusBar->label();
    EXPECT_EQ(0, pm->infoList->size());
    EXPECT_EQ(nullptr, pm->line(1));
    pm->infoListCB();
    for (Fl_Menu_Item *item : {PrinterManager::deleteItem, PrinterManager::startItem,
                               PrinterManager::defaultItem, PrinterManager::optionsItem})
      EXPECT_FALSE(item->active()) << item->label();
    // Back where the list came from, it is listed again.
    pm->back();
    settle(pm);
    EXPECT_EQ(7, pm->infoList->size());
  }
  // A failed Reload of the location listed keeps its lines, marked old.
  server.control({{"fault", {{"kind", "ipp-status"}, {"value", "0x0406"}, {"count", 1}}}});
  pm->reloadButton->do_callback();
  settle(pm);
  EXPECT_EQ(0u, std::string(pm->statusBar->label()).find("Not updated since ")) << pm->statusBar->label();
  EXPECT_NE(std::string::npos, std::string(pm->statusBar->label()).find(": IPP Error 406"));
  EXPECT_EQ(7, pm->infoList->size());
  EXPECT_NE(nullptr, pm->line(7));
}

TEST_F(Browsing, AMistypedHostNameIsToldAsSuch)
{
  open();
  boxes.clear();
  pm->location("nosuchhost.invalid", 3);
  settle(pm);
  EXPECT_STREQ("Server not available...", pm->statusBar->label());
  ASSERT_EQ(1u, boxes.boxes.size());
  EXPECT_EQ(0u, boxes.boxes[0].text.find("Error: Unable to connect to Calvero server:\n\n\"Unable to find the "
                                         "address of nosuchhost.invalid"))
      << boxes.boxes[0].text;
}

TEST_F(Browsing, HistoryKeepsTenAndForwardSurvivesANewLocation)
{
  open("/printers/");
  const char *paths[] = {"/classes/", "/jobs/", "/printers/LaserJet", "/printers/ColorJet",
                         "/printers/Photo", "/printers/Draft", "/classes/Office", "/classes/Colour",
                         "/printers/Payroll", "/printers/Plotter"};
  for (const char *path : paths) {
    pm->location((base + path).c_str(), 1);
    settle(pm);
  }
  EXPECT_EQ(10, pm->history_count);
  EXPECT_EQ(9, pm->history_index);
  EXPECT_EQ(base + "/classes/", pm->history[0]);  // the first of eleven dropped out
  int backs = 0;
  while (PrinterManager::backItem->active()) {
    pm->back();
    settle(pm);
    backs++;
  }
  EXPECT_EQ(9, backs);
  EXPECT_EQ(base + "/classes/", pm->location());
  pm->back();  // at the first entry: the same location again
  settle(pm);
  EXPECT_EQ(base + "/classes/", pm->location());
  EXPECT_TRUE(PrinterManager::forwardItem->active());

  // Back twice from the end, then somewhere new: the entry after the
  // current one is replaced, the ones beyond it stay reachable.
  for (int i = 0; i < 9; i++) {
    pm->forward();
    settle(pm);
  }
  pm->back();
  settle(pm);
  pm->back();
  settle(pm);
  EXPECT_EQ(7, pm->history_index);
  pm->location((base + "/printers/Remote").c_str(), 1);
  settle(pm);
  EXPECT_EQ(8, pm->history_index);
  EXPECT_EQ(10, pm->history_count);
  EXPECT_EQ(base + "/printers/Remote", pm->history[8]);
  EXPECT_TRUE(PrinterManager::forwardItem->active());
  pm->forward();
  settle(pm);
  EXPECT_EQ(base + "/printers/Plotter", pm->location());
  EXPECT_FALSE(pm->forwardButton->active());
}

// A poll of the timer that fails marks the list as old, says nothing in a
// box and goes on at the interval, so the list is current again as soon as
// the server answers.
TEST_F(Browsing, IntervalRefreshesAndAFailedPollMarksTheListOld)
{
  open();
  fresh();
  pm->prefs->interval = 0;
  pm->location((base + "/printers/").c_str(), 0);
  settle(pm);
  fresh();
  runFor(1.5);
  EXPECT_EQ(0u, fresh().size()) << "interval 0 never refreshes";

  pm->prefs->interval = 1;
  pm->location((base + "/printers/").c_str(), 0);
  settle(pm);
  fresh();
  runFor(2.6);
  EXPECT_GE(fresh().size(), 2u) << "interval 1 refreshes every second";

  // The server answers nothing for a while: no box, the lines stay, the
  // status says since when they are old and why, the polls go on.
  boxes.clear();
  server.control({{"fault", {{"kind", "refuse"}, {"path", "/"}}}});
  auto old = [&] { return std::string(pm->statusBar->label()).rfind("Not updated since ", 0) == 0; };
  EXPECT_TRUE(runUntil(old, 5)) << pm->statusBar->label();
  EXPECT_NE(std::string::npos, std::string(pm->statusBar->label()).find(":", 26));
  EXPECT_EQ(7, pm->infoList->size()) << "the list keeps its lines";
  server.clearLog();
  runFor(2.2);
  EXPECT_GE(server.requests().size(), 2u) << "the polls go on after a failure";
  EXPECT_TRUE(old());
  EXPECT_TRUE(boxes.boxes.empty()) << boxes.texts();

  // The server answers again: the next poll lists it.
  server.control({{"clear_faults", true}});
  auto current = [&] { return !strcmp(pm->statusBar->label(), "7 printer(s) found.") && !pm->busy(); };
  EXPECT_TRUE(runUntil(current, 3)) << pm->statusBar->label();

  // An IPP error status of a Reload shows its code, in an old list.
  server.control({{"fault", {{"kind", "ipp-status"}, {"value", "0x0406"}, {"count", 1}}}});
  pm->reloadButton->do_callback();
  settle(pm);
  EXPECT_NE(std::string::npos, std::string(pm->statusBar->label()).find(": IPP Error 406"))
      << pm->statusBar->label();
  EXPECT_TRUE(boxes.boxes.empty()) << boxes.texts();
}

TEST_F(Browsing, UnreachableServerAlertsAndLeavesTheWindowUsable)
{
  open();
  int port = server.port();
  server.stop();
  boxes.clear();
  pm->reloadButton->do_callback();
  settle(pm);
  // Reload is the user's: the alert says why; the lines stay, marked old.
  std::string status = pm->statusBar->label();
  EXPECT_EQ(0u, status.find("Not updated since ")) << status;
  EXPECT_NE(std::string::npos, status.find("Connection refused")) << status;
  EXPECT_TRUE(boxes.saw("Error: Unable to connect to Calvero server:\n\n\""));
  EXPECT_EQ(7, pm->infoList->size());
  (void)port;
}

TEST_F(Browsing, ClicksEnableActionsAndDoubleClickOpensJobs)
{
  open();
  // Both SAMBA programs found: Export comes with the other actions.
  strcpy(pm->rpcclient_path, "/usr/bin/rpcclient");
  strcpy(pm->smbclient_path, "/usr/bin/smbclient");
  pm->infoList->select(1);
  Fl::event_clicks(0);
  pm->infoListCB();
  for (Fl_Menu_Item *item : {PrinterManager::modifyItem, PrinterManager::deleteItem,
                             PrinterManager::startItem, PrinterManager::stopItem,
                             PrinterManager::defaultItem, PrinterManager::printItem,
                             PrinterManager::optionsItem, PrinterManager::exportItem})
    EXPECT_TRUE(item->active());
  EXPECT_TRUE(PrinterManager::addItem->active()) << "in a printers listing";
  EXPECT_TRUE(pm->configButton->active());
  EXPECT_TRUE(pm->menuBar->find_item("&Go/&Server")->active());
  EXPECT_TRUE(pm->menuBar->find_item("&View/&Settings...")->active());
  pm->classes();
  settle(pm);
  EXPECT_TRUE(PrinterManager::addItem->active()) << "and in a classes listing";
  pm->jobs();
  settle(pm);
  EXPECT_FALSE(PrinterManager::addItem->active()) << "but not in a jobs listing";
  pm->back();
  settle(pm);
  pm->back();
  settle(pm);

  // A click beside the lines leaves no line current: nothing to act on.
  pm->infoList->select(1);
  pm->infoListCB();
  pm->infoList->deselect();
  pm->infoListCB();
  for (Fl_Menu_Item *item : {PrinterManager::deleteItem, PrinterManager::startItem,
                             PrinterManager::defaultItem, PrinterManager::optionsItem})
    EXPECT_FALSE(item->active());
  pm->infoList->select(1);
  pm->infoListCB();

  std::string first = pm->line(1)->uri;
  Fl::event_clicks(1);
  pm->infoListCB();
  Fl::event_clicks(0);
  EXPECT_EQ(first.substr(first.find("/printers/")), pm->where.resource);
  EXPECT_EQ(IPP_GET_JOBS, pm->op);
  EXPECT_FALSE(PrinterManager::startItem->active()) << "a new location disables the actions";

  ASSERT_GT(pm->infoList->size(), 0) << pm->statusBar->label() << " " << pm->where.resource;
  pm->infoList->select(1);
  pm->infoListCB();
  EXPECT_TRUE(PrinterManager::deleteItem->active());
  EXPECT_FALSE(PrinterManager::startItem->active());
  EXPECT_FALSE(PrinterManager::optionsItem->active());

  pm->back();
  settle(pm);
  EXPECT_EQ(VORN_GET_PRINTERS, pm->op);
  EXPECT_EQ(7, pm->infoList->size());
}

TEST_F(Browsing, KnownServersAndClearHistory)
{
  open();
  // A server becomes known once it has answered: not one where nothing
  // listens, nor one mistyped.
  pm->location("ipp://127.0.0.1:1/printers/", 3);
  settle(pm);
  pm->location("ipp://no-such-host.invalid/printers/", 3);
  settle(pm);
  pm->location((base + "/classes/").c_str(), 3);
  settle(pm);
  ASSERT_EQ(1, pm->prefs->num_uris);
  EXPECT_EQ(base, pm->prefs->uris[0]);
  EXPECT_EQ(pm->prefs->num_uris, pm->locationMenu->size() - 1);
  // The menu shows plain slashes although its items are added escaped.
  EXPECT_EQ(base, pm->locationMenu->menu()[0].label());
  // An "&" is shown as itself, and choosing the item goes to its URI.
  guiPrefsAddURI(pm->prefs, "ipp://a&b:1");
  pm->load_history();
  int last = pm->prefs->num_uris - 1;   // a new server comes last
  EXPECT_STREQ("ipp://a&&b:1", pm->locationMenu->menu()[last].label());
  pm->locationMenu->value(last);
  pm->locationMenu->do_callback();
  settle(pm);
  EXPECT_STREQ("ipp://a&b:1/printers/", pm->location());
  boxes.clear();
  pm->location((base + "/classes/").c_str(), 0);
  settle(pm);

  pm->clear_history();
  ASSERT_EQ(1, pm->prefs->num_uris);
  EXPECT_EQ(base, pm->prefs->uris[0]);
  EXPECT_EQ(2, pm->locationMenu->size());
}

TEST_F(Browsing, SelectionFollowsTheEntriesAcrossARefresh)
{
  open("/jobs/");
  ASSERT_GE(pm->infoList->size(), 4);
  std::string chosen = pm->line(3)->uri;
  pm->infoList->select(3);
  // The job on the first line ends elsewhere; the refreshed list is one
  // line shorter above the chosen job.
  http_t *http = httpConnect("127.0.0.1", server.port());
  ipp_str *cancel = ippNewRequest(IPP_CANCEL_JOB);
  ippAddString(cancel, IPP_TAG_OPERATION, IPP_TAG_CHARSET, "attributes-charset", nullptr, "utf-8");
  ippAddString(cancel, IPP_TAG_OPERATION, IPP_TAG_LANGUAGE, "attributes-natural-language", nullptr, "en");
  ippAddString(cancel, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, pm->line(1)->uri);
  ippAddString(cancel, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, "root");
  ipp_str *response = vornDoRequest(http, cancel, "/jobs/");
  ASSERT_NE(nullptr, response);
  EXPECT_LT(response->status_code, 3);
  ippDelete(response);
  httpClose(http);

  pm->reloadButton->do_callback();
  settle(pm);
  ASSERT_EQ(chosen, pm->line(2)->uri);
  EXPECT_TRUE(pm->infoList->selected(2)) << "the chosen job is still the selected one";
  EXPECT_FALSE(pm->infoList->selected(3)) << "the job below it did not take its place";
  EXPECT_EQ(2, pm->infoList->value());

  // Once the chosen job ends too, nothing is selected.
  boxes.answers = {1};
  pm->infoListCB();
  pm->delete_dests();
  settle(pm);
  for (int i = 1; i <= pm->infoList->size(); i++)
    EXPECT_FALSE(pm->infoList->selected(i)) << "line " << i;
}

// A line is selected by its URI or its destination's name (exactly, else
// ignoring case); one not listed yet is selected when a poll first lists
// it (a printer the wizard has just added).
TEST_F(Browsing, SelectADestinationNowOrWhenItIsListed)
{
  open();
  ASSERT_EQ(7, pm->infoList->size());
  auto selectedNames = [this] {
    std::vector<std::string> names;
    for (int i = 1; i <= pm->infoList->size(); i++)
      if (pm->infoList->selected(i))
        names.push_back(pm->line(i)->name);
    return names;
  };
  std::string uri = pm->line(3)->uri;
  EXPECT_EQ(1, pm->select_dest(uri.c_str()));
  EXPECT_EQ(3, pm->infoList->value());
  EXPECT_EQ(std::vector<std::string>{pm->line(3)->name}, selectedNames());
  EXPECT_TRUE(PrinterManager::stopItem->active()) << "the actions follow the line";
  EXPECT_EQ(1, pm->select_dest("laserjet"));
  EXPECT_EQ(std::vector<std::string>{"LaserJet"}, selectedNames());
  // The same URI written otherwise names the same line.
  ASSERT_EQ(0u, uri.find("ipp://127.0.0.1:"));
  EXPECT_EQ(1, pm->select_dest(("IPP://127.0.0.1:" + uri.substr(16)).c_str()));
  EXPECT_EQ(std::vector<std::string>{pm->line(3)->name}, selectedNames());
  EXPECT_EQ(1, pm->select_dest("laserjet"));

  EXPECT_EQ(0, pm->select_dest("Newcomer"));
  EXPECT_EQ(std::vector<std::string>{"LaserJet"}, selectedNames()) << "nothing changes yet";
  ASSERT_EQ(true, server.control(json::parse(R"({"set": {"printers": [{"name": "Newcomer"}]}})"))["ok"]);
  pm->reloadButton->do_callback();
  settle(pm);
  ASSERT_EQ(8, pm->infoList->size());
  EXPECT_EQ(std::vector<std::string>{"Newcomer"}, selectedNames());
  EXPECT_STREQ("Newcomer", pm->line(pm->infoList->value())->name);
  pm->infoList->deselect();
  pm->reloadButton->do_callback();
  settle(pm);
  EXPECT_EQ(std::vector<std::string>{}, selectedNames()) << "only once";
}

// A line the user deselected stays deselected across a refresh, though it
// keeps the focus box (it is still the list's current line).
TEST_F(Browsing, ARefreshDoesNotSelectTheDeselectedCurrentLine)
{
  open();
  ASSERT_EQ(7, pm->infoList->size());
  pm->infoList->select(2);
  pm->infoList->select(3);
  pm->infoList->select(3, 0);   // Ctrl+click: deselected, the focus stays
  ASSERT_EQ(3, pm->infoList->value());
  pm->reloadButton->do_callback();
  settle(pm);
  EXPECT_TRUE(pm->infoList->selected(2));
  EXPECT_FALSE(pm->infoList->selected(3));
  EXPECT_EQ(3, pm->infoList->value());
  pm->infoListCB();
  EXPECT_FALSE(PrinterManager::deleteItem->active()) << "no current line to act on";
}

namespace {

double since(std::chrono::steady_clock::time_point t)
{
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// Calls check once, from inside the event loop, as soon as cond holds.
class WhenTrue {
 public:
  WhenTrue(std::function<bool()> cond, std::function<void()> check)
    : cond_(std::move(cond)), check_(std::move(check))
  {
    Fl::add_timeout(STEP, look, this);
  }
  ~WhenTrue() { Fl::remove_timeout(look, this); }
  bool done() const { return done_; }

 private:
  static constexpr double STEP = 0.02;
  static void look(void *data)
  {
    WhenTrue *w = (WhenTrue *)data;
    if (w->cond_()) {
      w->done_ = true;
      w->check_();
      return;
    }
    Fl::repeat_timeout(STEP, look, data);
  }
  std::function<bool()> cond_;
  std::function<void()> check_;
  bool done_ = false;
};

// Whether the server has logged the request it delayed (it logs one when
// its delay is over, also when the client has gone).
bool delayedLogged(const RefServer &server)
{
  for (const json &r : server.requests())
    if (r.value("fault", "") == "delay")
      return true;
  return false;
}

// One key press as FLTK hands it to the widget with the focus.
void pressKey(Fl_Window *window, int key, const char *text)
{
  Fl::e_keysym = key;
  Fl::e_text = (char *)text;
  Fl::e_length = (int)strlen(text);
  Fl::e_state = 0;
  Fl::handle(FL_KEYBOARD, window);
}

// The generated printers of the server's state whose name, description,
// location or model holds text (letter case ignored; the names are ASCII).
int matching(const json &state, std::string text)
{
  for (char &c : text)
    c = (char)tolower((unsigned char)c);
  int n = 0;
  for (const json &p : state["printers"]) {
    std::string all;
    for (const char *key : {"name", "info", "location", "make_and_model"})
      all += p[key].get<std::string>() + "\n";
    for (char &c : all)
      c = (char)tolower((unsigned char)c);
    n += all.find(text) != std::string::npos;
  }
  return n;
}

}  // namespace

// A request the user asks for while the window's poll waits on a slow
// server preempts the poll: it runs at once and succeeds (it is not
// refused as "Another request ... is under way"), and the poll the user
// asked for meanwhile (a second Reload) runs after it, never inside its
// wait; whether the request is the window's own action or a dialog's.
TEST_F(Browsing, AUsersRequestPreemptsAPollAndThePollAskedMeanwhileFollowsIt)
{
  const double DELAY = 3;
  const struct {
    const char *what;
    bool action;
    const char *operation;  // the request the user waits for
  } rows[] = {
    {"the window's action (Print Test Page)", true, "Print-Job"},
    {"a dialog's request", false, "VORN-Get-Classes"},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.what);
    delete pm;
    pm = nullptr;
    open();
    ASSERT_EQ(7, pm->infoList->size());
    ASSERT_EQ(1, pm->select_dest("LaserJet"));
    boxes.clear();
    server.clearLog();
    server.control({{"fault", {{"kind", "delay"}, {"value", DELAY}, {"count", 1},
                               {"operation", "VORN-Get-Printers"}}}});
    pm->reload();
    char text[256] = "";
    ASSERT_TRUE(runUntil([&] {
      guiWaitText(text, sizeof(text));
      return guiRunning(GUI_JOB_POLL, pm) && guiWaitSeconds() >= 0.3 && !strncmp(text, "Waiting for", 11);
    }, 5)) << "the poll never waited for its answer: " << text;

    pm->reload();
    auto started = std::chrono::steady_clock::now();
    ipp_str *response = nullptr;
    if (row.action)
      pm->send_test_pages();
    else
      response = guiRequest(pm->where.host, pm->where.port, guiNewRequest(VORN_GET_CLASSES), "/", nullptr,
                            "unsent", "refused %s");
    double took = since(started);
    EXPECT_LT(took, DELAY / 2) << "the request waited for the poll's answer";
    EXPECT_FALSE(boxes.saw("under way")) << boxes.texts();
    if (row.action)
      EXPECT_TRUE(boxes.saw("Test page sent")) << boxes.texts();
    else
      EXPECT_NE(nullptr, response) << boxes.texts();
    ippDelete(response);

    EXPECT_TRUE(settle(pm, 5)) << "the poll asked for meanwhile never ran";
    EXPECT_STREQ("7 printer(s) found.", pm->statusBar->label());
    // The requests answered at once, in order: the user's, then the poll
    // (the question for the server's default that follows a listing left
    // aside).
    std::vector<std::string> order;
    for (const json &r : server.ippRequests())
      if (r.value("fault", "") != "delay" && r["ipp"]["operation"] != "VORN-Get-Default")
        order.push_back(r["ipp"]["operation"].get<std::string>() + " " + r["path"].get<std::string>());
    ASSERT_GE(order.size(), 2u);
    EXPECT_EQ(0u, order[order.size() - 2].find(row.operation)) << testing::PrintToString(order);
    EXPECT_EQ("VORN-Get-Printers /printers/", order.back()) << testing::PrintToString(order);
    EXPECT_TRUE(runUntil([&] { return delayedLogged(server); }, DELAY + 2));
  }
}

// A poll that ends while a dialog waits for its answer shows its lines at
// once, and the dialog's wait goes on until the dialog is closed.  A
// dialog's wait holds no poll: one asked for meanwhile starts inside it;
// but a dialog of an action (a question it asks) holds it until the action
// ends, as the action does.
TEST_F(Browsing, APollEndsWhileADialogWaits)
{
  const struct {
    const char *what;
    bool in_action;
  } rows[] = {
    {"a dialog of its own", false},
    {"a dialog of an action", true},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.what);
    delete pm;
    pm = nullptr;
    open();
    boxes.clear();
    server.control({{"fault", {{"kind", "delay"}, {"value", 0.5}, {"count", 1},
                               {"operation", "VORN-Get-Printers"}}}});
    server.control({{"set", {{"printers", {{{"name", "Newcomer"}}}}}}});
    pm->reload();
    ASSERT_TRUE(guiRunning(GUI_JOB_POLL, pm));
    if (row.in_action)
      pm->begin_action();

    Fl_Double_Window dialog(200, 100, "A dialog");
    dialog.end();
    int kindsDuring = -1, linesDuring = -1, kindsAfter = -1;
    bool shownAfterPoll = false, secondStarted = false;
    size_t pollsBefore = 0;
    WhenTrue ended([&] { return !guiRunning(GUI_JOB_POLL, pm); }, [&] {
      linesDuring = pm->infoList->size();
      kindsDuring = guiRunning(GUI_JOB_ANY & ~GUI_JOB_ACTION);
      shownAfterPoll = dialog.shown() != 0;
      // Reload while the dialog waits.
      pollsBefore = server.ippRequests("VORN-Get-Printers").size();
      pm->reload();
      secondStarted = guiRunning(GUI_JOB_POLL, pm) != 0;
      later(0.3, [&] { dialog.hide(); });
    });
    guiRunDialog(&dialog);
    kindsAfter = guiRunning(GUI_JOB_DIALOG);

    EXPECT_TRUE(ended.done()) << "the poll did not end while the dialog waited";
    EXPECT_EQ(8, linesDuring) << "the poll's lines waited for the dialog";
    EXPECT_EQ(GUI_JOB_DIALOG, kindsDuring);
    EXPECT_TRUE(shownAfterPoll) << "the poll's end ended the dialog's wait";
    EXPECT_EQ(0, kindsAfter);
    EXPECT_EQ(!row.in_action, secondStarted);
    if (row.in_action) {
      EXPECT_TRUE(pm->busy()) << "the poll asked for in the action is not due";
      EXPECT_EQ(pollsBefore, server.ippRequests("VORN-Get-Printers").size());
      pm->end_action();
      EXPECT_TRUE(guiRunning(GUI_JOB_POLL, pm)) << "the action's end did not start the poll";
    }
    EXPECT_TRUE(settle(pm));
    EXPECT_EQ(pollsBefore + 1, server.ippRequests("VORN-Get-Printers").size());
    EXPECT_EQ("", boxes.texts());
  }
}

// Typing into the search field narrows 1,000 printers key by key, from the
// records already listed (no request), the status line counting them; a
// poll keeps the search; the clear button shows them all again.
TEST_F(Browsing, SearchNarrowsAThousandPrintersAsOneTypes)
{
  ASSERT_TRUE(server.start("", {"--generate-printers", "1000"}));
  base = "ipp://127.0.0.1:" + std::to_string(server.port());
  open();
  pm->prefs->interval = 0;
  pm->reload();
  settle(pm);
  ASSERT_EQ(1000, pm->infoList->size());
  pm->show();
  ASSERT_TRUE(runUntil([&] { return pm->window->shown() != 0; }, 5));
  json state = server.state();
  // A line the search will hide is selected: it must not stay so.
  pm->infoList->select(1);
  pm->infoListCB();
  ASSERT_TRUE(PrinterManager::startItem->active());
  server.clearLog();
  pm->searchInput->take_focus();
  std::string typed;
  for (char c : std::string("Room 77")) {
    char text[2] = {c, '\0'};
    pressKey(pm->window, (unsigned char)tolower((unsigned char)c), text);
    typed += c;
    SCOPED_TRACE(typed);
    EXPECT_EQ(typed, pm->searchInput->value());
    int expect = matching(state, typed);
    EXPECT_EQ(expect, pm->infoList->size());
    EXPECT_EQ(std::to_string(expect) + " of 1000 printer(s) shown.", pm->statusBar->label());
  }
  EXPECT_EQ(10, pm->infoList->size()) << "room 77 on each of ten floors";
  EXPECT_FALSE(PrinterManager::startItem->active()) << "the hidden line is no longer selected";
  pressKey(pm->window, FL_BackSpace, "");
  EXPECT_EQ(matching(state, "room 7"), pm->infoList->size());
  EXPECT_TRUE(server.ippRequests().empty()) << "no request as one types";

  // The search stays through a poll.
  pm->searchInput->value("GEN0012");
  pm->search_changed();
  EXPECT_EQ(10, pm->infoList->size());
  pm->reload();
  settle(pm);
  EXPECT_EQ(10, pm->infoList->size());
  EXPECT_STREQ("10 of 1000 printer(s) shown.", pm->statusBar->label());

  // Clear: every printer again, and the field keeps the focus.
  pm->searchClear->do_callback();
  EXPECT_STREQ("", pm->searchInput->value());
  EXPECT_EQ(1000, pm->infoList->size());
  EXPECT_STREQ("1000 printer(s) found.", pm->statusBar->label());
  EXPECT_EQ(pm->searchInput, Fl::focus());

  // Another location starts without the search.
  pm->searchInput->value("gen");
  pm->search_changed();
  pm->classes();
  settle(pm);
  EXPECT_STREQ("", pm->searchInput->value());
}

// The question for the server's default that follows a listing runs
// unseen: while the server is slow to answer it, the status line keeps
// telling what the listing found, and the toolbar shows no Stop.
TEST_F(Browsing, TheDefaultQuestionAfterAListingLeavesTheStatusLine)
{
  server.control({{"fault", {{"kind", "delay"}, {"value", 1.5}, {"count", 1},
                             {"operation", "VORN-Get-Default"}}}});
  pm = new PrinterManager((base + "/printers/").c_str());
  pm->show();
  ASSERT_TRUE(runUntil([&] { return pm->infoList->size() == 7; }, 5)) << "no listing";
  for (double at : {0.0, 0.8}) {
    runFor(at);
    SCOPED_TRACE(at);
    EXPECT_TRUE(guiRunning(GUI_JOB_POLL, pm)) << "the question ended before the look";
    EXPECT_STREQ("7 printer(s) found.", pm->statusBar->label());
    EXPECT_FALSE(pm->stopButton->visible());
  }
  EXPECT_TRUE(settle(pm, 5));
  EXPECT_STREQ("7 printer(s) found.", pm->statusBar->label());
}
