// Fuzz the URI splitter with buffers of every small size (so that each cut
// is reached), and the Base64 decoder with the same text.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>

#include "vorn/http.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  if (size < 1)
    return 0;
  int len = 1 + data[0] % 40;  // small buffers exercise every cut
  std::string uri((const char *)data + 1, size - 1);
  const char *text = uri.c_str();  // stops at an embedded NUL, as C callers would
  char scheme[64], user[64], host[64], resource[64];
  int port = 0;
  httpSeparate(text, scheme, len, user, len, host, len, &port, resource, len);
  char big_scheme[1024], big_user[1024], big_host[1024], big_resource[1024];
  httpSeparate(text, big_scheme, sizeof(big_scheme), big_user, sizeof(big_user), big_host,
               sizeof(big_host), &port, big_resource, sizeof(big_resource));
  if (port < 0 || port > 65535 || strlen(host) >= (size_t)len)
    __builtin_trap();
  unsigned char out[48];
  int n = httpDecode64(out, (size_t)len, text);
  if (n > len)
    __builtin_trap();
  char encoded[64];
  httpEncode64(encoded, (size_t)len, text);
  if (strlen(encoded) >= (size_t)len)
    __builtin_trap();
  (void)out;
  return 0;
}
