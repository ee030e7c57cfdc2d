// Every C++ test runs with the staged data of its build tree and the
// English texts, whatever the calling shell has set: CTest cannot hand a
// list of variables through test discovery, so the tests set them here,
// before main.  A test that runs itself again in another language names
// it in CALVERO_TEST_LANG (the static menus are translated before main).
#include <stdlib.h>

#include "testenv.h"

namespace {
struct StagedEnvironment {
  StagedEnvironment() {
    std::string stage = testStageDir();
    setenv("VORN_DATADIR", (stage + "/share/vorn").c_str(), 0);
    setenv("VORN_DOCROOT", (stage + "/share/doc/vorn").c_str(), 0);
    setenv("VORN_LOCALEDIR", (stage + "/locale").c_str(), 0);
    const char *lang = getenv("CALVERO_TEST_LANG");
    setenv("LANG", lang && *lang ? lang : "C", 1);
  }
} staged_environment;
}  // namespace
