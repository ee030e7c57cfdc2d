// Time to build the options dialog for the largest driver of the corpus:
// value(ppd), which rebuilds every driver pane and widget, sizes the window
// and refreshes the widgets from the marks (update); the same with a new
// dialog each time, as the main window makes one per use; update() alone.
// Needs an X display (run it under Xvfb) and the driver corpus, found
// through $CALVERO_PPD_CORPUS or ../shared/ppd beside the source tree; a
// driver file may also be named as the first argument.
#include <benchmark/benchmark.h>

#include <FL/x.H>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "benchpaths.h"
#include "PrinterOptions.h"

namespace {

std::string driverPath;
ppd_file_t *driver;

// The size of a driver file once decompressed: a gzip file keeps it in its
// last four bytes (little-endian, modulo 4 GiB).
long long plainSize(const std::string &path)
{
  struct stat st;
  if (stat(path.c_str(), &st))
    return -1;
  if (path.size() < 3 || path.compare(path.size() - 3, 3, ".gz"))
    return st.st_size;
  FILE *fp = fopen(path.c_str(), "rb");
  if (!fp)
    return -1;
  unsigned char b[4] = {0, 0, 0, 0};
  long long size = -1;
  if (!fseek(fp, -4, SEEK_END) && fread(b, 1, 4, fp) == 4)
    size = b[0] | b[1] << 8 | b[2] << 16 | (long long)b[3] << 24;
  fclose(fp);
  return size;
}

// The largest driver listed in the corpus index, or "".
std::string largestDriver()
{
  std::string dir = benchpaths::corpusDir();
  std::ifstream index(dir + "/index.tsv");
  std::string line, best;
  long long bestSize = -1;
  std::getline(index, line);
  while (std::getline(index, line)) {
    std::string path = dir + "/" + line.substr(0, line.find('\t'));
    long long size = plainSize(path);
    if (size > bestSize) {
      bestSize = size;
      best = path;
    }
  }
  return best;
}

void BM_BuildDialog(benchmark::State &state)
{
  PrinterOptions dialog;
  dialog.show_installed();
  dialog.show_options();
  for (auto _ : state)
    dialog.value(driver);
  state.SetLabel(driverPath);
}
BENCHMARK(BM_BuildDialog)->Unit(benchmark::kMillisecond);

void BM_NewDialogWithDriver(benchmark::State &state)
{
  for (auto _ : state) {
    PrinterOptions *dialog = new PrinterOptions;
    dialog->show_options();
    dialog->value(driver);
    delete dialog;
  }
}
BENCHMARK(BM_NewDialogWithDriver)->Unit(benchmark::kMillisecond);

void BM_UpdateWidgets(benchmark::State &state)
{
  PrinterOptions dialog;
  dialog.show_installed();
  dialog.value(driver);
  for (auto _ : state)
    dialog.update();
}
BENCHMARK(BM_UpdateWidgets)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char **argv)
{
  benchmark::Initialize(&argc, argv);
  if (!getenv("DISPLAY") || !*getenv("DISPLAY")) {
    fprintf(stderr, "bench_options_dialog: no X display (run it under Xvfb)\n");
    return 1;
  }
  fl_open_display();
  driverPath = argc > 1 ? argv[1] : largestDriver();
  driver = driverPath.empty() ? nullptr : ppdOpenFile(driverPath.c_str());
  if (!driver) {
    fprintf(stderr, "bench_options_dialog: no driver file to read (%s)\n",
            driverPath.empty() ? "corpus not found" : driverPath.c_str());
    return 1;
  }
  ppdMarkDefaults(driver);
  benchmark::RunSpecifiedBenchmarks();
  ppdClose(driver);
  benchmark::Shutdown();
  return 0;
}
