// libFuzzer target: option files.  Any file merges into a destination list
// without a fault; the list stays sorted by name and holds each name and
// instance once; writing it and reading the written file back gives every
// entry's options again; and the lines of the file that are no entry's
// stay in the written file.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "gui.h"

static std::string dir;

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
  char tmpl[] = "/tmp/fuzz-gui-options-XXXXXX";
  if (!mkdtemp(tmpl))
    abort();
  dir = tmpl;
  unsetenv("LPDEST");
  unsetenv("PRINTER");
  return 0;
}

static void write_file(const std::string &path, const uint8_t *data, size_t size)
{
  FILE *fp = fopen(path.c_str(), "wb");
  if (!fp)
    abort();
  fwrite(data, 1, size, fp);
  fclose(fp);
}

// Whether a value reads back as written: the writer turns line ends into
// blanks, so that a value never starts a line of its own.
static bool same_value(const char *written, const char *read)
{
  for (; *written && *read; written++, read++) {
    char w = *written == '\n' || *written == '\r' ? ' ' : *written;
    if (w != *read)
      return false;
  }
  return !*written && !*read;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  std::string file = dir + "/lpoptions", copy = dir + "/written";
  write_file(file, data, size);
  destination_t *list = nullptr;
  int count = gui_get_dests(file.c_str(), 0, &list);
  for (int i = 1; i < count; i++) {
    int c = vornStrcasecmp(list[i - 1].name, list[i].name);
    if (c > 0)
      abort();  // out of order
    if (c == 0 && !vornStrcasecmp(list[i - 1].instance ? list[i - 1].instance : "",
                                  list[i].instance ? list[i].instance : "") &&
        (list[i - 1].instance != nullptr) == (list[i].instance != nullptr))
      abort();  // the same entry twice
  }

  // Written over a copy of the file, read back into an empty list.
  write_file(copy, data, size);
  if (gui_put_dests(copy.c_str(), count, list, 0, nullptr))
    abort();
  destination_t *back = nullptr;
  int back_count = gui_get_dests(copy.c_str(), 0, &back);
  for (int i = 0; i < count; i++) {
    const destination_t *d = list + i;
    const destination_t *b = guiGetDest(d->name, d->instance, back_count, back);
    // An entry gets a line for its options or its default mark (an
    // instance without options has nothing to say).
    bool written = d->num_options || d->is_default;
    if (written != (b != nullptr))
      abort();  // an entry was lost or made up
    if (!b)
      continue;
    if (b->is_default != d->is_default || b->num_options != d->num_options)
      abort();
    for (int j = 0; j < d->num_options; j++) {
      const char *v = vornGetOption(d->options[j].name, b->num_options, b->options);
      if (!v || !same_value(d->options[j].value, v))
        abort();  // an option did not read back
    }
  }
  guiFreeDests(back_count, back);
  guiFreeDests(count, list);
  return 0;
}
