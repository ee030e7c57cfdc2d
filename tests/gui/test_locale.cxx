// The program's locale: the C library's messages and the client library's
// sentences follow LANG, numbers in the windows, in option files and in
// requests keep their decimal point.  setlocale acts on the whole process,
// so these tests have a program of their own.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/x.H>
#include <errno.h>
#include <locale.h>
#include <string.h>

#include <regex>
#include <string>

#include "PrinterOptions.h"
#include "guitest.h"
#include "options-testing.h"
#include "testenv.h"

namespace {

// LANG set to lang and LC_ALL, LC_MESSAGES, LC_NUMERIC unset, as a German
// or French desktop starts the program; guiSetLocale called.  The C locale
// and the English catalog come back at the end.
class Locale {
 public:
  explicit Locale(const char *lang)
  {
    env_.set("LC_ALL", nullptr);
    env_.set("LC_MESSAGES", nullptr);
    env_.set("LC_NUMERIC", nullptr);
    env_.set("LC_CTYPE", nullptr);
    env_.set("LANG", lang);
    guiResetStrings();
    guiSetLocale();
    // The locale exists when the messages took it.
    const char *messages = setlocale(LC_MESSAGES, nullptr);
    available_ = messages && strcmp(messages, "C") && strcmp(messages, "POSIX");
  }
  ~Locale()
  {
    setlocale(LC_ALL, "C");
    vornSetTranslator(nullptr);
    guiResetStrings();
  }
  bool available() const { return available_; }

 private:
  ScopedEnv env_;
  bool available_ = false;
};

#define REQUIRE_LOCALE(l, name) \
  if (!(l).available()) GTEST_SKIP() << "the locale " name " is not installed (scripts/lib.sh ensure_locales makes it)"

TEST(Locale, SystemAndLibraryMessagesFollowLang)
{
  REQUIRE_DISPLAY();
  static const struct {
    const char *lang;
    const char *refused;  // "Unable to connect to %s:%d: %s" in the language
  } rows[] = {
    {"de_DE.UTF-8", "Keine Verbindung zu 127.0.0.1:%d: %s"},
    {"fr_FR.UTF-8", "Impossible de se connecter à 127.0.0.1:%d : %s"},
  };
  int port = deadPort();
  for (const auto &r : rows) {
    SCOPED_TRACE(r.lang);
    Locale l(r.lang);
    if (!l.available()) {
      printf("skipped %s: the locale is not installed\n", r.lang);
      continue;
    }
    // FLTK opening the display leaves the numbers alone.
    fl_open_display();
    EXPECT_STREQ("C", setlocale(LC_NUMERIC, nullptr));
    std::string system = strerror(ECONNREFUSED);
    EXPECT_NE("Connection refused", system) << "strerror in the user's language";
    EXPECT_EQ(nullptr, guiConnectQuiet("127.0.0.1", port));
    char expected[512];
    snprintf(expected, sizeof(expected), r.refused, port, system.c_str());
    EXPECT_EQ(expected, std::string(vornLastErrorString()));
    // A deadline sentence keeps its decimal point inside the translation.
    vornSetError(IPP_SERVICE_UNAVAILABLE, VORN_TEXT("The server %s did not answer within %g seconds."),
                 "printhost", 2.5);
    EXPECT_NE(nullptr, strstr(vornLastErrorString(), "2.5")) << vornLastErrorString();
    EXPECT_EQ(nullptr, strstr(vornLastErrorString(), "did not answer")) << "translated";
  }
}

// The options dialog shows and reads decimals with a point, and the saved
// option file gets them as the server expects, in a German session.
TEST(Locale, DecimalsKeepTheirPointInTheDialogAndTheOptionFile)
{
  REQUIRE_DISPLAY();
  TestHome home;
  Locale l("de_DE.UTF-8");
  REQUIRE_LOCALE(l, "de_DE.UTF-8");
  fl_open_display();
  char number[32];
  snprintf(number, sizeof(number), "%.1f", 2.5);
  EXPECT_STREQ("2.5", number);
  EXPECT_DOUBLE_EQ(2.5, guiNumber("2.5"));

  PrinterOptions d;
  d.show_options();
  d.value(nullptr);
  d.set_options(0, nullptr, 1);
  static char penwidth[] = "penwidth", pen[] = "1500", gamma[] = "gamma", g[] = "1500";
  vorn_option_t saved[] = {{penwidth, pen}, {gamma, g}};
  d.set_options(2, saved, 0);
  EXPECT_STREQ("1.5", d.penWidth->value());
  d.penWidth->value("0.5");
  d.penWidth->do_callback();
  Options got = optionsOf(d);
  ASSERT_NE(nullptr, findOption(got, "penwidth"));
  EXPECT_EQ("500", *findOption(got, "penwidth"));
  ASSERT_NE(nullptr, findOption(got, "gamma"));
  EXPECT_EQ("1500", *findOption(got, "gamma"));

  // Into an option file and back.
  destination_t *dests = nullptr;
  int n = guiAddDest("Photo", nullptr, 0, &dests);
  ASSERT_EQ(1, n);
  n = d.get_options(&dests[0].options);
  dests[0].num_options = n;
  std::string file = home.file("options");
  ASSERT_EQ(0, gui_put_dests(file.c_str(), 1, dests, 0, nullptr));
  std::string text = readFile(file);
  EXPECT_NE(std::string::npos, text.find("penwidth=500")) << text;
  EXPECT_NE(std::string::npos, text.find("gamma=1500")) << text;
  EXPECT_FALSE(std::regex_search(text, std::regex("[0-9],[0-9]"))) << "no decimal comma: " << text;
  guiFreeDests(1, dests);
}

}  // namespace
