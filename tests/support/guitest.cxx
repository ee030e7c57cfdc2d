// GUI test helpers.
#include "guitest.h"

#include <FL/x.H>
#include <stdlib.h>

// FLTK's fonts and the X libraries keep caches until the process ends;
// the sanitizer build's leak check is for this program's own memory.
extern "C" const char *__lsan_default_suppressions()
{
  return "leak:libfontconfig.so\nleak:libXft.so\nleak:libX11.so\nleak:libfreetype.so\n";
}

bool guiTestDisplay()
{
  static int state = -1;
  if (state < 0) {
    state = getenv("DISPLAY") && *getenv("DISPLAY") ? 1 : 0;
    if (state) {
      fl_open_display();
      state = fl_display ? 1 : 0;
    }
  }
  return state == 1;
}

BoxRecorder::BoxRecorder()
{
  guiSetBoxHook(hook, this);
}

BoxRecorder::~BoxRecorder()
{
  guiSetBoxHook(nullptr, nullptr);
}

int BoxRecorder::hook(gui_box_t kind, const char *text, void *data)
{
  BoxRecorder *r = (BoxRecorder *)data;
  r->boxes.push_back({kind, text});
  if (kind != GUI_ASK || r->answers.empty())
    return 0;
  int answer = r->answers.front();
  r->answers.pop_front();
  return answer;
}

std::string BoxRecorder::texts() const
{
  std::string all;
  for (const Box &b : boxes)
    all += b.text + "\n";
  return all;
}

bool BoxRecorder::saw(const std::string &part) const
{
  for (const Box &b : boxes)
    if (b.text.find(part) != std::string::npos)
      return true;
  return false;
}

bool runUntil(const std::function<bool()> &cond, double seconds)
{
  double waited = 0;
  while (!cond() && waited < seconds) {
    Fl::wait(0.02);
    waited += 0.02;
  }
  return cond();
}

void runFor(double seconds)
{
  double waited = 0;
  while (waited < seconds) {
    Fl::wait(0.02);
    waited += 0.02;
  }
}

static void later_cb(void *data)
{
  std::function<void()> *fn = (std::function<void()> *)data;
  (*fn)();
  delete fn;
}

void later(double delay, std::function<void()> fn)
{
  Fl::add_timeout(delay, later_cb, new std::function<void()>(std::move(fn)));
}
