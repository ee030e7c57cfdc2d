// Exporting printers to SAMBA: finding the programs, the Export item, the
// command strings and driver file lines, and whole exports from the main
// window against the reference print server, first with stand-ins for
// smbclient and rpcclient that record their arguments and environment and
// fail or hang on demand, then with Debian's real SAMBA server and clients.
#include <gtest/gtest.h>

#include <FL/Fl_Group.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Window.H>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <deque>
#include <fstream>
#include <map>
#include <sstream>

#include "PrinterManager.h"
#include "gui-password.h"
#include "gui-samba.h"
#include "guitest.h"
#include "sambatest.h"
#include "testenv.h"

extern char **environ;

namespace {

// The first three names are what the W32X86 copy command puts, the other six what the WIN40
// command puts; the command texts expected further down spell out both sets.
const char *const ALL_DRIVER_FILES[] = {"vorndrv5.dll", "vornui5.dll",  "vorn5.hlp",
                                        "ADFONTS.MFM",  "ADOBEPS4.DRV", "ADOBEPS4.HLP",
                                        "DEFPRTR2.PPD", "ICONLIB.DLL",  "PSMON.DLL"};

// Returns the path so that a caller can use the script at once. The file must be executable for a
// PATH search to accept it, hence the mode change after writing.
std::string makeScript(const std::string &path, const std::string &body)
{
  // The unnamed stream closes at the end of this statement, so the text is on disk before the mode
  // changes and no writer still holds the file when it is run.
  std::ofstream(path) << body;
  chmod(path.c_str(), 0755);
  return path;
}

// Makes one level only and ignores failure, so a parent has to be made before its child, as SetUp
// does with the data folder and its drivers folder.
void makeDir(const std::string &path)
{
  mkdir(path.c_str(), 0755);
}

// Every regular file below dir (recursively).
void listFiles(const std::string &dir, std::vector<std::string> *out)
{
  // A folder that cannot be opened adds nothing, so a caller sees an empty list both for a missing
  // folder and for one without files.
  DIR *d = opendir(dir.c_str());
  if (!d)
    return;
  while (struct dirent *e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..")
      continue;
    std::string path = dir + "/" + name;
    struct stat st;
    // lstat looks at a link itself, so a symbolic link counts neither as folder nor as file; the
    // walk cannot leave the tree or run in circles through one.
    if (lstat(path.c_str(), &st))
      continue;
    if (S_ISDIR(st.st_mode))
      listFiles(path, out);
    else if (S_ISREG(st.st_mode))
      out->push_back(path);
  }
  closedir(d);
}

// A stand-in for smbclient and rpcclient (one script, two names).  Each
// call appends "call NAME", one "arg ..." line per argument, one "env ..."
// line per environment entry and "end" to calls.log beside it.  Then:
// a file "hook" beside it is run with the arguments; a file "hang" makes
// it sleep (its pid goes into hang.pid); a file "password" makes it fail
// like a refused login unless PASSWD holds that text; a file "fail" makes
// it fail when its arguments hold that text.  smbclient carries the mkdir
// and put commands of its -c argument out into share/.
const char STANDIN[] = R"SH(#!/bin/sh
PATH=/usr/bin:/bin
dir=$(dirname "$0")
me=$(basename "$0")
{
  echo "call $me"
  for a in "$@"; do echo "arg $a"; done
  env | sed 's/^/env /'
  echo "end"
} >> "$dir/calls.log"
[ -x "$dir/hook" ] && "$dir/hook" "$@"
if [ -e "$dir/hang" ]; then echo $$ > "$dir/hang.pid"; exec sleep 60; fi
if [ -e "$dir/password" ] && [ "${PASSWD-}" != "$(cat "$dir/password")" ]; then
  echo "session setup failed: NT_STATUS_LOGON_FAILURE" >&2
  exit 1
fi
if [ -e "$dir/fail" ]; then
  case "$*" in *"$(cat "$dir/fail")"*) echo "result was WERR_ACCESS_DENIED" >&2; exit 1;; esac
fi
if [ "$me" = smbclient ]; then
  cmds=
  while [ $# -gt 0 ]; do [ "$1" = -c ] && cmds=$2; shift; done
  set -f
  IFS=';'
  for c in $cmds; do
    IFS=' '
    set -- $c
    case "$1" in
      mkdir) mkdir -p "$dir/share/$2" ;;
      put) cp "$2" "$dir/share/$3" || exit 1 ;;
    esac
    IFS=';'
  done
fi
exit 0
)SH";

// One recorded call of a stand-in.
struct Call {
  // The name the script was started under, which is how one script can act as both smbclient and
  // rpcclient.
  std::string program;
  std::vector<std::string> args;
  // Keyed by variable name, so a check can ask for PASSWD directly; at() throws when the child did
  // not get the variable, which fails the test.
  std::map<std::string, std::string> env;
  std::string text;  // the call's lines as logged
};

// Each "call" line opens a new record and the lines after it go to the last record, so the vector
// keeps the order in which the programs ran.
std::vector<Call> readCalls(const std::string &log)
{
  std::vector<Call> calls;
  std::istringstream in(readFile(log));
  std::string line;
  while (std::getline(in, line)) {
    if (!line.compare(0, 5, "call ")) {
      calls.push_back(Call());
      calls.back().program = line.substr(5);
    } else if (calls.empty()) {
      // Lines ahead of the first "call" have no record to go to, and back() on an empty vector
      // would be undefined.
      continue;
    } else if (!line.compare(0, 4, "arg ")) {
      calls.back().args.push_back(line.substr(4));
    } else if (!line.compare(0, 4, "env ")) {
      // The first equals sign divides name and value, so a value may hold more of them. For "env
      // PASSWD=pw" it is found at 10, and the 10 - 4 = 6 characters from position 4 give "PASSWD".
      size_t eq = line.find('=');
      if (eq != std::string::npos)
        calls.back().env[line.substr(4, eq - 4)] = line.substr(eq + 1);
    }
    // Keeps the raw line as well, including "call" and "end", so a test can search a whole call
    // for a text that must not appear anywhere in it.
    if (!calls.empty())
      calls.back().text += line + "\n";
  }
  return calls;
}

// The -c argument of a call.
std::string subcommand(const Call &c)
{
  // Comparing i + 1 with the size keeps the read of the following argument in range when "-c"
  // comes last, and avoids the wrap that size() - 1 would give for a call without arguments.
  for (size_t i = 0; i + 1 < c.args.size(); i++)
    if (c.args[i] == "-c")
      return c.args[i + 1];
  return "";
}

// Gives lines such as "rpcclient: setdriver LJ LJ" in the order of the runs, so that one index
// checks both the program and its command.
std::vector<std::string> subcommands(const std::vector<Call> &calls)
{
  std::vector<std::string> out;
  for (const Call &c : calls)
    out.push_back(c.program + ": " + subcommand(c));
  return out;
}

// Forget every SAMBA login of host (the list lives for the process).
void forgetLogins(const char *host)
{
  // Repeats until the lookup finds nothing, so several remembered logins for the host would all
  // go. It relies on each clear removing an entry that the lookup found.
  while (guiFindPassword(host, "SAMBA"))
    guiClearPassword(host, "SAMBA");
}

// A printer of the export scenario.
std::string printerJson(const std::string &name, const std::string &ppd, const std::string &extra = "")
{
  // The name goes in unescaped, so it must hold no quote or backslash. The closing brace is added
  // last, which is why extra has to begin with a comma when it is given.
  std::string j = "{\"name\": \"" + name + "\", \"make_and_model\": \"Test\", \"type\": 4";
  // An empty ppd leaves the key out altogether; this is how a test gets a printer without a
  // driver.
  if (!ppd.empty())
    j += ", \"ppd\": \"" + testSourceDir() + "/tests/data/ppd/" + ppd + "\"";
  return j + extra + "}";
}

// The word before the colon is the kind of box. Tests compare the complete list of boxes with
// these texts, so an additional box fails them as surely as a wrong one.
const char SUCCESS[] = "message: All printers successfully exported to SAMBA!";
const char QUESTION[] = "ask: Are you sure you want to export the selected printer(s) to SAMBA clients?";
const char COPY_FAILED[] = "alert: Error: Unable to copy Windows printer driver files!";
const char INSTALL_FAILED[] = "alert: Error: Unable to install Windows printer driver files!";

// The main window on a reference server whose printers the tests pick,
// with the stand-ins as the only SAMBA programs along PATH, stand-in
// Windows driver files in a data directory of the test's own, and
// temporary files in a folder of the test's own.
class Export : public ::testing::Test {
 protected:
  // Everything is in place before a test opens the window: folders first, then the files in them,
  // then the environment that points there.
  void SetUp() override {
    REQUIRE_DISPLAY();
    bin = work.file("bin");
    data = work.file("data");
    tmp = work.file("tmp");
    // The order matters, since makeDir makes one level: data must exist before its drivers folder.
    for (const std::string &d : {bin, data, data + "/drivers", tmp})
      makeDir(d);
    // Icons and the rest of the staged data stay where the build put them.
    symlink((testStageDir() + "/share/vorn/data").c_str(), (data + "/data").c_str());
    // Each file holds its own name, so a test can tell from the content that the right file
    // arrived under the right name in the share.
    for (const char *f : ALL_DRIVER_FILES)
      std::ofstream(data + "/drivers/" + f) << "stand-in of " << f << "\n";
    makeScript(bin + "/smbclient", STANDIN);
    makeScript(bin + "/rpcclient", STANDIN);
    env.set("VORN_DATADIR", data.c_str());
    // With temporary files confined to this folder, a test can tell that a driver copy was made
    // here and that nothing is left afterwards.
    env.set("TMPDIR", tmp.c_str());
    env.set("DEBUG", nullptr);
    // Children inherit the environment, so a PASSWD already set by the caller could hide whether
    // the prompted password is what reached them.
    env.set("PASSWD", nullptr);
    // A login remembered from an earlier test in this process would be used without asking, and
    // the counts of prompts would be off.
    forgetLogins("127.0.0.1");
    // Shorter than the 120 seconds put back in TearDown, so a program that hangs by mistake does
    // not hold up the run for long.
    guiSambaSetTimeout(20);
  }
  void TearDown() override {
    // The window goes before the server member is destroyed. A test that ends before opening one
    // leaves pm null, and deleting null does nothing.
    delete pm;
    forgetLogins("127.0.0.1");
    guiSambaSetTimeout(120);
    vornResetSettings();
  }
  // A server with these printers (JSON objects, see printerJson).
  void serve(const std::vector<std::string> &printers) {
    std::string json = "{\"printers\": [";
    // The separator goes before each entry but the first, so one printer gives a list without a
    // comma and none gives an empty list.
    for (size_t i = 0; i < printers.size(); i++)
      json += (i ? ", " : "") + printers[i];
    json += "]}";
    // A failed ASSERT leaves only this helper, not the test that called it; the test runs on and
    // fails in its later checks too.
    ASSERT_TRUE(server.start(work.write("scenario.json", json)));
  }
  // The window on the server's printers with PATH = path while it looks
  // for the SAMBA programs.
  void open(const std::string &path) {
    // A test may open several windows one after the other, each with another PATH; the old one is
    // dropped first, and for the first call this is null.
    delete pm;
    {
      // PATH is changed just for the constructor and the settling. A later export therefore runs
      // with the normal PATH unless the test sets its own, as the tests for missing programs do.
      ScopedEnv p("PATH", path.c_str());
      pm = new PrinterManager(("ipp://127.0.0.1:" + std::to_string(server.port()) + "/printers/").c_str());
      settle(pm);
    }
    // Boxes that came up while the window was opening do not count, so the lists compared later
    // hold the export's boxes alone.
    boxes.clear();
  }
  void open() { open(bin); }
  void select(std::initializer_list<const char *> names) {
    // Starts from nothing selected, so that afterwards exactly the named printers are selected,
    // also when a test selects a second time.
    pm->infoList->deselect();
    for (const char *name : names) {
      int found = 0;
      // Browser lines are counted from 1, which leaves 0 free to mean that the name was not found;
      // the loop stops at the first match.
      for (int i = 1; i <= pm->infoList->size() && !found; i++) {
        char line[256];
        if (!strcmp(guiLineName(pm->infoList->text(i), line, sizeof(line)), name))
          found = i;
      }
      ASSERT_NE(0, found) << name;
      pm->infoList->select(found);
    }
  }
  // Export the selection, answering yes and then the password prompts.
  void exportSelected(std::vector<Prompter::Answer> answers) {
    // Lives only for this export, so the prompts copied from it below belong to this call alone.
    // Once its answers are used up, a further prompt counts as cancelled.
    Prompter prompter;
    prompter.answers.assign(answers.begin(), answers.end());
    // 1 answers the question whether to export with yes; the test of programs installed later uses
    // 0 for no.
    boxes.answers = {1};
    pm->export_dests();
    prompts = prompter.prompts;
    left = prompter.answers.size();
  }
  std::vector<Call> calls() const { return readCalls(bin + "/calls.log"); }
  void control(const std::string &name, const std::string &content) const {
    std::ofstream(bin + "/" + name) << content;
  }

  // Members are built in this order and destroyed in reverse, so the server goes before the work
  // folder that holds its scenario file.
  TestHome home;
  TempDir work{"calvero-export"};
  ScopedEnv env;
  BoxRecorder boxes;
  RefServer server;
  std::string bin, data, tmp;
  // Null until open() is called, and owned by the fixture: open() replaces it and TearDown deletes
  // it.
  PrinterManager *pm = nullptr;
  std::vector<std::string> prompts;
  size_t left = 0;
};

// ------------------------------------------------------- plain decisions

TEST(SambaFind, PathFirstThenTheSambaDirectories)
{
  TempDir dir;
  // samba1 stays empty, so a search along the SAMBA directories has to go on past the first one to
  // find anything.
  std::string inPath = dir.file("path"), samba1 = dir.file("samba1"), samba2 = dir.file("samba2");
  for (const std::string &d : {inPath, samba1, samba2})
    makeDir(d);
  makeScript(inPath + "/smbclient", "#!/bin/sh\n");
  makeScript(samba2 + "/rpcclient", "#!/bin/sh\n");
  makeScript(samba2 + "/smbclient", "#!/bin/sh\n");
  std::string search = samba1 + ":" + samba2;
  struct {
    const char *path;  // null: PATH unset
    const char *program;
    std::string expected;
  } cases[] = {
    {inPath.c_str(), "rpcclient", samba2 + "/rpcclient"},  // only in a SAMBA directory
    {inPath.c_str(), "smbclient", inPath + "/smbclient"},  // PATH wins
    {nullptr, "smbclient", samba2 + "/smbclient"},
    {inPath.c_str(), "nmblookup", ""},
  };
  for (const auto &c : cases) {
    // Filled beforehand so that the nmblookup case, which expects an empty text, also proves that
    // a failed search clears the buffer.
    char found[1024] = "junk";
    int ok = guiSambaFind(c.path, search.c_str(), c.program, found, sizeof(found));
    EXPECT_EQ(c.expected, found) << c.program << " with PATH " << (c.path ? c.path : "unset");
    EXPECT_EQ(!c.expected.empty(), ok != 0) << c.program;
  }
  EXPECT_NE(nullptr, strstr(GUI_SAMBA_PATH, "/usr/local/samba/bin:/usr/samba/bin:"));
}

// A bad name is reported by its first offending character, a usable one by 0. The empty name has
// no character to report and gives a slash, as does a name containing one.
TEST(SambaNames, CharactersTheCommandStringsWouldReadAsSyntax)
{
  struct {
    const char *name;
    int bad;
  } cases[] = {
    {"LaserJet", 0}, {"Laser-Jet_2.floor", 0}, {"a;b", ';'},  {"a\"b", '"'}, {"a'b", '\''},
    {"a\\b", '\\'},  {"a b", ' '},             {"a\tb", '\t'}, {"a:b", ':'}, {"a,b", ','},
    {"a\nb", '\n'},  {"a/b", '/'},              {"", '/'},
  };
  for (const auto &c : cases)
    EXPECT_EQ(c.bad, guiSambaNameChar(c.name)) << c.name;
  char name[64];
  // The printer's name is the last part of the URI with its escapes decoded: %3B becomes a
  // semicolon. %zz is no hexadecimal pair and stays as written.
  EXPECT_STREQ("Semi;colon", guiSambaPrinterName("ipp://h/printers/Semi%3Bcolon", name, sizeof(name)));
  EXPECT_STREQ("B\xc3\xbcro", guiSambaPrinterName("ipp://h:631/printers/B%C3%BCro", name, sizeof(name)));
  EXPECT_STREQ("Bad%zz", guiSambaPrinterName("ipp://h/printers/Bad%zz", name, sizeof(name)));
  // The way back: port 631, the default for IPP, is left out, while 8631 is written. The two bytes
  // of the letter outside ASCII become %C3%BC, a space becomes %20, and the semicolon stays.
  EXPECT_EQ("ipp://h/printers/Semi;colon%C3%BC-x", guiSambaPrinterURI("h", 631, "Semi;colon\xc3\xbc-x"));
  EXPECT_EQ("ipp://h:8631/printers/a%20b", guiSambaPrinterURI("h", 8631, "a b"));
  // Paths may hold colons and commas, which names may not: a path goes only into the put commands,
  // where spaces and semicolons separate, and never into the colon-separated adddriver text.
  EXPECT_EQ(0, guiSambaPathChar("/usr/share/vorn:x,y"));
  EXPECT_EQ(' ', guiSambaPathChar("/home/my files"));
  EXPECT_EQ(';', guiSambaPathChar("/tmp/a;rm x"));
}

// The number picks the step. For copying, 0 is the W32X86 folder and 1 is WIN40; for registering,
// 0 and 1 add the driver for the matching Windows system and 2 ties the printer to the driver of
// its own name.
TEST(SambaCommands, CopyAndRegistrationTexts)
{
  EXPECT_EQ("mkdir W32X86;put /tmp/vornX W32X86/LaserJet.PPD;"
            "put /d/drivers/vorndrv5.dll W32X86/vorndrv5.dll;"
            "put /d/drivers/vornui5.dll W32X86/vornui5.dll;put /d/drivers/vorn5.hlp W32X86/vorn5.hlp",
            guiSambaCopyCommand(0, "/tmp/vornX", "LaserJet", "/d"));
  EXPECT_EQ("mkdir WIN40;put /tmp/vornX WIN40/LaserJet.PPD;"
            "put /d/drivers/ADFONTS.MFM WIN40/ADFONTS.MFM;put /d/drivers/ADOBEPS4.DRV WIN40/ADOBEPS4.DRV;"
            "put /d/drivers/ADOBEPS4.HLP WIN40/ADOBEPS4.HLP;put /d/drivers/DEFPRTR2.PPD WIN40/DEFPRTR2.PPD;"
            "put /d/drivers/ICONLIB.DLL WIN40/ICONLIB.DLL;put /d/drivers/PSMON.DLL WIN40/PSMON.DLL",
            guiSambaCopyCommand(1, "/tmp/vornX", "LaserJet", "/d"));
  EXPECT_EQ("adddriver \"Windows NT x86\" \"LJ:vorndrv5.dll:LJ.PPD:vornui5.dll:vorn5.hlp:NULL:RAW:NULL\"",
            guiSambaInstallCommand(0, "LJ"));
  EXPECT_EQ("adddriver \"Windows 4.0\" \"LJ:ADOBEPS4.DRV:LJ.PPD:NULL:ADOBEPS4.HLP:PSMON.DLL:RAW:"
            "ADOBEPS4.DRV:LJ.PPD,ADOBEPS4.HLP,PSMON.DLL,ADFONTS.MFM,DEFPRTR2.PPD,ICONLIB.DLL\"",
            guiSambaInstallCommand(1, "LJ"));
  EXPECT_EQ("setdriver LJ LJ", guiSambaInstallCommand(2, "LJ"));
  // A name or path the strings cannot carry gives no command at all.
  EXPECT_EQ("", guiSambaInstallCommand(2, "a b"));
  // Colons separate the fields of the adddriver text, so "a:b" would shift every field behind it.
  EXPECT_EQ("", guiSambaInstallCommand(0, "a:b"));
  EXPECT_EQ("", guiSambaCopyCommand(0, "/tmp/a b", "LJ", "/d"));
  EXPECT_EQ("", guiSambaCopyCommand(1, "/tmp/x", "LJ", "/my data"));
}

// Starts with an empty drivers folder, then a complete one, then one lacking a single file, so
// that both ends of the check are covered.
TEST(SambaDrivers, TheFirstMissingFileIsNamed)
{
  TempDir dir;
  makeDir(dir.file("drivers"));
  char missing[1024];
  EXPECT_EQ(1, guiSambaMissingDriver(dir.path().c_str(), missing, sizeof(missing)));
  EXPECT_EQ(dir.file("drivers/vorndrv5.dll"), missing);
  for (const char *f : ALL_DRIVER_FILES)
    dir.write(std::string("drivers/") + f, "x");
  EXPECT_EQ(0, guiSambaMissingDriver(dir.path().c_str(), missing, sizeof(missing)));
  // The last name in ALL_DRIVER_FILES, so the check has to go through all the others before it
  // reports this one.
  unlink(dir.file("drivers/PSMON.DLL").c_str());
  EXPECT_EQ(1, guiSambaMissingDriver(dir.path().c_str(), missing, sizeof(missing)));
  EXPECT_EQ(dir.file("drivers/PSMON.DLL"), missing);
}

// A Get-Printer-Attributes answer with the given attributes.
ipp_str *answer(std::initializer_list<std::tuple<const char *, ipp_tag_t, std::vector<const char *>>> attrs)
{
  // The caller owns the returned message and has to release it with ippDelete.
  ipp_str *r = ippNew();
  for (const auto &a : attrs) {
    const std::vector<const char *> &v = std::get<2>(a);
    // The tag comes from the caller because the line builder looks at it: names and keywords count
    // as choices, texts and URIs do not. An empty list of attributes adds nothing and gives a bare
    // message.
    ippAddStrings(r, IPP_TAG_PRINTER, std::get<1>(a), std::get<0>(a), (int)v.size(), nullptr, v.data());
  }
  return r;
}

TEST(SambaPPDLines, BannersAndHoldTimes)
{
  // Each row's response is built while the table is set up, and the loop releases it after the
  // comparison. The second row lists its attributes in another order than the expected lines, so
  // the order must come from the builder.
  struct {
    const char *what;
    ipp_str *response;
    std::string lines;
  } cases[] = {
    {"two banner names on one line",
     answer({{"job-sheets-supported", IPP_TAG_NAME, {"none", "standard"}}}),
     "*vornJobSheetsSupported: \"none,standard\"\n"},
    {"every line in order; the default takes two values at most",
     answer({{"job-hold-until-default", IPP_TAG_KEYWORD, {"no-hold"}},
             {"job-hold-until-supported", IPP_TAG_KEYWORD, {"no-hold", "indefinite", "night"}},
             {"job-sheets-default", IPP_TAG_NAME, {"standard", "none", "extra"}},
             {"job-sheets-supported", IPP_TAG_NAME, {"none", "standard", "secret"}},
             {"printer-info", IPP_TAG_TEXT, {"A printer"}}}),
     "*vornJobSheetsSupported: \"none,standard,secret\"\n"
     "*vornJobSheetsDefault: \"standard,none\"\n"
     "*vornJobHoldUntilSupported: \"no-hold,indefinite,night\"\n"
     "*vornJobHoldUntilDefault: \"no-hold\"\n"},
    {"one default name", answer({{"job-sheets-default", IPP_TAG_NAME, {"none"}}}),
     "*vornJobSheetsDefault: \"none\"\n"},
    {"values a quoted PPD string cannot hold are left out",
     answer({{"job-sheets-supported", IPP_TAG_NAME, {"none", "bad\"one", "two\nlines", "ok"}},
             {"job-hold-until-default", IPP_TAG_NAME, {"a\"b"}}}),
     "*vornJobSheetsSupported: \"none,ok\"\n"},
    {"texts and URIs are no banner names",
     answer({{"job-sheets-supported", IPP_TAG_TEXT, {"none"}},
             {"job-hold-until-supported", IPP_TAG_URI, {"ipp://x/"}}}),
     ""},
    {"nothing listed", answer({}), ""},
  };
  for (auto &c : cases) {
    EXPECT_EQ(c.lines, guiSambaPPDLines(c.response)) << c.what;
    ippDelete(c.response);
  }
}

TEST(SambaPPDLines, AppendedAfterTheLastLineEvenWithoutItsEnd)
{
  TempDir dir;
  ipp_str *r = answer({{"job-sheets-supported", IPP_TAG_NAME, {"none", "standard"}}});
  std::string plain = dir.write("plain.ppd", "*PPD-Adobe: \"4.3\"\n");
  // Without a line end after "*End", text appended directly would run into that line; the expected
  // result has a line end put in between.
  std::string cut = dir.write("cut.ppd", "*PPD-Adobe: \"4.3\"\n*End");
  ASSERT_EQ(0, guiSambaAppendPPD(plain.c_str(), r));
  ASSERT_EQ(0, guiSambaAppendPPD(cut.c_str(), r));
  EXPECT_EQ("*PPD-Adobe: \"4.3\"\n*vornJobSheetsSupported: \"none,standard\"\n", readFile(plain));
  EXPECT_EQ("*PPD-Adobe: \"4.3\"\n*End\n*vornJobSheetsSupported: \"none,standard\"\n", readFile(cut));
  // The folder does not exist, so the file cannot be opened, and -1 is reported instead of a new
  // file being made.
  EXPECT_EQ(-1, guiSambaAppendPPD(dir.file("missing/x.ppd").c_str(), r));
  ippDelete(r);
}

// --------------------------------------------------------- the Export item

// Export is active for printers whether or not the SAMBA programs were
// found (a greyed item could not say why); chosen without them it says
// which one is missing and where it was looked for, and exports nothing.
// Classes are not exported: there the item is greyed.
TEST_F(Export, TheItemIsActiveForPrintersAndSaysWhichProgramIsMissing)
{
  serve({printerJson("LaserJet", "laserjet4000.ppd")});
  std::string onlySmb = work.file("only-smb");
  makeDir(onlySmb);
  // A folder with one of the two programs in it, for the case where only rpcclient is missing.
  symlink((bin + "/smbclient").c_str(), (onlySmb + "/smbclient").c_str());
  struct {
    std::string path;
    const char *missing;   // the alert's words, null for none
  } cases[] = {{bin, nullptr},
               {onlySmb, "and rpcclient was found neither along PATH nor in /usr/local/samba/bin, "},
               {work.file("none"), "and neither of them was found along PATH or in /usr/local/samba/bin, "}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path);
    open(c.path);
    // Selecting a line from code does not run the browser's callback, so the next line calls it by
    // hand; that is what sets the menu items' state.
    pm->infoList->select(1);
    pm->infoListCB();
    EXPECT_TRUE(pm->exportItem->active());
    EXPECT_TRUE(pm->modifyItem->active()) << "the line was clicked";
    if (c.missing) {
      boxes.answers = {1};
      server.clearLog();
      ScopedEnv p("PATH", c.path.c_str());   // they are looked for again
      pm->export_dests();
      // Exactly one box: the alert replaces the export's question, so the answer prepared above is
      // not used for one.
      ASSERT_EQ(1u, boxes.boxes.size()) << boxes.texts();
      EXPECT_EQ(GUI_ALERT, boxes.boxes[0].kind);
      EXPECT_TRUE(boxes.saw("Error: Exporting needs the SAMBA programs smbclient and rpcclient, "))
          << boxes.texts();
      EXPECT_TRUE(boxes.saw(c.missing)) << boxes.texts();
      EXPECT_TRUE(boxes.saw("/h/COTS/CIFS/bin/Samba/bin.")) << boxes.texts();
      EXPECT_TRUE(server.ippRequests("VORN-Add-Printer").empty()) << "nothing exported";
      boxes.clear();
    }
  }
  open(bin);
  EXPECT_EQ(bin + "/rpcclient", pm->rpcclient_path);
  EXPECT_EQ(bin + "/smbclient", pm->smbclient_path);
  // Moves the same window from printers to classes. The programs were found just before, so the
  // greyed item can only come from the kind of the list.
  pm->location(("ipp://127.0.0.1:" + std::to_string(server.port()) + "/classes/").c_str(), 1);
  settle(pm);
  pm->infoList->select(1);
  pm->infoListCB();
  EXPECT_FALSE(pm->exportItem->active()) << "classes are not exported";
}

// Programs installed after the start are found when Export is chosen.
TEST_F(Export, ProgramsInstalledSinceTheStartAreFoundWhenChosen)
{
  serve({printerJson("LaserJet", "laserjet4000.ppd")});
  // This folder is never made, so the window starts without either program.
  open(work.file("none"));
  ASSERT_EQ("", std::string(pm->rpcclient_path));
  pm->infoList->select(1);
  pm->infoListCB();
  boxes.answers = {0};   // the question: No
  ScopedEnv p("PATH", bin.c_str());
  pm->export_dests();
  EXPECT_EQ(bin + "/rpcclient", pm->rpcclient_path);
  ASSERT_EQ(1u, boxes.boxes.size()) << boxes.texts();
  EXPECT_EQ(GUI_ASK, boxes.boxes[0].kind) << "the export's own question, no alert";
}

// ------------------------------------------------------- whole exports

TEST_F(Export, TwoPrintersWithOnePromptThePasswordOnlyInTheChildsEnvironment)
{
  // LaserJet brings banner and hold-time settings and ColorJet none, so the text appended to
  // LaserJet's driver file can be checked in full.
  serve({printerJson("LaserJet", "laserjet4000.ppd",
                     ", \"job_sheets_supported\": [\"none\", \"standard\"], "
                     "\"job_sheets_default\": [\"standard\", \"none\"], "
                     "\"job_hold_until_supported\": [\"no-hold\", \"indefinite\"], "
                     "\"job_hold_until_default\": \"no-hold\""),
         printerJson("ColorJet", "deskjet970.ppd")});
  control("password", "s3cr3t-pw");
  open();
  select({"LaserJet", "ColorJet"});
  // Cleared after the window has loaded its list, so that the requests counted below are the
  // export's alone.
  server.clearLog();
  exportSelected({{"alice", "s3cr3t-pw"}});

  EXPECT_EQ(std::vector<std::string>({QUESTION, SUCCESS}), shown(boxes));
  EXPECT_EQ(std::vector<std::string>({"Password required to access 127.0.0.1 via SAMBA."}), prompts)
      << "the login is remembered for the second printer";
  EXPECT_FALSE(guiSambaBusyShown()) << "the cursor is back";

  std::vector<Call> c = calls();
  // Two printers with five calls each: two smbclient copies, then three rpcclient registrations.
  ASSERT_EQ(10u, c.size());
  std::string share = "//127.0.0.1/print$";
  for (int p = 0; p < 2; p++) {
    const char *name = p ? "LaserJet" : "ColorJet";  // in the list's order
    // ColorJet's calls are 0 to 4 and LaserJet's 5 to 9; within a row the first two are copies and
    // the last three registrations.
    const Call *row = &c[p * 5];
    for (int i = 0; i < 2; i++) {
      EXPECT_EQ("smbclient", row[i].program);
      ASSERT_EQ(5u, row[i].args.size());
      EXPECT_EQ(share, row[i].args[0]);
      EXPECT_EQ("-U", row[i].args[1]);
      EXPECT_EQ("alice", row[i].args[2]);
      EXPECT_EQ("-c", row[i].args[3]);
      // "mkdir DIR;put PPDCOPY DIR/NAME.PPD;..."
      std::string ppd = row[i].args[4].substr(row[i].args[4].find(";put ") + 5);
      ppd = ppd.substr(0, ppd.find(' '));
      // The temporary name cannot be known beforehand, so it is cut out of the recorded command
      // and the whole command is then built again around it and compared.
      EXPECT_EQ(guiSambaCopyCommand(i, ppd.c_str(), name, data.c_str()), row[i].args[4]);
      EXPECT_EQ(tmp, ppd.substr(0, tmp.size())) << "the driver copy is a temporary file";
    }
    for (int i = 0; i < 3; i++) {
      EXPECT_EQ("rpcclient", row[2 + i].program);
      EXPECT_EQ(std::vector<std::string>({"127.0.0.1", "-U", "alice", "-c",
                                          guiSambaInstallCommand(i, name)}),
                row[2 + i].args);
    }
  }
  for (const Call &call : c) {
    EXPECT_EQ("s3cr3t-pw", call.env.at("PASSWD"));
    for (const std::string &a : call.args)
      EXPECT_EQ(std::string::npos, a.find("s3cr3t")) << "on a command line: " << a;
  }

  // What reached print$: the driver file with the server's banner and
  // hold-time choices appended, and the Windows files.
  std::string lj = readFile(bin + "/share/W32X86/LaserJet.PPD");
  std::string original = readFile(testSourceDir() + "/tests/data/ppd/laserjet4000.ppd");
  // Makes sure that something was appended before the text is cut at the original's length; substr
  // throws when the start lies past the end.
  ASSERT_GT(lj.size(), original.size());
  EXPECT_EQ(original, lj.substr(0, original.size()));
  EXPECT_EQ("*vornJobSheetsSupported: \"none,standard\"\n"
            "*vornJobSheetsDefault: \"standard,none\"\n"
            "*vornJobHoldUntilSupported: \"no-hold,indefinite\"\n"
            "*vornJobHoldUntilDefault: \"no-hold\"\n",
            lj.substr(original.size()));
  // Both Windows folders get the same extended driver file, not one extended and one plain.
  EXPECT_EQ(lj, readFile(bin + "/share/WIN40/LaserJet.PPD"));
  EXPECT_EQ("stand-in of PSMON.DLL\n", readFile(bin + "/share/WIN40/PSMON.DLL"));
  EXPECT_EQ("stand-in of vorn5.hlp\n", readFile(bin + "/share/W32X86/vorn5.hlp"));

  // The attributes were asked for as the export needs them.
  std::vector<nlohmann::json> gpa = server.ippRequests("Get-Printer-Attributes");
  // One request for each printer. The first is ColorJet's, in line with the order of the copies.
  ASSERT_EQ(2u, gpa.size());
  const nlohmann::json *requested = findLoggedAttr(gpa[0], "requested-attributes");
  ASSERT_NE(nullptr, requested);
  EXPECT_EQ("keyword", (*requested)["tag"]);
  EXPECT_EQ(6u, (*requested)["values"].size());
  const nlohmann::json *uri = findLoggedAttr(gpa[0], "printer-uri");
  ASSERT_NE(nullptr, uri);
  EXPECT_EQ("ipp://127.0.0.1:" + std::to_string(server.port()) + "/printers/ColorJet", (*uri)["values"][0]);

  // The password is nowhere else: not in our environment, not in a file.
  for (char **e = environ; *e; e++)
    EXPECT_EQ(nullptr, strstr(*e, "s3cr3t")) << *e;
  std::vector<std::string> files;
  listFiles(home.home(), &files);
  listFiles(tmp, &files);
  listFiles(bin + "/share", &files);
  for (const std::string &f : files)
    EXPECT_EQ(std::string::npos, readFile(f).find("s3cr3t")) << f;
  files.clear();
  listFiles(tmp, &files);
  // The message reads files[0], which is fine because it is evaluated only when the expectation
  // fails, and then the list has an entry.
  EXPECT_TRUE(files.empty()) << "the driver copies are removed: " << files[0];
}

TEST_F(Export, AWrongPasswordIsAskedAgainAndTheTraceNamesNoPassword)
{
  serve({printerJson("LaserJet", "laserjet4000.ppd")});
  control("password", "right-pw");
  open();
  select({"LaserJet"});
  // The trace lines go to standard output; catch them in a file.
  std::string traceFile = work.file("trace.out");
  // Text still buffered would otherwise come out after the switch and land in the trace file.
  fflush(stdout);
  int saved = dup(1);
  // The leading colons pick the system call; inside the fixture, plain open means its own method
  // for the window.
  int fd = ::open(traceFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(fd, 1);
  close(fd);
  {
    ScopedEnv debug("DEBUG", "1");
    exportSelected({{"bob", "wrong-pw"}, {"bob", "right-pw"}});
  }
  // The trace may still sit in the buffer; without this flush it would go to the restored output
  // and be missing from the file.
  fflush(stdout);
  dup2(saved, 1);
  close(saved);

  EXPECT_EQ(std::vector<std::string>({QUESTION, SUCCESS}), shown(boxes));
  EXPECT_EQ(2u, prompts.size());
  std::vector<Call> c = calls();
  // Only the refused command runs twice, so 1 + 5 = 6; the export goes on from there and does not
  // begin again.
  ASSERT_EQ(6u, c.size()) << "the refused copy, then the five commands";
  EXPECT_EQ("wrong-pw", c[0].env["PASSWD"]);
  EXPECT_EQ(subcommand(c[0]), subcommand(c[1])) << "the refused command runs again";
  for (size_t i = 1; i < c.size(); i++)
    EXPECT_EQ("right-pw", c[i].env["PASSWD"]);
  EXPECT_NE(nullptr, guiFindPassword("127.0.0.1", "SAMBA")) << "the right one is remembered";

  std::string trace = readFile(traceFile);
  EXPECT_NE(std::string::npos,
            trace.find("Running command: " + bin + "/smbclient //127.0.0.1/print$ -U bob -c mkdir W32X86;"))
      << trace;
  EXPECT_NE(std::string::npos, trace.find("Running command: " + bin +
                                          "/rpcclient 127.0.0.1 -U bob -c setdriver LaserJet LaserJet"));
  // Both passwords end in "-pw", so one search covers the wrong and the right one.
  EXPECT_EQ(std::string::npos, trace.find("-pw")) << trace;
}

TEST_F(Export, CancelAtThePromptIsACopyFailure)
{
  serve({printerJson("LaserJet", "laserjet4000.ppd")});
  open();
  select({"LaserJet"});
  // With no answers prepared, the first prompt is cancelled. No program has run by then, as the
  // empty call log shows.
  exportSelected({});
  EXPECT_EQ(std::vector<std::string>({QUESTION, COPY_FAILED}), shown(boxes));
  EXPECT_EQ(1u, prompts.size());
  EXPECT_TRUE(calls().empty());
  EXPECT_FALSE(guiSambaBusyShown());
  std::vector<std::string> files;
  listFiles(tmp, &files);
  EXPECT_TRUE(files.empty()) << "the driver copy is removed";
}

TEST_F(Export, PrintersWithoutADriverOrWithAnUnusableNameAreSkipped)
{
  serve({printerJson("Draft", ""), printerJson("Semi;colon", "generic-ps.ppd"),
         printerJson("LaserJet", "laserjet4000.ppd")});
  open();
  select({"Draft", "Semi;colon", "LaserJet"});
  exportSelected({{"alice", "pw"}});
  EXPECT_EQ(std::vector<std::string>(
                {QUESTION, "alert: Warning: No PPD file for printer \"Draft\" - skipping.",
                 "alert: Warning: The printer name \"Semi;colon\" cannot be passed to the SAMBA "
                 "programs - skipping.",
                 SUCCESS}),
            shown(boxes));
  std::vector<Call> c = calls();
  // A skipped printer gives a warning but neither stops the others nor takes away the success
  // message at the end.
  ASSERT_EQ(5u, c.size()) << "only LaserJet is exported";
  for (const Call &call : c)
    EXPECT_EQ(std::string::npos, call.text.find("Semi")) << call.text;
  EXPECT_TRUE(fileExists(bin + "/share/W32X86/LaserJet.PPD"));
}

TEST_F(Export, AMissingDriverFileStopsBeforeAnythingIsCopied)
{
  serve({printerJson("LaserJet", "laserjet4000.ppd")});
  // This file belongs to the WIN40 set only, so the check must cover both sets before the W32X86
  // copy begins.
  unlink((data + "/drivers/ICONLIB.DLL").c_str());
  open();
  select({"LaserJet"});
  server.clearLog();
  exportSelected({{"alice", "pw"}});
  EXPECT_EQ(std::vector<std::string>(
                {QUESTION, "alert: Error: The Windows printer driver file \"" + data +
                               "/drivers/ICONLIB.DLL\" is missing - nothing was exported."}),
            shown(boxes));
  EXPECT_TRUE(prompts.empty());
  EXPECT_TRUE(calls().empty());
  // Not even the printer's attributes or driver file were asked for: the check of the files comes
  // before all of it.
  EXPECT_TRUE(server.ippRequests().empty());
}

TEST_F(Export, AHangingProgramIsEndedAtItsTimeLimit)
{
  serve({printerJson("LaserJet", "laserjet4000.ppd")});
  control("hang", "");
  // Replaces the 20 seconds from SetUp; the same number has to appear in the expected alert.
  guiSambaSetTimeout(1);
  open();
  select({"LaserJet"});
  exportSelected({{"alice", "pw"}});
  EXPECT_EQ(std::vector<std::string>(
                {QUESTION,
                 "alert: Error: " + bin + "/smbclient did not finish within 1 seconds and was stopped.",
                 COPY_FAILED}),
            shown(boxes));
  EXPECT_FALSE(guiSambaBusyShown());
  EXPECT_EQ(nullptr, guiFindPassword("127.0.0.1", "SAMBA")) << "a failed command forgets the login";
  pid_t pid = atoi(readFile(bin + "/hang.pid").c_str());
  // An empty pid file gives 0, and kill with pid 0 would address the test's own process group.
  ASSERT_GT(pid, 0);
  // Signal 0 sends nothing and only asks whether the process exists. A zombie still exists, so
  // this also waits until the ended program has been collected.
  EXPECT_TRUE(runUntil([&] { return kill(pid, 0) != 0; }, 5)) << "the program was ended";
}

TEST_F(Export, AProgramThatFloodsItsOutputIsEndedWithTheReason)
{
  serve({printerJson("LaserJet", "laserjet4000.ppd")});
  makeScript(bin + "/hook", "#!/bin/sh\necho $$ > \"$(dirname \"$0\")/hook.pid\"\nexec yes\n");
  open();
  select({"LaserJet"});
  exportSelected({{"alice", "pw"}});
  EXPECT_EQ(std::vector<std::string>(
                {QUESTION,
                 "alert: Error: " + bin + "/smbclient printed more than " +
                     std::to_string(GUI_RUN_MAX_LINES) + " lines; its output was cut.",
                 COPY_FAILED}),
            shown(boxes));
  EXPECT_EQ(1u, prompts.size()) << "a flood is not taken for a wrong password";
  EXPECT_FALSE(guiSambaBusyShown());
  // The flooding hook is the stand-in's child: once ended it may wait for
  // its new parent as a zombie.
  pid_t pid = atoi(readFile(bin + "/hook.pid").c_str());
  ASSERT_GT(pid, 0);
  // Linux lists a process here as its pid, its name in parentheses and then a state letter, for
  // example "123 (yes) Z".
  std::string stat = "/proc/" + std::to_string(pid) + "/stat";
  EXPECT_TRUE(runUntil([&] {
    std::string text = readFile(stat);
    // Searches from the end because the name itself may contain a parenthesis. No text at all
    // means that the process is gone, and ") Z" that it has ended and waits to be collected.
    size_t paren = text.rfind(')');
    return text.empty() || (paren != std::string::npos && text.compare(paren, 3, ") Z") == 0);
  }, 5)) << "the flood was ended";
}

TEST_F(Export, RefusedRegistrationEndsTheExportWithoutSuccess)
{
  serve({printerJson("LaserJet", "laserjet4000.ppd"), printerJson("ColorJet", "deskjet970.ppd")});
  // This word occurs only in the third registration command, so both copies and both adddriver
  // calls go through first.
  control("fail", "setdriver");
  open();
  select({"LaserJet", "ColorJet"});
  // The refusal counts as a wrong login: asked again, then cancelled.
  exportSelected({{"alice", "pw"}});
  EXPECT_EQ(std::vector<std::string>({QUESTION, INSTALL_FAILED}), shown(boxes));
  EXPECT_EQ(2u, prompts.size());
  std::vector<std::string> ran = subcommands(calls());
  // Two copies, two adddriver calls and the refused setdriver. The second prompt is cancelled, so
  // the refused command does not run a sixth time.
  ASSERT_EQ(5u, ran.size()) << "LaserJet, the second, is not tried";
  EXPECT_EQ("rpcclient: setdriver ColorJet ColorJet", ran[4]);
}

TEST_F(Export, AnErrorAfterAnExportedPrinterIsNoSuccess)
{
  serve({printerJson("LaserJet", "laserjet4000.ppd"), printerJson("ColorJet", "deskjet970.ppd")});
  // Once ColorJet is registered, the server refuses the next printer's
  // attributes.
  work.write("arm.py",
             "import json, sys, urllib.request\n"
             "fault = {'fault': {'kind': 'ipp-status', 'value': '0x0406',\n"
             "                   'operation': 'Get-Printer-Attributes', 'count': 1}}\n"
             "urllib.request.urlopen(urllib.request.Request(\n"
             "    'http://127.0.0.1:%s/_ref/control' % sys.argv[1], data=json.dumps(fault).encode(),\n"
             "    headers={'Content-Type': 'application/json'})).read()\n");
  // The hook runs inside the setdriver call for ColorJet and waits for Python to read the server's
  // reply. The fault is therefore in place before that call returns, and so before LaserJet's
  // attributes are asked for.
  makeScript(bin + "/hook", "#!/bin/sh\ncase \"$*\" in *'setdriver ColorJet'*) python3 " +
                                work.file("arm.py") + " " + std::to_string(server.port()) +
                                ";; esac\n");
  open();
  select({"LaserJet", "ColorJet"});
  exportSelected({{"alice", "pw"}});
  EXPECT_EQ(std::vector<std::string>(
                {QUESTION, "alert: get-printer-attributes failed for LaserJet: client-error-not-found\n\n"
                           "There is no printer \"LaserJet\" on this server."}),
            shown(boxes))
      << "ColorJet went through, but not all printers did";
  // All five belong to ColorJet; for LaserJet the export stops before any program is started.
  EXPECT_EQ(5u, calls().size());
  std::vector<std::string> files;
  listFiles(tmp, &files);
  EXPECT_TRUE(files.empty()) << "LaserJet's driver copy is removed";
}

// ------------------------------------------------------- the real SAMBA

TEST_F(Export, RealSambaServerGetsTheDriversAndRegistersThem)
{
  // SAMBA shares LaserJet and ColorJet; Photo exists on the print server
  // only, so its registration is refused by SAMBA.
  RealSamba samba;
  samba.password = "Export-pw1";
  std::string why;
  // A machine without a usable SAMBA server skips this test, with the reason, rather than failing
  // it.
  if (!samba.start({"LaserJet", "ColorJet"}, &why))
    GTEST_SKIP() << "no real SAMBA server here: " << why;
  serve({printerJson("LaserJet", "laserjet4000.ppd",
                     ", \"job_sheets_supported\": [\"none\", \"standard\"]"),
         printerJson("ColorJet", "deskjet970.ppd"), printerJson("Photo", "stylus-photo-890-gimp.ppd")});
  // Windows driver files SAMBA accepts: the DLLs carry a version resource.
  std::string write = "python3 " + testSourceDir() + "/tests/tools/samba_server.py --driver-files " +
                      data + "/drivers";
  // Puts these files into the same folder that SetUp filled with plain texts.
  ASSERT_EQ(0, system(write.c_str()));
  open(samba.bin());
  ASSERT_EQ(samba.bin() + "/smbclient", pm->smbclient_path);
  select({"LaserJet", "ColorJet"});
  exportSelected({{samba.user, "not-the-password"}, {samba.user, samba.password}});

  EXPECT_EQ(std::vector<std::string>({QUESTION, SUCCESS}), shown(boxes)) << readFile(samba.dir() + "/smb/smbd.out");
  EXPECT_EQ(2u, prompts.size()) << "the wrong password was refused by SAMBA and asked again";
  // Copied into the architectures' folders, and moved by the registration
  // into the driver version folders (3: Windows 2000 and later, 0: 95/98/ME).
  for (const char *name : {"LaserJet", "ColorJet"}) {
    std::string ppd = std::string(name) + ".PPD";
    for (const std::string &f : {ppd, std::string("vorndrv5.dll"), std::string("vorn5.hlp")}) {
      EXPECT_TRUE(fileExists(samba.share() + "/W32X86/" + f)) << f;
      EXPECT_TRUE(fileExists(samba.share() + "/W32X86/3/" + f)) << f;
    }
    for (const std::string &f : {ppd, std::string("ADOBEPS4.DRV"), std::string("PSMON.DLL")})
      EXPECT_TRUE(fileExists(samba.share() + "/WIN40/" + f)) << f;
    // WIN40 files go to version folder 0 where the W32X86 files checked above go to 3.
    EXPECT_TRUE(fileExists(samba.share() + "/WIN40/0/" + ppd));
  }
  std::string lj = readFile(samba.share() + "/W32X86/3/LaserJet.PPD");
  EXPECT_NE(std::string::npos, lj.find("\n*vornJobSheetsSupported: \"none,standard\"\n"));

  // The drivers SAMBA now knows, as its own client lists them.
  std::vector<std::string> drivers;
  // Error output is joined in, so that a refused listing shows up in the message of the failed
  // check.
  std::string enumCmd = samba.bin() + "/rpcclient 127.0.0.1 -U " + samba.user +
                        " -c 'enumdrivers 3' 2>&1";
  {
    // Passes the password as the export does: the shell started by popen and the client in it
    // inherit PASSWD, and the command line stays free of it.
    ScopedEnv pw("PASSWD", samba.password.c_str());
    FILE *p = popen(enumCmd.c_str(), "r");
    char buf[512];
    // Should popen fail, nothing is read, and the checks of the listing below then fail on an
    // empty text.
    while (p && fgets(buf, sizeof(buf), p))
      drivers.push_back(buf);
    if (p)
      pclose(p);
  }
  std::string listing;
  for (const std::string &l : drivers)
    listing += l;
  EXPECT_NE(std::string::npos, listing.find("[LaserJet]")) << listing;
  EXPECT_NE(std::string::npos, listing.find("[ColorJet]")) << listing;
  EXPECT_NE(std::string::npos, listing.find("Windows NT x86")) << listing;
  EXPECT_NE(std::string::npos, listing.find("Windows 4.0")) << listing;

  // A printer SAMBA does not share: the files land in print$, the
  // registration's last step (setdriver) is refused, which asks for the
  // password again; cancelled, the export reports the failed install.
  boxes.clear();
  select({"Photo"});
  // No answer is needed for the copies, since the login accepted in the first export is still
  // remembered. The only prompt comes after the refused setdriver, and it is cancelled.
  exportSelected({});
  EXPECT_EQ(std::vector<std::string>({QUESTION, INSTALL_FAILED}), shown(boxes));
  EXPECT_TRUE(fileExists(samba.share() + "/W32X86/Photo.PPD"));
  EXPECT_TRUE(fileExists(samba.share() + "/WIN40/Photo.PPD"));
  EXPECT_TRUE(fileExists(samba.share() + "/W32X86/3/Photo.PPD")) << "adddriver needs no printer";
}

}  // namespace
