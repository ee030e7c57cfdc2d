// libFuzzer target: the preferences file.  Any file reads without a fault;
// saving the record and reading it again gives the same record; and every
// line that is not one of the program's settings is still in the saved
// file, in its order.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "gui.h"

static std::string prefs_path;

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
  char dir[] = "/tmp/fuzz-gui-prefs-XXXXXX";
  if (!mkdtemp(dir))
    abort();
  std::string root = std::string(dir) + "/serverroot";
  mkdir(root.c_str(), 0700);
  setenv("HOME", dir, 1);
  setenv("VORN_SERVERROOT", root.c_str(), 1);
  char path[1024];
  guiPrefsPath(path, sizeof(path));
  prefs_path = path;
  return 0;
}

// The lines of a text, each without its newline.
static std::vector<std::string> lines_of(const std::string &text)
{
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos)
      end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Whether a line (up to its first NUL, as the reader sees it) is one of
// the program's settings: a known keyword, white space, a value.
static bool owned(const std::string &line)
{
  static const char *const KEYWORDS[] = {"URI", "ToolBar", "LocationBar", "ModernSkin", "ShowPrinters",
                                         "LabelPrinters", "ShowJobs", "LabelJobs", "Type", "TypeMask",
                                         "Location", "Description", "Interval"};
  std::string text = line.c_str();
  size_t blank = text.find_first_of(" \t\n\v\f\r");
  if (blank == std::string::npos)
    return false;
  std::string keyword = text.substr(0, blank);
  for (const char *k : KEYWORDS)
    if (!strcasecmp(keyword.c_str(), k))
      return true;
  return false;
}

static bool same(const prefs_t *a, const prefs_t *b)
{
  if (a->interval != b->interval || a->show_toolbar != b->show_toolbar ||
      a->show_location != b->show_location || a->modern_skin != b->modern_skin ||
      a->show_printers != b->show_printers || a->show_jobs != b->show_jobs ||
      a->label_printers != b->label_printers || a->label_jobs != b->label_jobs ||
      a->type != b->type || a->type_mask != b->type_mask || strcmp(a->location, b->location) ||
      strcmp(a->description, b->description) || a->num_uris != b->num_uris)
    return false;
  for (int i = 0; i < a->num_uris; i++)
    if (strcmp(a->uris[i], b->uris[i]))
      return false;
  return true;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  std::string input((const char *)data, size);
  FILE *fp = fopen(prefs_path.c_str(), "wb");
  if (!fp)
    abort();
  fwrite(data, 1, size, fp);
  fclose(fp);

  prefs_t *first = guiPrefsLoad();
  guiPrefsSave(first);
  prefs_t *again = guiPrefsLoad();
  if (!same(first, again))
    abort();  // a setting did not survive its own save

  FILE *in = fopen(prefs_path.c_str(), "rb");
  std::string saved;
  char buf[65536];
  size_t n;
  while (in && (n = fread(buf, 1, sizeof(buf), in)) > 0)
    saved.append(buf, n);
  if (in)
    fclose(in);
  // Every other line, in order, as it was.
  std::vector<std::string> kept = lines_of(saved);
  size_t at = 0;
  for (const std::string &line : lines_of(input)) {
    if (owned(line))
      continue;
    while (at < kept.size() && kept[at] != line)
      at++;
    if (at == kept.size())
      abort();  // a line that is not the program's was lost
    at++;
  }
  guiPrefsFree(first);
  guiPrefsFree(again);
  return 0;
}
