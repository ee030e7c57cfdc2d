// Where the benchmark programs find the trees they measure: the source
// tree, the build tree the binary belongs to, its staged data and the real
// driver corpus, each overridable from the environment.
#ifndef CALVERO_BENCHPATHS_H
#define CALVERO_BENCHPATHS_H

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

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

}  // namespace benchpaths

#endif
