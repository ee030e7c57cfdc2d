// Process-wide settings of the library (default server, port, user,
// encryption, deadlines), the client files they are read from, and the
// last error of each thread.
//
// The settings are read and written under one lock; the texts they hand
// out (vornServer, vornUser) are kept in a table of every value they have
// held, where a text is never changed or freed, so that a caller on any
// thread may keep reading what it was given after the lock is released,
// whatever is set meanwhile.
#include "vorn/settings-private.h"
#include "vorn/vorn.h"

#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <string>

#ifndef CALVERO_SERVERROOT
#define CALVERO_SERVERROOT "/etc/vorn"
#endif

static const char *server_name;  // a held text (see hold_text)
static int server_loaded;        // server_name holds the setting
static int server_port;          // port given with the server setting, 0 when none
static int explicit_port;        // ippSetPort value, 0 when none
static const char *user_name;    // a held text, null until read
// The users of servers that have one of their own (vornSetUserFor), held
// texts by "host:port" with the host in lower case.
static std::map<std::string, const char *> server_users;
static int encryption = -1;      // -1: not read yet
static http_timeouts_t timeouts;
static int timeouts_loaded;      // timeouts holds the setting
static http_timeouts_t explicit_timeouts;  // vornSetTimeouts values, 0 for unset
// The lazily read settings may first be asked for on a worker thread.
static std::recursive_mutex settings_lock;

static thread_local ipp_status_t last_error = IPP_OK;
static thread_local char last_error_text[1024];

static const double DEFAULT_CONNECT_TIMEOUT = 10.0;
static const double DEFAULT_HANDSHAKE_TIMEOUT = 10.0;
static const double DEFAULT_ANSWER_TIMEOUT = 60.0;
static const double MAX_TIMEOUT = 86400.0;
// Longest user name kept (longer ones are cut).
static const size_t MAX_USER_NAME = 255;

// The held copy of text: every distinct value the settings have held is
// kept once for the life of the process, never changed or freed, so a
// pointer to it stays valid and its text the same on every thread.  The
// table grows only with new values (the program sets a server at most at
// start-up and a user name per login typed).  The caller holds
// settings_lock.
static const char *hold_text(const std::string &text)
{
  static std::set<std::string> &held = *new std::set<std::string>;
  return held.insert(text).first->c_str();
}

// The value of the first "Keyword value" line of len bytes of a client
// file's text; see settings-private.h.
int vornClientFileValue(const char *text, size_t len, const char *keyword, char *value,
                        size_t valuelen)
{
  if (!text || !keyword || !*keyword || !value || !valuelen)
    return 0;
  size_t klen = strlen(keyword);
  size_t pos = 0;
  while (pos < len) {
    const char *line = text + pos;
    const char *nl = (const char *)memchr(line, '\n', len - pos);
    size_t n = nl ? (size_t)(nl - line) : len - pos;
    pos += n + 1;
    size_t i = 0;
    while (i < n && isspace((unsigned char)line[i]))
      i++;
    if (i == n || line[i] == '#' || n - i <= klen || vornStrncasecmp(line + i, keyword, klen) ||
        !isspace((unsigned char)line[i + klen]) || memchr(line, '\0', n))
      continue;
    i += klen;
    while (i < n && isspace((unsigned char)line[i]))
      i++;
    size_t end = n;
    while (end > i && isspace((unsigned char)line[end - 1]))
      end--;
    if (end == i)
      continue;
    std::string found(line + i, end - i);
    vornStrlcpy(value, found.c_str(), valuelen);
    return 1;
  }
  return 0;
}

// Look for "Keyword value" in one client file (read whole, any line
// length); copies the value and returns 1 when found.
static int read_client_file(const char *path, const char *keyword, char *value, size_t valuelen)
{
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return 0;
  struct stat st;
  std::string text;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    char buf[8192];
    ssize_t n;
    while (text.size() < VORN_MAX_CLIENT_FILE &&
           ((n = read(fd, buf, sizeof(buf))) > 0 || (n < 0 && errno == EINTR)))
      if (n > 0)
        text.append(buf, (size_t)n);
  }
  close(fd);
  return vornClientFileValue(text.data(), text.size(), keyword, value, valuelen);
}

// The keyword's value from $HOME/.vornrc, else from the system client.conf.
static int read_client_setting(const char *keyword, char *value, size_t valuelen)
{
  char path[1024];
  const char *home = getenv("HOME");
  if (home) {
    snprintf(path, sizeof(path), "%s/.vornrc", home);
    if (read_client_file(path, keyword, value, valuelen))
      return 1;
  }
  snprintf(path, sizeof(path), "%s/client.conf", vornServerRoot());
  return read_client_file(path, keyword, value, valuelen);
}

// Store a server setting, splitting off a ":port" (but not the colons of a
// bare IPv6 address; "[v6]:port" is understood).  A value without a port
// leaves the configured port alone, so that the default port (and with it
// what an IPP URI without a port means) stays the same while the program
// points the library at one server after another.
static void store_server(const char *value)
{
  char buf[HTTP_MAX_HOST];
  vornStrlcpy(buf, value, sizeof(buf));
  char *colon = nullptr;
  if (buf[0] == '[') {
    char *close = strchr(buf, ']');
    if (close) {
      if (close[1] == ':')
        colon = close + 1;
      *close = '\0';
      // Only the address moves left; the port after the bracket stays put.
      memmove(buf, buf + 1, strlen(buf + 1) + 1);
    }
  } else {
    colon = strchr(buf, ':');
    if (colon && strchr(colon + 1, ':'))
      colon = nullptr;  // an unbracketed IPv6 address
  }
  if (colon) {
    *colon = '\0';
    int port = atoi(colon + 1);
    if (port > 0 && port < 65536)
      server_port = port;
  }
  server_name = hold_text(buf[0] ? buf : "localhost");
  server_loaded = 1;
}

// Read the server setting unless it is held; the caller holds settings_lock.
static void load_server(void)
{
  if (!server_loaded) {
    char value[HTTP_MAX_HOST];
    const char *env = getenv("VORN_SERVER");
    if (env && *env)
      store_server(env);
    else if (read_client_setting("ServerName", value, sizeof(value)))
      store_server(value);
    else
      store_server("localhost");
  }
}

// The default server, read once from the environment and the client files;
// a held text (see hold_text).
const char *vornServer(void)
{
  std::lock_guard<std::recursive_mutex> guard(settings_lock);
  load_server();
  return server_name;
}

// Set the server (null: the default again, port included).
void vornSetServer(const char *server)
{
  std::lock_guard<std::recursive_mutex> guard(settings_lock);
  if (!server) {
    server_loaded = 0;
    server_port = 0;
    load_server();
    return;
  }
  load_server();  // the configured port is read before it can be kept
  store_server(server);
}

// The IPP port: ippSetPort, else the port of the server setting, else
// $IPP_PORT, else 631.
int ippPort(void)
{
  std::lock_guard<std::recursive_mutex> guard(settings_lock);
  if (explicit_port)
    return explicit_port;
  load_server();
  if (server_port)
    return server_port;
  const char *env = getenv("IPP_PORT");
  if (env) {
    int port = atoi(env);
    if (port > 0 && port < 65536)
      return port;
  }
  return 631;
}

// Set the port; 0 or less restores the default.
void ippSetPort(int port)
{
  std::lock_guard<std::recursive_mutex> guard(settings_lock);
  explicit_port = port > 0 && port < 65536 ? port : 0;
}

// Hold user, cut to MAX_USER_NAME bytes; the caller holds settings_lock.
static void store_user(const char *user)
{
  user_name = hold_text(std::string(user, strnlen(user, MAX_USER_NAME)));
}

// The user name requests carry; a held text (see hold_text).
const char *vornUser(void)
{
  std::lock_guard<std::recursive_mutex> guard(settings_lock);
  if (!user_name || !user_name[0]) {
    // getpwuid's record is shared by every caller: the lock covers it.
    struct passwd *pw = getpwuid(getuid());
    const char *name = pw && pw->pw_name ? pw->pw_name : getenv("USER");
    store_user(name && *name ? name : "unknown");
  }
  return user_name;
}

// Set the user name (null: the login name again).
void vornSetUser(const char *user)
{
  std::lock_guard<std::recursive_mutex> guard(settings_lock);
  if (user)
    store_user(user);
  else
    user_name = nullptr;
}

// The key of host and port in server_users.
static std::string server_key(const char *host, int port)
{
  std::string key = host ? host : "";
  for (char &c : key)
    c = (char)tolower((unsigned char)c);
  return key + ":" + std::to_string(port);
}

// The user of host:port; a held text.
const char *vornUserFor(const char *host, int port)
{
  std::lock_guard<std::recursive_mutex> guard(settings_lock);
  auto it = server_users.find(server_key(host, port));
  return it != server_users.end() ? it->second : vornUser();
}

// Give host:port a user of its own (null: the process's again).
void vornSetUserFor(const char *host, int port, const char *user)
{
  std::lock_guard<std::recursive_mutex> guard(settings_lock);
  std::string key = server_key(host, port);
  if (!user) {
    server_users.erase(key);
    return;
  }
  server_users[key] = hold_text(std::string(user, strnlen(user, MAX_USER_NAME)));
}

// The encryption setting of the client files.
http_encryption_t vornEncryption(void)
{
  std::lock_guard<std::recursive_mutex> guard(settings_lock);
  if (encryption < 0) {
    static const char *const names[] = {"IfRequested", "Never", "Required", "Always"};
    char value[64];
    encryption = HTTP_ENCRYPT_IF_REQUESTED;
    if (read_client_setting("Encryption", value, sizeof(value)))
      for (int i = 0; i < 4; i++)
        if (!vornStrcasecmp(value, names[i]))
          encryption = i;
  }
  return (http_encryption_t)encryption;
}

void vornSetEncryption(http_encryption_t e)
{
  std::lock_guard<std::recursive_mutex> guard(settings_lock);
  encryption = e;
}

// $VORN_SERVERROOT or the built-in default, in a per-thread buffer.
const char *vornServerRoot(void)
{
  static thread_local char server_root[1024];
  const char *env = getenv("VORN_SERVERROOT");
  vornStrlcpy(server_root, env && *env ? env : CALVERO_SERVERROOT, sizeof(server_root));
  return server_root;
}

// A number of seconds from a client file into *seconds; values that are
// not positive numbers up to a day are ignored.
static void read_timeout(const char *keyword, double *seconds)
{
  char value[64];
  if (!read_client_setting(keyword, value, sizeof(value)))
    return;
  char *end = nullptr;
  errno = 0;
  double v = strtod(value, &end);
  while (end && isspace((unsigned char)*end))
    end++;
  if (!errno && end != value && end && !*end && v > 0 && v <= MAX_TIMEOUT)
    *seconds = v;
}

// The deadlines: vornSetTimeouts, else the client files, else the defaults.
void vornTimeouts(http_timeouts_t *out)
{
  std::lock_guard<std::recursive_mutex> guard(settings_lock);
  if (!timeouts_loaded) {
    timeouts.connect = DEFAULT_CONNECT_TIMEOUT;
    timeouts.handshake = DEFAULT_HANDSHAKE_TIMEOUT;
    timeouts.answer = DEFAULT_ANSWER_TIMEOUT;
    read_timeout("ConnectTimeout", &timeouts.connect);
    read_timeout("HandshakeTimeout", &timeouts.handshake);
    read_timeout("AnswerTimeout", &timeouts.answer);
    timeouts_loaded = 1;
  }
  if (!out)
    return;
  *out = timeouts;
  if (explicit_timeouts.connect > 0)
    out->connect = explicit_timeouts.connect;
  if (explicit_timeouts.handshake > 0)
    out->handshake = explicit_timeouts.handshake;
  if (explicit_timeouts.answer > 0)
    out->answer = explicit_timeouts.answer;
}

// Set the deadlines new connections get (values <= 0 keep the current
// ones); null goes back to the client files and the defaults.
void vornSetTimeouts(const http_timeouts_t *t)
{
  std::lock_guard<std::recursive_mutex> guard(settings_lock);
  if (!t) {
    explicit_timeouts.connect = explicit_timeouts.handshake = explicit_timeouts.answer = 0;
    return;
  }
  if (t->connect > 0)
    explicit_timeouts.connect = t->connect < MAX_TIMEOUT ? t->connect : MAX_TIMEOUT;
  if (t->handshake > 0)
    explicit_timeouts.handshake = t->handshake < MAX_TIMEOUT ? t->handshake : MAX_TIMEOUT;
  if (t->answer > 0)
    explicit_timeouts.answer = t->answer < MAX_TIMEOUT ? t->answer : MAX_TIMEOUT;
}

// Forget cached settings so they are read again.
void vornResetSettings(void)
{
  std::lock_guard<std::recursive_mutex> guard(settings_lock);
  timeouts_loaded = 0;
  explicit_timeouts.connect = explicit_timeouts.handshake = explicit_timeouts.answer = 0;
  server_loaded = 0;
  server_port = 0;
  explicit_port = 0;
  user_name = nullptr;
  server_users.clear();
  encryption = -1;
}

// This thread's last status.
ipp_status_t vornLastError(void)
{
  return last_error;
}

// This thread's last reason; owned by the library, valid until the next
// request of the thread.
const char *vornLastErrorString(void)
{
  return last_error_text;
}

static std::atomic<vorn_translator_t> translator{nullptr};

void vornSetTranslator(vorn_translator_t fn)
{
  translator.store(fn);
}

const char *vornText(const char *text)
{
  vorn_translator_t fn = translator.load();
  const char *t = fn && text ? fn(text) : nullptr;
  return t ? t : text;
}

// Record the status and reason of this thread's last request (fmt may be null).
void vornSetError(ipp_status_t status, const char *fmt, ...)
{
  last_error = status;
  last_error_text[0] = '\0';
  if (fmt) {
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(last_error_text, sizeof(last_error_text), fmt, ap);
    va_end(ap);
  }
}
