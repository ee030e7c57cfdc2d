// The actions of the main window on the selected lines: Start and Stop with
// their dialog, Set As Default, Delete, test pages, and printing, each
// checked against what the print server received and what the user was told.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <ctype.h>
#include <grp.h>
#include <limits.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <functional>
#include <memory>

#include <FL/Fl_Box.H>
#include <FL/fl_ask.H>

#include "PrinterManager.h"
#include "gui-password.h"
#include "guitest.h"
#include "asuser.h"
#include "testenv.h"

using nlohmann::json;

namespace {


// Replace a file's content.
void writeFile(const std::string &path, const std::string &content)
{
  // Mode "wb" empties an existing file, so content is the whole file afterwards. ASSERT_NE returns
  // from this helper alone, which works only because the helper is void; the calling test carries
  // on with the failure recorded.
  FILE *fp = fopen(path.c_str(), "wb");
  ASSERT_NE(nullptr, fp) << path;
  fwrite(content.data(), 1, content.size(), fp);
  fclose(fp);
}

// One printer or class of the server's state, or null json.
json stateOf(const RefServer &server, const std::string &name, const char *kind = "printers")
{
  // Each call asks the server for its state again, so the result is a snapshot: a test that wants
  // to see a change has to call again after the action.
  json state = server.state();
  for (const json &d : state[kind])
    if (d["name"] == name)
      return d;
  // A deleted destination ends here, and the tests recognise it with is_null(). Reading a field of
  // the null result gives null again, so a comparison such as state 3 fails without throwing.
  return json();
}

// How the Start/Stop dialog is to be answered: the boxes (-1 leaves one as
// the dialog set it), the reason (null leaves it) and the button.
enum Button { OK, CANCEL, CLOSE };
// The tests fill this by position. {nullptr, -1, 0, OK} leaves the reason and the accepting box as
// the dialog set them, clears the enabled box and presses OK; reordering the fields would silently
// change what those lines mean.
struct Answer {
  const char *reason;
  int accepting, enabled;
  Button button;
};

// What the dialog showed when it came up.
struct Seen {
  // The -1 defaults cannot be mistaken for a box: if the dialog never comes up, a check for 0
  // (clear) or 1 (set) fails and does not pass by accident.
  bool shown = false;
  int accepting = -1, enabled = -1;
  std::string reason;
};

// Fixture holding one server, one window and the recorder of message boxes. A test usually calls
// open(), then select(), then an action of pm, and compares fresh() and shown(boxes) with the
// requests and boxes it expects. TearDown deletes the window while home, boxes and server still
// exist, because the members are destroyed only after it has run.
class Actions : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_DISPLAY();
    restart();
  }
  void TearDown() override {
    delete pm;
    // The client settings (server name, port) outlive a window within the process. Without the
    // reset, the next test could start with the server that this one recorded.
    vornResetSettings();
  }
  // A fresh server (its state as the scenario has it).
  void restart() {
    // base is built from the port the server reports once it runs, so it has to be rebuilt after
    // each start. A test that starts another scenario by itself must set base again too.
    ASSERT_TRUE(server.start("basic"));
    base = "ipp://127.0.0.1:" + std::to_string(server.port());
  }
  // A window on path of the server, its first poll done; the log and the
  // boxes start empty.
  void open(const std::string &path = "/printers/") {
    // The old window goes first, so there are never two of this fixture's windows polling the
    // server. On the first call pm is null and the delete does nothing.
    delete pm;
    pm = new PrinterManager((base + path).c_str());
    settle(pm);
    // Clearing comes after settle() on purpose: the requests of the first poll are then out of the
    // log, and what fresh() returns later stems from the test's own actions.
    server.clearLog();
    boxes.clear();
  }
  // Select only the lines of the destinations names.
  void select(std::initializer_list<const char *> names) {
    // The list keeps earlier highlights when another line is selected, so they are dropped first.
    // Rows count from 1, which leaves 0 free to mean that a name was not found.
    pm->infoList->deselect();
    for (const char *name : names) {
      int found = 0;
      for (int i = 1; i <= pm->infoList->size() && !found; i++)
        if (!strcmp(pm->line(i)->name, name))
          found = i;
      ASSERT_NE(0, found) << name;
      pm->infoList->select(found);
    }
  }
  // The logged IPP requests since the last call.
  std::vector<json> fresh() {
    // Reading also empties the log, so two calls never return the same request. Some tests call
    // this just for the clearing and ignore the result.
    std::vector<json> r = server.ippRequests();
    server.clearLog();
    return r;
  }
  // Run start_stop_dests(start), answering its dialog from inside its loop.
  Seen startStop(int start, const Answer &a) {
    Seen seen;
    bool fired = false;
    // The answer has to be queued before start_stop_dests() is called, since that call does not
    // return until its dialog has been answered. The timer then runs inside the dialog's own loop.
    later(0.2, [&] {
      fired = true;
      // No dialog comes up when, for example, the server cannot be reached. seen.shown then stays
      // false and nothing is pressed.
      if (!pm->destDialog->shown())
        return;
      // What the dialog showed is noted before the answer changes it, so seen holds the dialog's
      // own starting values and not the ones from the test.
      seen.shown = true;
      seen.accepting = pm->destAccepting->value();
      seen.enabled = pm->destEnabled->value();
      seen.reason = pm->destReason->value();
      if (a.accepting >= 0)
        pm->destAccepting->value(a.accepting);
      if (a.enabled >= 0)
        pm->destEnabled->value(a.enabled);
      if (a.reason)
        pm->destReason->value(a.reason);
      if (a.button == OK)
        pm->destOK->do_callback();
      else if (a.button == CANCEL)
        pm->destCancel->do_callback();
      else
        pm->destDialog->do_callback();
    });
    // The call ends when the dialog is answered; settle() then lets the refresh of the list
    // finish, so its request is in the log too.
    pm->start_stop_dests(start);
    settle(pm);
    // If no dialog came up, the timer may still be pending, and its function refers to seen, fired
    // and a on this stack frame. Waiting until it has fired keeps it from running after they are
    // gone.
    runUntil([&] { return fired; }, 5);
    return seen;
  }
  std::string systemFile() const { return home.serverRoot() + "/lpoptions"; }

  TestHome home;
  BoxRecorder boxes;
  RefServer server;
  std::string base;
  // Owned by the fixture: open() and TearDown() delete it. A test that deletes it without making a
  // new one at once must set it to null, or it would be deleted twice.
  PrinterManager *pm = nullptr;
};

}  // namespace

TEST_F(Actions, StopTwoPrintersWithAReason)
{
  open();
  select({"ColorJet", "LaserJet"});
  // Neither box is touched, so the request carries what Stop itself proposes: not accepting and
  // stopped, with the typed reason.
  Seen seen = startStop(0, {"Toner change", -1, -1, OK});
  EXPECT_TRUE(seen.shown);
  EXPECT_EQ(0, seen.accepting) << "Stop starts with both boxes clear";
  EXPECT_EQ(0, seen.enabled);
  EXPECT_EQ("", seen.reason);
  EXPECT_EQ(1, pm->dest_result);

  std::vector<json> r = fresh();
  // One request goes out for each selected line, in list order, followed by a single refresh. This
  // is an ASSERT because r[0] to r[2] are indexed below.
  ASSERT_EQ((std::vector<std::string>{"VORN-Add-Printer", "VORN-Add-Printer", "VORN-Get-Printers"}),
            operations(r));
  const char *names[] = {"ColorJet", "LaserJet"};
  for (int i = 0; i < 2; i++) {
    SCOPED_TRACE(names[i]);
    EXPECT_EQ("/admin/", r[i]["path"]);
    EXPECT_EQ(1, r[i]["ipp"]["request_id"]);
    EXPECT_EQ(base + "/printers/" + names[i], loggedValue(r[i], "printer-uri", "operation", "uri"));
    EXPECT_EQ(false, loggedValue(r[i], "printer-is-accepting-jobs", "printer", "boolean"));
    // In IPP, printer-state 3 is idle, 4 is processing and 5 is stopped. The same numbers appear
    // in the server's own state.
    EXPECT_EQ(5, loggedValue(r[i], "printer-state", "printer", "enum"));
    EXPECT_EQ("Toner change", loggedValue(r[i], "printer-state-message", "printer", "text"));
    json d = stateOf(server, names[i]);
    EXPECT_EQ(5, d["state"]);
    EXPECT_EQ(false, d["accepting"]);
    EXPECT_EQ("Toner change", d["state_message"]);
  }
  EXPECT_EQ(std::vector<std::string>{}, shown(boxes))
      << "stopping several needs no box: the list shows their state";
  EXPECT_EQ("/printers/", r[2]["path"]) << "the list is refreshed";
  // Row 3 is LaserJet, after ColorJet and Draft. The text is read after the refresh, so it shows
  // what the server now reports.
  std::string laser = pm->infoList->text(3);
  // LaserJet is the server's default (the user names none of their own).
  EXPECT_NE(std::string::npos, laser.find("Not Accepting Jobs (default printer)\n\"Toner change\"")) << laser;
}

TEST_F(Actions, RefreshReachesAServerConfiguredWithItsPort)
{
  // The server as Set As Default records it: "host:port".  Its listing
  // URIs leave the port out, and the refresh must still find it.
  ScopedEnv env("VORN_SERVER", ("127.0.0.1:" + std::to_string(server.port())).c_str());
  // The settings are read again after the reset, so VORN_SERVER takes effect. Without it, values
  // cached earlier in the process could still apply.
  vornResetSettings();
  // Made by hand, as open() would put base, and with it the port, into the location. Here the port
  // must come from the configured server alone. pm is still null at this point, so nothing is
  // lost.
  pm = new PrinterManager("127.0.0.1");
  settle(pm);
  EXPECT_STREQ("ipp://127.0.0.1/printers/", pm->location());
  server.clearLog();
  boxes.clear();
  select({"Draft"});
  startStop(0, {"Refill", -1, -1, OK});
  EXPECT_EQ((std::vector<std::string>{"VORN-Add-Printer", "VORN-Get-Printers"}), operations(fresh()));
  EXPECT_EQ((std::vector<std::string>{"message: Destination Draft has been stopped."}), shown(boxes));
  // The scenario has seven printers. The count in the status bar shows that the refresh got its
  // listing and did not end in a failed connection.
  EXPECT_STREQ("7 printer(s) found.", pm->statusBar->label());
}

TEST_F(Actions, StartAcceptingOnlyClassesAndNamesFromURIs)
{
  open();
  select({"Photo"});
  // Start with "Send Jobs to Printer" cleared: accepting, but still stopped.
  Seen seen = startStop(1, {nullptr, -1, 0, OK});
  EXPECT_EQ(1, seen.accepting) << "Start starts with both boxes set";
  EXPECT_EQ(1, seen.enabled);
  std::vector<json> r = fresh();
  ASSERT_GE(r.size(), 1u);
  EXPECT_EQ(true, loggedValue(r[0], "printer-is-accepting-jobs", "printer", "boolean"));
  EXPECT_EQ(5, loggedValue(r[0], "printer-state", "printer", "enum"));
  EXPECT_EQ("", loggedValue(r[0], "printer-state-message", "printer", "text"));
  // The wording follows the state that was sent, not the menu item: this was Start, but with the
  // enabled box cleared the destination is reported as stopped.
  EXPECT_EQ((std::vector<std::string>{"message: Destination Photo has been stopped."}), shown(boxes));

  boxes.clear();
  select({"Photo"});
  // With both boxes left set, the same item now sends the printer back to state 3, and the message
  // changes to "started".
  startStop(1, {nullptr, -1, -1, OK});
  EXPECT_EQ((std::vector<std::string>{"message: Destination Photo has been started."}), shown(boxes));
  EXPECT_EQ(3, stateOf(server, "Photo")["state"]);
  EXPECT_EQ(true, stateOf(server, "Photo")["accepting"]);

  // In the classes list the request is VORN-Add-Class on the class URI.
  pm->classes();
  settle(pm);
  // Drops the requests of the switch to the classes list, so that r[0] below is the request of the
  // stop.
  fresh();
  boxes.clear();
  select({"Office"});
  startStop(0, {"Maintenance", -1, -1, OK});
  r = fresh();
  ASSERT_EQ((std::vector<std::string>{"VORN-Add-Class", "VORN-Get-Classes"}), operations(r));
  EXPECT_EQ(base + "/classes/Office", loggedValue(r[0], "printer-uri", "operation", "uri"));
  EXPECT_EQ(5, stateOf(server, "Office", "classes")["state"]);
  EXPECT_EQ((std::vector<std::string>{"message: Destination Office has been stopped."}), shown(boxes));

  // With labels that show no names, the name comes from the line's URI
  // (percent escapes undone).
  ASSERT_EQ(true, server.control(json::parse(R"({"set": {"printers": [{"name": "B\u00fcro"}]}})"))["ok"]);
  // The flag for the name is left out of the labels, so the code under test cannot take the name
  // from the text of the line.
  pm->prefs->label_printers = PREFS_LABEL_ICON | PREFS_LABEL_STATE;
  pm->printers();
  settle(pm);
  int line = 0;
  for (int i = 1; i <= pm->infoList->size(); i++)
    if (std::string(pm->line(i)->uri).find("/printers/B%C3%BCro") != std::string::npos)
      line = i;
  ASSERT_NE(0, line);
  pm->infoList->deselect();
  pm->infoList->select(line);
  fresh();
  boxes.clear();
  startStop(0, {"", -1, -1, OK});
  r = fresh();
  ASSERT_GE(r.size(), 1u);
  // The request keeps the encoded form, while the message that follows shows the decoded name.
  // Decoding too early would send a wrong URI, and decoding too late would show the escapes to the
  // user.
  EXPECT_EQ(base + "/printers/B%C3%BCro", loggedValue(r[0], "printer-uri", "operation", "uri"));
  EXPECT_EQ((std::vector<std::string>{"message: Destination B\u00fcro has been stopped."}), shown(boxes));
}

TEST_F(Actions, CancelOrClosingTheDialogSendsNothing)
{
  // The dialog is filled in before it is dismissed (a reason and both boxes set), so the test also
  // shows that edited values are dropped and not sent.
  for (Button button : {CANCEL, CLOSE}) {
    SCOPED_TRACE(button == CANCEL ? "Cancel" : "closed");
    open();
    select({"ColorJet"});
    Seen seen = startStop(0, {"Not meant", 1, 1, button});
    EXPECT_TRUE(seen.shown);
    // dest_result is 1 after OK and 0 after Cancel or closing; both ways out must leave the same
    // value.
    EXPECT_EQ(0, pm->dest_result);
    EXPECT_FALSE(pm->destDialog->shown());
    EXPECT_EQ(0u, fresh().size()) << "no request, no refresh";
    EXPECT_TRUE(boxes.boxes.empty()) << boxes.texts();
    // State 4 is the one ColorJet has in the scenario, so the printer was left as it was.
    EXPECT_EQ(4, stateOf(server, "ColorJet")["state"]);
  }
}

TEST_F(Actions, SetAsDefaultAsTheAdministrator)
{
  // The user id decides what Set As Default does. Root sends a request to the server and writes
  // the system's option file; an ordinary user gets files of their own and sends no such request,
  // as the AsUser tests show.
  ASSERT_EQ(0u, getuid()) << "the tests run as root";
  open();
  select({"Photo"});
  pm->set_default();
  std::vector<json> r = fresh();
  ASSERT_FALSE(r.empty());
  EXPECT_EQ("VORN-Set-Default", r[0]["ipp"]["operation"]);
  EXPECT_EQ("/admin/", r[0]["path"]);
  EXPECT_EQ(base + "/printers/Photo", loggedValue(r[0], "printer-uri", "operation", "uri"));
  for (const json &req : r)
    EXPECT_NE("/printers/", req["path"]) << "the list is not refreshed";
  EXPECT_EQ("Photo", server.state()["default"]);
  // The administrator's choice belongs in the system's file. The check after this one makes sure
  // that no option file appeared in the home directory, where it would override the system's.
  EXPECT_EQ("Default Photo\n", readFile(systemFile()));
  EXPECT_FALSE(fileExists(home.file(".lpoptions")));
  std::string port = std::to_string(server.port());
  EXPECT_EQ("ServerName 127.0.0.1:" + port + "\nEncryption IfRequested\n", readFile(home.file(".vornrc")));
  EXPECT_EQ((std::vector<std::string>{"message: Default destination set to Photo."}), shown(boxes));
  // Forgets the settings in memory, so the two checks below read them back from the .vornrc that
  // was just written, as a new process would.
  vornResetSettings();
  EXPECT_STREQ("127.0.0.1", vornServer()) << "the next start uses this server";
  EXPECT_EQ(server.port(), ippPort());

  // A class is made the default through its name on the printers path; a
  // refused request is told, and that is the whole outcome: no file claims
  // the default the server refused.
  pm->classes();
  settle(pm);
  fresh();
  boxes.clear();
  // The fault hits the first VORN-Set-Default and is then used up (count 1). Status 0x0401 is
  // client-error-forbidden, the name that appears in the expected box.
  server.control({{"fault", {{"kind", "ipp-status"}, {"value", "0x0401"}, {"operation", "VORN-Set-Default"},
                             {"count", 1}}}});
  select({"Colour"});
  pm->set_default();
  r = fresh();
  ASSERT_FALSE(r.empty());
  EXPECT_EQ(base + "/printers/Colour", loggedValue(r[0], "printer-uri", "operation", "uri"));
  EXPECT_EQ("Photo", server.state()["default"]);
  EXPECT_EQ((std::vector<std::string>{"refusal: Unable to set server default printer!\n\nclient-error-forbidden\n\n"
                                      "You are not allowed to change the printer \"Colour\"."}),
            shown(boxes));
  // Still the result of the first, successful call: the refused change to Colour did not reach the
  // file.
  EXPECT_EQ("Default Photo\n", readFile(systemFile()));
}

// The administrator's Set As Default whose request gets no whole answer:
// one alert says so, and nothing claims the default afterwards (no
// success message, no option file or client file changed).
TEST_F(Actions, SetAsDefaultWithoutAnAnswerIsOneFailure)
{
  ASSERT_EQ(0u, getuid()) << "the administrator's default is the server's";
  const char *const faults[] = {"drop", "truncated", "refuse"};
  for (const char *fault : faults) {
    SCOPED_TRACE(fault);
    // Each fault gets a fresh server, so neither a fault left over nor a default changed in one
    // round can affect the next.
    restart();
    writeFile(systemFile(), "Dest Photo copies=2\nDefault LaserJet\n");
    // The file names another server than the one in use. If the failed action recorded its server
    // anyway, the comparison at the end of the loop would show it.
    writeFile(home.file(".vornrc"), "ServerName elsewhere.example\n");
    open();
    select({"Photo"});
    boxes.clear();
    fresh();
    server.control({{"fault", {{"kind", fault}, {"operation", "VORN-Set-Default"}, {"count", 1}}}});
    pm->set_default();
    EXPECT_EQ((std::vector<std::string>{"alert: Unable to send set default request!"}), shown(boxes));
    // Exactly one request: a lost answer leads neither to a second try nor to any follow-up.
    EXPECT_EQ((std::vector<std::string>{"VORN-Set-Default"}), operations(fresh())) << "nothing after it";
    EXPECT_EQ("Dest Photo copies=2\nDefault LaserJet\n", readFile(systemFile()));
    EXPECT_EQ("ServerName elsewhere.example\n", readFile(home.file(".vornrc")));
  }
}

TEST_F(Actions, SetAsDefaultWithoutACurrentLineDoesNothing)
{
  const std::string file = "Dest Draft copies=2\nDefault LaserJet\n";
  writeFile(systemFile(), file);
  // A printer clicked, then removed on the server before a Reload (or the
  // periodic poll); an empty list clicked.
  for (int row = 0; row < 3; row++) {
    SCOPED_TRACE(row);
    restart();
    // This has to come before orvrc is written: a window deleted later would save its preferences
    // over the new Interval. pm is set to null so that open() does not delete it a second time.
    delete pm;  // it saves its preferences
    pm = nullptr;
    // Row 1 waits for the list to shrink without a Reload, so it is the one with a non-zero
    // Interval.
    writeFile(home.serverRoot() + "/orvrc", row == 1 ? "Interval 1\n" : "Interval 0\n");
    open();
    select({"Photo"});
    pm->infoListCB();
    // The item must be active first; otherwise the check that it is inactive after the printer is
    // gone would prove nothing.
    ASSERT_TRUE(PrinterManager::defaultItem->active());
    ASSERT_EQ(true, server.control(json::parse(R"({"set": {"remove": {"printers": ["Photo"]}}})"))["ok"]);
    if (row == 0) {
      pm->reloadButton->do_callback();
      settle(pm);
    }
    else if (row == 1)
      runUntil([&] { return pm->infoList->size() == 6; }, 5);
    else {
      ASSERT_EQ(true, server.control(json::parse(R"({"set": {"remove": {"printers": ["LaserJet", "ColorJet",
                "Plotter", "Remote", "Payroll", "Draft"]}}})"))["ok"]);
      pm->reloadButton->do_callback();
      settle(pm);
      ASSERT_EQ(0, pm->infoList->size());
      // Stands in for a click into the empty list. The callback must cope with having no current
      // line and leave the actions inactive.
      pm->infoListCB();
    }
    ASSERT_EQ(row == 2 ? 0 : 6, pm->infoList->size());
    for (Fl_Menu_Item *item : {PrinterManager::defaultItem, PrinterManager::optionsItem,
                               PrinterManager::startItem, PrinterManager::deleteItem})
      EXPECT_FALSE(item->active()) << item->label();
    boxes.clear();
    server.clearLog();
    pm->set_default();
    EXPECT_TRUE(boxes.boxes.empty()) << boxes.texts();
    EXPECT_TRUE(fresh().empty());
    // Neither the Default line nor the saved options of Draft may change when there is no line to
    // act on.
    EXPECT_EQ(file, readFile(systemFile()));
  }

  // A line that names a destination the server no longer has keeps the
  // default where it is too.
  restart();
  open();
  select({"Photo"});
  ASSERT_EQ(true, server.control(json::parse(R"({"set": {"remove": {"printers": ["Photo"]}}})"))["ok"]);
  boxes.clear();
  // The window has not reloaded, so the line is still there and selected. The request does go out,
  // and the server's not-found answer is what stops the change.
  pm->set_default();
  EXPECT_EQ((std::vector<std::string>{"alert: Unable to set server default printer!\n\nclient-error-not-found\n\n"
                                      "There is no printer \"Photo\" on this server."}),
            shown(boxes));
  EXPECT_EQ(file, readFile(systemFile()));
  EXPECT_FALSE(fileExists(home.file(".vornrc")));
}

TEST_F(Actions, SetAsDefaultKeepsLongLinesAndTheLinesOfOthers)
{
  // The 600 options make one line of 11789 characters: 9 for "Dest Many", then 10 options of 16,
  // 90 of 18 and 500 of 20. Code that read the file in pieces of a fixed size would cut or split
  // it.
  std::string many = "Dest Many";
  for (int i = 0; i < 600; i++)
    many += " option" + std::to_string(i) + "=value-" + std::to_string(i);
  writeFile(systemFile(), "# office printers\n" + many + "\nDefault LaserJet\nSomething else\n");
  writeFile(home.file(".vornrc"), "User someone\n# the server is set below\n");
  open();
  select({"Photo"});
  pm->set_default();
  EXPECT_EQ((std::vector<std::string>{"message: Default destination set to Photo."}), shown(boxes));
  // The old Default line is removed and the new one is added at the end. Everything else,
  // including the comment and the line that is no known keyword, keeps its text and order.
  EXPECT_EQ("# office printers\n" + many + "\nSomething else\nDefault Photo\n", readFile(systemFile()));
  EXPECT_EQ("User someone\n# the server is set below\nServerName 127.0.0.1:" + std::to_string(server.port()) +
                "\nEncryption IfRequested\n",
            readFile(home.file(".vornrc")));
}

TEST_F(Actions, SetAsDefaultThatCannotBeSavedIsTold)
{
  // A folder in the file's place makes the save fail even for root, whom permission bits would not
  // stop.
  mkdir(systemFile().c_str(), 0755);  // the option file is a folder
  open();
  select({"Photo"});
  pm->set_default();
  EXPECT_EQ((std::vector<std::string>{"alert: Unable to save " + systemFile() + ": Is a directory"}), shown(boxes))
      << "and no success";
  // The option file is written first, and its failure ends the action before the client file is
  // touched.
  EXPECT_FALSE(fileExists(home.file(".vornrc"))) << "the default server is not recorded either";
  // With the folder gone the option file can be saved again, so the second half gets as far as the
  // client file.
  rmdir(systemFile().c_str());

  // The option file saved, the client file not.
  mkdir(home.file(".vornrc").c_str(), 0755);
  boxes.clear();
  // The option file is already saved when this fails, yet the user sees the alert alone and no
  // message of success.
  pm->set_default();
  EXPECT_EQ((std::vector<std::string>{"alert: Unable to save " + home.file(".vornrc") + ": Is a directory"}),
            shown(boxes));
}

TEST_F(Actions, TestPagesAndOptionsLeaveThePortOfLocationsAlone)
{
  // The server is not on the configured port (631): after a request to it
  // a location without a port still means 631.
  ASSERT_NE(631, server.port());
  open();
  select({"LaserJet"});
  pm->send_test_pages();
  // The request went to the port of the test server, but the process-wide default must be as
  // before, because locations without a port are resolved with it.
  EXPECT_EQ(631, ippPort());
  // Queued before set_options() is called, so that the options window is closed from within while
  // it is open. The title is matched by its first 11 characters, the length of "LaserJet - ".
  later(0.5, [] {
    for (Fl_Window *w = Fl::first_window(); w; w = Fl::next_window(w))
      if (w->label() && !strncmp(w->label(), "LaserJet - ", 11)) {
        w->do_callback();  // closed: nothing saved
        break;
      }
  });
  pm->infoListCB();
  pm->set_options();
  EXPECT_EQ(631, ippPort());
  pm->printers();
  settle(pm);
  EXPECT_EQ(base + "/printers/", pm->location()) << "the server keeps its port in the location";
  EXPECT_EQ(base, pm->prefs->uris[0]);
  pm->location("ipp://127.0.0.1/classes/", 3);
  settle(pm);
  // The location carries no port, so the window has to fall back to 631. A port left over from the
  // earlier requests would show up here.
  EXPECT_EQ(631, pm->where.port) << "a location without a port";
  EXPECT_STREQ("ipp://127.0.0.1/classes/", pm->location());
  // Nothing answers on the default port: no new known server.
  for (int i = 0; i < pm->prefs->num_uris; i++)
    EXPECT_STRNE("ipp://127.0.0.1", pm->prefs->uris[i]);
}

// The ordinary user's Set As Default, run by the test below in a process of
// its own: the default is set, then tried again with the server out of reach.
TEST(AsUser, SetsTheDefault)
{
  // In a normal run of the whole program this test skips itself. It does its work in the child
  // process that runAsUser() starts.
  if (!inChild())
    GTEST_SKIP() << "runs as the child of Actions.SetAsDefaultAsAnOrdinaryUser";
  REQUIRE_DISPLAY();
  ASSERT_NE(0u, getuid());
  BoxRecorder boxes;
  // The child shares no objects with the parent's fixture, so the address of the server arrives
  // through the environment. There is no TearDown for this window either, hence the delete at the
  // end.
  PrinterManager *pm = new PrinterManager((std::string(getenv("CALVERO_TEST_BASE")) + "/printers/").c_str());
  settle(pm);
  boxes.clear();
  int line = 0;
  for (int i = 1; i <= pm->infoList->size(); i++)
    if (!strcmp(pm->line(i)->name, "ColorJet"))
      line = i;
  ASSERT_NE(0, line);
  pm->infoList->select(line);
  pm->set_default();
  EXPECT_EQ("Default destination set to ColorJet.\n", boxes.texts());

  boxes.clear();
  // The port is swapped after the list has loaded, so there is still a line to act on and the
  // failure comes from connecting.
  pm->where.port = deadPort();
  pm->infoList->select(1);
  pm->set_default();
  ASSERT_EQ(1u, boxes.boxes.size()) << boxes.texts();
  EXPECT_EQ(GUI_ALERT, boxes.boxes[0].kind);
  EXPECT_EQ("Unable to connect to Calvero server!", boxes.boxes[0].text);
  delete pm;
}

TEST_F(Actions, SetAsDefaultAsAnOrdinaryUser)
{
  // The child runs under another user id, which needs read and search permission on these
  // directories to get at its own folder and the server root.
  chmod(home.home().c_str(), 0755);
  chmod(home.serverRoot().c_str(), 0755);
  std::string user = home.file("user");
  server.clearLog();
  int status = runAsUser("AsUser.SetsTheDefault", user, {{"CALVERO_TEST_BASE", base}});
  // A machine where the child cannot be run as another user gives a skip with the reason, not a
  // failure. Any other status but 0 means that the child's checks failed.
  if (status == AS_USER_CANNOT_RUN)
    GTEST_SKIP() << asUserReason();
  ASSERT_EQ(0, status);
  EXPECT_TRUE(server.ippRequests("VORN-Set-Default").empty()) << "only the user's files change";
  // LaserJet is the default of the scenario; the choice of an ordinary user must not change it for
  // everyone.
  EXPECT_EQ("LaserJet", server.state()["default"]);
  EXPECT_EQ("Default ColorJet\n", readFile(user + "/.lpoptions"));
  EXPECT_EQ("ServerName 127.0.0.1:" + std::to_string(server.port()) + "\nEncryption IfRequested\n",
            readFile(user + "/.vornrc"))
      << "unchanged by the attempt without a server";
  EXPECT_FALSE(fileExists(systemFile()));
}

TEST_F(Actions, ACancelledLoginSaysTheRequestWasCancelled)
{
  // SetUp() has already started the basic scenario, so that server is replaced by one that asks
  // for a password, and base is rebuilt for the new port.
  server.stop();
  ASSERT_TRUE(server.start("auth"));
  base = "ipp://127.0.0.1:" + std::to_string(server.port());
  open();
  select({"LaserJet"});
  // Every password prompt is cancelled (closing the dialog acts as Cancel).
  auto prompts = std::make_shared<int>(0);
  // The state of the poll is shared, since a queued copy of the function may still run after this
  // test has returned. That last copy sees done set and stops before it uses the emptied poll.
  // Setting poll to null also breaks the cycle of the function holding a pointer to itself.
  auto done = std::make_shared<bool>(false);
  auto poll = std::make_shared<std::function<void()>>();
  *poll = [prompts, done, poll] {
    if (*done)
      return;
    // There is no window before the first prompt, so the pointer is checked too. Each shown prompt
    // is counted once, because the callback closes it.
    Fl_Window *w = guiPasswordWindow();
    if (w && w->shown()) {
      ++*prompts;
      w->do_callback();
    }
    // Each run queues the next one, so the second prompt, which comes from the delete, is caught
    // as well.
    later(0.05, *poll);
  };
  later(0.05, *poll);
  startStop(0, {"Refill", -1, -1, OK});
  // Queues a yes for the coming question. The prefix "ask no" in the recorded text is no sign of
  // the answer given: it appears the same after a yes and after a no.
  boxes.answers.push_back(1);
  pm->delete_dests();
  settle(pm);
  *done = true;
  *poll = nullptr;
  EXPECT_EQ(2, *prompts);
  EXPECT_EQ((std::vector<std::string>{"message: The request was cancelled.",
                                      "ask no: Delete the printer \"LaserJet\"?",
                                      "message: The request was cancelled."}),
            shown(boxes));
  // State 3 also shows that the printer still exists, so the delete did not go through either.
  EXPECT_EQ(3, stateOf(server, "LaserJet")["state"]) << "not stopped";
}

TEST_F(Actions, DeleteAnsweredNoSendsNothing)
{
  const struct {
    const char *path, *question;
  } rows[] = {
    {"/jobs/", "Cancel the job 2 \"memo.txt\"?"},
    {"/printers/", "Delete the printer \"ColorJet\"?"},
    {"/classes/", "Delete the class \"Colour\"?"},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.path);
    open(row.path);
    // No answer is queued in boxes here, which counts as No. Row 1 is the line named in each
    // expected question.
    pm->infoList->select(1);
    pm->delete_dests();
    settle(pm);
    EXPECT_EQ((std::vector<std::string>{std::string("ask no: ") + row.question}), shown(boxes));
    EXPECT_EQ(0u, fresh().size());
  }
}

TEST_F(Actions, DeleteJobsPrintersAndClasses)
{
  const struct {
    const char *path;
    std::vector<int> lines;
    const char *operation, *resource, *uriName, *refresh;
  } rows[] = {
    {"/jobs/", {1, 2, 3}, "Cancel-Job", "/jobs/", "job-uri", "Get-Jobs"},
    {"/printers/", {2}, "VORN-Delete-Printer", "/admin/", "printer-uri", "VORN-Get-Printers"},
    {"/classes/", {1, 2}, "VORN-Delete-Class", "/admin/", "printer-uri", "VORN-Get-Classes"},
  };
  // The rows share one server without a restart, so the state checked after the loop holds the
  // effect of all three deletions.
  for (const auto &row : rows) {
    SCOPED_TRACE(row.path);
    open(row.path);
    std::vector<std::string> uris;
    for (int line : row.lines) {
      pm->infoList->select(line);
      // The URIs are collected beforehand, because the refresh after the delete takes these lines
      // out of the list.
      uris.push_back(pm->line(line)->uri);
    }
    boxes.answers.push_back(1);
    pm->delete_dests();
    settle(pm);
    std::vector<json> r = fresh();
    // One operation for each line and a single refresh at the end: for the jobs that is three
    // times Cancel-Job, then Get-Jobs.
    std::vector<std::string> expect(row.lines.size(), row.operation);
    expect.push_back(row.refresh);
    ASSERT_EQ(expect, operations(r));
    for (size_t i = 0; i < uris.size(); i++) {
      EXPECT_EQ(row.resource, r[i]["path"]);
      EXPECT_EQ(uris[i], loggedValue(r[i], row.uriName, "operation", "uri"));
      if (!strcmp(row.operation, "Cancel-Job")) {
        EXPECT_EQ(vornUser(), loggedValue(r[i], "requesting-user-name", "operation", "name"));
      } else {
        // The delete requests for printers and classes carry these two attributes as well, with
        // the values of an idle, accepting destination.
        EXPECT_EQ(true, loggedValue(r[i], "printer-is-accepting-jobs", "printer", "boolean"));
        EXPECT_EQ(3, loggedValue(r[i], "printer-state", "printer", "enum"));
      }
    }
    // One question covers the whole selection, however many lines it has, and success is not
    // announced by a further box.
    EXPECT_EQ(1u, boxes.boxes.size()) << "only the question: " << boxes.texts();
  }
  json state = server.state();
  for (const json &job : state["jobs"]) {
    // Rows 1 to 3 of the job list were the jobs 2, 3 and 4. In IPP, job-state 7 means canceled;
    // the jobs stay on the server with that state.
    if (job["id"] == 2 || job["id"] == 3 || job["id"] == 4) {
      EXPECT_EQ(7, job["state"]) << job["id"];
    }
  }
  EXPECT_TRUE(stateOf(server, "Draft").is_null());
  EXPECT_TRUE(state["classes"].empty());
}

TEST_F(Actions, TestPagesCarryTheSavedOptions)
{
  // Written before the window opens, with options for just one of the two printers, so that each
  // serves as the check for the other.
  writeFile(home.file(".lpoptions"), "Dest LaserJet sides=two-sided-long-edge\n");
  open();
  select({"LaserJet", "Draft"});
  pm->send_test_pages();
  std::vector<json> r = server.ippRequests("Print-Job");
  // Draft is row 2 and LaserJet row 3, so Draft comes first although it was selected second.
  ASSERT_EQ(2u, r.size()) << "one for each line, in list order";
  EXPECT_EQ("/printers/Draft", r[0]["path"]);
  EXPECT_EQ(nullptr, findLoggedAttr(r[0], "sides")) << "Draft has no saved sides";
  EXPECT_EQ("/printers/LaserJet", r[1]["path"]);
  EXPECT_EQ("two-sided-long-edge", loggedValue(r[1], "sides", "job", "keyword"));
  EXPECT_EQ("Printer Test Page", loggedValue(r[1], "job-name", "operation", "name"));
  size_t size = readFile(std::string(guiDataDir()) + "/data/testprint.ps").size();
  // Rules out that the next comparison passes with 0 on both sides because the test page could not
  // be read.
  EXPECT_GT(size, 0u);
  EXPECT_EQ(size, r[1]["ipp"]["document_length"]);
  for (const json &req : server.ippRequests())
    EXPECT_NE("/printers/", req["path"]) << "the list is not refreshed";

  json jobs = server.state()["jobs"];
  ASSERT_GE(jobs.size(), 2u);
  // The two jobs just sent are the last two in the server's list, in the order of sending. Their
  // ids must be the ones told to the user.
  int draft = jobs[jobs.size() - 2]["id"], laser = jobs[jobs.size() - 1]["id"];
  EXPECT_EQ((std::vector<std::string>{"message: Test page sent - request ID is Draft-" + std::to_string(draft) + ".",
                                      "message: Test page sent - request ID is LaserJet-" + std::to_string(laser) + "."}),
            shown(boxes));
}

TEST_F(Actions, PrintingFilesAndTestPages)
{
  // No window is opened: these functions take server, port and destination as arguments and can be
  // called without one.
  boxes.clear();
  std::string page = std::string(guiDataDir()) + "/data/testprint.ps";
  int port = server.port();

  // Destinations the server does not list for this user: silent, nothing sent.
  EXPECT_EQ(0, guiSendTestPage("127.0.0.1", port, "Nowhere"));
  EXPECT_EQ(0, guiSendTestPage("127.0.0.1", port, "Payroll")) << "only alice may use it";
  EXPECT_TRUE(boxes.boxes.empty()) << boxes.texts();

  // Missing arguments: 0 at once.
  EXPECT_EQ(0, guiPrintFile(nullptr, port, "LaserJet", page.c_str(), "t", 0, nullptr));
  EXPECT_EQ(0, guiPrintFile("127.0.0.1", port, nullptr, page.c_str(), "t", 0, nullptr));
  EXPECT_EQ(0, guiPrintFile("127.0.0.1", port, "LaserJet", nullptr, "t", 0, nullptr));
  const char *files[] = {page.c_str(), page.c_str()};
  // A count of 0 and a missing array of files are turned away like the missing names, before any
  // request for a job is sent.
  EXPECT_EQ(0, guiPrintFiles("127.0.0.1", port, "LaserJet", 0, files, "t", 0, nullptr));
  EXPECT_EQ(0, guiPrintFiles("127.0.0.1", port, "LaserJet", 2, nullptr, "t", 0, nullptr));
  EXPECT_EQ(0, guiPrintFiles(nullptr, port, "LaserJet", 2, files, "t", 0, nullptr));
  EXPECT_TRUE(server.ippRequests("Print-Job").empty());
  EXPECT_TRUE(server.ippRequests("Create-Job").empty());

  // Several files: one job with a document each.
  int id = guiPrintFiles("127.0.0.1", port, "ColorJet", 2, files, "Two", 0, nullptr);
  // The result is the id of the job, so it is above 0 on success, and 0 stands for failure
  // throughout this test.
  ASSERT_GT(id, 0);
  json state = server.state();
  for (const json &job : state["jobs"]) {
    if (job["id"] == id) {
      EXPECT_EQ(2u, job["documents"].size());
    }
  }

  // Refusals are told with the server's status.
  boxes.clear();
  EXPECT_EQ(0, guiSendTestPage("127.0.0.1", port, "Plotter"));
  const char *missing[] = {"/no/such/file.ps"};
  // The file does not exist, so the failure lies with the file and not with the printer, which
  // took a job just before.
  EXPECT_EQ(0, guiPrintFiles("127.0.0.1", port, "ColorJet", 1, missing, "Gone", 0, nullptr));
  ASSERT_EQ(2u, boxes.boxes.size()) << boxes.texts();
  EXPECT_EQ("alert: Unable to send print file - server-error-not-accepting-jobs!\n\n"
            "The printer \"Plotter\" is not accepting jobs.",
            shown(boxes)[0])
      << "and no test page message";
  // Just the beginning of the second text is compared, which leaves open what status follows it.
  EXPECT_EQ(0u, shown(boxes)[1].find("alert: Unable to send print file(s) - ")) << shown(boxes)[1];
}

// Whether "localhost" names the loopback address here (a machine without
// an /etc/hosts entry for it cannot print to its own name).
bool localhostResolves()
{
  struct addrinfo hints, *list = nullptr;
  memset(&hints, 0, sizeof(hints));
  // Asking for IPv4 alone is what makes the cast to sockaddr_in in the loop below valid for each
  // entry of the list.
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  if (getaddrinfo("localhost", nullptr, &hints, &list))
    return false;
  bool loopback = false;
  // One loopback address among several is enough. The constant is in host byte order and the
  // address in network order, hence htonl().
  for (struct addrinfo *a = list; a; a = a->ai_next)
    loopback |= ((struct sockaddr_in *)a->ai_addr)->sin_addr.s_addr == htonl(INADDR_LOOPBACK);
  freeaddrinfo(list);
  return loopback;
}

TEST_F(Actions, PrintingToTheMachinesOwnName)
{
  if (!localhostResolves())
    GTEST_SKIP() << "\"localhost\" does not resolve to 127.0.0.1 on this machine (no /etc/hosts entry), "
                    "so the machine's own name, printed to as \"localhost\", cannot be reached";
  std::string page = std::string(guiDataDir()) + "/data/testprint.ps";
  int port = server.port();
  // The machine's own name (in any case) is printed to as "localhost".
  char hostname[1025] = "";
  // One byte is held back from a buffer filled with zeros, so the name is terminated even if
  // gethostname() cuts it without adding a terminator.
  gethostname(hostname, sizeof(hostname) - 1);
  std::string upper = hostname;
  // toupper() is undefined for negative values, which a plain char can have, so each one passes
  // through unsigned char.
  for (char &c : upper)
    c = (char)toupper((unsigned char)c);
  for (const std::string &name : {std::string(hostname), upper}) {
    server.clearLog();
    EXPECT_GT(guiPrintFile(name.c_str(), port, "LaserJet", page.c_str(), "Local", 0, nullptr), 0) << boxes.texts();
    std::vector<json> r = server.ippRequests("Print-Job");
    ASSERT_EQ(1u, r.size()) << name;
    // Both the Host header and the printer-uri must say localhost, so the name was replaced before
    // the request was built and not just for the connection.
    EXPECT_EQ("localhost:" + std::to_string(port), r[0]["headers"]["host"]);
    EXPECT_EQ("ipp://localhost:" + std::to_string(port) + "/printers/LaserJet",
              loggedValue(r[0], "printer-uri", "operation", "uri"));
  }
}

TEST_F(Actions, UnreachableServerSendsAndWritesNothing)
{
  open();
  select({"ColorJet", "Photo"});
  // The server stops after the list has loaded, so there are lines to select and each action gets
  // as far as connecting.
  server.stop();
  const std::string connect = "alert: Unable to connect to Calvero server!";

  Seen seen = startStop(0, {"x", -1, -1, OK});
  EXPECT_FALSE(seen.shown) << "no dialog without a server";
  EXPECT_EQ((std::vector<std::string>{connect}), shown(boxes));

  boxes.clear();
  boxes.answers.push_back(1);
  pm->delete_dests();
  settle(pm);
  // The question comes before the connection is tried, and two printers give one alert. Test pages
  // differ: they connect anew for each line, so they alert twice.
  EXPECT_EQ((std::vector<std::string>{"ask no: Delete 2 printers (ColorJet, Photo)?", connect}),
            shown(boxes));

  boxes.clear();
  pm->set_default();
  EXPECT_EQ((std::vector<std::string>{connect}), shown(boxes));

  boxes.clear();
  pm->send_test_pages();
  EXPECT_EQ((std::vector<std::string>{connect, connect}), shown(boxes)) << "one for each selected line";

  // open() emptied the log, so this covers all four actions above.
  EXPECT_TRUE(server.requests().empty());
  EXPECT_FALSE(fileExists(systemFile()));
  EXPECT_FALSE(fileExists(home.file(".lpoptions")));
  EXPECT_FALSE(fileExists(home.file(".vornrc")));
}

TEST_F(Actions, RefusedAndCutShortRequestsGoOnWithTheNextLine)
{
  enum Action { STOP, DELETE };
  const struct {
    const char *path;
    Action action;
    const char *control;  // a control command that makes the first request fail
    // first is the box expected for the line whose request fails, second the one for the line
    // after it. An empty second means no box, which holds for each row here.
    std::string first, second;
  } rows[] = {
    {"/printers/", STOP,
     R"({"fault": {"kind": "ipp-status", "value": "0x0401", "operation": "VORN-Add-Printer", "count": 1}})",
     "refusal: ColorJet: Unable to start/stop destination - client-error-forbidden\n\n"
     "You are not allowed to change the printer \"ColorJet\".", ""},
    {"/printers/", STOP, R"({"fault": {"kind": "drop", "operation": "VORN-Add-Printer", "count": 1}})",
     "alert: ColorJet: Unable to send start/stop destination request!", ""},
    {"/printers/", STOP, R"({"fault": {"kind": "truncated", "operation": "VORN-Add-Printer", "count": 1}})",
     "alert: ColorJet: Unable to send start/stop destination request!", ""},
    // The first job ended between the listing and the delete.
    {"/jobs/", DELETE, R"({"set": {"jobs": [{"id": 2, "state": 9}]}})",
     "alert: Unable to cancel the job.\n\n"
     "The job 2 \"memo.txt\" cannot be cancelled: it has ended already.", ""},
    // Someone else's job: the sentence, not the status's protocol name.
    {"/jobs/", DELETE,
     R"({"fault": {"kind": "ipp-status", "value": "0x0403", "operation": "Cancel-Job", "count": 1}})",
     "refusal: Unable to cancel the job.\n\nYou are not allowed to cancel this job.", ""},
    {"/jobs/", DELETE, R"({"fault": {"kind": "drop", "operation": "Cancel-Job", "count": 1}})",
     "alert: Unable to send cancel job request!", ""},
    {"/printers/", DELETE,
     R"({"fault": {"kind": "ipp-status", "value": "0x0401", "operation": "VORN-Delete-Printer", "count": 1}})",
     "refusal: Unable to delete destination - client-error-forbidden\n\n"
     "You are not allowed to change the printer \"ColorJet\".", ""},
    {"/printers/", DELETE, R"({"fault": {"kind": "drop", "operation": "VORN-Delete-Printer", "count": 1}})",
     "alert: Unable to send delete destination request!", ""},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.control);
    // The rows stop printers, cancel jobs and delete destinations, so each one needs the scenario
    // in its original state.
    restart();
    open(row.path);
    pm->infoList->select(1);
    pm->infoList->select(2);
    // Kept from before the action, because the refresh may move or remove the line.
    std::string second = pm->line(2)->uri;
    ASSERT_EQ(true, server.control(json::parse(row.control))["ok"]);
    if (row.action == STOP) {
      startStop(0, {"Checked", -1, -1, OK});
    } else {
      boxes.answers.push_back(1);
      pm->delete_dests();
      settle(pm);
      // Takes away the confirmation, so that stops and deletes can be compared with the same list
      // of expected boxes.
      boxes.boxes.erase(boxes.boxes.begin());  // the question
    }
    std::vector<std::string> expect = {row.first};
    if (!row.second.empty())
      expect.push_back(row.second);
    EXPECT_EQ(expect, shown(boxes));

    // The second line was handled all the same.
    std::vector<json> r = fresh();
    // The failed request is logged too: r[0] is the first line's, r[1] the second's, and at least
    // the refresh follows.
    ASSERT_GE(r.size(), 3u);
    const char *uriName = row.action == DELETE && !strcmp(row.path, "/jobs/") ? "job-uri" : "printer-uri";
    std::string sent = loggedValue(r[1], uriName, "operation", "uri");
    // Compares the part from the last slash on, such as "/Draft" or a job number, so a different
    // spelling of the server in the two URIs does not matter.
    EXPECT_EQ(second.substr(second.rfind('/')), sent.substr(sent.rfind('/')));
    EXPECT_EQ(r[0]["ipp"]["operation"], r[1]["ipp"]["operation"]);
  }
}

namespace {
// How many lines are highlighted.
int highlighted(PrinterManager *pm)
{
  // selected() is compared with 0 so that each highlighted line adds exactly 1, whatever non-zero
  // value it returns.
  int n = 0;
  for (int i = 1; i <= pm->infoList->size(); i++)
    n += pm->infoList->selected(i) != 0;
  return n;
}
}  // namespace

TEST_F(Actions, HighlightedLinesAlwaysHaveTheirActions)
{
  // After each step the list either highlights the current line with its
  // actions active, or highlights nothing with the actions inactive.
  const struct {
    const char *name;
    // The steps run in turn on the same window, so each must end on the printers list, where the
    // next row selects LaserJet again. Staying on that list keeps the highlight; going to another
    // list and back drops it.
    std::function<void()> step;
    int kept;   // the highlight stays (1) or goes (0)
  } rows[] = {
    {"stop", [this] { startStop(0, {"Paper", -1, -1, OK}); }, 1},
    {"start", [this] { startStop(1, {nullptr, -1, -1, OK}); }, 1},
    {"reload", [this] { pm->reload(); settle(pm); }, 1},
    {"back", [this] {
       pm->jobs();
       settle(pm);
       pm->back();
       settle(pm);
     }, 0},
    // The known server is the one shown: its printers again.
    {"known server", [this] {
       pm->locationMenu->value(0);
       pm->locationMenu->do_callback();
       settle(pm);
     }, 1},
    {"classes and back", [this] {
       pm->classes();
       settle(pm);
       pm->back();
       settle(pm);
     }, 0},
  };
  open();
  pm->load_history();
  // FLTK counts the terminating entry in the size of a menu, so one known server gives 2.
  ASSERT_GE(pm->locationMenu->size(), 2) << "the server answered, so it is known";
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    select({"LaserJet"});
    pm->infoListCB();
    ASSERT_TRUE(PrinterManager::stopItem->active());
    row.step();
    int lines = highlighted(pm);
    EXPECT_EQ(row.kept, lines);
    // These items are static members of PrinterManager, so they can be checked without going
    // through pm.
    for (Fl_Menu_Item *item : {PrinterManager::modifyItem, PrinterManager::deleteItem,
                               PrinterManager::startItem, PrinterManager::stopItem,
                               PrinterManager::defaultItem, PrinterManager::optionsItem})
      EXPECT_EQ(lines > 0, item->active() != 0) << item->label();
    if (row.kept) {
      // The highlight has to stay on the same printer, not merely on the same row number.
      EXPECT_STREQ("LaserJet", pm->line(pm->infoList->value())->name);
    }
  }
}

TEST_F(Actions, ReturnInTheRealDeleteQuestionKeepsThePrinter)
{
  open();
  select({"Photo"});
  guiSetBoxHook(nullptr, nullptr);   // the real box, answered with Return
  std::string question;
  // Queued before delete_dests() is called, which waits inside the question until it is answered.
  later(0.3, [&question] {
    Fl_Window *form = fl_message_icon()->window();
    // The form has other children, and its icon is a box as well. The question is recognised by
    // the name of the printer in its label.
    for (int i = 0; i < form->children(); i++)
      if (Fl_Box *b = dynamic_cast<Fl_Box *>(form->child(i)))
        if (b->label() && strstr(b->label(), "Photo"))
          question = b->label();
    // Imitates a press of Return by setting the fields FLTK reads for the current event and
    // handing the form a shortcut event, so the button that answers to Return is the one pressed.
    Fl::e_keysym = FL_Enter;
    Fl::e_text = (char *)"\r";
    Fl::e_length = 1;
    Fl::handle(FL_SHORTCUT, form);
    // A way out if Return has no effect: the form is hidden after two seconds with a failure
    // noted, otherwise the test would hang in the question.
    later(2.0, [form] {
      if (form->shown()) {
        ADD_FAILURE() << "Return did not answer the question";
        form->hide();
      }
    });
  });
  pm->delete_dests();
  settle(pm);
  EXPECT_EQ("Delete the printer \"Photo\"?", question);
  // Return picks No, so a hasty key press cannot delete the printer.
  EXPECT_EQ(0u, fresh().size()) << "nothing deleted";
  EXPECT_FALSE(stateOf(server, "Photo").is_null());
}

// The mark shows the destination the user's jobs go to: the one the
// environment or the option files name (the user's file before the
// system's, an instance meaning its destination), else the server's own
// default, which is asked for only then.
TEST_F(Actions, TheDefaultMarkShowsWhereTheUsersJobsGo)
{
  // Beyond the order of the sources, the rows show that "colorjet" matches ColorJet in spite of
  // its case, and that a name matching no printer (Nowhere) leaves the list unmarked without
  // falling back to the server's default.
  const struct {
    const char *lpdest, *user_file, *system_file;
    const char *marked;
    bool asks_server;
  } rows[] = {
    {nullptr, nullptr, nullptr, "LaserJet", true},
    {nullptr, "Default ColorJet\n", nullptr, "ColorJet", false},
    {nullptr, nullptr, "Dest Draft copies=2\nDefault Photo/draft\n", "Photo", false},
    {nullptr, "Default colorjet\n", "Default Photo\n", "ColorJet", false},
    {"Plotter", "Default ColorJet\n", nullptr, "Plotter", false},
    {"Nowhere", nullptr, nullptr, "", false},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(std::string(r.lpdest ? r.lpdest : "-") + " " + (r.user_file ? r.user_file : "-") + " " +
                 (r.system_file ? r.system_file : "-"));
    // Both files are removed first, so a row with a null entry really runs without that file and
    // not with the one of the row before.
    unlink(home.file(".lpoptions").c_str());
    unlink(systemFile().c_str());
    if (r.user_file)
      writeFile(home.file(".lpoptions"), r.user_file);
    if (r.system_file)
      writeFile(systemFile(), r.system_file);
    ScopedEnv env("LPDEST", r.lpdest);
    delete pm;
    server.clearLog();
    // Built by hand because open() empties the log after the first poll, and the check for
    // VORN-Get-Default needs the requests of that poll. Files and environment have to be in place
    // before this line.
    pm = new PrinterManager((base + "/printers/").c_str());
    settle(pm);
    std::string marked;
    for (int i = 1; i <= pm->infoList->size(); i++)
      if (pm->line(i)->is_default) {
        // A second marked line would otherwise just overwrite the first in marked and go
        // unnoticed.
        EXPECT_TRUE(marked.empty()) << "two marks: " << marked << " " << pm->line(i)->name;
        marked = pm->line(i)->name;
        EXPECT_NE(std::string::npos, std::string(pm->infoList->text(i)).find("(default printer)"));
      }
    EXPECT_EQ(r.marked, marked);
    EXPECT_EQ(r.asks_server, !server.ippRequests("VORN-Get-Default").empty());
  }
  unlink(home.file(".lpoptions").c_str());
  unlink(systemFile().c_str());

  // The server's default is asked for once per server, not at every poll;
  // a Reload asks again and finds it changed.
  delete pm;
  pm = new PrinterManager((base + "/printers/").c_str());
  settle(pm);
  pm->classes();
  settle(pm);
  pm->printers();
  settle(pm);
  // The log has not been cleared since the last row of the table, so this count relies on that row
  // asking the server for nothing. A row with asks_server true at the end would make it 2.
  EXPECT_EQ(1u, server.ippRequests("VORN-Get-Default").size());
  ASSERT_EQ(true, server.control(json::parse(R"({"set": {"default": "Remote"}})"))["ok"]);
  server.clearLog();
  pm->reload();
  settle(pm);
  // The listing comes first and the default after it, and nothing else is asked.
  EXPECT_EQ((std::vector<std::string>{"VORN-Get-Printers", "VORN-Get-Default"}), operations(fresh()));
  for (int i = 1; i <= pm->infoList->size(); i++)
    EXPECT_EQ(!strcmp(pm->line(i)->name, "Remote"), pm->line(i)->is_default != 0) << pm->line(i)->name;
}

// Set As Default moves the mark at once, without a poll, and the mark stays
// there through the next ones.
TEST_F(Actions, SetAsDefaultMovesTheMarkAtOnce)
{
  open();
  select({"Photo"});
  const gui_listing_t *listing = pm->infoList->listing();
  // Captures listing by reference, so it follows when the pointer is set again below. Names are
  // joined without a gap: two marks would give "LaserJetPhoto" and fail the comparison.
  auto marked = [&] {
    std::string names;
    for (const gui_line_t &l : listing->lines)
      if (l.is_default)
        names += l.name;
    return names;
  };
  ASSERT_EQ("LaserJet", marked()) << "the server's default first";
  pm->set_default();
  EXPECT_EQ("Photo", marked());
  // A poll would put another listing in place, so an unchanged pointer shows that the mark was
  // moved within the existing lines.
  EXPECT_EQ(listing, pm->infoList->listing()) << "the same lines: no poll came between";
  for (const json &r : fresh())
    EXPECT_NE("/printers/", r["path"]) << "the list was not polled";
  // The visible text is checked apart from the is_default flag, as one could change without the
  // other.
  int line = 0;
  for (int i = 1; i <= pm->infoList->size(); i++)
    if (!strcmp(pm->line(i)->name, "Photo"))
      line = i;
  EXPECT_NE(std::string::npos, std::string(pm->infoList->text(line)).find("(default printer)"));
  pm->reload();
  settle(pm);
  // Fetched again, since the reload replaces the listing and the old pointer must not be used any
  // more.
  listing = pm->infoList->listing();
  EXPECT_EQ("Photo", marked());
  // fresh() emptied the log before the reload, so this speaks for the reload alone.
  EXPECT_TRUE(server.ippRequests("VORN-Get-Default").empty()) << "the option file names the default now";
}
