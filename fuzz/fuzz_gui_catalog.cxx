// libFuzzer target: the message catalog loader.  Any file loads without a
// fault (or not at all); lookups in what was loaded are safe and never
// give a translation whose printf arguments differ from the English
// text's; a catalog saved from the records loads back the same.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "orvmsglib.h"

static std::string dir;

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
  char tmpl[] = "/tmp/fuzz-gui-catalog-XXXXXX";
  if (!mkdtemp(tmpl))
    abort();
  dir = tmpl;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  std::string path = dir + "/catalog", saved = dir + "/saved";
  FILE *fp = fopen(path.c_str(), "wb");
  if (!fp)
    abort();
  fwrite(data, 1, size, fp);
  fclose(fp);
  orvmsg_t *array = nullptr;
  int count = orvLoadMessages(path.c_str(), &array);
  if (count < 0 || (count > 0) != (array != nullptr))
    abort();
  static const char *const TEXTS[] = {"%d printer(s) found.", "%s-%d, %dk, %s", "Done.", "Natural %", ""};
  for (const char *english : TEXTS) {
    const char *t = orvLookupMessage(english, count, array);
    if (!t || !orvFormatsMatch(english, t))
      abort();
  }
  for (int i = 0; i < count; i++)
    if (strlen(array[i].text) > 4095)
      abort();
  if (count > 0) {
    if (orvSaveMessages(saved.c_str(), count, array) != 0)
      abort();
    orvmsg_t *again = nullptr;
    if (orvLoadMessages(saved.c_str(), &again) != count)
      abort();
    for (int i = 0; i < count; i++)
      if (memcmp(array[i].digest, again[i].digest, 16) || strcmp(array[i].text, again[i].text))
        abort();
    orvFreeMessages(count, again);
  }
  orvFreeMessages(count, array);
  return 0;
}
