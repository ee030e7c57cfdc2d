// HTTP connections against small in-test peers: response framing fed whole,
// byte by byte and cut short; malformed and hostile answers; the request
// bytes on the wire; keep-alive, reconnects and timeouts over loopback TCP.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "vorn/http-private.h"
#include "vorn/vorn.h"

namespace {

// What a connection made of an answer.
struct Outcome {
  // The status after any 100 answers, or HTTP_ERROR when no valid one could be read.
  int status = 0;
  // Keeps what was read before a failure, so it may be partial when read_failed is set.
  std::string body;
  // Concerns the body alone: it stays false when the status is already HTTP_ERROR, because then no
  // read is tried. Tests for failure therefore look at both.
  bool read_failed = false;
  int error = 0;
  std::string error_text;
};

// Send a GET over a memory connection holding answer, then read the final
// status and the whole body; step limits the bytes of each read.
Outcome readAnswer(const std::string &answer, size_t step = 0)
{
  Outcome out;
  // The length is passed along with the pointer, so answers may contain NUL octets. The host name
  // turns up again in the error texts the tests look for.
  http_t *http = httpOpenMemory(answer.data(), answer.size(), "printhost");
  http->priv->mem_step = step;
  // EXPECT and not ASSERT, since a fatal assertion can stand only in a function returning void.
  EXPECT_EQ(0, httpGet(http, "/"));
  http_status_t status;
  do
    status = httpUpdate(http);
  while (status == HTTP_CONTINUE);
  out.status = status;
  // The loop above repeats on HTTP_CONTINUE alone. The "interim answers" case also holds a 102 and
  // expects 200, so httpUpdate must not hand the 102 out as a status of its own.
  if (status != HTTP_ERROR) {
    char buf[7];  // small on purpose: bodies cross many reads
    for (;;) {
      // Negative means failure, zero the end of the body, and a positive count may be smaller than
      // the buffer. The 11 octets of "hello world" need at least two rounds.
      ssize_t n = httpRead(http, buf, sizeof(buf));
      if (n < 0) {
        out.read_failed = true;
        break;
      }
      if (n == 0)
        break;
      out.body.append(buf, (size_t)n);
    }
  }
  // Error and text are taken before httpClose, after which http may no longer be used.
  out.error = http->error;
  out.error_text = httpErrorString(http);
  httpClose(http);
  return out;
}

struct FramingCase {
  const char *name;
  std::string answer;
  int status;
  const char *body;
  // A framed case must end with the last octet its framing needs. With anything after that, a cut
  // in the surplus would still read as complete and the cut test would report it.
  bool framed;  // the end of the body is marked, so a cut answer must fail
};

std::vector<FramingCase> framingCases()
{
  // In "chunked ext trailer" the size "A " is hexadecimal with a trailing blank, so ten octets
  // follow; the extension and the trailers must not show up in the body. In "chunked wins over
  // length" a reader that obeyed the length of 2 would return "3\r" instead of "abc".
  return {
    {"length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", 200, "hello", true},
    {"length list", "HTTP/1.1 200 OK\r\nContent-Length: 5, 5\r\n\r\nhello", 200, "hello", true},
    {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n",
     200, "hello world", true},
    {"chunked ext trailer",
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\n\r\n5;name=\"v\"\r\nhello\r\nA \r\n0123456789\r\n"
     "0\r\nX-Check: 1\r\nX-Other: 2\r\n\r\n",
     200, "hello0123456789", true},
    {"chunked wins over length",
     "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n", 200,
     "abc", true},
    {"bare line ends", "HTTP/1.1 200 OK\nContent-Length: 3\n\nabc", 200, "abc", true},
    {"continuation", "HTTP/1.1 200 OK\r\nX-Long: a\r\n  b\r\nContent-Length: 1\r\n\r\nz", 200, "z", true},
    {"no content", "HTTP/1.1 204 No Content\r\n\r\n", 204, "", true},
    {"interim answers",
     "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 102 Processing\r\n\r\n"
     "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok",
     200, "ok", true},
    {"until close", "HTTP/1.0 200 OK\r\n\r\nall of it", 200, "all of it", false},
    {"error status", "HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\ngone", 404, "gone", true},
  };
}

TEST(HttpResponse, ReadsEachFramingWholeAndByteByByte)
{
  // Steps of one octet split line ends, field names and chunk sizes across reads, so the parser
  // has to keep its state between them. Step 0 sets no limit.
  for (const FramingCase &c : framingCases())
    for (size_t step : {0, 1, 3}) {
      Outcome o = readAnswer(c.answer, step);
      EXPECT_EQ(c.status, o.status) << c.name << " step " << step << ": " << o.error_text;
      EXPECT_EQ(c.body, o.body) << c.name << " step " << step;
      EXPECT_FALSE(o.read_failed) << c.name << " step " << step << ": " << o.error_text;
    }
}

// Status codes outside the library's list are still statuses: their class
// decides, and reading them is well defined.
TEST(HttpResponse, StatusesOutsideTheKnownListReadAsTheyCame)
{
  const struct {
    const char *line;
    int status;
  } cases[] = {
    {"HTTP/1.1 599 Odd", 599}, {"HTTP/1.1 418 Teapot", 418}, {"HTTP/1.1 299 Fine", 299},
    {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 560 Odd", 560},
  };
  for (const auto &c : cases) {
    // The header lines are added behind the last status line, so in the 560 case they belong to
    // the final answer and not to the 100 before it.
    Outcome o = readAnswer(std::string(c.line) + "\r\nContent-Length: 2\r\n\r\nok");
    EXPECT_EQ(c.status, o.status) << c.line;
    EXPECT_EQ("ok", o.body) << c.line;
  }
  // A caller that keeps the status in a record of its own reads it back.
  std::string answer = "HTTP/1.1 599 Odd\r\nContent-Length: 0\r\n\r\n";
  http_t *http = httpOpenMemory(answer.data(), answer.size(), "printhost");
  ASSERT_EQ(0, httpGet(http, "/"));
  struct {
    // volatile makes the compiler store the status and load it again, instead of comparing the
    // returned value directly.
    volatile http_status_t status;
  } kept = {httpUpdate(http)};
  EXPECT_EQ(599, (int)kept.status);
  httpClose(http);
  EXPECT_STREQ("Unknown", httpStatus(599));
}

TEST(HttpResponse, CutAnswersFailInsteadOfLookingComplete)
{
  for (const FramingCase &c : framingCases()) {
    // Without a marked end, a shortened body looks just like a complete one.
    if (!c.framed)
      continue;
    // Tries each proper prefix, from nothing up to one octet short. In the "length" case the
    // header takes 38 octets: cuts at 0 to 37 leave it unfinished, cuts at 38 to 42 leave the body
    // short.
    for (size_t len = 0; len < c.answer.size(); len++) {
      Outcome o = readAnswer(c.answer.substr(0, len));
      bool failed = o.status == HTTP_ERROR || o.read_failed;
      EXPECT_TRUE(failed) << c.name << " cut at " << len;
      // A failure must also leave an error number, or a caller could not tell why it happened.
      EXPECT_NE(0, o.error) << c.name << " cut at " << len;
    }
  }
  // Nothing at all is a server that closed before answering.
  Outcome o = readAnswer("");
  EXPECT_EQ(HTTP_ERROR, o.status);
  EXPECT_EQ(ECONNRESET, o.error);
  EXPECT_NE(std::string::npos, o.error_text.find("closed the connection before answering"));
  // A cut body says so.
  o = readAnswer("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc");
  // The status line was complete here, so the status alone does not reveal the cut; callers have
  // to check the result of httpRead too.
  EXPECT_TRUE(o.read_failed);
  EXPECT_NE(std::string::npos, o.error_text.find("closed before the whole answer arrived"))
      << o.error_text;
}

TEST(HttpResponse, RefusesMalformedAnswers)
{
  const std::string ok = "HTTP/1.1 200 OK\r\n";
  // The answer is a std::string because the binary case contains NUL octets and gives its length,
  // 13, explicitly. The chunk size 10000000001 is 2^40 + 1 in hexadecimal and would fit 64 bits,
  // so refusing it takes a limit below plain overflow, while the size of twenty F digits needs 80
  // bits.
  const struct {
    std::string answer;
    // Part of the expected error text; it shows that the intended check refused the answer and not
    // some other one.
    const char *reason;
  } cases[] = {
    {"HTTP/1.1 2000 OK\r\n\r\n", "status line"},
    {"HTTP/1.1 20 OK\r\n\r\n", "status line"},
    {"HTTP/1.1 600 Odd\r\n\r\n", "status line"},
    {"HTTX/1.1 200 OK\r\n\r\n", "status line"},
    {"HTTP/2 200 OK\r\n\r\n", "status line"},
    {std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\r\n", 13), "status line"},
    {"\r\n\r\n\r\n\r\n\r\n\r\nHTTP/1.1 200 OK\r\n\r\n", "status line"},
    {ok + "No colon here\r\n\r\n", "no name"},
    {ok + ": empty name\r\n\r\n", "no name"},
    {ok + "Bad Name: x\r\n\r\n", "blank"},
    {ok + " starts folded\r\n\r\n", "continuation"},
    {ok + "Content-Length: abc\r\n\r\n", "Content-Length"},
    {ok + "Content-Length: -1\r\n\r\n", "Content-Length"},
    {ok + "Content-Length: 5, 6\r\n\r\nhello", "Content-Length"},
    {ok + "Content-Length: 5\r\nContent-Length: 6\r\n\r\nhello", "Content-Length"},
    {ok + "Content-Length: 99999999999999999999999\r\n\r\n", "Content-Length"},
    {ok + "Transfer-Encoding: chunked\r\n\r\nzz\r\n", "chunk size"},
    {ok + "Transfer-Encoding: chunked\r\n\r\n\r\n", "chunk size"},
    {ok + "Transfer-Encoding: chunked\r\n\r\n-5\r\nhello\r\n0\r\n\r\n", "chunk size"},
    {ok + "Transfer-Encoding: chunked\r\n\r\nFFFFFFFFFFFFFFFFFFFF\r\n", "chunk size"},
    {ok + "Transfer-Encoding: chunked\r\n\r\n10000000001\r\n", "chunk size"},
    {ok + "Transfer-Encoding: chunked\r\n\r\n5\r\nhelloXX\r\n0\r\n\r\n", "longer than its size"},
    {ok + "X: " + std::string(HTTP_MAX_LINE, 'x') + "\r\n\r\n", "too long"},
    {ok + "Transfer-Encoding: chunked\r\n\r\n5;" + std::string(HTTP_MAX_LINE, 'e') + "\r\n", "too long"},
  };
  for (const auto &c : cases) {
    Outcome o = readAnswer(c.answer);
    // Faults in the header come out as HTTP_ERROR, faults in the chunks not before the body is
    // read.
    EXPECT_TRUE(o.status == HTTP_ERROR || o.read_failed) << c.answer.substr(0, 60);
    EXPECT_EQ(EPROTO, o.error) << c.answer.substr(0, 60);
    EXPECT_NE(std::string::npos, o.error_text.find("printhost is not valid HTTP")) << o.error_text;
    EXPECT_NE(std::string::npos, o.error_text.find(c.reason)) << o.error_text;
  }
}

TEST(HttpResponse, BoundsHeadersAndTrailers)
{
  std::string many = "HTTP/1.1 200 OK\r\n";
  // Counting up to and including the limit gives HTTP_MAX_HEADERS + 1 lines, one too many.
  for (int i = 0; i <= HTTP_MAX_HEADERS; i++)
    many += "X-" + std::to_string(i) + ": v\r\n";
  Outcome o = readAnswer(many + "\r\n");
  EXPECT_EQ(HTTP_ERROR, o.status);
  EXPECT_NE(std::string::npos, o.error_text.find("too many header lines"));

  std::string folded = "HTTP/1.1 200 OK\r\nX: a\r\n";
  // Each piece is 1001 characters and the 20 add up to 20020, so the length of the joined field
  // has to be bounded, not just that of one line.
  for (int i = 0; i < 20; i++)
    folded += " " + std::string(1000, 'f') + "\r\n";
  o = readAnswer(folded + "\r\n");
  EXPECT_EQ(HTTP_ERROR, o.status);
  EXPECT_NE(std::string::npos, o.error_text.find("too long"));

  std::string trailers = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n";
  // Gives HTTP_MAX_TRAILERS + 2 lines. They follow the last chunk, so it is the read that fails
  // and not httpUpdate.
  for (int i = 0; i <= HTTP_MAX_TRAILERS + 1; i++)
    trailers += "T: v\r\n";
  o = readAnswer(trailers + "\r\n");
  EXPECT_TRUE(o.read_failed);
  EXPECT_NE(std::string::npos, o.error_text.find("too many trailer lines"));
}

TEST(HttpResponse, KeepsRequestAndResponseFieldsApart)
{
  static const char answer[] =
      "HTTP/1.1 100 Continue\r\n\r\n"
      "HTTP/1.1 200 OK\r\nContent-Type: application/ipp\r\nx-extra: first\r\nX-Extra: second\r\n"
      "Content-Length: 0\r\n\r\n";
  // The size without the literal's closing NUL, which is not part of the answer.
  http_t *http = httpOpenMemory(answer, sizeof(answer) - 1, "printhost");
  httpSetField(http, HTTP_FIELD_CONTENT_TYPE, "text/plain");
  httpSetField(http, HTTP_FIELD_AUTHORIZATION, "Basic abc");
  EXPECT_STREQ("text/plain", httpGetField(http, HTTP_FIELD_CONTENT_TYPE));
  ASSERT_EQ(0, httpPost(http, "/"));
  // One call gives one status: the 100 is reported by itself and the next call goes on to the 200.
  // This is why callers loop.
  EXPECT_EQ(HTTP_CONTINUE, httpUpdate(http));
  EXPECT_EQ(HTTP_OK, httpUpdate(http));
  // The same getter now gives the answer's value, where it gave the request's "text/plain" before.
  // Authorization, which the answer does not carry, still reads as it was set.
  EXPECT_STREQ("application/ipp", httpGetField(http, HTTP_FIELD_CONTENT_TYPE));
  EXPECT_STREQ("Basic abc", httpGetField(http, HTTP_FIELD_AUTHORIZATION));
  // A known field without a value reads as an empty string, while httpGetHeader gives null for a
  // missing name. Names match in any case, and of two equal names the first counts.
  EXPECT_STREQ("", httpGetField(http, HTTP_FIELD_LOCATION));
  EXPECT_STREQ("first", httpGetHeader(http, "X-EXTRA"));
  EXPECT_EQ(nullptr, httpGetHeader(http, "X-Missing"));
  httpClearFields(http);
  EXPECT_STREQ("", httpGetField(http, HTTP_FIELD_AUTHORIZATION));
  // Once the final answer is read, asking again gives it without reading.
  EXPECT_EQ(HTTP_OK, httpUpdate(http));
  httpClose(http);
}

// ------------------------------------------------------------ over sockets

// Read from fd until the text holds a whole request head and its body
// (Content-Length or chunked), or 5 seconds pass.
std::string readRequest(int fd)
{
  // On a timeout, a close or an error it returns what has arrived, so the caller's comparison
  // fails and shows the text. Each wait has its own 5 seconds.
  std::string data;
  for (;;) {
    size_t head = data.find("\r\n\r\n");
    if (head != std::string::npos) {
      // Lower-cased in a copy for the search; the returned text keeps its case.
      std::string lower = data.substr(0, head);
      for (char &c : lower)
        c = (char)tolower((unsigned char)c);
      size_t cl = lower.find("content-length: ");
      if (lower.find("transfer-encoding: chunked") != std::string::npos) {
        // The search starts at the end of the header, so the blank line's own line end can serve
        // as the first "\r\n" and an empty chunked body is found too.
        if (data.find("\r\n0\r\n\r\n", head) != std::string::npos)
          return data;
      } else if (cl == std::string::npos ||
                 data.size() >= head + 4 + std::stoul(lower.substr(cl + 16))) {
        // Without either framing field the request has no body and ends with its header. Otherwise
        // 16 skips the "content-length: " just found and 4 the blank line.
        return data;
      }
    }
    struct pollfd pfd = {fd, POLLIN, 0};
    if (poll(&pfd, 1, 5000) <= 0)
      return data;
    char buf[4096];
    ssize_t n = read(fd, buf, sizeof(buf));
    if (n <= 0)
      return data;
    data.append(buf, (size_t)n);
  }
}

void writeAll(int fd, const std::string &data)
{
  // Expects a single write to take everything. A failed ASSERT leaves this helper only; the
  // calling test goes on.
  ASSERT_EQ((ssize_t)data.size(), write(fd, data.data(), data.size()));
}

// A connection over a socketpair; the test plays the server on peer.
struct Pair {
  http_t *http = nullptr;
  int peer = -1;
  Pair()
  {
    int sv[2];
    EXPECT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, sv));
    // The connection takes over sv[0] and closes it in httpClose; the destructor closes only the
    // peer itself.
    http = httpAdoptSocket(sv[0], "printhost");
    peer = sv[1];
    // The last argument bounds the wait for an answer, so a broken exchange fails after 2 seconds
    // instead of hanging.
    httpSetTimeout(http, 1, 2);
  }
  ~Pair()
  {
    httpClose(http);
    close(peer);
  }
};

TEST(HttpRequest, WritesRequestLinesFieldsAndBodies)
{
  Pair p;
  httpSetField(p.http, HTTP_FIELD_AUTHORIZATION, "Basic dXNlcjpwdw==");
  httpSetField(p.http, HTTP_FIELD_ACCEPT_LANGUAGE, "");
  ASSERT_EQ(0, httpGet(p.http, "/printers/lp?x=1"));
  // One thread plays both sides in turn: the request waits in the socket buffer until it is read
  // here.
  std::string req = readRequest(p.peer);
  EXPECT_EQ(0u, req.find("GET /printers/lp?x=1 HTTP/1.1\r\n")) << req;
  EXPECT_NE(std::string::npos, req.find("\r\nHost: printhost:80\r\n")) << req;
  EXPECT_NE(std::string::npos, req.find("\r\nAuthorization: Basic dXNlcjpwdw==\r\n"));
  EXPECT_NE(std::string::npos, req.find("\r\nUser-Agent: "));
  EXPECT_EQ(std::string::npos, req.find("Accept-Language")) << "empty fields are not sent";
  writeAll(p.peer, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
  ASSERT_EQ(HTTP_OK, httpUpdate(p.http));

  // Content-Length body, then a chunked one, on the same connection.
  httpClearFields(p.http);
  // Fields stay set from one request to the next, hence the clearing before a new framing is
  // chosen.
  httpSetField(p.http, HTTP_FIELD_CONTENT_LENGTH, "5");
  ASSERT_EQ(0, httpPost(p.http, "/"));
  EXPECT_EQ(5, httpWrite(p.http, "hello", 5));
  EXPECT_EQ(-1, httpWrite(p.http, "x", 1)) << "more than the Content-Length";
  req = readRequest(p.peer);
  EXPECT_EQ(0u, req.find("POST / HTTP/1.1\r\n"));
  EXPECT_NE(std::string::npos, req.find("\r\nContent-Length: 5\r\n"));
  // An exact match, so the refused extra octet must not have reached the wire.
  EXPECT_EQ("hello", req.substr(req.find("\r\n\r\n") + 4));
  writeAll(p.peer, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
  ASSERT_EQ(HTTP_OK, httpUpdate(p.http));

  httpClearFields(p.http);
  httpSetField(p.http, HTTP_FIELD_TRANSFER_ENCODING, "chunked");
  httpSetField(p.http, HTTP_FIELD_HOST, "other");
  ASSERT_EQ(0, httpPut(p.http, "/admin/conf/vornd.conf"));
  std::string big(40000, 'b');
  EXPECT_EQ(5, httpWrite(p.http, "hello", 5));
  // Nothing reads the peer until all the writes are done, so the whole body has to fit the socket
  // buffer.
  EXPECT_EQ((ssize_t)big.size(), httpWrite(p.http, big.data(), big.size()));
  // A write of length zero ends a chunked body; it sends the "0" chunk and the closing blank line.
  EXPECT_EQ(0, httpWrite(p.http, nullptr, 0));
  req = readRequest(p.peer);
  EXPECT_NE(std::string::npos, req.find("\r\nHost: other\r\n"));
  EXPECT_EQ(std::string::npos, req.find("Content-Length"));
  size_t body = req.find("\r\n\r\n") + 4;
  // Each write becomes one chunk: 40000 is 9c40 in hexadecimal.
  EXPECT_EQ("5\r\nhello\r\n9c40\r\n" + big + "\r\n0\r\n\r\n", req.substr(body));
}

TEST(HttpRequest, RefusesTextThatWouldBreakTheFraming)
{
  Pair p;
  httpSetField(p.http, HTTP_FIELD_AUTHORIZATION, "Basic x\r\nX-Injected: 1");
  EXPECT_EQ(-1, httpGet(p.http, "/"));
  EXPECT_EQ(EINVAL, p.http->error);
  // Drops the bad field, so that the refusals below are due to the path alone.
  httpClearFields(p.http);
  for (const char *bad : {"/a b", "/a\r\nX: y", ""}) {
    EXPECT_EQ(-1, httpGet(p.http, bad)) << bad;
    EXPECT_EQ(-1, httpGet(p.http, nullptr));
  }
  httpSetField(p.http, HTTP_FIELD_CONTENT_LENGTH, "12x");
  EXPECT_EQ(-1, httpPost(p.http, "/"));
  // Nothing reached the peer.
  struct pollfd pfd = {p.peer, POLLIN, 0};
  // No waiting is needed: over a socketpair, written data is readable at once.
  EXPECT_EQ(0, poll(&pfd, 1, 0));
  // Writing without a request body under way is refused too.
  EXPECT_EQ(-1, httpWrite(p.http, "x", 1));
}

TEST(HttpRequest, WaitsAtMostTheTimeoutForAnAnswer)
{
  Pair p;
  httpSetTimeout(p.http, 1, 0.2);
  ASSERT_EQ(0, httpGet(p.http, "/"));
  EXPECT_EQ(0, httpCheck(p.http));
  // Zero from httpCheck and httpWait means nothing has arrived yet; neither counts as an error, so
  // httpUpdate can still wait for the timeout.
  EXPECT_EQ(0, httpWait(p.http, 10));
  EXPECT_EQ(HTTP_ERROR, httpUpdate(p.http));
  EXPECT_EQ(ETIMEDOUT, p.http->error);
  EXPECT_NE(std::string::npos, std::string(httpErrorString(p.http)).find("did not answer within"));

  // A body that stops arriving times out as well.
  Pair q;
  httpSetTimeout(q.http, 1, 0.2);
  ASSERT_EQ(0, httpGet(q.http, "/"));
  writeAll(q.peer, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc");
  EXPECT_EQ(1, httpWait(q.http, 1000));
  ASSERT_EQ(HTTP_OK, httpUpdate(q.http));
  char buf[200];
  // Returns the 3 octets at hand instead of waiting to fill the buffer; the next read waits for
  // the missing 97 and times out.
  EXPECT_EQ(3, httpRead(q.http, buf, sizeof(buf)));
  EXPECT_EQ(-1, httpRead(q.http, buf, sizeof(buf)));
  EXPECT_EQ(ETIMEDOUT, q.http->error);
}

TEST(HttpRequest, FlushKeepsTheConnectionInStep)
{
  Pair p;
  ASSERT_EQ(0, httpGet(p.http, "/a"));
  // Takes /a off the peer, so that the later read sees /b alone.
  readRequest(p.peer);
  writeAll(p.peer, "HTTP/1.1 401 Unauthorized\r\nTransfer-Encoding: chunked\r\n\r\n"
                   "4\r\nnope\r\n0\r\n\r\n");
  ASSERT_EQ(HTTP_UNAUTHORIZED, httpUpdate(p.http));
  // Reads the unread body up to its last chunk. Left in place, "4\r\nnope" would be taken for the
  // start of the answer to /b.
  httpFlush(p.http);
  ASSERT_EQ(0, httpGet(p.http, "/b"));
  EXPECT_EQ(0u, readRequest(p.peer).find("GET /b "));
  writeAll(p.peer, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
  ASSERT_EQ(HTTP_OK, httpUpdate(p.http));
  char buf[8];
  EXPECT_EQ(2, httpRead(p.http, buf, sizeof(buf)));
  EXPECT_EQ(0, httpRead(p.http, buf, sizeof(buf)));
  EXPECT_GE(p.http->fd, 0) << "a kept-alive connection stays open";

  // A body that lasts until the close can only be flushed by closing.
  ASSERT_EQ(0, httpGet(p.http, "/c"));
  readRequest(p.peer);
  writeAll(p.peer, "HTTP/1.0 200 OK\r\n\r\nendless");
  ASSERT_EQ(HTTP_OK, httpUpdate(p.http));
  // The peer stays open, so the end of this body would not come and reading on could only wait.
  httpFlush(p.http);
  EXPECT_EQ(-1, p.http->fd);
}

// A listening socket on 127.0.0.1 that the test accepts from itself.
struct Listener {
  int fd = -1;
  int port = 0;
  explicit Listener(int backlog = 8)
  {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(0, bind(fd, (struct sockaddr *)&a, sizeof(a)));
    EXPECT_EQ(0, listen(fd, backlog));
    socklen_t len = sizeof(a);
    // The port was left at zero for bind, which lets the system pick a free one; this call finds
    // out which.
    getsockname(fd, (struct sockaddr *)&a, &len);
    port = ntohs(a.sin_port);
  }
  ~Listener() { close(fd); }
  // The next connection (-1 after 5 seconds without one).
  int accept1()
  {
    struct pollfd pfd = {fd, POLLIN, 0};
    if (poll(&pfd, 1, 5000) <= 0)
      return -1;
    // The caller owns the returned descriptor and has to close it.
    return accept(fd, nullptr, nullptr);
  }
  // 1 when a connection is waiting to be accepted.
  bool pending()
  {
    struct pollfd pfd = {fd, POLLIN, 0};
    // Waits up to 200 ms, so a connection that is slow to show up is still noticed.
    return poll(&pfd, 1, 200) > 0;
  }
};

TEST(HttpConnection, KeepsAliveAndReconnectsWhenTheServerLeaves)
{
  Listener l;
  // Completes before accept1 is called, because the system finishes the handshake for the listen
  // queue; one thread is enough for both sides.
  http_t *http = httpConnect("127.0.0.1", l.port);
  ASSERT_NE(nullptr, http);
  EXPECT_STREQ("127.0.0.1", http->addrstr);
  EXPECT_TRUE(httpIsLoopback(http));
  int s = l.accept1();
  const std::string ok = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
  for (const char *res : {"/one", "/two"}) {
    ASSERT_EQ(0, httpGet(http, res));
    EXPECT_EQ(0u, readRequest(s).find(std::string("GET ") + res));
    writeAll(s, ok);
    ASSERT_EQ(HTTP_OK, httpUpdate(http));
  }
  EXPECT_FALSE(l.pending()) << "the second request reused the connection";

  // The server drops the idle connection: the next request opens a new one.
  close(s);
  ASSERT_EQ(0, httpGet(http, "/three"));
  s = l.accept1();
  ASSERT_GE(s, 0);
  EXPECT_EQ(0u, readRequest(s).find("GET /three"));
  writeAll(s, "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 2\r\n\r\nok");
  ASSERT_EQ(HTTP_OK, httpUpdate(http));
  char buf[4];
  EXPECT_EQ(2, httpRead(http, buf, sizeof(buf)));
  EXPECT_EQ(0, httpRead(http, buf, sizeof(buf)));
  EXPECT_EQ(-1, http->fd) << "Connection: close ends it after the body";
  ASSERT_EQ(0, httpGet(http, "/four"));
  int s2 = l.accept1();
  EXPECT_GE(s2, 0);
  close(s2);
  close(s);

  // An answer that arrives before the whole body was sent leaves the
  // connection unusable, so the next request starts a new one.
  ASSERT_EQ(0, httpReconnect(http));
  s = l.accept1();
  httpClearFields(http);
  httpSetField(http, HTTP_FIELD_TRANSFER_ENCODING, "chunked");
  ASSERT_EQ(0, httpPost(http, "/big"));
  // No closing zero-length write follows, so the request body is still unfinished when the 413
  // arrives. A server would take further text on this connection for chunk data.
  EXPECT_EQ(3, httpWrite(http, "abc", 3));
  writeAll(s, "HTTP/1.1 413 Request Entity Too Large\r\nContent-Length: 0\r\n\r\n");
  EXPECT_EQ(1, httpWait(http, 2000));
  EXPECT_EQ(HTTP_REQUEST_TOO_LARGE, httpUpdate(http));
  // Removes the chunked field, which would otherwise go out with the GET.
  httpClearFields(http);
  ASSERT_EQ(0, httpGet(http, "/after"));
  s2 = l.accept1();
  ASSERT_GE(s2, 0);
  EXPECT_EQ(0u, readRequest(s2).find("GET /after"));
  close(s2);
  close(s);
  httpClose(http);
}

TEST(HttpConnection, FailsFastAndSaysWhy)
{
  int port;
  {
    // Closed at the end of the block, which leaves a port number where nothing listens and a
    // connection is refused at once.
    Listener gone;
    port = gone.port;
  }
  errno = 0;
  EXPECT_EQ(nullptr, httpConnect("127.0.0.1", port));
  EXPECT_EQ(ECONNREFUSED, errno);
  EXPECT_NE(std::string::npos, std::string(httpConnectErrorString()).find("127.0.0.1"));
  EXPECT_EQ(IPP_SERVICE_UNAVAILABLE, vornLastError());

  // Names under .invalid are reserved and do not resolve, so this fails at the lookup. The calls
  // after it pass an empty host, a null host and a port above 65535.
  EXPECT_EQ(nullptr, httpConnect("no-such-host.invalid", 631));
  EXPECT_NE(std::string::npos, std::string(httpConnectErrorString()).find("no-such-host.invalid"));
  EXPECT_EQ(nullptr, httpConnect("", 631));
  EXPECT_EQ(nullptr, httpConnect(nullptr, 631));
  EXPECT_EQ(nullptr, httpConnect("127.0.0.1", 70000));
}

TEST(HttpConnection, ConnectsToIpv6LiteralsWithAndWithoutBrackets)
{
  int fd = socket(AF_INET6, SOCK_STREAM, 0);
  struct sockaddr_in6 a = {};
  a.sin6_family = AF_INET6;
  a.sin6_addr = in6addr_loopback;
  // The order matters: bind and listen run only on a valid descriptor. A machine without IPv6
  // skips the test instead of failing it.
  if (fd < 0 || bind(fd, (struct sockaddr *)&a, sizeof(a)) < 0 || listen(fd, 4) < 0) {
    if (fd >= 0)
      close(fd);
    GTEST_SKIP() << "no IPv6 loopback here";
  }
  socklen_t len = sizeof(a);
  getsockname(fd, (struct sockaddr *)&a, &len);
  int port = ntohs(a.sin6_port);
  for (const char *host : {"::1", "[::1]"}) {
    http_t *http = httpConnect(host, port);
    ASSERT_NE(nullptr, http) << host;
    // The brackets belong to the URI form: they are stripped from the stored name and put back in
    // the Host field, where they keep the address apart from the port.
    EXPECT_STREQ("::1", http->hostname);
    EXPECT_STREQ("::1", http->addrstr);
    ASSERT_EQ(0, httpGet(http, "/"));
    int s = accept(fd, nullptr, nullptr);
    EXPECT_NE(std::string::npos, readRequest(s).find("\r\nHost: [::1]:" + std::to_string(port) + "\r\n"));
    close(s);
    httpClose(http);
  }
  close(fd);
}

TEST(HttpConnection, GivesUpOnAServerThatNeverAccepts)
{
  // With its accept queue full, the listener drops new connection attempts,
  // like an unreachable host.
  Listener l(0);
  std::vector<int> fillers;
  for (int i = 0; i < 4; i++) {
    // Non-blocking, because a plain connect would itself hang once the queue is full. Its result
    // is ignored, as the attempt may still be under way.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    struct sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons((unsigned short)l.port);
    connect(fd, (struct sockaddr *)&a, sizeof(a));
    fillers.push_back(fd);
  }
  // Gives the attempts time to fill the queue before the connection under test starts.
  usleep(100000);
  // The timeout has to be set as a default, since there is no connection to set it on before
  // httpConnect returns. It is put back right after the call, ahead of any skip or failure, so
  // that later tests are not affected.
  httpSetDefaultTimeouts(0.3, 60);
  errno = 0;
  http_t *http = httpConnect("127.0.0.1", l.port);
  httpSetDefaultTimeouts(10, 60);
  for (int fd : fillers)
    close(fd);
  if (http) {
    httpClose(http);
    GTEST_SKIP() << "this kernel completed the connection anyway";
  }
  // The reset of the timeouts and the closes run before this check, so they must leave errno as
  // httpConnect set it.
  EXPECT_EQ(ETIMEDOUT, errno);
  EXPECT_NE(std::string::npos, std::string(httpConnectErrorString()).find("within"));
}

}  // namespace
