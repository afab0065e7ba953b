// Tessaly fuzz target: the PCX reader, reached through the I/O object's
// stream load, then the parameters-only probe.
#include <cstddef>
#include <cstdint>

#include "io/image_io.h"
#include "platform/stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tessaly::TBufferStream stream(data, static_cast<int64_t>(size));
  tessaly::TImageIO io;
  // Inputs that begin like a stream header are read as headed streams, so
  // the announced length is tried too.
  io.StreamHeaders = size >= 2 && data[0] == 'P' && data[1] == 'C';
  io.LoadStreamPCX(stream);
  stream.SetPosition(0);
  io.ParamsFromStream(stream, tessaly::ftPCX);
  return 0;
}
