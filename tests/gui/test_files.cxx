// Icons from the data directory, file lookup along a path, the file
// chooser, and files replaced whole with the lines, owner and links kept.
#include <gtest/gtest.h>

#include <FL/Fl_File_Browser.H>
#include <FL/Fl_File_Chooser.H>
#include <FL/Fl_File_Icon.H>
#include <FL/Fl_File_Input.H>
#include <FL/Fl_Return_Button.H>
#include <FL/fl_ask.H>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

#include "gui.h"
#include "guitest.h"
#include "testenv.h"

namespace {
// A small icon in FLTK's text icon format: one colour and one polygon with three corners, enough
// for guiLoadIcon to return an icon from it.
const char *TRIANGLE = "color(1);\nbgnpolygon();\nvertex(10,10);\nvertex(90,10);\nvertex(50,90);\nendpolygon();\n";

// The first widget of type T inside a window, found by walking its children.
template <class T> T *findWidget(Fl_Group *g)
{
  // The walk goes depth first. A child is tested before its own children are searched, so the
  // match that comes first in child order wins, at whatever depth it sits.
  for (int i = 0; i < g->children(); i++) {
    Fl_Widget *w = g->child(i);
    if (T *found = dynamic_cast<T *>(w))
      return found;
    if (Fl_Group *child = w->as_group())
      if (T *found = findWidget<T>(child))
        return found;
  }
  return nullptr;
}

Fl_Button *buttonLabelled(Fl_Group *g, const char *label)
{
  for (int i = 0; i < g->children(); i++) {
    Fl_Widget *w = g->child(i);
    // The cast also accepts classes derived from Fl_Button, such as Fl_Return_Button. A label may
    // be null, so it is tested before strcmp reads it.
    if (Fl_Button *b = dynamic_cast<Fl_Button *>(w))
      if (b->label() && !strcmp(b->label(), label))
        return b;
    if (Fl_Group *child = w->as_group())
      if (Fl_Button *b = buttonLabelled(child, label))
        return b;
  }
  return nullptr;
}

Fl_Window *windowNamed(const char *title)
{
  // FLTK lists only windows that are shown here, so a dialog is found by its title only while it
  // is open.
  for (Fl_Window *w = Fl::first_window(); w; w = Fl::next_window(w))
    if (w->label() && !strcmp(w->label(), title))
      return w;
  return nullptr;
}
}  // namespace

TEST(Icons, LoadedOnceAndMissingOnesLeaveNothing)
{
  TempDir data;
  mkdir(data.file("data").c_str(), 0755);
  mkdir(data.file("data/icons").c_str(), 0755);
  data.write("data/icons/test-once.fti", TRIANGLE);
  ScopedEnv env("VORN_DATADIR", data.path().c_str());

  Fl_File_Icon *first = guiLoadIcon("test-once.fti");
  ASSERT_NE(nullptr, first);
  // With the file gone a second read would fail, so the same pointer can come only from the icon
  // kept in memory.
  unlink(data.file("data/icons/test-once.fti").c_str());
  EXPECT_EQ(first, guiLoadIcon("test-once.fti")) << "the second call does not read the file";

  EXPECT_EQ(nullptr, guiLoadIcon("test-missing.fti"));
  // find() matches patterns against the name and may return a general icon whose pattern also
  // fits. A result is therefore allowed, as long as its pattern is not the missing name itself.
  Fl_File_Icon *registered = Fl_File_Icon::find("test-missing.fti", Fl_File_Icon::PLAIN);
  EXPECT_TRUE(!registered || strcmp(registered->pattern(), "test-missing.fti"))
      << "no icon stays registered under the missing name";
  EXPECT_EQ(nullptr, guiLoadIcon(nullptr));

  // The shipped icons all load.
  env.set("VORN_DATADIR", (testStageDir() + "/share/vorn").c_str());
  for (const char *name : {"printer-idle.fti", "printer-processing.fti", "printer-stopped.fti", "class.fti",
                           "plain.fti", "image.fti", "hpgl.fti"})
    EXPECT_NE(nullptr, guiLoadIcon(name)) << name;
}

// An empty folder variable counts as unset everywhere: it never means the
// current folder (a path like "/orvrc" or "data/icons/..." relative to it).
TEST(EnvDirs, AnEmptyValueCountsAsUnset)
{
  // A null value stands for an unset variable. The "." row shows that the current folder can still
  // be chosen, but only by naming it.
  struct Row {
    const char *value;
    const char *expected;
  } rows[] = {{nullptr, "/fallback"}, {"", "/fallback"}, {"/x", "/x"}, {".", "."}};
  for (const Row &r : rows) {
    SCOPED_TRACE(r.value ? r.value : "(unset)");
    if (r.value)
      setenv("CALVERO_TEST_DIR", r.value, 1);
    else
      unsetenv("CALVERO_TEST_DIR");
    EXPECT_STREQ(r.expected, guiEnvDir("CALVERO_TEST_DIR", "/fallback"));
  }
  unsetenv("CALVERO_TEST_DIR");

  // Without HOME the preferences are the system's file, in the same server
  // root as the library's client files.
  const char *root = getenv("VORN_SERVERROOT"), *home = getenv("HOME");
  // The values are copied because the setenv and unsetenv calls below may invalidate what getenv
  // returned. Further down, root serves only to tell set from unset.
  std::string saved_root = root ? root : "", saved_home = home ? home : "";
  setenv("VORN_SERVERROOT", "", 1);
  unsetenv("HOME");
  char path[1024];
  guiPrefsPath(path, sizeof(path));
  EXPECT_EQ(std::string(vornServerRoot()) + "/orvrc", path);
  // If vornServerRoot() returned an empty string, both sides of the comparison above would be
  // "/orvrc" and it would pass. This check rules that out.
  EXPECT_STRNE("/orvrc", path);
  setenv("HOME", saved_home.c_str(), 1);
  if (root)
    setenv("VORN_SERVERROOT", saved_root.c_str(), 1);
  else
    unsetenv("VORN_SERVERROOT");
}

TEST(FindFile, AlongAPath)
{
  TempDir a, b, cwd;
  // "tool" exists in all three folders and "only-b" in one, so the returned path tells which
  // folder was used. A hit in the current directory comes back as the bare name.
  a.write("tool", "");
  b.write("tool", "");
  b.write("only-b", "");
  cwd.write("tool", "");
  char old[1024];
  ASSERT_NE(nullptr, getcwd(old, sizeof(old)));
  // The current directory belongs to the whole process, so it must be put back at the end. The
  // checks in between are EXPECTs, which do not leave the test early.
  ASSERT_EQ(0, chdir(cwd.path().c_str()));
  std::string list = a.path() + ":" + b.path();
  EXPECT_EQ(a.file("tool"), guiFindFile(list.c_str(), "tool"));
  EXPECT_EQ(b.file("only-b"), guiFindFile(list.c_str(), "only-b"));
  EXPECT_STREQ("tool", guiFindFile((":" + list).c_str(), "tool")) << "an empty first element is the current directory";
  // The empty elements stand after the first folder here, so the folder is tried before the
  // current directory and wins.
  EXPECT_EQ(a.file("tool"), guiFindFile((a.path() + "::").c_str(), "tool"));
  EXPECT_STREQ("tool", guiFindFile(("/nonexistent::" + a.path()).c_str(), "tool")) << "a doubled colon too";
  EXPECT_EQ(nullptr, guiFindFile(list.c_str(), "nowhere"));
  EXPECT_EQ(b.file("only-b"), guiFindFile("/nonexistent", b.file("only-b").c_str())) << "an absolute name ignores the list";
  // An absolute name is taken as it is: its last part "tool" is not searched for in the list,
  // although both folders have one.
  EXPECT_EQ(nullptr, guiFindFile(list.c_str(), "/nonexistent/tool"));
  EXPECT_EQ(a.file("tool"), guiFindFile(nullptr, a.file("tool").c_str()));
  std::string longdir(2000, 'd');
  EXPECT_EQ(a.file("tool"), guiFindFile((longdir + ":" + a.path()).c_str(), "tool")) << "a too long candidate is skipped";
  ASSERT_EQ(0, chdir(old));
}

TEST(Filename, PatternOfTheSecondCallAndSeveralFiles)
{
  REQUIRE_DISPLAY();
  TempDir dir;
  for (const char *name : {"a.ppd", "b.ppd", "c.ppd", "notes.txt"})
    dir.write(name, "x");

  std::vector<std::string> seen;
  // guiFilename returns only once the chooser is closed, so the click on Cancel has to be
  // scheduled before the call and runs while the chooser waits.
  auto listAndCancel = [&] {
    later(0.3, [&] {
      Fl_Window *w = windowNamed("First");
      ASSERT_NE(nullptr, w);
      buttonLabelled(w, fl_cancel)->do_callback();
    });
  };
  // This first round leaves a chooser that was used with "*.txt". The second call must then list
  // files by its own pattern and not by the earlier one.
  listAndCancel();
  EXPECT_EQ(nullptr, guiFilename(dir.path().c_str(), "*.txt", Fl_File_Chooser::SINGLE, "First"));

  later(0.3, [&] {
    Fl_Window *w = windowNamed("PPD Files?");
    ASSERT_NE(nullptr, w);
    Fl_File_Browser *list = findWidget<Fl_File_Browser>(w);
    ASSERT_NE(nullptr, list);
    // Lines of an FLTK browser are numbered from 1 up to and including size().
    for (int i = 1; i <= list->size(); i++) {
      if (list->text(i)[strlen(list->text(i)) - 1] != '/')  // folders are listed too
        seen.push_back(list->text(i));
      if (strstr(list->text(i), ".ppd"))
        list->select(i);
    }
    ASSERT_NE(nullptr, guiFilenameChooser());
    findWidget<Fl_Return_Button>(w)->do_callback();
  });
  const char *chosen = guiFilename(dir.path().c_str(), "*.ppd", Fl_File_Chooser::MULTI, "PPD Files?");
  EXPECT_EQ((std::vector<std::string>{"a.ppd", "b.ppd", "c.ppd"}), seen) << "only the new pattern's files";
  ASSERT_NE(nullptr, chosen);
  // Several chosen files come back as one string: full paths in list order with a single space
  // between them.
  EXPECT_EQ(dir.file("a.ppd") + " " + dir.file("b.ppd") + " " + dir.file("c.ppd"), chosen);
}

// Without a folder the chooser starts in the user's home (not at /cdrom),
// then where the last file was chosen; a folder gone since sends it home.
TEST(Filename, StartsAtHomeThenInTheFolderOfTheLastFile)
{
  REQUIRE_DISPLAY();
  TestHome home;
  TempDir dir;
  dir.write("driver.ppd", "x");
  // A folder as the chooser names it, without a trailing slash.
  auto folder = [] {
    std::string d = guiFilenameChooser()->directory();
    while (d.size() > 1 && d.back() == '/')
      d.pop_back();
    return d;
  };
  std::string started;
  later(0.3, [&] {
    Fl_Window *w = windowNamed("Drivers");
    ASSERT_NE(nullptr, w);
    started = folder();
    // The field holds the folder, the cursor after it: a name typed goes
    // into the folder shown.
    Fl_File_Input *field = findWidget<Fl_File_Input>(w);
    ASSERT_NE(nullptr, field);
    EXPECT_EQ(home.home() + "/", field->value());
    EXPECT_EQ(field->size(), field->position());
    EXPECT_EQ(field->position(), field->mark());
    guiFilenameChooser()->value(dir.file("driver.ppd").c_str());
    findWidget<Fl_Return_Button>(w)->do_callback();
  });
  const char *chosen = guiFilename(nullptr, "*.ppd", Fl_File_Chooser::SINGLE, "Drivers");
  EXPECT_EQ(home.home(), started);
  ASSERT_NE(nullptr, chosen);
  EXPECT_EQ(dir.file("driver.ppd"), chosen);

  for (const std::string &expected : {dir.path(), home.home()}) {
    later(0.3, [&] {
      Fl_Window *w = windowNamed("Drivers");
      ASSERT_NE(nullptr, w);
      started = folder();
      buttonLabelled(w, fl_cancel)->do_callback();
    });
    EXPECT_EQ(nullptr, guiFilename(nullptr, "*.ppd", Fl_File_Chooser::SINGLE, "Drivers"));
    EXPECT_EQ(expected, started);
    // The folder goes: the next choice starts at home again.
    unlink(dir.file("driver.ppd").c_str());
    rmdir(dir.path().c_str());
  }
}

namespace {

// The names in a directory other than "." and "..", sorted.
std::vector<std::string> namesIn(const std::string &path)
{
  std::vector<std::string> names;
  // A directory that cannot be opened gives an empty list, the same as one with nothing in it.
  DIR *dir = opendir(path.c_str());
  if (!dir)
    return names;
  while (struct dirent *e = readdir(dir))
    if (strcmp(e->d_name, ".") && strcmp(e->d_name, ".."))
      names.push_back(e->d_name);
  closedir(dir);
  // readdir returns names in no fixed order, so they are sorted to compare equal with the lists
  // written in the tests.
  std::sort(names.begin(), names.end());
  return names;
}

void writeText(const std::string &path, const std::string &text)
{
  FILE *fp = fopen(path.c_str(), "wb");
  ASSERT_NE(nullptr, fp) << path;
  fwrite(text.data(), 1, text.size(), fp);
  fclose(fp);
}

// The test owner of lines: "A ..." is key "a", "B ..." key "b", and so on.
std::string letterOwner(const std::string &line)
{
  // The letter must be followed by a space: "A old" belongs to "a", while "# comment" and
  // "something else" give an empty key, which marks a line that nobody owns and that must stay.
  if (line.size() > 1 && line[0] >= 'A' && line[0] <= 'Z' && line[1] == ' ')
    return std::string(1, (char)(line[0] - 'A' + 'a'));
  return "";
}

// A group other than root's, for files that must keep theirs.
gid_t otherGroup()
{
  struct group *g = getgrnam("lp");
  // Where the system has no "lp" group, group 1 is used, which also differs from root's group 0.
  return g ? g->gr_gid : 1;
}

}  // namespace

TEST(Rewrite, KeepsTheLinesItDoesNotOwnInPlace)
{
  const struct {
    const char *old;  // null: no file
    // Pairs of key and new text. In the second row "A old" becomes "A 1" in its place, "A again"
    // goes because the key is already written, and "B old" goes because b's text is empty. A key
    // without an old line is added at the end, after a newline if the last line lacks one. "C"
    // lines stay where "c" is not in the list.
    gui_owned_lines_t owned;
    // This matters only when no text is left: "A old" with an empty new text leaves an empty file
    // for 0 and no file for 1. The row with "# mine" keeps its file even with 1.
    int remove_when_empty;
    const char *expect;  // null: the file is gone
  } rows[] = {
    {nullptr, {{"a", "A 1\n"}, {"b", "B 2\n"}}, 0, "A 1\nB 2\n"},
    {"# comment\nA old\nsomething else\nA again\nB old\n", {{"a", "A 1\n"}, {"b", ""}}, 0,
     "# comment\nA 1\nsomething else\n"},
    {"kept without a newline", {{"a", "A 1\n"}}, 0, "kept without a newline\nA 1\n"},
    {"C not asked for\nA old\n", {{"a", ""}}, 0, "C not asked for\n"},
    {"A old\n", {{"a", "A one\nA two\n"}}, 0, "A one\nA two\n"},
    {"A old\n", {{"a", ""}}, 0, ""},
    {"A old\n", {{"a", ""}}, 1, nullptr},
    {"# mine\nA old\n", {{"a", ""}}, 1, "# mine\n"},
    {"\n\nA old\n\n", {{"a", "A 1\n"}}, 0, "\n\nA 1\n\n"},
  };
  for (const auto &row : rows) {
    // Each row gets its own directory, so the listing at the end shows just what this one call
    // left behind.
    TempDir dir;
    std::string path = dir.file("file");
    if (row.old)
      writeText(path, row.old);
    SCOPED_TRACE(row.old ? row.old : "(none)");
    EXPECT_EQ(0, guiRewriteFile(path.c_str(), 0644, letterOwner, row.owned, row.remove_when_empty));
    if (row.expect)
      EXPECT_EQ(row.expect, readFile(path));
    else
      EXPECT_FALSE(fileExists(path));
    EXPECT_EQ(row.expect ? std::vector<std::string>{"file"} : std::vector<std::string>{}, namesIn(dir.path()))
        << "no temporary file left";
  }
}

TEST(Rewrite, KeepsOwnerGroupAndModeAndWritesThroughLinks)
{
  TempDir dir;
  std::string path = dir.write("file", "A old\n");
  ASSERT_EQ(0, chown(path.c_str(), 0, otherGroup())) << "the tests run as root";
  // The call below asks for 0644. The file has 0640, so finding 0640 afterwards shows that the
  // mode of an existing file wins over the argument.
  chmod(path.c_str(), 0640);
  struct stat before, after;
  stat(path.c_str(), &before);
  ASSERT_EQ(0, guiRewriteFile(path.c_str(), 0644, letterOwner, {{"a", "A new\n"}}));
  ASSERT_EQ(0, stat(path.c_str(), &after));
  EXPECT_EQ("A new\n", readFile(path));
  EXPECT_EQ(otherGroup(), after.st_gid) << "the group stays";
  EXPECT_EQ(0u, after.st_uid);
  EXPECT_EQ(0640u, after.st_mode & 07777);
  EXPECT_NE(before.st_ino, after.st_ino) << "replaced by a new file";

  // A link to a file elsewhere stays a link; the file it names is replaced
  // through a temporary file beside it.
  mkdir(dir.file("elsewhere").c_str(), 0755);
  std::string target = dir.write("elsewhere/target", "# user's\nA old\n");
  chmod(target.c_str(), 0600);
  // The link's text is relative and counts from the directory that holds the link, not from the
  // current directory of the test, which is a different one.
  ASSERT_EQ(0, symlink("elsewhere/target", dir.file("link").c_str()));
  ASSERT_EQ(0, guiRewriteFile(dir.file("link").c_str(), 0644, letterOwner, {{"a", "A new\n"}}));
  struct stat link;
  // lstat describes the link itself; stat would follow it and could not show whether the link was
  // replaced by a plain file.
  ASSERT_EQ(0, lstat(dir.file("link").c_str(), &link));
  EXPECT_TRUE(S_ISLNK(link.st_mode));
  EXPECT_EQ("# user's\nA new\n", readFile(target));
  stat(target.c_str(), &after);
  EXPECT_EQ(0600u, after.st_mode & 07777);
  EXPECT_EQ(std::vector<std::string>{"target"}, namesIn(dir.file("elsewhere")));

  // A link whose file does not exist yet gets it; a chain of links is
  // followed to its end; a loop of links and a directory are refused.
  ASSERT_EQ(0, symlink(dir.file("elsewhere/new").c_str(), dir.file("dangling").c_str()));
  // Following "chain" passes a relative link and then an absolute one, and ends at elsewhere/new,
  // which does not exist before the call.
  ASSERT_EQ(0, symlink("dangling", dir.file("chain").c_str()));
  ASSERT_EQ(0, guiRewriteFile(dir.file("chain").c_str(), 0600, letterOwner, {{"b", "B 1\n"}}));
  EXPECT_EQ("B 1\n", readFile(dir.file("elsewhere/new")));
  stat(dir.file("elsewhere/new").c_str(), &after);
  EXPECT_EQ(0600u, after.st_mode & 07777) << "a new file gets the mode asked for";
  ASSERT_EQ(0, lstat(dir.file("chain").c_str(), &link));
  EXPECT_TRUE(S_ISLNK(link.st_mode));

  // The two links name each other, so following them has no end and the call has to give up with
  // ELOOP.
  ASSERT_EQ(0, symlink("loop2", dir.file("loop1").c_str()));
  ASSERT_EQ(0, symlink("loop1", dir.file("loop2").c_str()));
  // A call that succeeds need not reset errno, so it is cleared first; the value checked
  // afterwards then comes from this call.
  errno = 0;
  EXPECT_EQ(-1, guiRewriteFile(dir.file("loop1").c_str(), 0644, letterOwner, {{"a", "A\n"}}));
  EXPECT_EQ(ELOOP, errno);
  mkdir(dir.file("folder").c_str(), 0755);
  errno = 0;
  EXPECT_EQ(-1, guiRewriteFile(dir.file("folder").c_str(), 0644, letterOwner, {{"a", "A\n"}}));
  EXPECT_EQ(EISDIR, errno);
  // The refusal must come before a temporary file is created inside the folder.
  EXPECT_EQ(std::vector<std::string>{}, namesIn(dir.file("folder")));
  errno = 0;
  EXPECT_EQ(-1, guiRewriteFile(dir.file("no/such/dir/file").c_str(), 0644, letterOwner, {{"a", "A\n"}}));
  EXPECT_EQ(ENOENT, errno);
}

namespace {

// Hold the lock of path as another program would (guiReplaceOpen's lock
// file beside it), in a child process, for the given time; the child's id.
pid_t holdLock(const std::string &path, double seconds)
{
  int ready[2];
  if (pipe(ready))
    return -1;
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open((path + ".lock").c_str(), O_RDWR | O_CREAT, 0600);
    int held = fd >= 0 && flock(fd, LOCK_EX) == 0;
    if (write(ready[1], &held, sizeof(held)) != (ssize_t)sizeof(held))
      _exit(2);
    usleep((useconds_t)(seconds * 1e6));
    unlink((path + ".lock").c_str());  // as a holder does when it is done
    _exit(0);
  }
  close(ready[1]);
  int held = 0;
  if (read(ready[0], &held, sizeof(held)) != (ssize_t)sizeof(held) || !held) {
    ADD_FAILURE() << "the child could not take the lock";
  }
  close(ready[0]);
  return pid;
}

// Wait for a child and give its exit status (-1 when it did not exit).
int reap(pid_t pid)
{
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
    return -1;
  return WEXITSTATUS(status);
}

double secondsSince(const struct timespec &start)
{
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (double)(now.tv_sec - start.tv_sec) + (double)(now.tv_nsec - start.tv_nsec) / 1e9;
}

}  // namespace

// A rewrite takes its turn after another holder of the file's lock, and
// works over a lock file that a killed holder left behind; the lock file is
// gone afterwards.  (A holder that keeps it past the bound is in
// Dests.ALockHeldTooLongIsToldAndNothingIsWritten.)
TEST(Rewrite, WaitsForTheLockAndLeavesNoLockFile)
{
  TempDir dir;
  std::string path = dir.write("file", "A old\n");
  pid_t holder = holdLock(path, 0.5);
  struct timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  ASSERT_EQ(0, guiRewriteFile(path.c_str(), 0644, letterOwner, {{"a", "A new\n"}}));
  EXPECT_GE(secondsSince(start), 0.4) << "it waited for the holder";
  EXPECT_EQ(0, reap(holder));
  EXPECT_EQ("A new\n", readFile(path));
  EXPECT_EQ(std::vector<std::string>{"file"}, namesIn(dir.path()));

  // A killed holder's lock file (the lock itself died with it).
  dir.write("file.lock", "");
  ASSERT_EQ(0, guiRewriteFile(path.c_str(), 0644, letterOwner, {{"b", "B 1\n"}}));
  EXPECT_EQ("A new\nB 1\n", readFile(path));
  EXPECT_EQ(std::vector<std::string>{"file"}, namesIn(dir.path()));
}

// What killed saves left beside a file goes at its next save: only regular
// files of this user named exactly as the temporary files of ours are, and
// only when they have been left alone for a minute.
TEST(Rewrite, RemovesTheStaleTemporaryFilesOfOursOnly)
{
  enum Kind { FILE_, FOLDER, LINK };
  const struct {
    const char *name;
    Kind kind;
    bool stale;       // unchanged for two minutes (else just written)
    bool otherOwner;  // owned by another user
    bool removed;
  } rows[] = {
    {"file.saving-a1B2c3", FILE_, true, false, true},
    {"file.saving-Zz9900", FILE_, true, false, true},
    {"file.saving-d4E5f6", FILE_, false, false, false},   // a save may be writing it
    {"file.saving-g7H8i9", FILE_, true, true, false},     // not ours
    {"file.saving-j1K2l3", FOLDER, true, false, false},
    {"file.saving-m4N5o6", LINK, true, false, false},
    {"file.backup", FILE_, true, false, false},           // the user's, whatever its age
    {"file.a1B2c3", FILE_, true, false, false},
    {"file.saving-a1B2c", FILE_, true, false, false},     // one letter short
    {"file.saving-a1B2c3d", FILE_, true, false, false},   // one too many
    {"file.saving-a1-2c3", FILE_, true, false, false},
    {"file.saving-a1B2c3.bak", FILE_, true, false, false},
    {"other.saving-a1B2c3", FILE_, true, false, false},   // another file's
    {"xfile.saving-a1B2c3", FILE_, true, false, false},
  };
  TempDir dir;
  std::string path = dir.write("file", "A old\n");
  std::string elsewhere = dir.write("elsewhere", "linked\n");
  for (const auto &row : rows) {
    std::string p = dir.file(row.name);
    if (row.kind == FOLDER)
      ASSERT_EQ(0, mkdir(p.c_str(), 0755));
    else if (row.kind == LINK)
      ASSERT_EQ(0, symlink(elsewhere.c_str(), p.c_str()));
    else
      writeText(p, "half a file");
    if (row.otherOwner) {
      ASSERT_EQ(0, lchown(p.c_str(), 65534, 65534)) << "the tests run as root";
    }
    if (row.stale) {
      struct timespec times[2];
      clock_gettime(CLOCK_REALTIME, &times[0]);
      times[0].tv_sec -= 120;
      times[1] = times[0];
      ASSERT_EQ(0, utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW));
    }
  }
  ASSERT_EQ(0, guiRewriteFile(path.c_str(), 0644, letterOwner, {{"a", "A new\n"}}));
  EXPECT_EQ("A new\n", readFile(path));
  std::vector<std::string> names = namesIn(dir.path());
  for (const auto &row : rows) {
    bool there = std::find(names.begin(), names.end(), row.name) != names.end();
    EXPECT_EQ(!row.removed, there) << row.name;
  }
  EXPECT_EQ("linked\n", readFile(elsewhere)) << "a link's target is never touched";
  size_t kept = 2;  // the file and the link's target
  for (const auto &row : rows)
    kept += !row.removed;
  EXPECT_EQ(kept, names.size()) << "nothing else came or went";
}

// SIGKILL at random moments of saves of a 4 MB file: the file is always
// whole (the old or the new text, never part of one), and whatever
// temporary files the kills left are gone after the next save once they
// are a minute old.  The count of kills that left one is printed.
TEST(Rewrite, KilledSavesLeaveTheFileWholeAndTheNextSaveCleansUp)
{
  const int KILLS = 40;
  const size_t BIG = 4u << 20;
  TempDir dir;
  std::string path = dir.file("lpoptions");
  std::string line_a = "A " + std::string(BIG, 'a') + "\n", line_b = "A " + std::string(BIG, 'b') + "\n";
  writeText(path, line_a);
  unsigned seed = (unsigned)time(nullptr);
  for (int k = 0; k < KILLS; k++) {
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
      for (int i = 0;; i++)
        guiRewriteFile(path.c_str(), 0644, letterOwner, {{"a", i % 2 ? line_a : line_b}});
    }
    ASSERT_GT(pid, 0);
    usleep(20000 + rand_r(&seed) % 80000);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    std::string text = readFile(path);
    ASSERT_TRUE(text == line_a || text == line_b) << "kill " << k << ": " << text.size() << " bytes";
  }
  // A save has one temporary file at a time and the fresh ones stay, so
  // the temporary files are the kills that left one.
  std::vector<std::string> names = namesIn(dir.path());
  int temps = 0;
  for (const std::string &n : names)
    temps += n != "lpoptions" && n != "lpoptions.lock";
  printf("%d of %d kills during a save left a temporary file\n", temps, KILLS);
  struct timespec times[2];
  clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= 120;
  times[1] = times[0];
  for (const std::string &n : names)
    if (n != "lpoptions")
      utimensat(AT_FDCWD, dir.file(n).c_str(), times, 0);
  ASSERT_EQ(0, guiRewriteFile(path.c_str(), 0644, letterOwner, {{"a", "A small\n"}}));
  EXPECT_EQ("A small\n", readFile(path));
  EXPECT_EQ(std::vector<std::string>{"lpoptions"}, namesIn(dir.path())) << "the leftovers are gone";
}
