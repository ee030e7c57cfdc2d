// Fuzz the reader of the client files (~/.vornrc, client.conf): the parser
// of "Keyword value" lines with several keywords and value sizes, and the
// settings read from the input as a real ~/.vornrc (server and port,
// encryption, the deadlines).
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "vorn/settings-private.h"
#include "vorn/vorn.h"

static std::string vornrc;

// A private HOME with an empty server root, so that only the input counts.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
  char dir[] = "/tmp/fuzz-client-files-XXXXXX";
  if (!mkdtemp(dir))
    abort();
  setenv("HOME", dir, 1);
  setenv("VORN_SERVERROOT", dir, 1);
  unsetenv("VORN_SERVER");
  unsetenv("IPP_PORT");
  vornrc = std::string(dir) + "/.vornrc";
  return 0;
}

static void fail(const char *what)
{
  fprintf(stderr, "fuzz_client_files: %s\n", what);
  abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  const char *text = (const char *)data;
  static const char *const KEYWORDS[] = {"ServerName", "Encryption", "AnswerTimeout", "User", "S"};
  for (const char *keyword : KEYWORDS)
    for (size_t valuelen : {(size_t)1, (size_t)4, (size_t)256}) {
      char value[256];
      memset(value, 'x', sizeof(value));
      if (!vornClientFileValue(text, size, keyword, value, valuelen))
        continue;
      size_t n = strnlen(value, valuelen);
      if (n >= valuelen)
        fail("a value is not terminated");
      // A value cut to the buffer may end in a blank; a whole one may not.
      if (valuelen > 1 && (n == 0 || value[0] == ' ' || (n + 1 < valuelen && value[n - 1] == ' ')))
        fail("a value is empty or keeps its blanks");
    }

  FILE *fp = fopen(vornrc.c_str(), "wb");
  if (!fp)
    return 0;
  fwrite(data, 1, size, fp);
  fclose(fp);
  vornResetSettings();
  const char *server = vornServer();
  int port = ippPort();
  http_encryption_t e = vornEncryption();
  http_timeouts_t t;
  vornTimeouts(&t);
  if (!server || !*server || port < 1 || port > 65535)
    fail("no server or a port outside 1-65535");
  if (e < HTTP_ENCRYPT_IF_REQUESTED || e > HTTP_ENCRYPT_ALWAYS)
    fail("an encryption setting outside the four");
  if (!(t.connect > 0 && t.connect <= 86400) || !(t.handshake > 0 && t.handshake <= 86400) ||
      !(t.answer > 0 && t.answer <= 86400))
    fail("a deadline outside (0, 1 day]");
  return 0;
}
