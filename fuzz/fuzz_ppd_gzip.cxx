// libFuzzer target: driver files read through the gzip path of
// ppdOpenFile.  The first byte chooses how the rest becomes the file:
//   even: the bytes are the file as they are (damaged streams, header
//         flags, members, trailers, anything else);
//   odd:  the bytes are a driver text, compressed here as one gzip member,
//         or as two split where the second byte says, with the header
//         check flag when bit 1 is set; the file then reads exactly like
//         the same text given to ppdOpenBuffer.
// The file lives in memory (memfd) and is opened by its /proc path.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>
#include <zlib.h>

#include <string>

#include "vorn/ppd.h"

// text as one gzip member, with a header check (FHCRC) when asked; "" on
// failure.
static std::string member(const std::string &text, bool header_check)
{
  z_stream z;
  memset(&z, 0, sizeof(z));
  if (deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return "";
  gz_header head;
  memset(&head, 0, sizeof(head));
  head.hcrc = header_check;
  head.os = 3;
  deflateSetHeader(&z, &head);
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

// The driver file of these bytes, opened through a file in memory; null
// with the reason in ppdLastError, as ppdOpenFile gives it.
static ppd_file_t *open_bytes(const std::string &bytes)
{
  int fd = memfd_create("fuzz-ppd", MFD_CLOEXEC);
  if (fd < 0)
    abort();
  if (write(fd, bytes.data(), bytes.size()) != (ssize_t)bytes.size())
    abort();
  char path[64];
  snprintf(path, sizeof(path), "/proc/self/fd/%d", fd);
  ppd_file_t *ppd = ppdOpenFile(path);
  close(fd);
  return ppd;
}

// Whatever the reading of a file gave, in a few figures.
static std::string summary(ppd_file_t *ppd)
{
  if (!ppd) {
    int line = 0;
    ppd_status_t status = ppdLastError(&line);
    return "failed " + std::to_string(status) + " @" + std::to_string(line);
  }
  std::string s = std::to_string(ppd->num_attrs) + " attrs " + std::to_string(ppd->num_consts) + " consts " +
                  std::to_string(ppd->num_groups) + " groups " + std::to_string(ppd->num_sizes) + " sizes";
  for (int i = 0; i < ppd->num_attrs; i++)
    s += std::string("\n") + ppd->attrs[i]->name + " " + ppd->attrs[i]->selector + ": " + ppd->attrs[i]->value;
  return s;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  if (size < 1)
    return 0;
  std::string rest((const char *)data + 1, size - 1);
  if (!(data[0] & 1)) {
    ppd_file_t *ppd = open_bytes(rest);
    if (ppd) {
      ppdMarkDefaults(ppd);
      ppdConflicts(ppd);
    }
    ppdClose(ppd);
    return 0;
  }
  // A gzip reading of a text must equal the plain reading of it.
  if (rest.empty())
    return 0;
  size_t split = (unsigned char)rest[0] * rest.size() / 256;
  std::string text = rest.substr(1);
  bool header_check = data[0] & 2;
  std::string file = split ? member(text.substr(0, split), header_check) + member(text.substr(split), false)
                           : member(text, header_check);
  ppd_file_t *packed = open_bytes(file);
  ppd_file_t *plain = ppdOpenBuffer(text.data(), text.size());
  std::string a = summary(packed), b = summary(plain);
  if (a != b) {
    fprintf(stderr, "gzip reading differs:\n%s\n--- plain:\n%s\n", a.c_str(), b.c_str());
    abort();
  }
  ppdClose(packed);
  ppdClose(plain);
  return 0;
}
