// Tessaly fuzz target: the icon and cursor readers, reached through the I/O
// object's stream loads the way every load is, and the parameters-only probe.
#include <cstddef>
#include <cstdint>

#include "io/image_io.h"
#include "platform/stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tessaly::TBufferStream stream(data, static_cast<int64_t>(size));
  tessaly::TImageIO io;
  // The size picks the options, so that every path gets its turn without
  // taking bytes from the file: cursors, colour-mapped output, bare
  // resource images, the second entry.
  const bool cursor = (size & 1) != 0;
  io.SetNativePixelFormat((size & 2) != 0);
  io.IOParams.ResourceData = (size & 12) == 12;
  io.IOParams.SetImageIndex((size & 4) != 0 ? 1 : 0);
  io.IOParams.IcoBackground = (size & 16) != 0 ? tessaly::clWhite : tessaly::clBlack;
  const int type = cursor ? tessaly::ftCUR : tessaly::ftICO;
  if (cursor) {
    io.LoadStreamCUR(stream);
  } else {
    io.LoadStreamICO(stream);
  }
  stream.SetPosition(0);
  io.ParamsFromStream(stream, type);
  return 0;
}
