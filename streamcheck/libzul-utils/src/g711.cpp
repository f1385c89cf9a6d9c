#include "zul/g711.h"

namespace zul {

namespace {
constexpr int kBias = 0x84;   // added so that every segment has a leading one
constexpr int kClip = 32635;  // largest magnitude that still fits after the bias
}  // namespace

std::uint8_t pcmuEncode(std::int16_t linear) {
  int magnitude = linear;
  int sign = 0;
  if (magnitude < 0) {
    sign = 0x80;
    magnitude = -magnitude;
  }
  if (magnitude > kClip) magnitude = kClip;
  magnitude += kBias;
  // The segment is the position of the highest one bit above bit 7.
  int segment = 7;
  for (int mask = 0x4000; (magnitude & mask) == 0 && segment > 0; mask >>= 1) --segment;
  int mantissa = (magnitude >> (segment + 3)) & 0x0F;
  return static_cast<std::uint8_t>(~(sign | (segment << 4) | mantissa));
}

std::int16_t pcmuDecode(std::uint8_t code) {
  int bits = static_cast<std::uint8_t>(~code);
  int segment = (bits >> 4) & 0x07;
  int mantissa = bits & 0x0F;
  int magnitude = (((mantissa << 3) + kBias) << segment) - kBias;
  return static_cast<std::int16_t>((bits & 0x80) ? -magnitude : magnitude);
}

}  // namespace zul
