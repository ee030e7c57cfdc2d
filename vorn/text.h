// Bounded text helpers, and the clock, shared by the library and the program.
#ifndef VORN_TEXT_H
#define VORN_TEXT_H

#include <stddef.h>
#include <string.h>
#include <strings.h>

// Copy src into dst of size bytes, always NUL-terminating when size > 0;
// returns strlen(src), so a result >= size means the text was cut.
size_t vornStrlcpy(char *dst, const char *src, size_t size);

// Append src to the NUL-terminated dst of size bytes, always terminating;
// returns the length the whole text would have had.
size_t vornStrlcat(char *dst, const char *src, size_t size);

// Case-insensitive (ASCII only) comparisons that accept null pointers, which
// sort before every text.
int vornStrcasecmp(const char *a, const char *b);
int vornStrncasecmp(const char *a, const char *b, size_t n);

// Heap copy of s (null for null); the caller frees it with free().
char *vornStrdup(const char *s);

// Seconds on a clock that only moves forward (CLOCK_MONOTONIC): for
// timeouts and waits, never for dates.
double vornNowSeconds(void);

#endif
