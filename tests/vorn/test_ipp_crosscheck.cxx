// The IPP decoder against an independent one: Wireshark's IPP dissector
// reads the same hand-written messages (tests/tools/ipp-tshark.py wraps them
// in HTTP and runs tshark), and the groups, names, value tags and value
// octets it sees must be the ones the decoder gives.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "ipp-fixtures.h"
#include "testenv.h"
#include "vorn/ipp.h"

using nlohmann::json;

namespace {

// Compares two JSON descriptions of each fixture message, one printed by the external script and
// one rebuilt here from the decoded structure. messageJson walks the attribute chain into groups,
// attributeJson and valueJson turn the values back into wire octets, and membersJson closes the
// loop for collections, whose members are attributes again. Because the octets are encoded afresh
// from the decoded fields, a wrongly decoded number or string shows up as different hex. The test
// depends on tshark and text2pcap and skips itself when either is absent.
std::string hexOf(const std::string &bytes)
{
  static const char DIGITS[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += DIGITS[c >> 4];
    out += DIGITS[c & 15];
  }
  return out;
}

json membersJson(const ipp_str *col);

// A decoded value in the form the tool prints: tag and the value octets
// rebuilt from the decoded fields (out-of-band values show no octets there).
json valueJson(ipp_tag_t tag, const ipp_value_t &v)
{
  std::string bytes;
  switch (tag) {
    case IPP_TAG_INTEGER:
    case IPP_TAG_ENUM:
      bytes = be32(v.integer);
      break;
    case IPP_TAG_BOOLEAN:
      bytes = std::string(1, v.boolean);
      break;
    case IPP_TAG_DATE:
      // The length is given because a date may hold zero octets, at midnight for instance, which
      // would end a C string.
      bytes = std::string((const char *)v.date, 11);
      break;
    case IPP_TAG_RESOLUTION:
      bytes = be32(v.resolution.xres) + be32(v.resolution.yres) +
              std::string(1, (char)v.resolution.units);
      break;
    case IPP_TAG_RANGE:
      bytes = be32(v.range.lower) + be32(v.range.upper);
      break;
    case IPP_TAG_TEXTLANG:
    case IPP_TAG_NAMELANG:
      bytes = withLang(v.string.language, v.string.text);
      break;
    case IPP_TAG_TEXT:
    case IPP_TAG_NAME:
    case IPP_TAG_KEYWORD:
    case IPP_TAG_URI:
    case IPP_TAG_URISCHEME:
    case IPP_TAG_CHARSET:
    case IPP_TAG_LANGUAGE:
    case IPP_TAG_MIMETYPE:
      bytes = v.string.text;
      break;
    case IPP_TAG_BEGIN_COLLECTION:
      // A collection has no octets of its own; its members nest to whatever depth the message has.
      return {{"tag", (int)tag}, {"members", membersJson(v.collection)}};
    default:
      // Leaving bytes empty makes the hex an empty string, while other unlisted tags fall through
      // to their raw data.
      if (tag >= 0x10 && tag <= 0x1F)
        break;
      bytes = std::string((const char *)v.unknown.data, (size_t)v.unknown.length);
      break;
  }
  return {{"tag", (int)tag}, {"hex", hexOf(bytes)}};
}

json attributeJson(const ipp_attribute_t *a)
{
  json values = json::array();
  for (int i = 0; i < a->num_values; i++)
    values.push_back(valueJson(ippValueTag(a, i), a->values[i]));
  return {{"name", a->name}, {"values", values}};
}

json membersJson(const ipp_str *col)
{
  json members = json::array();
  for (const ipp_attribute_t *m = col->attrs; m; m = m->next)
    members.push_back(attributeJson(m));
  return members;
}

// Groups start at every separator and wherever the group tag changes.
json messageJson(const ipp_str *ipp)
{
  json groups = json::array();
  // No group tag equals -1, so the first attribute opens a group even without a separator before
  // it, and groups.back() below has something to return.
  int current = -1;
  for (const ipp_attribute_t *a = ipp->attrs; a; a = a->next) {
    // A record without a name is a separator and carries the group tag as its value tag. Two
    // separators with the same tag in a row therefore give two groups.
    if (!a->name) {
      groups.push_back({{"tag", (int)a->value_tag}, {"attrs", json::array()}});
      current = a->value_tag;
      continue;
    }
    if ((int)a->group_tag != current) {
      groups.push_back({{"tag", (int)a->group_tag}, {"attrs", json::array()}});
      current = a->group_tag;
    }
    groups.back()["attrs"].push_back(attributeJson(a));
  }
  std::string header((const char *)ipp->version, 2);
  return {{"version", hexOf(header)},
          {"code", hexOf(be16((unsigned)ipp->operation_id))},
          {"request_id", hexOf(be32(ipp->request_id))},
          {"groups", groups}};
}

bool haveTool(const char *name)
{
  std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
  return system(cmd.c_str()) == 0;
}

// Standard output of a shell command, or "" when it fails.
std::string runCommand(const std::string &cmd)
{
  FILE *p = popen(cmd.c_str(), "r");
  if (!p)
    return "";
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), p)) > 0)
    out.append(buf, n);
  // A non-zero exit status discards output already read, so a half-written answer is not parsed.
  return pclose(p) == 0 ? out : "";
}

TEST(IppCrossCheck, DecoderAgreesWithWiresharkDissector)
{
  if (!haveTool("tshark") || !haveTool("text2pcap"))
    GTEST_SKIP() << "tshark/text2pcap not installed (apt-get install tshark): "
                    "IPP cross-check skipped";
  TempDir dir("ipp-crosscheck");
  std::string tool = testSourceDir() + "/tests/tools/ipp-tshark.py";
  int index = 0;
  for (const IppFixture &f : ippFixtures()) {
    SCOPED_TRACE(f.name);
    std::string path = dir.write("message" + std::to_string(index++) + ".ipp",
                                 std::string(f.bytes.begin(), f.bytes.end()));
    std::string out = runCommand("python3 '" + tool + "' " + (f.response ? "--response " : "") +
                                 "'" + path + "'");
    ASSERT_FALSE(out.empty()) << "the dissector failed on " << path;
    // Without exceptions, malformed output comes back as a discarded value and is reported
    // together with its text.
    json theirs = json::parse(out, nullptr, false);
    ASSERT_FALSE(theirs.is_discarded()) << out;

    char err[256];
    ipp_str *msg = ippDecode(f.bytes.data(), f.bytes.size(), nullptr, err, sizeof(err));
    ASSERT_NE(msg, nullptr) << err;
    json ours = messageJson(msg);
    // The JSON holds its own copies of names and octets, so the message can go before the
    // comparison.
    ippDelete(msg);
    EXPECT_EQ(ours, theirs) << "ours:\n" << ours.dump(1) << "\ntheirs:\n" << theirs.dump(1);
  }
}

}  // namespace
