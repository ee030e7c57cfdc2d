// Marking choices of a driver file: defaults, single choices, option lists
// with the standard names, conflicts between marked choices, page sizes
// (custom ones too) and the attribute lookups.
#include <stdlib.h>
#include <string.h>

#include "vorn/ppd-private.h"
#include "vorn/ppd.h"
#include "vorn/vorn.h"

// Largest custom page side we accept, in points (about 35 m).
static const double MAX_CUSTOM_POINTS = 100000.0;

// ------------------------------------------------------------ iteration

// Call fn on every option of the file, groups and subgroups.
template <typename Fn>
static void each_option(ppd_file_t *ppd, Fn fn)
{
  if (ppd->priv && ppd->priv->options) {
    for (int i = 0; i < ppd->priv->num_options; i++)
      fn(ppd->priv->options + i);
    return;
  }
  for (int g = 0; g < ppd->num_groups; g++) {
    ppd_group_t *group = ppd->groups + g;
    for (int o = 0; o < group->num_options; o++)
      fn(group->options + o);
    for (int s = 0; s < group->num_subgroups; s++)
      for (int o = 0; o < group->subgroups[s].num_options; o++)
        fn(group->subgroups[s].options + o);
  }
}

static bool is_page_keyword(const char *keyword)
{
  return !vornStrcasecmp(keyword, "PageSize") || !vornStrcasecmp(keyword, "PageRegion");
}

static bool is_custom_name(const char *name)
{
  return !vornStrncasecmp(name, "Custom.", 7);
}

// Choices that stand for "nothing chosen" when a constraint names no choice.
static bool none_like(const char *choice)
{
  return !vornStrcasecmp(choice, "None") || !vornStrcasecmp(choice, "False") || !vornStrcasecmp(choice, "Off");
}

static ppd_choice_t *first_marked(ppd_option_t *option)
{
  for (int i = 0; option && i < option->num_choices; i++)
    if (option->choices[i].marked)
      return option->choices + i;
  return nullptr;
}

// ---------------------------------------------------------------- lookups

ppd_option_t *ppdFindOption(ppd_file_t *ppd, const char *keyword)
{
  if (!ppd || !keyword)
    return nullptr;
  ppd_private_s *priv = ppd->priv;
  if (priv && priv->option_slots) {
    char key[41];
    vornStrlcpy(key, keyword, sizeof(key));
    uint32_t h = ppdHashKeyword(key, strlen(key));
    for (unsigned i = h & priv->option_mask;; i = (i + 1) & priv->option_mask) {
      const ppd_slot_t &s = priv->option_slots[i];
      if (s.value < 0)
        return nullptr;
      if (s.hash == h && !vornStrcasecmp(priv->options[s.value].keyword, key))
        return priv->options + s.value;
    }
  }
  ppd_option_t *exact = nullptr, *loose = nullptr;
  each_option(ppd, [&](ppd_option_t *o) {
    if (!exact && !strcmp(o->keyword, keyword))
      exact = o;
    if (!loose && !vornStrcasecmp(o->keyword, keyword))
      loose = o;
  });
  return exact ? exact : loose;
}

ppd_choice_t *ppdFindChoice(ppd_option_t *option, const char *choice)
{
  if (!option || !choice)
    return nullptr;
  // The first letter rules out most choices before the whole comparison.
  for (int i = 0; i < option->num_choices; i++)
    if (option->choices[i].choice[0] == choice[0] && !strcmp(option->choices[i].choice, choice))
      return option->choices + i;
  for (int i = 0; i < option->num_choices; i++)
    if (!vornStrcasecmp(option->choices[i].choice, choice))
      return option->choices + i;
  return nullptr;
}

ppd_choice_t *ppdFindMarkedChoice(ppd_file_t *ppd, const char *keyword)
{
  return first_marked(ppdFindOption(ppd, keyword));
}

// Attribute i matches name (ignoring case) and selector when selector is given.
static bool attr_matches(const ppd_attr_t *attr, const char *name, const char *selector)
{
  return !vornStrcasecmp(attr->name, name) && (!selector || !vornStrcasecmp(attr->selector, selector));
}

// The first matching attribute at index from or later; moves the cursor.
static ppd_attr_t *find_attr_from(ppd_file_t *ppd, int from, const char *name, const char *selector)
{
  for (int i = from; i < ppd->num_attrs; i++) {
    if (attr_matches(ppd->attrs[i], name, selector)) {
      ppd->cur_attr = i;
      return ppd->attrs[i];
    }
  }
  ppd->cur_attr = ppd->num_attrs;
  return nullptr;
}

ppd_attr_t *ppdFindAttr(ppd_file_t *ppd, const char *name, const char *selector)
{
  if (!ppd || !name || !ppd->attrs)
    return nullptr;
  return find_attr_from(ppd, 0, name, selector);
}

ppd_attr_t *ppdFindNextAttr(ppd_file_t *ppd, const char *name, const char *selector)
{
  if (!ppd || !name || !ppd->attrs || ppd->cur_attr < 0 || ppd->cur_attr >= ppd->num_attrs)
    return nullptr;
  return find_attr_from(ppd, ppd->cur_attr + 1, name, selector);
}

// ------------------------------------------------------------- page sizes

// Read "Custom.WxH[unit]" (units in, cm, mm, pt; points without one) into
// points; 1 when the text is such a size with both sides above zero.
static int parse_custom(const char *name, double *width, double *length)
{
  static const struct {
    const char *unit;
    double points;
  } UNITS[] = {{"", 1.0}, {"pt", 1.0}, {"in", 72.0}, {"cm", 72.0 / 2.54}, {"mm", 72.0 / 25.4}};
  if (!name || !is_custom_name(name))
    return 0;
  const char *p = name + 7;
  double w, l;
  if (!ppdParseNumber(&p, &w) || (*p != 'x' && *p != 'X'))
    return 0;
  p++;
  if (!ppdParseNumber(&p, &l))
    return 0;
  for (const auto &u : UNITS) {
    if (vornStrcasecmp(p, u.unit))
      continue;
    w *= u.points;
    l *= u.points;
    if (!(w > 0 && l > 0 && w <= MAX_CUSTOM_POINTS && l <= MAX_CUSTOM_POINTS))
      return 0;
    *width = w;
    *length = l;
    return 1;
  }
  return 0;
}

static ppd_size_t *custom_record(ppd_file_t *ppd)
{
  if (ppd->priv)
    return ppd->priv->custom_size;
  for (int i = 0; i < ppd->num_sizes; i++)
    if (!strcmp(ppd->sizes[i].name, "Custom"))
      return ppd->sizes + i;
  return nullptr;
}

static ppd_size_t *named_size(ppd_file_t *ppd, const char *name)
{
  for (int i = 0; i < ppd->num_sizes; i++)
    if (!strcmp(ppd->sizes[i].name, name))
      return ppd->sizes + i;
  for (int i = 0; i < ppd->num_sizes; i++)
    if (!vornStrcasecmp(ppd->sizes[i].name, name))
      return ppd->sizes + i;
  return nullptr;
}

// The marked choice of PageSize, else of PageRegion.
static ppd_choice_t *marked_page_choice(ppd_file_t *ppd)
{
  ppd_choice_t *c = ppdFindMarkedChoice(ppd, "PageSize");
  return c ? c : ppdFindMarkedChoice(ppd, "PageRegion");
}

ppd_size_t *ppdPageSize(ppd_file_t *ppd, const char *name)
{
  if (!ppd)
    return nullptr;
  if (!name) {
    ppd_choice_t *c = marked_page_choice(ppd);
    if (c)
      return !strcmp(c->choice, "Custom") ? custom_record(ppd) : named_size(ppd, c->choice);
    for (int i = 0; i < ppd->num_sizes; i++)
      if (ppd->sizes[i].marked)
        return ppd->sizes + i;
    return nullptr;
  }
  if (is_custom_name(name)) {
    ppd_size_t *custom = custom_record(ppd);
    double w, l;
    if (!custom || !parse_custom(name, &w, &l))
      return nullptr;
    custom->width = (float)w;
    custom->length = (float)l;
    custom->left = ppd->custom_margins[0];
    custom->bottom = ppd->custom_margins[1];
    custom->right = (float)w - ppd->custom_margins[2];
    custom->top = (float)l - ppd->custom_margins[3];
    return custom;
  }
  return named_size(ppd, name);
}

// Size records marked after the page size choice.
static void mark_sizes(ppd_file_t *ppd)
{
  for (int i = 0; i < ppd->num_sizes; i++)
    ppd->sizes[i].marked = 0;
  ppd_size_t *size = ppdPageSize(ppd, nullptr);
  if (size)
    size->marked = 1;
}

// ---------------------------------------------------------------- marking

// Mark choice c of option o: alone, or beside the others of a pick-many.
static void set_mark(ppd_option_t *o, ppd_choice_t *c)
{
  if (o->ui != PPD_UI_PICKMANY)
    for (int i = 0; i < o->num_choices; i++)
      o->choices[i].marked = 0;
  c->marked = 1;
}

// Make the other page option (PageRegion for PageSize and the reverse)
// mark the choice of the same name, or none when it has no such choice.
static void follow_page(ppd_file_t *ppd, ppd_option_t *from, const char *choice)
{
  const char *other = !vornStrcasecmp(from->keyword, "PageSize") ? "PageRegion" : "PageSize";
  ppd_option_t *o = ppdFindOption(ppd, other);
  if (!o || o == from)
    return;
  for (int i = 0; i < o->num_choices; i++)
    o->choices[i].marked = 0;
  ppd_choice_t *c = ppdFindChoice(o, choice);
  if (c)
    c->marked = 1;
}

// Mark one choice without recomputing conflicts; returns 1 when a choice
// was marked.
static int mark_one(ppd_file_t *ppd, const char *keyword, const char *choice)
{
  if (!keyword || !choice)
    return 0;
  if (is_page_keyword(keyword) && is_custom_name(choice)) {
    if (!ppdPageSize(ppd, choice))
      return 0;
    ppd_option_t *o = ppdFindOption(ppd, "PageSize");
    ppd_choice_t *c = ppdFindChoice(o, "Custom");
    if (!c)
      return 0;
    set_mark(o, c);
    follow_page(ppd, o, "Custom");
    mark_sizes(ppd);
    return 1;
  }
  ppd_option_t *o = ppdFindOption(ppd, keyword);
  ppd_choice_t *c = ppdFindChoice(o, choice);
  if (!c)
    return 0;
  set_mark(o, c);
  if (is_page_keyword(o->keyword)) {
    follow_page(ppd, o, c->choice);
    mark_sizes(ppd);
  }
  return 1;
}

void ppdMarkDefaults(ppd_file_t *ppd)
{
  if (!ppd)
    return;
  ppd_option_t *custom_default = nullptr;
  each_option(ppd, [&](ppd_option_t *o) {
    for (int i = 0; i < o->num_choices; i++)
      o->choices[i].marked = 0;
    ppd_choice_t *c = ppdFindChoice(o, o->defchoice);
    if (c)
      c->marked = 1;
    else if (is_page_keyword(o->keyword) && is_custom_name(o->defchoice))
      custom_default = o;  // a saved "Custom.WxH" default
  });
  if (custom_default)
    mark_one(ppd, custom_default->keyword, custom_default->defchoice);
  // PageRegion follows PageSize; PageSize follows PageRegion only when it
  // has no default of its own.
  ppd_option_t *size = ppdFindOption(ppd, "PageSize");
  ppd_option_t *region = ppdFindOption(ppd, "PageRegion");
  ppd_choice_t *c = first_marked(size);
  if (c)
    follow_page(ppd, size, c->choice);
  else if ((c = first_marked(region)) != nullptr)
    follow_page(ppd, region, c->choice);
  mark_sizes(ppd);
  ppdConflicts(ppd);
}

int ppdMarkOption(ppd_file_t *ppd, const char *keyword, const char *choice)
{
  if (!ppd)
    return 0;
  mark_one(ppd, keyword, choice);
  return ppdConflicts(ppd);
}

// -------------------------------------------------------------- conflicts

// Resolve one side of a constraint by keyword and choice ("" for none).
static ppd_side_t resolve_side(ppd_file_t *ppd, const char *keyword, const char *choice)
{
  ppd_side_t side;
  memset(&side, 0, sizeof(side));
  side.any = !choice[0];
  side.page = is_page_keyword(keyword);
  side.option[0] = ppdFindOption(ppd, keyword);
  if (side.page)
    side.option[1] = ppdFindOption(ppd, !vornStrcasecmp(keyword, "PageSize") ? "PageRegion" : "PageSize");
  for (int i = 0; i < 2; i++) {
    if (!side.option[i])
      continue;
    if (side.any)
      side.valid = 1;
    else if ((side.choice[i] = ppdFindChoice(side.option[i], choice)) != nullptr)
      side.valid = 1;
  }
  return side;
}

// Sides and constraint positions describing ppd->consts.
struct Resolution {
  ppd_side_t *sides;
  int num_sides;
  ppd_option_t **flags;
  const ppd_rconst_t *rconsts;
  bool owned;  // made for this call only (a file without reader tables)
};

// The reader's tables while they still describe ppd->consts, else a fresh
// resolution with one side per constraint side (kept in priv when there is
// one).  False when there is nothing to check or memory runs out.
static bool resolve(ppd_file_t *ppd, Resolution *res)
{
  ppd_private_s *priv = ppd->priv;
  int n = ppd->num_consts;
  if (n <= 0 || !ppd->consts)
    return false;
  if (priv && priv->rconsts && priv->rconsts_for == ppd->consts && priv->rconsts_count == n) {
    *res = {priv->sides, priv->num_sides, priv->side_flags, priv->rconsts, false};
    return true;
  }
  ppd_side_t *sides = (ppd_side_t *)malloc(sizeof(ppd_side_t) * 2 * (size_t)n);
  ppd_option_t **flags = (ppd_option_t **)malloc(sizeof(ppd_option_t *) * 2 * (size_t)n);
  ppd_rconst_t *rconsts = (ppd_rconst_t *)malloc(sizeof(ppd_rconst_t) * (size_t)n);
  if (!sides || !flags || !rconsts) {
    free(sides);
    free(flags);
    free(rconsts);
    return false;
  }
  for (int i = 0; i < n; i++) {
    const ppd_const_t *c = ppd->consts + i;
    sides[2 * i] = resolve_side(ppd, c->option1, c->choice1);
    sides[2 * i + 1] = resolve_side(ppd, c->option2, c->choice2);
    rconsts[i].side[0] = 2 * i;
    rconsts[i].side[1] = 2 * i + 1;
  }
  *res = {sides, 2 * n, flags, rconsts, priv == nullptr};
  if (priv) {
    free(priv->sides);
    free(priv->side_flags);
    free(priv->rconsts);
    priv->sides = sides;
    priv->num_sides = 2 * n;
    priv->side_flags = flags;
    priv->rconsts = rconsts;
    priv->rconsts_for = ppd->consts;
    priv->rconsts_count = n;
  }
  return true;
}

// Marks of PageSize and PageRegion, looked at once per conflict check.
struct PageMarks {
  ppd_option_t *size, *region;
  bool size_marked, region_marked;
};

// When the side holds, the option to flag goes into *flag.
static bool side_holds(const ppd_side_t &side, const PageMarks &pm, ppd_option_t **flag)
{
  if (!side.valid)
    return false;
  int i = 0;
  if (side.page) {
    // PageRegion is PageSize under another name: a side naming one of
    // them is checked against the other when only that one is marked.
    auto marked = [&](ppd_option_t *o) {
      return o && ((o == pm.size && pm.size_marked) || (o == pm.region && pm.region_marked) ||
                   (o != pm.size && o != pm.region && first_marked(o)));
    };
    if (marked(side.option[0]))
      i = 0;
    else if (marked(side.option[1]))
      i = 1;
    else
      return false;
  }
  ppd_option_t *o = side.option[i];
  if (!o)
    return false;
  bool holds = false;
  if (side.any) {
    for (int c = 0; c < o->num_choices && !holds; c++)
      holds = o->choices[c].marked && !none_like(o->choices[c].choice);
  } else {
    holds = side.choice[i] && side.choice[i]->marked;
  }
  if (!holds)
    return false;
  // The dialog shows PageSize only; its conflicts are where the user sees them.
  *flag = (o == pm.region && pm.size) ? pm.size : o;
  return true;
}

int ppdConflicts(ppd_file_t *ppd)
{
  if (!ppd)
    return 0;
  each_option(ppd, [](ppd_option_t *o) { o->conflicted = 0; });
  Resolution res;
  if (resolve(ppd, &res)) {
    PageMarks pm;
    pm.size = ppdFindOption(ppd, "PageSize");
    pm.region = ppdFindOption(ppd, "PageRegion");
    pm.size_marked = first_marked(pm.size) != nullptr;
    pm.region_marked = first_marked(pm.region) != nullptr;
    // Each distinct side once, then every constraint from those answers.
    for (int s = 0; s < res.num_sides; s++)
      if (!side_holds(res.sides[s], pm, res.flags + s))
        res.flags[s] = nullptr;
    for (int i = 0; i < ppd->num_consts; i++) {
      ppd_option_t *a = res.flags[res.rconsts[i].side[0]], *b = res.flags[res.rconsts[i].side[1]];
      if (a && b) {
        a->conflicted = 1;
        b->conflicted = 1;
      }
    }
    if (res.owned) {
      free(res.sides);
      free(res.flags);
      free((void *)res.rconsts);
    }
  }
  int count = 0;
  each_option(ppd, [&](ppd_option_t *o) { count += o->conflicted ? 1 : 0; });
  return count;
}

// ------------------------------------------------------------ option lists

// One entry of a "media" value: a page size, else an input slot, else a
// media type.
static void mark_media(ppd_file_t *ppd, const char *name)
{
  static const char *const KEYWORDS[] = {"PageSize", "InputSlot", "MediaType"};
  if (is_custom_name(name)) {
    mark_one(ppd, "PageSize", name);
    return;
  }
  for (const char *keyword : KEYWORDS)
    if (mark_one(ppd, keyword, name))
      return;
}

// "output-bin" names such as "face-up" against OutputBin choices such as
// "FaceUp": exact, then ignoring case, then also ignoring "-" and "_".
static void mark_output_bin(ppd_file_t *ppd, const char *bin)
{
  if (mark_one(ppd, "OutputBin", bin))
    return;
  ppd_option_t *o = ppdFindOption(ppd, "OutputBin");
  auto squeeze = [](const char *s, char *out, size_t size) {
    size_t n = 0;
    for (; *s && n + 1 < size; s++)
      if (*s != '-' && *s != '_')
        out[n++] = *s;
    out[n] = '\0';
  };
  char want[64], have[64];
  squeeze(bin, want, sizeof(want));
  for (int i = 0; o && i < o->num_choices; i++) {
    squeeze(o->choices[i].choice, have, sizeof(have));
    if (!vornStrcasecmp(want, have)) {
      set_mark(o, o->choices + i);
      return;
    }
  }
}

// "sides" values to Duplex choices.
static void mark_sides(ppd_file_t *ppd, const char *sides)
{
  static const struct {
    const char *sides;
    const char *choices[3];
  } MAP[] = {
    {"one-sided", {"None", "Off", "False"}},
    {"two-sided-long-edge", {"DuplexNoTumble", nullptr, nullptr}},
    {"two-sided-short-edge", {"DuplexTumble", nullptr, nullptr}},
  };
  for (const auto &m : MAP) {
    if (vornStrcasecmp(sides, m.sides))
      continue;
    for (const char *choice : m.choices)
      if (choice && mark_one(ppd, "Duplex", choice))
        return;
    return;
  }
}

int vornMarkOptions(ppd_file_t *ppd, int num_options, const struct vorn_option_s *options)
{
  if (!ppd)
    return 0;
  for (int i = 0; options && i < num_options; i++) {
    const char *name = options[i].name, *value = options[i].value;
    if (!name || !value)
      continue;
    if (!vornStrcasecmp(name, "media")) {
      // A comma-separated list; entries longer than any keyword are skipped.
      const char *p = value;
      while (*p) {
        const char *comma = strchr(p, ',');
        size_t len = comma ? (size_t)(comma - p) : strlen(p);
        while (len && (*p == ' ' || *p == '\t')) {
          p++;
          len--;
        }
        while (len && (p[len - 1] == ' ' || p[len - 1] == '\t'))
          len--;
        char entry[128];
        if (len && len < sizeof(entry)) {
          memcpy(entry, p, len);
          entry[len] = '\0';
          mark_media(ppd, entry);
        }
        if (!comma)
          break;
        p = comma + 1;
      }
    } else if (!vornStrcasecmp(name, "sides")) {
      mark_sides(ppd, value);
    } else if (!vornStrcasecmp(name, "output-bin")) {
      mark_output_bin(ppd, value);
    } else {
      mark_one(ppd, name, value);
    }
  }
  return ppdConflicts(ppd);
}
