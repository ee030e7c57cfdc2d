// Inside of the library's settings: the client file parser, shared by
// settings.cxx and its tests and fuzzers.
#ifndef VORN_SETTINGS_PRIVATE_H
#define VORN_SETTINGS_PRIVATE_H

#include <stddef.h>

// Most bytes of a client file that are read (a longer file is read that far).
#define VORN_MAX_CLIENT_FILE ((size_t)16 << 20)

// The value of the first line "Keyword value" in len bytes of a client
// file's text (~/.vornrc, client.conf): keywords compare without regard to
// case, blanks around the value are dropped, lines starting with "#" and
// lines holding a NUL octet are skipped, lines may have any length.  1 with
// the value copied into value (valuelen bytes, cut), else 0.
int vornClientFileValue(const char *text, size_t len, const char *keyword, char *value,
                        size_t valuelen);

#endif
