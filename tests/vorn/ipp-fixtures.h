// Hand-written IPP messages for the codec tests, put together item by item
// after the wire format of RFC 8010 section 3: an 8-octet header (version,
// operation or status, request id), group tags, and for every value its tag,
// a 2-octet name length, the name (empty for additional values and inside
// collections), a 2-octet value length and the value; 0x03 at the end.
#ifndef CALVERO_TEST_IPP_FIXTURES_H
#define CALVERO_TEST_IPP_FIXTURES_H

#include <stdint.h>

#include <string>
#include <vector>

// Assembles IPP messages as plain octets and pairs them with the text a decoder's dump of them has
// to equal. Calls on a Wire append octets in the order they are made and hand back the same
// object; bytes() then yields the finished message. Lengths are computed from the strings passed
// in, but nothing checks the order of calls, so callers must write the header first and balance
// the collection tags. ippFixtures() gathers messages and expected dumps in one table, so a
// changed message needs a changed dump.
typedef std::vector<unsigned char> Bytes;

// Big-endian pieces of value fields.
inline std::string be16(unsigned v)
{
  // Braces pick the initializer-list constructor, so the string is exactly two octets even when
  // one is zero: 5 gives 00 05. Higher bits are dropped, so v has to stay at or below 65535.
  return std::string{(char)(v >> 8), (char)v};
}

inline std::string be32(int32_t v)
{
  // Going through uint32_t makes the shifts independent of the sign: -5 becomes FFFFFFFB and is
  // written as FF FF FF FB.
  uint32_t u = (uint32_t)v;
  return std::string{(char)(u >> 24), (char)(u >> 16), (char)(u >> 8), (char)u};
}

// The value field of textWithLanguage and nameWithLanguage.
inline std::string withLang(const std::string &lang, const std::string &text)
{
  // Both lengths count octets, not characters: "de" with the German text below gives 2 + 2 + 2 +
  // 16 = 22 octets. Two empty strings still give four zero octets, which is not the same as an
  // empty value field.
  return be16((unsigned)lang.size()) + lang + be16((unsigned)text.size()) + text;
}

// Builds a message octet by octet; every call appends.
class Wire {
 public:
  // The id is signed and written in two's complement, so -1 goes out as FF FF FF FF; 0x12345678
  // goes out as 12 34 56 78, which the dump shows as 305419896.
  Wire &header(int major, int minor, unsigned code, int32_t id)
  {
    raw(std::string{(char)major, (char)minor} + be16(code) + be32(id));
    return *this;
  }
  // One bare octet without lengths, the form of group tags and of the end tag. item() uses it too,
  // for the octet in front of the name length.
  Wire &tag(unsigned t)
  {
    b_.push_back((unsigned char)t);
    return *this;
  }
  // For example, item(0x21, "job-id", be32(42)) appends 21, 00 06, the six characters, 00 04 and
  // 00 00 00 2A. A literal is converted up to its first NUL, so a value with zero octets needs a
  // std::string of explicit length, such as std::string(1, '\0') for a false boolean.
  Wire &item(unsigned t, const std::string &name, const std::string &value)
  {
    tag(t);
    raw(be16((unsigned)name.size()) + name + be16((unsigned)value.size()) + value);
    return *this;
  }
  // An additional value, or a member value inside a collection.
  Wire &value(unsigned t, const std::string &v) { return item(t, "", v); }
  // The member's name travels as a value here, so a value() call must follow with the member's own
  // value; further value() calls add more values to the same member.
  Wire &member(const std::string &name) { return item(0x4A, "", name); }
  // Opens a collection that is an attribute's first value, hence the name. A nested collection, or
  // a further value of the same attribute, is opened with value(0x34, "") instead.
  Wire &begin(const std::string &name) { return item(0x34, name, ""); }
  // Closes the innermost open collection, so one call is needed for each begin() or value(0x34,
  // "") before it.
  Wire &endCol() { return item(0x37, "", ""); }
  Wire &end() { return tag(0x03); }
  Wire &raw(const std::string &s)
  {
    b_.insert(b_.end(), s.begin(), s.end());
    return *this;
  }
  // Returns a copy because the chains run on a temporary Wire that is gone when the full
  // expression ends; a reference would dangle.
  Bytes bytes() const { return b_; }

 private:
  Bytes b_;
};

struct IppFixture {
  const char *name;
  bool response;      // a server's answer (for tools that care about direction)
  Bytes bytes;
  const char *dump;   // the decoded message as test_ipp.cxx's dumpMessage prints it
};

// The request of this system's printer query.
inline Bytes getPrinterAttributesRequest()
{
  // Three values belong to requested-attributes: the first comes with the name through item(), the
  // next two through value(), whose empty name adds them to the attribute before.
  return Wire()
      .header(1, 1, 0x000B, 1)
      .tag(0x01)
      .item(0x47, "attributes-charset", "utf-8")
      .item(0x48, "attributes-natural-language", "en")
      .item(0x45, "printer-uri", "ipp://localhost/printers/lp1")
      .item(0x42, "requesting-user-name", "alice")
      .item(0x44, "requested-attributes", "printer-name")
      .value(0x44, "printer-state")
      .value(0x44, "printer-is-accepting-jobs")
      .end()
      .bytes();
}

// A printer listing: two groups of the same kind one after the other.
inline Bytes twoPrintersResponse()
{
  // The second 0x04 tag is what separates lp1 from lp2. Without it both sets of attributes would
  // run on in one group with repeated names.
  return Wire()
      .header(1, 1, 0x0000, 1)
      .tag(0x01)
      .item(0x47, "attributes-charset", "utf-8")
      .item(0x48, "attributes-natural-language", "en")
      .tag(0x04)
      .item(0x42, "printer-name", "lp1")
      .item(0x23, "printer-state", be32(3))
      .item(0x22, "printer-is-accepting-jobs", "\x01")
      .item(0x44, "printer-state-reasons", "none")
      .tag(0x04)
      .item(0x42, "printer-name", "lp2")
      .item(0x23, "printer-state", be32(5))
      .item(0x22, "printer-is-accepting-jobs", std::string(1, '\0'))
      .item(0x44, "printer-state-reasons", "media-empty-error")
      .value(0x44, "paused")
      .end()
      .bytes();
}

// Collections: a nested one, a 1setOf member, a 1setOf collection and an
// attribute after them.
inline Bytes collectionsResponse()
{
  // Five collections are opened and five closed. The two closing tags in a row after "left" end
  // stitching and then the first finishings-col value, so the value(0x34, "") that follows is
  // outside any collection and adds a second value to finishings-col. job-name then shows whether
  // the decoder is back at the attribute level.
  return Wire()
      .header(1, 1, 0x0000, 3)
      .tag(0x01)
      .item(0x47, "attributes-charset", "utf-8")
      .tag(0x02)
      .item(0x21, "job-id", be32(42))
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
      .begin("finishings-col")
      .member("finishing-template")
      .value(0x44, "staple")
      .member("stitching")
      .value(0x34, "")
      .member("stitching-locations")
      .value(0x21, be32(10))
      .value(0x21, be32(20))
      .member("stitching-reference-edge")
      .value(0x44, "left")
      .endCol()
      .endCol()
      .value(0x34, "")
      .member("finishing-template")
      .value(0x44, "punch")
      .endCol()
      .item(0x42, "job-name", "report")
      .end()
      .bytes();
}

// In the dumps a "-- " line marks a group after the first, and also the first group when it is
// empty, as in "empty groups, version 2.0". Additional values stay on the line of their attribute.
inline std::vector<IppFixture> ippFixtures()
{
  // Eleven octets, of which the first two are the year, 0x07E8 = 2024. The cast is needed because
  // 0xE8 does not fit a signed char and braces refuse the narrowing. The dump shows the same
  // octets in hex, with '+' as 2b.
  std::string date = {0x07, (char)0xE8, 6, 15, 12, 30, 45, 0, '+', 2, 0};
  // Tags the dump has no typed form for are expected as hex: be32(0x100) + "zz" gives
  // 0x000001007a7a, and an empty value gives a bare 0x. In "mixed value tags" the values of one
  // attribute keep their own tags, so the integers 1 and 2 and the range 4-16 appear side by side.
  return {
      {"get-printer-attributes request", false, getPrinterAttributesRequest(),
       "v1.1 code=0x000b id=1\n"
       "operation-attributes-tag attributes-charset charset=\"utf-8\"\n"
       "operation-attributes-tag attributes-natural-language naturalLanguage=\"en\"\n"
       "operation-attributes-tag printer-uri uri=\"ipp://localhost/printers/lp1\"\n"
       "operation-attributes-tag requesting-user-name nameWithoutLanguage=\"alice\"\n"
       "operation-attributes-tag requested-attributes keyword=\"printer-name\" "
       "keyword=\"printer-state\" keyword=\"printer-is-accepting-jobs\"\n"},
      {"two printer groups", true, twoPrintersResponse(),
       "v1.1 code=0x0000 id=1\n"
       "operation-attributes-tag attributes-charset charset=\"utf-8\"\n"
       "operation-attributes-tag attributes-natural-language naturalLanguage=\"en\"\n"
       "-- printer-attributes-tag\n"
       "printer-attributes-tag printer-name nameWithoutLanguage=\"lp1\"\n"
       "printer-attributes-tag printer-state enum=3\n"
       "printer-attributes-tag printer-is-accepting-jobs boolean=true\n"
       "printer-attributes-tag printer-state-reasons keyword=\"none\"\n"
       "-- printer-attributes-tag\n"
       "printer-attributes-tag printer-name nameWithoutLanguage=\"lp2\"\n"
       "printer-attributes-tag printer-state enum=5\n"
       "printer-attributes-tag printer-is-accepting-jobs boolean=false\n"
       "printer-attributes-tag printer-state-reasons keyword=\"media-empty-error\" "
       "keyword=\"paused\"\n"},
      {"collections", true, collectionsResponse(),
       "v1.1 code=0x0000 id=3\n"
       "operation-attributes-tag attributes-charset charset=\"utf-8\"\n"
       "-- job-attributes-tag\n"
       "job-attributes-tag job-id integer=42\n"
       "job-attributes-tag media-col begCollection={media-size begCollection={x-dimension "
       "integer=21000; y-dimension integer=29700}; media-type keyword=\"stationery\"}\n"
       "job-attributes-tag finishings-col begCollection={finishing-template keyword=\"staple\"; "
       "stitching begCollection={stitching-locations integer=10 integer=20; "
       "stitching-reference-edge keyword=\"left\"}} begCollection={finishing-template "
       "keyword=\"punch\"}\n"
       "job-attributes-tag job-name nameWithoutLanguage=\"report\"\n"},
      {"with language", true,
       Wire()
           .header(1, 1, 0x0000, 1)
           .tag(0x01)
           .item(0x47, "attributes-charset", "utf-8")
           .item(0x48, "attributes-natural-language", "en")
           .tag(0x04)
           .item(0x35, "printer-info", withLang("de", "Drucker im B\xC3\xBCro"))
           .item(0x36, "printer-name", withLang("fr", "imprimante"))
           .value(0x36, withLang("", ""))
           .item(0x41, "printer-location", "")
           .end()
           .bytes(),
       "v1.1 code=0x0000 id=1\n"
       "operation-attributes-tag attributes-charset charset=\"utf-8\"\n"
       "operation-attributes-tag attributes-natural-language naturalLanguage=\"en\"\n"
       "-- printer-attributes-tag\n"
       "printer-attributes-tag printer-info textWithLanguage=de:\"Drucker im B\xC3\xBCro\"\n"
       "printer-attributes-tag printer-name nameWithLanguage=fr:\"imprimante\" "
       "nameWithLanguage=:\"\"\n"
       "printer-attributes-tag printer-location textWithoutLanguage=\"\"\n"},
      {"fixed-size values", true,
       Wire()
           .header(1, 1, 0x0000, 2)
           .tag(0x04)
           .item(0x21, "printer-up-time", be32(123456))
           .item(0x21, "printer-offset", be32(-5))
           .item(0x21, "job-k-octets", be32(2147483647))
           .item(0x22, "color-supported", "\x01")
           .item(0x23, "printer-state", be32(4))
           .item(0x31, "printer-current-time", date)
           .item(0x32, "printer-resolution-default", be32(600) + be32(1200) + "\x03")
           .item(0x33, "copies-supported", be32(1) + be32(999))
           .item(0x30, "printer-firmware-version", std::string("\x01\x00\xff", 3))
           .end()
           .bytes(),
       "v1.1 code=0x0000 id=2\n"
       "printer-attributes-tag printer-up-time integer=123456\n"
       "printer-attributes-tag printer-offset integer=-5\n"
       "printer-attributes-tag job-k-octets integer=2147483647\n"
       "printer-attributes-tag color-supported boolean=true\n"
       "printer-attributes-tag printer-state enum=4\n"
       "printer-attributes-tag printer-current-time dateTime=07e8060f0c1e2d002b0200\n"
       "printer-attributes-tag printer-resolution-default resolution=600x1200/3\n"
       "printer-attributes-tag copies-supported rangeOfInteger=1-999\n"
       "printer-attributes-tag printer-firmware-version octetString=0x0100ff\n"},
      {"out-of-band values", true,
       Wire()
           .header(1, 1, 0x0001, 9)
           .tag(0x01)
           .item(0x47, "attributes-charset", "utf-8")
           .tag(0x05)
           .item(0x10, "sides", "")
           .tag(0x04)
           .item(0x13, "printer-location", "")
           .item(0x12, "printer-geo-location", "")
           .item(0x16, "printer-message-from-operator", "")
           .item(0x15, "printer-name", "")
           .end()
           .bytes(),
       "v1.1 code=0x0001 id=9\n"
       "operation-attributes-tag attributes-charset charset=\"utf-8\"\n"
       "-- unsupported-attributes-tag\n"
       "unsupported-attributes-tag sides unsupported=0x\n"
       "-- printer-attributes-tag\n"
       "printer-attributes-tag printer-location no-value=0x\n"
       "printer-attributes-tag printer-geo-location unknown=0x\n"
       "printer-attributes-tag printer-message-from-operator delete-attribute=0x\n"
       "printer-attributes-tag printer-name not-settable=0x\n"},
      {"extension and unknown tags", true,
       Wire()
           .header(1, 1, 0x0000, 1)
           .tag(0x04)
           .item(0x7F, "vendor-extension", be32(0x100) + "zz")
           .item(0x4B, "vendor-text", "abc")
           .item(0x38, "vendor-octets", "\x01\x02")
           .item(0x24, "vendor-integer", std::string("\0\0\0\5\6", 5))
           .item(0x14, "vendor-out-of-band", "\x01")
           .tag(0x0A)
           .item(0x44, "vendor-group-keyword", "k")
           .end()
           .bytes(),
       "v1.1 code=0x0000 id=1\n"
       "printer-attributes-tag vendor-extension extension=0x000001007a7a\n"
       "printer-attributes-tag vendor-text 0x004b=0x616263\n"
       "printer-attributes-tag vendor-octets 0x0038=0x0102\n"
       "printer-attributes-tag vendor-integer 0x0024=0x0000000506\n"
       "printer-attributes-tag vendor-out-of-band 0x0014=0x01\n"
       "-- 0x000a\n"
       "0x000a vendor-group-keyword keyword=\"k\"\n"},
      {"mixed value tags", true,
       Wire()
           .header(1, 1, 0x0000, 1)
           .tag(0x04)
           .item(0x21, "number-up-supported", be32(1))
           .value(0x21, be32(2))
           .value(0x33, be32(4) + be32(16))
           .item(0x44, "job-sheets-supported", "none")
           .value(0x42, "confidential")
           .value(0x13, "")
           .end()
           .bytes(),
       "v1.1 code=0x0000 id=1\n"
       "printer-attributes-tag number-up-supported integer=1 integer=2 rangeOfInteger=4-16\n"
       "printer-attributes-tag job-sheets-supported keyword=\"none\" "
       "nameWithoutLanguage=\"confidential\" no-value=0x\n"},
      {"empty groups, version 2.0", true,
       Wire()
           .header(2, 0, 0x0406, 0x12345678)
           .tag(0x01)
           .tag(0x04)
           .item(0x42, "printer-name", "lp")
           .tag(0x04)
           .end()
           .bytes(),
       "v2.0 code=0x0406 id=305419896\n"
       "-- operation-attributes-tag\n"
       "-- printer-attributes-tag\n"
       "printer-attributes-tag printer-name nameWithoutLanguage=\"lp\"\n"
       "-- printer-attributes-tag\n"},
      {"no attributes", false, Wire().header(1, 1, 0x000A, -1).end().bytes(),
       "v1.1 code=0x000a id=-1\n"},
  };
}

#endif
