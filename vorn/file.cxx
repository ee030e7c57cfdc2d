// Temporary files and the local certificate.
#include "vorn/vorn.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

// A new temporary file, created exclusively with mode 0600.
int vornTempFile(char *filename, int len)
{
  if (!filename || len <= 0)
    return -1;
  const char *dir = getenv("TMPDIR");
  if (!dir || !*dir)
    dir = "/tmp";
  char path[1024];
  if (snprintf(path, sizeof(path), "%s/vornXXXXXX", dir) >= (int)sizeof(path))
    return -1;
  mode_t old = umask(077);
  int fd = mkstemp(path);
  umask(old);
  if (fd < 0)
    return -1;
  if ((int)strlen(path) >= len) {
    close(fd);
    unlink(path);
    return -1;
  }
  vornStrlcpy(filename, path, (size_t)len);
  return fd;
}

// Read the first line of a certificate file; 1 when one was read.
static int read_certificate(const char *path, char *cert, size_t certlen)
{
  FILE *fp = fopen(path, "r");
  if (!fp)
    return 0;
  char line[256];
  int ok = fgets(line, sizeof(line), fp) != nullptr;
  fclose(fp);
  if (!ok)
    return 0;
  // Only the certificate's own characters: a line end or any other control
  // character would end up inside the Authorization header.
  size_t n = 0;
  while (line[n] && (unsigned char)line[n] > ' ' && line[n] != 0x7f)
    n++;
  line[n] = '\0';
  if (!n)
    return 0;
  vornStrlcpy(cert, line, certlen);
  return 1;
}

// The certificate of this process, else the server's root certificate.
int vornLocalCertificate(char *cert, size_t certlen)
{
  char path[1024];
  snprintf(path, sizeof(path), "%s/certs/%d", vornServerRoot(), (int)getpid());
  if (read_certificate(path, cert, certlen))
    return 1;
  snprintf(path, sizeof(path), "%s/certs/0", vornServerRoot());
  return read_certificate(path, cert, certlen);
}
