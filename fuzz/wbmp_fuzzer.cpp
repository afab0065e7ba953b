// Tessaly fuzz target: the wireless bitmap reader through the I/O object's
// stream load and the parameters probe; a decoded image is written back.
#include <cstddef>
#include <cstdint>

#include "io/image_io.h"
#include "platform/stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tessaly::TBufferStream stream(data, static_cast<int64_t>(size));
  tessaly::TImageIO io;
  io.LoadStreamWBMP(stream);
  if (!io.Aborted) {
    tessaly::TMemoryStream out;
    io.SaveStreamWBMP(out);
  }
  stream.SetPosition(0);
  io.ParamsFromStream(stream, tessaly::ftWBMP);
  return 0;
}
