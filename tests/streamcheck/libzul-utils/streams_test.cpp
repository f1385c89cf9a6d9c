/*
 * Tests the three stream types through the common interface, then the packet class they exchange.
 * A stream is made from a description, packets are fetched with getPacket and given up with
 * releasePacket, or handed in with putPacket, and end() finishes the stream. Ownership follows
 * that path: a fetched packet stays the stream's, while one passed to putPacket is no longer the
 * caller's. The sine tests decode the payload and measure the tone, and the file tests read the
 * output back from the fixture's directory.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>
#include <vector>

#include "zul/factory.h"
#include "zul/g711.h"
#include "in_temp_dir.h"

namespace {

namespace fs = std::filesystem;

// A failed expectation here does not leave the calling test, so null can still be returned and
// each caller has to assert on the result before using it.
CZulStream *make(const std::string &description) {
  CZulStream *stream = ZoviRozArover::create(description);
  EXPECT_NE(stream, nullptr) << description;
  return stream;
}

// Puts the values into the text unescaped; extra holds complete attributes such as seq="7" and
// follows a space after ampl.
std::string sineItem(const std::string &freq, const std::string &ampl, const std::string &extra = "") {
  return "<any_item name=\"GenOn\" type=\"sin\" freq=\"" + freq + "\" ampl=\"" + ampl + "\" " + extra + "/>";
}

// ---- sine generator --------------------------------------------------------

TEST(SineStream, PacketsAreRtpWithPcmuPayload) {
  CZulStream *stream = make(sineItem("1000", "20", "ssrc=\"305419896\" "));
  ASSERT_NE(stream, nullptr);
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    CPacket_RTP *p = stream->getPacket();
    ASSERT_NE(p, nullptr);
    // A 12-byte fixed RTP header plus 160 one-byte samples, which is 20 ms at 8000 samples per
    // second.
    EXPECT_EQ(p->size(), 12 + 160);
    EXPECT_EQ(p->version(), 2u);
    // The mask 0x3F covers the padding bit 0x20, the extension bit 0x10 and the four CSRC count
    // bits. The two version bits above it are checked separately.
    EXPECT_EQ(p->data()[0] & 0x3F, 0) << "padding, extension or CSRC set";
    // Payload type 0 is the static RTP number for PCMU at 8000 Hz.
    EXPECT_EQ(p->payloadType(), 0u);
    EXPECT_EQ(p->marker(), i == 0) << "marker only on the first packet";
    EXPECT_EQ(p->ssrc(), 305419896u);
    EXPECT_EQ(p->payloadSize(), 160);
    stream->releasePacket();
  }
  stream->end();
}

TEST(SineStream, SequenceAndTimestampAdvanceByOneAnd160) {
  struct Case {
    const char *extra;
    bool fixed;
    std::uint16_t seq;
    std::uint32_t ts;
  };
  // In the last case the sequence wraps at the fourth packet, as 65533 + 3 = 65536 becomes 0. The
  // timestamp wraps at the third, as 4294967000 + 320 exceeds 2^32 and becomes 24.
  const Case cases[] = {
      {"", false, 0, 0},                                   // random start
      {"seq=\"100\" ts=\"5000\" ", true, 100, 5000},
      {"seq=\"65533\" ts=\"4294967000\" ", true, 65533, 4294967000u},  // both wrap
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.extra);
    CZulStream *stream = make(sineItem("1000", "20", c.extra));
    ASSERT_NE(stream, nullptr);
    CPacket_RTP *first = stream->getPacket();
    ASSERT_NE(first, nullptr);
    // Copied out before the release, since the packet must not be read afterwards. With a random
    // start, these values are the base for all later comparisons.
    std::uint16_t seq = first->sequence();
    std::uint32_t ts = first->timestamp();
    if (c.fixed) {
      EXPECT_EQ(seq, c.seq);
      EXPECT_EQ(ts, c.ts);
    }
    stream->releasePacket();
    for (int i = 1; i < 10; ++i) {
      CPacket_RTP *p = stream->getPacket();
      ASSERT_NE(p, nullptr);
      // The sum is computed as int, so without the cast 65536 would be compared with a wrapped 0.
      EXPECT_EQ(p->sequence(), static_cast<std::uint16_t>(seq + i)) << i;
      EXPECT_EQ(p->timestamp(), static_cast<std::uint32_t>(ts + 160u * i)) << i;
      stream->releasePacket();
    }
    stream->end();
  }
}

// Fetching alone must not advance the stream; only releasing a current packet does. The extra
// release must not skip a number either, so the packet after 7 has to be 8.
TEST(SineStream, SamePacketUntilReleased) {
  CZulStream *stream = make(sineItem("1000", "20", "seq=\"7\" "));
  ASSERT_NE(stream, nullptr);
  CPacket_RTP *a = stream->getPacket();
  CPacket_RTP *b = stream->getPacket();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  EXPECT_EQ(b->sequence(), 7);
  stream->releasePacket();
  stream->releasePacket();  // nothing current: no effect
  CPacket_RTP *c = stream->getPacket();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->sequence(), 8);
  // Input is taken and dropped; ending frees the unreleased packet.
  unsigned char bytes[4] = {1, 2, 3, 4};
  // The stream takes over the packet even though a generator has no use for it, so the test does
  // not delete it.
  stream->putPacket(new CPacket_RTP(bytes, 4));
  stream->putPacket(nullptr);
  stream->end();
}

// Decodes the payloads of `count` packets into linear samples.
std::vector<double> decodeTone(CZulStream *stream, int count) {
  std::vector<double> samples;
  for (int i = 0; i < count; ++i) {
    CPacket_RTP *p = stream->getPacket();
    // Running dry early leaves the result short, which the caller detects by its size.
    if (!p) break;
    for (int k = 0; k < p->payloadSize(); ++k) samples.push_back(zul::pcmuDecode(p->payload()[k]));
    stream->releasePacket();
  }
  return samples;
}

// Tolerances: the PCMU step at amplitude A is at most about A/16, so after a
// least-squares fit over 3200 samples the fitted amplitude lies within 1% of
// full scale and what the fit leaves over (the quantisation noise) has an RMS
// below 3% of A.  A tone off by 1 Hz drifts 0.4 cycles over the 400 ms and
// leaves a residual near A, far outside.
TEST(SineStream, PayloadDecodesToTheRequestedTone) {
  struct Case {
    const char *freq;
    const char *ampl;
  };
  const Case cases[] = {{"1000", "20"}, {"440.5", "50"}, {"3000", "90"}, {"100", "5"}, {"1000", "0"}};
  constexpr double kFullScale = 32767.0;
  constexpr int kPackets = 20;
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.freq) + " Hz, " + c.ampl + " %");
    CZulStream *stream = make(sineItem(c.freq, c.ampl));
    ASSERT_NE(stream, nullptr);
    std::vector<double> x = decodeTone(stream, kPackets);
    // Ended before the size is asserted, so a failure there does not leave the stream behind.
    stream->end();
    ASSERT_EQ(x.size(), static_cast<std::size_t>(kPackets * 160));

    const double f = std::stod(c.freq);
    // The percentage refers to the peak: 20 % of 32767 is 6553.4.
    const double amplitude = std::stod(c.ampl) / 100.0 * kFullScale;
    // Phase advance per sample in radians. For 1000 Hz it is pi / 4, or eight samples per cycle.
    const double w = 2.0 * std::numbers::pi * f / 8000.0;
    const double n = static_cast<double>(x.size());

    // Least-squares fit of a*sin + b*cos at the requested frequency.
    double ss = 0, cc = 0, sc = 0, xs = 0, xc = 0;
    // Collects the sums for the two normal equations, a*ss + b*sc = xs and a*sc + b*cc = xc.
    // Fitting sine and cosine together makes the result independent of the phase at which the tone
    // starts.
    for (std::size_t i = 0; i < x.size(); ++i) {
      double s = std::sin(w * i), co = std::cos(w * i);
      ss += s * s;
      cc += co * co;
      sc += s * co;
      xs += x[i] * s;
      xc += x[i] * co;
    }
    // Solves the pair of equations by Cramer's rule. The determinant would vanish if sine and
    // cosine were proportional over the samples, as at 0 or 4000 Hz, which the cases avoid.
    double det = ss * cc - sc * sc;
    double a = (xs * cc - xc * sc) / det;
    double b = (xc * ss - xs * sc) / det;
    double fitted = std::hypot(a, b);
    EXPECT_NEAR(fitted, amplitude, 0.01 * kFullScale);

    double residual = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
      double e = x[i] - (a * std::sin(w * i) + b * std::cos(w * i));
      residual += e * e;
    }
    // The constant 8, the smallest nonzero PCMU magnitude, keeps the limit usable for quiet tones
    // and for amplitude 0, where the relative part vanishes. At 20 % the limit is about 204.6.
    EXPECT_LE(std::sqrt(residual / n), 0.03 * amplitude + 8.0);

    // The sign changes count the half cycles: 2 f per second.
    if (amplitude > 0) {
      int changes = 0;
      double last = 0;
      for (double v : x) {
        // Zero has no sign. Counted as not positive, a zero between two positive samples would add
        // two false changes.
        if (v == 0) continue;
        if (last != 0 && (v > 0) != (last > 0)) ++changes;
        last = v;
      }
      // For 1000 Hz over 3200 samples this expects 2 * 1000 * 3200 / 8000 = 800 changes. The
      // margin of 2 allows for partial half cycles at either end.
      EXPECT_NEAR(changes, 2.0 * f * n / 8000.0, 2.0);
    }
  }
}

// ---- file output -----------------------------------------------------------

class FileOut : public InTempDir {
protected:
  // Binary mode keeps the bytes unchanged. A file that cannot be opened also reads as an empty
  // string.
  static std::string contents(const char *file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The packet copies the bytes, so the string may be a temporary; the packet itself passes to the
  // stream.
  static void put(CZulStream *stream, const std::string &bytes) {
    stream->putPacket(
        new CPacket_RTP(reinterpret_cast<const unsigned char *>(bytes.data()), static_cast<int>(bytes.size())));
  }
};

TEST_F(FileOut, WritesPacketsInOrderAsTheyArrive) {
  CZulStream *stream = make("<any_item name=\"out.bin\" type=\"file_out\" />");
  ASSERT_NE(stream, nullptr);
  // A file output has nothing to hand out, and releasing without a current packet must do no harm.
  EXPECT_EQ(stream->getPacket(), nullptr);
  stream->releasePacket();
  put(stream, "abc");
  put(stream, "");
  stream->putPacket(nullptr);
  // The explicit length is needed because the literal starts with a zero byte, where the
  // conversion from a C string would stop.
  put(stream, std::string("\0\1\xff", 3));
  // Already on disk before the stream ends.
  EXPECT_EQ(contents("out.bin"), std::string("abc\0\1\xff", 6));
  put(stream, "z");
  stream->end();
  EXPECT_EQ(contents("out.bin"), std::string("abc\0\1\xffz", 7));
}

TEST_F(FileOut, StartsTheFileAfresh) {
  {
    // The enclosing block closes this writer, and so flushes the old text, before the stream opens
    // the same file.
    std::ofstream old("out.bin");
    old << "left over from before";
  }
  CZulStream *stream = make("<any_item name=\"out.bin\" type=\"file_out\" />");
  ASSERT_NE(stream, nullptr);
  // The old content must be gone as soon as the stream exists, not only after the first packet.
  EXPECT_EQ(contents("out.bin"), "");
  put(stream, "new");
  stream->end();
  EXPECT_EQ(contents("out.bin"), "new");
}

// ---- memory ----------------------------------------------------------------

TEST(MemStream, HandsPacketsBackInOrder) {
  CZulStream *stream = make("<any_item name=\"m\" type=\"mem\" />");
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->getPacket(), nullptr);
  stream->releasePacket();  // empty: no effect
  // Each packet copies the byte, so all of them may be built from the same loop variable.
  for (unsigned char v = 1; v <= 3; ++v) stream->putPacket(new CPacket_RTP(&v, 1));
  stream->putPacket(nullptr);
  for (unsigned char v = 1; v <= 3; ++v) {
    CPacket_RTP *p = stream->getPacket();
    ASSERT_NE(p, nullptr);
    // As with the generator, a second fetch returns the same packet until it is released.
    EXPECT_EQ(stream->getPacket(), p);
    ASSERT_EQ(p->size(), 1);
    EXPECT_EQ(p->data()[0], v);
    stream->releasePacket();
  }
  EXPECT_EQ(stream->getPacket(), nullptr);
  // Ending with packets still queued frees them.
  unsigned char v = 9;
  stream->putPacket(new CPacket_RTP(&v, 1));
  stream->putPacket(new CPacket_RTP(&v, 1));
  stream->end();
}

// ---- packets ---------------------------------------------------------------

TEST(Packet, KeepsACopyOfItsBytes) {
  unsigned char bytes[3] = {1, 2, 3};
  CPacket_RTP p(bytes, 3);
  bytes[0] = 9;
  ASSERT_EQ(p.size(), 3);
  EXPECT_NE(p.data(), bytes);
  EXPECT_EQ(p.data()[0], 1);
  // A null source with a positive length and a negative length must both give an empty packet, not
  // a read from bad memory.
  CPacket_RTP empty(nullptr, 5), negative(bytes, -1);
  EXPECT_EQ(empty.size(), 0);
  EXPECT_EQ(negative.size(), 0);
  EXPECT_FALSE(empty.hasHeader());
  EXPECT_EQ(empty.payload(), nullptr);
}

TEST(Packet, FindsThePayloadBehindCsrcExtensionAndPadding) {
  struct Case {
    std::vector<unsigned char> bytes;
    int payloadSize;  // -1: none
    unsigned char firstPayloadByte;
  };
  // A bare 12-byte header: version 2, payload type 0, sequence 1, timestamp 2 and SSRC 3, with the
  // most significant byte first.
  std::vector<unsigned char> base = {0x80, 0x00, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3};
  // Builds a packet from the base header with its first byte replaced by b0, which holds the flags
  // and CSRC count, and the tail appended.
  auto with = [&](std::vector<unsigned char> tail, unsigned char b0) {
    std::vector<unsigned char> v = base;
    v[0] = b0;
    v.insert(v.end(), tail.begin(), tail.end());
    return v;
  };
  // In the extension case, 4 bytes of extension header announce one 4-byte word, so 8 of the 10
  // tail bytes are skipped and 2 remain. In the padding case the last byte, 2, counts itself, so 4
  // - 2 = 2 bytes remain. The cut extension announces five words but carries none.
  const Case cases[] = {
      {with({7, 8}, 0x80), 2, 7},
      {with({0, 0, 0, 9, 7}, 0x81), 1, 7},                        // one CSRC
      {with({0, 0, 0, 1, 1, 1, 1, 1, 7, 8}, 0x90), 2, 7},         // extension of one word
      {with({7, 8, 0, 2}, 0xA0), 2, 7},                           // two bytes of padding
      {with({0, 0, 0}, 0x81), -1, 0},                             // CSRC cut short
      {with({0, 0, 0, 5}, 0x90), -1, 0},                          // extension cut short
      {std::vector<unsigned char>(base.begin(), base.begin() + 11), -1, 0},  // header cut short
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    const Case &c = cases[i];
    CPacket_RTP p(c.bytes.data(), static_cast<int>(c.bytes.size()));
    // A malformed packet must report no payload through both accessors, so a caller may test
    // either one.
    if (c.payloadSize < 0) {
      EXPECT_EQ(p.payloadSize(), 0);
      EXPECT_EQ(p.payload(), nullptr);
    } else {
      ASSERT_EQ(p.payloadSize(), c.payloadSize);
      EXPECT_EQ(p.payload()[0], c.firstPayloadByte);
    }
  }
  CPacket_RTP p(base.data(), static_cast<int>(base.size()));
  EXPECT_EQ(p.sequence(), 1);
  EXPECT_EQ(p.timestamp(), 2u);
  EXPECT_EQ(p.ssrc(), 3u);
}

}  // namespace
