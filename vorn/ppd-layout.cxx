// After the last line: pending defaults, order dependencies, the Custom page
// size and symbol values applied, then groups, options, choices, constraint
// sides and sizes laid out in the arena where ppdClose releases them.
#include "vorn/ppd-read.h"

#include "vorn/vorn.h"

// Defaults, order dependencies, the Custom page size choice, symbols.
bool ppdApplyPending(Parser &ps)
{
  // Entries run in array order, so a later default for the same option overwrites an earlier one.
  // An entry whose option was not found is dropped without an error.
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
    // Custom is added only when PageSize exists and has no such choice yet, so one written in the
    // file is kept as it is.
    if (o >= 0 && find_choice(ps, o, "Custom") < 0) {
      ChoiceBuild *cb = ps.choices.push_uninitialized();
      if (!cb)
        return fail(ps, PPD_ALLOC_ERROR, 0);
      cb->option = o;
      cb->name = CUSTOM_FIELD;
      cb->text = ps.custom_text[0] ? ps.custom_text : CUSTOM_FIELD;
      // ppdLayout copies exactly text_size bytes with memcpy, so this must match the buffer picked
      // on the line before. The record was pushed uninitialized, and each of the five fields set
      // here is read there.
      cb->text_size = ps.custom_text[0] ? TEXT_SIZE : KEYWORD_SIZE;
      cb->code = ps.custom_code;
    }
  }
  if (ps.symbols.count) {
    Index symbols;
    for (int i = 0; i < ps.attrs.count; i++) {
      ppd_attr_t *a = ps.attrs.data[i];
      // The order of the tests matters: the lookup comes before the add, so the first SymbolValue
      // for a selector wins and repeats are passed over. The body is reached only when the add
      // itself failed.
      if (!strcmp(a->name, "SymbolValue") && a->selector[0] == '^' &&
          index_find(symbols, key_hash(-1, a->selector), [&](int s) { return !strcmp(ps.attrs.data[s]->selector, a->selector); }) < 0 &&
          !ppdIndexAdd(symbols, key_hash(-1, a->selector), i)) {
        free(symbols.slots);
        return fail(ps, PPD_ALLOC_ERROR, 0);
      }
    }
    for (int i = 0; i < ps.symbols.count; i++) {
      ppd_attr_t *a = ps.attrs.data[ps.symbols.data[i].attr];
      Key name(a->value);
      int s = index_find(symbols, key_hash(-1, name.s), [&](int k) { return !strcmp(ps.attrs.data[k]->selector, name.s); });
      // A symbol without a definition leaves the attribute and its choice with the value as
      // written.
      if (s < 0)
        continue;
      // Only the pointer is taken over: the attribute, the choice's code and the SymbolValue
      // attribute then share one text.
      a->value = ps.attrs.data[s]->value;
      if (ps.symbols.data[i].choice >= 0)
        ps.choices.data[ps.symbols.data[i].choice].code = a->value;
    }
    free(symbols.slots);
  }
  ppd_file_t *ppd = ps.ppd;
  // With a parameter range of 0 to 1000 and a largest medium of 612, the maximum becomes 612; with
  // a medium of 2000 it stays 1000. Without a parameter the range runs from 0 to the medium, or to
  // 0 when that is absent too.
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
  // A side naming PageSize or PageRegion stands for both: slot 0 holds the option as written, slot
  // 1 its counterpart. For other keywords slot 1 stays -1 and is skipped below.
  int option[2] = {find_option_in_text(ps, keyword, len), -1};
  if (side.page)
    option[1] = find_option(ps, size ? "PageRegion" : "PageSize");
  for (int i = 0; i < 2; i++) {
    if (option[i] < 0)
      continue;
    // priv->options must already point at the final array, and find_option must still return build
    // positions, which option_final then translates.
    side.option[i] = ps.priv->options + option_final[option[i]];
    if (side.any) {
      side.valid = 1;
      continue;
    }
    // Choices are hashed under the build position of their option, so the lookup uses option[i]
    // and not its final position.
    int c = index_find(ps.choice_index, key_hash_in_text(option[i], choice, choice_len), [&](int k) {
      return ps.choices.data[k].option == option[i] && keyword_is(ps.choices.data[k].name, choice, choice_len);
    });
    // One match is enough to make the side valid. If just one of the two page options has the
    // choice, the other keeps its option pointer with a null choice.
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
  // Ownership of the array moves to priv, so the parser must no longer hold it.
  ps.rconsts.data = nullptr;
  priv->rconsts_for = ps.consts.data;
  priv->rconsts_count = ps.consts.count;
  return true;
}

// Lay groups, options and choices out in the arena: all options in one
// array in group order (a group's own options, then its subgroups'), all
// choices in one array in option order.
bool ppdLayout(Parser &ps)
{
  ppd_file_t *ppd = ps.ppd;
  ppd_private_s *priv = ps.priv;
  int ng = ps.groups.count, no = ps.options.count, nc = ps.choices.count;
  // One zeroed block holds all seven tables, released by a single free. With 3 groups, 5 options
  // and 12 choices, option_final starts at 12, choice_start at 17 and choice_final at 22, ending
  // at 34 of 36 ints.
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
  // Walking backwards and putting each subgroup at the head leaves the list in file order: for
  // subgroups 1 and 3 of group 0, 3 goes in first and 1 lands before it.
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
  // If group A has 2 options of its own, its subgroup 3 and the next group B 1, they start at 0, 2
  // and 5. Just one level of nesting is walked, so a parent must itself be a top group.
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
  // group_count was cleared to serve again, now as the next free place within each group.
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
  // Running sum of the counts: options with 2, 0 and 3 choices start at 0, 2 and 2.
  for (int f = 0; f < no; f++) {
    choice_start[f] = pos;
    pos += count_by_final[f];
  }
  for (int i = 0; i < no; i++) {
    ppd_option_t *o = opts + option_final[i];
    *o = ps.options.data[i].opt;
    o->choices = chs + choice_start[option_final[i]];
    // The count restarts at zero because the loop below uses it as the position for the next
    // choice, which keeps choices in build order within their option.
    o->num_choices = 0;
  }
  for (int c = 0; c < nc; c++) {
    ppd_option_t *o = opts + option_final[ps.choices.data[c].option];
    ppd_choice_t *ch = o->choices + o->num_choices++;
    const ChoiceBuild &cb = ps.choices.data[c];
    ch->marked = 0;
    memcpy(ch->choice, cb.name, KEYWORD_SIZE);
    memcpy(ch->text, cb.text, cb.text_size);
    // A choice without code gets an empty literal, never null; it must not be written to or freed.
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

  // This has to run before the index is rewritten below, since resolve_side looks options up by
  // build position. The same holds for the two find_option calls above.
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
  // The slots now belong to priv; clearing the pointer keeps the parser from holding them as well.
  ix.slots = nullptr;
  return true;
}

// The size list: named sizes in the order first seen, then "Custom".
bool ppdLayoutSizes(Parser &ps)
{
  ppd_file_t *ppd = ps.ppd;
  int n = ps.sizes.count + (ppd->variable_sizes ? 1 : 0);
  ppd_size_t *sizes = (ppd_size_t *)arena_alloc(ps.priv, sizeof(ppd_size_t) * (size_t)(n + 1));
  if (!sizes)
    return fail(ps, PPD_ALLOC_ERROR, 0);
  for (int i = 0; i < ps.sizes.count; i++) {
    sizes[i] = ps.sizes.data[i].size;
    // A size without an imageable area gets the full page: 612 by 792 gives left and bottom 0,
    // right 612, top 792.
    if (!ps.sizes.data[i].have_area) {
      sizes[i].left = sizes[i].bottom = 0;
      sizes[i].right = sizes[i].width;
      sizes[i].top = sizes[i].length;
    }
  }
  if (ppd->variable_sizes) {
    // Custom takes the last counted place, after the named sizes, with all dimensions zero.
    ppd_size_t *custom = sizes + ps.sizes.count;
    memset(custom, 0, sizeof(*custom));
    vornStrlcpy(custom->name, "Custom", sizeof(custom->name));
    ps.priv->custom_size = custom;
  }
  ppd->sizes = sizes;
  ppd->num_sizes = n;
  return true;
}
