#include "zul/g711.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Reference points of the mu-law code table.
TEST(Pcmu, DecodesReferenceCodes) {
  struct Case {
    std::uint8_t code;
    int linear;
  };
  const Case cases[] = {
      {0xFF, 0},     {0x7F, 0},      {0xFE, 8},      {0x7E, -8},     {0xF0, 120},
      {0xEF, 132},   {0xE0, 372},    {0xBF, 1980},   {0x8F, 16764},  {0x80, 32124},
      {0x00, -32124}, {0x0F, -16764},
  };
  for (const auto &c : cases) EXPECT_EQ(zul::pcmuDecode(c.code), c.linear) << std::hex << int(c.code);
}

TEST(Pcmu, EncodesReferenceValues) {
  struct Case {
    int linear;
    std::uint8_t code;
  };
  const Case cases[] = {
      {0, 0xFF},      {1, 0xFF},      {8, 0xFE},       {-8, 0x7E},     {32124, 0x80},
      {32767, 0x80},  {-32768, 0x00}, {-32124, 0x00},  {132, 0xEF},    {16764, 0x8F},
  };
  for (const auto &c : cases)
    EXPECT_EQ(zul::pcmuEncode(static_cast<std::int16_t>(c.linear)), c.code) << c.linear;
}

TEST(Pcmu, EveryCodeSurvivesDecodeAndEncode) {
  for (int code = 0; code < 256; ++code) {
    if (code == 0x7F) continue;  // negative zero comes back as positive zero
    EXPECT_EQ(zul::pcmuEncode(zul::pcmuDecode(static_cast<std::uint8_t>(code))), code) << code;
  }
  EXPECT_EQ(zul::pcmuEncode(zul::pcmuDecode(0x7F)), 0xFF);
}

// The quantisation error is at most half a step, and a step is 1/16 of the
// segment, so the error stays within about 1/32 of the biased magnitude.
TEST(Pcmu, RoundTripErrorIsWithinHalfAStep) {
  for (int x = -32635; x <= 32635; ++x) {
    int back = zul::pcmuDecode(zul::pcmuEncode(static_cast<std::int16_t>(x)));
    int bound = (std::abs(x) + 0x84) / 32 + 1;
    ASSERT_LE(std::abs(back - x), bound) << x;
    ASSERT_GE(back * x, 0) << x;  // never changes sign
  }
}

}  // namespace
