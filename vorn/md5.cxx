// MD5 message digest, written from RFC 1321.  The message catalogs hash
// every text they look up, from the first label of the first window on;
// OpenSSL's digest would load and start OpenSSL before that window shows,
// which costs more time than the window takes to build.
#include "vorn/md5.h"

#include <string.h>

// Per-round shift amounts and the sine table T[i] = floor(2^32 * |sin(i+1)|).
static const unsigned S[64] = {
  7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
  5, 9, 14, 20, 5, 9, 14, 20, 5, 9, 14, 20, 5, 9, 14, 20,
  4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
  6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

static const unsigned T[64] = {
  0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
  0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
  0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
  0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
  0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
  0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
  0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
  0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

static unsigned rotl(unsigned x, unsigned n)
{
  return (x << n) | (x >> (32 - n));
}

// One 64-byte block into the state.
static void md5_block(md5_state_t *pms, const unsigned char *block)
{
  unsigned X[16];
  for (int i = 0; i < 16; i++)
    X[i] = (unsigned)block[i * 4] | ((unsigned)block[i * 4 + 1] << 8) |
           ((unsigned)block[i * 4 + 2] << 16) | ((unsigned)block[i * 4 + 3] << 24);

  unsigned a = pms->abcd[0], b = pms->abcd[1], c = pms->abcd[2], d = pms->abcd[3];
  for (int i = 0; i < 64; i++) {
    unsigned f;
    int k;
    if (i < 16) {
      f = (b & c) | (~b & d);
      k = i;
    } else if (i < 32) {
      f = (b & d) | (c & ~d);
      k = (5 * i + 1) & 15;
    } else if (i < 48) {
      f = b ^ c ^ d;
      k = (3 * i + 5) & 15;
    } else {
      f = c ^ (b | ~d);
      k = (7 * i) & 15;
    }
    unsigned next = b + rotl(a + f + T[i] + X[k], S[i]);
    a = d;
    d = c;
    c = b;
    b = next;
  }
  pms->abcd[0] += a;
  pms->abcd[1] += b;
  pms->abcd[2] += c;
  pms->abcd[3] += d;
}

// Start a digest.
void md5_init(md5_state_t *pms)
{
  pms->count[0] = pms->count[1] = 0;
  pms->abcd[0] = 0x67452301;
  pms->abcd[1] = 0xefcdab89;
  pms->abcd[2] = 0x98badcfe;
  pms->abcd[3] = 0x10325476;
}

// Add nbytes of data.
void md5_append(md5_state_t *pms, const unsigned char *data, size_t nbytes)
{
  size_t offset = (pms->count[0] >> 3) & 63;
  unsigned long long bits = ((unsigned long long)pms->count[1] << 32 | pms->count[0]) +
                            ((unsigned long long)nbytes << 3);
  pms->count[0] = (unsigned)bits;
  pms->count[1] = (unsigned)(bits >> 32);

  if (offset) {
    size_t copy = offset + nbytes > 64 ? 64 - offset : nbytes;
    memcpy(pms->buf + offset, data, copy);
    if (offset + copy < 64)
      return;
    data += copy;
    nbytes -= copy;
    md5_block(pms, pms->buf);
  }
  for (; nbytes >= 64; data += 64, nbytes -= 64)
    md5_block(pms, data);
  if (nbytes)
    memcpy(pms->buf, data, nbytes);
}

// Pad, append the length, give the 16-byte digest and wipe the state.
void md5_finish(md5_state_t *pms, unsigned char digest[16])
{
  static const unsigned char pad[64] = {0x80};
  unsigned char length[8];
  for (int i = 0; i < 8; i++)
    length[i] = (unsigned char)(pms->count[i >> 2] >> ((i & 3) << 3));
  size_t offset = (pms->count[0] >> 3) & 63;
  md5_append(pms, pad, ((55 - offset) & 63) + 1);
  md5_append(pms, length, 8);
  for (int i = 0; i < 16; i++)
    digest[i] = (unsigned char)(pms->abcd[i >> 2] >> ((i & 3) << 3));
  // The state held the text (a password, for a login's digest).
  explicit_bzero(pms, sizeof(*pms));
}

// Hex digest of a buffer.
void vornMD5Hex(const void *data, size_t nbytes, char hex[33])
{
  static const char digits[] = "0123456789abcdef";
  md5_state_t state;
  unsigned char digest[16];
  md5_init(&state);
  md5_append(&state, (const unsigned char *)data, nbytes);
  md5_finish(&state, digest);
  for (int i = 0; i < 16; i++) {
    hex[i * 2] = digits[digest[i] >> 4];
    hex[i * 2 + 1] = digits[digest[i] & 15];
  }
  hex[32] = '\0';
}
