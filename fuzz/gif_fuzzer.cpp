// Tessaly fuzz target: the GIF reader and frame composition, reached through
// the I/O object's stream load the way every load is.
#include <cstddef>
#include <cstdint>

#include "io/image_io.h"
#include "platform/stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tessaly::TBufferStream stream(data, static_cast<int64_t>(size));
  tessaly::TImageIO io;
  // The size picks the options, so that palette bitmaps and the composition
  // of later frames get their own paths without taking bytes from the file.
  io.SetNativePixelFormat((size & 1) != 0);
  io.IOParams.SetImageIndex(static_cast<int>((size >> 1) & 3));
  io.LoadStreamGIF(stream);
  // The parameters-only probe reads the blocks without pixels.
  stream.SetPosition(0);
  io.ParamsFromStream(stream, tessaly::ftGIF);
  return 0;
}
