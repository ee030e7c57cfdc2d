// The line scanner: finds line ends and splits each keyword line into its
// main keyword, option keyword, translation string and value from masks of
// 64 bytes at a time, takes the common constraint lines on a fast path,
// and leaves out lines that cannot be read.
#include "vorn/ppd-read.h"

// Longest keyword line (everything outside a quoted value).
static const size_t MAX_LINE = 65536;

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
  ppdConstraintWords(ps, lineno, tok, toklen, words, true);
  return true;
}

void ppdReadLines(Parser &ps, const char *p, const char *end)
{
  static const ClassTable CLASS_TABLE;
  ps.cls = CLASS_TABLE.cls;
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
        ppdHandleLine(ps, ln);
      else if (kind == 0 && ps.status == PPD_OK && lineno == first)
        skipped_extent(ps, p, eol, end, &next, &lineno);
    }
    p = next;
  }
}
