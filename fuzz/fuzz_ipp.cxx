// libFuzzer target of the IPP decoder.  Each input is decoded whole, then
// fed to the incremental decoder in pieces of sizes drawn from the input
// itself; both must reach the same verdict (the same message, or the same
// error, or a truncation that the incremental decoder sees as "more").  A
// message that decodes must encode back to exactly the bytes it came from.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "vorn/ipp.h"

// Stop the run with the reason: libFuzzer saves the input that caused it.
static void fail(const char *what, const char *detail)
{
  fprintf(stderr, "fuzz_ipp: %s%s%s\n", what, detail ? ": " : "", detail ? detail : "");
  abort();
}

// Piece sizes from a small xorshift generator seeded with the input, mostly
// short (so items are cut everywhere), sometimes long.
static size_t next_piece(uint32_t *state)
{
  uint32_t x = *state;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  *state = x;
  return (x & 7) == 0 ? 1 + x % 4096 : 1 + x % 17;
}

static uint32_t seed_of(const uint8_t *data, size_t size)
{
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < size; i++)
    h = (h ^ data[i]) * 16777619u;
  return h ? h : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  char err[256];
  size_t consumed = 0;
  ipp_str *whole = ippDecode(data, size, &consumed, err, sizeof(err));

  ipp_decoder_t *d = ippDecoderNew(0);
  if (!d)
    return 0;
  uint32_t state = seed_of(data, size);
  ipp_decode_t status = IPP_DECODE_MORE;
  size_t pos = 0;
  size_t used_total = 0;
  while (pos < size && status == IPP_DECODE_MORE) {
    size_t n = next_piece(&state);
    if (n > size - pos)
      n = size - pos;
    size_t used = 0;
    status = ippDecoderFeed(d, data + pos, n, &used);
    if (status == IPP_DECODE_MORE && used != n)
      fail("MORE did not take the whole piece", nullptr);
    used_total += used;
    pos += n;
  }

  if (whole) {
    if (status != IPP_DECODE_DONE)
      fail("whole decode succeeded, pieces did not", ippDecoderError(d));
    if (used_total != consumed)
      fail("whole and pieces consumed different lengths", nullptr);
    size_t len = 0;
    unsigned char *again = ippEncode(whole, &len);
    if (!again || len != consumed || memcmp(again, data, consumed) != 0)
      fail("re-encoding differs from the input", nullptr);
    ipp_str *msg = ippDecoderTake(d);
    size_t len2 = 0;
    unsigned char *pieces = ippEncode(msg, &len2);
    if (!pieces || len2 != len || memcmp(pieces, again, len) != 0)
      fail("the message from pieces differs", nullptr);
    free(pieces);
    free(again);
    ippDelete(msg);
    ippDelete(whole);
  } else if (strncmp(err, "truncated message", 17) == 0) {
    if (status != IPP_DECODE_MORE)
      fail("a truncated input did not leave the decoder waiting", ippDecoderError(d));
  } else {
    if (status != IPP_DECODE_ERROR)
      fail("whole decode failed, pieces did not", err);
    if (strcmp(err, ippDecoderError(d)) != 0)
      fail("different errors", err);
  }
  ippDecoderDelete(d);
  return 0;
}
