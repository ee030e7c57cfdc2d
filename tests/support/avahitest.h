// A real Avahi daemon for the tests that browse for network printers:
// Debian's avahi-daemon on a private system bus in network and mount
// namespaces of its own (tests/tools/avahi_env.py, which needs root), and
// printers published into it with avahi-publish.
#ifndef CALVERO_AVAHITEST_H
#define CALVERO_AVAHITEST_H

#include <sys/types.h>

#include <string>
#include <vector>

#include "testenv.h"

class RealAvahi {
 public:
  ~RealAvahi() { stop(); }
  // Start the daemon; false with the reason in why (not root, a package
  // missing, namespaces refused).
  bool start(std::string *why);
  void stop();
  // Stop the daemon alone: its clients see it go, the bus stays.
  bool stopDaemon();
  // Publish a service of type ("_ipp._tcp") on this environment's host
  // name, which resolves to 127.0.0.1, with the TXT strings given; the
  // publisher's process id once the daemon has it (or, with wait false,
  // once it is started), or -1 with the reason in why.
  pid_t publish(const std::string &name, const std::string &type, int port,
                const std::vector<std::string> &txt, std::string *why, bool wait = true);
  // Withdraw what publish() published.
  void unpublish(pid_t pid);
  // "unix:path=..." for DBUS_SYSTEM_BUS_ADDRESS: the same for every
  // environment of the process, since the client library (libdbus) reads
  // the address once per process.  While no daemon runs nothing listens
  // there.
  static std::string busAddress();
  // The host name the printers are published on (-> 127.0.0.1).
  const std::string &hostName() const { return host_; }

 private:
  TempDir dir_{"calvero-avahi"};
  pid_t pid_ = -1;
  std::string host_;
  std::vector<pid_t> publishers_;
  int published_ = 0;
};

// Point DBUS_SYSTEM_BUS_ADDRESS at RealAvahi::busAddress() for the scope.
class AvahiBus {
 public:
  AvahiBus() : env_("DBUS_SYSTEM_BUS_ADDRESS", RealAvahi::busAddress().c_str()) {}
 private:
  ScopedEnv env_;
};

// Skip the test (with the reason) unless a real daemon runs in avahi.
#define REQUIRE_AVAHI(avahi)                                                                        \
  do {                                                                                             \
    std::string why_;                                                                              \
    if (!(avahi).start(&why_))                                                                     \
      GTEST_SKIP() << "no Avahi daemon for the test: " << why_;                                    \
  } while (0)

#endif
