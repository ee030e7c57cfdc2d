// Localised texts: the message catalog for the user's language, loaded on
// the first guiString call, and window titles.
#include "gui.h"

#include <FL/fl_ask.H>
#include <ctype.h>
#include <stdarg.h>
#include <locale.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <vector>

#include "orvmsglib.h"

#ifndef CALVERO_LOCALEDIR
#define CALVERO_LOCALEDIR "/usr/lib/locale"
#endif

static int msg_count = -1;   // -1 until the first call
static orvmsg_t *msg_array;

// Catalog code of a LANG value ("de_DE.UTF-8" gives "de_DE", "german"
// gives "de", a single character "C"); 0 when LANG asks for no catalog
// (null, "C", "POSIX"), else 1.
int guiCatalogCode(const char *lang, char *code, size_t codelen)
{
  if (!lang || !strcmp(lang, "POSIX") || !strcmp(lang, "C"))
    return 0;
  static const char *const words[][2] = {
    {"english", "en"}, {"french", "fr"}, {"italian", "it"}, {"german", "de"}, {"spanish", "es"}};
  for (const auto &word : words)
    if (!strcasecmp(lang, word[0]))
      lang = word[1];

  char value[16];
  vornStrlcpy(value, lang, sizeof(value));
  char *dot = strchr(value, '.');
  if (dot)
    *dot = '\0';
  size_t len = strlen(value);
  if (len <= 1) {
    vornStrlcpy(code, "C", codelen);
    return 1;
  }
  value[0] = (char)tolower((unsigned char)value[0]);
  value[1] = (char)tolower((unsigned char)value[1]);
  if (value[2] == '_' || value[2] == '-') {
    value[2] = '_';
    for (size_t i = 3; i < 5 && i < len; i++)
      value[i] = (char)toupper((unsigned char)value[i]);
    if (len > 5)
      value[5] = '\0';
  } else {
    value[2] = '\0';
  }
  vornStrlcpy(code, value, codelen);
  return 1;
}

// Path of the catalog to load for a LANG value: the regional catalog when it
// exists, else the plain language's.  0 when no catalog is wanted.
int guiCatalogPath(const char *localedir, const char *lang, char *path, size_t pathlen)
{
  char code[16];
  if (!guiCatalogCode(lang, code, sizeof(code)))
    return 0;
  snprintf(path, pathlen, "%s/%s/calvero_%s", localedir, code, code);
  if (access(path, F_OK) && strlen(code) > 2) {
    code[2] = '\0';
    snprintf(path, pathlen, "%s/%s/calvero_%s", localedir, code, code);
  }
  return 1;
}

// Load the catalog once and translate FLTK's dialog buttons.
static void load_catalog(void)
{
  char path[1024];
  msg_count = 0;
  if (!guiCatalogPath(guiEnvDir("VORN_LOCALEDIR", CALVERO_LOCALEDIR), getenv("LANG"), path, sizeof(path)))
    return;
  msg_count = orvLoadMessages(path, &msg_array);
  fl_no = guiString("No");
  fl_yes = guiString("Yes");
  fl_ok = guiString("OK");
  fl_cancel = guiString("Cancel");
}

std::string guiFormat(const char *fmt, ...)
{
  va_list ap;
  va_start(ap, fmt);
  char small[512];
  int n = vsnprintf(small, sizeof(small), fmt, ap);
  va_end(ap);
  if (n < (int)sizeof(small))
    return n < 0 ? "" : small;
  std::vector<char> big((size_t)n + 1);
  va_start(ap, fmt);
  vsnprintf(big.data(), big.size(), fmt, ap);
  va_end(ap);
  return big.data();
}

const char *guiString(const char *s)
{
  if (msg_count < 0)
    load_catalog();
  return orvLookupMessage(s, msg_count, msg_array);
}

// The library's sentences through the catalog.  Workers call it too: the
// catalog is loaded on the main thread before the first request (by
// guiSetLocale) and only read afterwards.
static const char *translate(const char *text)
{
  return guiString(text);
}

void guiSetLocale(void)
{
  setlocale(LC_CTYPE, "");
  setlocale(LC_MESSAGES, "");
  if (msg_count < 0)
    load_catalog();
  vornSetTranslator(translate);
}

void guiResetStrings(void)
{
  orvFreeMessages(msg_count, msg_array);
  msg_array = nullptr;
  msg_count = -1;
}

char *guiTitle(const char *s)
{
  char title[1024];
  snprintf(title, sizeof(title), "%s - Calvero v" VORN_VERSION, s ? s : "");
  return strdup(title);
}
