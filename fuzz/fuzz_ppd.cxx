// libFuzzer target: any bytes as a driver file, then every way the dialog
// uses one (defaults, each choice marked, option lists, sizes, attributes).
#include <stddef.h>
#include <stdint.h>

#include "vorn/ppd.h"
#include "vorn/vorn.h"

// Feeds the input to ppdOpenBuffer and, when a driver comes back, marks choices, looks up sizes
// and attributes and checks conflicts on that one object before closing it. The results are
// ignored, so only a crash, a hang or a sanitizer report counts as a failure.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  ppd_file_t *ppd = ppdOpenBuffer((const char *)data, size);
  if (!ppd) {
    int line;
    ppdErrorString(ppdLastError(&line));
    return 0;
  }
  ppdMarkDefaults(ppd);
  for (int g = 0; g < ppd->num_groups; g++) {
    ppd_group_t *group = ppd->groups + g;
    for (int o = 0; o < group->num_options; o++)
      for (int c = 0; c < group->options[o].num_choices; c++)
        ppdMarkOption(ppd, group->options[o].keyword, group->options[o].choices[c].choice);
  }
  // The casts are there because the literals are const while the option fields are plain char
  // pointers.
  static const vorn_option_t OPTIONS[] = {
    {(char *)"media", (char *)"A4,Custom.8.5x11in,Manual"},
    {(char *)"sides", (char *)"two-sided-long-edge"},
    {(char *)"output-bin", (char *)"face-up"},
    {(char *)"PageRegion", (char *)"Custom.100x200mm"},
  };
  // The 4 must match the number of entries in OPTIONS.
  vornMarkOptions(ppd, 4, OPTIONS);
  ppdPageSize(ppd, nullptr);
  ppdPageSize(ppd, "Custom.612x792");
  for (ppd_attr_t *a = ppdFindAttr(ppd, "vornProtocol", nullptr); a; a = ppdFindNextAttr(ppd, "vornProtocol", nullptr))
    (void)a->value;
  ppdConflicts(ppd);
  ppdClose(ppd);
  return 0;
}
