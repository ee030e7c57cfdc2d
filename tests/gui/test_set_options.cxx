// The main window's Set Options: the options dialog of the current line's
// destination, answered from inside its loop, and what reaches the option
// file: the saved options the dialog does not show, one dialog at a time,
// a save that reads the file afresh, a destination without a driver file
// (its panes made from the attributes its queue answers, saved under the
// printer's own names, in the user's language), and a save that fails.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>

#include "PrinterManager.h"
#include "PrinterOptions.h"
#include "guitest.h"
#include "options-testing.h"
#include "testenv.h"

using nlohmann::json;

namespace {

void writeFile(const std::string &path, const std::string &content)
{
  FILE *fp = fopen(path.c_str(), "wb");
  ASSERT_NE(nullptr, fp) << path;
  fwrite(content.data(), 1, content.size(), fp);
  fclose(fp);
}

// The options dialogs on the screen, by their destination's name.
std::vector<PrinterOptions *> dialogsOf(const std::string &name)
{
  std::vector<PrinterOptions *> found;
  std::string title = name + " - Calvero";
  for (Fl_Window *w = Fl::first_window(); w; w = Fl::next_window(w))
    if (w->label() && !strncmp(w->label(), title.c_str(), title.size()) && w->shown())
      found.push_back((PrinterOptions *)w->user_data());
  return found;
}

class SetOptions : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_DISPLAY();
    useScenario("basic");
  }
  void useScenario(const char *scenario) {
    server.stop();
    ASSERT_TRUE(server.start(scenario));
    base = "ipp://127.0.0.1:" + std::to_string(server.port());
  }
  void TearDown() override {
    delete pm;
    vornResetSettings();
  }
  void open(const std::string &path = "/printers/") {
    delete pm;
    pm = new PrinterManager((base + path).c_str());
    settle(pm);
    pm->prefs->interval = 0;
    boxes.clear();
  }
  // Make the line whose name is name the current (and only selected) one.
  void choose(const char *name) {
    pm->infoList->deselect();
    for (int i = 1; i <= pm->infoList->size(); i++) {
      char line[256];
      if (!strcmp(guiLineName(pm->infoList->text(i), line, sizeof(line)), name)) {
        pm->infoList->select(i);
        return;
      }
    }
    ADD_FAILURE() << name << " is not listed";
  }
  // Run set_options(), calling answer with the dialog once it is shown
  // (null when none came); whatever dialog is still open afterwards is
  // closed, so that a test never hangs in a loop.
  void setOptions(const std::string &name, std::function<void(PrinterOptions *)> answer) {
    struct State {
      bool done = false, answered = false;
      std::string name;
      std::function<void(PrinterOptions *)> answer;
    };
    auto st = std::make_shared<State>();
    st->name = name;
    st->answer = answer;
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [st, poll] {
      if (st->done || st->answered)
        return;
      std::vector<PrinterOptions *> d = dialogsOf(st->name);
      if (d.empty()) {
        later(0.05, *poll);
        return;
      }
      st->answered = true;
      st->answer(d[0]);
    };
    later(0.05, *poll);
    later(8, [st] {
      if (!st->done)
        for (PrinterOptions *d : dialogsOf(st->name))
          d->cancel->do_callback();
    });
    pm->set_options();
    st->done = true;
    if (!st->answered)
      answer(nullptr);
    *poll = nullptr;  // breaks the cycle of the poll holding itself
  }
  std::string systemFile() const { return home.serverRoot() + "/lpoptions"; }

  TestHome home;
  BoxRecorder boxes;
  RefServer server;
  std::string base;
  PrinterManager *pm = nullptr;
};

}  // namespace

TEST_F(SetOptions, KeepsTheSavedOptionsTheDialogDoesNotShow)
{
  ASSERT_EQ(0u, getuid()) << "the superuser's options are the system file";
  writeFile(systemFile(), "# office\nDest LaserJet copies=2 sides=two-sided-long-edge number-up-layout=btlr "
                          "job-priority=70\nDest Photo copies=3\n");
  open();
  choose("LaserJet");
  setOptions("LaserJet", [](PrinterOptions *d) {
    ASSERT_NE(nullptr, d);
    EXPECT_TRUE(d->window->modal()) << "the main window waits while it is shown";
    EXPECT_EQ(70, (int)d->prioritySlider->value());
    d->pageLabel->value("Draft copy");
    d->pageLabel->do_callback();
    d->ok->do_callback();
  });
  EXPECT_EQ("Default options saved for LaserJet.\n", boxes.texts());
  std::string saved = readFile(systemFile());
  // LaserJet is the server's default, which saving its options does not
  // pin into the file: its line stays a Dest line.
  EXPECT_EQ(0u, saved.find("# office\nDest LaserJet copies=2 number-up-layout=btlr Duplex=DuplexNoTumble "))
      << saved;
  EXPECT_NE(std::string::npos, saved.find(" page-label=\"Draft copy\" job-priority=70 ")) << saved;
  EXPECT_EQ(std::string::npos, saved.find("sides=")) << "its choice is the dialog's Duplex now";
  EXPECT_NE(std::string::npos, saved.find("\nDest Photo copies=3\n")) << saved;
}

TEST_F(SetOptions, OneDialogAtATimeAndASaveReadsTheFileAfresh)
{
  open();
  choose("LaserJet");
  setOptions("LaserJet", [&](PrinterOptions *d) {
    ASSERT_NE(nullptr, d);
    // Asked for another destination meanwhile: no second dialog.
    choose("Photo");
    size_t requests = server.ippRequests().size();
    later(0.5, [] {
      for (PrinterOptions *other : dialogsOf("Photo"))
        other->cancel->do_callback();
    });
    pm->set_options();
    EXPECT_TRUE(dialogsOf("Photo").empty());
    EXPECT_EQ(requests, server.ippRequests().size()) << "nothing asked of the server";
    // Another program (or window) saves the options of Photo.
    writeFile(systemFile(), "Dest Photo copies=4\n");
    d->pageLabel->value("Mine");
    d->pageLabel->do_callback();
    d->ok->do_callback();
  });
  std::string saved = readFile(systemFile());
  EXPECT_EQ(0u, saved.find("Dest Photo copies=4\n")) << saved;
  EXPECT_NE(std::string::npos, saved.find("LaserJet ")) << saved;
  EXPECT_NE(std::string::npos, saved.find(" page-label=Mine")) << saved;
  EXPECT_EQ("Default options saved for LaserJet.\n", boxes.texts());
}

// A destination without a driver file whose queue describes no options
// (a printer that lists no media, a class), or that cannot be asked: no
// dialog, and one box saying why.
TEST_F(SetOptions, NoDriverFileAndNothingUsableIsTold)
{
  const struct {
    const char *path, *name;
    const char *fault;   // on Get-Printer-Attributes, or null
    gui_box_t kind;
    const char *text;
  } rows[] = {
    {"/printers/", "Draft", nullptr, GUI_MESSAGE,
     "Draft has no driver file and does not describe its options either, so there are no options to set.\n\n"
     "The printer \"Generic PostScript Printer\" does not list any media size it prints on."},
    {"/classes/", "Office", nullptr, GUI_MESSAGE,
     "Office has no driver file and does not describe its options either, so there are no options to set.\n\n"
     "The printer \"Office\" does not list any media size it prints on."},
    {"/printers/Draft", "Draft", nullptr, GUI_MESSAGE,
     "Draft has no driver file and does not describe its options either, so there are no options to set.\n\n"
     "The printer \"Generic PostScript Printer\" does not list any media size it prints on."},
    {"/printers/Draft", "Draft", "ipp-status=0x0400", GUI_ALERT,
     "Unable to get the options of the printer - client-error-bad-request"},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(std::string(row.path) + " " + (row.fault ? row.fault : ""));
    open(row.path);
    if (strcmp(row.path, "/printers/Draft"))
      choose(row.name);
    server.clearLog();
    if (row.fault)
      server.control({{"fault", {{"kind", "ipp-status"}, {"value", row.fault + strlen("ipp-status=")},
                                 {"operation", "Get-Printer-Attributes"}}}});
    bool shown = false;
    setOptions(row.name, [&](PrinterOptions *d) {
      shown = d != nullptr;
      if (d)
        d->cancel->do_callback();
    });
    server.control({{"clear_faults", true}});
    EXPECT_FALSE(shown);
    ASSERT_EQ(1u, boxes.boxes.size()) << boxes.texts();
    EXPECT_EQ(row.kind, boxes.boxes[0].kind);
    EXPECT_EQ(0u, boxes.boxes[0].text.find(row.text)) << boxes.boxes[0].text;
    // The queue was asked for the printer's own description.
    auto asked = server.ippRequests("Get-Printer-Attributes");
    ASSERT_FALSE(asked.empty());
    const nlohmann::json *uri = findLoggedAttr(asked.back(), "printer-uri");
    ASSERT_NE(nullptr, uri);
    EXPECT_NE(std::string::npos, (*uri)["values"][0].get<std::string>().find("/" + std::string(row.name)));
  }
}

// The widget of a driver option as a choice (the test fails without one).
Fl_Choice *driverChoice(PrinterOptions *d, const char *keyword)
{
  Fl_Widget *w = widgetFor(*d, keyword);
  EXPECT_NE(nullptr, w) << keyword;
  return (Fl_Choice *)w;
}

// The text of the entry a driver option's choice shows.
std::string shown(PrinterOptions *d, const char *keyword)
{
  Fl_Choice *c = driverChoice(d, keyword);
  return c && c->text() ? c->text() : "";
}

// A printer whose server has no driver file for it: the panes come from the
// attributes its queue answers, the choices are saved under the printer's
// own names, and reopening shows them again; OK without a change writes
// nothing and asks nothing more than what opening asks.
TEST_F(SetOptions, APrinterWithoutADriverFileOffersWhatItDescribes)
{
  useScenario("driverless");
  open();
  choose("Kitchen");
  server.clearLog();
  setOptions("Kitchen", [](PrinterOptions *d) {
    ASSERT_NE(nullptr, d);
    EXPECT_STREQ("General", d->tabs->child(0)->label());
    EXPECT_STREQ("2-Sided Printing: ", widgetFor(*d, "Duplex")->label());
    EXPECT_EQ("A4|US Letter|A5|Envelope DL|4 x 6 in", entriesOf(driverChoice(d, "PageSize")));
    EXPECT_EQ("Off|Long Edge (Standard)|Short Edge (Flip)", entriesOf(driverChoice(d, "Duplex")));
    EXPECT_EQ("Automatic|Grayscale|Color", entriesOf(driverChoice(d, "ColorModel")));
    EXPECT_EQ("Automatic|Tray 1|Tray 2|Manual Feed", entriesOf(driverChoice(d, "InputSlot")));
    EXPECT_EQ("Draft|Normal|High", entriesOf(driverChoice(d, "PrintQuality")));
    EXPECT_EQ("300 dpi|600 dpi", entriesOf(driverChoice(d, "Resolution")));
    EXPECT_EQ("Face Down|Face Up", entriesOf(driverChoice(d, "OutputBin")));
    // The printer's defaults are chosen.
    EXPECT_EQ("A4", shown(d, "PageSize"));
    EXPECT_EQ("Off", shown(d, "Duplex"));
    EXPECT_EQ("Color", shown(d, "ColorModel"));
    chooseDriver(*d, "PageSize", "Letter");
    chooseDriver(*d, "Duplex", "DuplexNoTumble");
    chooseDriver(*d, "ColorModel", "Gray");
    chooseDriver(*d, "InputSlot", "Tray2");
    d->ok->do_callback();
  });
  EXPECT_EQ("Default options saved for Kitchen.\n", boxes.texts());
  std::string saved = readFile(systemFile());
  EXPECT_EQ("Dest Kitchen media=na_letter_8.5x11in media-source=tray-2 sides=two-sided-long-edge "
            "print-color-mode=monochrome mirror=no prettyprint=no wrap=yes\n", saved);
  // The driver file was asked for first, then the queue for the printer's
  // job-template attributes and its media database.
  bool fetched = false;
  for (const auto &r : server.requests())
    fetched |= r["method"] == "GET" && r["path"] == "/printers/Kitchen.ppd" && r["http_status"] == 404;
  EXPECT_TRUE(fetched);
  auto asked = server.ippRequests("Get-Printer-Attributes");
  ASSERT_EQ(1u, asked.size());
  const nlohmann::json *wanted = findLoggedAttr(asked[0], "requested-attributes");
  ASSERT_NE(nullptr, wanted);
  EXPECT_EQ(nlohmann::json({"job-template", "printer-description", "media-col-database"}), (*wanted)["values"]);
  EXPECT_EQ("/printers/Kitchen", asked[0]["path"]);

  // Reopened: the saved choices are chosen again; OK writes nothing.
  struct stat before;
  ASSERT_EQ(0, stat(systemFile().c_str(), &before));
  boxes.clear();
  server.clearLog();
  setOptions("Kitchen", [](PrinterOptions *d) {
    ASSERT_NE(nullptr, d);
    EXPECT_EQ("US Letter", shown(d, "PageSize"));
    EXPECT_EQ("Long Edge (Standard)", shown(d, "Duplex"));
    EXPECT_EQ("Grayscale", shown(d, "ColorModel"));
    EXPECT_EQ("Tray 2", shown(d, "InputSlot"));
    EXPECT_EQ("Normal", shown(d, "PrintQuality"));
    EXPECT_FALSE(d->changed());
    d->ok->do_callback();
  });
  EXPECT_EQ("", boxes.texts());
  struct stat after;
  ASSERT_EQ(0, stat(systemFile().c_str(), &after));
  EXPECT_EQ(saved, readFile(systemFile()));
  EXPECT_EQ(before.st_mtim.tv_sec, after.st_mtim.tv_sec);
  EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
  for (const auto &r : server.ippRequests())
    EXPECT_TRUE(r["ipp"]["operation"] == "VORN-Get-Printers" || r["ipp"]["operation"] == "VORN-Get-Classes" ||
                r["ipp"]["operation"] == "VORN-Get-Default" || r["ipp"]["operation"] == "Get-Printer-Attributes")
        << r["ipp"]["operation"];
}

// Lines another program saved in the printer's terms choose the dialog's
// entries; a change saves over them and leaves the names the dialog does
// not show, and a driver name of the file (saved before) gives way to the
// printer's name of it.
TEST_F(SetOptions, SavedLinesInThePrintersTermsAreReadBack)
{
  useScenario("driverless");
  writeFile(systemFile(), "Dest Kitchen copies=2 media=iso_dl_110x220mm sides=two-sided-short-edge "
                          "output-bin=face-up Resolution=300dpi print-quality=5\n");
  open();
  choose("Kitchen");
  setOptions("Kitchen", [](PrinterOptions *d) {
    ASSERT_NE(nullptr, d);
    EXPECT_EQ("Envelope DL", shown(d, "PageSize"));
    EXPECT_EQ("Short Edge (Flip)", shown(d, "Duplex"));
    EXPECT_EQ("Face Up", shown(d, "OutputBin"));
    EXPECT_EQ("300 dpi", shown(d, "Resolution"));
    EXPECT_EQ("High", shown(d, "PrintQuality"));
    // Back to the printer's defaults: those lines go.
    chooseDriver(*d, "Duplex", "None");
    chooseDriver(*d, "PrintQuality", "Normal");
    d->ok->do_callback();
  });
  EXPECT_EQ("Default options saved for Kitchen.\n", boxes.texts());
  EXPECT_EQ("Dest Kitchen copies=2 media=iso_dl_110x220mm printer-resolution=300dpi output-bin=face-up "
            "mirror=no prettyprint=no wrap=yes\n",
            readFile(systemFile()));
}

// A custom size of a printer that takes them is saved by its own
// dimensions in millimetres, as the fields give them, and chosen again.
TEST_F(SetOptions, ACustomSizeIsSavedByItsDimensions)
{
  useScenario("driverless");
  open();
  choose("Labels");
  setOptions("Labels", [](PrinterOptions *d) {
    ASSERT_NE(nullptr, d);
    EXPECT_EQ("4 x 6 in|Custom Size", entriesOf(driverChoice(d, "PageSize")));
    ASSERT_NE(nullptr, d->custom_width);
    chooseDriver(*d, "PageSize", "Custom");
    d->custom_units->value(PrinterOptions::UNIT_MM);
    d->custom_units->do_callback();
    d->custom_width->value("100");
    d->custom_width->do_callback();
    d->custom_length->value("150");
    d->custom_length->do_callback();
    d->ok->do_callback();
  });
  EXPECT_EQ("Default options saved for Labels.\n", boxes.texts());
  EXPECT_EQ("Dest Labels media=custom_100x150mm_100x150mm mirror=no prettyprint=no wrap=yes\n",
            readFile(systemFile()));
  boxes.clear();
  setOptions("Labels", [](PrinterOptions *d) {
    ASSERT_NE(nullptr, d);
    EXPECT_EQ("Custom Size", shown(d, "PageSize"));
    ASSERT_TRUE(d->custom_width->active());
    EXPECT_STREQ("3.9", d->custom_width->value());
    EXPECT_STREQ("5.9", d->custom_length->value());
    d->cancel->do_callback();
  });
  EXPECT_EQ("", boxes.texts());
}

// The panes of a printer that describes itself in the user's language:
// the file made from its attributes is English, the dialog is not.
TEST_F(SetOptions, ThePrintersOwnOptionsAreInTheUsersLanguage)
{
  useScenario("driverless");
  const struct {
    const char *lang, *general, *duplex, *sizes, *sides, *modes, *sources, *types;
  } rows[] = {
    {"de_DE.UTF-8", "Allgemein", "Beidseitiger Druck: ", "A4|US Letter|A5|Umschlag DL|4 x 6 in",
     "Aus|Lange Kante (Standard)|Kurze Kante (Wenden)", "Automatisch|Graustufen|Farbe",
     "Automatisch|Fach 1|Fach 2|Manuelle Zufuhr", "Normalpapier|Glänzendes Fotopapier|Etiketten"},
    {"fr_FR.UTF-8", "Général", "Recto verso : ", "A4|Lettre US|A5|Enveloppe DL|4 x 6 in",
     "Désactivé|Bord long (standard)|Bord court (retourner)", "Automatique|Niveaux de gris|Couleur",
     "Automatique|Bac 1|Bac 2|Alimentation manuelle", "Papier ordinaire|Papier photo brillant|Étiquettes"},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.lang);
    {
      ScopedEnv lang("LANG", row.lang);
      guiResetStrings();
      open();
      choose("Kitchen");
      setOptions("Kitchen", [&](PrinterOptions *d) {
        ASSERT_NE(nullptr, d);
        EXPECT_STREQ(row.general, d->tabs->child(0)->label());
        EXPECT_STREQ(row.duplex, widgetFor(*d, "Duplex")->label());
        EXPECT_EQ(row.sizes, entriesOf(driverChoice(d, "PageSize")));
        EXPECT_EQ(row.sides, entriesOf(driverChoice(d, "Duplex")));
        EXPECT_EQ(row.modes, entriesOf(driverChoice(d, "ColorModel")));
        EXPECT_EQ(row.sources, entriesOf(driverChoice(d, "InputSlot")));
        EXPECT_EQ(row.types, entriesOf(driverChoice(d, "MediaType")));
        d->cancel->do_callback();
      });
      EXPECT_EQ("", boxes.texts());
    }
    guiResetStrings();
  }
}

TEST_F(SetOptions, AFailedSaveIsToldAndNothingIsSaid)
{
  mkdir(systemFile().c_str(), 0755);  // the option file is a folder
  open();
  choose("LaserJet");
  setOptions("LaserJet", [](PrinterOptions *d) {
    ASSERT_NE(nullptr, d);
    d->pageLabel->value("Lost?");
    d->pageLabel->do_callback();
    d->ok->do_callback();
  });
  ASSERT_EQ(1u, boxes.boxes.size()) << boxes.texts();
  EXPECT_EQ(GUI_ALERT, boxes.boxes[0].kind);
  EXPECT_EQ("Unable to save " + systemFile() + ": Is a directory", boxes.boxes[0].text);
}

TEST_F(SetOptions, NothingWithoutACurrentLine)
{
  open();
  pm->infoList->deselect();
  bool shown = false;
  setOptions("LaserJet", [&](PrinterOptions *d) { shown = d != nullptr; });
  EXPECT_FALSE(shown);
  EXPECT_TRUE(boxes.boxes.empty()) << boxes.texts();
}

// Another window or program saves options of the same destination while
// the dialog is open: an option the dialog shows but the user left alone
// keeps the other's value, one the user changed gets the user's, and the
// other's options the dialog does not show stay.
TEST_F(SetOptions, AnotherProgramsChangesWhileTheDialogIsOpenStay)
{
  writeFile(systemFile(), "Dest LaserJet job-priority=40 page-label=Old\n");
  open();
  choose("LaserJet");
  setOptions("LaserJet", [&](PrinterOptions *d) {
    ASSERT_NE(nullptr, d);
    EXPECT_EQ(40, (int)d->prioritySlider->value());
    writeFile(systemFile(), "Dest LaserJet job-priority=70 page-label=Theirs copies=3\n");
    d->pageLabel->value("Mine");
    d->pageLabel->do_callback();
    d->ok->do_callback();
  });
  EXPECT_EQ("Default options saved for LaserJet.\n", boxes.texts());
  std::string saved = readFile(systemFile());
  EXPECT_NE(std::string::npos, saved.find(" job-priority=70")) << saved;
  EXPECT_NE(std::string::npos, saved.find(" page-label=Mine")) << saved;
  EXPECT_NE(std::string::npos, saved.find(" copies=3")) << saved;
  EXPECT_EQ(std::string::npos, saved.find("40")) << saved;
}
