// Texts of driver files: hex substrings decoded, line ends of quoted values
// made LF, and display texts converted to UTF-8 from the file's encoding
// (Latin-1 read as Windows-1252, Mac Roman, UTF-8 with U+FFFD for what is
// malformed, or a guess when the file names none).
#include "vorn/ppd-read.h"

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
bool ppdPlainAscii(const char *p, size_t n)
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
size_t ppdToUtf8(char *dst, size_t size, const char *src, size_t len, int enc)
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
char *ppdValueInPlace(const Line &ln, bool hex)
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
int ppdCopyText(Parser &ps, char *dst, size_t size, const char *src, size_t len, int enc)
{
  if (len < size && ppdPlainAscii(src, len)) {
    copy_short(dst, size, src, len);
    return 1;
  }
  if (!memchr(src, '<', len)) {
    ppdToUtf8(dst, size, src, len, enc);
    return 1;
  }
  char *buf = scratch(ps, len + 1);
  if (!buf)
    return 0;
  size_t n = decode_text(src, len, buf, true);
  ppdToUtf8(dst, size, buf, n, enc);
  return 1;
}

// Display text made of a keyword (a NUL-terminated field) into a fixed
// field of size bytes: as it is when it is ASCII, else converted like a
// translation string so that it is UTF-8.
void ppdKeywordText(Parser &ps, char *dst, size_t size, const char *keyword)
{
  size_t len = 0;
  bool ascii = true;
  for (; keyword[len]; len++)
    ascii = ascii && (unsigned char)keyword[len] < 0x80;
  if (ascii && len < size)
    memcpy(dst, keyword, len + 1);
  else
    ppdToUtf8(dst, size, keyword, len, ps.enc);
}

// Display text as an arena string (hex-decoded, UTF-8); null when memory
// runs out.
char *ppdDupText(Parser &ps, const char *src, size_t len, bool hex)
{
  char *buf = scratch(ps, len + 1);
  if (!buf)
    return nullptr;
  size_t n = decode_text(src, len, buf, hex);
  size_t size = n * 3 + 1;
  char *out = (char *)arena_alloc(ps.priv, size);
  if (out)
    ppdToUtf8(out, size, buf, n, ps.enc);
  return out;
}

// Attributes named "ll.Keyword" or "ll_CC.Keyword" carry UTF-8 texts
// whatever the file's encoding (bytes that are not UTF-8 there show as
// replacement characters).
bool ppdLocalizedName(const char *kw, size_t len)
{
  auto lower = [](char c) { return c >= 'a' && c <= 'z'; };
  auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (len < 4 || !lower(kw[0]) || !lower(kw[1]))
    return false;
  if (kw[2] == '.')
    return true;
  return len > 6 && kw[2] == '_' && alpha(kw[3]) && alpha(kw[4]) && kw[5] == '.';
}

// The first *LanguageEncoding line decides how texts convert, wherever it is.
int ppdFindEncoding(const char *data, size_t len)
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
