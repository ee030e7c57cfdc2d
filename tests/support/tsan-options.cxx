// The ThreadSanitizer build's options for every test program: the
// suppressions file of the source tree (see tests/tsan.supp), so that
// ctest needs no environment of its own.  TSAN_OPTIONS set by the caller
// are read after these and win.
#ifndef CALVERO_TSAN_SUPPRESSIONS
#error "built only into the ThreadSanitizer tree, which names the suppressions file"
#endif

// Called by the sanitizer's runtime before main; the options as text.
extern "C" const char *__tsan_default_options(void)
{
  return "suppressions=" CALVERO_TSAN_SUPPRESSIONS " second_deadlock_stack=1";
}
