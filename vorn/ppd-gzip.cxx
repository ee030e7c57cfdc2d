// Driver files from disk: the whole file read into one padded buffer, a
// gzip one inflated in memory (or, when too large for that, through
// gzread), then handed to the reader.
#include "vorn/ppd-read.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

static const size_t READ_CHUNK = (size_t)256 << 10;

// The little-endian 32-bit number at p.
static uint32_t le32(const unsigned char *p)
{
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// The decompressed text of the gzip file in[0..in_len) in a new heap buffer
// (about hint bytes), followed by a NUL and TEXT_PAD zero bytes, as gzread
// would give it: members one after the other, anything else after a member
// ignored, a cut or damaged stream (zlib checks each member's header check,
// CRC and length) an error.  Returns 1 with *out and *len set, 0 with
// *status set on failure, -1 when the file is too large to be read in one.
static int inflate_all(const unsigned char *in, size_t in_len, size_t hint, char **out, size_t *len,
                       ppd_status_t *status)
{
  const size_t SPARE = 1 + TEXT_PAD;
  if (in_len > MAX_FILE_SIZE || in_len > UINT_MAX)
    return -1;
  if (hint > MAX_FILE_SIZE)
    hint = MAX_FILE_SIZE;
  size_t cap = hint + 1 + SPARE, used = 0;
  char *buf = (char *)malloc(cap);
  z_stream z;
  memset(&z, 0, sizeof(z));
  if (!buf || inflateInit2(&z, 15 + 16) != Z_OK) {
    free(buf);
    *status = PPD_ALLOC_ERROR;
    return 0;
  }
  z.next_in = (Bytef *)in;
  z.avail_in = (uInt)in_len;
  int result = 0;
  *status = PPD_FILE_OPEN_ERROR;
  for (;;) {
    if (cap - used < 1 + SPARE) {
      size_t grown = cap * 2;
      if (grown > MAX_FILE_SIZE + 1 + SPARE)
        grown = MAX_FILE_SIZE + 1 + SPARE;
      char *bigger = cap >= grown ? nullptr : (char *)realloc(buf, grown);
      if (!bigger) {
        *status = PPD_ALLOC_ERROR;
        break;
      }
      buf = bigger;
      cap = grown;
    }
    size_t room = cap - used - SPARE;
    z.next_out = (Bytef *)buf + used;
    z.avail_out = room > UINT_MAX ? UINT_MAX : (uInt)room;
    uInt before = z.avail_out;
    int ret = inflate(&z, Z_NO_FLUSH);
    used += before - z.avail_out;
    if (used > MAX_FILE_SIZE) {
      *status = PPD_ALLOC_ERROR;
      break;
    }
    if (ret == Z_STREAM_END) {
      // Another member may follow; anything else ends the text.
      if (z.avail_in < 2 || z.next_in[0] != 0x1F || z.next_in[1] != 0x8B) {
        result = 1;
        break;
      }
      inflateReset(&z);
      continue;
    }
    // Only a full output buffer lets inflate go on; out of input before
    // the end of the stream means the file was cut short.
    if ((ret != Z_OK && ret != Z_BUF_ERROR) || z.avail_out)
      break;
  }
  inflateEnd(&z);
  if (result != 1) {
    free(buf);
    return result;
  }
  memset(buf + used, 0, SPARE);
  *out = buf;
  *len = used;
  *status = PPD_OK;
  return 1;
}

// True when the open file starts like a gzip stream.
static bool is_gzip(int fd)
{
  unsigned char head[2];
  return pread(fd, head, 2, 0) == 2 && head[0] == 0x1F && head[1] == 0x8B;
}

// The size a gzip file's text will have, as its trailer records it
// (modulo 4 GB, so only a hint).
static size_t expected_size(int fd, off_t file_size)
{
  unsigned char tail[4];
  if (file_size < 18 || pread(fd, tail, 4, file_size - 4) != 4)
    return file_size > 0 ? (size_t)file_size : 0;
  return (size_t)tail[0] | (size_t)tail[1] << 8 | (size_t)tail[2] << 16 | (size_t)tail[3] << 24;
}

// The whole content of a plain open file (of about hint bytes) in a new
// heap buffer, followed by a NUL and TEXT_PAD zero bytes; read straight
// into place.  Null with *status set on failure.
static char *read_plain(int fd, size_t hint, size_t *len, ppd_status_t *status)
{
  const size_t SPARE = 1 + TEXT_PAD;
  if (hint > MAX_FILE_SIZE)
    hint = MAX_FILE_SIZE;
  size_t cap = hint + 1 + SPARE;  // one byte more to see the end
  size_t used = 0;
  char *buf = (char *)malloc(cap);
  if (!buf) {
    *status = PPD_ALLOC_ERROR;
    return nullptr;
  }
  for (;;) {
    if (cap - used < 1 + SPARE) {
      size_t grown = cap < READ_CHUNK ? READ_CHUNK : cap * 2;
      if (grown > MAX_FILE_SIZE + 1 + SPARE)
        grown = MAX_FILE_SIZE + 1 + SPARE;
      char *bigger = cap >= grown ? nullptr : (char *)realloc(buf, grown);
      if (!bigger) {
        free(buf);
        *status = PPD_ALLOC_ERROR;
        return nullptr;
      }
      buf = bigger;
      cap = grown;
    }
    ssize_t got = read(fd, buf + used, cap - used - SPARE);
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0) {
      free(buf);
      *status = PPD_FILE_OPEN_ERROR;
      return nullptr;
    }
    if (got == 0)
      break;
    used += (size_t)got;
    if (used > MAX_FILE_SIZE) {
      free(buf);
      *status = PPD_ALLOC_ERROR;
      return nullptr;
    }
  }
  memset(buf + used, 0, SPARE);
  *len = used;
  return buf;
}

// The whole (decompressed) content of an open gzip stream in a new heap
// buffer, followed by a NUL and TEXT_PAD zero bytes; null with *status set
// on failure.
static char *read_all(gzFile gz, size_t hint, size_t *len, ppd_status_t *status)
{
  if (hint > MAX_FILE_SIZE)
    hint = MAX_FILE_SIZE;
  const size_t SPARE = 1 + TEXT_PAD;  // the NUL and the padding
  size_t cap = hint + 1 + SPARE;      // one byte more to see the end
  size_t used = 0;
  char *buf = (char *)malloc(cap);
  if (!buf) {
    *status = PPD_ALLOC_ERROR;
    return nullptr;
  }
  for (;;) {
    if (cap - used < 1 + SPARE) {
      if (cap > MAX_FILE_SIZE) {
        free(buf);
        *status = PPD_ALLOC_ERROR;
        return nullptr;
      }
      size_t grown = cap < READ_CHUNK ? READ_CHUNK : cap * 2;
      if (grown > MAX_FILE_SIZE + 1 + SPARE)
        grown = MAX_FILE_SIZE + 1 + SPARE;
      char *bigger = (char *)realloc(buf, grown);
      if (!bigger) {
        free(buf);
        *status = PPD_ALLOC_ERROR;
        return nullptr;
      }
      buf = bigger;
      cap = grown;
    }
    size_t want = cap - used - SPARE;
    if (want > (size_t)INT_MAX)
      want = (size_t)INT_MAX;
    int got = gzread(gz, buf + used, (unsigned)want);
    if (got < 0) {
      free(buf);
      *status = PPD_FILE_OPEN_ERROR;
      return nullptr;
    }
    if (got == 0) {
      // A gzip stream cut short ends like a file, with the error kept aside.
      int err = Z_OK;
      gzerror(gz, &err);
      if (err != Z_OK) {
        free(buf);
        *status = PPD_FILE_OPEN_ERROR;
        return nullptr;
      }
      break;
    }
    used += (size_t)got;
    if (used > MAX_FILE_SIZE) {
      free(buf);
      *status = PPD_ALLOC_ERROR;
      return nullptr;
    }
  }
  memset(buf + used, 0, SPARE);
  *len = used;
  return buf;
}

ppd_file_t *ppdOpenFile(const char *filename)
{
  if (!filename) {
    ppdSetLastError(PPD_NULL_FILE, 0);
    return nullptr;
  }
  // Non-blocking open so that a FIFO or device cannot hang us; only
  // regular files are read.
  int fd = open(filename, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) || !S_ISREG(st.st_mode)) {
    if (fd >= 0)
      close(fd);
    ppdSetLastError(PPD_FILE_OPEN_ERROR, 0);
    return nullptr;
  }
  size_t len = 0;
  ppd_status_t status = PPD_OK;
  int inflated = -1;
  char *text = nullptr;
  size_t text_len = 0;
  size_t hint = 0;
  // The whole file in one read: a plain one is then the text itself, a
  // gzip one is inflated in memory.  Only a gzip file too large for that
  // is read through gzread.
  if ((uint64_t)st.st_size <= MAX_FILE_SIZE || !is_gzip(fd)) {
    char *data = read_plain(fd, st.st_size > 0 ? (size_t)st.st_size : 0, &len, &status);
    if (!data) {
      close(fd);
      ppdSetLastError(status, 0);
      return nullptr;
    }
    if (len < 2 || (unsigned char)data[0] != 0x1F || (unsigned char)data[1] != 0x8B) {
      close(fd);
      return ppdParseText(data, len);
    }
    hint = len < 18 ? len : le32((const unsigned char *)data + len - 4);
    inflated = inflate_all((const unsigned char *)data, len, hint, &text, &text_len, &status);
    free(data);
  } else {
    hint = expected_size(fd, st.st_size);
  }
  if (inflated >= 0) {
    close(fd);
    if (!inflated) {
      ppdSetLastError(status, 0);
      return nullptr;
    }
    return ppdParseText(text, text_len);
  }
  status = PPD_OK;
  if (lseek(fd, 0, SEEK_SET) != 0) {
    close(fd);
    ppdSetLastError(PPD_FILE_OPEN_ERROR, 0);
    return nullptr;
  }
  gzFile gz = gzdopen(fd, "rb");
  if (!gz) {
    close(fd);
    ppdSetLastError(PPD_FILE_OPEN_ERROR, 0);
    return nullptr;
  }
  gzbuffer(gz, (unsigned)READ_CHUNK);
  char *data = read_all(gz, hint, &len, &status);
  gzclose(gz);
  if (!data) {
    ppdSetLastError(status, 0);
    return nullptr;
  }
  return ppdParseText(data, len);
}
