// Temporary files, files replaced whole, and the local certificate.
#include "vorn/vorn.h"

#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#define MAX_LINK_DEPTH 16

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

// The file a path names once symbolic links are followed (a link to a
// file that does not exist yet gives the path it would have); the path
// itself after too many links.
static std::string link_target(const char *path)
{
  std::string target = path;
  for (int depth = 0; depth < MAX_LINK_DEPTH; depth++) {
    struct stat st;
    if (lstat(target.c_str(), &st) < 0 || !S_ISLNK(st.st_mode))
      return target;
    char link[PATH_MAX];
    ssize_t n = readlink(target.c_str(), link, sizeof(link) - 1);
    if (n <= 0)
      return target;
    link[n] = '\0';
    if (link[0] == '/') {
      target = link;
    } else {
      size_t slash = target.rfind('/');
      target = (slash == std::string::npos ? std::string() : target.substr(0, slash + 1)) + link;
    }
  }
  return target;
}

// Write all of data to fd; 0 or -1 with errno.
static int write_all(int fd, const void *data, size_t len)
{
  const char *p = (const char *)data;
  while (len > 0) {
    ssize_t n = write(fd, p, len);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return -1;
    p += n;
    len -= (size_t)n;
  }
  return 0;
}

// Replace the file whole through a temporary file beside it and a rename;
// 0, or -1 with errno and the old file untouched.
int vornReplaceFile(const char *path, const void *data, size_t len, mode_t mode)
{
  if (!path || !*path || (!data && len)) {
    errno = EINVAL;
    return -1;
  }
  std::string target = link_target(path);
  struct stat old;
  int exists = stat(target.c_str(), &old) == 0;
  if (exists && !S_ISREG(old.st_mode)) {
    errno = EISDIR;
    return -1;
  }
  std::string tmp = target + ".XXXXXX";
  int fd = mkstemp(&tmp[0]);
  if (fd < 0)
    return -1;
  int err = 0;
  if (fchmod(fd, exists ? (old.st_mode & 07777) : mode) < 0)
    err = errno;
  struct stat made;
  // Keeping the owner and group works for the superuser (and for a group
  // the user belongs to); otherwise the file was the user's own anyway.
  if (!err && exists && fstat(fd, &made) == 0 &&
      (made.st_uid != old.st_uid || made.st_gid != old.st_gid) &&
      fchown(fd, old.st_uid, old.st_gid) < 0 && fchown(fd, (uid_t)-1, old.st_gid) < 0 &&
      errno != EPERM)
    err = errno;
  if (!err && (write_all(fd, data, len) < 0 || fsync(fd) < 0))
    err = errno ? errno : EIO;
  if (close(fd) < 0 && !err)
    err = errno;
  if (!err && rename(tmp.c_str(), target.c_str()) < 0)
    err = errno;
  if (err) {
    unlink(tmp.c_str());
    errno = err;
    return -1;
  }
  return 0;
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
