// libFuzzer target: the USB backend's line parser.  Any line parses
// without a fault; a printer it accepts has a URI of one word that is not
// the bare "usb" and a label that fits; small buffers refuse a URI that
// does not fit rather than cut it, and cut the label only at its end.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>

#include "gui-devices.h"
#include "gui.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  // The backend's lines reach the parser one at a time, without their end
  // and without NUL bytes (guiRunProgram drops such lines).
  if (size > GUI_RUN_MAX_LINE || memchr(data, '\0', size) || memchr(data, '\n', size))
    return 0;
  std::string line((const char *)data, size);
  char uri[1024], label[1024];
  int ok = usb_parse_line(line.c_str(), uri, sizeof(uri), label, sizeof(label));
  if (ok != 0 && ok != 1)
    abort();
  if (ok && (!uri[0] || strpbrk(uri, " \t") || !strcmp(uri, "usb") || strlen(uri) >= sizeof(uri) ||
             strlen(label) >= sizeof(label) || !strstr(label, " (")))
    abort();

  const size_t SMALL_URI = 32, SMALL_LABEL = 24;
  char small_uri[SMALL_URI], small_label[SMALL_LABEL];
  int small = usb_parse_line(line.c_str(), small_uri, sizeof(small_uri), small_label,
                             sizeof(small_label));
  if (small != (ok && strlen(uri) < SMALL_URI))
    abort();
  if (small && (strcmp(small_uri, uri) || strncmp(small_label, label, strlen(small_label)) ||
                strlen(small_label) != std::min(strlen(label), SMALL_LABEL - 1)))
    abort();
  return 0;
}
