// Reading and writing message catalogs.
#include "orvmsglib.h"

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

int compare_msgs(const void *a, const void *b)
{
  return memcmp(((const orvmsg_t *)a)->digest, ((const orvmsg_t *)b)->digest, 16);
}

// Binary search for a digest; the record or null.
static orvmsg_t *find_digest(const unsigned char digest[16], int count, orvmsg_t *array)
{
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
  int count = (high == EOF || low == EOF) ? 0 : (high << 8) | low;
  if (count == 0) {
    fclose(fp);
    return 0;
  }
  orvmsg_t *array = (orvmsg_t *)calloc((size_t)count, sizeof(orvmsg_t));
  if (!array) {
    fclose(fp);
    return 0;
  }
  *out = array;

  char text[MAX_TEXT + 1];
  for (int i = 0; i < count; i++) {
    if (fread(array[i].digest, 1, 16, fp) != 16) {
      fclose(fp);
      orvFreeMessages(i, array);
      if (i == 0)
        free(array);
      *out = nullptr;
      return 0;
    }
    int n = 0, c;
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

const char *orvLookupMessage(const char *s, int count, orvmsg_t *array)
{
  if (!s || count <= 0 || !array)
    return s;
  unsigned char digest[16];
  compute_md5(s, digest);
  orvmsg_t *found = find_digest(digest, count, array);
  return found ? found->text : s;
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
      }
      return count;
    }
  }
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
  count++;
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
    size_t len = strlen(array[i].text) + 1;
    if (fwrite(array[i].digest, 1, 16, fp) != 16 || fwrite(array[i].text, 1, len, fp) != len) {
      fclose(fp);
      return -1;
    }
  }
  return fclose(fp);
}
