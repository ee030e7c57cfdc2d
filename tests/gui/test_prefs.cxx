// The preferences file: reading, writing, and the known-server list.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <sys/stat.h>
#include <dirent.h>
#include <unistd.h>

#include "gui.h"
#include "testenv.h"

namespace {
// Takes the text before the last slash, so "/h/d/rc" gives "/h/d". A path without a slash comes
// back whole, since rfind() then returns npos.
std::string dirname_of(const std::string &path)
{
  return path.substr(0, path.rfind('/'));
}

// The file this process reads and writes (the system file for root).
std::string prefsPath()
{
  char path[1024];
  // The path is worked out anew at each call, so it follows the environment in force at that
  // moment; returning a std::string copies it out of the local buffer.
  guiPrefsPath(path, sizeof(path));
  return path;
}

// Writes content as the preferences file, then reads it back with guiPrefsLoad(). The TestHome is
// not used inside, but asking for it means a caller has one standing before the path is computed.
// The caller frees the result with guiPrefsFree().
prefs_t *loadFrom(const TestHome &, const std::string &content)
{
  // fopen() with "w" creates the file but not its directory, hence mkdir() first. Its result is
  // ignored because an existing directory is fine here.
  mkdir(dirname_of(prefsPath()).c_str(), 0755);
  FILE *fp = fopen(prefsPath().c_str(), "w");
  fputs(content.c_str(), fp);
  fclose(fp);
  return guiPrefsLoad();
}
}  // namespace

TEST(Prefs, DefaultsWithoutAFile)
{
  TestHome home;
  prefs_t *p = guiPrefsLoad();
  ASSERT_NE(nullptr, p);
  EXPECT_EQ(30, p->interval);
  EXPECT_EQ(1, p->show_toolbar);
  EXPECT_EQ(1, p->show_location);
  EXPECT_EQ(0, p->modern_skin);
  EXPECT_EQ(23, p->label_printers);
  EXPECT_EQ(23, p->label_jobs);
  EXPECT_EQ(0, p->num_uris);
  guiPrefsFree(p);
  // Freeing a null pointer must be accepted too.
  guiPrefsFree(nullptr);
}

TEST(Prefs, ReadingLines)
{
  // A row that checks two fields packs them into one number: LabelPrinters 8 and LabelJobs 16
  // become 8 * 100 + 16 = 816. Keywords and on/off match in any letter case; a switch value other
  // than "on", such as "yes", reads as 0, and so does an Interval without digits.
  static const struct {
    const char *content;
    const char *check;  // what to compare, see below
    int expect;
  } rows[] = {
    {"ToolBar on\n", "toolbar", 1},
    {"ToolBar off\n", "toolbar", 0},
    {"toolbar OFF\n", "toolbar", 0},
    {"LocationBar off", "location", 0},            // last line without newline
    {"modernskin ON\n", "skin", 1},
    {"ModernSkin yes\n", "skin", 0},
    {"Interval 0\n", "interval", 0},
    {"Interval\t\t 45\n", "interval", 45},
    {"Interval abc\n", "interval", 0},
    {"LabelPrinters 8\nLabelJobs 16\n", "labels", 8 * 100 + 16},
    {"Type 26\nTypeMask 10\n", "type", 26 * 100 + 10},
    {"ShowPrinters 2\nShowJobs 1\n", "show", 2 * 10 + 1},
    {"\nInterval\nbogus 7\nInterval 5\n", "interval", 5},  // empty and value-less lines skipped
  };
  for (const auto &r : rows) {
    TestHome home;
    prefs_t *p = loadFrom(home, r.content);
    std::string c = r.check;
    // The chain ends without a comparison, so a key not named before it, here "show", reads the
    // two show fields.
    int got = c == "toolbar" ? p->show_toolbar : c == "location" ? p->show_location
            : c == "skin" ? p->modern_skin : c == "interval" ? p->interval
            : c == "labels" ? p->label_printers * 100 + p->label_jobs
            : c == "type" ? p->type * 100 + p->type_mask
            : p->show_printers * 10 + p->show_jobs;
    EXPECT_EQ(r.expect, got) << r.content;
    guiPrefsFree(p);
  }
  // The scheme is global to the process; putting it back keeps the rows with ModernSkin from
  // affecting the look in later tests.
  Fl::scheme("none");
}

// The main window's geometry: read when it is four numbers in bounds (a
// position may be left of or above the screen's origin), else left out;
// written back in the form it is read.
TEST(Prefs, WindowGeometry)
{
  static const struct {
    const char *line;
    int w, h, x, y;   // 0, 0 for none remembered
  } rows[] = {
    {"Geometry 700x500+30+40", 700, 500, 30, 40},
    {"geometry 700x500-30-40  ", 700, 500, -30, -40},
    {"Geometry 700x500+-30+-40", 700, 500, -30, -40},
    {"Geometry 32767x32767+32767-32767", 32767, 32767, 32767, -32767},
    {"Geometry 32768x500+0+0", 0, 0, 0, 0},
    {"Geometry 700x500+0+99999999999999999999", 0, 0, 0, 0},
    {"Geometry 0x500+0+0", 0, 0, 0, 0},
    {"Geometry 700x500", 0, 0, 0, 0},
    {"Geometry 700x500+30", 0, 0, 0, 0},
    {"Geometry -700x500+30+40", 0, 0, 0, 0},
    {"Geometry 700x500+30+40x", 0, 0, 0, 0},
    {"Geometry 700 500 30 40", 0, 0, 0, 0},
    {"Geometry wide", 0, 0, 0, 0},
  };
  for (const auto &r : rows) {
    TestHome home;
    prefs_t *p = loadFrom(home, std::string(r.line) + "\n");
    EXPECT_TRUE(p->window_w == r.w && p->window_h == r.h && p->window_x == r.x &&
                p->window_y == r.y)
        << r.line << ": " << p->window_w << "x" << p->window_h << " " << p->window_x << ","
        << p->window_y;
    guiPrefsFree(p);
  }

  TestHome home;
  prefs_t *p = loadFrom(home, "# notes\nGeometry 640x480+10+20\nOther 1\n");
  p->window_x = -5;
  p->window_w = 800;
  guiPrefsSave(p);
  EXPECT_EQ("# notes\nGeometry 800x480-5+20\nOther 1\nLabelPrinters 23\nLabelJobs 23\n",
            readFile(prefsPath()));
  prefs_t *again = guiPrefsLoad();
  EXPECT_EQ(-5, again->window_x);
  EXPECT_EQ(800, again->window_w);
  guiPrefsFree(again);
  guiPrefsFree(p);
}

TEST(Prefs, TextsAndUris)
{
  TestHome home;
  // Blanks between the keyword and the value are dropped. The 200-character description is cut to
  // the 127 characters checked below.
  prefs_t *p = loadFrom(home, "Location  Room *  \nDescription " + std::string(200, 'd') +
                                  "\nURI ipp://alpha:8631/printers/lp\nURI http://beta/jobs\n"
                                  "URI ipp://Alpha:8631\n");
  EXPECT_STREQ("Room *  ", p->location);  // trailing blanks stay part of the value
  EXPECT_EQ(127u, strlen(p->description));
  // Three URI lines make two entries, because "Alpha" and "alpha" with the same port are one
  // server.
  ASSERT_EQ(2, p->num_uris);
  EXPECT_STREQ("ipp://alpha:8631", p->uris[0]);  // the repeat moved it to the front
  EXPECT_STREQ("ipp://beta", p->uris[1]);  // any scheme reads as IPP
  guiPrefsFree(p);
}

TEST(Prefs, AddUriMovesOrAppends)
{
  TestHome home;
  prefs_t *p = guiPrefsLoad();
  for (const char *uri : {"ipp://one", "ipp://two:8631/printers/", "ipp://three/jobs/", "hostonly",
                          "ipp://five", "ipp://six"})
    guiPrefsAddURI(p, uri);
  ASSERT_EQ(6, p->num_uris);
  EXPECT_STREQ("ipp://two:8631", p->uris[1]);
  EXPECT_STREQ("ipp://hostonly", p->uris[3]);
  // "three" goes from index 2 to 0 and the two entries before it shift down by one. The count
  // stays 6, so the new server "four" lands at index 6.
  guiPrefsAddURI(p, "IPP://THREE/printers/lp");
  EXPECT_STREQ("ipp://three", p->uris[0]);
  EXPECT_STREQ("ipp://one", p->uris[1]);
  EXPECT_STREQ("ipp://two:8631", p->uris[2]);
  guiPrefsAddURI(p, "ipp://four");
  EXPECT_STREQ("ipp://four", p->uris[6]);
  // A null URI and a null structure are both no-ops, so the count is still 7.
  guiPrefsAddURI(p, nullptr);
  guiPrefsAddURI(nullptr, "ipp://x");
  EXPECT_EQ(7, p->num_uris);
  guiPrefsFree(p);
}

TEST(Prefs, WritingReplacesTheFileWhole)
{
  TestHome home;
  prefs_t *p = guiPrefsLoad();
  guiPrefsAddURI(p, "ipp://alpha");
  p->show_toolbar = 0;
  p->modern_skin = 1;
  p->label_jobs = 31;
  p->type = 8;
  strcpy(p->location, "Lab");
  guiPrefsSave(p);
  std::string path = prefsPath();
  // Interval and the location bar are at their defaults and get no line, but the two label values
  // are written even at 23. TypeMask 0 appears because Type is set.
  EXPECT_EQ("URI ipp://alpha\nToolBar off\nModernSkin on\nLabelPrinters 23\nLabelJobs 31\n"
            "Type 8\nTypeMask 0\nLocation Lab\n",
            readFile(path));

  // A narrow mode is set between the two saves, so a replacement that took its mode from the umask
  // would show up below.
  chmod(path.c_str(), 0600);
  // Interval 0 differs from the default 30 and must be written; zero is a value, not "unset". The
  // other fields return to their defaults and their lines disappear.
  p->interval = 0;
  p->show_toolbar = 1;
  p->modern_skin = 0;
  p->type = 0;
  p->location[0] = '\0';
  guiPrefsSave(p);
  EXPECT_EQ("URI ipp://alpha\nLabelPrinters 23\nLabelJobs 31\nInterval 0\n", readFile(path));
  struct stat st;
  ASSERT_EQ(0, stat(path.c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);  // the old file's permissions are kept
  // No temporary file is left beside it.
  std::string base = path.substr(path.rfind('/') + 1) + ".";
  // The prefix is the file's name plus a dot, so a neighbour called name.something counts and the
  // file itself does not.
  DIR *d = opendir(dirname_of(path).c_str());
  int others = 0;
  while (struct dirent *e = readdir(d))
    if (!strncmp(e->d_name, base.c_str(), base.size()))
      others++;
  closedir(d);
  EXPECT_EQ(0, others);

  prefs_t *again = guiPrefsLoad();
  EXPECT_EQ(0, again->interval);
  EXPECT_EQ(31, again->label_jobs);
  guiPrefsFree(again);
  guiPrefsFree(p);
  Fl::scheme("none");
}

TEST(Prefs, UnwritableFileIsSilentlySkipped)
{
  TestHome home;
  // Both the user's and the system's location point into a missing directory, so the save has
  // nowhere to write whichever of them the process uses.
  ScopedEnv env("HOME", (home.home() + "/missing-dir").c_str());
  env.set("VORN_SERVERROOT", (home.home() + "/missing-dir").c_str());
  prefs_t *p = guiPrefsLoad();
  guiPrefsSave(p);  // nothing to see, nothing to crash
  EXPECT_FALSE(fileExists(prefsPath()));
  guiPrefsFree(p);
}

TEST(Prefs, SystemFileWhenTheUserHasNone)
{
  TestHome home;
  // With no file in the home directory, the one under the server root supplies the values: 12
  // instead of the default 30.
  mkdir(home.serverRoot().c_str(), 0755);
  FILE *fp = fopen((home.serverRoot() + "/orvrc").c_str(), "w");
  fputs("Interval 12\n", fp);
  fclose(fp);
  prefs_t *p = guiPrefsLoad();
  EXPECT_EQ(12, p->interval);
  guiPrefsFree(p);
  Fl::scheme("none");
}

TEST(Prefs, RewritingKeepsTheLinesOfOthersInPlace)
{
  TestHome home;
  // The input mixes a comment, an unknown keyword, a keyword without a value, a repeated keyword,
  // an empty line and a last line without newline.
  prefs_t *p = loadFrom(home, "# my settings\nURI ipp://alpha\nBogus keep me\nURI ipp://beta\n"
                              "Interval 45\nLabelPrinters 8\nToolbar\nLabelPrinters 16\n\n# end");
  // With 16 read, 16 | 8 is 24, the same as 8 | 16; had the first line won, the result would be 8.
  EXPECT_EQ(8 | 16, p->label_printers | 8) << "the later line wins when reading";
  guiPrefsAddURI(p, "ipp://gamma");
  p->interval = 30;  // the default: its line goes
  p->label_printers = 23;
  guiPrefsSave(p);
  // All URI lines gather where the first one stood, and the two LabelPrinters lines become one at
  // the first one's place. LabelJobs had no line, so it goes last, after "# end" has been given
  // its newline.
  EXPECT_EQ("# my settings\nURI ipp://alpha\nURI ipp://beta\nURI ipp://gamma\nBogus keep me\n"
            "LabelPrinters 23\nToolbar\n\n# end\nLabelJobs 23\n",
            readFile(prefsPath()));
  guiPrefsFree(p);

  // Saved through a link to a file elsewhere: the link stays.
  std::string elsewhere = home.file("elsewhere");
  mkdir(elsewhere.c_str(), 0755);
  rename(prefsPath().c_str(), (elsewhere + "/prefs").c_str());
  ASSERT_EQ(0, symlink((elsewhere + "/prefs").c_str(), prefsPath().c_str()));
  p = guiPrefsLoad();
  p->interval = 5;
  guiPrefsSave(p);
  struct stat st;
  // lstat() looks at the link itself; stat() would follow it and report a regular file even with
  // the link intact.
  ASSERT_EQ(0, lstat(prefsPath().c_str(), &st));
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_NE(std::string::npos, readFile(elsewhere + "/prefs").find("# my settings\n"));
  EXPECT_NE(std::string::npos, readFile(elsewhere + "/prefs").find("Interval 5\n"));
  guiPrefsFree(p);
  Fl::scheme("none");
}

TEST(Prefs, KnownServersReadAsAddedOneAfterAnother)
{
  // Each line as guiPrefsAddURI takes it: a server seen again moves to the
  // front, a new one goes last; a long line is read whole (its value cut
  // to 1023 characters), and its rest is no line of its own.
  TestHome home;
  prefs_t *p = loadFrom(home, "URI ipp://a\nURI ipp://b\nURI ipp://c\nURI IPP://B/printers/x\nURI ipp://d\n"
                              "URI ipp://a:631\nURI ipp://A\nComment " + std::string(1015, 'x') +
                              "URI ipp://injected\n");
  std::vector<std::string> got;
  for (int i = 0; i < p->num_uris; i++)
    got.push_back(p->uris[i]);
  // Zeroed memory is an empty list, which lets the expected order be built by guiPrefsAddURI()
  // alone, without a file.
  prefs_t *expect = (prefs_t *)calloc(1, sizeof(prefs_t));
  for (const char *u : {"ipp://a", "ipp://b", "ipp://c", "IPP://B/printers/x", "ipp://d", "ipp://a:631", "ipp://A"})
    guiPrefsAddURI(expect, u);
  std::vector<std::string> want;
  for (int i = 0; i < expect->num_uris; i++)
    want.push_back(expect->uris[i]);
  EXPECT_EQ(want, got);
  // The order runs a b c, then b a c after the repeat of B, b a c d with the new server, and a b c
  // d once a:631 moves a to the front; the last A changes nothing.
  EXPECT_EQ((std::vector<std::string>{"ipp://a", "ipp://b", "ipp://c", "ipp://d"}), got);
  guiPrefsFree(expect);
  guiPrefsFree(p);
}

TEST(Prefs, OneEntryPerServer)
{
  // Each spelling of a server is the entry the location bar would show;
  // texts without a host add nothing.
  const struct {
    const char *uri, *entry;
  } rows[] = {
    {"ipp://127.0.0.1", "ipp://127.0.0.1"},
    {"ipp://127.0.0.1:631", "ipp://127.0.0.1"},
    {"127.0.0.1", "ipp://127.0.0.1"},
    {"127.0.0.1:631/printers/lp", "ipp://127.0.0.1"},
    {"http://127.0.0.1:631/jobs/", "ipp://127.0.0.1"},
    {"  ipps://127.0.0.1/", "ipp://127.0.0.1"},
    {"ipp://127.0.0.1:8631/classes/", "ipp://127.0.0.1:8631"},
    {"ipp://admin@print.example:8631/", "ipp://admin@print.example:8631"},
    {"ipp://[::1]:631/printers/", "ipp://[::1]"},
    {"ipp://[::1]:8631", "ipp://[::1]:8631"},
    {"ipp://host:/printers/", "ipp://host"},
    {"", nullptr},
    {"ipp://", nullptr},
    {"ipp:///printers/", nullptr},
  };
  TestHome home;
  for (const auto &row : rows) {
    SCOPED_TRACE(row.uri);
    prefs_t *p = guiPrefsLoad();
    guiPrefsAddURI(p, row.uri);
    if (!row.entry) {
      EXPECT_EQ(0, p->num_uris);
    } else {
      ASSERT_EQ(1, p->num_uris);
      EXPECT_STREQ(row.entry, p->uris[0]);
      // Adding the stored form again must find the same entry; otherwise a list saved and reloaded
      // would grow.
      guiPrefsAddURI(p, row.entry);
      EXPECT_EQ(1, p->num_uris) << "the entry is that server again";
    }
    guiPrefsFree(p);
  }
}

TEST(Prefs, OldRepeatsCollapseAndStayInTheFileUntilTheListChanges)
{
  TestHome home;
  const std::string old = "# mine\nURI ipp://127.0.0.1\nURI ipp://127.0.0.1:631\nURI 127.0.0.1\n"
                          "URI ipp://typo.invalid\nOther keep\n";
  prefs_t *p = loadFrom(home, old);
  ASSERT_EQ(2, p->num_uris);
  EXPECT_STREQ("ipp://127.0.0.1", p->uris[0]);
  EXPECT_STREQ("ipp://typo.invalid", p->uris[1]);
  // Saved with the same servers: the URI lines stay as they were.
  guiPrefsSave(p);
  std::string saved = readFile(prefsPath());
  // The old text must be found at offset 0, which leaves room for lines added after it.
  EXPECT_EQ(0u, saved.find(old)) << saved;
  // Moving an entry to the front is a change: the lines are the list now.
  guiPrefsAddURI(p, "ipp://typo.invalid");
  guiPrefsSave(p);
  EXPECT_EQ("# mine\nURI ipp://typo.invalid\nURI ipp://127.0.0.1\nOther keep\nLabelPrinters 23\n"
            "LabelJobs 23\n",
            readFile(prefsPath()));
  guiPrefsFree(p);
  Fl::scheme("none");
}

// Two windows or instances of the program, each with the record it read at
// its start, save one after the other: each writes what it changed, and a
// setting only the other changed keeps the other's value.
TEST(Prefs, TwoInstancesKeepEachOthersChanges)
{
  TestHome home;
  prefs_t *a = loadFrom(home, "# mine\nURI ipp://alpha\nInterval 45\n");
  prefs_t *b = guiPrefsLoad();
  a->interval = 10;
  guiPrefsSave(a);
  b->show_toolbar = 0;
  guiPrefsAddURI(b, "ipp://beta");
  guiPrefsSave(b);
  EXPECT_EQ("# mine\nURI ipp://alpha\nURI ipp://beta\nInterval 10\nLabelPrinters 23\nLabelJobs 23\nToolBar off\n",
            readFile(prefsPath()));
  guiPrefsSave(b);  // unchanged since: the other's interval stays
  EXPECT_NE(std::string::npos, readFile(prefsPath()).find("Interval 10\n"));

  // Back to a default (its line goes), a new value, the same setting
  // changed by both (the later save's); the other's toolbar stays off.
  a->interval = 30;
  a->label_jobs = 7;
  strcpy(a->location, "A");
  guiPrefsSave(a);
  strcpy(b->location, "B");
  guiPrefsSave(b);
  EXPECT_EQ("# mine\nURI ipp://alpha\nURI ipp://beta\nLabelPrinters 23\nLabelJobs 7\nToolBar off\nLocation B\n",
            readFile(prefsPath()));
  prefs_t *again = guiPrefsLoad();
  EXPECT_EQ(0, again->show_toolbar);
  EXPECT_EQ(30, again->interval);
  EXPECT_EQ(7, again->label_jobs);
  EXPECT_STREQ("B", again->location);
  guiPrefsFree(again);
  guiPrefsFree(a);
  guiPrefsFree(b);
}
