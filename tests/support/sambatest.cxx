// Helpers of the SAMBA tests.
#include "sambatest.h"

#include <FL/Fl.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Window.H>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>

#include "gui-password.h"

// Runs the helper script as a child and polls its output file, up to 600 times 50 ms apart, for
// the ready line. The same file supplies the reason when the start fails.
bool RealSamba::start(const std::vector<std::string> &printers, std::string *why)
{
  std::string out = dir_.file("helper.out");
  std::vector<std::string> argv = {"python3", testSourceDir() + "/tests/tools/samba_server.py",
                                   "--dir", dir_.file("smb"), "--password", password};
  for (const std::string &p : printers) {
    argv.push_back("--printer");
    argv.push_back(p);
  }
  // These pointers lead into argv's strings, so argv must stay unchanged until the exec.
  std::vector<char *> cargv;
  for (auto &a : argv)
    cargv.push_back(&a[0]);
  cargv.push_back(nullptr);
  int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  pid_t parent = getpid();
  pid_ = fork();
  if (pid_ == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The parent may have died before prctl took effect, and then no signal would come.
    if (getppid() != parent)
      _exit(127);
    dup2(fd, 1);
    dup2(fd, 2);
    execvp(cargv[0], cargv.data());
    _exit(127);
  }
  close(fd);
  for (int i = 0; i < 600; i++) {
    std::string text = readFile(out);
    // "ready 4450 tester" sets port to 4450 and user to "tester".
    if (!text.compare(0, 6, "ready ")) {
      std::istringstream in(text.substr(6));
      in >> port >> user;
      return true;
    }
    int status;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      // waitpid has reaped the child, so stop() must not signal this number again.
      pid_ = -1;
      *why = text;
      return false;
    }
    usleep(50000);
  }
  *why = "the SAMBA helper did not get ready: " + readFile(out);
  stop();
  return false;
}

void RealSamba::stop()
{
  if (pid_ <= 0)
    return;
  kill(pid_, SIGTERM);
  int status;
  // Waits until the helper has gone; in the destructor this comes before dir_ removes the folder
  // it works in.
  waitpid(pid_, &status, 0);
  pid_ = -1;
}

Prompter::Prompter()
{
  // FLTK timeouts also fire in nested loops, which lets poll reach a dialog that blocks its
  // caller.
  Fl::add_timeout(0.02, poll, this);
}

Prompter::~Prompter()
{
  Fl::remove_timeout(poll, this);
}

void Prompter::poll(void *data)
{
  Prompter *p = (Prompter *)data;
  // Re-armed before the early returns, so polling goes on while no dialog is shown.
  Fl::repeat_timeout(0.02, poll, data);
  Fl_Window *w = guiPasswordWindow();
  if (!w || !w->shown())
    return;
  // Relies on the dialog's layout: the prompt is the label of the first child of the window's
  // first group.
  Fl_Group *frame = (Fl_Group *)w->child(0);
  p->prompts.push_back(frame->child(0)->label() ? frame->child(0)->label() : "");
  if (p->answers.empty()) {
    w->do_callback();  // closing the dialog cancels it
    return;
  }
  // Copied, because pop_front destroys the queued entry.
  Answer a = p->answers.front();
  p->answers.pop_front();
  guiPasswordUsername()->value(a.user.c_str());
  guiPasswordPassword()->value(a.password.c_str());
  guiPasswordPassword()->do_callback();  // Enter in the password field
}
