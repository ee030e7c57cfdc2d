// IPP codec: hand-written messages decoded whole, in pieces and cut short,
// re-encoded byte for byte; malformed input; building messages; finding
// attributes; names of status codes, operations and tags; dateTime.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "ipp-fixtures.h"
#include "vorn/ipp.h"

namespace {

std::string dumpMessage(const ipp_str *ipp);

std::string hex(const void *data, size_t len)
{
  std::string out;
  char buf[3];
  for (size_t i = 0; i < len; i++) {
    snprintf(buf, sizeof(buf), "%02x", ((const unsigned char *)data)[i]);
    out += buf;
  }
  return out;
}

// One value as "tag=value".
std::string dumpValue(ipp_tag_t tag, const ipp_value_t &v)
{
  std::string out = std::string(ippTagString(tag)) + "=";
  char buf[64];
  switch (tag) {
    case IPP_TAG_INTEGER:
    case IPP_TAG_ENUM:
      return out + std::to_string(v.integer);
    case IPP_TAG_BOOLEAN:
      return out + (v.boolean ? "true" : "false");
    case IPP_TAG_DATE:
      return out + hex(v.date, 11);
    case IPP_TAG_RESOLUTION:
      snprintf(buf, sizeof(buf), "%dx%d/%d", v.resolution.xres, v.resolution.yres,
               (int)v.resolution.units);
      return out + buf;
    case IPP_TAG_RANGE:
      snprintf(buf, sizeof(buf), "%d-%d", v.range.lower, v.range.upper);
      return out + buf;
    case IPP_TAG_TEXTLANG:
    case IPP_TAG_NAMELANG:
      return out + (v.string.language ? v.string.language : "(null)") + ":\"" +
             (v.string.text ? v.string.text : "(null)") + "\"";
    case IPP_TAG_TEXT:
    case IPP_TAG_NAME:
    case IPP_TAG_KEYWORD:
    case IPP_TAG_URI:
    case IPP_TAG_URISCHEME:
    case IPP_TAG_CHARSET:
    case IPP_TAG_LANGUAGE:
    case IPP_TAG_MIMETYPE:
      return out + "\"" + (v.string.text ? v.string.text : "(null)") + "\"";
    case IPP_TAG_BEGIN_COLLECTION: {
      std::string members;
      for (const ipp_attribute_t *m = v.collection ? v.collection->attrs : nullptr; m;
           m = m->next) {
        members += members.empty() ? "" : "; ";
        members += m->name ? m->name : "(sep)";
        for (int i = 0; i < m->num_values; i++)
          members += " " + dumpValue(ippValueTag(m, i), m->values[i]);
      }
      return out + "{" + members + "}";
    }
    default:
      return out + "0x" + hex(v.unknown.data, (size_t)v.unknown.length);
  }
}

// The message as text: a header line, then one line per attribute
// ("group name tag=value ...") or separator ("-- delimiter").
std::string dumpMessage(const ipp_str *ipp)
{
  char buf[64];
  snprintf(buf, sizeof(buf), "v%d.%d code=0x%04x id=%d\n", ipp->version[0], ipp->version[1],
           ipp->operation_id, ipp->request_id);
  std::string out = buf;
  for (const ipp_attribute_t *a = ipp->attrs; a; a = a->next) {
    if (!a->name) {
      out += std::string("-- ") + ippTagString(a->value_tag) + "\n";
      continue;
    }
    out += std::string(ippTagString(a->group_tag)) + " " + a->name;
    for (int i = 0; i < a->num_values; i++)
      out += " " + dumpValue(ippValueTag(a, i), a->values[i]);
    out += "\n";
  }
  return out;
}

Bytes encode(const ipp_str *ipp)
{
  size_t len = 0;
  unsigned char *buf = ippEncode(ipp, &len);
  Bytes out(buf, buf + len);
  free(buf);
  return out;
}

std::string asText(const Bytes &b)
{
  return hex(b.data(), b.size());
}

// Feed data to a new decoder in pieces of the given sizes (cycled); returns
// the last status, with the total consumed, the message (DONE only) and the
// error text.
struct FeedResult {
  ipp_decode_t status = IPP_DECODE_MORE;
  size_t consumed = 0;
  std::string dump;
  Bytes encoded;
  std::string error;
};

FeedResult feedPieces(const Bytes &data, const std::vector<size_t> &sizes, size_t max_size = 0)
{
  FeedResult r;
  ipp_decoder_t *d = ippDecoderNew(max_size);
  size_t pos = 0;
  for (size_t k = 0; pos < data.size(); k++) {
    size_t n = std::min(sizes[k % sizes.size()], data.size() - pos);
    size_t used = 0;
    r.status = ippDecoderFeed(d, data.data() + pos, n, &used);
    r.consumed += used;
    pos += n;
    if (r.status != IPP_DECODE_MORE) {
      EXPECT_TRUE(r.status == IPP_DECODE_ERROR || used <= n);
      break;
    }
    EXPECT_EQ(used, n) << "MORE must take the whole piece";
  }
  r.error = ippDecoderError(d);
  if (r.status == IPP_DECODE_DONE) {
    ipp_str *msg = ippDecoderTake(d);
    r.dump = dumpMessage(msg);
    r.encoded = encode(msg);
    ippDelete(msg);
  }
  ippDecoderDelete(d);
  return r;
}

const std::vector<std::vector<size_t>> PIECE_PATTERNS = {
    {1}, {2}, {3}, {7}, {5, 1, 13, 2}, {64}, {4096}};

TEST(IppFixtures, DecodeWholeAndReencodeByteExact)
{
  for (const IppFixture &f : ippFixtures()) {
    SCOPED_TRACE(f.name);
    char err[256] = "unset";
    size_t consumed = 0;
    ipp_str *msg = ippDecode(f.bytes.data(), f.bytes.size(), &consumed, err, sizeof(err));
    ASSERT_NE(msg, nullptr) << err;
    EXPECT_STREQ(err, "");
    EXPECT_EQ(consumed, f.bytes.size());
    EXPECT_EQ(dumpMessage(msg), f.dump);
    EXPECT_EQ(ippLength(msg), f.bytes.size());
    EXPECT_EQ(asText(encode(msg)), asText(f.bytes));
    ippDelete(msg);
  }
}

TEST(IppFixtures, FedInPiecesGivesTheSameMessage)
{
  for (const IppFixture &f : ippFixtures()) {
    for (const std::vector<size_t> &sizes : PIECE_PATTERNS) {
      SCOPED_TRACE(std::string(f.name) + ", first piece size " + std::to_string(sizes[0]));
      FeedResult r = feedPieces(f.bytes, sizes);
      ASSERT_EQ(r.status, IPP_DECODE_DONE) << r.error;
      EXPECT_EQ(r.consumed, f.bytes.size());
      EXPECT_EQ(r.dump, f.dump);
      EXPECT_EQ(asText(r.encoded), asText(f.bytes));
    }
  }
}

// Every proper prefix is incomplete: the whole-buffer decoder reports a
// truncation, the incremental one asks for more and then finishes the same
// message from the rest.
TEST(IppFixtures, CutAtEveryOffset)
{
  for (const IppFixture &f : ippFixtures()) {
    for (size_t cut = 0; cut < f.bytes.size(); cut++) {
      SCOPED_TRACE(std::string(f.name) + ", cut at " + std::to_string(cut));
      char err[256] = "";
      ipp_str *msg = ippDecode(f.bytes.data(), cut, nullptr, err, sizeof(err));
      EXPECT_EQ(msg, nullptr);
      ippDelete(msg);
      EXPECT_NE(strstr(err, "truncated message"), nullptr) << err;

      ipp_decoder_t *d = ippDecoderNew(0);
      size_t used = 0;
      EXPECT_EQ(ippDecoderFeed(d, f.bytes.data(), cut, &used), IPP_DECODE_MORE);
      EXPECT_EQ(ippDecoderTake(d), nullptr);
      ASSERT_EQ(ippDecoderFeed(d, f.bytes.data() + cut, f.bytes.size() - cut, &used),
                IPP_DECODE_DONE)
          << ippDecoderError(d);
      EXPECT_EQ(used, f.bytes.size() - cut);
      msg = ippDecoderTake(d);
      EXPECT_EQ(dumpMessage(msg), f.dump);
      ippDelete(msg);
      ippDecoderDelete(d);
    }
  }
}

// Document data after the message is not the decoder's; input after DONE or
// ERROR is refused.
TEST(IppDecoder, StopsAtEndOfAttributes)
{
  Bytes msg = getPrinterAttributesRequest();
  Bytes withData = msg;
  for (char c : std::string("%!PS-Adobe-3.0\n"))
    withData.push_back((unsigned char)c);

  size_t consumed = 0;
  ipp_str *ipp = ippDecode(withData.data(), withData.size(), &consumed, nullptr, 0);
  ASSERT_NE(ipp, nullptr);
  EXPECT_EQ(consumed, msg.size());
  ippDelete(ipp);

  for (const std::vector<size_t> &sizes : PIECE_PATTERNS) {
    FeedResult r = feedPieces(withData, sizes);
    EXPECT_EQ(r.status, IPP_DECODE_DONE);
    EXPECT_EQ(r.consumed, msg.size());
  }

  ipp_decoder_t *d = ippDecoderNew(0);
  ASSERT_EQ(ippDecoderFeed(d, withData.data(), withData.size(), &consumed), IPP_DECODE_DONE);
  EXPECT_EQ(ippDecoderFeed(d, withData.data(), withData.size(), &consumed), IPP_DECODE_DONE);
  EXPECT_EQ(consumed, 0u);
  ippDelete(ippDecoderTake(d));
  EXPECT_EQ(ippDecoderTake(d), nullptr);
  ippDecoderDelete(d);

  d = ippDecoderNew(0);
  const unsigned char bad[] = {1, 1, 0, 0, 0, 0, 0, 1, 0x44, 0, 1, 'k'};  // before any group
  EXPECT_EQ(ippDecoderFeed(d, bad, sizeof(bad), nullptr), IPP_DECODE_MORE);
  const unsigned char rest[] = {0, 1, 'v', 3};
  EXPECT_EQ(ippDecoderFeed(d, rest, sizeof(rest), nullptr), IPP_DECODE_ERROR);
  std::string first = ippDecoderError(d);
  EXPECT_EQ(ippDecoderFeed(d, msg.data(), msg.size(), &consumed), IPP_DECODE_ERROR);
  EXPECT_EQ(first, ippDecoderError(d));
  EXPECT_EQ(ippDecoderTake(d), nullptr);
  ippDecoderDelete(d);
}

// The header (8 octets) and the operation group tag put the first item at
// offset 9 in these cases.
Bytes withOperationGroup(const std::function<void(Wire &)> &items, bool end = true)
{
  Wire w;
  w.header(1, 1, 0, 1).tag(0x01);
  items(w);
  if (end)
    w.end();
  return w.bytes();
}

Bytes nestedCollections(int depth)
{
  return withOperationGroup([depth](Wire &w) {
    w.begin("c");
    for (int i = 1; i < depth; i++)
      w.member("m").value(0x34, "");
    w.member("leaf").value(0x21, be32(1));
    for (int i = 0; i < depth; i++)
      w.endCol();
  });
}

struct MalformedCase {
  const char *name;
  Bytes bytes;
  const char *error;   // expected part of the error text
  bool truncated;      // the incremental decoder just waits for more
};

std::vector<MalformedCase> malformedCases()
{
  std::string longName(200, 'n');
  return {
      {"short header", Bytes{1, 1, 0, 0, 0}, "header has 5 of 8 octets", true},
      {"no end tag",
       withOperationGroup([](Wire &w) { w.item(0x47, "attributes-charset", "utf-8"); }, false),
       "no end-of-attributes tag at offset 37", true},
      {"name longer than the rest",
       withOperationGroup([](Wire &w) { w.tag(0x44).raw(be16(200) + "abc"); }, false),
       "item at offset 9 is cut after 6 octets", true},
      {"value longer than the rest",
       withOperationGroup([](Wire &w) { w.tag(0x44).raw(be16(1) + "k" + be16(900) + "v"); },
                          false),
       "item at offset 9 is cut after 7 octets", true},
      {"name length over 32767",
       withOperationGroup([](Wire &w) { w.tag(0x44).raw(be16(0x8000)); }),
       "name length 32768 at offset 10 exceeds 32767", false},
      {"value length over 32767",
       withOperationGroup([](Wire &w) { w.tag(0x44).raw(be16(1) + "k" + be16(0xFFFF)); }),
       "value length 65535 at offset 13 exceeds 32767", false},
      {"integer of 3 octets",
       withOperationGroup([](Wire &w) { w.item(0x21, "copies", std::string("\0\0\1", 3)); }),
       "integer value of 3 octets at offset 9 (needs 4)", false},
      {"enum of 5 octets",
       withOperationGroup([](Wire &w) { w.item(0x23, "printer-state", std::string(5, '\0')); }),
       "enum value of 5 octets at offset 9 (needs 4)", false},
      {"boolean of 2 octets",
       withOperationGroup([](Wire &w) { w.item(0x22, "b", std::string(2, '\0')); }),
       "boolean value of 2 octets at offset 9 (needs 1)", false},
      {"boolean neither 0 nor 1", withOperationGroup([](Wire &w) { w.item(0x22, "b", "\x02"); }),
       "boolean value 0x02 at offset 9", false},
      {"dateTime of 10 octets",
       withOperationGroup([](Wire &w) { w.item(0x31, "d", std::string(10, '\0')); }),
       "dateTime value of 10 octets at offset 9 (needs 11)", false},
      {"resolution of 8 octets",
       withOperationGroup([](Wire &w) { w.item(0x32, "r", std::string(8, '\0')); }),
       "resolution value of 8 octets at offset 9 (needs 9)", false},
      {"rangeOfInteger of 9 octets",
       withOperationGroup([](Wire &w) { w.item(0x33, "r", std::string(9, '\0')); }),
       "rangeOfInteger value of 9 octets at offset 9 (needs 8)", false},
      {"textWithLanguage of 3 octets",
       withOperationGroup([](Wire &w) { w.item(0x35, "t", std::string(3, '\0')); }),
       "textWithLanguage value of 3 octets at offset 9 (needs at least 4)", false},
      {"textWithLanguage language too long",
       withOperationGroup([](Wire &w) { w.item(0x35, "t", be16(9) + "en" + be16(1) + "x"); }),
       "textWithLanguage value at offset 9: inner lengths do not add up to 7", false},
      {"nameWithLanguage text too short",
       withOperationGroup([](Wire &w) { w.item(0x36, "t", be16(2) + "en" + be16(5) + "x"); }),
       "nameWithLanguage value at offset 9: inner lengths", false},
      {"extension of 3 octets", withOperationGroup([](Wire &w) { w.item(0x7F, "x", "abc"); }),
       "extension value of 3 octets at offset 9 (needs at least 4)", false},
      {"memberAttrName outside a collection",
       withOperationGroup([](Wire &w) { w.item(0x4A, "", "media-size"); }),
       "memberAttrName outside a collection at offset 9", false},
      {"endCollection outside a collection", withOperationGroup([](Wire &w) { w.endCol(); }),
       "endCollection outside a collection at offset 9", false},
      {"additional value first in a group",
       withOperationGroup([](Wire &w) { w.value(0x44, "orphan"); }),
       "additional value at offset 9 has no attribute before it", false},
      {"additional value after a new group tag",
       withOperationGroup([](Wire &w) { w.item(0x44, "k", "a").tag(0x04).value(0x44, "b"); }),
       "additional value at offset 17 has no attribute before it", false},
      {"attribute before any group",
       Wire().header(1, 1, 0, 1).item(0x44, "k", "v").end().bytes(),
       "attribute at offset 8 comes before any group tag", false},
      {"reserved delimiter 0x00", withOperationGroup([](Wire &w) { w.tag(0x00); }),
       "reserved delimiter tag 0x00 at offset 9", false},
      {"NUL in a name", withOperationGroup([](Wire &w) { w.item(0x44, std::string("a\0b", 3), "v"); }),
       "attribute name at offset 9 holds a NUL octet", false},
      {"NUL in a keyword",
       withOperationGroup([](Wire &w) { w.item(0x44, "k", std::string("a\0", 2)); }),
       "keyword value at offset 9 holds a NUL octet", false},
      {"begCollection with a value",
       withOperationGroup([](Wire &w) { w.item(0x34, "c", "xx"); }),
       "begCollection value of 2 octets at offset 9 (needs 0)", false},
      {"endCollection with a value",
       withOperationGroup([](Wire &w) {
         w.begin("c").member("m").value(0x21, be32(1)).value(0x37, "x");
       }),
       "endCollection value of 1 octets at offset 30 (needs 0)", false},
      {"collection value before memberAttrName",
       withOperationGroup([](Wire &w) { w.begin("c").value(0x21, be32(1)).endCol(); }),
       "collection value with no memberAttrName before it at offset 15", false},
      {"collection member without value",
       withOperationGroup([](Wire &w) { w.begin("c").member("m").endCol(); }),
       "collection member \"m\" has no value at offset 21", false},
      {"empty memberAttrName",
       withOperationGroup([](Wire &w) { w.begin("c").member("").value(0x21, be32(1)).endCol(); }),
       "empty memberAttrName at offset 15", false},
      {"named attribute inside a collection",
       withOperationGroup([](Wire &w) { w.begin("c").item(0x21, "copies", be32(1)).endCol(); }),
       "attribute name inside a collection at offset 15", false},
      {"end-of-attributes inside a collection",
       withOperationGroup([](Wire &w) { w.begin("c").member("m").value(0x21, be32(1)); }),
       "end-of-attributes tag at offset 30 inside a collection", false},
      {"group tag inside a collection",
       withOperationGroup([](Wire &w) { w.begin("c").tag(0x04); }),
       "group tag at offset 15 inside a collection", false},
      {"collections nested 33 deep", nestedCollections(33),
       "collections nested deeper than 32 at offset", false},
  };
}

TEST(IppDecoder, RejectsMalformedInput)
{
  for (const MalformedCase &c : malformedCases()) {
    SCOPED_TRACE(c.name);
    char err[256] = "";
    size_t consumed = 99;
    ipp_str *msg = ippDecode(c.bytes.data(), c.bytes.size(), &consumed, err, sizeof(err));
    EXPECT_EQ(msg, nullptr) << dumpMessage(msg);
    ippDelete(msg);
    EXPECT_EQ(consumed, 0u);
    EXPECT_NE(strstr(err, c.error), nullptr) << "error: " << err;

    // Byte by byte the decoder must come to the same verdict, never to DONE.
    FeedResult r = feedPieces(c.bytes, {1});
    if (c.truncated) {
      EXPECT_EQ(r.status, IPP_DECODE_MORE);
    } else {
      EXPECT_EQ(r.status, IPP_DECODE_ERROR);
      EXPECT_EQ(r.error, err);
    }
  }
}

// Tags the enumeration does not name (0x80, 0xFB, an extension's real tag)
// and resolution units other than 3 and 4 are values a server may send:
// they must read back as they came, without undefined behaviour.
TEST(IppDecoder, KeepsTagsAndUnitsTheEnumerationsDoNotName)
{
  Bytes bytes = Wire()
                    .header(1, 1, 0x0000, 1)
                    .tag(0x01)
                    .item(0x47, "attributes-charset", "utf-8")
                    .tag(0x04)
                    .item(0x80, "vendor-value", "ab")
                    .value(0xFB, "c")
                    .value(0x80, "")
                    .item(0xFB, "other-vendor-value", "x")
                    .item(0x32, "printer-resolution", be32(600) + be32(300) + "\xff")
                    .end()
                    .bytes();
  ipp_str *msg = ippDecode(bytes.data(), bytes.size(), nullptr, nullptr, 0);
  ASSERT_NE(nullptr, msg);
  ipp_attribute_t *a = ippFindAttribute(msg, "vendor-value", IPP_TAG_ZERO);
  ASSERT_NE(nullptr, a);
  ASSERT_EQ(3, a->num_values);
  EXPECT_EQ(0x80, (int)a->value_tag);
  EXPECT_EQ(0x80, (int)ippValueTag(a, 0));
  EXPECT_EQ(0xFB, (int)ippValueTag(a, 1));
  EXPECT_EQ(0x80, (int)ippValueTag(a, 2));
  EXPECT_STREQ("0x00fb", ippTagString(ippValueTag(a, 1)));
  a = ippFindAttribute(msg, "other-vendor-value", (ipp_tag_t)0xFB);
  ASSERT_NE(nullptr, a);
  EXPECT_EQ(0xFB, (int)a->value_tag);
  a = ippFindAttribute(msg, "printer-resolution", IPP_TAG_RESOLUTION);
  ASSERT_NE(nullptr, a);
  EXPECT_EQ(0xFF, (int)a->values[0].resolution.units);
  EXPECT_EQ(asText(encode(msg)), asText(bytes));
  ippDelete(msg);
}

TEST(IppDecoder, AcceptsNestingUpToTheLimit)
{
  Bytes bytes = nestedCollections(32);
  ipp_str *msg = ippDecode(bytes.data(), bytes.size(), nullptr, nullptr, 0);
  ASSERT_NE(msg, nullptr);
  EXPECT_EQ(asText(encode(msg)), asText(bytes));
  ippDelete(msg);
}

TEST(IppDecoder, MaxSizeBoundsTheMessage)
{
  Bytes msg = getPrinterAttributesRequest();
  EXPECT_EQ(feedPieces(msg, {1}, msg.size()).status, IPP_DECODE_DONE);
  FeedResult r = feedPieces(msg, {16}, msg.size() - 1);
  EXPECT_EQ(r.status, IPP_DECODE_ERROR);
  EXPECT_NE(r.error.find("exceeds"), std::string::npos) << r.error;

  // A declared length past the bound fails at once instead of waiting for
  // (and buffering) data that would be refused anyway.
  Bytes head = withOperationGroup([](Wire &w) { w.tag(0x41).raw(be16(1) + "t" + be16(30000)); },
                                  false);
  r = feedPieces(head, {head.size()}, 1000);
  EXPECT_EQ(r.status, IPP_DECODE_ERROR);
  EXPECT_NE(r.error.find("message exceeds 1000 bytes at offset 9"), std::string::npos)
      << r.error;
}

// Feed the header, an operation group and then at least `count` octets of
// filler in 64 KiB pieces; the status and how much filler went in.
struct FloodResult {
  ipp_decode_t status;
  size_t fed;
  std::string error;
  bool too_large;
};

FloodResult flood(ipp_decoder_t *d, unsigned char filler, size_t count)
{
  Bytes head = Wire().header(1, 1, 0, 1).tag(0x01).item(0x47, "attributes-charset", "utf-8").bytes();
  FloodResult r = {ippDecoderFeed(d, head.data(), head.size(), nullptr), 0, "", false};
  std::vector<unsigned char> piece(64 * 1024, filler);
  while (r.status == IPP_DECODE_MORE && r.fed < count) {
    r.status = ippDecoderFeed(d, piece.data(), piece.size(), nullptr);
    r.fed += piece.size();
  }
  r.error = ippDecoderError(d);
  r.too_large = ippDecoderTooLarge(d) != 0;
  return r;
}

// What a message costs in memory is bounded, not only its encoded size:
// every one-octet group tag becomes a record of 64 bytes, so a flood of
// them must stop at the memory bound, long before the size bound.
TEST(IppDecoder, BoundsWhatAMessageCostsInMemory)
{
  const size_t LIMIT = 8 << 20;
  ipp_decoder_t *d = ippDecoderNew(0);
  ippDecoderSetMemoryLimit(d, LIMIT);
  FloodResult r = flood(d, 0x04, (size_t)96 << 20);
  EXPECT_EQ(IPP_DECODE_ERROR, r.status);
  EXPECT_TRUE(r.too_large);
  EXPECT_NE(std::string::npos, r.error.find("message needs more than 8 MiB of memory at offset"))
      << r.error;
  EXPECT_LT(r.fed, LIMIT / 16) << "stopped after " << r.fed << " octets";
  ippDecoderDelete(d);

  // Values without names (5 octets, 16 bytes of memory each) are bound alike.
  d = ippDecoderNew(0);
  ippDecoderSetMemoryLimit(d, LIMIT);
  Bytes first = Wire().tag(0x04).item(0x13, "x", "").bytes();
  ASSERT_EQ(IPP_DECODE_MORE, flood(d, 0x04, 0).status);
  ASSERT_EQ(IPP_DECODE_MORE, ippDecoderFeed(d, first.data(), first.size(), nullptr));
  Bytes values;
  for (int i = 0; i < 20000; i++)
    for (unsigned char c : Wire().value(0x13, "").bytes())
      values.push_back(c);
  ipp_decode_t status = IPP_DECODE_MORE;
  size_t fed = 0;
  while (status == IPP_DECODE_MORE && fed < ((size_t)64 << 20)) {
    status = ippDecoderFeed(d, values.data(), values.size(), nullptr);
    fed += values.size();
  }
  EXPECT_EQ(IPP_DECODE_ERROR, status);
  EXPECT_TRUE(ippDecoderTooLarge(d));
  EXPECT_LT(fed, LIMIT);
  ippDecoderDelete(d);

  // A malformed message is not a large one; a decoded one may grow freely.
  d = ippDecoderNew(0);
  EXPECT_EQ(IPP_DECODE_ERROR, flood(d, 0x00, 1).status);
  EXPECT_FALSE(ippDecoderTooLarge(d));
  ippDecoderDelete(d);
}

// The largest listings decode within the default bound, and the bound is
// what stops a message that needs more.
TEST(IppDecoder, TheLargestListingsFitTheDefaultMemoryBound)
{
  Wire w;
  w.header(1, 1, 0, 1).tag(0x01).item(0x47, "attributes-charset", "utf-8");
  char buf[96];
  for (int i = 0; i < 100000; i++) {
    w.tag(0x02);
    snprintf(buf, sizeof(buf), "Quarterly report %d (final).pdf", i);
    w.item(0x42, "job-name", buf).item(0x21, "job-id", be32(i + 1)).item(0x23, "job-state", be32(3 + i % 7));
    snprintf(buf, sizeof(buf), "ipp://print-server.example.com:631/jobs/%d", i + 1);
    w.item(0x45, "job-uri", buf);
    snprintf(buf, sizeof(buf), "ipp://print-server.example.com:631/printers/printer-%05d", i % 10000);
    w.item(0x45, "job-printer-uri", buf);
    snprintf(buf, sizeof(buf), "user%03d", i % 500);
    w.item(0x42, "job-originating-user-name", buf)
        .item(0x49, "document-format", i % 4 ? "application/pdf" : "application/postscript")
        .item(0x21, "job-k-octets", be32(10 + i % 5000));
  }
  Bytes bytes = w.end().bytes();
  ipp_str *msg = ippDecode(bytes.data(), bytes.size(), nullptr, nullptr, 0);
  ASSERT_NE(nullptr, msg);
  size_t memory = ippMemorySize(msg);
  EXPECT_GT(memory, bytes.size());
  EXPECT_LT(memory * 3, IPP_MAX_MEMORY) << memory << " bytes for " << bytes.size();
  ippDelete(msg);

  ipp_decoder_t *d = ippDecoderNew(0);
  ippDecoderSetMemoryLimit(d, memory / 2);
  EXPECT_EQ(IPP_DECODE_ERROR, ippDecoderFeed(d, bytes.data(), bytes.size(), nullptr));
  EXPECT_TRUE(ippDecoderTooLarge(d));
  ippDecoderDelete(d);
}

// The attributes from first to the end of the list, one line each as
// dumpMessage writes them (separators left out).
std::string dumpAttributes(const ipp_attribute_t *first)
{
  std::string out;
  for (const ipp_attribute_t *a = first; a; a = a->next) {
    if (!a->name)
      continue;
    out += std::string(ippTagString(a->group_tag)) + " " + a->name;
    for (int i = 0; i < a->num_values; i++)
      out += " " + dumpValue(ippValueTag(a, i), a->values[i]);
    out += "\n";
  }
  return out;
}

// What a sink was given: each group dumped.
void logGroup(void *data, ipp_attribute_t *first)
{
  ((std::vector<std::string> *)data)->push_back(dumpAttributes(first));
}

// The groups of kind group of a whole decode, each dumped, and the dump
// of the message without them (and the separators that began them).
void splitGroups(const ipp_str *msg, int group, std::vector<std::string> *groups, std::string *rest)
{
  char buf[64];
  snprintf(buf, sizeof(buf), "v%d.%d code=0x%04x id=%d\n", msg->version[0], msg->version[1],
           msg->operation_id, msg->request_id);
  *rest = buf;
  std::string pending;   // a separator not yet known to begin a kept group
  for (const ipp_attribute_t *a = msg->attrs; a;) {
    if (!a->name) {
      pending = std::string("-- ") + ippTagString(a->value_tag) + "\n";
      a = a->next;
      continue;
    }
    const ipp_attribute_t *end = a;
    while (end && end->name)
      end = end->next;
    std::string dump;
    for (const ipp_attribute_t *b = a; b != end; b = b->next) {
      dump += std::string(ippTagString(b->group_tag)) + " " + b->name;
      for (int i = 0; i < b->num_values; i++)
        dump += " " + dumpValue(ippValueTag(b, i), b->values[i]);
      dump += "\n";
    }
    if (a->group_tag == group)
      groups->push_back(dump);
    else
      *rest += pending + dump;
    pending.clear();
    a = end;
  }
}

// Job groups handed to a sink as they end: the same attributes as a whole
// decode, whole or fed in pieces, with names first seen inside a handed
// group (whose memory is used again) still right in the groups kept after
// it, and a group too large for the arena's block as well.
TEST(IppDecoder, AGroupSinkGetsEachGroupAndTheMessageKeepsTheRest)
{
  Wire w;
  w.header(1, 1, 0, 7).tag(0x01).item(0x47, "attributes-charset", "utf-8");
  for (int i = 0; i < 6; i++) {
    w.tag(0x02).item(0x21, "job-id", be32(i + 1)).item(0x42, "job-name", "report " + std::to_string(i));
    w.item(0x41, i % 2 ? "x-note-odd" : "x-note-even", std::string(i == 3 ? 30000 : 5, 'n'));
    if (i == 4)
      w.item(0x44, "sides", "one-sided").value(0x44, "two-sided-long-edge").value(0x21, be32(9));
    if (i == 2)
      w.tag(0x04).item(0x42, "printer-name", "lp").item(0x41, "x-note-even", "kept")
          .item(0x42, "job-name", "kept too");
  }
  w.tag(0x05).item(0x41, "x-note-odd", "unsupported group");
  Bytes bytes = w.end().bytes();

  ipp_str *whole = ippDecode(bytes.data(), bytes.size(), nullptr, nullptr, 0);
  ASSERT_NE(nullptr, whole);
  std::vector<std::string> expected;
  std::string rest;
  splitGroups(whole, IPP_TAG_JOB, &expected, &rest);
  ippDelete(whole);
  ASSERT_EQ(6u, expected.size());

  std::vector<std::vector<size_t>> patterns = {{bytes.size()}, {1}, {7}, {4096}};
  for (const auto &pieces : patterns) {
    SCOPED_TRACE(pieces[0]);
    std::vector<std::string> got;
    ipp_group_sink_t sink = {IPP_TAG_JOB, logGroup, &got};
    ipp_decoder_t *d = ippDecoderNew(0);
    ippDecoderSetGroupSink(d, &sink);
    ipp_decode_t status = IPP_DECODE_MORE;
    for (size_t pos = 0, k = 0; pos < bytes.size() && status == IPP_DECODE_MORE; k++) {
      size_t n = std::min(pieces[k % pieces.size()], bytes.size() - pos);
      status = ippDecoderFeed(d, bytes.data() + pos, n, nullptr);
      pos += n;
    }
    ASSERT_EQ(IPP_DECODE_DONE, status) << ippDecoderError(d);
    ipp_str *msg = ippDecoderTake(d);
    ippDecoderDelete(d);
    EXPECT_EQ(expected, got);
    EXPECT_EQ(rest, dumpMessage(msg));
    ippDelete(msg);
  }
}

// A listing's groups through a sink take the memory of one group, not of
// the listing; a message cut short hands over only the groups that ended.
TEST(IppDecoder, AGroupSinkKeepsTheMemoryOfOneGroup)
{
  const int JOBS = 20000, CUT_IN = 1000;
  Wire w;
  w.header(1, 1, 0, 1).tag(0x01).item(0x47, "attributes-charset", "utf-8");
  size_t cut = 0;   // inside the first item of group CUT_IN
  for (int i = 0; i < JOBS; i++) {
    if (i == CUT_IN)
      cut = w.bytes().size() + 5;
    w.tag(0x02).item(0x21, "job-id", be32(i + 1)).item(0x45, "job-uri", "ipp://s/jobs/" + std::to_string(i + 1))
        .item(0x42, "job-name", "Quarterly report (final).pdf");
  }
  Bytes bytes = w.end().bytes();
  ipp_str *whole = ippDecode(bytes.data(), bytes.size(), nullptr, nullptr, 0);
  ASSERT_NE(nullptr, whole);
  size_t whole_memory = ippMemorySize(whole);
  ippDelete(whole);

  std::vector<std::string> got;
  ipp_group_sink_t sink = {IPP_TAG_JOB, logGroup, &got};
  ipp_decoder_t *d = ippDecoderNew(0);
  ippDecoderSetGroupSink(d, &sink);
  ASSERT_EQ(IPP_DECODE_DONE, ippDecoderFeed(d, bytes.data(), bytes.size(), nullptr));
  ipp_str *msg = ippDecoderTake(d);
  ippDecoderDelete(d);
  ASSERT_EQ((size_t)JOBS, got.size());
  EXPECT_EQ("job-attributes-tag job-id integer=20000\n"
            "job-attributes-tag job-uri uri=\"ipp://s/jobs/20000\"\n"
            "job-attributes-tag job-name nameWithoutLanguage=\"Quarterly report (final).pdf\"\n",
            got.back());
  EXPECT_LT(ippMemorySize(msg) * 100, whole_memory) << ippMemorySize(msg) << " of " << whole_memory;
  EXPECT_EQ(nullptr, msg->attrs->next) << "only the operation group stays";
  ippDelete(msg);

  got.clear();
  d = ippDecoderNew(0);
  ippDecoderSetGroupSink(d, &sink);
  EXPECT_EQ(IPP_DECODE_MORE, ippDecoderFeed(d, bytes.data(), cut, nullptr));
  ippDecoderDelete(d);
  EXPECT_EQ((size_t)CUT_IN, got.size()) << "the group the input cut is not handed over";
}

// Largest names and values, and attributes with many values whose value
// tags start to differ midway: the arena's large blocks and the growth of
// the value and tag arrays.
TEST(IppCodec, LargeItemsAndManyValuesRoundTrip)
{
  std::string maxName(32767, 'n');
  std::string maxText(32767, 't');
  Wire w;
  w.header(1, 1, 0, 1).tag(0x04).item(0x41, maxName, maxText).item(0x21, "many", be32(0));
  for (int i = 1; i < 1000; i++) {
    if (i == 600)
      w.value(0x33, be32(1) + be32(2));
    else
      w.value(0x21, be32(i));
  }
  w.item(0x36, "lang", withLang(std::string(100, 'l'), std::string(32663, 'x')));
  Bytes bytes = w.end().bytes();

  for (const std::vector<size_t> &sizes : {std::vector<size_t>{bytes.size()},
                                           std::vector<size_t>{1000}, std::vector<size_t>{3}}) {
    FeedResult r = feedPieces(bytes, sizes);
    ASSERT_EQ(r.status, IPP_DECODE_DONE) << r.error;
    EXPECT_TRUE(r.encoded == bytes);
  }

  ipp_str *msg = ippDecode(bytes.data(), bytes.size(), nullptr, nullptr, 0);
  ASSERT_NE(msg, nullptr);
  ipp_attribute_t *many = ippFindAttribute(msg, "many", IPP_TAG_INTEGER);
  ASSERT_NE(many, nullptr);
  ASSERT_EQ(many->num_values, 1000);
  ASSERT_NE(many->value_tags, nullptr);
  EXPECT_EQ(ippValueTag(many, 599), IPP_TAG_INTEGER);
  EXPECT_EQ(ippValueTag(many, 600), IPP_TAG_RANGE);
  EXPECT_EQ(ippValueTag(many, 999), IPP_TAG_INTEGER);
  EXPECT_EQ(many->values[999].integer, 999);
  EXPECT_EQ(many->values[600].range.upper, 2);
  EXPECT_EQ(ippValueTag(many, 1000), IPP_TAG_ZERO);
  EXPECT_EQ(strlen(msg->attrs->name), 32767u);
  ippDelete(msg);
}

// Names that are prefixes of one another, at every length up to 600, stay
// distinct (equal names share one copy in a decoded message).
TEST(IppCodec, NamesSharingPrefixesStayApart)
{
  Wire w;
  w.header(1, 1, 0, 1).tag(0x04);
  for (int len = 1; len <= 600; len++)
    w.item(0x21, std::string(len, 'n'), be32(len)).item(0x21, "x", be32(len));
  w.tag(0x04);
  for (int len = 600; len >= 1; len--)
    w.item(0x21, std::string(len, 'n'), be32(len));
  Bytes bytes = w.end().bytes();
  ipp_str *msg = ippDecode(bytes.data(), bytes.size(), nullptr, nullptr, 0);
  ASSERT_NE(msg, nullptr);
  int checked = 0;
  for (ipp_attribute_t *a = msg->attrs; a; a = a->next) {
    if (!a->name || strcmp(a->name, "x") == 0)
      continue;
    ASSERT_EQ(strlen(a->name), (size_t)a->values[0].integer);
    checked++;
  }
  EXPECT_EQ(checked, 1200);
  EXPECT_TRUE(encode(msg) == bytes);
  ippDelete(msg);
}

// A listing large enough for the arena's mapped blocks, decoded again and
// again so that later messages reuse the blocks of deleted ones.
TEST(IppCodec, LargeListingsDecodeAlike)
{
  const int PRINTERS = 20000;
  Wire w;
  w.header(1, 1, 0, 1).tag(0x01).item(0x47, "attributes-charset", "utf-8");
  char name[32];
  for (int i = 0; i < PRINTERS; i++) {
    snprintf(name, sizeof(name), "printer-%05d", i);
    w.tag(0x04)
        .item(0x45, "printer-uri-supported", std::string("ipp://server.example.com/printers/") + name)
        .item(0x42, "printer-name", name)
        .item(0x23, "printer-state", be32(3 + i % 3))
        .item(0x44, "printer-state-reasons", "none")
        .value(0x44, i % 2 ? "paused" : "toner-low-warning");
  }
  Bytes bytes = w.end().bytes();
  for (int round = 0; round < 3; round++) {
    SCOPED_TRACE(round);
    FeedResult r;
    if (round == 1) {
      r = feedPieces(bytes, {65536});
      ASSERT_EQ(r.status, IPP_DECODE_DONE) << r.error;
      EXPECT_TRUE(r.encoded == bytes);
      continue;
    }
    ipp_str *msg = ippDecode(bytes.data(), bytes.size(), nullptr, nullptr, 0);
    ASSERT_NE(msg, nullptr);
    int separators = 0;
    for (ipp_attribute_t *a = msg->attrs; a; a = a->next)
      separators += a->name == nullptr;
    EXPECT_EQ(separators, PRINTERS);  // one at each printer group tag
    ipp_attribute_t *last = msg->last;
    ASSERT_NE(last, nullptr);
    EXPECT_STREQ(last->name, "printer-state-reasons");
    EXPECT_STREQ(last->values[1].string.text, "paused");
    EXPECT_TRUE(encode(msg) == bytes);
    ippDelete(msg);
  }
}

// Messages built with the ippAdd* calls encode to the hand-written bytes.
TEST(IppBuild, EncodesToHandWrittenBytes)
{
  struct Case {
    const char *name;
    std::function<ipp_str *()> build;
    Bytes expected;
  };
  const char *requested[] = {"printer-name", "printer-state", "printer-is-accepting-jobs"};
  std::vector<Case> cases = {
      {"get-printer-attributes request",
       [&] {
         ipp_str *r = ippNewRequest(IPP_GET_PRINTER_ATTRIBUTES);
         ippAddString(r, IPP_TAG_OPERATION, IPP_TAG_CHARSET, "attributes-charset", nullptr,
                      "utf-8");
         ippAddString(r, IPP_TAG_OPERATION, IPP_TAG_LANGUAGE, "attributes-natural-language",
                      nullptr, "en");
         ippAddString(r, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                      "ipp://localhost/printers/lp1");
         ippAddString(r, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                      "alice");
         ippAddStrings(r, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 3,
                       nullptr, requested);
         return r;
       },
       getPrinterAttributesRequest()},
      {"two printers kept apart by a separator",
       [] {
         ipp_str *r = ippNew();
         r->status_code = IPP_OK;
         r->request_id = 1;
         ippAddString(r, IPP_TAG_OPERATION, IPP_TAG_CHARSET, "attributes-charset", nullptr,
                      "utf-8");
         ippAddString(r, IPP_TAG_OPERATION, IPP_TAG_LANGUAGE, "attributes-natural-language",
                      nullptr, "en");
         const char *reasons[] = {"media-empty-error", "paused"};
         for (int p = 1; p <= 2; p++) {
           if (p == 2)
             ippAddSeparator(r);
           ippAddString(r, IPP_TAG_PRINTER, IPP_TAG_NAME, "printer-name", nullptr,
                        p == 1 ? "lp1" : "lp2");
           ippAddInteger(r, IPP_TAG_PRINTER, IPP_TAG_ENUM, "printer-state", p == 1 ? 3 : 5);
           ippAddBoolean(r, IPP_TAG_PRINTER, "printer-is-accepting-jobs", p == 1);
           if (p == 1)
             ippAddString(r, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "printer-state-reasons", nullptr,
                          "none");
           else
             ippAddStrings(r, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "printer-state-reasons", 2,
                           nullptr, reasons);
         }
         return r;
       },
       twoPrintersResponse()},
      {"nested collection, copied from values the caller deletes",
       [] {
         ipp_str *size = ippNew();
         ippAddInteger(size, IPP_TAG_ZERO, IPP_TAG_INTEGER, "x-dimension", 21000);
         ippAddInteger(size, IPP_TAG_ZERO, IPP_TAG_INTEGER, "y-dimension", 29700);
         ipp_str *col = ippNew();
         ippAddCollection(col, IPP_TAG_ZERO, "media-size", size);
         ippDelete(size);
         ippAddString(col, IPP_TAG_ZERO, IPP_TAG_KEYWORD, "media-type", nullptr, "stationery");
         ipp_str *r = ippNew();
         r->request_id = 3;
         ippAddCollection(r, IPP_TAG_JOB, "media-col", col);
         ippDelete(col);
         return r;
       },
       Wire()
           .header(1, 1, 0, 3)
           .tag(0x02)
           .begin("media-col")
           .member("media-size")
           .value(0x34, "")
           .member("x-dimension")
           .value(0x21, be32(21000))
           .member("y-dimension")
           .value(0x21, be32(29700))
           .endCol()
           .member("media-type")
           .value(0x44, "stationery")
           .endCol()
           .end()
           .bytes()},
      {"every value type, mixed tags through ippAddValue",
       [] {
         ipp_str *r = ippNew();
         unsigned char date[11];
         ippTimeToDate(1718454645, date);
         ippAddDate(r, IPP_TAG_PRINTER, "printer-current-time", date);
         ippAddResolution(r, IPP_TAG_PRINTER, "printer-resolution-default", IPP_RES_PER_CM,
                          300, 600);
         ippAddRange(r, IPP_TAG_PRINTER, "copies-supported", 1, 999);
         ippAddOctetString(r, IPP_TAG_PRINTER, "printer-firmware-version", "\x01\x00", 2);
         ippAddString(r, IPP_TAG_PRINTER, IPP_TAG_TEXTLANG, "printer-info", "de", "Flur");
         ippAddOutOfBand(r, IPP_TAG_PRINTER, IPP_TAG_NOVALUE, "printer-location");
         const int ints[] = {1, 2};
         ipp_attribute_t *up = ippAddIntegers(r, IPP_TAG_PRINTER, IPP_TAG_INTEGER,
                                              "number-up-supported", 2, ints);
         ipp_value_t *v = ippAddValue(r, up, IPP_TAG_RANGE);
         v->range.lower = 4;
         v->range.upper = 16;
         const char bools[] = {1, 0};
         ippAddBooleans(r, IPP_TAG_PRINTER, "flags", 2, bools);
         return r;
       },
       Wire()
           .header(1, 1, 0, 0)
           .tag(0x04)
           .item(0x31, "printer-current-time",
                 std::string{0x07, (char)0xE8, 6, 15, 12, 30, 45, 0, '+', 0, 0})
           .item(0x32, "printer-resolution-default", be32(300) + be32(600) + "\x04")
           .item(0x33, "copies-supported", be32(1) + be32(999))
           .item(0x30, "printer-firmware-version", std::string("\x01\x00", 2))
           .item(0x35, "printer-info", withLang("de", "Flur"))
           .item(0x13, "printer-location", "")
           .item(0x21, "number-up-supported", be32(1))
           .value(0x21, be32(2))
           .value(0x33, be32(4) + be32(16))
           .item(0x22, "flags", "\x01")
           .value(0x22, std::string(1, '\0'))
           .end()
           .bytes()},
  };
  for (Case &c : cases) {
    SCOPED_TRACE(c.name);
    ipp_str *msg = c.build();
    ASSERT_NE(msg, nullptr);
    EXPECT_EQ(ippLength(msg), c.expected.size());
    EXPECT_EQ(asText(encode(msg)), asText(c.expected));
    ippDelete(msg);
  }
}

TEST(IppBuild, NewMessages)
{
  ipp_str *msg = ippNewRequest(VORN_GET_PRINTERS);
  ASSERT_NE(msg, nullptr);
  EXPECT_EQ(msg->version[0], 1);
  EXPECT_EQ(msg->version[1], 1);
  EXPECT_EQ(msg->operation_id, 0x4002);
  EXPECT_EQ(msg->request_id, 1);
  EXPECT_EQ(msg->attrs, nullptr);
  EXPECT_EQ(asText(encode(msg)), "0101400200000001" "03");
  ippDelete(msg);
  ippDelete(nullptr);
}

TEST(IppBuild, RejectsInvalidArguments)
{
  ipp_str *msg = ippNew();
  ipp_str *other = ippNew();
  ipp_attribute_t *foreign = ippAddInteger(other, IPP_TAG_JOB, IPP_TAG_INTEGER, "copies", 1);
  ipp_attribute_t *sep = ippAddSeparator(msg);
  const char *withNull[] = {"a", nullptr};
  const struct {
    const char *name;
    std::function<const void *()> add;
  } cases[] = {
      {"string of an integer tag",
       [&] { return ippAddString(msg, IPP_TAG_JOB, IPP_TAG_INTEGER, "x", nullptr, "v"); }},
      {"memberAttrName as a value",
       [&] { return ippAddString(msg, IPP_TAG_JOB, IPP_TAG_MEMBERNAME, "x", nullptr, "v"); }},
      {"no name", [&] { return ippAddString(msg, IPP_TAG_JOB, IPP_TAG_TEXT, nullptr, nullptr, "v"); }},
      {"empty name", [&] { return ippAddString(msg, IPP_TAG_JOB, IPP_TAG_TEXT, "", nullptr, "v"); }},
      {"null value", [&] { return ippAddString(msg, IPP_TAG_JOB, IPP_TAG_TEXT, "x", nullptr, nullptr); }},
      {"end tag as group", [&] { return ippAddString(msg, IPP_TAG_END, IPP_TAG_TEXT, "x", nullptr, "v"); }},
      {"value tag as group",
       [&] { return ippAddString(msg, IPP_TAG_KEYWORD, IPP_TAG_TEXT, "x", nullptr, "v"); }},
      {"textWithLanguage without language",
       [&] { return ippAddString(msg, IPP_TAG_JOB, IPP_TAG_TEXTLANG, "x", nullptr, "v"); }},
      {"no message", [&] { return ippAddString(nullptr, IPP_TAG_JOB, IPP_TAG_TEXT, "x", nullptr, "v"); }},
      {"zero strings",
       [&] { return ippAddStrings(msg, IPP_TAG_JOB, IPP_TAG_KEYWORD, "x", 0, nullptr, withNull); }},
      {"a null among strings",
       [&] { return ippAddStrings(msg, IPP_TAG_JOB, IPP_TAG_KEYWORD, "x", 2, nullptr, withNull); }},
      {"integer of a keyword tag",
       [&] { return ippAddInteger(msg, IPP_TAG_JOB, IPP_TAG_KEYWORD, "x", 1); }},
      {"no integers", [&] { return ippAddIntegers(msg, IPP_TAG_JOB, IPP_TAG_INTEGER, "x", 2, nullptr); }},
      {"resolution units 5",
       [&] { return ippAddResolution(msg, IPP_TAG_JOB, "x", (ipp_res_t)5, 300, 300); }},
      {"negative octet length", [&] { return ippAddOctetString(msg, IPP_TAG_JOB, "x", "a", -1); }},
      {"octets without data", [&] { return ippAddOctetString(msg, IPP_TAG_JOB, "x", nullptr, 3); }},
      {"out-of-band of an integer tag",
       [&] { return ippAddOutOfBand(msg, IPP_TAG_JOB, IPP_TAG_INTEGER, "x"); }},
      {"no collection", [&] { return ippAddCollection(msg, IPP_TAG_JOB, "x", nullptr); }},
      {"value for a separator", [&] { return ippAddValue(msg, sep, IPP_TAG_INTEGER); }},
      {"value of another message", [&] { return ippAddValue(msg, foreign, IPP_TAG_INTEGER); }},
      {"endCollection value",
       [&] { return ippAddValue(other, foreign, IPP_TAG_END_COLLECTION); }},
      {"delimiter as value tag", [&] { return ippAddValue(other, foreign, IPP_TAG_PRINTER); }},
  };
  for (const auto &c : cases)
    EXPECT_EQ(c.add(), nullptr) << c.name;
  EXPECT_EQ(foreign->num_values, 1);
  EXPECT_EQ(asText(encode(msg)), "0101000000000000" "03");
  ippDelete(other);
  ippDelete(msg);
}

TEST(IppEncode, RefusesWhatTheWireCannotCarry)
{
  std::string tooLong(32768, 'x');
  const struct {
    const char *name;
    std::function<void(ipp_str *)> build;
  } cases[] = {
      {"name over 32767 octets",
       [&](ipp_str *m) { ippAddString(m, IPP_TAG_JOB, IPP_TAG_TEXT, tooLong.c_str(), nullptr, "v"); }},
      {"text over 32767 octets",
       [&](ipp_str *m) { ippAddString(m, IPP_TAG_JOB, IPP_TAG_TEXT, "x", nullptr, tooLong.c_str()); }},
      {"textWithLanguage over 32767 octets in all",
       [&](ipp_str *m) {
         ippAddString(m, IPP_TAG_JOB, IPP_TAG_TEXTLANG, "x", "en", tooLong.c_str() + 5);
       }},
      {"octetString over 32767 octets",
       [&](ipp_str *m) { ippAddOctetString(m, IPP_TAG_JOB, "x", tooLong.data(), 32768); }},
      {"attribute without group first",
       [&](ipp_str *m) { ippAddInteger(m, IPP_TAG_ZERO, IPP_TAG_INTEGER, "x", 1); }},
      {"extension value under 4 octets",
       [&](ipp_str *m) {
         ipp_attribute_t *a = ippAddInteger(m, IPP_TAG_JOB, IPP_TAG_INTEGER, "x", 1);
         ippAddValue(m, a, IPP_TAG_EXTENSION);
       }},
  };
  for (const auto &c : cases) {
    ipp_str *msg = ippNew();
    c.build(msg);
    ASSERT_NE(msg->attrs, nullptr) << c.name;
    size_t len = 99;
    EXPECT_EQ(ippEncode(msg, &len), nullptr) << c.name;
    EXPECT_EQ(len, 0u) << c.name;
    EXPECT_EQ(ippLength(msg), 0u) << c.name;
    ippDelete(msg);
  }
}

TEST(IppFind, ByNameAndType)
{
  Bytes bytes = twoPrintersResponse();
  ipp_str *msg = ippDecode(bytes.data(), bytes.size(), nullptr, nullptr, 0);
  ASSERT_NE(msg, nullptr);
  const struct {
    const char *name;
    ipp_tag_t type;
    std::vector<std::string> found;
  } cases[] = {
      {"printer-name", IPP_TAG_NAME, {"lp1", "lp2"}},
      {"printer-name", IPP_TAG_ZERO, {"lp1", "lp2"}},
      {"printer-name", IPP_TAG_TEXT, {}},
      {"printer-state", IPP_TAG_ENUM, {"3", "5"}},
      {"printer-state", IPP_TAG_INTEGER, {}},
      {"attributes-charset", IPP_TAG_ZERO, {"utf-8"}},
      {"printer-nam", IPP_TAG_ZERO, {}},
      {"", IPP_TAG_ZERO, {}},
  };
  for (const auto &c : cases) {
    std::vector<std::string> found;
    for (ipp_attribute_t *a = ippFindAttribute(msg, c.name, c.type); a;
         a = ippFindNextAttribute(msg, c.name, c.type)) {
      EXPECT_EQ(a, msg->current);
      found.push_back(a->value_tag == IPP_TAG_ENUM ? std::to_string(a->values[0].integer)
                                                   : a->values[0].string.text);
    }
    EXPECT_EQ(found, c.found) << c.name << " as " << ippTagString(c.type);
    EXPECT_EQ(msg->current, nullptr);
  }
  EXPECT_EQ(ippFindAttribute(msg, nullptr, IPP_TAG_ZERO), nullptr);
  EXPECT_EQ(ippFindAttribute(nullptr, "printer-name", IPP_TAG_ZERO), nullptr);
  // Without an earlier match the next search starts at the beginning.
  ipp_attribute_t *first = ippFindNextAttribute(msg, "printer-name", IPP_TAG_ZERO);
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(first->values[0].string.text, "lp1");
  ippDelete(msg);
}

TEST(IppFind, DeletingAttributesKeepsTheListAndCursorSound)
{
  Bytes bytes = twoPrintersResponse();
  ipp_str *msg = ippDecode(bytes.data(), bytes.size(), nullptr, nullptr, 0);
  ASSERT_NE(msg, nullptr);

  // Delete the match under the cursor: the search goes on after it.
  ipp_attribute_t *lp1 = ippFindAttribute(msg, "printer-name", IPP_TAG_NAME);
  ippDeleteAttribute(msg, lp1);
  ipp_attribute_t *lp2 = ippFindNextAttribute(msg, "printer-name", IPP_TAG_NAME);
  ASSERT_NE(lp2, nullptr);
  EXPECT_STREQ(lp2->values[0].string.text, "lp2");

  // With a match before the deleted one, the search still goes on after it.
  ipp_str *jobs = ippNew();
  for (int id = 1; id <= 3; id++)
    ippAddInteger(jobs, IPP_TAG_JOB, IPP_TAG_INTEGER, "job-id", id);
  ippFindAttribute(jobs, "job-id", IPP_TAG_INTEGER);
  ippDeleteAttribute(jobs, ippFindNextAttribute(jobs, "job-id", IPP_TAG_INTEGER));
  ipp_attribute_t *third = ippFindNextAttribute(jobs, "job-id", IPP_TAG_INTEGER);
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(third->values[0].integer, 3);
  ippDelete(jobs);

  // Delete the first and the last attribute, then append.
  ippDeleteAttribute(msg, msg->attrs);
  ippDeleteAttribute(msg, msg->last);
  ippDeleteAttribute(msg, msg->last);  // the reasons, then the boolean of lp2
  ippDeleteAttribute(msg, lp1);        // no longer in the list: ignored
  ippAddInteger(msg, IPP_TAG_PRINTER, IPP_TAG_INTEGER, "queued-job-count", 7);
  EXPECT_STREQ(msg->last->name, "queued-job-count");

  Bytes expected = Wire()
                       .header(1, 1, 0, 1)
                       .tag(0x01)
                       .item(0x48, "attributes-natural-language", "en")
                       .tag(0x04)
                       .item(0x23, "printer-state", be32(3))
                       .item(0x22, "printer-is-accepting-jobs", "\x01")
                       .item(0x44, "printer-state-reasons", "none")
                       .tag(0x04)
                       .item(0x42, "printer-name", "lp2")
                       .item(0x23, "printer-state", be32(5))
                       .item(0x21, "queued-job-count", be32(7))
                       .end()
                       .bytes();
  EXPECT_EQ(asText(encode(msg)), asText(expected));
  ippDelete(msg);
}

// A collection value lives in its message: deleting it alone does nothing,
// members can be added to it, and it goes with the message.
TEST(IppCollection, BelongsToItsMessage)
{
  Bytes bytes = collectionsResponse();
  ipp_str *msg = ippDecode(bytes.data(), bytes.size(), nullptr, nullptr, 0);
  ASSERT_NE(msg, nullptr);
  ipp_attribute_t *media = ippFindAttribute(msg, "media-col", IPP_TAG_BEGIN_COLLECTION);
  ASSERT_NE(media, nullptr);
  ipp_str *col = media->values[0].collection;
  ippDelete(col);
  ipp_attribute_t *size = ippFindAttribute(col, "media-size", IPP_TAG_BEGIN_COLLECTION);
  ASSERT_NE(size, nullptr);
  EXPECT_EQ(ippFindAttribute(size->values[0].collection, "y-dimension", IPP_TAG_INTEGER)
                ->values[0]
                .integer,
            29700);
  ippAddString(col, IPP_TAG_ZERO, IPP_TAG_KEYWORD, "media-color", nullptr, "blue");
  ipp_str *copy = ippNew();
  ippAddCollection(copy, IPP_TAG_JOB, "media-col", col);
  ippDelete(msg);
  EXPECT_EQ(dumpMessage(copy),
            "v1.1 code=0x0000 id=0\n"
            "job-attributes-tag media-col begCollection={media-size begCollection={x-dimension "
            "integer=21000; y-dimension integer=29700}; media-type keyword=\"stationery\"; "
            "media-color keyword=\"blue\"}\n");
  ippDelete(copy);
}

TEST(IppNames, StatusOperationAndTag)
{
  const struct {
    const char *(*fn)(int);
    int code;
    const char *name;
  } cases[] = {
      {ippErrorString, 0x0000, "successful-ok"},
      {ippErrorString, 0x0001, "successful-ok-ignored-or-substituted-attributes"},
      {ippErrorString, 0x0406, "client-error-not-found"},
      {ippErrorString, 0x040B, "client-error-attributes-or-values-not-supported"},
      {ippErrorString, 0x0412, "client-error-document-access-error"},
      {ippErrorString, 0x0500, "server-error-internal-error"},
      {ippErrorString, 0x0503, "server-error-version-not-supported"},
      {ippErrorString, 0x0509, "server-error-multiple-document-jobs-not-supported"},
      {ippErrorString, 0x0413, "0x0413"},
      {ippErrorString, -1, "0xffffffff"},
      {ippOpString, 0x0002, "Print-Job"},
      {ippOpString, 0x000A, "Get-Jobs"},
      {ippOpString, 0x000B, "Get-Printer-Attributes"},
      {ippOpString, IPP_HOLD_JOB, "Hold-Job"},
      {ippOpString, IPP_RELEASE_JOB, "Release-Job"},
      {ippOpString, IPP_RESTART_JOB, "Restart-Job"},
      {ippOpString, 0x0012, "Purge-Jobs"},
      {ippOpString, 0x000F, "0x000f"},
      {ippOpString, 0x4001, "VORN-Get-Default"},
      {ippOpString, 0x4002, "VORN-Get-Printers"},
      {ippOpString, 0x4008, "VORN-Accept-Jobs"},
      {ippOpString, 0x400C, "VORN-Get-PPDs"},
      {ippOpString, 0x400D, "0x400d"},
      {ippTagString, 0x01, "operation-attributes-tag"},
      {ippTagString, 0x04, "printer-attributes-tag"},
      {ippTagString, 0x13, "no-value"},
      {ippTagString, 0x23, "enum"},
      {ippTagString, 0x34, "begCollection"},
      {ippTagString, 0x35, "textWithLanguage"},
      {ippTagString, 0x42, "nameWithoutLanguage"},
      {ippTagString, 0x44, "keyword"},
      {ippTagString, 0x4A, "memberAttrName"},
      {ippTagString, 0x7F, "extension"},
      {ippTagString, 0x4B, "0x004b"},
      {ippJobStateString, IPP_JOB_PENDING, "pending"},
      {ippJobStateString, IPP_JOB_HELD, "pending-held"},
      {ippJobStateString, IPP_JOB_PROCESSING, "processing"},
      {ippJobStateString, IPP_JOB_STOPPED, "processing-stopped"},
      {ippJobStateString, IPP_JOB_CANCELLED, "canceled"},
      {ippJobStateString, IPP_JOB_ABORTED, "aborted"},
      {ippJobStateString, IPP_JOB_COMPLETED, "completed"},
      {ippJobStateString, 2, "0x0002"},
      {ippJobStateString, 10, "0x000a"},
      {ippPrinterStateString, IPP_PRINTER_IDLE, "idle"},
      {ippPrinterStateString, IPP_PRINTER_PROCESSING, "processing"},
      {ippPrinterStateString, IPP_PRINTER_STOPPED, "stopped"},
      {ippPrinterStateString, 6, "0x0006"},
  };
  for (const auto &c : cases)
    EXPECT_STREQ(c.fn(c.code), c.name) << std::hex << c.code;
  // The codes are the ones on the wire.
  EXPECT_EQ(0x000C, IPP_HOLD_JOB);
  EXPECT_EQ(0x000D, IPP_RELEASE_JOB);
  EXPECT_EQ(0x000E, IPP_RESTART_JOB);
  EXPECT_EQ(4, IPP_JOB_HELD);
  EXPECT_EQ(7, IPP_JOB_CANCELLED);
  EXPECT_EQ(5, IPP_PRINTER_STOPPED);
}

TEST(IppNames, ReasonSeverity)
{
  const struct {
    const char *reason;
    ipp_severity_t severity;
    const char *base;
  } cases[] = {
      {"toner-low-warning", IPP_SEVERITY_WARNING, "toner-low"},
      {"media-empty-error", IPP_SEVERITY_ERROR, "media-empty"},
      {"media-low-report", IPP_SEVERITY_REPORT, "media-low"},
      {"cover-open", IPP_SEVERITY_ERROR, "cover-open"},   // no suffix: an error
      {"paused", IPP_SEVERITY_ERROR, "paused"},
      {"none", IPP_SEVERITY_NONE, "none"},
      {"", IPP_SEVERITY_NONE, ""},
      {nullptr, IPP_SEVERITY_NONE, ""},
      {"-error", IPP_SEVERITY_ERROR, "-error"},           // a suffix alone is no suffix
      {"x-warning", IPP_SEVERITY_WARNING, "x"},
      {"warning", IPP_SEVERITY_ERROR, "warning"},
      {"toner-low-warning-report", IPP_SEVERITY_REPORT, "toner-low-warning"},
  };
  for (const auto &c : cases) {
    char base[64] = "unchanged";
    EXPECT_EQ(c.severity, ippReasonSeverity(c.reason, base, sizeof(base))) << c.base;
    EXPECT_STREQ(c.base, base);
    EXPECT_EQ(c.severity, ippReasonSeverity(c.reason, nullptr, 0)) << c.base;
  }
  char small[6] = "xxxxx";
  EXPECT_EQ(IPP_SEVERITY_WARNING, ippReasonSeverity("toner-low-warning", small, sizeof(small)));
  EXPECT_STREQ("toner", small) << "cut to fit, still terminated";
  char one[1] = {'x'};
  ippReasonSeverity("cover-open", one, sizeof(one));
  EXPECT_EQ('\0', one[0]);
}

TEST(IppDate, ConvertsBothWays)
{
  const struct {
    time_t t;
    std::string date;
  } cases[] = {
      {0, std::string{0x07, (char)0xB2, 1, 1, 0, 0, 0, 0, '+', 0, 0}},
      {1718454645, std::string{0x07, (char)0xE8, 6, 15, 12, 30, 45, 0, '+', 0, 0}},
      {951782400, std::string{0x07, (char)0xD0, 2, 29, 0, 0, 0, 0, '+', 0, 0}},  // leap day 2000
      {-86400, std::string{0x07, (char)0xB1, 12, 31, 0, 0, 0, 0, '+', 0, 0}},
  };
  for (const auto &c : cases) {
    unsigned char date[11];
    ippTimeToDate(c.t, date);
    EXPECT_EQ(hex(date, 11), hex(c.date.data(), 11)) << c.t;
    EXPECT_EQ(ippDateToTime((const unsigned char *)c.date.data()), c.t);
  }
  // The same instant written in other time zones.
  const unsigned char east[11] = {0x07, 0xE8, 6, 15, 14, 30, 45, 0, '+', 2, 0};
  const unsigned char west[11] = {0x07, 0xE8, 6, 15, 7, 0, 45, 0, '-', 5, 30};
  EXPECT_EQ(ippDateToTime(east), 1718454645);
  EXPECT_EQ(ippDateToTime(west), 1718454645);
}

}  // namespace

// The one test of success: the whole successful class (RFC 8011 appendix
// B), never a redirection or an error.
TEST(IppStatus, SucceededIsTheSuccessfulClass)
{
  static const struct {
    int status;
    int ok;
  } rows[] = {
    {0x0000, 1}, {0x0001, 1}, {0x0002, 1},
    {0x0003, 1},   // successful-ok-ignored-subscriptions
    {0x0007, 1},   // successful-ok-events-complete
    {0x00FF, 1}, {0x0100, 0}, {0x0280, 0}, {0x0400, 0}, {0x0406, 0}, {0x0500, 0}, {-1, 0},
  };
  for (const auto &r : rows)
    EXPECT_EQ(r.ok, ippSucceeded(r.status)) << std::hex << r.status;
}
