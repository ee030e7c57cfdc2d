// Cost of one poll of a big server, from the request to the filled list,
// against the reference print server (tests/refserver/refserver.py): one
// with 10,000 generated printers (the printers list) and one whose jobs
// list holds 100,000 jobs (150,000 generated jobs, of which the 100,000
// pending, held and processing ones are not completed and so listed).
//
//   Network/X    the poll's request sent as the library sends it, until the
//                whole response body has arrived (the server's own time to
//                answer included); counter bytes
//   Decode/X     decoding that body, fed in 32 KiB pieces as the library's
//                read loop feeds it
//   Lines/X      what a poll's worker does with the body: decoding it in
//                the same pieces with the listing's group sink, making one
//                record per line (the poll's CPU beyond it is the network's
//                and the event loop's)
//   ListBuild/X  report_printers or report_jobs filling the Fl_File_Browser
//                from the decoded response (the clearing of the old list
//                before it is the counter clear_ms); counters lines and
//                us_per_line
//   Poll/X       PrinterManager::poll_server as Reload calls it, until its
//                answer has filled the list: all of the above plus clearing
//                the old list (the request runs on a worker thread while the
//                event loop waits); the drawing of the filled window
//                afterwards (until the X server has it) is the counter draw_ms.
//                cpu_ms is the CPU time of the whole process (every thread)
//                per poll, x_decode that over the CPU time of Decode/X (the
//                bare decode of the same answer, measured before in the run);
//                peak_KiB_per_line is how far the resident memory rose above
//                what it was before the poll (VmHWM after it, reset before),
//                per listed line
//   Key/X        with one line in ten selected (10,000 of 100,000), Down
//                pressed as a key event reaches the window (deselecting the
//                others, moving the selection, the actions), until the X
//                server has the drawn list; the selection is made again
//                before each press.  after_ms: presses between polls (the
//                time of the benchmark); during_max_ms: the slowest press
//                while a poll ran (the poll's end may come first), over
//                during_presses presses
//   Restore/X    the selection of 10,000 of 100,000 lines carried over a
//                refresh: the event loop's CPU time for a poll with that
//                many selected, minus the same with none (the time; counter
//                main_ms: the event loop's CPU time of a poll with them)
//   Search/X     a key typed into the search field, until the X server has
//                the list narrowed to the lines that hold the text (no
//                request); first_ms: the first key of a listing, which makes
//                the texts the search looks in
//
// (The start-up is bench_startup's.)  Needs python3 and an X display: run
// it under an Xvfb (as scripts/bench does).  The data directory is the build's
// staged one unless $VORN_DATADIR says otherwise, so the lines get their
// icons.  $CALVERO_BENCH_PRINTERS and $CALVERO_BENCH_JOBS change the
// generated counts (defaults 10000 and 150000).
#include <benchmark/benchmark.h>

#include <FL/Fl.H>
#include <FL/x.H>
#include <X11/Xlib.h>
#include <ftw.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "benchpaths.h"
#include "PrinterManager.h"
#include "vorn/request-private.h"

namespace {

using namespace benchpaths;

const size_t PIECE_SIZE = 32768;    // the library's read buffer
const double SERVER_START_SECONDS = 300;

// One reference server with its generated state, a main window showing its
// list, and the last response it gave.
struct Corpus {
  const char *name;                 // "printers" or "jobs"
  const char *resource;             // the location's resource
  std::vector<std::string> args;    // how the server generates its state
  pid_t pid = -1;
  int port = 0;
  PrinterManager *pm = nullptr;
  std::vector<unsigned char> body;  // the last response body
  ipp_str *response = nullptr;      // that body decoded
  bool tried = false, ready = false;
  bool serverTried = false, serverUp = false;
  double decodeCpu = 0;             // CPU seconds of one bare decode (Decode/X)
};

std::string tempDir;
Corpus corpora[2];   // printers and jobs

// Seconds from a to b.
double seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b)
{
  return std::chrono::duration<double>(b - a).count();
}

// A positive count from the environment, else fallback.
std::string countFromEnv(const char *name, const char *fallback)
{
  const char *value = getenv(name);
  return value && atoi(value) > 0 ? std::to_string(atoi(value)) : fallback;
}

// CPU seconds the whole process has used (every thread).
double processCpu()
{
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// CPU seconds this thread has used.
double threadCpu()
{
  struct timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

// A line of /proc/self/status in KiB ("VmRSS", "VmHWM"), 0 when unknown.
long statusKiB(const char *field)
{
  FILE *fp = fopen("/proc/self/status", "r");
  if (!fp)
    return 0;
  char line[256];
  long value = 0;
  size_t n = strlen(field);
  while (fgets(line, sizeof(line), fp))
    if (!strncmp(line, field, n) && line[n] == ':')
      value = atol(line + n + 1);
  fclose(fp);
  return value;
}

// Start VmHWM again from the present resident size; false when the kernel
// does not offer it.
bool resetPeak()
{
  FILE *fp = fopen("/proc/self/clear_refs", "w");
  if (!fp)
    return false;
  bool ok = fputs("5", fp) >= 0;
  return fclose(fp) == 0 && ok;
}

// Remove the temporary folder with everything in it.
void removeTemp()
{
  if (!tempDir.empty())
    benchpaths::removeTree(tempDir);
}

// The program's message boxes would wait for a click: print them instead.
int printBox(gui_box_t, const char *text, void *)
{
  fprintf(stderr, "bench_poll: box: %s\n", text);
  return 0;
}

// Start the corpus's server in its own folder and wait until it listens
// (generating 150,000 jobs takes a while); false with the reason on stderr.
bool startServer(Corpus &c)
{
  std::string dir = tempDir + "/" + c.name;
  mkdir(dir.c_str(), 0700);
  std::string portFile = dir + "/port", script = sourceDir() + "/tests/refserver/refserver.py";
  std::vector<std::string> argv = {"python3", script, "--port", "0", "--port-file", portFile,
                                   "--state-dir", dir + "/state", "--server-root", dir + "/root"};
  argv.insert(argv.end(), c.args.begin(), c.args.end());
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
  c.pid = pid;
  auto start = std::chrono::steady_clock::now();
  while (seconds(start, std::chrono::steady_clock::now()) < SERVER_START_SECONDS) {
    FILE *fp = fopen(portFile.c_str(), "r");
    if (fp) {
      int port = 0;
      int got = fscanf(fp, "%d", &port);
      fclose(fp);
      if (got == 1 && port > 0) {
        c.port = port;
        return true;
      }
    }
    int status;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      c.pid = -1;
      fprintf(stderr, "bench_poll: the %s server ended; see %s\n", c.name, out.c_str());
      return false;
    }
    usleep(50000);
  }
  fprintf(stderr, "bench_poll: the %s server did not listen within %.0f s\n", c.name,
          SERVER_START_SECONDS);
  return false;
}

// End the corpus's server (started by startServer) and wait for it.
void stopServer(Corpus &c)
{
  if (c.pid <= 0)
    return;
  kill(c.pid, SIGTERM);
  waitpid(c.pid, nullptr, 0);
  c.pid = -1;
}

// The request poll_server sends for the corpus's location; the caller
// deletes it.
ipp_str *pollRequest(const Corpus &c)
{
  PrinterManager *pm = c.pm;
  return guiListingRequest(pm->where.host, pm->where.port, pm->where.resource, pm->prefs, nullptr);
}

// Send the poll's request and read the whole response body into body; false
// when the exchange fails.
bool fetchBody(const Corpus &c, std::vector<unsigned char> &body)
{
  http_t *http = httpConnect("127.0.0.1", c.port);
  if (!http)
    return false;
  size_t length = 0;
  ipp_str *request = pollRequest(c);
  unsigned char *encoded = ippEncode(request, &length);
  ippDelete(request);
  vorn_exchange_t ex = {"POST", c.resource, "application/ipp", encoded, length, -1, 0};
  bool ok = encoded && vornExchange(http, &ex) == HTTP_OK;
  free(encoded);
  body.clear();
  static unsigned char buf[PIECE_SIZE];
  while (ok) {
    ssize_t n = httpRead(http, buf, sizeof(buf));
    if (n < 0)
      ok = false;
    if (n <= 0)
      break;
    body.insert(body.end(), buf, buf + n);
  }
  httpClose(http);
  return ok && !body.empty();
}

// Decode a body in the library's read-sized pieces; the message or null.
ipp_str *decodeBody(const std::vector<unsigned char> &body)
{
  ipp_decoder_t *d = ippDecoderNew(0);
  ipp_decode_t status = IPP_DECODE_MORE;
  for (size_t pos = 0; pos < body.size() && status == IPP_DECODE_MORE; pos += PIECE_SIZE)
    status = ippDecoderFeed(d, body.data() + pos, std::min(PIECE_SIZE, body.size() - pos), nullptr);
  ipp_str *msg = status == IPP_DECODE_DONE ? ippDecoderTake(d) : nullptr;
  ippDecoderDelete(d);
  return msg;
}

// One poll as the user's Reload starts it, until its answer fills the list
// (the request runs on a worker while the event loop waits for it).
void pollOnce(PrinterManager *pm)
{
  PrinterManager::poll_server(pm);
  while (pm->busy())
    Fl::wait(1.0);
}

// Start the corpus's server on first use; false when it did not start.
bool serverReady(Corpus &c)
{
  if (!c.serverTried) {
    c.serverTried = true;
    c.serverUp = startServer(c);
  }
  return c.serverUp;
}

// Start the corpus's server and its window on first use (the window's first
// poll fills the list), and keep one decoded response; false when any step
// fails, then every benchmark of the corpus is skipped.
bool ready(Corpus &c)
{
  if (c.tried)
    return c.ready;
  c.tried = true;
  if (!serverReady(c))
    return false;
  char uri[1024];
  snprintf(uri, sizeof(uri), "ipp://127.0.0.1:%d%s", c.port, c.resource);
  c.pm = new PrinterManager(uri);
  // A refresh timer firing inside a measured poll would measure two: with
  // the interval 0 the next poll removes the pending one and arms none.
  c.pm->prefs->interval = 0;
  c.pm->show();
  for (int i = 0; i < 50 && !c.pm->window->visible(); i++)
    Fl::wait(0.1);
  pollOnce(c.pm);
  if (fetchBody(c, c.body))
    c.response = decodeBody(c.body);
  if (!c.response) {
    fprintf(stderr, "bench_poll: no %s response from the server: %s\n", c.name,
            vornLastErrorString());
    return false;
  }
  c.ready = c.pm->infoList->size() > 0;
  if (!c.ready)
    fprintf(stderr, "bench_poll: the first %s poll listed nothing: %s\n", c.name,
            c.pm->status_text);
  return c.ready;
}

// Fill the list from the kept response, as a successful poll does.
void fillList(Corpus &c)
{
  if (c.resource[1] == 'p')
    c.pm->report_printers(c.response);
  else
    c.pm->report_jobs(c.response);
}

// The request until the whole response body has arrived.
void BM_Network(benchmark::State &state, Corpus *c)
{
  if (!ready(*c)) {
    state.SkipWithError("no server");
    return;
  }
  std::vector<unsigned char> body;
  body.reserve(c->body.size());
  for (auto _ : state) {
    if (!fetchBody(*c, body)) {
      state.SkipWithError("the request failed");
      break;
    }
  }
  state.counters["bytes"] = (double)body.size();
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)body.size());
}

// Decoding the kept body.
void BM_Decode(benchmark::State &state, Corpus *c)
{
  if (!ready(*c)) {
    state.SkipWithError("no server");
    return;
  }
  double cpu0 = processCpu();
  for (auto _ : state) {
    ipp_str *msg = decodeBody(c->body);
    benchmark::DoNotOptimize(msg);
    ippDelete(msg);
  }
  c->decodeCpu = (processCpu() - cpu0) / (double)state.iterations();
  state.counters["cpu_ms"] = c->decodeCpu * 1e3;
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)c->body.size());
}

// Decoding the kept body into the records of a listing, as the worker does.
void BM_Lines(benchmark::State &state, Corpus *c)
{
  if (!ready(*c)) {
    state.SkipWithError("no server");
    return;
  }
  gui_listing_t listing;
  gui_line_kind_t kind = c->resource[1] == 'p' ? GUI_LINE_PRINTER : GUI_LINE_JOB;
  double cpu0 = processCpu();
  for (auto _ : state) {
    guiListingInit(&listing, kind, c->pm->prefs, listing.lines.size());
    ipp_decoder_t *d = ippDecoderNew(0);
    ippDecoderSetGroupSink(d, guiListingSink(&listing));
    ipp_decode_t status = IPP_DECODE_MORE;
    for (size_t pos = 0; pos < c->body.size() && status == IPP_DECODE_MORE; pos += PIECE_SIZE)
      status = ippDecoderFeed(d, c->body.data() + pos, std::min(PIECE_SIZE, c->body.size() - pos), nullptr);
    ippDelete(ippDecoderTake(d));
    ippDecoderDelete(d);
  }
  double n = (double)state.iterations();
  state.counters["cpu_ms"] = (processCpu() - cpu0) * 1e3 / n;
  state.counters["lines"] = (double)listing.lines.size();
  if (c->decodeCpu > 0)
    state.counters["x_decode"] = (processCpu() - cpu0) / n / c->decodeCpu;
}

// Filling the cleared list from the kept response (manual time: the fill only).
void BM_ListBuild(benchmark::State &state, Corpus *c)
{
  if (!ready(*c)) {
    state.SkipWithError("no server");
    return;
  }
  double clearing = 0, building = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    c->pm->infoList->clear();

    auto t1 = std::chrono::steady_clock::now();
    fillList(*c);
    auto t2 = std::chrono::steady_clock::now();
    state.SetIterationTime(seconds(t1, t2));
    clearing += seconds(t0, t1);
    building += seconds(t1, t2);
  }
  double lines = c->pm->infoList->size();
  double n = (double)state.iterations();
  state.counters["lines"] = lines;
  state.counters["us_per_line"] = lines > 0 ? building * 1e6 / (lines * n) : 0;
  state.counters["clear_ms"] = clearing * 1e3 / n;
}

// One whole poll as the timer runs it (manual time: without the drawing after it).
void BM_Poll(benchmark::State &state, Corpus *c)
{
  if (!ready(*c)) {
    state.SkipWithError("no server");
    return;
  }
  double drawing = 0, cpu = 0;
  long peak = 0;
  for (auto _ : state) {
    long before = statusKiB("VmRSS");
    bool peaked = resetPeak();
    double cpu0 = processCpu();
    auto t0 = std::chrono::steady_clock::now();
    pollOnce(c->pm);
    auto t1 = std::chrono::steady_clock::now();
    cpu += processCpu() - cpu0;
    if (peaked)
      peak = std::max(peak, statusKiB("VmHWM") - before);
    Fl::flush();
    XSync(fl_display, False);
    auto t2 = std::chrono::steady_clock::now();
    state.SetIterationTime(seconds(t0, t1));
    drawing += seconds(t1, t2);
  }
  double lines = c->pm->infoList->size();
  double n = (double)state.iterations();
  state.counters["lines"] = lines;
  state.counters["draw_ms"] = drawing * 1e3 / n;
  state.counters["cpu_ms"] = cpu * 1e3 / n;
  if (c->decodeCpu > 0)
    state.counters["x_decode"] = cpu / n / c->decodeCpu;
  state.counters["peak_KiB_per_line"] = lines > 0 ? (double)peak / lines : 0;
  if (lines == 0)
    state.SkipWithError(c->pm->status_text);
}

// The lines between which one in ten is selected.
const int SELECT_EVERY = 10;

// Select one line in ten (and no other), the tenth the current one.
void selectEveryTenth(PrinterManager *pm)
{
  InfoList *list = pm->infoList;
  for (int i = 1; i <= list->size(); i++)
    if ((i % SELECT_EVERY == 0) != (list->selected(i) != 0))
      list->select(i, i % SELECT_EVERY == 0);
  if (list->size() >= SELECT_EVERY)
    list->select(SELECT_EVERY);
}

// Press Down in the list as a key event reaches it, and wait until the X
// server has the drawn window; seconds from pressed to drawn.
double pressDown(PrinterManager *pm, std::chrono::steady_clock::time_point pressed)
{
  Fl::e_keysym = FL_Down;
  Fl::e_state = 0;
  Fl::e_text = (char *)"";
  Fl::e_length = 0;
  Fl::handle(FL_KEYBOARD, pm->window);
  Fl::flush();
  XSync(fl_display, False);
  return seconds(pressed, std::chrono::steady_clock::now());
}

// Key presses while a poll runs, sent from a thread of their own as the X
// server sends events: each waits for whatever the event loop is doing (a
// poll's end filling the list) before it is handled.
struct Presser {
  PrinterManager *pm;
  std::mutex lock;
  std::condition_variable handled;
  std::chrono::steady_clock::time_point sent;
  bool waiting = false, stop = false;
  double slowest = 0;
  int presses = 0;
};

// On the main thread: one press, from the moment it was sent to the drawn
// list (the selection made again first is not counted).
void pressSent(void *data)
{
  Presser *p = (Presser *)data;
  auto reached = std::chrono::steady_clock::now();
  selectEveryTenth(p->pm);
  auto start = std::chrono::steady_clock::now();
  double took = seconds(p->sent, reached) + pressDown(p->pm, start);
  // The poll's end finds one line in ten selected again.
  selectEveryTenth(p->pm);
  std::lock_guard<std::mutex> hold(p->lock);
  p->slowest = std::max(p->slowest, took);
  p->presses++;
  p->waiting = false;
  p->handled.notify_all();
}

// The sending thread: a press every few milliseconds until stopped.
void sendPresses(Presser *p)
{
  std::unique_lock<std::mutex> hold(p->lock);
  while (!p->stop) {
    p->sent = std::chrono::steady_clock::now();
    p->waiting = true;
    Fl::awake(pressSent, p);
    p->handled.wait(hold, [p] { return !p->waiting; });
    p->handled.wait_for(hold, std::chrono::milliseconds(5), [p] { return p->stop; });
  }
}

// Key presses with one line in ten selected, between polls (the timed
// part) and while polls run (counters).
void BM_Key(benchmark::State &state, Corpus *c)
{
  if (!ready(*c)) {
    state.SkipWithError("no server");
    return;
  }
  PrinterManager *pm = c->pm;
  pm->infoList->take_focus();
  for (auto _ : state) {
    selectEveryTenth(pm);
    state.SetIterationTime(pressDown(pm, std::chrono::steady_clock::now()));
  }
  Presser presser;
  presser.pm = pm;
  std::thread sender(sendPresses, &presser);
  for (int poll = 0; poll < 3; poll++) {
    PrinterManager::poll_server(pm);
    while (pm->busy())
      Fl::wait(1.0);
  }
  {
    std::lock_guard<std::mutex> hold(presser.lock);
    presser.stop = true;
    presser.handled.notify_all();
  }
  // The last press may still wait for the loop.
  for (;;) {
    {
      std::lock_guard<std::mutex> hold(presser.lock);
      if (!presser.waiting)
        break;
    }
    Fl::wait(0.1);
  }
  sender.join();
  state.counters["during_max_ms"] = presser.slowest * 1e3;
  state.counters["during_presses"] = presser.presses;
  state.counters["selected"] = pm->infoList->size() / SELECT_EVERY;
}

// The refresh's work on the main thread with 10,000 of 100,000 selected,
// against the same with none selected (manual time: the difference).
void BM_Restore(benchmark::State &state, Corpus *c)
{
  if (!ready(*c)) {
    state.SkipWithError("no server");
    return;
  }
  PrinterManager *pm = c->pm;
  double with = 0, without = 0;
  for (auto _ : state) {
    double took[2];
    for (int selected = 0; selected < 2; selected++) {
      pm->infoList->deselect();
      if (selected)
        selectEveryTenth(pm);
      double cpu0 = threadCpu();
      pollOnce(pm);
      took[selected] = threadCpu() - cpu0;
    }
    without += took[0];
    with += took[1];
    state.SetIterationTime(std::max(1e-6, took[1] - took[0]));
  }
  double n = (double)state.iterations();
  state.counters["main_ms"] = with * 1e3 / n;
  int kept = 0;
  for (int i = 1; i <= pm->infoList->size(); i++)
    kept += pm->infoList->selected(i) != 0;
  state.counters["selected_after"] = kept;
}

// One key typed into the search field as a key event reaches it (a
// letter, or BackSpace to take it away again), until the X server has the
// drawn list: the search over every line and the list shown anew.  The
// first key of a listing, which makes the texts the search looks in, is
// the counter first_ms; lines_shown is what the search left.
void BM_Search(benchmark::State &state, Corpus *c)
{
  if (!ready(*c)) {
    state.SkipWithError("no server");
    return;
  }
  PrinterManager *pm = c->pm;
  pm->searchInput->value("");
  fillList(*c);   // a fresh listing: its first search makes the texts
  pm->searchInput->take_focus();
  auto typeKey = [pm](int key, const char *text) {
    auto t0 = std::chrono::steady_clock::now();
    Fl::e_keysym = key;
    Fl::e_state = 0;
    Fl::e_text = (char *)text;
    Fl::e_length = (int)strlen(text);
    Fl::handle(FL_KEYBOARD, pm->window);
    Fl::flush();
    XSync(fl_display, False);
    return seconds(t0, std::chrono::steady_clock::now());
  };
  // "gen0" among 10,000 printers, "user0" among 100,000 jobs: both match
  // many lines, and the next key narrows them.
  const char *start = c->resource[1] == 'p' ? "gen0" : "user0";
  double first = typeKey(start[0], std::string(1, start[0]).c_str());
  for (const char *p = start + 1; *p; p++)
    typeKey(*p, std::string(1, *p).c_str());
  size_t shown = 0;
  int i = 0;
  for (auto _ : state) {
    double took = i++ % 2 ? typeKey(FL_BackSpace, "") : typeKey('1', "1");
    state.SetIterationTime(took);
    shown = std::max(shown, (size_t)pm->infoList->size());
  }
  state.counters["first_ms"] = first * 1e3;
  state.counters["lines"] = (double)(pm->infoList->listing() ? pm->infoList->listing()->lines.size() : 0);
  state.counters["lines_shown"] = (double)shown;
  pm->clear_search();
}

// The benchmarks of one corpus, in the order of the poll's steps.
void registerCorpus(Corpus *c)
{
  std::string n = c->name;
  // A jobs poll takes a few tenths of a second: give the slow steps enough
  // iterations.
  benchmark::RegisterBenchmark(("Network/" + n).c_str(), BM_Network, c)
      ->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
  benchmark::RegisterBenchmark(("Decode/" + n).c_str(), BM_Decode, c)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark(("Lines/" + n).c_str(), BM_Lines, c)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark(("ListBuild/" + n).c_str(), BM_ListBuild, c)
      ->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(1);
  benchmark::RegisterBenchmark(("Poll/" + n).c_str(), BM_Poll, c)
      ->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(3);
  benchmark::RegisterBenchmark(("Key/" + n).c_str(), BM_Key, c)
      ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);
  benchmark::RegisterBenchmark(("Restore/" + n).c_str(), BM_Restore, c)
      ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
  benchmark::RegisterBenchmark(("Search/" + n).c_str(), BM_Search, c)
      ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);
}

// A private HOME, server root and data folders, so the windows read and
// write nothing of the user's; false when the folder cannot be made.
bool prepareEnvironment()
{
  tempDir = benchpaths::makeRunHome("calvero-bench");
  if (tempDir.empty())
    return false;
  setenv("LANG", "C", 1);
  std::string stage = stageDir();
  setenv("VORN_DATADIR", (stage + "/share/vorn").c_str(), 0);
  setenv("VORN_LOCALEDIR", (stage + "/locale").c_str(), 0);
  unsetenv("VORN_SERVER");
  return true;
}

}  // namespace

int main(int argc, char **argv)
{
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  if (!getenv("DISPLAY")) {
    fprintf(stderr, "bench_poll: needs an X display (run it under Xvfb, see scripts/bench)\n");
    return 1;
  }
  if (!prepareEnvironment()) {
    fprintf(stderr, "bench_poll: cannot make a temporary folder\n");
    return 1;
  }
  guiSetBoxHook(printBox, nullptr);
  corpora[0].name = "printers";
  corpora[0].resource = "/printers/";
  corpora[0].args = {"--generate-printers", countFromEnv("CALVERO_BENCH_PRINTERS", "10000")};
  corpora[1].name = "jobs";
  corpora[1].resource = "/jobs/";
  corpora[1].args = {"--generate-printers", "100", "--generate-jobs",
                     countFromEnv("CALVERO_BENCH_JOBS", "150000")};
  for (Corpus &c : corpora)
    registerCorpus(&c);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (Corpus &c : corpora) {
    delete c.pm;
    stopServer(c);
    ippDelete(c.response);
  }
  removeTemp();
  return 0;
}
