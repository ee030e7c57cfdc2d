// libFuzzer target: the help window on a page the fuzzer writes.  The
// program parses no HTML of its own: the window hands the manuals to
// FLTK's Fl_Help_View (loading, the title that becomes the window's label,
// anchors, the search, reformatting at another text size) and keeps a
// history of pages.  So this target drives the window as a reader does:
// the first line of the input is "ANCHOR<TAB>SEARCH", the rest is the
// page.  It loads the page at the anchor, searches, changes the text size
// both ways, loads the page again and goes back and forward.  The history
// stays within its 100 entries and the label is the page's title.
// Each input gets a window of its own, so that a finding can be replayed
// alone.  Fl_Help_View needs a display: scripts/fuzz runs the targets
// under Xvfb.
// FLTK itself is not built for fuzzing, so only this program's code steers
// the fuzzer; crashes, hangs and what the sanitizers see of FLTK's memory
// through the allocator are found all the same.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include <FL/Fl.H>
#include <FL/x.H>

#include "HelpDialog.h"

// X11, its fonts and FLTK keep caches for the life of the process.
extern "C" const char *__lsan_default_suppressions()
{
  return "leak:libX11\nleak:libXft\nleak:libfontconfig\nleak:libfreetype\nleak:libfltk\n";
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
  setenv("LANG", "C", 1);
  unsetenv("VORN_LOCALEDIR");
  if (!getenv("DISPLAY")) {
    fprintf(stderr, "fuzz_gui_help needs a display (scripts/fuzz starts Xvfb)\n");
    exit(1);
  }
  fl_open_display();
  return 0;
}

// Abort when the window's history or label went wrong.
static void check_window(const HelpDialog *help)
{
  if (help->index_ < 0 || help->index_ >= 100 || help->max_ < help->index_ || help->max_ >= 100) {
    fprintf(stderr, "history out of bounds: index %d, max %d\n", help->index_, help->max_);
    abort();
  }
  const char *title = help->view_->title();
  if (title && title[0] && strcmp(help->window_->label(), title)) {
    fprintf(stderr, "the label [%s] is not the title [%s]\n", help->window_->label(), title);
    abort();
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  std::string input((const char *)data, size);
  size_t nl = input.find('\n');
  std::string head = nl == std::string::npos ? "" : input.substr(0, nl);
  std::string page = nl == std::string::npos ? input : input.substr(nl + 1);
  size_t tab = head.find('\t');
  std::string anchor = head.substr(0, tab);
  std::string search = tab == std::string::npos ? "" : head.substr(tab + 1);
  // Names and words of the window's own fields hold no NUL.
  anchor = anchor.substr(0, anchor.find('\0'));
  search = search.substr(0, search.find('\0'));

  int fd = memfd_create("fuzz-help.html", MFD_CLOEXEC);
  if (fd < 0)
    abort();
  if (write(fd, page.data(), page.size()) != (ssize_t)page.size())
    abort();
  std::string path = "/proc/self/fd/" + std::to_string(fd);
  HelpDialog *help = new HelpDialog();

  help->load((anchor.empty() ? path : path + "#" + anchor).c_str());
  help->page_changed();
  check_window(help);
  help->find_->value(search.c_str());
  help->find_text();
  help->find_text();
  help->make_larger();
  help->make_smaller();
  help->textsize(help->textsize());
  help->load(path.c_str());
  help->page_changed();
  help->go_back();
  help->go_forward();
  check_window(help);
  delete help;
  close(fd);
  return 0;
}
