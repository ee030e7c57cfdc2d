// The keyword lines of a driver file: groups, options and their choices,
// order dependencies, constraints, page sizes, the fields of ppd_file_t that
// single keywords set, and every other line kept as an attribute.
#include "vorn/ppd-read.h"

#include "vorn/vorn.h"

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

// Built once when the library loads, so that no line waits on a guard.
static const KeywordTable KEYWORD_TABLE;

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
  if (!ppdIndexAdd(ps.group_index, key_hash(parent, name), g))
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
  if (!ppdIndexAdd(ps.size_index, h, ps.sizes.count - 1))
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
    int enc = ppdLocalizedName(ln.kw, ln.kwlen) ? ENC_UTF8 : ps.enc;
    if (!ppdCopyText(ps, attr->text, sizeof(attr->text), ln.trans, ln.translen, enc))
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
    if (!ppdIndexAdd(ps.option_index, key_hash(-1, key.s), o))
      return fail(ps, PPD_ALLOC_ERROR, ln.lineno);
  }
  OptBuild *ob = ps.options.data + o;
  ob->opt.ui = ui;
  if (ln.translen) {
    if (!ppdCopyText(ps, ob->opt.text, sizeof(ob->opt.text), ln.trans, ln.translen, ps.enc))
      return fail(ps, PPD_ALLOC_ERROR, ln.lineno);
  } else if (!ob->opt.text[0]) {
    ppdKeywordText(ps, ob->opt.text, sizeof(ob->opt.text), ob->opt.keyword);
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
    return ppdCopyText(ps, text, TEXT_SIZE, slash + 1, (size_t)(end - slash - 1), ps.enc) ? 1 : -1;
  ppdKeywordText(ps, text, TEXT_SIZE, name);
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
  if (!stored || !written || !ppdIndexAdd(ps.side_index, h, ps.sides.count - 1))
    return -1;
  const char *option = w.word[2 * half], *choice = w.word[2 * half + 1];
  size_t option_len = field_length(option, w.len[2 * half]), choice_len = field_length(choice, w.len[2 * half + 1]);
  stored->option = make_field(option, option_len);
  stored->choice = make_field(choice, choice_len);
  *written = {span, len, option, choice, (uint32_t)option_len, (uint32_t)choice_len};
  return ps.sides.count - 1;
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
bool ppdConstraintWords(Parser &ps, int lineno, const char **tok, const size_t *toklen, int n, bool spans)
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
  return ppdConstraintWords(ps, lineno, tok, toklen, n, false);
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
    if (!ppdIndexAdd(ps.choice_index, h, c))
      return fail(ps, PPD_ALLOC_ERROR, ln.lineno);
    if (!attr->text[0] && !ppdPlainAscii(ln.selector, len)) {
      // The keyword stands for the text: it must be UTF-8 too.
      char *text = (char *)arena_alloc(ps.priv, TEXT_SIZE);
      if (!text)
        return fail(ps, PPD_ALLOC_ERROR, ln.lineno);
      memset(text, 0, TEXT_SIZE);
      ppdKeywordText(ps, text, TEXT_SIZE, name);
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
      *field = ppdDupText(ps, attr->value, strlen(attr->value), false);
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
bool ppdHandleLine(Parser &ps, const Line &ln)
{
  keyword_id_t id = KEYWORD_TABLE.find(ln.kw, ln.kwlen);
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
    char *v = ppdValueInPlace(ln, false);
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
  attr->value = ppdValueInPlace(ln, hex);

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
