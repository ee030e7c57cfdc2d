// Fuzz the HTTP response reader: status lines, headers, interim answers,
// Content-Length, chunked and close-delimited bodies, and the challenge
// parser behind httpGetSubField.  The first byte picks how many bytes each
// read returns, so that every split of the input is reached.
#include <stddef.h>
#include <stdint.h>

#include "vorn/http-private.h"

// Read one answer (interim ones included) and its body; 1 when the
// connection can carry another request.
static int read_one(http_t *http)
{
  if (httpGet(http, "/printers/") < 0)
    return 0;
  http_status_t status;
  int interim = 0;
  do
    status = httpUpdate(http);
  while (status == HTTP_CONTINUE && ++interim < 64);
  if (status == HTTP_ERROR)
    return 0;
  char value[HTTP_MAX_VALUE];
  httpGetSubField(http, HTTP_FIELD_WWW_AUTHENTICATE, "nonce", value, sizeof(value));
  httpGetSubField(http, HTTP_FIELD_WWW_AUTHENTICATE, "realm", value, 8);
  httpGetHeader(http, "Content-Type");
  char buf[300];
  for (;;) {
    ssize_t n = httpRead(http, buf, sizeof(buf));
    if (n <= 0)
      return n == 0;
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  if (size < 1)
    return 0;
  size_t step = data[0] & 7;  // 0: reads as large as asked
  http_t *http = httpOpenMemory(data + 1, size - 1, "fuzzhost");
  if (!http)
    return 0;
  http->priv->mem_step = step;
  for (int i = 0; i < 4 && read_one(http); i++)
    ;
  httpFlush(http);
  httpClose(http);
  return 0;
}
