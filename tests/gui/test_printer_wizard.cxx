// The printer wizard's flow and its work on the server: the buttons of
// each pane, Next and Back, the name checks with the replace question,
// creating a printer with a server driver and with a local one, a refused
// creation, loading a printer for Modify, the default options written into
// the driver and sent back, the test page, and the main window's Add and
// Modify with the poll pause.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <openssl/evp.h>
#include <unistd.h>

#include <fstream>

#include "PrinterManager.h"
#include "PrinterOptions.h"
#include "gui-dialog.h"
#include "wizard-testing.h"

using namespace wizardtest;

namespace {

// The whole content of a gzip-compressed (or plain) file.
std::string gunzip(const std::string &path)
{
  // gzread() hands back the bytes of an uncompressed file as they are, so one loop serves both
  // kinds.
  gzFile fp = gzopen(path.c_str(), "rb");
  std::string out;
  char buf[8192];
  int n;
  // The loop stops at 0 for the end and at a negative value for an error. A file that cannot be
  // opened gives an empty string, which callers can test for.
  while (fp && (n = gzread(fp, buf, sizeof(buf))) > 0)
    out.append(buf, (size_t)n);
  if (fp)
    gzclose(fp);
  return out;
}

// Fixture for the wizard tests: e holds the test server and the recorded message boxes, w is the
// wizard made from it. The helpers press the wizard's buttons the way a user would, and the tests
// then compare the pane shown, the boxes and the requests the server logged.
struct Flow : ::testing::Test {
  WizardEnv e;
  PrinterWizard *w = nullptr;
  void SetUp() override { begin(); }
  void begin(const std::vector<std::string> &args = {})
  {
    REQUIRE_DISPLAY();
    ASSERT_TRUE(e.start("basic", args));
    w = e.make();
    // Requests made while the wizard was being built are dropped, so the counts in the tests begin
    // at zero.
    e.server.clearLog();
  }
  // Walk to the driver pane with a socket device.
  void toDriverPane(const char *name, const char *host = "10.0.0.9")
  {
    // clear() comes first because the walk may start from a finished or failed run. The first
    // forward() leaves the welcome pane, the second leaves the name pane, which asks the server
    // about the name; a name already in use there would bring up the replace question.
    w->clear();
    w->forward();
    w->printerName->value(name);
    w->printerInfo->value("New printer");
    w->printerLocation->value("Room 7");
    w->forward();
    // A failed ASSERT returns from this helper alone; the calling test carries on with its next
    // line.
    ASSERT_EQ(PrinterWizard::PANE_CONNECTION, w->pane());
    // setonly() picks the radio button without running its callback. forward() goes by the
    // button's state, so the callback is not needed to move on.
    w->networkButton->setonly();
    w->forward();
    ASSERT_EQ(PrinterWizard::PANE_NETWORK, w->pane());
    w->networkHost->value(host);
    w->forward();
    ASSERT_EQ(PrinterWizard::PANE_PRINTER, w->pane());
  }
  // Select the model line with that text (under its maker) and press Next.
  void chooseModel(const char *make_model)
  {
    w->model(make_model);
    // An Fl_Browser numbers its lines from 1, and value() is 0 when none is selected, as when the
    // model is not in the list.
    ASSERT_GT(w->modelBrowser->value(), 0) << make_model;
    // Selecting from code runs no callback, so the state of Next has to be worked out again by
    // hand.
    w->update_next();
    ASSERT_TRUE(w->nextButton->active());
    w->forward();
  }
  std::vector<json> fresh()
  {
    std::vector<json> r = e.server.requests();
    e.server.clearLog();
    return r;
  }
};

TEST_F(Flow, ButtonsOfEachPaneAndTheWayBack)
{
  EXPECT_EQ(PrinterWizard::PANE_WELCOME, w->pane());
  EXPECT_FALSE(w->prevButton->active());
  EXPECT_TRUE(w->nextButton->active());
  EXPECT_STREQ("Cancel", w->cancelButton->label());
  // The help pages are a static table indexed by pane number, so its order has to follow the pane
  // constants.
  EXPECT_EQ(std::string("calvero-sam.html#GUI_SMB"), PrinterWizard::pages[PrinterWizard::PANE_SMB]);

  w->forward();
  EXPECT_EQ(PrinterWizard::PANE_NAME, w->pane());
  EXPECT_TRUE(w->prevButton->active());
  EXPECT_FALSE(w->nextButton->active()) << "no name yet";
  // Setting value() changes the text but runs no callback; do_callback() stands for the typing
  // that makes the wizard look at Next again.
  w->printerName->value("x");
  w->printerName->do_callback();
  EXPECT_TRUE(w->nextButton->active());
  w->printerName->value("");
  w->printerName->do_callback();
  EXPECT_FALSE(w->nextButton->active()) << "an emptied name takes Next away again";

  // pane() jumps straight to a pane, past the checks that forward() makes on the way.
  w->pane(PrinterWizard::PANE_CONNECTION);
  EXPECT_FALSE(w->nextButton->active());
  w->lpdButton->setonly();
  w->lpdButton->do_callback();
  EXPECT_TRUE(w->nextButton->active());
  w->forward();
  EXPECT_EQ(PrinterWizard::PANE_LPD, w->pane());
  EXPECT_FALSE(w->nextButton->active());
  // The LPD pane needs both host and queue: the host alone leaves Next off, and the queue name
  // then turns it on.
  w->lpdHost->value("lpdhost");
  w->lpdHost->do_callback();
  EXPECT_FALSE(w->nextButton->active());
  w->lpdName->value("raw");
  w->lpdName->do_callback();
  EXPECT_TRUE(w->nextButton->active());
  w->forward();
  EXPECT_EQ(PrinterWizard::PANE_PRINTER, w->pane());
  EXPECT_STREQ("lpd://lpdhost/raw", w->device_uri());
  // Back from the driver pane goes to the chosen connection's pane.
  w->back();
  EXPECT_EQ(PrinterWizard::PANE_LPD, w->pane());
  w->back();
  EXPECT_EQ(PrinterWizard::PANE_CONNECTION, w->pane());
  w->back();
  EXPECT_EQ(PrinterWizard::PANE_NAME, w->pane());
  w->pane(PrinterWizard::PANE_PRINTER);
  // Without a device URI no connection counts as chosen, so Back has no connection pane to return
  // to and stops at the choice itself.
  w->device_uri(nullptr);
  w->back();
  EXPECT_EQ(PrinterWizard::PANE_CONNECTION, w->pane()) << "no connection chosen";

  // Both end panes are final: the printer has been made or refused, so the one way on is to close
  // or to start again.
  for (int pane : {PrinterWizard::PANE_FINAL, PrinterWizard::PANE_ERROR}) {
    w->pane(pane);
    EXPECT_STREQ("Close", w->cancelButton->label());
    EXPECT_FALSE(w->prevButton->active());
    EXPECT_FALSE(w->nextButton->active());
    w->forward();
    w->back();
    EXPECT_EQ(pane, w->pane()) << "Next and Back do nothing";
  }
  // Starting again goes to the name pane, not the welcome pane, and Cancel gets its old label
  // back.
  w->againButton->do_callback();
  EXPECT_EQ(PrinterWizard::PANE_NAME, w->pane());
  EXPECT_STREQ("Cancel", w->cancelButton->label());
  EXPECT_TRUE(e.boxes.boxes.empty()) << e.boxes.texts();
}

TEST_F(Flow, NameChecksAndTheReplaceQuestion)
{
  w->forward();
  // A refused name says which character is at fault, asks the server
  // nothing and stays as typed.
  static const struct {
    const char *name, *error;
  } refused[] = {
    {"My Printer", "The printer name may not contain the blank in \"My Printer\"."},
    {"tab\there", "The printer name may not contain the control character 0x09 in \"tab\there\"."},
    {"del\x7f", "The printer name may not contain the character DEL in \"del\x7f\"."},
    {"a/b", "The printer name may not contain the character \"/\" in \"a/b\"."},
    {"a#b", "The printer name may not contain the character \"#\" in \"a#b\"."},
  };
  for (const auto &row : refused) {
    e.boxes.clear();
    w->printerName->value(row.name);
    w->forward();
    EXPECT_EQ(PrinterWizard::PANE_NAME, w->pane()) << row.name;
    ASSERT_EQ(1u, e.boxes.boxes.size()) << row.name;
    EXPECT_EQ(row.error, e.boxes.boxes[0].text);
    EXPECT_STREQ(row.name, w->printerName->value());
  }
  EXPECT_TRUE(e.server.ippRequests().empty()) << "refused before asking the server";

  // Letters above 127 are fine; the URI carries them escaped.
  e.boxes.clear();
  w->printerName->value("Dr\xC3\xBC" "cker+1");
  w->forward();
  EXPECT_EQ(PrinterWizard::PANE_CONNECTION, w->pane());
  std::vector<json> r = e.server.ippRequests("Get-Printer-Attributes");
  ASSERT_EQ(1u, r.size());
  EXPECT_EQ("/printers/Dr%C3%BCcker+1", r[0]["path"]);
  EXPECT_EQ("ipp://127.0.0.1/printers/Dr%C3%BCcker+1", logged(r[0], "printer-uri", "operation", "uri"));
  EXPECT_TRUE(e.boxes.boxes.empty()) << e.boxes.texts();

  // A printer of the server: the question names it and what it holds, No
  // is its default; No keeps the name on the pane and sends nothing.
  w->pane(PrinterWizard::PANE_NAME);
  w->printerName->value("LaserJet");
  e.server.clearLog();
  e.boxes.answers = {0};
  w->forward();
  EXPECT_EQ(PrinterWizard::PANE_NAME, w->pane());
  ASSERT_EQ(1u, e.boxes.boxes.size());
  EXPECT_EQ(GUI_ASK_NO, e.boxes.boxes[0].kind);
  EXPECT_EQ("Replace the printer \"LaserJet\"?\n\n"
            "Description: Main office laser\n"
            "Make and model: HP LaserJet 4000 Series PS\n"
            "Location: Room 101\n"
            "Jobs waiting: 2\n\n"
            "Its connection, driver, description and location become the ones you give here.\n"
            "Its state and its jobs stay.",
            e.boxes.boxes[0].text);
  EXPECT_STREQ("LaserJet", w->printerName->value()) << "what was typed stays";
  EXPECT_EQ(w->printerName, Fl::focus());
  std::vector<json> asked = e.server.ippRequests();
  ASSERT_EQ(1u, asked.size()) << "only the question's look-up";
  EXPECT_EQ("Get-Printer-Attributes", asked[0]["ipp"]["operation"]);
  e.boxes.answers = {1};
  w->forward();
  EXPECT_EQ(PrinterWizard::PANE_CONNECTION, w->pane());

  // A printer the main window does not list (the server learned it from
  // another server) is asked about too; a class's name is refused.
  e.boxes.clear();
  w->pane(PrinterWizard::PANE_NAME);
  w->printerName->value("Remote");
  e.boxes.answers = {0};
  w->forward();
  EXPECT_EQ(PrinterWizard::PANE_NAME, w->pane());
  EXPECT_TRUE(e.boxes.saw("Replace the printer \"Remote\"?")) << e.boxes.texts();
  e.boxes.clear();
  w->printerName->value("Office");
  w->forward();
  EXPECT_EQ(PrinterWizard::PANE_NAME, w->pane());
  ASSERT_EQ(1u, e.boxes.boxes.size());
  EXPECT_EQ(GUI_ALERT, e.boxes.boxes[0].kind);
  EXPECT_EQ("A class named \"Office\" is on the server: a printer cannot have its name.",
            e.boxes.boxes[0].text);

  // A server that cannot be reached keeps the wizard on the name.
  e.boxes.clear();
  w->printerName->value("Other");
  w->port(1);
  w->forward();
  EXPECT_EQ(PrinterWizard::PANE_NAME, w->pane());
  EXPECT_TRUE(e.boxes.saw("Unable to connect to the Calvero server!")) << e.boxes.texts();
}

// Yes to the question replaces the printer's fields but keeps its state:
// a stopped printer replaced is not started by it.
TEST_F(Flow, AReplacedPrinterKeepsItsState)
{
  w->forward();
  w->printerName->value("Photo");
  e.boxes.answers = {1};
  w->forward();
  ASSERT_EQ(PrinterWizard::PANE_CONNECTION, w->pane()) << e.boxes.texts();
  w->networkButton->setonly();
  w->forward();
  w->networkHost->value("10.0.0.9");
  w->forward();
  ASSERT_EQ(PrinterWizard::PANE_PRINTER, w->pane());
  chooseModel("HP LaserJet 4000 Series PS");
  ASSERT_EQ(PrinterWizard::PANE_FINAL, w->pane()) << w->errorMessage->label();
  std::vector<json> r = e.server.ippRequests("VORN-Add-Printer");
  ASSERT_EQ(1u, r.size());
  EXPECT_EQ("socket://10.0.0.9:9100", logged(r[0], "device-uri"));
  EXPECT_EQ("hp/laserjet4000.ppd", logged(r[0], "ppd-name"));
  EXPECT_EQ(0, attributeCount(r[0], "printer-state"));
  EXPECT_EQ(0, attributeCount(r[0], "printer-is-accepting-jobs"));
  json state = e.server.state();
  for (const json &p : state["printers"])
    if (p["name"] == "Photo") {
      EXPECT_EQ(5, p["state"]);
      EXPECT_EQ("Out of paper in the rear tray", p["state_message"]);
    }
}

TEST_F(Flow, PrinterWithAServerDriver)
{
  toDriverPane("NewLaser");
  // The path is kept now because a successful creation replaces the temporary file with another
  // one.
  std::string temp = w->temp_file;
  chooseModel("HP LaserJet 4000 Series PS");
  ASSERT_EQ(PrinterWizard::PANE_FINAL, w->pane()) << w->errorMessage->label();

  std::vector<json> r = e.server.ippRequests("VORN-Add-Printer");
  // One request must do the whole creation: device, texts, state and driver name together.
  ASSERT_EQ(1u, r.size());
  const json &add = r[0];
  EXPECT_EQ("/admin/", add["path"]);
  EXPECT_EQ("ipp://127.0.0.1/printers/NewLaser", logged(add, "printer-uri", "operation", "uri"));
  EXPECT_EQ(1, attributeCount(add, "device-uri"));
  // Just the host was filled in; port 9100 comes from the wizard.
  EXPECT_EQ("socket://10.0.0.9:9100", logged(add, "device-uri", "printer", "uri"));
  EXPECT_EQ("New printer", logged(add, "printer-info", "printer", "text"));
  EXPECT_EQ("Room 7", logged(add, "printer-location", "printer", "text"));
  EXPECT_EQ(true, logged(add, "printer-is-accepting-jobs", "printer", "boolean"));
  // 3 is the IPP value for an idle printer; with the accepting flag above, the new printer can
  // take jobs at once.
  EXPECT_EQ(3, logged(add, "printer-state", "printer", "enum"));
  EXPECT_EQ("hp/laserjet4000.ppd", logged(add, "ppd-name", "printer", "name"));
  // The driver is named by ppd-name and lies on the server already, so no document goes along.
  EXPECT_EQ(0, add["ipp"]["document_length"]);

  // The server's copy of the driver becomes the wizard's driver file.
  EXPECT_FALSE(fileExists(temp)) << "the old temporary file is gone";
  EXPECT_NE(temp, w->temp_file);
  ASSERT_NE(nullptr, w->ppd_file);
  EXPECT_STREQ("HP LaserJet 4000 Series PS", w->ppd_file->nickname);
  // The fetch is looked for anywhere in the log, since its place among the other requests does not
  // matter.
  bool fetched = false;
  for (const json &q : e.server.requests())
    fetched |= q["method"] == "GET" && q["path"] == "/printers/NewLaser.ppd";
  EXPECT_TRUE(fetched);
  // The server's own list is asked as well: a request that was logged need not have been carried
  // out.
  json state = e.server.state();
  bool created = false;
  for (const json &p : state["printers"])
    created |= p["name"] == "NewLaser" && p["device_uri"] == "socket://10.0.0.9:9100";
  EXPECT_TRUE(created) << state["printers"].dump();
  EXPECT_TRUE(e.boxes.boxes.empty()) << e.boxes.texts();
}

// The corpus of real drivers, or "" when it is not on this machine.
std::string corpusDir()
{
  const char *env = getenv("CALVERO_PPD_CORPUS");
  // A variable that is set but empty counts as unset and falls back to the folder beside the
  // sources. The index file decides whether the corpus is really there.
  std::string dir = env && *env ? env : testSourceDir() + "/../shared/ppd";
  return fileExists(dir + "/index.tsv") ? dir : "";
}

TEST_F(Flow, PrinterWithALocalCompressedDriver)
{
  // A real compressed driver from the corpus when it is there, else one
  // of our own, in a folder of their own.
  TempDir dir;
  std::string corpus = corpusDir(), source;
  if (!corpus.empty()) {
    source = gunzip(corpus + "/hp-ppd/HP_ColorLaserJet_5-5M.ppd.gz");
  }
  if (source.empty())
    source = driverText("HP", "HP ColorLaserJet 5/5M PS", "*% padding\n");
  std::string chosen = dir.file("HP_ColorLaserJet_5-5M.ppd.gz");
  writeGzip(chosen, source);
  dir.write("other.ppd", driverText("Brother", "Brother HL-1240"));

  toDriverPane("LocalColour");
  w->ppd(chosen.c_str());
  EXPECT_EQ(chosen, w->ppd());
  ASSERT_TRUE(w->nextButton->active());
  w->forward();
  ASSERT_EQ(PrinterWizard::PANE_FINAL, w->pane()) << w->errorMessage->label();

  std::vector<json> r = e.server.ippRequests("VORN-Add-Printer");
  ASSERT_EQ(1u, r.size());
  EXPECT_TRUE(logged(r[0], "ppd-name").is_null()) << "a local driver is sent, not named";
  EXPECT_EQ(1, attributeCount(r[0], "device-uri"));
  EXPECT_EQ(source.size(), r[0]["ipp"]["document_length"].get<size_t>());
  EXPECT_EQ(sha256Hex(source), r[0]["ipp"]["document_sha256"]) << "the decompressed driver";
  EXPECT_EQ(source, readFile(w->temp_file));
  ASSERT_NE(nullptr, w->ppd_file);
  bool fetched = false;
  for (const json &q : e.server.requests())
    fetched |= q["method"] == "GET";
  EXPECT_FALSE(fetched) << "the local driver is the driver";
  EXPECT_TRUE(e.boxes.boxes.empty()) << e.boxes.texts();
}

TEST_F(Flow, UnreadableLocalDriverLandsOnTheFailurePane)
{
  TempDir dir;
  std::string chosen = dir.file("broken.ppd.gz");
  // The file has to be whole at first, or the wizard could not list it and Next would stay off.
  writeGzip(chosen, driverText("HP", "HP Broken"));
  toDriverPane("Broken");
  w->ppd(chosen.c_str());
  ASSERT_TRUE(w->nextButton->active());
  // The file goes bad between the listing and Next: a gzip stream cut short.
  std::string bytes = readFile(chosen);
  // Half of the bytes still begin with a valid gzip header, so opening works and the failure comes
  // while reading.
  dir.write("broken.ppd.gz", bytes.substr(0, bytes.size() / 2));
  w->forward();
  EXPECT_EQ(PrinterWizard::PANE_ERROR, w->pane());
  EXPECT_NE(std::string::npos, std::string(w->errorMessage->label()).find("Unable to read the driver file"));
  // The driver is read before the request goes out, so a bad file leaves no half-made printer on
  // the server.
  EXPECT_TRUE(e.server.ippRequests("VORN-Add-Printer").empty()) << "nothing was sent";
}

TEST_F(Flow, RefusedAndUnansweredCreation)
{
  // With a count of 1 the fault answers one creation; the text expected below names the status as
  // client-error-not-possible.
  e.server.control({{"fault", {{"kind", "ipp-status"}, {"value", "0x0404"},
                               {"operation", "VORN-Add-Printer"}, {"count", 1}}}});
  toDriverPane("Refused");
  std::string temp = w->temp_file;
  chooseModel("HP LaserJet 4000 Series PS");
  EXPECT_EQ(PrinterWizard::PANE_ERROR, w->pane());
  EXPECT_STREQ("IPP error: client-error-not-possible\n\nThe printer \"Refused\" cannot do this now.",
               w->errorMessage->label());
  EXPECT_STREQ("Close", w->cancelButton->label());
  // The driver is fetched after the server has accepted the printer, so a refusal leaves the
  // wizard's temporary file as it was.
  EXPECT_EQ(temp, w->temp_file) << "nothing fetched, nothing replaced";
  EXPECT_EQ(nullptr, w->ppd_file);
  json state = e.server.state();
  for (const json &p : state["printers"])
    EXPECT_NE("Refused", p["name"]);

  // No answer at all.
  e.server.control({{"fault", {{"kind", "refuse"}, {"operation", "VORN-Add-Printer"}}}});
  w->againButton2->do_callback();
  EXPECT_EQ(PrinterWizard::PANE_NAME, w->pane());
  toDriverPane("Unanswered");
  chooseModel("HP LaserJet 4000 Series PS");
  EXPECT_EQ(PrinterWizard::PANE_ERROR, w->pane());
  EXPECT_NE(std::string::npos, std::string(w->errorMessage->label()).find("HTTP error"))
      << w->errorMessage->label();
  e.server.control({{"clear_faults", true}});

  // A server that is gone.
  toDriverPane("Gone");
  w->port(1);
  w->model("HP LaserJet 4000 Series PS");   // the list is gone with the port
  // Reading the driver list from the unreachable port must end with an empty list and no message
  // box.
  w->directory(nullptr);
  EXPECT_EQ(0, w->num_ppds);
  EXPECT_TRUE(e.boxes.boxes.empty()) << e.boxes.texts();
}

TEST_F(Flow, ModifyLoadsTheExistingPrinter)
{
  w->show();
  w->value("LaserJet");
  EXPECT_EQ(PrinterWizard::PANE_NAME, w->pane());
  EXPECT_STREQ("LaserJet", w->printerName->value());
  EXPECT_FALSE(w->printerName->active());
  EXPECT_STREQ("Main office laser", w->printerInfo->value());
  EXPECT_STREQ("Room 101", w->printerLocation->value());
  EXPECT_EQ(1, w->networkButton->value());
  EXPECT_STREQ("laserjet.office.example", w->networkHost->value());
  EXPECT_STREQ("9100", w->networkPort->value());
  EXPECT_STREQ("HP", w->makerBrowser->text(w->makerBrowser->value()));
  EXPECT_STREQ("HP LaserJet 4000 Series PS", w->modelBrowser->text(w->modelBrowser->value()));
  EXPECT_STREQ("hp/laserjet4000.ppd", w->ppd());
  std::vector<json> r = e.server.ippRequests("Get-Printer-Attributes");
  ASSERT_EQ(1u, r.size());
  EXPECT_EQ("/printers/LaserJet", r[0]["path"]);

  // The name checks are skipped; the rest goes on as for a new printer.
  e.server.clearLog();
  w->forward();
  EXPECT_EQ(PrinterWizard::PANE_CONNECTION, w->pane());
  EXPECT_TRUE(e.server.ippRequests().empty());
  w->forward();
  EXPECT_EQ(PrinterWizard::PANE_NETWORK, w->pane());
  w->networkPort->value("9101");
  w->forward();
  w->update_next();
  w->forward();
  ASSERT_EQ(PrinterWizard::PANE_FINAL, w->pane()) << w->errorMessage->label();
  EXPECT_STREQ("Printer Modified Successfully!", w->titles[PrinterWizard::PANE_FINAL]->label());
  r = e.server.ippRequests("VORN-Add-Printer");
  ASSERT_EQ(1u, r.size());
  EXPECT_EQ("ipp://127.0.0.1/printers/LaserJet", logged(r[0], "printer-uri"));
  EXPECT_EQ("socket://laserjet.office.example:9101", logged(r[0], "device-uri"));
  // Only what changed: the port.
  EXPECT_EQ((std::vector<std::string>{"attributes-charset", "attributes-natural-language", "printer-uri",
                                      "device-uri"}),
            attributeNames(r[0]));

  // A printer the server does not know: the alert, and the name pane with
  // the fields as clear() left them.
  w->value("NoSuchPrinter");
  EXPECT_TRUE(e.boxes.saw("IPP error: client-error-not-found")) << e.boxes.texts();
  EXPECT_EQ(PrinterWizard::PANE_NAME, w->pane());
  EXPECT_STREQ("NoSuchPrinter", w->printerName->value());
  EXPECT_FALSE(w->printerName->active());
  EXPECT_STREQ("", w->printerInfo->value());
  EXPECT_EQ(0, w->networkButton->value());
}

// Walk Next from the name pane of a loaded printer to the last pane.
static void nextToTheEnd(PrinterWizard *w)
{
  for (int i = 0; i < 5 && w->pane() < PrinterWizard::PANE_FINAL; i++) {
    w->update_next();
    ASSERT_TRUE(w->nextButton->active()) << "pane " << w->pane();
    w->forward();
  }
}

// Modify of a stopped printer (with its state message) and of one that
// rejects jobs, changing only the location: the request carries the
// location alone and both stay as they were.  With nothing changed,
// nothing at all is sent and no file is written.
TEST_F(Flow, ModifyKeepsWhatWasNotChanged)
{
  w->show();
  for (const char *name : {"Photo", "Plotter"}) {
    w->value(name);
    ASSERT_EQ(PrinterWizard::PANE_NAME, w->pane()) << e.boxes.texts();
    ASSERT_TRUE(w->modifying());
    w->printerLocation->value("Room 9");
    e.server.clearLog();
    nextToTheEnd(w);
    ASSERT_EQ(PrinterWizard::PANE_FINAL, w->pane()) << name << ": " << w->errorMessage->label();
    EXPECT_STREQ("Printer Modified Successfully!", w->titles[PrinterWizard::PANE_FINAL]->label());
    EXPECT_NE(std::string::npos, std::string(w->finalText->label()).find("Your changes to the printer"));
    std::vector<json> r = e.server.ippRequests("VORN-Add-Printer");
    ASSERT_EQ(1u, r.size()) << name;
    EXPECT_EQ((std::vector<std::string>{"attributes-charset", "attributes-natural-language", "printer-uri",
                                        "printer-location"}),
              attributeNames(r[0]))
        << name;
    EXPECT_EQ("Room 9", logged(r[0], "printer-location", "printer", "text"));
    EXPECT_EQ(0, r[0]["ipp"]["document_length"]);
  }
  json state = e.server.state();
  json photo = destination(state, "Photo"), plotter = destination(state, "Plotter");
  EXPECT_EQ(5, photo["state"]);
  EXPECT_EQ("Out of paper in the rear tray", photo["state_message"]);
  EXPECT_EQ(true, photo["accepting"]);
  EXPECT_EQ("Room 9", photo["location"]);
  EXPECT_EQ("parallel:/dev/lp0", photo["device_uri"]);
  EXPECT_EQ("gimp/stylus-photo-890.ppd", photo["ppd_name"]);
  EXPECT_EQ(3, plotter["state"]);
  EXPECT_EQ(false, plotter["accepting"]);
  EXPECT_EQ("Rejecting jobs until the new roll arrives", plotter["state_message"]);
  EXPECT_EQ("Room 9", plotter["location"]);

  // Nothing changed: nothing sent, nothing written, and the pane says so.
  w->value("Photo");
  std::map<std::string, std::string> files = snapshot(e.home.home());
  e.server.clearLog();
  nextToTheEnd(w);
  ASSERT_EQ(PrinterWizard::PANE_FINAL, w->pane()) << w->errorMessage->label();
  EXPECT_STREQ("Printer Not Changed", w->titles[PrinterWizard::PANE_FINAL]->label());
  EXPECT_TRUE(e.server.requests().empty()) << e.server.requests().size() << " requests";
  EXPECT_EQ(files, snapshot(e.home.home()));
  EXPECT_EQ(state["printers"], e.server.state()["printers"]);
  EXPECT_TRUE(e.boxes.boxes.empty()) << e.boxes.texts();

  // A failed change says it was a change that failed.
  w->value("Plotter");
  w->printerInfo->value("Plotter in the cellar");
  e.server.control({{"fault", {{"kind", "ipp-status"}, {"value", "0x0404"},
                               {"operation", "VORN-Add-Printer"}, {"count", 1}}}});
  nextToTheEnd(w);
  ASSERT_EQ(PrinterWizard::PANE_ERROR, w->pane());
  EXPECT_STREQ("Printer Modification Failed!", w->titles[PrinterWizard::PANE_ERROR]->label());
  EXPECT_STREQ("Your printer was not changed:", w->errorText->label());
}

TEST(JobSheets, DefaultsSplitAtTheFirstComma)
{
  // A missing second value reads as "none", but an empty first one stays empty. In
  // "secret,none,extra" the second value is all that follows the first comma, with its own comma
  // kept.
  struct {
    const char *value, *first, *second;
  } rows[] = {
    {"standard,standard", "standard", "standard"},
    {"standard", "standard", "none"},
    {"secret,none,extra", "secret", "none,extra"},
    {"", "", "none"},
  };
  for (const auto &row : rows) {
    char buf[64];
    const char *values[2];
    job_sheets_values(row.value, buf, sizeof(buf), values);
    EXPECT_STREQ(row.first, values[0]) << row.value;
    EXPECT_STREQ(row.second, values[1]) << row.value;
  }
}

// Adds the steps for the default options of a printer that has just been created. Tests call
// created() first, then configure() with a function that sets the options in the open dialog.
struct Defaults : Flow {
  // Create printer name with the server's TBCP driver, ready for "Configure
  // Printer".
  void created(const char *name)
  {
    toDriverPane(name);
    chooseModel("HP LaserJet 4000 Series PS");
    ASSERT_EQ(PrinterWizard::PANE_FINAL, w->pane()) << w->errorMessage->label();
    ASSERT_NE(nullptr, w->ppd_file);
    // Setting defaults uses VORN-Add-Printer as well, so the creation's own request must leave the
    // log before anything is counted.
    e.server.clearLog();
  }
  // Run set_options with the dialog answered by fn (then OK or Cancel).
  void configure(std::function<void(PrinterOptions *)> fn, bool ok = true)
  {
    bool answered = false;
    // Tries again every 0.05 seconds until the dialog is shown. The function holds itself and the
    // locals by reference, so it has to finish before configure() returns.
    std::function<void()> answer = [&] {
      if (!w->optionsDialog || !w->optionsDialog->shown()) {
        later(0.05, answer);
        return;
      }
      answered = true;
      fn(w->optionsDialog);
      if (ok)
        w->optionsDialog->ok->do_callback();
      else
        w->optionsDialog->cancel->do_callback();
    };
    // Queued before the button is pressed, because the callback runs the dialog and comes back
    // once it has been answered.
    later(0.05, answer);
    w->configureButton->do_callback();
    // Fails if the button came back without showing a dialog, in which case fn never ran and later
    // checks would mean nothing.
    EXPECT_TRUE(answered);
  }
  static void choose(Fl_Choice *c, const char *text)
  {
    // guiChoiceFind() gives a negative number for a text that is not in the menu. Setting the
    // value runs no callback, so it is called by hand.
    int i = guiChoiceFind(c, text);
    ASSERT_GE(i, 0) << text;
    c->value(i);
    c->do_callback();
  }
};

TEST_F(Defaults, NothingChangedSendsNothing)
{
  created("Unchanged");
  // The file is compared byte for byte: an OK without changes must not rewrite the driver.
  std::string before = readFile(w->temp_file);
  configure([](PrinterOptions *) {});
  EXPECT_TRUE(e.server.ippRequests("VORN-Add-Printer").empty());
  EXPECT_EQ(before, readFile(w->temp_file));
  // A banner is really changed here, so it is Cancel that holds back the request, not the lack of
  // a change.
  configure([](PrinterOptions *d) { choose(d->bannerStart, "standard"); }, false);
  EXPECT_TRUE(e.server.ippRequests("VORN-Add-Printer").empty()) << "Cancel sends nothing";
  EXPECT_TRUE(e.boxes.boxes.empty()) << e.boxes.texts();
}

TEST_F(Defaults, BannersProtocolAndDriverDefaultsAreSent)
{
  created("Configured");
  // A comment line longer than a read buffer, with "*Default" text where
  // a second piece of it would begin: it is not a line of its own.
  std::string comment = "*% " + std::string(1020, 'c') + "*DefaultResolution: 300dpi\n";
  {
    std::ofstream f(w->temp_file, std::ios::app);
    f << comment;
  }
  configure([&](PrinterOptions *d) {
    EXPECT_TRUE(d->installed_shown);
    EXPECT_FALSE(d->options_shown) << "only the job options";
    choose(d->bannerStart, "standard");
    choose(d->bannerEnd, "standard");
    choose(d->binaryPS, "TBCP");
    ppdMarkOption(w->ppd_file, "PageSize", "A4");
    ppdMarkOption(w->ppd_file, "InputSlot", "Tray1");
  });
  std::vector<json> r = e.server.ippRequests("VORN-Add-Printer");
  ASSERT_EQ(1u, r.size());
  EXPECT_EQ("/admin/", r[0]["path"]);
  EXPECT_EQ("ipp://127.0.0.1/printers/Configured", logged(r[0], "printer-uri"));
  const json *sheets = findLoggedAttr(r[0], "job-sheets-default");
  ASSERT_NE(nullptr, sheets);
  EXPECT_EQ("printer", (*sheets)["group"]);
  EXPECT_EQ("name", (*sheets)["tag"]);
  EXPECT_EQ(json::array({"standard", "standard"}), (*sheets)["values"]);
  EXPECT_TRUE(logged(r[0], "device-uri").is_null()) << "only the defaults";
  EXPECT_TRUE(e.boxes.saw("Default options set for Configured.")) << e.boxes.texts();

  // The driver sent is the rewritten one.
  std::string driver = readFile(w->temp_file);
  EXPECT_EQ(sha256Hex(driver), r[0]["ipp"]["document_sha256"]);
  for (const char *line : {"*DefaultPageSize: A4\n", "*DefaultPageRegion: A4\n",
                           "*DefaultImageableArea: A4\n", "*DefaultPaperDimension: A4\n",
                           "*DefaultInputSlot: Tray1\n", "*DefaultResolution: 600dpi\n"})
    EXPECT_NE(std::string::npos, driver.find(line)) << line;
  EXPECT_EQ(std::string::npos, driver.find("*DefaultPageSize: Letter"));
  EXPECT_NE(std::string::npos, driver.find("*DefaultColorSpace: Gray")) << "lines it does not own stay";
  EXPECT_NE(std::string::npos, driver.find(comment)) << "the long comment stays whole";
  ASSERT_GE(driver.size(), 21u);
  EXPECT_EQ("*vornProtocol: TBCP\n", driver.substr(driver.size() - 20));
  EXPECT_STREQ("A4", ppdFindOption(w->ppd_file, "PageSize")->defchoice);

  // Back to the first protocol: the old line goes, no new one comes.
  e.server.clearLog();
  e.boxes.clear();
  configure([&](PrinterOptions *d) { choose(d->binaryPS, "None"); });
  driver = readFile(w->temp_file);
  EXPECT_EQ(std::string::npos, driver.find("vornProtocol"));
  ASSERT_EQ(1u, e.server.ippRequests("VORN-Add-Printer").size());
}

TEST_F(Defaults, RefusedDefaultsSayWhy)
{
  created("RefusedDefaults");
  // Set after created(), which uses the same operation and would otherwise use up the single
  // count.
  e.server.control({{"fault", {{"kind", "ipp-status"}, {"value", "0x0401"},
                               {"operation", "VORN-Add-Printer"}, {"count", 1}}}});
  configure([](PrinterOptions *d) { choose(d->bannerStart, "secret"); });
  EXPECT_TRUE(e.boxes.saw("Unable to set default options - client-error-forbidden!"))
      << e.boxes.texts();
  EXPECT_FALSE(e.boxes.saw("Default options set"));
}

TEST_F(Defaults, TestPageOfTheNewPrinter)
{
  created("TestMe");
  w->testPageButton->do_callback();
  std::vector<json> r = e.server.ippRequests("Print-Job");
  ASSERT_EQ(1u, r.size());
  std::string uri = logged(r[0], "printer-uri").get<std::string>();
  // "/printers" is 9 characters, so going back 9 from the last slash yields "/printers/TestMe"
  // whatever host and port come before it.
  EXPECT_EQ("/printers/TestMe", uri.substr(uri.rfind('/') - 9)) << uri;
  EXPECT_EQ("Printer Test Page", logged(r[0], "job-name"));
  EXPECT_GT(r[0]["ipp"]["document_length"].get<int>(), 0);
  bool said = false;
  // rfind() with position 0 is a test for a prefix; the job number after the last dash is left
  // open.
  for (const auto &b : e.boxes.boxes)
    said |= b.kind == GUI_MESSAGE && b.text.rfind("Test page sent - request ID is TestMe-", 0) == 0;
  EXPECT_TRUE(said) << e.boxes.texts();
}

// Fixture for the main window, pointed at the test server's own port. The log is cleared after
// start-up, so listings() counts the printer lists asked for since the last clearLog().
struct MainWindow : ::testing::Test {
  WizardEnv e;
  PrinterManager *pm = nullptr;
  void SetUp() override
  {
    REQUIRE_DISPLAY();
    ASSERT_TRUE(e.start());
    pm = new PrinterManager(("ipp://127.0.0.1:" + std::to_string(e.server.port()) + "/printers/").c_str());
    settle(pm);
    e.server.clearLog();
  }
  // Also runs when SetUp() stopped early; pm is then still null, and deleting null does nothing.
  void TearDown() override { delete pm; }
  int listings() { return (int)e.server.ippRequests("VORN-Get-Printers").size(); }
};

TEST_F(MainWindow, AddAndModifyOpenTheWizardAndPollsWaitForIt)
{
  // Made when first needed: its device inventory does not hold up the
  // window's start.
  EXPECT_EQ(nullptr, pm->printerWizard);
  EXPECT_TRUE(e.server.ippRequests("VORN-Get-Devices").empty());
  // FLTK's Ctrl flag is 0x40000 and "n" is 0x6e, which add up to 0x4006e.
  EXPECT_EQ(0x4006e, PrinterManager::addItem->shortcut()) << "Ctrl+N";
  pm->show();
  pm->addItem->do_callback(pm->menuBar);
  PrinterWizard *w = pm->printerWizard;
  ASSERT_NE(nullptr, w);
  // The devices are asked for once, when the wizard is made by the first Add.
  EXPECT_EQ(1u, e.server.ippRequests("VORN-Get-Devices").size());
  e.server.clearLog();
  EXPECT_TRUE(w->shown());
  EXPECT_EQ(PrinterWizard::PANE_WELCOME, w->pane());
  EXPECT_STREQ("127.0.0.1", w->server());
  // The wizard takes server and port from the window; another port would send its requests
  // somewhere else.
  EXPECT_EQ(e.server.port(), w->port());

  // No poll while it is shown, one soon after it closes.
  runFor(2.5);
  EXPECT_EQ(0, listings());
  w->hide();
  EXPECT_TRUE(runUntil([&] { return listings() > 0; }, 3.0));
  // Exactly one listing: polls held back while the wizard was open are not made up for one by one.
  EXPECT_EQ(1, listings());

  // Modify opens the printer of the current line.
  int line = 0;
  for (int i = 1; i <= pm->infoList->size(); i++)
    if (!strncmp(pm->infoList->text(i), "Plotter\n", 8))
      line = i;
  ASSERT_GT(line, 0);
  pm->infoList->select(line);
  // select() marks the line, value() makes it the current one, and Modify goes by the current
  // line.
  pm->infoList->value(line);
  pm->modifyItem->do_callback(pm->menuBar);
  EXPECT_TRUE(w->shown());
  EXPECT_STREQ("Plotter", w->printerName->value());
  // This printer's device is an LPD one, so loading it selects that button and puts the queue name
  // into its field.
  EXPECT_EQ(1, w->lpdButton->value());
  EXPECT_STREQ("raw", w->lpdName->value());
  w->hide();
  EXPECT_TRUE(e.boxes.boxes.empty()) << e.boxes.texts();
}

// A double click as the user makes it, on window coordinates x, y of the
// main window (through FLTK's dispatch, as the X server's events go).
static void doubleClick(PrinterManager *pm, int x, int y)
{
  for (int click = 0; click < 2; click++) {
    Fl::e_x = x;
    Fl::e_y = y;
    Fl::e_x_root = pm->window->x() + x;
    Fl::e_y_root = pm->window->y() + y;
    Fl::e_keysym = FL_Button + FL_LEFT_MOUSE;
    Fl::e_clicks = click;
    Fl::e_is_click = 1;
    Fl::e_state = FL_BUTTON1;
    Fl::handle(FL_PUSH, pm->window);
    Fl::e_state = 0;
    Fl::handle(FL_RELEASE, pm->window);
  }
  Fl::e_clicks = 0;
}

// The line of the list that starts with name, or 0.
static int lineOf(PrinterManager *pm, const char *name)
{
  for (int i = 1; i <= pm->infoList->size(); i++)
    if (!strncmp(pm->infoList->text(i), name, strlen(name)) && pm->infoList->text(i)[strlen(name)] == '\n')
      return i;
  return 0;
}

// While the wizard is open the main window takes no input and says why;
// the printer the wizard creates is listed and selected at once, while the
// wizard still shows its last pane; closing the wizard gives the window
// back.
TEST_F(MainWindow, TheListFollowsTheWizardWhichHoldsTheWindow)
{
  pm->show();
  ASSERT_TRUE(runUntil([&] { return pm->window->visible() != 0; }, 5.0));
  settle(pm);
  std::string before = pm->location();
  int photo = lineOf(pm, "Photo");
  ASSERT_GT(photo, 0);
  pm->infoList->make_visible(photo);
  int y = 0;
  for (int yy = pm->infoList->y(); yy < pm->infoList->y() + pm->infoList->h(); yy++)
    if (pm->infoList->line_at(yy) == photo) {
      y = yy + 3;
      break;
    }
  ASSERT_GT(y, 0);

  pm->addItem->do_callback(pm->menuBar);
  PrinterWizard *w = pm->printerWizard;
  ASSERT_TRUE(w->shown());
  EXPECT_TRUE(pm->input_held());
  EXPECT_FALSE(pm->infoList->active());
  EXPECT_FALSE(pm->menuBar->active());
  EXPECT_FALSE(pm->locationBar->active());
  EXPECT_NE(std::string::npos, std::string(pm->statusBar->label()).find("A wizard is open: this window takes no input"))
      << pm->statusBar->label();
  doubleClick(pm, pm->infoList->x() + 40, y);
  runFor(0.3);
  EXPECT_EQ(before, pm->location()) << "a double click while the wizard is open opens nothing";

  // The new printer: listed and selected before the wizard closes.
  e.server.clearLog();
  w->forward();
  w->printerName->value("NewLaser");
  w->forward();
  w->networkButton->setonly();
  w->forward();
  w->networkHost->value("10.0.0.9");
  w->forward();
  w->model("HP LaserJet 4000 Series PS");
  w->update_next();
  w->forward();
  ASSERT_EQ(PrinterWizard::PANE_FINAL, w->pane()) << w->errorMessage->label();
  EXPECT_TRUE(runUntil([&] { return lineOf(pm, "NewLaser") > 0; }, 3.0)) << "listed at once";
  int line = lineOf(pm, "NewLaser");
  ASSERT_GT(line, 0);
  EXPECT_TRUE(pm->infoList->selected(line));
  EXPECT_EQ(line, pm->infoList->value()) << "the new line is the current one";
  for (int i = 1; i <= pm->infoList->size(); i++)
    if (i != line) {
      EXPECT_FALSE(pm->infoList->selected(i)) << i;
    }
  EXPECT_TRUE(w->shown());
  EXPECT_TRUE(pm->input_held());

  // Closed: the window takes input again.
  w->cancelButton->do_callback();
  EXPECT_FALSE(pm->input_held());
  EXPECT_TRUE(pm->infoList->active());
  EXPECT_TRUE(pm->menuBar->active());
  settle(pm);
  EXPECT_EQ(std::string::npos, std::string(pm->statusBar->label()).find("A wizard is open"));
  photo = lineOf(pm, "Photo");
  pm->infoList->make_visible(photo);
  for (int yy = pm->infoList->y(); yy < pm->infoList->y() + pm->infoList->h(); yy++)
    if (pm->infoList->line_at(yy) == photo) {
      y = yy + 3;
      break;
    }
  doubleClick(pm, pm->infoList->x() + 40, y);
  EXPECT_TRUE(runUntil([&] { return std::string(pm->location()).find("/printers/Photo") != std::string::npos; }, 3.0))
      << pm->location();
  EXPECT_TRUE(e.boxes.boxes.empty()) << e.boxes.texts();
}

}  // namespace
