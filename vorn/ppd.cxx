// Reading printer driver files: the whole file read (or inflated) into one
// padded buffer, the line scanner over it that classifies 64 bytes at a
// time, the keyword handlers that collect groups, options, choices,
// constraints, page sizes and attributes, and the final layout of those
// records in one arena that ppdClose releases at once.
#include "vorn/ppd.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "vorn/ppd-private.h"
#include "vorn/vorn.h"

// Largest decompressed file we read; real drivers stay below a few MB.
static const size_t MAX_FILE_SIZE = (size_t)64 << 20;
// Longest keyword line (everything outside a quoted value).
static const size_t MAX_LINE = 65536;
static const size_t ARENA_BLOCK = (size_t)64 << 10;
static const size_t ARENA_BLOCK_MAX = (size_t)4 << 20;
static const size_t READ_CHUNK = (size_t)256 << 10;

static const size_t KEYWORD_SIZE = 41;
static const size_t TEXT_SIZE = 81;
// Zero bytes kept after the NUL that ends the file's text, so that the
// scanner may load 64 bytes from any position inside the text.
static const size_t TEXT_PAD = 64;

static thread_local ppd_status_t last_status = PPD_OK;
static thread_local int last_line = 0;

// ------------------------------------------------------------------ arena

// A block of the arena; its memory follows the header, 16-byte aligned.
struct alignas(16) ppd_arena_s {
  ppd_arena_s *next;
  size_t used, size;
};

static void *arena_grow(ppd_private_s *priv, size_t n);

// Memory for n bytes (16-byte aligned) that lives until the arena is freed;
// null when memory runs out.
static inline void *arena_alloc(ppd_private_s *priv, size_t n)
{
  n = (n + 15) & ~(size_t)15;
  ppd_arena_s *block = priv->arena;
  if (!block || block->size - block->used < n)
    return arena_grow(priv, n);
  void *p = (char *)(block + 1) + block->used;
  block->used += n;
  return p;
}

// arena_alloc when the current block lacks room (n already rounded): a
// new block; null when memory runs out.
static void *arena_grow(ppd_private_s *priv, size_t n)
{
  ppd_arena_s *block = priv->arena;
  size_t size = block ? block->size * 2 : ARENA_BLOCK;
  if (size > ARENA_BLOCK_MAX)
    size = ARENA_BLOCK_MAX;
  if (size < n)
    size = n;
  ppd_arena_s *fresh = (ppd_arena_s *)malloc(sizeof(ppd_arena_s) + size);
  if (!fresh)
    return nullptr;
  fresh->used = n;
  fresh->size = size;
  if (block && block->size - block->used > size - n) {
    // A large request leaves the current block in front for what follows.
    fresh->next = block->next;
    block->next = fresh;
  } else {
    fresh->next = block;
    priv->arena = fresh;
  }
  return fresh + 1;
}

// Release every block of the arena.
static void arena_free(ppd_arena_s *block)
{
  while (block) {
    ppd_arena_s *next = block->next;
    free(block);
    block = next;
  }
}

// ------------------------------------------------------- growable arrays

// A growing array of plain records (realloc'd, never constructed).
template <typename T>
struct Vec {
  T *data = nullptr;
  int count = 0, cap = 0;
  // A new zeroed element at the end, or null when memory runs out.
  T *push()
  {
    if (count == cap) {
      int grown = cap ? cap * 2 : 16;
      if (cap > INT_MAX / 4 || (size_t)grown > SIZE_MAX / sizeof(T))
        return nullptr;
      T *bigger = (T *)realloc((void *)data, (size_t)grown * sizeof(T));
      if (!bigger)
        return nullptr;
      data = bigger;
      cap = grown;
    }
    T *e = data + count++;
    memset((void *)e, 0, sizeof(T));
    return e;
  }
  // A new element at the end whose bytes the caller writes, or null.
  T *push_uninitialized()
  {
    if (count == cap && !reserve(cap ? (cap > INT_MAX / 2 ? -1 : cap * 2) : 16))
      return nullptr;
    return data + count++;
  }
  // Room for at least n elements; false when memory runs out.
  bool reserve(int n)
  {
    if (n < 0 || (size_t)n > SIZE_MAX / sizeof(T))
      return false;
    if (n <= cap)
      return true;
    T *bigger = (T *)realloc((void *)data, (size_t)n * sizeof(T));
    if (!bigger)
      return false;
    data = bigger;
    cap = n;
    return true;
  }
  void release()
  {
    free((void *)data);
    data = nullptr;
    count = cap = 0;
  }
};

// ------------------------------------------------------------ hash index

static int fold(int c)
{
  return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
}

// The keyword hash is over the bytes with bit 0x20 set, which folds ASCII
// letters (and makes a few other pairs collide, which the comparisons sort
// out), eight bytes at a time.

// The hash of the whole words of s; *rest is where the last part starts.
static uint64_t hash_words(const char *s, size_t len, size_t *rest)
{
  const uint64_t FOLD = 0x2020202020202020ull, MUL = 0x9E3779B97F4A7C15ull;
  uint64_t h = (uint64_t)len * MUL;
  size_t i = 0;
  for (; i + 8 <= len; i += 8) {
    uint64_t w;
    memcpy(&w, s + i, 8);
    h = (h ^ (w | FOLD)) * MUL;
    h ^= h >> 29;
  }
  *rest = i;
  return h;
}

// The hash with its last part (up to seven bytes, bit 0x20 set) mixed in.
static uint32_t hash_finish(uint64_t h, uint64_t tail)
{
  h = (h ^ tail) * 0x9E3779B97F4A7C15ull;
  h ^= h >> 32;
  h *= 0xD6E8FEB86659FD93ull;
  h ^= h >> 32;
  return (uint32_t)h;
}

// The hash of s[0..len), the rest read one byte at a time.
uint32_t ppdHashKeyword(const char *s, size_t len)
{
  size_t i;
  uint64_t h = hash_words(s, len, &i);
  uint64_t tail = 0;
  for (size_t k = 0; i + k < len; k++)
    tail |= (uint64_t)((unsigned char)s[i + k] | 0x20) << (8 * k);
  return hash_finish(h, tail);
}

// ppdHashKeyword of a keyword inside the text, whose last part is read as
// one word (the text goes on past it).
static uint32_t hash_in_text(const char *s, size_t len)
{
  size_t i;
  uint64_t h = hash_words(s, len, &i);
  uint64_t tail;
  memcpy(&tail, s + i, 8);
  uint64_t keep = len - i ? ~0ull >> (64 - 8 * (len - i)) : 0;
  return hash_finish(h, (tail | 0x2020202020202020ull) & keep);
}

// Positions of records by (parent, keyword); open addressing, linear probe.
struct Index {
  ppd_slot_t *slots = nullptr;
  unsigned mask = 0;
  int used = 0;
};

// The index hash of the keyword name[0..len) under parent (-1 for none).
static uint32_t key_hash(int parent, const char *name, size_t len)
{
  return ppdHashKeyword(name, len) ^ ((uint32_t)(parent + 1) * 0x9E3779B1u);
}

// key_hash of a keyword inside the text.
static uint32_t key_hash_in_text(int parent, const char *name, size_t len)
{
  return hash_in_text(name, len) ^ ((uint32_t)(parent + 1) * 0x9E3779B1u);
}

static uint32_t key_hash(int parent, const char *name)
{
  return key_hash(parent, name, strlen(name));
}

// True when the keyword field (41 bytes) holds name[0..len), len at most
// 40, ignoring ASCII case; the exact comparison first, as files nearly
// always repeat a keyword as written.
static bool keyword_is(const char *field, const char *name, size_t len)
{
  if (field[len] != '\0')
    return false;
  size_t i = 0;
  for (; i + 8 <= len; i += 8) {
    uint64_t a, b;
    memcpy(&a, field + i, 8);
    memcpy(&b, name + i, 8);
    if (a != b)
      break;
  }
  while (i < len && field[i] == name[i])
    i++;
  if (i == len)
    return true;
  for (i = 0; i < len; i++)
    if (fold((unsigned char)field[i]) != fold((unsigned char)name[i]))
      return false;
  return true;
}

// Position stored under h for which match(position) holds, or -1.
template <typename Match>
static int index_find(const Index &ix, uint32_t h, Match match)
{
  if (!ix.slots)
    return -1;
  for (unsigned i = h & ix.mask;; i = (i + 1) & ix.mask) {
    const ppd_slot_t &s = ix.slots[i];
    if (s.value < 0)
      return -1;
    if (s.hash == h && match(s.value))
      return s.value;
  }
}

// Room for about n entries before the index grows; 0 when memory runs out.
static int index_reserve(Index &ix, unsigned n)
{
  unsigned cap = 64;
  while (cap < 2 * n && cap < (1u << 20))
    cap *= 2;
  ppd_slot_t *slots = (ppd_slot_t *)malloc(cap * sizeof(ppd_slot_t));
  if (!slots)
    return 0;
  for (unsigned i = 0; i < cap; i++)
    slots[i].value = -1;
  free(ix.slots);
  ix.slots = slots;
  ix.mask = cap - 1;
  ix.used = 0;
  return 1;
}

// Store value under h (the caller checked it is absent); 0 when memory runs out.
static int index_add(Index &ix, uint32_t h, int value)
{
  if (!ix.slots || (unsigned)(ix.used + 1) * 2 > ix.mask + 1) {
    unsigned cap = ix.slots ? (ix.mask + 1) * 2 : 64;
    if (cap == 0 || cap > (1u << 30))
      return 0;
    ppd_slot_t *slots = (ppd_slot_t *)malloc(cap * sizeof(ppd_slot_t));
    if (!slots)
      return 0;
    for (unsigned i = 0; i < cap; i++)
      slots[i].value = -1;
    for (unsigned i = 0; ix.slots && i <= ix.mask; i++) {
      if (ix.slots[i].value < 0)
        continue;
      unsigned j = ix.slots[i].hash & (cap - 1);
      while (slots[j].value >= 0)
        j = (j + 1) & (cap - 1);
      slots[j] = ix.slots[i];
    }
    free(ix.slots);
    ix.slots = slots;
    ix.mask = cap - 1;
  }
  unsigned i = h & ix.mask;
  while (ix.slots[i].value >= 0)
    i = (i + 1) & ix.mask;
  ix.slots[i].hash = h;
  ix.slots[i].value = value;
  ix.used++;
  return 1;
}

// --------------------------------------------------------------- numbers

int ppdParseNumber(const char **s, double *value)
{
  const char *p = *s;
  double sign = 1, v = 0;
  if (*p == '+' || *p == '-')
    sign = *p++ == '-' ? -1 : 1;
  int digits = 0;
  while (*p >= '0' && *p <= '9') {
    v = v * 10 + (*p++ - '0');
    digits++;
  }
  if (*p == '.') {
    p++;
    double scale = 0.1;
    while (*p >= '0' && *p <= '9') {
      v += (*p++ - '0') * scale;
      scale /= 10;
      digits++;
    }
  }
  if (!digits)
    return 0;
  if (*p == 'e' || *p == 'E') {
    const char *e = p + 1;
    int esign = 1, exp = 0, edigits = 0;
    if (*e == '+' || *e == '-')
      esign = *e++ == '-' ? -1 : 1;
    while (*e >= '0' && *e <= '9') {
      if (exp < 400)
        exp = exp * 10 + (*e - '0');
      e++;
      edigits++;
    }
    if (edigits) {
      double f = 1;
      for (int i = 0; i < exp; i++)
        f *= 10;
      v = esign > 0 ? v * f : v / f;
      p = e;
    }
  }
  *value = sign * v;
  *s = p;
  return 1;
}

static bool is_space(char c)
{
  return c == ' ' || c == '\t';
}

// Read up to max whitespace-separated numbers from text; returns how many
// were read (0 when a word is not a number).
static int parse_numbers(const char *text, double *out, int max)
{
  int n = 0;
  const char *p = text;
  for (;;) {
    while (is_space(*p) || *p == '\n' || *p == '\r')
      p++;
    if (!*p || n == max)
      break;
    double v;
    if (!ppdParseNumber(&p, &v) || (*p && !is_space(*p) && *p != '\n' && *p != '\r'))
      return 0;
    out[n++] = v;
  }
  return *p ? 0 : n;
}

static float clamp_float(double v)
{
  if (v != v)
    return 0;
  if (v > 1e30)
    return 1e30f;
  if (v < -1e30)
    return -1e30f;
  return (float)v;
}

// ------------------------------------------------------------ byte masks

// Sixty-four bytes of the text loaded once, and masks of byte classes over
// them (bit i for byte i).  The text has TEXT_PAD readable bytes after its
// NUL, so 64 bytes may be loaded from any position inside it.
struct Bytes64 {
#if defined(__SSE2__)
  __m128i v[4];
  explicit Bytes64(const char *p)
  {
    for (int i = 0; i < 4; i++)
      v[i] = _mm_loadu_si128((const __m128i *)(const void *)(p + 16 * i));
  }
  template <typename Test>
  uint64_t mask(Test test) const
  {
    uint64_t m = 0;
    for (int i = 0; i < 4; i++)
      m |= (uint64_t)(uint32_t)_mm_movemask_epi8(test(v[i])) << (16 * i);
    return m;
  }
  // Bytes equal to c.
  uint64_t eq(char c) const
  {
    __m128i k = _mm_set1_epi8(c);
    return mask([&](__m128i x) { return _mm_cmpeq_epi8(x, k); });
  }
  // Bytes of at most c, unsigned.
  uint64_t at_most(unsigned char c) const
  {
    __m128i k = _mm_set1_epi8((char)c);
    return mask([&](__m128i x) { return _mm_cmpeq_epi8(_mm_min_epu8(x, k), x); });
  }
#else
  uint64_t w[8];
  explicit Bytes64(const char *p) { memcpy(w, p, sizeof(w)); }
  // The high bit of each byte of m as one bit per byte.
  static uint64_t pack(uint64_t m) { return ((m >> 7) * 0x0102040810204080ull) >> 56; }
  template <typename Test>
  uint64_t mask(Test test) const
  {
    uint64_t m = 0;
    for (int i = 0; i < 8; i++) {
      uint64_t x;
      memcpy(&x, &w[i], 8);
      m |= pack(test(x)) << (8 * i);
    }
    return m;
  }
  // Bytes equal to c: exact per byte, no carries between them.
  uint64_t eq(char c) const
  {
    const uint64_t LOW7 = 0x7F7F7F7F7F7F7F7Full, HIGH = 0x8080808080808080ull;
    uint64_t k = 0x0101010101010101ull * (unsigned char)c;
    return mask([&](uint64_t x) {
      x ^= k;
      return ~(((x & LOW7) + LOW7) | x) & HIGH;
    });
  }
  // Bytes of at most c (c below 0x80), unsigned.
  uint64_t at_most(unsigned char c) const
  {
    const uint64_t LOW7 = 0x7F7F7F7F7F7F7F7Full, HIGH = 0x8080808080808080ull;
    uint64_t k = 0x0101010101010101ull * (unsigned char)(0x7F - c);
    return mask([&](uint64_t x) { return ~(((x & LOW7) + k) | x) & HIGH; });
  }
#endif
  // Blanks and tabs.
  uint64_t blanks() const { return eq(' ') | eq('\t'); }
};

// Bits 0 to n-1 (n at most 64).
static uint64_t low_bits(size_t n)
{
  return n >= 64 ? ~0ull : (1ull << n) - 1;
}

// Masks of the 64 bytes at p for a value of len bytes (bits past it may be
// clear): separators (bytes up to a blank) and odd bytes (quotes, and
// control bytes other than tab).
static void value_masks(const char *p, size_t len, uint64_t *sep, uint64_t *odd)
{
#if defined(__SSE2__)
  __m128i blank = _mm_set1_epi8(' '), tab = _mm_set1_epi8('\t'), quote = _mm_set1_epi8('"');
  uint64_t s = 0, o = 0;
  // Only the blocks that hold the value: bytes past it never count.
  int blocks = len >= 48 ? 4 : (int)(len + 15) / 16;
  for (int i = 0; i < blocks; i++) {
    __m128i x = _mm_loadu_si128((const __m128i *)(const void *)(p + 16 * i));
    __m128i low = _mm_cmpeq_epi8(_mm_min_epu8(x, blank), x);
    __m128i blanks = _mm_or_si128(_mm_cmpeq_epi8(x, blank), _mm_cmpeq_epi8(x, tab));
    __m128i bad = _mm_or_si128(_mm_cmpeq_epi8(x, quote), _mm_andnot_si128(blanks, low));
    s |= (uint64_t)(uint32_t)_mm_movemask_epi8(low) << (16 * i);
    o |= (uint64_t)(uint32_t)_mm_movemask_epi8(bad) << (16 * i);
  }
  *sep = s;
  *odd = o;
#else
  (void)len;
  Bytes64 b(p);
  *sep = b.at_most(' ');
  *odd = b.eq('"') | (*sep & ~b.blanks());
#endif
}

// Length of a word cut like the record fields, at a character boundary.
static size_t field_length(const char *word, size_t len)
{
  if (len >= KEYWORD_SIZE) {
    len = KEYWORD_SIZE - 1;
    while (len > 0 && ((unsigned char)word[len] & 0xC0) == 0x80)
      len--;
  }
  return len;
}

// A keyword field of a record (40 bytes and the NUL), zero-padded, held
// in registers while it is compared and hashed.
struct Field {
#if defined(__SSE2__)
  __m128i part[3];  // bytes 0-15, 16-31 and 25-40
#else
  char bytes[KEYWORD_SIZE];
#endif
};

// One side of a constraint: its option and choice fields.
struct Side {
  Field option, choice;
};

// A side of a constraint as written in the text.
struct SideSpan {
  const char *text;
  size_t len;
  const char *option, *choice;  // its words inside the text, cut like the fields
  uint32_t option_len, choice_len;
};

// The words of a constraint's two sides as written: option and choice of
// the first side, then of the second (a missing choice has no length).
struct SideWords {
  const char *word[4];
  size_t len[4];
};

#if defined(__SSE2__)
static const int FIELD_AT[3] = {0, 16, 25};
#endif

// The field of the keyword src[0..len) (len at most 40); src lies inside
// the text, which may be read 41 bytes on.
static Field make_field(const char *src, size_t len)
{
  Field f;
#if defined(__SSE2__)
  static const char IOTA[48] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                                16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31,
                                32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47};
  __m128i n = _mm_set1_epi8((char)len);
  // Most keywords fit in the first sixteen bytes.
  int parts = len <= 16 ? 1 : 3;
  for (int i = 0; i < 3; i++) {
    if (i >= parts) {
      f.part[i] = _mm_setzero_si128();
      continue;
    }
    int at = FIELD_AT[i];
    __m128i keep = _mm_cmplt_epi8(_mm_loadu_si128((const __m128i *)(const void *)(IOTA + at)), n);
    __m128i bytes = _mm_loadu_si128((const __m128i *)(const void *)(src + at));
    f.part[i] = _mm_and_si128(bytes, keep);
  }
#else
  memcpy(f.bytes, src, len);
  memset(f.bytes + len, 0, KEYWORD_SIZE - len);
#endif
  return f;
}

// Write the field into a record's 41 bytes at dst.
static void put_field(char *dst, const Field &f)
{
#if defined(__SSE2__)
  for (int i = 0; i < 3; i++)
    _mm_storeu_si128((__m128i *)(void *)(dst + FIELD_AT[i]), f.part[i]);
#else
  memcpy(dst, f.bytes, KEYWORD_SIZE);
#endif
}

// Number of bytes c in [p, p+n) (inside the text), 64 at a time.
static int count_byte(const char *p, size_t n, char c)
{
  int count = 0;
  for (size_t i = 0; i < n; i += 64) {
    uint64_t m = Bytes64(p + i).eq(c) & low_bits(n - i);
    // Bits set, without relying on a population count instruction.
    m = m - ((m >> 1) & 0x5555555555555555ull);
    m = (m & 0x3333333333333333ull) + ((m >> 2) & 0x3333333333333333ull);
    m = (m + (m >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    count += (int)((m * 0x0101010101010101ull) >> 56);
  }
  return count;
}

// True when [p, p+n) (inside the text) holds byte a or byte b.
static bool has_either(const char *p, size_t n, char a, char b)
{
  // Long values (PostScript code over many lines) go faster through memchr.
  if (n > 256)
    return memchr(p, a, n) || (b != a && memchr(p, b, n));
#if defined(__SSE2__)
  __m128i ka = _mm_set1_epi8(a), kb = _mm_set1_epi8(b);
  for (size_t i = 0; i < n; i += 16) {
    __m128i x = _mm_loadu_si128((const __m128i *)(const void *)(p + i));
    uint64_t m = (uint32_t)_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(x, ka), _mm_cmpeq_epi8(x, kb)));
    if (m & low_bits(n - i))
      return true;
  }
  return false;
#else
  for (size_t i = 0; i < n; i++)
    if (p[i] == a || p[i] == b)
      return true;
  return false;
#endif
}

// True when [p, p+n) (inside the text) is ASCII without a "<", which
// display texts keep as they are.
static bool plain_ascii(const char *p, size_t n)
{
#if defined(__SSE2__)
  __m128i lt = _mm_set1_epi8('<');
  for (size_t i = 0; i < n; i += 16) {
    __m128i x = _mm_loadu_si128((const __m128i *)(const void *)(p + i));
    uint64_t m = (uint32_t)_mm_movemask_epi8(_mm_or_si128(x, _mm_cmpeq_epi8(x, lt)));
    if (m & low_bits(n - i))
      return false;
  }
  return true;
#else
  for (size_t i = 0; i < n; i++)
    if ((unsigned char)p[i] >= 0x80 || p[i] == '<')
      return false;
  return true;
#endif
}

// ------------------------------------------------------- text conversion

enum text_encoding_t { ENC_GUESS, ENC_LATIN1, ENC_CP1252, ENC_MAC, ENC_UTF8 };

// Code points of bytes 0x80-0x9F in Windows-1252 (undefined ones keep their
// C1 value).
static const uint16_t CP1252_HIGH[32] = {
  0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
  0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Code points of bytes 0x80-0xFF in the Macintosh Roman encoding.
static const uint16_t MAC_HIGH[128] = {
  0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1,
  0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8,
  0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,
  0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC,
  0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF,
  0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,
  0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211,
  0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8,
  0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,
  0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153,
  0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA,
  0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02,
  0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
  0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4,
  0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,
  0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7};

// Length of the well-formed UTF-8 sequence at s (at most left bytes), or
// 0 when none starts there; *bad is then the length of the longest start
// of a sequence there (at least 1), which counts as one bad character.
static size_t utf8_sequence(const unsigned char *s, size_t left, size_t *bad)
{
  unsigned c = s[0];
  size_t n;
  unsigned lo = 0x80, hi = 0xBF;  // the range of the second byte
  if (c < 0x80)
    return 1;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    // No overlong forms, no surrogates.
    if (c == 0xE0)
      lo = 0xA0;
    else if (c == 0xED)
      hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    // No overlong forms, nothing above U+10FFFF.
    if (c == 0xF0)
      lo = 0x90;
    else if (c == 0xF4)
      hi = 0x8F;
  } else {
    *bad = 1;
    return 0;
  }
  for (size_t i = 1; i < n; i++) {
    unsigned b = i < left ? s[i] : 0;
    if (i == 1 ? (b < lo || b > hi) : (b & 0xC0) != 0x80) {
      *bad = i;
      return 0;
    }
  }
  return n;
}

// Write the UTF-8 form of the text src[0..len) in encoding enc into dst of
// size bytes, NUL-terminated, stopping before a character that would not
// fit; returns the bytes written.  In a UTF-8 text each malformed sequence
// becomes U+FFFD; a text of unknown encoding keeps its UTF-8 sequences and
// reads other bytes as Windows-1252.
static size_t to_utf8(char *dst, size_t size, const char *src, size_t len, int enc)
{
  const unsigned char *s = (const unsigned char *)src;
  size_t o = 0, i = 0;
  if (size == 0)
    return 0;
  while (i < len) {
    unsigned c = s[i];
    if (c < 0x80) {
      if (o + 1 >= size)
        break;
      dst[o++] = (char)c;
      i++;
      continue;
    }
    size_t step = 1;
    if (enc == ENC_UTF8 || enc == ENC_GUESS) {
      size_t bad = 1;
      size_t n = utf8_sequence(s + i, len - i, &bad);
      if (n) {
        if (o + n >= size)
          break;
        memcpy(dst + o, s + i, n);
        o += n;
        i += n;
        continue;
      }
      if (enc == ENC_UTF8)
        step = bad;
    }
    unsigned cp;
    if (enc == ENC_UTF8)
      cp = 0xFFFD;
    else if (enc == ENC_MAC)
      cp = MAC_HIGH[c - 0x80];
    else if (c < 0xA0)
      // Bytes that are not UTF-8 read as Windows-1252, a superset of
      // Latin-1 that real files declaring ISOLatin1 often use for quotes
      // and dashes.
      cp = CP1252_HIGH[c - 0x80];
    else
      cp = c;
    size_t n = cp < 0x800 ? 2 : 3;
    if (o + n >= size)
      break;
    if (n == 2) {
      dst[o++] = (char)(0xC0 | (cp >> 6));
    } else {
      dst[o++] = (char)(0xE0 | (cp >> 12));
      dst[o++] = (char)(0x80 | ((cp >> 6) & 0x3F));
    }
    dst[o++] = (char)(0x80 | (cp & 0x3F));
    i += step;
  }
  dst[o] = '\0';
  return o;
}

// Copy an ASCII-or-UTF-8 keyword into a fixed field of size bytes, cut at a
// character boundary.
static void copy_field(char *dst, size_t size, const char *src, size_t len)
{
  if (len >= size) {
    len = size - 1;
    while (len > 0 && ((unsigned char)src[len] & 0xC0) == 0x80)
      len--;
  }
  memcpy(dst, src, len);
  dst[len] = '\0';
}

static int hex_value(int c)
{
  if (c >= '0' && c <= '9')
    return c - '0';
  c = fold(c);
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  return -1;
}

// When s[0] starts a well-formed hex substring "<hh hh...>" within
// [s, end), its length including both brackets; else 0.
static size_t hex_substring(const char *s, const char *end)
{
  int digits = 0;
  for (const char *p = s + 1; p < end; p++) {
    if (*p == '>')
      return (digits && !(digits & 1)) ? (size_t)(p - s + 1) : 0;
    if (hex_value((unsigned char)*p) >= 0)
      digits++;
    else if (!is_space(*p) && *p != '\n' && *p != '\r')
      return 0;
  }
  return 0;
}

// --------------------------------------------------------------- parser

enum keyword_id_t {
  KW_OTHER,
  KW_OPENUI, KW_CLOSEUI, KW_JCLOPENUI, KW_JCLCLOSEUI,
  KW_OPENGROUP, KW_CLOSEGROUP, KW_OPENSUBGROUP, KW_CLOSESUBGROUP,
  KW_END, KW_ORDERDEPENDENCY, KW_UICONSTRAINTS, KW_NONUICONSTRAINTS,
  KW_PAGESIZE, KW_PAGEREGION, KW_PAPERDIMENSION, KW_IMAGEABLEAREA,
  KW_CUSTOMPAGESIZE, KW_PARAMCUSTOMPAGESIZE, KW_MAXMEDIAWIDTH, KW_MAXMEDIAHEIGHT,
  KW_HWMARGINS, KW_PROTOCOLS, KW_MANUFACTURER, KW_NICKNAME, KW_SHORTNICKNAME,
  KW_MODELNAME, KW_LANGUAGEENCODING, KW_LANGUAGEVERSION, KW_LANGUAGELEVEL,
  KW_COLORDEVICE, KW_ACCURATESCREENS, KW_CONTONEONLY, KW_LANDSCAPE,
  KW_THROUGHPUT, KW_PCFILENAME, KW_PRODUCT, KW_JCLBEGIN, KW_JCLTOPS, KW_JCLEND,
  KW_MODELNUMBER, KW_MANUALCOPIES, KW_CODE
};

static const struct {
  const char *name;
  keyword_id_t id;
} KEYWORDS[] = {
  {"OpenUI", KW_OPENUI}, {"CloseUI", KW_CLOSEUI},
  {"JCLOpenUI", KW_JCLOPENUI}, {"JCLCloseUI", KW_JCLCLOSEUI},
  {"OpenGroup", KW_OPENGROUP}, {"CloseGroup", KW_CLOSEGROUP},
  {"OpenSubGroup", KW_OPENSUBGROUP}, {"CloseSubGroup", KW_CLOSESUBGROUP},
  {"End", KW_END}, {"OrderDependency", KW_ORDERDEPENDENCY},
  {"UIConstraints", KW_UICONSTRAINTS}, {"NonUIConstraints", KW_NONUICONSTRAINTS},
  {"PageSize", KW_PAGESIZE}, {"PageRegion", KW_PAGEREGION},
  {"PaperDimension", KW_PAPERDIMENSION}, {"ImageableArea", KW_IMAGEABLEAREA},
  {"CustomPageSize", KW_CUSTOMPAGESIZE}, {"ParamCustomPageSize", KW_PARAMCUSTOMPAGESIZE},
  {"MaxMediaWidth", KW_MAXMEDIAWIDTH}, {"MaxMediaHeight", KW_MAXMEDIAHEIGHT},
  {"HWMargins", KW_HWMARGINS}, {"Protocols", KW_PROTOCOLS},
  {"Manufacturer", KW_MANUFACTURER}, {"NickName", KW_NICKNAME},
  {"ShortNickName", KW_SHORTNICKNAME}, {"ModelName", KW_MODELNAME},
  {"LanguageEncoding", KW_LANGUAGEENCODING}, {"LanguageVersion", KW_LANGUAGEVERSION},
  {"LanguageLevel", KW_LANGUAGELEVEL}, {"ColorDevice", KW_COLORDEVICE},
  {"AccurateScreensSupport", KW_ACCURATESCREENS}, {"ContoneOnly", KW_CONTONEONLY},
  {"LandscapeOrientation", KW_LANDSCAPE}, {"Throughput", KW_THROUGHPUT},
  {"PCFileName", KW_PCFILENAME}, {"Product", KW_PRODUCT},
  {"JCLBegin", KW_JCLBEGIN}, {"JCLToPSInterpreter", KW_JCLTOPS}, {"JCLEnd", KW_JCLEND},
  {"vornModelNumber", KW_MODELNUMBER}, {"vornManualCopies", KW_MANUALCOPIES},
  // Keywords whose quoted value is PostScript code, where "<...>" is a hex
  // string of the language and must stay as written.
  {"ExitServer", KW_CODE}, {"Reset", KW_CODE}, {"Password", KW_CODE},
  {"PatchFile", KW_CODE}, {"JobPatchFile", KW_CODE}, {"SymbolValue", KW_CODE},
};

// Exact-case table of the keywords above, built once.
struct KeywordTable {
  struct Slot {
    const char *name;
    size_t len;
    keyword_id_t id;
  } slots[256];
  // By first letter: bit n set when a keyword of n letters starts with it.
  uint64_t lengths[128];
  KeywordTable()
  {
    memset(slots, 0, sizeof(slots));
    memset(lengths, 0, sizeof(lengths));
    for (const auto &k : KEYWORDS) {
      size_t len = strlen(k.name);
      lengths[(unsigned char)k.name[0]] |= 1ull << len;
      char head[8] = {0};
      memcpy(head, k.name, len < 8 ? len : 8);
      uint64_t w;
      memcpy(&w, head, 8);
      unsigned i = hash(w, len);
      while (slots[i].name)
        i = (i + 1) & 255;
      slots[i] = {k.name, len, k.id};
    }
  }
  // The length and the first eight bytes spread the keywords over the
  // table; find() compares the whole keyword.
  static unsigned hash(uint64_t head, size_t len)
  {
    return (unsigned)(((head ^ len) * 0x9E3779B97F4A7C15ull) >> 56);
  }
  // The first eight bytes of s (zero past len); s lies inside the text.
  static uint64_t head_of(const char *s, size_t len)
  {
    uint64_t w;
    memcpy(&w, s, 8);
    return len >= 8 ? w : w & ((1ull << (8 * len)) - 1);
  }
  keyword_id_t find(const char *s, size_t len) const
  {
    // Most keywords of a file are none of these: one look at the first
    // letter and the length tells.
    unsigned char first = (unsigned char)s[0];
    if (first >= 128 || len >= 64 || !(lengths[first] >> len & 1))
      return KW_OTHER;
    for (unsigned i = hash(head_of(s, len), len); slots[i].name; i = (i + 1) & 255)
      if (slots[i].len == len && !memcmp(slots[i].name, s, len))
        return slots[i].id;
    return KW_OTHER;
  }
};

// Byte classes of the scanner.
enum {
  CLS_KEY = 0,    // may stand in a main keyword
  CLS_SPACE = 1,  // blank or tab
  CLS_COLON = 2,
  CLS_EOL = 3,    // CR or LF inside a quoted value
  CLS_BAD = 4,    // slash, control or non-ASCII byte: ends a keyword badly
};

struct ClassTable {
  unsigned char cls[256];
  ClassTable()
  {
    for (int c = 0; c < 256; c++)
      cls[c] = (c > 32 && c < 127 && c != '/') ? CLS_KEY : CLS_BAD;
    cls[(unsigned char)' '] = cls[(unsigned char)'\t'] = CLS_SPACE;
    cls[(unsigned char)':'] = CLS_COLON;
    cls[(unsigned char)'\r'] = cls[(unsigned char)'\n'] = CLS_EOL;
  }
};

// One keyword line split into its parts (pointers into the file buffer).
struct Line {
  const char *kw;
  size_t kwlen;
  const char *selector;     // option keyword, may be empty
  size_t selectorlen;
  const char *trans;    // translation string, may be empty
  size_t translen;
  const char *value;    // raw value; for a quoted value the text between the quotes
  size_t valuelen;
  bool quoted;
  bool plain;           // the quoted value is known to hold no CR and no "<"
  bool translated;      // a "/" brought a translation string (maybe empty)
  int lineno;
};

struct GroupBuild {
  char name[KEYWORD_SIZE];
  char text[TEXT_SIZE];
  int parent;           // -1 for a top-level group
};

struct OptBuild {
  ppd_option_t opt;     // choices are laid out at the end
  int group;
  bool jcl;
  bool section_set;
};

// A choice while reading: its keyword and display text are fields of the
// attribute records (or of the reader), copied out once at the end.
struct ChoiceBuild {
  const char *name;     // keyword field, 41 bytes
  const char *text;     // display text, NUL-terminated inside its field
  size_t text_size;     // the size of that field: a keyword's or a text's
  char *code;
  int option;
};

// The keyword field of the choice made for custom page sizes.
static const char CUSTOM_FIELD[KEYWORD_SIZE] = "Custom";

struct SizeBuild {
  ppd_size_t size;
  bool have_area;
};

struct PendingDefault {
  char option[KEYWORD_SIZE];
  char choice[KEYWORD_SIZE];
};

struct PendingOrder {
  char option[KEYWORD_SIZE];
  float order;
  ppd_section_t section;
};

struct PendingSymbol {
  int attr;             // attribute whose value names a symbol
  int choice;           // choice sharing that value, or -1
};

struct Parser {
  const unsigned char *cls = nullptr;
  ppd_file_t *ppd = nullptr;
  ppd_private_s *priv = nullptr;
  int enc = ENC_GUESS;
  char sep = '\n';
  ppd_status_t status = PPD_OK;
  int error_line = 0;

  Vec<ppd_attr_t *> attrs;
  Vec<ppd_const_t> consts;
  Vec<GroupBuild> groups;
  Vec<OptBuild> options;
  Vec<ChoiceBuild> choices;
  Vec<SizeBuild> sizes;
  Vec<PendingDefault> defaults;
  Vec<PendingOrder> orders;
  Vec<PendingSymbol> symbols;
  Vec<ppd_rconst_t> rconsts;  // one per constraint: its two interned sides
  Vec<Side> sides;            // distinct sides, and how each was first written
  Vec<SideSpan> side_spans;
  // The sides of the constraint before and their text, which a mirrored
  // line may repeat when last_spans says that it was a plain line.
  int last_pos[2] = {-1, -1};
  const char *last_span[2];
  size_t last_span_len[2];
  bool last_spans = false;
  Index option_index, choice_index, group_index, size_index, side_index;

  int cur_option = -1;       // option of the open *OpenUI
  int implicit_closed = -1;  // option closed by an *OpenUI that followed it
  int cur_group = -1, cur_subgroup = -1, general_group = -1;

  char *scratch = nullptr;
  size_t scratch_cap = 0;

  bool custom_seen = false;
  char custom_text[TEXT_SIZE] = "";
  char *custom_code = nullptr;
  bool param_seen[2] = {false, false};
  float param_min[2] = {0, 0}, param_max[2] = {0, 0};
  bool max_seen[2] = {false, false};
  float max_media[2] = {0, 0};
};

// Record the first failure, which ends the reading; always returns false.
static bool fail(Parser &ps, ppd_status_t status, int line)
{
  if (ps.status == PPD_OK) {
    ps.status = status;
    ps.error_line = line;
  }
  return false;
}

// Record a line that cannot be read and is left out, the rest of the file
// read on; always returns false.
static bool skip(Parser &ps, ppd_status_t status, int line)
{
  if (!ps.priv->num_skipped++) {
    ps.priv->skipped_status = status;
    ps.priv->skipped_line = line;
  }
  return false;
}

// A scratch buffer of at least n bytes, or null.
static char *scratch(Parser &ps, size_t n)
{
  if (n > ps.scratch_cap) {
    size_t cap = n < 1024 ? 1024 : n * 2;
    char *p = (char *)realloc(ps.scratch, cap);
    if (!p)
      return nullptr;
    ps.scratch = p;
    ps.scratch_cap = cap;
  }
  return ps.scratch;
}

// Position of the next byte at p that decoding must look at: a CR, or a
// "<" when hex substrings are decoded; end when there is none.
static const char *next_special(const char *p, const char *end, bool hex)
{
  const char *cr = (const char *)memchr(p, '\r', (size_t)(end - p));
  if (!hex)
    return cr ? cr : end;
  const char *lt = (const char *)memchr(p, '<', (size_t)((cr ? cr : end) - p));
  return lt ? lt : (cr ? cr : end);
}

// Hex substrings decoded (NUL bytes dropped), line ends of a quoted value
// made "\n"; writes into out (room for len + 1, which may be src itself)
// and returns the length.
static size_t decode_text(const char *src, size_t len, char *out, bool hex)
{
  const char *p = src, *end = src + len;
  size_t o = 0;
  while (p < end) {
    const char *special = next_special(p, end, hex);
    size_t run = (size_t)(special - p);
    if (out + o != p)
      memmove(out + o, p, run);
    o += run;
    p = special;
    if (p == end)
      break;
    if (*p == '\r') {
      if (p + 1 < end && p[1] == '\n')
        p++;
      out[o++] = '\n';
      p++;
      continue;
    }
    size_t n = hex_substring(p, end);
    if (!n) {
      out[o++] = *p++;
      continue;
    }
    int hi = -1;
    for (const char *h = p + 1; h < p + n - 1; h++) {
      int v = hex_value((unsigned char)*h);
      if (v < 0)
        continue;
      if (hi < 0) {
        hi = v;
      } else {
        char byte = (char)(hi * 16 + v);
        if (byte)
          out[o++] = byte;
        hi = -1;
      }
    }
    p += n;
  }
  out[o] = '\0';
  return o;
}

// The value of a line as a string inside the file buffer, which the file
// keeps: the byte after it becomes NUL, and a quoted value is decoded in
// place (hex substrings when asked, CR LF made LF), which only shortens it.
static char *value_in_place(const Line &ln, bool hex)
{
  char *v = (char *)ln.value;
  size_t len = ln.valuelen;
  if (ln.quoted && !ln.plain && has_either(v, len, '\r', hex ? '<' : '\r'))
    len = decode_text(v, len, v, hex);
  v[len] = '\0';
  return v;
}

// Copy src[0..len) (inside the text) and a NUL into dst of size bytes
// (len below size), sixteen bytes at a time while they fit.
static void copy_short(char *dst, size_t size, const char *src, size_t len)
{
  size_t i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= size && i <= len; i += 16)
    _mm_storeu_si128((__m128i *)(void *)(dst + i), _mm_loadu_si128((const __m128i *)(const void *)(src + i)));
#else
  (void)size;
#endif
  if (i <= len)
    memcpy(dst + i, src + i, len - i);
  dst[len] = '\0';
}

// Display text (hex-decoded, converted to UTF-8) into a fixed field;
// src lies inside the text; 0 when memory runs out.
static int copy_text(Parser &ps, char *dst, size_t size, const char *src, size_t len, int enc)
{
  if (len < size && plain_ascii(src, len)) {
    copy_short(dst, size, src, len);
    return 1;
  }
  if (!memchr(src, '<', len)) {
    to_utf8(dst, size, src, len, enc);
    return 1;
  }
  char *buf = scratch(ps, len + 1);
  if (!buf)
    return 0;
  size_t n = decode_text(src, len, buf, true);
  to_utf8(dst, size, buf, n, enc);
  return 1;
}

// Display text made of a keyword (a NUL-terminated field) into a fixed
// field of size bytes: as it is when it is ASCII, else converted like a
// translation string so that it is UTF-8.
static void keyword_text(Parser &ps, char *dst, size_t size, const char *keyword)
{
  size_t len = 0;
  bool ascii = true;
  for (; keyword[len]; len++)
    ascii = ascii && (unsigned char)keyword[len] < 0x80;
  if (ascii && len < size)
    memcpy(dst, keyword, len + 1);
  else
    to_utf8(dst, size, keyword, len, ps.enc);
}

// Display text as an arena string (hex-decoded, UTF-8); null when memory
// runs out.
static char *dup_text(Parser &ps, const char *src, size_t len, bool hex)
{
  char *buf = scratch(ps, len + 1);
  if (!buf)
    return nullptr;
  size_t n = decode_text(src, len, buf, hex);
  size_t size = n * 3 + 1;
  char *out = (char *)arena_alloc(ps.priv, size);
  if (out)
    to_utf8(out, size, buf, n, ps.enc);
  return out;
}

// Attributes named "ll.Keyword" or "ll_CC.Keyword" carry UTF-8 texts
// whatever the file's encoding (bytes that are not UTF-8 there show as
// replacement characters).
static bool localized_name(const char *kw, size_t len)
{
  auto lower = [](char c) { return c >= 'a' && c <= 'z'; };
  auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (len < 4 || !lower(kw[0]) || !lower(kw[1]))
    return false;
  if (kw[2] == '.')
    return true;
  return len > 6 && kw[2] == '_' && alpha(kw[3]) && alpha(kw[4]) && kw[5] == '.';
}

// The keyword in a fixed-size key buffer (cut like the record fields).
struct Key {
  char s[KEYWORD_SIZE];
  Key(const char *p, size_t len) { copy_field(s, sizeof(s), p, len); }
  explicit Key(const char *p) : Key(p, strlen(p)) {}
};

// Option or choice of the keyword name[0..len) (cut to at most 40 bytes
// like the record fields), or -1.
static int find_option(Parser &ps, const char *name, size_t len)
{
  return index_find(ps.option_index, key_hash(-1, name, len), [&](int i) {
    return keyword_is(ps.options.data[i].opt.keyword, name, len);
  });
}

static int find_choice(Parser &ps, int option, const char *name, size_t len)
{
  return index_find(ps.choice_index, key_hash(option, name, len), [&](int i) {
    return ps.choices.data[i].option == option && keyword_is(ps.choices.data[i].name, name, len);
  });
}

// find_option of a keyword inside the text.
static int find_option_in_text(Parser &ps, const char *name, size_t len)
{
  return index_find(ps.option_index, key_hash_in_text(-1, name, len), [&](int i) {
    return keyword_is(ps.options.data[i].opt.keyword, name, len);
  });
}

static int find_option(Parser &ps, const char *name)
{
  return find_option(ps, name, strlen(name));
}

static int find_choice(Parser &ps, int option, const char *name)
{
  return find_choice(ps, option, name, strlen(name));
}

static int find_group(Parser &ps, int parent, const char *name)
{
  return index_find(ps.group_index, key_hash(parent, name), [&](int i) {
    return ps.groups.data[i].parent == parent && !vornStrcasecmp(ps.groups.data[i].name, name);
  });
}

// The group of that name under parent, made when missing; -1 when memory
// runs out.
static int get_group(Parser &ps, int parent, const char *name, const char *text)
{
  int g = find_group(ps, parent, name);
  if (g >= 0)
    return g;
  GroupBuild *gb = ps.groups.push();
  if (!gb)
    return -1;
  vornStrlcpy(gb->name, name, sizeof(gb->name));
  vornStrlcpy(gb->text, text, sizeof(gb->text));
  gb->parent = parent;
  g = ps.groups.count - 1;
  if (!index_add(ps.group_index, key_hash(parent, name), g))
    return -1;
  return g;
}

// The size record of the name[0..len) inside the text (cut like a record
// field), made when missing; null when memory runs out.
static SizeBuild *get_size(Parser &ps, const char *name, size_t len)
{
  uint32_t h = key_hash_in_text(-1, name, len);
  int i = index_find(ps.size_index, h, [&](int s) { return keyword_is(ps.sizes.data[s].size.name, name, len); });
  if (i >= 0)
    return ps.sizes.data + i;
  SizeBuild *sb = ps.sizes.push();
  if (!sb)
    return nullptr;
  memcpy(sb->size.name, name, len);
  sb->size.name[len] = '\0';
  if (!index_add(ps.size_index, h, ps.sizes.count - 1))
    return nullptr;
  return sb;
}

// The group that an option opened now belongs to ("General" outside any).
static int current_group(Parser &ps)
{
  if (ps.cur_subgroup >= 0)
    return ps.cur_subgroup;
  if (ps.cur_group >= 0)
    return ps.cur_group;
  if (ps.general_group < 0) {
    char text[TEXT_SIZE];
    vorn_lang_t *lang = vornLangDefault();
    const char *general = lang ? vornLangString(lang, VORN_MSG_GENERAL) : "";
    vornStrlcpy(text, general && *general ? general : "General", sizeof(text));
    vornLangFree(lang);
    ps.general_group = get_group(ps, -1, "General", text);
  }
  return ps.general_group;
}

// Attribute record for a line; the caller sets its value.  Null when memory
// runs out.
static ppd_attr_t *add_attr(Parser &ps, const Line &ln)
{
  ppd_attr_t *attr = (ppd_attr_t *)arena_alloc(ps.priv, sizeof(ppd_attr_t));
  ppd_attr_t **slot = ps.attrs.push_uninitialized();
  if (!attr || !slot)
    return nullptr;
  *slot = attr;
  put_field(attr->name, make_field(ln.kw, field_length(ln.kw, ln.kwlen)));
  put_field(attr->selector, make_field(ln.selector, field_length(ln.selector, ln.selectorlen)));
  attr->text[0] = '\0';
  if (ln.translen) {
    int enc = localized_name(ln.kw, ln.kwlen) ? ENC_UTF8 : ps.enc;
    if (!copy_text(ps, attr->text, sizeof(attr->text), ln.trans, ln.translen, enc))
      return nullptr;
  }
  attr->value = nullptr;
  return attr;
}


// Strip a leading "*" from a keyword token.
static const char *skip_star(const char *s)
{
  return *s == '*' ? s + 1 : s;
}

static bool is_true(const char *v)
{
  return !vornStrcasecmp(v, "True");
}

// ---------------------------------------------------- structure handlers

// *OpenUI / *JCLOpenUI: start an option (or reopen one of that keyword).
static bool open_ui(Parser &ps, const Line &ln, bool jcl)
{
  // The option keyword sits in the selector position: "*OpenUI *PageSize/Text: PickOne".
  const char *selector = ln.selector;
  size_t selectorlen = ln.selectorlen;
  if (selectorlen && *selector == '*') {
    selector++;
    selectorlen--;
  }
  if (!selectorlen)
    return skip(ps, PPD_BAD_OPEN_UI, ln.lineno);
  Key key(selector, selectorlen);
  char type[16];
  copy_field(type, sizeof(type), ln.value, ln.valuelen < 15 ? ln.valuelen : 15);
  ppd_ui_t ui;
  if (!strcmp(type, "PickOne"))
    ui = PPD_UI_PICKONE;
  else if (!strcmp(type, "PickMany"))
    ui = PPD_UI_PICKMANY;
  else if (!strcmp(type, "Boolean"))
    ui = PPD_UI_BOOLEAN;
  else
    return skip(ps, PPD_BAD_OPEN_UI, ln.lineno);

  if (ps.cur_option >= 0) {
    // A forgotten *CloseUI, as real drivers have: the new option ends the
    // open one.  Reopening the same keyword inside itself means nothing.
    if (!vornStrcasecmp(ps.options.data[ps.cur_option].opt.keyword, key.s))
      return fail(ps, PPD_NESTED_OPEN_UI, ln.lineno);
    ps.implicit_closed = ps.cur_option;
  }

  int o = find_option(ps, key.s);
  if (o < 0) {
    int group = current_group(ps);
    OptBuild *ob = ps.options.push();
    if (group < 0 || !ob)
      return fail(ps, PPD_ALLOC_ERROR, ln.lineno);
    o = ps.options.count - 1;
    vornStrlcpy(ob->opt.keyword, key.s, sizeof(ob->opt.keyword));
    ob->group = group;
    ob->jcl = jcl;
    ob->opt.section = jcl ? PPD_ORDER_JCL : PPD_ORDER_ANY;
    ob->opt.order = 10.0f;
    if (!index_add(ps.option_index, key_hash(-1, key.s), o))
      return fail(ps, PPD_ALLOC_ERROR, ln.lineno);
  }
  OptBuild *ob = ps.options.data + o;
  ob->opt.ui = ui;
  if (ln.translen) {
    if (!copy_text(ps, ob->opt.text, sizeof(ob->opt.text), ln.trans, ln.translen, ps.enc))
      return fail(ps, PPD_ALLOC_ERROR, ln.lineno);
  } else if (!ob->opt.text[0]) {
    keyword_text(ps, ob->opt.text, sizeof(ob->opt.text), ob->opt.keyword);
  }
  ps.cur_option = o;
  return true;
}

// *CloseUI / *JCLCloseUI.
static bool close_ui(Parser &ps, const Line &ln)
{
  const char *name = ln.value;
  size_t len = ln.valuelen;
  if (len && *name == '*') {
    name++;
    len--;
  }
  Key key(name, len);
  if (ps.cur_option >= 0) {
    const char *open = ps.options.data[ps.cur_option].opt.keyword;
    // Closing the option that an inner *OpenUI ended earlier: the file
    // nests one option inside another.
    if (len && vornStrcasecmp(open, key.s) && ps.implicit_closed >= 0 &&
        !vornStrcasecmp(ps.options.data[ps.implicit_closed].opt.keyword, key.s))
      return fail(ps, PPD_NESTED_OPEN_UI, ln.lineno);
    ps.cur_option = -1;
    return true;
  }
  if (len && ps.implicit_closed >= 0 && !vornStrcasecmp(ps.options.data[ps.implicit_closed].opt.keyword, key.s))
    return fail(ps, PPD_NESTED_OPEN_UI, ln.lineno);
  return true;  // a stray *CloseUI changes nothing
}

// Split "Name/Text" of a group line into the group keyword and its text;
// returns 1, 0 when there is no name, -1 when memory runs out.
static int group_name(Parser &ps, const Line &ln, char *name, char *text)
{
  const char *v = ln.value, *end = ln.value + ln.valuelen;
  const char *slash = (const char *)memchr(v, '/', ln.valuelen);
  const char *nend = slash ? slash : end;
  while (nend > v && is_space(nend[-1]))
    nend--;
  if (nend == v)
    return 0;
  copy_field(name, KEYWORD_SIZE, v, (size_t)(nend - v));
  if (slash && slash + 1 < end)
    return copy_text(ps, text, TEXT_SIZE, slash + 1, (size_t)(end - slash - 1), ps.enc) ? 1 : -1;
  keyword_text(ps, text, TEXT_SIZE, name);
  return 1;
}

static bool open_group(Parser &ps, const Line &ln, bool sub)
{
  char name[KEYWORD_SIZE], text[TEXT_SIZE];
  int named = group_name(ps, ln, name, text);
  if (named <= 0)
    return named < 0 ? fail(ps, PPD_ALLOC_ERROR, ln.lineno) : skip(ps, PPD_BAD_OPEN_GROUP, ln.lineno);
  // An option left open ends with its group.
  ps.cur_option = -1;
  if (sub) {
    if (ps.cur_group < 0)
      return fail(ps, PPD_BAD_OPEN_GROUP, ln.lineno);
    if (ps.cur_subgroup >= 0)
      return fail(ps, PPD_NESTED_OPEN_GROUP, ln.lineno);
    ps.cur_subgroup = get_group(ps, ps.cur_group, name, text);
    return ps.cur_subgroup >= 0 || fail(ps, PPD_ALLOC_ERROR, ln.lineno);
  }
  if (ps.cur_group >= 0)
    return fail(ps, PPD_NESTED_OPEN_GROUP, ln.lineno);
  ps.cur_group = get_group(ps, -1, name, text);
  return ps.cur_group >= 0 || fail(ps, PPD_ALLOC_ERROR, ln.lineno);
}

static bool close_group(Parser &ps, bool sub)
{
  ps.cur_option = -1;
  ps.cur_subgroup = -1;
  if (!sub)
    ps.cur_group = -1;
  return true;
}

// *OrderDependency: order section *Keyword [option].  A section that is
// none of the standard ones orders like AnySetup (the attribute keeps the
// line as written); a line without a number or a keyword is left out.
static bool order_dependency(Parser &ps, const Line &ln, const char *value)
{
  static const struct {
    const char *name;
    ppd_section_t section;
  } SECTIONS[] = {
    {"AnySetup", PPD_ORDER_ANY}, {"DocumentSetup", PPD_ORDER_DOCUMENT},
    {"ExitServer", PPD_ORDER_EXIT}, {"JCLSetup", PPD_ORDER_JCL},
    {"PageSetup", PPD_ORDER_PAGE}, {"Prolog", PPD_ORDER_PROLOG},
  };
  const char *p = value;
  double order;
  while (is_space(*p))
    p++;
  if (!ppdParseNumber(&p, &order) || !is_space(*p))
    return skip(ps, PPD_BAD_ORDER_DEPENDENCY, ln.lineno);
  while (is_space(*p))
    p++;
  const char *sec = p;
  while (*p && !is_space(*p))
    p++;
  size_t seclen = (size_t)(p - sec);
  // A keyword where the section belongs: the section is missing.
  if (!seclen || *sec == '*')
    return skip(ps, PPD_BAD_ORDER_DEPENDENCY, ln.lineno);
  ppd_section_t section = PPD_ORDER_ANY;
  for (const auto &known : SECTIONS)
    if (strlen(known.name) == seclen && !memcmp(known.name, sec, seclen))
      section = known.section;
  while (is_space(*p))
    p++;
  const char *kw = skip_star(p);
  const char *kwend = kw;
  while (*kwend && !is_space(*kwend))
    kwend++;
  if (kwend == kw && ps.cur_option < 0)
    return skip(ps, PPD_BAD_ORDER_DEPENDENCY, ln.lineno);
  PendingOrder *po = ps.orders.push();
  if (!po)
    return fail(ps, PPD_ALLOC_ERROR, ln.lineno);
  if (kwend > kw)
    copy_field(po->option, sizeof(po->option), kw, (size_t)(kwend - kw));
  else
    vornStrlcpy(po->option, ps.options.data[ps.cur_option].opt.keyword, sizeof(po->option));
  po->order = clamp_float(order);
  po->section = section;
  return true;
}

// True when [a, a+n) and [b, b+n) (inside the text) hold the same bytes.
static bool same_bytes(const char *a, const char *b, size_t n)
{
#if defined(__SSE2__)
  for (size_t i = 0; i < n; i += 16) {
    __m128i x = _mm_loadu_si128((const __m128i *)(const void *)(a + i));
    __m128i y = _mm_loadu_si128((const __m128i *)(const void *)(b + i));
    uint64_t differ = ~(uint32_t)_mm_movemask_epi8(_mm_cmpeq_epi8(x, y)) & 0xFFFFu;
    if (differ & low_bits(n - i))
      return false;
  }
  return true;
#else
  return !memcmp(a, b, n);
#endif
}

// Hash of a side as written, [span, span+len) inside the text: its
// length and its first and last eight bytes; the index compares whole
// spans, so other bytes only share buckets.
static uint32_t span_hash(const char *span, size_t len)
{
  uint64_t head, tail;
  memcpy(&head, span, 8);
  memcpy(&tail, span + (len >= 8 ? len - 8 : 0), 8);
  if (len < 8)
    head = tail = len ? head & (~0ull >> (64 - 8 * len)) : 0;
  uint64_t h = (head * 0x9E3779B97F4A7C15ull) ^ (tail * 0xC2B2AE3D27D4EB4Full) ^ ((uint64_t)len << 32);
  return (uint32_t)(h >> 32) ^ (uint32_t)h;
}

// Position in the table of distinct sides of the side written as [span,
// span+len) inside the text, whose option and choice are the words
// w.word[2*half] and w.word[2*half+1] (added when new), or -1 when memory
// runs out.  Sides are told apart as written; two spellings of one side
// are two entries that resolve alike.
static int intern_side(Parser &ps, const char *span, size_t len, const SideWords &w, int half)
{
  uint32_t h = span_hash(span, len);
  int found = index_find(ps.side_index, h, [&](int i) {
    const SideSpan &s = ps.side_spans.data[i];
    return s.len == len && same_bytes(s.text, span, len);
  });
  if (found >= 0)
    return found;
  Side *stored = ps.sides.push_uninitialized();
  SideSpan *written = ps.side_spans.push_uninitialized();
  if (!stored || !written || !index_add(ps.side_index, h, ps.sides.count - 1))
    return -1;
  const char *option = w.word[2 * half], *choice = w.word[2 * half + 1];
  size_t option_len = field_length(option, w.len[2 * half]), choice_len = field_length(choice, w.len[2 * half + 1]);
  stored->option = make_field(option, option_len);
  stored->choice = make_field(choice, choice_len);
  *written = {span, len, option, choice, (uint32_t)option_len, (uint32_t)choice_len};
  return ps.sides.count - 1;
}

// The first four words of the 64 bytes at p whose bits word sets into
// tok and toklen; returns how many there are, 5 meaning more than four.
static int mask_words(const char *p, uint64_t word, const char **tok, size_t *toklen)
{
  // First and last byte of each word; four rounds without a branch on the
  // data, as constraints hold two to four words in no fixed pattern, and
  // any word left over makes five.
  uint64_t starts = word & ~(word << 1), ends = word & ~(word >> 1);
  int n = 0;
  for (int i = 0; i < 4; i++) {
    int start = starts ? __builtin_ctzll(starts) : 0;
    int stop = ends ? __builtin_ctzll(ends) + 1 : 0;
    n += starts != 0;
    tok[i] = p + start;
    toklen[i] = (size_t)(stop - start);
    starts &= starts - 1;
    ends &= ends - 1;
  }
  return starts ? 5 : n;
}

// Split value [p, end) into at most five words; returns how many (5 means
// too many).  Values of up to 64 bytes are split from one mask of their
// separators.
static int split_words(const char *p, const char *end, const char **tok, size_t *toklen)
{
  size_t len = (size_t)(end - p);
  int n = 0;
  if (len <= 64)
    return mask_words(p, ~Bytes64(p).at_most(' ') & low_bits(len), tok, toklen);
  while (p < end && n < 5) {
    while (p < end && (unsigned char)*p <= 0x20)
      p++;
    if (p == end)
      break;
    tok[n] = p;
    while (p < end && (unsigned char)*p > 0x20)
      p++;
    toklen[n] = (size_t)(p - tok[n]);
    n++;
  }
  return n;
}

// A constraint from the n words of its value (inside the text); spans
// tells that the value was a plain line, whose sides a mirrored line may
// repeat as they are written.
static bool constraint_words(Parser &ps, int lineno, const char **tok, const size_t *toklen, int n, bool spans)
{
  if (n > 4)
    return skip(ps, PPD_BAD_UI_CONSTRAINTS, lineno);
  // Which tokens are keywords decides the shape.
  int k2;
  if (n < 2 || *tok[0] != '*' || toklen[0] < 2)
    return skip(ps, PPD_BAD_UI_CONSTRAINTS, lineno);
  if (*tok[1] == '*')
    k2 = 1;
  else if (n >= 3 && *tok[2] == '*')
    k2 = 2;
  else
    return skip(ps, PPD_BAD_UI_CONSTRAINTS, lineno);
  if (toklen[k2] < 2 || n - k2 > 2 || (n - k2 == 2 && *tok[k2 + 1] == '*'))
    return skip(ps, PPD_BAD_UI_CONSTRAINTS, lineno);
  // A missing choice is a word of no length.
  SideWords w = {{tok[0] + 1, tok[1], tok[k2] + 1, tok[k2 + 1 < n ? k2 + 1 : k2]},
                 {toklen[0] - 1, k2 == 2 ? toklen[1] : 0, toklen[k2] - 1, n - k2 == 2 ? toklen[k2 + 1] : 0}};
  ps.last_spans = spans;
  ps.last_span[0] = tok[0];
  ps.last_span_len[0] = (size_t)(tok[k2 - 1] + toklen[k2 - 1] - tok[0]);
  ps.last_span[1] = tok[k2];
  ps.last_span_len[1] = (size_t)(tok[n - 1] + toklen[n - 1] - tok[k2]);
  ppd_const_t *c = ps.consts.push_uninitialized();
  ppd_rconst_t *rc = ps.rconsts.push_uninitialized();
  if (!c || !rc)
    return fail(ps, PPD_ALLOC_ERROR, lineno);
  for (int i = 0; i < 2; i++) {
    int pos = intern_side(ps, ps.last_span[i], ps.last_span_len[i], w, i);
    if (pos < 0) {
      ps.last_pos[0] = ps.last_pos[1] = -1;
      return fail(ps, PPD_ALLOC_ERROR, lineno);
    }
    rc->side[i] = pos;
    ps.last_pos[i] = pos;
  }
  const Side &a = ps.sides.data[rc->side[0]], &b = ps.sides.data[rc->side[1]];
  put_field(c->option1, a.option);
  put_field(c->choice1, a.choice);
  put_field(c->option2, b.option);
  put_field(c->choice2, b.choice);
  return true;
}

// *UIConstraints / *NonUIConstraints: "*Opt1 [choice1] *Opt2 [choice2]",
// from the raw value (a quoted one may hold line ends), inside the text.
static bool constraint(Parser &ps, int lineno, const char *value, size_t len)
{
  const char *tok[5];
  size_t toklen[5];
  int n = split_words(value, value + len, tok, toklen);
  return constraint_words(ps, lineno, tok, toklen, n, false);
}

// *ParamCustomPageSize Width|Height: order type min max
static bool custom_param(Parser &ps, const Line &ln, const char *value)
{
  int which = -1;
  if (ln.selectorlen == 5 && !memcmp(ln.selector, "Width", 5))
    which = 0;
  else if (ln.selectorlen == 6 && !memcmp(ln.selector, "Height", 6))
    which = 1;
  if (which < 0)
    return true;
  const char *p = value;
  double order, lo, hi;
  while (is_space(*p))
    p++;
  if (!ppdParseNumber(&p, &order) || !is_space(*p))
    return skip(ps, PPD_BAD_CUSTOM_PARAM, ln.lineno);
  while (is_space(*p))
    p++;
  while (*p && !is_space(*p))
    p++;
  double range[2];
  if (parse_numbers(p, range, 2) != 2)
    return skip(ps, PPD_BAD_CUSTOM_PARAM, ln.lineno);
  lo = range[0];
  hi = range[1];
  if (lo < 0 || hi < lo)
    return skip(ps, PPD_BAD_CUSTOM_PARAM, ln.lineno);
  ps.param_seen[which] = true;
  ps.param_min[which] = clamp_float(lo);
  ps.param_max[which] = clamp_float(hi);
  return true;
}

// A choice line "*Keyword Choice/Text: code" of option o.
static bool add_choice(Parser &ps, const Line &ln, int o, ppd_attr_t *attr)
{
  // The attribute's selector field is the choice keyword, cut like a record field.
  const char *name = attr->selector;
  size_t len = field_length(ln.selector, ln.selectorlen);
  uint32_t h = key_hash_in_text(o, ln.selector, len);
  int c = index_find(ps.choice_index, h, [&](int i) {
    return ps.choices.data[i].option == o && keyword_is(ps.choices.data[i].name, ln.selector, len);
  });
  if (c < 0) {
    ChoiceBuild *cb = ps.choices.push_uninitialized();
    if (!cb)
      return fail(ps, PPD_ALLOC_ERROR, ln.lineno);
    c = ps.choices.count - 1;
    cb->option = o;
    cb->name = name;
    cb->text = name;
    cb->text_size = KEYWORD_SIZE;
    if (!index_add(ps.choice_index, h, c))
      return fail(ps, PPD_ALLOC_ERROR, ln.lineno);
    if (!attr->text[0] && !plain_ascii(ln.selector, len)) {
      // The keyword stands for the text: it must be UTF-8 too.
      char *text = (char *)arena_alloc(ps.priv, TEXT_SIZE);
      if (!text)
        return fail(ps, PPD_ALLOC_ERROR, ln.lineno);
      memset(text, 0, TEXT_SIZE);
      keyword_text(ps, text, TEXT_SIZE, name);
      cb->text = text;
      cb->text_size = TEXT_SIZE;
    }
  }
  // A repeated choice line replaces the earlier text and code.
  ChoiceBuild *cb = ps.choices.data + c;
  if (attr->text[0]) {
    cb->text = attr->text;
    cb->text_size = TEXT_SIZE;
  }
  cb->code = attr->value;
  if (!ln.quoted && ln.valuelen && *ln.value == '^') {
    PendingSymbol *sym = ps.symbols.push();
    if (!sym)
      return fail(ps, PPD_ALLOC_ERROR, ln.lineno);
    sym->attr = ps.attrs.count - 1;
    sym->choice = c;
  }
  return true;
}

// Numbers of a size line into its record.
static bool size_line(Parser &ps, const Line &ln, keyword_id_t id, const char *value)
{
  size_t len = field_length(ln.selector, ln.selectorlen);
  if (!len || (len == 6 && !memcmp(ln.selector, "Custom", 6)))
    return true;
  SizeBuild *sb = get_size(ps, ln.selector, len);
  if (!sb)
    return fail(ps, PPD_ALLOC_ERROR, ln.lineno);
  double v[4];
  // A size line whose numbers cannot be read leaves the record as it was.
  if (id == KW_PAPERDIMENSION && parse_numbers(value, v, 2) == 2) {
    sb->size.width = clamp_float(v[0]);
    sb->size.length = clamp_float(v[1]);
  } else if (id == KW_IMAGEABLEAREA && parse_numbers(value, v, 4) == 4) {
    sb->size.left = clamp_float(v[0]);
    sb->size.bottom = clamp_float(v[1]);
    sb->size.right = clamp_float(v[2]);
    sb->size.top = clamp_float(v[3]);
    sb->have_area = true;
  }
  return true;
}

// Fields of ppd_file_t that single keywords set.
static bool file_field(Parser &ps, const Line &ln, keyword_id_t id, ppd_attr_t *attr)
{
  ppd_file_t *ppd = ps.ppd;
  const char *v = attr->value;
  double num;
  const char *p = v;
  switch (id) {
    case KW_MANUFACTURER:
    case KW_NICKNAME:
    case KW_SHORTNICKNAME:
    case KW_MODELNAME: {
      char **field = id == KW_MANUFACTURER ? &ppd->manufacturer
                     : id == KW_NICKNAME   ? &ppd->nickname
                     : id == KW_SHORTNICKNAME ? &ppd->shortnickname
                                              : &ppd->modelname;
      if (*field)
        return true;
      *field = dup_text(ps, attr->value, strlen(attr->value), false);
      return *field || fail(ps, PPD_ALLOC_ERROR, ln.lineno);
    }
    case KW_LANGUAGEENCODING:
      if (!ppd->lang_encoding)
        ppd->lang_encoding = attr->value;
      return true;
    case KW_LANGUAGEVERSION:
      if (!ppd->lang_version)
        ppd->lang_version = attr->value;
      return true;
    case KW_PROTOCOLS:
      ppd->protocols = attr->value;
      return true;
    case KW_PCFILENAME:
      ppd->pcfilename = attr->value;
      return true;
    case KW_PRODUCT:
      if (!ppd->product)
        ppd->product = attr->value;
      return true;
    case KW_JCLBEGIN:
      ppd->jcl_begin = attr->value;
      return true;
    case KW_JCLTOPS:
      ppd->jcl_ps = attr->value;
      return true;
    case KW_JCLEND:
      ppd->jcl_end = attr->value;
      return true;
    case KW_LANGUAGELEVEL:
      if (ppdParseNumber(&p, &num) && num >= 0 && num < 100)
        ppd->language_level = (int)num;
      return true;
    case KW_THROUGHPUT:
      if (ppdParseNumber(&p, &num) && num >= 0 && num < 1e6)
        ppd->throughput = (int)num;
      return true;
    case KW_MODELNUMBER:
      if (ppdParseNumber(&p, &num) && num > INT_MIN && num < INT_MAX)
        ppd->model_number = (int)num;
      return true;
    case KW_COLORDEVICE:
      ppd->color_device = is_true(v);
      return true;
    case KW_ACCURATESCREENS:
      ppd->accurate_screens = is_true(v);
      return true;
    case KW_CONTONEONLY:
      ppd->contone_only = is_true(v);
      return true;
    case KW_MANUALCOPIES:
      ppd->manual_copies = is_true(v);
      return true;
    case KW_LANDSCAPE:
      if (!strcmp(v, "Plus90"))
        ppd->landscape = 90;
      else if (!strcmp(v, "Minus90"))
        ppd->landscape = -90;
      return true;
    case KW_HWMARGINS: {
      double m[4];
      if (parse_numbers(v, m, 4) == 4)
        for (int i = 0; i < 4; i++)
          ppd->custom_margins[i] = clamp_float(m[i]);
      return true;
    }
    case KW_MAXMEDIAWIDTH:
    case KW_MAXMEDIAHEIGHT: {
      double m;
      int which = id == KW_MAXMEDIAWIDTH ? 0 : 1;
      if (parse_numbers(v, &m, 1) == 1 && m > 0) {
        ps.max_seen[which] = true;
        ps.max_media[which] = clamp_float(m);
      }
      return true;
    }
    case KW_CUSTOMPAGESIZE:
      if (ln.selectorlen == 4 && !memcmp(ln.selector, "True", 4)) {
        ppd->variable_sizes = 1;
        ps.custom_seen = true;
        vornStrlcpy(ps.custom_text, attr->text, sizeof(ps.custom_text));
        ps.custom_code = attr->value;
      }
      return true;
    case KW_PARAMCUSTOMPAGESIZE:
      return custom_param(ps, ln, v);
    default:
      return true;
  }
}

// One keyword line that is not a comment or *End.
static bool handle_line(Parser &ps, const Line &ln, keyword_id_t id)
{
  switch (id) {
    case KW_OPENUI:
    case KW_JCLOPENUI:
      return open_ui(ps, ln, id == KW_JCLOPENUI);
    case KW_CLOSEUI:
    case KW_JCLCLOSEUI:
      return close_ui(ps, ln);
    case KW_OPENGROUP:
    case KW_OPENSUBGROUP:
      return open_group(ps, ln, id == KW_OPENSUBGROUP);
    case KW_CLOSEGROUP:
    case KW_CLOSESUBGROUP:
      return close_group(ps, id == KW_CLOSESUBGROUP);
    default:
      break;
  }

  // Constraints are ppd->consts, in file order; they are not repeated as
  // attributes (they are half of a large driver's lines).
  if (id == KW_UICONSTRAINTS || id == KW_NONUICONSTRAINTS) {
    if (!ln.quoted)
      return constraint(ps, ln.lineno, ln.value, ln.valuelen);
    char *v = value_in_place(ln, false);
    return constraint(ps, ln.lineno, v, strlen(v));
  }

  // Everything else is kept as an attribute; find whether it is a choice.
  int option = -1;
  if (ln.selectorlen && *ln.kw != '?' && (id == KW_OTHER || id == KW_PAGESIZE || id == KW_PAGEREGION)) {
    size_t len = field_length(ln.kw, ln.kwlen);
    if (ps.cur_option >= 0 && keyword_is(ps.options.data[ps.cur_option].opt.keyword, ln.kw, len))
      option = ps.cur_option;
    else
      option = find_option_in_text(ps, ln.kw, len);
  }
  bool hex;
  if (option >= 0)
    hex = ps.options.data[option].jcl;
  else
    hex = id != KW_CODE && id != KW_PAGESIZE && id != KW_PAGEREGION && id != KW_CUSTOMPAGESIZE && *ln.kw != '?';

  int attrs_before = ps.attrs.count, symbols_before = ps.symbols.count;
  ppd_attr_t *attr = add_attr(ps, ln);
  if (!attr)
    return fail(ps, PPD_ALLOC_ERROR, ln.lineno);
  attr->value = value_in_place(ln, hex);

  if (option >= 0 && !add_choice(ps, ln, option, attr))
    return false;
  if (option < 0 && !ln.quoted && ln.valuelen && *ln.value == '^') {
    PendingSymbol *sym = ps.symbols.push();
    if (!sym)
      return fail(ps, PPD_ALLOC_ERROR, ln.lineno);
    sym->attr = ps.attrs.count - 1;
    sym->choice = -1;
  }

  if (ln.kwlen > 7 && !memcmp(ln.kw, "Default", 7) && !ln.selectorlen) {
    PendingDefault *pd = ps.defaults.push();
    if (!pd)
      return fail(ps, PPD_ALLOC_ERROR, ln.lineno);
    copy_field(pd->option, sizeof(pd->option), ln.kw + 7, ln.kwlen - 7);
    copy_field(pd->choice, sizeof(pd->choice), attr->value, strlen(attr->value));
    return true;
  }

  bool ok;
  switch (id) {
    case KW_ORDERDEPENDENCY:
      ok = order_dependency(ps, ln, attr->value);
      break;
    case KW_PAGESIZE:
    case KW_PAGEREGION:
    case KW_PAPERDIMENSION:
    case KW_IMAGEABLEAREA:
      return !ln.selectorlen || size_line(ps, ln, id, attr->value);
    default:
      ok = file_field(ps, ln, id, attr);
      break;
  }
  if (!ok && ps.status == PPD_OK) {
    // A line left out leaves no attribute behind.
    ps.attrs.count = attrs_before;
    ps.symbols.count = symbols_before;
  }
  return ok;
}

// True when [p, p+n) (inside the text) holds a control character other
// than a tab; 64 bytes at a time, since most values hold none.
static bool has_control(const char *p, size_t n)
{
  for (size_t i = 0; i < n; i += 64) {
    Bytes64 b(p + i);
    if (b.at_most(' ') & ~b.blanks() & low_bits(n - i))
      return true;
  }
  return false;
}

// The keyword part of the line [s, e) (trimmed, starting with "*", no
// comment) one byte at a time: fills ln and sets *colon to the colon that
// ends it.  Returns 0 on a syntax error, 1 for a keyword alone, 2 for *End,
// 3 when a value follows the colon.
static int split_head_slow(Parser &ps, const char *s, const char *e, Line &ln, int lineno, const char **colon)
{
  const unsigned char *cls = ps.cls;
  const char *p = s + 1;
  ln.kw = p;
  while (p < e && cls[(unsigned char)*p] == CLS_KEY)
    p++;
  ln.kwlen = (size_t)(p - ln.kw);
  if (p < e && cls[(unsigned char)*p] >= CLS_EOL) {
    unsigned char c = (unsigned char)*p;
    return skip(ps, c < 32 ? PPD_ILLEGAL_CHARACTER : PPD_ILLEGAL_MAIN_KEYWORD, lineno);
  }
  if (!ln.kwlen)
    return skip(ps, p < e && *p != ':' ? PPD_ILLEGAL_WHITESPACE : PPD_ILLEGAL_MAIN_KEYWORD, lineno);
  if (ln.kwlen == 3 && !memcmp(ln.kw, "End", 3))
    return 2;

  ln.selector = ln.trans = ln.value = p;
  ln.selectorlen = ln.translen = ln.valuelen = 0;
  ln.quoted = ln.plain = ln.translated = false;
  ln.lineno = lineno;
  while (p < e && cls[(unsigned char)*p] == CLS_SPACE)
    p++;
  if (p == e)
    return 1;  // a keyword alone, without a value
  if (*p != ':') {
    ln.selector = p;
    while (p < e && *p != '/' && *p != ':') {
      if ((unsigned char)*p < 32 && *p != '\t')
        return skip(ps, PPD_ILLEGAL_OPTION_KEYWORD, lineno);
      p++;
    }
    const char *send = p;
    while (send > ln.selector && cls[(unsigned char)send[-1]] == CLS_SPACE)
      send--;
    ln.selectorlen = (size_t)(send - ln.selector);
    if (p == e)
      return skip(ps, PPD_MISSING_VALUE, lineno);
    if (*p == '/') {
      ln.translated = true;
      ln.trans = ++p;
      while (p < e && *p != ':') {
        if ((unsigned char)*p < 32 && *p != '\t')
          return skip(ps, PPD_ILLEGAL_TRANSLATION, lineno);
        p++;
      }
      if (p == e)
        return skip(ps, PPD_ILLEGAL_TRANSLATION, lineno);
      ln.translen = (size_t)(p - ln.trans);
      // Display texts lose the blanks around them.
      while (ln.translen && cls[(unsigned char)*ln.trans] == CLS_SPACE) {
        ln.trans++;
        ln.translen--;
      }
      while (ln.translen && cls[(unsigned char)ln.trans[ln.translen - 1]] == CLS_SPACE)
        ln.translen--;
    }
  }
  *colon = p;
  return 3;
}

// Masks of the 64 bytes at s (inside the text) for splitting a line of
// len bytes; bits past the line may be clear.
struct HeadMasks {
  uint64_t key;    // bytes that may stand in a main keyword
  uint64_t space;  // blank or tab
  uint64_t colon, slash, quote, lt;
  uint64_t ctl;    // control bytes other than tab
};

// The masks of the line of len bytes at s.
static HeadMasks head_masks(const char *s, size_t len)
{
  HeadMasks m;
#if defined(__SSE2__)
  const __m128i blank = _mm_set1_epi8(' '), tab = _mm_set1_epi8('\t'), colon = _mm_set1_epi8(':'),
                slash = _mm_set1_epi8('/'), quote = _mm_set1_epi8('"'), del = _mm_set1_epi8(0x7F),
                low = _mm_set1_epi8(0x1F), lt = _mm_set1_epi8('<');
  m = {0, 0, 0, 0, 0, 0, 0};
  // Only the blocks that hold the line: bytes past it never count.
  int blocks = len >= 48 ? 4 : (int)(len + 15) / 16;
  for (int i = 0; i < blocks; i++) {
    __m128i x = _mm_loadu_si128((const __m128i *)(const void *)(s + 16 * i));
    __m128i t = _mm_cmpeq_epi8(x, tab);
    __m128i co = _mm_cmpeq_epi8(x, colon), sl = _mm_cmpeq_epi8(x, slash);
    // 0x21-0x7F compare above a blank as signed bytes; bytes from 0x80 do not.
    __m128i printable = _mm_cmpgt_epi8(x, blank);
    __m128i key = _mm_andnot_si128(_mm_or_si128(_mm_or_si128(co, sl), _mm_cmpeq_epi8(x, del)), printable);
    __m128i ctl = _mm_andnot_si128(t, _mm_cmpeq_epi8(_mm_min_epu8(x, low), x));
    int at = 16 * i;
    m.key |= (uint64_t)(uint32_t)_mm_movemask_epi8(key) << at;
    m.space |= (uint64_t)(uint32_t)_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(x, blank), t)) << at;
    m.colon |= (uint64_t)(uint32_t)_mm_movemask_epi8(co) << at;
    m.slash |= (uint64_t)(uint32_t)_mm_movemask_epi8(sl) << at;
    m.quote |= (uint64_t)(uint32_t)_mm_movemask_epi8(_mm_cmpeq_epi8(x, quote)) << at;
    m.lt |= (uint64_t)(uint32_t)_mm_movemask_epi8(_mm_cmpeq_epi8(x, lt)) << at;
    m.ctl |= (uint64_t)(uint32_t)_mm_movemask_epi8(ctl) << at;
  }
#else
  (void)len;
  Bytes64 b(s);
  m.space = b.blanks();
  m.colon = b.eq(':');
  m.slash = b.eq('/');
  m.quote = b.eq('"');
  m.lt = b.eq('<');
  m.ctl = b.at_most(0x1F) & ~b.eq('\t');
  m.key = b.at_most(0x7E) & ~b.at_most(' ') & ~m.slash & ~m.colon;
#endif
  return m;
}

// The first bit of m at or after bit i (i below 64), or 64 when none.
static int first_from(uint64_t m, int i)
{
  m &= ~0ull << i;
  return m ? __builtin_ctzll(m) : 64;
}

// split_head_slow from the masks of the line's first 64 bytes, for lines
// whose keyword part lies inside them; -1 leaves the line to
// split_head_slow.
static int split_head_fast(Parser &ps, const char *s, const char *e, const HeadMasks &m, Line &ln, int lineno,
                           const char **colon)
{
  size_t len = (size_t)(e - s);
  uint64_t in = low_bits(len);
  uint64_t stop = len < 64 ? 1ull << len : 0;  // the line's end, when inside the window
  int k = first_from((~m.key & in) | stop, 1);
  if (k == 64)
    return -1;
  const char *p = s + k;
  ln.kw = s + 1;
  ln.kwlen = (size_t)(k - 1);
  if ((size_t)k < len && !((m.space | m.colon) >> k & 1)) {
    unsigned char c = (unsigned char)*p;
    return skip(ps, c < 32 ? PPD_ILLEGAL_CHARACTER : PPD_ILLEGAL_MAIN_KEYWORD, lineno);
  }
  if (!ln.kwlen)
    return skip(ps, (size_t)k < len && *p != ':' ? PPD_ILLEGAL_WHITESPACE : PPD_ILLEGAL_MAIN_KEYWORD, lineno);
  if (ln.kwlen == 3 && !memcmp(ln.kw, "End", 3))
    return 2;

  ln.selector = ln.trans = ln.value = p;
  ln.selectorlen = ln.translen = ln.valuelen = 0;
  ln.quoted = ln.plain = ln.translated = false;
  ln.lineno = lineno;
  int q = first_from((~m.space & in) | stop, k);
  if (q == 64)
    return -1;
  if ((size_t)q == len)
    return 1;  // a keyword alone, without a value
  if (s[q] != ':') {
    ln.selector = s + q;
    int t = first_from(((m.slash | m.colon) & in) | stop, q);
    if (t == 64)
      return -1;
    if (m.ctl & (~0ull << q) & low_bits((size_t)t))
      return skip(ps, PPD_ILLEGAL_OPTION_KEYWORD, lineno);
    const char *send = s + t;
    while (send > ln.selector && is_space(send[-1]))
      send--;
    ln.selectorlen = (size_t)(send - ln.selector);
    if ((size_t)t == len)
      return skip(ps, PPD_MISSING_VALUE, lineno);
    if (s[t] == '/') {
      if (t + 1 >= 64)
        return -1;
      int u = first_from((m.colon & in) | stop, t + 1);
      if (u == 64)
        return -1;
      if (m.ctl & (~0ull << (t + 1)) & low_bits((size_t)u))
        return skip(ps, PPD_ILLEGAL_TRANSLATION, lineno);
      if ((size_t)u == len)
        return skip(ps, PPD_ILLEGAL_TRANSLATION, lineno);
      ln.trans = s + t + 1;
      ln.translen = (size_t)(u - t - 1);
      ln.translated = true;
      // Display texts lose the blanks around them.
      while (ln.translen && is_space(*ln.trans)) {
        ln.trans++;
        ln.translen--;
      }
      while (ln.translen && is_space(ln.trans[ln.translen - 1]))
        ln.translen--;
      *colon = s + u;
      return 3;
    }
    *colon = s + t;
    return 3;
  }
  *colon = s + q;
  return 3;
}

// A quoted value (from ln.value) that does not end on its line, which ends
// at e: it runs on to the next quote of [e, end); *next is set past the
// line of that quote and *lineno counts the lines it spans.  Returns 1, or
// 0 when no quote closes it.
static int quoted_lines(Parser &ps, const char *e, const char *end, Line &ln, const char **next, int *lineno)
{
  const char *close = (const char *)memchr(e, '"', (size_t)(end - e));
  if (!close)
    return fail(ps, PPD_MISSING_VALUE, *lineno);
  *lineno += count_byte(e, (size_t)(close - e), ps.sep);
  ln.valuelen = (size_t)(close - ln.value);
  const char *eol = (const char *)memchr(close, ps.sep, (size_t)(end - close));
  *next = eol ? eol + 1 : end;
  return 1;
}

// The first quote of (from, e) when a quoted value starts there: right
// after from (a colon) and blanks, or after a later colon and blanks;
// null otherwise.  *colon is set to the colon before that quote.
static const char *value_quote(const char *from, const char *e, const char *q, const char **colon)
{
  if (!q)
    q = (const char *)memchr(from + 1, '"', (size_t)(e - from - 1));
  if (!q)
    return nullptr;
  const char *before = q;
  while (before > from + 1 && is_space(before[-1]))
    before--;
  if (before > from + 1 && before[-1] != ':')
    return nullptr;
  *colon = before - 1;
  return q;
}

// A translation string may hold colons of its own ("Temp/Temporary: (Disk):
// "...""): when no quoted value follows its first colon but one follows a
// later colon of the line, the text runs up to that later colon, which
// *colon then names.  Returns false (the line is left out) when the longer
// text holds a control byte.
static bool translation_colon(Parser &ps, const char *s, const char *e, const HeadMasks &m, Line &ln,
                              const char **colon)
{
  size_t len = (size_t)(e - s);
  const char *q = nullptr;
  if (len < 64) {
    uint64_t quotes = m.quote & low_bits(len) & ~low_bits((size_t)(*colon - s) + 1);
    if (!quotes)
      return true;
    q = s + __builtin_ctzll(quotes);
  }
  const char *later = *colon;
  if (!value_quote(*colon, e, q, &later) || later == *colon)
    return true;
  if (has_control(*colon, (size_t)(later - *colon)))
    return skip(ps, PPD_ILLEGAL_TRANSLATION, ln.lineno);
  ln.translen = (size_t)(later - ln.trans);
  while (ln.translen && is_space(ln.trans[ln.translen - 1]))
    ln.translen--;
  *colon = later;
  return true;
}

// Where a line that is left out ends: past its quoted value when one
// starts on it ("*Bad\x01 x/T: "..." over several lines), else past the
// line itself [s, e), as *next already says.  Returns false (a failure)
// when that value is never closed.
static bool skipped_extent(Parser &ps, const char *s, const char *e, const char *end, const char **next, int *lineno)
{
  if (*s != '*')
    return true;
  const char *colon = (const char *)memchr(s, ':', (size_t)(e - s));
  const char *value = colon ? value_quote(colon, e, nullptr, &colon) : nullptr;
  if (!value || memchr(value + 1, '"', (size_t)(e - value - 1)))
    return true;
  const char *close = (const char *)memchr(e, '"', (size_t)(end - e));
  if (!close)
    return fail(ps, PPD_MISSING_VALUE, *lineno);
  *lineno += count_byte(e, (size_t)(close - e), ps.sep);
  const char *eol = (const char *)memchr(close, ps.sep, (size_t)(end - close));
  *next = eol ? eol + 1 : end;
  return true;
}

// Split the keyword line [s, e) (no line end) into ln; a quoted value may
// run on over later lines of [.., end), and *next is set past its last
// line.  Returns 0 on a syntax error, 1 for a keyword line, 2 for a line
// to skip (blank, comment, *End).
static int split_line(Parser &ps, const char *s, const char *e, const char *end, Line &ln,
                      const char **next, int *lineno)
{
  const unsigned char *cls = ps.cls;
  while (e > s && cls[(unsigned char)e[-1]] == CLS_SPACE)
    e--;
  if (s == e)
    return 2;
  if (*s != '*')
    return skip(ps, PPD_MISSING_ASTERISK, *lineno);
  if (s + 1 < e && is_space(s[1])) {
    // "* Keyword: value": blanks after the asterisk mean nothing.  The
    // asterisk moves up to the keyword (the text is the reader's own).
    const char *k = s + 1;
    while (k < e && is_space(*k))
      k++;
    s = k - 1;
    *(char *)s = '*';
  }
  if (s + 1 < e && s[1] == '%')
    return 2;
  if (e - s == 4 && !memcmp(s + 1, "End", 3))
    return 2;  // the most common line without a value
  if ((size_t)(e - s) > MAX_LINE && !memchr(s, '"', (size_t)(e - s)))
    return skip(ps, PPD_LINE_TOO_LONG, *lineno);

  const char *colon = nullptr;
  size_t len = (size_t)(e - s);
  HeadMasks m = head_masks(s, len);
  int head = split_head_fast(ps, s, e, m, ln, *lineno, &colon);
  if (head < 0)
    head = split_head_slow(ps, s, e, ln, *lineno, &colon);
  if (head != 3)
    return head;
  if (ln.translated && !translation_colon(ps, s, e, m, ln, &colon))
    return 0;
  if (len < 64) {
    // The whole line lies in the masks: the value without another scan.
    uint64_t in = low_bits(len);
    int v = first_from((~m.space & in) | 1ull << len, (int)(colon - s) + 1);
    if ((size_t)v < len && s[v] == '"') {
      ln.value = s + v + 1;
      ln.quoted = true;
      int close = first_from(m.quote & in, v + 1);
      if (close < 64) {
        ln.valuelen = (size_t)(close - v - 1);
        ln.plain = !((m.ctl | m.lt) & low_bits((size_t)close) & (~0ull << v));
        return 1;
      }
      return quoted_lines(ps, e, end, ln, next, lineno);
    }
    if (m.ctl & in & (~0ull << v))
      return skip(ps, PPD_ILLEGAL_CHARACTER, *lineno);
    ln.value = s + v;
    ln.valuelen = len - (size_t)v;
    return 1;
  }
  const char *p = colon + 1;
  while (p < e && cls[(unsigned char)*p] == CLS_SPACE)
    p++;
  // Only a quoted value may be longer than a line should be.
  if ((size_t)(p - s) > MAX_LINE || (p < e && *p != '"' && (size_t)(e - p) > MAX_LINE))
    return skip(ps, PPD_LINE_TOO_LONG, *lineno);
  if (p < e && *p == '"') {
    const char *q = p + 1;
    ln.value = q;
    ln.quoted = true;
    const char *close = (const char *)memchr(q, '"', (size_t)(e - q));
    if (close) {  // the common case: the value ends on its own line
      ln.valuelen = (size_t)(close - q);
      return 1;
    }
    return quoted_lines(ps, e, end, ln, next, lineno);
  }
  if (has_control(p, (size_t)(e - p)))
    return skip(ps, PPD_ILLEGAL_CHARACTER, *lineno);
  ln.value = p;
  ln.valuelen = (size_t)(e - p);
  return 1;
}


// Finds line ends from a mask of the separator over 64 bytes at a time,
// which costs less than a memchr call per short line.
struct LineScanner {
  const char *base = nullptr;  // first byte the mask describes
  uint64_t mask = 0;           // bit i: base[i] is the separator
  const char *end;
  char sep;
  LineScanner(const char *e, char s) : end(e), sep(s) {}
  void load(const char *at)
  {
    base = at;
    mask = Bytes64(at).eq(sep);
  }
  // The separator at or after from, or end.
  const char *find(const char *from)
  {
    // Nothing loaded yet is a null base, which takes no offset.
    if (!base || from < base || from - base >= 64)
      load(from);
    for (;;) {
      uint64_t m = mask & (~0ull << (from - base));
      if (m) {
        const char *eol = base + __builtin_ctzll(m);
        return eol < end ? eol : end;
      }
      if (base + 64 >= end)
        return end;
      load(base + 64);
      from = base;
    }
  }
};

// The constraint value [p, p+len) when it is the plain line before with
// its sides swapped (blanks around and between them aside), as drivers
// write most constraints twice: recorded from the one before without
// reading its words again (true also when memory runs out, with the
// failure recorded).  False leaves the line to the general reading.
static bool mirrored_line(Parser &ps, const char *p, size_t len, int lineno)
{
  if (!ps.last_spans || ps.last_pos[0] < 0)
    return false;
  const char *end = p + len;
  while (p < end && is_space(*p))
    p++;
  size_t a = ps.last_span_len[0], b = ps.last_span_len[1];
  if ((size_t)(end - p) < a + b + 1 || !is_space(p[b]) || !same_bytes(p, ps.last_span[1], b))
    return false;
  const char *q = p + b + 1;
  while (q < end && is_space(*q))
    q++;
  if ((size_t)(end - q) < a || !same_bytes(q, ps.last_span[0], a))
    return false;
  for (const char *rest = q + a; rest < end; rest++)
    if (!is_space(*rest))
      return false;
  ppd_const_t *c = ps.consts.push_uninitialized();
  ppd_rconst_t *rc = ps.rconsts.push_uninitialized();
  if (!c || !rc) {
    fail(ps, PPD_ALLOC_ERROR, lineno);
    return true;
  }
  const Side &first = ps.sides.data[ps.last_pos[1]], &second = ps.sides.data[ps.last_pos[0]];
  put_field(c->option1, first.option);
  put_field(c->choice1, first.choice);
  put_field(c->option2, second.option);
  put_field(c->choice2, second.choice);
  rc->side[0] = ps.last_pos[1];
  rc->side[1] = ps.last_pos[0];
  ps.last_pos[0] = rc->side[0];
  ps.last_pos[1] = rc->side[1];
  ps.last_span[0] = p;
  ps.last_span_len[0] = b;
  ps.last_span[1] = q;
  ps.last_span_len[1] = a;
  return true;
}

// The common constraint line "*UIConstraints: ..." (or NonUI) on one
// line, handled without the general splitter; returns false to leave any
// other line, and any unusual constraint line, to it.
static bool constraint_line(Parser &ps, const char *s, const char *e, int lineno)
{
  static const char UI[] = "*UIConstraints:", NONUI[] = "*NonUIConstraints:";
  size_t n = (size_t)(e - s);
  const char *p;
  if (n > sizeof(UI) && !memcmp(s, UI, sizeof(UI) - 1))
    p = s + sizeof(UI) - 1;
  else if (n > sizeof(NONUI) && !memcmp(s, NONUI, sizeof(NONUI) - 1))
    p = s + sizeof(NONUI) - 1;
  else
    return false;
  size_t len = (size_t)(e - p);
  if (len > 64)
    return false;
  if (mirrored_line(ps, p, len, lineno))
    return true;
  // No quote and no control byte but blank and tab.
  uint64_t sep, odd;
  value_masks(p, len, &sep, &odd);
  uint64_t in = low_bits(len);
  if (odd & in)
    return false;
  const char *tok[5];
  size_t toklen[5];
  int words = mask_words(p, ~sep & in, tok, toklen);
  constraint_words(ps, lineno, tok, toklen, words, true);
  return true;
}

// The first *LanguageEncoding line decides how texts convert, wherever it is.
static int find_encoding(const char *data, size_t len)
{
  static const char KEY[] = "*LanguageEncoding:";
  const char *p = data, *end = data + len;
  while ((p = (const char *)memmem(p, (size_t)(end - p), KEY, sizeof(KEY) - 1)) != nullptr) {
    if (p == data || p[-1] == '\n' || p[-1] == '\r')
      break;
    p++;
  }
  if (!p)
    return ENC_GUESS;
  p += sizeof(KEY) - 1;
  while (p < end && is_space(*p))
    p++;
  const char *w = p;
  while (p < end && !is_space(*p) && *p != '\r' && *p != '\n')
    p++;
  size_t n = (size_t)(p - w);
  static const struct {
    const char *name;
    int enc;
  } NAMES[] = {
    {"ISOLatin1", ENC_LATIN1}, {"WindowsANSI", ENC_CP1252}, {"MacStandard", ENC_MAC},
    {"UTF-8", ENC_UTF8}, {"UTF8", ENC_UTF8},
  };
  for (const auto &name : NAMES)
    if (strlen(name.name) == n && !memcmp(name.name, w, n))
      return name.enc;
  return ENC_GUESS;
}

// ------------------------------------------------------------- finishing

// Defaults, order dependencies, the Custom page size choice, symbols.
static bool apply_pending(Parser &ps)
{
  for (int i = 0; i < ps.defaults.count; i++) {
    int o = find_option(ps, ps.defaults.data[i].option);
    if (o >= 0)
      vornStrlcpy(ps.options.data[o].opt.defchoice, ps.defaults.data[i].choice, KEYWORD_SIZE);
  }
  for (int i = 0; i < ps.orders.count; i++) {
    int o = find_option(ps, ps.orders.data[i].option);
    if (o < 0)
      continue;
    ps.options.data[o].opt.order = ps.orders.data[i].order;
    ps.options.data[o].opt.section = ps.orders.data[i].section;
  }
  if (ps.custom_seen) {
    int o = find_option(ps, "PageSize");
    if (o >= 0 && find_choice(ps, o, "Custom") < 0) {
      ChoiceBuild *cb = ps.choices.push_uninitialized();
      if (!cb)
        return fail(ps, PPD_ALLOC_ERROR, 0);
      cb->option = o;
      cb->name = CUSTOM_FIELD;
      cb->text = ps.custom_text[0] ? ps.custom_text : CUSTOM_FIELD;
      cb->text_size = ps.custom_text[0] ? TEXT_SIZE : KEYWORD_SIZE;
      cb->code = ps.custom_code;
    }
  }
  if (ps.symbols.count) {
    Index symbols;
    for (int i = 0; i < ps.attrs.count; i++) {
      ppd_attr_t *a = ps.attrs.data[i];
      if (!strcmp(a->name, "SymbolValue") && a->selector[0] == '^' &&
          index_find(symbols, key_hash(-1, a->selector), [&](int s) { return !strcmp(ps.attrs.data[s]->selector, a->selector); }) < 0 &&
          !index_add(symbols, key_hash(-1, a->selector), i)) {
        free(symbols.slots);
        return fail(ps, PPD_ALLOC_ERROR, 0);
      }
    }
    for (int i = 0; i < ps.symbols.count; i++) {
      ppd_attr_t *a = ps.attrs.data[ps.symbols.data[i].attr];
      Key name(a->value);
      int s = index_find(symbols, key_hash(-1, name.s), [&](int k) { return !strcmp(ps.attrs.data[k]->selector, name.s); });
      if (s < 0)
        continue;
      a->value = ps.attrs.data[s]->value;
      if (ps.symbols.data[i].choice >= 0)
        ps.choices.data[ps.symbols.data[i].choice].code = a->value;
    }
    free(symbols.slots);
  }
  ppd_file_t *ppd = ps.ppd;
  for (int i = 0; i < 2; i++) {
    ppd->custom_min[i] = ps.param_seen[i] ? ps.param_min[i] : 0;
    ppd->custom_max[i] = ps.param_seen[i] ? ps.param_max[i] : 0;
    // The smaller of the parameter range and the largest medium wins.
    if (ps.max_seen[i] && (!ps.param_seen[i] || ps.max_media[i] < ppd->custom_max[i]))
      ppd->custom_max[i] = ps.max_media[i];
  }
  return true;
}

// One side of a constraint resolved through the reader's indices.
static ppd_side_t resolve_side(Parser &ps, const SideSpan &written, const int *option_final, const int *choice_final)
{
  ppd_side_t side;
  memset(&side, 0, sizeof(side));
  const char *keyword = written.option, *choice = written.choice;
  size_t len = written.option_len, choice_len = written.choice_len;
  side.any = !choice_len;
  bool size = len == 8 && keyword_is("PageSize", keyword, len);
  side.page = size || (len == 10 && keyword_is("PageRegion", keyword, len));
  int option[2] = {find_option_in_text(ps, keyword, len), -1};
  if (side.page)
    option[1] = find_option(ps, size ? "PageRegion" : "PageSize");
  for (int i = 0; i < 2; i++) {
    if (option[i] < 0)
      continue;
    side.option[i] = ps.priv->options + option_final[option[i]];
    if (side.any) {
      side.valid = 1;
      continue;
    }
    int c = index_find(ps.choice_index, key_hash_in_text(option[i], choice, choice_len), [&](int k) {
      return ps.choices.data[k].option == option[i] && keyword_is(ps.choices.data[k].name, choice, choice_len);
    });
    if (c >= 0) {
      side.choice[i] = ps.priv->choices + choice_final[c];
      side.valid = 1;
    }
  }
  return side;
}

// Constraints resolved once for ppdConflicts (the same rules as its own
// resolution in ppd-mark.cxx); false when memory runs out.
static bool resolve_consts(Parser &ps, const int *option_final, const int *choice_final)
{
  int n = ps.sides.count;
  if (!ps.consts.count)
    return true;
  ppd_private_s *priv = ps.priv;
  priv->sides = (ppd_side_t *)malloc(sizeof(ppd_side_t) * (size_t)n);
  priv->side_flags = (ppd_option_t **)malloc(sizeof(ppd_option_t *) * (size_t)n);
  if (!priv->sides || !priv->side_flags)
    return false;
  for (int i = 0; i < n; i++)
    priv->sides[i] = resolve_side(ps, ps.side_spans.data[i], option_final, choice_final);
  priv->num_sides = n;
  priv->rconsts = ps.rconsts.data;
  ps.rconsts.data = nullptr;
  priv->rconsts_for = ps.consts.data;
  priv->rconsts_count = ps.consts.count;
  return true;
}

// Lay groups, options and choices out in the arena: all options in one
// array in group order (a group's own options, then its subgroups'), all
// choices in one array in option order.
static bool layout(Parser &ps)
{
  ppd_file_t *ppd = ps.ppd;
  ppd_private_s *priv = ps.priv;
  int ng = ps.groups.count, no = ps.options.count, nc = ps.choices.count;
  int *work = (int *)calloc((size_t)(4 * ng + 2 * no + nc + 2), sizeof(int));
  if (!work)
    return fail(ps, PPD_ALLOC_ERROR, 0);
  int *group_start = work;           // first final option of each build group
  int *group_count = work + ng;
  int *first_sub = work + 2 * ng;    // subgroups of a group as a list in file order
  int *next_sub = work + 3 * ng;
  int *option_final = work + 4 * ng; // final position of each build option
  int *choice_start = work + 4 * ng + no;
  int *choice_final = work + 4 * ng + 2 * no; // final position of each build choice
  for (int g = ng - 1; g >= 0; g--) {
    first_sub[g] = -1;
    next_sub[g] = -1;
  }
  for (int g = ng - 1; g >= 0; g--) {
    int parent = ps.groups.data[g].parent;
    if (parent >= 0) {
      next_sub[g] = first_sub[parent];
      first_sub[parent] = g;
    }
  }

  for (int i = 0; i < no; i++)
    group_count[ps.options.data[i].group]++;
  int top = 0, sub = 0;
  for (int g = 0; g < ng; g++)
    (ps.groups.data[g].parent < 0 ? top : sub)++;

  ppd_group_t *tops = (ppd_group_t *)arena_alloc(priv, sizeof(ppd_group_t) * (size_t)(top + 1));
  ppd_group_t *subs = (ppd_group_t *)arena_alloc(priv, sizeof(ppd_group_t) * (size_t)(sub + 1));
  ppd_option_t *opts = (ppd_option_t *)arena_alloc(priv, sizeof(ppd_option_t) * (size_t)(no + 1));
  ppd_choice_t *chs = (ppd_choice_t *)arena_alloc(priv, sizeof(ppd_choice_t) * (size_t)(nc + 1));
  if (!tops || !subs || !opts || !chs) {
    free(work);
    return fail(ps, PPD_ALLOC_ERROR, 0);
  }

  // Group records and the first option position of each.
  int next_opt = 0, ti = 0, si = 0;
  for (int g = 0; g < ng; g++) {
    const GroupBuild &gb = ps.groups.data[g];
    if (gb.parent >= 0)
      continue;
    ppd_group_t *tg = tops + ti++;
    memset(tg, 0, sizeof(*tg));
    vornStrlcpy(tg->name, gb.name, sizeof(tg->name));
    vornStrlcpy(tg->text, gb.text, sizeof(tg->text));
    tg->options = opts + next_opt;
    tg->num_options = group_count[g];
    group_start[g] = next_opt;
    next_opt += group_count[g];
    tg->subgroups = subs + si;
    for (int s = first_sub[g]; s >= 0; s = next_sub[s]) {
      ppd_group_t *sg = subs + si++;
      memset(sg, 0, sizeof(*sg));
      vornStrlcpy(sg->name, ps.groups.data[s].name, sizeof(sg->name));
      vornStrlcpy(sg->text, ps.groups.data[s].text, sizeof(sg->text));
      sg->options = opts + next_opt;
      sg->num_options = group_count[s];
      group_start[s] = next_opt;
      next_opt += group_count[s];
      tg->num_subgroups++;
    }
  }

  // Options in creation order within their group.
  memset(group_count, 0, sizeof(int) * (size_t)ng);
  for (int i = 0; i < no; i++) {
    int g = ps.options.data[i].group;
    option_final[i] = group_start[g] + group_count[g]++;
  }
  int *count_by_final = (int *)calloc((size_t)no + 1, sizeof(int));
  if (!count_by_final) {
    free(work);
    return fail(ps, PPD_ALLOC_ERROR, 0);
  }
  for (int c = 0; c < nc; c++)
    count_by_final[option_final[ps.choices.data[c].option]]++;
  int pos = 0;
  for (int f = 0; f < no; f++) {
    choice_start[f] = pos;
    pos += count_by_final[f];
  }
  for (int i = 0; i < no; i++) {
    ppd_option_t *o = opts + option_final[i];
    *o = ps.options.data[i].opt;
    o->choices = chs + choice_start[option_final[i]];
    o->num_choices = 0;
  }
  for (int c = 0; c < nc; c++) {
    ppd_option_t *o = opts + option_final[ps.choices.data[c].option];
    ppd_choice_t *ch = o->choices + o->num_choices++;
    const ChoiceBuild &cb = ps.choices.data[c];
    ch->marked = 0;
    memcpy(ch->choice, cb.name, KEYWORD_SIZE);
    memcpy(ch->text, cb.text, cb.text_size);
    ch->code = cb.code ? cb.code : (char *)"";
    ch->option = o;
    choice_final[c] = (int)(ch - chs);
  }
  free(count_by_final);

  ppd->groups = tops;
  ppd->num_groups = top;
  priv->options = opts;
  priv->num_options = no;
  priv->choices = chs;
  priv->num_choices = nc;
  int size_option = find_option(ps, "PageSize"), region_option = find_option(ps, "PageRegion");
  priv->page_size = size_option >= 0 ? opts + option_final[size_option] : nullptr;
  priv->page_region = region_option >= 0 ? opts + option_final[region_option] : nullptr;

  bool ok = resolve_consts(ps, option_final, choice_final);
  // The reader's option index serves the lookups after reading: same
  // hashes, positions moved to the final array.
  Index &ix = ps.option_index;
  for (unsigned i = 0; ix.slots && i <= ix.mask; i++)
    if (ix.slots[i].value >= 0)
      ix.slots[i].value = option_final[ix.slots[i].value];
  free(work);
  if (!ok)
    return fail(ps, PPD_ALLOC_ERROR, 0);
  priv->option_slots = ix.slots;
  priv->option_mask = ix.mask;
  ix.slots = nullptr;
  return true;
}

// The size list: named sizes in the order first seen, then "Custom".
static bool layout_sizes(Parser &ps)
{
  ppd_file_t *ppd = ps.ppd;
  int n = ps.sizes.count + (ppd->variable_sizes ? 1 : 0);
  ppd_size_t *sizes = (ppd_size_t *)arena_alloc(ps.priv, sizeof(ppd_size_t) * (size_t)(n + 1));
  if (!sizes)
    return fail(ps, PPD_ALLOC_ERROR, 0);
  for (int i = 0; i < ps.sizes.count; i++) {
    sizes[i] = ps.sizes.data[i].size;
    if (!ps.sizes.data[i].have_area) {
      sizes[i].left = sizes[i].bottom = 0;
      sizes[i].right = sizes[i].width;
      sizes[i].top = sizes[i].length;
    }
  }
  if (ppd->variable_sizes) {
    ppd_size_t *custom = sizes + ps.sizes.count;
    memset(custom, 0, sizeof(*custom));
    vornStrlcpy(custom->name, "Custom", sizeof(custom->name));
    ps.priv->custom_size = custom;
  }
  ppd->sizes = sizes;
  ppd->num_sizes = n;
  return true;
}

static void release_parser(Parser &ps)
{
  ps.attrs.release();
  ps.consts.release();
  ps.groups.release();
  ps.options.release();
  ps.choices.release();
  ps.sizes.release();
  ps.defaults.release();
  ps.orders.release();
  ps.symbols.release();
  ps.rconsts.release();
  ps.sides.release();
  ps.side_spans.release();
  free(ps.side_index.slots);
  free(ps.option_index.slots);
  free(ps.choice_index.slots);
  free(ps.group_index.slots);
  free(ps.size_index.slots);
  free(ps.scratch);
}

// Parse a whole driver file held in data (len bytes, then a NUL and
// TEXT_PAD zero bytes; heap memory that the result keeps, or that is freed
// on failure); returns the file or null with the reason in the last-error
// state.
static ppd_file_t *parse_buffer(char *data, size_t len)
{
  static const KeywordTable KEYWORD_TABLE;
  static const ClassTable CLASS_TABLE;
  Parser ps;
  ps.cls = CLASS_TABLE.cls;
  ps.ppd = (ppd_file_t *)calloc(1, sizeof(ppd_file_t));
  ps.priv = (ppd_private_s *)calloc(1, sizeof(ppd_private_s));
  if (!ps.ppd || !ps.priv) {
    free(ps.ppd);
    free(ps.priv);
    free(data);
    last_status = PPD_ALLOC_ERROR;
    last_line = 0;
    return nullptr;
  }
  ps.ppd->priv = ps.priv;
  ps.priv->text = data;
  ps.ppd->language_level = 1;
  ps.ppd->landscape = -90;
  ps.ppd->cur_attr = -1;

  const char *p = data, *end = data + len;
  if (len >= 3 && !memcmp(p, "\xEF\xBB\xBF", 3))
    p += 3;
  if ((size_t)(end - p) < 11 || memcmp(p, "*PPD-Adobe:", 11)) {
    fail(ps, PPD_MISSING_PPDADOBE4, 1);
  } else {
    // Files from old systems end their lines with a lone CR.
    if (!memchr(p, '\n', (size_t)(end - p)) && memchr(p, '\r', (size_t)(end - p)))
      ps.sep = '\r';
    ps.enc = find_encoding(p, (size_t)(end - p));
    // No text of a driver file holds a NUL byte; one check here spares
    // every later copy its own.
    const char *nul = (const char *)memchr(p, '\0', (size_t)(end - p));
    if (nul) {
      int line = 1;
      for (const char *c = p; (c = (const char *)memchr(c, ps.sep, (size_t)(nul - c))) != nullptr; c++)
        line++;
      fail(ps, PPD_ILLEGAL_CHARACTER, line);
    }
  }

  // Room for what a file of this size usually holds, so that the big
  // arrays are not copied while they grow (untouched room costs nothing).
  if (ps.status == PPD_OK) {
    int lines = (int)(len / 40) + 16;
    if (!ps.attrs.reserve(lines) || !ps.consts.reserve(lines) || !ps.rconsts.reserve(lines) ||
        !ps.choices.reserve(lines / 8) || !ps.options.reserve(lines / 64 + 16) || !index_reserve(ps.choice_index, (unsigned)(len / 512)) ||
        !index_reserve(ps.side_index, (unsigned)(len / 1024)) || !index_reserve(ps.option_index, (unsigned)(len / 4096)))
      fail(ps, PPD_ALLOC_ERROR, 0);
  }

  int lineno = 0;
  LineScanner lines(end, ps.sep);
  while (ps.status == PPD_OK && p < end) {
    lineno++;
    const char *eol = lines.find(p);
    const char *next = eol < end ? eol + 1 : end;
    if (ps.sep == '\n' && eol > p && eol[-1] == '\r')
      eol--;
    if (!constraint_line(ps, p, eol, lineno)) {
      Line ln;
      int first = lineno;
      int kind = split_line(ps, p, eol, end, ln, &next, &lineno);
      if (kind == 1)
        handle_line(ps, ln, KEYWORD_TABLE.find(ln.kw, ln.kwlen));
      else if (kind == 0 && ps.status == PPD_OK && lineno == first)
        skipped_extent(ps, p, eol, end, &next, &lineno);
    }
    p = next;
  }

  if (ps.status == PPD_OK)
    apply_pending(ps);
  if (ps.status == PPD_OK)
    layout(ps);
  if (ps.status == PPD_OK)
    layout_sizes(ps);

  if (ps.status != PPD_OK) {
    last_status = ps.status;
    last_line = ps.error_line;
    release_parser(ps);
    ppdClose(ps.ppd);
    return nullptr;
  }

  ppd_file_t *ppd = ps.ppd;
  ppd->num_consts = ps.consts.count;
  ppd->consts = ps.consts.data;
  ps.priv->consts_buffer = ps.consts.data;
  ps.consts.data = nullptr;
  ppd->num_attrs = ps.attrs.count;
  ppd->attrs = ps.attrs.data;
  ps.priv->attrs_buffer = ps.attrs.data;
  ps.attrs.data = nullptr;
  release_parser(ps);
  last_status = PPD_OK;
  last_line = 0;
  return ppd;
}

// ----------------------------------------------------------- public calls

ppd_file_t *ppdOpenBuffer(const char *data, size_t len)
{
  if (!data) {
    last_status = PPD_NULL_FILE;
    last_line = 0;
    return nullptr;
  }
  if (len > MAX_FILE_SIZE) {
    last_status = PPD_ALLOC_ERROR;
    last_line = 0;
    return nullptr;
  }
  char *copy = (char *)malloc(len + 1 + TEXT_PAD);
  if (!copy) {
    last_status = PPD_ALLOC_ERROR;
    last_line = 0;
    return nullptr;
  }
  memcpy(copy, data, len);
  memset(copy + len, 0, 1 + TEXT_PAD);
  return parse_buffer(copy, len);
}

// ------------------------------------------------------------ gzip files

// The little-endian 32-bit number at p.
static uint32_t le32(const unsigned char *p)
{
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// The decompressed text of the gzip file in[0..in_len) in a new heap buffer
// (about hint bytes), followed by a NUL and TEXT_PAD zero bytes, as gzread
// would give it: members one after the other, anything else after a member
// ignored, a cut or damaged stream (zlib checks each member's header check,
// CRC and length) an error.  Returns 1 with *out and *len set, 0 with
// *status set on failure, -1 when the file is too large to be read in one.
static int inflate_all(const unsigned char *in, size_t in_len, size_t hint, char **out, size_t *len,
                       ppd_status_t *status)
{
  const size_t SPARE = 1 + TEXT_PAD;
  if (in_len > MAX_FILE_SIZE || in_len > UINT_MAX)
    return -1;
  if (hint > MAX_FILE_SIZE)
    hint = MAX_FILE_SIZE;
  size_t cap = hint + 1 + SPARE, used = 0;
  char *buf = (char *)malloc(cap);
  z_stream z;
  memset(&z, 0, sizeof(z));
  if (!buf || inflateInit2(&z, 15 + 16) != Z_OK) {
    free(buf);
    *status = PPD_ALLOC_ERROR;
    return 0;
  }
  z.next_in = (Bytef *)in;
  z.avail_in = (uInt)in_len;
  int result = 0;
  *status = PPD_FILE_OPEN_ERROR;
  for (;;) {
    if (cap - used < 1 + SPARE) {
      size_t grown = cap * 2;
      if (grown > MAX_FILE_SIZE + 1 + SPARE)
        grown = MAX_FILE_SIZE + 1 + SPARE;
      char *bigger = cap >= grown ? nullptr : (char *)realloc(buf, grown);
      if (!bigger) {
        *status = PPD_ALLOC_ERROR;
        break;
      }
      buf = bigger;
      cap = grown;
    }
    size_t room = cap - used - SPARE;
    z.next_out = (Bytef *)buf + used;
    z.avail_out = room > UINT_MAX ? UINT_MAX : (uInt)room;
    uInt before = z.avail_out;
    int ret = inflate(&z, Z_NO_FLUSH);
    used += before - z.avail_out;
    if (used > MAX_FILE_SIZE) {
      *status = PPD_ALLOC_ERROR;
      break;
    }
    if (ret == Z_STREAM_END) {
      // Another member may follow; anything else ends the text.
      if (z.avail_in < 2 || z.next_in[0] != 0x1F || z.next_in[1] != 0x8B) {
        result = 1;
        break;
      }
      inflateReset(&z);
      continue;
    }
    // Only a full output buffer lets inflate go on; out of input before
    // the end of the stream means the file was cut short.
    if ((ret != Z_OK && ret != Z_BUF_ERROR) || z.avail_out)
      break;
  }
  inflateEnd(&z);
  if (result != 1) {
    free(buf);
    return result;
  }
  memset(buf + used, 0, SPARE);
  *out = buf;
  *len = used;
  *status = PPD_OK;
  return 1;
}

// True when the open file starts like a gzip stream.
static bool is_gzip(int fd)
{
  unsigned char head[2];
  return pread(fd, head, 2, 0) == 2 && head[0] == 0x1F && head[1] == 0x8B;
}

// The size a gzip file's text will have, as its trailer records it
// (modulo 4 GB, so only a hint).
static size_t expected_size(int fd, off_t file_size)
{
  unsigned char tail[4];
  if (file_size < 18 || pread(fd, tail, 4, file_size - 4) != 4)
    return file_size > 0 ? (size_t)file_size : 0;
  return (size_t)tail[0] | (size_t)tail[1] << 8 | (size_t)tail[2] << 16 | (size_t)tail[3] << 24;
}

// The whole content of a plain open file (of about hint bytes) in a new
// heap buffer, followed by a NUL and TEXT_PAD zero bytes; read straight
// into place.  Null with *status set on failure.
static char *read_plain(int fd, size_t hint, size_t *len, ppd_status_t *status)
{
  const size_t SPARE = 1 + TEXT_PAD;
  if (hint > MAX_FILE_SIZE)
    hint = MAX_FILE_SIZE;
  size_t cap = hint + 1 + SPARE;  // one byte more to see the end
  size_t used = 0;
  char *buf = (char *)malloc(cap);
  if (!buf) {
    *status = PPD_ALLOC_ERROR;
    return nullptr;
  }
  for (;;) {
    if (cap - used < 1 + SPARE) {
      size_t grown = cap < READ_CHUNK ? READ_CHUNK : cap * 2;
      if (grown > MAX_FILE_SIZE + 1 + SPARE)
        grown = MAX_FILE_SIZE + 1 + SPARE;
      char *bigger = cap >= grown ? nullptr : (char *)realloc(buf, grown);
      if (!bigger) {
        free(buf);
        *status = PPD_ALLOC_ERROR;
        return nullptr;
      }
      buf = bigger;
      cap = grown;
    }
    ssize_t got = read(fd, buf + used, cap - used - SPARE);
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0) {
      free(buf);
      *status = PPD_FILE_OPEN_ERROR;
      return nullptr;
    }
    if (got == 0)
      break;
    used += (size_t)got;
    if (used > MAX_FILE_SIZE) {
      free(buf);
      *status = PPD_ALLOC_ERROR;
      return nullptr;
    }
  }
  memset(buf + used, 0, SPARE);
  *len = used;
  return buf;
}

// The whole (decompressed) content of an open gzip stream in a new heap
// buffer, followed by a NUL and TEXT_PAD zero bytes; null with *status set
// on failure.
static char *read_all(gzFile gz, size_t hint, size_t *len, ppd_status_t *status)
{
  if (hint > MAX_FILE_SIZE)
    hint = MAX_FILE_SIZE;
  const size_t SPARE = 1 + TEXT_PAD;  // the NUL and the padding
  size_t cap = hint + 1 + SPARE;      // one byte more to see the end
  size_t used = 0;
  char *buf = (char *)malloc(cap);
  if (!buf) {
    *status = PPD_ALLOC_ERROR;
    return nullptr;
  }
  for (;;) {
    if (cap - used < 1 + SPARE) {
      if (cap > MAX_FILE_SIZE) {
        free(buf);
        *status = PPD_ALLOC_ERROR;
        return nullptr;
      }
      size_t grown = cap < READ_CHUNK ? READ_CHUNK : cap * 2;
      if (grown > MAX_FILE_SIZE + 1 + SPARE)
        grown = MAX_FILE_SIZE + 1 + SPARE;
      char *bigger = (char *)realloc(buf, grown);
      if (!bigger) {
        free(buf);
        *status = PPD_ALLOC_ERROR;
        return nullptr;
      }
      buf = bigger;
      cap = grown;
    }
    size_t want = cap - used - SPARE;
    if (want > (size_t)INT_MAX)
      want = (size_t)INT_MAX;
    int got = gzread(gz, buf + used, (unsigned)want);
    if (got < 0) {
      free(buf);
      *status = PPD_FILE_OPEN_ERROR;
      return nullptr;
    }
    if (got == 0) {
      // A gzip stream cut short ends like a file, with the error kept aside.
      int err = Z_OK;
      gzerror(gz, &err);
      if (err != Z_OK) {
        free(buf);
        *status = PPD_FILE_OPEN_ERROR;
        return nullptr;
      }
      break;
    }
    used += (size_t)got;
    if (used > MAX_FILE_SIZE) {
      free(buf);
      *status = PPD_ALLOC_ERROR;
      return nullptr;
    }
  }
  memset(buf + used, 0, SPARE);
  *len = used;
  return buf;
}

ppd_file_t *ppdOpenFile(const char *filename)
{
  last_line = 0;
  if (!filename) {
    last_status = PPD_NULL_FILE;
    return nullptr;
  }
  // Non-blocking open so that a FIFO or device cannot hang us; only
  // regular files are read.
  int fd = open(filename, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) || !S_ISREG(st.st_mode)) {
    if (fd >= 0)
      close(fd);
    last_status = PPD_FILE_OPEN_ERROR;
    return nullptr;
  }
  size_t len = 0;
  ppd_status_t status = PPD_OK;
  int inflated = -1;
  char *text = nullptr;
  size_t text_len = 0;
  size_t hint = 0;
  // The whole file in one read: a plain one is then the text itself, a
  // gzip one is inflated in memory.  Only a gzip file too large for that
  // is read through gzread.
  if ((uint64_t)st.st_size <= MAX_FILE_SIZE || !is_gzip(fd)) {
    char *data = read_plain(fd, st.st_size > 0 ? (size_t)st.st_size : 0, &len, &status);
    if (!data) {
      close(fd);
      last_status = status;
      return nullptr;
    }
    if (len < 2 || (unsigned char)data[0] != 0x1F || (unsigned char)data[1] != 0x8B) {
      close(fd);
      return parse_buffer(data, len);
    }
    hint = len < 18 ? len : le32((const unsigned char *)data + len - 4);
    inflated = inflate_all((const unsigned char *)data, len, hint, &text, &text_len, &status);
    free(data);
  } else {
    hint = expected_size(fd, st.st_size);
  }
  if (inflated >= 0) {
    close(fd);
    if (!inflated) {
      last_status = status;
      return nullptr;
    }
    return parse_buffer(text, text_len);
  }
  status = PPD_OK;
  if (lseek(fd, 0, SEEK_SET) != 0) {
    close(fd);
    last_status = PPD_FILE_OPEN_ERROR;
    return nullptr;
  }
  gzFile gz = gzdopen(fd, "rb");
  if (!gz) {
    close(fd);
    last_status = PPD_FILE_OPEN_ERROR;
    return nullptr;
  }
  gzbuffer(gz, (unsigned)READ_CHUNK);
  char *data = read_all(gz, hint, &len, &status);
  gzclose(gz);
  if (!data) {
    last_status = status;
    return nullptr;
  }
  return parse_buffer(data, len);
}

ppd_status_t ppdLastError(int *line)
{
  if (line)
    *line = last_line;
  return last_status;
}

const char *ppdErrorString(ppd_status_t status)
{
  static const char *const TEXTS[PPD_MAX_STATUS] = {
    "OK",
    "Unable to open the driver file",
    "No driver file given",
    "Out of memory, or the driver file is too large",
    "Missing *PPD-Adobe line at the start",
    "Missing or unterminated value",
    "Internal error",
    "Bad *OpenGroup or *OpenSubGroup",
    "*OpenGroup inside another group",
    "Bad *OpenUI or *JCLOpenUI",
    "*OpenUI inside another option",
    "Bad *OrderDependency",
    "Bad *UIConstraints or *NonUIConstraints",
    "Line does not start with an asterisk",
    "Line too long",
    "Illegal control character",
    "Illegal main keyword",
    "Illegal option keyword",
    "Illegal translation string",
    "Illegal white space in a keyword",
    "Bad custom page size parameter",
  };
  if ((int)status < 0 || status >= PPD_MAX_STATUS)
    return "Unknown error";
  return TEXTS[status];
}

void ppdClose(ppd_file_t *ppd)
{
  if (!ppd)
    return;
  ppd_private_s *priv = ppd->priv;
  if (priv) {
    arena_free(priv->arena);
    free(priv->option_slots);
    free(priv->rconsts);
    free(priv->sides);
    free(priv->side_flags);
    free(priv->text);
    free(priv->consts_buffer);
    free(priv->attrs_buffer);
    free(priv);
  }
  free(ppd);
}
