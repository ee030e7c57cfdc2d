// Logging in as another user: the offer of a refusal of the user, the
// login dialog, the action sent again once as that user, and the Action
// menu's login, against the reference server's users, operators and
// protected paths; a second server shows that nothing of a login reaches
// another server.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <deque>
#include <memory>

#include <FL/Fl_Input.H>
#include <FL/Fl_Window.H>

#include "PrinterManager.h"
#include "gui-password.h"
#include "guitest.h"
#include "testenv.h"

using nlohmann::json;

namespace {

// How a showing of the password dialog is answered.
struct Login {
  std::string user, password;
  bool cancel = false;
};

// What one showing of the password dialog looked like.
struct Shown {
  std::string title, prompt, proposed;
  bool modal = false;
  int centre_x = 0, centre_y = 0;   // of the dialog, on the screen
};

// Answers the password dialog from the event loop whenever it shows:
// with the queued logins, then Cancel.  Records what it saw.
class DialogAnswerer {
 public:
  DialogAnswerer() { Fl::add_timeout(STEP, check, this); }
  ~DialogAnswerer() { Fl::remove_timeout(check, this); }
  std::deque<Login> logins;
  std::vector<Shown> shown;

 private:
  static constexpr double STEP = 0.05;
  static void check(void *data)
  {
    DialogAnswerer *d = (DialogAnswerer *)data;
    Fl_Window *w = guiPasswordWindow();
    if (w && w->shown()) {
      Shown s;
      s.title = w->label() ? w->label() : "";
      s.prompt = guiPasswordPrompt();
      s.proposed = guiPasswordUsername()->value();
      s.modal = w->modal();
      s.centre_x = w->x() + w->w() / 2;
      s.centre_y = w->y() + w->h() / 2;
      d->shown.push_back(s);
      Login l = d->logins.empty() ? Login{"", "", true} : d->logins.front();
      if (!d->logins.empty())
        d->logins.pop_front();
      if (l.cancel) {
        w->do_callback();  // its close box acts as Cancel
      } else {
        guiPasswordUsername()->value(l.user.c_str());
        guiPasswordPassword()->value(l.password.c_str());
        guiPasswordPassword()->do_callback();  // Enter in the password field
      }
    }
    Fl::repeat_timeout(STEP, check, data);
  }
};

// "auth_user http_status" of each logged request to path ("-" for no
// user), in order; a request refused for its login has no IPP body logged.
std::vector<std::string> exchanges(const RefServer &server, const std::string &path)
{
  std::vector<std::string> all;
  for (const json &r : server.requests())
    if (r["path"] == path)
      all.push_back((r["auth_user"].is_null() ? "-" : r["auth_user"].get<std::string>()) + " " +
                    std::to_string(r["http_status"].get<int>()));
  return all;
}

// The requesting-user-name of a logged request, with its group, or "".
std::string requestingUser(const json &request)
{
  const json *a = findLoggedAttr(request, "requesting-user-name");
  if (!a || (*a)["group"] != "operation" || (*a)["tag"] != "name")
    return "";
  return (*a)["values"][0];
}

// One printer of the server's state, or null json.
json printerState(const RefServer &server, const std::string &name)
{
  json state = server.state();
  for (const json &p : state["printers"])
    if (p["name"] == name)
      return p;
  return json();
}

const char STOP_REFUSED[] =
    "refusal: Unable to start/stop destination - client-error-forbidden\n\n"
    "You are not allowed to change the printer \"LaserJet\".";

class LoginAs : public ::testing::Test {
 protected:
  void SetUp() override
  {
    REQUIRE_DISPLAY();
    vornResetSettings();
    vornClearCredentials();
    // An ordinary user: no operator of the scenario.
    vornSetUser("joe");
    ASSERT_TRUE(server.start("auth"));
    base = "ipp://127.0.0.1:" + std::to_string(server.port());
  }
  void TearDown() override
  {
    delete pm;
    while (guiFindPassword("127.0.0.1", "VORN"))
      guiClearPassword("127.0.0.1", "VORN");
    vornClearCredentials();
    vornResetSettings();
  }
  // The main window on the printers of the server, shown, its first poll
  // done, LaserJet selected; the log and the boxes empty.
  void open()
  {
    pm = new PrinterManager((base + "/printers/").c_str());
    pm->show();
    settle(pm);
    for (int i = 1; i <= pm->infoList->size(); i++)
      if (!strcmp(pm->line(i)->name, "LaserJet"))
        pm->infoList->select(i);
    server.clearLog();
    boxes.clear();
  }
  // Stop the selected printer, answering the Start/Stop dialog with OK.
  void stop()
  {
    later(0.2, [this] {
      if (pm->destDialog->shown())
        pm->destOK->do_callback();
    });
    pm->start_stop_dests(0);
    settle(pm);
  }
  // The dialog showed centred over the main window, modal to it.
  void expectOverTheWindow(const Shown &s)
  {
    EXPECT_TRUE(s.modal) << "modal to the window that asked";
    EXPECT_NEAR(pm->window->x() + pm->window->w() / 2, s.centre_x, 1) << "over the window";
    EXPECT_NEAR(pm->window->y() + pm->window->h() / 2, s.centre_y, 1) << "over the window";
  }

  TestHome home;
  BoxRecorder boxes;
  RefServer server;
  std::string base;
  PrinterManager *pm = nullptr;
};

}  // namespace

// bob may log in but not administer: the stop is refused (403), the
// refusal offers the login, the operator's login makes the stop go again
// once, as the operator, and it is done.
TEST_F(LoginAs, ARefusedStopGoesAgainOnceAsTheOperator)
{
  open();
  DialogAnswerer dialogs;
  dialogs.logins = {{"bob", "builder"}, {"admin", "secret"}};
  boxes.answers = {1};
  stop();

  EXPECT_EQ((std::vector<std::string>{STOP_REFUSED, "message: Destination LaserJet has been stopped."}),
            shown(boxes));
  ASSERT_EQ(2u, dialogs.shown.size());
  EXPECT_EQ("Password Required", dialogs.shown[0].title) << "the server's challenge";
  EXPECT_EQ("joe", dialogs.shown[0].proposed);
  EXPECT_EQ("Log In", dialogs.shown[1].title) << "the offer's login";
  EXPECT_EQ("Log in to 127.0.0.1:" + std::to_string(server.port()) + " as another user:",
            dialogs.shown[1].prompt);
  EXPECT_EQ("", dialogs.shown[1].proposed);
  expectOverTheWindow(dialogs.shown[1]);

  EXPECT_EQ((std::vector<std::string>{"- 401", "bob 403", "- 401", "admin 200"}),
            exchanges(server, "/admin/"))
      << "the stop once as bob, once again as the operator";
  std::vector<json> sent = server.ippRequests("VORN-Add-Printer");
  // The server reads no body of a request it refuses at the HTTP level.
  ASSERT_EQ(1u, sent.size()) << "the stop's body read once, as the operator's";
  EXPECT_EQ("Basic admin", sent.back()["headers"]["authorization"]);
  EXPECT_EQ("admin", requestingUser(sent.back())) << "the repeat names the user it goes as";
  EXPECT_EQ(5, printerState(server, "LaserJet")["state"]);
  for (const json &r : server.ippRequests())
    EXPECT_EQ(std::string::npos, r.dump().find("secret")) << "no password in any request";

  // Later requests to this server go as the operator, without a question.
  EXPECT_STREQ("admin", guiUserFor("127.0.0.1", server.port()));
  EXPECT_STREQ("joe", vornUser()) << "no other server's user";
  server.clearLog();
  boxes.clear();
  later(0.2, [this] {
    if (pm->destDialog->shown())
      pm->destOK->do_callback();
  });
  pm->start_stop_dests(1);
  settle(pm);
  EXPECT_EQ((std::vector<std::string>{"admin 200"}), exchanges(server, "/admin/"));
  EXPECT_EQ(2u, dialogs.shown.size()) << "no question";
}

// A refusal of the repeat is told again with the offer; closing the box
// or cancelling the login gives up: nothing more goes to the server.
TEST_F(LoginAs, AWrongPasswordOrCancelGivesUp)
{
  const struct {
    const char *name;
    std::deque<int> offers;          // the answers of the refusal boxes
    std::deque<Login> logins;        // of the dialogs after bob's
    std::vector<std::string> boxes;
    std::vector<std::string> sent;   // the stops the server got
  } rows[] = {
    {"wrong password", {1, 0}, {{"admin", "wrong"}},
     {STOP_REFUSED,
      "refusal: Unable to start/stop destination - client-error-not-authenticated\n\n"
      "The server did not accept the password of admin."},
     {"- 401", "bob 403", "- 401", "- 401"}},
    {"wrong, then right", {1, 1}, {{"admin", "wrong"}, {"admin", "secret"}},
     {STOP_REFUSED,
      "refusal: Unable to start/stop destination - client-error-not-authenticated\n\n"
      "The server did not accept the password of admin.",
      "message: Destination LaserJet has been stopped."},
     {"- 401", "bob 403", "- 401", "- 401", "- 401", "admin 200"}},
    {"login cancelled", {1}, {{"", "", true}}, {STOP_REFUSED}, {"- 401", "bob 403"}},
    {"box closed", {0}, {}, {STOP_REFUSED}, {"- 401", "bob 403"}},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    delete pm;
    pm = nullptr;
    vornClearCredentials();
    vornResetSettings();
    vornSetUser("joe");
    open();
    DialogAnswerer dialogs;
    dialogs.logins = {{"bob", "builder"}};
    for (const Login &l : row.logins)
      dialogs.logins.push_back(l);
    boxes.answers = row.offers;
    stop();
    runFor(0.3);
    EXPECT_EQ(row.boxes, shown(boxes));
    EXPECT_EQ(row.sent, exchanges(server, "/admin/"));
    EXPECT_EQ(1 + row.logins.size(), dialogs.shown.size()) << "the wrong password is not asked for again";
    EXPECT_TRUE(boxes.answers.empty());
  }
}

// A refusal in IPP (client-error-not-authorized: joe may not cancel bob's
// job) goes through guiSend: the repeat names the operator as its
// requesting-user-name and the job is cancelled.
TEST_F(LoginAs, ACancelRefusedToTheUserGoesAgainAsTheOperator)
{
  pm = new PrinterManager((base + "/jobs/").c_str());
  pm->show();
  settle(pm);
  ASSERT_GE(pm->infoList->size(), 1);
  pm->infoList->select(1);
  server.clearLog();
  boxes.clear();
  DialogAnswerer dialogs;
  dialogs.logins = {{"admin", "secret"}};
  boxes.answers = {1, 1};   // the delete question, then the offer
  pm->delete_dests();
  settle(pm);
  EXPECT_EQ((std::vector<std::string>{"ask no: Cancel the job 1 \"memo.txt\"?",
                                      "refusal: Unable to cancel the job.\n\n"
                                      "You are not allowed to cancel this job."}),
            shown(boxes));
  std::vector<json> sent = server.ippRequests("Cancel-Job");
  ASSERT_EQ(2u, sent.size());
  EXPECT_EQ("joe", requestingUser(sent[0]));
  EXPECT_EQ("client-error-not-authorized", sent[0]["ipp"]["status"]);
  EXPECT_EQ("admin", requestingUser(sent[1])) << "replaced in its place";
  EXPECT_EQ("successful-ok", sent[1]["ipp"]["status"]);
  EXPECT_EQ(findLoggedAttr(sent[0], "job-uri")->dump(), findLoggedAttr(sent[1], "job-uri")->dump());
  json state = server.state();
  ASSERT_FALSE(state["jobs"].empty());
  EXPECT_EQ(7, state["jobs"][0]["state"]) << "cancelled";
  ASSERT_EQ(1u, dialogs.shown.size());
  expectOverTheWindow(dialogs.shown[0]);
}

// Printing on a printer that lets only alice print: the refusal offers
// the login and the job goes again as alice.  A download the user may not
// make (alice on the configuration) offers it too, and goes again as the
// operator.
TEST_F(LoginAs, PrintingAndTransfersOfferTheLoginToo)
{
  server.control({{"set", {{"printers", {{{"name", "LaserJet"}, {"users_allowed", {"alice"}}}}}}}});
  std::string page = std::string(guiDataDir()) + "/data/testprint.ps";
  DialogAnswerer dialogs;
  dialogs.logins = {{"alice", "wonderland"}};
  boxes.answers = {1};
  int id = guiPrintFile("127.0.0.1", server.port(), "LaserJet", page.c_str(), "Memo", 0, nullptr);
  EXPECT_GT(id, 0);
  EXPECT_EQ((std::vector<std::string>{"refusal: Unable to send print file - client-error-forbidden!\n\n"
                                      "You are not allowed to use the printer \"LaserJet\"."}),
            shown(boxes));
  std::vector<json> printed = server.ippRequests("Print-Job");
  ASSERT_EQ(2u, printed.size());
  EXPECT_EQ("joe", requestingUser(printed[0]));
  EXPECT_EQ("alice", requestingUser(printed[1]));

  // The configuration: alice may administer, but not its file (403).
  boxes.clear();
  dialogs.logins = {{"admin", "secret"}};
  const char *refused = "Unable to get config file from %s: %s!";
  std::string file = home.file("conf");
  const char *resource = "/admin/conf/vornd.conf";
  boxes.answers = {0};
  EXPECT_EQ(GUI_HTTP_TOLD, guiGetFile("127.0.0.1", server.port(), resource, file.c_str(), 0, refused));
  EXPECT_EQ((std::vector<std::string>{"refusal: Unable to get config file from 127.0.0.1: Forbidden!\n\n"
                                      "You are not allowed to do this on this server."}),
            shown(boxes));
  boxes.clear();
  boxes.answers = {1};
  server.clearLog();
  EXPECT_EQ(200, guiGetFile("127.0.0.1", server.port(), resource, file.c_str(), 0, refused));
  EXPECT_EQ(1u, boxes.boxes.size()) << boxes.texts();
  EXPECT_EQ(server.state()["config"].get<std::string>(), readFile(file));
  std::vector<std::string> users;
  for (const json &r : server.requests())
    users.push_back((r["auth_user"].is_null() ? "-" : r["auth_user"].get<std::string>()) + " " +
                    std::to_string(r["http_status"].get<int>()));
  EXPECT_EQ((std::vector<std::string>{"alice 403", "- 401", "admin 200"}), users)
      << "what alice's login got before goes at once; the operator's after the challenge";
}

// Action > Log in as another user... sets the login of the current server
// alone: the next action there goes as that user without a question, and
// a second server neither gets the login nor sees the user's name.
TEST_F(LoginAs, TheMenuLoginIsTheCurrentServersAlone)
{
  RefServer other;
  ASSERT_TRUE(other.start("auth"));
  open();
  DialogAnswerer dialogs;
  dialogs.logins = {{"admin", "secret"}};
  Fl_Menu_Item *item = nullptr;
  for (Fl_Menu_Item *m = PrinterManager::menu_menuBar; m->text || m[1].text; m++)
    if (m->text && !strcmp(m->text, "&Log in as another user..."))
      item = m;
  ASSERT_NE(nullptr, item);
  EXPECT_TRUE(item->active());
  item->do_callback(pm->menuBar);
  ASSERT_EQ(1u, dialogs.shown.size());
  EXPECT_EQ("Log In", dialogs.shown[0].title);
  expectOverTheWindow(dialogs.shown[0]);
  EXPECT_STREQ(("Requests to 127.0.0.1:" + std::to_string(server.port()) + " now go as admin.").c_str(),
               pm->statusBar->label());
  EXPECT_TRUE(server.requests().empty()) << "the login alone sends nothing";

  std::string page = std::string(guiDataDir()) + "/data/testprint.ps";
  ASSERT_GT(guiPrintFile("127.0.0.1", server.port(), "LaserJet", page.c_str(), "t", 0, nullptr), 0)
      << boxes.texts();
  EXPECT_EQ("admin", requestingUser(server.ippRequests("Print-Job").back()));
  stop();
  EXPECT_EQ((std::vector<std::string>{"message: Destination LaserJet has been stopped."}), shown(boxes));
  EXPECT_EQ((std::vector<std::string>{"- 401", "admin 200"}), exchanges(server, "/admin/"));
  EXPECT_EQ(1u, dialogs.shown.size()) << "the login answered the challenge";

  // The other server: its own user, a question of its own, no login sent.
  boxes.clear();
  ASSERT_GT(guiPrintFile("127.0.0.1", other.port(), "LaserJet", page.c_str(), "t", 0, nullptr), 0)
      << boxes.texts();
  EXPECT_EQ("joe", requestingUser(other.ippRequests("Print-Job").back()));
  ipp_str *request = guiNewRequest(VORN_ADD_PRINTER);
  std::string uri = "ipp://127.0.0.1/printers/LaserJet";
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
  ippAddInteger(request, IPP_TAG_PRINTER, IPP_TAG_ENUM, "printer-state", 5);
  EXPECT_EQ(nullptr, guiRequest("127.0.0.1", other.port(), request, "/admin/", nullptr, "unsent", "refused %s"));
  ASSERT_EQ(2u, dialogs.shown.size()) << "the other server asks (and is cancelled)";
  EXPECT_EQ("Password Required", dialogs.shown[1].title);
  EXPECT_EQ("joe", dialogs.shown[1].proposed) << "the other server's own user";
  EXPECT_EQ((std::vector<std::string>{"message: The request was cancelled."}), shown(boxes));
  for (const json &r : other.requests()) {
    EXPECT_TRUE(r["auth_user"].is_null()) << r.dump();
    EXPECT_EQ(r["headers"].find("authorization"), r["headers"].end()) << r.dump();
  }
  EXPECT_EQ(3, printerState(other, "LaserJet")["state"]);
}
