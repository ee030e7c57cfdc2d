// Running one test again in a child process as an unprivileged user.
#include "asuser.h"

#include <grp.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static const uid_t NOBODY = 65534;
static const char CHILD_ENV[] = "CALVERO_TEST_AS_USER";
static const int CHILD_TIMEOUT_MS = 120000;

bool inChild()
{
  return getenv(CHILD_ENV) != nullptr;
}

int runAsUser(const std::string &test, const std::string &home,
              const std::vector<std::pair<std::string, std::string>> &env)
{
  char exe[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
  if (n <= 0)
    return -1;
  exe[n] = '\0';
  mkdir(home.c_str(), 0700);
  if (chown(home.c_str(), NOBODY, NOBODY))
    return -1;
  std::string filter = "--gtest_filter=" + test;
  fflush(stdout);
  fflush(stderr);
  pid_t pid = fork();
  if (pid == 0) {
    setenv("HOME", home.c_str(), 1);
    setenv(CHILD_ENV, "1", 1);
    for (const auto &e : env)
      setenv(e.first.c_str(), e.second.c_str(), 1);
    if (setgroups(0, nullptr) || setgid(NOBODY) || setuid(NOBODY))
      _exit(126);
    execl(exe, exe, filter.c_str(), (char *)nullptr);
    _exit(127);
  }
  if (pid < 0)
    return -1;
  int status = 0;
  for (int waited = 0; waitpid(pid, &status, WNOHANG) == 0; waited += 10) {
    if (waited >= CHILD_TIMEOUT_MS) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    struct timespec ts = {0, 10 * 1000000L};
    nanosleep(&ts, nullptr);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
