// The connection-free HTTP helpers: URI splitting, Base64, the RFC 2617
// digest pieces, reason phrases and the parsing of authentication
// challenges.
#include <gtest/gtest.h>

#include <string>

#include "vorn/http-private.h"
#include "vorn/md5.h"

namespace {

struct SeparateCase {
  const char *uri;
  const char *scheme, *user, *host;
  int port;
  const char *resource;
};

TEST(HttpSeparate, SplitsUrisAndBareHosts)
{
  const SeparateCase cases[] = {
    {"ipp://server/printers/lp", "ipp", "", "server", 631, "/printers/lp"},
    {"ipp://server:8631/printers/", "ipp", "", "server", 8631, "/printers/"},
    {"IPP://Server", "ipp", "", "Server", 631, "/"},
    {"http://joe@host:80/classes", "http", "joe", "host", 80, "/classes"},
    {"https://host/admin/", "https", "", "host", 443, "/admin/"},
    {"smb://user:secret@group/server/share", "smb", "user:secret", "group", 0, "/server/share"},
    {"socket://10.0.0.5", "socket", "", "10.0.0.5", 9100, "/"},
    {"socket://printer:9101", "socket", "", "printer", 9101, "/"},
    {"lpd://host/queue", "lpd", "", "host", 515, "/queue"},
    {"ipp://[::1]:8631/printers/x", "ipp", "", "::1", 8631, "/printers/x"},
    {"ipp://[fe80::1%25eth0]/", "ipp", "", "fe80::1%25eth0", 631, "/"},
    {"ipp://host/printers/a%20b?x=1", "ipp", "", "host", 631, "/printers/a%20b?x=1"},
    {"ipp://host?x=1", "ipp", "", "host", 631, "/?x=1"},
    {"ipp://a@b@host/", "ipp", "a@b", "host", 631, "/"},
    {"ipp://host:/", "ipp", "", "host", 631, "/"},
    {"ipp://host:99999/", "ipp", "", "host", 631, "/"},
    {"ipp://host:abc/", "ipp", "", "host", 631, "/"},
    {"serial:/dev/ttyS0?baud=9600", "serial", "", "", 0, "/dev/ttyS0?baud=9600"},
    {"usb://Vendor/Model?serial=1", "usb", "", "Vendor", 0, "/Model?serial=1"},
    {"server", "", "", "server", 0, "/"},
    {"server:8631", "", "", "server", 8631, "/"},
    {"server:8631/printers/x", "", "", "server", 8631, "/printers/x"},
    {"[::1]:631", "", "", "::1", 631, "/"},
    {"::1", "", "", "::1", 0, "/"},
    {"  server  ", "", "", "server", 0, "/"},
    {"", "", "", "", 0, "/"},
    {"ipp://", "ipp", "", "", 631, "/"},
    {"ipp://[::1", "ipp", "", "::1", 631, "/"},
  };
  for (const SeparateCase &c : cases) {
    char scheme[1024], user[1024], host[1024], resource[1024];
    int port = -7;
    httpSeparate(c.uri, scheme, sizeof(scheme), user, sizeof(user), host, sizeof(host), &port,
                 resource, sizeof(resource));
    EXPECT_STREQ(c.scheme, scheme) << c.uri;
    EXPECT_STREQ(c.user, user) << c.uri;
    EXPECT_STREQ(c.host, host) << c.uri;
    EXPECT_EQ(c.port, port) << c.uri;
    EXPECT_STREQ(c.resource, resource) << c.uri;
  }
}

TEST(HttpSeparate, CutsEveryPartToItsBuffer)
{
  std::string uri = "ipp://" + std::string(300, 'u') + "@" + std::string(2000, 'h') + ":631/" +
                    std::string(3000, 'r');
  char scheme[3], user[8], host[16], resource[32];
  char guard[4] = "ok";
  int port = 0;
  httpSeparate(uri.c_str(), scheme, sizeof(scheme), user, sizeof(user), host, sizeof(host), &port,
               resource, sizeof(resource));
  EXPECT_STREQ("ip", scheme);
  EXPECT_EQ(std::string(7, 'u'), user);
  EXPECT_EQ(std::string(15, 'h'), host);
  EXPECT_EQ(631, port);
  EXPECT_EQ("/" + std::string(30, 'r'), resource);
  EXPECT_STREQ("ok", guard);

  // Null input and null or empty buffers are accepted.
  httpSeparate(nullptr, scheme, sizeof(scheme), user, sizeof(user), host, sizeof(host), &port,
               resource, sizeof(resource));
  EXPECT_STREQ("", host);
  EXPECT_EQ(0, port);
  httpSeparate("ipp://h/x", nullptr, 0, user, 0, nullptr, 5, nullptr, resource, 1);
  EXPECT_STREQ("", resource);
}

TEST(HttpBase64, EncodesAndDecodes)
{
  const struct {
    const char *plain, *encoded;
  } cases[] = {
    {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
    {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"Aladdin:open sesame", "QWxhZGRpbjpvcGVuIHNlc2FtZQ=="},
  };
  for (const auto &c : cases) {
    char out[64];
    EXPECT_STREQ(c.encoded, httpEncode64(out, sizeof(out), c.plain)) << c.plain;
    unsigned char back[64];
    int n = httpDecode64(back, sizeof(back), c.encoded);
    ASSERT_EQ((int)strlen(c.plain), n) << c.encoded;
    EXPECT_EQ(std::string(c.plain), std::string((char *)back, (size_t)n));
  }
  // Output that does not fit is cut at a whole group and terminated.
  char small[7];
  EXPECT_STREQ("Zm9v", httpEncode64(small, sizeof(small), "foobar"));
  // Unpadded input and white space are accepted.
  unsigned char out[16];
  EXPECT_EQ(2, httpDecode64(out, sizeof(out), "Zm8"));
  EXPECT_EQ(6, httpDecode64(out, sizeof(out), "Zm9v\r\nYmFy"));
}

TEST(HttpBase64, RefusesBadInput)
{
  const char *bad[] = {"Z", "Zm9vY", "Zm=9", "Zm==Zm9v", "Zm9v!", "=Zm9", "Zg===", "Zm9v\x80"};
  for (const char *in : bad) {
    unsigned char out[16];
    EXPECT_EQ(-1, httpDecode64(out, sizeof(out), in)) << in;
  }
  unsigned char tiny[2];
  EXPECT_EQ(-1, httpDecode64(tiny, sizeof(tiny), "Zm9v"));
  EXPECT_EQ(-1, httpDecode64(nullptr, 4, "Zm9v"));
}

TEST(HttpDigest, MatchesTheRfc2617Example)
{
  char ha1[33];
  httpMD5("Mufasa", "testrealm@host.com", "Circle Of Life", ha1);
  EXPECT_STREQ("939e7578ed9e3c518a452acee763bce9", ha1);

  // With qop=auth the response combines HA1 with nc, cnonce and HA2.
  char ha2[33], response[33];
  std::string a2 = "GET:/dir/index.html";
  vornMD5Hex(a2.data(), a2.size(), ha2);
  std::string all = std::string(ha1) + ":dcd98b7102dd2f0e8b11d0f600bfb0c093:00000001:0a4f113b:auth:" + ha2;
  vornMD5Hex(all.data(), all.size(), response);
  EXPECT_STREQ("6629fae49393a05397450978507c4ef1", response);

  // Without qop.
  httpMD5Final("dcd98b7102dd2f0e8b11d0f600bfb0c093", "GET", "/dir/index.html", ha1);
  EXPECT_STREQ("670fd8c2df070c60b045671b8b24ff02", ha1);
}

TEST(HttpStatus, NamesKnownCodes)
{
  EXPECT_STREQ("OK", httpStatus(200));
  EXPECT_STREQ("Not Found", httpStatus(404));
  EXPECT_STREQ("Upgrade Required", httpStatus(426));
  EXPECT_STREQ("Unknown", httpStatus(299));
  EXPECT_STREQ("Unknown", httpStatus(-42));
}

TEST(HttpChallenges, ParsesSchemesAndParameters)
{
  http_challenge_t c[4];
  int n = httpParseChallenges(
      "Newauth realm=\"apps\", type=1, title=\"Login to \\\"apps\\\", please\", "
      "Basic realm=\"simple\", Digest realm=\"a, b\", nonce=abc, qop=\"auth,auth-int\", "
      "Negotiate YII+/x==",
      c, 4);
  ASSERT_EQ(4, n);
  EXPECT_STREQ("Newauth", c[0].scheme);
  EXPECT_STREQ("apps", httpChallengeParam(&c[0], "REALM"));
  EXPECT_STREQ("1", httpChallengeParam(&c[0], "type"));
  EXPECT_STREQ("Login to \"apps\", please", httpChallengeParam(&c[0], "title"));
  EXPECT_STREQ("Basic", c[1].scheme);
  EXPECT_STREQ("simple", httpChallengeParam(&c[1], "realm"));
  EXPECT_STREQ("Digest", c[2].scheme);
  EXPECT_STREQ("a, b", httpChallengeParam(&c[2], "realm"));
  EXPECT_STREQ("abc", httpChallengeParam(&c[2], "nonce"));
  EXPECT_STREQ("auth,auth-int", httpChallengeParam(&c[2], "qop"));
  EXPECT_EQ(nullptr, httpChallengeParam(&c[2], "opaque"));
  EXPECT_STREQ("Negotiate", c[3].scheme);
  ASSERT_EQ(1, c[3].num_params);
  EXPECT_STREQ("YII+/x==", c[3].params[0].value);
}

TEST(HttpChallenges, SurvivesHostileValues)
{
  std::string huge_value = "Digest realm=\"" + std::string(5000, 'r') + "\", nonce=n";
  std::string many = "Basic";
  for (int i = 0; i < 40; i++)
    many += ", p" + std::to_string(i) + "=v";
  const char *odd[] = {
    "", ",,,", "Basic", "Digest realm=\"unterminated", "Digest realm=\"x\\", "\"quoted\" Basic",
    "=value", "Basic realm=", "Digest nonce=\"\\\\\"", "Basic \x01\x02",
  };
  http_challenge_t c[2];
  for (const char *v : odd)
    EXPECT_LE(httpParseChallenges(v, c, 2), 2) << v;
  ASSERT_EQ(1, httpParseChallenges(huge_value.c_str(), c, 2));
  EXPECT_EQ(HTTP_MAX_PARAM - 1, (int)strlen(httpChallengeParam(&c[0], "realm")));
  EXPECT_STREQ("n", httpChallengeParam(&c[0], "nonce"));
  ASSERT_EQ(1, httpParseChallenges(many.c_str(), c, 2));
  EXPECT_EQ(HTTP_MAX_AUTH_PARAMS, c[0].num_params);
  EXPECT_EQ(1, httpParseChallenges("Digest realm=\"unterminated", c, 2));
  EXPECT_STREQ("unterminated", httpChallengeParam(&c[0], "realm"));
  EXPECT_EQ(0, httpParseChallenges(nullptr, c, 2));
}

TEST(HttpGetSubField, ReadsTheChallengeOfAResponse)
{
  static const char answer[] =
      "HTTP/1.1 401 Unauthorized\r\n"
      "WWW-Authenticate: Basic realm=\"basic\", Digest realm=\"x\", nonce=\"y,z\", qop=\"auth\"\r\n"
      "Content-Length: 0\r\n\r\n";
  http_t *http = httpOpenMemory(answer, sizeof(answer) - 1, "printhost");
  ASSERT_NE(nullptr, http);
  ASSERT_EQ(0, httpGet(http, "/"));
  ASSERT_EQ(HTTP_UNAUTHORIZED, httpUpdate(http));
  char value[64];
  EXPECT_STREQ("basic", httpGetSubField(http, HTTP_FIELD_WWW_AUTHENTICATE, "realm", value, sizeof(value)));
  EXPECT_STREQ("y,z", httpGetSubField(http, HTTP_FIELD_WWW_AUTHENTICATE, "nonce", value, sizeof(value)));
  EXPECT_STREQ("au", httpGetSubField(http, HTTP_FIELD_WWW_AUTHENTICATE, "qop", value, 3));
  EXPECT_EQ(nullptr, httpGetSubField(http, HTTP_FIELD_WWW_AUTHENTICATE, "opaque", value, sizeof(value)));
  EXPECT_STREQ("", value);
  EXPECT_EQ(nullptr, httpGetSubField(http, HTTP_FIELD_DATE, "realm", value, sizeof(value)));
  EXPECT_EQ(nullptr, httpGetSubField(http, HTTP_FIELD_MAX, "realm", value, sizeof(value)));
  httpClose(http);
}

}  // namespace
