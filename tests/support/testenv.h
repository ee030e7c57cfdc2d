// Shared helpers of the C++ tests: temporary directories, environment
// changes that are undone, and the reference print server.
#ifndef CALVERO_TESTENV_H
#define CALVERO_TESTENV_H

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// Source tree, build tree and staged data tree (set by CTest; fall back to
// paths relative to the test binary).
std::string testSourceDir();
std::string testBinaryDir();
std::string testStageDir();

// A fresh directory under $TMPDIR, removed with everything in it at the end
// of the scope.
class TempDir {
 public:
  explicit TempDir(const char *prefix = "calvero-test");
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  const std::string &path() const { return path_; }
  std::string file(const std::string &name) const { return path_ + "/" + name; }
  // Write a file below the directory; returns its path.
  std::string write(const std::string &name, const std::string &content) const;
 private:
  std::string path_;
};

// Set (or unset with a null value) environment variables for the scope.
class ScopedEnv {
 public:
  ScopedEnv() = default;
  ScopedEnv(const char *name, const char *value) { set(name, value); }
  ~ScopedEnv();
  void set(const char *name, const char *value);
 private:
  std::vector<std::pair<std::string, std::pair<bool, std::string>>> saved_;
};

// A test HOME: a temporary directory set as HOME, with VORN_SERVERROOT
// pointing at an empty directory inside it, so that nothing reads or writes
// the real user's or system's files.  VORN_SERVER, IPP_PORT, LPDEST and
// PRINTER are unset for the scope.
class TestHome {
 public:
  TestHome();
  const std::string &home() const { return dir_.path(); }
  std::string serverRoot() const { return dir_.path() + "/serverroot"; }
  std::string file(const std::string &name) const { return dir_.file(name); }
 private:
  TempDir dir_;
  ScopedEnv env_;
};

std::string readFile(const std::string &path);
bool fileExists(const std::string &path);

// The reference print server (tests/refserver/refserver.py) on 127.0.0.1.
class RefServer {
 public:
  RefServer() = default;
  ~RefServer() { stop(); }
  RefServer(const RefServer &) = delete;
  RefServer &operator=(const RefServer &) = delete;
  // Start it with a scenario (a path, or a name of tests/data/scenarios
  // without ".json") and extra command-line arguments; waits until it
  // listens.  Returns false (with the reason on stderr) when it fails.
  bool start(const std::string &scenario, const std::vector<std::string> &args = {});
  void stop();
  int port() const { return port_; }
  const std::string &stateDir() const { return state_.path(); }
  // The server root it writes its local certificate into.
  std::string serverRoot() const { return state_.path() + "/serverroot"; }
  // The TLS certificate it makes for itself (with --tls-mode and no
  // --tls-cert), for clients that verify it.
  std::string tlsCertificate() const;
  // Every logged request so far, oldest first (one JSON object each).
  std::vector<nlohmann::json> requests() const;
  // Only the IPP requests, or only those of one operation name.
  std::vector<nlohmann::json> ippRequests(const std::string &operation = "") const;
  void clearLog();
  // POST a JSON command to the control endpoint; returns its JSON answer
  // (null on failure).
  nlohmann::json control(const nlohmann::json &command) const;
  // The server's current state (printers, classes, jobs, default).
  nlohmann::json state() const;
 private:
  TempDir state_{"calvero-refserver"};
  int pid_ = -1;
  int port_ = 0;
  std::string log_;
};

// Attribute `name` of a logged IPP request (any group), or null.
const nlohmann::json *findLoggedAttr(const nlohmann::json &request, const std::string &name);
// The first value of attribute name of a logged request, with its group
// and tag checked; null json when it is missing or differs.
nlohmann::json loggedValue(const nlohmann::json &request, const std::string &name,
                           const std::string &group, const std::string &tag);
// The operation names of logged requests, in order.
std::vector<std::string> operations(const std::vector<nlohmann::json> &requests);
// SHA-256 of data in lower-case hex.
std::string sha256Hex(const std::string &data);

#endif
