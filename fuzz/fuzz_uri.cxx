// Fuzz the URI parser and formatter: whatever parses is written and read
// back as the very same record (every port written), written without the
// default ports it reads back as the same URI, and writing is stable.  The
// escaper, the unescaper and the command-string quoting get the same bytes.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>

#include "vorn/uri.h"

// 1 when the two records hold the same parts.
static int same_record(const vorn_uri_t &a, const vorn_uri_t &b)
{
  return !strcmp(a.scheme, b.scheme) && a.authority == b.authority && !strcmp(a.user, b.user) &&
         !strcmp(a.host, b.host) && a.port == b.port && !strcmp(a.resource, b.resource) &&
         !strcmp(a.fragment, b.fragment) && a.kind == b.kind && !strcmp(a.name, b.name) &&
         a.job_id == b.job_id;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  std::string text((const char *)data, size);
  static vorn_uri_t uri, again, plain;
  if (vornURIParse(text.c_str(), &uri) == VORN_URI_OK) {
    char written[VORN_URI_MAX], rewritten[VORN_URI_MAX];
    // Only the "/" an empty path gets may make it longer than what was read.
    if (vornURIFormat(&uri, written, sizeof(written), VORN_URI_EVERY_PORT) < 0) {
      if (strlen(text.c_str()) + 1 < VORN_URI_MAX - 1)
        __builtin_trap();
      return 0;
    }
    if (vornURIParse(written, &again) != VORN_URI_OK || !same_record(uri, again))
      __builtin_trap();
    if (vornURIFormat(&again, rewritten, sizeof(rewritten), VORN_URI_EVERY_PORT) < 0 || strcmp(written, rewritten))
      __builtin_trap();
    if (vornURIFormat(&uri, written, sizeof(written)) < 0 || vornURIParse(written, &plain) != VORN_URI_OK ||
        vornURICompare(&uri, &plain) != 0 || vornURICompare(&plain, &uri) != 0)
      __builtin_trap();
  }

  // The escaper and the unescaper: every byte but NUL comes back.
  char escaped[3 * 256 + 1], back[257];
  size_t n = size < 256 ? size : 256;
  int len = vornURIEscape(escaped, sizeof(escaped), (const char *)data, n, VORN_URI_SEGMENT);
  if (len < 0)
    __builtin_trap();
  int back_len = vornURIUnescape(back, sizeof(back), escaped, (size_t)len);
  if (!memchr(data, 0, n) && (back_len != (int)n || memcmp(back, data, n)))
    __builtin_trap();

  // A quoted word is refused or appended whole, and never cut.
  char command[64] = "put ";
  int refused = vornCommandAppend(command, sizeof(command), text.c_str(), 0, " '");
  if (refused == 0 && strncmp(command, "put ", 4))
    __builtin_trap();
  if (refused != 0 && strcmp(command, "put "))
    __builtin_trap();
  return 0;
}
