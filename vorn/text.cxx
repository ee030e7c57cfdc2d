// Bounded text helpers.
#include "vorn/text.h"

#include <stdlib.h>
#include <time.h>

// Copy with truncation; returns the length of src.
size_t vornStrlcpy(char *dst, const char *src, size_t size)
{
  size_t len = strlen(src);
  if (size > 0) {
    size_t n = len < size - 1 ? len : size - 1;
    memmove(dst, src, n);
    dst[n] = '\0';
  }
  return len;
}

// Append with truncation; returns the length the whole text would have.
size_t vornStrlcat(char *dst, const char *src, size_t size)
{
  size_t dlen = strnlen(dst, size);
  if (dlen == size)
    return size + strlen(src);
  return dlen + vornStrlcpy(dst + dlen, src, size - dlen);
}

static int fold(int c)
{
  return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
}

// ASCII case-insensitive compare; null sorts first.
int vornStrcasecmp(const char *a, const char *b)
{
  if (!a || !b)
    return (a ? 1 : 0) - (b ? 1 : 0);
  for (;; a++, b++) {
    int ca = fold((unsigned char)*a), cb = fold((unsigned char)*b);
    if (ca != cb || !ca)
      return ca - cb;
  }
}

// The same over at most n characters.
int vornStrncasecmp(const char *a, const char *b, size_t n)
{
  if (!a || !b)
    return (a ? 1 : 0) - (b ? 1 : 0);
  for (; n > 0; a++, b++, n--) {
    int ca = fold((unsigned char)*a), cb = fold((unsigned char)*b);
    if (ca != cb || !ca)
      return ca - cb;
  }
  return 0;
}

// Heap copy; null for null or when memory runs out.
char *vornStrdup(const char *s)
{
  if (!s)
    return nullptr;
  size_t n = strlen(s) + 1;
  char *copy = (char *)malloc(n);
  if (copy)
    memcpy(copy, s, n);
  return copy;
}

double vornNowSeconds(void)
{
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec + ts.tv_nsec / 1e9;
}
