// Running one test again in a child process as an unprivileged user.
#include "asuser.h"

#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <grp.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static const uid_t NOBODY = 65534;
static const char CHILD_ENV[] = "CALVERO_TEST_AS_USER";
static const int CHILD_TIMEOUT_MS = 120000;

static std::string reason;

bool inChild()
{
  return getenv(CHILD_ENV) != nullptr;
}

const std::string &asUserReason()
{
  return reason;
}

// Drop to the unprivileged user; false when that fails.
static bool becomeNobody()
{
  return !setgroups(0, nullptr) && !setgid(NOBODY) && !setuid(NOBODY);
}

// Whether the unprivileged user can run the program at path (every folder
// above it must let that user through).
static bool nobodyCanRun(const char *path)
{
  pid_t pid = fork();
  if (pid == 0)
    _exit(becomeNobody() && access(path, X_OK) == 0 ? 0 : 1);
  if (pid < 0)
    return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Copy the program at from into a new folder of $TMPDIR that everyone may
// enter; the copy's path ("" with the reason set when that fails), its
// folder in dir.
static std::string copyProgram(const char *from, std::string &dir)
{
  const char *tmp = getenv("TMPDIR");
  std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/calvero-asuser.XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) {
    reason = std::string("cannot make a folder for a copy of the test program: ") + strerror(errno);
    return "";
  }
  dir = buf.data();
  chmod(dir.c_str(), 0755);
  std::string to = dir + "/" + (strrchr(from, '/') ? strrchr(from, '/') + 1 : from);
  int in = open(from, O_RDONLY | O_CLOEXEC);
  int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0755);
  bool ok = in >= 0 && out >= 0;
  char block[65536];
  ssize_t n;
  while (ok && (n = read(in, block, sizeof(block))) > 0)
    ok = write(out, block, (size_t)n) == n;
  if (in >= 0)
    close(in);
  if (out >= 0 && close(out))
    ok = false;
  if (!ok) {
    reason = "cannot copy the test program to " + to + ": " + strerror(errno);
    return "";
  }
  return to;
}

// nftw visitor that removes the copy's folder.
static int removeEntry(const char *path, const struct stat *, int, struct FTW *)
{
  remove(path);
  return 0;
}

int runAsUser(const std::string &test, const std::string &home,
              const std::vector<std::pair<std::string, std::string>> &env)
{
  reason.clear();
  char exe[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
  if (n <= 0)
    return -1;
  exe[n] = '\0';
  mkdir(home.c_str(), 0700);
  if (chown(home.c_str(), NOBODY, NOBODY))
    return -1;
  std::string program = exe, copyDir;
  if (!nobodyCanRun(exe)) {
    program = copyProgram(exe, copyDir);
    if (program.empty() || !nobodyCanRun(program.c_str())) {
      if (reason.empty())
        reason = std::string("user 65534 can run neither ") + exe + " nor a copy in " + copyDir;
      if (!copyDir.empty())
        nftw(copyDir.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
      return AS_USER_CANNOT_RUN;
    }
  }
  std::string filter = "--gtest_filter=" + test;
  // The child tells through this pipe why it could not start the program;
  // a successful exec closes it without a word.
  int report[2];
  if (pipe2(report, O_CLOEXEC))
    return -1;
  fflush(stdout);
  fflush(stderr);
  pid_t pid = fork();
  if (pid == 0) {
    close(report[0]);
    setenv("HOME", home.c_str(), 1);
    setenv(CHILD_ENV, "1", 1);
    for (const auto &e : env)
      setenv(e.first.c_str(), e.second.c_str(), 1);
    int err = 0;
    if (!becomeNobody())
      err = errno ? errno : EPERM;
    else
      execl(program.c_str(), program.c_str(), filter.c_str(), (char *)nullptr);
    if (!err)
      err = errno;
    if (write(report[1], &err, sizeof(err)) != (ssize_t)sizeof(err))
      _exit(126);
    _exit(127);
  }
  close(report[1]);
  if (pid < 0) {
    close(report[0]);
    return -1;
  }
  int err = 0;
  ssize_t got = read(report[0], &err, sizeof(err));
  close(report[0]);
  int status = 0;
  for (int waited = 0; waitpid(pid, &status, WNOHANG) == 0; waited += 10) {
    if (waited >= CHILD_TIMEOUT_MS) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      status = -1;
      break;
    }
    struct timespec ts = {0, 10 * 1000000L};
    nanosleep(&ts, nullptr);
  }
  if (!copyDir.empty())
    nftw(copyDir.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
  if (got == (ssize_t)sizeof(err)) {
    reason = "cannot start " + program + " as user 65534: " + strerror(err);
    return AS_USER_CANNOT_RUN;
  }
  if (status == -1)
    return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
