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
//   ListBuild/X  report_printers or report_jobs filling the Fl_File_Browser
//                from the decoded response (the clearing of the old list
//                before it is the counter clear_ms); counters lines and
//                us_per_line
//   Poll/X       PrinterManager::poll_server as Reload calls it, until its
//                answer has filled the list: all of the above plus clearing
//                the old list (the request runs on a worker thread while the
//                event loop waits); the drawing of the filled window
//                afterwards (until the X server has it) is the counter draw_ms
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
#include <sys/select.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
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
  return guiListingRequest(pm->host, pm->port, pm->resource, pm->prefs, nullptr);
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
  for (auto _ : state) {
    ipp_str *msg = decodeBody(c->body);
    benchmark::DoNotOptimize(msg);
    ippDelete(msg);
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)c->body.size());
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
  double drawing = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    pollOnce(c->pm);
    auto t1 = std::chrono::steady_clock::now();
    Fl::flush();
    XSync(fl_display, False);
    auto t2 = std::chrono::steady_clock::now();
    state.SetIterationTime(seconds(t0, t1));
    drawing += seconds(t1, t2);
  }
  double lines = c->pm->infoList->size();
  state.counters["lines"] = lines;
  state.counters["draw_ms"] = drawing * 1e3 / (double)state.iterations();
  if (lines == 0)
    state.SkipWithError(c->pm->status_text);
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
  benchmark::RegisterBenchmark(("ListBuild/" + n).c_str(), BM_ListBuild, c)
      ->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(1);
  benchmark::RegisterBenchmark(("Poll/" + n).c_str(), BM_Poll, c)
      ->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(3);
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
