// Loading OpenSSL when it is first needed (see openssl-lib.h).
#include "vorn/openssl-lib.h"

#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include <mutex>

#include <openssl/opensslv.h>

#define VORN_STRINGIFY(x) #x
#define VORN_SONAME(lib, major) "lib" lib ".so." VORN_STRINGIFY(major)

static vorn_openssl_t functions;
static const vorn_openssl_t *loaded = nullptr;
static char failure[512];
static std::once_flag load_once;

// dlsym gives a data pointer; the function pointer is copied from it.
template <typename T>
static bool lookup(void *handle, const char *name, T &out)
{
  void *p = dlsym(handle, name);
  if (!p)
    return false;
  static_assert(sizeof(p) == sizeof(out), "function and data pointers differ in size");
  memcpy(&out, &p, sizeof(out));
  return true;
}

static void load(void)
{
  // libssl brings its libcrypto; a lookup in its handle finds the
  // functions of both.
  const char *soname = VORN_SONAME("ssl", OPENSSL_VERSION_MAJOR);
  void *handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char *e = dlerror();
    snprintf(failure, sizeof(failure), "OpenSSL cannot be loaded (%s)", e ? e : soname);
    return;
  }
#define VORN_OPENSSL_LOOKUP(name)                                                                  \
  if (!lookup(handle, #name, functions.name)) {                                                    \
    snprintf(failure, sizeof(failure), "OpenSSL in %s lacks %s", soname, #name);                 \
    return;                                                                                        \
  }
  VORN_OPENSSL_FUNCTIONS(VORN_OPENSSL_LOOKUP)
#undef VORN_OPENSSL_LOOKUP
  loaded = &functions;
}

const vorn_openssl_t *vornOpenSSL(const char **why)
{
  std::call_once(load_once, load);
  if (!loaded && why)
    *why = failure;
  return loaded;
}
