// Reading the real driver corpus: only decompressing each file (gzread into
// a buffer) beside opening and marking it, in the same run, as total time
// per pass and MB/s of driver text.  BM_ParseOnly opens and marks texts
// already in memory (ppdOpenBuffer), which shows the reader's own share;
// BM_AgainstRead times one read pass and one open-and-mark pass in turn in
// each iteration, so that their ratio is measured under the same machine
// load.  The corpus lies outside the repository: $CALVERO_PPD_CORPUS, else
// ../shared/ppd beside the source tree.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <zlib.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "benchpaths.h"
#include "vorn/ppd.h"

namespace {

using namespace benchpaths;

// Paths of the corpus files (from its index); empty when it is missing.
const std::vector<std::string> &corpus()
{
  static std::vector<std::string> files = [] {
    std::vector<std::string> list;
    std::string dir = corpusDir();
    std::ifstream index(dir + "/index.tsv");
    std::string line;
    std::getline(index, line);
    while (std::getline(index, line))
      if (!line.empty())
        list.push_back(dir + "/" + line.substr(0, line.find('\t')));
    return list;
  }();
  return files;
}

// Decompress one file into buf; returns the text size or -1.
long readFile(const std::string &path, std::vector<char> &buf)
{
  gzFile gz = gzopen(path.c_str(), "rb");
  if (!gz)
    return -1;
  gzbuffer(gz, 256 << 10);
  long total = 0;
  int n;
  while ((n = gzread(gz, buf.data(), (unsigned)buf.size())) > 0)
    total += n;
  gzclose(gz);
  return n < 0 ? -1 : total;
}

size_t corpusBytes()
{
  static size_t bytes = [] {
    std::vector<char> buf(1 << 20);
    size_t total = 0;
    for (const std::string &f : corpus()) {
      long n = readFile(f, buf);
      total += n > 0 ? (size_t)n : 0;
    }
    return total;
  }();
  return bytes;
}

// The decompressed text of every corpus file, read once.
const std::vector<std::string> &corpusTexts()
{
  static std::vector<std::string> texts = [] {
    std::vector<std::string> list;
    std::vector<char> buf(1 << 20);
    for (const std::string &f : corpus()) {
      gzFile gz = gzopen(f.c_str(), "rb");
      std::string text;
      int n;
      while (gz && (n = gzread(gz, buf.data(), (unsigned)buf.size())) > 0)
        text.append(buf.data(), (size_t)n);
      if (gz)
        gzclose(gz);
      list.push_back(text);
    }
    return list;
  }();
  return texts;
}

// Open and mark every corpus file once; the path of one that cannot be
// read, else "".
std::string openAndMarkAll()
{
  for (const std::string &f : corpus()) {
    ppd_file_t *ppd = ppdOpenFile(f.c_str());
    if (!ppd)
      return f;
    ppdMarkDefaults(ppd);
    ppdClose(ppd);
  }
  return "";
}

void BM_ReadOnly(benchmark::State &state)
{
  if (corpus().empty()) {
    state.SkipWithError("driver corpus not found; set CALVERO_PPD_CORPUS");
    return;
  }
  std::vector<char> buf(1 << 20);
  for (auto _ : state)
    for (const std::string &f : corpus())
      benchmark::DoNotOptimize(readFile(f, buf));
  state.SetBytesProcessed((int64_t)(state.iterations() * corpusBytes()));
  state.counters["files"] = (double)corpus().size();
}

void BM_OpenAndMark(benchmark::State &state)
{
  if (corpus().empty()) {
    state.SkipWithError("driver corpus not found; set CALVERO_PPD_CORPUS");
    return;
  }
  for (auto _ : state) {
    std::string failed = openAndMarkAll();
    if (!failed.empty()) {
      state.SkipWithError(("cannot read " + failed).c_str());
      return;
    }
  }
  state.SetBytesProcessed((int64_t)(state.iterations() * corpusBytes()));
  state.counters["files"] = (double)corpus().size();
}

void BM_ParseOnly(benchmark::State &state)
{
  if (corpus().empty()) {
    state.SkipWithError("driver corpus not found; set CALVERO_PPD_CORPUS");
    return;
  }
  const std::vector<std::string> &texts = corpusTexts();
  for (auto _ : state) {
    for (const std::string &t : texts) {
      ppd_file_t *ppd = ppdOpenBuffer(t.data(), t.size());
      if (!ppd) {
        state.SkipWithError("a corpus text cannot be parsed");
        return;
      }
      ppdMarkDefaults(ppd);
      ppdClose(ppd);
    }
  }
  state.SetBytesProcessed((int64_t)(state.iterations() * corpusBytes()));
  state.counters["files"] = (double)corpus().size();
}

void BM_AgainstRead(benchmark::State &state)
{
  if (corpus().empty()) {
    state.SkipWithError("driver corpus not found; set CALVERO_PPD_CORPUS");
    return;
  }
  using Clock = std::chrono::steady_clock;
  std::vector<char> buf(1 << 20);
  double read = 0, open = 0;
  for (auto _ : state) {
    Clock::time_point t0 = Clock::now();
    for (const std::string &f : corpus())
      benchmark::DoNotOptimize(readFile(f, buf));
    Clock::time_point t1 = Clock::now();
    std::string failed = openAndMarkAll();
    if (!failed.empty()) {
      state.SkipWithError(("cannot read " + failed).c_str());
      return;
    }
    Clock::time_point t2 = Clock::now();
    read += std::chrono::duration<double>(t1 - t0).count();
    open += std::chrono::duration<double>(t2 - t1).count();
  }
  double n = (double)state.iterations();
  state.counters["read_ms"] = read / n * 1e3;
  state.counters["open_ms"] = open / n * 1e3;
  state.counters["ratio"] = read > 0 ? open / read : 0;
}

}  // namespace

BENCHMARK(BM_ReadOnly)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_OpenAndMark)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ParseOnly)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_AgainstRead)->Unit(benchmark::kMillisecond)->MinTime(2.0);

BENCHMARK_MAIN();
