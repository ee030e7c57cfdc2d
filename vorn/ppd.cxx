// Reading printer driver files: the line scanner over a whole buffer, the
// keyword handlers that collect groups, options, choices, constraints, page
// sizes and attributes, and the final layout of those records in one arena
// that ppdClose releases at once.
#include "vorn/ppd.h"

#include <fcntl.h>
#include <limits.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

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

static thread_local ppd_status_t last_status = PPD_OK;
static thread_local int last_line = 0;

// ------------------------------------------------------------------ arena

struct ppd_arena_s {
  ppd_arena_s *next;
  size_t used, size;
};

// Memory for n bytes (16-byte aligned) that lives until the arena is freed;
// null when memory runs out.
static void *arena_alloc(ppd_private_s *priv, size_t n)
{
  n = (n + 15) & ~(size_t)15;
  ppd_arena_s *block = priv->arena;
  if (!block || block->size - block->used < n) {
    size_t size = block ? block->size * 2 : ARENA_BLOCK;
    if (size > ARENA_BLOCK_MAX)
      size = ARENA_BLOCK_MAX;
    if (size < n)
      size = n;
    ppd_arena_s *fresh = (ppd_arena_s *)malloc(sizeof(ppd_arena_s) + 16 + size);
    if (!fresh)
      return nullptr;
    fresh->used = 0;
    fresh->size = size;
    if (block && block->size - block->used > size - n) {
      // A large request leaves the current block in front for what follows.
      fresh->next = block->next;
      block->next = fresh;
    } else {
      fresh->next = block;
      priv->arena = fresh;
    }
    block = fresh;
  }
  char *base = (char *)(block + 1);
  base += (16 - ((uintptr_t)base & 15)) & 15;
  void *p = base + block->used;
  block->used += n;
  return p;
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

// FNV-1a over the bytes with bit 0x20 set, which folds ASCII letters (and
// makes a few other pairs collide, which the comparisons sort out).
uint32_t ppdHashKeyword(const char *s, size_t len)
{
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < len; i++) {
    h ^= (uint32_t)((unsigned char)s[i] | 0x20);
    h *= 16777619u;
  }
  return h;
}

// Keywords equal ignoring ASCII case; the exact comparison first, as
// files nearly always repeat a keyword as written.
static bool same_keyword(const char *a, const char *b)
{
  return !strcmp(a, b) || !vornStrcasecmp(a, b);
}

// Positions of records by (parent, keyword); open addressing, linear probe.
struct Index {
  ppd_slot_t *slots = nullptr;
  unsigned mask = 0;
  int used = 0;
};

static uint32_t key_hash(int parent, const char *name)
{
  return ppdHashKeyword(name, strlen(name)) ^ ((uint32_t)(parent + 1) * 0x9E3779B1u);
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

// Length of the well-formed UTF-8 sequence at s (at most left bytes), or 0.
static size_t utf8_sequence(const unsigned char *s, size_t left)
{
  unsigned c = s[0];
  size_t n;
  unsigned cp;
  if (c < 0x80)
    return 1;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  if (n > left)
    return 0;
  for (size_t i = 1; i < n; i++) {
    if ((s[i] & 0xC0) != 0x80)
      return 0;
    cp = (cp << 6) | (s[i] & 0x3F);
  }
  if ((n == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
    return 0;
  return n;
}

// Write the UTF-8 form of the text src[0..len) in encoding enc into dst of
// size bytes, NUL-terminated, stopping before a character that would not
// fit; returns the bytes written.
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
    if (enc == ENC_UTF8 || enc == ENC_GUESS) {
      size_t n = utf8_sequence(s + i, len - i);
      if (n) {
        if (o + n >= size)
          break;
        memcpy(dst + o, s + i, n);
        o += n;
        i += n;
        continue;
      }
    }
    // Bytes that are not UTF-8 read as Windows-1252, a superset of Latin-1
    // that real files declaring ISOLatin1 often use for quotes and dashes.
    unsigned cp = c;
    if (enc == ENC_MAC)
      cp = MAC_HIGH[c - 0x80];
    else if (c < 0xA0)
      cp = CP1252_HIGH[c - 0x80];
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
    i++;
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
  KeywordTable()
  {
    memset(slots, 0, sizeof(slots));
    for (const auto &k : KEYWORDS) {
      size_t len = strlen(k.name);
      unsigned i = hash(k.name, len) & 255;
      while (slots[i].name)
        i = (i + 1) & 255;
      slots[i] = {k.name, len, k.id};
    }
  }
  // Length and three letters are enough to spread 50 keywords; find()
  // compares the whole keyword.
  static unsigned hash(const char *s, size_t len)
  {
    if (!len)
      return 0;
    return (unsigned)len * 37u + (unsigned char)s[0] * 7u + (unsigned char)s[len - 1] * 3u +
           (unsigned char)s[len / 2] * 11u;
  }
  keyword_id_t find(const char *s, size_t len) const
  {
    for (unsigned i = hash(s, len) & 255; slots[i].name; i = (i + 1) & 255)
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
  const char *spec;     // option keyword, may be empty
  size_t speclen;
  const char *trans;    // translation string, may be empty
  size_t translen;
  const char *value;    // raw value; for a quoted value the text between the quotes
  size_t valuelen;
  bool quoted;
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

struct ChoiceBuild {
  ppd_choice_t ch;
  int option;
};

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

// A keyword field (40 bytes and the NUL) as five words, zero-padded.
struct FieldWords {
  uint64_t w[5];
};

// A constraint side as written: option and choice fields.
struct SideKey {
  FieldWords option, choice;
};

struct PendingSymbol {
  int attr;             // attribute whose value names a symbol
  int choice;           // choice sharing that value, or -1
};

struct Parser {
  const unsigned char *cls = nullptr;
  const char *limit = nullptr;  // end of the readable buffer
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
  Vec<SideKey> sides;         // distinct sides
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

// Record the first failure; always returns false.
static bool fail(Parser &ps, ppd_status_t status, int line)
{
  if (ps.status == PPD_OK) {
    ps.status = status;
    ps.error_line = line;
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
  if (ln.quoted && (memchr(v, '\r', len) || (hex && memchr(v, '<', len))))
    len = decode_text(v, len, v, hex);
  v[len] = '\0';
  return v;
}

// Display text (hex-decoded, converted to UTF-8) into a fixed field;
// 0 when memory runs out.
static int copy_text(Parser &ps, char *dst, size_t size, const char *src, size_t len, int enc)
{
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
// whatever the file's encoding.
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

static int find_option(Parser &ps, const char *name)
{
  return index_find(ps.option_index, key_hash(-1, name), [&](int i) {
    return same_keyword(ps.options.data[i].opt.keyword, name);
  });
}

static int find_choice(Parser &ps, int option, const char *name)
{
  return index_find(ps.choice_index, key_hash(option, name), [&](int i) {
    return ps.choices.data[i].option == option && same_keyword(ps.choices.data[i].ch.choice, name);
  });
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

// The size record of that name, made when missing; null when memory runs out.
static SizeBuild *get_size(Parser &ps, const char *name)
{
  int i = index_find(ps.size_index, key_hash(-1, name), [&](int s) {
    return !vornStrcasecmp(ps.sizes.data[s].size.name, name);
  });
  if (i >= 0)
    return ps.sizes.data + i;
  SizeBuild *sb = ps.sizes.push();
  if (!sb)
    return nullptr;
  vornStrlcpy(sb->size.name, name, sizeof(sb->size.name));
  if (!index_add(ps.size_index, key_hash(-1, name), ps.sizes.count - 1))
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
  ppd_attr_t **slot = ps.attrs.push();
  if (!attr || !slot)
    return nullptr;
  *slot = attr;
  copy_field(attr->name, sizeof(attr->name), ln.kw, ln.kwlen);
  copy_field(attr->spec, sizeof(attr->spec), ln.spec, ln.speclen);
  attr->text[0] = '\0';
  if (ln.translen) {
    int enc = localized_name(ln.kw, ln.kwlen) ? ENC_GUESS : ps.enc;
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
  // The option keyword sits in the spec position: "*OpenUI *PageSize/Text: PickOne".
  const char *spec = ln.spec;
  size_t speclen = ln.speclen;
  if (speclen && *spec == '*') {
    spec++;
    speclen--;
  }
  if (!speclen)
    return fail(ps, PPD_BAD_OPEN_UI, ln.lineno);
  Key key(spec, speclen);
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
    return fail(ps, PPD_BAD_OPEN_UI, ln.lineno);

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
    vornStrlcpy(ob->opt.text, ob->opt.keyword, sizeof(ob->opt.text));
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

// Split "Name/Text" of a group line into the group keyword and its text.
static bool group_name(Parser &ps, const Line &ln, char *name, char *text)
{
  const char *v = ln.value, *end = ln.value + ln.valuelen;
  const char *slash = (const char *)memchr(v, '/', ln.valuelen);
  const char *nend = slash ? slash : end;
  while (nend > v && is_space(nend[-1]))
    nend--;
  if (nend == v)
    return false;
  copy_field(name, KEYWORD_SIZE, v, (size_t)(nend - v));
  if (slash && slash + 1 < end)
    return copy_text(ps, text, TEXT_SIZE, slash + 1, (size_t)(end - slash - 1), ps.enc);
  vornStrlcpy(text, name, TEXT_SIZE);
  return true;
}

static bool open_group(Parser &ps, const Line &ln, bool sub)
{
  char name[KEYWORD_SIZE], text[TEXT_SIZE];
  if (!group_name(ps, ln, name, text))
    return fail(ps, ps.status == PPD_OK ? PPD_BAD_OPEN_GROUP : ps.status, ln.lineno);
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

// *OrderDependency: order section *Keyword [option]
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
    return fail(ps, PPD_BAD_ORDER_DEPENDENCY, ln.lineno);
  while (is_space(*p))
    p++;
  const char *sec = p;
  while (*p && !is_space(*p))
    p++;
  size_t seclen = (size_t)(p - sec);
  int found = -1;
  for (size_t i = 0; i < sizeof(SECTIONS) / sizeof(SECTIONS[0]); i++)
    if (strlen(SECTIONS[i].name) == seclen && !memcmp(SECTIONS[i].name, sec, seclen))
      found = (int)i;
  if (found < 0)
    return fail(ps, PPD_BAD_ORDER_DEPENDENCY, ln.lineno);
  while (is_space(*p))
    p++;
  const char *kw = skip_star(p);
  const char *kwend = kw;
  while (*kwend && !is_space(*kwend))
    kwend++;
  PendingOrder *po = ps.orders.push();
  if (!po)
    return fail(ps, PPD_ALLOC_ERROR, ln.lineno);
  if (kwend > kw)
    copy_field(po->option, sizeof(po->option), kw, (size_t)(kwend - kw));
  else if (ps.cur_option >= 0)
    vornStrlcpy(po->option, ps.options.data[ps.cur_option].opt.keyword, sizeof(po->option));
  else
    return fail(ps, PPD_BAD_ORDER_DEPENDENCY, ln.lineno);
  po->order = clamp_float(order);
  po->section = SECTIONS[found].section;
  return true;
}

static uint64_t load_word(const char *p)
{
  uint64_t w;
  memcpy(&w, p, 8);
  return w;
}

static bool same_side(const SideKey &a, const SideKey &b)
{
  uint64_t diff = 0;
  for (int i = 0; i < 5; i++)
    diff |= (a.option.w[i] ^ b.option.w[i]) | (a.choice.w[i] ^ b.choice.w[i]);
  return !diff;
}

// Hash of a side from the first sixteen bytes of both fields; the index
// compares whole sides, so longer names only share buckets.
static uint32_t side_hash(const SideKey &k)
{
  uint64_t h = k.option.w[0] * 0x9E3779B97F4A7C15ull + k.option.w[1] * 0xC2B2AE3D27D4EB4Full +
               k.choice.w[0] * 0x165667B19E3779F9ull + k.choice.w[1] * 0x27D4EB2F165667C5ull;
  return (uint32_t)(h >> 32) ^ (uint32_t)h;
}

// Position of the side in the table of distinct sides (added when new), or
// -1 when memory runs out.  Sides are compared as written; the resolution
// that follows ignores case.
static int intern_side(Parser &ps, const SideKey &key)
{
  uint32_t h = side_hash(key);
  int found = index_find(ps.side_index, h, [&](int k) { return same_side(ps.sides.data[k], key); });
  if (found < 0) {
    SideKey *stored = ps.sides.push();
    if (!stored || !index_add(ps.side_index, h, ps.sides.count - 1))
      return -1;
    *stored = key;
    found = ps.sides.count - 1;
  }
  return found;
}

// Bit i set when byte i of the word is at most 0x20 (blank, tab, line end;
// control bytes never reach here): exact per byte, no carries between them.
static uint64_t separator_bits(uint64_t w)
{
  const uint64_t LOW7 = 0x7F7F7F7F7F7F7F7Full, HIGH = 0x8080808080808080ull;
  uint64_t t = (w & LOW7) + 0x5F5F5F5F5F5F5F5Full;  // high bit set when (b & 0x7F) > 0x20
  uint64_t m = ~(t | w) & HIGH;
  return ((m >> 7) * 0x0102040810204080ull) >> 56;
}

// Bit i set when byte i of the word equals c (exact per byte).
static uint64_t byte_bits(uint64_t w, unsigned char c)
{
  const uint64_t LOW7 = 0x7F7F7F7F7F7F7F7Full, HIGH = 0x8080808080808080ull;
  uint64_t x = w ^ (0x0101010101010101ull * c);
  uint64_t m = ~(((x & LOW7) + LOW7) | x) & HIGH;
  return ((m >> 7) * 0x0102040810204080ull) >> 56;
}

// The word [src, src+len) (len < 41) as a zero-padded field, read a word
// at a time when the buffer (up to limit) allows.
static FieldWords field_words(const char *src, size_t len, const char *limit)
{
  FieldWords f = {{0, 0, 0, 0, 0}};
  if (src + ((len + 7) & ~(size_t)7) > limit) {
    memcpy(f.w, src, len);
    return f;
  }
  size_t i = 0;
  for (; i + 8 <= len; i += 8)
    f.w[i / 8] = load_word(src + i);
  if (i < len)
    f.w[i / 8] = load_word(src + i) & (~0ull >> (64 - 8 * (len - i)));
  return f;
}

// Split value [p, end) into at most five words; returns how many (5 means
// too many).  Values of up to 64 bytes are split from one mask of their
// separators.
static int split_words(const char *p, const char *end, const char *limit, const char **tok, size_t *toklen)
{
  size_t len = (size_t)(end - p);
  int n = 0;
  if (len <= 64 && p + 64 <= limit) {
    uint64_t sep = 0;
    for (int i = 0; i < 8; i++)
      sep |= separator_bits(load_word(p + 8 * i)) << (8 * i);
    uint64_t word = ~sep & (len == 64 ? ~0ull : ((1ull << len) - 1));
    while (word && n < 5) {
      int start = __builtin_ctzll(word);
      uint64_t rest = ~word >> start;
      int stop = rest ? start + __builtin_ctzll(rest) : 64;
      tok[n] = p + start;
      toklen[n++] = (size_t)(stop - start);
      word = stop >= 64 ? 0 : word & (~0ull << stop);
    }
    return n;
  }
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

// *UIConstraints / *NonUIConstraints: "*Opt1 [choice1] *Opt2 [choice2]",
// from the raw value (a quoted one may hold line ends).
static bool constraint(Parser &ps, const Line &ln, const char *value, size_t len)
{
  const char *tok[5];
  size_t toklen[5];
  int n = split_words(value, value + len, ps.limit, tok, toklen);
  if (n > 4)
    return fail(ps, PPD_BAD_UI_CONSTRAINTS, ln.lineno);
  // Which tokens are keywords decides the shape.
  int k2;
  if (n < 2 || *tok[0] != '*' || toklen[0] < 2)
    return fail(ps, PPD_BAD_UI_CONSTRAINTS, ln.lineno);
  if (*tok[1] == '*')
    k2 = 1;
  else if (n >= 3 && *tok[2] == '*')
    k2 = 2;
  else
    return fail(ps, PPD_BAD_UI_CONSTRAINTS, ln.lineno);
  if (toklen[k2] < 2 || n - k2 > 2 || (n - k2 == 2 && *tok[k2 + 1] == '*'))
    return fail(ps, PPD_BAD_UI_CONSTRAINTS, ln.lineno);
  // Long words are cut like the record fields, at a character boundary.
  auto field = [&](const char *word, size_t len) {
    if (len >= KEYWORD_SIZE) {
      len = KEYWORD_SIZE - 1;
      while (len > 0 && ((unsigned char)word[len] & 0xC0) == 0x80)
        len--;
    }
    return field_words(word, len, ps.limit);
  };
  static const FieldWords NONE = {{0, 0, 0, 0, 0}};
  SideKey a = {field(tok[0] + 1, toklen[0] - 1), k2 == 2 ? field(tok[1], toklen[1]) : NONE};
  SideKey b = {field(tok[k2] + 1, toklen[k2] - 1), n - k2 == 2 ? field(tok[k2 + 1], toklen[k2 + 1]) : NONE};
  ppd_const_t *c = ps.consts.push_uninitialized();
  ppd_rconst_t *rc = ps.rconsts.push_uninitialized();
  if (!c || !rc)
    return fail(ps, PPD_ALLOC_ERROR, ln.lineno);
  // Each field is its five words and the NUL at the end.
  auto store = [](char *dst, const FieldWords &f) {
    memcpy(dst, f.w, 40);
    dst[40] = '\0';
  };
  store(c->option1, a.option);
  store(c->choice1, a.choice);
  store(c->option2, b.option);
  store(c->choice2, b.choice);
  rc->side[0] = intern_side(ps, a);
  rc->side[1] = intern_side(ps, b);
  return (rc->side[0] >= 0 && rc->side[1] >= 0) || fail(ps, PPD_ALLOC_ERROR, ln.lineno);
}

// *ParamCustomPageSize Width|Height: order type min max
static bool custom_param(Parser &ps, const Line &ln, const char *value)
{
  int which = -1;
  if (ln.speclen == 5 && !memcmp(ln.spec, "Width", 5))
    which = 0;
  else if (ln.speclen == 6 && !memcmp(ln.spec, "Height", 6))
    which = 1;
  if (which < 0)
    return true;
  const char *p = value;
  double order, lo, hi;
  while (is_space(*p))
    p++;
  if (!ppdParseNumber(&p, &order) || !is_space(*p))
    return fail(ps, PPD_BAD_CUSTOM_PARAM, ln.lineno);
  while (is_space(*p))
    p++;
  while (*p && !is_space(*p))
    p++;
  double range[2];
  if (parse_numbers(p, range, 2) != 2)
    return fail(ps, PPD_BAD_CUSTOM_PARAM, ln.lineno);
  lo = range[0];
  hi = range[1];
  if (lo < 0 || hi < lo)
    return fail(ps, PPD_BAD_CUSTOM_PARAM, ln.lineno);
  ps.param_seen[which] = true;
  ps.param_min[which] = clamp_float(lo);
  ps.param_max[which] = clamp_float(hi);
  return true;
}

// A choice line "*Keyword Choice/Text: code" of option o.
static bool add_choice(Parser &ps, const Line &ln, int o, ppd_attr_t *attr)
{
  Key name(ln.spec, ln.speclen);
  int c = find_choice(ps, o, name.s);
  if (c < 0) {
    ChoiceBuild *cb = ps.choices.push();
    if (!cb)
      return fail(ps, PPD_ALLOC_ERROR, ln.lineno);
    c = ps.choices.count - 1;
    cb->option = o;
    vornStrlcpy(cb->ch.choice, name.s, sizeof(cb->ch.choice));
    vornStrlcpy(cb->ch.text, name.s, sizeof(cb->ch.text));
    if (!index_add(ps.choice_index, key_hash(o, name.s), c))
      return fail(ps, PPD_ALLOC_ERROR, ln.lineno);
  }
  // A repeated choice line replaces the earlier text and code.
  ChoiceBuild *cb = ps.choices.data + c;
  if (attr->text[0])
    vornStrlcpy(cb->ch.text, attr->text, sizeof(cb->ch.text));
  cb->ch.code = attr->value;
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
  Key name(ln.spec, ln.speclen);
  if (!name.s[0] || !strcmp(name.s, "Custom"))
    return true;
  SizeBuild *sb = get_size(ps, name.s);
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
      if (ln.speclen == 4 && !memcmp(ln.spec, "True", 4)) {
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
      return constraint(ps, ln, ln.value, ln.valuelen);
    char *v = value_in_place(ln, false);
    return constraint(ps, ln, v, strlen(v));
  }

  // Everything else is kept as an attribute; find whether it is a choice.
  int option = -1;
  if (ln.speclen && *ln.kw != '?' && (id == KW_OTHER || id == KW_PAGESIZE || id == KW_PAGEREGION)) {
    Key key(ln.kw, ln.kwlen);
    if (ps.cur_option >= 0 && same_keyword(ps.options.data[ps.cur_option].opt.keyword, key.s))
      option = ps.cur_option;
    else
      option = find_option(ps, key.s);
  }
  bool hex;
  if (option >= 0)
    hex = ps.options.data[option].jcl;
  else
    hex = id != KW_CODE && id != KW_PAGESIZE && id != KW_PAGEREGION && id != KW_CUSTOMPAGESIZE && *ln.kw != '?';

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

  if (ln.kwlen > 7 && !memcmp(ln.kw, "Default", 7) && !ln.speclen) {
    PendingDefault *pd = ps.defaults.push();
    if (!pd)
      return fail(ps, PPD_ALLOC_ERROR, ln.lineno);
    copy_field(pd->option, sizeof(pd->option), ln.kw + 7, ln.kwlen - 7);
    copy_field(pd->choice, sizeof(pd->choice), attr->value, strlen(attr->value));
    return true;
  }

  switch (id) {
    case KW_ORDERDEPENDENCY:
      return order_dependency(ps, ln, attr->value);
    case KW_PAGESIZE:
    case KW_PAGEREGION:
    case KW_PAPERDIMENSION:
    case KW_IMAGEABLEAREA:
      return !ln.speclen || size_line(ps, ln, id, attr->value);
    default:
      return file_field(ps, ln, id, attr);
  }
}

// True when [p, p+n) holds a control character other than a tab; eight
// bytes at a time, since most values hold none.
static bool has_control(const char *p, size_t n, const char *limit)
{
  for (size_t i = 0; i < n; i += 8) {
    uint64_t bits;
    if (p + i + 8 <= limit) {
      uint64_t w = load_word(p + i);
      bits = separator_bits(w) & ~byte_bits(w, ' ') & ~byte_bits(w, '\t');
      if (n - i < 8)
        bits &= (1ull << (n - i)) - 1;
    } else {
      bits = 0;
      for (size_t k = i; k < n && k < i + 8; k++)
        if ((unsigned char)p[k] < 32 && p[k] != '\t')
          bits = 1;
    }
    if (bits)
      return true;
  }
  return false;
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
    return fail(ps, PPD_MISSING_ASTERISK, *lineno);
  if (s + 1 < e && s[1] == '%')
    return 2;
  if ((size_t)(e - s) > MAX_LINE && !memchr(s, '"', (size_t)(e - s)))
    return fail(ps, PPD_LINE_TOO_LONG, *lineno);

  const char *p = s + 1;
  ln.kw = p;
  while (p < e && cls[(unsigned char)*p] == CLS_KEY)
    p++;
  ln.kwlen = (size_t)(p - ln.kw);
  if (p < e && cls[(unsigned char)*p] >= CLS_EOL) {
    unsigned char c = (unsigned char)*p;
    return fail(ps, c < 32 ? PPD_ILLEGAL_CHARACTER : PPD_ILLEGAL_MAIN_KEYWORD, *lineno);
  }
  if (!ln.kwlen)
    return fail(ps, p < e && *p != ':' ? PPD_ILLEGAL_WHITESPACE : PPD_ILLEGAL_MAIN_KEYWORD, *lineno);
  if (ln.kwlen == 3 && !memcmp(ln.kw, "End", 3))
    return 2;

  ln.spec = ln.trans = ln.value = p;
  ln.speclen = ln.translen = ln.valuelen = 0;
  ln.quoted = false;
  ln.lineno = *lineno;
  while (p < e && cls[(unsigned char)*p] == CLS_SPACE)
    p++;
  if (p == e)
    return 1;  // a keyword alone, without a value
  if (*p != ':') {
    ln.spec = p;
    while (p < e && *p != '/' && *p != ':') {
      if ((unsigned char)*p < 32 && *p != '\t')
        return fail(ps, PPD_ILLEGAL_OPTION_KEYWORD, *lineno);
      p++;
    }
    const char *send = p;
    while (send > ln.spec && cls[(unsigned char)send[-1]] == CLS_SPACE)
      send--;
    ln.speclen = (size_t)(send - ln.spec);
    if (p == e)
      return fail(ps, PPD_MISSING_VALUE, *lineno);
    if (*p == '/') {
      ln.trans = ++p;
      while (p < e && *p != ':') {
        if ((unsigned char)*p < 32 && *p != '\t')
          return fail(ps, PPD_ILLEGAL_TRANSLATION, *lineno);
        p++;
      }
      if (p == e)
        return fail(ps, PPD_ILLEGAL_TRANSLATION, *lineno);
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
  p++;  // the colon
  while (p < e && cls[(unsigned char)*p] == CLS_SPACE)
    p++;
  // Only a quoted value may be longer than a line should be.
  if ((size_t)(p - s) > MAX_LINE || (p < e && *p != '"' && (size_t)(e - p) > MAX_LINE))
    return fail(ps, PPD_LINE_TOO_LONG, *lineno);
  if (p < e && *p == '"') {
    const char *q = p + 1;
    ln.value = q;
    ln.quoted = true;
    const char *close = (const char *)memchr(q, '"', (size_t)(e - q));
    if (close) {  // the common case: the value ends on its own line
      ln.valuelen = (size_t)(close - q);
      return 1;
    }
    close = (const char *)memchr(e, '"', (size_t)(end - e));
    if (!close)
      return fail(ps, PPD_MISSING_VALUE, *lineno);
    for (const char *nl = e; (nl = (const char *)memchr(nl, ps.sep, (size_t)(close - nl))) != nullptr; nl++)
      (*lineno)++;
    ln.valuelen = (size_t)(close - q);
    const char *eol = (const char *)memchr(close, ps.sep, (size_t)(end - close));
    *next = eol ? eol + 1 : end;
    return 1;
  }
  if (has_control(p, (size_t)(e - p), ps.limit))
    return fail(ps, PPD_ILLEGAL_CHARACTER, *lineno);
  ln.value = p;
  ln.valuelen = (size_t)(e - p);
  return 1;
}


// Finds line ends from a mask of the separator over 64 bytes at a time,
// which costs less than a memchr call per short line.
struct LineScanner {
  const char *base = nullptr;  // first byte the mask describes
  uint64_t mask = 0;           // bit i: base[i] is the separator
  const char *end, *limit;
  char sep;
  LineScanner(const char *e, const char *l, char s) : end(e), limit(l), sep(s) {}
  void load(const char *at)
  {
    base = at;
    mask = 0;
    if (at + 64 <= limit) {
      for (int i = 0; i < 8; i++)
        mask |= byte_bits(load_word(at + 8 * i), (unsigned char)sep) << (8 * i);
    } else {
      for (int i = 0; i < 64 && at + i < end; i++)
        if (at[i] == sep)
          mask |= 1ull << i;
    }
  }
  // The separator at or after from, or end.
  const char *find(const char *from)
  {
    if (from < base || from >= base + 64)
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
  if (len > 64 || p + 64 > ps.limit)
    return false;
  // One pass over the words: no quote and no control byte but blank and tab.
  uint64_t odd = 0;
  for (int i = 0; i < 8; i++) {
    uint64_t w = load_word(p + 8 * i);
    odd |= (byte_bits(w, '"') | (separator_bits(w) & ~byte_bits(w, ' ') & ~byte_bits(w, '\t'))) << (8 * i);
  }
  if (odd & (len == 64 ? ~0ull : (1ull << len) - 1))
    return false;
  Line ln;
  memset(&ln, 0, sizeof(ln));
  ln.kw = s + 1;
  ln.lineno = lineno;
  constraint(ps, ln, p, (size_t)(e - p));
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
      ChoiceBuild *cb = ps.choices.push();
      if (!cb)
        return fail(ps, PPD_ALLOC_ERROR, 0);
      cb->option = o;
      vornStrlcpy(cb->ch.choice, "Custom", sizeof(cb->ch.choice));
      vornStrlcpy(cb->ch.text, ps.custom_text[0] ? ps.custom_text : "Custom", sizeof(cb->ch.text));
      cb->ch.code = ps.custom_code;
    }
  }
  if (ps.symbols.count) {
    Index symbols;
    for (int i = 0; i < ps.attrs.count; i++) {
      ppd_attr_t *a = ps.attrs.data[i];
      if (!strcmp(a->name, "SymbolValue") && a->spec[0] == '^' &&
          index_find(symbols, key_hash(-1, a->spec), [&](int s) { return !strcmp(ps.attrs.data[s]->spec, a->spec); }) < 0 &&
          !index_add(symbols, key_hash(-1, a->spec), i)) {
        free(symbols.slots);
        return fail(ps, PPD_ALLOC_ERROR, 0);
      }
    }
    for (int i = 0; i < ps.symbols.count; i++) {
      ppd_attr_t *a = ps.attrs.data[ps.symbols.data[i].attr];
      Key name(a->value);
      int s = index_find(symbols, key_hash(-1, name.s), [&](int k) { return !strcmp(ps.attrs.data[k]->spec, name.s); });
      if (s < 0)
        continue;
      a->value = ps.attrs.data[s]->value;
      if (ps.symbols.data[i].choice >= 0)
        ps.choices.data[ps.symbols.data[i].choice].ch.code = a->value;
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
static ppd_side_t resolve_side(Parser &ps, const char *keyword, const char *choice, const int *option_final,
                               const int *choice_final)
{
  ppd_side_t side;
  memset(&side, 0, sizeof(side));
  side.any = !choice[0];
  side.page = !vornStrcasecmp(keyword, "PageSize") || !vornStrcasecmp(keyword, "PageRegion");
  int option[2] = {find_option(ps, keyword), -1};
  if (side.page)
    option[1] = find_option(ps, !vornStrcasecmp(keyword, "PageSize") ? "PageRegion" : "PageSize");
  for (int i = 0; i < 2; i++) {
    if (option[i] < 0)
      continue;
    side.option[i] = ps.priv->options + option_final[option[i]];
    if (side.any) {
      side.valid = 1;
      continue;
    }
    int c = find_choice(ps, option[i], choice);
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
  for (int i = 0; i < n; i++) {
    char option[KEYWORD_SIZE], choice[KEYWORD_SIZE];
    memcpy(option, ps.sides.data[i].option.w, 40);
    memcpy(choice, ps.sides.data[i].choice.w, 40);
    option[40] = choice[40] = '\0';
    priv->sides[i] = resolve_side(ps, option, choice, option_final, choice_final);
  }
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
    *ch = ps.choices.data[c].ch;
    ch->option = o;
    if (!ch->code)
      ch->code = (char *)"";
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
  free(ps.side_index.slots);
  free(ps.option_index.slots);
  free(ps.choice_index.slots);
  free(ps.group_index.slots);
  free(ps.size_index.slots);
  free(ps.scratch);
}

// Parse a whole driver file held in data (len bytes and a NUL after them,
// heap memory that the result keeps, or that is freed on failure); returns
// the file or null with the reason in the last-error state.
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
  ps.limit = data + len + 1;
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
    if (!ps.attrs.reserve(lines) || !ps.consts.reserve(lines) || !ps.rconsts.reserve(lines))
      fail(ps, PPD_ALLOC_ERROR, 0);
  }

  int lineno = 0;
  LineScanner lines(end, ps.limit, ps.sep);
  while (ps.status == PPD_OK && p < end) {
    lineno++;
    const char *eol = lines.find(p);
    const char *next = eol < end ? eol + 1 : end;
    if (ps.sep == '\n' && eol > p && eol[-1] == '\r')
      eol--;
    if (!constraint_line(ps, p, eol, lineno)) {
      Line ln;
      int kind = split_line(ps, p, eol, end, ln, &next, &lineno);
      if (kind == 1)
        handle_line(ps, ln, KEYWORD_TABLE.find(ln.kw, ln.kwlen));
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
  char *copy = (char *)malloc(len + 1);
  if (!copy) {
    last_status = PPD_ALLOC_ERROR;
    last_line = 0;
    return nullptr;
  }
  memcpy(copy, data, len);
  copy[len] = '\0';
  return parse_buffer(copy, len);
}

// The size the file's text will have: its own size for a plain file; for
// a gzip file the size its trailer records (modulo 4 GB, so only a hint).
static size_t expected_size(int fd, off_t file_size)
{
  unsigned char head[2], tail[4];
  if (file_size < 18 || pread(fd, head, 2, 0) != 2 || head[0] != 0x1F || head[1] != 0x8B)
    return file_size > 0 ? (size_t)file_size : 0;
  if (pread(fd, tail, 4, file_size - 4) != 4)
    return 0;
  size_t n = (size_t)tail[0] | (size_t)tail[1] << 8 | (size_t)tail[2] << 16 | (size_t)tail[3] << 24;
  return n;
}

// The whole (decompressed) content of an open gzip stream in a new heap
// buffer with one spare byte after it; null with *status set on failure.
static char *read_all(gzFile gz, size_t hint, size_t *len, ppd_status_t *status)
{
  if (hint > MAX_FILE_SIZE)
    hint = MAX_FILE_SIZE;
  size_t cap = hint + 2;  // one byte to see the end, one for the NUL
  size_t used = 0;
  char *buf = (char *)malloc(cap);
  if (!buf) {
    *status = PPD_ALLOC_ERROR;
    return nullptr;
  }
  for (;;) {
    if (cap - used < 2) {
      if (cap > MAX_FILE_SIZE) {
        free(buf);
        *status = PPD_ALLOC_ERROR;
        return nullptr;
      }
      size_t grown = cap < READ_CHUNK ? READ_CHUNK : cap * 2;
      if (grown > MAX_FILE_SIZE + 2)
        grown = MAX_FILE_SIZE + 2;
      char *bigger = (char *)realloc(buf, grown);
      if (!bigger) {
        free(buf);
        *status = PPD_ALLOC_ERROR;
        return nullptr;
      }
      buf = bigger;
      cap = grown;
    }
    size_t want = cap - used - 1;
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
  size_t hint = expected_size(fd, st.st_size);
  gzFile gz = gzdopen(fd, "rb");
  if (!gz) {
    close(fd);
    last_status = PPD_FILE_OPEN_ERROR;
    return nullptr;
  }
  gzbuffer(gz, (unsigned)READ_CHUNK);
  size_t len = 0;
  ppd_status_t status = PPD_OK;
  char *data = read_all(gz, hint, &len, &status);
  gzclose(gz);
  if (!data) {
    last_status = status;
    return nullptr;
  }
  data[len] = '\0';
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
