// libFuzzer target: the Have Disk driver-info reader (ppd_read_info and
// its ppd_gets) on a file the fuzzer writes.  The first byte chooses how
// the rest becomes the file:
//   even: the bytes are the file as they are (plain text, damaged gzip
//         streams, anything else);
//   odd:  the bytes are a text, written once as it is and once compressed
//         as one gzip member; both files must give the same result.
// Whatever the file, the reader returns one of PPD_INFO_*, and a found
// driver has a terminated description and maker without leading blanks.
// The files live in memory (memfd) and are read by their /proc path.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>
#include <zlib.h>

#include <string>

#include "gui-drivers.h"

// text as one gzip member; "" on failure.
static std::string gzip_member(const std::string &text)
{
  z_stream z;
  memset(&z, 0, sizeof(z));
  if (deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return "";
  std::string out(deflateBound(&z, (uLong)text.size()) + 32, '\0');
  z.next_in = (Bytef *)text.data();
  z.avail_in = (uInt)text.size();
  z.next_out = (Bytef *)&out[0];
  z.avail_out = (uInt)out.size();
  int ret = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return ret == Z_STREAM_END ? out : "";
}

// A field of the record is terminated inside its size and starts with no
// blank; abort otherwise.
static void check_field(const char *field, size_t size, const char *what)
{
  if (!memchr(field, '\0', size)) {
    fprintf(stderr, "the %s is not terminated\n", what);
    abort();
  }
  if (field[0] == ' ' || field[0] == '\t') {
    fprintf(stderr, "the %s starts with a blank: [%s]\n", what, field);
    abort();
  }
}

// ppd_read_info on a file holding bytes, with the record it filled as text
// ("" unless a driver was found).
static int read_bytes(const std::string &bytes, std::string *found)
{
  int fd = memfd_create("fuzz-driver-info", MFD_CLOEXEC);
  if (fd < 0)
    abort();
  if (write(fd, bytes.data(), bytes.size()) != (ssize_t)bytes.size())
    abort();
  char path[64];
  snprintf(path, sizeof(path), "/proc/self/fd/%d", fd);
  ppd_info_t info;
  int got = ppd_read_info(path, &info);
  close(fd);
  if (got != PPD_INFO_OK && got != PPD_INFO_NONE && got != PPD_INFO_TOO_LARGE) {
    fprintf(stderr, "ppd_read_info gave %d for a regular file\n", got);
    abort();
  }
  found->clear();
  if (got == PPD_INFO_OK) {
    check_field(info.make_and_model, sizeof(info.make_and_model), "description");
    check_field(info.make, sizeof(info.make), "maker");
    if (!info.make_and_model[0] || !info.make[0]) {
      fprintf(stderr, "a found driver without description or maker\n");
      abort();
    }
    if (strcmp(info.name, path)) {
      fprintf(stderr, "the record names %s, not %s\n", info.name, path);
      abort();
    }
    *found = std::string(info.make) + "\n" + info.make_and_model;
  }
  return got;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  if (size < 1)
    return 0;
  std::string rest((const char *)data + 1, size - 1);
  std::string plain, packed;
  int a = read_bytes(rest, &plain);
  // A text that starts like a gzip stream is read as one, not as text.
  bool magic = rest.size() >= 2 && (unsigned char)rest[0] == 0x1F && (unsigned char)rest[1] == 0x8B;
  if (!(data[0] & 1) || magic)
    return 0;
  std::string member = gzip_member(rest);
  if (member.empty())
    return 0;
  int b = read_bytes(member, &packed);
  if (a != b || plain != packed) {
    fprintf(stderr, "the gzip reading differs: %d [%s] against plain %d [%s]\n", b, packed.c_str(), a,
            plain.c_str());
    abort();
  }
  return 0;
}
