// libFuzzer target: the PO reader of orvmsg.  Any input reads without a
// fault; each entry's texts give their printf arguments; the entries the
// tool would compile make a catalog in which every translation is found
// again.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "orvmsglib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  FILE *fp = fmemopen(size ? (void *)data : (void *)"", size ? size : 1, "r");
  if (!fp)
    return 0;
  std::vector<orv_po_entry_t> entries;
  std::string error;
  int ok = orvReadPO(fp, "input.po", entries, error);
  fclose(fp);
  if (!ok && error.compare(0, 9, "input.po:"))
    abort();  // a refusal names the file and line
  orvmsg_t *array = nullptr;
  int count = 0;
  for (const orv_po_entry_t &e : entries) {
    if (e.line <= 0)
      abort();
    orvFormatArguments(e.msgid.c_str());
    if (e.msgid.empty() || e.msgstr.empty() || e.fuzzy || e.plural || e.context ||
        !orvFormatsMatch(e.msgid.c_str(), e.msgstr.c_str()))
      continue;
    count = orvAddMessage(e.msgid.c_str(), e.msgstr.c_str(), count, &array);
  }
  for (const orv_po_entry_t &e : entries) {
    if (e.msgid.empty() || e.msgstr.empty() || e.fuzzy || e.plural || e.context ||
        !orvFormatsMatch(e.msgid.c_str(), e.msgstr.c_str()))
      continue;
    // The last entry of an English text wins; its translation is found.
    const char *t = orvLookupMessage(e.msgid.c_str(), count, array);
    if (t == e.msgid.c_str() && strcmp(t, e.msgstr.c_str()))
      abort();
  }
  orvFreeMessages(count, array);
  return 0;
}
