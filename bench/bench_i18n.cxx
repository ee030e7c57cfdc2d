// Speed of guiString on the German catalog: lookups of texts that are in
// the catalog and of texts that are not, the MD5 of the same texts (every
// lookup hashes its key, so this is the floor), and loading the catalog
// file.  The catalog is the one the build stages from data/locale/de.po
// (build/stage/locale/de/calvero_de); while there is none, one is built from
// the template data/locale/calvero.pot with orvAddMessage, every text with a
// dummy translation, so that the keys and their number are the program's.
//   bench_i18n [benchmark options]
// $CALVERO_SOURCE_DIR and $CALVERO_STAGE override the folders found from
// this file's path and the binary's.
#include <benchmark/benchmark.h>

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "benchpaths.h"
#include "gui.h"
#include "orvmsglib.h"

namespace {

using namespace benchpaths;

// What the benchmarks look up, prepared once in main.
struct Catalog {
  std::string path;                 // the catalog file guiString loads
  std::string origin;               // "shipped" or "built from the template"
  int records = 0;
  std::vector<std::string> hits;    // English texts the catalog translates
  std::vector<std::string> misses;  // texts of the same lengths it does not
};

Catalog catalog;
std::string tempDir;

// Undo the escapes of a PO string body (the common ones; the template has
// no others).
std::string unescape(const std::string &s)
{
  std::string out;
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] != '\\' || i + 1 == s.size()) {
      out += s[i];
      continue;
    }
    char c = s[++i];
    out += c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
  }
  return out;
}

// The text between the first and the last double quote of a line.
std::string quoted(const std::string &line)
{
  size_t first = line.find('"'), last = line.rfind('"');
  if (first == std::string::npos || last <= first)
    return "";
  return unescape(line.substr(first + 1, last - first - 1));
}

// Every non-empty msgid of a PO or template file, in file order.
std::vector<std::string> readMsgids(const std::string &path)
{
  std::vector<std::string> ids;
  std::ifstream in(path);
  std::string line, current;
  bool inside = false;
  while (std::getline(in, line)) {
    if (!line.compare(0, 7, "msgid \"")) {
      current = quoted(line);
      inside = true;
    } else if (inside && !line.empty() && line[0] == '"') {
      current += quoted(line);
    } else if (inside) {
      if (!current.empty())
        ids.push_back(current);
      inside = false;
    }
  }
  if (inside && !current.empty())
    ids.push_back(current);
  return ids;
}

// Remove a folder and what the fallback catalog put into it.
void removeTemp()
{
  if (tempDir.empty())
    return;
  unlink((tempDir + "/de/calvero_de").c_str());
  rmdir((tempDir + "/de").c_str());
  rmdir(tempDir.c_str());
}

// Write a catalog of every template text with a dummy translation into a
// temporary locale folder; its path, or "" when it cannot be written.
std::string buildCatalog(const std::vector<std::string> &texts)
{
  const char *tmp = getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/calvero-bench-XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data()))
    return "";
  tempDir = buf.data();
  mkdir((tempDir + "/de").c_str(), 0700);
  orvmsg_t *array = nullptr;
  int count = 0;
  for (const std::string &text : texts)
    count = orvAddMessage(text.c_str(), ("DE: " + text).c_str(), count, &array);
  std::string path = tempDir + "/de/calvero_de";
  int status = orvSaveMessages(path.c_str(), count, array);
  orvFreeMessages(count, array);
  return status == 0 && count > 0 ? path : "";
}

// Choose the catalog, point guiString at it and sort the texts into those
// it translates and those it does not.  False (with the reason on stderr)
// when there is nothing to measure.
bool prepare()
{
  std::vector<std::string> texts = readMsgids(sourceDir() + "/data/locale/calvero.pot");
  if (texts.empty()) {
    fprintf(stderr, "bench_i18n: no texts in %s/data/locale/calvero.pot\n", sourceDir().c_str());
    return false;
  }
  std::string staged = stageDir() + "/locale/de/calvero_de";
  struct stat st;
  if (!stat(staged.c_str(), &st)) {
    catalog.path = staged;
    catalog.origin = "shipped";
  } else {
    catalog.path = buildCatalog(texts);
    catalog.origin = "built from the template";
  }
  if (catalog.path.empty()) {
    fprintf(stderr, "bench_i18n: cannot write a catalog under $TMPDIR\n");
    return false;
  }
  std::string localedir = catalog.path.substr(0, catalog.path.rfind("/de/"));
  setenv("VORN_LOCALEDIR", localedir.c_str(), 1);
  setenv("LANG", "de_DE.UTF-8", 1);
  guiResetStrings();

  for (const std::string &text : texts) {
    std::string other = "~" + text;   // one byte longer, never a key
    if (guiString(text.c_str()) != text.c_str())
      catalog.hits.push_back(text);
    if (guiString(other.c_str()) == other.c_str())
      catalog.misses.push_back(other);
  }
  orvmsg_t *array = nullptr;
  catalog.records = orvLoadMessages(catalog.path.c_str(), &array);
  orvFreeMessages(catalog.records, array);
  if (catalog.hits.empty() || catalog.misses.empty()) {
    fprintf(stderr, "bench_i18n: the catalog %s translates %zu of %zu texts\n",
            catalog.path.c_str(), catalog.hits.size(), texts.size());
    return false;
  }
  return true;
}

// Look up every text of the list in turn, one lookup per iteration.
void lookups(benchmark::State &state, const std::vector<std::string> &texts)
{
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(guiString(texts[i].c_str()));
    if (++i == texts.size())
      i = 0;
  }
  state.SetItemsProcessed((int64_t)state.iterations());
  state.SetLabel(catalog.origin + ", " + std::to_string(catalog.records) + " records, " +
                 std::to_string(texts.size()) + " texts");
}

void BM_GuiStringInCatalog(benchmark::State &state)
{
  lookups(state, catalog.hits);
}

void BM_GuiStringNotInCatalog(benchmark::State &state)
{
  lookups(state, catalog.misses);
}

// The hash every lookup computes, on the texts in the catalog.
void BM_Md5OfKey(benchmark::State &state)
{
  unsigned char digest[16];
  size_t i = 0;
  for (auto _ : state) {
    compute_md5(catalog.hits[i].c_str(), digest);
    benchmark::DoNotOptimize(digest);
    if (++i == catalog.hits.size())
      i = 0;
  }
  state.SetItemsProcessed((int64_t)state.iterations());
}

// Reading the catalog file, as the first guiString of the program does.
void BM_LoadCatalog(benchmark::State &state)
{
  for (auto _ : state) {
    orvmsg_t *array = nullptr;
    int count = orvLoadMessages(catalog.path.c_str(), &array);
    benchmark::DoNotOptimize(array);
    orvFreeMessages(count, array);
  }
  state.SetLabel(catalog.origin);
}

BENCHMARK(BM_GuiStringInCatalog);
BENCHMARK(BM_GuiStringNotInCatalog);
BENCHMARK(BM_Md5OfKey);
BENCHMARK(BM_LoadCatalog)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char **argv)
{
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  if (!prepare()) {
    removeTemp();
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  guiResetStrings();
  removeTemp();
  return 0;
}
