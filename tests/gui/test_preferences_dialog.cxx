// The Settings dialog: the record it fills the widgets from and stores
// them into, the host list editing, the look's preview and Cancel, what
// the file holds afterwards, the layout in every language, and the main
// window following the new settings at once.
#include <gtest/gtest.h>

#include <FL/Fl_Light_Button.H>
#include <algorithm>
#include <sys/stat.h>

#include "Preferences.h"
#include "gui-dialog.h"
#include "PrinterManager.h"
#include "guitest.h"
#include "testenv.h"

using nlohmann::json;

namespace {

class PreferencesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_DISPLAY();
    Fl::scheme("none");
    record = guiPrefsLoad();
    dialog = new Preferences();
  }
  void TearDown() override {
    delete dialog;
    guiPrefsFree(record);
    Fl::scheme("none");
  }
  // The host list's lines and which of them are selected ("*" before).
  std::string hosts() {
    std::string all;
    for (int i = 1; i <= dialog->historyList_->size(); i++)
      all += std::string(i > 1 ? " " : "") + (dialog->historyList_->selected(i) ? "*" : "") +
             dialog->historyList_->text(i);
    return all;
  }
  // Which of up, down, delete are active, as "udx" with "-" for inactive.
  std::string buttons() {
    return std::string(dialog->historyUp_->active() ? "u" : "-") +
           (dialog->historyDown_->active() ? "d" : "-") + (dialog->historyDelete_->active() ? "x" : "-");
  }
  void setHosts(std::initializer_list<const char *> uris) {
    for (const char *u : uris)
      guiPrefsAddURI(record, u);
    dialog->prefs(record);
  }

  TestHome home;
  prefs_t *record = nullptr;
  Preferences *dialog = nullptr;
};

}  // namespace

TEST_F(PreferencesTest, WidgetsStartInTheirInitialState)
{
  Preferences fresh;
  EXPECT_EQ(nullptr, fresh.prefs());
  EXPECT_EQ(fresh.historyPane_, fresh.tabs_->value());
  EXPECT_EQ(0, fresh.historyList_->size());
  EXPECT_EQ(1, fresh.jobLabels_->value());
  EXPECT_EQ(1, fresh.jobName_->value());
  EXPECT_EQ(0, fresh.jobOptions_->value());
  EXPECT_EQ(1, fresh.jobsAll_->value());
  EXPECT_EQ(0, fresh.printerLocation_->value());
  EXPECT_EQ(0, fresh.printerDescription_->value());
  EXPECT_EQ(1, fresh.pshowAll_->value());
  EXPECT_FALSE(fresh.filterPane_->active());
  EXPECT_EQ(1, fresh.showEither_->value());
  EXPECT_EQ(1, fresh.typeEither_->value());
  EXPECT_EQ(30, fresh.refresh_->value());
  EXPECT_EQ(0, fresh.refresh_->minimum());
  EXPECT_EQ(120, fresh.refresh_->maximum());
  EXPECT_EQ(1, fresh.toolBar_->value());
  EXPECT_EQ(0, fresh.modernSkin_->value());
  EXPECT_EQ((std::vector<std::string>{"History", "Jobs", "Printers", "Filter", "View"}),
            ([&] {
              std::vector<std::string> tabs;
              for (int i = 0; i < fresh.tabs_->children(); i++)
                tabs.push_back(fresh.tabs_->child(i)->label());
              return tabs;
            })());
  // The icons replace their placeholders.
  EXPECT_NE(nullptr, guiLoadIcon("plain.fti"));
  EXPECT_NE(std::string("plain.fti"), fresh.jobIcon_->label() ? fresh.jobIcon_->label() : "");
}

TEST_F(PreferencesTest, HostListMoves)
{
  // Each row: the lines to select, the button to press, the list after
  // it (selected lines marked "*") and the buttons then active.
  static const struct {
    std::vector<int> select;
    const char *press;  // "select", "up", "down", "delete", "clear"
    const char *hosts, *buttons;
  } rows[] = {
    {{}, "select", "ipp://a ipp://b ipp://c ipp://d", "---"},
    {{1}, "select", "*ipp://a ipp://b ipp://c ipp://d", "-dx"},
    {{4}, "select", "ipp://a ipp://b ipp://c *ipp://d", "u-x"},
    {{3}, "up", "ipp://a *ipp://c ipp://b ipp://d", "udx"},
    {{2}, "up", "*ipp://b ipp://a ipp://c ipp://d", "-dx"},
    {{2, 3}, "up", "*ipp://b *ipp://c ipp://a ipp://d", "-dx"},
    {{1, 3}, "down", "ipp://b *ipp://a ipp://d *ipp://c", "u-x"},
    {{2, 3}, "down", "ipp://a ipp://d *ipp://b *ipp://c", "u-x"},
    {{3, 4}, "down", "ipp://a ipp://b *ipp://c *ipp://d", "u-x"},
    {{2, 4}, "delete", "ipp://a ipp://c", "---"},
    {{1}, "clear", "", "---"},
  };
  for (const auto &r : rows) {
    guiPrefsFree(record);
    record = guiPrefsLoad();
    setHosts({"ipp://a", "ipp://b", "ipp://c", "ipp://d"});
    EXPECT_EQ("---", buttons());
    for (int line : r.select)
      dialog->historyList_->select(line);
    std::string press = r.press;
    if (press == "select")
      dialog->historyList_->do_callback();
    else if (press == "up")
      dialog->historyUp_->do_callback();
    else if (press == "down")
      dialog->historyDown_->do_callback();
    else if (press == "delete")
      dialog->historyDelete_->do_callback();
    else
      dialog->historyClear_->do_callback();
    EXPECT_EQ(r.hosts, hosts()) << press;
    EXPECT_EQ(r.buttons, buttons()) << press << " -> " << r.hosts;
    // Nothing reaches the record before OK.
    ASSERT_EQ(4, record->num_uris);
    EXPECT_STREQ("ipp://a", record->uris[0]);
    dialog->save_prefs();
    std::string stored;
    for (int i = 0; i < record->num_uris; i++)
      stored += std::string(i ? " " : "") + record->uris[i];
    std::string expected = r.hosts;
    expected.erase(std::remove(expected.begin(), expected.end(), '*'), expected.end());
    EXPECT_EQ(expected, stored);
  }
}

TEST_F(PreferencesTest, LabelBits)
{
  // Each row: the printer checks set (Icon, Name, Make and model,
  // Location, Description, State; the others clear) and the bits stored,
  // then the same for the job checks (Icon, Name, Owner, oPtions, State).
  static const struct {
    const char *printer_checks;
    int printers;
    const char *job_checks;
    int jobs;
  } rows[] = {
    {"I", 3, "I", 3},  // nothing but the icon: the name is added
    {"", 2, "", 2},
    {"INMS", 23, "INOS", 23},  // the defaults
    {"L", 8, "O", 4},
    {"D", 32, "P", 8},
    {"LD", 40, "S", 16},
    {"INMLDS", 63, "INOPS", 31},
  };
  for (const auto &r : rows) {
    std::string pc = r.printer_checks, jc = r.job_checks;
    auto p = [&](char k) { return pc.find(k) != std::string::npos; };
    auto j = [&](char k) { return jc.find(k) != std::string::npos; };
    dialog->prefs(record);
    dialog->printerLabels_->value(p('I'));
    dialog->printerName_->value(p('N'));
    dialog->printerMakeModel_->value(p('M'));
    dialog->printerLocation_->value(p('L'));
    dialog->printerDescription_->value(p('D'));
    dialog->printerState_->value(p('S'));
    dialog->jobLabels_->value(j('I'));
    dialog->jobName_->value(j('N'));
    dialog->jobOwner_->value(j('O'));
    dialog->jobOptions_->value(j('P'));
    dialog->jobState_->value(j('S'));
    dialog->save_prefs();
    EXPECT_EQ(r.printers, record->label_printers) << pc;
    EXPECT_EQ(r.jobs, record->label_jobs) << jc;
    // And back: the checks show what was stored.
    dialog->prefs(record);
    EXPECT_EQ(p('L'), dialog->printerLocation_->value() != 0) << pc;
    EXPECT_EQ(p('D'), dialog->printerDescription_->value() != 0) << pc;
    EXPECT_EQ(p('N') || !(r.printers & ~3) || r.printers == 3, dialog->printerName_->value() != 0) << pc;
    EXPECT_EQ(j('P'), dialog->jobOptions_->value() != 0) << jc;
  }
}

TEST_F(PreferencesTest, FilterTypeAndMask)
{
  // Each row: the Show choice of the Printers pane, the Filter pane's
  // Show and Type choices and checks, and the type and mask stored.
  static const struct {
    const char *pshow, *show, *type, *checks;
    int type_bits, mask, show_printers;
  } rows[] = {
    {"filter", "remote", "color", "duplex", 26, 26, 2},
    {"filter", "local", "mono", "", 0, 10, 2},
    {"filter", "either", "either", "", 0, 0, 2},
    {"filter", "either", "either", "small medium large custom collate staple bind",
     4096 + 8192 + 16384 + 32768 + 128 + 32 + 1024, 4096 + 8192 + 16384 + 32768 + 128 + 32 + 1024, 2},
    {"local", "remote", "color", "duplex", 0, 2, 1},  // the Filter pane counts only when chosen
    {"all", "remote", "color", "duplex", 0, 0, 0},
  };
  for (const auto &r : rows) {
    dialog->prefs(record);
    std::string p = r.pshow, s = r.show, t = r.type, c = r.checks;
    (p == "filter" ? dialog->pshowFilter_ : p == "local" ? dialog->pshowLocal_ : dialog->pshowAll_)->setonly();
    dialog->pshowFilter_->do_callback();
    EXPECT_EQ(p == "filter", dialog->filterPane_->active() != 0) << p;
    (s == "remote" ? dialog->showRemote_ : s == "local" ? dialog->showLocal_ : dialog->showEither_)->setonly();
    (t == "color" ? dialog->typeColor_ : t == "mono" ? dialog->typeMono_ : dialog->typeEither_)->setonly();
    const struct {
      const char *name;
      Fl_Check_Button *b;
    } checks[] = {{"small", dialog->mediaSmall_},      {"medium", dialog->mediaMedium_},
                  {"large", dialog->mediaLarge_},      {"custom", dialog->mediaCustom_},
                  {"collate", dialog->finishCollate_}, {"duplex", dialog->finishDuplex_},
                  {"staple", dialog->finishStaple_},   {"bind", dialog->finishBind_}};
    for (const auto &k : checks)
      k.b->value(c.find(k.name) != std::string::npos);
    dialog->filterLocation_->value("Room*");
    dialog->save_prefs();
    EXPECT_EQ(r.type_bits, record->type) << p << " " << s << " " << t << " " << c;
    EXPECT_EQ(r.mask, record->type_mask) << p << " " << s << " " << t << " " << c;
    EXPECT_EQ(r.show_printers, record->show_printers);
    EXPECT_STREQ(p == "filter" ? "Room*" : "", record->location);

    // Loading the record shows the same choices again.
    dialog->prefs(record);
    if (p == "filter") {
      EXPECT_EQ(1, dialog->pshowFilter_->value());
      EXPECT_EQ(1, (s == "remote" ? dialog->showRemote_ : s == "local" ? dialog->showLocal_
                                                                        : dialog->showEither_)->value());
      EXPECT_EQ(1, (t == "color" ? dialog->typeColor_ : t == "mono" ? dialog->typeMono_
                                                                     : dialog->typeEither_)->value());
      for (const auto &k : checks)
        EXPECT_EQ(c.find(k.name) != std::string::npos, k.b->value() != 0) << k.name;
    }
  }
}

TEST_F(PreferencesTest, CancelRestoresTheSchemeAndTheWidgets)
{
  static const struct {
    int saved_skin;      // the record's look
    int ticked;          // the check after the user's click
  } rows[] = {{0, 1}, {1, 0}};
  for (const auto &r : rows) {
    record->modern_skin = r.saved_skin;
    record->interval = 45;
    Fl::scheme(r.saved_skin ? "plastic" : "none");
    dialog->prefs(record);
    dialog->show();
    dialog->modernSkin_->value(r.ticked);
    dialog->modernSkin_->do_callback();
    EXPECT_STREQ(r.ticked ? "plastic" : "none", Fl::scheme() ? Fl::scheme() : "none") << "the preview";
    dialog->refresh_->value(5);
    dialog->cancelButton_->do_callback();
    EXPECT_FALSE(dialog->shown());
    EXPECT_EQ(0, dialog->accepted());
    EXPECT_STREQ(r.saved_skin ? "plastic" : "none", Fl::scheme() ? Fl::scheme() : "none");
    EXPECT_EQ(r.saved_skin, dialog->modernSkin_->value());
    EXPECT_EQ(45, dialog->refresh_->value());
    EXPECT_EQ(45, record->interval);
    EXPECT_EQ(r.saved_skin, record->modern_skin);
  }
  // The close box is Cancel too.
  record->modern_skin = 0;
  Fl::scheme("none");
  dialog->prefs(record);
  dialog->show();
  dialog->modernSkin_->value(1);
  dialog->modernSkin_->do_callback();
  dialog->window_->do_callback();
  EXPECT_FALSE(dialog->shown());
  EXPECT_STREQ("none", Fl::scheme() ? Fl::scheme() : "none");
}

static void count_calls(Fl_Widget *w, void *data)
{
  EXPECT_EQ(nullptr, w);
  (*(int *)data)++;
}

TEST_F(PreferencesTest, OkStoresTheWidgetsAndCallsBack)
{
  int calls = 0;
  dialog->callback(count_calls, &calls);
  dialog->prefs(record);
  dialog->show();
  dialog->refresh_->value(7.8);
  dialog->toolBar_->value(0);
  dialog->jobsMine_->setonly();
  dialog->okButton_->do_callback();
  EXPECT_EQ(1, calls);
  EXPECT_FALSE(dialog->shown());
  EXPECT_EQ(1, dialog->accepted());
  EXPECT_EQ(7, record->interval) << "truncated";
  EXPECT_EQ(0, record->show_toolbar);
  EXPECT_EQ(1, record->show_jobs);
}

TEST_F(PreferencesTest, TheFileAlwaysReadsBackWhatWasStored)
{
  // Values out of the slider's range from a hand-edited file are shown
  // (and then stored) as the nearest the slider has.
  for (int interval : {-5, 0, 120, 500}) {
    record->interval = interval;
    dialog->prefs(record);
    EXPECT_EQ(std::max(0, std::min(120, interval)), dialog->refresh_->value()) << interval;
  }
  // The filter fields take at most 127 bytes as typed.
  EXPECT_EQ(127, dialog->filterLocation_->maximum_size());
  EXPECT_EQ(127, dialog->filterDescription_->maximum_size());

  // Texts that would not read back as they are: leading blanks, line
  // breaks (a second line would be a setting of its own), 127 bytes that
  // end inside a character.
  std::string long_umlauts;
  for (int i = 0; i < 70; i++)
    long_umlauts += "\xc3\xa4";
  static const struct {
    std::string typed, stored;
  } rows[] = {
    {"Room 1", "Room 1"},
    {"   Room 1 ", "Room 1 "},
    {"Room\nInterval 1", "RoomInterval 1"},
    {"\t\x01Room", "Room"},
    {long_umlauts, long_umlauts.substr(0, 127)},
  };
  dialog->prefs(record);
  dialog->pshowFilter_->setonly();
  dialog->refresh_->value(12);
  for (const auto &r : rows) {
    // value() bypasses the typing limit, as a paste or a program would.
    dialog->filterLocation_->value(r.typed.c_str());
    dialog->filterDescription_->value(r.typed.c_str());
    dialog->save_prefs();
    std::string stored = r.stored;
    if (stored.size() == 127 && ((unsigned char)stored[126] & 0xC0) == 0xC0)
      stored.resize(126);  // the lead byte of the cut character goes too
    EXPECT_EQ(stored, record->location) << r.typed;
    guiPrefsSave(record);
    prefs_t *again = guiPrefsLoad();
    EXPECT_STREQ(record->location, again->location) << r.typed;
    EXPECT_STREQ(record->description, again->description) << r.typed;
    EXPECT_EQ(12, again->interval) << r.typed;
    EXPECT_EQ(2, again->show_printers);
    guiPrefsFree(again);
  }
  // Host lines that would break the file are left out.
  dialog->historyList_->add("ipp://good");
  dialog->historyList_->add("ipp://bad\nInterval 1");
  dialog->save_prefs();
  ASSERT_EQ(1, record->num_uris);
  EXPECT_STREQ("ipp://good", record->uris[0]);
}

TEST_F(PreferencesTest, LabelsFitTheirWidgetsInEveryLanguage)
{
  for (const char *lang : {"C", "de_DE.UTF-8", "fr_FR.UTF-8"}) {
    ScopedEnv env("LANG", lang);
    guiResetStrings();
    Preferences p;
    int right = p.window_->w();
    for (Fl_Group *pane : {p.historyPane_, p.jobsPane_, p.printersPane_, p.filterPane_, p.viewPane_}) {
      for (int i = 0; i < pane->children(); i++) {
        Fl_Widget *w = pane->child(i);
        Fl_Group *g = w->as_group();
        std::vector<Fl_Widget *> all = {w};
        for (int k = 0; g && k < g->children(); k++)
          all.push_back(g->child(k));
        for (Fl_Widget *c : all) {
          EXPECT_LE(c->x() + c->w(), pane->x() + pane->w()) << lang << " " << (c->label() ? c->label() : "");
          EXPECT_LE(c->y() + c->h(), pane->y() + pane->h()) << lang << " " << (c->label() ? c->label() : "");
          if (!c->label() || c->label()[0] == '@' || c == pane)
            continue;
          Fl_Button *b = dynamic_cast<Fl_Button *>(c);
          if (b) {
            int need = guiLabelWidth(b, b->label()) + (dynamic_cast<Fl_Light_Button *>(b) ? 20 : 4);
            EXPECT_LE(need, b->w()) << lang << " " << b->label();
          }
          // A label at the left of its widget stays inside the pane.
          if (c->align() == FL_ALIGN_LEFT || c->align() == FL_ALIGN_LEFT_TOP) {
            EXPECT_LE(pane->x() + 10 + guiLabelWidth(c, c->label()), c->x()) << lang << " " << c->label();
          }
        }
      }
    }
    EXPECT_LE(p.cancelButton_->x() + p.cancelButton_->w(), right);
    EXPECT_GE(p.okButton_->y(), p.tabs_->y() + p.tabs_->h()) << lang;
    EXPECT_LE(p.okButton_->y() + p.okButton_->h(), p.window_->h()) << lang;
    if (!strcmp(lang, "C")) {
      EXPECT_EQ(390, p.window_->w());
      EXPECT_EQ(330, p.window_->h()) << "English keeps the standard size";
    }
  }
  guiResetStrings();
}

// ----------------------------------------------------------- main window

namespace {

class SettingsMain : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_DISPLAY();
    Fl::scheme("none");
    ASSERT_TRUE(server.start("basic"));
    base = "ipp://127.0.0.1:" + std::to_string(server.port());
    char path[1024];
    guiPrefsPath(path, sizeof(path));
    file = path;
    pm = new PrinterManager((base + "/printers/").c_str());
    settle(pm);
  }
  void TearDown() override {
    delete pm;
    Fl::scheme("none");
  }

  TestHome home;
  BoxRecorder boxes;
  RefServer server;
  std::string base, file;
  PrinterManager *pm = nullptr;
};

}  // namespace

TEST_F(SettingsMain, OkRelistsWithTheNewSettingsAndSavesThem)
{
  ASSERT_EQ(7, pm->infoList->size());
  ASSERT_NE(std::string::npos, std::string(pm->infoList->text(1)).find("HP DeskJet 970C"));
  Preferences *d = pm->preferences_dialog();
  later(0.2, [&] {
    ASSERT_TRUE(d->shown());
    d->printerMakeModel_->value(0);
    d->printerState_->value(0);
    d->printerLocation_->value(1);
    d->pshowFilter_->setonly();
    d->pshowFilter_->do_callback();
    d->filterLocation_->value("Room*");
    d->typeColor_->setonly();
    d->refresh_->value(1);
    d->modernSkin_->value(1);
    d->modernSkin_->do_callback();
    d->toolBar_->value(0);
    // Settings chosen again meanwhile keeps these edits.
    pm->settings();
    settle(pm);
    EXPECT_EQ(0, d->toolBar_->value());
    d->okButton_->do_callback();
  });
  server.clearLog();
  pm->settings();
  settle(pm);
  // The list follows at once: names and locations only, colour printers
  // in a "Room" only.
  ASSERT_EQ(1, pm->infoList->size());
  EXPECT_STREQ("ColorJet\nRoom 102", pm->infoList->text(1));
  std::vector<json> r = server.ippRequests("VORN-Get-Printers");
  ASSERT_FALSE(r.empty());
  EXPECT_EQ(8, (*findLoggedAttr(r.back(), "printer-type"))["values"][0]);
  EXPECT_EQ(8, (*findLoggedAttr(r.back(), "printer-type-mask"))["values"][0]);
  EXPECT_STREQ("plastic", Fl::scheme());
  EXPECT_FALSE(pm->toolBar->visible());
  EXPECT_FALSE(PrinterManager::toolItem->value());
  // Saved whole, and the poll follows the new interval.
  std::string saved = readFile(file);
  EXPECT_NE(std::string::npos, saved.find("Interval 1\n")) << saved;
  EXPECT_NE(std::string::npos, saved.find("Location Room*\n")) << saved;
  EXPECT_NE(std::string::npos, saved.find("ModernSkin on\n")) << saved;
  server.clearLog();
  EXPECT_TRUE(runUntil([&] { return server.ippRequests("VORN-Get-Printers").size() >= 2; }, 6))
      << "a poll every second";
}

TEST_F(SettingsMain, CancelWritesNothing)
{
  ASSERT_FALSE(fileExists(file));
  Preferences *d = pm->preferences_dialog();
  later(0.2, [&] {
    d->refresh_->value(3);
    d->printerName_->value(0);
    d->cancelButton_->do_callback();
  });
  pm->settings();
  settle(pm);
  EXPECT_FALSE(fileExists(file)) << "Cancel leaves the file alone";
  EXPECT_EQ(30, pm->prefs->interval);
  EXPECT_EQ(7, pm->infoList->size());
  EXPECT_TRUE(boxes.boxes.empty()) << boxes.texts();
}
