// The driver list of the printer wizard (see gui-drivers.h): reading a
// local driver file's maker and description within bounds, the language
// merge, the list's order and the best match of a detected make and model.
#include "gui-drivers.h"

#include <ctype.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "vorn/vorn.h"

char *ppd_gets(gzFile fp, char *buf, int size)
{
  if (!fp || !buf || size < 2)
    return nullptr;
  z_off_t at = gztell(fp);
  if (at < 0 || at >= PPD_TEXT_MAX)
    return nullptr;
  long long left = PPD_TEXT_MAX - at;   // bytes this call may still read
  long long length = 0;                 // of the line, kept or not
  int n = 0, ch;
  while (left-- > 0 && (ch = gzgetc(fp)) != -1) {
    if (ch == '\r' || ch == '\n') {
      if (n)
        break;
      continue;   // blank lines and the LF of CR LF
    }
    if (++length > PPD_LINE_MAX)
      return nullptr;
    if (n < size - 1)
      buf[n++] = (char)ch;
  }
  // A line the text bound cuts is no line.
  if (!n || left < 0)
    return nullptr;
  buf[n] = '\0';
  return buf;
}

int ppd_third_party(const char *make_and_model)
{
  return strstr(make_and_model, "GIMP") || strstr(make_and_model, "Foomatic");
}

char *ppd_derive_make(const char *make_and_model, char *make, size_t makelen)
{
  char copy[64];
  vornStrlcpy(copy, make_and_model, sizeof(copy));
  char *cut = strpbrk(copy, " -/");
  if (cut && cut > copy) {
    *cut = '\0';
  } else if (!vornStrncasecmp(copy, "agfa", 4)) {
    vornStrlcpy(copy, "AGFA", sizeof(copy));
  } else if (!vornStrncasecmp(copy, "herk", 4)) {
    vornStrlcpy(copy, "Linotype", sizeof(copy));
  } else {
    vornStrlcpy(copy, "Other", sizeof(copy));
  }
  static const struct {
    const char *word, *make;
  } aliases[] = {
    {"XPrint", "Xerox"},     {"Eastman", "Kodak"}, {"laserwriter", "Apple"},
    {"colorpoint", "Seiko"}, {"fiery", "EFI"},     {"ps", "Canon"},
    {"colorpass", "Canon"},  {"designjet", "HP"},
  };
  for (const auto &a : aliases)
    if (!vornStrcasecmp(copy, a.word))
      vornStrlcpy(copy, a.make, sizeof(copy));
  if (!vornStrncasecmp(copy, "primera", 7))
    vornStrlcpy(copy, "Fargo", sizeof(copy));
  vornStrlcpy(make, copy, makelen);
  return make;
}

// Remove the leading white space of text in place.
static void trim_leading(char *text)
{
  size_t n = strspn(text, " \t");
  if (n)
    memmove(text, text + n, strlen(text + n) + 1);
}

gzFile ppd_open_driver_file(const char *path, int *why)
{
  *why = PPD_INFO_NONE;
  // A look first, so that a FIFO or a device is not even opened...
  struct stat st;
  if (stat(path, &st))
    return nullptr;
  if (!S_ISREG(st.st_mode)) {
    *why = PPD_INFO_NOT_FILE;
    return nullptr;
  }
  // ...then the open, which cannot block, and a look at what was opened:
  // the name may stand for something else by now.
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
    return nullptr;
  if (fstat(fd, &st) || !S_ISREG(st.st_mode) || st.st_size > DRIVER_FILE_MAX) {
    *why = S_ISREG(st.st_mode) ? PPD_INFO_TOO_LARGE : PPD_INFO_NOT_FILE;
    close(fd);
    return nullptr;
  }
  int flags = fcntl(fd, F_GETFL);
  gzFile fp = flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) ? nullptr : gzdopen(fd, "rb");
  if (!fp)
    close(fd);
  return fp;
}

int ppd_read_info(const char *path, ppd_info_t *info)
{
  memset(info, 0, sizeof(*info));
  if (vornStrlcpy(info->name, path, sizeof(info->name)) >= sizeof(info->name))
    return PPD_INFO_NONE;   // a cut path would name another file
  int why = PPD_INFO_NONE;
  gzFile fp = ppd_open_driver_file(path, &why);
  if (!fp)
    return why;
  char line[1024];
  char *got = ppd_gets(fp, line, sizeof(line));
  int found = 0;
  if (got && !strncmp(line, "*PPD-Adobe:", 11)) {
    while ((got = ppd_gets(fp, line, sizeof(line)))) {
      if (!strncmp(line, "*Manufacturer:", 14)) {
        sscanf(line, "%*[^\"]\"%63[^\"]", info->make);
      } else if (!strncmp(line, "*NickName:", 10)) {
        sscanf(line, "%*[^\"]\"%127[^\"]", info->make_and_model);
        found = 1;
        break;
      }
    }
  }
  // ppd_gets stops without an error and before the end only at a bound.
  int zerr = Z_OK;
  gzerror(fp, &zerr);
  int refused = !got && !found && zerr == Z_OK && !gzeof(fp);
  gzclose(fp);
  if (refused)
    return PPD_INFO_TOO_LARGE;
  trim_leading(info->make_and_model);
  if (!info->make_and_model[0])
    return PPD_INFO_NONE;
  trim_leading(info->make);
  if (!info->make[0] || !strcmp(info->make, "ORV"))
    ppd_derive_make(info->make_and_model, info->make, sizeof(info->make));
  return PPD_INFO_OK;
}

void ppd_language_code(const char *language, char *code)
{
  if (!language || !*language || !strcmp(language, "C") || !strcmp(language, "POSIX")) {
    strcpy(code, "en");
    return;
  }
  code[0] = language[0];
  code[1] = language[1];
  code[2] = '\0';
}

int ppd_merge_languages(ppd_info_t *ppds, int num_ppds, const char *lang)
{
  int out = 0;
  for (int i = 0; i < num_ppds;) {
    int end = i + 1;
    while (end < num_ppds && !strcmp(ppds[end].make_and_model, ppds[i].make_and_model))
      end++;
    if (end - i == 1) {
      if (out != i)
        ppds[out] = ppds[i];
      out++;
      i = end;
      continue;
    }
    int pick = -1;
    for (int k = i; k < end && pick < 0; k++)
      if (!strcmp(ppds[k].natural_language, lang))
        pick = k;
    if (pick >= 0) {
      ppds[out++] = ppds[pick];
    } else {
      for (int k = i; k < end; k++) {
        ppd_info_t record = ppds[k];
        char text[sizeof(record.make_and_model) + sizeof(record.natural_language) + 4];
        snprintf(text, sizeof(text), "%s (%s)", record.make_and_model, record.natural_language);
        vornStrlcpy(record.make_and_model, text, sizeof(record.make_and_model));
        ppds[out++] = record;
      }
    }
    i = end;
  }
  return out;
}

// Natural order of two descriptions: numbers compare by their value
// (leading zeros do not count), everything else without regard to case.
static int natural_compare(const char *s, const char *t)
{
  while (*s && *t) {
    if (isdigit((unsigned char)*s) && isdigit((unsigned char)*t)) {
      while (*s == '0')
        s++;
      while (*t == '0')
        t++;
      if (!isdigit((unsigned char)*s)) {
        if (isdigit((unsigned char)*t))
          return -1;
        continue;   // both zero
      }
      while (isdigit((unsigned char)*s) && *s == *t) {
        s++;
        t++;
      }
      int ds = isdigit((unsigned char)*s), dt = isdigit((unsigned char)*t);
      if (!ds) {
        if (dt)
          return -1;
        continue;   // the same number
      }
      if (!dt)
        return 1;
      int ns = 0, nt = 0;
      while (isdigit((unsigned char)s[ns]))
        ns++;
      while (isdigit((unsigned char)t[nt]))
        nt++;
      if (ns != nt)
        return ns < nt ? -1 : 1;
      return *s < *t ? -1 : 1;
    }
    int a = tolower((unsigned char)*s), b = tolower((unsigned char)*t);
    if (a != b)
      return a < b ? -1 : 1;
    s++;
    t++;
  }
  if (*s)
    return 1;
  if (*t)
    return -1;
  return 0;
}

int ppd_info_compare(const ppd_info_t *a, const ppd_info_t *b)
{
  int diff = vornStrcasecmp(a->make, b->make);
  if (diff)
    return diff;
  return natural_compare(a->make_and_model, b->make_and_model);
}

// The words of a make and model as the matching compares them: lower
// case, split at every run of characters other than ASCII letters and
// digits, "hewlett packard" as "hp".
static std::vector<std::string> match_words(const char *text)
{
  std::vector<std::string> words;
  std::string word;
  for (const char *p = text ? text : "";; p++) {
    unsigned char c = (unsigned char)*p;
    if (c && c < 128 && isalnum(c)) {
      word += (char)tolower(c);
      continue;
    }
    if (!word.empty())
      words.push_back(word);
    word.clear();
    if (!c)
      break;
  }
  if (words.size() >= 2 && words[0] == "hewlett" && words[1] == "packard") {
    words.erase(words.begin());
    words[0] = "hp";
  }
  return words;
}

int ppd_best_match(const ppd_info_t *ppds, int num_ppds, const char *make_model, int *words)
{
  if (words)
    *words = 0;
  std::vector<std::string> want = match_words(make_model);
  if (want.empty() || (want.size() == 1 && want[0] == "unknown"))
    return -1;
  int best = -1, best_shared = 0, best_extra = INT_MAX;
  for (int r = 0; r < num_ppds; r++) {
    std::vector<std::string> have = match_words(ppds[r].make_and_model);
    // A description without its maker ("DesignJet 750C") is read with it.
    std::vector<std::string> make = match_words(ppds[r].make);
    if (!make.empty() && (have.size() < make.size() || !std::equal(make.begin(), make.end(), have.begin())))
      have.insert(have.begin(), make.begin(), make.end());
    if (have == want) {
      if (words)
        *words = PPD_MATCH_EXACT;
      return r;
    }
    int shared = 0;
    while (shared < (int)have.size() && shared < (int)want.size() && have[shared] == want[shared])
      shared++;
    int extra = (int)have.size() - shared;
    if (shared > best_shared || (shared == best_shared && shared > 0 && extra < best_extra)) {
      best = r;
      best_shared = shared;
      best_extra = extra;
    }
  }
  if (words)
    *words = best_shared;
  return best;
}
