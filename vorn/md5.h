// MD5 message digest (RFC 1321).
#ifndef VORN_MD5_H
#define VORN_MD5_H

#include <stddef.h>

typedef struct md5_state_s {
  unsigned int count[2];   // message length in bits, low word first
  unsigned int abcd[4];    // digest buffer
  unsigned char buf[64];   // pending input block
} md5_state_t;

void md5_init(md5_state_t *pms);
void md5_append(md5_state_t *pms, const unsigned char *data, size_t nbytes);
void md5_finish(md5_state_t *pms, unsigned char digest[16]);

// Digest of nbytes of data as 32 lower-case hex digits in hex (33 bytes).
void vornMD5Hex(const void *data, size_t nbytes, char hex[33]);

#endif
