// Tessaly fuzz target: the portable-map reader, reached through the I/O
// object's stream load, then the parameters probe and the content test.
#include <cstddef>
#include <cstdint>

#include "codecs/pnm/pnm.h"
#include "io/image_io.h"
#include "platform/stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tessaly::TBufferStream stream(data, static_cast<int64_t>(size));
  tessaly::TImageIO io;
  // The size picks the 16-bit bitmaps, without taking bytes from the file.
  io.SetNativePixelFormat((size & 1) != 0);
  io.LoadStreamPXM(stream);
  stream.SetPosition(0);
  io.ParamsFromStream(stream, tessaly::ftPXM);
  stream.SetPosition(0);
  tessaly::IsPxmStream(stream);
  return 0;
}
