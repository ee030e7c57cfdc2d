// Option lists (name=value pairs) and their translation into IPP attributes.
#include "vorn/vorn.h"

#include <ctype.h>
#include <stdlib.h>

// Index of the option called name, or -1.
static int find_option(const char *name, int num_options, const vorn_option_t *options)
{
  // Uses the same comparison as find_rule, so the list and RULES agree on which names are equal.
  for (int i = 0; i < num_options; i++)
    if (!vornStrcasecmp(options[i].name, name))
      return i;
  return -1;
}

// Add or replace; the list keeps the order in which names first came.
int vornAddOption(const char *name, const char *value, int num_options, vorn_option_t **options)
{
  // Refused input returns the count unchanged, so a caller can assign the result back to its count
  // without a check.
  if (!name || !*name || !value || !options || num_options < 0)
    return num_options;
  int i = find_option(name, num_options, *options);
  // Copied before the old value is freed: a failed copy leaves the list as it was, and value may
  // even point into the entry being replaced.
  char *copy = vornStrdup(value);
  if (!copy)
    return num_options;
  if (i >= 0) {
    // Only the value changes; the entry keeps its place and the spelling of its first name.
    free((*options)[i].value);
    (*options)[i].value = copy;
    return num_options;
  }
  char *name_copy = vornStrdup(name);
  // With a count of 0 the caller's pointer is ignored and realloc allocates afresh, so the pointer
  // need not be initialised.
  vorn_option_t *grown =
      (vorn_option_t *)realloc(num_options ? *options : nullptr, (num_options + 1) * sizeof(vorn_option_t));
  if (!name_copy || !grown) {
    free(name_copy);
    free(copy);
    // realloc may have moved the list and released the old block, so the caller needs the new
    // address even though no option was added. If realloc itself failed, the old list is still
    // valid.
    if (grown)
      *options = grown;
    return num_options;
  }
  *options = grown;
  // The list owns both copies from here on; vornFreeOptions releases them.
  grown[num_options].name = name_copy;
  grown[num_options].value = copy;
  return num_options + 1;
}

// Parse words of the form name, name=value and name="value with blanks"
// (backslash escapes the next character inside quotes).
int vornParseOptions(const char *arg, int num_options, vorn_option_t **options)
{
  if (!arg || !options || num_options < 0)
    return num_options;
  size_t len = strlen(arg);
  // A name or value is never longer than the whole argument, so buffers of this size need no
  // bounds checks below.
  char *name = (char *)malloc(len + 1), *value = (char *)malloc(len + 1);
  if (!name || !value) {
    free(name);
    free(value);
    return num_options;
  }
  const char *p = arg;
  for (;;) {
    while (isspace((unsigned char)*p))
      p++;
    if (!*p)
      break;
    size_t n = 0, v = 0;
    // A name ends at "=" or a blank, so "a = b" is read as two bare words, "a" and "b", with a
    // nameless "=" between them.
    while (*p && *p != '=' && !isspace((unsigned char)*p))
      name[n++] = *p++;
    name[n] = '\0';
    if (*p == '=') {
      p++;
      while (*p && !isspace((unsigned char)*p)) {
        // Quotes may open anywhere in a value, and the value goes on after they close: a"b c"d
        // gives "ab cd".
        if (*p == '"') {
          // A quoted run: everything up to the closing quote, escapes undone.
          for (p++; *p && *p != '"'; p++) {
            // A backslash that ends the argument has nothing to escape and is kept as it is.
            // Outside quotes a backslash is an ordinary character.
            if (*p == '\\' && p[1])
              p++;
            value[v++] = *p;
          }
          // An unclosed quote runs to the end of the argument; p must then stay on the terminator.
          if (*p == '"')
            p++;
        } else {
          value[v++] = *p++;
        }
      }
    }
    value[v] = '\0';
    // A word such as "=x" has no name and is dropped. A bare word is stored with an empty value,
    // which parse_boolean later reads as true.
    if (n)
      num_options = vornAddOption(name, value, num_options, options);
  }
  free(name);
  free(value);
  return num_options;
}

const char *vornGetOption(const char *name, int num_options, const vorn_option_t *options)
{
  // The result points into the list and lasts until that option is replaced or the list is freed.
  // An option given as a bare word yields an empty string, while null means it is absent.
  if (!name || !options)
    return nullptr;
  int i = find_option(name, num_options, options);
  return i < 0 ? nullptr : options[i].value;
}

void vornFreeOptions(int num_options, vorn_option_t *options)
{
  // With a count of 0 the pointer is not touched, so it may be uninitialised.
  if (num_options <= 0 || !options)
    return;
  for (int i = 0; i < num_options; i++) {
    free(options[i].name);
    free(options[i].value);
  }
  free(options);
}

// ------------------------------------------------------------ IPP encoding

typedef enum { AS_GUESS, AS_INTEGER, AS_ENUM, AS_BOOLEAN, AS_RANGES, AS_RESOLUTION, AS_NAME,
               // AS_NAMES and AS_ENUMS split the value at commas; AS_NAME and AS_ENUM take it as a
               // single item.
               AS_NAMES, AS_TEXT, AS_KEYWORD, AS_MIME, AS_LANGUAGE, AS_ENUMS } encoding_t;

// Ties an option name to its syntax and request group. The group also decides in which pass
// vornEncodeOptions sends the option.
typedef struct {
  const char *name;
  encoding_t encoding;
  ipp_tag_t group;
} option_rule_t;

// Attributes whose syntax is known; every other option is guessed from its value.
static const option_rule_t RULES[] = {
  {"blackplot", AS_BOOLEAN, IPP_TAG_JOB},
  {"brightness", AS_INTEGER, IPP_TAG_JOB},
  {"columns", AS_INTEGER, IPP_TAG_JOB},
  {"compression", AS_KEYWORD, IPP_TAG_OPERATION},
  {"copies", AS_INTEGER, IPP_TAG_JOB},
  {"cpi", AS_INTEGER, IPP_TAG_JOB},
  {"document-format", AS_MIME, IPP_TAG_OPERATION},
  {"document-name", AS_NAME, IPP_TAG_OPERATION},
  {"document-natural-language", AS_LANGUAGE, IPP_TAG_OPERATION},
  {"finishings", AS_ENUMS, IPP_TAG_JOB},
  {"fitplot", AS_BOOLEAN, IPP_TAG_JOB},
  {"gamma", AS_INTEGER, IPP_TAG_JOB},
  {"hue", AS_INTEGER, IPP_TAG_JOB},
  {"ipp-attribute-fidelity", AS_BOOLEAN, IPP_TAG_OPERATION},
  {"job-billing", AS_TEXT, IPP_TAG_JOB},
  {"job-hold-until", AS_KEYWORD, IPP_TAG_JOB},
  {"job-name", AS_NAME, IPP_TAG_OPERATION},
  {"job-priority", AS_INTEGER, IPP_TAG_JOB},
  {"job-sheets", AS_NAMES, IPP_TAG_JOB},
  {"lpi", AS_INTEGER, IPP_TAG_JOB},
  {"mirror", AS_BOOLEAN, IPP_TAG_JOB},
  {"natural-scaling", AS_INTEGER, IPP_TAG_JOB},
  {"number-up", AS_INTEGER, IPP_TAG_JOB},
  {"orientation-requested", AS_ENUM, IPP_TAG_JOB},
  {"page-bottom", AS_INTEGER, IPP_TAG_JOB},
  {"page-label", AS_TEXT, IPP_TAG_JOB},
  {"page-left", AS_INTEGER, IPP_TAG_JOB},
  {"page-ranges", AS_RANGES, IPP_TAG_JOB},
  {"page-right", AS_INTEGER, IPP_TAG_JOB},
  {"page-top", AS_INTEGER, IPP_TAG_JOB},
  {"penwidth", AS_INTEGER, IPP_TAG_JOB},
  {"ppi", AS_INTEGER, IPP_TAG_JOB},
  {"prettyprint", AS_BOOLEAN, IPP_TAG_JOB},
  {"print-quality", AS_ENUM, IPP_TAG_JOB},
  {"printer-resolution", AS_RESOLUTION, IPP_TAG_JOB},
  {"requesting-user-name", AS_NAME, IPP_TAG_OPERATION},
  {"saturation", AS_INTEGER, IPP_TAG_JOB},
  {"scaling", AS_INTEGER, IPP_TAG_JOB},
  {"wrap", AS_BOOLEAN, IPP_TAG_JOB},
};

// A linear search, so the order of RULES carries no meaning. Null sends the option to the Job
// group with a guessed syntax.
static const option_rule_t *find_rule(const char *name)
{
  for (const option_rule_t &rule : RULES)
    if (!vornStrcasecmp(rule.name, name))
      return &rule;
  return nullptr;
}

// Parse a whole decimal integer; 1 when the text is one.
static int parse_int(const char *s, int *value)
{
  char *end;
  // strtol would turn an empty text into 0 with nothing left over, which would pass the check
  // below.
  if (!*s)
    return 0;
  long v = strtol(s, &end, 10);
  // A leftover such as "pt" in "12pt" fails the whole text. The lower bound is written as a
  // subtraction because 2147483648 does not fit a 32-bit long.
  if (*end || v < -2147483647L - 1 || v > 2147483647L)
    return 0;
  *value = (int)v;
  return 1;
}

// "true"/"yes"/"on" give 1, "false"/"no"/"off" 0, anything else -1.
static int parse_boolean(const char *s)
{
  static const char *const yes[] = {"true", "yes", "on"}, *const no[] = {"false", "no", "off"};
  if (!*s)
    return 1;  // a bare flag word ("landscape") means true
  for (int i = 0; i < 3; i++) {
    if (!vornStrcasecmp(s, yes[i]))
      return 1;
    if (!vornStrcasecmp(s, no[i]))
      return 0;
  }
  // Distinct from 0, so that callers can tell "no" from a text that is not a boolean at all.
  return -1;
}

// "1-5,7,9-" into ranges; returns the count (0 when the text is not ranges).
static int parse_ranges(const char *s, int *lower, int *upper, int max)
{
  int count = 0;
  // "1-5,7,9-" gives 1 to 5, 7 to 7 and 9 to 2147483647, the open end standing as the largest int.
  while (*s && count < max) {
    char *end;
    // A missing lower bound counts as 1, so "-5" means 1 to 5. strtol is not called then, so end
    // is set by hand.
    long lo = isdigit((unsigned char)*s) ? strtol(s, &end, 10) : 1;
    if (!isdigit((unsigned char)*s))
      end = (char *)s;
    long hi = lo;
    if (*end == '-') {
      s = end + 1;
      hi = isdigit((unsigned char)*s) ? strtol(s, &end, 10) : 2147483647L;
      if (!isdigit((unsigned char)*s))
        end = (char *)s;
    } else if (end == s) {
      // Neither a number nor a dash was found, as in ",5" or "abc".
      return 0;
    }
    // One bad range, such as "0" or "5-3", rejects the whole text. Passing this test also means
    // both bounds fit an int.
    if (lo < 1 || hi < lo || hi > 2147483647L)
      return 0;
    lower[count] = (int)lo;
    upper[count] = (int)hi;
    count++;
    if (*end == ',')
      end++;
    else if (*end)
      return 0;
    s = end;
  }
  // Text left over means more than max ranges; none are reported then, rather than a shortened
  // list.
  return *s ? 0 : count;
}

// "600dpi", "600x1200dpi", "300dpcm"; 1 when the text is a resolution.
static int parse_resolution(const char *s, int *x, int *y, ipp_res_t *units)
{
  char *end;
  // strtol alone would also accept leading blanks and a sign.
  if (!isdigit((unsigned char)*s))
    return 0;
  // A single number serves both directions: "600dpi" gives 600 by 600.
  long xres = strtol(s, &end, 10), yres = xres;
  if (*end == 'x') {
    s = end + 1;
    if (!isdigit((unsigned char)*s))
      return 0;
    yres = strtol(s, &end, 10);
  }
  if (!vornStrcasecmp(end, "dpi"))
    *units = IPP_RES_PER_INCH;
  else if (!vornStrcasecmp(end, "dpc") || !vornStrcasecmp(end, "dpcm"))
    *units = IPP_RES_PER_CM;
  else
    return 0;
  // x and y are written only on success, but units may already be set when this fails, so callers
  // must go by the result.
  if (xres <= 0 || yres <= 0 || xres > 2147483647L || yres > 2147483647L)
    return 0;
  *x = (int)xres;
  *y = (int)yres;
  return 1;
}

// A keyword-like text (letters, digits, "-", "_", "."), which IPP sends as
// a keyword; other texts become names.
static int is_keyword(const char *s)
{
  if (!*s)
    return 0;
  for (; *s; s++)
    if (!isalnum((unsigned char)*s) && *s != '-' && *s != '_' && *s != '.')
      return 0;
  return 1;
}

// Add one option as an attribute by the value's shape.
static void add_guessed(ipp_str *request, ipp_tag_t group, const char *name, const char *value)
{
  int number, b;
  int lower[64], upper[64], count;
  int x, y;
  ipp_res_t units;
  // The order matters, because "1-5" and "600dpi" would also pass is_keyword and must be tried as
  // ranges and resolution first. "2" becomes an integer, "yes" a boolean, "A4" a keyword and "My
  // file" a name.
  if (parse_int(value, &number))
    ippAddInteger(request, group, IPP_TAG_INTEGER, name, number);
  else if ((b = parse_boolean(value)) >= 0)
    ippAddBoolean(request, group, name, (char)b);
  else if (strchr(value, '-') && isdigit((unsigned char)*value) &&
           (count = parse_ranges(value, lower, upper, 64)) > 0) {
    // Only values with a dash get here, so "2,4" for an unknown option ends up as a name, not as
    // ranges.
    ipp_attribute_t *attr = ippAddRange(request, group, name, lower[0], upper[0]);
    // The first range created the attribute; the others are appended to it as further values.
    for (int i = 1; attr && i < count; i++) {
      ipp_value_t *v = ippAddValue(request, attr, IPP_TAG_RANGE);
      if (v) {
        v->range.lower = lower[i];
        v->range.upper = upper[i];
      }
    }
  } else if (parse_resolution(value, &x, &y, &units))
    ippAddResolution(request, group, name, units, x, y);
  else if (is_keyword(value))
    ippAddString(request, group, IPP_TAG_KEYWORD, name, nullptr, value);
  else
    ippAddString(request, group, strlen(value) > 255 ? IPP_TAG_TEXT : IPP_TAG_NAME, name,
                 nullptr, value);
}

// Split a comma-separated value into one attribute of type (names, or
// enums when as_enum is set; items that are not numbers are skipped then).
static void add_list(ipp_str *request, ipp_tag_t group, ipp_tag_t type, const char *name,
                     const char *value, int as_enum)
{
  char *copy = vornStrdup(value);
  // Items have at least one character and a comma between them, so this is the most there can be:
  // "a,b,c" has length 5 and gives 5 / 2 + 1 = 3.
  size_t max = strlen(value) / 2 + 1;
  const char **items = (const char **)malloc(max * sizeof(char *));
  int *numbers = (int *)malloc(max * sizeof(int));
  if (copy && items && numbers) {
    int count = 0;
    char *save = nullptr;
    // strtok_r writes into the text, hence the copy. It skips empty items, so "a,,b" gives two.
    for (char *item = strtok_r(copy, ",", &save); item; item = strtok_r(nullptr, ",", &save)) {
      // The count does not advance here, so the next number takes the same slot: "3,x,5" gives 3
      // and 5.
      if (as_enum && !parse_int(item, &numbers[count]))
        continue;
      items[count++] = item;
    }
    if (count && as_enum)
      ippAddIntegers(request, group, type, name, count, numbers);
    else if (count)
      ippAddStrings(request, group, type, name, count, nullptr, items);
  }
  // The items point into copy, so it can be released only after the attribute has been added.
  free(copy);
  free(items);
  free(numbers);
}

// Options into attributes: known syntaxes by name, others by value shape.
static void encode_option(ipp_str *request, ipp_tag_t group, const option_rule_t *rule,
                          const char *name, const char *value);

// Operation attributes go first, in a pass of their own, so that the groups
// of the request stay in order.
void vornEncodeOptions(ipp_str *request, int num_options, const vorn_option_t *options)
{
  if (!request || !options)
    return;
  for (int pass = 0; pass < 2; pass++)
    for (int i = 0; i < num_options; i++) {
      // An option without a name gets no rule and is dropped later by encode_option.
      const option_rule_t *rule = options[i].name ? find_rule(options[i].name) : nullptr;
      ipp_tag_t group = rule ? rule->group : IPP_TAG_JOB;
      // True for Operation options in the first pass and for all others in the second, so each
      // option is taken exactly once and keeps its list order within its pass.
      if ((group == IPP_TAG_OPERATION) == (pass == 0))
        encode_option(request, group, rule, options[i].name, options[i].value);
    }
}

// One option as an attribute of group.
static void encode_option(ipp_str *request, ipp_tag_t group, const option_rule_t *rule,
                          const char *name, const char *value)
{
  // A null value then acts like a bare word: true for a boolean, nothing for an integer.
  if (!value)
    value = "";
  // An attribute already in the request wins over an option of the same name.
  if (!name || !*name || ippFindAttribute(request, name, IPP_TAG_ZERO))
    return;  // never send an attribute twice
  int number, b, x, y, lower[64], upper[64], count;
  ipp_res_t units;
  switch (rule ? rule->encoding : AS_GUESS) {
  case AS_INTEGER:
  case AS_ENUM:
    // A value that does not parse adds no attribute and raises no error; the boolean, range and
    // resolution cases do the same.
    if (parse_int(value, &number))
      ippAddInteger(request, group, rule->encoding == AS_ENUM ? IPP_TAG_ENUM : IPP_TAG_INTEGER,
                    name, number);
    break;
  case AS_ENUMS:
    add_list(request, group, IPP_TAG_ENUM, name, value, 1);
    break;
  case AS_BOOLEAN:
    if ((b = parse_boolean(value)) >= 0)
      ippAddBoolean(request, group, name, (char)b);
    break;
  case AS_RANGES:
    count = parse_ranges(value, lower, upper, 64);
    // With the syntax known, values without a dash count too: "2,4" becomes 2 to 2 and 4 to 4.
    if (count > 0) {
      ipp_attribute_t *attr = ippAddRange(request, group, name, lower[0], upper[0]);
      for (int r = 1; attr && r < count; r++) {
        ipp_value_t *v = ippAddValue(request, attr, IPP_TAG_RANGE);
        if (v) {
          v->range.lower = lower[r];
          v->range.upper = upper[r];
        }
      }
    }
    break;
  case AS_RESOLUTION:
    if (parse_resolution(value, &x, &y, &units))
      ippAddResolution(request, group, name, units, x, y);
    break;
  case AS_NAME:
    ippAddString(request, group, IPP_TAG_NAME, name, nullptr, value);
    break;
  case AS_NAMES:
    add_list(request, group, IPP_TAG_NAME, name, value, 0);
    break;
  case AS_TEXT:
    ippAddString(request, group, IPP_TAG_TEXT, name, nullptr, value);
    break;
  case AS_KEYWORD:
    ippAddString(request, group, IPP_TAG_KEYWORD, name, nullptr, value);
    break;
  case AS_MIME:
    ippAddString(request, group, IPP_TAG_MIMETYPE, name, nullptr, value);
    break;
  case AS_LANGUAGE:
    ippAddString(request, group, IPP_TAG_LANGUAGE, name, nullptr, value);
    break;
  case AS_GUESS:
    // Reached only without a rule, since no row of RULES uses AS_GUESS. The other cases can
    // therefore rely on rule being set.
    add_guessed(request, group, name, value);
    break;
  }
}
