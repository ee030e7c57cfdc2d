// The user's destinations: the server's printers and classes, the instances
// and saved options of the option files, and the default destination.
#include "gui.h"

#include <ctype.h>
#include <stdlib.h>
#include <unistd.h>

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
  if (parent_index >= 0) {
    const destination_t *p = grown + (parent_index >= pos ? parent_index + 1 : parent_index);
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

void guiFreeDests(int num_dests, destination_t *dests)
{
  if (num_dests <= 0 || !dests)
    return;
  for (int i = 0; i < num_dests; i++) {
    destination_t *d = dests + i;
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
  free(dests);
}

// Whether the current user may use a destination by its allow and deny lists.
static int user_allowed(ipp_attribute_t *allowed, ipp_attribute_t *denied)
{
  const char *user = vornUser();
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

// Whether an attribute's values are strings (so that .string is valid).
static int is_string_tag(ipp_tag_t tag)
{
  return tag == IPP_TAG_TEXT || tag == IPP_TAG_NAME || tag == IPP_TAG_KEYWORD ||
         tag == IPP_TAG_URI || tag == IPP_TAG_TEXTLANG || tag == IPP_TAG_NAMELANG ||
         tag == IPP_TAG_MIMETYPE || tag == IPP_TAG_URISCHEME || tag == IPP_TAG_CHARSET ||
         tag == IPP_TAG_LANGUAGE;
}

int gui_get_sdests(http_t *http, int op, int num_dests, destination_t **dests)
{
  ipp_str *request = guiNewRequest((ipp_op_t)op);
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 12, nullptr,
                DEST_ATTRS);
  ipp_str *response = guiDoFileRequest(http, request, "/", nullptr);
  if (!response)
    return num_dests;

  ipp_attribute_t *attr = response->attrs;
  for (;;) {
    while (attr && attr->group_tag != IPP_TAG_PRINTER)
      attr = attr->next;
    if (!attr)
      break;
    const char *name = nullptr, *location = nullptr, *info = nullptr, *make_model = nullptr,
               *uri = nullptr;
    int state = 3, type = 4, accepting = 1;
    char banner[1024] = "";
    ipp_attribute_t *allowed = nullptr, *denied = nullptr, *supported = nullptr;
    for (; attr && attr->group_tag == IPP_TAG_PRINTER; attr = attr->next) {
      if (!attr->name || attr->num_values < 1)
        continue;
      const char *n = attr->name;
      ipp_tag_t t = attr->value_tag;
      const char *text = is_string_tag(t) ? attr->values[0].string.text : nullptr;
      if (!strcmp(n, "printer-name") && t == IPP_TAG_NAME)
        name = text;
      else if (!strcmp(n, "printer-location") && t == IPP_TAG_TEXT)
        location = text;
      else if (!strcmp(n, "printer-info") && t == IPP_TAG_TEXT)
        info = text;
      else if (!strcmp(n, "printer-make-and-model") && t == IPP_TAG_TEXT)
        make_model = text;
      else if (!strcmp(n, "printer-uri-supported") && t == IPP_TAG_URI)
        uri = text;
      else if (!strcmp(n, "printer-state") && t == IPP_TAG_ENUM)
        state = attr->values[0].integer;
      else if (!strcmp(n, "printer-is-accepting-jobs") && t == IPP_TAG_BOOLEAN)
        accepting = attr->values[0].boolean;
      else if (!strcmp(n, "printer-type") && t == IPP_TAG_ENUM)
        type = attr->values[0].integer;
      else if (!strcmp(n, "job-sheets-default") && (t == IPP_TAG_KEYWORD || t == IPP_TAG_NAME)) {
        if (attr->num_values == 2)
          snprintf(banner, sizeof(banner), "%s,%s", attr->values[0].string.text,
                   attr->values[1].string.text);
        else
          vornStrlcpy(banner, text, sizeof(banner));
      } else if (!strcmp(n, "job-sheets-supported") && is_string_tag(t))
        supported = attr;
      else if (!strcmp(n, "requesting-user-name-allowed") && is_string_tag(t))
        allowed = attr;
      else if (!strcmp(n, "requesting-user-name-denied") && is_string_tag(t))
        denied = attr;
    }
    if (!name || !uri || !user_allowed(allowed, denied))
      continue;
    num_dests = guiAddDest(name, nullptr, num_dests, dests);
    destination_t *d = guiGetDest(name, nullptr, num_dests, *dests);
    if (!d)
      continue;
    free(d->location);
    free(d->info);
    free(d->make_model);
    free(d->uri);
    d->location = vornStrdup(location);
    d->info = vornStrdup(info);
    d->make_model = vornStrdup(make_model);
    d->uri = vornStrdup(uri);
    d->state = state;
    d->type = type;
    d->accepting = accepting;
    if (banner[0]) {
      vornFreeOptions(d->num_options, d->options);
      d->options = nullptr;
      d->num_options = vornAddOption("job-sheets", banner, 0, &d->options);
    }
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
  return num_dests;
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

int gui_get_dests(const char *filename, int num_dests, destination_t **dests)
{
  FILE *fp = fopen(filename, "r");
  if (!fp)
    return num_dests;
  const char *env_default = environment_default();
  char line[8192];
  while (fgets(line, sizeof(line), fp)) {
    int keyword = line_keyword(line);
    if (!keyword)
      continue;
    char *p = line + keyword;
    while (isspace((unsigned char)*p))
      p++;
    if (!*p)
      continue;
    char *name = p;
    while (*p && !isspace((unsigned char)*p) && *p != '/')
      p++;
    if (!*p)
      continue;  // the line ends inside the name
    char *instance = nullptr, *options = nullptr;
    if (*p == '/') {
      *p++ = '\0';
      instance = p;
      while (*p && !isspace((unsigned char)*p))
        p++;
    }
    if (*p) {
      *p++ = '\0';
      options = p;
    }
    if (instance && !*instance)
      instance = nullptr;
    num_dests = guiAddDest(name, instance, num_dests, dests);
    destination_t *d = guiGetDest(name, instance, num_dests, *dests);
    if (!d)
      break;  // memory ran out
    if (options)
      d->num_options = vornParseOptions(options, d->num_options, &d->options);
    if (keyword == 7 && !env_default) {
      for (int i = 0; i < num_dests; i++)
        (*dests)[i].is_default = 0;
      d->is_default = 1;
    }
  }
  fclose(fp);
  return num_dests;
}

int guiGetDests(const char *server, int port, destination_t **dests)
{
  if (!dests)
    return 0;
  *dests = nullptr;
  http_t *http = httpConnect(server, port);
  if (!http) {
    guiAlert("%s", guiString("Unable to connect to Calvero server!"));
    return 0;
  }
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

// Whether a value must be written in quotes to read back as one value:
// white space of any kind or a quote inside it.
static int needs_quotes(const char *v)
{
  for (; *v; v++)
    if (isspace((unsigned char)*v) || *v == '"')
      return 1;
  return 0;
}

// Write one option: quoted (with \" and \\ escaped) when needs_quotes says
// so.  A line end inside a value would split the file's line: it is
// written as a blank.
static void write_option(FILE *fp, const vorn_option_t *o)
{
  const char *v = o->value ? o->value : "";
  if (!*v) {
    fprintf(fp, " %s", o->name);
  } else if (needs_quotes(v)) {
    fprintf(fp, " %s=\"", o->name);
    for (; *v; v++) {
      if (*v == '"' || *v == '\\')
        putc('\\', fp);
      putc(*v == '\n' || *v == '\r' ? ' ' : *v, fp);
    }
    putc('"', fp);
  } else {
    fprintf(fp, " %s=%s", o->name, v);
  }
}

void guiSetDests(const char *server, int port, int num_dests, destination_t *dests)
{
  http_t *http = httpConnect(server, port);
  if (!http) {
    guiAlert("%s", guiString("Unable to connect to Calvero server!"));
    return;
  }
  destination_t *ref = nullptr;
  int num_ref = gui_get_sdests(http, VORN_GET_PRINTERS, 0, &ref);
  num_ref = gui_get_sdests(http, VORN_GET_CLASSES, num_ref, &ref);
  httpClose(http);

  char path[1024];
  system_options_path(path, sizeof(path));
  if (getuid()) {
    num_ref = gui_get_dests(path, num_ref, &ref);
    const char *home = getenv("HOME");
    if (!home) {
      guiFreeDests(num_ref, ref);
      return;
    }
    snprintf(path, sizeof(path), "%s/.lpoptions", home);
  }

  replacement_t r;
  FILE *fp = guiReplaceOpen(&r, path, 0644);
  if (!fp) {
    guiFreeDests(num_ref, ref);
    return;
  }
  for (int i = 0; i < num_dests; i++) {
    destination_t *d = dests + i;
    if (!d->instance && d->num_options == 0 && !d->is_default)
      continue;
    int started = 0;
    if (d->is_default) {
      fprintf(fp, "Default %s%s%s", d->name, d->instance ? "/" : "", d->instance ? d->instance : "");
      started = 1;
    }
    destination_t *r_dest = guiGetDest(d->name, d->instance, num_ref, ref);
    if (!r_dest)
      r_dest = guiGetDest(d->name, nullptr, num_ref, ref);
    for (int j = 0; j < d->num_options; j++) {
      const vorn_option_t *o = d->options + j;
      const char *same = r_dest ? vornGetOption(o->name, r_dest->num_options, r_dest->options) : nullptr;
      if (same && !vornStrcasecmp(same, o->value))
        continue;
      if (!started) {
        fprintf(fp, "Dest %s%s%s", d->name, d->instance ? "/" : "", d->instance ? d->instance : "");
        started = 1;
      }
      write_option(fp, o);
    }
    if (started)
      putc('\n', fp);
  }
  guiReplaceCommit(&r);
  guiFreeDests(num_ref, ref);
}

void guiSetDefaultServer(const char *server)
{
  const char *home = getenv("HOME");
  if (!home || !server)
    return;
  char user_file[1024], system_file[1024];
  snprintf(user_file, sizeof(user_file), "%s/.vornrc", home);
  snprintf(system_file, sizeof(system_file), "%s/client.conf", vornServerRoot());
  if ((!strcasecmp(server, "localhost") || !strcmp(server, "127.0.0.1")) &&
      access(system_file, F_OK) && vornEncryption() == HTTP_ENCRYPT_IF_REQUESTED) {
    unlink(user_file);
    return;
  }
  static const char *const NAMES[] = {"IfRequested", "Never", "Required", "Always"};
  int e = vornEncryption();
  replacement_t r;
  FILE *fp = guiReplaceOpen(&r, user_file, 0644);
  if (!fp)
    return;
  fprintf(fp, "ServerName %s\nEncryption %s\n", server, NAMES[e >= 0 && e < 4 ? e : 0]);
  guiReplaceCommit(&r);
}
