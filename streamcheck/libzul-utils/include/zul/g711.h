// G.711 mu-law (PCMU) companding between 16-bit linear samples and 8-bit
// codes.  Linear values beyond +/-32635 are clipped before encoding.
#pragma once

#include <cstdint>

namespace zul {

std::uint8_t pcmuEncode(std::int16_t linear);
std::int16_t pcmuDecode(std::uint8_t code);

}  // namespace zul
