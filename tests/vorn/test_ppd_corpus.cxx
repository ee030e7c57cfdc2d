// Every real driver of the shared corpus (outside the repository, see
// CALVERO_PPD_CORPUS) opens, names itself as the corpus index says, marks
// its defaults without conflicts unless listed below, and resolves each of
// its page sizes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "testenv.h"
#include "vorn/ppd.h"

namespace {

namespace fs = std::filesystem;

// One row of index.tsv. The test compares model with the driver's nickname and make with its
// manufacturer; language is read only to step over its column.
struct Entry {
  std::string path, language, make, model;
};

// Drivers whose own defaults break their own constraints.
const std::map<std::string, std::string> INCONSISTENT = {
  {"openprinting-ppds/Oce/Others/IM8530_1.ppd",
   "*DefaultFinisher: None with *DefaultOutputBin: Bin2, which "
   "\"*UIConstraints: *Finisher None *OutputBin Bin2\" forbids"},
};

// An empty CALVERO_PPD_CORPUS counts as unset, so both cases fall back to the shared folder beside
// the source tree.
std::string corpusDir()
{
  const char *dir = getenv("CALVERO_PPD_CORPUS");
  return dir && *dir ? dir : testSourceDir() + "/../shared/ppd";
}

// Returns an empty list when index.tsv cannot be opened, which the test's ASSERT_FALSE then
// reports. A row with too few tabs leaves its remaining fields empty.
std::vector<Entry> readIndex(const std::string &dir)
{
  std::vector<Entry> entries;
  std::ifstream in(dir + "/index.tsv");
  std::string line;
  std::getline(in, line);  // column names
  while (std::getline(in, line)) {
    std::stringstream fields(line);
    Entry e;
    std::getline(fields, e.path, '\t');
    std::getline(fields, e.language, '\t');
    std::getline(fields, e.make, '\t');
    std::getline(fields, e.model, '\t');
    if (!e.path.empty())
      entries.push_back(e);
  }
  return entries;
}

}  // namespace

TEST(PpdCorpus, EveryDriverReads)
{
  std::string dir = corpusDir();
  std::error_code ec;
  if (!fs::is_directory(dir, ec))
    GTEST_SKIP() << "no driver corpus at " << dir << " (set CALVERO_PPD_CORPUS)";
  std::vector<Entry> entries = readIndex(dir);
  ASSERT_FALSE(entries.empty()) << dir << "/index.tsv";

  // The index lists every driver file of the folder.
  std::set<std::string> listed;
  for (const Entry &e : entries)
    listed.insert(e.path);
  // A failed step sets ec instead of throwing, and the !ec condition then ends the walk.
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    std::string name = it->path().filename().string();
    // The size checks keep the unsigned subtraction from wrapping: a three-letter name would give
    // compare a huge start position, and it would throw. "a.ppd.gz" has 8 characters, so its
    // suffix is compared from position 1.
    bool driver = name.size() > 4 && (name.compare(name.size() - 4, 4, ".ppd") == 0 ||
                                      (name.size() > 7 && name.compare(name.size() - 7, 7, ".ppd.gz") == 0));
    if (it->is_regular_file() && driver) {
      // Index paths are relative to the corpus folder, so the found path is made relative before
      // the lookup.
      EXPECT_TRUE(listed.count(fs::relative(it->path(), dir).string())) << it->path() << " is not in the index";
    }
  }

  std::set<std::string> conflicting;
  for (const Entry &e : entries) {
    SCOPED_TRACE(e.path);
    ppd_file_t *ppd = ppdOpenFile((dir + "/" + e.path).c_str());
    if (!ppd) {
      int line = 0;
      ppd_status_t status = ppdLastError(&line);
      ADD_FAILURE() << ppdErrorString(status) << " on line " << line;
      // ADD_FAILURE is not fatal, so the remaining drivers are still read.
      continue;
    }
    ASSERT_TRUE(ppd->nickname);
    EXPECT_EQ(e.model, ppd->nickname);
    if (ppd->manufacturer) {
      EXPECT_EQ(e.make, ppd->manufacturer);
    }

    ppdMarkDefaults(ppd);
    int conflicts = ppdConflicts(ppd);
    if (conflicts)
      conflicting.insert(e.path);
    // A listed driver may conflict here; the loop at the end requires that it did.
    if (!INCONSISTENT.count(e.path)) {
      EXPECT_EQ(0, conflicts);
    }

    ppd_option_t *size = ppdFindOption(ppd, "PageSize");
    // A driver without a PageSize option leaves size null and skips the loop.
    for (int i = 0; size && i < size->num_choices; i++) {
      const char *name = size->choices[i].choice;
      ppd_size_t *s = ppdPageSize(ppd, name);
      ASSERT_TRUE(s) << "page size " << name;
      // Custom only has to resolve; its dimensions are not checked.
      if (strcmp(name, "Custom")) {
        EXPECT_GT(s->width, 0) << name;
        EXPECT_GT(s->length, 0) << name;
      }
    }
    ppdClose(ppd);
  }
  // The known exceptions still are exceptions.
  for (const auto &known : INCONSISTENT)
    EXPECT_TRUE(conflicting.count(known.first)) << known.first << " no longer conflicts: " << known.second;
}
