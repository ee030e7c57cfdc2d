// Running helper programs: arguments without a shell, secrets in the
// environment only, output lines, exit status, the time limit and Cancel,
// with the event loop running meanwhile, and the bounds of the output
// against programs that flood it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "guitest.h"
#include "testenv.h"

namespace {

// A shell script stand-in for a helper program; returns its path.
std::string script(const TempDir &dir, const std::string &name, const std::string &body)
{
  std::string path = dir.write(name, "#!/bin/sh\n" + body);
  // Running the script by its path needs the execute bit, which a freshly written file may lack.
  chmod(path.c_str(), 0755);
  return path;
}

void collect(const char *line, void *data)
{
  ((std::vector<std::string> *)data)->push_back(line);
}

double seconds()
{
  // The monotonic clock keeps a change of the system time during a run from distorting the
  // measured duration.
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

// A timer that counts its calls and comes again.
void tick(void *data)
{
  (*(int *)data)++;
  // It re-arms itself on each call, so it runs until Fl::remove_timeout() is called with the same
  // data pointer.
  Fl::repeat_timeout(0.05, tick, data);
}

// 1 when pid is gone or only a zombie waiting for its reaper.
bool ended(pid_t pid)
{
  std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
  if (stat.empty())
    return true;
  // The line reads "pid (name) state ...", and the name may itself hold spaces or parentheses, so
  // the last ')' is the one that counts. In "12 (a) b) Z 1" the state letter Z stands two
  // characters after it.
  size_t paren = stat.rfind(')');
  return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'Z';
}

TEST(Run, ArgumentsReachTheProgramAsTheyAreAndSecretsOnlyItsEnvironment)
{
  TempDir dir;
  std::string prog = script(dir, "echo-args",
                            "for a in \"$@\"; do echo \"arg:$a\"; done\n"
                            "echo \"secret:$SECRET_PASSWORD\"\n"
                            "printf 'last line without end\\r\\n'\n"
                            "printf 'tail'\n"
                            "exit 7\n");
  // Shell syntax in an argument stays a plain argument.
  const char *argv[] = {prog.c_str(), "two words", "$(touch pwned); `id`", "a;b", nullptr};
  const char *env[] = {"SECRET_PASSWORD=s3cr3t", nullptr};
  std::vector<std::string> lines;
  int status = guiRunProgram(argv, env, 10, 0, collect, &lines);
  EXPECT_EQ(7, status);
  // A line arrives without its "\r\n", and a tail that no newline ends is still delivered.
  std::vector<std::string> expected = {
    "arg:two words", "arg:$(touch pwned); `id`", "arg:a;b", "secret:s3cr3t",
    "last line without end", "tail"};
  EXPECT_EQ(expected, lines);
  EXPECT_FALSE(fileExists("pwned"));
  EXPECT_EQ(nullptr, getenv("SECRET_PASSWORD")) << "the secret stays out of our environment";
}

TEST(Run, StandardErrorIsDroppedOrMerged)
{
  TempDir dir;
  std::string prog = script(dir, "both", "echo out; echo err >&2\n");
  const char *argv[] = {prog.c_str(), nullptr};
  std::vector<std::string> plain, merged;
  EXPECT_EQ(0, guiRunProgram(argv, nullptr, 10, 0, collect, &plain));
  EXPECT_EQ(std::vector<std::string>({"out"}), plain);
  EXPECT_EQ(0, guiRunProgram(argv, nullptr, 10, GUI_RUN_MERGE_STDERR, collect, &merged));
  // Only the number of lines is checked, not which of the two streams comes first.
  EXPECT_EQ(2u, merged.size());
}

TEST(Run, AHangingProgramAndWhatItStartedEndAtTheTimeLimit)
{
  TempDir dir;
  std::string pidfile = dir.file("child.pid");
  // One that starts a child of its own, and one that ignores SIGTERM.
  std::string forks = script(dir, "forks", "sleep 60 & echo $! > " + pidfile + "\nwait\n");
  // An ignored signal stays ignored in the sleep this shell starts, so SIGTERM ends neither of
  // them.
  std::string stubborn = script(dir, "stubborn", "trap '' TERM\necho started\nsleep 60\n");
  for (const std::string &prog : {forks, stubborn}) {
    const char *argv[] = {prog.c_str(), nullptr};
    std::vector<std::string> lines;
    int ticks = 0;
    Fl::add_timeout(0.05, tick, &ticks);
    double start = seconds();
    EXPECT_EQ(GUI_RUN_TIMEOUT, guiRunProgram(argv, nullptr, 0.5, 0, collect, &lines)) << prog;
    double took = seconds() - start;
    // The timer holds the address of ticks, so it must go before ticks leaves scope at the end of
    // this pass.
    Fl::remove_timeout(tick, &ticks);
    EXPECT_GE(took, 0.45) << prog;
    EXPECT_LT(took, 5.0) << prog;
    // About ten ticks fit into 0.5 seconds at 0.05 each; asking for more than three leaves room
    // for a slow machine.
    EXPECT_GT(ticks, 3) << "the event loop ran while " << prog << " ran";
  }
  pid_t child = atoi(readFile(pidfile).c_str());
  // An empty or missing pid file gives 0, which ended() would take for a finished process because
  // /proc has no entry 0.
  ASSERT_GT(child, 0);
  EXPECT_TRUE(runUntil([&] { return ended(child); }, 5)) << "the program's own child was ended";
}

TEST(Run, CancelEndsTheProgramAtOnce)
{
  TempDir dir;
  std::string prog = script(dir, "slow", "sleep 60\n");
  const char *argv[] = {prog.c_str(), nullptr};
  later(0.2, [] {
    EXPECT_TRUE(guiRunning(GUI_JOB_PROGRAM));
    guiRunCancel();
  });
  double start = seconds();
  EXPECT_EQ(GUI_RUN_CANCELLED, guiRunProgram(argv, nullptr, 30, 0, nullptr, nullptr));
  EXPECT_LT(seconds() - start, 3.0);
  EXPECT_FALSE(guiRunning(GUI_JOB_PROGRAM));
}

// A program runs as a job of the engine: it belongs to the action that
// runs it (a wizard's Cancel asks so), and one runs at a time: a second
// one asked for inside its wait is refused at once and the first goes on
// to its end.
TEST(Run, AProgramIsItsActionsAndRunsAlone)
{
  TempDir dir;
  std::string prog = script(dir, "slow", "sleep 0.5\necho done\n");
  const char *argv[] = {prog.c_str(), nullptr};
  int owner = 0, other = 0;
  int mine = -1, others = -1, second = 0, second_errno = 0;
  later(0.1, [&] {
    mine = guiRunning(GUI_JOB_PROGRAM, &owner);
    others = guiRunning(GUI_JOB_PROGRAM, &other);
    second = guiRunProgram(argv, nullptr, 10, 0, nullptr, nullptr);
    second_errno = errno;
  });
  std::vector<std::string> lines;
  guiBeginAction(&owner);
  int status = guiRunProgram(argv, nullptr, 10, 0, collect, &lines);
  guiEndAction(&owner);
  EXPECT_EQ(0, status);
  EXPECT_EQ(std::vector<std::string>{"done"}, lines);
  EXPECT_EQ(GUI_JOB_PROGRAM, mine);
  EXPECT_EQ(0, others);
  EXPECT_EQ(GUI_RUN_FAILED, second);
  EXPECT_EQ(EBUSY, second_errno);
  EXPECT_EQ(0, guiRunning());
}

TEST(Run, AMissingProgramOrASignalIsReported)
{
  TempDir dir;
  const char *missing[] = {"/nonexistent/smbclient", nullptr};
  EXPECT_EQ(GUI_RUN_FAILED, guiRunProgram(missing, nullptr, 5, 0, nullptr, nullptr));
  const char *none[] = {nullptr};
  EXPECT_EQ(GUI_RUN_FAILED, guiRunProgram(none, nullptr, 5, 0, nullptr, nullptr));
  // $$ is the shell's own pid, so the program itself dies by the signal instead of exiting with a
  // status.
  std::string prog = script(dir, "killed", "kill -SEGV $$\n");
  const char *argv[] = {prog.c_str(), nullptr};
  EXPECT_EQ(GUI_RUN_SIGNAL, guiRunProgram(argv, nullptr, 5, 0, nullptr, nullptr));
}

TEST(Run, TracingNamesTheCommandButNeverTheSecret)
{
  TempDir dir;
  // The script discards the secret, so finding it in the trace could only come from the tracing
  // itself.
  std::string prog = script(dir, "traced", "echo \"$SECRET_PASSWORD\" >/dev/null\n");
  const char *argv[] = {prog.c_str(), "-U", "joe", nullptr};
  const char *env[] = {"SECRET_PASSWORD=s3cr3t", nullptr};
  ScopedEnv debug("DEBUG", "1");
  std::string trace = dir.file("trace");
  // Text still buffered from before would otherwise land in the trace file.
  fflush(stdout);
  int saved = dup(1);
  int fd = open(trace.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(fd, 1);
  close(fd);
  int status = guiRunProgram(argv, env, 5, 0, nullptr, nullptr);
  // The buffered trace must be written while descriptor 1 is still the file; the checks follow the
  // restore, so that their messages reach the real output.
  fflush(stdout);
  dup2(saved, 1);
  close(saved);
  EXPECT_EQ(0, status);
  std::string text = readFile(trace);
  EXPECT_NE(std::string::npos, text.find("Running command: " + prog + " -U joe\n")) << text;
  EXPECT_EQ(std::string::npos, text.find("s3cr3t")) << text;
}

TEST(Run, OverlongLinesAndLinesWithANulByteAreDroppedWhole)
{
  TempDir dir;
  // Lines at the bound are kept (with or without a CR before their end),
  // one byte more and they are dropped, and the next line is whole again.
  std::string at = std::string(GUI_RUN_MAX_LINE, 'a'), over = std::string(GUI_RUN_MAX_LINE + 1, 'o');
  const char NUL_LINE[] = "x\0y\n";
  dir.write("out", "first\n" + at + "\n" + at + "\r\n" + over + "\n" + std::string(100000, 'l') +
                       "\nmid\n" + std::string(NUL_LINE, sizeof(NUL_LINE) - 1) + "after\n" +
                       over);
  std::string prog = script(dir, "long", "cat " + dir.file("out") + "\n");
  const char *argv[] = {prog.c_str(), nullptr};
  std::vector<std::string> lines;
  EXPECT_EQ(0, guiRunProgram(argv, nullptr, 30, 0, collect, &lines));
  std::vector<std::string> expected = {"first", at, at, "mid", "after"};
  EXPECT_EQ(expected, lines);
}

TEST(Run, AFloodOfOutputEndsTheProgramAtItsBound)
{
  TempDir dir;
  std::string pidfile = dir.file("pid");
  std::string row = std::string(999, 'r');
  struct {
    const char *name;
    std::string body;
    int status;
    size_t lines;        // lines handed on
    std::string last;    // the last of them
  } rows[] = {
    // Endless short lines: exactly the lines allowed, then the end.
    {"lines", "echo $$ > " + pidfile + "\nexec yes\n", GUI_RUN_TOO_MANY_LINES,
     (size_t)GUI_RUN_MAX_LINES, "y"},
    // One endless line, no line end ever: nothing is handed on.
    {"endless", "echo $$ > " + pidfile + "\nyes | tr -d '\\n'\n", GUI_RUN_TOO_MANY_BYTES, 0, ""},
    // Long lines: every whole line before the byte bound, not the one it cuts.
    {"bytes", "echo $$ > " + pidfile + "\nexec yes " + row + "\n", GUI_RUN_TOO_MANY_BYTES,
     GUI_RUN_MAX_BYTES / 1000, row},
    // Just at the bounds is no flood.
    {"at-lines", "echo $$ > " + pidfile + "\nyes | head -n " + std::to_string(GUI_RUN_MAX_LINES) +
                     "\n", 0, (size_t)GUI_RUN_MAX_LINES, "y"},
    {"at-bytes", "echo $$ > " + pidfile + "\nyes " + row + " | head -c " +
                     std::to_string(GUI_RUN_MAX_BYTES) + "\n", 0,
     GUI_RUN_MAX_BYTES / 1000 + 1, row.substr(0, GUI_RUN_MAX_BYTES % 1000)},
  };
  for (const auto &row : rows) {
    std::string prog = script(dir, row.name, row.body);
    const char *argv[] = {prog.c_str(), nullptr};
    std::vector<std::string> lines;
    EXPECT_EQ(row.status, guiRunProgram(argv, nullptr, 60, 0, collect, &lines)) << row.name;
    EXPECT_EQ(row.lines, lines.size()) << row.name;
    if (!lines.empty()) {
      EXPECT_EQ(row.last, lines.back()) << row.name;
    }
    pid_t pid = atoi(readFile(pidfile).c_str());
    ASSERT_GT(pid, 0) << row.name;
    EXPECT_TRUE(runUntil([&] { return ended(pid); }, 5)) << row.name << " was ended";
    EXPECT_FALSE(guiRunning(GUI_JOB_PROGRAM));
  }
}

TEST(Run, TheReasonOfABoundNamesTheProgramAndTheBound)
{
  EXPECT_EQ("smbclient printed more than " + std::to_string(GUI_RUN_MAX_LINES) +
                " lines; its output was cut.",
            guiRunLimitText(GUI_RUN_TOO_MANY_LINES, "smbclient"));
  EXPECT_EQ("/usr/lib/vorn/backend/usb printed more than " +
                std::to_string(GUI_RUN_MAX_BYTES >> 20) + " MiB; its output was cut.",
            guiRunLimitText(GUI_RUN_TOO_MANY_BYTES, "/usr/lib/vorn/backend/usb"));
  for (int status : {0, 1, (int)GUI_RUN_TIMEOUT, (int)GUI_RUN_CANCELLED, (int)GUI_RUN_FAILED})
    EXPECT_EQ("", guiRunLimitText(status, "smbclient")) << status;
}

}  // namespace
