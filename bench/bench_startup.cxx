// The window while the server is slow or silent, measured from outside as
// a user meets it: the real printer-manager binary under the X display,
// against the reference print server (tests/refserver/refserver.py).
//
//   StartUp/X      from the program's start until the X server maps its
//                  main window, with the server X as its default server:
//                  basic answers at once, delay answers after 15 s, silent
//                  never answers.  Each iteration also starts minimal-window
//                  (bench/minimal-window.cxx: FLTK alone, mapping the same
//                  window) right before, so both are measured in the same
//                  run; counters minimal_ms (its mean) and ratio (the
//                  program's time over the minimal program's)
//   KeyToRedraw/X  Alt+A sent to the main window until the Action menu it
//                  opens is drawn on the screen (its pixels differ from
//                  what was there before), with the first listing answered
//                  (idle) or its request waiting for a server that answers
//                  after 50 s (delay); counter map_ms, the key press until
//                  the menu window is mapped
//
// Needs python3 and an X display of its own (scripts/bench runs an Xvfb):
// the windows are found by their titles (" - Calvero v" ends the main
// window's in every language).  Both programs run in the language of
// $LANG (C when unset), so that LANG=de_DE.UTF-8 measures the start-up
// with the German catalog loaded.  $CALVERO_PROGRAM is the program
// (default: printer-manager of the same build), $CALVERO_MINIMAL the
// minimal program (default: bench/minimal-window of the same build).
#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <ftw.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "benchpaths.h"

namespace {

using namespace benchpaths;
using Clock = std::chrono::steady_clock;

std::string tempDir;

double seconds(Clock::time_point a, Clock::time_point b)
{
  return std::chrono::duration<double>(b - a).count();
}

std::string programPath()
{
  std::string env = fromEnv("CALVERO_PROGRAM");
  return env.empty() ? buildDir() + "/printer-manager" : env;
}

std::string minimalPath()
{
  std::string env = fromEnv("CALVERO_MINIMAL");
  return env.empty() ? buildDir() + "/bench/minimal-window" : env;
}

// One reference server with the small office and a fault from its start.
struct Server {
  const char *name;
  std::vector<std::string> args;
  pid_t pid = -1;
  int port = 0;
  bool tried = false;
};

Server servers[] = {
  {"basic", {}},
  {"delay", {"--fault", "delay=15"}},
  {"silent", {"--fault", "silent"}},
  {"delay50", {"--fault", "delay=50"}},
};

// Start the server on first use and wait until it listens; false when it
// did not.
bool ready(Server &s)
{
  if (s.tried)
    return s.port > 0;
  s.tried = true;
  std::string dir = tempDir + "/" + s.name;
  mkdir(dir.c_str(), 0700);
  std::string portFile = dir + "/port";
  std::vector<std::string> argv = {"python3", sourceDir() + "/tests/refserver/refserver.py",
                                   "--scenario", sourceDir() + "/tests/data/scenarios/basic.json",
                                   "--port", "0", "--port-file", portFile, "--state-dir",
                                   dir + "/state", "--server-root", dir + "/root"};
  argv.insert(argv.end(), s.args.begin(), s.args.end());
  std::string out = dir + "/server.out";
  pid_t pid = fork();
  if (pid < 0)
    return false;
  if (pid == 0) {
    std::vector<char *> args;
    for (std::string &a : argv)
      args.push_back(&a[0]);
    args.push_back(nullptr);
    if (!freopen(out.c_str(), "w", stdout) || !freopen(out.c_str(), "a", stderr))
      _exit(127);
    execvp("python3", args.data());
    _exit(127);
  }
  s.pid = pid;
  for (int i = 0; i < 600; i++) {
    FILE *fp = fopen(portFile.c_str(), "r");
    if (fp) {
      int port = 0;
      int got = fscanf(fp, "%d", &port);
      fclose(fp);
      if (got == 1 && port > 0) {
        s.port = port;
        return true;
      }
    }
    if (waitpid(pid, nullptr, WNOHANG) == pid) {
      s.pid = -1;
      break;
    }
    usleep(50000);
  }
  fprintf(stderr, "bench_startup: the %s server did not start (%s)\n", s.name, out.c_str());
  return false;
}

// The display connection the benchmarks watch the screen with: it gets
// every map of a top-level window.
Display *display()
{
  static Display *dpy = nullptr;
  for (int i = 0; i < 5 && !dpy; i++) {
    dpy = XOpenDisplay(nullptr);
    if (!dpy)
      usleep(200000);
  }
  if (dpy) {
    XSelectInput(dpy, DefaultRootWindow(dpy), SubstructureNotifyMask);
    XSync(dpy, True);
  }
  return dpy;
}

// A window that is gone meanwhile is no error of the benchmark.
int ignoreErrors(Display *, XErrorEvent *)
{
  return 0;
}

bool isNamed(Display *dpy, Window w, const char *part)
{
  char *name = nullptr;
  bool found = XFetchName(dpy, w, &name) && name && strstr(name, part);
  if (name)
    XFree(name);
  return found;
}

// Start program with the server as its default; its pid.
pid_t spawn(const std::string &program, int port)
{
  pid_t pid = fork();
  if (pid == 0) {
    if (port > 0)
      setenv("VORN_SERVER", ("127.0.0.1:" + std::to_string(port)).c_str(), 1);
    if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr))
      _exit(127);
    std::string copy = program;
    char *argv[] = {&copy[0], nullptr};
    execv(program.c_str(), argv);
    _exit(127);
  }
  return pid;
}

// Wait for the next event of dpy that pred accepts, at most limit seconds;
// false when none came (or the program ended).
template <class Pred>
bool waitEvent(Display *dpy, double limit, pid_t pid, Pred pred)
{
  auto t0 = Clock::now();
  int fd = ConnectionNumber(dpy);
  while (seconds(t0, Clock::now()) < limit) {
    while (XPending(dpy)) {
      XEvent ev;
      XNextEvent(dpy, &ev);
      if (pred(ev))
        return true;
    }
    if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == pid)
      return false;
    fd_set fds;
    FD_ZERO(&fds);
    FD_SET(fd, &fds);
    struct timeval tv = {0, 20000};
    select(fd + 1, &fds, nullptr, nullptr, &tv);
  }
  return false;
}

// Seconds from starting program until its main window is mapped, or -1;
// the window's id goes into *window when asked for, and the program keeps
// running only then (else it is ended).
double startOnce(Display *dpy, const std::string &program, int port, pid_t *keep = nullptr,
                 Window *window = nullptr)
{
  XSync(dpy, True);
  auto t0 = Clock::now();
  pid_t pid = spawn(program, port);
  if (pid < 0)
    return -1;
  Window mapped = 0;
  bool ok = waitEvent(dpy, 60, pid, [&](XEvent &ev) {
    if (ev.type == MapNotify && isNamed(dpy, ev.xmap.window, " - Calvero v")) {
      mapped = ev.xmap.window;
      return true;
    }
    return false;
  });
  double elapsed = ok ? seconds(t0, Clock::now()) : -1;
  if (keep && ok) {
    *keep = pid;
    *window = mapped;
    return elapsed;
  }
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  return elapsed;
}

// The display for a benchmark against server s; null (the benchmark
// skipped with the reason) when the server or the display is missing.
Display *prepare(benchmark::State &state, Server *s)
{
  if (!ready(*s)) {
    state.SkipWithError("no server");
    return nullptr;
  }
  Display *dpy = display();
  if (!dpy)
    state.SkipWithError("no display");
  return dpy;
}

// From start to the mapped window, the program against the minimal one.
void BM_StartUp(benchmark::State &state, Server *s)
{
  Display *dpy = prepare(state, s);
  if (!dpy)
    return;
  double program = 0, minimal = 0;
  for (auto _ : state) {
    double m = startOnce(dpy, minimalPath(), 0);
    double p = startOnce(dpy, programPath(), s->port);
    if (m < 0 || p < 0) {
      state.SkipWithError(m < 0 ? "the minimal program's window did not appear"
                                 : "the main window did not appear");
      break;
    }
    state.SetIterationTime(p);
    program += p;
    minimal += m;
  }
  double n = (double)state.iterations();
  state.counters["minimal_ms"] = n > 0 ? minimal * 1e3 / n : 0;
  state.counters["ratio"] = minimal > 0 ? program / minimal : 0;
}

// Send a key with modifiers (as X state bits) to window, press and release.
void sendKey(Display *dpy, Window window, KeySym sym, unsigned int state)
{
  XKeyEvent ev;
  memset(&ev, 0, sizeof(ev));
  ev.display = dpy;
  ev.window = window;
  ev.root = DefaultRootWindow(dpy);
  ev.subwindow = None;
  ev.time = CurrentTime;
  ev.x = ev.y = ev.x_root = ev.y_root = 1;
  ev.same_screen = True;
  ev.state = state;
  ev.keycode = XKeysymToKeycode(dpy, sym);
  ev.type = KeyPress;
  XSendEvent(dpy, window, True, KeyPressMask, (XEvent *)&ev);
  ev.type = KeyRelease;
  XSendEvent(dpy, window, True, KeyReleaseMask, (XEvent *)&ev);
  XFlush(dpy);
}

// The fraction of the pixels of two images of one size that differ.
double difference(XImage *a, XImage *b)
{
  long differ = 0, all = (long)a->width * a->height;
  for (int y = 0; y < a->height; y++)
    for (int x = 0; x < a->width; x++)
      if (XGetPixel(a, x, y) != XGetPixel(b, x, y))
        differ++;
  return all ? (double)differ / all : 0;
}

// Alt+A to the drawn Action menu while the program waits (or not) for its
// first answer.
void BM_KeyToRedraw(benchmark::State &state, Server *s)
{
  Display *dpy = prepare(state, s);
  if (!dpy)
    return;
  XSetErrorHandler(ignoreErrors);
  pid_t pid = -1;
  Window main = 0;
  if (startOnce(dpy, programPath(), s->port, &pid, &main) < 0) {
    state.SkipWithError("the main window did not appear");
    return;
  }
  // The window is drawn and, with the slow server, its first poll waits.
  usleep(1500000);
  XSetInputFocus(dpy, main, RevertToParent, CurrentTime);
  Window root = DefaultRootWindow(dpy), child;
  int mx = 0, my = 0;
  XTranslateCoordinates(dpy, main, root, 0, 0, &mx, &my, &child);
  double mapping = 0;
  for (auto _ : state) {
    // What the screen shows where the menu will open, before it opens.
    XImage *before = XGetImage(dpy, root, mx, my + 25, 150, 200, AllPlanes, ZPixmap);
    XSync(dpy, True);
    auto t0 = Clock::now();
    sendKey(dpy, main, XK_a, Mod1Mask);
    Window menu = 0;
    bool mapped = waitEvent(dpy, 5, pid, [&](XEvent &ev) {
      if (ev.type == MapNotify && ev.xmap.override_redirect) {
        menu = ev.xmap.window;
        return true;
      }
      return false;
    });
    auto t1 = Clock::now();
    bool drawn = false;
    int x = 0, y = 0;
    if (mapped)
      XTranslateCoordinates(dpy, menu, root, 0, 0, &x, &y, &child);
    while (mapped && seconds(t0, Clock::now()) < 5) {
      XImage *now = XGetImage(dpy, root, mx, my + 25, 150, 200, AllPlanes, ZPixmap);
      drawn = now && before && difference(before, now) > 0.2;
      if (now)
        XDestroyImage(now);
      if (drawn)
        break;
    }
    auto t2 = Clock::now();
    if (before)
      XDestroyImage(before);
    if (!drawn) {
      state.SkipWithError("the Action menu did not open");
      break;
    }
    state.SetIterationTime(seconds(t0, t2));
    mapping += seconds(t0, t1);
    // Escape closes the menu (a menu has the keyboard: the request goes on).
    sendKey(dpy, main, XK_Escape, 0);
    waitEvent(dpy, 5, pid, [&](XEvent &ev) { return ev.type == UnmapNotify && ev.xunmap.window == menu; });
    usleep(100000);
  }
  state.counters["map_ms"] = state.iterations() ? mapping * 1e3 / (double)state.iterations() : 0;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

bool prepareEnvironment()
{
  tempDir = benchpaths::makeRunHome("calvero-bench");
  if (tempDir.empty())
    return false;
  setenv("LANG", "C", 0);
  std::string stage = stageDir();
  setenv("VORN_DATADIR", (stage + "/share/vorn").c_str(), 0);
  setenv("VORN_LOCALEDIR", (stage + "/locale").c_str(), 0);
  return true;
}

}  // namespace

int main(int argc, char **argv)
{
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  if (!getenv("DISPLAY")) {
    fprintf(stderr, "bench_startup: needs an X display (run it under Xvfb, see scripts/bench)\n");
    return 1;
  }
  if (!prepareEnvironment()) {
    fprintf(stderr, "bench_startup: cannot make a temporary folder\n");
    return 1;
  }
  for (int i = 0; i < 3; i++)
    benchmark::RegisterBenchmark((std::string("StartUp/") + servers[i].name).c_str(), BM_StartUp,
                                 &servers[i])
        ->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2);
  benchmark::RegisterBenchmark("KeyToRedraw/idle", BM_KeyToRedraw, &servers[0])
      ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);
  benchmark::RegisterBenchmark("KeyToRedraw/delay", BM_KeyToRedraw, &servers[3])
      ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (Server &s : servers)
    if (s.pid > 0) {
      kill(s.pid, SIGTERM);
      waitpid(s.pid, nullptr, 0);
    }
  benchpaths::removeTree(tempDir);
  return 0;
}
