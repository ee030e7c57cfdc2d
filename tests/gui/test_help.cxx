// The help window: where pages are looked for, the history, text sizes and
// search.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>

#include "HelpDialog.h"
#include "PrinterManager.h"
#include "PrinterOptions.h"
#include "guitest.h"
#include "testenv.h"

namespace {

// A document root with a few pages in en/ and de/.
class Help : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_DISPLAY();
    mkdir(root.file("en").c_str(), 0755);
    mkdir(root.file("de_DE.ISO8859-1").c_str(), 0755);
    for (int i = 0; i < 3; i++)
      root.write("en/p" + std::to_string(i) + ".html",
                 "<HTML><HEAD><TITLE>Page " + std::to_string(i) + "</TITLE></HEAD><BODY>"
                 "<A NAME=\"TOP\">Top</A> text of page " + std::to_string(i) +
                 " with a word to find: needle.</BODY></HTML>");
    root.write("de_DE.ISO8859-1/p0.html", "<HTML><HEAD><TITLE>Seite</TITLE></HEAD><BODY>Deutsch</BODY></HTML>");
    root.write("p0.html", "<HTML><HEAD><TITLE>Root</TITLE></HEAD><BODY>Root</BODY></HTML>");
    env.set("VORN_DOCROOT", root.path().c_str());
    env.set("LANG", nullptr);
  }
  HelpDialog *show(const char *name) {
    guiHelpShow(name);
    runFor(0.05);
    return guiHelpDialog();
  }
  TempDir root;
  ScopedEnv env;
};

}  // namespace

TEST(HelpPath, LanguageDirectoryRules)
{
  TempDir root;
  mkdir(root.file("en").c_str(), 0755);
  char path[1024];
  guiHelpPath(root.path().c_str(), nullptr, "calvero-sam.html#CLASS_GUI", path, sizeof(path));
  EXPECT_EQ(root.file("en/calvero-sam.html#CLASS_GUI"), path);
  // The whole LANG value names the folder; no fallback to its first letters.
  mkdir(root.file("de").c_str(), 0755);
  guiHelpPath(root.path().c_str(), "de_DE.ISO8859-1", "calvero-sum.html", path, sizeof(path));
  EXPECT_EQ(root.file("calvero-sum.html"), path);
  guiHelpPath(root.path().c_str(), "de", "calvero-sum.html", path, sizeof(path));
  EXPECT_EQ(root.file("de/calvero-sum.html"), path);
  TempDir bare;
  guiHelpPath(bare.path().c_str(), nullptr, "x.html", path, sizeof(path));
  EXPECT_EQ(bare.file("x.html"), path);
}

TEST_F(Help, ShowsPagesAndKeepsAHistory)
{
  HelpDialog *h = show("p0.html#TOP");
  ASSERT_NE(nullptr, h);
  EXPECT_TRUE(h->visible());
  EXPECT_STREQ("Page 0", h->window_->label());
  int first = h->index_;
  EXPECT_EQ(h->index_ > 0, (bool)h->back_->active());
  EXPECT_FALSE(h->forward_->active());

  show("p1.html");
  EXPECT_EQ(first + 1, h->index_);
  EXPECT_TRUE(h->back_->active());
  EXPECT_FALSE(h->forward_->active());
  EXPECT_STREQ("Page 1", h->window_->label());

  h->go_back();
  EXPECT_EQ(first, h->index_);
  EXPECT_TRUE(h->forward_->active());
  EXPECT_NE(nullptr, strstr(h->view_->filename(), "p0.html"));

  // A new page after going back forgets what Forward could reach.
  show("p2.html");
  EXPECT_EQ(first + 1, h->index_);
  EXPECT_EQ(h->index_, h->max_);
  EXPECT_FALSE(h->forward_->active());
  h->go_back();
  h->go_forward();
  EXPECT_NE(nullptr, strstr(h->view_->filename(), "p2.html"));
  EXPECT_FALSE(h->forward_->active());

  guiHelpHide();
  EXPECT_FALSE(h->visible());
}

TEST_F(Help, TheHundredAndFirstPageDropsTenEntries)
{
  HelpDialog *h = show("p0.html");
  for (int i = h->index_ + 1; i < 100; i++)
    show(i % 2 ? "p1.html" : "p2.html");
  EXPECT_EQ(99, h->index_);
  std::string entry10 = h->file_[10];
  show("p0.html");
  EXPECT_EQ(90, h->index_);
  EXPECT_EQ(90, h->max_);
  EXPECT_EQ(entry10, h->file_[0]);
  EXPECT_NE(nullptr, strstr(h->file_[90], "p0.html"));
}

TEST_F(Help, TextSizeLimits)
{
  HelpDialog *h = show("p0.html");
  h->textsize(12);
  int presses = 0;
  while (h->smaller_->active() && presses < 20) {
    h->make_smaller();
    presses++;
  }
  EXPECT_LE(h->textsize(), 8);
  EXPECT_TRUE(h->larger_->active());
  while (h->larger_->active() && presses < 40) {
    h->make_larger();
    presses++;
  }
  EXPECT_GT(h->textsize(), 17);
  EXPECT_TRUE(h->smaller_->active());
  h->textsize(18);
  EXPECT_FALSE(h->larger_->active());
  h->textsize(8);
  EXPECT_FALSE(h->smaller_->active());
}

// Larger or smaller text keeps the reader at the same place of the page:
// the line that was at the top is still there.
TEST_F(Help, TextSizeKeepsTheReadersPlace)
{
  std::string page = "<HTML><HEAD><TITLE>Long</TITLE></HEAD><BODY>";
  for (int i = 0; i < 120; i++)
    page += "<P><A NAME=\"P" + std::to_string(i) + "\">Paragraph " + std::to_string(i) +
            "</A> with a few words of text that take a line or two.</P>";
  page += "</BODY></HTML>";
  root.write("en/long.html", page);
  HelpDialog *h = show("long.html");
  h->textsize(12);
  static const struct {
    const char *step;
    std::function<void(HelpDialog *)> change;
  } steps[] = {
    {"larger", [](HelpDialog *d) { d->make_larger(); }},
    {"larger again", [](HelpDialog *d) { d->make_larger(); }},
    {"smaller", [](HelpDialog *d) { d->make_smaller(); }},
    {"size 8", [](HelpDialog *d) { d->textsize(8); }},
    {"size 18", [](HelpDialog *d) { d->textsize(18); }},
  };
  for (const auto &s : steps) {
    SCOPED_TRACE(s.step);
    h->topline("P40");
    int line = h->view_->textsize() + 8;   // about one line of text
    ASSERT_GT(h->view_->topline(), 0);
    s.change(h);
    int now = h->view_->topline();
    h->topline("P40");   // where that paragraph is now
    EXPECT_NEAR(h->view_->topline(), now, line);
  }
}

// Help opened from a modal dialog (the options dialog, the Start/Stop
// dialog) is modal above it: it takes clicks, the wheel and its close box
// while the dialog stays open, and closing it gives the events back to
// the dialog.  Opened from elsewhere it is an ordinary window.
TEST(HelpFromADialog, TakesInputWhileTheDialogIsOpen)
{
  REQUIRE_DISPLAY();
  TestHome home;
  BoxRecorder boxes;
  PrinterManager pm("ipp://127.0.0.1:1/printers/");
  PrinterOptions options;
  options.value(nullptr);
  static const struct {
    const char *name;
  } rows[] = {{"options"}, {"start/stop"}};
  for (const auto &r : rows) {
    SCOPED_TRACE(r.name);
    bool start_stop = !strcmp(r.name, "start/stop");
    Fl_Window *dialog = start_stop ? (Fl_Window *)pm.destDialog : (Fl_Window *)options.window;
    Fl_Button *help = start_stop ? pm.destHelp : options.help;
    dialog->show();
    ASSERT_TRUE(runUntil([&] { return dialog->shown() != 0; }));
    ASSERT_EQ(dialog, Fl::modal());

    help->do_callback();
    HelpDialog *h = guiHelpDialog();
    ASSERT_NE(nullptr, h);
    ASSERT_TRUE(runUntil([&] { return h->window_->shown() != 0; }));
    runFor(0.1);
    EXPECT_EQ(h->window_, Fl::modal());
    EXPECT_TRUE(dialog->shown());

    // The wheel over the page scrolls it.
    h->topline(0);
    Fl::e_x = Fl::e_x_root = h->view_->x() + 40;
    Fl::e_y = Fl::e_y_root = h->view_->y() + 40;
    Fl::e_dx = 0;
    Fl::e_dy = 3;
    EXPECT_TRUE(Fl::handle(FL_MOUSEWHEEL, h->window_));
    EXPECT_GT(h->view_->topline(), 0);
    // A click into the find field gives it the keyboard, Enter searches.
    Fl::e_x = Fl::e_x_root = h->find_->x() + 5;
    Fl::e_y = Fl::e_y_root = h->find_->y() + 5;
    Fl::e_keysym = FL_Button + FL_LEFT_MOUSE;
    Fl::e_state = FL_BUTTON1;
    EXPECT_TRUE(Fl::handle(FL_PUSH, h->window_));
    Fl::e_state = 0;
    Fl::handle(FL_RELEASE, h->window_);
    EXPECT_EQ(h->find_, Fl::focus());
    h->find_->value("printer");
    h->find_pos_ = 0;
    Fl::e_keysym = FL_Enter;
    Fl::e_text = (char *)"\r";
    Fl::e_length = 1;
    EXPECT_TRUE(Fl::handle(FL_KEYBOARD, h->window_));
    EXPECT_GT(h->find_pos_, 0) << "found on the page";
    // Its close box closes it; the dialog has the events again.
    EXPECT_TRUE(Fl::handle(FL_CLOSE, h->window_));
    EXPECT_FALSE(h->window_->shown());
    EXPECT_EQ(dialog, Fl::modal());
    EXPECT_TRUE(dialog->shown());
    dialog->hide();
  }

  // From the main window the help window is an ordinary one again.
  ASSERT_EQ(nullptr, Fl::modal());
  guiHelpShow("calvero-sum.html#CONTENTS");
  HelpDialog *h = guiHelpDialog();
  ASSERT_TRUE(runUntil([&] { return h->window_->shown() != 0; }));
  EXPECT_FALSE(h->window_->modal());
  EXPECT_EQ(nullptr, Fl::modal());
  guiHelpHide();
}

TEST_F(Help, FindMovesOnAndAFailedSearchResets)
{
  HelpDialog *h = show("p0.html");
  h->find_pos_ = 0;
  h->find_->value("needle");
  h->find_text();
  EXPECT_GT(h->find_pos_, 0);
  h->find_->value("not anywhere on the page");
  h->find_text();  // beeps
  EXPECT_EQ(-1, h->find_pos_);
}

TEST_F(Help, LanguageFolderUsedWhole)
{
  env.set("LANG", "de_DE.ISO8859-1");
  HelpDialog *h = show("p0.html");
  EXPECT_STREQ("Seite", h->window_->label());
}

// The installed manuals: the usual locale names lead to their language.
TEST(HelpManuals, UsualLocalesFindTheirManuals)
{
  std::string docroot = testStageDir() + "/share/doc/vorn";
  // The title of the administrators' manual in each language.
  static const struct {
    const char *lang, *title;
  } rows[] = {{"de_DE.UTF-8", "Handbuch für Administratoren"},
              {"de_AT.UTF-8", "Handbuch für Administratoren"},
              {"de", "Handbuch für Administratoren"},
              {"fr_FR.UTF-8", "Manuel de l'administrateur"},
              {"fr_CA.UTF-8", "Manuel de l'administrateur"},
              {"fr", "Manuel de l'administrateur"},
              {"en_US.UTF-8", "Administrators Manual"},
              {nullptr, "Administrators Manual"},
              {"xx_YY.UTF-8", "Administrators Manual"}};
  for (const auto &r : rows) {
    char path[1024];
    guiHelpPath(docroot.c_str(), r.lang, "calvero-sam.html", path, sizeof(path));
    std::string manual = readFile(path);
    SCOPED_TRACE(r.lang ? r.lang : "(unset)");
    ASSERT_FALSE(manual.empty()) << path;
    size_t start = manual.find("<TITLE>"), end = manual.find("</TITLE>");
    ASSERT_LT(start, end) << path;
    EXPECT_NE(std::string::npos, manual.substr(start, end - start).find(r.title)) << path;
  }
}
