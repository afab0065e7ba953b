// Tessaly: the run-length and mode codes of ITU-T T.4 and T.6.
#pragma once

#include <cstdint>

namespace tessaly::ccitt {

struct TCode {
  uint16_t code;  // right-aligned bits
  uint8_t length;
  uint16_t run;
};

/// Terminating codes 0..63, white and black.
extern const TCode kWhiteTerminating[64];
extern const TCode kBlackTerminating[64];
/// Make-up codes 64..1728 in steps of 64, white and black.
extern const TCode kWhiteMakeUp[27];
extern const TCode kBlackMakeUp[27];
/// Make-up codes 1792..2560, shared by both colours.
extern const TCode kExtendedMakeUp[13];

constexpr TCode kEol = {0x001, 12, 0};
constexpr TCode kPass = {0x1, 4, 0};        // 0001
constexpr TCode kHorizontal = {0x1, 3, 0};  // 001
/// Vertical modes by a1 - b1 + 3: VL3, VL2, VL1, V0, VR1, VR2, VR3.
constexpr TCode kVertical[7] = {{0x02, 7, 0}, {0x02, 6, 0}, {0x2, 3, 0}, {0x1, 1, 0},
                                {0x3, 3, 0},  {0x03, 6, 0}, {0x03, 7, 0}};

}  // namespace tessaly::ccitt
