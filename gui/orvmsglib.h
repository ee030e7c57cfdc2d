// Message catalogs ("ORVMSG" files): translated texts keyed by the MD5
// digest of their English text, kept sorted by digest for binary search.
#ifndef CALVERO_ORVMSGLIB_H
#define CALVERO_ORVMSGLIB_H

// One translation.
typedef struct orvmsg_s {
  unsigned char digest[16];  // MD5 of the English text, without its NUL
  char *text;                // the translation, owned by the catalog
} orvmsg_t;

// Load a catalog file; returns the number of records (the array goes
// through out; free it with orvFreeMessages) or 0 on any failure, when
// nothing is stored or null is stored after a partial read.
int orvLoadMessages(const char *path, orvmsg_t **out);
// The translation of s, or s itself when s is null, the catalog is empty or
// has no record for it.  The result belongs to the catalog (or is s).
const char *orvLookupMessage(const char *s, int count, orvmsg_t *array);
// Add or replace the translation of english; returns the new count (count
// again when it was replaced or memory ran out, 0 for a null argument).
int orvAddMessage(const char *english, const char *translation, int count, orvmsg_t **array);
// Write a catalog: 0 when the file cannot be created or an argument is
// null, -1 on a write error, otherwise the result of closing the file (0).
int orvSaveMessages(const char *path, int count, orvmsg_t *array);
// Free every text and the array; nothing happens for 0 or null.
void orvFreeMessages(int count, orvmsg_t *array);

// MD5 of a text's bytes, and the digest order of two records.
void compute_md5(const char *s, unsigned char digest[16]);
int compare_msgs(const void *a, const void *b);

#endif
