// Moving the server's configuration file: the download and the upload of
// the configuration dialog against the reference print server, read from
// its request log: Digest and Basic challenges, remembered logins in both
// directions, the local certificate, the TLS upgrade, the chunked upload,
// the bounds on a server that keeps refusing, the restart wait, and the
// uploaded bytes of an edited file.
#include <gtest/gtest.h>

#include <FL/Fl_Input.H>
#include <FL/Fl_Window.H>
#include <unistd.h>

#include "ConfigWizard.h"
#include "config-testing.h"
#include "gui-password.h"
#include "guitest.h"
#include "testenv.h"

using nlohmann::json;

namespace {

const char CONF[] = "/admin/conf/vornd.conf";

// Answers every password prompt with the next queued password (as user
// "admin"), or cancels when none is left; counts the prompts.
struct Prompter {
  std::deque<std::string> passwords;
  int prompts = 0;
  Prompter() { Fl::add_timeout(0.02, poll, this); }
  ~Prompter() { Fl::remove_timeout(poll, this); }
  static void poll(void *data) {
    Prompter *p = (Prompter *)data;
    Fl_Window *w = guiPasswordWindow();
    if (w && w->shown()) {
      p->prompts++;
      if (p->passwords.empty()) {
        w->do_callback();  // closing it cancels
      } else {
        guiPasswordUsername()->value("admin");
        guiPasswordPassword()->value(p->passwords.front().c_str());
        p->passwords.pop_front();
        guiPasswordPassword()->do_callback();
      }
    }
    Fl::repeat_timeout(0.02, poll, data);
  }
};

class Transfer : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_DISPLAY();
    vornClearCredentials();
    vornSetUser("admin");
  }
  void TearDown() override { vornClearCredentials(); }

  // A server whose configuration file is protected by kind ("digest",
  // "basic", "local"), with further arguments.
  bool start(const char *kind, std::vector<std::string> args = {}, const char *config = "LogLevel warn\n") {
    json scenario = {{"realm", "Calvero"},
                     {"users", {{"admin", "secret"}}},
                     {"auth", {{"/admin/conf", kind}}},
                     {"config", config}};
    args.push_back("--restart-pause");
    args.push_back("0.2");
    return server.start(dir.write("scenario.json", scenario.dump()), args);
  }
  int get(const char *host = "127.0.0.1") {
    return guiGetFile(host, server.port(), CONF, download.c_str());
  }
  int put(const std::string &content, const char *host = "127.0.0.1") {
    std::string file = dir.write("upload", content);
    int status = guiPutFile(host, server.port(), CONF, file.c_str());
    waitForServer();
    return status;
  }
  // After an upload the server restarts: wait until it listens again.
  void waitForServer() {
    for (int i = 0; i < 200; i++) {
      http_t *http = httpConnect("127.0.0.1", server.port());
      if (http) {
        httpClose(http);
        return;
      }
      usleep(20000);
    }
  }
  // The logged transfers of the configuration file since the last call.
  std::vector<json> fresh() {
    std::vector<json> found;
    for (const json &r : server.requests())
      if (r["path"] == CONF)
        found.push_back(r);
    server.clearLog();
    return found;
  }
  static std::vector<int> statuses(const std::vector<json> &log) {
    std::vector<int> s;
    for (const json &r : log)
      s.push_back(r["http_status"].get<int>());
    return s;
  }
  void setPassword(const char *password) {
    server.control({{"set", {{"users", {{"admin", password}}}}}});
  }
  // Arguments of a server that requires TLS, with one certificate for
  // every server of the test (the first one seen is trusted on first use),
  // in the given mode after the upgrade's handshake.
  std::vector<std::string> tlsArgs(const std::vector<std::string> &mode) {
    if (!fileExists(dir.file("server.crt"))) {
      std::string cmd = "sh " + testSourceDir() + "/tests/refserver/make-cert.sh " + dir.path();
      EXPECT_EQ(0, system(cmd.c_str()));
    }
    std::vector<std::string> args = {"--tls-mode", "require", "--tls-cert", dir.file("server.crt"),
                                     "--tls-key", dir.file("server.key")};
    args.insert(args.end(), mode.begin(), mode.end());
    return args;
  }

  // After the handshake of an in-place upgrade a server following RFC
  // 2817 answers the OPTIONS request over TLS; a lenient one does not.
  struct Mode {
    const char *name;
    std::vector<std::string> args;
  };
  const std::vector<Mode> modes = {{"strict", {}}, {"lenient", {"--no-upgrade-answer"}}};

  TestHome home;
  TempDir dir;
  RefServer server;
  std::string download = dir.file("download");
};

}  // namespace

// A held password answers two Digest challenges more, each with the nonce
// of its own challenge, before the user is asked; after the user answers,
// the count starts again.
TEST_F(Transfer, DigestRepeatsTheHeldPasswordTwiceWithNewNonces)
{
  ASSERT_TRUE(start("digest"));
  {
    Prompter p;
    p.passwords = {"secret"};
    EXPECT_EQ(200, get());
    EXPECT_EQ(1, p.prompts);
  }
  EXPECT_EQ("LogLevel warn\n", readFile(download));
  std::vector<json> first = fresh();
  EXPECT_EQ((std::vector<int>{401, 200}), statuses(first));
  std::string held_nonce = first[1]["auth_nonce"];

  setPassword("changed");
  Prompter p;
  p.passwords = {"still-wrong", "changed"};
  EXPECT_EQ(200, get());
  EXPECT_EQ(2, p.prompts);
  std::vector<json> log = fresh();
  // The remembered login, two repeats, a prompt; its answer, two repeats,
  // a prompt; the right password.
  ASSERT_EQ((std::vector<int>{401, 401, 401, 401, 401, 401, 200}), statuses(log));
  EXPECT_EQ(held_nonce, log[0]["auth_nonce"]);
  for (size_t i = 1; i < log.size(); i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ("Digest admin", log[i]["headers"]["authorization"]);
    EXPECT_EQ(log[i - 1]["challenge_nonce"], log[i]["auth_nonce"]);
  }
}

// Basic asks the user at every refusal: a held password is not sent again.
TEST_F(Transfer, BasicAsksAtEveryRefusal)
{
  ASSERT_TRUE(start("basic"));
  {
    Prompter p;
    p.passwords = {"secret"};
    EXPECT_EQ(200, get());
    EXPECT_EQ(1, p.prompts);
  }
  EXPECT_EQ((std::vector<int>{401, 200}), statuses(fresh()));
  setPassword("changed");
  Prompter p;
  p.passwords = {"wrong", "changed"};
  EXPECT_EQ(200, get());
  EXPECT_EQ(2, p.prompts);
  std::vector<json> log = fresh();
  EXPECT_EQ((std::vector<int>{401, 401, 200}), statuses(log));
  for (const json &r : log)
    EXPECT_EQ("Basic admin", r["headers"]["authorization"]);
}

// A login is reused without a prompt by the next transfer, in either
// direction, and the upload is chunked.
TEST_F(Transfer, LoginGoesWithTheNextTransferBothWays)
{
  for (const char *kind : {"digest", "basic"}) {
    SCOPED_TRACE(kind);
    vornClearCredentials();
    ASSERT_TRUE(start(kind));
    Prompter p;
    p.passwords = {"secret"};
    EXPECT_EQ(200, get());
    EXPECT_EQ(1, p.prompts);
    fresh();
    EXPECT_EQ(201, put("LogLevel debug\nMaxCopies 5\n"));
    EXPECT_EQ(200, get());
    EXPECT_EQ(1, p.prompts);
    std::vector<json> log = fresh();
    ASSERT_EQ((std::vector<int>{201, 200}), statuses(log));
    EXPECT_EQ("PUT", log[0]["method"]);
    EXPECT_EQ(std::string(kind) == "digest" ? "Digest admin" : "Basic admin",
              log[0]["headers"]["authorization"]);
    EXPECT_EQ("chunked", log[0]["headers"]["transfer-encoding"]);
    EXPECT_EQ(27, log[0]["body_length"]);
    EXPECT_EQ("LogLevel debug\nMaxCopies 5\n", server.state()["config"]);
    EXPECT_EQ("LogLevel debug\nMaxCopies 5\n", readFile(download));
    server.stop();
  }
}

// For the server on this machine the local certificate is enough, whether
// it is reached as "localhost" or as 127.0.0.1.
TEST_F(Transfer, LocalCertificateForThisMachine)
{
  ASSERT_TRUE(start("digest"));
  ScopedEnv root("VORN_SERVERROOT", server.serverRoot().c_str());
  Prompter p;
  for (const char *host : {"localhost", "127.0.0.1"}) {
    SCOPED_TRACE(host);
    EXPECT_EQ(200, get(host));
    std::vector<json> log = fresh();
    ASSERT_EQ((std::vector<int>{401, 200}), statuses(log));
    EXPECT_EQ("Local", log[1]["headers"]["authorization"]);
    EXPECT_EQ("root", log[1]["auth_user"]);
    EXPECT_EQ(201, put("LogLevel info\n", host));
    EXPECT_EQ("Local", fresh().back()["headers"]["authorization"]);
  }
  EXPECT_EQ(0, p.prompts);
}

// 426: each transfer goes again over an encrypted connection, with no
// login, Basic and Digest, against both kinds of server: the download is
// the server's file, the upload is stored, and the login typed once goes
// only over TLS, with the next transfers.
TEST_F(Transfer, UpgradeRequiredIsAnsweredOverTLS)
{
  for (const Mode &mode : modes)
    for (const char *kind : {"none", "basic", "digest"}) {
      SCOPED_TRACE(std::string(mode.name) + " " + kind);
      vornClearCredentials();
      ASSERT_TRUE(start(kind, tlsArgs(mode.args)));
      Prompter p;
      p.passwords = {"secret"};
      EXPECT_EQ(200, get());
      EXPECT_EQ("LogLevel warn\n", readFile(download));
      EXPECT_EQ(201, put("LogLevel debug\n"));
      EXPECT_EQ("LogLevel debug\n", server.state()["config"]);
      EXPECT_EQ(200, get());
      EXPECT_EQ("LogLevel debug\n", readFile(download));
      bool login = std::string(kind) != "none";
      EXPECT_EQ(login ? 1 : 0, p.prompts);
      std::vector<json> log = fresh();
      std::vector<int> expected = {426, 200, 426, 201, 426, 200};
      if (login)
        expected.insert(expected.begin() + 1, 401);
      EXPECT_EQ(expected, statuses(log));
      for (const json &r : log) {
        SCOPED_TRACE(r.dump());
        EXPECT_EQ(r["http_status"] != 426, r["tls"].get<bool>());
        if (!r["tls"].get<bool>() || r["http_status"] == 401) {
          EXPECT_FALSE(r["headers"].contains("authorization"));
        } else if (login) {
          EXPECT_EQ(std::string(kind) == "basic" ? "Basic admin" : "Digest admin",
                    r["headers"].value("authorization", ""));
        }
      }
      server.stop();
    }
}

// The configuration editor after a 426, against both kinds of server:
// it shows the server's settings (not the defaults), without an alert,
// and saves them; the server gets the file and restarts.
TEST_F(Transfer, TheEditorReadsAndSavesOverAnUpgradedConnection)
{
  for (const Mode &mode : modes) {
    SCOPED_TRACE(mode.name);
    vornClearCredentials();
    ASSERT_TRUE(start("digest", tlsArgs(mode.args), "LogLevel warn\nServerAdmin ops@example.com\n"));
    ConfigWizard cw("127.0.0.1", server.port());
    cw.restart_step = 0.1;
    BoxRecorder boxes;
    Prompter p;
    p.passwords = {"secret"};
    cw.show();
    EXPECT_TRUE(boxes.boxes.empty()) << boxes.texts();
    EXPECT_EQ(1, cw.loaded_ok);
    EXPECT_STREQ("ops@example.com", cw.serverAdmin->value());
    cw.serverAdmin->value("print@example.com");
    configtest::Reviewer reviewer(&cw);
    EXPECT_EQ(1, cw.save_config());
    EXPECT_EQ(1u, reviewer.shown.size());
    ASSERT_EQ(1u, boxes.boxes.size()) << boxes.texts();
    EXPECT_TRUE(boxes.saw("The configuration was saved and the server 127.0.0.1 answers again.")) << boxes.texts();
    EXPECT_EQ(1, p.prompts);
    std::string saved = server.state().value("config", "");
    EXPECT_NE(std::string::npos, saved.find("LogLevel warn\n")) << saved;
    EXPECT_NE(std::string::npos, saved.find("ServerAdmin print@example.com\n")) << saved;
    cw.hide();
    server.stop();
  }
}

// A download that yields nothing usable (the server's file is empty) is
// said: the dialog shows the defaults, and saving asks first.
TEST_F(Transfer, AnEmptyDownloadIsSaid)
{
  ASSERT_TRUE(start("none", {}, ""));
  ConfigWizard cw("127.0.0.1", server.port());
  BoxRecorder boxes;
  cw.show();
  EXPECT_TRUE(boxes.saw("The configuration file of 127.0.0.1 could not be read: the server sent an empty"))
      << boxes.texts();
  EXPECT_EQ(0, cw.loaded_ok);
  cw.logLevel->value(4);
  boxes.clear();
  boxes.answers = {0};
  EXPECT_EQ(0, cw.save_config());
  EXPECT_TRUE(boxes.saw("could not be read, so these settings are not the server's")) << boxes.texts();
  cw.hide();
}

// An empty file is sent as the last chunk alone; a larger one in chunks.
TEST_F(Transfer, ChunkedUpload)
{
  ASSERT_TRUE(start("none"));
  EXPECT_EQ(201, put(""));
  std::vector<json> log = fresh();
  ASSERT_EQ(1u, log.size());
  EXPECT_EQ(json::array(), log[0]["chunks"]);
  EXPECT_EQ(0, log[0]["body_length"]);
  EXPECT_EQ("", server.state()["config"]);

  std::string big;
  while (big.size() < 100000)
    big += "BrowseAddress 10.0.0.255\n";
  EXPECT_EQ(201, put(big));
  log = fresh();
  ASSERT_EQ(1u, log.size());
  long long sum = 0;
  for (const json &c : log[0]["chunks"])
    sum += c.get<long long>();
  EXPECT_EQ((long long)big.size(), sum);
  EXPECT_GT(log[0]["chunks"].size(), 1u);
  EXPECT_EQ(big, server.state()["config"]);
}

// What is given back when a transfer cannot be done, and that nothing is
// sent or written in vain.
TEST_F(Transfer, Failures)
{
  ASSERT_TRUE(start("digest"));
  // The user cancels: 401, and the local file keeps what it had.
  dir.write("download", "before\n");
  {
    Prompter p;
    EXPECT_EQ(401, get());
    EXPECT_EQ(1, p.prompts);
  }
  EXPECT_EQ("before\n", readFile(download));
  // The file to send is missing: -1 before anything is sent.
  fresh();
  EXPECT_EQ(-1, guiPutFile("127.0.0.1", server.port(), CONF, dir.file("none").c_str()));
  EXPECT_TRUE(fresh().empty());
  // Another error status is given back as it is.
  server.control({{"fault", {{"kind", "http-status"}, {"value", 500}, {"count", 1}}}});
  {
    Prompter p;
    p.passwords = {"secret"};
    EXPECT_EQ(500, get());
  }
  // No server: -1.
  EXPECT_EQ(-1, guiGetFile("127.0.0.1", 1, CONF, download.c_str()));
  EXPECT_EQ(-1, guiPutFile("127.0.0.1", 1, CONF, download.c_str()));
}

// A server that refuses every password, or asks for TLS again and again,
// gets a bounded number of requests.
TEST_F(Transfer, AServerThatKeepsRefusingIsAskedABoundedNumberOfTimes)
{
  ASSERT_TRUE(start("digest"));
  server.control({{"fault", {{"kind", "http-status"}, {"value", 401}}}});
  Prompter p;
  for (int i = 0; i < 20; i++)
    p.passwords.push_back("secret");
  EXPECT_EQ(401, get());
  EXPECT_LE(p.prompts, 5);
  EXPECT_LE(fresh().size(), 16u);
  server.stop();
  ASSERT_TRUE(start("none", {"--tls-mode", "auto"}));
  server.control({{"fault", {{"kind", "http-status"}, {"value", 426}}}});
  EXPECT_EQ(426, get());
  std::vector<json> log = fresh();
  ASSERT_EQ(2u, log.size());  // once plain, once encrypted
  EXPECT_TRUE(log[1]["tls"].get<bool>());
}

// The server comes back 7 seconds after the upload: the wait ends with its
// second try, 10 seconds after it began.  The test takes steps of 0.4
// seconds instead of 1, so the 7 seconds become 2.8 and the 10 become 4.
TEST_F(Transfer, RestartWaitEndsWhenTheServerIsBack)
{
  json scenario = {{"realm", "Calvero"}, {"config", "LogLevel warn\n"}};
  ASSERT_TRUE(server.start(dir.write("s.json", scenario.dump()), {"--restart-pause", "2.8"}));
  ConfigWizard cw("127.0.0.1", server.port());
  cw.restart_step = 0.4;
  BoxRecorder boxes;
  cw.show();
  configtest::Reviewer reviewer(&cw);
  cw.logLevel->value(4);
  EXPECT_EQ(1, cw.save_config());
  EXPECT_EQ(2, cw.restart_attempts);
  EXPECT_EQ("The configuration was saved and the server 127.0.0.1 answers again.\n", boxes.texts());
  cw.hide();
}

// The file the server gets is the one it sent with the changed line alone
// replaced, byte for byte: bytes that are no text, CRLF line ends, a last
// line without a line feed and lines longer than the dialog reads arrive
// as they were.
TEST_F(Transfer, TheUploadIsTheServersFileWithTheChangedLineOnly)
{
  const std::string original = std::string("# caf\xe9 \x01\r\nServer\0Name x\r\n", 25) + "LogLevel info\r\n" +
                               "ServerAlias " + std::string(1500, 'a') + "\r\n" + "MaxCopies 5";
  dir.write("odd.conf", original);
  json scenario = {{"realm", "Calvero"}, {"config_file", "odd.conf"}};
  ASSERT_TRUE(server.start(dir.write("odd.json", scenario.dump()), {"--restart-pause", "0.2"}));
  BoxRecorder boxes;
  ConfigWizard cw("127.0.0.1", server.port());
  cw.restart_step = 0.05;
  cw.show();
  configtest::Reviewer reviewer(&cw);
  cw.maxCopies->value(9);
  EXPECT_EQ(1, cw.save_config());
  std::string expected = original.substr(0, original.size() - 1) + "9";
  EXPECT_EQ(expected, readFile(server.stateDir() + "/uploads/1.conf"));
  ASSERT_EQ(1u, reviewer.shown.size());
  EXPECT_EQ("@@ -2,4 +2,4 @@\n Server\\x00Name x\n LogLevel info\n ServerAlias " + std::string(1500, 'a') +
                "\n-MaxCopies 5\n\\ No newline at end of file\n+MaxCopies 9\n\\ No newline at end of file\n",
            reviewer.shown[0]);
  cw.hide();
}

// The dialog downloads at most 16 MiB.  A file of exactly that size is
// read; one byte more is refused with a message that names the bound,
// nothing of it is kept, and the dialog shows the defaults (not the part
// that came in) and knows it does not hold the server's file.
TEST_F(Transfer, AConfigurationLargerThanTheBoundIsRefused)
{
  const long long BOUND = 16LL << 20;
  const std::string head = "LogLevel debug\nMaxCopies 7\n";
  const std::string padding = "# " + std::string(60, 'p') + "\n";
  for (long long size : {BOUND, BOUND + 1}) {
    SCOPED_TRACE(size);
    std::string text = head;
    while (text.size() + padding.size() < (size_t)size)
      text += padding;
    text += "#" + std::string(size - text.size() - 2, 'q') + "\n";
    ASSERT_EQ((size_t)size, text.size());
    dir.write("big.conf", text);
    json scenario = {{"realm", "Calvero"}, {"config_file", "big.conf"}};
    ASSERT_TRUE(server.start(dir.write("big.json", scenario.dump()), {}));

    // The transfer itself: a refused body leaves the file empty.
    dir.write("download", "before\n");
    int status = guiGetFile("127.0.0.1", server.port(), CONF, download.c_str(), BOUND);
    if (size == BOUND) {
      EXPECT_EQ(200, status);
      EXPECT_EQ(text, readFile(download));
    } else {
      EXPECT_EQ(-1, status);
      EXPECT_EQ(VORN_TOO_LARGE, vornLastError());
      EXPECT_EQ("", readFile(download));
    }

    BoxRecorder boxes;
    ConfigWizard cw("127.0.0.1", server.port());
    cw.show();
    EXPECT_STREQ("", cw.tempfile) << "the temporary copy is removed";
    if (size == BOUND) {
      EXPECT_EQ(1, cw.loaded_ok);
      EXPECT_STREQ("Debugging Information", cw.logLevel->text());
      EXPECT_EQ(7, (int)cw.maxCopies->value());
      EXPECT_TRUE(boxes.boxes.empty()) << boxes.texts();
    } else {
      EXPECT_EQ(0, cw.loaded_ok);
      EXPECT_STREQ("General Information", cw.logLevel->text()) << "the default, not the part that came";
      EXPECT_EQ(100, (int)cw.maxCopies->value());
      ASSERT_EQ(1u, boxes.boxes.size()) << boxes.texts();
      EXPECT_TRUE(boxes.saw("The configuration file sent by 127.0.0.1 is larger than 16 MiB. It was not "
                            "read: the dialog shows the defaults."))
          << boxes.texts();
    }
    cw.hide();
    server.stop();
  }
}
