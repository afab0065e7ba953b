// Tessaly: what the PSD reader learns from a document before its pixels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "codecs/psd/psd_format.h"
#include "platform/stream.h"
#include "raster/pixel_types.h"

namespace tessaly::psd {

/// The header, the colour mode data and the image resources the merged
/// image needs, and where its pixel data begins.
struct TDocument {
  int Version = 1;
  int Channels = 0;
  uint32_t Width = 0;
  uint32_t Height = 0;
  int Depth = 0;
  TColorMode Mode = kRgb;
  /// Colour channels of the mode (1, 3 or 4); a channel after them is alpha.
  int ColorChannels = 0;
  bool HasAlpha = false;
  std::vector<TRGB> Palette;   // indexed documents: 256 entries
  int TransparentIndex = -1;   // indexed documents: the entry shown transparent
  std::vector<uint8_t> Icc;
  double DpiX = 0;
  double DpiY = 0;
  TCompression Compression = kRaw;
  int64_t DataStart = 0;       // first byte after the compression word

  /// Bytes of one row of one channel.
  int64_t RowBytes() const { return Depth == 1 ? (static_cast<int64_t>(Width) + 7) / 8 : int64_t{Width} * (Depth / 8); }
  /// Channels the reader decodes: the colour channels and the alpha channel.
  int PlanesRead() const { return ColorChannels + (HasAlpha ? 1 : 0); }
};

/// Reads everything before the merged image's pixels, leaving the stream at
/// them. False with a reason (short, for the user) when the document cannot
/// be read.
bool ReadDocument(TStream& stream, TDocument& doc, std::string& reason);

}  // namespace tessaly::psd
