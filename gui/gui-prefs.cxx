// The user's preferences record and its file.
#include "gui.h"

#include <FL/Fl.H>
#include <ctype.h>
#include <errno.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

// The system preferences file.
static void system_path(char *path, size_t pathlen)
{
  snprintf(path, pathlen, "%s/orvrc", vornServerRoot());
}

// The user's file for an ordinary user with HOME, else the system file.
void guiPrefsPath(char *path, size_t pathlen)
{
  const char *home = getenv("HOME");
  if (getuid() && home)
    snprintf(path, pathlen, "%s/.orvrc", home);
  else
    system_path(path, pathlen);
}

// The largest width, height and distance from the screen's origin a
// remembered window geometry may have (X11 keeps them in 16 bits).
static const int GEOMETRY_LIMIT = 32767;

// One number of a geometry at p within the limit, p moved past it; 0 when
// there is none there (a sign is taken only where signed is set, and only
// once: "+-5" is -5).
static int geometry_number(const char *&p, int is_signed, long &n)
{
  if (is_signed && p[0] == '+' && p[1] == '-')
    p++;
  if (!isdigit((unsigned char)*p) && !(is_signed && (*p == '+' || *p == '-')))
    return 0;
  char *end;
  errno = 0;
  n = strtol(p, &end, 10);
  if (end == p || errno || labs(n) > GEOMETRY_LIMIT)
    return 0;
  p = end;
  return 1;
}

// Read "WxH+X+Y" (the window's size and the screen position of its top
// left corner, which may be left of or above the origin: "-5" or "+-5")
// over the record's window geometry; a value that is not that, in
// bounds, changes nothing.
static void read_geometry(prefs_t *prefs, const char *value)
{
  const char *p = value;
  long w, h, x, y;
  if (!geometry_number(p, 0, w) || *p++ != 'x' || !geometry_number(p, 0, h) ||
      (*p != '+' && *p != '-') || !geometry_number(p, 1, x) || (*p != '+' && *p != '-') ||
      !geometry_number(p, 1, y) || w < 1 || h < 1)
    return;
  while (isspace((unsigned char)*p))
    p++;
  if (*p)
    return;
  prefs->window_w = (int)w;
  prefs->window_h = (int)h;
  prefs->window_x = (int)x;
  prefs->window_y = (int)y;
}

// Apply one "Keyword value" line.
static void read_line(prefs_t *prefs, const char *keyword, const char *value)
{
  static const struct {
    const char *keyword;
    size_t offset;
  } INTEGERS[] = {
    {"ShowPrinters", offsetof(prefs_t, show_printers)}, {"LabelPrinters", offsetof(prefs_t, label_printers)},
    {"ShowJobs", offsetof(prefs_t, show_jobs)},         {"LabelJobs", offsetof(prefs_t, label_jobs)},
    {"Type", offsetof(prefs_t, type)},                  {"TypeMask", offsetof(prefs_t, type_mask)},
    {"Interval", offsetof(prefs_t, interval)},          {"SortBy", offsetof(prefs_t, sort_by)},
  };
  if (!strcasecmp(keyword, "ToolBar")) {
    if (!strcasecmp(value, "off"))
      prefs->show_toolbar = 0;
  } else if (!strcasecmp(keyword, "LocationBar")) {
    if (!strcasecmp(value, "off"))
      prefs->show_location = 0;
  } else if (!strcasecmp(keyword, "ModernSkin")) {
    if (!strcasecmp(value, "on"))
      prefs->modern_skin = 1;
  } else if (!strcasecmp(keyword, "Location")) {
    vornStrlcpy(prefs->location, value, sizeof(prefs->location));
  } else if (!strcasecmp(keyword, "Description")) {
    vornStrlcpy(prefs->description, value, sizeof(prefs->description));
  } else if (!strcasecmp(keyword, "Geometry")) {
    read_geometry(prefs, value);
  } else {
    for (const auto &entry : INTEGERS)
      if (!strcasecmp(keyword, entry.keyword))
        *(int *)((char *)prefs + entry.offset) = atoi(value);
  }
}

// A known server as the list keeps it, in the form the location bar
// writes it: "ipp://[user@]host[:port]" (any scheme is read as IPP, the
// path goes, and so does the configured IPP port), so that
// "127.0.0.1", "ipp://127.0.0.1:631/printers/" and "http://127.0.0.1" are
// one server.  "" when uri names no host.
static std::string reduce_uri(const char *uri)
{
  std::string text(uri, strnlen(uri, 1023));
  size_t begin = text.find_first_not_of(" \t");
  text.erase(0, begin == std::string::npos ? text.size() : begin);
  size_t p = 0;
  while (p < text.size() && (isalnum((unsigned char)text[p]) || strchr("+-.", text[p])))
    p++;
  if (p > 0 && !text.compare(p, 3, "://"))
    text.erase(0, p + 3);
  text.resize(std::min(text.find_first_of("/ \t?#"), text.size()));
  size_t at = text.rfind('@');
  std::string user = at == std::string::npos ? "" : text.substr(0, at + 1);
  std::string host = at == std::string::npos ? text : text.substr(at + 1), port;
  size_t colon = host[0] == '[' ? host.find("]:") : host.rfind(':');
  if (colon != std::string::npos) {
    if (host[0] == '[')
      colon++;
    port = host.substr(colon + 1);
    host.resize(colon);
  }
  if (host.empty() || host == "[]")
    return "";
  if (!port.empty() && port.find_first_not_of("0123456789") == std::string::npos &&
      port.size() < 6 && atoi(port.c_str()) == ippPort())
    port.clear();
  return "ipp://" + user + host + (port.empty() ? "" : ":" + port);
}

// The key that tells known servers apart (letter case does not count).
static std::string uri_key(const std::string &uri)
{
  std::string key = uri;
  for (char &c : key)
    if (c >= 'A' && c <= 'Z')
      c = (char)(c + ('a' - 'A'));
  return key;
}

// Add the servers of a file to the known servers, each as guiPrefsAddURI
// would, one after another: a server already known moves to the front, a
// new one goes last.  Done in one pass over a table, because a file may
// name a great many servers.
static void add_uris(prefs_t *prefs, const std::vector<std::string> &uris)
{
  struct entry_t {
    std::string text;
    long moved;  // when it last moved to the front, -1 never
  };
  std::vector<entry_t> entries;
  std::unordered_map<std::string, size_t> index;
  entries.reserve((size_t)prefs->num_uris + uris.size());
  index.reserve(entries.capacity() * 2);
  for (int i = 0; i < prefs->num_uris; i++) {
    std::string text = reduce_uri(prefs->uris[i]);
    if (!text.empty() && index.emplace(uri_key(text), entries.size()).second)
      entries.push_back({text, -1});
  }
  long when = 0;
  for (const std::string &uri : uris) {
    std::string text = reduce_uri(uri.c_str());
    if (text.empty())
      continue;
    auto found = index.find(uri_key(text));
    if (found != index.end())
      entries[found->second].moved = when++;
    else {
      index.emplace(uri_key(text), entries.size());
      entries.push_back({text, -1});
    }
  }
  // Those that moved stand first, the latest move first; the others keep
  // the order they came in.
  std::vector<size_t> order(entries.size());
  for (size_t i = 0; i < order.size(); i++)
    order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&entries](size_t a, size_t b) {
    return entries[a].moved > entries[b].moved;
  });
  char **list = (char **)calloc(entries.size() ? entries.size() : 1, sizeof(char *));
  if (!list)
    return;
  size_t n = 0;
  for (size_t i : order) {
    list[n] = strdup(entries[i].text.c_str());
    if (list[n])
      n++;
  }
  for (int i = 0; i < prefs->num_uris; i++)
    free(prefs->uris[i]);
  free(prefs->uris);
  prefs->uris = list;
  prefs->num_uris = (int)n;
}

// Split a line (without its newline) into keyword and value in place; the
// value, or null for an empty line or one without white space.
static char *split_line(char *line)
{
  char *value = line;
  while (*value && !isspace((unsigned char)*value))
    value++;
  if (!*value)
    return nullptr;
  *value++ = '\0';
  while (isspace((unsigned char)*value))
    value++;
  return value;
}

// Read one line (without its newline) over the record; the value of a
// "URI" line goes into uris instead, to be added with add_uris.
static void read_text(prefs_t *prefs, char *line, std::vector<std::string> &uris)
{
  char *value = split_line(line);
  if (!value)
    return;  // empty lines and lines without a value
  if (strcasecmp(line, "URI")) {
    read_line(prefs, line, value);
    return;
  }
  // Reduced to its server as it is added: repeats and other spellings
  // of a server collapse into one entry.
  uris.push_back(std::string(value, strnlen(value, 1023)));
}

// Read one file over the record; 0 when it cannot be opened.  Lines of any
// length are read whole.
static int read_file(prefs_t *prefs, const char *path)
{
  FILE *fp = fopen(path, "r");
  if (!fp)
    return 0;
  std::vector<std::string> uris;
  char *line = nullptr;
  size_t size = 0;
  ssize_t len;
  while ((len = getline(&line, &size, fp)) >= 0) {
    if (len && line[len - 1] == '\n')
      line[--len] = '\0';
    read_text(prefs, line, uris);
  }
  free(line);
  fclose(fp);
  add_uris(prefs, uris);
  return 1;
}

// What a record's file said when the record was read or last saved: the
// text of the lines of each keyword the program writes, by key, and the
// record's settings then (its known servers apart).  A save writes a
// setting that the record changed since; one that only another program
// changed since (its lines are no longer these) keeps the other's lines.
typedef struct {
  std::unordered_map<std::string, std::string> lines;
  prefs_t settings;
  std::vector<std::string> uris;
} prefs_base_t;
static std::unordered_map<const prefs_t *, prefs_base_t> bases;

static std::string prefs_line_owner(const std::string &text);

// The text of the lines of each keyword the program writes, by key.
static std::unordered_map<std::string, std::string> owned_texts(const std::vector<std::string> &lines)
{
  std::unordered_map<std::string, std::string> texts;
  for (const std::string &line : lines) {
    std::string key = prefs_line_owner(line);
    if (!key.empty())
      texts[key] += line;
  }
  return texts;
}

// Remember what the file at path says now as the base of prefs.
static void record_base(const prefs_t *prefs, const char *path)
{
  std::vector<std::string> lines;
  guiReadLines(path, lines);
  prefs_base_t &base = bases[prefs];
  base.lines = owned_texts(lines);
  base.settings = *prefs;
  base.settings.uris = nullptr;  // kept apart, as copies
  base.settings.num_uris = 0;
  base.uris.assign(prefs->uris, prefs->uris + prefs->num_uris);
}

prefs_t *guiPrefsLoad(void)
{
  prefs_t *prefs = (prefs_t *)calloc(1, sizeof(prefs_t));
  if (!prefs)
    return nullptr;
  prefs->interval = 30;
  prefs->show_toolbar = 1;
  prefs->show_location = 1;
  prefs->label_printers = 23;
  prefs->label_jobs = 23;

  char path[1024], fallback[1024];
  guiPrefsPath(path, sizeof(path));
  system_path(fallback, sizeof(fallback));
  if (read_file(prefs, path) || (strcmp(path, fallback) && read_file(prefs, fallback)))
    Fl::scheme(prefs->modern_skin ? "plastic" : "none");
  // The base is the file a save writes (what it says, nothing when the
  // settings came from the system file).
  record_base(prefs, path);
  return prefs;
}

// Keywords of the lines the program writes, in the order a new file gets
// them.
static const char *const OWNED_KEYWORDS[] = {
  "URI", "ToolBar", "LocationBar", "ModernSkin", "ShowPrinters", "LabelPrinters", "ShowJobs",
  "LabelJobs", "Type", "TypeMask", "Location", "Description", "Interval", "SortBy", "Geometry"};

// The key of a line the program owns (its keyword in lower case), "" for
// any other line: a comment, another program's keyword, or a line the
// reader skips.
static std::string prefs_line_owner(const std::string &text)
{
  std::string line = text;
  if (!line.empty() && line.back() == '\n')
    line.pop_back();
  std::vector<char> buf(line.begin(), line.end());
  buf.push_back('\0');
  if (!split_line(buf.data()))
    return "";
  for (const char *keyword : OWNED_KEYWORDS)
    if (!strcasecmp(buf.data(), keyword))
      return uri_key(keyword);
  return "";
}

// The lines a record's settings are written as, one text per keyword of
// OWNED_KEYWORDS ("" takes a line out: a default), the known servers from
// uris.
static std::vector<std::string> setting_lines(const prefs_t *prefs, const std::vector<std::string> &uris)
{
  std::string servers;
  for (const std::string &uri : uris)
    servers += "URI " + uri + "\n";
  return {
    servers,
    prefs->show_toolbar ? "" : "ToolBar off\n",
    prefs->show_location ? "" : "LocationBar off\n",
    prefs->modern_skin ? "ModernSkin on\n" : "",
    prefs->show_printers ? guiFormat("ShowPrinters %d\n", prefs->show_printers) : "",
    guiFormat("LabelPrinters %d\n", prefs->label_printers),
    prefs->show_jobs ? guiFormat("ShowJobs %d\n", prefs->show_jobs) : "",
    guiFormat("LabelJobs %d\n", prefs->label_jobs),
    prefs->type || prefs->type_mask ? guiFormat("Type %d\n", prefs->type) : "",
    prefs->type || prefs->type_mask ? guiFormat("TypeMask %d\n", prefs->type_mask) : "",
    prefs->location[0] ? guiFormat("Location %s\n", prefs->location) : "",
    prefs->description[0] ? guiFormat("Description %s\n", prefs->description) : "",
    prefs->interval != 30 ? guiFormat("Interval %d\n", prefs->interval) : "",
    prefs->sort_by ? guiFormat("SortBy %d\n", prefs->sort_by) : "",
    prefs->window_w > 0 && prefs->window_h > 0
        ? guiFormat("Geometry %dx%d%+d%+d\n", prefs->window_w, prefs->window_h, prefs->window_x,
                 prefs->window_y)
        : "",
  };
}

// Whether the known servers of a file's lines (read as guiPrefsLoad reads
// them) are uris.
static int same_servers(const std::vector<std::string> &lines, const std::vector<std::string> &uris)
{
  prefs_t *stored = (prefs_t *)calloc(1, sizeof(prefs_t));
  if (!stored)
    return 0;
  std::vector<std::string> found;
  for (const std::string &text : lines) {
    std::vector<char> line(text.begin(), text.end());
    while (!line.empty() && line.back() == '\n')
      line.pop_back();
    line.push_back('\0');
    read_text(stored, line.data(), found);
  }
  add_uris(stored, found);
  int same = stored->num_uris == (int)uris.size();
  for (int i = 0; i < stored->num_uris && same; i++)
    same = uris[(size_t)i] == stored->uris[i];
  guiPrefsFree(stored);
  return same;
}

void guiPrefsSave(prefs_t *prefs)
{
  if (!prefs)
    return;
  char path[1024];
  guiPrefsPath(path, sizeof(path));
  std::vector<std::string> uris(prefs->uris, prefs->uris + prefs->num_uris);
  std::vector<std::string> mine = setting_lines(prefs, uris);
  auto found = bases.find(prefs);
  const prefs_base_t *base = found == bases.end() ? nullptr : &found->second;
  std::vector<std::string> then = base ? setting_lines(&base->settings, base->uris) : mine;
  std::unordered_map<std::string, std::string> written;
  // Each setting replaces its own line, read under the file's lock: a
  // setting this record left alone that another program saved since keeps
  // the other's lines.
  int failed = guiUpdateFile(path, 0644, prefs_line_owner,
                             [&](const std::vector<std::string> &lines, gui_owned_lines_t &owned) {
    std::unordered_map<std::string, std::string> now = owned_texts(lines);
    // The base of a setting left to the other program stays what it was,
    // so that the next save still sees that the other changed it.
    written = base ? base->lines : now;
    for (size_t i = 0; i < sizeof(OWNED_KEYWORDS) / sizeof(OWNED_KEYWORDS[0]); i++) {
      std::string key = uri_key(OWNED_KEYWORDS[i]);
      if (base && mine[i] == then[i]) {
        auto was = base->lines.find(key);
        if (now[key] != (was == base->lines.end() ? "" : was->second))
          continue;
      }
      // The URI lines are rewritten only when the known servers differ
      // from what they say: an old file's repeats and other spellings
      // stay as they are until the list changes.
      if (i == 0 && same_servers(lines, uris)) {
        written[key] = now[key];
        continue;
      }
      owned.emplace_back(key, mine[i]);
      written[key] = mine[i];
    }
    return 0;
  });
  // Unwritable: the settings are not stored (nobody is asked at the end).
  if (failed || !base)
    return;
  prefs_base_t &next = found->second;
  next.lines = written;
  next.settings = *prefs;
  next.settings.uris = nullptr;
  next.settings.num_uris = 0;
  next.uris = uris;
}

void guiPrefsFree(prefs_t *prefs)
{
  if (!prefs)
    return;
  bases.erase(prefs);
  for (int i = 0; i < prefs->num_uris; i++)
    free(prefs->uris[i]);
  free(prefs->uris);
  free(prefs);
}

void guiPrefsAddURI(prefs_t *prefs, const char *uri)
{
  if (!prefs || !uri)
    return;
  std::string server = reduce_uri(uri);
  if (server.empty())
    return;
  for (int i = 0; i < prefs->num_uris; i++) {
    if (strcasecmp(prefs->uris[i], server.c_str()))
      continue;
    char *found = prefs->uris[i];
    memmove(prefs->uris + 1, prefs->uris, (size_t)i * sizeof(char *));
    prefs->uris[0] = found;
    return;
  }
  char *copy = strdup(server.c_str());
  char **grown = copy ? (char **)realloc(prefs->uris, (size_t)(prefs->num_uris + 1) * sizeof(char *))
                      : nullptr;
  if (!grown) {
    free(copy);
    return;
  }
  prefs->uris = grown;
  prefs->uris[prefs->num_uris++] = copy;
}
