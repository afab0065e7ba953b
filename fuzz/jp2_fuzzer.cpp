// Tessaly fuzz target: the JPEG 2000 reader (either form, recognised from
// the first bytes) through the I/O object's stream load and the parameters
// probe.
#include <cstddef>
#include <cstdint>

#include "io/image_io.h"
#include "platform/stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tessaly::TBufferStream stream(data, static_cast<int64_t>(size));
  tessaly::TImageIO io;
  io.LoadStreamOfType(stream, tessaly::ftJP2);
  stream.SetPosition(0);
  io.ParamsFromStream(stream, tessaly::ftJ2K);
  return 0;
}
