// The user's destinations: the server's printers and classes, the instances
// and saved options of the option files, and the default destination.
#include "gui.h"

#include <ctype.h>
#include <errno.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

static const char *const DEST_ATTRS[] = {
  "printer-uri-supported", "printer-name", "printer-state", "printer-is-accepting-jobs",
  "printer-info", "printer-location", "printer-make-and-model", "printer-type",
  "requesting-user-name-allowed", "requesting-user-name-denied", "job-sheets-default",
  "job-sheets-supported"};

// The option file of the system ("%s/lpoptions" in the server root).
static void system_options_path(char *path, size_t pathlen)
{
  snprintf(path, pathlen, "%s/lpoptions", vornServerRoot());
}

// Case-folded order of two names (null sorts first).
static int fold_compare(const char *a, const char *b)
{
  return vornStrcasecmp(a, b);
}

// The key of a name and instance in the indexes below: both folded to
// lower case, joined by "/" (which no name holds).
static std::string dest_key(const char *name, const char *instance)
{
  std::string key;
  for (const char *p = name ? name : ""; *p; p++)
    key += (char)(*p >= 'A' && *p <= 'Z' ? *p + ('a' - 'A') : *p);
  key += '/';
  for (const char *p = instance ? instance : ""; *p; p++)
    key += (char)(*p >= 'A' && *p <= 'Z' ? *p + ('a' - 'A') : *p);
  return key;
}

// Copy the server's data of a destination (not its options or default
// mark) into a new instance of it.
static void copy_server_data(destination_t *d, const destination_t *p)
{
  d->location = vornStrdup(p->location);
  d->info = vornStrdup(p->info);
  d->make_model = vornStrdup(p->make_model);
  d->uri = vornStrdup(p->uri);
  d->type = p->type;
  d->state = p->state;
  d->accepting = p->accepting;
  if (p->num_job_sheets > 0) {
    d->job_sheets = (char **)calloc((size_t)p->num_job_sheets, sizeof(char *));
    if (d->job_sheets) {
      for (int i = 0; i < p->num_job_sheets; i++)
        d->job_sheets[i] = vornStrdup(p->job_sheets[i]);
      d->num_job_sheets = p->num_job_sheets;
    }
  }
}

int guiAddDest(const char *name, const char *instance, int num_dests, destination_t **dests)
{
  if (!name || !dests)
    return 0;
  if (num_dests > 0 && guiGetDest(name, instance, num_dests, *dests))
    return num_dests;

  // The place: after smaller names; among equal names an instance goes
  // before the first greater instance (skipping the plain entry), a plain
  // entry after all of them.
  int pos = 0;
  destination_t *list = num_dests > 0 ? *dests : nullptr;
  while (pos < num_dests) {
    int c = fold_compare(list[pos].name, name);
    if (c > 0)
      break;
    if (c == 0 && instance && list[pos].instance && fold_compare(list[pos].instance, instance) > 0)
      break;
    pos++;
  }
  destination_t *parent = instance && num_dests > 0 ? guiGetDest(name, nullptr, num_dests, list) : nullptr;
  int parent_index = parent ? (int)(parent - list) : -1;

  destination_t *grown = (destination_t *)realloc(list, (size_t)(num_dests + 1) * sizeof(destination_t));
  if (!grown)
    return num_dests;
  *dests = grown;
  memmove(grown + pos + 1, grown + pos, (size_t)(num_dests - pos) * sizeof(destination_t));
  destination_t *d = grown + pos;
  memset(d, 0, sizeof(*d));
  d->name = vornStrdup(name);
  d->instance = vornStrdup(instance);
  if (!d->name || (instance && !d->instance)) {
    free(d->name);
    free(d->instance);
    memmove(grown + pos, grown + pos + 1, (size_t)(num_dests - pos) * sizeof(destination_t));
    return num_dests;
  }
  if (parent_index >= 0)
    copy_server_data(d, grown + (parent_index >= pos ? parent_index + 1 : parent_index));
  return num_dests + 1;
}

destination_t *guiGetDest(const char *name, const char *instance, int num_dests, destination_t *dests)
{
  if (!dests || num_dests <= 0)
    return nullptr;
  for (int i = 0; i < num_dests; i++) {
    destination_t *d = dests + i;
    if (!name) {
      if (d->is_default)
        return d;
      continue;
    }
    int c = fold_compare(d->name, name);
    if (c > 0)
      break;
    if (c == 0 && ((!instance && !d->instance) ||
                   (instance && d->instance && !fold_compare(d->instance, instance))))
      return d;
  }
  return nullptr;
}

// Release the strings and options of one entry (not the entry itself).
static void free_dest(destination_t *d)
{
  free(d->name);
  free(d->instance);
  free(d->location);
  free(d->info);
  free(d->make_model);
  free(d->uri);
  for (int j = 0; j < d->num_job_sheets; j++)
    free(d->job_sheets[j]);
  free(d->job_sheets);
  vornFreeOptions(d->num_options, d->options);
}

void guiFreeDests(int num_dests, destination_t *dests)
{
  if (num_dests <= 0 || !dests)
    return;
  for (int i = 0; i < num_dests; i++)
    free_dest(dests + i);
  free(dests);
}

// Entries of a list and entries still to be put into it, found by name and
// instance in constant time, so that merging a listing or a file of many
// destinations costs time in proportion to its size (guiAddDest moves the
// list's tail for every entry it adds).
typedef struct {
  std::unordered_map<std::string, long> index;  // key -> list index, or -1 - pending index
  std::vector<destination_t> pending;           // new entries, in the order they came
} dest_merge_t;

// Start a merge into the count entries of list.
static void merge_start(dest_merge_t *m, int count, destination_t *list)
{
  m->index.reserve((size_t)(count > 0 ? count : 0) * 2);
  for (int i = 0; i < count; i++)
    m->index.emplace(dest_key(list[i].name, list[i].instance), i);
}

// The entry of name and instance, made (as guiAddDest makes it) when it is
// new; null when memory runs out.  The pointer is valid until the next
// call.
static destination_t *merge_find(dest_merge_t *m, destination_t *list, const char *name,
                                 const char *instance)
{
  std::string key = dest_key(name, instance);
  auto found = m->index.find(key);
  if (found != m->index.end())
    return found->second >= 0 ? list + found->second : &m->pending[(size_t)(-1 - found->second)];
  destination_t d;
  memset(&d, 0, sizeof(d));
  d.name = vornStrdup(name);
  d.instance = vornStrdup(instance);
  if (!d.name || (instance && !d.instance)) {
    free(d.name);
    free(d.instance);
    return nullptr;
  }
  // A new instance takes the server's data of its destination, when the
  // list already had that one (an entry of this merge has none to give).
  if (instance) {
    auto parent = m->index.find(dest_key(name, nullptr));
    if (parent != m->index.end() && parent->second >= 0)
      copy_server_data(&d, list + parent->second);
  }
  m->pending.push_back(d);
  m->index.emplace(key, -(long)m->pending.size());
  return &m->pending.back();
}

// Case-folded order of names, for grouping the entries of one name.
struct fold_less {
  bool operator()(const char *a, const char *b) const { return fold_compare(a, b) < 0; }
};

// Put a new entry among the entries of its name as guiAddDest does: an
// instance before the first greater instance, a plain entry after them all.
static void place_in_group(std::vector<destination_t> &group, const destination_t &d)
{
  size_t pos = 0;
  while (pos < group.size() &&
         !(d.instance && group[pos].instance && fold_compare(group[pos].instance, d.instance) > 0))
    pos++;
  group.insert(group.begin() + (long)pos, d);
}

// Put the pending entries into their sorted places; the new count (the
// list is reallocated).  When memory runs out the pending entries are
// dropped and the count stays.
static int merge_finish(dest_merge_t *m, int count, destination_t **list)
{
  if (m->pending.empty())
    return count;
  std::map<const char *, std::vector<size_t>, fold_less> groups;
  for (size_t i = 0; i < m->pending.size(); i++)
    groups[m->pending[i].name].push_back(i);
  size_t total = (size_t)count + m->pending.size();
  destination_t *merged = (destination_t *)malloc(total * sizeof(destination_t));
  if (!merged) {
    for (destination_t &d : m->pending)
      free_dest(&d);
    m->pending.clear();
    return count;
  }
  destination_t *old = count > 0 ? *list : nullptr;
  size_t n = 0;
  int i = 0;
  auto g = groups.begin();
  while (i < count || g != groups.end()) {
    int c = i >= count ? 1 : g == groups.end() ? -1 : fold_compare(old[i].name, g->first);
    if (c < 0) {
      merged[n++] = old[i++];
      continue;
    }
    std::vector<destination_t> group;
    for (; c == 0 && i < count && !fold_compare(old[i].name, g->first); i++)
      group.push_back(old[i]);
    for (size_t p : g->second)
      place_in_group(group, m->pending[p]);
    for (const destination_t &d : group)
      merged[n++] = d;
    ++g;
  }
  free(old);
  *list = merged;
  m->pending.clear();
  return (int)n;
}

// Whether user may use a destination by its allow and deny lists (lists
// of strings, see gui_printer_t).
static int user_allowed(const char *user, ipp_attribute_t *allowed, ipp_attribute_t *denied)
{
  auto holds = [user](ipp_attribute_t *attr) {
    for (int i = 0; i < attr->num_values; i++)
      if (attr->values[i].string.text && !strcmp(attr->values[i].string.text, user))
        return true;
    return false;
  };
  if (allowed && !holds(allowed))
    return 0;
  if (denied && holds(denied))
    return 0;
  return 1;
}

// The banner option of a destination: both values of job-sheets-default
// joined by a comma when it has two, else its first; "" without one.
static void banner_text(const ipp_attribute_t *sheets, char *buf, size_t buflen)
{
  buf[0] = '\0';
  int tag = sheets ? guiValueTag(sheets) : 0;
  if (tag != IPP_TAG_KEYWORD && tag != IPP_TAG_NAME)
    return;
  if (sheets->num_values == 2)
    snprintf(buf, buflen, "%s,%s", sheets->values[0].string.text, sheets->values[1].string.text);
  else
    vornStrlcpy(buf, sheets->values[0].string.text, buflen);
}

int gui_get_sdests(http_t *http, int op, int num_dests, destination_t **dests)
{
  ipp_str *request = guiNewRequest((ipp_op_t)op);
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 12, nullptr,
                DEST_ATTRS);
  ipp_str *response = guiDoFileRequest(http, request, "/", nullptr);
  if (!response)
    return num_dests;

  dest_merge_t merge;
  merge_start(&merge, num_dests, *dests);
  ipp_attribute_t *end = nullptr;
  for (ipp_attribute_t *group = guiNextGroup(response->attrs, IPP_TAG_PRINTER, &end); group;
       group = guiNextGroup(end, IPP_TAG_PRINTER, &end)) {
    gui_printer_t p;
    guiReadPrinter(group, end, &p);
    if (!p.name || !p.uri || !user_allowed(vornUserFor(http->hostname, http->port), p.allowed, p.denied))
      continue;
    destination_t *d = merge_find(&merge, *dests, p.name, nullptr);
    if (!d)
      continue;
    free(d->location);
    free(d->info);
    free(d->make_model);
    free(d->uri);
    d->location = vornStrdup(p.location);
    d->info = vornStrdup(p.info);
    d->make_model = vornStrdup(p.make_model);
    d->uri = vornStrdup(p.uri);
    d->state = p.state;
    d->type = p.type < 0 ? 4 : p.type;
    d->accepting = p.accepting;
    char banner[1024];
    banner_text(p.job_sheets_default, banner, sizeof(banner));
    if (banner[0]) {
      vornFreeOptions(d->num_options, d->options);
      d->options = nullptr;
      d->num_options = vornAddOption("job-sheets", banner, 0, &d->options);
    }
    ipp_attribute_t *supported = p.job_sheets_supported;
    if (supported && !d->job_sheets) {
      d->job_sheets = (char **)calloc((size_t)supported->num_values, sizeof(char *));
      if (d->job_sheets) {
        for (int i = 0; i < supported->num_values; i++)
          d->job_sheets[i] = vornStrdup(supported->values[i].string.text);
        d->num_job_sheets = supported->num_values;
      }
    }
  }
  ippDelete(response);
  return merge_finish(&merge, num_dests, dests);
}

// The default destination the environment names: $LPDEST, else $PRINTER
// unless it is "lp"; null when there is none.
static const char *environment_default(void)
{
  const char *dest = getenv("LPDEST");
  if (!dest) {
    dest = getenv("PRINTER");
    if (dest && !strcmp(dest, "lp"))
      dest = nullptr;
  }
  return dest;
}

// "Dest" (4) or "Default" (7) followed by white space at the start of line; 0 otherwise.
static int line_keyword(const char *line)
{
  if (!strncasecmp(line, "dest", 4) && isspace((unsigned char)line[4]))
    return 4;
  if (!strncasecmp(line, "default", 7) && isspace((unsigned char)line[7]))
    return 7;
  return 0;
}

// Cut an option file line into its parts in place: the name, the instance
// (null for none) and the options text (null for none).  The keyword's
// length (4 "Dest", 7 "Default"), or 0 for a line that is no option line
// (it is ignored when read and kept as it is when the file is rewritten).
static int parse_dest_line(char *line, char **name, char **instance, char **options)
{
  int keyword = line_keyword(line);
  if (!keyword)
    return 0;
  char *p = line + keyword;
  while (isspace((unsigned char)*p))
    p++;
  if (!*p)
    return 0;
  *name = p;
  while (*p && !isspace((unsigned char)*p) && *p != '/')
    p++;
  if (!*p)
    return 0;  // the line ends inside the name
  if (p == *name)
    return 0;  // no name before the "/"
  *instance = *options = nullptr;
  if (*p == '/') {
    *p++ = '\0';
    *instance = p;
    while (*p && !isspace((unsigned char)*p))
      p++;
  }
  if (*p) {
    *p++ = '\0';
    *options = p;
  }
  if (*instance && !**instance)
    *instance = nullptr;
  return keyword;
}

// The key of an option file line the program owns ("" for any other line).
static std::string dest_line_owner(const std::string &text)
{
  std::vector<char> line(text.begin(), text.end());
  line.push_back('\0');
  char *name, *instance, *options;
  if (!parse_dest_line(line.data(), &name, &instance, &options))
    return "";
  return dest_key(name, instance);
}

int gui_get_dests(const char *filename, int num_dests, destination_t **dests)
{
  FILE *fp = fopen(filename, "r");
  if (!fp)
    return num_dests;
  const char *env_default = environment_default();
  dest_merge_t merge;
  merge_start(&merge, num_dests, *dests);
  std::string default_key;  // the last "Default" line's entry
  // Lines of any length: a long option list is read whole.
  char *line = nullptr;
  size_t size = 0;
  while (getline(&line, &size, fp) >= 0) {
    char *name, *instance, *options;
    int keyword = parse_dest_line(line, &name, &instance, &options);
    if (!keyword)
      continue;
    destination_t *d = merge_find(&merge, *dests, name, instance);
    if (!d)
      break;  // memory ran out
    if (options)
      d->num_options = vornParseOptions(options, d->num_options, &d->options);
    if (keyword == 7 && !env_default)
      default_key = dest_key(name, instance);
  }
  free(line);
  fclose(fp);
  num_dests = merge_finish(&merge, num_dests, dests);
  if (!default_key.empty()) {
    for (int i = 0; i < num_dests; i++)
      (*dests)[i].is_default = dest_key((*dests)[i].name, (*dests)[i].instance) == default_key;
  }
  return num_dests;
}

int guiGetDests(const char *server, int port, destination_t **dests)
{
  if (!dests)
    return 0;
  *dests = nullptr;
  http_t *http = guiConnect(server, port, nullptr, GUI_WITHOUT_REASON);
  if (!http)
    return 0;
  int count = gui_get_sdests(http, VORN_GET_PRINTERS, 0, dests);
  count = gui_get_sdests(http, VORN_GET_CLASSES, count, dests);

  const char *env_default = environment_default();
  if (!env_default) {
    ipp_str *request = guiNewRequest(VORN_GET_DEFAULT);
    ipp_str *response = guiDoFileRequest(http, request, "/", nullptr);
    if (response) {
      ipp_attribute_t *attr = ippFindAttribute(response, "printer-name", IPP_TAG_NAME);
      destination_t *d = attr && attr->num_values > 0
                             ? guiGetDest(attr->values[0].string.text, nullptr, count, *dests)
                             : nullptr;
      if (d)
        d->is_default = 1;
      ippDelete(response);
    }
  }
  httpClose(http);

  char path[1024];
  system_options_path(path, sizeof(path));
  count = gui_get_dests(path, count, dests);
  const char *home = getenv("HOME");
  if (home) {
    snprintf(path, sizeof(path), "%s/.lpoptions", home);
    count = gui_get_dests(path, count, dests);
  }

  if (env_default) {
    char name[1024];
    vornStrlcpy(name, env_default, sizeof(name));
    char *slash = strchr(name, '/');
    if (slash)
      *slash++ = '\0';
    destination_t *d = guiGetDest(name, slash, count, *dests);
    if (d)
      d->is_default = 1;
  }
  return count;
}

int guiLocalDefault(char *name, size_t namelen)
{
  if (!name || !namelen)
    return 0;
  name[0] = '\0';
  std::string found;
  const char *env_default = environment_default();
  if (env_default) {
    found = env_default;
  } else {
    // The files as guiGetDests reads them: the user's "Default" line wins
    // over the system file's.
    destination_t *dests = nullptr;
    char path[1024];
    system_options_path(path, sizeof(path));
    int count = gui_get_dests(path, 0, &dests);
    const char *home = getenv("HOME");
    if (home) {
      snprintf(path, sizeof(path), "%s/.lpoptions", home);
      count = gui_get_dests(path, count, &dests);
    }
    destination_t *d = guiGetDest(nullptr, nullptr, count, dests);
    if (d && d->name)
      found = d->name;
    guiFreeDests(count, dests);
  }
  found.resize(std::min(found.find('/'), found.size()));
  vornStrlcpy(name, found.c_str(), namelen);
  return name[0] != '\0';
}

// Whether a value must be written in quotes to read back as one value:
// white space of any kind or a quote inside it.
static int needs_quotes(const char *v)
{
  for (; *v; v++)
    if (isspace((unsigned char)*v) || *v == '"')
      return 1;
  return 0;
}

// One option: quoted (with \" and \\ escaped) when needs_quotes says so.
// A line end inside a value would split the file's line: it is written as
// a blank.
static void write_option(std::string &out, const vorn_option_t *o)
{
  const char *v = o->value ? o->value : "";
  out += ' ';
  out += o->name;
  if (!*v)
    return;
  out += '=';
  if (!needs_quotes(v)) {
    out += v;
    return;
  }
  out += '"';
  for (; *v; v++) {
    if (*v == '"' || *v == '\\')
      out += '\\';
    out += *v == '\n' || *v == '\r' ? ' ' : *v;
  }
  out += '"';
}

// The line of one entry ("" when it has nothing to say): "Default" when it
// is the default, then every option that differs from the reference's.
static std::string dest_line(const destination_t *d, const destination_t *reference)
{
  std::string line;
  if (!d->instance && d->num_options == 0 && !d->is_default)
    return line;
  std::string head = std::string(d->name) + (d->instance ? std::string("/") + d->instance : "");
  if (d->is_default)
    line = "Default " + head;
  for (int j = 0; j < d->num_options; j++) {
    const vorn_option_t *o = d->options + j;
    const char *same = reference ? vornGetOption(o->name, reference->num_options, reference->options) : nullptr;
    if (same && !vornStrcasecmp(same, o->value))
      continue;
    if (line.empty())
      line = "Dest " + head;
    write_option(line, o);
  }
  if (!line.empty())
    line += '\n';
  return line;
}

// Tell the user that path could not be saved, with the reason.
static void save_failed(const char *path, int err)
{
  guiAlert(guiString("Unable to save %s: %s"), path, guiSaveReason(err));
}

// Where a save of the current user goes and what it is compared with: the
// server's printers and classes (and, for an ordinary user, the system
// file) into *ref, the option file of the user (the system file for the
// superuser) into path.  1, or 0 after an alert (the server cannot be
// reached, HOME is not set), with nothing left to free.
static int save_target(const char *server, int port, int *num_ref, destination_t **ref, char *path,
                       size_t pathlen)
{
  *ref = nullptr;
  *num_ref = 0;
  http_t *http = guiConnect(server, port, nullptr, GUI_WITHOUT_REASON);
  if (!http)
    return 0;
  int n = gui_get_sdests(http, VORN_GET_PRINTERS, 0, ref);
  n = gui_get_sdests(http, VORN_GET_CLASSES, n, ref);
  httpClose(http);

  system_options_path(path, pathlen);
  if (getuid()) {
    n = gui_get_dests(path, n, ref);
    const char *home = getenv("HOME");
    if (!home) {
      guiFreeDests(n, *ref);
      *ref = nullptr;
      guiAlert("%s", guiString("Unable to save the options: HOME is not set."));
      return 0;
    }
    snprintf(path, pathlen, "%s/.lpoptions", home);
  }
  *num_ref = n;
  return 1;
}

int guiSetDests(const char *server, int port, int num_dests, destination_t *dests)
{
  destination_t *ref;
  int num_ref;
  char path[1024];
  if (!save_target(server, port, &num_ref, &ref, path, sizeof(path)))
    return 0;
  int failed = gui_put_dests(path, num_dests, dests, num_ref, ref);
  int err = errno;
  guiFreeDests(num_ref, ref);
  if (failed) {
    save_failed(path, err);
    return 0;
  }
  return 1;
}

// The options that the lines of one file give the entry of key, parsed
// over *options (a list of *num_options, grown in place); whether one of
// those lines is a "Default" line.
static int file_entry(const std::vector<std::string> &lines, const std::string &key, int *num_options,
                      vorn_option_t **options)
{
  int is_default = 0;
  std::vector<char> buf;
  for (const std::string &text : lines) {
    buf.assign(text.begin(), text.end());
    buf.push_back('\0');
    char *name, *instance, *opts;
    int keyword = parse_dest_line(buf.data(), &name, &instance, &opts);
    if (!keyword || dest_key(name, instance) != key)
      continue;
    is_default |= keyword == 7;
    if (opts)
      *num_options = vornParseOptions(opts, *num_options, options);
  }
  return is_default;
}

int guiSaveDestOptions(const char *server, int port, const char *name, const char *instance,
                       const gui_options_change_t &change)
{
  destination_t *ref;
  int num_ref;
  char path[1024];
  if (!name || !save_target(server, port, &num_ref, &ref, path, sizeof(path)))
    return 0;
  if (!guiGetDest(name, nullptr, num_ref, ref)) {
    guiFreeDests(num_ref, ref);
    return -1;
  }
  const destination_t *same = guiGetDest(name, instance, num_ref, ref);
  const destination_t *reference = same ? same : guiGetDest(name, nullptr, num_ref, ref);
  std::string key = dest_key(name, instance);
  // Only this entry's line is written, made from the file as it is once
  // the lock is held: the lines another program changed meanwhile stay,
  // and so do its changes to this entry that change() keeps.
  int failed = guiUpdateFile(path, 0644, dest_line_owner,
                             [&](const std::vector<std::string> &lines, gui_owned_lines_t &owned) {
    vorn_option_t *saved = nullptr;
    int num_saved = 0;
    for (int i = 0; same && i < same->num_options; i++)
      num_saved = vornAddOption(same->options[i].name, same->options[i].value, num_saved, &saved);
    destination_t entry;
    memset(&entry, 0, sizeof(entry));
    entry.name = (char *)name;
    entry.instance = (char *)instance;
    entry.is_default = file_entry(lines, key, &num_saved, &saved);
    entry.num_options = change(num_saved, saved, &entry.options);
    owned.emplace_back(key, dest_line(&entry, reference));
    vornFreeOptions(num_saved, saved);
    vornFreeOptions(entry.num_options, entry.options);
    return 0;
  });
  int err = errno;
  guiFreeDests(num_ref, ref);
  if (failed) {
    save_failed(path, err);
    return 0;
  }
  return 1;
}

// Whether the text after a destination's name (and instance) on a line
// holds anything but white space.
static int has_options(const char *options)
{
  for (const char *p = options ? options : ""; *p; p++)
    if (!isspace((unsigned char)*p))
      return 1;
  return 0;
}

// A line of an option file with its keyword put as keyword ("Dest" or
// "Default"); "" for a "Dest" line that would then say nothing (no
// instance, no options).
static std::string with_keyword(const std::string &line, const char *keyword)
{
  std::string out = keyword + line.substr((size_t)line_keyword(line.c_str()));
  if (strcmp(keyword, "Dest"))
    return out;
  std::vector<char> buf(out.begin(), out.end());
  buf.push_back('\0');
  char *name, *instance, *options;
  if (parse_dest_line(buf.data(), &name, &instance, &options) && !instance && !has_options(options))
    return "";
  return out;
}

int guiSetDefaultDest(const char *server, int port, const char *name)
{
  destination_t *ref;
  int num_ref;
  char path[1024];
  if (!name || !save_target(server, port, &num_ref, &ref, path, sizeof(path)))
    return 0;
  int known = guiGetDest(name, nullptr, num_ref, ref) != nullptr;
  guiFreeDests(num_ref, ref);
  if (!known)
    return -1;
  // Only the lines whose keyword changes are written, as they are
  // otherwise: the first line of the destination becomes a "Default"
  // line, every other "Default" line a "Dest" line.
  const std::string target = dest_key(name, nullptr);
  int failed = guiUpdateFile(path, 0644, dest_line_owner,
                             [&](const std::vector<std::string> &lines, gui_owned_lines_t &owned) {
    std::unordered_map<std::string, size_t> at;  // key -> index in owned
    std::vector<char> changed;                   // by index: whether the text differs
    for (const std::string &line : lines) {
      std::string key = dest_line_owner(line);
      if (key.empty())
        continue;
      auto found = at.find(key);
      size_t i = found == at.end() ? owned.size() : found->second;
      if (found == at.end()) {
        at.emplace(key, i);
        owned.emplace_back(key, "");
        changed.push_back(0);
      }
      int is_default = line_keyword(line.c_str()) == 7;
      std::string text = line;
      if (key == target && owned[i].second.empty() && !is_default)
        text = with_keyword(line, "Default");
      else if (key != target && is_default)
        text = with_keyword(line, "Dest");
      changed[i] |= text != line;
      owned[i].second += text;
    }
    // The lines of entries that stay as they were are no business of
    // this change.
    gui_owned_lines_t written;
    for (size_t i = 0; i < owned.size(); i++)
      if (changed[i])
        written.push_back(owned[i]);
    if (!at.count(target))
      written.emplace_back(target, std::string("Default ") + name + "\n");
    owned.swap(written);
    return 0;
  });
  int err = errno;
  if (failed) {
    save_failed(path, err);
    return 0;
  }
  return 1;
}

// Whether two values (null for none) differ.
static int values_differ(const char *a, const char *b)
{
  return !a != !b || (a && strcmp(a, b));
}

int guiRebaseOptions(int num_base, const vorn_option_t *base, int num_start, const vorn_option_t *start,
                     int num_mine, const vorn_option_t *mine, int num_fresh, const vorn_option_t *fresh,
                     vorn_option_t **result)
{
  vorn_option_t *list = nullptr;
  int n = 0;
  // The value an option ends with: fresh's where only another program
  // changed it, else mine's.
  auto decide = [&](const char *name) {
    const char *theirs = vornGetOption(name, num_fresh, fresh);
    const char *ours = vornGetOption(name, num_mine, mine);
    if (values_differ(theirs, vornGetOption(name, num_base, base)) &&
        !values_differ(ours, vornGetOption(name, num_start, start)))
      return theirs;
    return ours;
  };
  for (int i = 0; i < num_mine; i++) {
    const char *value = decide(mine[i].name);
    if (value)
      n = vornAddOption(mine[i].name, value, n, &list);
  }
  for (int i = 0; i < num_fresh; i++) {
    if (vornGetOption(fresh[i].name, num_mine, mine))
      continue;
    const char *value = decide(fresh[i].name);
    if (value)
      n = vornAddOption(fresh[i].name, value, n, &list);
  }
  *result = list;
  return n;
}

int gui_put_dests(const char *filename, int num_dests, destination_t *dests, int num_ref,
                  destination_t *ref)
{
  std::unordered_map<std::string, const destination_t *> references;
  references.reserve((size_t)(num_ref > 0 ? num_ref : 0) * 2);
  for (int i = 0; i < num_ref; i++)
    references.emplace(dest_key(ref[i].name, ref[i].instance), ref + i);
  // Every entry's line replaces the lines of that entry; lines of the file
  // that are no entry's (comments, other keywords) stay.
  gui_owned_lines_t owned;
  owned.reserve((size_t)(num_dests > 0 ? num_dests : 0));
  for (int i = 0; i < num_dests; i++) {
    const destination_t *d = dests + i;
    auto r = references.find(dest_key(d->name, d->instance));
    if (r == references.end())
      r = references.find(dest_key(d->name, nullptr));
    owned.emplace_back(dest_key(d->name, d->instance),
                       dest_line(d, r == references.end() ? nullptr : r->second));
  }
  return guiRewriteFile(filename, 0644, dest_line_owner, owned);
}

// The key of a line of the client file that the program writes: the
// library reads "ServerName" and "Encryption" (any case, after blanks).
static std::string client_line_owner(const std::string &line)
{
  size_t p = line.find_first_not_of(" \t");
  if (p == std::string::npos)
    return "";
  for (const char *keyword : {"ServerName", "Encryption"}) {
    size_t len = strlen(keyword);
    if (line.size() > p + len && !vornStrncasecmp(line.c_str() + p, keyword, len) &&
        isspace((unsigned char)line[p + len]))
      return keyword;
  }
  return "";
}

int guiSetDefaultServer(const char *server)
{
  const char *home = getenv("HOME");
  if (!home || !server)
    return 1;
  char user_file[1024], system_file[1024];
  snprintf(user_file, sizeof(user_file), "%s/.vornrc", home);
  snprintf(system_file, sizeof(system_file), "%s/client.conf", vornServerRoot());
  // "localhost" without encryption is what the library assumes anyway: the
  // two lines go (and with them the file, when nothing else is in it).
  gui_owned_lines_t owned = {{"ServerName", ""}, {"Encryption", ""}};
  if (!((!strcasecmp(server, "localhost") || !strcmp(server, "127.0.0.1")) &&
        access(system_file, F_OK) && vornEncryption() == HTTP_ENCRYPT_IF_REQUESTED)) {
    static const char *const NAMES[] = {"IfRequested", "Never", "Required", "Always"};
    int e = vornEncryption();
    owned[0].second = std::string("ServerName ") + server + "\n";
    owned[1].second = std::string("Encryption ") + NAMES[e >= 0 && e < 4 ? e : 0] + "\n";
  }
  if (guiRewriteFile(user_file, 0644, client_line_owner, owned, 1)) {
    save_failed(user_file, errno);
    return 0;
  }
  return 1;
}
