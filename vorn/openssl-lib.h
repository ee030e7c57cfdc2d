// OpenSSL, loaded at its first use instead of at the program's start.
//
// Loading libssl and libcrypto with the program and starting OpenSSL take
// a few milliseconds, before the first window could show, for something
// only an encrypted connection or a Basic login needs.  The functions the
// library calls are looked up once in the shared libraries of the OpenSSL
// the program was built with; their types come from its headers, so a
// function whose declaration changes fails to compile here.
#ifndef VORN_OPENSSL_LIB_H
#define VORN_OPENSSL_LIB_H

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#define VORN_OPENSSL_FUNCTIONS(F)                                                                  \
  F(TLS_client_method)                                                                             \
  F(SSL_CTX_new)                                                                                   \
  F(SSL_CTX_set_default_verify_paths)                                                              \
  F(SSL_CTX_set_verify)                                                                            \
  F(SSL_CTX_set_options)                                                                           \
  F(SSL_CTX_ctrl)                                                                                  \
  F(SSL_new)                                                                                       \
  F(SSL_set_fd)                                                                                    \
  F(SSL_ctrl)                                                                                      \
  F(SSL_get0_param)                                                                                \
  F(SSL_set1_host)                                                                                 \
  F(SSL_connect)                                                                                   \
  F(SSL_get_error)                                                                                 \
  F(SSL_get1_peer_certificate)                                                                     \
  F(SSL_get_verify_result)                                                                         \
  F(SSL_read)                                                                                      \
  F(SSL_write)                                                                                     \
  F(SSL_pending)                                                                                   \
  F(SSL_peek)                                                                                      \
  F(SSL_shutdown)                                                                                  \
  F(SSL_free)                                                                                      \
  F(X509_VERIFY_PARAM_set1_ip_asc)                                                                 \
  F(X509_verify_cert_error_string)                                                                 \
  F(X509_digest)                                                                                   \
  F(X509_free)                                                                                     \
  F(EVP_sha256)                                                                                    \
  F(EVP_EncodeBlock)                                                                               \
  F(EVP_DecodeBlock)                                                                               \
  F(ERR_get_error)                                                                                 \
  F(ERR_peek_error)                                                                                \
  F(ERR_clear_error)                                                                               \
  F(ERR_error_string_n)

// One pointer per function, named as the function.
typedef struct vorn_openssl_s {
#define VORN_OPENSSL_POINTER(name) decltype(&::name) name;
  VORN_OPENSSL_FUNCTIONS(VORN_OPENSSL_POINTER)
#undef VORN_OPENSSL_POINTER
} vorn_openssl_t;

// The functions, loaded at the first call (from any thread); null when
// the libraries or one of the functions cannot be loaded, with the reason
// in *why when why is not null.  Once loaded they stay for the process.
const vorn_openssl_t *vornOpenSSL(const char **why = nullptr);

#endif
