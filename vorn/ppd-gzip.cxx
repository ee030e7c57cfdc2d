// Driver files from disk: the whole file read into one padded buffer, a
// gzip one inflated in memory (or, when too large for that or when a
// header carries its own check, through gzread), then handed to the reader.
#include "vorn/ppd-read.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>
// The gzip check folds with carry-less multiplication where the processor
// has it (chosen at run time).
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define CRC_FOLD 1
#endif

static const size_t READ_CHUNK = (size_t)256 << 10;

// The CRC-32 of gzip members is computed here and not by zlib.  zlib's
// crc32 (1.2.13, table driven) runs at about 2 GB/s, and it was the largest
// single part (6-7 %) of opening and marking the driver corpus, whose
// profile is otherwise flat.  bench_ppd BM_AgainstRead (Release, median of
// 5, runs alternated in one session) put opening at 2.21-2.32 times the
// plain read with zlib's check and at 2.06-2.20 with the fold below, where
// the issue asks for at most 2.2.  Processors without PCLMUL and SSE 4.1,
// and the last bytes of each member, use zlib's crc32.
#if defined(CRC_FOLD)
// The 128 bits of x folded over the next 16 bytes.
__attribute__((target("sse4.1,pclmul"))) static inline __m128i crc32_fold16(__m128i x, __m128i next, __m128i k)
{
  __m128i lo = _mm_clmulepi64_si128(x, k, 0x00);
  return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x11), next), lo);
}

// CRC-32 of gzip over len bytes (a multiple of 16, at least 64) by folding
// with carry-less multiplication; crc is the inverted running value.
__attribute__((target("sse4.1,pclmul"))) static uint32_t crc32_fold(const unsigned char *buf, size_t len, uint32_t crc)
{
  // Bit-reflected constants of the gzip polynomial P: the powers of x mod P
  // that fold four lanes and one lane ahead, the one that folds 64 bits,
  // then P and its Barrett quotient.
  const __m128i k1k2 = _mm_set_epi64x(0x01c6e41596, 0x0154442bd4);
  const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
  const __m128i k5 = _mm_set_epi64x(0, 0x0163cd6124);
  const __m128i poly = _mm_set_epi64x(0x01f7011641, 0x01db710641);
  const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);
  __m128i x1 = _mm_loadu_si128((const __m128i *)(const void *)buf);
  __m128i x2 = _mm_loadu_si128((const __m128i *)(const void *)(buf + 16));
  __m128i x3 = _mm_loadu_si128((const __m128i *)(const void *)(buf + 32));
  __m128i x4 = _mm_loadu_si128((const __m128i *)(const void *)(buf + 48));
  x1 = _mm_xor_si128(x1, _mm_cvtsi32_si128((int)crc));
  buf += 64;
  len -= 64;
  while (len >= 64) {
    __m128i y1 = _mm_clmulepi64_si128(x1, k1k2, 0x00), y2 = _mm_clmulepi64_si128(x2, k1k2, 0x00);
    __m128i y3 = _mm_clmulepi64_si128(x3, k1k2, 0x00), y4 = _mm_clmulepi64_si128(x4, k1k2, 0x00);
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(x1, k1k2, 0x11), y1);
    x2 = _mm_xor_si128(_mm_clmulepi64_si128(x2, k1k2, 0x11), y2);
    x3 = _mm_xor_si128(_mm_clmulepi64_si128(x3, k1k2, 0x11), y3);
    x4 = _mm_xor_si128(_mm_clmulepi64_si128(x4, k1k2, 0x11), y4);
    x1 = _mm_xor_si128(x1, _mm_loadu_si128((const __m128i *)(const void *)buf));
    x2 = _mm_xor_si128(x2, _mm_loadu_si128((const __m128i *)(const void *)(buf + 16)));
    x3 = _mm_xor_si128(x3, _mm_loadu_si128((const __m128i *)(const void *)(buf + 32)));
    x4 = _mm_xor_si128(x4, _mm_loadu_si128((const __m128i *)(const void *)(buf + 48)));
    buf += 64;
    len -= 64;
  }
  // Four lanes into one, then the remaining 16-byte blocks.
  x1 = crc32_fold16(x1, x2, k3k4);
  x1 = crc32_fold16(x1, x3, k3k4);
  x1 = crc32_fold16(x1, x4, k3k4);
  while (len >= 16) {
    x1 = crc32_fold16(x1, _mm_loadu_si128((const __m128i *)(const void *)buf), k3k4);
    buf += 16;
    len -= 16;
  }
  // 128 bits to 64, then the Barrett reduction to 32.
  x2 = _mm_clmulepi64_si128(x1, k3k4, 0x10);
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2);
  x2 = _mm_srli_si128(x1, 4);
  x1 = _mm_and_si128(x1, low32);
  x1 = _mm_xor_si128(_mm_clmulepi64_si128(x1, k5, 0x00), x2);
  x2 = _mm_and_si128(x1, low32);
  x2 = _mm_clmulepi64_si128(x2, poly, 0x10);
  x2 = _mm_and_si128(x2, low32);
  x2 = _mm_clmulepi64_si128(x2, poly, 0x00);
  x1 = _mm_xor_si128(x1, x2);
  return (uint32_t)_mm_extract_epi32(x1, 1);
}
#endif

uint32_t ppdCrc32(uint32_t crc, const unsigned char *buf, size_t len)
{
#if defined(CRC_FOLD)
  static const bool FOLD =
    (__builtin_cpu_init(), __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1"));
  if (FOLD && len >= 64) {
    size_t chunk = len & ~(size_t)15;
    crc = ~crc32_fold(buf, chunk, ~crc);
    buf += chunk;
    len -= chunk;
  }
#endif
  while (len > 0) {
    uInt n = len > 0x40000000u ? 0x40000000u : (uInt)len;
    crc = (uint32_t)crc32(crc, buf, n);
    buf += n;
    len -= n;
  }
  return crc;
}

// The little-endian 32-bit number at p.
static uint32_t le32(const unsigned char *p)
{
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// The decompressed text of the gzip file in[0..in_len) in a new heap buffer
// (about hint bytes), followed by a NUL and TEXT_PAD zero bytes, as gzread
// would give it: members one after the other, anything else after a member
// ignored, a cut or damaged stream an error.  zlib inflates without its own
// check of the text, which ppdCrc32 does faster; the CRC and length of
// each member are compared with its trailer here.  Returns 1 with *out and
// *len set, 0 with *status set on failure, -1 when the file is too large
// to be read in one or needs gzread (a member whose header carries a check
// of its own, which zlib checks only together with the text's).
static int inflate_all(const unsigned char *in, size_t in_len, size_t hint, char **out, size_t *len,
                       ppd_status_t *status)
{
  const size_t SPARE = 1 + TEXT_PAD;
  if (in_len > MAX_FILE_SIZE || in_len > UINT_MAX)
    return -1;
#if ZLIB_VERNUM >= 0x1290
  const bool own_check = true;
#else
  const bool own_check = false;  // no inflateValidate: zlib checks
#endif
  if (own_check && (in_len < 10 || (in[3] & 0x02)))
    return -1;
  if (hint > MAX_FILE_SIZE)
    hint = MAX_FILE_SIZE;
  size_t cap = hint + 1 + SPARE, used = 0, member = 0;
  char *buf = (char *)malloc(cap);
  z_stream z;
  memset(&z, 0, sizeof(z));
  if (!buf || inflateInit2(&z, 15 + 16) != Z_OK) {
    free(buf);
    *status = PPD_ALLOC_ERROR;
    return 0;
  }
#if ZLIB_VERNUM >= 0x1290
  inflateValidate(&z, 0);
#endif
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
      if (own_check) {
        // The member's trailer: the CRC and the length of its text.
        const unsigned char *trailer = z.next_in - 8;
        size_t size = used - member;
        if (le32(trailer) != ppdCrc32(0, (const unsigned char *)buf + member, size) ||
            le32(trailer + 4) != (uint32_t)size)
          break;
      }
      // Another member may follow; anything else ends the text.
      if (z.avail_in < 2 || z.next_in[0] != 0x1F || z.next_in[1] != 0x8B) {
        result = 1;
        break;
      }
      if (own_check && (z.avail_in < 4 || (z.next_in[3] & 0x02))) {
        result = -1;
        break;
      }
      inflateReset(&z);
#if ZLIB_VERNUM >= 0x1290
      inflateValidate(&z, 0);
#endif
      member = used;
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
  // gzip one is inflated in memory.  Only a gzip file too large for that,
  // or one whose header carries a check, is read through gzread.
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
