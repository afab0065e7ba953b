// Tessaly fuzz target: the DCX reader, reached through the I/O object's
// stream load, then the parameters-only probe.
#include <cstddef>
#include <cstdint>

#include "io/image_io.h"
#include "platform/stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tessaly::TBufferStream stream(data, static_cast<int64_t>(size));
  tessaly::TImageIO io;
  // The page asked for comes from the size, so later pages are read too.
  io.IOParams.SetImageIndex(static_cast<int>(size % 4));
  io.LoadStreamDCX(stream);
  stream.SetPosition(0);
  io.ParamsFromStream(stream, tessaly::ftDCX);
  return 0;
}
