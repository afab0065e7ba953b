// Tessaly fuzz target: the TIFF reader, reached through the I/O object's
// stream load, with the page, sub-image and tile options taken from the size.
#include <cstddef>
#include <cstdint>

#include "io/image_io.h"
#include "platform/stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tessaly::TBufferStream stream(data, static_cast<int64_t>(size));
  tessaly::TImageIO io;
  io.SetNativePixelFormat((size & 1) != 0);
  io.IOParams.SetImageIndex((size & 2) != 0 ? 1 : 0);
  io.IOParams.TiffSubIndex = (size & 4) != 0 ? 0 : -1;
  io.IOParams.TiffGetTile = (size & 8) != 0 ? 1 : -1;
  io.LoadStreamTIFF(stream);
  stream.SetPosition(0);
  io.ParamsFromStream(stream, tessaly::ftTIFF);
  return 0;
}
