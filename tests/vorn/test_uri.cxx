// The URI module: parsing, formatting and comparing URIs, the builders of
// printer URIs, the local-host rule, the percent-encoder's classes and the
// quoting of command-string words.
#include <gtest/gtest.h>

#include <string.h>
#include <unistd.h>

#include <string>

#include "vorn/vorn.h"

namespace {

// Checks the URI functions mostly through tables: each row holds an input and what must come of
// it, and a loop runs the rows under SCOPED_TRACE, so that a failure names its row. The tests lean
// on each other's functions, as formatted and built URIs are parsed again and compared with what
// they came from. Refusals are checked as closely as successes: output buffers start with old
// text, which a refused call must replace with an empty string. Only vornCommandAppend differs,
// since it must leave the string it extends as it was.
struct ParseCase {
  std::string text;
  vorn_uri_status_t status;
  const char *scheme, *user, *host;
  int port;
  // The path and query as written, with their escapes kept but without the fragment.
  const char *resource;
  vorn_uri_kind_t kind;
  const char *name;  // job URIs: the id in digits
  const char *fragment;
};

const vorn_uri_kind_t P = VORN_URI_PRINTER, C = VORN_URI_CLASS, J = VORN_URI_JOB, O = VORN_URI_OTHER;

// A refused text: every other field is expected empty.
ParseCase refused(const std::string &text, vorn_uri_status_t status)
{
  // The loop compares these fields for refused texts too, so the parser has to clear the record
  // when it fails.
  return {text, status, "", "", "", 0, "", O, "", ""};
}

TEST(URIParse, PartsKindsNamesAndRefusals)
{
  const std::string longest = "ipp://h/" + std::string(VORN_URI_MAX - 1 - 8, 'a');
  // Parts are split before they are decoded: "a%2Fb" is one printer name holding a slash, while
  // "a/b" is no printer at all. A name with "%00" is refused because it is decoded into a string,
  // yet the same escape under /other/ passes, as that path stays as written. The job id 2147483648
  // is one more than a 32-bit int holds, so the URI is valid but of the other kind, as is job 0.
  const ParseCase cases[] = {
    {"ipp://server/printers/lp", VORN_URI_OK, "ipp", "", "server", 0, "/printers/lp", P, "lp", ""},
    {"IPP://Server:8631/printers/", VORN_URI_OK, "ipp", "", "Server", 8631, "/printers/", P, "", ""},
    {"ipps://h:631/classes/Office", VORN_URI_OK, "ipps", "", "h", 631, "/classes/Office", C, "Office", ""},
    {"ipp://h/jobs/42", VORN_URI_OK, "ipp", "", "h", 0, "/jobs/42", J, "42", ""},
    {"ipp://h/jobs/", VORN_URI_OK, "ipp", "", "h", 0, "/jobs/", J, "0", ""},
    {"http://h:631/printers/x", VORN_URI_OK, "http", "", "h", 631, "/printers/x", P, "x", ""},
    // IPv6 literals, with a zone (RFC 6874).
    {"ipp://[::1]:8631/classes/Office", VORN_URI_OK, "ipp", "", "::1", 8631, "/classes/Office", C, "Office", ""},
    {"ipp://[fe80::1%25eth0]/", VORN_URI_OK, "ipp", "", "fe80::1%eth0", 0, "/", O, "", ""},
    {"ipp://[::ffff:10.0.0.1]", VORN_URI_OK, "ipp", "", "::ffff:10.0.0.1", 0, "/", O, "", ""},
    refused("ipp://[fe80::1%eth0]/", VORN_URI_BAD_HOST),
    refused("ipp://[::1/", VORN_URI_BAD_HOST),
    refused("ipp://[::1]x/", VORN_URI_BAD_HOST),
    refused("ipp://[v1.x]/", VORN_URI_BAD_HOST),
    refused("ipp://[1:2]/", VORN_URI_BAD_HOST),
    refused("ipp://::1/", VORN_URI_BAD_PORT),
    // Userinfo, decoded.
    {"ipp://joe@h/", VORN_URI_OK, "ipp", "joe", "h", 0, "/", O, "", ""},
    {"ipp://jo%20e:se%3Acret@h/", VORN_URI_OK, "ipp", "jo e:se:cret", "h", 0, "/", O, "", ""},
    refused("ipp://a@b@h/", VORN_URI_BAD_CHARACTER),
    refused("ipp://jo e@h/", VORN_URI_BAD_CHARACTER),
    // Hosts.
    {"ipp://a&b:1", VORN_URI_OK, "ipp", "", "a&b", 1, "/", O, "", ""},
    {"ipp://b%C3%BCro.example/", VORN_URI_OK, "ipp", "", "b\xc3\xbcro.example", 0, "/", O, "", ""},
    {"ipp:///printers/", VORN_URI_OK, "ipp", "", "", 0, "/printers/", P, "", ""},
    refused("ipp://ho%3Ast/", VORN_URI_BAD_HOST),
    refused("ipp://ho st/", VORN_URI_BAD_HOST),
    refused("ipp://h\t/", VORN_URI_BAD_HOST),
    refused("ipp://h%zz/", VORN_URI_BAD_ESCAPE),
    // Ports: none written is 0, and so is an empty one.
    {"ipp://h:/", VORN_URI_OK, "ipp", "", "h", 0, "/", O, "", ""},
    {"ipp://h:65535", VORN_URI_OK, "ipp", "", "h", 65535, "/", O, "", ""},
    refused("ipp://h:0/", VORN_URI_BAD_PORT),
    refused("ipp://h:65536/", VORN_URI_BAD_PORT),
    refused("ipp://h:99999999999999999999/", VORN_URI_BAD_PORT),
    refused("ipp://h:12a/", VORN_URI_BAD_PORT),
    refused("ipp://h:-1/", VORN_URI_BAD_PORT),
    // Names with blanks, "#", "%", "?", "/" and Unicode, escaped.
    {"ipp://h/printers/My%20Printer", VORN_URI_OK, "ipp", "", "h", 0, "/printers/My%20Printer", P, "My Printer", ""},
    {"ipp://h/printers/a%23b%25c%3Fd%2Fe", VORN_URI_OK, "ipp", "", "h", 0, "/printers/a%23b%25c%3Fd%2Fe", P,
     "a#b%c?d/e", ""},
    {"ipp://h/printers/B%c3%bcro", VORN_URI_OK, "ipp", "", "h", 0, "/printers/B%c3%bcro", P, "B\xc3\xbcro", ""},
    {"ipp://h/classes/x-y_z.~!$&'()*+,;=:@", VORN_URI_OK, "ipp", "", "h", 0, "/classes/x-y_z.~!$&'()*+,;=:@", C,
     "x-y_z.~!$&'()*+,;=:@", ""},
    refused("ipp://h/printers/My Printer", VORN_URI_BAD_CHARACTER),
    refused("ipp://h/printers/B\xc3\xbcro", VORN_URI_BAD_CHARACTER),
    refused("ipp://h/printers/a\"b", VORN_URI_BAD_CHARACTER),
    refused("ipp://h/printers/a%2", VORN_URI_BAD_ESCAPE),
    refused("ipp://h/printers/100%", VORN_URI_BAD_ESCAPE),
    refused("ipp://h/printers/a%zzb", VORN_URI_BAD_ESCAPE),
    refused("ipp://h/printers/a%00b", VORN_URI_BAD_ESCAPE),
    {"ipp://h/other/a%00b", VORN_URI_OK, "ipp", "", "h", 0, "/other/a%00b", O, "", ""},
    // Query and fragment; the kind comes from the path alone.
    {"ipp://h?x=1", VORN_URI_OK, "ipp", "", "h", 0, "/?x=1", O, "", ""},
    {"ipp://h/printers/a?x=/1?#top", VORN_URI_OK, "ipp", "", "h", 0, "/printers/a?x=/1?", P, "a", "top"},
    refused("ipp://h/#a#b", VORN_URI_BAD_CHARACTER),
    refused("ipp://h/?a b", VORN_URI_BAD_CHARACTER),
    // Other resources and schemes.
    {"ipp://h/printers/a/b", VORN_URI_OK, "ipp", "", "h", 0, "/printers/a/b", O, "", ""},
    {"ipp://h/Printers/a", VORN_URI_OK, "ipp", "", "h", 0, "/Printers/a", O, "", ""},
    {"ipp://h/jobs/x", VORN_URI_OK, "ipp", "", "h", 0, "/jobs/x", O, "", ""},
    {"ipp://h/jobs/0", VORN_URI_OK, "ipp", "", "h", 0, "/jobs/0", O, "", ""},
    {"ipp://h/jobs/2147483648", VORN_URI_OK, "ipp", "", "h", 0, "/jobs/2147483648", O, "", ""},
    {"smb://h/printers/x", VORN_URI_OK, "smb", "", "h", 0, "/printers/x", O, "", ""},
    {"serial:/dev/ttyS0?baud=9600", VORN_URI_OK, "serial", "", "", 0, "/dev/ttyS0?baud=9600", O, "", ""},
    {"mailto:joe@example.com", VORN_URI_OK, "mailto", "", "", 0, "joe@example.com", O, "", ""},
    // RFC 3986 reads "server:631" as the scheme "server".
    {"server:631", VORN_URI_OK, "server", "", "", 0, "631", O, "", ""},
    refused("server", VORN_URI_BAD_SCHEME),
    refused("", VORN_URI_BAD_SCHEME),
    refused("1ipp://h/", VORN_URI_BAD_SCHEME),
    refused("://h/", VORN_URI_BAD_SCHEME),
    refused("ip p://h/", VORN_URI_BAD_SCHEME),
    refused(std::string(VORN_URI_SCHEME_MAX, 'a') + "://h/", VORN_URI_TOO_LONG),
    // Bounded: the longest URI is taken whole, one byte more is refused.
    {longest, VORN_URI_OK, "ipp", "", "h", 0, longest.c_str() + 7, O, "", ""},
    refused(longest + "a", VORN_URI_TOO_LONG),
  };
  for (const ParseCase &c : cases) {
    SCOPED_TRACE(c.text);
    vorn_uri_t uri;
    // Planted so that a host left untouched shows up in the rows that expect an empty one.
    strcpy(uri.host, "stale");
    EXPECT_EQ(c.status, vornURIParse(c.text.c_str(), &uri));
    EXPECT_STREQ(c.scheme, uri.scheme);
    EXPECT_STREQ(c.user, uri.user);
    EXPECT_STREQ(c.host, uri.host);
    EXPECT_EQ(c.port, uri.port);
    EXPECT_STREQ(c.resource, uri.resource);
    EXPECT_STREQ(c.fragment, uri.fragment);
    EXPECT_EQ(c.kind, uri.kind);
    // A job carries its id as a number. The digits in the table are converted to compare, and
    // "/jobs/" without an id counts as 0.
    if (c.kind == VORN_URI_JOB) {
      EXPECT_EQ(atoi(c.name), uri.job_id);
    } else {
      EXPECT_STREQ(c.name, uri.name);
    }
  }
  vorn_uri_t uri;
  // A null text is refused as an empty one is.
  EXPECT_EQ(VORN_URI_BAD_SCHEME, vornURIParse(nullptr, &uri));
}

TEST(URIFormat, PortsOnlyWhenNotTheDefaultAndPartsEscaped)
{
  // The port is left out when it is the scheme's default: 631 for ipp and ipps, 80 for http.
  // VORN_URI_EVERY_PORT writes the default too, but a URI that had no port gets none. The scheme
  // comes out in lower case. User and host are stored decoded and escaped afresh, so "%c3" in a
  // host becomes "%C3" and "%41b" in a user becomes "Ab", while the resource keeps its escapes as
  // they were.
  const struct {
    const char *text;
    int flags;
    const char *formatted;
  } cases[] = {
    {"IPP://Server:631/printers/x", 0, "ipp://Server/printers/x"},
    {"ipp://Server:631/printers/x", VORN_URI_EVERY_PORT, "ipp://Server:631/printers/x"},
    {"ipp://h:8631/printers/x", 0, "ipp://h:8631/printers/x"},
    {"ipps://h:631/", 0, "ipps://h/"},
    {"http://h:80/x", 0, "http://h/x"},
    {"http://h:631/x", 0, "http://h:631/x"},
    {"ipp://h", 0, "ipp://h/"},
    {"ipp://h:/", VORN_URI_EVERY_PORT, "ipp://h/"},
    {"ipp://[fe80::1%25eth0]:8631/", 0, "ipp://[fe80::1%25eth0]:8631/"},
    {"ipp://jo%20e:s%3Ac@h/", 0, "ipp://jo%20e:s:c@h/"},
    {"ipp://%41b@h/", 0, "ipp://Ab@h/"},
    {"ipp://b%c3%bcro/printers/B%c3%bcro", 0, "ipp://b%C3%BCro/printers/B%c3%bcro"},
    {"ipp://h/printers/a?x=1#frag", 0, "ipp://h/printers/a?x=1#frag"},
    {"serial:/dev/ttyS0?baud=9600", 0, "serial:/dev/ttyS0?baud=9600"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    vorn_uri_t uri;
    ASSERT_EQ(VORN_URI_OK, vornURIParse(c.text, &uri));
    char buf[VORN_URI_MAX];
    // The result is the length without the NUL.
    EXPECT_EQ((int)strlen(c.formatted), vornURIFormat(&uri, buf, sizeof(buf), c.flags));
    EXPECT_STREQ(c.formatted, buf);
    // What is written reads back as the same URI.
    vorn_uri_t again;
    ASSERT_EQ(VORN_URI_OK, vornURIParse(buf, &again));
    // The text may have lost ":631", so the two records can hold different ports, 631 and 0. The
    // comparison has to count those as equal.
    EXPECT_EQ(0, vornURICompare(&uri, &again));
  }
  // A record made by hand: its host and user are escaped, a byte no
  // resource holds too.
  vorn_uri_t uri;
  // Parsed first so that every field is set before three of them are overwritten by hand.
  ASSERT_EQ(VORN_URI_OK, vornURIParse("ipp://h/", &uri));
  strcpy(uri.user, "a@b c");
  strcpy(uri.host, "x/y");
  // A bare "#" here would start a fragment when read back, so it is written as "%23", while the
  // slash stays.
  strcpy(uri.resource, "/a b#c");
  char buf[VORN_URI_MAX];
  vornURIFormat(&uri, buf, sizeof(buf));
  EXPECT_STREQ("ipp://a%40b%20c@x%2Fy/a%20b%23c", buf);
  // Too small a buffer gives nothing rather than a cut URI.
  char small[12] = "old";
  EXPECT_EQ(-1, vornURIFormat(&uri, small, sizeof(small)));
  EXPECT_STREQ("", small);
}

TEST(URIFormat, TheDestinationBuilders)
{
  // This name alone fills VORN_URI_MAX bytes, so no URI holding it can fit.
  const std::string long_name(VORN_URI_MAX, 'n');
  // Ports 0 and 631 both give a URI without a port. The name arrives unescaped, so a "%" in it
  // becomes "%25", and so does the one before an IPv6 zone. A job needs digits or an empty name,
  // and the other kind has no path to build, so both "x" rows at the end are refused. Hosts that
  // are empty or hold a slash or a blank are refused rather than escaped.
  const struct {
    const char *host;
    int port;
    vorn_uri_kind_t kind;
    std::string name;
    const char *uri;  // null: refused
  } cases[] = {
    {"h", 631, P, "LaserJet", "ipp://h/printers/LaserJet"},
    {"h", 0, P, "LaserJet", "ipp://h/printers/LaserJet"},
    {"h", 8631, C, "Office", "ipp://h:8631/classes/Office"},
    {"h", 631, P, "", "ipp://h/printers/"},
    {"h", 631, J, "42", "ipp://h/jobs/42"},
    {"h", 631, J, "", "ipp://h/jobs/"},
    {"::1", 8631, P, "a b", "ipp://[::1]:8631/printers/a%20b"},
    {"fe80::1%eth0", 631, P, "x", "ipp://[fe80::1%25eth0]/printers/x"},
    {"h", 631, P, "a#b%c?d/e", "ipp://h/printers/a%23b%25c%3Fd%2Fe"},
    {"h", 631, C, "B\xc3\xbcro", "ipp://h/classes/B%C3%BCro"},
    {"h", 631, P, "x-y_z.~!$&'()*+,;=:@", "ipp://h/printers/x-y_z.~!$&'()*+,;=:@"},
    {"h", 631, P, "tab\there\x7f", "ipp://h/printers/tab%09here%7F"},
    {"h", 631, J, "x", nullptr},
    {"h", 631, O, "x", nullptr},
    {"", 631, P, "x", nullptr},
    {"a/b", 631, P, "x", nullptr},
    {"a b", 631, P, "x", nullptr},
    {"h", 70000, P, "x", nullptr},
    {"h", 631, P, long_name, nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.host) + " " + c.name);
    char buf[VORN_URI_MAX] = "old";
    // The result is the length, or -1 with the buffer emptied.
    int n = vornURIPrinter(buf, sizeof(buf), c.host, c.port, c.kind, c.name.c_str());
    if (!c.uri) {
      EXPECT_EQ(-1, n);
      EXPECT_STREQ("", buf);
      continue;
    }
    EXPECT_EQ((int)strlen(c.uri), n);
    EXPECT_STREQ(c.uri, buf);
    // The URI names what it was built from.
    vorn_uri_t uri;
    ASSERT_EQ(VORN_URI_OK, vornURIParse(buf, &uri));
    EXPECT_EQ(c.kind, uri.kind);
    // For "fe80::1%eth0" this shows that the brackets and the "%25" are undone again.
    EXPECT_STREQ(c.host, uri.host);
    if (c.kind == VORN_URI_JOB) {
      // An empty name gives 0 from atoi, the same id the parser reports for "/jobs/".
      EXPECT_EQ(atoi(c.name.c_str()), uri.job_id);
    } else {
      EXPECT_EQ(c.name, uri.name);
    }
  }
  char resource[VORN_URI_MAX];
  // "/classes/" has 9 characters and "a%20b%2Fc" another 9, which makes 18.
  EXPECT_EQ(18, vornURIResource(resource, sizeof(resource), C, "a b/c"));
  EXPECT_STREQ("/classes/a%20b%2Fc", resource);
  char small[16] = "old";
  // The 18 characters and the NUL need 19 bytes, and there are 16.
  EXPECT_EQ(-1, vornURIResource(small, sizeof(small), C, "a b/c"));
  EXPECT_STREQ("", small);
}

TEST(URICompare, SchemeHostPortsAndEscapes)
{
  // Scheme and host compare without case, the path with it. An escape equals its character only
  // where that character is unreserved: "%7e" is "~", but "%2F" is not "/" and "%3B" is not ";",
  // since those can separate parts. The case of the hex digits does not matter.
  const struct {
    const char *a, *b;
    bool same;
  } cases[] = {
    {"ipp://Host/printers/x", "IPP://host:631/printers/x", true},
    {"http://h/", "http://h:80/", true},
    {"ipp://h/printers/%7e%41", "ipp://h/printers/~A", true},
    {"ipp://h/printers/%c3%bc", "ipp://h/printers/%C3%BC", true},
    {"ipp://[FE80::1]/", "ipp://[fe80::1]/", true},
    {"ipp://h/printers/a", "ipp://h:8631/printers/a", false},
    {"ipp://h/printers/A", "ipp://h/printers/a", false},
    {"ipp://h/printers/a%2Fb", "ipp://h/printers/a/b", false},
    {"ipp://h/printers/a%3Bb", "ipp://h/printers/a;b", false},
    {"ipp://joe@h/", "ipp://h/", false},
    {"ipps://h/", "ipp://h/", false},
    {"ipp://h/#a", "ipp://h/", false},
    {"ipp://h/x", "ipp://g/x", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.a) + " " + c.b);
    vorn_uri_t a, b;
    ASSERT_EQ(VORN_URI_OK, vornURIParse(c.a, &a));
    ASSERT_EQ(VORN_URI_OK, vornURIParse(c.b, &b));
    // Compared both ways round, since a usable sort order must change its sign when the two change
    // places.
    int ab = vornURICompare(&a, &b), ba = vornURICompare(&b, &a);
    EXPECT_EQ(c.same, ab == 0);
    EXPECT_EQ(ab < 0, ba > 0) << "an order";
  }
}

TEST(URILocalHost, ThisMachinesNameIsLocalhost)
{
  char own[1025] = "";
  // One byte less is offered than the zeroed array has, so the name ends in a NUL even if
  // gethostname cuts it.
  ASSERT_EQ(0, gethostname(own, sizeof(own) - 1));
  std::string upper = own;
  for (char &c : upper)
    c = (char)toupper((unsigned char)c);
  char buf[VORN_URI_MAX];
  EXPECT_STREQ("localhost", vornURILocalHost(own, buf, sizeof(buf)));
  EXPECT_STREQ("localhost", vornURILocalHost(upper.c_str(), buf, sizeof(buf)));
  // Names under .invalid are reserved never to exist, so this cannot be the machine the test runs
  // on.
  EXPECT_STREQ("printserver.invalid", vornURILocalHost("printserver.invalid", buf, sizeof(buf)));
  EXPECT_STREQ("", vornURILocalHost("", buf, sizeof(buf)));
  char small[4] = "old";
  // "printserver" needs 12 bytes, so the result is null, and the buffer is emptied as well.
  EXPECT_EQ(nullptr, vornURILocalHost("printserver", small, sizeof(small)));
  EXPECT_STREQ("", small);
}

// The classes of RFC 3986 section 2 and 3, written out from its grammar.
TEST(URIEscape, TheClassesAreThoseOfRFC3986)
{
  const std::string alpha = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", digit = "0123456789";
  const std::string unreserved = alpha + digit + "-._~", sub_delims = "!$&'()*+,;=";
  // The sets build on one another as the grammar does: a segment adds ":" and "@", a path then
  // "/", and a query "?" as well.
  const std::string pchar = unreserved + sub_delims + ":@";
  const struct {
    vorn_uri_class_t cls;
    std::string set;
  } classes[] = {
    {VORN_URI_UNRESERVED, unreserved},
    {VORN_URI_REG_NAME, unreserved + sub_delims},
    {VORN_URI_USERINFO, unreserved + sub_delims + ":"},
    {VORN_URI_SEGMENT, pchar},
    {VORN_URI_PATH, pchar + "/"},
    {VORN_URI_QUERY, pchar + "/?"},
  };
  for (const auto &k : classes) {
    // Every byte value is tried, the ones above 127 too, which belong to no class and must be
    // escaped.
    for (int c = 0; c < 256; c++) {
      bool in = c && k.set.find((char)c) != std::string::npos;
      EXPECT_EQ(in, vornURIAllowed(c, k.cls) == 1) << "class " << k.cls << " byte " << c;
      // Escaped and undone, every byte but NUL comes back.
      char one[2] = {(char)c, 0}, escaped[4], back[2];
      int n = vornURIEscape(escaped, sizeof(escaped), one, 1, k.cls);
      // Must stop here on a mismatch, as n is used as a length below and a -1 would become a huge
      // size_t.
      ASSERT_EQ(in ? 1 : 3, n);
      if (!in) {
        char expected[4];
        // "%%" prints one percent sign, and the digits are upper case: byte 32 gives "%20", byte
        // 255 gives "%FF".
        snprintf(expected, sizeof(expected), "%%%02X", c);
        EXPECT_STREQ(expected, escaped);
      }
      // NUL can be escaped to "%00" but not undone, since the result is a string that would end
      // there.
      EXPECT_EQ(c ? 1 : -1, vornURIUnescape(back, sizeof(back), escaped, (size_t)n)) << c;
      if (c) {
        EXPECT_EQ((char)c, back[0]);
      }
    }
  }
  EXPECT_EQ(0, vornURIAllowed(-1, VORN_URI_QUERY));
  // An unknown class allows nothing.
  EXPECT_EQ(0, vornURIAllowed('a', (vorn_uri_class_t)99));
}

TEST(URIEscape, BoundsAndMalformedEscapes)
{
  char buf[8] = "old";
  // The result would be 9 characters, "a%20b%20c", which 8 bytes cannot hold.
  EXPECT_EQ(-1, vornURIEscape(buf, sizeof(buf), "a b c", 5, VORN_URI_SEGMENT));
  EXPECT_STREQ("", buf) << "nothing cut";
  // Nine characters and the NUL fill these 10 bytes, the smallest buffer that works.
  char exact[10];
  EXPECT_EQ(9, vornURIEscape(exact, sizeof(exact), "a b c", 5, VORN_URI_SEGMENT));
  EXPECT_STREQ("a%20b%20c", exact);
  // The length decides how much is read, so the NUL in the middle is escaped like any other byte.
  EXPECT_EQ(5, vornURIEscape(buf, sizeof(buf), "a\0b", 3, VORN_URI_SEGMENT));
  EXPECT_STREQ("a%00b", buf);

  // The decoder works on bytes and asks for no valid UTF-8: "%e4" gives the single byte 0xe4. An
  // escape cut short, with a wrong digit or for NUL refuses the whole text.
  const struct {
    const char *text;
    int length;  // -1: refused
    const char *decoded;
  } cases[] = {
    {"%41%62c", 3, "Abc"}, {"%e4", 1, "\xe4"}, {"100%", -1, ""}, {"%4", -1, ""},
    {"%G1", -1, ""},       {"%00", -1, ""},    {"%2", -1, ""},   {"plain", 5, "plain"},
  };
  for (const auto &c : cases) {
    char out[16] = "old";
    EXPECT_EQ(c.length, vornURIUnescape(out, sizeof(out), c.text, strlen(c.text))) << c.text;
    EXPECT_STREQ(c.decoded, out) << c.text;
  }
  char two[3];
  // Three characters would fit, but not the NUL after them.
  EXPECT_EQ(-1, vornURIUnescape(two, sizeof(two), "abc", 3));
  EXPECT_STREQ("", two);
}

TEST(CommandWords, QuotedOrRefused)
{
  const char *name = " '\\:,/";  // what the SAMBA export refuses in a printer name
  const struct {
    const char *word;
    // With 1 the word is quoted in any case. With 0 it is quoted only if it needs it, because it
    // is empty or holds a blank.
    int quote;
    // Characters refused on top of those no word may hold. Under an empty list ";", the double
    // quote and control characters are still refused, and quoting does not help them.
    const char *syntax;
    // 0 if the word was taken, otherwise the character it was refused for.
    int result;
    const char *appended;
  } cases[] = {
    {"LaserJet", 0, name, 0, "LaserJet"},
    {"Windows NT x86", 0, "", 0, "\"Windows NT x86\""},
    {"LJ:vorndrv5.dll:LJ.PPD", 1, "", 0, "\"LJ:vorndrv5.dll:LJ.PPD\""},
    {"", 0, "", 0, "\"\""},
    {"B\xc3\xbcro", 0, name, 0, "B\xc3\xbcro"},
    {"it's", 0, "", 0, "it's"},
    {"a;b", 0, "", ';', ""},
    {"a\"b", 1, "", '"', ""},
    {"a\nb", 0, "", '\n', ""},
    {"a\tb", 1, "", '\t', ""},
    {"a\x7f", 0, "", 0x7f, ""},
    {"a:b", 0, name, ':', ""},
    {"a,b", 0, name, ',', ""},
    {"a/b", 0, name, '/', ""},
    {"a\\b", 0, name, '\\', ""},
    {"a b", 0, name, ' ', ""},
    {"it's", 0, name, '\'', ""},
    {"/home/my files", 0, " '", ' ', ""},
    {"/usr/share/vorn:x,y", 0, " '", 0, "/usr/share/vorn:x,y"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.word);
    char buf[64] = "put ";
    // The check alone and the append must agree, so that a caller can ask first and report the
    // character.
    EXPECT_EQ(c.result, vornCommandRefused(c.word, c.syntax));
    EXPECT_EQ(c.result, vornCommandAppend(buf, sizeof(buf), c.word, c.quote, c.syntax));
    // A refused word adds nothing, not even an opening quote, so "put " stays.
    EXPECT_EQ(std::string("put ") + c.appended, buf);
  }
  // A word that does not fit leaves the string as it was.
  char small[12] = "put ";
  // "put " and the quoted word make 4 + 9 = 13 characters, too many for 12 bytes. Unquoted they
  // make 11, and the NUL fills the last byte. The -1 cannot be mistaken for a refused character.
  EXPECT_EQ(-1, vornCommandAppend(small, sizeof(small), "abcdefg", 1, ""));
  EXPECT_STREQ("put ", small);
  EXPECT_EQ(0, vornCommandAppend(small, sizeof(small), "abcdefg", 0, ""));
  EXPECT_STREQ("put abcdefg", small);
}

}  // namespace
