// Tessaly fuzz target: the Targa reader, reached through the I/O object's
// stream load, then the parameters-only probe.
#include <cstddef>
#include <cstdint>

#include "io/image_io.h"
#include "platform/stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tessaly::TBufferStream stream(data, static_cast<int64_t>(size));
  tessaly::TImageIO io;
  io.LoadStreamTGA(stream);
  stream.SetPosition(0);
  io.ParamsFromStream(stream, tessaly::ftTGA);
  return 0;
}
