// Message catalogs ("ORVMSG" files): translated texts keyed by the MD5
// digest of their English text, kept sorted by digest for binary search.
#ifndef CALVERO_ORVMSGLIB_H
#define CALVERO_ORVMSGLIB_H

#include <stdio.h>

#include <string>
#include <vector>

// One translation.
typedef struct orvmsg_s {
  unsigned char digest[16];  // MD5 of the English text, without its NUL
  char *text;                // the translation, owned by the catalog
  signed char formats;       // 0 not yet compared with the English text's printf
                             // directives, 1 the same, -1 different (then unused)
} orvmsg_t;

// Load a catalog file; returns the number of records (the array goes
// through out; free it with orvFreeMessages) or 0 on any failure, when
// nothing is stored or null is stored after a partial read.
int orvLoadMessages(const char *path, orvmsg_t **out);
// The translation of s, or s itself when s is null, the catalog is empty,
// has no record for it, or its record's printf directives differ from those
// of s (a translation that would take other arguments is never used).  The
// result belongs to the catalog (or is s).
const char *orvLookupMessage(const char *s, int count, orvmsg_t *array);
// Add or replace the translation of english; returns the new count (count
// again when it was replaced or memory ran out, 0 for a null argument).
int orvAddMessage(const char *english, const char *translation, int count, orvmsg_t **array);
// Write a catalog: 0 when the file cannot be created or an argument is
// null, -1 on a write error, otherwise the result of closing the file (0).
int orvSaveMessages(const char *path, int count, orvmsg_t *array);
// Free every text and the array; nothing happens for 0 or null.
void orvFreeMessages(int count, orvmsg_t *array);

// The arguments a printf format takes, one letter each in the order they
// are taken: i int (also * widths and precisions, %c), l long, L long long,
// j intmax_t, z size_t, t ptrdiff_t, d double, D long double, s string,
// S wide string, p pointer, n the count pointer; ? for a "%" that starts no
// valid directive.  "%%" and "%m" take none.
std::string orvFormatArguments(const char *format);
// 1 when a translation takes the same printf arguments as its English text
// (so that one can stand for the other in a printf call), or when the
// English text is no format at all (each of its "%" starts no directive,
// as in the label "Natural %"); else 0.
int orvFormatsMatch(const char *english, const char *translation);

// One entry of a gettext PO file.
typedef struct orv_po_entry_s {
  std::string msgid, msgstr;
  bool fuzzy = false, plural = false, context = false;
  int line = 0;  // the line its msgstr starts on
} orv_po_entry_t;
// Read the entries of a PO file (name is used in messages); 1, or 0 with
// "name:line: reason" in error after the first syntax error.  Lines of any
// length are read whole.
int orvReadPO(FILE *fp, const char *name, std::vector<orv_po_entry_t> &entries, std::string &error);

// MD5 of a text's bytes, and the digest order of two records.
void compute_md5(const char *s, unsigned char digest[16]);
int compare_msgs(const void *a, const void *b);

#endif
