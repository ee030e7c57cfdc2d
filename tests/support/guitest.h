// Helpers of the GUI tests: a display check, a recorder that answers the
// program's message boxes, and running the event loop until a condition holds.
#ifndef CALVERO_GUITEST_H
#define CALVERO_GUITEST_H

#include <FL/Fl.H>
#include <gtest/gtest.h>

#include <time.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "gui.h"

// Open the display (the tests run under Xvfb); false when there is none.
bool guiTestDisplay();
#define REQUIRE_DISPLAY() \
  if (!guiTestDisplay()) GTEST_SKIP() << "no X display (run the GUI tests through scripts/test)"

// Records every alert, message and question; answers questions and the
// offer of a refusal box (1 takes it) from a queue (default "no", Close).  Installed for its scope.
class BoxRecorder {
 public:
  BoxRecorder();
  ~BoxRecorder();
  struct Box {
    gui_box_t kind;
    std::string text;
  };
  std::vector<Box> boxes;
  std::deque<int> answers;
  std::string texts() const;  // every text, one per line
  bool saw(const std::string &part) const;
  void clear() { boxes.clear(); }
 private:
  static int hook(gui_box_t kind, const char *text, void *data);
};

// The boxes shown, each as "alert: text", "message: text", "ask: text",
// "ask no: text" (a question whose default is No) or "refusal: text" (a
// refusal that offers to log in as another user).
std::vector<std::string> shown(const BoxRecorder &boxes);

// Run the event loop until cond() is true or seconds pass; returns cond().
bool runUntil(const std::function<bool()> &cond, double seconds = 10.0);
// A moment as a job line in the C locale shows it: the time of day for
// today, else the date too.
std::string cTime(time_t t);
// A loopback port where nothing listens (bound once, then released; 1 when
// no port could be bound).
int deadPort();
// Run the event loop for a while.
void runFor(double seconds);
// Call fn from inside the event loop after delay seconds (for answering a
// nested dialog loop).
void later(double delay, std::function<void()> fn);
// Run the event loop until the main window pm has no poll running or
// waiting to start (its list shows the answer) and no request runs;
// returns false when that takes longer than seconds.
template <class Window>
bool settle(Window *pm, double seconds = 10.0)
{
  return runUntil([pm] { return !pm->busy() && !guiRequestRunning(); }, seconds);
}

class Fl_Window;
// Draw window (shown or not) into an image off the screen, the way it
// draws itself on the screen: its RGB pixels, row by row (empty when it
// cannot be drawn).
std::vector<unsigned char> renderWindow(Fl_Window *window);
// The same picture saved as a PNG file at path (its folder is made);
// false when the file cannot be written.
bool saveScreenshot(Fl_Window *window, const std::string &path);

#endif
