// Reading and writing message catalogs.
#include "orvmsglib.h"

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "vorn/md5.h"

// Longest text kept per record; the rest of a longer text is skipped.
static const int MAX_TEXT = 4095;

void compute_md5(const char *s, unsigned char digest[16])
{
  md5_state_t state;
  md5_init(&state);
  md5_append(&state, (const unsigned char *)s, strlen(s));
  md5_finish(&state, digest);
}

// Sorting and searching both use this order, bytes compared as unsigned, so a change here makes
// catalogs already saved unsearchable.
int compare_msgs(const void *a, const void *b)
{
  return memcmp(((const orvmsg_t *)a)->digest, ((const orvmsg_t *)b)->digest, 16);
}

// Binary search for a digest; the record or null.
static orvmsg_t *find_digest(const unsigned char digest[16], int count, orvmsg_t *array)
{
  // Only the digest of the key is set, because compare_msgs reads nothing else.
  orvmsg_t key;
  memcpy(key.digest, digest, 16);
  return (orvmsg_t *)bsearch(&key, array, (size_t)count, sizeof(orvmsg_t), compare_msgs);
}

void orvFreeMessages(int count, orvmsg_t *array)
{
  if (count <= 0 || !array)
    return;
  for (int i = 0; i < count; i++)
    free(array[i].text);
  free(array);
}

int orvLoadMessages(const char *path, orvmsg_t **out)
{
  if (!path || !out)
    return 0;
  FILE *fp = fopen(path, "rb");
  if (!fp)
    return 0;

  // The magic; an end of file inside it is not an error by itself (what
  // follows is read as the count and fails there).
  static const char MAGIC[] = "ORVMSG";
  for (int i = 0; i < 6; i++) {
    int c = getc(fp);
    if (c == EOF)
      break;
    if (c != MAGIC[i]) {
      fclose(fp);
      return 0;
    }
  }
  int high = getc(fp), low = getc(fp);
  // High byte first: bytes 1 and 2 give 1 * 256 + 2 = 258 records. A stored count of zero is
  // treated like a failed read.
  int count = (high == EOF || low == EOF) ? 0 : (high << 8) | low;
  if (count == 0) {
    fclose(fp);
    return 0;
  }
  // Zeroed memory leaves formats at 0 in each record, so the first lookup compares the directives.
  orvmsg_t *array = (orvmsg_t *)calloc((size_t)count, sizeof(orvmsg_t));
  if (!array) {
    fclose(fp);
    return 0;
  }
  *out = array;

  char text[MAX_TEXT + 1];
  // Nothing sorts the records here: the file must already hold them in digest order, as
  // orvAddMessage leaves them, or find_digest misses some.
  for (int i = 0; i < count; i++) {
    if (fread(array[i].digest, 1, 16, fp) != 16) {
      fclose(fp);
      // Record i has no text yet, so only the i before it are freed. For i = 0 that call returns
      // at once, and the array is freed separately.
      orvFreeMessages(i, array);
      if (i == 0)
        free(array);
      *out = nullptr;
      return 0;
    }
    int n = 0, c;
    // An overlong text is still read up to its NUL, so that the next digest starts at the right
    // byte. The end of the file also ends a text.
    while ((c = getc(fp)) != EOF && c != 0)
      if (n < MAX_TEXT)
        text[n++] = (char)c;
    text[n] = '\0';
    array[i].text = strdup(text);
    if (!array[i].text) {
      // Out of memory: keep the records read so far.
      fclose(fp);
      return i;
    }
  }
  fclose(fp);
  return count;
}

// The first lookup of a record parses both texts and keeps the verdict in formats; later ones need
// only the digest and the search. A lookup can therefore write to the array.
const char *orvLookupMessage(const char *s, int count, orvmsg_t *array)
{
  if (!s || count <= 0 || !array)
    return s;
  unsigned char digest[16];
  compute_md5(s, digest);
  orvmsg_t *found = find_digest(digest, count, array);
  if (!found)
    return s;
  // A catalog made by other means (or edited) may give a translation
  // other printf arguments: the English text serves then.
  if (!found->formats)
    found->formats = orvFormatsMatch(s, found->text) ? 1 : -1;
  return found->formats > 0 ? found->text : s;
}

// One printf directive starting after the "%" at *p: its arguments
// appended to args (positional ones into slots), *p moved past it; false
// when it is no valid directive.
static bool read_directive(const char *&p, std::string &args, std::vector<char> &slots, int &positional)
{
  // A position "n$" (of the value, or of a * width or precision).
  auto position = [&p]() -> int {
    // p moves only when a "$" follows the digits. "%2$d" gives 2, while for "%10d" the result is 0
    // and the digits stay to be read as flags and width.
    const char *q = p;
    int n = 0;
    // The bound keeps n at 99999 or less, which prevents overflow and limits how far slots can
    // grow.
    while (*q >= '0' && *q <= '9' && n < 10000)
      n = n * 10 + (*q++ - '0');
    if (q == p || *q != '$' || n == 0)
      return 0;
    p = q + 1;
    return n;
  };
  auto take = [&](int pos, char kind) -> bool {
    // The first argument taken decides whether the whole format is numbered.
    if (positional < 0)
      positional = pos > 0;
    if ((pos > 0) != (positional > 0))
      return false;  // numbered and unnumbered mixed
    if (!pos) {
      args += kind;
      return true;
    }
    if ((size_t)pos > slots.size())
      slots.resize((size_t)pos, 0);
    // A numbered argument may be used twice with one kind, as in "%1$s %1$s", but "%1$s %1$d" is
    // refused.
    if (slots[(size_t)pos - 1] && slots[(size_t)pos - 1] != kind)
      return false;
    slots[(size_t)pos - 1] = kind;
    return true;
  };
  if (*p == '%' || *p == 'm') {
    p++;
    return true;
  }
  int pos = position();
  // The test for the end is needed because strchr also finds the terminating NUL, which would
  // carry p past the text.
  while (*p && strchr("-+ #0'I", *p))
    p++;
  if (*p == '*') {
    p++;
    // The width is taken before the precision and the value, as printf does, so "%*d" gives "ii".
    if (!take(position(), 'i'))
      return false;
  } else {
    while (*p >= '0' && *p <= '9')
      p++;
  }
  if (*p == '.') {
    p++;
    if (*p == '*') {
      p++;
      if (!take(position(), 'i'))
        return false;
    } else {
      while (*p >= '0' && *p <= '9')
        p++;
    }
  }
  char size = 0;  // h, l, L (ll, q), j, z, t
  if (*p == 'h') {
    // Short and char values are promoted to int when passed, so no size is kept and "%hd" equals
    // "%d".
    p += p[1] == 'h' ? 2 : 1;
  } else if (*p == 'l') {
    size = p[1] == 'l' ? 'L' : 'l';
    p += p[1] == 'l' ? 2 : 1;
  } else if (*p == 'q' || *p == 'L') {
    size = 'L';
    p++;
  } else if (*p == 'j' || *p == 'z' || *p == 'Z' || *p == 't') {
    size = *p == 'Z' ? 'z' : *p;
    p++;
  }
  char kind;
  switch (*p) {
  case 'd': case 'i': case 'o': case 'u': case 'x': case 'X':
    // Signed and unsigned conversions share a letter, so "%u" may stand for "%d".
    kind = size ? size : 'i';
    break;
  case 'c':
    kind = 'i';
    break;
  case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': case 'a': case 'A':
    kind = size == 'L' ? 'D' : 'd';
    break;
  case 's':
    kind = size == 'l' ? 'S' : 's';
    break;
  case 'C':
    kind = 'i';
    break;
  case 'S':
    kind = 'S';
    break;
  case 'p':
    kind = 'p';
    break;
  case 'n':
    kind = 'n';
    break;
  default:
    return false;
  }
  p++;
  return take(pos, kind);
}

std::string orvFormatArguments(const char *format)
{
  std::string args;
  std::vector<char> slots;
  int positional = -1;  // -1 not known yet, 0 unnumbered, 1 numbered
  for (const char *p = format ? format : ""; *p;) {
    if (*p++ != '%')
      continue;
    const char *start = p;
    if (!read_directive(p, args, slots, positional)) {
      args += '?';
      // Scanning resumes one character after the "%", so a directive inside the rejected part
      // still counts: "% %d" gives "?i". At the end of the text p stays on the NUL and the loop
      // stops.
      p = *start ? start + 1 : start;
    }
  }
  // Slots are in argument order, not text order: "%2$s %1$d" gives "is", the same as "%d %s".
  for (char kind : slots)
    args += kind ? kind : '?';  // a numbered argument nothing takes
  return args;
}

int orvFormatsMatch(const char *english, const char *translation)
{
  std::string wanted = orvFormatArguments(english);
  // An English text whose every "%" starts no directive is no format (a
  // label such as "Natural %"): its translation is never one either.
  if (!wanted.empty() && wanted.find_first_not_of('?') == std::string::npos)
    return 1;
  // Order counts: "%d %s" gives "is" but "%s %d" gives "si", which fails. An English text without
  // directives accepts only a translation without them.
  return wanted == orvFormatArguments(translation);
}

int orvAddMessage(const char *english, const char *translation, int count, orvmsg_t **array)
{
  if (!english || !translation || !array)
    return 0;
  unsigned char digest[16];
  compute_md5(english, digest);
  if (count > 0 && *array) {
    orvmsg_t *found = find_digest(digest, count, *array);
    if (found) {
      char *copy = strdup(translation);
      if (copy) {
        free(found->text);
        found->text = copy;
        // The old verdict belonged to the replaced text, so the next lookup must compare again.
        found->formats = 0;
      }
      return count;
    }
  }
  // The text is copied before the array grows, so either failure leaves the caller's array as it
  // was. With a count of 0 the old pointer is ignored and a new block is allocated.
  char *copy = strdup(translation);
  orvmsg_t *grown = copy ? (orvmsg_t *)realloc(count > 0 ? *array : nullptr,
                                               (size_t)(count + 1) * sizeof(orvmsg_t))
                         : nullptr;
  if (!grown) {
    free(copy);
    return count;
  }
  *array = grown;
  memcpy(grown[count].digest, digest, 16);
  grown[count].text = copy;
  grown[count].formats = 0;
  count++;
  // The next search needs sorted records, so each addition sorts again. This moves records:
  // pointers and indexes into the array do not survive a call.
  if (count >= 2)
    qsort(grown, (size_t)count, sizeof(orvmsg_t), compare_msgs);
  return count;
}

int orvSaveMessages(const char *path, int count, orvmsg_t *array)
{
  // The header holds the count in 16 bits.
  if (!path || count <= 0 || count > 65535 || !array)
    return 0;
  FILE *fp = fopen(path, "wb");
  if (!fp)
    return 0;
  unsigned char header[8] = {'O', 'R', 'V', 'M', 'S', 'G', (unsigned char)(count >> 8),
                             (unsigned char)count};
  if (fwrite(header, 1, sizeof(header), fp) != sizeof(header)) {
    fclose(fp);
    return -1;
  }
  for (int i = 0; i < count; i++) {
    // The NUL is written too, since it is what ends a text when the catalog is loaded.
    size_t len = strlen(array[i].text) + 1;
    if (fwrite(array[i].digest, 1, 16, fp) != 16 || fwrite(array[i].text, 1, len, fp) != len) {
      fclose(fp);
      return -1;
    }
  }
  // Buffered bytes may be written only now, so a full disk can first show up in this result.
  return fclose(fp);
}

// ------------------------------------------------------------ PO files

// Undo the C escapes of a PO string body (between the quotes).
static bool unescape(const char *p, std::string &out, std::string &error)
{
  for (; *p; p++) {
    if (*p != '\\') {
      out += *p;
      continue;
    }
    p++;
    switch (*p) {
    case 'n': out += '\n'; break;
    case 't': out += '\t'; break;
    case 'r': out += '\r'; break;
    case 'a': out += '\a'; break;
    case 'b': out += '\b'; break;
    case 'f': out += '\f'; break;
    case 'v': out += '\v'; break;
    case '\\': out += '\\'; break;
    case '"': out += '"'; break;
    case '\'': out += '\''; break;
    case '?': out += '?'; break;
    case 'x': {
      int value = 0, digits = 0;
      // At most two digits are used: "\x412" gives 0x41 and then the character "2".
      while (digits < 2 && isxdigit((unsigned char)p[1])) {
        p++;
        value = value * 16 + (isdigit((unsigned char)*p) ? *p - '0' : (tolower(*p) - 'a' + 10));
        digits++;
      }
      if (!digits) {
        error = "\\x without hex digits";
        return false;
      }
      out += (char)value;
      break;
    }
    default:
      if (*p >= '0' && *p <= '7') {
        int value = *p - '0';
        // Up to three octal digits in all: "\101" goes 1, 8, 65.
        for (int i = 0; i < 2 && p[1] >= '0' && p[1] <= '7'; i++)
          value = value * 8 + (*++p - '0');
        out += (char)value;
      } else {
        // A lone backslash at the end of the body also arrives here and is shown as a space;
        // returning keeps the loop from stepping past the NUL.
        error = std::string("unknown escape \\") + (*p ? *p : ' ');
        return false;
      }
    }
  }
  return true;
}

// The quoted string that starts at p (after optional blanks): appended to out.
static bool quoted(const char *p, std::string &out, std::string &error)
{
  while (*p == ' ' || *p == '\t')
    p++;
  if (*p != '"') {
    error = "expected a quoted string";
    return false;
  }
  std::string body(p + 1);
  while (!body.empty() && (body.back() == '\n' || body.back() == '\r' || body.back() == ' ' ||
                           body.back() == '\t'))
    body.pop_back();
  // The last character left after trimming must be the closing quote. A line holding a single
  // quote leaves an empty body and fails here.
  if (body.empty() || body.back() != '"') {
    error = "unterminated string";
    return false;
  }
  body.pop_back();
  return unescape(body.c_str(), out, error);
}

int orvReadPO(FILE *fp, const char *name, std::vector<orv_po_entry_t> &entries, std::string &error)
{
  orv_po_entry_t entry;
  std::string *target = nullptr;  // the string continuation lines extend
  bool has_msgstr = false, ok = true;
  int number = 0;
  // An entry ends at the first comment, msgctxt or msgid after its msgstr.
  auto finish = [&]() {
    // An entry that never got a msgstr is dropped. The reset clears its flags, so they cannot
    // reach the next entry.
    if (has_msgstr)
      entries.push_back(entry);
    entry = orv_po_entry_t();
    has_msgstr = false;
    target = nullptr;
  };
  char *line = nullptr;
  size_t size = 0;
  ssize_t len;
  error.clear();
  while (ok && (len = getline(&line, &size, fp)) >= 0) {
    number++;
    std::string reason;
    // The string functions below stop at a NUL, so the rest of such a line would be lost
    // unnoticed.
    if (strlen(line) != (size_t)len) {
      error = std::string(name ? name : "") + ":" + std::to_string(number) + ": a NUL byte in the line";
      ok = false;
      break;
    }
    const char *p = line;
    while (*p == ' ' || *p == '\t')
      p++;
    if (*p == '\n' || *p == '\r' || !*p)
      continue;
    if (*p == '#' || !strncmp(p, "msgctxt", 7) ||
        (!strncmp(p, "msgid", 5) && strncmp(p, "msgid_plural", 12))) {
      // This must run before the line is handled: a "#, fuzzy" comment belongs to the entry that
      // follows it, not to the one just completed.
      if (has_msgstr)
        finish();
    }
    if (*p == '#') {
      if (p[1] == ',' && strstr(p, "fuzzy"))
        entry.fuzzy = true;
      continue;
    } else if (*p == '"') {
      if (!target)
        reason = "string outside an entry";
      else
        quoted(p, *target, reason);
    } else if (!strncmp(p, "msgctxt", 7)) {
      entry.context = true;
      target = nullptr;
    } else if (!strncmp(p, "msgid_plural", 12)) {
      entry.plural = true;
      target = nullptr;
    } else if (!strncmp(p, "msgid", 5)) {
      entry.msgid.clear();
      target = &entry.msgid;
      // The result of quoted can be ignored, because a failure leaves its message in reason, which
      // is tested below.
      quoted(p + 5, *target, reason);
    } else if (!strncmp(p, "msgstr[", 7)) {
      // The longer keyword is tested before plain msgstr, which is a prefix of it; msgid_plural
      // precedes msgid for the same reason.
      entry.plural = true;
      has_msgstr = true;
      entry.line = number;
      target = nullptr;
    } else if (!strncmp(p, "msgstr", 6)) {
      has_msgstr = true;
      entry.line = number;
      target = &entry.msgstr;
      quoted(p + 6, *target, reason);
    } else {
      reason = "unknown keyword";
    }
    if (!reason.empty()) {
      error = std::string(name ? name : "") + ":" + std::to_string(number) + ": " + reason;
      ok = false;
    }
  }
  free(line);
  // No later line ends the last entry, so it is stored here. After an error, the entries completed
  // before it stay in the list too.
  finish();
  return ok ? 1 : 0;
}
