// Option lists: parsing, replacing, and their IPP encoding.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vorn/vorn.h"

namespace {
// Runs option text through the list functions and checks the outcome at two levels: the list
// itself, and the attributes vornEncodeOptions puts into a request. The small holder keeps the
// list pointer and its count together, because the calls take the old count, may change the
// pointer and return the new count. It frees the list at scope end, and its bracketed dump makes
// order, empty values and inner blanks visible in one string. The returned count has to be stored
// after a call that adds entries.
struct Options {
  int num = 0;
  vorn_option_t *list = nullptr;
  ~Options() { vornFreeOptions(num, list); }
  std::string dump() const {
    std::string s;
    for (int i = 0; i < num; i++)
      s += std::string(i ? " " : "") + "[" + list[i].name + "=" + list[i].value + "]";
    return s;
  }
};
}  // namespace

TEST(Options, ParseTable)
{
  static const struct {
    const char *input, *expect;
  } cases[] = {
    {"", ""},
    {"   ", ""},
    {"copies=2", "[copies=2]"},
    {"  copies=2   sides=two-sided-long-edge ", "[copies=2] [sides=two-sided-long-edge]"},
    {"page-label=\"Top Secret\"", "[page-label=Top Secret]"},
    {"a=\"x \\\"q\\\" \\\\\" b=1", "[a=x \"q\" \\] [b=1]"},
    {"landscape", "[landscape=]"},
    {"job-sheets=standard,none", "[job-sheets=standard,none]"},
    {"path=\\\\srv\\share", "[path=\\\\srv\\share]"},   // unquoted backslashes stay literal
    {"a=1 A=2", "[a=2]"},                                // names compare without case
    {"=orphan x=1", "[x=1]"},
    {"empty= next=2", "[empty=] [next=2]"},
    {"q=\"unterminated value", "[q=unterminated value]"},
    {"mix=\"a b\"c", "[mix=a bc]"},
  };
  for (const auto &c : cases) {
    Options o;
    o.num = vornParseOptions(c.input, 0, &o.list);
    EXPECT_EQ(c.expect, o.dump()) << "input: " << c.input;
  }
}

TEST(Options, AddReplacesAndKeepsOrder)
{
  Options o;
  // Replacing keeps the entry's place and its first spelling: "B" with 3 changes the value of "b"
  // and the count stays at 2.
  o.num = vornAddOption("b", "1", o.num, &o.list);
  o.num = vornAddOption("a", "2", o.num, &o.list);
  o.num = vornAddOption("B", "3", o.num, &o.list);
  EXPECT_EQ("[b=3] [a=2]", o.dump());
  EXPECT_STREQ("3", vornGetOption("b", o.num, o.list));
  EXPECT_EQ(nullptr, vornGetOption("c", o.num, o.list));
  // A null name adds nothing and gives back the old count.
  EXPECT_EQ(2, vornAddOption(nullptr, "x", o.num, &o.list));
  o.num = vornParseOptions("a=9 c=4", o.num, &o.list);
  EXPECT_EQ("[b=3] [a=9] [c=4]", o.dump());
}

// Known names fix the tag; for others the value decides: 12 becomes an integer, A4 a keyword, and
// "a b" a name because of its blank.
TEST(Options, EncodeUsesFittingValueTags)
{
  static const struct {
    const char *option;
    ipp_tag_t group, tag;
    int count;
  } cases[] = {
    {"copies=2", IPP_TAG_JOB, IPP_TAG_INTEGER, 1},
    {"orientation-requested=4", IPP_TAG_JOB, IPP_TAG_ENUM, 1},
    {"sides=two-sided-long-edge", IPP_TAG_JOB, IPP_TAG_KEYWORD, 1},
    {"job-sheets=standard,none", IPP_TAG_JOB, IPP_TAG_NAME, 2},
    {"page-ranges=1-3,7,9-", IPP_TAG_JOB, IPP_TAG_RANGE, 3},
    {"printer-resolution=600x1200dpi", IPP_TAG_JOB, IPP_TAG_RESOLUTION, 1},
    {"fitplot=yes", IPP_TAG_JOB, IPP_TAG_BOOLEAN, 1},
    {"mirror=false", IPP_TAG_JOB, IPP_TAG_BOOLEAN, 1},
    {"page-label=\"Top Secret\"", IPP_TAG_JOB, IPP_TAG_TEXT, 1},
    {"job-hold-until=indefinite", IPP_TAG_JOB, IPP_TAG_KEYWORD, 1},
    {"document-format=application/pdf", IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, 1},
    {"PageSize=A4", IPP_TAG_JOB, IPP_TAG_KEYWORD, 1},
    {"Custom=\"a b\"", IPP_TAG_JOB, IPP_TAG_NAME, 1},
    {"number-of-things=12", IPP_TAG_JOB, IPP_TAG_INTEGER, 1},
    {"finishings=3,4", IPP_TAG_JOB, IPP_TAG_ENUM, 2},
  };
  for (const auto &c : cases) {
    Options o;
    o.num = vornParseOptions(c.option, 0, &o.list);
    ipp_str *req = ippNewRequest(IPP_PRINT_JOB);
    vornEncodeOptions(req, o.num, o.list);
    // The lookup uses the parsed name, and the zero tag accepts whatever value tag was chosen, so
    // a wrong tag is reported as such.
    ipp_attribute_t *attr = ippFindAttribute(req, o.list[0].name, IPP_TAG_ZERO);
    ASSERT_NE(nullptr, attr) << c.option;
    EXPECT_EQ(c.group, attr->group_tag) << c.option;
    EXPECT_EQ(c.tag, attr->value_tag) << c.option;
    EXPECT_EQ(c.count, attr->num_values) << c.option;
    ippDelete(req);
  }
}

TEST(Options, EncodeDetailsAndBadValues)
{
  Options o;
  o.num = vornParseOptions("page-ranges=1-3,7 copies=abc job-sheets=a,b "
                           "printer-resolution=fine",
                           0, &o.list);
  ipp_str *req = ippNewRequest(IPP_PRINT_JOB);
  vornEncodeOptions(req, o.num, o.list);
  ipp_attribute_t *r = ippFindAttribute(req, "page-ranges", IPP_TAG_RANGE);
  ASSERT_NE(nullptr, r);
  EXPECT_EQ(1, r->values[0].range.lower);
  EXPECT_EQ(3, r->values[0].range.upper);
  // A single page becomes a range with equal ends, 7 to 7.
  EXPECT_EQ(7, r->values[1].range.lower);
  EXPECT_EQ(7, r->values[1].range.upper);
  ipp_attribute_t *s = ippFindAttribute(req, "job-sheets", IPP_TAG_NAME);
  ASSERT_NE(nullptr, s);
  EXPECT_STREQ("b", s->values[1].string.text);
  // A value that does not fit the attribute's syntax is left out, not sent wrong.
  EXPECT_EQ(nullptr, ippFindAttribute(req, "copies", IPP_TAG_ZERO));
  EXPECT_EQ(nullptr, ippFindAttribute(req, "printer-resolution", IPP_TAG_ZERO));
  ippDelete(req);
}
