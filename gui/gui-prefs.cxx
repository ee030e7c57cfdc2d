// The user's preferences record and its file.
#include "gui.h"

#include <FL/Fl.H>
#include <ctype.h>
#include <stddef.h>
#include <stdlib.h>
#include <unistd.h>

#ifndef CALVERO_SERVERROOT
#define CALVERO_SERVERROOT "/etc/vorn"
#endif

// The system preferences file.
static void system_path(char *path, size_t pathlen)
{
  const char *root = getenv("VORN_SERVERROOT");
  snprintf(path, pathlen, "%s/orvrc", root ? root : CALVERO_SERVERROOT);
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
    {"Interval", offsetof(prefs_t, interval)},
  };
  if (!strcasecmp(keyword, "URI")) {
    char uri[1024];
    vornStrlcpy(uri, value, sizeof(uri));
    if (!strncmp(uri, "ipp://", 6)) {
      char *slash = strchr(uri + 6, '/');
      if (slash)
        *slash = '\0';
    }
    guiPrefsAddURI(prefs, uri);
  } else if (!strcasecmp(keyword, "ToolBar")) {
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
  } else {
    for (const auto &entry : INTEGERS)
      if (!strcasecmp(keyword, entry.keyword))
        *(int *)((char *)prefs + entry.offset) = atoi(value);
  }
}

// Read one file over the record; 0 when it cannot be opened.
static int read_file(prefs_t *prefs, const char *path)
{
  FILE *fp = fopen(path, "r");
  if (!fp)
    return 0;
  char line[1024];
  while (fgets(line, sizeof(line), fp)) {
    size_t len = strlen(line);
    if (len && line[len - 1] == '\n')
      line[--len] = '\0';
    char *value = line;
    while (*value && !isspace((unsigned char)*value))
      value++;
    if (!*value)
      continue;  // empty lines and lines without a value
    *value++ = '\0';
    while (isspace((unsigned char)*value))
      value++;
    read_line(prefs, line, value);
  }
  fclose(fp);
  return 1;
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
  return prefs;
}

void guiPrefsSave(prefs_t *prefs)
{
  if (!prefs)
    return;
  char path[1024];
  guiPrefsPath(path, sizeof(path));
  replacement_t r;
  FILE *fp = guiReplaceOpen(&r, path, 0644);
  if (!fp)
    return;
  for (int i = 0; i < prefs->num_uris; i++)
    fprintf(fp, "URI %s\n", prefs->uris[i]);
  if (!prefs->show_toolbar)
    fputs("ToolBar off\n", fp);
  if (!prefs->show_location)
    fputs("LocationBar off\n", fp);
  if (prefs->modern_skin)
    fputs("ModernSkin on\n", fp);
  if (prefs->show_printers)
    fprintf(fp, "ShowPrinters %d\n", prefs->show_printers);
  fprintf(fp, "LabelPrinters %d\n", prefs->label_printers);
  if (prefs->show_jobs)
    fprintf(fp, "ShowJobs %d\n", prefs->show_jobs);
  fprintf(fp, "LabelJobs %d\n", prefs->label_jobs);
  if (prefs->type || prefs->type_mask)
    fprintf(fp, "Type %d\nTypeMask %d\n", prefs->type, prefs->type_mask);
  if (prefs->location[0])
    fprintf(fp, "Location %s\n", prefs->location);
  if (prefs->description[0])
    fprintf(fp, "Description %s\n", prefs->description);
  if (prefs->interval != 30)
    fprintf(fp, "Interval %d\n", prefs->interval);
  guiReplaceCommit(&r);
}

void guiPrefsFree(prefs_t *prefs)
{
  if (!prefs)
    return;
  for (int i = 0; i < prefs->num_uris; i++)
    free(prefs->uris[i]);
  free(prefs->uris);
  free(prefs);
}

void guiPrefsAddURI(prefs_t *prefs, const char *uri)
{
  if (!prefs || !uri)
    return;
  char server[1024];
  vornStrlcpy(server, uri, sizeof(server));
  // Skip the scheme's "://" (never past the end), then cut at the path.
  char *start = strchr(server, ':');
  if (start) {
    start++;
    for (int i = 0; i < 2 && *start; i++)
      start++;
  } else {
    start = server;
  }
  char *slash = strchr(start, '/');
  if (slash)
    *slash = '\0';

  for (int i = 0; i < prefs->num_uris; i++) {
    if (strcasecmp(prefs->uris[i], server))
      continue;
    char *found = prefs->uris[i];
    memmove(prefs->uris + 1, prefs->uris, (size_t)i * sizeof(char *));
    prefs->uris[0] = found;
    return;
  }
  char *copy = strdup(server);
  char **grown = copy ? (char **)realloc(prefs->uris, (size_t)(prefs->num_uris + 1) * sizeof(char *))
                      : nullptr;
  if (!grown) {
    free(copy);
    return;
  }
  prefs->uris = grown;
  prefs->uris[prefs->num_uris++] = copy;
}
