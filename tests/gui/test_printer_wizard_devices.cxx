// The printer wizard's devices: the inventory from the server and the USB
// backend (a stand-in that can hang or fail, and ones that flood or
// repeat themselves), device URIs built from the panes and spread back
// over them, browsing Windows printers with a stand-in smbclient that
// prints what Debian's prints, with its password retry, and ones that
// flood, and the IPP printers found on the network: the browse's records
// fed to the wizard, the browse without a daemon, and a real Avahi daemon
// (as root) with printers published into it.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Window.H>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "avahitest.h"
#include "gui-password.h"
#include "wizard-testing.h"

using namespace wizardtest;

namespace {

double seconds()
{
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

// The URIs of a port list's lines (their data).
std::vector<std::string> lineURIs(Fl_Browser *b)
{
  std::vector<std::string> out;
  for (int i = 1; i <= b->size(); i++)
    out.push_back(b->data(i) ? (const char *)b->data(i) : "(none)");
  return out;
}

TEST(Devices, BackendLines)
{
  struct {
    const char *line;
    int ok;
    const char *uri, *label;
  } rows[] = {
    {"direct usb://HP/DeskJet%20970C?serial=1 \"HP DeskJet\" \"USB Printer #1\"", 1,
     "usb://HP/DeskJet%20970C?serial=1", "USB Printer #1 (HP DeskJet)"},
    {"direct usb://A/B\t\"Make\"\t\"Info\" \"1284 id\" \"\"", 1, "usb://A/B", "Info (Make)"},
    {"direct usb://A/B \"Make\" \"Info without its quote", 1, "usb://A/B",
     "Info without its quote (Make)"},
    // The backend names itself with the bare "usb".
    {"direct usb \"Unknown\" \"USB Printer (usb)\"", 0, "", ""},
    {"direct usb://A/B \"Make\"", 0, "", ""},
    {"direct usb://A/B Make Info", 0, "", ""},
    {"direct usb://A/B \"\" \"Info\"", 0, "", ""},
    {"direct usb://A/B \"Make \"Info\"", 0, "", ""},
    {"direct", 0, "", ""},
    {"", 0, "", ""},
  };
  for (const auto &row : rows) {
    char uri[1024] = "", label[1024] = "";
    ASSERT_EQ(row.ok, usb_parse_line(row.line, uri, sizeof(uri), label, sizeof(label))) << row.line;
    if (row.ok) {
      EXPECT_STREQ(row.uri, uri) << row.line;
      EXPECT_STREQ(row.label, label) << row.line;
    }
  }
  // Overlong fields are refused, not cut into the next field.
  std::string long_class = std::string(64, 'c') + " usb://a \"m\" \"i\"";
  std::string long_uri = "direct usb://" + std::string(1020, 'u') + " \"m\" \"i\"";
  std::string long_make = "direct usb://a \"" + std::string(128, 'm') + "\" \"i\"";
  std::string long_info = "direct usb://a \"m\" \"" + std::string(256, 'i') + "\"";
  for (const std::string &line : {long_class, long_uri, long_make, long_info}) {
    char uri[1024], label[1024];
    EXPECT_EQ(0, usb_parse_line(line.c_str(), uri, sizeof(uri), label, sizeof(label)))
        << line.substr(0, 40);
  }
}

TEST(Devices, InventoryFromTheServerAndTheUSBBackend)
{
  WizardEnv e;
  REQUIRE_SERVER(e);
  PrinterWizard *w = e.make();
  std::vector<json> r = e.server.ippRequests("VORN-Get-Devices");
  ASSERT_EQ(1u, r.size());
  EXPECT_EQ("/", r[0]["path"]);
  EXPECT_EQ("ipp://localhost/printers/", logged(r[0], "printer-uri", "operation", "uri"));

  // Labels with the make and model unless it is unknown in any case; a
  // serial port is kept without its options.
  EXPECT_EQ((std::vector<std::string>{"Serial Port #1", "Serial Port #2"}), lines(w->serialPort));
  EXPECT_EQ((std::vector<std::string>{"serial:/dev/ttyS0", "serial:/dev/ttyS1"}),
            lineURIs(w->serialPort));
  EXPECT_EQ((std::vector<std::string>{"Parallel Port #1 (EPSON Stylus Photo 890)",
                                      "Parallel Port #2", "USB Printer #1 (HP DeskJet 970C)",
                                      "USB Printer #2 (EPSON Stylus Photo 890)",
                                      "USB Printer #3 (Lexmark C510)"}),
            lines(w->parallelPort));
  EXPECT_EQ((std::vector<std::string>{"parallel:/dev/lp0", "parallel:/dev/lp1",
                                      "usb://HP/DeskJet%20970C?serial=MY12345",
                                      "usb://EPSON/Stylus%20Photo%20890?serial=L1234",
                                      "usb://Lexmark/C510?serial=99"}),
            lineURIs(w->parallelPort));
  for (Fl_Widget *b : {(Fl_Widget *)w->serialButton, (Fl_Widget *)w->parallelButton,
                       (Fl_Widget *)w->networkButton, (Fl_Widget *)w->lpdButton,
                       (Fl_Widget *)w->smbButton, (Fl_Widget *)w->ippButton})
    EXPECT_TRUE(b->active()) << b->label();
  EXPECT_EQ(standins() + "/samba/smbclient", w->smbclient_path);
  EXPECT_STREQ("", w->parallelStatus->label());
  EXPECT_EQ(w->num_devices, w->serialPort->size() + w->parallelPort->size());
  EXPECT_TRUE(e.boxes.boxes.empty()) << e.boxes.texts();
}

TEST(Devices, BackendThatHangsOrFailsAndNoSambaClient)
{
  WizardEnv e;
  REQUIRE_SERVER(e);
  double limit = PrinterWizard::usb_timeout;
  PrinterWizard::usb_timeout = 1;
  {
    ScopedEnv mode("USB_STANDIN_MODE", "hang");
    double start = seconds();
    PrinterWizard *w = e.make();
    double took = seconds() - start;
    EXPECT_LT(took, 5.0) << "ended at its time limit";
    // What it said before it hung stays; the pane says what happened.
    EXPECT_EQ("USB Printer #2 (EPSON Stylus Photo 890)", lines(w->parallelPort).back());
    EXPECT_NE(std::string::npos,
              std::string(w->parallelStatus->label()).find("did not finish within 1 seconds"));
  }
  {
    ScopedEnv mode("USB_STANDIN_MODE", "fail");
    PrinterWizard *w = e.make();
    EXPECT_EQ((std::vector<std::string>{"Parallel Port #1 (EPSON Stylus Photo 890)",
                                        "Parallel Port #2", "USB Printer #1 (HP DeskJet 970C)"}),
              lines(w->parallelPort));
    EXPECT_TRUE(w->parallelButton->active());
  }
  {
    // No backend at all, and no smbclient anywhere.
    TempDir empty;
    ScopedEnv bin("VORN_SERVERBIN", empty.path().c_str());
    ScopedEnv path("PATH", empty.path().c_str());
    e.boxes.clear();
    PrinterWizard *w = e.make();
    EXPECT_TRUE(w->parallelButton->active());
    EXPECT_EQ(3, w->parallelPort->size());
    EXPECT_FALSE(w->smbButton->active());
    EXPECT_TRUE(e.boxes.saw("Unable to find smbclient program")) << e.boxes.texts();
  }
  PrinterWizard::usb_timeout = limit;
}

// A USB backend of the test's own, dir/backend/usb (for VORN_SERVERBIN =
// dir): it adds a line to dir/runs each time it runs, then runs body.
void usbBackend(const TempDir &dir, const std::string &body)
{
  std::string path = dir.write("backend/usb", "#!/bin/sh\necho run >> " + dir.file("runs") +
                                                  "\n" + body);
  chmod(path.c_str(), 0755);
}

// The URIs the USB backend added to a port list after the server's first.
std::vector<std::string> addedURIs(Fl_Browser *b, int from_server)
{
  std::vector<std::string> all = lineURIs(b);
  return std::vector<std::string>(all.begin() + std::min((size_t)from_server, all.size()),
                                  all.end());
}

TEST(Devices, TheUSBBackendRunsOncePerInventoryHoweverOftenTheServerNamesIt)
{
  WizardEnv e;
  REQUIRE_SERVER(e);
  json usb = {{"class", "direct"}, {"info", "USB Printer"}, {"make_and_model", "Unknown"},
              {"uri", "usb"}};
  json lp = {{"class", "direct"}, {"info", "Parallel Port #1"}, {"make_and_model", "Unknown"},
             {"uri", "parallel:/dev/lp0"}};
  ASSERT_TRUE(e.server.control({{"set", {{"devices", {usb, lp, usb, usb}}}}})["ok"].get<bool>());
  TempDir bin;
  usbBackend(bin, "echo 'direct usb://A/B?serial=1 \"Make A\" \"Printer A\"'\nexec sleep 600\n");
  e.env.set("VORN_SERVERBIN", bin.path().c_str());
  double limit = PrinterWizard::usb_timeout;
  PrinterWizard::usb_timeout = 1;
  double start = seconds();
  PrinterWizard *w = e.make();
  double took = seconds() - start;
  PrinterWizard::usb_timeout = limit;
  EXPECT_EQ("run\n", readFile(bin.file("runs"))) << "one run of the backend, after " << took
                                                 << " s";
  EXPECT_EQ((std::vector<std::string>{"usb://A/B?serial=1", "parallel:/dev/lp0"}),
            lineURIs(w->parallelPort));
  EXPECT_NE(std::string::npos,
            std::string(w->parallelStatus->label()).find("did not finish within 1 seconds"));
}

TEST(Devices, ABackendThatFloodsOrRepeatsItselfIsBounded)
{
  WizardEnv e;
  REQUIRE_SERVER(e);
  // The basic scenario's port list has three entries of the server's
  // before the backend's, the USB printer usb://HP/... among them.
  const int FROM_SERVER = 3;
  std::string many;
  for (int i = 0; i < USB_MAX_PRINTERS + 10; i++)
    many += "echo 'direct usb://M/P?serial=" + std::to_string(i) + " \"M\" \"P" +
            std::to_string(i) + "\"'\n";
  std::vector<std::string> first_ones;
  for (int i = 0; i < USB_MAX_PRINTERS; i++)
    first_ones.push_back("usb://M/P?serial=" + std::to_string(i));
  struct {
    const char *name;
    std::string body;
    std::vector<std::string> added;
    std::string note;   // a part of the pane's note; empty: no note
  } rows[] = {
    // A printer said again, or one the server listed, is listed once.
    {"repeats",
     "yes 'direct usb://A/B?serial=1 \"Make\" \"Printer A\"' | head -n 20000\n"
     "echo 'direct usb://C/D \"Make\" \"Printer C\"'\n"
     "echo 'direct usb://A/B?serial=1 \"Other\" \"Printer A again\"'\n"
     "echo 'direct usb://HP/DeskJet%20970C?serial=MY12345 \"HP\" \"Again\"'\n",
     {"usb://A/B?serial=1", "usb://C/D"}, ""},
    {"flood", "exec yes 'direct usb://A/B \"M\" \"I\"'\n", {"usb://A/B"},
     "printed more than " + std::to_string(GUI_RUN_MAX_LINES) + " lines; its output was cut."},
    {"endless", "yes 'direct usb://A/B \"M\" \"I\" ' | tr -d '\\n'\n", {},
     "printed more than " + std::to_string(GUI_RUN_MAX_BYTES >> 20) + " MiB; its output was cut."},
    {"many", many, first_ones,
     "The USB backend reported more than " + std::to_string(USB_MAX_PRINTERS) +
         " printers; the others are not listed."},
  };
  for (const auto &row : rows) {
    TempDir bin;
    usbBackend(bin, row.body);
    e.env.set("VORN_SERVERBIN", bin.path().c_str());
    PrinterWizard *w = e.make();
    EXPECT_EQ(row.added, addedURIs(w->parallelPort, FROM_SERVER)) << row.name;
    EXPECT_EQ(w->num_devices, w->serialPort->size() + w->parallelPort->size()) << row.name;
    std::string note = w->parallelStatus->label() ? w->parallelStatus->label() : "";
    if (row.note.empty())
      EXPECT_EQ("", note) << row.name;
    else
      EXPECT_NE(std::string::npos, note.find(row.note)) << row.name << ": " << note;
    EXPECT_EQ("run\n", readFile(bin.file("runs"))) << row.name;
  }
}

TEST(Devices, UnreachableServerOffersNothing)
{
  REQUIRE_DISPLAY();
  TestHome home;
  ScopedEnv env("VORN_SERVER", "127.0.0.1:1");
  vornResetSettings();
  BoxRecorder boxes;
  PrinterWizard w;
  for (Fl_Widget *b : {(Fl_Widget *)w.serialButton, (Fl_Widget *)w.parallelButton,
                       (Fl_Widget *)w.networkButton, (Fl_Widget *)w.lpdButton,
                       (Fl_Widget *)w.smbButton, (Fl_Widget *)w.ippButton})
    EXPECT_FALSE(b->active());
  EXPECT_STREQ("Unable to connect to the Calvero server!", w.errorMessage->label());
  EXPECT_STREQ("Unable to connect to the Calvero server!", w.connectionStatus->label());
  EXPECT_TRUE(boxes.boxes.empty()) << boxes.texts();
  vornResetSettings();
}

// A wizard whose lists hold the basic scenario's ports.
struct Panes : ::testing::Test {
  WizardEnv e;
  PrinterWizard *w = nullptr;
  void SetUp() override
  {
    REQUIRE_DISPLAY();
    ASSERT_TRUE(e.start());
    w = e.make();
  }
  int line(Fl_Browser *b, const std::string &uri)
  {
    for (int i = 1; i <= b->size(); i++)
      if (uri == (const char *)b->data(i))
        return i;
    return 0;
  }
};

TEST_F(Panes, SerialURIsBuiltAndSpreadBack)
{
  w->serialPort->select(line(w->serialPort, "serial:/dev/ttyS1"));
  w->serialBaud->value(3);     // 9600
  w->serialParity->value(1);   // Even
  w->serialBits->value(1);     // 8
  w->serialFlow->value(2);     // RTS+CTS
  ASSERT_EQ(1, w->build_device_uri(PrinterWizard::PANE_SERIAL));
  EXPECT_STREQ("serial:/dev/ttyS1?baud=9600+parity=even+bits=8+flow=hard", w->device_uri());

  struct {
    const char *uri;
    int line, baud, bits, parity, flow;
  } rows[] = {
    {"serial:/dev/ttyS1?baud=9600+parity=even+bits=8+flow=hard", 2, 3, 1, 1, 2},
    {"serial:/dev/ttyS0?baud=115200+bits=7+parity=odd+flow=dtrdsr", 1, 7, 0, 2, 3},
    // Unknown rates, bits and names leave the choices as they were.
    {"serial:/dev/ttyS0?baud=300+bits=9+stop=2+flow=xyz", 1, 7, 0, 2, 3},
    {"serial:/dev/ttyS1?parity=none+flow=soft+", 2, 7, 0, 0, 1},
    {"serial:/dev/ttyS9", 0, 7, 0, 0, 1},
  };
  for (const auto &row : rows) {
    w->device_uri(row.uri);
    EXPECT_STREQ(row.uri, w->device_uri());
    EXPECT_EQ(1, w->serialButton->value()) << row.uri;
    EXPECT_EQ(0, w->ippButton->value()) << row.uri;
    EXPECT_EQ(row.line, w->serialPort->value()) << row.uri;
    EXPECT_EQ(row.baud, w->serialBaud->value()) << row.uri;
    EXPECT_EQ(row.bits, w->serialBits->value()) << row.uri;
    EXPECT_EQ(row.parity, w->serialParity->value()) << row.uri;
    EXPECT_EQ(row.flow, w->serialFlow->value()) << row.uri;
  }
  // Resetting leaves the data bits where they were.
  w->device_uri(nullptr);
  EXPECT_EQ(0, w->serialBits->value());
  EXPECT_EQ(0, w->serialBaud->value());
  EXPECT_EQ(0, w->serialPort->value());
  EXPECT_EQ(0, w->serialButton->value());

  char uri[64];
  EXPECT_EQ(0, serial_uri("serial:/dev/ttyS0", 8, 0, 0, 0, uri, sizeof(uri))) << "no such rate";
  EXPECT_EQ(0, serial_uri(std::string(60, 's').c_str(), 0, 0, 0, 0, uri, sizeof(uri)))
      << "does not fit";
}

TEST_F(Panes, OtherURIsSpreadOverTheirPanes)
{
  w->device_uri("usb://HP/DeskJet%20970C?serial=MY12345");
  EXPECT_EQ(1, w->parallelButton->value());
  EXPECT_EQ(line(w->parallelPort, "usb://HP/DeskJet%20970C?serial=MY12345"),
            w->parallelPort->value());
  w->device_uri("parallel:/dev/lp1");
  EXPECT_EQ(2, w->parallelPort->value());

  w->device_uri("socket://printer.example:9101");
  EXPECT_EQ(1, w->networkButton->value());
  EXPECT_EQ(0, w->parallelButton->value());
  EXPECT_STREQ("printer.example", w->networkHost->value());
  EXPECT_STREQ("9101", w->networkPort->value());

  w->device_uri("lpd://plotserver.office.example/raw");
  EXPECT_EQ(1, w->lpdButton->value());
  EXPECT_STREQ("plotserver.office.example", w->lpdHost->value());
  EXPECT_STREQ("raw", w->lpdName->value());

  w->device_uri("smb://FILESERVER/laserjet");
  EXPECT_EQ(1, w->smbButton->value());
  EXPECT_STREQ("", w->smbGroup->value());
  EXPECT_STREQ("FILESERVER", w->smbHost->value());
  EXPECT_STREQ("laserjet", w->smbPrinter->value());
  // With a workgroup, the URI's host part is the workgroup.
  w->device_uri("smb://OFFICE/FILESERVER/HP%20LaserJet");
  EXPECT_STREQ("OFFICE", w->smbGroup->value());
  EXPECT_STREQ("FILESERVER", w->smbHost->value());
  EXPECT_STREQ("HP LaserJet", w->smbPrinter->value());

  for (const char *uri : {"http://10.0.0.7:631/ipp/port2", "ipp://annex/printers/phaser",
                          "file:/dev/null"}) {
    w->device_uri(uri);
    EXPECT_EQ(1, w->ippButton->value()) << uri;
    EXPECT_EQ(0, w->smbButton->value()) << uri;
    EXPECT_STREQ(uri, w->ippURI->value());
  }
}

TEST_F(Panes, NetworkURIsAndTheirChecks)
{
  struct {
    int pane;
    const char *host, *second;   // host and port or queue
    const char *uri;             // null: refused
  } rows[] = {
    {PrinterWizard::PANE_NETWORK, "10.0.0.7", "9100", "socket://10.0.0.7:9100"},
    {PrinterWizard::PANE_NETWORK, "::1", "9101", "socket://[::1]:9101"},
    {PrinterWizard::PANE_NETWORK, "[fe80::1]", "9100", "socket://[fe80::1]:9100"},
    {PrinterWizard::PANE_NETWORK, "two words", "9100", nullptr},
    {PrinterWizard::PANE_NETWORK, "host/path", "9100", nullptr},
    {PrinterWizard::PANE_NETWORK, "user@host", "9100", nullptr},
    {PrinterWizard::PANE_NETWORK, "host:9100", "9100", nullptr},
    {PrinterWizard::PANE_NETWORK, "host", "0", nullptr},
    {PrinterWizard::PANE_NETWORK, "host", "70000", nullptr},
    {PrinterWizard::PANE_LPD, "lpdhost", "raw", "lpd://lpdhost/raw"},
    {PrinterWizard::PANE_LPD, "lpdhost", "queue?reserve=yes", "lpd://lpdhost/queue?reserve=yes"},
    {PrinterWizard::PANE_LPD, "lpdhost", "two words", nullptr},
    {PrinterWizard::PANE_LPD, "", "raw", nullptr},
  };
  for (const auto &row : rows) {
    e.boxes.clear();
    w->device_uri(nullptr);
    Fl_Input *host = row.pane == PrinterWizard::PANE_NETWORK ? w->networkHost : w->lpdHost;
    Fl_Input *second = row.pane == PrinterWizard::PANE_NETWORK ? (Fl_Input *)w->networkPort
                                                               : w->lpdName;
    host->value(row.host);
    second->value(row.second);
    int ok = w->build_device_uri(row.pane);
    EXPECT_EQ(row.uri != nullptr, ok) << row.host << " " << row.second;
    if (row.uri)
      EXPECT_STREQ(row.uri, w->device_uri());
    else
      EXPECT_EQ(1u, e.boxes.boxes.size()) << "one alert for " << row.host;
  }

  struct {
    const char *text;
    int ok;
  } ipp[] = {
    {"ipp://10.0.0.5/printers/name", 1},
    {"http://10.0.0.7:631/ipp/port2", 1},
    {"socket://10.0.0.7", 1},
    {"no scheme", 0},
    {"10.0.0.5/printers/x", 0},
    {"ipp:", 0},
    {"1pp://x", 0},
    {"ipp://host/with space", 0},
  };
  for (const auto &row : ipp) {
    w->ippURI->value(row.text);
    EXPECT_EQ(row.ok, w->build_device_uri(PrinterWizard::PANE_IPP)) << row.text;
  }
  std::string overlong = "ipp://" + std::string(1020, 'h');
  w->ippURI->value(overlong.c_str());
  e.boxes.clear();
  EXPECT_EQ(0, w->build_device_uri(PrinterWizard::PANE_IPP));
  EXPECT_TRUE(e.boxes.saw("too long")) << e.boxes.texts();
}

// File a SAMBA login as the password dialog does.
void fileLogin(const char *host, const char *user, const char *password)
{
  later(0.1, [=] {
    guiPasswordUsername()->value(user);
    guiPasswordPassword()->value(password);
    guiPasswordWindow()->hide();
  });
  ASSERT_NE(nullptr, guiGetPasswordFor(host, "SAMBA", "test"));
}

TEST_F(Panes, WindowsURIsWithAndWithoutWorkgroupAndLogin)
{
  w->smbHost->value("FILESERVER");
  w->smbPrinter->value("laserjet");
  ASSERT_EQ(1, w->build_device_uri(PrinterWizard::PANE_SMB));
  EXPECT_STREQ("smb://FILESERVER/laserjet", w->device_uri());
  w->smbGroup->value("OFFICE");
  ASSERT_EQ(1, w->build_device_uri(PrinterWizard::PANE_SMB));
  EXPECT_STREQ("smb://OFFICE/FILESERVER/laserjet", w->device_uri());
  // Share names with blanks are escaped.
  w->smbPrinter->value("HP LaserJet");
  ASSERT_EQ(1, w->build_device_uri(PrinterWizard::PANE_SMB));
  EXPECT_STREQ("smb://OFFICE/FILESERVER/HP%20LaserJet", w->device_uri());

  // A login given for the host goes right after "smb://", escaped.
  fileLogin("fileserver", "joe", "p@ss:w/rd");
  w->smbPrinter->value("laserjet");
  ASSERT_EQ(1, w->build_device_uri(PrinterWizard::PANE_SMB));
  EXPECT_STREQ("smb://joe:p%40ss%3Aw%2Frd@OFFICE/FILESERVER/laserjet", w->device_uri());
  w->smbGroup->value("");
  ASSERT_EQ(1, w->build_device_uri(PrinterWizard::PANE_SMB));
  EXPECT_STREQ("smb://joe:p%40ss%3Aw%2Frd@FILESERVER/laserjet", w->device_uri());
  guiClearPassword("fileserver", "SAMBA");

  // Modifying a printer keeps the login its URI carries while the host
  // stays; another host does not get it.
  w->device_uri("smb://ann:secret@OFFICE/FILESERVER/colour");
  ASSERT_EQ(1, w->build_device_uri(PrinterWizard::PANE_SMB));
  EXPECT_STREQ("smb://ann:secret@OFFICE/FILESERVER/colour", w->device_uri());
  w->smbHost->value("ACCOUNTS");
  ASSERT_EQ(1, w->build_device_uri(PrinterWizard::PANE_SMB));
  EXPECT_STREQ("smb://OFFICE/ACCOUNTS/colour", w->device_uri());
  w->device_uri(nullptr);
  w->smbHost->value("FILESERVER");
  w->smbPrinter->value("colour");
  ASSERT_EQ(1, w->build_device_uri(PrinterWizard::PANE_SMB));
  EXPECT_STREQ("smb://FILESERVER/colour", w->device_uri()) << "a reset forgets the login";
}

// What Debian's smbclient 4.17 printed for "-L" against a SAMBA server.
const char RECORDED[] =
  "\n"
  "\tSharename       Type      Comment\n"
  "\t---------       ----      -------\n"
  "\tprint$          Disk      Printer Drivers\n"
  "\tlaser           Printer   HP LaserJet 4000\n"
  "\tcolour          Printer   \n"
  "\tdocs            Disk      Printer manuals\n"
  "\tIPC$            IPC       IPC Service (Samba 4.17.12-Debian)\n"
  "Reconnecting with SMB1 for workgroup listing.\n"
  "\n"
  "\tServer               Comment\n"
  "\t---------            -------\n"
  "\tFILESERVER           Samba 4.17.12-Debian\n"
  "\tPRINTHOST            \n"
  "\n"
  "\tWorkgroup            Master\n"
  "\t---------            -------\n"
  "\tOFFICE               FILESERVER\n"
  "\tFINANCE              ACCOUNTS\n";

// The names of a section of output fed to the reader line by line.
std::vector<std::string> names(const std::string &output, smb_list_t kind)
{
  smb_reader_t reader;
  smb_list_begin(&reader, kind);
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);)
    smb_list_line(&reader, line.c_str());
  return reader.names;
}

TEST(SambaOutput, SectionsOfTheBrowseList)
{
  EXPECT_EQ((std::vector<std::string>{"laser", "colour"}), names(RECORDED, SMB_LIST_PRINTERS));
  EXPECT_EQ((std::vector<std::string>{"FILESERVER", "PRINTHOST"}), names(RECORDED, SMB_LIST_HOSTS));
  EXPECT_EQ((std::vector<std::string>{"OFFICE", "FINANCE"}), names(RECORDED, SMB_LIST_GROUPS));

  // Without the SMB1 listing there are no server or workgroup tables.
  std::string nosmb1 = std::string(RECORDED, strstr(RECORDED, "Reconnecting") - RECORDED) +
                       "SMB1 disabled -- no workgroup available\n";
  EXPECT_TRUE(names(nosmb1, SMB_LIST_GROUPS).empty());
  EXPECT_TRUE(names(nosmb1, SMB_LIST_HOSTS).empty());
  EXPECT_EQ(2u, names(nosmb1, SMB_LIST_PRINTERS).size());

  struct {
    const char *output;
    smb_list_t kind;
    std::vector<std::string> want;
  } rows[] = {
    // A heading line without dashes under it starts nothing; the search goes on.
    {"Workgroup of mine\nnothing\n\tWorkgroup  Master\n\t----  ----\n\tW1 M\n", SMB_LIST_GROUPS,
     {"W1"}},
    // The section ends at an empty line or at the end.
    {"\tServer  Comment\n\t------  -------\n\tA x\n\n\tB y\n", SMB_LIST_HOSTS, {"A"}},
    {"\tServer  Comment\n\t------  -------\n\tA\n\tB", SMB_LIST_HOSTS, {"A", "B"}},
    // Names that smbclient would take for options are not listed.
    {"\tServer  Comment\n\t------  -------\n\t-U evil\n\tGOOD x\n", SMB_LIST_HOSTS, {"GOOD"}},
    // Printer shares: second word exactly "Printer"; a line of fewer
    // than two words ends the table.
    {"\tSharename Type Comment\n\tx Printer\n\ty Printers\n\tz printer\n\tlone\n\tw Printer\n",
     SMB_LIST_PRINTERS, {"x"}},
    {"\tSharename   Typ\n\tx Printer\n", SMB_LIST_PRINTERS, {}},
    {"", SMB_LIST_GROUPS, {}},
  };
  for (const auto &row : rows)
    EXPECT_EQ(row.want, names(row.output, row.kind)) << row.output;

  // A name too long for the SAMBA client's arguments is left out, not cut.
  std::string longline = "\tServer  Comment\n\t------  -------\n\t" + std::string(2000, 'H') +
                         "\n\tSHORT x\n";
  EXPECT_EQ((std::vector<std::string>{"SHORT"}), names(longline, SMB_LIST_HOSTS));
}

// The stand-in's log: one line per run.
std::vector<std::string> runs(const std::string &log)
{
  std::vector<std::string> out;
  std::istringstream in(readFile(log));
  for (std::string l; std::getline(in, l);)
    out.push_back(l);
  return out;
}

TEST_F(Panes, BrowsingWorkgroupsHostsAndPrinters)
{
  TempDir dir;
  ScopedEnv log("SMBCLIENT_STANDIN_LOG", dir.file("runs").c_str());
  // Showing the pane asks nothing and runs nothing: Browse does.
  w->pane(PrinterWizard::PANE_SMB);
  EXPECT_FALSE(fileExists(dir.file("runs")));
  EXPECT_EQ(0, w->smbGroups->size());
  EXPECT_TRUE(w->smbBrowse->active());
  w->smbBrowse->do_callback();
  EXPECT_EQ((std::vector<std::string>{"OFFICE", "FINANCE"}), lines(w->smbGroups));
  w->smbGroups->select(1);
  w->smbGroups->do_callback();
  EXPECT_STREQ("OFFICE", w->smbGroup->value());
  EXPECT_EQ((std::vector<std::string>{"FILESERVER", "PRINTHOST"}), lines(w->smbHosts));
  w->smbHosts->select(1);
  w->smbHosts->do_callback();
  EXPECT_STREQ("FILESERVER", w->smbHost->value());
  EXPECT_EQ((std::vector<std::string>{"laserjet", "colour"}), lines(w->smbPrinters));
  w->smbPrinters->select(2);
  w->smbPrinters->do_callback();
  EXPECT_STREQ("colour", w->smbPrinter->value());
  EXPECT_TRUE(w->nextButton->active());

  // Each name is one argument, and nothing runs through a shell.
  EXPECT_EQ((std::vector<std::string>{"-L|localhost|-N PASSWD=unset",
                                      "-L|localhost|-N|-W|OFFICE PASSWD=unset",
                                      "-L|FILESERVER|-N|-W|OFFICE PASSWD=unset"}),
            runs(dir.file("runs")));
  // Showing the pane again does not list the workgroups again.
  w->pane(PrinterWizard::PANE_CONNECTION);
  w->pane(PrinterWizard::PANE_SMB);
  EXPECT_EQ(3u, runs(dir.file("runs")).size());

  // A typed host with shell syntax stays a plain argument; one that looks
  // like an option is refused before anything runs.
  w->smbHost->value("`id`;$(touch${IFS}pwned)");
  w->show_smb_printers();
  EXPECT_EQ("-L|`id`;$(touch${IFS}pwned)|-N|-W|OFFICE PASSWD=unset", runs(dir.file("runs")).back());
  EXPECT_FALSE(fileExists("pwned"));
  e.boxes.clear();
  e.boxes.answers.clear();
  w->smbHost->value("--authentication-file=/etc/shadow");
  w->show_smb_printers();
  EXPECT_EQ(4u, runs(dir.file("runs")).size());
  EXPECT_TRUE(e.boxes.saw("Could not get the browse list")) << e.boxes.texts();
}

TEST_F(Panes, PasswordRetryKeepsThePasswordOutOfTheArguments)
{
  TempDir dir;
  ScopedEnv log("SMBCLIENT_STANDIN_LOG", dir.file("runs").c_str());
  ScopedEnv mode("SMBCLIENT_STANDIN_MODE", "login");
  ScopedEnv user("SMBCLIENT_STANDIN_USER", "joe");
  ScopedEnv pass("SMBCLIENT_STANDIN_PASSWORD", "s3cret word");
  // A wrong password first, then the right one: each failure asks again.
  std::vector<std::pair<const char *, const char *>> logins = {{"joe", "wrong"},
                                                               {"joe", "s3cret word"}};
  size_t given = 0;
  std::vector<std::string> prompts;
  std::function<void()> answer = [&] {
    Fl_Window *dialog = guiPasswordWindow();
    if (dialog && dialog->shown() && given < logins.size()) {
      prompts.push_back(dialog->child(0)->as_group()->child(0)->label());
      guiPasswordUsername()->value(logins[given].first);
      guiPasswordPassword()->value(logins[given].second);
      given++;
      dialog->hide();
    }
    if (given < logins.size())
      later(0.1, answer);
  };
  later(0.1, answer);
  w->smbHost->value("FILESERVER");
  {
    // The trace names the command, never the password.
    ScopedEnv debug("DEBUG", "1");
    fflush(stdout);
    int saved = dup(1);
    int trace = open(dir.file("trace").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(trace, 1);
    close(trace);
    w->show_smb_printers();
    fflush(stdout);
    dup2(saved, 1);
    close(saved);
  }
  std::string trace = readFile(dir.file("trace"));
  EXPECT_NE(std::string::npos, trace.find("Running command: " + standins() +
                                          "/samba/smbclient -L FILESERVER -U joe"))
      << trace;
  EXPECT_EQ(std::string::npos, trace.find("s3cret")) << trace;
  EXPECT_EQ(std::string::npos, trace.find("wrong")) << trace;
  EXPECT_EQ((std::vector<std::string>{"laserjet", "colour"}), lines(w->smbPrinters));
  ASSERT_EQ(2u, prompts.size());
  EXPECT_EQ("Password required to access FILESERVER via SAMBA.", prompts[0]);
  EXPECT_EQ((std::vector<std::string>{"-L|FILESERVER|-N PASSWD=unset",
                                      "-L|FILESERVER|-U|joe PASSWD=set",
                                      "-L|FILESERVER|-U|joe PASSWD=set"}),
            runs(dir.file("runs")));
  // The login is filed for the host; the next listing uses it at once.
  password_t *pw = guiFindPassword("FILESERVER", "SAMBA");
  ASSERT_NE(nullptr, pw);
  EXPECT_STREQ("joe", pw->username);
  w->show_smb_printers();
  EXPECT_EQ("-L|FILESERVER|-U|joe PASSWD=set", runs(dir.file("runs")).back());
  EXPECT_EQ(4u, runs(dir.file("runs")).size());
  // ... and the device URI carries it.
  w->smbPrinter->value("laserjet");
  ASSERT_EQ(1, w->build_device_uri(PrinterWizard::PANE_SMB));
  EXPECT_STREQ("smb://joe:s3cret%20word@FILESERVER/laserjet", w->device_uri());
  guiClearPassword("FILESERVER", "SAMBA");

  // Cancelling the prompt gives up with an alert; the list stays.
  e.boxes.clear();
  later(0.1, [] {
    if (guiPasswordWindow()->shown())
      guiPasswordWindow()->do_callback();   // closing it is Cancel
  });
  w->smbHost->value("ACCOUNTS");
  w->show_smb_printers();
  EXPECT_EQ((std::vector<std::string>{"laserjet", "colour"}), lines(w->smbPrinters));
  EXPECT_TRUE(e.boxes.saw("Could not get the browse list from 'ACCOUNTS'!\n\nYou can type the names of "
                          "the Windows system and of its printer into the fields under the lists."))
      << e.boxes.texts();
  EXPECT_EQ(nullptr, guiFindPassword("ACCOUNTS", "SAMBA"));
}

// The login prompt of Browse belongs to the wizard: modal (the wizard takes
// no click meanwhile, and the window manager keeps the prompt above it),
// centred over it; afterwards nothing of it is left modal.
TEST_F(Panes, TheBrowseLoginIsModalToTheWizard)
{
  ScopedEnv mode("SMBCLIENT_STANDIN_MODE", "login");
  ScopedEnv user("SMBCLIENT_STANDIN_USER", "joe");
  ScopedEnv pass("SMBCLIENT_STANDIN_PASSWORD", "pw");
  w->show();
  ASSERT_TRUE(runUntil([&] { return w->window->visible() != 0; }, 5.0));
  w->pane(PrinterWizard::PANE_CONNECTION);
  w->pane(PrinterWizard::PANE_SMB);
  Fl::first_window(w->window);   // the window the user works in
  bool asked = false, modal = false, centred = false;
  std::function<void()> answer = [&] {
    Fl_Window *dialog = guiPasswordWindow();
    if (!dialog || !dialog->shown()) {
      later(0.05, answer);
      return;
    }
    asked = true;
    modal = Fl::modal() == dialog;
    int cx = dialog->x() + dialog->w() / 2, wx = w->window->x() + w->window->w() / 2;
    centred = abs(cx - wx) <= 2;
    guiPasswordUsername()->value("joe");
    guiPasswordPassword()->value("pw");
    dialog->hide();
  };
  later(0.05, answer);
  w->smbBrowse->do_callback();
  EXPECT_TRUE(asked);
  EXPECT_TRUE(modal) << "the prompt is the modal window while it is up";
  EXPECT_TRUE(centred) << "over the wizard";
  EXPECT_EQ(nullptr, Fl::modal()) << "nothing stays modal";
  EXPECT_EQ((std::vector<std::string>{"OFFICE", "FINANCE"}), lines(w->smbGroups)) << e.boxes.texts();
  guiClearPassword("localhost", "SAMBA");
  w->hide();
}

TEST_F(Panes, SambaClientThatHangsIsEndedAndCancelEndsItToo)
{
  double limit = PrinterWizard::smb_timeout;
  PrinterWizard::smb_timeout = 1;
  ScopedEnv mode("SMBCLIENT_STANDIN_MODE", "hang");
  w->show();
  w->pane(PrinterWizard::PANE_CONNECTION);
  w->pane(PrinterWizard::PANE_SMB);
  double start = seconds();
  bool busy_seen = false;
  later(0.3, [&] {
    busy_seen = !w->nextButton->active() && !w->smbGroups->active() && !w->smbBrowse->active();
  });
  w->smbBrowse->do_callback();
  EXPECT_LT(seconds() - start, 5.0);
  EXPECT_TRUE(busy_seen) << "the pane's lists, Browse and Next wait while it runs";
  EXPECT_TRUE(w->smbGroups->active());
  EXPECT_EQ(0, w->smbGroups->size());
  std::string note = w->smbStatus->label();
  EXPECT_NE(std::string::npos, note.find("did not answer within 1")) << note;
  EXPECT_NE(std::string::npos, note.find("You can type the names of the Windows system and of its printer"))
      << note;
  EXPECT_TRUE(e.boxes.boxes.empty()) << "no password prompt for a hang: " << e.boxes.texts();

  // Cancel ends the program, not the wizard.
  PrinterWizard::smb_timeout = 30;
  start = seconds();
  later(0.3, [&] { w->cancelButton->do_callback(); });
  w->show_smb_groups();
  EXPECT_LT(seconds() - start, 5.0);
  EXPECT_TRUE(w->shown());
  EXPECT_STREQ("Cancelled.", w->smbStatus->label());
  PrinterWizard::smb_timeout = limit;
}

TEST_F(Panes, ASambaClientThatFloodsItsListIsCutAtTheBound)
{
  TempDir dir;
  const std::string heading = "printf '\\n\\tServer  Comment\\n\\t------  -------\\n'\n";
  struct {
    const char *name;
    std::string body;
    size_t hosts;
    std::string note;
  } rows[] = {
    // Endless host lines: the names of the lines within the bound.
    {"hosts", heading + "exec awk 'BEGIN { for (i = 0; ; i++) printf \"\\tHOST%d x\\n\", i }'\n",
     (size_t)GUI_RUN_MAX_LINES - 3,
     "smbclient printed more than " + std::to_string(GUI_RUN_MAX_LINES) +
         " lines; its output was cut."},
    // One endless line after the heading: no name.
    {"endless", heading + "yes HOST | tr -d '\\n'\n", 0,
     "smbclient printed more than " + std::to_string(GUI_RUN_MAX_BYTES >> 20) +
         " MiB; its output was cut."},
  };
  for (const auto &row : rows) {
    std::string path = dir.write(std::string("smbclient-") + row.name, "#!/bin/sh\n" + row.body);
    chmod(path.c_str(), 0755);
    vornStrlcpy(w->smbclient_path, path.c_str(), sizeof(w->smbclient_path));
    e.boxes.clear();
    w->smbHosts->clear();
    w->smbHosts->add("from before");
    w->show_smb_hosts();
    ASSERT_EQ(row.hosts, (size_t)w->smbHosts->size()) << row.name;
    if (row.hosts) {
      EXPECT_STREQ("HOST0", w->smbHosts->text(1));
      EXPECT_EQ("HOST" + std::to_string(row.hosts - 1), w->smbHosts->text(w->smbHosts->size()));
    }
    EXPECT_EQ(row.note, w->smbStatus->label()) << row.name;
    EXPECT_TRUE(e.boxes.boxes.empty()) << "no password prompt for a flood: " << e.boxes.texts();
    EXPECT_TRUE(w->smbHosts->active()) << row.name;
  }
}

// A network printer as the browse reports it.
gui_network_printer_t networkPrinter(const char *key, const char *name, const char *make_model,
                                     const char *uri, const char *address_uri)
{
  gui_network_printer_t p = {};
  snprintf(p.key, sizeof(p.key), "%s", key);
  snprintf(p.name, sizeof(p.name), "%s", name);
  snprintf(p.make_model, sizeof(p.make_model), "%s", make_model);
  snprintf(p.uri, sizeof(p.uri), "%s", uri);
  snprintf(p.address_uri, sizeof(p.address_uri), "%s", address_uri);
  return p;
}

TEST_F(Panes, NetworkPrintersFollowTheBrowseAndFillTheURI)
{
  gui_network_printer_t office =
      networkPrinter("uuid:1", "Office", "ACME Laser 5", "ipp://office.local:631/ipp/print",
                     "ipp://10.0.0.20:631/ipp/print");
  gui_network_printer_t plain = networkPrinter("service:Plain.local", "Plain", "",
                                               "ipp://plain.local:631/", "ipp://10.0.0.21:631/");
  gui_network_printer_t secure = office;   // the same printer, now offering ipps
  snprintf(secure.uri, sizeof(secure.uri), "ipps://office.local:443/ipp/print");
  snprintf(secure.address_uri, sizeof(secure.address_uri), "ipps://10.0.0.20:443/ipp/print");
  snprintf(secure.make_model, sizeof(secure.make_model), "ACME Laser 5 Color");

  // The pane starts a browse, which is stopped: the records here are the test's.
  AvahiBus bus;
  w->pane(PrinterWizard::PANE_IPP);
  w->stop_discovery();
  w->network_event(GUI_DISCOVERY_ADDED, &plain, nullptr);
  w->network_event(GUI_DISCOVERY_ADDED, &office, nullptr);
  EXPECT_EQ((std::vector<std::string>{"Plain", "Office (ACME Laser 5)"}), lines(w->networkList));

  // Choosing a line fills in its URI; the printer is asked at its address.
  w->networkList->select(2);
  w->networkList->do_callback();
  EXPECT_STREQ("ipp://office.local:631/ipp/print", w->ippURI->value());
  EXPECT_TRUE(w->nextButton->active());
  EXPECT_EQ("ipp://10.0.0.20:631/ipp/print", w->printer_to_ask("ipp://office.local:631/ipp/print"));
  EXPECT_EQ("ipp://typed.example/ipp/print", w->printer_to_ask("ipp://typed.example/ipp/print"));
  EXPECT_EQ("ipp://10.0.0.21:631/", w->printer_to_ask("ipp://plain.local:631/")) << "listed, not chosen";

  // A change keeps the entry's line and its selection, and the chosen
  // printer's URI follows it (ipps when offered); one that goes takes its
  // line, and the others keep theirs.
  w->network_event(GUI_DISCOVERY_CHANGED, &secure, nullptr);
  EXPECT_EQ((std::vector<std::string>{"Plain", "Office (ACME Laser 5 Color)"}), lines(w->networkList));
  EXPECT_EQ(2, w->networkList->value());
  EXPECT_STREQ("ipps://office.local:443/ipp/print", w->ippURI->value());
  EXPECT_EQ("ipps://10.0.0.20:443/ipp/print", w->printer_to_ask(w->ippURI->value()));
  w->network_event(GUI_DISCOVERY_REMOVED, &plain, nullptr);
  EXPECT_EQ((std::vector<std::string>{"Office (ACME Laser 5 Color)"}), lines(w->networkList));
  EXPECT_EQ(1, w->networkList->value());
  // A URI the user typed over it stays.
  w->ippURI->value("ipp://typed.example/ipp/print");
  w->network_event(GUI_DISCOVERY_CHANGED, &office, nullptr);
  EXPECT_STREQ("ipp://typed.example/ipp/print", w->ippURI->value());
  w->network_event(GUI_DISCOVERY_CHANGED, &secure, nullptr);
  w->networkList->do_callback();
  EXPECT_STREQ("ipps://office.local:443/ipp/print", w->ippURI->value());
  // The chosen printer going from the network leaves its URI as chosen.
  w->network_event(GUI_DISCOVERY_REMOVED, &secure, nullptr);
  EXPECT_EQ(0, w->networkList->size());
  EXPECT_STREQ("ipps://office.local:443/ipp/print", w->ippURI->value());
  EXPECT_EQ("ipps://10.0.0.20:443/ipp/print", w->printer_to_ask(w->ippURI->value()));
  ASSERT_EQ(1, w->build_device_uri(PrinterWizard::PANE_IPP));
  EXPECT_STREQ("ipps://office.local:443/ipp/print", w->device_uri()) << "the server gets the host name";

  w->network_event(GUI_DISCOVERY_NOTICE, nullptr,
                   "Printers on the network are no longer found: the Avahi daemon has stopped.");
  EXPECT_STREQ("Printers on the network are no longer found: the Avahi daemon has stopped.",
               w->networkStatus->label());
  // A new printer forgets the one chosen before.
  w->clear();
  EXPECT_EQ("ipps://office.local:443/ipp/print", w->printer_to_ask("ipps://office.local:443/ipp/print"));
  EXPECT_TRUE(e.boxes.boxes.empty()) << e.boxes.texts();
}

TEST(NetworkPrinters, WithoutADaemonTheNoticeAndTheServersList)
{
  WizardEnv e;
  REQUIRE_SERVER(e);
  AvahiBus bus;   // nothing listens there
  PrinterWizard *w = e.make();
  w->show();
  EXPECT_FALSE(w->discovering()) << "nothing is browsed before the pane is shown";
  EXPECT_EQ(0, guiDiscoveryThreads());
  w->pane(PrinterWizard::PANE_CONNECTION);
  w->ippButton->setonly();
  w->forward();
  ASSERT_EQ(PrinterWizard::PANE_IPP, w->pane());
  EXPECT_TRUE(w->discovering());
  ASSERT_TRUE(runUntil([&] { return w->networkStatus->label() && *w->networkStatus->label(); }, 15));
  EXPECT_STREQ("Printers on the network cannot be found: the Avahi daemon is not running.",
               w->networkStatus->label());
  EXPECT_EQ(0, w->networkList->size());
  // The server's devices are all there, and a typed URI goes on.
  EXPECT_EQ((std::vector<std::string>{"Serial Port #1", "Serial Port #2"}), lines(w->serialPort));
  EXPECT_EQ(5, w->parallelPort->size());
  w->ippURI->value("http://10.0.0.7:631/ipp/port2");
  w->forward();
  EXPECT_EQ(PrinterWizard::PANE_PRINTER, w->pane());
  EXPECT_STREQ("http://10.0.0.7:631/ipp/port2", w->device_uri());
  // Back on the pane, the browse is not started again; hiding stops it.
  w->back();
  w->back();
  w->forward();
  EXPECT_STREQ("Printers on the network cannot be found: the Avahi daemon is not running.",
               w->networkStatus->label());
  w->hide();
  EXPECT_FALSE(w->discovering());
  EXPECT_TRUE(runUntil([] { return guiDiscoveryThreads() == 0; }, 10));
  EXPECT_TRUE(e.boxes.boxes.empty()) << e.boxes.texts();
}

double since(double start)
{
  return seconds() - start;
}

// A printer published through a real Avahi daemon (as root): listed with
// its make and model as it is found, one line for its ipp and ipps
// announcements, its URI with ipps and its host name, asked at its
// address; gone when its publishers stop.
TEST(NetworkPrinters, APrinterPublishedThroughAvahiIsListedAsItIsFound)
{
  AvahiBus bus;
  RealAvahi avahi;
  REQUIRE_AVAHI(avahi);
  WizardEnv e;
  REQUIRE_SERVER(e);
  PrinterWizard *w = e.make();
  w->show();
  w->pane(PrinterWizard::PANE_CONNECTION);
  w->ippButton->setonly();
  w->forward();
  ASSERT_TRUE(w->discovering());
  runFor(0.5);
  EXPECT_EQ(0, w->networkList->size()) << lines(w->networkList)[0];

  const int port = e.server.port();
  std::vector<std::string> txt = {"txtvers=1", "rp=ipp/print", "ty=ACME Laser 5 Color",
                                  "UUID=urn:uuid:4e0d5a2c-1b2a-4f5a-9c3d-0123456789ab",
                                  "pdl=application/pdf,image/pwg-raster"};
  std::string why;
  double start = seconds();
  // Not waited for: the wizard's loop runs while the daemon announces it.
  pid_t ipp = avahi.publish("Office Laser", "_ipp._tcp", port, txt, &why, false);
  ASSERT_GT(ipp, 0) << why;
  ASSERT_TRUE(runUntil([&] { return w->networkList->size() > 0; }, 15)) << "not listed";
  printf("[ measured ] listed %.3f s after avahi-publish was started (its probing for the name "
         "included)\n",
         since(start));
  EXPECT_EQ((std::vector<std::string>{"Office Laser (ACME Laser 5 Color)"}), lines(w->networkList));
  pid_t ipps = avahi.publish("Office Laser", "_ipps._tcp", port, txt, &why);
  ASSERT_GT(ipps, 0) << why;
  std::string secure = "ipps://" + avahi.hostName() + ":" + std::to_string(port) + "/ipp/print";
  w->networkList->select(1);
  ASSERT_TRUE(runUntil(
      [&] {
        w->networkList->do_callback();
        return secure == w->ippURI->value();
      },
      15))
      << w->ippURI->value();
  EXPECT_EQ(1, w->networkList->size()) << "one line for both announcements";
  EXPECT_EQ("ipps://127.0.0.1:" + std::to_string(port) + "/ipp/print", w->printer_to_ask(secure.c_str()));

  avahi.unpublish(ipps);
  avahi.unpublish(ipp);
  EXPECT_TRUE(runUntil([&] { return w->networkList->size() == 0; }, 15)) << "the printer went";
  w->hide();
  EXPECT_FALSE(w->discovering());
  EXPECT_TRUE(runUntil([] { return guiDiscoveryThreads() == 0; }, 10));
}

}  // namespace
