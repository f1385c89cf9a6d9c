/*
 * Checks MDString and the stepwise xMD5Init, xMD5Update and xMD5Final against known digests,
 * against the md5sum command and against each other. Digests are compared as lower-case hex:
 * mdString makes one from a text, referenceDigests gets the others through temporary files, and
 * expectAgreement matches the two by index. MDString stops at the first zero byte while md5sum
 * reads the whole file, so the generated texts contain no zero bytes. The agreement tests need a
 * writable /tmp and md5sum on the search path.
 */
#include "model/md5.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

std::string hex(const unsigned char *bytes, std::size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    // The high half of the byte comes first and a leading zero is kept, as md5sum prints it: 0x0c
    // gives "0c".
    s += digits[bytes[i] >> 4];
    s += digits[bytes[i] & 15];
  }
  return s;
}

std::string mdString(const std::string &text) {
  unsigned char digest[16];
  MDString(reinterpret_cast<const unsigned char *>(text.c_str()), digest);
  return hex(digest, 16);
}

// Digests of several texts computed by the system's md5sum: every text is
// written to a file of its own in a fresh directory and md5sum runs once
// over all of them.  Returns an empty vector when md5sum cannot be run.
std::vector<std::string> referenceDigests(const std::vector<std::string> &texts) {
  // mkdtemp replaces the X characters in place, so this must be a writable array; afterwards it
  // holds the real directory name.
  char dir[] = "/tmp/md5testXXXXXX";
  if (!mkdtemp(dir)) return {};
  std::string command = "md5sum";
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // The index makes each name unique, and the path has no blanks or shell characters, so it can
    // go into the command unquoted.
    paths.push_back(std::string(dir) + "/t" + std::to_string(i));
    FILE *f = std::fopen(paths.back().c_str(), "wb");
    if (!f) return {};
    std::fwrite(texts[i].data(), 1, texts[i].size(), f);
    std::fclose(f);
    command += " " + paths.back();
  }
  std::map<std::string, std::string> byPath;
  if (FILE *p = popen(command.c_str(), "r")) {
    char line[512];
    while (std::fgets(line, sizeof line, p)) {
      std::string l(line);
      // A result line is the digest, two blanks and the path. Storing by path makes the order of
      // the output irrelevant, and the line end is cut off below so that the key equals the entry
      // in paths.
      const auto blank = l.find("  ");
      if (blank == std::string::npos) continue;
      std::string path = l.substr(blank + 2);
      while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
      byPath[path] = l.substr(0, blank);
    }
    pclose(p);
  }
  std::vector<std::string> digests;
  for (const std::string &path : paths) {
    auto it = byPath.find(path);
    // A text without a result gets an empty string, which keeps the digests in step with the
    // texts; expectAgreement notices it by its length.
    digests.push_back(it == byPath.end() ? std::string() : it->second);
    std::remove(path.c_str());
  }
  // rmdir removes just an empty directory, so the files have to be gone by now.
  rmdir(dir);
  return digests;
}

void expectAgreement(const std::vector<std::string> &texts) {
  const std::vector<std::string> expected = referenceDigests(texts);
  ASSERT_EQ(expected.size(), texts.size()) << "md5sum could not be run";
  for (std::size_t i = 0; i < texts.size(); ++i) {
    ASSERT_EQ(expected[i].size(), 32u) << "no md5sum result for text " << i;
    EXPECT_EQ(mdString(texts[i]), expected[i]) << "text " << i << " of length " << texts[i].size();
  }
}

// Non-zero bytes over the whole range, different for every length.
std::string mixedText(std::size_t length, unsigned seed) {
  std::string s;
  // The arithmetic wraps modulo 2 to the 32nd, so equal arguments give equal texts in each run.
  // The + 1 keeps seed 0 from starting at zero.
  unsigned x = seed * 2654435761u + 1;
  for (std::size_t i = 0; i < length; ++i) {
    x = x * 1103515245u + 12345u;
    // The remainder is 0 to 254, so the byte is 1 to 255 and never ends the text early. The upper
    // bits are used because the low bits of such a generator repeat after short periods.
    s += static_cast<char>(1 + (x >> 16) % 255);
  }
  return s;
}

TEST(Md5, Rfc1321TestSuite) {
  // The last two texts, of 62 and 80 bytes, need a second 64-byte block: the first for its
  // padding, the other for its data.
  const struct {
    const char *text;
    const char *digest;
  } cases[] = {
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
  for (const auto &c : cases) EXPECT_EQ(mdString(c.text), c.digest) << '"' << c.text << '"';
}

TEST(Md5, AgreesWithMd5sumOnEveryLengthUpTo200) {
  std::vector<std::string> texts;
  // The range crosses each point where the padding changes: 55 bytes still leave room for the end
  // mark and the 8-byte length in one block, 56 do not, and the same recurs at 119 and 183.
  for (std::size_t n = 0; n <= 200; ++n) texts.push_back(mixedText(n, static_cast<unsigned>(n)));
  expectAgreement(texts);
}

TEST(Md5, AgreesWithMd5sumOnHighBytes) {
  std::vector<std::string> texts;
  std::string all;
  for (int c = 128; c <= 255; ++c) {
    texts.push_back(std::string(1, static_cast<char>(c)));
    // Bytes from 128 up are negative where char is signed, so a sign extension would show here.
    // Sixty of them also push the length field into a second block.
    texts.push_back(std::string(60, static_cast<char>(c)));
    all += static_cast<char>(c);
  }
  // 128 different bytes fill exactly two blocks, and the doubled text below fills four.
  texts.push_back(all);
  texts.push_back(all + all);
  expectAgreement(texts);
}

TEST(Md5, TextEndsAtFirstZeroByte) {
  const unsigned char text[] = {'a', 'b', 'c', 0, 'x', 'y', 'z', 0};
  unsigned char digest[16];
  MDString(text, digest);
  EXPECT_EQ(hex(digest, 16), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(Md5, WritesExactlySixteenBytes) {
  unsigned char area[20];
  std::memset(area, 0xA5, sizeof area);
  // The digest takes bytes 2 to 17, which leaves two guard bytes on either side.
  MDString(reinterpret_cast<const unsigned char *>("abc"), area + 2);
  EXPECT_EQ(area[0], 0xA5);
  EXPECT_EQ(area[1], 0xA5);
  EXPECT_EQ(area[18], 0xA5);
  EXPECT_EQ(area[19], 0xA5);
  EXPECT_EQ(hex(area + 2, 16), "900150983cd24fb0d6963f7d28e17f72");
}

// Feeding a message in pieces of every size gives the one-piece digest:
// the partial-block handling agrees with the whole-block path.
TEST(Md5, PiecewiseInputGivesSameDigest) {
  const std::string text = mixedText(300, 7);
  const std::string whole = mdString(text);
  // The sizes run from single bytes to more than two blocks. With 130, the first piece leaves 2
  // bytes over; the second fills that block with 62, passes one whole block and leaves 4; the last
  // 40 bring the rest to 44.
  for (std::size_t piece = 1; piece <= 130; ++piece) {
    xMD5Context context;
    xMD5Init(&context);
    for (std::size_t at = 0; at < text.size(); at += piece)
      xMD5Update(&context, reinterpret_cast<const unsigned char *>(text.data()) + at,
                 std::min(piece, text.size() - at));
    unsigned char digest[16];
    xMD5Final(&context, digest);
    EXPECT_EQ(hex(digest, 16), whole) << "pieces of " << piece;
  }
}

TEST(Md5, ContextIsClearedByFinal) {
  xMD5Context context;
  xMD5Init(&context);
  // 100 bytes are one block and 36 more, so the message does not end on a block boundary when
  // xMD5Final is called.
  const std::string text = mixedText(100, 3);
  xMD5Update(&context, reinterpret_cast<const unsigned char *>(text.data()), text.size());
  unsigned char digest[16];
  xMD5Final(&context, digest);
  const auto *bytes = reinterpret_cast<const unsigned char *>(&context);
  for (std::size_t i = 0; i < sizeof context; ++i) ASSERT_EQ(bytes[i], 0) << "byte " << i;
  // The digest is checked as well, because clearing the context too early would spoil the result.
  EXPECT_EQ(hex(digest, 16), mdString(text));
}

}  // namespace
