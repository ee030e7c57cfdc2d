// IPP requests, authentication, TLS, printing and driver files against the
// reference print server, checked through its request log.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include <openssl/evp.h>

#include "asuser.h"
#include "testenv.h"
#include "vorn/http-private.h"
#include "vorn/vorn.h"

using nlohmann::json;

namespace {

// The server the tests' calls name, and its encryption.
const char HOST[] = "127.0.0.1";
const http_encryption_t PLAIN = HTTP_ENCRYPT_IF_REQUESTED;

// The password callback of the tests: records every prompt and who asked
// ("host:port"), and gives the queued answers, then null (the user cancels).
std::vector<std::string> prompts;
std::vector<std::string> askers;
std::deque<std::string> answers;
std::string current_answer;

const char *answerPrompt(const char *prompt, const char *host, int port)
{
  prompts.push_back(prompt);
  askers.push_back(std::string(host) + ":" + std::to_string(port));
  if (answers.empty())
    return nullptr;
  current_answer = answers.front();
  answers.pop_front();
  return current_answer.c_str();
}

// A request of op (Get-Printer-Attributes) for printer.
ipp_str *newPrinterRequest(const char *printer, ipp_op_t op = IPP_GET_PRINTER_ATTRIBUTES)
{
  ipp_str *request = ippNewRequest(op);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_CHARSET, "attributes-charset", nullptr, "utf-8");
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_LANGUAGE, "attributes-natural-language", nullptr,
               "en");
  std::string uri = std::string("ipp://localhost/printers/") + printer;
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
  return request;
}

class RequestTest : public ::testing::Test {
 protected:
  TestHome home;
  RefServer server;

  void SetUp() override
  {
    vornResetSettings();
    vornClearCredentials();
    prompts.clear();
    askers.clear();
    answers.clear();
    vornSetPasswordCB(answerPrompt);
    vornSetEncryption(HTTP_ENCRYPT_IF_REQUESTED);
    httpSetDefaultTimeouts(5, 10);
  }

  void TearDown() override
  {
    vornClearCredentials();
    vornSetPasswordCB(nullptr);
  }

  // Start the server and point the library's default server at it.
  bool start(const std::string &scenario, const std::vector<std::string> &args = {})
  {
    if (!server.start(scenario, args))
      return false;
    vornSetServer("127.0.0.1");
    ippSetPort(server.port());
    return true;
  }

  http_t *connect(http_encryption_t encryption = HTTP_ENCRYPT_IF_REQUESTED)
  {
    return httpConnectEncrypt("127.0.0.1", server.port(), encryption);
  }

  static ipp_str *newRequest(const char *printer = "LaserJet",
                             ipp_op_t op = IPP_GET_PRINTER_ATTRIBUTES)
  {
    return newPrinterRequest(printer, op);
  }

  // Send one request; true when an answer with a success status came.
  static bool requestOk(http_t *http, const char *resource = "/")
  {
    ipp_str *response = vornDoRequest(http, newRequest(), resource);
    bool ok = response && response->status_code < 0x0003;
    ippDelete(response);
    return ok;
  }

  // The logged requests without the control ones.
  std::vector<json> log() const { return server.requests(); }
};

// Write a file in the test home; returns its path.
std::string writeHomeFile(const TestHome &home, const char *name, const std::string &content)
{
  std::string path = home.file(name);
  FILE *fp = fopen(path.c_str(), "wb");
  fwrite(content.data(), 1, content.size(), fp);
  fclose(fp);
  return path;
}

const json *attr(const json &request, const char *name)
{
  return findLoggedAttr(request, name);
}

TEST_F(RequestTest, KeepsTheConnectionAliveAndRepeatsOnceAfterADrop)
{
  ASSERT_TRUE(start("basic"));
  http_t *http = connect();
  ASSERT_NE(nullptr, http);
  ASSERT_TRUE(requestOk(http));
  ASSERT_TRUE(requestOk(http));
  std::vector<json> entries = log();
  ASSERT_EQ(2u, entries.size());
  EXPECT_EQ(entries[0]["client"], entries[1]["client"]) << "one connection for both";

  // The server closes the kept-alive connection without answering: the
  // request goes again over a new connection.
  server.clearLog();
  server.control({{"fault", {{"kind", "refuse"}, {"count", 1}, {"operation", "Get-Printer-Attributes"}}}});
  ASSERT_TRUE(requestOk(http)) << vornLastErrorString();
  entries = log();
  ASSERT_EQ(2u, entries.size());
  EXPECT_EQ("refuse", entries[0].value("fault", ""));
  EXPECT_EQ(200, entries[1]["http_status"]);
  EXPECT_NE(entries[0]["client"], entries[1]["client"]);

  // "Connection: close" in an answer: the next request reconnects.
  server.clearLog();
  server.control({{"fault", {{"kind", "close"}, {"count", 1}}}});
  ASSERT_TRUE(requestOk(http));
  ASSERT_TRUE(requestOk(http));
  entries = log();
  ASSERT_EQ(2u, entries.size());
  EXPECT_NE(entries[0]["client"], entries[1]["client"]);
  httpClose(http);
}

TEST_F(RequestTest, FaultsGiveNullAndASentence)
{
  ASSERT_TRUE(start("basic"));
  const struct {
    json fault;
    ipp_status_t status;
    const char *text;
  } cases[] = {
    {{{"kind", "refuse"}}, IPP_SERVICE_UNAVAILABLE, "closed the connection before answering"},
    {{{"kind", "drop"}}, IPP_SERVICE_UNAVAILABLE, "closed before the whole answer arrived"},
    {{{"kind", "truncated"}}, IPP_SERVICE_UNAVAILABLE, "closed before the whole answer arrived"},
    {{{"kind", "delay"}, {"value", 3}}, IPP_SERVICE_UNAVAILABLE, "did not answer within 0.5 seconds"},
    {{{"kind", "malformed"}, {"value", "overrun"}}, IPP_INTERNAL_ERROR, "is not a valid IPP message"},
    {{{"kind", "malformed"}, {"value", "short"}}, IPP_INTERNAL_ERROR, "is not a valid IPP message"},
    {{{"kind", "malformed"}, {"value", "no-end"}}, IPP_INTERNAL_ERROR, "is not a valid IPP message"},
    {{{"kind", "malformed"}, {"value", "bad-value"}}, IPP_INTERNAL_ERROR, "is not a valid IPP message"},
    {{{"kind", "malformed"}, {"value", "no-group"}}, IPP_INTERNAL_ERROR, "is not a valid IPP message"},
    {{{"kind", "malformed"}, {"value", "garbage"}}, IPP_INTERNAL_ERROR, "is not a valid IPP message"},
    {{{"kind", "http-status"}, {"value", 400}}, IPP_BAD_REQUEST, "HTTP error 400 (Bad Request)"},
    {{{"kind", "http-status"}, {"value", 403}}, IPP_FORBIDDEN, "HTTP error 403"},
    {{{"kind", "http-status"}, {"value", 404}}, IPP_NOT_FOUND, "HTTP error 404"},
    {{{"kind", "http-status"}, {"value", 500}}, IPP_INTERNAL_ERROR, "HTTP error 500"},
    {{{"kind", "http-status"}, {"value", 503}}, IPP_SERVICE_UNAVAILABLE, "HTTP error 503"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.fault.dump());
    http_t *http = connect();
    ASSERT_NE(nullptr, http);
    httpSetTimeout(http, 5, 0.5);
    json fault = c.fault;
    fault["count"] = 1;
    server.control({{"fault", fault}});
    ipp_str *response = vornDoRequest(http, newRequest(), "/");
    EXPECT_EQ(nullptr, response);
    ippDelete(response);
    EXPECT_EQ(c.status, vornLastError());
    EXPECT_NE(std::string::npos, std::string(vornLastErrorString()).find(c.text))
        << vornLastErrorString();
    httpClose(http);
    server.control({{"clear_faults", true}});
  }

  // An IPP error status still gives the answer, and its status message.
  http_t *http = connect();
  server.control({{"fault", {{"kind", "ipp-status"}, {"value", "0x0406"}, {"count", 1}}}});
  ipp_str *response = vornDoRequest(http, newRequest(), "/");
  ASSERT_NE(nullptr, response);
  EXPECT_EQ(IPP_NOT_FOUND, response->status_code);
  EXPECT_EQ(IPP_NOT_FOUND, vornLastError());
  EXPECT_STREQ("Injected fault", vornLastErrorString());
  ippDelete(response);
  // Success clears the reason.
  ASSERT_TRUE(requestOk(http));
  EXPECT_EQ(IPP_OK, vornLastError());
  EXPECT_STREQ("", vornLastErrorString());
  httpClose(http);
}

TEST_F(RequestTest, SendsFilesChunkedAndReadsChunkedAnswers)
{
  ASSERT_TRUE(start("auth", {"--chunked-responses"}));
  std::string data(100000, '\0');
  for (size_t i = 0; i < data.size(); i++)
    data[i] = (char)(i * 7 + i / 1000);
  std::string file = writeHomeFile(home, "doc.bin", data);

  // The first answer comes before the body (401), so the whole file goes
  // again once the password is known.
  vornSetUser("admin");
  answers = {"secret"};
  http_t *http = connect();
  ipp_str *request = newRequest("LaserJet", IPP_PRINT_JOB);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, "admin");
  ipp_str *response = vornDoFileRequest(http, request, "/admin/", file.c_str());
  ASSERT_NE(nullptr, response) << vornLastErrorString();
  EXPECT_LT(response->status_code, 0x0003);
  EXPECT_NE(nullptr, ippFindAttribute(response, "job-id", IPP_TAG_INTEGER));
  ippDelete(response);
  EXPECT_EQ(1u, prompts.size());

  std::vector<json> entries = log();
  ASSERT_EQ(2u, entries.size());
  EXPECT_EQ(401, entries[0]["http_status"]);
  const json &sent = entries[1];
  EXPECT_EQ(200, sent["http_status"]);
  EXPECT_EQ("chunked", sent["headers"].value("transfer-encoding", ""));
  EXPECT_EQ("100-continue", sent["headers"].value("expect", ""));
  EXPECT_EQ(data.size(), sent["ipp"]["document_length"].get<size_t>());
  EXPECT_EQ(sha256Hex(data), sent["ipp"]["document_sha256"]);

  // An empty file sends only the end of the chunked body.
  std::string empty = writeHomeFile(home, "empty", "");
  response = vornDoFileRequest(http, newRequest("LaserJet", IPP_PRINT_JOB), "/admin/", empty.c_str());
  ASSERT_NE(nullptr, response) << vornLastErrorString();
  ippDelete(response);
  EXPECT_EQ(0, log().back()["ipp"]["document_length"]);

  // A file that cannot be opened ends the request before anything is sent.
  server.clearLog();
  EXPECT_EQ(nullptr, vornDoFileRequest(http, newRequest(), "/", home.file("missing").c_str()));
  EXPECT_EQ(IPP_DOCUMENT_ACCESS_ERROR, vornLastError());
  EXPECT_TRUE(log().empty());
  httpClose(http);
}

TEST_F(RequestTest, BasicPromptsOnceThenRemembersPerServer)
{
  ASSERT_TRUE(start("auth"));
  vornSetUser("admin");
  answers = {"wrong", "secret"};
  http_t *http = connect();
  ASSERT_TRUE(requestOk(http, "/admin/")) << vornLastErrorString();
  std::vector<std::string> expected = {"Password for admin on 127.0.0.1? ",
                                       "Password for admin on 127.0.0.1? "};
  EXPECT_EQ(expected, prompts) << "a wrong password prompts again";
  std::vector<json> entries = log();
  ASSERT_EQ(3u, entries.size());
  EXPECT_EQ(200, entries[2]["http_status"]);
  EXPECT_EQ("admin", entries[2]["auth_user"]);
  EXPECT_EQ("Basic admin", entries[2]["headers"].value("authorization", ""));
  httpClose(http);

  // A new connection to the same server sends the remembered credentials.
  server.clearLog();
  http = connect();
  ASSERT_TRUE(requestOk(http, "/admin/"));
  EXPECT_EQ(2u, prompts.size());
  entries = log();
  ASSERT_EQ(1u, entries.size());
  EXPECT_EQ(200, entries[0]["http_status"]);

  // The password changed on the server: the remembered one is dropped and
  // the user asked again.
  server.control({{"set", {{"users", {{"admin", "changed"}}}}}});
  answers = {"changed"};
  ASSERT_TRUE(requestOk(http, "/admin/"));
  EXPECT_EQ(3u, prompts.size());

  // Cancelling the prompt ends the request.
  vornClearCredentials();
  ipp_str *response = vornDoRequest(http, newRequest(), "/admin/");
  EXPECT_EQ(nullptr, response);
  EXPECT_EQ(IPP_NOT_AUTHENTICATED, vornLastError());
  EXPECT_NE(std::string::npos, std::string(vornLastErrorString()).find("cancelled"));
  EXPECT_EQ(4u, prompts.size());
  httpClose(http);
}

TEST_F(RequestTest, DigestAnswersWithAndWithoutQop)
{
  for (bool qop : {false, true}) {
    SCOPED_TRACE(qop ? "qop=auth" : "no qop");
    std::vector<std::string> args = {"--auth", "/admin=digest"};
    if (qop)
      args.push_back("--digest-qop");
    RefServer digest;
    ASSERT_TRUE(digest.start("auth", args));
    vornClearCredentials();
    prompts.clear();
    vornSetUser("alice");
    answers = {"wonderland"};
    http_t *http = httpConnect("127.0.0.1", digest.port());
    ASSERT_TRUE(requestOk(http, "/admin/")) << vornLastErrorString();
    // Remembered: the next request answers the old nonce again (nc 2) ...
    ASSERT_TRUE(requestOk(http, "/admin/"));
    // ... and a stale nonce is answered with the same password.
    digest.control({{"expire_nonces", true}});
    ASSERT_TRUE(requestOk(http, "/admin/")) << vornLastErrorString();
    EXPECT_EQ(1u, prompts.size());
    std::vector<json> entries = digest.requests();
    ASSERT_EQ(5u, entries.size());
    const int statuses[] = {401, 200, 200, 401, 200};
    for (size_t i = 0; i < 5; i++)
      EXPECT_EQ(statuses[i], entries[i]["http_status"]) << i;
    EXPECT_EQ("Digest alice", entries[4]["headers"].value("authorization", ""));
    EXPECT_EQ("alice", entries[4]["auth_user"]);
    httpClose(http);
  }
}

// A server on 127.0.0.1 that answers each request with the next answer of
// a script, accepting new connections as the client makes them, and keeps
// the requests as they arrived.
class ScriptedServer {
 public:
  explicit ScriptedServer(std::vector<std::string> script) : script_(std::move(script))
  {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, (struct sockaddr *)&a, sizeof(a));
    listen(fd_, 4);
    socklen_t len = sizeof(a);
    getsockname(fd_, (struct sockaddr *)&a, &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { run(); });
  }
  ~ScriptedServer() { requests(); close(fd_); }
  int port() const { return port_; }
  // The requests received; call it once the client is done.
  const std::vector<std::string> &requests()
  {
    stopping_ = true;
    if (thread_.joinable())
      thread_.join();
    return requests_;
  }

 private:
  // Wait up to 5 seconds for input, less once the client is done; false
  // when none came.
  bool readable(int fd)
  {
    for (int i = 0; i < 50; i++) {
      struct pollfd pfd = {fd, POLLIN, 0};
      if (poll(&pfd, 1, 100) > 0)
        return true;
      if (stopping_)
        return false;
    }
    return false;
  }
  // One request (head and Content-Length body) from conn, "" when it closed.
  std::string readRequest(int conn)
  {
    std::string data;
    for (;;) {
      size_t head = data.find("\r\n\r\n");
      if (head != std::string::npos) {
        size_t cl = data.find("Content-Length: ");
        size_t want = cl != std::string::npos && cl < head ? std::stoul(data.substr(cl + 16)) : 0;
        if (data.size() >= head + 4 + want)
          return data;
      }
      char buf[4096];
      ssize_t n = readable(conn) ? read(conn, buf, sizeof(buf)) : 0;
      if (n <= 0)
        return "";
      data.append(buf, (size_t)n);
    }
  }
  void run()
  {
    size_t next = 0;
    while (next < script_.size() && readable(fd_)) {
      int conn = accept(fd_, nullptr, nullptr);
      for (;;) {
        std::string request = readRequest(conn);
        if (request.empty())
          break;
        requests_.push_back(request);
        const std::string &answer = script_[next++];
        if (write(conn, answer.data(), answer.size()) < 0 || next == script_.size())
          break;
      }
      close(conn);
    }
  }
  std::vector<std::string> script_;
  std::vector<std::string> requests_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

// A 401 answer with the given challenge.
std::string challenge(const std::string &value)
{
  return "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: " + value + "\r\nContent-Length: 0\r\n\r\n";
}

// A 200 answer carrying a successful IPP response.
std::string ippSuccess()
{
  ipp_str *response = ippNew();
  response->status_code = IPP_OK;
  response->request_id = 1;
  ippAddString(response, IPP_TAG_OPERATION, IPP_TAG_CHARSET, "attributes-charset", nullptr, "utf-8");
  ippAddString(response, IPP_TAG_OPERATION, IPP_TAG_LANGUAGE, "attributes-natural-language",
               nullptr, "en");
  size_t len = 0;
  unsigned char *data = ippEncode(response, &len);
  ippDelete(response);
  std::string body((const char *)data, len);
  free(data);
  return "HTTP/1.1 200 OK\r\nContent-Type: application/ipp\r\nContent-Length: " +
         std::to_string(len) + "\r\n\r\n" + body;
}

// The Authorization value of a raw request, "" when none.
std::string authorization(const std::string &request)
{
  size_t at = request.find("\r\nAuthorization: ");
  if (at == std::string::npos)
    return "";
  at += 17;
  return request.substr(at, request.find("\r\n", at) - at);
}

TEST_F(RequestTest, AnswersDigestByTheBookAndTakesAStaleNonceWithoutAsking)
{
  const std::string realm = "Cal\\\"vero";  // the quoted form of Cal"vero
  ScriptedServer server({
    challenge("Digest realm=\"" + realm + "\", nonce=\"n1\", opaque=\"op\", "
              "qop=\"auth,auth-int\", algorithm=MD5"),
    challenge("Digest realm=\"" + realm + "\", nonce=\"n2\", opaque=\"op\", qop=\"auth\", "
              "algorithm=MD5, stale=true"),
    ippSuccess(),
  });
  vornSetUser("ad\"min");
  answers = {"pw"};
  http_t *http = httpConnect("127.0.0.1", server.port());
  ASSERT_NE(nullptr, http);
  ASSERT_TRUE(requestOk(http, "/admin/")) << vornLastErrorString();
  httpClose(http);
  EXPECT_EQ(1u, prompts.size()) << "a stale nonce needs no new password";
  const std::vector<std::string> &requests = server.requests();
  ASSERT_EQ(3u, requests.size());
  EXPECT_EQ("", authorization(requests[0]));
  const char *nonces[] = {"n1", "n2"};
  std::string cnonces[2];
  for (int i = 0; i < 2; i++) {
    std::string value = authorization(requests[1 + i]);
    http_challenge_t c;
    ASSERT_EQ(1, httpParseChallenges(value.c_str(), &c, 1)) << value;
    EXPECT_STREQ("Digest", c.scheme);
    const struct {
      const char *name, *value;
    } fields[] = {
      {"username", "ad\"min"}, {"realm", "Cal\"vero"}, {"nonce", nonces[i]}, {"uri", "/admin/"},
      {"algorithm", "MD5"}, {"opaque", "op"}, {"qop", "auth"}, {"nc", "00000001"},
    };
    for (const auto &f : fields) {
      const char *v = httpChallengeParam(&c, f.name);
      EXPECT_STREQ(f.value, v ? v : "(absent)") << f.name << " in " << value;
    }
    const char *cnonce = httpChallengeParam(&c, "cnonce");
    ASSERT_NE(nullptr, cnonce);
    cnonces[i] = cnonce;
    char ha1[33], ha2[33], expected[33];
    httpMD5("ad\"min", "Cal\"vero", "pw", ha1);
    vornMD5Hex("POST:/admin/", 12, ha2);
    std::string all = std::string(ha1) + ":" + nonces[i] + ":00000001:" + cnonce + ":auth:" + ha2;
    vornMD5Hex(all.data(), all.size(), expected);
    EXPECT_STREQ(expected, httpChallengeParam(&c, "response"));
  }
  EXPECT_NE(cnonces[0], cnonces[1]);
}

TEST_F(RequestTest, GivesUpOnChallengesItCannotAnswer)
{
  {
    ScriptedServer server({challenge("Negotiate abc=="), challenge("Negotiate abc==")});
    http_t *http = httpConnect("127.0.0.1", server.port());
    EXPECT_EQ(nullptr, vornDoRequest(http, newRequest(), "/"));
    httpClose(http);
    EXPECT_EQ(IPP_NOT_AUTHENTICATED, vornLastError());
    EXPECT_NE(std::string::npos, std::string(vornLastErrorString()).find("not supported"));
    EXPECT_TRUE(prompts.empty());
  }
  {
    // A server that refuses every password: the user is asked a few times,
    // not forever.
    std::vector<std::string> refusals(12, challenge("Basic realm=\"x\""));
    ScriptedServer server(refusals);
    vornSetUser("joe");
    answers = std::deque<std::string>(12, "wrong");
    http_t *http = httpConnect("127.0.0.1", server.port());
    EXPECT_EQ(nullptr, vornDoRequest(http, newRequest(), "/"));
    httpClose(http);
    EXPECT_EQ(IPP_NOT_AUTHENTICATED, vornLastError());
    EXPECT_NE(std::string::npos, std::string(vornLastErrorString()).find("did not accept"));
    EXPECT_GE(prompts.size(), 2u);
    EXPECT_LT(prompts.size(), 12u);
    EXPECT_EQ(prompts.size() + 1, server.requests().size());
    EXPECT_EQ("Basic am9lOndyb25n", authorization(server.requests()[1]));
  }
}

TEST_F(RequestTest, TheLocalCertificateNeedsNoPassword)
{
  ASSERT_TRUE(start("auth"));
  ScopedEnv root("VORN_SERVERROOT", server.serverRoot().c_str());
  vornResetSettings();
  vornSetServer("127.0.0.1");
  ippSetPort(server.port());
  http_t *http = connect();
  ASSERT_TRUE(requestOk(http, "/admin/")) << vornLastErrorString();
  EXPECT_TRUE(prompts.empty());
  std::vector<json> entries = log();
  ASSERT_EQ(2u, entries.size());
  EXPECT_EQ("Local", entries[1]["headers"].value("authorization", ""));
  EXPECT_EQ("root", entries[1]["auth_user"]);
  httpClose(http);
}

// Mode and content of the known_certs file ("" when absent).
std::string knownCerts(const TestHome &home, mode_t *file_mode, mode_t *dir_mode)
{
  struct stat st;
  *dir_mode = stat(home.file(".vorn").c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
  std::string path = home.file(".vorn/known_certs");
  *file_mode = stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
  return fileExists(path) ? readFile(path) : "";
}

// Make a self-signed certificate and key in dir with the server's script.
bool makeCertificate(const TempDir &dir)
{
  std::string cmd = "sh " + testSourceDir() + "/tests/refserver/make-cert.sh " + dir.path();
  return system(cmd.c_str()) == 0;
}

// How the reference server behaves after the handshake of an in-place
// upgrade: by RFC 2817 it answers the OPTIONS request over TLS; a lenient
// one sends nothing.  The TLS tests run against both.
struct ServerMode {
  const char *name;
  std::vector<std::string> args;
};
const ServerMode SERVER_MODES[] = {{"strict", {}}, {"lenient", {"--no-upgrade-answer"}}};

// The printer-name in the answer to Get-Printer-Attributes for printer,
// "" when the request failed.
std::string printerNameOf(http_t *http, const char *printer)
{
  ipp_str *response = vornDoRequest(http, newPrinterRequest(printer), "/");
  ipp_attribute_t *name = response ? ippFindAttribute(response, "printer-name", IPP_TAG_NAME) : nullptr;
  std::string found = name ? name->values[0].string.text : "";
  ippDelete(response);
  return found;
}

// TLS from the first byte, in place at once (-E), and in place after a 426,
// against both kinds of server: each answer belongs to its own request,
// also for the requests after the first on the same connection.
TEST_F(RequestTest, EncryptsDirectlyInPlaceAndOn426)
{
  TempDir certs;
  ASSERT_TRUE(makeCertificate(certs));
  const struct {
    const char *mode;
    http_encryption_t encryption;
    std::vector<std::string> methods;  // logged methods, in order
  } cases[] = {
    {"auto", HTTP_ENCRYPT_ALWAYS, {"POST", "POST"}},
    {"auto", HTTP_ENCRYPT_REQUIRED, {"OPTIONS", "POST", "POST"}},
    {"require", HTTP_ENCRYPT_IF_REQUESTED, {"POST", "OPTIONS", "POST", "POST"}},
  };
  for (const ServerMode &server_mode : SERVER_MODES)
    for (const auto &c : cases) {
      SCOPED_TRACE(std::string(server_mode.name) + " " + c.mode + " " + std::to_string(c.encryption));
      RefServer tls;
      std::vector<std::string> args = {"--tls-mode", c.mode, "--tls-cert", certs.file("server.crt"),
                                       "--tls-key", certs.file("server.key")};
      args.insert(args.end(), server_mode.args.begin(), server_mode.args.end());
      ASSERT_TRUE(tls.start("basic", args));
      http_t *http = httpConnectEncrypt("127.0.0.1", tls.port(), c.encryption);
      ASSERT_NE(nullptr, http) << httpConnectErrorString();
      EXPECT_EQ("LaserJet", printerNameOf(http, "LaserJet")) << vornLastErrorString();
      EXPECT_EQ("ColorJet", printerNameOf(http, "ColorJet")) << vornLastErrorString();
      EXPECT_EQ(1, http->tls);
      std::vector<json> entries = tls.requests();
      ASSERT_EQ(c.methods.size(), entries.size());
      for (size_t i = 0; i < entries.size(); i++) {
        EXPECT_EQ(c.methods[i], entries[i]["method"]) << i;
        EXPECT_EQ(entries[0]["client"], entries[i]["client"]) << "one connection for all: " << i;
        if (entries[i]["method"] == "OPTIONS") {
          EXPECT_EQ(server_mode.args.empty() ? json(200) : json(), entries[i]["upgrade_answer"]);
        }
      }
      EXPECT_TRUE(entries.back()["tls"].get<bool>());
      httpClose(http);
    }
  mode_t file_mode, dir_mode;
  std::string known = knownCerts(home, &file_mode, &dir_mode);
  EXPECT_EQ(0, known.find("#"));
  EXPECT_NE(std::string::npos, known.find("\n127.0.0.1 ")) << known;
  EXPECT_EQ(0600u, file_mode);
  EXPECT_EQ(0700u, dir_mode);
}

// The answer to the upgrade's OPTIONS request is read whole before
// anything else is sent: one that comes late (within the wait) is still
// taken, and one that is cut, ends the connection or is an error status
// fails the upgrade with a sentence saying so, at once and after a 426.
TEST_F(RequestTest, TheAnswerAfterTheHandshakeIsReadWholeAndChecked)
{
  ASSERT_TRUE(start("basic", {"--tls-mode", "auto"}));
  std::string host = "127.0.0.1";
  const struct {
    json fault;
    std::string error;  // "" when the upgrade succeeds
  } cases[] = {
    {{{"kind", "delay"}, {"value", 0.1}}, ""},
    {{{"kind", "http-status"}, {"value", 503}},
     "The server " + host + " answered the TLS upgrade with HTTP error 503 (Service Unavailable)."},
    {{{"kind", "http-status"}, {"value", 404}},
     "The server " + host + " answered the TLS upgrade with HTTP error 404 (Not Found)."},
    {{{"kind", "close"}}, "The server " + host + " closed the connection after the TLS upgrade."},
    {{{"kind", "drop"}}, "The answer of " + host + " is not valid HTTP: the answer ends inside its headers."},
    {{{"kind", "truncated"}}, "The connection to " + host + " was closed before the whole answer arrived."},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.fault.dump());
    json fault = c.fault;
    fault["method"] = "OPTIONS";
    fault["count"] = 1;
    server.control({{"fault", fault}});
    http_t *http = connect(HTTP_ENCRYPT_REQUIRED);
    if (c.error.empty()) {
      ASSERT_NE(nullptr, http) << httpConnectErrorString();
      EXPECT_EQ("LaserJet", printerNameOf(http, "LaserJet")) << vornLastErrorString();
    } else {
      EXPECT_EQ(nullptr, http);
      EXPECT_EQ(c.error, httpConnectErrorString());
      EXPECT_EQ(IPP_SERVICE_UNAVAILABLE, vornLastError());
    }
    httpClose(http);
  }

  // After a 426 the request is not sent and the reason is given.
  server.control({{"fault", {{"kind", "http-status"}, {"value", 426}, {"path", "/"}, {"count", 1}}}});
  server.control({{"fault", {{"kind", "http-status"}, {"value", 500}, {"method", "OPTIONS"}, {"count", 1}}}});
  server.clearLog();
  http_t *http = connect();
  EXPECT_EQ("", printerNameOf(http, "LaserJet"));
  EXPECT_EQ(IPP_SERVICE_UNAVAILABLE, vornLastError());
  EXPECT_EQ("Unable to encrypt the connection to " + host + ": The server " + host +
                " answered the TLS upgrade with HTTP error 500 (Internal Server Error).",
            vornLastErrorString());
  std::vector<json> entries = log();
  ASSERT_EQ(2u, entries.size());
  EXPECT_EQ(426, entries[0]["http_status"]);
  EXPECT_EQ(500, entries[1]["upgrade_answer"]);
  httpClose(http);
}

// One logged request as "METHOD PATH tls|plain STATUS AUTHORIZATION".
std::string loggedLine(const json &e)
{
  return e["method"].get<std::string>() + " " + e["path"].get<std::string>() + " " +
         (e["tls"].get<bool>() ? "tls " : "plain ") + std::to_string(e["http_status"].get<int>()) + " " +
         e["headers"].value("authorization", "-");
}

// A password given over an encrypted connection is only ever sent
// encrypted, and remembered credentials go ahead of a challenge only to
// the same server, port and encryption: after a login to /admin/ over a
// connection upgraded after a 426, a plain listing carries no
// Authorization, nor does the next plain request to /admin/ (which gets
// it once the 426 has made the connection encrypted), while a request
// encrypted from the start gets the remembered login at once.
TEST_F(RequestTest, APasswordGivenOverTLSNeverGoesPlain)
{
  TempDir certs;
  ASSERT_TRUE(makeCertificate(certs));
  for (const ServerMode &mode : SERVER_MODES) {
    SCOPED_TRACE(mode.name);
    vornClearCredentials();
    prompts.clear();
    RefServer auth;
    std::vector<std::string> args = {"--tls-mode", "auto", "--require-tls", "/admin", "--tls-cert",
                                     certs.file("server.crt"), "--tls-key", certs.file("server.key")};
    args.insert(args.end(), mode.args.begin(), mode.args.end());
    ASSERT_TRUE(auth.start("auth", args));
    vornSetUser("admin");
    answers = {"secret"};
    http_t *http = httpConnect("127.0.0.1", auth.port());
    ASSERT_TRUE(requestOk(http, "/admin/")) << vornLastErrorString();
    httpClose(http);
    http = httpConnect("127.0.0.1", auth.port());
    EXPECT_TRUE(requestOk(http, "/printers/LaserJet")) << vornLastErrorString();
    EXPECT_TRUE(requestOk(http, "/admin/")) << vornLastErrorString();
    httpClose(http);
    http = httpConnectEncrypt("127.0.0.1", auth.port(), HTTP_ENCRYPT_REQUIRED);
    EXPECT_TRUE(requestOk(http, "/printers/LaserJet")) << vornLastErrorString();
    httpClose(http);
    EXPECT_EQ(1u, prompts.size());

    std::vector<std::string> lines;
    for (const json &e : auth.requests())
      lines.push_back(loggedLine(e));
    const std::vector<std::string> expected = {
      "POST /admin/ plain 426 -", "OPTIONS * plain 101 -",
      "POST /admin/ tls 401 -", "POST /admin/ tls 200 Basic admin",
      "POST /printers/LaserJet plain 200 -",
      "POST /admin/ plain 426 -", "OPTIONS * plain 101 -", "POST /admin/ tls 200 Basic admin",
      "OPTIONS * plain 101 -", "POST /printers/LaserJet tls 200 Basic admin",
    };
    EXPECT_EQ(expected, lines);
  }
}

// Remembered credentials that were given over TLS stay back when the
// connection they were meant for turns out plain when the request goes:
// here the server closed the idle encrypted connection, and the new one
// is plain because the caller asked for no encryption meanwhile.  A plain
// request to the protected path then makes the user asked again.
TEST_F(RequestTest, ALoginForTLSStaysBackWhenTheConnectionTurnsPlain)
{
  ASSERT_TRUE(start("auth", {"--tls-mode", "auto", "--idle-timeout", "0.3"}));
  vornSetUser("admin");
  answers = {"secret"};
  http_t *http = connect(HTTP_ENCRYPT_REQUIRED);
  ASSERT_NE(nullptr, http) << httpConnectErrorString();
  ASSERT_TRUE(requestOk(http, "/admin/")) << vornLastErrorString();
  httpEncryption(http, HTTP_ENCRYPT_IF_REQUESTED);
  EXPECT_EQ(1, http->tls);
  usleep(800000);  // the server ends the idle connection
  EXPECT_TRUE(requestOk(http, "/printers/LaserJet")) << vornLastErrorString();
  EXPECT_EQ(0, http->tls);
  EXPECT_FALSE(requestOk(http, "/admin/"));
  EXPECT_EQ(IPP_NOT_AUTHENTICATED, vornLastError()) << "the user cancelled the second prompt";
  httpClose(http);
  std::vector<std::string> lines;
  for (const json &e : log())
    lines.push_back(loggedLine(e));
  const std::vector<std::string> expected = {
    "OPTIONS * plain 101 -", "POST /admin/ tls 401 -", "POST /admin/ tls 200 Basic admin",
    "POST /printers/LaserJet plain 200 -", "POST /admin/ plain 401 -",
  };
  EXPECT_EQ(expected, lines);
  EXPECT_EQ(2u, prompts.size());
}

TEST_F(RequestTest, RefusesACertificateThatChanged)
{
  {
    RefServer first;
    ASSERT_TRUE(first.start("basic", {"--tls-mode", "auto"}));
    http_t *http = httpConnectEncrypt("127.0.0.1", first.port(), HTTP_ENCRYPT_ALWAYS);
    ASSERT_NE(nullptr, http) << httpConnectErrorString();
    httpClose(http);
    // The same certificate again is fine.
    http = httpConnectEncrypt("127.0.0.1", first.port(), HTTP_ENCRYPT_ALWAYS);
    EXPECT_NE(nullptr, http) << httpConnectErrorString();
    httpClose(http);
  }
  TempDir certs;
  ASSERT_TRUE(makeCertificate(certs));
  RefServer second;
  ASSERT_TRUE(second.start("basic", {"--tls-mode", "require", "--tls-cert", certs.file("server.crt"),
                                     "--tls-key", certs.file("server.key")}));
  std::string expected = "The certificate of 127.0.0.1 has changed since it was first trusted. "
                         "If the change is expected, remove the line for 127.0.0.1 from " +
                         home.file(".vorn/known_certs") + ".";
  EXPECT_EQ(nullptr, httpConnectEncrypt("127.0.0.1", second.port(), HTTP_ENCRYPT_ALWAYS));
  EXPECT_EQ(expected, httpConnectErrorString());
  EXPECT_EQ(expected, vornLastErrorString());

  // The same refusal when a 426 leads to the upgrade.
  http_t *http = httpConnect("127.0.0.1", second.port());
  ASSERT_NE(nullptr, http);
  EXPECT_EQ(nullptr, vornDoRequest(http, newRequest(), "/"));
  EXPECT_EQ(IPP_SERVICE_UNAVAILABLE, vornLastError());
  EXPECT_NE(std::string::npos, std::string(vornLastErrorString()).find(expected));
  httpClose(http);

  // Without a home nothing can be remembered, so only the trust store counts.
  ScopedEnv nohome("HOME", nullptr);
  EXPECT_EQ(nullptr, httpConnectEncrypt("127.0.0.1", second.port(), HTTP_ENCRYPT_ALWAYS));
  EXPECT_NE(std::string::npos, std::string(httpConnectErrorString()).find("is not trusted"));
}

// Trust on first use keeps every server it has seen: a large store is read
// whole, a store that cannot be read or written refuses the certificate
// (instead of counting as empty and accepting anything), and a first use
// adds one line and keeps all others, the file's mode and a link.
TEST_F(RequestTest, TrustOnFirstUseNeverForgetsOrTrustsBlindly)
{
  RefServer first;
  ASSERT_TRUE(first.start("basic", {"--tls-mode", "auto"}));
  TempDir certs;
  ASSERT_TRUE(makeCertificate(certs));
  RefServer second;
  ASSERT_TRUE(second.start("basic", {"--tls-mode", "auto", "--tls-cert", certs.file("server.crt"),
                                     "--tls-key", certs.file("server.key")}));
  auto connects = [](const RefServer &s) {
    http_t *http = httpConnectEncrypt("127.0.0.1", s.port(), HTTP_ENCRYPT_ALWAYS);
    httpClose(http);
    return http != nullptr;
  };
  std::string dir = home.file(".vorn");
  std::string path = dir + "/known_certs";
  mkdir(dir.c_str(), 0700);
  std::string others = "# kept comment\nnot a line of ours\n";
  for (int i = 0; i < 20000; i++)
    others += "host" + std::to_string(i) + ".example.com " + std::string(95, 'A') + "\n";
  ASSERT_GT(others.size(), 2u << 20);
  writeHomeFile(home, ".vorn/known_certs", others);
  chmod(path.c_str(), 0640);
  bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(0, chown(path.c_str(), 0, 65534));
  }

  ASSERT_TRUE(connects(first)) << httpConnectErrorString();
  std::string now = readFile(path);
  ASSERT_EQ(0u, now.find(others)) << "every earlier line is kept";
  EXPECT_EQ(others.size(), now.find("127.0.0.1 ", others.size()));
  EXPECT_EQ('\n', now.back());
  struct stat st;
  ASSERT_EQ(0, stat(path.c_str(), &st));
  EXPECT_EQ(0640u, st.st_mode & 0777);
  if (root) {
    EXPECT_EQ(65534u, st.st_gid) << "the group is kept";
  }
  // The large store is read whole: the other certificate is a change.
  EXPECT_FALSE(connects(second));
  EXPECT_NE(std::string::npos, std::string(httpConnectErrorString()).find("has changed"));
  EXPECT_EQ(now, readFile(path));

  // A link is followed; the link stays a link.
  std::string target = home.file("elsewhere-known_certs");
  ASSERT_EQ(0, rename(path.c_str(), target.c_str()));
  ASSERT_EQ(0, symlink(target.c_str(), path.c_str()));
  RefServer third;
  ASSERT_TRUE(third.start("basic", {"--tls-mode", "auto"}));
  std::string before = readFile(target);
  std::string line = before.substr(before.rfind("127.0.0.1 "));
  writeHomeFile(home, "elsewhere-known_certs", before.substr(0, before.size() - line.size()));
  ASSERT_TRUE(connects(third)) << httpConnectErrorString();
  ASSERT_EQ(0, lstat(path.c_str(), &st));
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_NE(std::string::npos, readFile(target).find(others));

  // A store that cannot be read refuses, naming the file.
  unlink(path.c_str());
  ASSERT_EQ(0, mkdir(path.c_str(), 0700));
  EXPECT_FALSE(connects(first));
  std::string why = httpConnectErrorString();
  EXPECT_NE(std::string::npos, why.find("cannot be read")) << why;
  EXPECT_NE(std::string::npos, why.find(path)) << why;
  rmdir(path.c_str());

  // A first use that cannot be written is no trust either (checked as an
  // ordinary user, for whom a folder without write permission holds).
  chmod(home.home().c_str(), 0755);
  std::string user = home.file("user");
  ASSERT_EQ(0, runAsUser("AsUser.AFirstUseThatCannotBeStoredIsRefused", user,
                         {{"CALVERO_TEST_PORT", std::to_string(first.port())}}));
}

TEST(AsUser, AFirstUseThatCannotBeStoredIsRefused)
{
  if (!inChild())
    GTEST_SKIP() << "runs as an ordinary user from TrustOnFirstUseNeverForgetsOrTrustsBlindly";
  std::string dir = std::string(getenv("HOME")) + "/.vorn";
  ASSERT_EQ(0, mkdir(dir.c_str(), 0500));
  int port = atoi(getenv("CALVERO_TEST_PORT"));
  http_t *http = httpConnectEncrypt("127.0.0.1", port, HTTP_ENCRYPT_ALWAYS);
  EXPECT_EQ(nullptr, http);
  httpClose(http);
  std::string why = httpConnectErrorString();
  EXPECT_NE(std::string::npos, why.find("cannot be remembered in " + dir + "/known_certs")) << why;
  EXPECT_TRUE(fileExists(dir) && !fileExists(dir + "/known_certs"));
}

// Seconds of the monotonic clock since an earlier reading of it.
double secondsSince(const struct timespec &start)
{
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (double)(now.tv_sec - start.tv_sec) + (now.tv_nsec - start.tv_nsec) / 1e9;
}

struct timespec clockNow()
{
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t;
}

// Required encryption against a server without TLS fails within the
// connect deadline, in one sentence.
TEST_F(RequestTest, RequiredEncryptionFailsAgainstAPlainServer)
{
  ASSERT_TRUE(start("basic"));
  http_timeouts_t t = {2, 30, 30};
  vornSetTimeouts(&t);
  errno = 0;
  struct timespec began = clockNow();
  EXPECT_EQ(nullptr, connect(HTTP_ENCRYPT_REQUIRED));
  EXPECT_LT(secondsSince(began), 2 + 2.0);
  EXPECT_NE(0, errno);
  EXPECT_STREQ("The server 127.0.0.1 does not offer encryption.", httpConnectErrorString());
  EXPECT_STREQ("The server 127.0.0.1 does not offer encryption.", vornLastErrorString());

  // TLS from the first byte to a plain server that answers the handshake
  // with an HTTP error says the same.
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  struct sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(0, bind(listener, (struct sockaddr *)&a, sizeof(a)));
  listen(listener, 1);
  socklen_t len = sizeof(a);
  getsockname(listener, (struct sockaddr *)&a, &len);
  std::thread plain([listener] {
    int conn = accept(listener, nullptr, nullptr);
    char buf[4096];
    if (read(conn, buf, sizeof(buf)) > 0) {
      const char answer[] = "HTTP/1.1 400 Bad Request\r\nConnection: close\r\n\r\n";
      write(conn, answer, sizeof(answer) - 1);
    }
    close(conn);
  });
  EXPECT_EQ(nullptr, httpConnectEncrypt("127.0.0.1", ntohs(a.sin_port), HTTP_ENCRYPT_ALWAYS));
  plain.join();
  close(listener);
  EXPECT_STREQ("The server 127.0.0.1 does not offer encryption.", httpConnectErrorString());
}

// Every exchange has total deadlines, not only one per read: a server that
// never answers, one that sends a byte at a time, and one that never
// finishes a handshake each end at their deadline with their sentence.
TEST_F(RequestTest, DeadlinesBoundTheWholeExchange)
{
  ASSERT_TRUE(start("basic"));
  http_timeouts_t t = {5, 1.5, 2};
  vornSetTimeouts(&t);
  const struct {
    json fault;
    const char *text;
  } cases[] = {
    {{{"kind", "silent"}, {"operation", "Get-Printer-Attributes"}},
     "The server 127.0.0.1 did not answer within 2 seconds."},
    {{{"kind", "trickle"}, {"value", 0.2}},
     "The server 127.0.0.1 did not send its whole answer within 2 seconds."},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.fault.dump());
    server.control({{"clear_faults", true}});
    server.control({{"fault", c.fault}});
    http_t *http = connect();
    ASSERT_NE(nullptr, http);
    struct timespec began = clockNow();
    EXPECT_EQ(nullptr, vornDoRequest(http, newRequest(), "/"));
    double took = secondsSince(began);
    EXPECT_GE(took, 1.9);
    EXPECT_LT(took, 2 + 2.0);
    EXPECT_EQ(IPP_SERVICE_UNAVAILABLE, vornLastError());
    EXPECT_STREQ(c.text, vornLastErrorString());
    httpClose(http);
  }
  server.control({{"clear_faults", true}});

  // The handshake deadline, within the connect deadline.
  RefServer tls;
  ASSERT_TRUE(tls.start("basic", {"--tls-mode", "auto", "--fault", "silent"}));
  struct timespec began = clockNow();
  EXPECT_EQ(nullptr, httpConnectEncrypt("127.0.0.1", tls.port(), HTTP_ENCRYPT_ALWAYS));
  EXPECT_LT(secondsSince(began), 1.5 + 2.0);
  EXPECT_STREQ("The TLS handshake with 127.0.0.1 did not finish within 1.5 seconds.",
               httpConnectErrorString());
  // The connect deadline takes over when it ends first.
  t = {1, 30, 30};
  vornSetTimeouts(&t);
  EXPECT_EQ(nullptr, httpConnectEncrypt("127.0.0.1", tls.port(), HTTP_ENCRYPT_ALWAYS));
  EXPECT_EQ("Unable to connect to 127.0.0.1:" + std::to_string(tls.port()) + " within 1 seconds.",
            std::string(httpConnectErrorString()));

  // Deadlines come from the client files too.
  vornSetTimeouts(nullptr);
  writeHomeFile(home, ".vornrc", "ServerName 127.0.0.1\nAnswerTimeout 0.5\nConnectTimeout 3\n");
  vornResetSettings();
  http_t *http = connect();
  http_timeouts_t got;
  httpGetTimeouts(http, &got);
  EXPECT_EQ(3, got.connect);
  EXPECT_EQ(10, got.handshake);
  EXPECT_EQ(0.5, got.answer);
  httpClose(http);
}

// A request can be cancelled from another thread at once, in every wait:
// for an answer, for a handshake, and before it starts.  The status and
// sentence belong to the thread that made the request.
TEST_F(RequestTest, CancelEndsARequestFromAnotherThread)
{
  ASSERT_TRUE(start("basic"));
  RefServer tls;
  ASSERT_TRUE(tls.start("basic", {"--tls-mode", "auto", "--fault", "silent"}));
  server.control({{"fault", {{"kind", "silent"}}}});
  vorn_cancel_t *cancel = vornCancelNew();
  ASSERT_NE(nullptr, cancel);
  const struct {
    const char *what;
    int port;
    http_encryption_t encryption;
    bool request;
    vorn_wait_t waiting;
  } cases[] = {
    {"waiting for the answer", server.port(), HTTP_ENCRYPT_IF_REQUESTED, true, VORN_WAIT_ANSWER},
    {"in the handshake", tls.port(), HTTP_ENCRYPT_ALWAYS, false, VORN_WAIT_HANDSHAKE},
  };
  vornSetError(IPP_OK, "%s", "");
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    vornCancelReset(cancel);
    ipp_status_t status = IPP_OK;
    std::string text;
    struct timespec ended = {0, 0};
    std::thread worker([&] {
      vornSetCancel(cancel);
      http_t *http = httpConnectEncrypt("127.0.0.1", c.port, c.encryption);
      if (http && c.request)
        ippDelete(vornDoRequest(http, newRequest(), "/"));
      ended = clockNow();
      status = vornLastError();
      text = vornLastErrorString();
      httpClose(http);
      vornSetCancel(nullptr);
    });
    // Cancel once the request is in the wait (an ordinary user's click).
    for (int i = 0; i < 500 && vornCancelWaiting(cancel) != c.waiting; i++)
      usleep(10000);
    EXPECT_EQ(c.waiting, vornCancelWaiting(cancel));
    usleep(100000);
    struct timespec cancelled = clockNow();
    vornCancel(cancel);
    worker.join();
    EXPECT_LT((double)(ended.tv_sec - cancelled.tv_sec) + (ended.tv_nsec - cancelled.tv_nsec) / 1e9,
              1.0)
        << "at once";
    EXPECT_EQ(VORN_CANCELLED, status);
    EXPECT_EQ("The request to 127.0.0.1 was cancelled.", text);
  }
  EXPECT_EQ(IPP_OK, vornLastError()) << "this thread's status is its own";

  // Once cancelled, nothing more is sent.
  server.control({{"clear_faults", true}});
  server.clearLog();
  http_t *http = connect();
  vornSetCancel(cancel);
  EXPECT_EQ(nullptr, vornDoRequest(http, newRequest(), "/"));
  EXPECT_EQ(VORN_CANCELLED, vornLastError());
  EXPECT_EQ(HTTP_ERROR, vornGetFile(http, "/printers/LaserJet.ppd", 1));
  EXPECT_EQ(VORN_CANCELLED, vornLastError());
  EXPECT_TRUE(log().empty());
  vornCancelReset(cancel);
  EXPECT_TRUE(requestOk(http));
  vornSetCancel(nullptr);
  httpClose(http);
  vornCancelFree(cancel);
  EXPECT_STREQ("cancelled", ippErrorString(VORN_CANCELLED));
}

// Requests on several worker threads at once share the remembered
// credentials (each thread with its own connection and its own errors).
TEST_F(RequestTest, WorkerThreadsShareTheCredentials)
{
  ASSERT_TRUE(start("auth"));
  vornSetUser("admin");
  answers = {"secret"};
  http_t *first = connect();
  ASSERT_TRUE(requestOk(first, "/admin/")) << vornLastErrorString();
  httpClose(first);
  std::atomic<int> done{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; t++)
    workers.emplace_back([&] {
      http_t *http = httpConnect("127.0.0.1", server.port());
      for (int i = 0; http && i < 10; i++)
        if (requestOk(http, "/admin/") && vornLastError() == IPP_OK)
          done++;
      httpClose(http);
    });
  for (std::thread &w : workers)
    w.join();
  EXPECT_EQ(40, done.load());
  EXPECT_EQ(1u, prompts.size());
}

// An endless chunked answer of group tags stops at the decoder's memory
// bound, after a few MiB from the server, with a size message.
TEST_F(RequestTest, AnEndlessAnswerStopsAtTheMemoryBound)
{
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  struct sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(0, bind(listener, (struct sockaddr *)&a, sizeof(a)));
  listen(listener, 1);
  socklen_t len = sizeof(a);
  getsockname(listener, (struct sockaddr *)&a, &len);
  std::atomic<size_t> sent{0};
  std::thread peer([&] {
    int conn = accept(listener, nullptr, nullptr);
    char buf[4096];
    read(conn, buf, sizeof(buf));
    std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/ipp\r\n"
                       "Transfer-Encoding: chunked\r\n\r\n";
    std::string ipp("\x01\x01\x00\x00\x00\x00\x00\x01\x01", 9);
    head += "9\r\n" + ipp + "\r\n";
    std::string chunk = "10000\r\n" + std::string(0x10000, '\x04') + "\r\n";
    bool ok = write(conn, head.data(), head.size()) > 0;
    while (ok && sent < ((size_t)1 << 30)) {
      ok = send(conn, chunk.data(), chunk.size(), MSG_NOSIGNAL) == (ssize_t)chunk.size();
      sent += chunk.size();
    }
    close(conn);
  });
  http_t *http = httpConnect("127.0.0.1", ntohs(a.sin_port));
  ASSERT_NE(nullptr, http);
  EXPECT_EQ(nullptr, vornDoRequest(http, newRequest(), "/"));
  httpClose(http);
  peer.join();
  close(listener);
  EXPECT_EQ(IPP_INTERNAL_ERROR, vornLastError());
  std::string why = vornLastErrorString();
  EXPECT_NE(std::string::npos, why.find("The answer of 127.0.0.1 is too large: message needs more "
                                        "than 256 MiB of memory"))
      << why;
  EXPECT_LT(sent.load(), (size_t)64 << 20);
}

TEST_F(RequestTest, PrintFileSendsTheJobWithTypedOptions)
{
  ASSERT_TRUE(start("basic"));
  std::string content = "%PDF-1.4\n% test\n";
  std::string file = writeHomeFile(home, "report.pdf", content);
  vorn_option_t *options = nullptr;
  int n = vornParseOptions("copies=2 sides=two-sided-long-edge page-ranges=1-3 fitplot=true "
                           "job-priority=70",
                           0, &options);
  vornSetUser("carol");
  int id = vornPrintFile(HOST, server.port(), PLAIN, "LaserJet", file.c_str(), "Quarterly report",
                         n, options);
  vornFreeOptions(n, options);
  ASSERT_GT(id, 0) << vornLastErrorString();

  std::vector<json> jobs = server.ippRequests("Print-Job");
  ASSERT_EQ(1u, jobs.size());
  const json &job = jobs[0];
  EXPECT_EQ("/printers/LaserJet", job["path"]);
  const struct {
    const char *name, *group, *tag;
    json value;
  } expected[] = {
    {"attributes-charset", "operation", "charset", "utf-8"},
    {"printer-uri", "operation", "uri",
     "ipp://127.0.0.1:" + std::to_string(server.port()) + "/printers/LaserJet"},
    {"requesting-user-name", "operation", "name", "carol"},
    {"job-name", "operation", "name", "Quarterly report"},
    {"document-format", "operation", "mimeMediaType", "application/pdf"},
    {"copies", "job", "integer", 2},
    {"sides", "job", "keyword", "two-sided-long-edge"},
    {"page-ranges", "job", "rangeOfInteger", json::array({1, 3})},
    {"fitplot", "job", "boolean", true},
    {"job-priority", "job", "integer", 70},
  };
  for (const auto &e : expected) {
    const json *a = attr(job, e.name);
    ASSERT_NE(nullptr, a) << e.name;
    EXPECT_EQ(e.group, (*a)["group"]) << e.name;
    EXPECT_EQ(e.tag, (*a)["tag"]) << e.name;
    EXPECT_EQ(e.value, (*a)["values"][0]) << e.name;
  }
  EXPECT_EQ(content.size(), job["ipp"]["document_length"].get<size_t>());

  // A missing file or printer fails without a request.
  server.clearLog();
  EXPECT_EQ(0, vornPrintFile(HOST, server.port(), PLAIN, "LaserJet", home.file("missing").c_str(),
                             "x", 0, nullptr));
  EXPECT_EQ(IPP_DOCUMENT_ACCESS_ERROR, vornLastError());
  EXPECT_EQ(0, vornPrintFile(HOST, server.port(), PLAIN, nullptr, file.c_str(), "x", 0, nullptr));
  EXPECT_TRUE(log().empty());
  // An unknown printer gives the server's refusal.
  EXPECT_EQ(0, vornPrintFile(HOST, server.port(), PLAIN, "NoSuchPrinter", file.c_str(), "x", 0,
                             nullptr));
  EXPECT_GE(vornLastError(), IPP_BAD_REQUEST);
}

TEST_F(RequestTest, PrintFileGuessesTheDocumentFormat)
{
  ASSERT_TRUE(start("basic"));
  const struct {
    std::string head;
    const char *format;
  } cases[] = {
    {"%!PS-Adobe-3.0\n", "application/postscript"},
    {"%PDF-1.7\n", "application/pdf"},
    {"\x89PNG\r\n\x1a\n", "image/png"},
    {"\xff\xd8\xff\xe0", "image/jpeg"},
    {"GIF89a", "image/gif"},
    {"plain text", "application/octet-stream"},
    {"%", "application/octet-stream"},
    {"", "application/octet-stream"},
  };
  for (const auto &c : cases) {
    std::string file = writeHomeFile(home, "doc", c.head);
    server.clearLog();
    ASSERT_GT(vornPrintFile(HOST, server.port(), PLAIN, "LaserJet", file.c_str(), "t", 0, nullptr), 0)
        << vornLastErrorString();
    std::vector<json> jobs = server.ippRequests("Print-Job");
    ASSERT_EQ(1u, jobs.size());
    const json *a = attr(jobs[0], "document-format");
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(c.format, (*a)["values"][0]) << c.head;
  }
}

TEST_F(RequestTest, PrintFilesMakesOneJobAndCancelsItOnFailure)
{
  ASSERT_TRUE(start("basic"));
  std::string a = writeHomeFile(home, "a.ps", "%!PS\n");
  std::string b = writeHomeFile(home, "b.pdf", "%PDF-1.4\n");
  const char *files[] = {a.c_str(), b.c_str()};
  int id = vornPrintFiles(HOST, server.port(), PLAIN, "LaserJet", 2, files, "Two", 0, nullptr);
  ASSERT_GT(id, 0) << vornLastErrorString();
  std::vector<json> ipp = server.ippRequests();
  ASSERT_EQ(3u, ipp.size());
  EXPECT_EQ("Create-Job", ipp[0]["ipp"]["operation"]);
  EXPECT_EQ(nullptr, attr(ipp[0], "document-format"));
  const bool last[] = {false, true};
  const char *formats[] = {"application/postscript", "application/pdf"};
  for (int i = 0; i < 2; i++) {
    const json &send = ipp[1 + i];
    EXPECT_EQ("Send-Document", send["ipp"]["operation"]);
    EXPECT_EQ(id, (*attr(send, "job-id"))["values"][0]);
    EXPECT_EQ("boolean", (*attr(send, "last-document"))["tag"]);
    EXPECT_EQ(last[i], (*attr(send, "last-document"))["values"][0]);
    EXPECT_EQ(formats[i], (*attr(send, "document-format"))["values"][0]);
  }

  // The second document is refused: the job is cancelled, and the reason
  // given is the refusal, not the cancel's answer.
  server.clearLog();
  server.control({{"fault", {{"kind", "ipp-status"}, {"value", "0x040a"}, {"count", 1},
                             {"operation", "Send-Document"}}}});
  EXPECT_EQ(0, vornPrintFiles(HOST, server.port(), PLAIN, "LaserJet", 2, files, "Two", 0, nullptr));
  EXPECT_EQ(IPP_DOCUMENT_FORMAT, vornLastError());
  EXPECT_STREQ("Injected fault", vornLastErrorString());
  ipp = server.ippRequests();
  ASSERT_EQ(3u, ipp.size());
  EXPECT_EQ("Cancel-Job", ipp[2]["ipp"]["operation"]);
  EXPECT_EQ((*attr(ipp[1], "job-id"))["values"][0], (*attr(ipp[2], "job-id"))["values"][0]);

  EXPECT_EQ(0, vornPrintFiles(HOST, server.port(), PLAIN, "LaserJet", 0, files, "none", 0, nullptr));
  EXPECT_EQ(0,
            vornPrintFiles(HOST, server.port(), PLAIN, "LaserJet", 1, nullptr, "none", 0, nullptr));
}

// Names in a directory.
std::vector<std::string> listDir(const std::string &path)
{
  std::vector<std::string> names;
  DIR *d = opendir(path.c_str());
  for (struct dirent *e; d && (e = readdir(d));)
    if (strcmp(e->d_name, ".") && strcmp(e->d_name, ".."))
      names.push_back(e->d_name);
  if (d)
    closedir(d);
  return names;
}

TEST_F(RequestTest, GetPPDFetchesIntoATemporaryFile)
{
  ASSERT_TRUE(start("basic", {"--auth", "/printers/Photo=basic"}));
  TempDir tmp;
  ScopedEnv tmpdir("TMPDIR", tmp.path().c_str());
  const char *path = vornGetPPD(HOST, server.port(), PLAIN, "LaserJet");
  ASSERT_NE(nullptr, path) << vornLastErrorString();
  EXPECT_EQ(0u, std::string(path).find(tmp.path()));
  EXPECT_EQ(readFile(testSourceDir() + "/tests/data/ppd/laserjet4000.ppd"), readFile(path));
  unlink(path);

  // Not found, or a cancelled prompt: null, the reason, and no file left.
  EXPECT_EQ(nullptr, vornGetPPD(HOST, server.port(), PLAIN, "No Such/Printer"));
  EXPECT_EQ(IPP_NOT_FOUND, vornLastError());
  EXPECT_NE(std::string::npos, std::string(vornLastErrorString()).find("No Such/Printer"));
  EXPECT_EQ("/printers/No%20Such%2FPrinter.ppd", log().back()["path"]);
  EXPECT_EQ(nullptr, vornGetPPD(HOST, server.port(), PLAIN, "Photo"));
  EXPECT_EQ(IPP_NOT_AUTHENTICATED, vornLastError());
  EXPECT_EQ(1u, prompts.size());
  EXPECT_TRUE(listDir(tmp.path()).empty());
  EXPECT_EQ(nullptr, vornGetPPD(HOST, server.port(), PLAIN, ""));
  EXPECT_EQ(nullptr, vornGetPPD(HOST, server.port(), PLAIN, nullptr));

  // With the password the same goes through.
  vornSetUser("admin");
  answers = {"secret"};
  path = vornGetPPD(HOST, server.port(), PLAIN, "Photo");
  ASSERT_NE(nullptr, path) << vornLastErrorString();
  EXPECT_EQ(readFile(testSourceDir() + "/tests/data/ppd/stylus-photo-890-gimp.ppd"), readFile(path));
  unlink(path);

  // A body cut short leaves no file either.
  server.control({{"fault", {{"kind", "truncated"}, {"count", 1}, {"method", "GET"}}}});
  EXPECT_EQ(nullptr, vornGetPPD(HOST, server.port(), PLAIN, "LaserJet"));
  EXPECT_EQ(IPP_SERVICE_UNAVAILABLE, vornLastError());
  EXPECT_TRUE(listDir(tmp.path()).empty());
}

// The print and driver calls go to the server, port and encryption they
// name, whatever the defaults say, and leave the defaults alone; the
// password callback is told which server asks.
TEST_F(RequestTest, CallsGoWhereTheyNameAndPromptsSayWhoAsks)
{
  ASSERT_TRUE(start("basic", {"--auth", "/printers/Photo=basic", "--tls-mode", "auto"}));
  vornSetServer("default.invalid");
  ippSetPort(9);
  vornSetEncryption(HTTP_ENCRYPT_NEVER);
  std::string file = writeHomeFile(home, "page.ps", "%!PS\n");
  const char *files[] = {file.c_str()};
  const std::string uri = "ipp://127.0.0.1:" + std::to_string(server.port()) + "/printers/LaserJet";

  ASSERT_GT(vornPrintFile(HOST, server.port(), PLAIN, "LaserJet", file.c_str(), "t", 0, nullptr), 0)
      << vornLastErrorString();
  ASSERT_GT(vornPrintFiles(HOST, server.port(), HTTP_ENCRYPT_REQUIRED, "LaserJet", 1, files, "t", 0,
                           nullptr),
            0)
      << vornLastErrorString();
  vornSetUser("admin");
  answers = {"secret"};
  const char *path = vornGetPPD(HOST, server.port(), HTTP_ENCRYPT_REQUIRED, "Photo");
  ASSERT_NE(nullptr, path) << vornLastErrorString();
  unlink(path);

  const struct {
    const char *operation;
    bool tls;
  } jobs[] = {{"Print-Job", false}, {"Create-Job", true}, {"Send-Document", true}};
  for (const auto &j : jobs) {
    SCOPED_TRACE(j.operation);
    std::vector<json> r = server.ippRequests(j.operation);
    ASSERT_EQ(1u, r.size());
    EXPECT_EQ(uri, (*attr(r[0], "printer-uri"))["values"][0]);
    EXPECT_EQ(j.tls, r[0]["tls"].get<bool>());
  }
  std::vector<json> entries = log();
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ("/printers/Photo.ppd", entries.back()["path"]);
  EXPECT_TRUE(entries.back()["tls"].get<bool>()) << "the driver came over the encryption named";
  EXPECT_EQ(std::vector<std::string>{"127.0.0.1:" + std::to_string(server.port())}, askers);

  EXPECT_STREQ("default.invalid", vornServer());
  EXPECT_EQ(9, ippPort()) << "a call changed the defaults";
  EXPECT_EQ(HTTP_ENCRYPT_NEVER, vornEncryption());
}

// Forgetting the credentials of one server leaves those of the others:
// the same server under two names is two protection spaces.
TEST_F(RequestTest, CredentialsAreForgottenPerServer)
{
  ASSERT_TRUE(start("auth"));
  vornSetUser("admin");
  answers = {"secret", "secret"};
  for (const char *host : {"127.0.0.1", "localhost"}) {
    http_t *http = httpConnect(host, server.port());
    ASSERT_NE(nullptr, http) << host;
    EXPECT_TRUE(requestOk(http, "/admin/")) << host << ": " << vornLastErrorString();
    httpClose(http);
  }
  ASSERT_EQ(2u, prompts.size());
  vornForgetCredentials("LOCALHOST");
  vornForgetCredentials(nullptr);
  answers = {"secret"};
  for (const char *host : {"127.0.0.1", "localhost"}) {
    http_t *http = httpConnect(host, server.port());
    EXPECT_TRUE(requestOk(http, "/admin/")) << host << ": " << vornLastErrorString();
    httpClose(http);
  }
  EXPECT_EQ((std::vector<std::string>{"127.0.0.1:" + std::to_string(server.port()),
                                      "localhost:" + std::to_string(server.port()),
                                      "localhost:" + std::to_string(server.port())}),
            askers)
      << "only the forgotten server asks again";
}

// A server with a user of its own (vornSetUserFor) is asked, answered and
// printed to as that user; the same server under another name goes as the
// process's user and never gets the other's login.  Forgetting one
// server and port leaves the other name's login, and another port forgets
// nothing.
TEST_F(RequestTest, EachServerGoesAsItsOwnUser)
{
  ASSERT_TRUE(start("auth"));
  const int port = server.port();
  vornSetUser("alice");
  vornSetUserFor("127.0.0.1", port, "admin");
  std::string file = writeHomeFile(home, "page.ps", "%!PS\n");
  const struct {
    const char *host, *user, *password;
  } rows[] = {{"127.0.0.1", "admin", "secret"}, {"localhost", "alice", "wonderland"}};
  for (const auto &r : rows) {
    SCOPED_TRACE(r.host);
    server.clearLog();
    prompts.clear();
    answers = {r.password};
    http_t *http = httpConnect(r.host, port);
    ASSERT_NE(nullptr, http);
    EXPECT_TRUE(requestOk(http, "/admin/")) << vornLastErrorString();
    httpClose(http);
    EXPECT_EQ(std::vector<std::string>{std::string("Password for ") + r.user + " on " + r.host + "? "},
              prompts);
    ASSERT_GT(vornPrintFile(r.host, port, PLAIN, "LaserJet", file.c_str(), "t", 0, nullptr), 0)
        << vornLastErrorString();
    for (const json &e : log())
      if (!e["auth_user"].is_null()) {
        EXPECT_EQ(r.user, e["auth_user"]);
      }
    std::vector<json> printed = server.ippRequests("Print-Job");
    ASSERT_EQ(1u, printed.size());
    EXPECT_EQ(r.user, (*attr(printed[0], "requesting-user-name"))["values"][0]);
  }

  vornForgetServerCredentials("127.0.0.1", port + 1);
  vornForgetServerCredentials("127.0.0.1", port);
  vornForgetServerCredentials(nullptr, port);
  prompts.clear();
  answers = {"secret"};
  for (const auto &r : rows) {
    http_t *http = httpConnect(r.host, port);
    EXPECT_TRUE(requestOk(http, "/admin/")) << r.host << ": " << vornLastErrorString();
    httpClose(http);
  }
  EXPECT_EQ(std::vector<std::string>{"Password for admin on 127.0.0.1? "}, prompts)
      << "only the forgotten server and port asks again";
}

// ----------------------------------------------------------- file transfers

// A connection to the server, retried for a while: an upload makes the
// reference server restart.
http_t *connectRetrying(int port, http_encryption_t encryption = HTTP_ENCRYPT_IF_REQUESTED)
{
  for (int i = 0; i < 100; i++) {
    http_t *http = httpConnectEncrypt("127.0.0.1", port, encryption);
    if (http)
      return http;
    usleep(50000);
  }
  return nullptr;
}

// Download resource into a new file of the home; the status, and the body in *body.
http_status_t download(const TestHome &home, int port, const char *resource, std::string *body,
                       http_encryption_t encryption = HTTP_ENCRYPT_IF_REQUESTED)
{
  std::string path = home.file("download");
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  http_t *http = connectRetrying(port, encryption);
  http_status_t status = http ? vornGetFile(http, resource, fd) : HTTP_ERROR;
  httpClose(http);
  close(fd);
  *body = readFile(path);
  return status;
}

// Upload content as resource; the status.
http_status_t upload(const TestHome &home, int port, const char *resource,
                     const std::string &content)
{
  std::string path = writeHomeFile(home, "upload", content);
  http_t *http = connectRetrying(port);
  http_status_t status = http ? vornPutFile(http, resource, path.c_str()) : HTTP_ERROR;
  httpClose(http);
  return status;
}

const char CONF[] = "/admin/conf/vornd.conf";

// The server's state once it listens again after the restart an upload
// causes (null when it does not come back).
json stateWhenBack(const RefServer &server)
{
  for (int i = 0; i < 100; i++) {
    json state = server.state();
    if (!state.is_null())
      return state;
    usleep(50000);
  }
  return json();
}

// Uploads and downloads with Digest share one credential cache: the first
// transfer asks once, the ones after it (in either direction) send the
// remembered credentials at once.  An upload that is refused before its
// body waits for the answer and sends the body only with the credentials.
TEST_F(RequestTest, TransfersShareTheCredentialsBothWays)
{
  ASSERT_TRUE(start("auth", {"--restart-pause", "0.2"}));
  vornSetUser("admin");
  answers = {"secret"};
  std::string conf = "LogLevel debug\nPort 631\n";
  ASSERT_EQ(HTTP_CREATED, upload(home, server.port(), CONF, conf)) << vornLastErrorString();
  EXPECT_EQ(1u, prompts.size());
  std::vector<json> entries = log();
  ASSERT_EQ(2u, entries.size());
  EXPECT_EQ("PUT", entries[0]["method"]);
  EXPECT_EQ(401, entries[0]["http_status"]);
  EXPECT_EQ(0, entries[0]["body_length"]) << "refused before the body went out";
  EXPECT_EQ(201, entries[1]["http_status"]);
  EXPECT_EQ("Digest admin", entries[1]["headers"].value("authorization", ""));
  EXPECT_EQ("chunked", entries[1]["headers"].value("transfer-encoding", ""));
  EXPECT_EQ(conf.size(), entries[1]["body_length"].get<size_t>());
  EXPECT_EQ(conf, stateWhenBack(server).value("config", ""));

  server.clearLog();
  std::string body;
  ASSERT_EQ(HTTP_OK, download(home, server.port(), CONF, &body)) << vornLastErrorString();
  EXPECT_EQ(conf, body);
  EXPECT_EQ(IPP_OK, vornLastError());
  EXPECT_EQ(1u, prompts.size()) << "the upload's credentials went with the download";
  entries = log();
  ASSERT_EQ(1u, entries.size());
  EXPECT_EQ("GET", entries[0]["method"]);
  EXPECT_EQ("Digest admin", entries[0]["headers"].value("authorization", ""));

  // An empty file sends only the last chunk, again without a prompt.
  server.clearLog();
  ASSERT_EQ(HTTP_CREATED, upload(home, server.port(), CONF, "")) << vornLastErrorString();
  entries = log();
  ASSERT_EQ(1u, entries.size());
  EXPECT_EQ(json::array(), entries[0]["chunks"]);
  EXPECT_EQ(1u, prompts.size());

  // Cancelling the prompt gives 401 and leaves the file alone.
  vornClearCredentials();
  writeHomeFile(home, "download", "before");
  int fd = open(home.file("download").c_str(), O_WRONLY | O_APPEND);
  http_t *http = connectRetrying(server.port());
  EXPECT_EQ(HTTP_UNAUTHORIZED, vornGetFile(http, CONF, fd));
  EXPECT_EQ(IPP_NOT_AUTHENTICATED, vornLastError());
  close(fd);
  EXPECT_EQ("before", readFile(home.file("download")));
  // Other refusals come back as they are; a missing file sends nothing.
  EXPECT_EQ(HTTP_NOT_FOUND, vornGetFile(http, "/printers/Photo.ppd", 1));
  EXPECT_EQ(IPP_NOT_FOUND, vornLastError());
  server.clearLog();
  EXPECT_EQ(HTTP_ERROR, vornPutFile(http, CONF, home.file("missing").c_str()));
  EXPECT_EQ(IPP_DOCUMENT_ACCESS_ERROR, vornLastError());
  EXPECT_TRUE(log().empty());
  httpClose(http);
}

// Basic asks at every refusal, the local certificate needs no password on
// this machine, and 426 repeats the transfer encrypted.
TEST_F(RequestTest, TransfersAnswerBasicTheLocalCertificateAnd426)
{
  ASSERT_TRUE(start("auth", {"--auth", "/admin/conf=basic", "--restart-pause", "0.2"}));
  vornSetUser("admin");
  answers = {"wrong", "secret"};
  ASSERT_EQ(HTTP_CREATED, upload(home, server.port(), CONF, "A\n")) << vornLastErrorString();
  EXPECT_EQ(2u, prompts.size());
  std::vector<json> entries = log();
  ASSERT_EQ(3u, entries.size());
  EXPECT_EQ("Basic admin", entries[2]["headers"].value("authorization", ""));
  // The server now refuses the remembered password: the user is asked.
  stateWhenBack(server);
  server.control({{"set", {{"users", {{"admin", "changed"}}}}}});
  answers = {"changed"};
  std::string body;
  ASSERT_EQ(HTTP_OK, download(home, server.port(), CONF, &body)) << vornLastErrorString();
  EXPECT_EQ("A\n", body);
  EXPECT_EQ(3u, prompts.size());

  {
    ScopedEnv root("VORN_SERVERROOT", server.serverRoot().c_str());
    vornClearCredentials();
    server.clearLog();
    ASSERT_EQ(HTTP_OK, download(home, server.port(), CONF, &body)) << vornLastErrorString();
    EXPECT_EQ(3u, prompts.size());
    entries = log();
    ASSERT_EQ(2u, entries.size());
    EXPECT_EQ("Local", entries[1]["headers"].value("authorization", ""));
  }

  RefServer tls;
  ASSERT_TRUE(tls.start("basic", {"--tls-mode", "require"}));
  ASSERT_EQ(HTTP_OK, download(home, tls.port(), "/printers/LaserJet.ppd", &body))
      << vornLastErrorString();
  EXPECT_EQ(readFile(testSourceDir() + "/tests/data/ppd/laserjet4000.ppd"), body);
  entries = tls.requests();
  ASSERT_EQ(3u, entries.size());
  EXPECT_EQ(426, entries[0]["http_status"]);
  EXPECT_EQ("OPTIONS", entries[1]["method"]);
  EXPECT_TRUE(entries[2]["tls"].get<bool>());
}

// A held Digest password answers two challenges in a row, each with its
// own nonce, before the user is asked; after an answer the count starts
// again.  A server that refuses for ever ends the transfer, not the other
// way round.
TEST_F(RequestTest, TransfersRepeatDigestTwiceThenAsk)
{
  std::vector<std::string> script;
  for (int i = 1; i <= 4; i++)
    script.push_back(challenge("Digest realm=\"r\", nonce=\"n" + std::to_string(i) + "\""));
  script.push_back("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello");
  ScriptedServer digest(script);
  vornSetUser("joe");
  answers = {"first", "second"};
  std::string body;
  ASSERT_EQ(HTTP_OK, download(home, digest.port(), CONF, &body)) << vornLastErrorString();
  EXPECT_EQ("hello", body);
  EXPECT_EQ(2u, prompts.size());
  const std::vector<std::string> &requests = digest.requests();
  ASSERT_EQ(5u, requests.size());
  EXPECT_EQ("", authorization(requests[0]));
  const char *nonces[] = {"n1", "n2", "n3", "n4"};
  const char *passwords[] = {"first", "first", "first", "second"};
  for (int i = 0; i < 4; i++) {
    http_challenge_t c;
    std::string value = authorization(requests[1 + i]);
    ASSERT_EQ(1, httpParseChallenges(value.c_str(), &c, 1)) << value;
    EXPECT_STREQ(nonces[i], httpChallengeParam(&c, "nonce")) << value;
    char expected[33];
    httpMD5("joe", "r", passwords[i], expected);
    httpMD5Final(nonces[i], "GET", CONF, expected);
    EXPECT_STREQ(expected, httpChallengeParam(&c, "response")) << i;
  }

  std::vector<std::string> refusals(30, challenge("Digest realm=\"r\", nonce=\"x\""));
  ScriptedServer stubborn(refusals);
  answers = std::deque<std::string>(30, "pw");
  EXPECT_EQ(HTTP_UNAUTHORIZED, download(home, stubborn.port(), CONF, &body));
  EXPECT_EQ(IPP_NOT_AUTHENTICATED, vornLastError());
  EXPECT_LE(stubborn.requests().size(), 16u);
}

// Remembered Digest credentials of one realm do not answer the challenge
// of another realm of the same server (the user is asked), and that
// challenge does not make them forgotten.
TEST_F(RequestTest, RemembersCredentialsPerRealm)
{
  ASSERT_TRUE(start("auth", {"--restart-pause", "0.2"}));
  vornSetUser("admin");
  answers = {"secret"};
  std::string body;
  ASSERT_EQ(HTTP_OK, download(home, server.port(), CONF, &body)) << vornLastErrorString();
  EXPECT_EQ(1u, prompts.size());
  server.control({{"set", {{"realm", "Other"}}}});
  server.clearLog();
  EXPECT_EQ(HTTP_UNAUTHORIZED, download(home, server.port(), CONF, &body));
  EXPECT_EQ(2u, prompts.size()) << "asked for the other realm";
  std::vector<json> entries = log();
  ASSERT_EQ(1u, entries.size()) << "the remembered login went once, ahead of the challenge";
  EXPECT_EQ("Digest admin", entries[0]["headers"].value("authorization", ""));
  EXPECT_EQ(401, entries[0]["http_status"]);
  server.control({{"set", {{"realm", "Calvero"}}}});
  server.clearLog();
  ASSERT_EQ(HTTP_OK, download(home, server.port(), CONF, &body)) << vornLastErrorString();
  EXPECT_EQ(2u, prompts.size()) << "the login of the first realm is still remembered";
}


// ------------------------------------------------------- an independent peer

// The npm package ipp-printer (tests/tools/ipp-printer, installed by
// scripts/lib.sh) run with node on a loopback port: an IPP printer that
// others wrote.  why says what is missing when it could not be started.
class PeerPrinter {
 public:
  PeerPrinter()
  {
    std::string dir = testSourceDir() + "/tests/tools/ipp-printer";
    if (system("command -v node >/dev/null 2>&1") != 0) {
      why = "node is not installed (scripts/lib.sh installs it)";
      return;
    }
    if (!fileExists(dir + "/node_modules/ipp-printer/package.json")) {
      why = "the npm package ipp-printer is not installed in " + dir + " (scripts/lib.sh runs npm ci there)";
      return;
    }
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC)) {
      why = "no pipes";
      return;
    }
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      std::string script = dir + "/peer.js";
      execlp("node", "node", script.c_str(), "Calvero peer", (char *)nullptr);
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    input_ = in[1];
    output_ = out[0];
    json first = next(30);
    if (!first.contains("port")) {
      why = "the peer did not start";
      return;
    }
    port = first["port"];
  }
  ~PeerPrinter()
  {
    if (input_ >= 0)
      close(input_);  // the peer ends when its input closes
    if (pid_ > 0) {
      for (int i = 0; i < 100 && waitpid(pid_, nullptr, WNOHANG) == 0; i++)
        usleep(50000);
      if (waitpid(pid_, nullptr, WNOHANG) == 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
      }
    }
    if (output_ >= 0)
      close(output_);
  }
  // The next line the peer printed, within seconds; null when none came.
  json next(double seconds)
  {
    while (buffered_.find('\n') == std::string::npos) {
      struct pollfd p = {output_, POLLIN, 0};
      char buf[4096];
      ssize_t n = poll(&p, 1, (int)(seconds * 1000)) > 0 ? read(output_, buf, sizeof(buf)) : 0;
      if (n <= 0)
        return json();
      buffered_.append(buf, (size_t)n);
    }
    size_t nl = buffered_.find('\n');
    std::string line = buffered_.substr(0, nl);
    buffered_.erase(0, nl + 1);
    return json::parse(line, nullptr, false);
  }
  std::string why;
  int port = 0;

 private:
  pid_t pid_ = -1;
  int input_ = -1, output_ = -1;
  std::string buffered_;
};

// The library's plain exchange against that printer: Get-Printer-Attributes
// and Print-Job with a file (chunked, Expect: 100-continue) over one
// kept-alive connection, the document arriving whole.
TEST(Peer, TheExchangeWorksWithAnIppPrinterWrittenByOthers)
{
  PeerPrinter peer;
  if (!peer.why.empty())
    GTEST_SKIP() << "skipped: " << peer.why;
  TestHome home;
  vornResetSettings();
  std::string uri = "ipp://127.0.0.1:" + std::to_string(peer.port) + "/";
  http_t *http = httpConnect("127.0.0.1", peer.port);
  ASSERT_NE(nullptr, http) << httpConnectErrorString();

  ipp_str *request = ippNewRequest(IPP_GET_PRINTER_ATTRIBUTES);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_CHARSET, "attributes-charset", nullptr, "utf-8");
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_LANGUAGE, "attributes-natural-language", nullptr, "en");
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
  ipp_str *response = vornDoRequest(http, request, "/");
  ASSERT_NE(nullptr, response) << vornLastErrorString();
  EXPECT_EQ(IPP_OK, response->status_code);
  ipp_attribute_t *name = ippFindAttribute(response, "printer-name", IPP_TAG_NAMELANG);
  ASSERT_NE(nullptr, name);
  EXPECT_STREQ("Calvero peer", name->values[0].string.text);
  ipp_attribute_t *state = ippFindAttribute(response, "printer-state", IPP_TAG_ENUM);
  ASSERT_NE(nullptr, state);
  EXPECT_EQ(3, state->values[0].integer);
  ippDelete(response);

  std::string data;
  for (int i = 0; data.size() < 200000; i++)
    data += "%!PS line " + std::to_string(i) + "\n";
  std::string file = writeHomeFile(home, "doc.ps", data);
  request = ippNewRequest(IPP_PRINT_JOB);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_CHARSET, "attributes-charset", nullptr, "utf-8");
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_LANGUAGE, "attributes-natural-language", nullptr, "en");
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, "tester");
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, "peer test");
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr,
               "application/postscript");
  response = vornDoFileRequest(http, request, "/", file.c_str());
  ASSERT_NE(nullptr, response) << vornLastErrorString();
  EXPECT_EQ(IPP_OK, response->status_code);
  ipp_attribute_t *job = ippFindAttribute(response, "job-id", IPP_TAG_INTEGER);
  ASSERT_NE(nullptr, job);
  EXPECT_EQ(1, job->values[0].integer);
  ippDelete(response);
  EXPECT_TRUE(httpConnectionReused(http)) << "one connection for both";
  httpClose(http);

  json received = peer.next(10);
  EXPECT_EQ(1, received.value("job", 0)) << received.dump();
  EXPECT_EQ("peer test", received.value("name", ""));
  EXPECT_EQ(data.size(), received.value("length", (size_t)0));
  EXPECT_EQ(sha256Hex(data), received.value("sha256", ""));
}

}  // namespace
