// Shared helpers of the C++ tests: temporary directories, environment
// changes that are undone, and the reference print server run as a child
// process (python3 tests/refserver/refserver.py) on a free port.
#include "testenv.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <limits.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <sstream>

static const int START_TIMEOUT_MS = 30000;
static const int STOP_TIMEOUT_MS = 10000;
static const int POLL_MS = 10;
static const int IO_TIMEOUT_SECONDS = 30;
static const int MAX_FD = 4096;

// ------------------------------------------------------------ file helpers

// Whether path names an existing file or directory.
bool fileExists(const std::string &path)
{
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// The whole content of a file, or "" when it cannot be read.
std::string readFile(const std::string &path)
{
  std::string data;
  FILE *fp = fopen(path.c_str(), "rb");
  if (!fp)
    return data;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), fp)) > 0)
    data.append(buf, n);
  fclose(fp);
  return data;
}

// Folder of the running test program ("." when it cannot be found).
static std::string exeDir()
{
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  if (n <= 0)
    return ".";
  buf[n] = '\0';
  std::string path(buf);
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// The first of start and its parents that holds relative, or "".
static std::string findUp(std::string start, const std::string &relative)
{
  for (int depth = 0; depth < 32 && !start.empty(); depth++) {
    if (fileExists(start + "/" + relative))
      return start;
    size_t slash = start.rfind('/');
    if (slash == std::string::npos || slash == 0)
      break;
    start = start.substr(0, slash);
  }
  return "";
}

// The value of an environment variable, or fallback when unset or empty.
static std::string envOr(const char *name, const std::string &fallback)
{
  const char *value = getenv(name);
  return value && *value ? std::string(value) : fallback;
}

// Source tree: $CALVERO_SOURCE_DIR, else the folder above the test program
// or the working directory that holds the reference server.
std::string testSourceDir()
{
  const char *marker = "tests/refserver/refserver.py";
  std::string found = envOr("CALVERO_SOURCE_DIR", "");
  if (found.empty())
    found = findUp(exeDir(), marker);
  if (found.empty()) {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof(cwd)))
      found = findUp(cwd, marker);
  }
  return found.empty() ? std::string(".") : found;
}

// Build tree: $CALVERO_BINARY_DIR, else the folder above the test program
// that holds CMakeCache.txt.
std::string testBinaryDir()
{
  std::string found = envOr("CALVERO_BINARY_DIR", "");
  if (found.empty())
    found = findUp(exeDir(), "CMakeCache.txt");
  return found.empty() ? exeDir() : found;
}

// Staged data tree: $CALVERO_STAGE, else BUILD/stage.
std::string testStageDir()
{
  return envOr("CALVERO_STAGE", testBinaryDir() + "/stage");
}

// -------------------------------------------------------------- TempDir

// nftw callback: remove one entry (errors are ignored; 0 goes on).
static int removeEntry(const char *path, const struct stat *, int, struct FTW *)
{
  remove(path);
  return 0;
}

// Make a directory and its missing parents; false when that fails.
static bool makeDirs(const std::string &path)
{
  for (size_t pos = 1; pos <= path.size(); pos++) {
    if (pos == path.size() || path[pos] == '/') {
      std::string part = path.substr(0, pos);
      if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    }
  }
  return true;
}

// A new directory "$TMPDIR/PREFIX.XXXXXX"; the path is empty (and the
// reason on stderr) when it cannot be made.
TempDir::TempDir(const char *prefix)
{
  std::string base = envOr("TMPDIR", "/tmp");
  std::string tmpl = base + "/" + (prefix ? prefix : "calvero-test") + ".XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()))
    path_ = buf.data();
  else
    fprintf(stderr, "TempDir: cannot create %s: %s\n", tmpl.c_str(), strerror(errno));
}

// Remove the directory with everything below it.
TempDir::~TempDir()
{
  if (!path_.empty())
    nftw(path_.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

// Write content to name below the directory (making sub-directories);
// returns the file's path, or "" when it cannot be written.
std::string TempDir::write(const std::string &name, const std::string &content) const
{
  std::string path = file(name);
  size_t slash = path.rfind('/');
  if (slash != std::string::npos && !makeDirs(path.substr(0, slash)))
    return "";
  FILE *fp = fopen(path.c_str(), "wb");
  if (!fp)
    return "";
  bool ok = fwrite(content.data(), 1, content.size(), fp) == content.size();
  ok = fclose(fp) == 0 && ok;
  return ok ? path : std::string();
}

// ------------------------------------------------------------- ScopedEnv

// Put every changed variable back as it was, newest change last undone first.
ScopedEnv::~ScopedEnv()
{
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    if (it->second.first)
      setenv(it->first.c_str(), it->second.second.c_str(), 1);
    else
      unsetenv(it->first.c_str());
  }
}

// Set name to value (null: unset it), remembering the first old value.
void ScopedEnv::set(const char *name, const char *value)
{
  if (!name)
    return;
  bool known = false;
  for (const auto &s : saved_)
    known = known || s.first == name;
  if (!known) {
    const char *old = getenv(name);
    saved_.push_back({name, {old != nullptr, old ? old : ""}});
  }
  if (value)
    setenv(name, value, 1);
  else
    unsetenv(name);
}

// -------------------------------------------------------------- TestHome

// HOME and VORN_SERVERROOT in a fresh directory; the variables that name a
// server, a port or a default destination are unset for the scope.
TestHome::TestHome() : dir_("calvero-home")
{
  makeDirs(serverRoot());
  env_.set("HOME", dir_.path().c_str());
  env_.set("VORN_SERVERROOT", serverRoot().c_str());
  env_.set("VORN_SERVER", nullptr);
  env_.set("IPP_PORT", nullptr);
  env_.set("LPDEST", nullptr);
  env_.set("PRINTER", nullptr);
}

// ------------------------------------------------------------- RefServer

// Sleep ms milliseconds.
static void sleepMs(int ms)
{
  struct timespec ts = {ms / 1000, (long)(ms % 1000) * 1000000L};
  nanosleep(&ts, nullptr);
}

// The scenario file for a name of tests/data/scenarios, or a path (as it
// is, or relative to the source tree or to tests/data/scenarios).
static std::string scenarioPath(const std::string &scenario)
{
  bool isPath = scenario.find('/') != std::string::npos ||
                (scenario.size() > 5 && scenario.compare(scenario.size() - 5, 5, ".json") == 0);
  if (!isPath)
    return testSourceDir() + "/tests/data/scenarios/" + scenario + ".json";
  if (scenario[0] == '/' || fileExists(scenario))
    return scenario;
  std::string fromSource = testSourceDir() + "/" + scenario;
  if (fileExists(fromSource))
    return fromSource;
  return testSourceDir() + "/tests/data/scenarios/" + scenario;
}

// The port written into the port file, or 0 while there is none.
static int readPort(const std::string &portFile)
{
  std::string text = readFile(portFile);
  if (text.empty() || text.back() != '\n')
    return 0;
  int port = atoi(text.c_str());
  return port > 0 && port < 65536 ? port : 0;
}

// Start the server and wait until it listens; false (reason on stderr)
// when it does not.
bool RefServer::start(const std::string &scenario, const std::vector<std::string> &args)
{
  stop();
  if (state_.path().empty())
    return false;
  std::string portFile = state_.file("port");
  log_ = state_.file("log.jsonl");
  std::string outFile = state_.file("server.out");
  std::string errFile = state_.file("server.err");
  unlink(portFile.c_str());
  unlink(log_.c_str());

  std::vector<std::string> argv = {"python3", testSourceDir() + "/tests/refserver/refserver.py"};
  if (!scenario.empty()) {
    argv.push_back("--scenario");
    argv.push_back(scenarioPath(scenario));
  }
  for (const char *opt : {"--port", "0", "--port-file"})
    argv.push_back(opt);
  argv.push_back(portFile);
  argv.push_back("--log");
  argv.push_back(log_);
  argv.push_back("--state-dir");
  argv.push_back(state_.path());
  argv.push_back("--server-root");
  argv.push_back(serverRoot());
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char *> cargv;
  for (auto &a : argv)
    cargv.push_back(&a[0]);
  cargv.push_back(nullptr);

  int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid == 0) {
    // Only async-signal-safe calls until exec: the test may have threads.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent)
      _exit(127);
    if (in >= 0)
      dup2(in, 0);
    if (out >= 0)
      dup2(out, 1);
    if (err >= 0)
      dup2(err, 2);
    for (int fd = 3; fd < MAX_FD; fd++)
      close(fd);
    execvp(cargv[0], cargv.data());
    _exit(127);
  }
  if (in >= 0)
    close(in);
  if (out >= 0)
    close(out);
  if (err >= 0)
    close(err);
  if (pid < 0) {
    fprintf(stderr, "RefServer: fork failed: %s\n", strerror(errno));
    return false;
  }
  pid_ = pid;
  for (int waited = 0; waited < START_TIMEOUT_MS; waited += POLL_MS) {
    port_ = readPort(portFile);
    if (port_ > 0)
      return true;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      fprintf(stderr, "RefServer: the server exited with status %d:\n%s\n",
              WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status),
              readFile(errFile).c_str());
      return false;
    }
    sleepMs(POLL_MS);
  }
  fprintf(stderr, "RefServer: no port after %d ms:\n%s\n", START_TIMEOUT_MS,
          readFile(errFile).c_str());
  stop();
  return false;
}

// End the server: SIGTERM, and SIGKILL when it has not gone after a while.
void RefServer::stop()
{
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    int waited = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (waited >= STOP_TIMEOUT_MS) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        break;
      }
      sleepMs(POLL_MS);
      waited += POLL_MS;
    }
  }
  pid_ = -1;
  port_ = 0;
}

// The certificate the server made for itself when started with a TLS mode
// and no --tls-cert.
std::string RefServer::tlsCertificate() const
{
  return state_.file("tls/server.crt");
}

// Every complete line of the log file parsed as JSON, oldest first.
std::vector<nlohmann::json> RefServer::requests() const
{
  std::vector<nlohmann::json> entries;
  std::istringstream lines(readFile(log_));
  std::string line;
  while (std::getline(lines, line)) {
    nlohmann::json entry = nlohmann::json::parse(line, nullptr, false);
    if (!entry.is_discarded() && entry.is_object())
      entries.push_back(entry);
  }
  return entries;
}

// The logged IPP requests, only those of one operation name when given.
std::vector<nlohmann::json> RefServer::ippRequests(const std::string &operation) const
{
  std::vector<nlohmann::json> found;
  for (auto &entry : requests()) {
    auto ipp = entry.find("ipp");
    if (ipp == entry.end() || !ipp->is_object())
      continue;
    auto op = ipp->find("operation");
    if (operation.empty() || (op != ipp->end() && op->is_string() && *op == operation))
      found.push_back(entry);
  }
  return found;
}

// Empty the request log (the numbering goes on).
void RefServer::clearLog()
{
  control({{"reset_log", true}});
}

// One HTTP/1.1 exchange with the server over a raw socket: the response
// body goes into answer; false when no complete response came back.
static bool exchange(int port, const std::string &method, const std::string &path,
                     const std::string &body, std::string &answer)
{
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return false;
  struct timeval tv = {IO_TIMEOUT_SECONDS, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
  struct sockaddr_in addr;
  memset(&addr, 0, sizeof(addr));
  addr.sin_family = AF_INET;
  addr.sin_port = htons((uint16_t)port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, (struct sockaddr *)&addr, sizeof(addr)) != 0) {
    close(fd);
    return false;
  }
  std::ostringstream req;
  req << method << " " << path << " HTTP/1.1\r\nHost: 127.0.0.1:" << port
      << "\r\nConnection: close\r\nContent-Type: application/json\r\nContent-Length: "
      << body.size() << "\r\n\r\n"
      << body;
  std::string data = req.str();
  size_t sent = 0;
  while (sent < data.size()) {
    ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) {
      close(fd);
      return false;
    }
    sent += (size_t)n;
  }
  std::string response;
  char buf[65536];
  ssize_t n;
  while ((n = recv(fd, buf, sizeof(buf), 0)) > 0)
    response.append(buf, (size_t)n);
  close(fd);
  size_t end = response.find("\r\n\r\n");
  if (response.compare(0, 9, "HTTP/1.1 ") != 0 || end == std::string::npos)
    return false;
  std::string head = response.substr(0, end);
  answer = response.substr(end + 4);
  size_t cl = head.find("\r\nContent-Length: ");
  if (cl != std::string::npos) {
    size_t length = strtoul(head.c_str() + cl + 18, nullptr, 10);
    if (answer.size() < length)
      return false;
    answer.resize(length);
  }
  return true;
}

// Parse a JSON answer without exceptions; null when it is not JSON.
static nlohmann::json parseAnswer(bool ok, const std::string &body)
{
  if (!ok)
    return nullptr;
  nlohmann::json j = nlohmann::json::parse(body, nullptr, false);
  return j.is_discarded() ? nlohmann::json() : j;
}

// POST a command to /_ref/control; its JSON answer, or null.
nlohmann::json RefServer::control(const nlohmann::json &command) const
{
  std::string answer;
  std::string body = command.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  bool ok = port_ > 0 && exchange(port_, "POST", "/_ref/control", body, answer);
  return parseAnswer(ok, answer);
}

// GET /_ref/state; the state as JSON, or null.
nlohmann::json RefServer::state() const
{
  std::string answer;
  bool ok = port_ > 0 && exchange(port_, "GET", "/_ref/state", "", answer);
  return parseAnswer(ok, answer);
}

// The first logged attribute called name of an IPP log entry, or null.
const nlohmann::json *findLoggedAttr(const nlohmann::json &request, const std::string &name)
{
  auto ipp = request.find("ipp");
  if (ipp == request.end() || !ipp->is_object())
    return nullptr;
  auto attrs = ipp->find("attributes");
  if (attrs == ipp->end() || !attrs->is_array())
    return nullptr;
  for (const auto &attr : *attrs) {
    auto n = attr.find("name");
    if (n != attr.end() && n->is_string() && *n == name)
      return &attr;
  }
  return nullptr;
}

nlohmann::json loggedValue(const nlohmann::json &request, const std::string &name,
                           const std::string &group, const std::string &tag)
{
  const nlohmann::json *a = findLoggedAttr(request, name);
  if (!a || (*a)["group"] != group || (*a)["tag"] != tag || (*a)["values"].empty())
    return nlohmann::json();
  return (*a)["values"][0];
}

std::vector<std::string> operations(const std::vector<nlohmann::json> &requests)
{
  std::vector<std::string> ops;
  for (const nlohmann::json &r : requests)
    ops.push_back(r["ipp"]["operation"].get<std::string>());
  return ops;
}

std::string sha256Hex(const std::string &data)
{
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), md, &len, EVP_sha256(), nullptr);
  std::string hex;
  char two[3];
  for (unsigned i = 0; i < len; i++) {
    snprintf(two, sizeof(two), "%02x", md[i]);
    hex += two;
  }
  return hex;
}
