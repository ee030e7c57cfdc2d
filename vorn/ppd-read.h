// Inside the driver file reader: the records, buffers and helpers that its
// parts share.  ppd.cxx reads a whole text (ppdParseText) and holds the
// last error; ppd-gzip.cxx reads files, plain or gzip; ppd-scan.cxx splits
// the text into lines and their parts, 64 bytes at a time; ppd-grammar.cxx
// turns each line into groups, options, choices, constraints, sizes and
// attributes; ppd-text.cxx converts texts to UTF-8; ppd-layout.cxx lays
// the records out in the arena of ppd-index.cxx, which also keeps the hash
// indices.  Not part of the library's public interface.
#ifndef VORN_PPD_READ_H
#define VORN_PPD_READ_H

#include <limits.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "vorn/ppd-private.h"
#include "vorn/ppd.h"

// Largest decompressed file we read; real drivers stay below a few MB.
static const size_t MAX_FILE_SIZE = (size_t)64 << 20;
static const size_t KEYWORD_SIZE = 41;
static const size_t TEXT_SIZE = 81;
// Zero bytes kept after the NUL that ends the file's text, so that the
// scanner may load 64 bytes from any position inside the text.
static const size_t TEXT_PAD = 64;

// A block of the arena; its memory follows the header, 16-byte aligned.
struct alignas(16) ppd_arena_s {
  ppd_arena_s *next;
  size_t used, size;
};

// A new block for arena_alloc when the current one lacks room (n already
// rounded); null when memory runs out.
void *ppdArenaGrow(ppd_private_s *priv, size_t n);

// Memory for n bytes (16-byte aligned) that lives until the arena is freed;
// null when memory runs out.
static inline void *arena_alloc(ppd_private_s *priv, size_t n)
{
  n = (n + 15) & ~(size_t)15;
  ppd_arena_s *block = priv->arena;
  if (!block || block->size - block->used < n)
    return ppdArenaGrow(priv, n);
  void *p = (char *)(block + 1) + block->used;
  block->used += n;
  return p;
}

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

static inline int fold(int c)
{
  return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
}

// The keyword hash is over the bytes with bit 0x20 set, which folds ASCII
// letters (and makes a few other pairs collide, which the comparisons sort
// out), eight bytes at a time.

// The hash of the whole words of s; *rest is where the last part starts.
static inline uint64_t hash_words(const char *s, size_t len, size_t *rest)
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
static inline uint32_t hash_finish(uint64_t h, uint64_t tail)
{
  h = (h ^ tail) * 0x9E3779B97F4A7C15ull;
  h ^= h >> 32;
  h *= 0xD6E8FEB86659FD93ull;
  h ^= h >> 32;
  return (uint32_t)h;
}

// ppdHashKeyword of a keyword inside the text, whose last part is read as
// one word (the text goes on past it).
static inline uint32_t hash_in_text(const char *s, size_t len)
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
static inline uint32_t key_hash(int parent, const char *name, size_t len)
{
  return ppdHashKeyword(name, len) ^ ((uint32_t)(parent + 1) * 0x9E3779B1u);
}

// key_hash of a keyword inside the text.
static inline uint32_t key_hash_in_text(int parent, const char *name, size_t len)
{
  return hash_in_text(name, len) ^ ((uint32_t)(parent + 1) * 0x9E3779B1u);
}

static inline uint32_t key_hash(int parent, const char *name)
{
  return key_hash(parent, name, strlen(name));
}

// True when the keyword field (41 bytes) holds name[0..len), len at most
// 40, ignoring ASCII case; the exact comparison first, as files nearly
// always repeat a keyword as written.
static inline bool keyword_is(const char *field, const char *name, size_t len)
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
static inline int index_find(const Index &ix, uint32_t h, Match match)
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

static inline bool is_space(char c)
{
  return c == ' ' || c == '\t';
}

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
static inline uint64_t low_bits(size_t n)
{
  return n >= 64 ? ~0ull : (1ull << n) - 1;
}

// Length of a word cut like the record fields, at a character boundary.
static inline size_t field_length(const char *word, size_t len)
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
static inline Field make_field(const char *src, size_t len)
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
static inline void put_field(char *dst, const Field &f)
{
#if defined(__SSE2__)
  for (int i = 0; i < 3; i++)
    _mm_storeu_si128((__m128i *)(void *)(dst + FIELD_AT[i]), f.part[i]);
#else
  memcpy(dst, f.bytes, KEYWORD_SIZE);
#endif
}

enum text_encoding_t { ENC_GUESS, ENC_LATIN1, ENC_CP1252, ENC_MAC, ENC_UTF8 };

// Copy an ASCII-or-UTF-8 keyword into a fixed field of size bytes, cut at a
// character boundary.
static inline void copy_field(char *dst, size_t size, const char *src, size_t len)
{
  if (len >= size) {
    len = size - 1;
    while (len > 0 && ((unsigned char)src[len] & 0xC0) == 0x80)
      len--;
  }
  memcpy(dst, src, len);
  dst[len] = '\0';
}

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
static inline bool fail(Parser &ps, ppd_status_t status, int line)
{
  if (ps.status == PPD_OK) {
    ps.status = status;
    ps.error_line = line;
  }
  return false;
}

// Record a line that cannot be read and is left out, the rest of the file
// read on; always returns false.
static inline bool skip(Parser &ps, ppd_status_t status, int line)
{
  if (!ps.priv->num_skipped++) {
    ps.priv->skipped_status = status;
    ps.priv->skipped_line = line;
  }
  return false;
}

// The keyword in a fixed-size key buffer (cut like the record fields).
struct Key {
  char s[KEYWORD_SIZE];
  Key(const char *p, size_t len) { copy_field(s, sizeof(s), p, len); }
  explicit Key(const char *p) : Key(p, strlen(p)) {}
};

// Option or choice of the keyword name[0..len) (cut to at most 40 bytes
// like the record fields), or -1.
static inline int find_option(Parser &ps, const char *name, size_t len)
{
  return index_find(ps.option_index, key_hash(-1, name, len), [&](int i) {
    return keyword_is(ps.options.data[i].opt.keyword, name, len);
  });
}

static inline int find_choice(Parser &ps, int option, const char *name, size_t len)
{
  return index_find(ps.choice_index, key_hash(option, name, len), [&](int i) {
    return ps.choices.data[i].option == option && keyword_is(ps.choices.data[i].name, name, len);
  });
}

// find_option of a keyword inside the text.
static inline int find_option_in_text(Parser &ps, const char *name, size_t len)
{
  return index_find(ps.option_index, key_hash_in_text(-1, name, len), [&](int i) {
    return keyword_is(ps.options.data[i].opt.keyword, name, len);
  });
}

static inline int find_option(Parser &ps, const char *name)
{
  return find_option(ps, name, strlen(name));
}

static inline int find_choice(Parser &ps, int option, const char *name)
{
  return find_choice(ps, option, name, strlen(name));
}

// True when [a, a+n) and [b, b+n) (inside the text) hold the same bytes.
static inline bool same_bytes(const char *a, const char *b, size_t n)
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

// The first four words of the 64 bytes at p whose bits word sets into
// tok and toklen; returns how many there are, 5 meaning more than four.
static inline int mask_words(const char *p, uint64_t word, const char **tok, size_t *toklen)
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

// The first bit of m at or after bit i (i below 64), or 64 when none.
static inline int first_from(uint64_t m, int i)
{
  m &= ~0ull << i;
  return m ? __builtin_ctzll(m) : 64;
}

// ----------------------------------------------------- across the files

// ppd-index.cxx: release every block of an arena.
void ppdArenaFree(ppd_arena_s *block);
// Room for about n entries before the index grows; store value under h
// (the caller checked it is absent).  Both return 0 when memory runs out.
int ppdIndexReserve(Index &ix, unsigned n);
int ppdIndexAdd(Index &ix, uint32_t h, int value);

// ppd-text.cxx: texts in the file's encodings made UTF-8.
bool ppdPlainAscii(const char *p, size_t n);
size_t ppdToUtf8(char *dst, size_t size, const char *src, size_t len, int enc);
char *ppdValueInPlace(const Line &ln, bool hex);
int ppdCopyText(Parser &ps, char *dst, size_t size, const char *src, size_t len, int enc);
void ppdKeywordText(Parser &ps, char *dst, size_t size, const char *keyword);
char *ppdDupText(Parser &ps, const char *src, size_t len, bool hex);
bool ppdLocalizedName(const char *kw, size_t len);
int ppdFindEncoding(const char *data, size_t len);

// ppd-grammar.cxx: one keyword line that is not a comment or *End; a
// constraint from the words of its value.  False when the line is left out
// (ps.status unchanged) or the reading fails (ps.status set).
bool ppdHandleLine(Parser &ps, const Line &ln);
bool ppdConstraintWords(Parser &ps, int lineno, const char **tok, const size_t *toklen, int n, bool spans);

// ppd-scan.cxx: every line of the text [p, end), handed on to the grammar
// until the end or the first failure (in ps.status).
void ppdReadLines(Parser &ps, const char *p, const char *end);

// ppd-layout.cxx: after the last line, defaults, order dependencies,
// custom sizes and symbols; then the records laid out in the arena.
// False with ps.status set when memory runs out.
bool ppdApplyPending(Parser &ps);
bool ppdLayout(Parser &ps);
bool ppdLayoutSizes(Parser &ps);

// ppd.cxx: a whole driver text held in data (len bytes, then a NUL and
// TEXT_PAD zero bytes; heap memory that the result keeps, or that is freed
// on failure); the file, or null with the reason in the last-error state.
ppd_file_t *ppdParseText(char *data, size_t len);
// The state ppdLastError reports.
void ppdSetLastError(ppd_status_t status, int line);

#endif
