// The test helpers: temporary folders and environment changes are undone,
// and the reference server wrapper starts the server, answers a request sent
// with raw sockets and reads back the server's log and state.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "testenv.h"

namespace {

// An attribute as RFC 8010 encodes it.
std::string item(char tag, const std::string &name, const std::string &value)
{
  // Layout: the tag byte, then name and value, each after a two-byte length, high byte first.
  // attributes-charset has 18 characters, so its length goes out as 00 12 in hex.
  std::string out(1, tag);
  out += char(name.size() >> 8);
  out += char(name.size() & 255);
  out += name;
  out += char(value.size() >> 8);
  out += char(value.size() & 255);
  return out + value;
}

// VORN-Get-Printers asking only for printer-name, request id 7.
std::string getPrintersRequest()
{
  // The explicit length 9 is needed because the header holds zero bytes, at the first of which a
  // plain literal would end. It carries version 1.1, operation 4002 in hex, the four-byte request
  // id and the tag that opens the operation attributes.
  std::string msg("\x01\x01\x40\x02\x00\x00\x00\x07\x01", 9);
  // IPP requires the charset first and the natural language second.
  msg += item('\x47', "attributes-charset", "utf-8");
  msg += item('\x48', "attributes-natural-language", "en");
  msg += item('\x42', "requested-attributes", "printer-name");
  // 03 is the end-of-attributes tag.
  return msg + "\x03";
}

// Connect to 127.0.0.1:port; -1 when nothing listens.
int connectTo(int port)
{
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  // After 10 seconds without data recv fails, so a stuck server cannot hang the test run.
  struct timeval tv = {10, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
  struct sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, (struct sockaddr *)&addr, sizeof(addr)) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// POST body to / and read until the server closes; the raw response.
std::string post(int port, const std::string &body)
{
  int fd = connectTo(port);
  if (fd < 0)
    return "";
  // Connection: close makes the server end the stream, which is what stops the read loop below.
  std::string req = "POST / HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n"
                    "Content-Type: application/ipp\r\nContent-Length: " +
                    std::to_string(body.size()) + "\r\n\r\n" + body;
  // A short send counts as a failure; the empty result then fails the caller's check of the status
  // line.
  if (send(fd, req.data(), req.size(), 0) != (ssize_t)req.size()) {
    close(fd);
    return "";
  }
  std::string response;
  char buf[4096];
  ssize_t n;
  while ((n = recv(fd, buf, sizeof(buf), 0)) > 0)
    response.append(buf, n);
  close(fd);
  return response;
}

}  // namespace

TEST(TestEnv, TempDirAndScopedEnvCleanUp)
{
  // Declared outside the block so that the path can still be checked once the destructors have
  // run.
  std::string path;
  {
    TempDir dir("calvero-selftest");
    path = dir.write("sub/file.txt", "content");
    EXPECT_EQ(readFile(path), "content");
    ScopedEnv env("CALVERO_SELFTEST_A", "1");
    // A second change of the same variable must not replace the saved original: after the block it
    // has to be unset, not back at "1".
    env.set("CALVERO_SELFTEST_A", "2");
    env.set("HOME", nullptr);
    EXPECT_STREQ(getenv("CALVERO_SELFTEST_A"), "2");
    EXPECT_EQ(getenv("HOME"), nullptr);
  }
  EXPECT_FALSE(fileExists(path));
  EXPECT_EQ(getenv("CALVERO_SELFTEST_A"), nullptr);
}

TEST(TestEnv, TestHomeIsolatesTheUser)
{
  // HOME may be unset, and building a std::string from null is undefined, so an empty string
  // stands for that.
  std::string before = getenv("HOME") ? getenv("HOME") : "";
  {
    // Set before TestHome is built, to show that it hides a printer chosen in the user's
    // environment.
    ScopedEnv printer("PRINTER", "lp");
    TestHome home;
    EXPECT_EQ(getenv("HOME"), home.home());
    EXPECT_EQ(getenv("VORN_SERVERROOT"), home.serverRoot());
    EXPECT_TRUE(fileExists(home.serverRoot()));
    EXPECT_EQ(getenv("PRINTER"), nullptr);
  }
  EXPECT_EQ(getenv("HOME") ? getenv("HOME") : "", before);
}

TEST(RefServerWrapper, StartsAnswersAndLogs)
{
  RefServer server;
  ASSERT_TRUE(server.start("basic"));
  ASSERT_GT(server.port(), 0);

  std::string response = post(server.port(), getPrintersRequest());
  ASSERT_EQ(response.compare(0, 15, "HTTP/1.1 200 OK"), 0) << response;
  // The headers end at the first blank line; the 4 skips its two CR LF pairs.
  std::string body = response.substr(response.find("\r\n\r\n") + 4);
  ASSERT_GE(body.size(), 8u);
  // Version 1.1, status 0 and the request's id 7 sent back, in eight bytes.
  EXPECT_EQ(body.substr(0, 8), std::string("\x01\x01\x00\x00\x00\x00\x00\x07", 8));
  EXPECT_NE(body.find("LaserJet"), std::string::npos);

  auto logged = server.ippRequests("VORN-Get-Printers");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0]["ipp"]["request_id"], 7);
  const nlohmann::json *attr = findLoggedAttr(logged[0], "requested-attributes");
  ASSERT_NE(attr, nullptr);
  EXPECT_EQ((*attr)["tag"], "name");
  EXPECT_EQ((*attr)["values"], nlohmann::json::array({"printer-name"}));
  // An attribute that was not sent gives null, so the match above means something.
  EXPECT_EQ(findLoggedAttr(logged[0], "no-such-attribute"), nullptr);
  EXPECT_TRUE(server.ippRequests("Get-Jobs").empty());

  EXPECT_EQ(server.control({{"set", {{"default", "Photo"}}}})["ok"], true);
  EXPECT_EQ(server.state()["default"], "Photo");
  // An unknown command is answered with ok false and does not break the control channel.
  EXPECT_EQ(server.control({{"bogus", 1}})["ok"], false);
  EXPECT_TRUE(fileExists(server.serverRoot() + "/certs/0"));

  server.clearLog();
  EXPECT_TRUE(server.requests().empty());

  // Saved first because stop sets port() to 0, and the old port is needed to show that nothing
  // listens there.
  int port = server.port();
  server.stop();
  EXPECT_EQ(server.port(), 0);
  EXPECT_EQ(connectTo(port), -1);
  EXPECT_TRUE(server.state().is_null());

  // The same object can be started again after stop, with another scenario and extra arguments.
  ASSERT_TRUE(server.start("auth", {"--restart-pause", "0"}));
  EXPECT_EQ(server.state()["auth"]["/admin"]["type"], "basic");
  EXPECT_TRUE(server.requests().empty());
}

// A failed start must return false and leave the port at 0, the same as a stopped server.
TEST(RefServerWrapper, ReportsAServerThatCannotStart)
{
  RefServer server;
  EXPECT_FALSE(server.start("/nonexistent/scenario.json"));
  EXPECT_EQ(server.port(), 0);
}
