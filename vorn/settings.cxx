// Process-wide settings of the library (default server, port, user,
// encryption) and the last error.
#include "vorn/vorn.h"

#include <ctype.h>
#include <pwd.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#ifndef CALVERO_SERVERROOT
#define CALVERO_SERVERROOT "/etc/vorn"
#endif

static char server_name[HTTP_MAX_HOST];
static int server_loaded;        // server_name holds the setting
static int server_port;          // port given with the server setting, 0 when none
static int explicit_port;        // ippSetPort value, 0 when none
static char user_name[256];
static int encryption = -1;      // -1: not read yet
static char server_root[1024];

static ipp_status_t last_error = IPP_OK;
static char last_error_text[1024];

// Look for "Keyword value" in one client file; copies the value and returns
// 1 when found.  Keywords compare without regard to case; "#" starts a comment.
static int read_client_file(const char *path, const char *keyword, char *value, size_t valuelen)
{
  FILE *fp = fopen(path, "r");
  if (!fp)
    return 0;
  char line[1024];
  int found = 0;
  size_t klen = strlen(keyword);
  while (!found && fgets(line, sizeof(line), fp)) {
    char *p = line;
    while (isspace((unsigned char)*p))
      p++;
    if (*p == '#' || vornStrncasecmp(p, keyword, klen) || !isspace((unsigned char)p[klen]))
      continue;
    p += klen;
    while (isspace((unsigned char)*p))
      p++;
    char *end = p + strlen(p);
    while (end > p && isspace((unsigned char)end[-1]))
      *--end = '\0';
    if (*p) {
      vornStrlcpy(value, p, valuelen);
      found = 1;
    }
  }
  fclose(fp);
  return found;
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
  vornStrlcpy(server_name, buf[0] ? buf : "localhost", sizeof(server_name));
  server_loaded = 1;
}

// The default server, read once from the environment and the client files.
const char *vornServer(void)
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
  return server_name;
}

// Set the server (null: the default again, port included).
void vornSetServer(const char *server)
{
  if (!server) {
    server_loaded = 0;
    server_port = 0;
    vornServer();
    return;
  }
  vornServer();  // the configured port is read before it can be kept
  store_server(server);
}

// The IPP port: ippSetPort, else the port of the server setting, else
// $IPP_PORT, else 631.
int ippPort(void)
{
  if (explicit_port)
    return explicit_port;
  vornServer();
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
  explicit_port = port > 0 && port < 65536 ? port : 0;
}

// The user name requests carry.
const char *vornUser(void)
{
  if (!user_name[0]) {
    struct passwd *pw = getpwuid(getuid());
    const char *name = pw && pw->pw_name ? pw->pw_name : getenv("USER");
    vornStrlcpy(user_name, name && *name ? name : "unknown", sizeof(user_name));
  }
  return user_name;
}

// Set the user name (null: the login name again).
void vornSetUser(const char *user)
{
  if (user)
    vornStrlcpy(user_name, user, sizeof(user_name));
  else
    user_name[0] = '\0';
}

// The encryption setting of the client files.
http_encryption_t vornEncryption(void)
{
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
  encryption = e;
}

// $VORN_SERVERROOT or the built-in default.
const char *vornServerRoot(void)
{
  const char *env = getenv("VORN_SERVERROOT");
  vornStrlcpy(server_root, env && *env ? env : CALVERO_SERVERROOT, sizeof(server_root));
  return server_root;
}

// Forget cached settings so they are read again.
void vornResetSettings(void)
{
  server_loaded = 0;
  server_port = 0;
  explicit_port = 0;
  user_name[0] = '\0';
  encryption = -1;
}

ipp_status_t vornLastError(void)
{
  return last_error;
}

const char *vornLastErrorString(void)
{
  return last_error_text;
}

// Record the status and reason of the last request (fmt may be null).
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
