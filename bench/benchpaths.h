// Where the benchmark programs find the trees they measure: the source
// tree, the build tree the binary belongs to, its staged data and the real
// driver corpus, each overridable from the environment.
#ifndef CALVERO_BENCHPATHS_H
#define CALVERO_BENCHPATHS_H

#include <ftw.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace benchpaths {

inline std::string fromEnv(const char *name)
{
  const char *value = getenv(name);
  return value && *value ? value : "";
}

// The source tree: $CALVERO_SOURCE_DIR, else the folder above bench/.
inline std::string sourceDir()
{
  std::string env = fromEnv("CALVERO_SOURCE_DIR");
  if (!env.empty())
    return env;
  std::string file = __FILE__;
  size_t bench = file.rfind("/bench/");
  return bench == std::string::npos ? "." : file.substr(0, bench);
}

// The build tree the running binary belongs to (build/bench/x gives build).
inline std::string buildDir()
{
  char exe[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
  if (n <= 0)
    return ".";
  exe[n] = '\0';
  std::string dir = exe;
  dir = dir.substr(0, dir.rfind('/'));
  return dir.substr(0, dir.rfind('/'));
}

// The staged data of that build, or $CALVERO_STAGE.
inline std::string stageDir()
{
  std::string env = fromEnv("CALVERO_STAGE");
  return env.empty() ? buildDir() + "/stage" : env;
}

// The real driver corpus: $CALVERO_PPD_CORPUS, else ../shared/ppd beside
// the source tree.
inline std::string corpusDir()
{
  std::string env = fromEnv("CALVERO_PPD_CORPUS");
  return env.empty() ? sourceDir() + "/../shared/ppd" : env;
}

// A new folder for one run under $TMPDIR (or /tmp), named after prefix,
// holding home/ and serverroot/, which HOME and VORN_SERVERROOT then name,
// so that the run reads and writes nothing of the user's; "" when it cannot
// be made.
inline std::string makeRunHome(const char *prefix)
{
  const char *tmp = getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + "-XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data()))
    return "";
  std::string dir = buf.data();
  mkdir((dir + "/home").c_str(), 0700);
  mkdir((dir + "/serverroot").c_str(), 0700);
  setenv("HOME", (dir + "/home").c_str(), 1);
  setenv("VORN_SERVERROOT", (dir + "/serverroot").c_str(), 1);
  return dir;
}

// Remove a folder and everything in it (an entry that cannot be removed
// does not stop the others).
inline void removeTree(const std::string &dir)
{
  if (dir.empty())
    return;
  auto remove_entry = [](const char *path, const struct stat *, int, struct FTW *) {
    remove(path);
    return 0;
  };
  nftw(dir.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

}  // namespace benchpaths

#endif
