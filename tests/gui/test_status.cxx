// Statuses told in words: every status a server can answer reaches the
// user as the program's own text (the status name, "IPP Error %X") followed
// by a sentence in the user's language that says what happened.
#include <gtest/gtest.h>

#include <FL/Fl_Box.H>

#include "ConfigWizard.h"
#include "PrinterManager.h"
#include "PrinterWizard.h"
#include "gui-dialog.h"
#include "guitest.h"
#include "testenv.h"

using nlohmann::json;

namespace {

class Status : public ::testing::Test {
 protected:
  TestHome home;
  RefServer server;
  void SetUp() override
  {
    REQUIRE_DISPLAY();
    ASSERT_TRUE(server.start("basic"));
  }
  // A request with the usual start and these URIs (null for none).
  ipp_str *request(ipp_op_t op, const char *printer_uri, int job_id = 0, const char *job_uri = nullptr)
  {
    ipp_str *r = guiNewRequest(op);
    if (printer_uri)
      ippAddString(r, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, printer_uri);
    if (job_uri)
      ippAddString(r, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, job_uri);
    if (job_id)
      ippAddInteger(r, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", job_id);
    return r;
  }
  // The one box shown while request goes through guiRequest (refused:
  // "%s failed").
  std::string sent(ipp_str *r, const char *resource = "/")
  {
    BoxRecorder boxes;
    ippDelete(guiRequest("127.0.0.1", server.port(), r, resource, nullptr, "unsent", "%s failed"));
    EXPECT_EQ(1u, boxes.boxes.size()) << boxes.texts();
    return boxes.boxes.empty() ? "" : boxes.boxes[0].text;
  }
};

// Every status of the protocol, answered by the server through the real
// request path: the box holds the status name first, then the sentence
// for what the request named.
TEST_F(Status, EveryStatusIsFollowedByItsSentence)
{
  static const struct {
    int status;
    const char *name;
    const char *sentence;  // for a request about the printer "Photo"
  } rows[] = {
    {0x0400, "client-error-bad-request", "The server could not understand the request."},
    {0x0401, "client-error-forbidden", "You are not allowed to change the printer \"Photo\"."},
    {0x0402, "client-error-not-authenticated", "The server wants you to log in for this request."},
    {0x0403, "client-error-not-authorized", "You are not allowed to change the printer \"Photo\"."},
    {0x0404, "client-error-not-possible", "The printer \"Photo\" cannot do this now."},
    {0x0405, "client-error-timeout", "The server stopped waiting for the rest of the request."},
    {0x0406, "client-error-not-found", "There is no printer \"Photo\" on this server."},
    {0x0407, "client-error-gone", "The printer \"Photo\" is no longer on this server."},
    {0x0408, "client-error-request-entity-too-large", "The request or its file is too large for the server."},
    {0x0409, "client-error-request-value-too-long", "A value of the request is too long for the server."},
    {0x040A, "client-error-document-format-not-supported",
     "The printer \"Photo\" cannot print documents of this format."},
    {0x040B, "client-error-attributes-or-values-not-supported",
     "The printer \"Photo\" does not support some of the options or their values."},
    {0x040C, "client-error-uri-scheme-not-supported", "The server does not support this kind of address."},
    {0x040D, "client-error-charset-not-supported",
     "The server does not support the character set of the request."},
    {0x040E, "client-error-conflicting-attributes", "Some of the options conflict with each other."},
    {0x040F, "client-error-compression-not-supported",
     "The server cannot read documents compressed this way."},
    {0x0410, "client-error-compression-error", "The server could not uncompress the document."},
    {0x0411, "client-error-document-format-error",
     "The server could not read the document; it may be damaged."},
    {0x0412, "client-error-document-access-error", "The server could not fetch the document."},
    {0x0500, "server-error-internal-error", "The server had an internal error."},
    {0x0501, "server-error-operation-not-supported", "The server does not support this operation."},
    {0x0502, "server-error-service-unavailable", "The server is not available now. Try again later."},
    {0x0503, "server-error-version-not-supported",
     "The server does not support this version of the printing protocol."},
    {0x0504, "server-error-device-error", "The printer \"Photo\" reported a device error."},
    {0x0505, "server-error-temporary-error", "The server had a temporary error. Try again later."},
    {0x0506, "server-error-not-accepting-jobs", "The printer \"Photo\" is not accepting jobs."},
    {0x0507, "server-error-busy", "The printer \"Photo\" is busy. Try again later."},
    {0x0508, "server-error-job-canceled", "The job was cancelled."},
    {0x0509, "server-error-multiple-document-jobs-not-supported",
     "The server does not take several documents in one job."},
    // Codes the protocol does not name: a sentence by their class.
    {0x0420, "0x0420", "The server refused the request as faulty (status 0420)."},
    {0x05FF, "0x05ff", "The server failed to carry out the request (status 05FF)."},
    {0x0700, "0x0700", "The server answered with an unknown status (0700)."},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.name);
    char value[16];
    snprintf(value, sizeof(value), "0x%04X", r.status);
    ASSERT_TRUE(server.control({{"fault", {{"kind", "ipp-status"}, {"value", value},
                                           {"operation", "Get-Printer-Attributes"}, {"count", 1}}}})["ok"]);
    EXPECT_EQ(std::string(r.name) + " failed\n\n" + r.sentence,
              sent(request(IPP_GET_PRINTER_ATTRIBUTES, "ipp://localhost/printers/Photo")));
  }
}

// What the request named decides the sentence; the server itself answers
// these (no fault): a missing printer, a class, a job of another user, a
// printer that rejects jobs.
TEST_F(Status, TheTargetComesFromTheRequest)
{
  EXPECT_EQ("client-error-not-found failed\n\nThere is no printer \"NoSuch\" on this server.",
            sent(request(IPP_GET_PRINTER_ATTRIBUTES, "ipp://localhost/printers/NoSuch")));
  EXPECT_EQ("client-error-not-found failed\n\nThere is no class \"NoClass\" on this server.",
            sent(request(IPP_GET_PRINTER_ATTRIBUTES, "ipp://localhost/classes/NoClass")));
  EXPECT_EQ("client-error-not-found failed\n\nThere is no job 999 on this server.",
            sent(request(IPP_GET_JOB_ATTRIBUTES, nullptr, 0, "ipp://localhost/jobs/999")));
  EXPECT_EQ("client-error-not-found failed\n\nThere is no job LaserJet-999 on this server.",
            sent(request(IPP_GET_JOB_ATTRIBUTES, "ipp://localhost/printers/LaserJet", 999)));
  // Someone else's job.
  ipp_str *cancel = request(IPP_CANCEL_JOB, nullptr, 0, "ipp://localhost/jobs/2");
  ippAddString(cancel, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, "mallory");
  EXPECT_EQ("client-error-not-authorized failed\n\nYou are not allowed to cancel this job.", sent(cancel, "/jobs/"));

  // A test page on the printer that rejects jobs, through the printing path.
  BoxRecorder boxes;
  EXPECT_EQ(0, guiSendTestPage("127.0.0.1", server.port(), "Plotter"));
  ASSERT_EQ(1u, boxes.boxes.size()) << boxes.texts();
  EXPECT_EQ("Unable to send print file - server-error-not-accepting-jobs!\n\n"
            "The printer \"Plotter\" is not accepting jobs.",
            boxes.boxes[0].text);
}

TEST(StatusSentence, TargetsOfURIsAndRequests)
{
  static const struct {
    const char *uri;
    gui_target_kind_t kind;
    const char *name;
  } rows[] = {
    {"ipp://h:631/printers/Photo", GUI_TARGET_PRINTER, "Photo"},
    {"/classes/Office", GUI_TARGET_CLASS, "Office"},
    {"ipp://h/jobs/12", GUI_TARGET_JOB, "12"},
    {"ipp://h/printers/", GUI_TARGET_SERVER, ""},
    {"/jobs/", GUI_TARGET_SERVER, ""},
    {"ipp://h/printers/Photo?x=1", GUI_TARGET_PRINTER, "Photo"},
    {"", GUI_TARGET_SERVER, ""},
  };
  for (const auto &r : rows) {
    gui_target_t t = guiTargetOfURI(r.uri);
    EXPECT_EQ(r.kind, t.kind) << r.uri;
    EXPECT_STREQ(r.name, t.name) << r.uri;
  }
  gui_target_t none = guiRequestTarget(nullptr);
  EXPECT_EQ(GUI_TARGET_SERVER, none.kind);
  // Without a name the kind's sentence gives way to the general one.
  EXPECT_EQ("The server does not know what the request names.",
            guiStatusSentence(IPP_NOT_FOUND, guiTarget(GUI_TARGET_PRINTER, "")));
  EXPECT_EQ("The server has no driver file for \"Photo\".",
            guiStatusSentence(IPP_NOT_FOUND, guiTarget(GUI_TARGET_DRIVER, "Photo")));
  // A name is data, never a format.
  EXPECT_EQ("There is no printer \"%s%n\" on this server.",
            guiStatusSentence(IPP_NOT_FOUND, guiTarget(GUI_TARGET_PRINTER, "%s%n")));  // The program's own statuses have their sentences too.
  EXPECT_EQ("The request was cancelled.", guiStatusSentence(VORN_CANCELLED, guiTarget(GUI_TARGET_DRIVER, "Photo")));
  EXPECT_EQ("The answer was larger than this program accepts.",
            guiStatusSentence(VORN_TOO_LARGE, guiTarget(GUI_TARGET_DRIVER, "Photo")));
}

TEST(StatusSentence, HttpStatusesOfTransfers)
{
  gui_target_t file = guiTarget(GUI_TARGET_FILE, "/admin/conf/vornd.conf");
  static const struct {
    int status;
    const char *sentence;
  } rows[] = {
    {-1, ""},
    {200, ""},
    {201, ""},
    {401, "The server wants you to log in for this request."},
    {403, "You are not allowed to do this on this server."},
    {404, "The server has no file \"/admin/conf/vornd.conf\"."},
    {413, "The request or its file is too large for the server."},
    {426, "The server wants an encrypted connection."},
    {418, "The server refused the request (HTTP status 418)."},
    {502, "The server failed to carry out the request (HTTP status 502)."},
    {302, "The server answered with an unknown status (HTTP 302)."},
  };
  for (const auto &r : rows)
    EXPECT_EQ(r.sentence, guiHttpSentence(r.status, file)) << r.status;
}

// The sentences are in the user's language; the kept texts are not.
TEST_F(Status, SentencesInGermanAndFrench)
{
  static const struct {
    const char *lang, *sentence;
  } rows[] = {
    {"de_DE.UTF-8", "Auf diesem Server gibt es keinen Drucker \"NoSuch\"."},
    {"fr_FR.UTF-8", "Il n'y a pas d'imprimante « NoSuch » sur ce serveur."},
  };
  for (const auto &r : rows) {
    ScopedEnv env("LANG", r.lang);
    guiResetStrings();
    EXPECT_EQ(std::string("client-error-not-found failed\n\n") + r.sentence,
              sent(request(IPP_GET_PRINTER_ATTRIBUTES, "ipp://localhost/printers/NoSuch")))
        << r.lang;
  }
  guiResetStrings();
}

// The main window on a location naming a missing printer: the status line
// keeps "IPP Error 406" first and says which printer is missing.
TEST_F(Status, MainWindowStatusLineOfAMissingPrinter)
{
  std::string uri = "ipp://127.0.0.1:" + std::to_string(server.port()) + "/printers/NoSuch";
  PrinterManager *pm = new PrinterManager(uri.c_str());
  settle(pm);
  EXPECT_STREQ("IPP Error 406 - There is no printer \"NoSuch\" on this server.", pm->statusBar->label());
  delete pm;
}

// The configuration dialog's download refused with HTTP statuses.
TEST_F(Status, ConfigurationTransferTellsTheHttpStatus)
{
  static const struct {
    int status;
    const char *text;
  } rows[] = {
    {404, "Unable to get config file from 127.0.0.1: Not Found!\n\n"
          "The server has no file \"/admin/conf/vornd.conf\"."},
    {403, "Unable to get config file from 127.0.0.1: Forbidden!\n\n"
          "You are not allowed to do this on this server."},
  };
  for (const auto &r : rows) {
    ASSERT_TRUE(server.control({{"fault", {{"kind", "http-status"}, {"value", r.status},
                                           {"method", "GET"}, {"count", 1}}}})["ok"]);
    BoxRecorder boxes;
    ConfigWizard c("127.0.0.1", server.port());
    c.show();
    c.window->hide();
    ASSERT_FALSE(boxes.boxes.empty()) << r.status;
    EXPECT_EQ(r.text, boxes.boxes[0].text);
  }
}

// A status line shows its whole text: the box holds the wrapped text at
// its measured height (growing upward, the list giving way) and its
// tooltip holds it too; a short text gives the room back.
void expectWhole(Fl_Box *box, const std::string &text)
{
  EXPECT_EQ(text, box->label() ? box->label() : "");
  EXPECT_EQ(text, box->tooltip() ? box->tooltip() : "");
  EXPECT_LE(guiStatusHeight(box, box->label()), box->h()) << "the wrapped text fits the box: " << text;
}

// The answer deadline of a poll, in each language: the longest reason the
// main window shows.
TEST_F(Status, LongStatusLinesAreShownWhole)
{
  for (const char *lang : {"C", "de_DE.UTF-8", "fr_FR.UTF-8"}) {
    SCOPED_TRACE(lang);
    ScopedEnv env("LANG", lang);
    guiResetStrings();
    vornSetTranslator([](const char *t) { return guiString(t); });
    http_timeouts_t saved, quick;
    vornTimeouts(&saved);
    quick = saved;
    quick.answer = 1;
    std::string uri = "ipp://127.0.0.1:" + std::to_string(server.port()) + "/printers/";
    BoxRecorder boxes;  // (the poll the user asked for is told in an alert too)
    PrinterManager *pm = new PrinterManager(uri.c_str());
    pm->show();
    ASSERT_TRUE(settle(pm));
    int list_bottom = pm->infoList->y() + pm->infoList->h(), base_h = pm->statusBar->h();
    ASSERT_TRUE(server.control({{"fault", {{"kind", "silent"}, {"operation", "VORN-Get-Printers"},
                                           {"count", 1}}}})["ok"]);
    vornSetTimeouts(&quick);
    PrinterManager::poll_server(pm);
    ASSERT_TRUE(settle(pm, 15));
    vornSetTimeouts(&saved);
    std::string text = pm->statusBar->label();
    char deadline[256];
    snprintf(deadline, sizeof(deadline), guiString("The server %s did not answer within %g seconds."),
             "127.0.0.1", 1.0);
    EXPECT_NE(std::string::npos, text.find(deadline)) << text;
    expectWhole(pm->statusBar, text);
    EXPECT_GT(pm->statusBar->h(), base_h) << "two lines: " << text;
    EXPECT_EQ(14, pm->statusBar->labelsize()) << "no smaller font while the list can give way";
    EXPECT_EQ(pm->statusBar->y(), pm->infoList->y() + pm->infoList->h()) << "the list gives way";
    std::string name = strcmp(lang, "C") ? std::string(lang).substr(0, 2) : std::string("en");
    EXPECT_TRUE(saveScreenshot(pm->window, testBinaryDir() + "/test-output/status-line-" + name + ".png"));
    // The next answer is short again: the list gets its room back.
    PrinterManager::poll_server(pm);
    ASSERT_TRUE(settle(pm));
    expectWhole(pm->statusBar, pm->statusBar->label());
    EXPECT_EQ(base_h, pm->statusBar->h());
    EXPECT_EQ(list_bottom, pm->infoList->y() + pm->infoList->h());
    delete pm;
    vornSetTranslator(nullptr);
  }
  guiResetStrings();
}

// A message box without a neighbour to take room from (the printer
// wizard's failure text) keeps its size: a smaller font, and the tooltip.
TEST(StatusLine, ABoxThatCannotGrowTakesASmallerFont)
{
  REQUIRE_DISPLAY();
  Fl_Window win(300, 100);
  Fl_Box box(10, 10, 280, 30);
  box.labelsize(14);
  win.end();
  std::string text(300, 'x');
  for (size_t i = 7; i < text.size(); i += 8)
    text[i] = ' ';
  guiShowStatus(&box, text.c_str());
  EXPECT_EQ(30, box.h());
  EXPECT_STREQ(text.c_str(), box.tooltip());
  EXPECT_EQ(10, box.labelsize()) << "down to the smallest size";
  guiShowStatus(&box, "short");
  EXPECT_EQ(14, box.labelsize()) << "the first size again";
  EXPECT_STREQ("short", box.tooltip());
}

}  // namespace
