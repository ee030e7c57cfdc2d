// The password dialog answered through its nested loop, against the
// reference server's Basic and Digest challenges, and the login list.
#include <gtest/gtest.h>

#include <FL/Fl_Input.H>
#include <FL/Fl_Window.H>

#include "gui-password.h"
#include "guitest.h"
#include "testenv.h"

using nlohmann::json;

namespace {

// What the dialog saw and how to answer it.
struct Answer {
  std::string username, password;
  // Defaults to false, so a pair such as {"admin", "secret"} is a login and {"", "", true} is a
  // press of Cancel.
  bool cancel = false;
};

// Declared ahead because the poll functions take a Prompts pointer, while the destructor of
// Prompts names the poll.
struct Prompts;
void answerWhenShown(Prompts *p);

// The pending timer holds this object's address, so it must stay where it is while a poll is
// armed. The vectors keep growing over several requests, so counts checked later include the
// earlier prompts.
struct Prompts {
  std::vector<std::string> proposed;  // user names the dialog proposed
  std::vector<std::string> prompts;   // the prompt texts it showed
  std::vector<Answer> answers;        // one per expected prompt
  ~Prompts();
};

// Poll for the dialog from the event loop and answer it.
void answerTimeout(void *data)
{
  Prompts *p = (Prompts *)data;
  Fl_Window *w = guiPasswordWindow();
  // The poll is armed before the request that opens the dialog, so finding no window, or a hidden
  // one, is normal at first. It then tries again every 0.05 seconds, with no limit of its own.
  if (!w || !w->shown()) {
    Fl::repeat_timeout(0.05, answerTimeout, p);
    return;
  }
  // Read before the fields are overwritten below, otherwise this would record the answer instead
  // of the proposed name.
  p->proposed.push_back(guiPasswordUsername()->value());
  p->prompts.push_back(guiPasswordPrompt());
  // With no answers listed the prompt is cancelled, which ends the dialog's nested loop instead of
  // leaving the test stuck in it. The prompt has been recorded by then, so the test can still see
  // that it came.
  Answer a = p->answers.empty() ? Answer{"", "", true} : p->answers.front();
  if (!p->answers.empty())
    p->answers.erase(p->answers.begin());
  if (a.cancel) {
    w->do_callback();  // closing the window acts as Cancel
    return;
  }
  guiPasswordUsername()->value(a.username.c_str());
  guiPasswordPassword()->value(a.password.c_str());
  // Armed again just while answers remain: with two answers, the first prompt arms the poll for
  // the second, and the second leaves no timer behind.
  if (!p->answers.empty())
    answerWhenShown(p);  // the server will ask again
  guiPasswordPassword()->do_callback();  // Enter in the password field
}

// Answer the next prompt once the dialog is up, from inside its loop.
void answerWhenShown(Prompts *p)
{
  Fl::add_timeout(0.05, answerTimeout, p);
}

// A poll still waiting for a prompt that never came must not outlive the
// answers it would use.
Prompts::~Prompts()
{
  // Matches on both the function and this object, so a poll armed for another Prompts is left
  // alone.
  Fl::remove_timeout(answerTimeout, this);
}

// A start request posted to /admin/ of the server.
ipp_str *adminRequest(int port)
{
  ipp_str *r = ippNewRequest(VORN_ADD_PRINTER);
  // IPP requires the charset and then the natural language as the first two operation attributes,
  // so the order of these calls matters.
  ippAddString(r, IPP_TAG_OPERATION, IPP_TAG_CHARSET, "attributes-charset", nullptr, "utf-8");
  ippAddString(r, IPP_TAG_OPERATION, IPP_TAG_LANGUAGE, "attributes-natural-language", nullptr, "en");
  std::string uri = "ipp://127.0.0.1:" + std::to_string(port) + "/printers/LaserJet";
  ippAddString(r, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
  ippAddInteger(r, IPP_TAG_PRINTER, IPP_TAG_ENUM, "printer-state", 3);
  return r;
}

class Password : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_DISPLAY();
    vornClearCredentials();
    vornResetSettings();
  }
  void TearDown() override {
    // Repeats until the lookup finds nothing, so duplicate records for the server would go too and
    // not answer the next test's prompt.
    while (guiFindPassword("127.0.0.1", "VORN"))
      guiClearPassword("127.0.0.1", "VORN");
    vornClearCredentials();
    vornResetSettings();
  }
  // Post the admin request through guiDoFileRequest; the response's status
  // or -1 for none.
  int post() {
    http_t *http = httpConnect("127.0.0.1", server.port());
    // An ASSERT here would not compile, because it returns without a value and this method returns
    // int.
    EXPECT_NE(nullptr, http);
    ipp_str *response = guiDoFileRequest(http, adminRequest(server.port()), "/admin/", nullptr);
    // The status is copied out before the response is freed.
    int status = response ? response->status_code : -1;
    ippDelete(response);
    httpClose(http);
    return status;
  }
  // Declared before the server, so it is set up first and removed last.
  TestHome home;
  RefServer server;
};

}  // namespace

TEST_F(Password, BasicAndDigestPromptsAreAnswered)
{
  for (const char *scheme : {"basic", "digest"}) {
    SCOPED_TRACE(scheme);
    server.stop();
    ASSERT_TRUE(server.start("auth", {"--auth", std::string("/admin=") + scheme}));
    Prompts p;
    p.answers = {{"admin", "secret"}};
    // Must come before post(), which does not return until the dialog has been answered.
    answerWhenShown(&p);
    EXPECT_EQ(IPP_OK, post());
    ASSERT_EQ(1u, p.proposed.size());
    EXPECT_STREQ("admin", vornUserFor("127.0.0.1", server.port())) << "the typed name becomes the server's user";
    EXPECT_STRNE("admin", vornUser()) << "and no other server's";
    password_t *pw = guiFindPassword("127.0.0.1", "VORN");
    ASSERT_NE(nullptr, pw);
    EXPECT_STREQ("admin", pw->username);
    EXPECT_STREQ("secret", pw->password);
    // The log also holds the attempt refused before the login, so the last entry is the one to
    // check.
    std::vector<json> r = server.ippRequests("VORN-Add-Printer");
    ASSERT_FALSE(r.empty());
    EXPECT_EQ("admin", r.back()["auth_user"]);
    std::string authorization = r.back()["headers"]["authorization"];
    EXPECT_EQ(0u, authorization.find(std::string(scheme) == "basic" ? "Basic" : "Digest"));
    EXPECT_EQ(std::string::npos, authorization.find("secret")) << "the log never holds a password";
    // Without this the digest pass would find the login of the basic pass, and the check for
    // exactly one prompt could fail.
    guiClearPassword("127.0.0.1", "VORN");
    vornClearCredentials();
    vornResetSettings();
  }
}

// The main window's poll runs in the background: a login it asks for is
// filed under the server it talks to, not under the default server.
TEST_F(Password, ABackgroundRequestFilesItsLoginUnderItsServer)
{
  ASSERT_TRUE(server.start("auth"));
  // The .invalid domain is reserved and never resolves, so this default cannot be mistaken for the
  // server in use.
  vornSetServer("default.invalid");
  Prompts p;
  p.answers = {{"admin", "secret"}};
  answerWhenShown(&p);
  struct End {
    bool done = false;
    int status = -1;
  } end;
  // Returns a key at once, with 0 meaning that nothing was started. The lambda captures nothing so
  // that it can serve as a plain function pointer; its results travel through the data pointer to
  // end.
  gui_key_t key = guiStartRequest(
      "127.0.0.1", server.port(), adminRequest(server.port()), "/admin/",
      [](gui_result_t *result, void *data) {
        End *e = (End *)data;
        e->done = true;
        e->status = result->response ? result->response->status_code : -1;
        // The callback frees the response, so the status has to be taken first.
        ippDelete(result->response);
      },
      &end);
  ASSERT_NE(0u, key);
  // This loop drives both the request and the timer that answers its prompt.
  ASSERT_TRUE(runUntil([&] { return end.done; }, 20));
  EXPECT_EQ(IPP_OK, end.status);
  ASSERT_EQ(1u, p.prompts.size());
  EXPECT_EQ("Password for root on 127.0.0.1? ", p.prompts[0]);
  EXPECT_NE(nullptr, guiFindPassword("127.0.0.1", "VORN"));
  EXPECT_EQ(nullptr, guiFindPassword("default.invalid", "VORN"));
  EXPECT_STREQ("default.invalid", vornServer()) << "the request changed the default server";
  guiClearPassword("default.invalid", "VORN");
  vornSetServer(nullptr);
}

TEST_F(Password, CancelGivesNoResponseAndNoRecord)
{
  ASSERT_TRUE(server.start("auth"));
  Prompts p;
  p.answers = {{"", "", true}};
  answerWhenShown(&p);
  EXPECT_EQ(-1, post());
  EXPECT_EQ(IPP_NOT_AUTHENTICATED, vornLastError());
  EXPECT_EQ(nullptr, guiFindPassword("127.0.0.1", "VORN"));
  EXPECT_EQ(1u, p.proposed.size());
}

TEST_F(Password, SecondPromptReplacesTheFirstRecord)
{
  ASSERT_TRUE(server.start("auth"));
  Prompts p;
  p.answers = {{"alice", "wrong"}, {"alice", "wonderland"}};
  answerWhenShown(&p);
  EXPECT_EQ(IPP_OK, post());
  EXPECT_EQ(2u, p.proposed.size());
  EXPECT_EQ("alice", p.proposed[1]) << "the second prompt proposes the name typed first";
  password_t *pw = guiFindPassword("127.0.0.1", "VORN");
  ASSERT_NE(nullptr, pw);
  EXPECT_STREQ("wonderland", pw->password);
  guiClearPassword("127.0.0.1", "VORN");
  // A single clear must be enough; a leftover record would mean the second login was added beside
  // the first.
  EXPECT_EQ(nullptr, guiFindPassword("127.0.0.1", "VORN")) << "one record, not two";
}

TEST_F(Password, ARefusedLoginIsDroppedAndAskedForAgainWithTheReason)
{
  // bob is a user the server knows but does not let administer (403).
  ASSERT_TRUE(server.start("auth"));
  Prompts p;
  p.answers = {{"bob", "builder"}, {"admin", "secret"}};
  answerWhenShown(&p);
  EXPECT_EQ(IPP_OK, post());
  ASSERT_EQ(2u, p.prompts.size());
  EXPECT_EQ("Password for root on 127.0.0.1? ", p.prompts[0]);
  EXPECT_EQ("bob is not allowed to do this. Password for bob on 127.0.0.1? ", p.prompts[1]);
  password_t *pw = guiFindPassword("127.0.0.1", "VORN");
  ASSERT_NE(nullptr, pw);
  EXPECT_STREQ("admin", pw->username);
  std::vector<std::string> users;
  // Turns each logged request into "user status", with "-" where no login was sent, so the whole
  // exchange compares as one list.
  for (const json &r : server.requests())
    users.push_back((r["auth_user"].is_null() ? "-" : r["auth_user"].get<std::string>()) + " " +
                    std::to_string(r["http_status"].get<int>()));
  EXPECT_EQ((std::vector<std::string>{"- 401", "bob 403", "- 401", "admin 200"}), users)
      << "sent again without bob's login, then with the new one";

  // The login that worked is used without asking.
  server.clearLog();
  // No poll is armed now, so this depends on the stored admin login; the prompt count stays at 2.
  EXPECT_EQ(IPP_OK, post());
  EXPECT_EQ(2u, p.prompts.size());
}

TEST_F(Password, ARefusedLoginIsNotSentAgainAfterACancel)
{
  ASSERT_TRUE(server.start("auth"));
  Prompts p;
  p.answers = {{"bob", "builder"}, {"", "", true}};
  answerWhenShown(&p);
  EXPECT_EQ(-1, post());
  EXPECT_TRUE(guiRequestCancelled());
  EXPECT_EQ(2u, p.prompts.size());
  EXPECT_EQ(nullptr, guiFindPassword("127.0.0.1", "VORN"));

  // The next request asks again instead of failing with bob's login.
  server.clearLog();
  // The same Prompts is used again, so its count goes from 2 to 3 below.
  p.answers = {{"admin", "secret"}};
  answerWhenShown(&p);
  EXPECT_EQ(IPP_OK, post());
  EXPECT_FALSE(guiRequestCancelled());
  EXPECT_EQ(3u, p.prompts.size());
  std::vector<json> r = server.requests();
  ASSERT_FALSE(r.empty());
  EXPECT_TRUE(r[0]["auth_user"].is_null()) << "no login sent before the prompt";
  EXPECT_EQ(401, r[0]["http_status"]);
  // Requests without a login hold a null here, which also differs from "bob" and passes.
  for (const json &req : r)
    EXPECT_NE("bob", req["auth_user"]);
}

TEST_F(Password, AWrongPasswordIsToldWhenAskedAgain)
{
  ASSERT_TRUE(server.start("auth"));
  Prompts p;
  p.answers = {{"alice", "wrong"}, {"alice", "wonderland"}};
  answerWhenShown(&p);
  EXPECT_EQ(IPP_OK, post());
  ASSERT_EQ(2u, p.prompts.size());
  EXPECT_EQ("Wrong password for alice. Password for alice on 127.0.0.1? ", p.prompts[1]);
}

TEST_F(Password, NoPromptWhereNoneIsNeeded)
{
  ASSERT_TRUE(server.start("basic"));
  Prompts p;
  answerWhenShown(&p);  // would cancel if a prompt came
  EXPECT_EQ(IPP_OK, post());
  // Gives the poll about four more turns, so a dialog that came up late would still be recorded.
  runFor(0.2);
  EXPECT_TRUE(p.proposed.empty());
}

TEST_F(Password, LongNamesAreCutAndRecordsFoundWithoutCase)
{
  std::string longname(40, 'u');
  vornSetUser(longname.c_str());
  Prompts p;
  p.answers = {{longname, std::string(40, 'p')}};
  answerWhenShown(&p);
  // Called directly, with no server running. The text names "u" while the dialog proposes the full
  // 40 letters, which shows that the proposal comes from the user set above and not from the
  // prompt.
  const char *password = guiGetPassword("Password for u on Print.Example? ", "Print.Example", 631);
  ASSERT_NE(nullptr, password);
  EXPECT_EQ(longname, p.proposed[0]);
  password_t *pw = guiFindPassword("print.example", "vorn");
  ASSERT_NE(nullptr, pw);
  // Of the 40 characters typed, the record keeps 31.
  EXPECT_EQ(31u, strlen(pw->username));
  EXPECT_EQ(31u, strlen(pw->password));
  // Compares addresses, not text: the returned password is the record's own storage, so it must
  // not be used after the record is cleared below.
  EXPECT_EQ(pw->password, password);
  EXPECT_EQ(nullptr, guiFindPassword("print.example", "SAMBA"));
  guiClearPassword("PRINT.EXAMPLE", "VORN");
  EXPECT_EQ(nullptr, guiFindPassword("print.example", "VORN"));
}

TEST_F(Password, SambaLoginsAreFoundAgainUnderSamba)
{
  Prompts p;
  p.answers = {{"smbuser", "smbpass"}};
  answerWhenShown(&p);
  ASSERT_NE(nullptr, guiGetPasswordFor("winhost", "SAMBA", "Password required to access winhost via SAMBA."));
  password_t *pw = guiFindPassword("WINHOST", "SAMBA");
  ASSERT_NE(nullptr, pw);
  EXPECT_STREQ("smbuser", pw->username);
  // The second argument is part of the key, so a SAMBA login does not answer a VORN lookup for the
  // same host.
  EXPECT_EQ(nullptr, guiFindPassword("winhost", "VORN"));
  guiSetDomain("OTHER");
  EXPECT_STREQ("OTHER", guiGetDomain());
  // Null brings back the default domain, which also keeps "OTHER" from reaching later tests.
  guiSetDomain(nullptr);
  EXPECT_STREQ("VORN", guiGetDomain());
  // TearDown does not cover this host or the SAMBA domain, so the test removes its own record.
  guiClearPassword("winhost", "SAMBA");
}
