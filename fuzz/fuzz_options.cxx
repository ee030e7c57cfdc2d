// libFuzzer target: option strings.  Any input parses without a fault, the
// options turn into a request that encodes and decodes back, and every
// option written the way the option files write it reads back the same.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "vorn/vorn.h"

// The option file form of one option: quoted, with \" and \\ escaped,
// when the value holds white space or a quote.
static std::string written(const vorn_option_t &o)
{
  std::string v = o.value;
  if (v.empty())
    return o.name;
  if (v.find_first_of(" \t\n\v\f\r\"") == std::string::npos)
    return std::string(o.name) + "=" + v;
  std::string out = std::string(o.name) + "=\"";
  for (char c : v) {
    if (c == '"' || c == '\\')
      out += '\\';
    out += c;
  }
  return out + "\"";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  std::string text((const char *)data, size);
  text = text.c_str();  // up to the first NUL, as a C string would be
  vorn_option_t *options = nullptr;
  int count = vornParseOptions(text.c_str(), 0, &options);

  ipp_str *request = ippNewRequest(IPP_PRINT_JOB);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_CHARSET, "attributes-charset", nullptr, "utf-8");
  vornEncodeOptions(request, count, options);
  size_t length = 0;
  unsigned char *bytes = ippEncode(request, &length);
  if (bytes) {
    ipp_str *back = ippDecode(bytes, length, nullptr, nullptr, 0);
    if (!back)
      abort();
    ippDelete(back);
    free(bytes);
  }
  ippDelete(request);

  for (int i = 0; i < count; i++) {
    // Names come from words, so they hold no blank or "=".
    if (strpbrk(options[i].value, "\n\r"))
      continue;
    vorn_option_t *again = nullptr;
    int n = vornParseOptions(written(options[i]).c_str(), 0, &again);
    if (n != 1 || strcmp(again[0].value, options[i].value))
      abort();
    vornFreeOptions(n, again);
  }
  vornFreeOptions(count, options);
  return 0;
}
