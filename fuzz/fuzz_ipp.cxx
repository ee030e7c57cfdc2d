// libFuzzer target of the IPP decoder.  Each input is decoded whole, then
// fed to the incremental decoder in pieces of sizes drawn from the input
// itself; both must reach the same verdict (the same message, or the same
// error, or a truncation that the incremental decoder sees as "more").  A
// message that decodes must encode back to exactly the bytes it came from.
// A third decoder, in the same pieces, hands the job groups to a sink as
// they end (using their memory again for the next group): it must reach
// the same verdict, the sink must see the job groups of the whole message,
// and the message it keeps the rest.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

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

// Append the attributes from first (up to the end of the list, separators
// left out) to out in a form that tells their names, groups and values
// apart; keep: which groups count (job groups or the others).
static void digest(const ipp_attribute_t *first, int jobs, std::string *out)
{
  for (const ipp_attribute_t *a = first; a; a = a->next) {
    if (!a->name || (a->group_tag == IPP_TAG_JOB) != (jobs != 0))
      continue;
    char head[64];
    snprintf(head, sizeof(head), "|%d:%d:", (int)a->group_tag, a->num_values);
    *out += head;
    *out += a->name;
    for (int i = 0; i < a->num_values; i++) {
      const ipp_value_t &v = a->values[i];
      int tag = (int)ippValueTag(a, i);
      snprintf(head, sizeof(head), "/%d=", tag);
      *out += head;
      if (tag == IPP_TAG_INTEGER || tag == IPP_TAG_ENUM) {
        *out += std::to_string(v.integer);
      } else if (tag == IPP_TAG_BOOLEAN) {
        *out += std::to_string(v.boolean);
      } else if (tag == IPP_TAG_BEGIN_COLLECTION) {
        std::string inner;
        if (v.collection)
          for (const ipp_attribute_t *m = v.collection->attrs; m; m = m->next)
            inner += std::string("{") + (m->name ? m->name : "") + ":" + std::to_string(m->num_values) + "}";
        *out += inner;
      } else if (tag == IPP_TAG_TEXTLANG || tag == IPP_TAG_NAMELANG || tag == IPP_TAG_TEXT ||
                 tag == IPP_TAG_NAME || (tag >= IPP_TAG_KEYWORD && tag <= IPP_TAG_MIMETYPE)) {
        *out += v.string.language ? v.string.language : "";
        *out += "#";
        *out += v.string.text ? v.string.text : "";
      } else if (tag != IPP_TAG_DATE && tag != IPP_TAG_RESOLUTION && tag != IPP_TAG_RANGE) {
        if (v.unknown.length > 0 && v.unknown.data)
          out->append((const char *)v.unknown.data, (size_t)v.unknown.length);
      }
    }
  }
}

// The sink's callback: the group's digest.
static void sink_group(void *data, ipp_attribute_t *first)
{
  digest(first, 1, (std::string *)data);
}

// Decode data in the pieces seed gives with a job-group sink; the status,
// the groups seen (digest) and what the message kept (digest of the rest).
static ipp_decode_t decode_with_sink(const uint8_t *data, size_t size, uint32_t seed,
                                     std::string *groups, std::string *kept, std::string *error)
{
  ipp_decoder_t *d = ippDecoderNew(0);
  if (!d)
    return IPP_DECODE_ERROR;
  ipp_group_sink_t sink = {IPP_TAG_JOB, sink_group, groups};
  ippDecoderSetGroupSink(d, &sink);
  uint32_t state = seed;
  ipp_decode_t status = IPP_DECODE_MORE;
  for (size_t pos = 0; pos < size && status == IPP_DECODE_MORE;) {
    size_t n = next_piece(&state);
    if (n > size - pos)
      n = size - pos;
    status = ippDecoderFeed(d, data + pos, n, nullptr);
    pos += n;
  }
  *error = ippDecoderError(d);
  if (status == IPP_DECODE_DONE) {
    ipp_str *msg = ippDecoderTake(d);
    digest(msg->attrs, 0, kept);
    ippDelete(msg);
  }
  ippDecoderDelete(d);
  return status;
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

  std::string groups, kept, sink_error;
  ipp_decode_t sunk = decode_with_sink(data, size, seed_of(data, size), &groups, &kept, &sink_error);
  if (sunk != status)
    fail("the decoder with a sink reached another verdict", sink_error.c_str());
  if (status == IPP_DECODE_ERROR && sink_error != ippDecoderError(d))
    fail("the decoder with a sink failed with another error", sink_error.c_str());
  if (whole) {
    std::string jobs, rest;
    digest(whole->attrs, 1, &jobs);
    digest(whole->attrs, 0, &rest);
    if (sunk == IPP_DECODE_DONE && (jobs != groups || rest != kept))
      fail("the sink's groups or the message it kept differ", nullptr);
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
