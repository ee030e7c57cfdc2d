// orvmsg: make message catalogs from gettext PO files, and list them.
//
//   orvmsg compile FILE.po CATALOG     write the translated entries of a PO file
//   orvmsg list CATALOG [FILE.po|.pot] print each record (with its English text
//                                      when a PO or template file is given)
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "orvmsglib.h"

namespace {

// Read a PO file's entries; false (with a message on stderr) when it
// cannot be read or has a syntax error.
static bool read_po(const char *path, std::vector<orv_po_entry_t> &entries)
{
  FILE *fp = fopen(path, "r");
  if (!fp) {
    perror(path);
    return false;
  }
  std::string error;
  int ok = orvReadPO(fp, path, entries, error);
  fclose(fp);
  if (!ok)
    fprintf(stderr, "%s\n", error.c_str());
  return ok != 0;
}

static int compile(const char *po, const char *catalog)
{
  std::vector<orv_po_entry_t> entries;
  if (!read_po(po, entries))
    return 1;
  int count = 0;
  orvmsg_t *array = nullptr;
  for (const orv_po_entry_t &e : entries) {
    // The header, untranslated and fuzzy entries stay English; plural
    // forms and contexts are not used by the program.
    if (e.msgid.empty() || e.msgstr.empty() || e.fuzzy || e.plural || e.context)
      continue;
    // A translation used as a printf format must take the English text's
    // arguments, or the program would read them as something else.
    if (!orvFormatsMatch(e.msgid.c_str(), e.msgstr.c_str())) {
      fprintf(stderr, "%s:%d: the translation's printf directives (%s) differ from the English text's (%s)\n",
              po, e.line, orvFormatArguments(e.msgstr.c_str()).c_str(),
              orvFormatArguments(e.msgid.c_str()).c_str());
      orvFreeMessages(count, array);
      return 1;
    }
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
  std::vector<orv_po_entry_t> entries;
  if (po && !read_po(po, entries))
    return 1;
  for (int i = 0; i < count; i++) {
    const char *english = nullptr;
    for (const orv_po_entry_t &e : entries) {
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
