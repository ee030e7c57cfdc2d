// The main window's Set Options: the options dialog of the current line's
// destination, answered from inside its loop, and what reaches the option
// file: the saved options the dialog does not show, one dialog at a time,
// a save that reads the file afresh, a destination without a driver file,
// and a save that fails.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>

#include "PrinterManager.h"
#include "PrinterOptions.h"
#include "guitest.h"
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
    ASSERT_TRUE(server.start("basic"));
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

TEST_F(SetOptions, NoDriverFileIsTold)
{
  const struct {
    const char *path, *name;
  } rows[] = {{"/printers/", "Draft"}, {"/classes/", "Office"}, {"/printers/Draft", "Draft"}};
  for (const auto &row : rows) {
    SCOPED_TRACE(row.path);
    open(row.path);
    if (strcmp(row.path, "/printers/Draft"))
      choose(row.name);
    bool shown = false;
    setOptions(row.name, [&](PrinterOptions *d) {
      shown = d != nullptr;
      if (d)
        d->cancel->do_callback();
    });
    EXPECT_FALSE(shown);
    ASSERT_EQ(1u, boxes.boxes.size()) << boxes.texts();
    EXPECT_EQ(GUI_MESSAGE, boxes.boxes[0].kind);
    EXPECT_EQ(std::string(row.name) + " has no driver file, so there are no options to set.",
              boxes.boxes[0].text);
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
