// MD5 message digest through OpenSSL's EVP interface.
#include "vorn/md5.h"

#include <string.h>

#include <mutex>

#include <openssl/evp.h>

static const EVP_MD *md5_method = nullptr;
static std::once_flag md5_once;

// The MD5 implementation, fetched once: an explicit fetch saves the lookup
// that EVP_md5() would repeat at every digest.
static const EVP_MD *md5_md(void)
{
  std::call_once(md5_once, [] {
    md5_method = EVP_MD_fetch(nullptr, "MD5", nullptr);
    if (!md5_method)
      md5_method = EVP_md5();
  });
  return md5_method;
}

// One finished context per thread kept for the next digest: the catalog
// hashes every text it looks up, and making a context costs more than
// hashing a short text.
static thread_local struct SpareContext {
  EVP_MD_CTX *ctx = nullptr;
  ~SpareContext() { EVP_MD_CTX_free(ctx); }
} spare;

// Start a digest; a context that cannot be made leaves pms->ctx null.
void md5_init(md5_state_t *pms)
{
  EVP_MD_CTX *ctx = spare.ctx ? spare.ctx : EVP_MD_CTX_new();
  spare.ctx = nullptr;
  if (ctx && EVP_DigestInit_ex(ctx, md5_md(), nullptr) != 1) {
    EVP_MD_CTX_free(ctx);
    ctx = nullptr;
  }
  pms->ctx = ctx;
}

// Add nbytes of data.
void md5_append(md5_state_t *pms, const unsigned char *data, size_t nbytes)
{
  if (pms->ctx && nbytes)
    EVP_DigestUpdate((EVP_MD_CTX *)pms->ctx, data, nbytes);
}

// Give the 16-byte digest and release the context.
void md5_finish(md5_state_t *pms, unsigned char digest[16])
{
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  memset(digest, 0, 16);
  if (pms->ctx && EVP_DigestFinal_ex((EVP_MD_CTX *)pms->ctx, md, &len) == 1 && len == 16)
    memcpy(digest, md, 16);
  if (!spare.ctx)
    spare.ctx = (EVP_MD_CTX *)pms->ctx;
  else
    EVP_MD_CTX_free((EVP_MD_CTX *)pms->ctx);
  pms->ctx = nullptr;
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
