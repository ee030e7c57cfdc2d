// Browsing a server: the requests each location sends, the location URIs,
// the history, the poll timer, and how failures stop it.
#include <gtest/gtest.h>

#include <unistd.h>

#include "PrinterManager.h"
#include "guitest.h"
#include "testenv.h"

using nlohmann::json;

namespace {

class Browsing : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_DISPLAY();
    ASSERT_TRUE(server.start("basic"));
    base = "ipp://127.0.0.1:" + std::to_string(server.port());
  }
  void TearDown() override { delete pm; }

  // A window on the given path of the server (its first poll done).
  void open(const std::string &path = "/printers/") {
    pm = new PrinterManager((base + path).c_str());
    settle(pm);
  }
  // The logged IPP requests since the last call.
  std::vector<json> fresh() {
    std::vector<json> r = server.ippRequests();
    server.clearLog();
    return r;
  }
  static std::vector<std::string> names(const json &request) {
    std::vector<std::string> n;
    for (const json &a : request["ipp"]["attributes"])
      n.push_back(a["name"].get<std::string>());
    return n;
  }

  TestHome home;
  BoxRecorder boxes;
  RefServer server;
  std::string base;
  PrinterManager *pm = nullptr;
};

}  // namespace

TEST_F(Browsing, PrintersClassesAndJobsRequests)
{
  open();
  std::vector<json> r = fresh();
  ASSERT_EQ(1u, r.size());
  EXPECT_EQ("VORN-Get-Printers", r[0]["ipp"]["operation"]);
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
  EXPECT_EQ(server.port(), pm->port);
  // Without a port a location means the configured IPP port, whatever its
  // scheme (not 80 for http, not 443 for https).
  for (const char *uri : {"http://127.0.0.1/printers/", "https://127.0.0.1/classes", "HTTP://127.0.0.1"}) {
    pm->location(uri, 0);
    settle(pm);
    EXPECT_EQ(631, pm->port) << uri;
    EXPECT_EQ(0u, std::string(pm->location()).find("ipp://127.0.0.1/")) << uri << " gave " << pm->location();
  }
  pm->location("http://127.0.0.1:80/printers/", 0);
  settle(pm);
  EXPECT_EQ(80, pm->port) << "a port written out stays";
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
  EXPECT_TRUE(PrinterManager::menu_menuBar[21].active()) << "Go > Server";
  EXPECT_TRUE(PrinterManager::menu_menuBar[27].active()) << "View > Settings";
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
  EXPECT_EQ(first.substr(first.find("/printers/")), pm->resource);
  EXPECT_EQ(IPP_GET_JOBS, pm->op);
  EXPECT_FALSE(PrinterManager::startItem->active()) << "a new location disables the actions";

  ASSERT_GT(pm->infoList->size(), 0) << pm->statusBar->label() << " " << pm->resource;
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
