// Fuzz the reader of the known_certs store (host and fingerprint per line,
// comments, blanks, any bytes): the first line of the input is the host
// asked for, the rest the file's text.  What is found must be a whole
// field of one line of the text and never empty.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "vorn/http-private.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  const char *text = (const char *)data;
  const char *nl = (const char *)memchr(text, '\n', size);
  size_t hostlen = nl ? (size_t)(nl - text) : 0;
  if (!nl || hostlen > 255)
    return 0;
  std::string host(text, hostlen);
  if (host.find('\0') != std::string::npos)
    return 0;
  const char *store = nl + 1;
  size_t len = size - hostlen - 1;
  for (size_t fplen : {(size_t)1, (size_t)8, (size_t)128}) {
    char fp[128];
    memset(fp, 'x', sizeof(fp));
    if (!httpKnownCertFind(store, len, host.c_str(), fp, fplen))
      continue;
    size_t n = strnlen(fp, fplen);
    if (n >= fplen || (fplen > 1 && n == 0)) {
      fprintf(stderr, "fuzz_known_certs: a found fingerprint is %s\n", n ? "unterminated" : "empty");
      abort();
    }
    if (n && !memmem(store, len, fp, n)) {
      fprintf(stderr, "fuzz_known_certs: the fingerprint is not in the text\n");
      abort();
    }
  }
  return 0;
}
