// Helpers of the tests that talk to SAMBA: Debian's real smbd on a free
// loopback port (tests/tools/samba_server.py), and a prompter that answers
// the password dialog from inside its loop.
#ifndef CALVERO_SAMBATEST_H
#define CALVERO_SAMBATEST_H

#include <sys/types.h>

#include <deque>
#include <string>
#include <vector>

#include "testenv.h"

// Debian's smbd started by tests/tools/samba_server.py on a free loopback
// port, with client wrappers in bin/ (put it first in PATH) and print$ in
// print/.  It knows one user, the one running the tests, with `password`.
class RealSamba {
 public:
  ~RealSamba() { stop(); }
  // Start it sharing one printable share per name; false with the reason
  // in why (smbd missing or unable to run here).
  bool start(const std::vector<std::string> &printers, std::string *why);
  void stop();
  std::string bin() const { return dir_.file("smb/bin"); }
  std::string share() const { return dir_.file("smb/print"); }
  std::string dir() const { return dir_.path(); }
  int port = 0;
  std::string user;
  std::string password = "Samba-pw1";

 private:
  TempDir dir_{"calvero-samba"};
  pid_t pid_ = -1;
};

// Answers the password prompts from inside their loops, in order, and
// records each prompt's text; a prompt beyond the answers is cancelled.
struct Prompter {
  struct Answer {
    std::string user, password;
  };
  std::deque<Answer> answers;
  std::vector<std::string> prompts;
  Prompter();
  ~Prompter();
 private:
  static void poll(void *data);
};

#endif
