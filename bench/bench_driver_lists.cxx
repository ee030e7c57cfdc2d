// The printer wizard's two driver lists, each as the driver pane builds it
// with its wait window shown:
//
//   LocalDriverList   "Have Disk..." on a folder of 3,000 drivers: copies
//                     of the real driver corpus (../shared/ppd), every
//                     second one gzip-compressed as in the corpus; the
//                     files stay in the page cache between runs
//   ServerDriverList  the reference print server offering 10,000 drivers
//                     (makes and descriptions of the corpus' index, every
//                     tenth one in German and French as well), from the
//                     request to the merged list and its maker index
//   ServerAnswer      the server's part of that: the same request sent and
//                     its whole answer read, nothing built from it
//
// Counters: drivers and makers listed; updates, the times the wait window's
// bar moved, and updates_per_s; max_gap_ms, the longest time the event
// loop did not run while the wait window was up (the windows redraw and
// the bar moves only when it runs).  Needs an X display (scripts/bench
// runs an Xvfb) and python3.  $CALVERO_BENCH_LOCAL and
// $CALVERO_BENCH_DRIVERS change the counts (3000 and 10000).
#include <benchmark/benchmark.h>

#include <FL/Fl.H>
#include <FL/x.H>
#include <ftw.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "PrinterWizard.h"
#include "benchpaths.h"

namespace {

using namespace benchpaths;
using Clock = std::chrono::steady_clock;

std::string tempDir;
pid_t serverPid = -1;
int serverPort = 0;

double seconds(Clock::time_point a, Clock::time_point b)
{
  return std::chrono::duration<double>(b - a).count();
}

int countFromEnv(const char *name, int fallback)
{
  const char *value = getenv(name);
  return value && atoi(value) > 0 ? atoi(value) : fallback;
}

int removeEntry(const char *path, const struct stat *, int, struct FTW *)
{
  remove(path);
  return 0;
}

// The program's message boxes would wait for a click: print them instead.
int printBox(gui_box_t, const char *text, void *)
{
  fprintf(stderr, "bench_driver_lists: box: %s\n", text);
  return 0;
}

// Every driver file of the corpus (the paths of its index), or none.
std::vector<std::string> corpusFiles()
{
  std::vector<std::string> files;
  std::ifstream index(corpusDir() + "/index.tsv");
  std::string line;
  std::getline(index, line);   // the header
  while (std::getline(index, line)) {
    std::string path = line.substr(0, line.find('\t'));
    if (!path.empty())
      files.push_back(corpusDir() + "/" + path);
  }
  return files;
}

// The folder of local drivers, made on first use: copies of the corpus
// files in turn, each kept as it is (the corpus compresses every second
// one), under names of their own.  Its path, or "" without a corpus.
std::string localFolder(int count)
{
  static std::string folder;
  if (!folder.empty())
    return folder;
  std::vector<std::string> files = corpusFiles();
  if (files.empty())
    return "";
  folder = tempDir + "/drivers";
  mkdir(folder.c_str(), 0700);
  for (int i = 0; i < count; i++) {
    const std::string &src = files[(size_t)i % files.size()];
    bool gz = src.size() > 3 && src.compare(src.size() - 3, 3, ".gz") == 0;
    char name[64];
    snprintf(name, sizeof(name), "/driver%04d.ppd%s", i, gz ? ".gz" : "");
    std::ifstream in(src, std::ios::binary);
    std::ofstream out(folder + name, std::ios::binary);
    out << in.rdbuf();
  }
  return folder;
}

// A scenario with count drivers in the server's order, written into the
// temporary folder; its path.
std::string driverScenario(int count)
{
  std::vector<std::vector<std::string>> models;   // make, make-and-model
  std::ifstream index(corpusDir() + "/index.tsv");
  std::string line;
  std::getline(index, line);
  while (std::getline(index, line)) {
    std::vector<std::string> f;
    std::stringstream s(line);
    for (std::string part; std::getline(s, part, '\t');)
      f.push_back(part);
    if (f.size() >= 4)
      models.push_back({f[2], f[3]});
  }
  if (models.empty())
    models.push_back({"Generic", "Generic PostScript Printer"});
  std::string path = tempDir + "/drivers.json";
  std::ofstream out(path);
  out << "{\"devices\": [], \"drivers\": [\n";
  auto quote = [](std::string t) {
    std::string q;
    for (char c : t) {
      if (c == '"' || c == '\\')
        q += '\\';
      q += (unsigned char)c < 32 ? ' ' : c;
    }
    return q;
  };
  int n = 0;
  for (int i = 0; n < count; i++) {
    const std::vector<std::string> &m = models[(size_t)i % models.size()];
    std::string model = quote(m[1]) + " #" + std::to_string(i);
    // Every tenth driver comes in German and French too, side by side.
    std::vector<const char *> langs = {"en"};
    if (i % 10 == 0)
      langs = {"de", "en", "fr"};
    for (const char *lang : langs) {
      if (n == count)
        break;
      out << (n ? ",\n" : "") << "{\"ppd_name\": \"drv/" << n << "-" << lang
          << ".ppd\", \"ppd_make\": \"" << quote(m[0]) << "\", \"ppd_make_and_model\": \""
          << model << "\", \"ppd_natural_language\": \"" << lang << "\"}";
      n++;
    }
  }
  out << "\n]}\n";
  return path;
}

// Start the reference server with count drivers; false when it failed.
bool startServer(int count)
{
  static bool tried = false, up = false;
  if (tried)
    return up;
  tried = true;
  std::string scenario = driverScenario(count), dir = tempDir + "/server";
  mkdir(dir.c_str(), 0700);
  std::string portFile = dir + "/port", script = sourceDir() + "/tests/refserver/refserver.py";
  pid_t pid = fork();
  if (pid < 0)
    return false;
  if (pid == 0) {
    if (!freopen((dir + "/server.out").c_str(), "w", stdout) || !freopen("/dev/null", "w", stderr))
      _exit(127);
    execlp("python3", "python3", script.c_str(), "--scenario", scenario.c_str(), "--port", "0",
           "--port-file", portFile.c_str(), "--state-dir", (dir + "/state").c_str(),
           "--server-root", (dir + "/root").c_str(), (char *)nullptr);
    _exit(127);
  }
  serverPid = pid;
  for (int i = 0; i < 1200; i++) {
    FILE *fp = fopen(portFile.c_str(), "r");
    if (fp) {
      int port = 0;
      int got = fscanf(fp, "%d", &port);
      fclose(fp);
      if (got == 1 && port > 0) {
        serverPort = port;
        up = true;
        return true;
      }
    }
    if (waitpid(pid, nullptr, WNOHANG) == pid)
      break;
    usleep(50000);
  }
  fprintf(stderr, "bench_driver_lists: the server did not start (%s/server.out)\n", dir.c_str());
  return false;
}

// What the event loop did while the wait window was up: each pass while it
// is shown, and each time its bar moved.
struct Watch {
  PrinterWizard *w = nullptr;
  bool up = false;
  Clock::time_point last;
  double max_gap = 0;
  int updates = 0;
  float bar = -1;
};
Watch watch;

void onCheck(void *)
{
  Watch &s = watch;
  if (!s.w || !s.w->waitWindow->shown())
    return;
  auto now = Clock::now();
  if (s.up)
    s.max_gap = std::max(s.max_gap, seconds(s.last, now));
  s.up = true;
  s.last = now;
  if (s.w->waitProgress->value() != s.bar) {
    s.bar = s.w->waitProgress->value();
    s.updates++;
  }
}

// The wizard the benchmarks use, made once against server:port.
PrinterWizard *wizard(int port)
{
  static PrinterWizard *w = nullptr;
  if (!w) {
    std::string server = "127.0.0.1:" + std::to_string(port);
    setenv("VORN_SERVER", server.c_str(), 1);
    vornResetSettings();
    w = new PrinterWizard();
    w->show();
    for (int i = 0; i < 20; i++)
      Fl::wait(0.02);
    Fl::add_check(onCheck, nullptr);
  }
  w->server("127.0.0.1");
  w->port(port);
  return w;
}

// Build the list once, measured; the seconds it took.
double buildOnce(PrinterWizard *w, const char *dir)
{
  w->free_ppds();
  w->directory_[0] = '\0';
  watch = Watch();
  watch.w = w;
  auto t0 = Clock::now();
  w->directory(dir);
  auto t1 = Clock::now();
  // The gap after the last pass, until the window was hidden.
  if (watch.up)
    watch.max_gap = std::max(watch.max_gap, seconds(watch.last, t1));
  else
    watch.max_gap = seconds(t0, t1);
  return seconds(t0, t1);
}

void report(benchmark::State &state, PrinterWizard *w, double total, int updates, double gap)
{
  double n = (double)state.iterations();
  state.counters["drivers"] = w->num_ppds;
  state.counters["makers"] = w->num_makers;
  state.counters["updates"] = updates / n;
  state.counters["updates_per_s"] = total > 0 ? updates / total : 0;
  state.counters["max_gap_ms"] = gap * 1e3;
}

void BM_LocalDriverList(benchmark::State &state)
{
  int count = countFromEnv("CALVERO_BENCH_LOCAL", 3000);
  std::string folder = localFolder(count);
  if (folder.empty()) {
    state.SkipWithError("no driver corpus (set CALVERO_PPD_CORPUS)");
    return;
  }
  PrinterWizard *w = wizard(1);
  double total = 0, gap = 0;
  int updates = 0;
  for (auto _ : state) {
    double t = buildOnce(w, folder.c_str());
    state.SetIterationTime(t);
    total += t;
    updates += watch.updates;
    gap = std::max(gap, watch.max_gap);
  }
  report(state, w, total, updates, gap);
}

void BM_ServerDriverList(benchmark::State &state)
{
  int count = countFromEnv("CALVERO_BENCH_DRIVERS", 10000);
  if (!startServer(count)) {
    state.SkipWithError("no server");
    return;
  }
  PrinterWizard *w = wizard(serverPort);
  double total = 0, gap = 0;
  int updates = 0;
  for (auto _ : state) {
    double t = buildOnce(w, nullptr);
    state.SetIterationTime(t);
    total += t;
    updates += watch.updates;
    gap = std::max(gap, watch.max_gap);
  }
  report(state, w, total, updates, gap);
  if (!w->num_ppds)
    state.SkipWithError(w->errorMessage->label());
}

// The server's own time: the request of the list and its whole answer.
void BM_ServerAnswer(benchmark::State &state)
{
  int count = countFromEnv("CALVERO_BENCH_DRIVERS", 10000);
  if (!startServer(count)) {
    state.SkipWithError("no server");
    return;
  }
  size_t attrs = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    http_t *http = httpConnect("127.0.0.1", serverPort);
    ipp_str *request = guiNewRequest(VORN_GET_PPDS);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                 "ipp://localhost/printers/");
    ipp_str *response = guiDoFileRequest(http, request, "/", nullptr);
    state.SetIterationTime(seconds(t0, Clock::now()));
    attrs = 0;
    for (ipp_attribute_t *a = response ? response->attrs : nullptr; a; a = a->next)
      attrs++;
    ippDelete(response);
    httpClose(http);
  }
  state.counters["attributes"] = (double)attrs;
}

}  // namespace

BENCHMARK(BM_LocalDriverList)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_ServerDriverList)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_ServerAnswer)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3);

int main(int argc, char **argv)
{
  benchmark::Initialize(&argc, argv);
  fl_open_display();
  guiSetBoxHook(printBox, nullptr);
  char tmpl[] = "/tmp/calvero-bench-drivers-XXXXXX";
  if (!mkdtemp(tmpl))
    return 1;
  tempDir = tmpl;
  std::string home = tempDir + "/home";
  mkdir(home.c_str(), 0700);
  setenv("HOME", home.c_str(), 1);
  setenv("VORN_SERVERROOT", home.c_str(), 1);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (serverPid > 0) {
    kill(serverPid, SIGTERM);
    waitpid(serverPid, nullptr, 0);
  }
  nftw(tempDir.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
  return 0;
}
