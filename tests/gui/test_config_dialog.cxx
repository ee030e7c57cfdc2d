// The server configuration dialog with real widgets: its panes, lists and
// editors, the checks before saving, reading the server's file, the edit
// that each widget makes to it, the review of the changes, the upload and
// the restart wait against the reference print server, and the main
// window's polls pausing meanwhile.
#include <gtest/gtest.h>

#include <FL/Fl_Check_Button.H>
#include <FL/fl_draw.H>
#include <math.h>
#include <unistd.h>

#include "ConfigWizard.h"
#include "HelpDialog.h"
#include "config-testing.h"
#include "PrinterManager.h"
#include "guitest.h"
#include "testenv.h"

using nlohmann::json;
using configtest::Reviewer;
using configtest::Watcher;

namespace {

// Fixture for the dialog tests. A test calls open for a dialog on a running reference server, or
// openDefaults for one filled from text with no server behind it; both leave the dialog in cw.
// GoogleTest builds a new fixture for each test, so the home, the temporary directory, the
// recorded boxes and the server are not shared between tests.
class ConfigDialog : public ::testing::Test {
 protected:
  void SetUp() override { REQUIRE_DISPLAY(); }
  // GoogleTest also calls this when SetUp skipped the test or an ASSERT ended it early, so cw may
  // still be null here. Only the call to hide needs the check, since deleting a null pointer does
  // nothing.
  void TearDown() override {
    if (cw)
      cw->hide();
    delete cw;
  }

  // A dialog on a reference server with the given configuration text
  // (none: the server has no file).
  void open(const char *config, std::vector<std::string> args = {"--restart-pause", "0.4"}) {
    // The scenario is JSON put together by hand; json(config).dump() adds the quotes and escapes
    // the newlines of the configuration text. With a null config the "config" key is left out
    // altogether, which is not the same as an empty file: the server then answers the download
    // with Not Found.
    std::string scenario = "{\"realm\": \"Calvero\"";
    if (config)
      scenario += ", \"config\": " + json(config).dump();
    scenario += "}";
    ASSERT_TRUE(server.start(dir.write("scenario.json", scenario), args));
    cw = new ConfigWizard("127.0.0.1", server.port());
    // Shortens the steps of the wait after an upload, so that the tests which wait for a restart
    // finish quickly. It has to be set before the upload that starts the wait.
    cw->restart_step = 0.05;
  }
  // A dialog on nothing (no server) showing a file read from text (by
  // default the defaults of an empty file).
  void openDefaults(const std::string &text = "") {
    // Port 1 stands for an address where no server is expected to answer. That does not matter
    // here, because open_config fills the fields directly from cfg and nothing is downloaded.
    cw = new ConfigWizard("127.0.0.1", 1);
    config_t cfg;
    // The order matters: the defaults go in first and the text is read over them, so a setting
    // that the text lacks keeps its default. With an empty text the dialog shows nothing but
    // defaults.
    guiConfigDefaults(&cfg, "printhost");
    guiConfigReadText(text.data(), text.size(), &cfg);
    cw->open_config(&cfg, 1);
  }
  // The file the fields' changes would upload.
  std::string pendingText() { return guiConfigText(cw->pending_edit()); }
  // Asks the server for the configuration it holds at this moment, in contrast to upload, which
  // reads back one particular stored transfer.
  std::string serverConfig() { return server.state()["config"].get<std::string>(); }
  // The bytes of the n-th upload the server stored.
  std::string upload(int n) { return readFile(server.stateDir() + "/uploads/" + std::to_string(n) + ".conf"); }
  // Picks the requests with the given HTTP method out of the server's log and keeps their order,
  // so element 0 is the earliest. Tests use the size of the result to prove that something was
  // sent once or not at all.
  std::vector<json> requests(const std::string &method) {
    std::vector<json> found;
    for (const json &r : server.requests())
      if (r["method"] == method)
        found.push_back(r);
    return found;
  }
  // Copies a browser's lines into a vector for comparison. Fl_Browser counts its lines from 1 and
  // uses 0 for no selection, so line n of the widget is element n - 1 of the result.
  static std::vector<std::string> lines(Fl_Browser *b) {
    std::vector<std::string> l;
    for (int i = 1; i <= b->size(); i++)
      l.push_back(b->text(i));
    return l;
  }

  // Members are destroyed in reverse order and only after TearDown has run, so the server, the box
  // recorder and both directories are still there while the dialog is hidden and deleted.
  TestHome home;
  TempDir dir;
  BoxRecorder boxes;
  RefServer server;
  // Owned by the fixture and deleted in TearDown. open and openDefaults overwrite the pointer
  // without deleting, so a test that wants a second dialog has to delete the first one itself.
  ConfigWizard *cw = nullptr;
};

// The file most server tests start from; several of them find and replace parts of it, so a
// changed line here changes their expected texts too. In the dialog "LogLevel warn" is entry 2 of
// the level menu (debug is 4, debug2 is 5), "MaxLogSize 1m" shows as 1024, and "Port 631" shows as
// the line "Listen *:631".
const char OFFICE[] =
    "# Office server\n"
    "ServerName printhost.office.example\n"
    "LogLevel warn\n"
    "MaxLogSize 1m\n"
    "BrowseInterval 60\n"
    "BrowseAddress @LOCAL\n"
    "BrowseAllow from 192.168.1.0/24\n"
    "Port 631\n"
    "Listen /var/run/vorn/vorn.sock\n"
    "JobRetryInterval 30\n"
    "<Location /admin>\n"
    "AuthType Basic\n"
    "Require user @SYSTEM\n"
    "Order deny,allow\n"
    "Deny all\n"
    "Allow 127.0.0.1\n"
    "</Location>\n";

// Width of the widget's label in pixels. fl_width measures in the current font, so the label's own
// font and size are set first; rounding up makes a started pixel count as a full one. checkLabels
// calls it only for labels that are not empty.
int textWidth(Fl_Widget *w)
{
  fl_font(w->labelfont(), w->labelsize());
  return (int)ceil(fl_width(w->label()));
}

// Whether each label of g fits where it stands: a label at the left of its
// field between left and the field, a button's label inside the button, a
// check or radio button's label before right.
void checkLabels(Fl_Group *g, int left, int right, std::vector<std::string> *faults)
{
  for (int i = 0; i < g->children(); i++) {
    Fl_Widget *w = g->child(i);
    const char *label = w->label();
    // A label may be a null pointer, and a std::string must not be built from one, so the text for
    // the messages is taken only after this check.
    bool has = label && *label;
    std::string what = has ? label : "";
    // The order of the branches matters. Check and radio buttons derive from Fl_Light_Button, and
    // that class and Fl_Return_Button both derive from Fl_Button, so the plain button has to come
    // last; otherwise it would catch them all and measure them with its own margin of 6 pixels.
    if (has && !(w->align() & FL_ALIGN_INSIDE) && (w->align() & FL_ALIGN_LEFT)) {
      // The text ends at the field's left edge and may reach back as far as left. With a field at
      // x 120 and left 5 there are 115 pixels, so a text of 113 still passes and one of 114 is
      // reported.
      if (textWidth(w) + 2 > w->x() - left)
        faults->push_back("no room left of the field: " + what);
    } else if (has && dynamic_cast<Fl_Light_Button *>(w)) {
      if (w->x() + 22 + textWidth(w) > right)
        faults->push_back("past the edge: " + what);
    } else if (has && dynamic_cast<Fl_Return_Button *>(w)) {
      if (textWidth(w) + 28 > w->w())
        faults->push_back("wider than its button: " + what);
    } else if (has && dynamic_cast<Fl_Button *>(w)) {
      if (textWidth(w) + 6 > w->w())
        faults->push_back("wider than its button: " + what);
    } else if (has && !w->as_group() && (w->align() & FL_ALIGN_INSIDE) &&
               (w->align() & FL_ALIGN_RIGHT)) {
      // A right-aligned caption ends at the right edge of its widget. If it is longer than the
      // widget it may run out to the left, so the room is counted from left to that edge and not
      // from the widget's own x.
      if (textWidth(w) + 2 > w->x() + w->w() - left)
        faults->push_back("caption without room: " + what);
    }
    // Positions inside an Fl_Group count from the enclosing window and not from the group, so the
    // same limits hold at every depth. A SpinBox is judged by its own label alone, and its inner
    // parts are not entered.
    if (w->as_group() && !dynamic_cast<SpinBox *>(w))
      checkLabels(w->as_group(), left, right, faults);
  }
}

}  // namespace

// Every label of the dialog and its editors fits where it stands, in each
// language of the program (the menus' entries are measured too, in the
// language the program started with).
TEST_F(ConfigDialog, LabelsFitInEveryLanguage)
{
  for (const char *lang : {"C", "de_DE.UTF-8", "fr_FR.UTF-8"}) {
    SCOPED_TRACE(lang);
    {
      ScopedEnv env("LANG", lang);
      // The strings loaded so far are dropped after LANG is set and before the dialog is built,
      // since the labels are translated while the constructor runs. In another order the dialog
      // would show the previous language.
      guiResetStrings();
      ConfigWizard c("printhost", 631);
      // If a catalog could not be loaded, the labels would stay English and the measurements would
      // pass without testing the translation. "Cancel" differs in German and French, so it shows
      // that the catalog is in use; for "C" the English word is right.
      if (strcmp(lang, "C")) {
        EXPECT_STRNE("Cancel", c.cancelButton->label());  // the catalog is there
      }
      std::vector<std::string> faults;  // (a label may be listed twice)
      int tabs = 0;
      for (int i = 0; i < c.tabs->children(); i++) {
        Fl_Group *pane = c.tabs->child(i)->as_group();
        // Adds up what the row of tabs needs, counting 12 pixels on top of each label. Labels of
        // 60, 80 and 70 pixels would need 72 + 92 + 82 = 246, which must not exceed the width of
        // the tabs widget.
        tabs += textWidth(pane) + 12;
        checkLabels(pane, pane->x() + 5, pane->x() + pane->w(), &faults);
      }
      if (tabs > c.tabs->w())
        faults.push_back("the tabs' labels are wider than the tabs");
      // Goes through the whole window, now against the window's edges, to reach the widgets
      // outside the tabs. It comes past the panes a second time, which is how one label can be
      // reported twice.
      checkLabels(c.window, 0, c.window->w(), &faults);
      for (Fl_Window *w : {(Fl_Window *)c.listenWindow, (Fl_Window *)c.browseWindow,
                           (Fl_Window *)c.locationWindow, (Fl_Window *)c.aclWindow,
                           (Fl_Window *)c.restartWindow}) {
        // The first child of each of these windows has to be the group that frames its fields.
        // as_group gives null for a widget that is no group, and checkLabels would then work on a
        // null pointer.
        Fl_Group *frame = w->child(0)->as_group();
        checkLabels(frame, frame->x() + 5, frame->x() + frame->w(), &faults);
        checkLabels(w, 0, w->w(), &faults);
      }
      // The heading of the review names the server, so the window is filled with a long host name
      // before it is measured. This call also shows the window, hence the hide after the checks.
      c.review->show_changes("printhost.office.example", "@@ -1 +1 @@\n-LogLevel info\n+LogLevel debug\n");
      checkLabels(c.review->window, 0, c.review->window->w(), &faults);
      checkLabels(c.review->buttons, 0, c.review->window->w(), &faults);
      c.review->window->hide();
      // Comparing with an empty list, rather than stopping at the first fault, prints every label
      // that does not fit for this language in one run.
      EXPECT_EQ(std::vector<std::string>{}, faults);
    }
    // Stands outside the inner block, so the dialog is gone and env is out of scope by now.
    // Strings used later are then loaded for the language of the test run and not for the last one
    // tried here.
    guiResetStrings();
  }
}

TEST_F(ConfigDialog, ConstructionShowsTheServerPane)
{
  openDefaults();
  EXPECT_TRUE(cw->serverTab->visible());
  EXPECT_EQ(cw->serverTab, cw->tabs->value());
  EXPECT_STREQ("calvero-sam.html#SERVER_TAB", cw->help_anchor());
  EXPECT_STREQ("", cw->tempfile) << "a temporary file is made only for a transfer";
  EXPECT_FALSE(cw->shown());
  // The editors hold the selection they edit until they close.
  for (Fl_Window *w : {(Fl_Window *)cw->listenWindow, (Fl_Window *)cw->browseWindow,
                       (Fl_Window *)cw->locationWindow, (Fl_Window *)cw->aclWindow})
    EXPECT_TRUE(w->modal()) << w->label();
  // Nothing is selected in a list that was just filled, so the buttons that act on a selected line
  // have to start inactive.
  for (Fl_Button *b : {cw->browseEdit, cw->browseDelete, cw->listenEdit, cw->listenDelete,
                       cw->locationEdit, cw->locationDelete})
    EXPECT_FALSE(b->active());
  // The table holds pointers to members instead of widgets, so it can be static and does not
  // depend on a particular dialog; cw->*r.spin picks the widget out of the current one.
  static const struct {
    SpinBox *ConfigWizard::*spin;
    int lo, hi, step;
  } ranges[] = {
    {&ConfigWizard::browsePort, 1, 65535, 1},       {&ConfigWizard::browseInterval, 0, 42300, 5},
    {&ConfigWizard::browseTimeout, 30, 86400, 10},  {&ConfigWizard::filterLimit, 0, 999999, 100},
    {&ConfigWizard::ripCache, 1, 256, 1},           {&ConfigWizard::maxJobs, 0, 999999, 10},
    {&ConfigWizard::maxCopies, 0, 999999, 1},       {&ConfigWizard::maxLogSize, 0, 20480, 128},
    {&ConfigWizard::maxClients, 0, 4096, 10},       {&ConfigWizard::maxRequestSize, 0, 2048, 1},
    {&ConfigWizard::timeout, 0, 900, 5},            {&ConfigWizard::keepAliveTimeout, 0, 900, 10},
  };
  for (const auto &r : ranges) {
    SpinBox *sb = cw->*r.spin;
    SCOPED_TRACE(sb->label());
    EXPECT_EQ(r.lo, sb->minimum());
    EXPECT_EQ(r.hi, sb->maximum());
    EXPECT_EQ(r.step, sb->step());
  }
}

TEST_F(ConfigDialog, HelpFollowsTheVisiblePane)
{
  openDefaults();
  // Unlike the table of ranges this one holds the panes of the current dialog, so it must not be
  // static: the pointers are good only as long as this cw lives.
  const struct {
    Fl_Group *pane;
    const char *anchor;
  } rows[] = {
    {cw->browsingTab, "calvero-sam.html#BROWSING_TAB"}, {cw->directoriesTab, "calvero-sam.html#DIRECTORY_TAB"},
    {cw->filterTab, "calvero-sam.html#FILTER_TAB"},     {cw->jobsTab, "calvero-sam.html#JOBS_TAB"},
    {cw->logFilesTab, "calvero-sam.html#LOGFILES_TAB"}, {cw->networkTab, "calvero-sam.html#NETWORK_TAB"},
    {cw->securityTab, "calvero-sam.html#SECURITY_TAB"}, {cw->serverTab, "calvero-sam.html#SERVER_TAB"},
  };
  for (const auto &r : rows) {
    // Setting the value of Fl_Tabs switches the visible pane without running a callback, so
    // help_anchor has to work out the anchor from the visible pane each time it is asked.
    cw->tabs->value(r.pane);
    EXPECT_STREQ(r.anchor, cw->help_anchor());
  }
  cw->tabs->value(cw->networkTab);
  cw->helpButton->do_callback();
  ASSERT_NE(nullptr, guiHelpDialog());
  EXPECT_TRUE(guiHelpDialog()->visible());
  HelpDialog *h = guiHelpDialog();
  EXPECT_NE(std::string::npos, std::string(h->file_[h->index_]).find("calvero-sam.html")) << h->file_[h->index_];
  // The help window is reached through guiHelpDialog and not through cw. TearDown hides and
  // deletes only the dialog, so the help window is closed here.
  guiHelpHide();
}

TEST_F(ConfigDialog, FieldsThatDependOnOthers)
{
  openDefaults();
  // In FLTK neither setonly nor value runs a widget's callback, as a click by the user would. The
  // callback is what turns the dependent fields on or off, so the test calls it after each change.
  cw->browsingNo->setonly();
  cw->browsingNo->do_callback();
  EXPECT_FALSE(cw->browseOptions->active());
  cw->browsingYes->setonly();
  cw->browsingYes->do_callback();
  EXPECT_TRUE(cw->browseOptions->active());
  cw->preserveJobHistoryNo->setonly();
  cw->preserveJobHistoryNo->do_callback();
  EXPECT_FALSE(cw->preserveJobFiles->active());
  EXPECT_FALSE(cw->autoPurgeJobs->active());
  cw->keepAliveNo->setonly();
  cw->keepAliveNo->do_callback();
  EXPECT_FALSE(cw->keepAliveTimeout->active());
  EXPECT_FALSE(cw->classifyOverride->active());
  // Entry 0 of the menu leaves the override switched off and entry 2 switches it on. Going back to
  // 0 checks that the callback works in both directions.
  cw->classification->value(2);
  cw->classification->do_callback();
  EXPECT_TRUE(cw->classifyOverride->active());
  cw->classification->value(0);
  cw->classification->do_callback();
  EXPECT_FALSE(cw->classifyOverride->active());
}

TEST_F(ConfigDialog, ListsAndTheirDefaultButtons)
{
  openDefaults();
  cw->browseList->add("Allow 10.0.0.0/8");
  cw->browseList->select(2);
  cw->browseList->do_callback();
  EXPECT_TRUE(cw->browseEdit->active());
  EXPECT_TRUE(cw->browseDelete->active());
  cw->browseDelete->do_callback();
  EXPECT_EQ(std::vector<std::string>{"Send 255.255.255.255"}, lines(cw->browseList));
  EXPECT_FALSE(cw->browseEdit->active());
  cw->browseList->add("Deny x");
  cw->browseDefault->do_callback();
  EXPECT_EQ(std::vector<std::string>{"Send 255.255.255.255"}, lines(cw->browseList));

  cw->listenList->add("SSLListen *:443");
  cw->listenDefault->do_callback();
  EXPECT_EQ(std::vector<std::string>{"Listen *:631"}, lines(cw->listenList));

  cw->locationList->select(1);
  cw->locationList->do_callback();
  cw->locationDelete->do_callback();
  EXPECT_EQ(std::vector<std::string>{"/admin"}, lines(cw->locationList));
  // The list's lines and the location records go together: line n shows locations[n - 1], and
  // num_locations is their count. Deleting and restoring the defaults both have to change the two
  // in step.
  EXPECT_EQ(1, cw->num_locations);
  cw->locationDefault->do_callback();
  EXPECT_EQ((std::vector<std::string>{"/", "/admin"}), lines(cw->locationList));
  EXPECT_EQ(2, cw->num_locations);
}

TEST_F(ConfigDialog, BrowseEditor)
{
  openDefaults();
  // Each row is a list line and what the editor should make of it. Send uses only the To field,
  // Relay uses both, and Allow, Deny and Poll use only From; the type is the position of the word
  // in the menu. Saving has to put together the same line again.
  static const struct {
    const char *entry;
    int type;
    const char *from, *to;
    bool fromActive, toActive;
  } rows[] = {
    {"Send 10.0.0.255", 0, "", "10.0.0.255", false, true},
    {"Allow 10.0.0.0/8", 1, "10.0.0.0/8", "", true, false},
    {"Deny *.example.com", 2, "*.example.com", "", true, false},
    {"Relay 10.0.0.1 192.168.1.255", 3, "10.0.0.1", "192.168.1.255", true, true},
    {"Poll server2", 4, "server2", "", true, false},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.entry);
    cw->browseList->clear();
    cw->browseList->add(r.entry);
    cw->browseList->select(1);
    cw->show_browse();
    EXPECT_TRUE(cw->browseWindow->shown());
    EXPECT_EQ(r.type, cw->browseType->value());
    EXPECT_STREQ(r.from, cw->browseFrom->value());
    EXPECT_STREQ(r.to, cw->browseTo->value());
    EXPECT_EQ(r.fromActive, cw->browseFrom->active() != 0);
    EXPECT_EQ(r.toActive, cw->browseTo->active() != 0);
    // OK stores what it read (the selected line is replaced by itself).
    EXPECT_EQ(1, cw->save_browse());
    EXPECT_EQ(std::vector<std::string>{r.entry}, lines(cw->browseList));
    EXPECT_FALSE(cw->browseWindow->shown());
  }

  // Add: starts as Send; choosing Allow empties nothing but turns To off,
  // and OK stores only From.
  cw->browseAdd->do_callback();
  EXPECT_EQ(0, cw->browseType->value());
  EXPECT_FALSE(cw->browseFrom->active());
  cw->browseTo->value("leftover");
  cw->browseType->value(1);
  cw->browseType->do_callback();
  EXPECT_FALSE(cw->browseTo->active());
  EXPECT_STREQ("leftover", cw->browseTo->value());
  // The text left in To does not help, because Allow needs a From address and that field is empty.
  // A refused save returns 0 and leaves the editor open, so the user can complete the entry.
  EXPECT_EQ(0, cw->save_browse());
  EXPECT_TRUE(boxes.saw("Please enter a \"from\" address!"));
  EXPECT_TRUE(cw->browseWindow->shown());
  cw->browseFrom->value("10.1.0.0/16");
  EXPECT_EQ(1, cw->save_browse());
  EXPECT_EQ("Allow 10.1.0.0/16", lines(cw->browseList).back());

  cw->browseAdd->do_callback();
  cw->browseType->value(3);
  cw->browseType->do_callback();
  // To held "leftover" in the round before. That the save below still asks for a "to" address
  // shows that Add starts with emptied fields and does not carry old text into a new Relay entry.
  cw->browseFrom->value("a");
  boxes.clear();
  EXPECT_EQ(0, cw->save_browse());
  EXPECT_TRUE(boxes.saw("Please enter a \"to\" address!"));
  cw->browseWindow->hide();
}

TEST_F(ConfigDialog, ListenEditor)
{
  openDefaults();
  // The line is split at its last colon: "[::1]:631" gives the address "[::1]" and the port "631",
  // although the address has colons of its own. "Listen 8631" has no colon, so the whole text
  // becomes the address and the port stays empty.
  static const struct {
    const char *entry;
    const char *address, *port;
    bool ssl;
  } rows[] = {
    {"Listen *:631", "*", "631", false},
    {"SSLListen 10.0.0.1:443", "10.0.0.1", "443", true},
    {"Listen [::1]:631", "[::1]", "631", false},   // the port follows the last colon
    {"Listen 8631", "8631", "", false},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.entry);
    cw->listenList->clear();
    cw->listenList->add(r.entry);
    cw->listenList->select(1);
    cw->listenEdit->do_callback();
    EXPECT_TRUE(cw->listenWindow->shown());
    EXPECT_STREQ(r.address, cw->listenAddress->value());
    EXPECT_STREQ(r.port, cw->listenPort->value());
    EXPECT_EQ(r.ssl, cw->listenSSLYes->value() != 0);
    cw->listenWindow->hide();
  }
  // The bare port: OK asks for a port (443 is the example for SSL).
  cw->show_listen();
  // The line "Listen 8631" is still selected after the loop, so show_listen loads it again with an
  // empty port. Once 8443 is typed in, the saved line replaces the selected one and reads
  // "SSLListen 8631:8443".
  EXPECT_EQ(0, cw->save_listen());
  EXPECT_TRUE(boxes.saw("Please enter a port number such as 631."));
  cw->listenSSLYes->setonly();
  EXPECT_EQ(0, cw->save_listen());
  EXPECT_TRUE(boxes.saw("Please enter a port number such as 443."));
  cw->listenPort->value("8443");
  EXPECT_EQ(1, cw->save_listen());
  EXPECT_EQ(std::vector<std::string>{"SSLListen 8631:8443"}, lines(cw->listenList));

  cw->listenAdd->do_callback();
  // Add takes the selection away, and that decides what saving does: with a selected line the
  // entry is replaced, with none it is added at the end. A selection left over would overwrite the
  // SSL entry.
  EXPECT_EQ(0, cw->listenList->value());
  EXPECT_STREQ("", cw->listenAddress->value());
  EXPECT_TRUE(cw->listenSSLNo->value());
  boxes.clear();
  EXPECT_EQ(0, cw->save_listen());
  EXPECT_TRUE(boxes.saw("Please enter an address to listen to or \"*\"."));
  cw->listenAddress->value("*");
  cw->listenPort->value("631");
  EXPECT_EQ(1, cw->save_listen());
  EXPECT_EQ((std::vector<std::string>{"SSLListen 8631:8443", "Listen *:631"}), lines(cw->listenList));
}

TEST_F(ConfigDialog, LocationAndACLEditors)
{
  openDefaults();
  cw->locationList->select(2);  // /admin
  cw->locationList->do_callback();
  cw->locationEdit->do_callback();
  EXPECT_TRUE(cw->locationWindow->shown());
  EXPECT_STREQ("/admin", cw->authLocation->value());
  EXPECT_EQ(1, cw->authType->value());
  EXPECT_EQ(3, cw->authClass->value());
  EXPECT_FALSE(cw->authName->active());
  EXPECT_EQ(1, cw->authEncryption->value());
  EXPECT_EQ(1, cw->authOrder->value());
  EXPECT_EQ((std::vector<std::string>{"Deny all", "Allow 127.0.0.1"}), lines(cw->aclList));

  // The ACL editor.
  cw->aclList->select(2);
  cw->aclList->do_callback();
  cw->aclEdit->do_callback();
  EXPECT_EQ(0, cw->aclType->value());
  EXPECT_STREQ("127.0.0.1", cw->aclFrom->value());
  cw->aclFrom->value("10.0.0.0/8");
  EXPECT_EQ(1, cw->save_acl());
  cw->aclList->select(1);
  cw->show_acl();
  EXPECT_EQ(1, cw->aclType->value());
  EXPECT_STREQ("all", cw->aclFrom->value());
  cw->aclWindow->hide();
  cw->aclAdd->do_callback();
  EXPECT_EQ(0, cw->aclList->value());
  EXPECT_EQ(0, cw->save_acl());
  EXPECT_TRUE(boxes.saw("Please enter an address or domain name!"));
  cw->aclType->value(1);
  cw->aclFrom->value("10.9.9.9");
  EXPECT_EQ(1, cw->save_acl());
  // ...changes only the list until the location's OK.
  EXPECT_EQ(2, cw->locations[1].num_acls);

  // A path that sorts after every other: the record moves to the end and
  // its line stays selected.
  cw->authClass->value(1);
  cw->authClass->do_callback();
  EXPECT_TRUE(cw->authName->active());
  cw->authName->value("alice bob");
  cw->authLocation->value("/zzz");
  EXPECT_EQ(1, cw->save_auth());
  EXPECT_FALSE(cw->locationWindow->shown());
  EXPECT_EQ((std::vector<std::string>{"/", "/zzz"}), lines(cw->locationList));
  EXPECT_EQ(2, cw->locationList->value());
  // This reference is used only up to the next successful save_auth. That one sorts "/printers" in
  // before "/zzz", which moves this record from index 1 to index 2.
  const location_t &moved = cw->locations[1];
  EXPECT_EQ("/zzz", moved.path);
  EXPECT_EQ("alice bob", moved.names);
  EXPECT_EQ(1, moved.authclass);
  EXPECT_EQ((std::vector<std::string>{"Deny all", "Allow 10.0.0.0/8", "Deny 10.9.9.9"}), moved.acls);

  // A new location: sorted in, no line selected; a path already listed
  // and an empty path are refused.
  cw->locationAdd->do_callback();
  EXPECT_STREQ("", cw->authLocation->value());
  EXPECT_EQ(1, cw->authEncryption->value());
  EXPECT_EQ(0, cw->aclList->size());
  EXPECT_EQ(0, cw->save_auth());
  EXPECT_TRUE(boxes.saw("Please enter a location path such as /printers/name, etc."));
  cw->authLocation->value("/zzz");
  // The path belongs to another record, so the save is refused. A location saved again under its
  // own path is no duplicate; EachWidgetChangesItsLineOnly does that with "/admin".
  EXPECT_EQ(0, cw->save_auth());
  EXPECT_TRUE(boxes.saw("The location /zzz is already listed."));
  cw->authLocation->value("/printers");
  EXPECT_EQ(1, cw->save_auth());
  EXPECT_EQ((std::vector<std::string>{"/", "/printers", "/zzz"}), lines(cw->locationList));
  EXPECT_EQ(0, cw->locationList->value());
  EXPECT_EQ(3, cw->num_locations);
  EXPECT_EQ(1, cw->find_location("/printers")->encryption);
}

TEST_F(ConfigDialog, ChecksBeforeSaving)
{
  openDefaults();
  // Each row breaks one field and names the pane that should come up with the alert. The lambdas
  // capture nothing and so convert to plain function pointers, and the panes are pointers to
  // members because every row gets a new dialog.
  static const struct {
    const char *what;
    void (*change)(ConfigWizard *);
    Fl_Group *ConfigWizard::*pane;
    const char *alert;
  } rows[] = {
    {"equal interval and timeout", [](ConfigWizard *c) { c->browseInterval->value(300); }, &ConfigWizard::browsingTab,
     "Error: Browse Interval cannot be larger than Browse Timeout!"},
    {"a directory empty", [](ConfigWizard *c) { c->tempDir->value(""); }, &ConfigWizard::directoriesTab,
     "Error: All directories must be defined!"},
    {"no group", [](ConfigWizard *c) { c->group->value(""); }, &ConfigWizard::filterTab,
     "Error: The filter user and group names must be defined!"},
    {"root", [](ConfigWizard *c) { c->user->value("root"); }, &ConfigWizard::filterTab,
     "Error: The filter user cannot be set to root!"},
    {"no listen entry", [](ConfigWizard *c) { c->listenList->clear(); }, &ConfigWizard::networkTab,
     "Error: You must listen to at least one address and port!"},
    {"no location",
     [](ConfigWizard *c) {
       c->delete_all_locations();
       // delete_all_locations empties the records and show_locations fills the list from them
       // again, so that the list and the records agree before the check runs.
       c->show_locations();
     },
     &ConfigWizard::securityTab, "Error: You must have at least one location defined!"},
    {"no remote root", [](ConfigWizard *c) { c->remoteRoot->value(""); }, &ConfigWizard::securityTab,
     "Error: The remote root user name must be defined!"},
    {"no system group", [](ConfigWizard *c) { c->systemGroup->value(""); }, &ConfigWizard::securityTab,
     "Error: The system group name must be defined!"},
    {"no server name", [](ConfigWizard *c) { c->serverName->value(""); }, &ConfigWizard::serverTab,
     "Error: The server name must be defined!"},
    {"no administrator", [](ConfigWizard *c) { c->serverAdmin->value(""); }, &ConfigWizard::serverTab,
     "Error: The server administrator must be defined!"},
    {"a language emptied", [](ConfigWizard *c) { c->defaultLanguage->value(""); }, &ConfigWizard::serverTab,
     "Error: The default language must be defined!"},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.what);
    delete cw;
    cw = nullptr;
    // The file sets a language so that the last row has something to empty. With an empty file
    // that field starts out empty, and emptying it would be no change and would raise no alert.
    openDefaults("DefaultLanguage de\n");
    // No row expects the Jobs pane, so starting there proves that the check itself brings up the
    // pane with the faulty field.
    cw->tabs->value(cw->jobsTab);
    r.change(cw);
    boxes.clear();
    EXPECT_EQ(1, cw->check_fields());
    // Exactly one box: the check stops at the first problem and does not pile up alerts.
    // check_fields returns 1 for a problem and 0 for none, while save_config returns 0 when it
    // gave up.
    ASSERT_EQ(1u, boxes.boxes.size());
    EXPECT_EQ(r.alert, boxes.boxes[0].text);
    EXPECT_EQ(cw->*r.pane, cw->tabs->value());
    EXPECT_EQ(0, cw->save_config());  // nothing is written or sent
  }
  delete cw;
  cw = nullptr;
  openDefaults();
  boxes.clear();
  // With browsing off, equal values pass; a capital R passes the root check.
  cw->browseInterval->value(300);
  cw->browsingNo->setonly();
  cw->user->value("Root");
  EXPECT_EQ(0, cw->check_fields());
  EXPECT_TRUE(boxes.boxes.empty());
}

// A field is checked as far as it is written: what the user left alone
// keeps its line, so a file the checks would refuse can still have its log
// level changed, and a field the file lacks may stay empty.
TEST_F(ConfigDialog, ChecksOnlyWhatChanges)
{
  // Both the root user and an interval equal to the timeout are refused when they are entered (see
  // ChecksBeforeSaving). Here they come from the file and are left alone, so saving another field
  // has to pass.
  openDefaults("User root\nBrowseInterval 300\nBrowseTimeout 300\nLogLevel info\n");
  EXPECT_STREQ("", cw->defaultLanguage->value()) << "the server's own language, not ours";
  cw->logLevel->value(4);
  EXPECT_EQ(0, cw->check_fields());
  EXPECT_TRUE(boxes.boxes.empty()) << boxes.texts();
  EXPECT_EQ("User root\nBrowseInterval 300\nBrowseTimeout 300\nLogLevel debug\n", pendingText());
  cw->browseTimeout->value(310);
  cw->browseTimeout->value(300);
  cw->browseInterval->value(290);
  cw->browseInterval->value(300);
  EXPECT_EQ(0, cw->check_fields()) << "changed and changed back is no change";
}

TEST_F(ConfigDialog, SLPQuestion)
{
  open(OFFICE);
  cw->show();
  cw->browseSLP->value(1);
  cw->tabs->value(cw->jobsTab);
  // The answer 0 declines the question. The save then gives up before any upload and brings up the
  // Browsing pane, where the SLP choice can be changed.
  boxes.answers = {0};
  EXPECT_EQ(0, cw->save_config());
  EXPECT_TRUE(boxes.saw("Warning: SLP browsing requires a Directory Agent (DA) on your network. "
                        "Do you wish to continue?"));
  EXPECT_EQ(cw->browsingTab, cw->tabs->value());
  EXPECT_TRUE(requests("PUT").empty());
  // With browsing off, nothing is asked.
  boxes.clear();
  cw->browsingNo->setonly();
  // The empty directory makes save_config end at an alert. Otherwise it would go on to the review,
  // and this test has no Reviewer to answer that window.
  cw->tempDir->value("");
  cw->save_config();
  EXPECT_FALSE(boxes.saw("SLP"));
}

TEST_F(ConfigDialog, ShowsTheServersFile)
{
  guiString("OK");   // the catalog of the tests' language is loaded before LANG changes
  ScopedEnv lang("LANG", "fr_FR.UTF-8");
  open(OFFICE);
  cw->show();
  EXPECT_TRUE(cw->window->shown());
  EXPECT_TRUE(cw->shown());
  EXPECT_TRUE(boxes.boxes.empty()) << boxes.texts();
  ASSERT_EQ(1u, requests("GET").size());
  EXPECT_EQ("/admin/conf/vornd.conf", requests("GET")[0]["path"]);
  EXPECT_STREQ("printhost.office.example", cw->serverName->value());
  EXPECT_EQ(2, cw->logLevel->value());
  EXPECT_EQ(1024, cw->maxLogSize->value());
  EXPECT_EQ(60, cw->browseInterval->value());
  EXPECT_EQ((std::vector<std::string>{"Send @LOCAL", "Allow 192.168.1.0/24"}), lines(cw->browseList));
  EXPECT_EQ((std::vector<std::string>{"Listen *:631", "Listen /var/run/vorn/vorn.sock"}),
            lines(cw->listenList));
  EXPECT_EQ(std::vector<std::string>{"/admin"}, lines(cw->locationList));
  EXPECT_EQ(1, cw->locations[0].authclass);
  EXPECT_EQ("@SYSTEM", cw->locations[0].names);
  // What the file lacks shows the server's defaults, never this program's
  // port or language.
  EXPECT_EQ(631, cw->browsePort->value());
  // Gives the check above its meaning: if the reference server itself ran on 631, a dialog that
  // wrongly showed its own connection's port would pass unnoticed.
  EXPECT_NE(631, server.port());
  EXPECT_STREQ("", cw->defaultLanguage->value());

  // Edits are dropped by Cancel; the next show reads the file again.
  cw->logLevel->value(5);
  cw->cancelButton->do_callback();
  EXPECT_FALSE(cw->window->shown());
  cw->show();
  EXPECT_EQ(2, cw->logLevel->value());
  EXPECT_EQ(2u, requests("GET").size());
}

// OK without a change sends nothing, restarts nothing and says so; the
// dialog closes.  A change taken back is no change.
TEST_F(ConfigDialog, OKWithoutAChangeUploadsNothing)
{
  open(OFFICE);
  cw->show();
  Reviewer reviewer(cw);
  cw->logLevel->value(5);
  cw->logLevel->value(2);
  cw->maxJobs->value(10);
  cw->maxJobs->value(0);
  cw->listenList->select(1);
  cw->show_listen();
  EXPECT_EQ(1, cw->save_listen());  // stored as it was
  cw->okButton->do_callback();
  ASSERT_EQ(1u, boxes.boxes.size()) << boxes.texts();
  EXPECT_EQ("The configuration was not changed; nothing was uploaded.", boxes.boxes[0].text);
  EXPECT_EQ(GUI_MESSAGE, boxes.boxes[0].kind);
  EXPECT_TRUE(reviewer.shown.empty());
  EXPECT_FALSE(cw->window->shown());
  EXPECT_TRUE(requests("PUT").empty());
  EXPECT_TRUE(server.state()["restarts"].empty());
  EXPECT_EQ(0, server.state()["uploads"]);
}

// Each widget's change makes exactly its line of the file change; a
// setting the file lacks adds one line; list and location editors change
// their entries' lines only.  The whole file is compared byte for byte.
TEST_F(ConfigDialog, EachWidgetChangesItsLineOnly)
{
  // The file is uneven on purpose: a keyword in small letters, a value in capitals, extra spaces,
  // an indented block and several zeros. "RIPCache 0" lies below the field's minimum of 1, so the
  // line has to survive although the widget cannot show its value.
  const std::string file =
      "# Office server\n"
      "ServerName printhost.office.example\n"
      "\n"
      "  loglevel  WARN\n"
      "MaxLogSize 0\n"
      "MaxJobs 0\n"
      "MaxRequestSize 0\n"
      "RIPCache 0\n"
      "KeepAlive on\n"
      "BrowseAddress @LOCAL\n"
      "BrowseAllow from 192.168.1.0/24\n"
      "Port 631\n"
      "JobRetryInterval 30\n"
      "<Location /admin>\n"
      "  AuthType Basic\n"
      "  Require user @SYSTEM\n"
      "  Deny all\n"
      "  Allow 127.0.0.1\n"
      "</Location>\n";
  // Gives the file with the first occurrence of one part replaced, and leaves file itself as it
  // is. If the part is not found the test is marked as failed and the text returned unchanged,
  // because replace would throw at such a position.
  auto with = [&](const std::string &old_part, const std::string &new_part) {
    std::string t = file;
    size_t at = t.find(old_part);
    EXPECT_NE(std::string::npos, at) << old_part;
    return at == std::string::npos ? t : t.replace(at, old_part.size(), new_part);
  };
  // Not static, since the expected texts are built by the lambda above while the test runs. The
  // rows show how an edit keeps the style of its line: "  loglevel  WARN" becomes "  loglevel
  // DEBUG" with its spaces and capitals. A setting that the file lacks goes below
  // JobRetryInterval, the last one outside the location block.
  const struct {
    const char *what;
    std::function<void(ConfigWizard *)> change;
    std::string expected;
  } rows[] = {
    {"nothing", [](ConfigWizard *) {}, file},
    {"the log level", [](ConfigWizard *c) { c->logLevel->value(4); }, with("  loglevel  WARN\n", "  loglevel  DEBUG\n")},
    {"a zero limit", [](ConfigWizard *c) { c->maxJobs->value(100); }, with("MaxJobs 0\n", "MaxJobs 100\n")},
    {"RIPCache 0", [](ConfigWizard *c) { c->ripCache->value(16); }, with("RIPCache 0\n", "RIPCache 16m\n")},
    {"keep alive", [](ConfigWizard *c) { c->keepAliveNo->setonly(); }, with("KeepAlive on\n", "KeepAlive off\n")},
    {"a setting the file lacks: one line", [](ConfigWizard *c) { c->maxClients->value(50); },
     with("JobRetryInterval 30\n", "JobRetryInterval 30\nMaxClients 50\n")},
    {"a choice the file lacks", [](ConfigWizard *c) { c->classification->value(3); },
     with("JobRetryInterval 30\n", "JobRetryInterval 30\nClassification secret\n")},
    {"a browse entry edited",
     [](ConfigWizard *c) {
       c->browseList->select(2);
       c->show_browse();
       c->browseFrom->value("10.0.0.0/8");
       c->save_browse();
     },
     with("BrowseAllow from 192.168.1.0/24\n", "BrowseAllow from 10.0.0.0/8\n")},
    {"a browse entry deleted",
     [](ConfigWizard *c) {
       c->browseList->select(1);
       c->browseList->do_callback();
       c->browseDelete->do_callback();
     },
     with("BrowseAddress @LOCAL\n", "")},
    {"a listen entry added",
     [](ConfigWizard *c) {
       c->listenAdd->do_callback();
       c->listenAddress->value("10.0.0.1");
       c->listenPort->value("8631");
       c->save_listen();
     },
     with("Port 631\n", "Port 631\nListen 10.0.0.1:8631\n")},
    {"a location's address", 
     [](ConfigWizard *c) {
       // The two editors are nested, and the order of the saves counts: save_acl puts the address
       // into the editor's list, then save_auth takes that list into the record. Without the
       // second call the pending text would not change.
       c->locationList->select(1);
       c->show_auth();
       c->aclList->select(2);
       c->show_acl();
       c->aclFrom->value("10.0.0.0/8");
       c->save_acl();
       c->save_auth();
     },
     with("  Allow 127.0.0.1\n", "  Allow 10.0.0.0/8\n")},
    {"a location's encryption, which its block lacks",
     [](ConfigWizard *c) {
       c->locationList->select(1);
       c->show_auth();
       c->authEncryption->value(2);
       c->save_auth();
     },
     with("  Allow 127.0.0.1\n", "  Allow 127.0.0.1\n  Encryption Required\n")},
    {"a new location",
     [](ConfigWizard *c) {
       c->locationAdd->do_callback();
       c->authLocation->value("/printers");
       c->save_auth();
     },
     file + "<Location /printers>\nOrder allow,deny\nEncryption IfRequested\nSatisfy All\n</Location>\n"},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.what);
    delete cw;
    cw = nullptr;
    openDefaults(file);
    r.change(cw);
    EXPECT_EQ(r.expected, pendingText());
    for (Fl_Window *w : {(Fl_Window *)cw->browseWindow, (Fl_Window *)cw->listenWindow,
                         (Fl_Window *)cw->locationWindow, (Fl_Window *)cw->aclWindow})
      EXPECT_FALSE(w->shown()) << w->label();
  }
}

// OK shows the changes before anything is sent; Back returns to the
// dialog with every edit kept; Upload sends the file, which differs from
// the server's in the changed lines only, and after the restart the dialog
// says that the configuration was saved.
TEST_F(ConfigDialog, ReviewThenUploadAndWaitForTheRestart)
{
  open(OFFICE);
  cw->show();
  cw->logLevel->value(4);
  cw->browseInterval->value(120);
  {
    Reviewer back(cw);
    back.upload = false;
    EXPECT_EQ(0, cw->save_config());
    ASSERT_EQ(1u, back.shown.size());
    EXPECT_EQ("@@ -1,8 +1,8 @@\n"
              " # Office server\n"
              " ServerName printhost.office.example\n"
              "-LogLevel warn\n"
              "+LogLevel debug\n"
              " MaxLogSize 1m\n"
              "-BrowseInterval 60\n"
              "+BrowseInterval 120\n"
              " BrowseAddress @LOCAL\n"
              " BrowseAllow from 192.168.1.0/24\n"
              " Port 631\n",
              back.shown[0]);
    EXPECT_NE(std::string::npos, back.headings[0].find("configuration file of 127.0.0.1 change"))
        << back.headings[0];
  }
  EXPECT_TRUE(cw->window->shown());
  EXPECT_EQ(4, cw->logLevel->value());
  EXPECT_EQ(120, cw->browseInterval->value());
  EXPECT_TRUE(requests("PUT").empty());
  EXPECT_TRUE(boxes.boxes.empty()) << boxes.texts();

  int restarts = (int)server.state()["restarts"].size();
  bool shownDuringWait = false;
  int secondSave = -1;
  // The OK callback below does not return until the restart wait is over, so what happens
  // meanwhile has to be looked at from inside it. The Watcher runs its second function once the
  // first one is true.
  Watcher during([&] { return cw->restarting != 0; }, [&] {
    shownDuringWait = cw->shown() && cw->restartWindow->shown();
    // OK or the Server button again while the server restarts does nothing.
    secondSave = cw->save_config();
    cw->show();
  });
  Reviewer reviewer(cw);
  cw->okButton->do_callback();
  EXPECT_EQ(1u, reviewer.shown.size());
  EXPECT_TRUE(shownDuringWait);
  EXPECT_EQ(0, secondSave);
  // Still the one download from the start: the call of show during the wait did not read the file
  // again, which would have put the server's values over the fields.
  EXPECT_EQ(1u, requests("GET").size());
  EXPECT_FALSE(cw->window->shown());
  EXPECT_FALSE(cw->restartWindow->shown());
  EXPECT_FALSE(cw->review->window->shown());
  EXPECT_FALSE(cw->shown());
  EXPECT_GE(cw->restart_attempts, 1);
  EXPECT_LE(cw->restart_attempts, 12);
  ASSERT_EQ(1u, boxes.boxes.size()) << boxes.texts();
  EXPECT_EQ(GUI_MESSAGE, boxes.boxes[0].kind);
  EXPECT_EQ("The configuration was saved and the server 127.0.0.1 answers again.", boxes.boxes[0].text);

  std::vector<json> puts = requests("PUT");
  ASSERT_EQ(1u, puts.size());
  EXPECT_EQ("/admin/conf/vornd.conf", puts[0]["path"]);
  EXPECT_EQ(201, puts[0]["http_status"]);
  std::string expected = OFFICE;
  // 13 and 17 are the lengths of "LogLevel warn" and "BrowseInterval 60". Both new texts are one
  // character longer, so the second position is looked up after the first replacement and not
  // before.
  expected.replace(expected.find("LogLevel warn"), 13, "LogLevel debug");
  expected.replace(expected.find("BrowseInterval 60"), 17, "BrowseInterval 120");
  EXPECT_EQ(expected, upload(1));
  EXPECT_GT((int)server.state()["restarts"].size(), restarts);
  // No copy of the server's file is left behind by either transfer.
  EXPECT_STREQ("", cw->tempfile);
}

TEST_F(ConfigDialog, RefusedUploadKeepsTheEdits)
{
  open(OFFICE);
  cw->show();
  Reviewer reviewer(cw);
  // The fault is limited to PUT, so only the upload is refused. No restart may be waited for after
  // that, and the server has to keep its old file.
  server.control({{"fault", {{"kind", "http-status"}, {"value", 403}, {"method", "PUT"}}}});
  cw->logLevel->value(5);
  cw->okButton->do_callback();
  EXPECT_TRUE(boxes.saw("Unable to send configuration file to 127.0.0.1: Forbidden")) << boxes.texts();
  EXPECT_TRUE(cw->window->shown());
  EXPECT_EQ(5, cw->logLevel->value());
  EXPECT_EQ(0, cw->restart_attempts);
  EXPECT_EQ(OFFICE, serverConfig());
  // Once the server takes it, the same edits go.
  server.control({{"clear_faults", true}});
  boxes.clear();
  cw->okButton->do_callback();
  EXPECT_TRUE(boxes.saw("The configuration was saved")) << boxes.texts();
  // Two reviews, one for each press of OK: the second attempt shows the changes again instead of
  // sending what was accepted before the refusal.
  EXPECT_EQ(2u, reviewer.shown.size());
  std::string expected = OFFICE;
  expected.replace(expected.find("LogLevel warn"), 13, "LogLevel debug2");
  EXPECT_EQ(expected, serverConfig());
}

// Without the server's file the fields hold defaults: the changes would go
// into an empty file and replace the server's whole configuration, so the
// dialog asks first; without a change it sends nothing.
TEST_F(ConfigDialog, FailedDownloadOpensWithDefaultsAndAsksBeforeReplacing)
{
  open(nullptr);
  cw->show();
  EXPECT_TRUE(boxes.saw("Unable to get config file from 127.0.0.1: Not Found!")) << boxes.texts();
  EXPECT_TRUE(cw->window->shown());
  EXPECT_EQ(3, cw->logLevel->value());
  EXPECT_EQ((std::vector<std::string>{"Listen *:631"}), lines(cw->listenList));
  EXPECT_EQ(std::vector<std::string>{"Send 255.255.255.255"}, lines(cw->browseList));
  EXPECT_EQ((std::vector<std::string>{"/", "/admin"}), lines(cw->locationList));
  Reviewer reviewer(cw);
  boxes.clear();
  // Returns 1 although nothing was sent, since a save without changes counts as done. The defaults
  // in the fields are no changes by themselves, even though the server has no such file.
  EXPECT_EQ(1, cw->save_config());
  EXPECT_TRUE(boxes.saw("The configuration was not changed; nothing was uploaded.")) << boxes.texts();
  cw->logLevel->value(4);
  boxes.clear();
  // The first answer refuses to replace the server's configuration, so neither the review nor the
  // upload is reached. The answer 1 further down lets the same edit go on to both.
  boxes.answers = {0};
  EXPECT_EQ(0, cw->save_config());
  EXPECT_TRUE(boxes.saw("could not be read, so these settings are not the server's")) << boxes.texts();
  EXPECT_TRUE(requests("PUT").empty());
  EXPECT_TRUE(reviewer.shown.empty());
  boxes.answers = {1};
  EXPECT_EQ(1, cw->save_config());
  ASSERT_EQ(1u, reviewer.shown.size());
  // The old side is empty and therefore reads 0,0; the new side is one line long, and a length of
  // one is left out in this format. The upload holds just the edited setting and none of the
  // defaults shown in the other fields.
  EXPECT_EQ("@@ -0,0 +1 @@\n+LogLevel debug\n", reviewer.shown[0]);
  EXPECT_EQ(1u, requests("PUT").size());
  EXPECT_EQ("LogLevel debug\n", upload(1));
}

TEST_F(ConfigDialog, NoServer)
{
  cw = new ConfigWizard("127.0.0.1", 1);
  cw->show();
  // The text is compared only up to the colon, because the reason after it comes from the failed
  // connection and is not fixed by this test.
  EXPECT_TRUE(boxes.saw("Unable to get config file from 127.0.0.1: ")) << boxes.texts();
  EXPECT_TRUE(cw->window->shown());
  EXPECT_EQ(3, cw->logLevel->value());
}

TEST_F(ConfigDialog, WhatCouldNotBeReadIsSaid)
{
  // Adds three lines the dialog cannot use: an unknown level, a closing tag without an opening
  // one, and a line of 2012 characters ("ServerAlias ", then 2000 letters), well over the limit of
  // 1023. All three have to be reported together in a single box.
  std::string config = std::string(OFFICE) + "LogLevel loud\n</Location>\nServerAlias " +
                       std::string(2000, 'x') + "\n";
  open(config.c_str());
  cw->show();
  ASSERT_EQ(1u, boxes.boxes.size()) << boxes.texts();
  const std::string &text = boxes.boxes[0].text;
  EXPECT_NE(std::string::npos, text.find("configuration file of 127.0.0.1 could not be read")) << text;
  EXPECT_NE(std::string::npos, text.find("LogLevel has the value \"loud\"")) << text;
  EXPECT_NE(std::string::npos, text.find("closes a location block that was never opened")) << text;
  EXPECT_NE(std::string::npos, text.find("is longer than 1023 characters")) << text;
  EXPECT_TRUE(cw->window->shown());
  // A change elsewhere keeps every one of those lines as it is.
  Reviewer reviewer(cw);
  cw->maxCopies->value(5);
  boxes.clear();
  EXPECT_EQ(1, cw->save_config());
  std::string expected = config;
  // 14 is the length of "LogLevel loud" with its newline. The new setting goes right below that
  // line, and the two unusable lines after it have to follow unchanged.
  expected.replace(expected.find("LogLevel loud\n"), 14, "LogLevel loud\nMaxCopies 5\n");
  EXPECT_EQ(expected, upload(1));
}

TEST_F(ConfigDialog, RestartWaitGivesUpAfterTwelveTries)
{
  // A pause of 1000 seconds is far longer than the whole wait, so each of the twelve tries has to
  // fail. The message speaks of 60 seconds, that is 5 for each try, although the test runs with
  // much shorter steps.
  open(OFFICE, {"--restart-pause", "1000"});
  cw->show();
  Reviewer reviewer(cw);
  cw->logLevel->value(4);
  EXPECT_EQ(1, cw->save_config());  // the save counts as done
  EXPECT_EQ(12, cw->restart_attempts);
  EXPECT_TRUE(boxes.saw("Unable to connect to Calvero server after 60 seconds.\nPlease run "
                        "\"/etc/software/init.d/vorn restart\" to restart server."))
      << boxes.texts();
  EXPECT_FALSE(boxes.saw("answers again"));
  EXPECT_FALSE(cw->restartWindow->shown());
}

TEST_F(ConfigDialog, RestartWindowOKOnlyHidesIt)
{
  open(OFFICE, {"--restart-pause", "0.8"});
  cw->show();
  Reviewer reviewer(cw);
  cw->logLevel->value(4);
  bool waiting = false;
  Watcher press([&] { return cw->restartWindow->shown() != 0; }, [&] {
    cw->restartOK->do_callback();
    // Looks a moment after the button's callback has returned, when the window is hidden but the
    // wait goes on. The pause of 0.8 seconds is longer than this delay of 0.1, so the server is
    // still away. Writing to the local variable works because save_config returns only after the
    // wait.
    later(0.1, [&] { waiting = cw->restarting && !cw->restartWindow->shown() && cw->shown(); });
  });
  EXPECT_EQ(1, cw->save_config());
  EXPECT_TRUE(waiting);
  EXPECT_GE(cw->restart_attempts, 2);
  EXPECT_TRUE(boxes.saw("answers again")) << boxes.texts();
}

// While the dialog, its review or its restart wait is shown, the main
// window's polls are put off, so that they neither interrupt nor report
// the restart.
TEST_F(ConfigDialog, MainWindowPollsWaitMeanwhile)
{
  open(OFFICE, {"--restart-pause", "0.6"});
  std::string uri = "ipp://127.0.0.1:" + std::to_string(server.port()) + "/printers/";
  PrinterManager *pm = new PrinterManager(uri.c_str());
  // Lets the main window finish its first requests, so that they do not turn up in the log after
  // it has been cleared below.
  settle(pm);
  pm->show_server_config();
  // The dialog tested here belongs to the main window. It is not cw, which open made as well and
  // which this test does not show, so its restart step has to be shortened separately.
  ConfigWizard *dialog = pm->configWizard;
  dialog->restart_step = 0.05;
  EXPECT_TRUE(dialog->window->shown());
  EXPECT_STREQ("127.0.0.1", dialog->servername);
  EXPECT_EQ(server.port(), dialog->port);
  server.clearLog();
  PrinterManager::poll_server(pm);
  EXPECT_TRUE(server.ippRequests().empty());
  // 99 is a value that cannot pass for success: if one of the Watchers never ran, its variable
  // would keep it and the comparison with 0 would fail.
  size_t polls_during_review = 99, polls_during_wait = 99;
  Watcher reviewing([&] { return dialog->review->window->shown() != 0; }, [&] {
    PrinterManager::poll_server(pm);
    polls_during_review = server.ippRequests().size();
    // Takes the place of a Reviewer and presses Upload itself. The poll and the count come first,
    // while the review is still on the screen.
    dialog->review->uploadButton->do_callback();
  });
  Watcher waiting([&] { return dialog->restarting != 0; }, [&] {
    PrinterManager::poll_server(pm);
    polls_during_wait = server.ippRequests().size();
  });
  dialog->logLevel->value(4);
  dialog->okButton->do_callback();
  EXPECT_EQ(0u, polls_during_review);
  EXPECT_EQ(0u, polls_during_wait);
  EXPECT_TRUE(boxes.saw("answers again")) << boxes.texts();
  EXPECT_FALSE(dialog->shown());
  PrinterManager::poll_server(pm);
  settle(pm);
  // With the dialog closed a poll gets through again, and it is exactly one request: the polls put
  // off before are not made up for.
  EXPECT_EQ(1u, server.ippRequests().size());
  delete pm;
}
