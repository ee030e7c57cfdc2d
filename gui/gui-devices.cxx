// Device URIs and the output of the helper programs that list devices
// (see gui-devices.h): what the printer wizard's device panes make of
// their fields and the other way round, the server's device list, the
// USB backend's lines and smbclient's browse list.
#include "gui-devices.h"

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "vorn/vorn.h"

// The serial settings in the order of their menus.
static const int bauds[] = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
static const char *const parities[] = {"none", "even", "odd"};
// serial_options_read has its own four-letter keys in this same order and loops up to NUM_FLOWS,
// so a value added here needs a key there too, or that loop runs past its array.
static const char *const flows[] = {"none", "soft", "hard", "dtrdsr"};
static const int NUM_BAUDS = (int)(sizeof(bauds) / sizeof(bauds[0]));
static const int NUM_PARITIES = (int)(sizeof(parities) / sizeof(parities[0]));
static const int NUM_FLOWS = (int)(sizeof(flows) / sizeof(flows[0]));
// The data bits of the menu's first entry (the second is one more).
static const int FIRST_BITS = 7;

// What the SMB pane's names keep unescaped (RFC 3986 sub-delims).
static const char SMB_KEEP[] = "!$&'()*+,;=";
// What a printer name keeps unescaped in its URI's path (pchar).
static const char PATH_KEEP[] = "!$&'()*+,;=:@";
// The largest TCP port.
static const long PORT_MAX = 65535;

// ------------------------------------------------------------ URI pieces

int device_escape(const char *text, const char *keep, char *buf, size_t buflen)
{
  // Digits for the two halves of an escaped byte: '@' is 0x40, so it becomes "%40".
  static const char HEX[] = "0123456789ABCDEF";
  size_t n = 0;
  for (const unsigned char *p = (const unsigned char *)text; *p; p++) {
    int plain = isalnum(*p) || strchr("-._~", *p) || (keep && strchr(keep, *p));
    // The >= holds back one byte for the terminator: a lone blank needs "%20" and so a buflen of
    // at least 4. On a refusal buf is left without a terminator, so callers must not read it.
    if (n + (plain ? 1 : 3) >= buflen)
      return 0;
    if (plain) {
      buf[n++] = (char)*p;
    } else {
      buf[n++] = '%';
      buf[n++] = HEX[*p >> 4];
      buf[n++] = HEX[*p & 15];
    }
  }
  buf[n] = '\0';
  return 1;
}

void device_unescape(const char *text, char *buf, size_t buflen)
{
  size_t n = 0;
  for (const char *p = text; *p && n + 1 < buflen; p++) {
    // The tests run left to right and stop at the terminator, so a "%" or "%4" at the end of text
    // is never read past; it is copied as it stands.
    if (p[0] == '%' && isxdigit((unsigned char)p[1]) && isxdigit((unsigned char)p[2])) {
      char hex[3] = {p[1], p[2], '\0'};
      buf[n++] = (char)strtol(hex, nullptr, 16);
      // Together with the loop's own step this passes over all three characters of the escape.
      p += 2;
    } else {
      buf[n++] = *p;
    }
  }
  buf[n] = '\0';
}

int device_has_blank_or_control(const char *text)
{
  // Read as unsigned bytes, so those from 128 up (UTF-8 names, for instance) pass instead of
  // counting as negative and hence below 32.
  for (const unsigned char *p = (const unsigned char *)text; *p; p++)
    if (*p <= 32 || *p == 127)
      return 1;
  return 0;
}

int device_uri_host(const char *host, char *buf, size_t buflen)
{
  if (!host || !*host || device_has_blank_or_control(host) || strpbrk(host, "/?#@%\\"))
    return 0;
  size_t len = strlen(host);
  if (host[0] == '[') {
    // Brackets typed by the user are kept, not doubled. The shortest form let through is four
    // characters, as in "[::]"; what stands between the brackets is not looked at here.
    if (host[len - 1] != ']' || len < 4)
      return 0;
    return vornStrlcpy(buf, host, buflen) < buflen;
  }
  if (strpbrk(host, "[]"))
    return 0;
  if (strchr(host, ':')) {
    // Only an IPv6 address holds colons: hex digits, colons and dots.
    for (const char *p = host; *p; p++)
      if (!isxdigit((unsigned char)*p) && *p != ':' && *p != '.')
        return 0;
    // "::1" becomes "[::1]", so that its colons cannot be taken for the one before a port.
    // snprintf returns the length it needed, which makes a result equal to buflen already one too
    // long.
    return snprintf(buf, buflen, "[%s]", host) < (int)buflen;
  }
  return vornStrlcpy(buf, host, buflen) < buflen;
}

int device_printer_uri(const char *server, const char *name, char *uri, size_t urilen,
                       char *resource, size_t resourcelen)
{
  char escaped[1024], host[300];
  if (!device_escape(name, PATH_KEEP, escaped, sizeof(escaped)))
    return 0;
  // A server that device_uri_host refuses goes in as it was given, cut to the buffer, so a return
  // of 0 speaks only of the name or of lengths, never of the server's form.
  if (!device_uri_host(server, host, sizeof(host)))
    vornStrlcpy(host, server, sizeof(host));
  if (snprintf(uri, urilen, "ipp://%s/printers/%s", host, escaped) >= (int)urilen)
    return 0;
  // By now uri is already filled, so a 0 from here leaves a complete URI behind; callers go by the
  // return value alone.
  if (resource && snprintf(resource, resourcelen, "/printers/%s", escaped) >= (int)resourcelen)
    return 0;
  return 1;
}

// --------------------------------------------------- the panes' URIs

int serial_uri(const char *port, int baud, int bits, int parity, int flow, char *uri,
               size_t urilen)
{
  // The four positions index the tables below, so each is checked against its table's size first;
  // a menu with nothing chosen (-1) is refused here.
  if (!port || baud < 0 || baud >= NUM_BAUDS || bits < 0 || bits > 1 || parity < 0 ||
      parity >= NUM_PARITIES || flow < 0 || flow >= NUM_FLOWS)
    return 0;
  // Positions 3, 1, 0, 0 give "?baud=9600+parity=none+bits=8+flow=none" after the port.
  // serial_options_read takes these same words apart, so the keys and the "+" must stay alike in
  // both.
  return snprintf(uri, urilen, "%s?baud=%d+parity=%s+bits=%d+flow=%s", port, bauds[baud],
                  parities[parity], bits + FIRST_BITS, flows[flow]) < (int)urilen;
}

void serial_options_read(const char *options, int *baud, int *bits, int *parity, int *flow)
{
  char text[1024];
  // strtok_r writes terminators into what it splits, so it works on a copy; the options usually
  // point into the caller's URI.
  vornStrlcpy(text, options, sizeof(text));
  char *save = nullptr;
  for (char *item = strtok_r(text, "+", &save); item; item = strtok_r(nullptr, "+", &save)) {
    // The digit test keeps strtol from accepting a leading blank or sign.
    if (!strncmp(item, "baud=", 5) && isdigit((unsigned char)item[5])) {
      long rate = strtol(item + 5, nullptr, 10);
      for (int i = 0; i < NUM_BAUDS; i++)
        if (bauds[i] == rate)
          *baud = i;
    } else if (!strncmp(item, "bits=", 5)) {
      // Compared whole, so "bits=70" changes nothing; for "8" the sum is 8 - 7 = 1, the second
      // menu entry.
      if (!strcmp(item + 5, "7") || !strcmp(item + 5, "8"))
        *bits = item[5] - '0' - FIRST_BITS;
    } else if (!strncmp(item, "parity=", 7)) {
      for (int i = 0; i < NUM_PARITIES; i++)
        if (!strncmp(item + 7, parities[i], strlen(parities[i])))
          *parity = i;
    } else if (!strncmp(item, "flow=", 5)) {
      // "dtrdsr" is known by its first four letters, as the others are.
      const char *keys[] = {"none", "soft", "hard", "dtrd"};
      for (int i = 0; i < NUM_FLOWS; i++)
        if (!strncmp(item + 5, keys[i], 4))
          *flow = i;
    }
  }
}

device_uri_status_t socket_uri(const char *host, const char *port, char *uri, size_t urilen)
{
  char h[1024];
  if (!device_uri_host(host, h, sizeof(h)))
    return DEVICE_URI_BAD_HOST;
  // Text without a leading number yields 0, and a number too large for a long yields its limit;
  // the range test below refuses both.
  long number = strtol(port, nullptr, 10);
  if (number < 1 || number > PORT_MAX)
    return DEVICE_URI_BAD_PORT;
  snprintf(uri, urilen, "socket://%s:%ld", h, number);
  return DEVICE_URI_OK;
}

device_uri_status_t lpd_uri(const char *host, const char *queue, char *uri, size_t urilen)
{
  char h[1024];
  if (!device_uri_host(host, h, sizeof(h)))
    return DEVICE_URI_BAD_HOST;
  // Written before the queue is checked, because the caller is promised the refused URI in uri
  // along with DEVICE_URI_BAD_URI.
  snprintf(uri, urilen, "lpd://%s/%s", h, queue);
  if (!queue[0] || device_has_blank_or_control(queue))
    return DEVICE_URI_BAD_URI;
  return DEVICE_URI_OK;
}

int smb_login_part(const char *user, const char *password, char *buf, size_t buflen)
{
  char u[128], p[128];
  buf[0] = '\0';
  // SMB_KEEP holds neither ":" nor "@", so the only ones left bare are the separators added below:
  // user "a:b" becomes "a%3Ab". The limit of 127 characters applies to the escaped text, where an
  // escaped byte takes three.
  if (!device_escape(user, SMB_KEEP, u, sizeof(u)) || !device_escape(password, SMB_KEEP, p, sizeof(p)))
    return 0;
  return snprintf(buf, buflen, "%s:%s@", u, p) < (int)buflen;
}

device_uri_status_t smb_uri(const char *group, const char *host, const char *printer,
                            const char *login, char *uri, size_t urilen, const char **bad)
{
  // Names of Windows systems and shares may hold blanks (they are
  // escaped), but no tabs or line ends.
  const char *fields[] = {group, host, printer};
  for (const char *f : fields) {
    // The first test is also true for a plain blank; the second narrows it to tab, line ends and
    // DEL. Other control characters get through and are escaped.
    if (device_has_blank_or_control(f) && strpbrk(f, "\t\r\n\x7f")) {
      *bad = f;
      return DEVICE_URI_BAD_URI;
    }
  }
  char g[1024], h[1024], share[1024];
  if (!host[0] || !printer[0] || !device_escape(group, SMB_KEEP, g, sizeof(g)) ||
      !device_escape(host, SMB_KEEP, h, sizeof(h)) || !device_escape(printer, SMB_KEEP, share, sizeof(share)))
    return DEVICE_URI_TOO_LONG;
  int n;
  // Without a group its slash must go as well, since split_smb tells the two forms apart by the
  // number of names in the path. The login goes in unchanged because it is already escaped.
  if (g[0])
    n = snprintf(uri, urilen, "smb://%s%s/%s/%s", login, g, h, share);
  else
    n = snprintf(uri, urilen, "smb://%s%s/%s", login, h, share);
  return n < 0 || (size_t)n >= urilen ? DEVICE_URI_TOO_LONG : DEVICE_URI_OK;
}

device_uri_status_t ipp_device_uri(const char *text, char *uri, size_t urilen)
{
  const char *colon = strchr(text, ':');
  // Without a colon this is 0, which also keeps the loop below from comparing against a null
  // pointer. "ipp:" fails for having nothing after its colon, "1pp:x" for starting with a digit.
  int scheme_ok = colon && colon > text && isalpha((unsigned char)text[0]) && colon[1];
  for (const char *p = text; scheme_ok && p < colon; p++)
    if (!isalnum((unsigned char)*p) && !strchr("+-.", *p))
      scheme_ok = 0;
  if (!scheme_ok || device_has_blank_or_control(text))
    return DEVICE_URI_BAD_URI;
  if (vornStrlcpy(uri, text, urilen) >= urilen)
    return DEVICE_URI_TOO_LONG;
  return DEVICE_URI_OK;
}

int device_is_ipp(const char *uri)
{
  if (!uri)
    return 0;
  // With no colon n is the whole length, so a bare "ipp" passes the scheme test but fails at
  // "://", where only the terminator is left.
  size_t n = strcspn(uri, ":");
  int ipp = (n == 3 && !vornStrncasecmp(uri, "ipp", 3)) || (n == 4 && !vornStrncasecmp(uri, "ipps", 4));
  return ipp && !strncmp(uri + n, "://", 3) && uri[n + 3] && uri[n + 3] != '/';
}

// smb://[login@][workgroup/]host/printer: with two names in the path the
// URI's host part is the workgroup.
static void split_smb(const char *host, const char *resource, device_parts_t *parts)
{
  char first[1024];
  const char *path = resource[0] == '/' ? resource + 1 : resource;
  const char *slash = strchr(path, '/');
  if (slash) {
    parts->has_group = 1;
    device_unescape(host, parts->group, sizeof(parts->group));
    // The length includes the terminator, as vornStrlcpy counts it: for "pc/laser" the slash is at
    // 2, n is 3 and "pc" is copied.
    size_t n = (size_t)(slash - path) + 1;
    vornStrlcpy(first, path, n < sizeof(first) ? n : sizeof(first));
    device_unescape(first, parts->host, sizeof(parts->host));
    // Everything after the first slash is the share, further slashes included.
    device_unescape(slash + 1, parts->printer, sizeof(parts->printer));
  } else {
    device_unescape(host, parts->host, sizeof(parts->host));
    device_unescape(path, parts->printer, sizeof(parts->printer));
  }
}

void device_uri_split(const char *uri, device_parts_t *parts)
{
  // Fields that the URI's kind does not use are thus zero, empty or null, and has_group stays 0
  // unless split_smb finds a workgroup.
  memset(parts, 0, sizeof(*parts));
  char scheme[1024], user[1024], host[1024], resource[1024];
  int port = 0;
  httpSeparate(uri, scheme, sizeof(scheme), user, sizeof(user), host, sizeof(host), &port,
               resource, sizeof(resource));
  if (!strcmp(scheme, "serial")) {
    parts->kind = DEVICE_SERIAL;
    // Searched in uri itself, not in the local resource buffer, because options outlives this
    // call; uri must stay unchanged as long as parts is used.
    const char *query = strchr(uri, '?');
    // Counted from the start of the URI, scheme included: "serial:/dev/ttyS0?baud=9600" gives 17.
    parts->port_len = query ? (size_t)(query - uri) : strlen(uri);
    parts->options = query ? query + 1 : nullptr;
  } else if (!strcmp(scheme, "parallel") || !strcmp(scheme, "usb")) {
    parts->kind = DEVICE_PARALLEL;
    parts->port_len = strlen(uri);
  } else if (!strcmp(scheme, "socket")) {
    parts->kind = DEVICE_SOCKET;
    vornStrlcpy(parts->host, host, sizeof(parts->host));
    parts->port = port;
  } else if (!strcmp(scheme, "lpd")) {
    parts->kind = DEVICE_LPD;
    vornStrlcpy(parts->host, host, sizeof(parts->host));
    // Drops the slash that starts the path; the test keeps an empty resource from being read past
    // its end.
    vornStrlcpy(parts->queue, resource[0] ? resource + 1 : "", sizeof(parts->queue));
  } else if (!strcmp(scheme, "smb")) {
    parts->kind = DEVICE_SMB;
    split_smb(host, resource, parts);
    // Left escaped, unlike the names, so that it can go into a new URI without being escaped
    // twice.
    vornStrlcpy(parts->login, user, sizeof(parts->login));
  } else {
    parts->kind = DEVICE_IPP;
  }
  // The login is a secret: nothing of it stays on the stack.
  volatile char *wipe = user;
  // The volatile pointer forces these stores; a plain memset of a buffer about to go out of use
  // may be dropped by the compiler. The copy in parts->login remains for the caller to wipe.
  for (size_t i = 0; i < sizeof(user); i++)
    wipe[i] = 0;
}

// ----------------------------------------------- the server's device list

std::string device_port_key(const char *uri)
{
  std::string key = uri ? uri : "";
  // When there is no "?", find gives npos and substr keeps the whole URI. A null uri has become
  // the empty key.
  if (!key.compare(0, 7, "serial:"))
    key = key.substr(0, key.find('?'));
  return key;
}

int device_label(const char *info, const char *make_model, char *label, size_t labellen)
{
  int known = make_model && *make_model && vornStrcasecmp(make_model, "unknown");
  if (known)
    snprintf(label, labellen, "%s (%s)", info, make_model);
  else
    vornStrlcpy(label, info, labellen);
  return known;
}

network_kind_t network_device_kind(const char *uri)
{
  size_t n = strcspn(uri, ":");
  if (n == 6 && !strncmp(uri, "socket", 6))
    return NETWORK_SOCKET;
  if (n == 3 && !strncmp(uri, "lpd", 3))
    return NETWORK_LPD;
  if (n == 3 && !strncmp(uri, "smb", 3))
    return NETWORK_SMB;
  // The fallback for every other scheme, and also for upper-case spellings, as the comparisons
  // above mind case.
  return NETWORK_IPP;
}

// --------------------------------------------------------- the USB backend

int usb_parse_line(const char *line, char *uri, size_t urilen, char *label, size_t labellen,
                   char *make_model, size_t make_model_len)
{
  // class, URI, "make and model", "info": each within its limit.
  const char *p = line;
  char words[2][1024];
  // Each limit leaves room in its buffer for the terminator. An overlong word fails the line
  // instead of being cut, since a cut URI would name another device.
  const size_t limits[2] = {63, 1023};
  for (int i = 0; i < 2; i++) {
    while (*p == ' ' || *p == '\t')
      p++;
    size_t n = strcspn(p, " \t");
    if (!n || n > limits[i])
      return 0;
    memcpy(words[i], p, n);
    words[i][n] = '\0';
    p += n;
  }
  char quoted[2][256];
  const size_t qlimits[2] = {127, 255};
  for (int i = 0; i < 2; i++) {
    // At least one blank must come before each opening quote, so a quote directly after the URI or
    // after the make and model fails the line.
    size_t blanks = strspn(p, " \t");
    if (!blanks || p[blanks] != '"')
      return 0;
    p += blanks + 1;
    size_t n = strcspn(p, "\"");
    // The make and model ends with its quote; the info may run to the end.
    if (!n || n > qlimits[i] || (i == 0 && p[n] != '"'))
      return 0;
    memcpy(quoted[i], p, n);
    quoted[i][n] = '\0';
    // Steps over the closing quote only if there is one, so p never passes the end of the line.
    p += n + (p[n] == '"');
  }
  if (!strcmp(words[1], "usb"))
    return 0;
  if (vornStrlcpy(uri, words[1], urilen) >= urilen)
    return 0;
  // The info comes first although the line gives it last: "Laser 5" "Laser 5 USB" becomes "Laser 5
  // USB (Laser 5)". A label that does not fit is cut and the line still counts.
  snprintf(label, labellen, "%s (%s)", quoted[1], quoted[0]);
  if (make_model && make_model_len)
    vornStrlcpy(make_model, quoted[0], make_model_len);
  return 1;
}

int usb_merge_line(usb_merge_t *m, const char *line, char *uri, size_t urilen, char *label,
                   size_t labellen, char *make_model, size_t make_model_len)
{
  // The order matters: uri is filled by the parse, and only then can it be looked up. A printer
  // already listed returns here and so never counts as refused.
  if (!usb_parse_line(line, uri, urilen, label, labellen, make_model, make_model_len) || m->uris.count(uri))
    return 0;
  // The bound is on added, not on the size of uris, so the server's own entries take none of the
  // backend's places.
  if (m->added >= USB_MAX_PRINTERS) {
    m->refused++;
    return 0;
  }
  // Nothing is recorded yet: until the caller calls usb_merge_keep, the same line would be
  // accepted again.
  return 1;
}

void usb_merge_keep(usb_merge_t *m, const char *uri)
{
  m->uris.insert(uri);
  // Goes up on every call, even for a URI already in the set, so call it once for each line that
  // usb_merge_line accepted.
  m->added++;
}

// ------------------------------------------------------------- smbclient

// The first len characters of the first two words of line; the count of
// words found (0 to 2).  A word longer than len - 1 counts but is cut.
static int first_words(const char *line, char words[2][256], int *overlong)
{
  int count = 0;
  *overlong = 0;
  const char *p = line;
  for (; count < 2; count++) {
    p += strspn(p, " \t");
    size_t n = strcspn(p, " \t");
    if (!n)
      break;
    if (n > 254)
      *overlong = 1;
    size_t keep = n > 254 ? 254 : n;
    memcpy(words[count], p, keep);
    words[count][keep] = '\0';
    // Moves on by the full length, not the part kept, so the tail of a cut word is not taken for
    // the second word.
    p += n;
  }
  return count;
}

// Must come before the first smb_list_line, since a fresh reader's state has no starting value.
// Calling it again lets the reader be used for another section.
void smb_list_begin(smb_reader_t *r, smb_list_t kind)
{
  r->kind = kind;
  r->state = SMB_READ_SEEKING;
  r->names.clear();
}

void smb_list_line(smb_reader_t *r, const char *line)
{
  if (r->state == SMB_READ_DONE)
    return;
  char words[2][256];
  int overlong = 0;
  int count = first_words(line, words, &overlong);
  if (r->state != SMB_READ_SECTION) {
    if (r->kind == SMB_LIST_PRINTERS) {
      if (count == 2 && !strcmp(words[0], "Sharename") && !strcmp(words[1], "Type"))
        r->state = SMB_READ_SECTION;
    } else {
      // The heading line, then a line of dashes under it.
      const char *heading = r->kind == SMB_LIST_GROUPS ? "Workgroup" : "Server";
      // When the line after a heading has no dashes, it is itself tried as a heading, so a stray
      // mention of "Server" earlier in the output does not start the section.
      if (r->state == SMB_READ_HEADING && strstr(line, "--"))
        r->state = SMB_READ_SECTION;
      else
        r->state = strstr(line, heading) ? SMB_READ_HEADING : SMB_READ_SEEKING;
    }
    return;
  }
  if (r->kind == SMB_LIST_PRINTERS) {
    // A line of fewer than two words, such as a blank one, ends the table. The dashes under its
    // heading make two words and are passed over because the second is not "Printer".
    if (count < 2)
      r->state = SMB_READ_DONE;
    else if (!strcmp(words[1], "Printer") && !overlong)
      r->names.push_back(words[0]);
    return;
  }
  // Here only a blank line ends the table; one word is enough for a name, and whatever follows it
  // is ignored.
  if (!count)
    r->state = SMB_READ_DONE;
  // A name the SAMBA client would read as an option is never listed.
  else if (!overlong && words[0][0] != '-')
    r->names.push_back(words[0]);
}
