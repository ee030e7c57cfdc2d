// Reading and writing the program's own files when they are large: the
// preferences file with many known servers (reading it, writing it, and the
// main window's start-up, which fills the location menu from it), and an
// option file with many "Dest" lines (merging it into a destination list).
//   PrefsLoad/N        guiPrefsLoad of a file with N "URI" lines
//   PrefsSave/N        guiPrefsSave of a record with N known servers
//   StartUp/N          a main window made on a location where nothing
//                      listens, with N known servers (the menu included)
//   DestLines/N        gui_get_dests of a file with N "Dest" lines
// N is 10,000 and 100,000.  Needs an X display for StartUp (run it under
// Xvfb, see scripts/bench); the others run without one.
#include <benchmark/benchmark.h>

#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "PrinterManager.h"
#include "benchpaths.h"
#include "gui.h"

namespace {

std::string tempDir;

// A preferences file with n known servers (and the usual settings).
void writePrefs(int n)
{
  char path[1024];
  guiPrefsPath(path, sizeof(path));
  FILE *fp = fopen(path, "w");
  for (int i = 0; i < n; i++)
    fprintf(fp, "URI ipp://printhost%06d.example.com:631\n", i);
  fputs("LabelPrinters 23\nLabelJobs 23\nInterval 0\n", fp);
  fclose(fp);
}

// An option file with n "Dest" lines of a few options each, in the order
// the program writes them (sorted by name).
std::string writeDests(int n)
{
  std::string path = tempDir + "/lpoptions-" + std::to_string(n);
  FILE *fp = fopen(path.c_str(), "w");
  for (int i = 0; i < n; i++)
    fprintf(fp, "Dest queue%06d copies=2 sides=two-sided-long-edge job-priority=%d\n", i, i % 100);
  fclose(fp);
  return path;
}

void BM_PrefsLoad(benchmark::State &state)
{
  writePrefs((int)state.range(0));
  for (auto _ : state) {
    prefs_t *prefs = guiPrefsLoad();
    benchmark::DoNotOptimize(prefs->num_uris);
    guiPrefsFree(prefs);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_PrefsSave(benchmark::State &state)
{
  writePrefs((int)state.range(0));
  prefs_t *prefs = guiPrefsLoad();
  for (auto _ : state)
    guiPrefsSave(prefs);
  guiPrefsFree(prefs);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_StartUp(benchmark::State &state)
{
  if (!getenv("DISPLAY")) {
    state.SkipWithError("no display");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    writePrefs((int)state.range(0));
    state.ResumeTiming();
    PrinterManager *pm = new PrinterManager("ipp://127.0.0.1:1/printers/");
    benchmark::DoNotOptimize(pm->locationMenu->size());
    state.PauseTiming();
    delete pm;  // saves the preferences: not part of the start
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_DestLines(benchmark::State &state)
{
  std::string path = writeDests((int)state.range(0));
  for (auto _ : state) {
    destination_t *dests = nullptr;
    int count = gui_get_dests(path.c_str(), 0, &dests);
    benchmark::DoNotOptimize(count);
    guiFreeDests(count, dests);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_PrefsLoad)->Name("PrefsLoad")->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrefsSave)->Name("PrefsSave")->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartUp)->Name("StartUp")->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DestLines)->Name("DestLines")->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Swallow the alert of the start-up's failed poll.
int quietBox(gui_box_t, const char *, void *)
{
  return 0;
}

// A HOME and server root of our own, so that nothing of the user's is read
// or written; false when it cannot be made.
bool prepareEnvironment()
{
  tempDir = benchpaths::makeRunHome("calvero-bench-files");
  if (tempDir.empty())
    return false;
  setenv("LANG", "C", 1);
  unsetenv("VORN_SERVER");
  unsetenv("LPDEST");
  unsetenv("PRINTER");
  return true;
}

}  // namespace

int main(int argc, char **argv)
{
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  if (!prepareEnvironment()) {
    fprintf(stderr, "bench_files: cannot make a temporary folder\n");
    return 1;
  }
  guiSetBoxHook(quietBox, nullptr);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  benchpaths::removeTree(tempDir);
  return 0;
}
