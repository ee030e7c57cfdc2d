// MD5 against the test suite of RFC 1321, whole and in pieces.
#include <gtest/gtest.h>

#include <string>

#include "vorn/md5.h"

static const struct {
  const char *input;
  const char *digest;
} RFC1321[] = {
  {"", "d41d8cd98f00b204e9800998ecf8427e"},
  {"a", "0cc175b9c0f1b6a831c399e269772661"},
  {"abc", "900150983cd24fb0d6963f7d28e17f72"},
  {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
  {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
  {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
   "d174ab98d277d9f5a5611c2c9f419d9f"},
  {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
   "57edf4a22be3c955ac49da2e2107b67a"},
};

TEST(Md5, Rfc1321Vectors)
{
  for (const auto &row : RFC1321) {
    char hex[33];
    vornMD5Hex(row.input, strlen(row.input), hex);
    EXPECT_STREQ(row.digest, hex) << "input \"" << row.input << "\"";
  }
}

// Appending in pieces of every size gives the same digest as one call,
// including pieces that straddle the 64-byte block boundary.
TEST(Md5, PiecewiseAppendMatchesWhole)
{
  std::string text;
  for (int i = 0; i < 300; i++)
    text += (char)('a' + i % 26);
  char whole[33];
  vornMD5Hex(text.data(), text.size(), whole);
  for (size_t piece = 1; piece <= 130; piece++) {
    md5_state_t st;
    md5_init(&st);
    for (size_t off = 0; off < text.size(); off += piece)
      md5_append(&st, (const unsigned char *)text.data() + off, std::min(piece, text.size() - off));
    unsigned char d[16];
    md5_finish(&st, d);
    char hex[33];
    for (int i = 0; i < 16; i++)
      snprintf(hex + i * 2, 3, "%02x", d[i]);
    EXPECT_STREQ(whole, hex) << "piece size " << piece;
  }
}
