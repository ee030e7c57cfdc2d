// Icons from the data directory, file lookup along a path, and the file chooser.
#include <gtest/gtest.h>

#include <FL/Fl_File_Browser.H>
#include <FL/Fl_File_Chooser.H>
#include <FL/Fl_File_Icon.H>
#include <FL/Fl_Return_Button.H>
#include <FL/fl_ask.H>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "gui.h"
#include "guitest.h"
#include "testenv.h"

namespace {
const char *TRIANGLE = "color(1);\nbgnpolygon();\nvertex(10,10);\nvertex(90,10);\nvertex(50,90);\nendpolygon();\n";

// The first widget of type T inside a window, found by walking its children.
template <class T> T *findWidget(Fl_Group *g)
{
  for (int i = 0; i < g->children(); i++) {
    Fl_Widget *w = g->child(i);
    if (T *found = dynamic_cast<T *>(w))
      return found;
    if (Fl_Group *child = w->as_group())
      if (T *found = findWidget<T>(child))
        return found;
  }
  return nullptr;
}

Fl_Button *buttonLabelled(Fl_Group *g, const char *label)
{
  for (int i = 0; i < g->children(); i++) {
    Fl_Widget *w = g->child(i);
    if (Fl_Button *b = dynamic_cast<Fl_Button *>(w))
      if (b->label() && !strcmp(b->label(), label))
        return b;
    if (Fl_Group *child = w->as_group())
      if (Fl_Button *b = buttonLabelled(child, label))
        return b;
  }
  return nullptr;
}

Fl_Window *windowNamed(const char *title)
{
  for (Fl_Window *w = Fl::first_window(); w; w = Fl::next_window(w))
    if (w->label() && !strcmp(w->label(), title))
      return w;
  return nullptr;
}
}  // namespace

TEST(Icons, LoadedOnceAndMissingOnesLeaveNothing)
{
  TempDir data;
  mkdir(data.file("data").c_str(), 0755);
  mkdir(data.file("data/icons").c_str(), 0755);
  data.write("data/icons/test-once.fti", TRIANGLE);
  ScopedEnv env("VORN_DATADIR", data.path().c_str());

  Fl_File_Icon *first = guiLoadIcon("test-once.fti");
  ASSERT_NE(nullptr, first);
  unlink(data.file("data/icons/test-once.fti").c_str());
  EXPECT_EQ(first, guiLoadIcon("test-once.fti")) << "the second call does not read the file";

  EXPECT_EQ(nullptr, guiLoadIcon("test-missing.fti"));
  Fl_File_Icon *registered = Fl_File_Icon::find("test-missing.fti", Fl_File_Icon::PLAIN);
  EXPECT_TRUE(!registered || strcmp(registered->pattern(), "test-missing.fti"))
      << "no icon stays registered under the missing name";
  EXPECT_EQ(nullptr, guiLoadIcon(nullptr));

  // The shipped icons all load.
  env.set("VORN_DATADIR", (testStageDir() + "/share/vorn").c_str());
  for (const char *name : {"printer-idle.fti", "printer-processing.fti", "printer-stopped.fti", "class.fti",
                           "plain.fti", "image.fti", "hpgl.fti"})
    EXPECT_NE(nullptr, guiLoadIcon(name)) << name;
}

TEST(FindFile, AlongAPath)
{
  TempDir a, b, cwd;
  a.write("tool", "");
  b.write("tool", "");
  b.write("only-b", "");
  cwd.write("tool", "");
  char old[1024];
  ASSERT_NE(nullptr, getcwd(old, sizeof(old)));
  ASSERT_EQ(0, chdir(cwd.path().c_str()));
  std::string list = a.path() + ":" + b.path();
  EXPECT_EQ(a.file("tool"), guiFindFile(list.c_str(), "tool"));
  EXPECT_EQ(b.file("only-b"), guiFindFile(list.c_str(), "only-b"));
  EXPECT_STREQ("tool", guiFindFile((":" + list).c_str(), "tool")) << "an empty first element is the current directory";
  EXPECT_EQ(a.file("tool"), guiFindFile((a.path() + "::").c_str(), "tool"));
  EXPECT_STREQ("tool", guiFindFile(("/nonexistent::" + a.path()).c_str(), "tool")) << "a doubled colon too";
  EXPECT_EQ(nullptr, guiFindFile(list.c_str(), "nowhere"));
  EXPECT_EQ(b.file("only-b"), guiFindFile("/nonexistent", b.file("only-b").c_str())) << "an absolute name ignores the list";
  EXPECT_EQ(nullptr, guiFindFile(list.c_str(), "/nonexistent/tool"));
  EXPECT_EQ(a.file("tool"), guiFindFile(nullptr, a.file("tool").c_str()));
  std::string longdir(2000, 'd');
  EXPECT_EQ(a.file("tool"), guiFindFile((longdir + ":" + a.path()).c_str(), "tool")) << "a too long candidate is skipped";
  ASSERT_EQ(0, chdir(old));
}

TEST(Filename, PatternOfTheSecondCallAndSeveralFiles)
{
  REQUIRE_DISPLAY();
  TempDir dir;
  for (const char *name : {"a.ppd", "b.ppd", "c.ppd", "notes.txt"})
    dir.write(name, "x");

  std::vector<std::string> seen;
  auto listAndCancel = [&] {
    later(0.3, [&] {
      Fl_Window *w = windowNamed("First");
      ASSERT_NE(nullptr, w);
      buttonLabelled(w, fl_cancel)->do_callback();
    });
  };
  listAndCancel();
  EXPECT_EQ(nullptr, guiFilename(dir.path().c_str(), "*.txt", Fl_File_Chooser::SINGLE, "First"));

  later(0.3, [&] {
    Fl_Window *w = windowNamed("PPD Files?");
    ASSERT_NE(nullptr, w);
    Fl_File_Browser *list = findWidget<Fl_File_Browser>(w);
    ASSERT_NE(nullptr, list);
    for (int i = 1; i <= list->size(); i++) {
      if (list->text(i)[strlen(list->text(i)) - 1] != '/')  // folders are listed too
        seen.push_back(list->text(i));
      if (strstr(list->text(i), ".ppd"))
        list->select(i);
    }
    ASSERT_NE(nullptr, guiFilenameChooser());
    findWidget<Fl_Return_Button>(w)->do_callback();
  });
  const char *chosen = guiFilename(dir.path().c_str(), "*.ppd", Fl_File_Chooser::MULTI, "PPD Files?");
  EXPECT_EQ((std::vector<std::string>{"a.ppd", "b.ppd", "c.ppd"}), seen) << "only the new pattern's files";
  ASSERT_NE(nullptr, chosen);
  EXPECT_EQ(dir.file("a.ppd") + " " + dir.file("b.ppd") + " " + dir.file("c.ppd"), chosen);
}
