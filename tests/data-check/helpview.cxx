// Shows one page of the manuals in an Fl_Help_View of the help window's size,
// for the manual checks (test_manuals.py).
//
//   helpview [--shot] FILE[#ANCHOR] [NAME...]
//
// Prints "title TEXT" and "size HEIGHT" for the loaded page and, for every
// NAME, "anchor NAME found LINE" or "anchor NAME missing": the view is asked
// to scroll to NAME once from the top and once from the bottom, and the
// anchor exists exactly when both land on the same line.  With --shot the
// window then stays on the screen at the page's anchor, "xid ID" gives its
// X window for a screenshot, and the program ends when standard input
// reaches its end.  Whatever happens, the program is killed by an alarm
// after 20 seconds, so a page on which the view loops forever fails instead
// of hanging the checks.  Exit status: 0, 1 when the page cannot be loaded,
// 2 for a usage error.
#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Help_View.H>
#include <FL/x.H>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static const int VIEW_W = 535;  // the help window's page view
static const int VIEW_H = 305;
static const unsigned MAX_SECONDS = 20;

// Standard-input callback: ends the program at the end of its input.
static void stdin_cb(FL_SOCKET, void *)
{
  char buf[256];
  if (read(0, buf, sizeof(buf)) <= 0) exit(0);
}

// Scrolls view to anchor name from the top and from the bottom; returns the
// line it lands on, or -1 when the view knows no such anchor.
static int find_anchor(Fl_Help_View *view, const char *name)
{
  view->topline(0);
  view->topline(name);
  int from_top = view->topline();
  view->topline(view->size());
  view->topline(name);
  int from_bottom = view->topline();
  return from_top == from_bottom ? from_top : -1;
}

// Loads the page, reports it and its anchors, and shows it when asked;
// returns the exit status above.
int main(int argc, char **argv)
{
  alarm(MAX_SECONDS);
  int first = 1;
  int shot = 0;
  if (argc > 1 && !strcmp(argv[1], "--shot")) {
    shot = 1;
    first = 2;
  }
  if (first >= argc) {
    fprintf(stderr, "Usage: helpview [--shot] FILE[#ANCHOR] [NAME...]\n");
    return 2;
  }

  Fl_Double_Window window(VIEW_W, VIEW_H, "Help Dialog");
  Fl_Help_View view(0, 0, VIEW_W, VIEW_H);
  view.box(FL_DOWN_BOX);
  window.end();
  window.resizable(&view);

  if (view.load(argv[first]) != 0) {
    fprintf(stderr, "helpview: cannot load %s\n", argv[first]);
    return 1;
  }
  printf("title %s\n", view.title() ? view.title() : "");
  printf("size %d\n", view.size());
  int page_line = view.topline();
  for (int i = first + 1; i < argc; i++) {
    int line = find_anchor(&view, argv[i]);
    if (line < 0)
      printf("anchor %s missing\n", argv[i]);
    else
      printf("anchor %s found %d\n", argv[i], line);
  }
  fflush(stdout);
  if (!shot) return 0;

  view.topline(page_line);
  window.label(view.title());
  window.show();
  for (int i = 0; i < 10; i++) Fl::wait(0.05);
  Fl::flush();
  printf("xid %lu\n", (unsigned long)fl_xid(&window));
  fflush(stdout);
  Fl::add_fd(0, FL_READ, stdin_cb);
  return Fl::run();
}
