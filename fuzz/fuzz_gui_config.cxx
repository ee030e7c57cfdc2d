// The server configuration reader and editor of the configuration dialog:
// any text is read without a crash; saving it unchanged gives back the
// same bytes; a change of two settings touches at most their two lines
// (and the line feed of a last line), and the edited file reads back with
// the new values.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>

#include "gui-config.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
  setenv("LANG", "C", 1);
  unsetenv("VORN_LOCALEDIR");
  return 0;
}

static void fail(const char *what)
{
  fprintf(stderr, "%s\n", what);
  abort();
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, size_t size)
{
  std::string text((const char *)data, size);
  config_t file;
  guiConfigDefaults(&file, "printhost");
  guiConfigReadText(text.data(), text.size(), &file);
  guiConfigComplete(&file);
  config_t before = file;
  before.lines.clear();

  config_edit_t same = guiConfigEdit(&file, &before, &before);
  if (guiConfigChanged(same) || guiConfigText(same) != text)
    fail("an unchanged file did not come back byte for byte");
  guiConfigDiff(same, 3);

  config_t after = before;
  after.value[CONFIG_LOG_LEVEL] = (before.value[CONFIG_LOG_LEVEL] + 1) % 6;
  after.value[CONFIG_MAX_COPIES] = before.value[CONFIG_MAX_COPIES] == 7 ? 8 : 7;
  config_edit_t edit = guiConfigEdit(&file, &before, &after);
  int removed = 0, added = 0;
  for (const config_line_t &l : edit) {
    removed += l.op == CONFIG_REMOVE;
    added += l.op == CONFIG_ADD;
  }
  if (removed > 3 || added > 3 || added < 2)
    fail("a change of two settings touched more than their lines");
  guiConfigDiff(edit, 3);
  std::string out = guiConfigText(edit);
  config_t again;
  guiConfigDefaults(&again, "printhost");
  guiConfigReadText(out.data(), out.size(), &again);
  if (again.value[CONFIG_LOG_LEVEL] != after.value[CONFIG_LOG_LEVEL] ||
      again.value[CONFIG_MAX_COPIES] != after.value[CONFIG_MAX_COPIES])
    fail("the edited file does not read back with the new values");
  return 0;
}
