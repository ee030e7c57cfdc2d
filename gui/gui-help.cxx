// Showing manual pages in the one help window.
#include "gui.h"

#include <FL/Fl_Shared_Image.H>
#include <stdlib.h>
#include <sys/stat.h>

#include "HelpDialog.h"

#ifndef CALVERO_DOCROOT
#define CALVERO_DOCROOT "/usr/share/vorn/doc"
#endif

// Null until the first guiHelpShow with a name; guiHelpHide keeps the window for reuse.
static HelpDialog *help;

HelpDialog *guiHelpDialog(void)
{
  return help;
}

// A null lang counts as "en". With lang "de", page "a.html" resolves to docroot/de/a.html if that
// directory exists, else docroot/a.html; the page itself is not checked.
void guiHelpPath(const char *docroot, const char *lang, const char *name, char *path, size_t pathlen)
{
  char dir[1024];
  struct stat st;
  snprintf(dir, sizeof(dir), "%s/%s", docroot, lang ? lang : "en");
  if (!stat(dir, &st) && S_ISDIR(st.st_mode))
    snprintf(path, pathlen, "%s/%s", dir, name);
  else
    snprintf(path, pathlen, "%s/%s", docroot, name);
}

void guiHelpShow(const char *name)
{
  if (!name)
    return;
  if (!help) {
    // Registers FLTK's extra image formats before any page is loaded.
    fl_register_images();
    help = new HelpDialog();
  }
  char path[1024];
  guiHelpPath(guiEnvDir("VORN_DOCROOT", CALVERO_DOCROOT), getenv("LANG"), name, path, sizeof(path));
  help->load(path);
  help->show();
}

void guiHelpHide(void)
{
  if (help)
    help->hide();
}
