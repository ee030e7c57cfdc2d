// The real Avahi daemon of the tests (see avahitest.h).
#include "avahitest.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>

namespace {

const int READY_TRIES = 600;            // of READY_STEP: 30 s
const useconds_t READY_STEP = 50000;

// Start argv with stdout and stderr into the file out, ending with its
// parent; its process id, or -1.  extra_env holds "NAME=value" entries.
pid_t spawn(const std::vector<std::string> &argv, const std::string &out,
            const std::vector<std::string> &extra_env)
{
  std::vector<std::string> args = argv;
  std::vector<char *> cargv;
  for (auto &a : args)
    cargv.push_back(&a[0]);
  cargv.push_back(nullptr);
  // The child's environment is made before fork: a child of a threaded
  // program may call nothing that allocates.
  std::vector<std::string> env = extra_env;
  for (char **e = environ; *e; e++)
    env.push_back(*e);
  std::vector<char *> cenv;
  for (auto &e : env)
    cenv.push_back(&e[0]);
  cenv.push_back(nullptr);
  int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0)
    return -1;
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent)
      _exit(127);
    dup2(fd, 1);
    dup2(fd, 2);
    execvpe(cargv[0], cargv.data(), cenv.data());
    _exit(127);
  }
  close(fd);
  return pid;
}

// Wait until the file out holds marker or process pid ended; the file's text.
bool waitFor(pid_t pid, const std::string &out, const std::string &marker, std::string *text)
{
  for (int i = 0; i < READY_TRIES; i++) {
    *text = readFile(out);
    if (text->find(marker) != std::string::npos)
      return true;
    int status;
    if (waitpid(pid, &status, WNOHANG) == pid)
      return false;
    usleep(READY_STEP);
  }
  return false;
}

// The folder of the bus's socket: one for the process, removed at its end.
const TempDir &busFolder()
{
  static TempDir folder("calvero-avahi-bus");
  return folder;
}

void end(pid_t pid)
{
  kill(pid, SIGTERM);
  int status;
  waitpid(pid, &status, 0);
}

}  // namespace

std::string RealAvahi::busAddress()
{
  return "unix:path=" + busFolder().file("bus.sock");
}

bool RealAvahi::start(std::string *why)
{
  std::string out = dir_.file("helper.out");
  pid_ = spawn({"python3", testSourceDir() + "/tests/tools/avahi_env.py", "--dir", dir_.file("env"),
                "--bus-socket", busFolder().file("bus.sock")},
               out, {});
  if (pid_ < 0) {
    *why = "cannot start the helper";
    return false;
  }
  std::string text;
  if (!waitFor(pid_, out, "\n", &text) || text.compare(0, 6, "ready ")) {
    *why = text.empty() ? "the Avahi helper did not get ready" : text;
    stop();
    return false;
  }
  std::istringstream in(text.substr(6));
  std::string bus;
  in >> bus >> host_;
  return true;
}

void RealAvahi::stop()
{
  for (pid_t p : publishers_)
    end(p);
  publishers_.clear();
  if (pid_ <= 0)
    return;
  end(pid_);
  pid_ = -1;
}

bool RealAvahi::stopDaemon()
{
  if (pid_ <= 0)
    return false;
  std::string text;
  kill(pid_, SIGUSR1);
  return waitFor(pid_, dir_.file("helper.out"), "daemon-stopped", &text);
}

pid_t RealAvahi::publish(const std::string &name, const std::string &type, int port,
                         const std::vector<std::string> &txt, std::string *why, bool wait)
{
  std::vector<std::string> argv = {"avahi-publish", "-s", "-H", host_, name, type, std::to_string(port)};
  argv.insert(argv.end(), txt.begin(), txt.end());
  std::string out = dir_.file("publish-" + std::to_string(++published_) + ".out");
  pid_t pid = spawn(argv, out, {"DBUS_SYSTEM_BUS_ADDRESS=" + busAddress()});
  std::string text;
  if (pid < 0 || (wait && !waitFor(pid, out, "Established under name", &text))) {
    *why = "avahi-publish failed: " + text;
    if (pid > 0)
      end(pid);
    return -1;
  }
  publishers_.push_back(pid);
  return pid;
}

void RealAvahi::unpublish(pid_t pid)
{
  for (size_t i = 0; i < publishers_.size(); i++) {
    if (publishers_[i] == pid) {
      end(pid);
      publishers_.erase(publishers_.begin() + i);
      return;
    }
  }
}
