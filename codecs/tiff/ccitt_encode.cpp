// Tessaly: CCITT encoding (filled in with the code tables).
#include "codecs/tiff/tiff_ccitt.h"

namespace tessaly {

TCcittEncoder::TCcittEncoder(TCcittScheme scheme, int32_t width, bool lsb_first)
    : scheme_(scheme), width_(width), lsb_first_(lsb_first) {}
void TCcittEncoder::EncodeRow(const uint8_t*, std::vector<uint8_t>&) {}
void TCcittEncoder::Finish(std::vector<uint8_t>&) {}

}  // namespace tessaly
