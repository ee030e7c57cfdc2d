// orvmsg: make message catalogs from gettext PO files, and list them.
//
//   orvmsg compile FILE.po CATALOG     write the translated entries of a PO file
//   orvmsg list CATALOG [FILE.po|.pot] print each record (with its English text
//                                      when a PO or template file is given)
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "orvmsglib.h"

namespace {

// One entry of a PO file.
struct po_entry_t {
  std::string msgid, msgstr;
  bool fuzzy = false, plural = false, context = false;
};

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
        for (int i = 0; i < 2 && p[1] >= '0' && p[1] <= '7'; i++)
          value = value * 8 + (*++p - '0');
        out += (char)value;
      } else {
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
  if (body.empty() || body.back() != '"') {
    error = "unterminated string";
    return false;
  }
  body.pop_back();
  return unescape(body.c_str(), out, error);
}

// Read a PO file's entries; false (with a message on stderr) on a syntax error.
static bool read_po(const char *path, std::vector<po_entry_t> &entries)
{
  FILE *fp = fopen(path, "r");
  if (!fp) {
    perror(path);
    return false;
  }
  po_entry_t entry;
  std::string *target = nullptr;  // the string continuation lines extend
  bool has_msgstr = false, ok = true;
  char line[65536];
  int number = 0;
  // An entry ends at the first comment, msgctxt or msgid after its msgstr.
  auto finish = [&]() {
    if (has_msgstr)
      entries.push_back(entry);
    entry = po_entry_t();
    has_msgstr = false;
    target = nullptr;
  };
  while (ok && fgets(line, sizeof(line), fp)) {
    number++;
    std::string error;
    const char *p = line;
    while (*p == ' ' || *p == '\t')
      p++;
    if (*p == '\n' || *p == '\r' || !*p)
      continue;
    if (*p == '#' || !strncmp(p, "msgctxt", 7) ||
        (!strncmp(p, "msgid", 5) && strncmp(p, "msgid_plural", 12))) {
      if (has_msgstr)
        finish();
    }
    if (*p == '#') {
      if (p[1] == ',' && strstr(p, "fuzzy"))
        entry.fuzzy = true;
      continue;
    } else if (*p == '"') {
      if (!target)
        error = "string outside an entry";
      else
        quoted(p, *target, error);
    } else if (!strncmp(p, "msgctxt", 7)) {
      entry.context = true;
      target = nullptr;
    } else if (!strncmp(p, "msgid_plural", 12)) {
      entry.plural = true;
      target = nullptr;
    } else if (!strncmp(p, "msgid", 5)) {
      entry.msgid.clear();
      target = &entry.msgid;
      quoted(p + 5, *target, error);
    } else if (!strncmp(p, "msgstr[", 7)) {
      entry.plural = true;
      has_msgstr = true;
      target = nullptr;
    } else if (!strncmp(p, "msgstr", 6)) {
      has_msgstr = true;
      target = &entry.msgstr;
      quoted(p + 6, *target, error);
    } else {
      error = "unknown keyword";
    }
    if (!error.empty()) {
      fprintf(stderr, "%s:%d: %s\n", path, number, error.c_str());
      ok = false;
    }
  }
  finish();
  fclose(fp);
  return ok;
}

static int compile(const char *po, const char *catalog)
{
  std::vector<po_entry_t> entries;
  if (!read_po(po, entries))
    return 1;
  int count = 0;
  orvmsg_t *array = nullptr;
  for (const po_entry_t &e : entries) {
    // The header, untranslated and fuzzy entries stay English; plural
    // forms and contexts are not used by the program.
    if (e.msgid.empty() || e.msgstr.empty() || e.fuzzy || e.plural || e.context)
      continue;
    int added = orvAddMessage(e.msgid.c_str(), e.msgstr.c_str(), count, &array);
    if (added == count && !orvLookupMessage(e.msgid.c_str(), count, array)) {
      fprintf(stderr, "orvmsg: out of memory\n");
      return 1;
    }
    count = added;
  }
  if (count == 0) {
    fprintf(stderr, "orvmsg: %s has no translated entries\n", po);
    return 1;
  }
  if (count > 65535) {
    fprintf(stderr, "orvmsg: too many entries (%d)\n", count);
    return 1;
  }
  int status = orvSaveMessages(catalog, count, array);
  orvFreeMessages(count, array);
  if (status != 0) {
    fprintf(stderr, "orvmsg: unable to write %s\n", catalog);
    return 1;
  }
  return 0;
}

static void print_text(const char *s)
{
  for (; *s; s++) {
    if (*s == '\n')
      fputs("\\n", stdout);
    else if (*s == '\t')
      fputs("\\t", stdout);
    else
      putchar(*s);
  }
}

static int list(const char *catalog, const char *po)
{
  orvmsg_t *array = nullptr;
  int count = orvLoadMessages(catalog, &array);
  if (count <= 0) {
    fprintf(stderr, "orvmsg: %s is not a readable catalog\n", catalog);
    return 1;
  }
  std::vector<po_entry_t> entries;
  if (po && !read_po(po, entries))
    return 1;
  for (int i = 0; i < count; i++) {
    const char *english = nullptr;
    for (const po_entry_t &e : entries) {
      unsigned char digest[16];
      compute_md5(e.msgid.c_str(), digest);
      if (!memcmp(digest, array[i].digest, 16))
        english = e.msgid.c_str();
    }
    if (english) {
      print_text(english);
    } else {
      for (int j = 0; j < 16; j++)
        printf("%02x", array[i].digest[j]);
    }
    putchar('\t');
    print_text(array[i].text);
    putchar('\n');
  }
  orvFreeMessages(count, array);
  return 0;
}

}  // namespace

int main(int argc, char **argv)
{
  if (argc == 4 && !strcmp(argv[1], "compile"))
    return compile(argv[2], argv[3]);
  if ((argc == 3 || argc == 4) && !strcmp(argv[1], "list"))
    return list(argv[2], argc == 4 ? argv[3] : nullptr);
  fprintf(stderr, "Usage: orvmsg compile FILE.po CATALOG\n"
                  "       orvmsg list CATALOG [FILE.po]\n");
  return 1;
}
