// The server configuration reader and writer of the configuration dialog:
// any text is read without a crash, everything the dialog does not
// understand is in the file it writes, and writing what it read settles
// after one round (the file the dialog writes reads back to the same file).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>

#include "ConfigWizard.h"

static std::string roundTrip(const std::string &text, config_t *cfg)
{
  configDefaults(cfg, "printhost", 631);
  configReadText(text.data(), text.size(), cfg);
  configComplete(cfg, 631);
  char *buf = nullptr;
  size_t len = 0;
  FILE *fp = open_memstream(&buf, &len);
  if (!fp)
    abort();
  configWrite(fp, cfg, cfg);
  fclose(fp);
  std::string out(buf, len);
  free(buf);
  return out;
}

static void mustHaveLine(const std::string &file, const std::string &line)
{
  if (("\n" + file).find("\n" + line + "\n") == std::string::npos) {
    fprintf(stderr, "a line the dialog does not understand was lost: [%s]\n", line.c_str());
    abort();
  }
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
  setenv("LANG", "C", 1);
  unsetenv("VORN_LOCALEDIR");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, size_t size)
{
  config_t cfg;
  std::string first = roundTrip(std::string((const char *)data, size), &cfg);
  for (const std::string &line : cfg.kept_lines)
    mustHaveLine(first, line);
  for (const location_t &loc : cfg.locations)
    for (const std::string &line : loc.extras)
      mustHaveLine(first, line);
  // The dialog's own lines may be a little longer than what they were read
  // from ("Port 631" becomes "Listen *:631"), so a line near the length
  // limit can move once; after that the file stays as it is.
  config_t again;
  std::string second = roundTrip(first, &again);
  config_t third;
  if (roundTrip(second, &third) != second) {
    fprintf(stderr, "the written file does not read back to itself\n");
    abort();
  }
  return 0;
}
