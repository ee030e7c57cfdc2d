// A request the user waits for, from a dialog: FLTK's loop runs while the
// worker waits for the server, the dialog takes no input meanwhile, a
// second request is refused rather than queued, the wait window says what
// is awaited and for how long, and cancelling ends the wait at once.
#include <gtest/gtest.h>

#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>

#include <chrono>

#include "guitest.h"
#include "testenv.h"

namespace {

// The shown window whose title is label, or null.
Fl_Window *shownWindow(const char *label)
{
  for (Fl_Window *w = Fl::first_window(); w; w = Fl::next_window(w))
    if (w->label() && !strcmp(w->label(), label))
      return w;
  return nullptr;
}

// Counts the passes of a timer every 0.1 s.
void tick(void *data)
{
  ++*(int *)data;
  Fl::repeat_timeout(0.1, tick, data);
}

double since(std::chrono::steady_clock::time_point t)
{
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

TEST(Waiting, ADialogsRequestKeepsTheLoopRunningAndCancelsAtOnce)
{
  REQUIRE_DISPLAY();
  TestHome home;
  RefServer server;
  ASSERT_TRUE(server.start("basic", {"--fault", "delay=30"}));
  BoxRecorder boxes;

  Fl_Double_Window dialog(300, 100, "A dialog");
  int clicks = 0;
  Fl_Button button(10, 10, 100, 30, "Press");
  button.callback([](Fl_Widget *, void *data) { ++*(int *)data; }, &clicks);
  dialog.end();
  dialog.show();
  ASSERT_TRUE(runUntil([&] { return dialog.visible() != 0; }, 5));

  int ticks = 0, second = -1;
  std::string waitText;
  bool waitShown = false;
  Fl::add_timeout(0.1, tick, &ticks);
  later(0.8, [&] {
    // A click on the dialog while it waits does nothing.
    Fl::e_x = button.x() + 5;
    Fl::e_y = button.y() + 5;
    Fl::e_x_root = dialog.x() + Fl::e_x;
    Fl::e_y_root = dialog.y() + Fl::e_y;
    Fl::e_keysym = FL_Button + FL_LEFT_MOUSE;
    Fl::e_state = FL_BUTTON1;
    Fl::handle(FL_PUSH, &dialog);
    Fl::e_state = 0;
    Fl::handle(FL_RELEASE, &dialog);
    // A second request is refused at once, not queued behind the first.
    second = guiConnectQuiet("127.0.0.1", server.port()) != nullptr;
    Fl_Window *wait = shownWindow("Please wait...");
    waitShown = wait != nullptr;
    char text[256];
    guiWaitText(text, sizeof(text));
    waitText = text;
  });
  later(1.5, [] { guiCancelRequest(); });

  auto started = std::chrono::steady_clock::now();
  ipp_str *response = guiRequest("127.0.0.1", server.port(), guiNewRequest(VORN_GET_PRINTERS), "/",
                                 nullptr, "unsent", "refused %s");
  double took = since(started);
  Fl::remove_timeout(tick, &ticks);

  EXPECT_EQ(nullptr, response);
  EXPECT_TRUE(guiRequestCancelled());
  EXPECT_LT(took, 10.0) << "the cancel ends the wait, not the server's answer";
  EXPECT_GE(ticks, 5) << "FLTK's loop ran while the request waited";
  EXPECT_EQ(0, clicks) << "the dialog took a click while it waited";
  EXPECT_EQ(0, second) << "a second request started while one ran";
  EXPECT_TRUE(waitShown) << "no wait window after half a second";
  EXPECT_EQ(0u, waitText.find("Waiting for 127.0.0.1...")) << waitText;
  EXPECT_TRUE(boxes.saw("The request was cancelled.")) << boxes.texts();
  EXPECT_EQ(nullptr, shownWindow("Please wait...")) << "the wait window stays after the wait";

  // Once the wait is over the dialog takes input again.
  boxes.clear();
  button.do_callback();
  EXPECT_EQ(1, clicks);
}

}  // namespace
