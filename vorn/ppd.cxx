// Reading printer driver files: one whole text read into a Parser (the
// line scanner of ppd-scan.cxx, the keyword lines of ppd-grammar.cxx, the
// layout of ppd-layout.cxx), the last error, and closing a file.  Files
// from disk are read in ppd-gzip.cxx.
#include "vorn/ppd-read.h"

#include "vorn/vorn.h"

// Opening goes in two steps: ppdOpenBuffer makes a padded copy of the caller's bytes, then
// ppdParseText takes that copy over, runs the parsing stages until one sets an error status, and
// returns a file or null. The outcome of the latest open is kept here per thread, so ppdLastError
// has to be called on the thread that did the opening.
static thread_local ppd_status_t last_status = PPD_OK;
static thread_local int last_line = 0;

void ppdSetLastError(ppd_status_t status, int line)
{
  last_status = status;
  last_line = line;
}

// Frees only the working storage, not ps.ppd or ps.priv. An array that the finished file keeps
// must have its data pointer cleared first.
static void release_parser(Parser &ps)
{
  ps.attrs.release();
  ps.consts.release();
  ps.groups.release();
  ps.options.release();
  ps.choices.release();
  ps.sizes.release();
  ps.defaults.release();
  ps.orders.release();
  ps.symbols.release();
  ps.rconsts.release();
  ps.sides.release();
  ps.side_spans.release();
  free(ps.side_index.slots);
  free(ps.option_index.slots);
  free(ps.choice_index.slots);
  free(ps.group_index.slots);
  free(ps.size_index.slots);
  free(ps.scratch);
}

// Takes ownership of data, which must come from malloc: it is freed on failure, else it lives as
// priv->text until ppdClose. It must be writable and padded past len, because values are
// terminated in place and scanned in 16-byte loads.
ppd_file_t *ppdParseText(char *data, size_t len)
{
  Parser ps;
  ps.ppd = (ppd_file_t *)calloc(1, sizeof(ppd_file_t));
  ps.priv = (ppd_private_s *)calloc(1, sizeof(ppd_private_s));
  if (!ps.ppd || !ps.priv) {
    free(ps.ppd);
    free(ps.priv);
    free(data);
    last_status = PPD_ALLOC_ERROR;
    last_line = 0;
    return nullptr;
  }
  // Linked before anything can fail, so that ppdClose on the error path also frees the private
  // part and the text.
  ps.ppd->priv = ps.priv;
  ps.priv->text = data;
  ps.ppd->language_level = 1;
  ps.ppd->landscape = -90;
  ps.ppd->cur_attr = -1;

  const char *p = data, *end = data + len;
  // Only p skips the byte order mark; data must stay the start of the allocation for free.
  if (len >= 3 && !memcmp(p, "\xEF\xBB\xBF", 3))
    p += 3;
  if ((size_t)(end - p) < 11 || memcmp(p, "*PPD-Adobe:", 11)) {
    fail(ps, PPD_MISSING_PPDADOBE4, 1);
  } else {
    // Files from old systems end their lines with a lone CR.
    if (!memchr(p, '\n', (size_t)(end - p)) && memchr(p, '\r', (size_t)(end - p)))
      ps.sep = '\r';
    ps.enc = ppdFindEncoding(p, (size_t)(end - p));
    // No text of a driver file holds a NUL byte; one check here spares
    // every later copy its own.
    const char *nul = (const char *)memchr(p, '\0', (size_t)(end - p));
    if (nul) {
      int line = 1;
      for (const char *c = p; (c = (const char *)memchr(c, ps.sep, (size_t)(nul - c))) != nullptr; c++)
        line++;
      fail(ps, PPD_ILLEGAL_CHARACTER, line);
    }
  }

  // Room for what a file of this size usually holds, so that the big
  // arrays are not copied while they grow (untouched room costs nothing).
  if (ps.status == PPD_OK) {
    // For example, 40000 bytes give 1016 lines: room for 1016 attributes, 127 choices and 31
    // options.
    int lines = (int)(len / 40) + 16;
    if (!ps.attrs.reserve(lines) || !ps.consts.reserve(lines) || !ps.rconsts.reserve(lines) ||
        !ps.choices.reserve(lines / 8) || !ps.options.reserve(lines / 64 + 16) || !ppdIndexReserve(ps.choice_index, (unsigned)(len / 512)) ||
        !ppdIndexReserve(ps.side_index, (unsigned)(len / 1024)) || !ppdIndexReserve(ps.option_index, (unsigned)(len / 4096)))
      fail(ps, PPD_ALLOC_ERROR, 0);
  }

  if (ps.status == PPD_OK)
    ppdReadLines(ps, p, end);

  if (ps.status == PPD_OK)
    ppdApplyPending(ps);
  if (ps.status == PPD_OK)
    ppdLayout(ps);
  if (ps.status == PPD_OK)
    ppdLayoutSizes(ps);

  if (ps.status != PPD_OK) {
    last_status = ps.status;
    last_line = ps.error_line;
    release_parser(ps);
    ppdClose(ps.ppd);
    return nullptr;
  }

  ppd_file_t *ppd = ps.ppd;
  // The file takes over both arrays. ppdClose frees them through the priv pointers, and clearing
  // data keeps release_parser from freeing them here.
  ppd->num_consts = ps.consts.count;
  ppd->consts = ps.consts.data;
  ps.priv->consts_buffer = ps.consts.data;
  ps.consts.data = nullptr;
  ppd->num_attrs = ps.attrs.count;
  ppd->attrs = ps.attrs.data;
  ps.priv->attrs_buffer = ps.attrs.data;
  ps.attrs.data = nullptr;
  release_parser(ps);
  last_status = PPD_OK;
  last_line = 0;
  return ppd;
}

ppd_file_t *ppdOpenBuffer(const char *data, size_t len)
{
  if (!data) {
    last_status = PPD_NULL_FILE;
    last_line = 0;
    return nullptr;
  }
  // Shares its status with a failed allocation; the error text names both causes.
  if (len > MAX_FILE_SIZE) {
    last_status = PPD_ALLOC_ERROR;
    last_line = 0;
    return nullptr;
  }
  char *copy = (char *)malloc(len + 1 + TEXT_PAD);
  if (!copy) {
    last_status = PPD_ALLOC_ERROR;
    last_line = 0;
    return nullptr;
  }
  memcpy(copy, data, len);
  memset(copy + len, 0, 1 + TEXT_PAD);
  return ppdParseText(copy, len);
}

ppd_status_t ppdLastError(int *line)
{
  if (line)
    *line = last_line;
  return last_status;
}

const char *ppdErrorString(ppd_status_t status)
{
  // Indexed by status value, so the order must match ppd_status_e: PPD_MISSING_VALUE is 5 and
  // picks the sixth text.
  static const char *const TEXTS[PPD_MAX_STATUS] = {
    "OK",
    "Unable to open the driver file",
    "No driver file given",
    "Out of memory, or the driver file is too large",
    "Missing *PPD-Adobe line at the start",
    "Missing or unterminated value",
    "Internal error",
    "Bad *OpenGroup or *OpenSubGroup",
    "*OpenGroup inside another group",
    "Bad *OpenUI or *JCLOpenUI",
    "*OpenUI inside another option",
    "Bad *OrderDependency",
    "Bad *UIConstraints or *NonUIConstraints",
    "Line does not start with an asterisk",
    "Line too long",
    "Illegal control character",
    "Illegal main keyword",
    "Illegal option keyword",
    "Illegal translation string",
    "Illegal white space in a keyword",
    "Bad custom page size parameter",
  };
  if ((int)status < 0 || status >= PPD_MAX_STATUS)
    return "Unknown error";
  return TEXTS[status];
}

// Also closes half-built files from a failed parse: calloc left their unset pointers null, which
// free ignores.
void ppdClose(ppd_file_t *ppd)
{
  if (!ppd)
    return;
  ppd_private_s *priv = ppd->priv;
  if (priv) {
    ppdArenaFree(priv->arena);
    free(priv->option_slots);
    free(priv->rconsts);
    free(priv->sides);
    free(priv->side_flags);
    free(priv->text);
    free(priv->consts_buffer);
    free(priv->attrs_buffer);
    free(priv);
  }
  free(ppd);
}
