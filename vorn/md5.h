// MD5 message digest (RFC 1321), computed by OpenSSL.
#ifndef VORN_MD5_H
#define VORN_MD5_H

#include <stddef.h>

// A digest in progress.  md5_init starts it and md5_finish ends it and
// releases what md5_init took, so every md5_init needs its md5_finish.
typedef struct md5_state_s {
  void *ctx;               // OpenSSL's digest context; null when it could not be made
} md5_state_t;

void md5_init(md5_state_t *pms);
void md5_append(md5_state_t *pms, const unsigned char *data, size_t nbytes);
// The 16-byte digest (all zero when OpenSSL failed to make a context).
void md5_finish(md5_state_t *pms, unsigned char digest[16]);

// Digest of nbytes of data as 32 lower-case hex digits in hex (33 bytes).
void vornMD5Hex(const void *data, size_t nbytes, char hex[33]);

#endif
