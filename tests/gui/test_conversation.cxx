// The conversation layer every window uses: the start of a request, the
// listing requests, and connecting and sending with one alert that carries
// the caller's wording and the library's reason.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "guitest.h"
#include "testenv.h"

using nlohmann::json;

namespace {

// Names of the operation attributes of a logged request, in order.
std::vector<std::string> attributeNames(const json &request)
{
  // Copies the names out of the logged JSON in the order sent, so a caller's comparison also
  // checks order and finds extra attributes.
  std::vector<std::string> names;
  for (const json &a : request["ipp"]["attributes"])
    names.push_back(a["name"].get<std::string>());
  return names;
}

// Reads the attribute list of a fresh request directly, without a server: charset first, language
// second.
TEST(Conversation, EveryRequestStartsWithCharsetAndTheUsersLanguage)
{
  // The expected language is the locale without its encoding, lower-cased and with a hyphen:
  // de_DE.UTF-8 becomes de-de.
  ScopedEnv lang("LANG", "de_DE.UTF-8");
  ipp_str *request = guiNewRequest(IPP_GET_JOBS);
  ASSERT_NE(nullptr, request);
  EXPECT_EQ(1, request->request_id);
  ipp_attribute_t *a = request->attrs;
  ASSERT_NE(nullptr, a);
  EXPECT_STREQ("attributes-charset", a->name);
  EXPECT_STREQ("utf-8", a->values[0].string.text);
  ASSERT_NE(nullptr, a->next);
  EXPECT_STREQ("attributes-natural-language", a->next->name);
  EXPECT_STREQ("de-de", a->next->values[0].string.text);
  ippDelete(request);
  // A second locale in the same process shows that the language is worked out for each request; a
  // value remembered from the first would still be de-de. The C locale names no language and gives
  // en.
  ScopedEnv english("LANG", "C");
  request = guiNewRequest(IPP_GET_JOBS);
  EXPECT_STREQ("en", request->attrs->next->values[0].string.text);
  ippDelete(request);
}

// Each row gives a location, the operation it must lead to and the exact attribute list in order.
// A printer's jobs are asked for by printer-uri, the jobs of the whole server by job-uri.
TEST(Conversation, ListingRequestsByLocation)
{
  TestHome home;
  prefs_t *prefs = guiPrefsLoad();
  struct {
    const char *resource;
    int op;
    std::vector<std::string> attrs;
  } cases[] = {
    {"/printers/", VORN_GET_PRINTERS,
     {"attributes-charset", "attributes-natural-language", "printer-uri", "requested-attributes",
      "printer-type", "printer-type-mask"}},
    {"/classes/", VORN_GET_CLASSES,
     {"attributes-charset", "attributes-natural-language", "printer-uri", "requested-attributes",
      "printer-type", "printer-type-mask"}},
    {"/printers/LaserJet", IPP_GET_JOBS,
     {"attributes-charset", "attributes-natural-language", "printer-uri", "requested-attributes"}},
    {"/jobs/", IPP_GET_JOBS,
     {"attributes-charset", "attributes-natural-language", "job-uri", "requested-attributes"}},
  };
  for (const auto &c : cases) {
    // Starts at a value no row expects, so a call that leaves the operation unset fails the
    // comparison.
    int op = -1;
    ipp_str *request = guiListingRequest("server", 8631, c.resource, prefs, &op);
    EXPECT_EQ(c.op, op) << c.resource;
    EXPECT_EQ(c.op, request->operation_id) << c.resource;
    std::vector<std::string> names;
    for (ipp_attribute_t *a = request->attrs; a; a = a->next)
      names.push_back(a->name);
    EXPECT_EQ(c.attrs, names) << c.resource;
    ipp_attribute_t *uri = request->attrs->next->next;
    EXPECT_EQ(std::string("ipp://server:8631") + c.resource, uri->values[0].string.text);
    ippDelete(request);
  }
  // Only one's own jobs: the user and my-jobs follow.
  prefs->show_jobs = 1;
  // Set only after the rows, which expect lists without these two attributes. The operation's out
  // parameter may be null.
  ipp_str *request = guiListingRequest("server", 631, "/jobs/", prefs, nullptr);
  EXPECT_NE(nullptr, ippFindAttribute(request, "my-jobs", IPP_TAG_BOOLEAN));
  EXPECT_NE(nullptr, ippFindAttribute(request, "requesting-user-name", IPP_TAG_NAME));
  ippDelete(request);
  guiPrefsFree(prefs);
}

TEST(Conversation, SuccessReturnsTheAnswerWithoutAnyBox)
{
  REQUIRE_DISPLAY();
  TestHome home;
  RefServer server;
  ASSERT_TRUE(server.start("basic"));
  BoxRecorder boxes;
  // The caller keeps no pointer to the request, so only the answer is left for it to delete.
  ipp_str *response = guiRequest("127.0.0.1", server.port(), guiNewRequest(VORN_GET_DEFAULT), "/",
                                 nullptr, "unsent", "refused %s");
  ASSERT_NE(nullptr, response);
  // IPP's successful statuses run from 0x0000 to 0x0002, so an answer with ignored or substituted
  // attributes would pass too.
  EXPECT_LT(response->status_code, 0x0003);
  ippDelete(response);
  EXPECT_TRUE(boxes.boxes.empty()) << boxes.texts();
  std::vector<json> log = server.ippRequests("VORN-Get-Default");
  // Must stop the test on a mismatch, since log[0] is read below.
  ASSERT_EQ(1u, log.size());
  std::vector<std::string> start = {"attributes-charset", "attributes-natural-language"};
  EXPECT_EQ(start, attributeNames(log[0]));
}

// Fails at three stages: connecting, the server's verdict, and receiving the answer. Each block
// has its own recorder, so a box from one stage can't count towards the next.
TEST(Conversation, EachFailureShowsOneAlertInTheCallersWords)
{
  REQUIRE_DISPLAY();
  TestHome home;
  RefServer server;
  ASSERT_TRUE(server.start("basic"));
  const char *UNSENT = "Unable to send the test request!";
  const char *REFUSED = "Unable to do the test - %s";

  {  // Nobody listens.
    BoxRecorder boxes;
    // Connecting fails before there is anything to send, so the alert speaks of the connection and
    // gives the system's reason.
    EXPECT_EQ(nullptr, guiRequest("127.0.0.1", deadPort(), guiNewRequest(VORN_GET_DEFAULT), "/",
                                  nullptr, UNSENT, REFUSED));
    ASSERT_EQ(1u, boxes.boxes.size()) << boxes.texts();
    EXPECT_EQ(GUI_ALERT, boxes.boxes[0].kind);
    EXPECT_TRUE(boxes.saw("Unable to connect to Calvero server!")) << boxes.texts();
    EXPECT_TRUE(boxes.saw("Connection refused")) << boxes.texts();
  }
  {  // The server refuses the operation.
    BoxRecorder boxes;
    ipp_str *request = guiNewRequest(IPP_GET_JOBS);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                 "ipp://localhost/printers/NoSuch");
    // The server does answer here, yet the result is null: a refusal counts as failure. The status
    // name takes the place of %s, and the server's own message follows after a blank line.
    EXPECT_EQ(nullptr, guiRequest("127.0.0.1", server.port(), request, "/", nullptr, UNSENT,
                                  REFUSED));
    ASSERT_EQ(1u, boxes.boxes.size()) << boxes.texts();
    EXPECT_EQ("Unable to do the test - client-error-not-found\n\nThere is no printer \"NoSuch\" on this server.",
              boxes.boxes[0].text);
  }
  {  // The answer never comes whole.
    server.control({{"fault", {{"kind", "refuse"}, {"count", 1}, {"path", "/"}}}});
    BoxRecorder boxes;
    // Connecting and sending are called apart, so the test can see that the connection succeeded
    // and the failure belongs to guiSend.
    http_t *http = guiConnect("127.0.0.1", server.port());
    ASSERT_NE(nullptr, http);
    EXPECT_EQ(nullptr, guiSend(http, guiNewRequest(VORN_GET_DEFAULT), "/", nullptr, UNSENT,
                               REFUSED));
    // guiSend leaves the connection to its caller even when it fails.
    httpClose(http);
    ASSERT_EQ(1u, boxes.boxes.size()) << boxes.texts();
    // Position 0 means the alert begins with the caller's words and a blank line. UNSENT has 32
    // characters, so with the two line ends the text must be longer than 34.
    EXPECT_EQ(0u, boxes.boxes[0].text.find(std::string(UNSENT) + "\n\n")) << boxes.texts();
    EXPECT_GT(boxes.boxes[0].text.size(), strlen(UNSENT) + 2) << "the library's reason follows";
  }
}


// Builds a message by hand and reads it back, so neither server nor display is needed.
TEST(Conversation, GroupsAreReadIntoRecordsInEitherFormOfTheirSyntax)
{
  ipp_str *r = ippNew();
  ippAddString(r, IPP_TAG_OPERATION, IPP_TAG_CHARSET, "attributes-charset", nullptr, "utf-8");
  // A printer whose name and texts carry a language, and one whose values
  // all have the wrong syntax (they are left out, the defaults stay).
  ippAddString(r, IPP_TAG_PRINTER, IPP_TAG_NAMELANG, "printer-name", "de", "Buero");
  ippAddString(r, IPP_TAG_PRINTER, IPP_TAG_URI, "printer-uri-supported", nullptr, "ipp://h/printers/Buero");
  ippAddString(r, IPP_TAG_PRINTER, IPP_TAG_TEXTLANG, "printer-location", "de", "Erdgeschoss");
  ippAddString(r, IPP_TAG_PRINTER, IPP_TAG_TEXT, "printer-info", nullptr, "Farbe");
  ippAddInteger(r, IPP_TAG_PRINTER, IPP_TAG_ENUM, "printer-state", 5);
  ippAddBoolean(r, IPP_TAG_PRINTER, "printer-is-accepting-jobs", 0);
  ippAddInteger(r, IPP_TAG_PRINTER, IPP_TAG_ENUM, "printer-type", 8);
  const char *sheets[] = {"none", "standard"};
  ippAddStrings(r, IPP_TAG_PRINTER, IPP_TAG_NAME, "job-sheets-supported", 2, nullptr, sheets);
  // Both groups carry the printer tag; without a separator their attributes would run on as one
  // printer.
  ippAddSeparator(r);
  ippAddString(r, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "printer-name", nullptr, "wrong");
  ippAddString(r, IPP_TAG_PRINTER, IPP_TAG_TEXT, "printer-uri-supported", nullptr, "ipp://h/x");
  ippAddString(r, IPP_TAG_PRINTER, IPP_TAG_NAME, "printer-info", nullptr, "a name");
  ippAddInteger(r, IPP_TAG_PRINTER, IPP_TAG_INTEGER, "printer-state", 4);
  ippAddInteger(r, IPP_TAG_PRINTER, IPP_TAG_INTEGER, "job-sheets-supported", 1);
  // No separator is needed here, because the change of group tag ends the second printer.
  ippAddInteger(r, IPP_TAG_JOB, IPP_TAG_INTEGER, "job-id", 7);
  ippAddString(r, IPP_TAG_JOB, IPP_TAG_URI, "job-uri", nullptr, "ipp://h/jobs/7");
  ippAddString(r, IPP_TAG_JOB, IPP_TAG_NAMELANG, "job-originating-user-name", "en", "joe");
  ippAddString(r, IPP_TAG_JOB, IPP_TAG_TEXT, "job-name", nullptr, "not a name");

  std::vector<gui_printer_t> printers;
  ipp_attribute_t *end = nullptr;
  // end is where a group stops and where the next search starts. After the second printer it
  // points at job-id, from where no further printer is found and the loop ends.
  for (ipp_attribute_t *g = guiNextGroup(r->attrs, IPP_TAG_PRINTER, &end); g;
       g = guiNextGroup(end, IPP_TAG_PRINTER, &end)) {
    printers.emplace_back();
    guiReadPrinter(g, end, &printers.back());
  }
  ASSERT_EQ(2u, printers.size()) << "the separator parts two printers";
  // References are taken once the vector has stopped growing, since emplace_back may move its
  // elements.
  const gui_printer_t &p = printers[0];
  EXPECT_STREQ("Buero", p.name);
  EXPECT_STREQ("ipp://h/printers/Buero", p.uri);
  EXPECT_STREQ("Erdgeschoss", p.location);
  EXPECT_STREQ("Farbe", p.info);
  EXPECT_EQ(nullptr, p.make_model);
  EXPECT_EQ(5, p.state);
  EXPECT_EQ(0, p.accepting);
  EXPECT_EQ(8, p.type);
  ASSERT_NE(nullptr, p.job_sheets_supported);
  EXPECT_EQ(2, p.job_sheets_supported->num_values);
  const gui_printer_t &q = printers[1];
  EXPECT_EQ(nullptr, q.name);
  EXPECT_EQ(nullptr, q.uri);
  EXPECT_EQ(nullptr, q.info);
  // The 4 sent as an integer is ignored, and the default 3 stays.
  EXPECT_EQ(3, q.state) << "an integer is no enum";
  EXPECT_EQ(1, q.accepting);
  EXPECT_EQ(-1, q.type);
  EXPECT_EQ(nullptr, q.job_sheets_supported) << "numbers are no banner names";
  ASSERT_NE(nullptr, q.end);
  EXPECT_EQ(IPP_TAG_JOB, q.end->group_tag) << "the group ends where the job begins";

  ipp_attribute_t *job = guiNextGroup(r->attrs, IPP_TAG_JOB, &end);
  ASSERT_NE(nullptr, job);
  // A null end means the group runs to the end of the message.
  EXPECT_EQ(nullptr, end);
  gui_job_t j;
  guiReadJob(job, end, &j);
  EXPECT_EQ(7, j.id);
  EXPECT_STREQ("ipp://h/jobs/7", j.uri);
  EXPECT_STREQ("joe", j.user);
  EXPECT_STREQ("Untitled", j.name) << "a text is no job name";
  EXPECT_STREQ("application/octet-stream", j.format);
  EXPECT_EQ(3, j.state);
  EXPECT_EQ(nullptr, j.printer_uri);
  // The same attribute is found or not depending on the syntax asked for.
  EXPECT_STREQ(nullptr, guiGroupString(job, end, "job-name", IPP_TAG_NAME));
  EXPECT_STREQ("not a name", guiGroupString(job, end, "job-name", IPP_TAG_TEXT));

  gui_printer_t first;
  EXPECT_EQ(1, guiFirstPrinter(r, &first));
  EXPECT_STREQ("Buero", first.name);
  ippDelete(r);
  // first still holds Buero from the call above, so the null name below shows that the record is
  // reset even without an answer.
  EXPECT_EQ(0, guiFirstPrinter(nullptr, &first));
  EXPECT_EQ(nullptr, first.name);
}

}  // namespace
