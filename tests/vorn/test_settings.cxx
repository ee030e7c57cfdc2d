// Settings from the environment and the client files, and the language record.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "testenv.h"
#include "vorn/settings-private.h"
#include "vorn/vorn.h"

namespace {
// Runs the settings tests in a home directory of their own, with both environment variables out of
// the way. The library holds the settings it has read, so a test that changes a variable or a
// client file calls vornResetSettings before it looks again. The setters act on top of what was
// read and need no reset.
class Settings : public ::testing::Test {
 protected:
  void SetUp() override {
    env.set("VORN_SERVER", nullptr);
    env.set("IPP_PORT", nullptr);
    vornResetSettings();
  }
  // Runs before the members are destroyed, so the settings are dropped while the test's home and
  // environment are still in place.
  void TearDown() override { vornResetSettings(); }
  TestHome home;
  ScopedEnv env;
};
}  // namespace

TEST_F(Settings, ServerAndPortByPrecedence)
{
  EXPECT_STREQ("localhost", vornServer());
  EXPECT_EQ(631, ippPort());

  mkdir(home.serverRoot().c_str(), 0755);
  std::string sys = home.serverRoot() + "/client.conf";
  FILE *fp = fopen(sys.c_str(), "w");
  // No port stands in the environment, so 8631 can only come from the text after the colon in
  // ServerName.
  fputs("# system\nServerName sysprint:8631\nEncryption Always\n", fp);
  fclose(fp);
  vornResetSettings();
  EXPECT_STREQ("sysprint", vornServer());
  EXPECT_EQ(8631, ippPort());
  EXPECT_EQ(HTTP_ENCRYPT_ALWAYS, vornEncryption());

  fp = fopen(home.file(".vornrc").c_str(), "w");
  // The user's file wins over the system file, keywords match without case, and the blanks after
  // the name are dropped. The port falls back to 631: the 8631 of the system file belonged to the
  // server name that lost.
  fputs("servername   userprint  \nencryption required\n", fp);
  fclose(fp);
  vornResetSettings();
  EXPECT_STREQ("userprint", vornServer());
  EXPECT_EQ(631, ippPort());
  EXPECT_EQ(HTTP_ENCRYPT_REQUIRED, vornEncryption());

  // IPP_PORT fills in for a server name without a port.
  env.set("IPP_PORT", "9631");
  vornResetSettings();
  EXPECT_EQ(9631, ippPort());

  // The brackets mark where the address ends, so ":7631" is a port, and it beats the 9631 still
  // set in IPP_PORT.
  env.set("VORN_SERVER", "[::1]:7631");
  vornResetSettings();
  EXPECT_STREQ("::1", vornServer());
  EXPECT_EQ(7631, ippPort());

  // Without brackets the colons belong to the address, so no port is split off and IPP_PORT counts
  // again.
  env.set("VORN_SERVER", "fe80::1");
  vornResetSettings();
  EXPECT_STREQ("fe80::1", vornServer());
  EXPECT_EQ(9631, ippPort());

  // Pointing the library at another host keeps the configured port.
  env.set("VORN_SERVER", "printhost:8631");
  vornResetSettings();
  vornSetServer("elsewhere");
  EXPECT_STREQ("elsewhere", vornServer());
  EXPECT_EQ(8631, ippPort());
  // A port written in the new name does replace the configured one.
  vornSetServer("other:555");
  EXPECT_EQ(555, ippPort());
  // Null takes back the whole override, so host and port both return to the values from
  // VORN_SERVER, and the 555 is gone.
  vornSetServer(nullptr);
  EXPECT_STREQ("printhost", vornServer());
  EXPECT_EQ(8631, ippPort());
  ippSetPort(1234);
  EXPECT_EQ(1234, ippPort());
}

// The client files are read whole: a long comment stays a comment (read
// in pieces its tail would have looked like a line of its own), and the
// deadlines come from their keywords.
TEST_F(Settings, ClientFilesReadWholeLinesAndTheDeadlines)
{
  // The "#" and 1022 letters make 1023 characters, just what fgets takes into a buffer of 1024
  // bytes. A reader working in such pieces would meet " ServerName wrong" as a new line.
  std::string text = "#" + std::string(1022, 'x') + " ServerName wrong\n" +
                     "  ServerName   right:8631  \n" + "AnswerTimeout 2.5\n" +
                     "ConnectTimeout -1\nHandshakeTimeout abc\n";
  FILE *fp = fopen(home.file(".vornrc").c_str(), "w");
  fputs(text.c_str(), fp);
  fclose(fp);
  vornResetSettings();
  EXPECT_STREQ("right", vornServer());
  EXPECT_EQ(8631, ippPort());
  http_timeouts_t t;
  vornTimeouts(&t);
  EXPECT_EQ(10, t.connect) << "a bad value keeps the default";
  EXPECT_EQ(10, t.handshake);
  EXPECT_EQ(2.5, t.answer);
  // A zero leaves that deadline as configured: connect becomes 4 while answer stays at the 2.5
  // from the file.
  http_timeouts_t set = {4, 0, 0};
  vornSetTimeouts(&set);
  vornTimeouts(&t);
  EXPECT_EQ(4, t.connect);
  EXPECT_EQ(2.5, t.answer);
  vornSetTimeouts(nullptr);
  vornTimeouts(&t);
  EXPECT_EQ(10, t.connect);

  // A keyword needs a blank and then a value. A line lacking either is passed over and the search
  // goes on, so "Encryption" followed by blanks alone yields to the later "Encryption Never".
  const struct {
    std::string text, keyword;
    int found;
    // Null marks the row whose value is longer than the buffer.
    const char *value;
  } cases[] = {
    {"Encryption Required", "encryption", 1, "Required"},
    {"EncryptionRequired", "Encryption", 0, ""},
    {"Encryption\n", "Encryption", 0, ""},
    {"# Encryption Never\nEncryption Always", "Encryption", 1, "Always"},
    {std::string("Encryption \0Never\nEncryption Always", 35), "Encryption", 1, "Always"},
    {"Encryption   \nEncryption Never", "Encryption", 1, "Never"},
    {"ServerName " + std::string(5000, 'h'), "ServerName", 1, nullptr},
    {"\r\nServerName a\r\n", "ServerName", 1, "a"},
  };
  for (const auto &c : cases) {
    char value[64] = "";
    // The length is passed along, so a NUL inside the text does not end the search: in the 35-byte
    // row the value is found on the line after it.
    EXPECT_EQ(c.found, vornClientFileValue(c.text.data(), c.text.size(), c.keyword.c_str(), value,
                                           sizeof(value)))
        << c.text.substr(0, 40);
    // The 5000 letters are cut to 63 and a NUL in the 64-byte buffer, and the value still counts
    // as found.
    if (c.value)
      EXPECT_STREQ(c.value, value) << c.text.substr(0, 40);
    else
      EXPECT_EQ(std::string(63, 'h'), value);
  }
}

TEST_F(Settings, UserAndError)
{
  EXPECT_STRNE("", vornUser());
  vornSetUser("somebody");
  EXPECT_STREQ("somebody", vornUser());
  vornSetUser(nullptr);
  EXPECT_STRNE("somebody", vornUser());

  vornSetError(IPP_NOT_FOUND, "No printer %s", "lp");
  EXPECT_EQ(IPP_NOT_FOUND, vornLastError());
  EXPECT_STREQ("No printer lp", vornLastErrorString());
  // Each thread has its own.
  std::thread other([] {
    // A new thread starts with no error, although the main thread has just recorded one.
    EXPECT_EQ(IPP_OK, vornLastError());
    vornSetError(IPP_GONE, "elsewhere");
  });
  // Joined before the check, so that the other thread's error has surely been recorded by then.
  other.join();
  EXPECT_STREQ("No printer lp", vornLastErrorString());
}

// A server's own user is that server's alone: another port or host keeps
// the process's user, the host compares without case, a null user and a
// reset give the process's user back.
TEST_F(Settings, UserOfOneServer)
{
  vornSetUser("joe");
  vornSetUserFor("Print.Example", 631, "admin");
  const struct {
    const char *host;
    int port;
    const char *user;
  } rows[] = {
    {"print.example", 631, "admin"}, {"PRINT.EXAMPLE", 631, "admin"},
    {"print.example", 632, "joe"},   {"other.example", 631, "joe"},
  };
  for (const auto &r : rows)
    EXPECT_STREQ(r.user, vornUserFor(r.host, r.port)) << r.host << ":" << r.port;
  EXPECT_STREQ("joe", vornUser()) << "the process's user stays";
  // Only the pointer is kept, so the check below reads the library's own text after the user has
  // changed.
  const char *kept = vornUserFor("print.example", 631);
  vornSetUserFor("print.example", 631, std::string(300, 'u').c_str());
  EXPECT_STREQ("admin", kept) << "a text returned before stays";
  EXPECT_EQ(255u, strlen(vornUserFor("print.example", 631))) << "cut as vornSetUser cuts";
  vornSetUserFor("print.example", 631, nullptr);
  EXPECT_STREQ("joe", vornUserFor("print.example", 631));
  // Set again because the null above removed it; otherwise the reset would have nothing to drop.
  vornSetUserFor("print.example", 631, "admin");
  vornResetSettings();
  EXPECT_STRNE("admin", vornUserFor("print.example", 631));
}

// A text a setting returned stays as it was when the setting changes, so
// that a worker may read it while the main thread sets another; readers
// on other threads see each value whole (the ThreadSanitizer build checks
// that nothing here is shared without the lock).
TEST_F(Settings, ReturnedTextsNeverChange)
{
  const struct {
    const char *name;
    const char *(*get)(void);
    void (*set)(const char *);
  } settings[] = {{"server", vornServer, vornSetServer}, {"user", vornUser, vornSetUser}};
  // The values differ from their first letter on and in length, so a mix of two matches none of
  // them.
  const char *const values[] = {"first.example", "second.example.with.a.longer.name", "third"};
  for (const auto &setting : settings) {
    SCOPED_TRACE(setting.name);
    setting.set(values[0]);
    const char *kept = setting.get();
    setting.set(values[1]);
    EXPECT_STREQ(values[0], kept) << "the text returned before was overwritten";
    EXPECT_STREQ(values[1], setting.get());
    setting.set(values[0]);
    // EXPECT_EQ compares the two addresses here, not the letters. Setting a value again must
    // therefore find the text already held.
    EXPECT_EQ(kept, setting.get()) << "a value set again is the text held for it";

    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    // The reader starts with values[0] already set, so it can meet nothing outside the list. It
    // borrows done and torn by reference and must be joined before they go out of scope.
    std::thread reader([&] {
      while (!done) {
        // Copied once, so that the comparisons below look at one and the same reading.
        std::string seen = setting.get();
        bool whole = false;
        for (const char *v : values)
          whole = whole || seen == v;
        if (!whole)
          torn++;
      }
    });
    for (int i = 0; i < 20000; i++)
      setting.set(values[i % 3]);
    done = true;
    reader.join();
    EXPECT_EQ(0, torn.load()) << "a reader saw a value being written";
  }
  vornSetServer(nullptr);
  vornSetUser(nullptr);
}

TEST(Language, RecordsFromLocaleNames)
{
  // The language tag is kept even where no translation exists: it_IT gives "it-it" with English
  // texts. A name that is no language, such as "x", falls back to "en", and the encoding is
  // "utf-8" even for an ISO8859-1 locale.
  static const struct {
    const char *locale, *language, *idle;
  } cases[] = {
    {nullptr, "en", "Idle"},
    {"C", "en", "Idle"},
    {"POSIX", "en", "Idle"},
    {"de_DE.UTF-8", "de-de", "Bereit"},
    {"de", "de", "Bereit"},
    {"German", "de", "Bereit"},
    {"fr_CA.ISO8859-1@euro", "fr-ca", "Inactive"},
    {"x", "en", "Idle"},
    {"it_IT.UTF-8", "it-it", "Idle"},
  };
  for (const auto &c : cases) {
    vorn_lang_t *lang = vornLangGet(c.locale);
    ASSERT_NE(nullptr, lang);
    EXPECT_STREQ(c.language, lang->language) << (c.locale ? c.locale : "(null)");
    EXPECT_STREQ("utf-8", vornLangEncoding(lang));
    EXPECT_STREQ(c.idle, vornLangString(lang, VORN_MSG_IDLE));
    vornLangFree(lang);
  }
  // The region does not hinder the lookup: de_AT gets the German texts. An unknown number gives an
  // empty string, not null.
  vorn_lang_t *de = vornLangGet("de_AT");
  EXPECT_STREQ("Nicht gefunden", vornLangString(de, 404));
  EXPECT_STREQ("Allgemein", vornLangString(de, VORN_MSG_GENERAL));
  EXPECT_STREQ("", vornLangString(de, 12345));
  vornLangFree(de);
}

TEST(TempFile, CreatedPrivately)
{
  TempDir dir;
  ScopedEnv env("TMPDIR", dir.path().c_str());
  char name[1024];
  int fd = vornTempFile(name, sizeof(name));
  ASSERT_GE(fd, 0);
  struct stat st;
  ASSERT_EQ(0, fstat(fd, &st));
  // The mask leaves only the permission bits, as st_mode holds the file type too.
  EXPECT_EQ(0600, st.st_mode & 0777);
  EXPECT_EQ(0, strncmp(name, dir.path().c_str(), dir.path().size()));
  close(fd);
  // Eight bytes cannot hold the directory and a file name, so the call fails.
  char tiny[8];
  EXPECT_EQ(-1, vornTempFile(tiny, sizeof(tiny)));
}

TEST(LocalCertificate, PerProcessThenRootAndNoControlCharacters)
{
  TestHome home;
  char cert[64];
  // With no certificate file there yet, the answer is 0.
  EXPECT_EQ(0, vornLocalCertificate(cert, sizeof(cert)));
  std::string certs = home.serverRoot() + "/certs";
  mkdir(home.serverRoot().c_str(), 0755);
  mkdir(certs.c_str(), 0700);
  // The file "0" serves when there is none named after the process id. Its carriage return and
  // newline must not end up in the value.
  FILE *fp = fopen((certs + "/0").c_str(), "w");
  fputs("0123abcd\r\n", fp);
  fclose(fp);
  ASSERT_EQ(1, vornLocalCertificate(cert, sizeof(cert)));
  EXPECT_STREQ("0123abcd", cert);
  // A file named after this process's id wins over "0". No reset stands between the calls, so the
  // files are looked up each time.
  fp = fopen((certs + "/" + std::to_string(getpid())).c_str(), "w");
  fputs("mine\n", fp);
  fclose(fp);
  ASSERT_EQ(1, vornLocalCertificate(cert, sizeof(cert)));
  EXPECT_STREQ("mine", cert);
}
