// Icons of the listings and images attached to widgets.
#include "gui.h"

#include <FL/Fl_File_Icon.H>
#include <FL/Fl_Pixmap.H>
#include <FL/Fl_Widget.H>
#include <stdlib.h>

#ifndef CALVERO_DATADIR
#define CALVERO_DATADIR "/usr/share/vorn"
#endif

const char *guiEnvDir(const char *name, const char *fallback)
{
  const char *dir = getenv(name);
  return dir && *dir ? dir : fallback;
}

const char *guiDataDir(void)
{
  return guiEnvDir("VORN_DATADIR", CALVERO_DATADIR);
}

Fl_File_Icon *guiLoadIcon(const char *name)
{
  if (!name)
    return nullptr;
  Fl_File_Icon *icon = Fl_File_Icon::find(name, Fl_File_Icon::PLAIN);
  if (icon && icon->pattern() && !strcmp(icon->pattern(), name))
    return icon;

  char path[1024];
  if (snprintf(path, sizeof(path), "%s/data/icons/%s", guiDataDir(), name) >= (int)sizeof(path))
    return nullptr;
  // The icon keeps a pointer to its pattern, so it gets a copy of its own.
  char *pattern = strdup(name);
  if (!pattern)
    return nullptr;
  icon = new Fl_File_Icon(pattern, Fl_File_Icon::PLAIN);
  icon->load(path);
  if (icon->size() > 0)
    return icon;
  delete icon;  // also takes it out of FLTK's list
  free(pattern);
  return nullptr;
}

void guiAddImage(Fl_Widget *w, const char *const *xpm)
{
  if (!w || !xpm)
    return;
  // The lines may be a reused table: the widget gets its own copy.
  Fl_Pixmap lines(xpm);
  w->image(lines.copy());
}

void guiLoadImage(Fl_Widget *w, const char *name)
{
  static char *table[1000];
  static int count;
  char path[1024];
  snprintf(path, sizeof(path), "%s/data/images/%s", guiDataDir(), name ? name : "");
  FILE *fp = fopen(path, "r");
  if (!fp)
    return;
  for (int i = 0; i < count; i++)
    free(table[i]);
  count = 0;
  char line[1024];
  while (count < 999 && fgets(line, sizeof(line), fp)) {
    if (line[0] != '"')
      continue;
    // The text between the quotes; the closing quote may or may not be
    // followed by a comma (the last line of a picture has none).
    char *end = strrchr(line + 1, '"');
    if (!end)
      continue;
    *end = '\0';
    table[count] = strdup(line + 1);
    if (table[count])
      count++;
  }
  fclose(fp);
  table[count] = nullptr;
  if (count)
    guiAddImage(w, table);
}
