// Locations: the text of the main window's location bar, parsed once into
// the record the window keeps, and written back for the bar and the
// history.
#include "gui-location.h"

#include <stdio.h>
#include <string.h>

#include <string>

// 1 for an ASCII hex digit.
static int is_hex(char c)
{
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The length of a scheme and "://" at the start of text, or 0.
static size_t scheme_prefix(const char *text)
{
  size_t n = 0;
  while ((text[n] >= 'a' && text[n] <= 'z') || (text[n] >= 'A' && text[n] <= 'Z') ||
         (text[n] >= '0' && text[n] <= '9') || text[n] == '+' || text[n] == '-' || text[n] == '.')
    n++;
  return n && !strncmp(text + n, "://", 3) ? n + 3 : 0;
}

// A typed location as an ipp URI: its scheme replaced (or one added), an
// IPv6 address without brackets bracketed and its zone's "%" escaped, and
// after the authority every byte no URI holds there escaped, as "#" (a
// location has no fragment: it belongs to a name) and a "%" without two
// hex digits are.
static std::string typed_uri(const char *text)
{
  while (*text == ' ' || *text == '\t')
    text++;
  size_t len = strlen(text);
  while (len && (text[len - 1] == ' ' || text[len - 1] == '\t' || text[len - 1] == '\n'))
    len--;
  std::string typed(text, len);
  size_t start = scheme_prefix(typed.c_str());
  size_t auth_end = typed.find_first_of("/?#", start);
  if (auth_end == std::string::npos)
    auth_end = typed.size();
  std::string authority = typed.substr(start, auth_end - start);
  size_t at = authority.rfind('@');
  size_t host_at = at == std::string::npos ? 0 : at + 1;
  if (authority.find(':', host_at) != authority.rfind(':') && authority[host_at] != '[')
    authority = authority.substr(0, host_at) + "[" + authority.substr(host_at) + "]";
  // An IPv6 zone typed as the system writes it ("%eth0") is "%25eth0" in a URI.
  size_t zone = authority.find('%', host_at);
  if (authority[host_at] == '[' && zone != std::string::npos && authority.compare(zone, 3, "%25"))
    authority.insert(zone + 1, "25");
  std::string out = "ipp://" + authority;
  for (size_t i = auth_end; i < typed.size(); i++) {
    unsigned char c = (unsigned char)typed[i];
    bool escape = c == '%' && !(i + 2 < typed.size() && is_hex(typed[i + 1]) && is_hex(typed[i + 2]));
    if (escape || c == '#' || (c != '%' && !vornURIAllowed(c, VORN_URI_QUERY))) {
      char piece[4];
      snprintf(piece, sizeof(piece), "%%%02X", c);
      out += piece;
    } else {
      out += (char)c;
    }
  }
  return out;
}

// Empty where (vornURIParse empties its record for what is no URI) and
// return status.
static vorn_uri_status_t refuse(vorn_uri_t *where, vorn_uri_status_t status)
{
  vornURIParse(nullptr, where);
  return status;
}

vorn_uri_status_t guiLocationParse(const char *text, vorn_uri_t *where)
{
  vorn_uri_status_t status = vornURIParse(typed_uri(text ? text : "").c_str(), where);
  if (status != VORN_URI_OK)
    return status;
  // A location lists something: the printers when it names nothing, and
  // the collection of "/classes" with its slash.
  std::string resource = where->resource;
  size_t query = resource.find('?');
  std::string path = resource.substr(0, query), rest = query == std::string::npos ? "" : resource.substr(query);
  if (path.empty() || path == "/")
    path = "/printers/";
  if (path.find('/', 1) == std::string::npos)
    path += "/";
  if (path + rest != resource) {
    if (path.size() + rest.size() >= sizeof(where->resource))
      return refuse(where, VORN_URI_TOO_LONG);
    vornStrlcpy(where->resource, (path + rest).c_str(), sizeof(where->resource));
    char again[VORN_URI_MAX];
    if (vornURIFormat(where, again, sizeof(again), VORN_URI_EVERY_PORT) < 0)
      return refuse(where, VORN_URI_TOO_LONG);
    status = vornURIParse(again, where);  // the kind and name of the new resource
    if (status != VORN_URI_OK)
      return status;
  }
  if (!where->port)
    where->port = ippPort();
  char host[VORN_URI_MAX];
  vornURILocalHost(where->host, host, sizeof(host));
  vornStrlcpy(where->host, host, sizeof(where->host));
  return VORN_URI_OK;
}

int guiLocationText(const vorn_uri_t *where, char *buf, size_t buflen)
{
  vorn_uri_t shown = *where;
  if (shown.port == ippPort())
    shown.port = 0;
  return vornURIFormat(&shown, buf, buflen, VORN_URI_EVERY_PORT);
}
