// Tessaly fuzz target: the BMP reader, reached through the I/O object's
// stream load the way every load is. A new target copies this file, names
// its format's stream load and keeps the two passes.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "codecs/bmp/bmp.h"
#include "io/image_io.h"
#include "platform/stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tessaly::TBufferStream stream(data, static_cast<int64_t>(size));
  tessaly::TImageIO io;
  // The size picks the options, so that palette bitmaps and the alpha plane
  // get their own paths without taking bytes from the file.
  io.SetNativePixelFormat((size & 1) != 0);
  io.IOParams.BmpUseAlpha = (size & 2) != 0;
  io.LoadStreamBMP(stream);
  // The parameters-only probe reads the headers with the stream size known.
  stream.SetPosition(0);
  io.ParamsFromStream(stream, tessaly::ftBMP);
  // The icon codec's road: the same bytes after the file header as a bare
  // info header, the fourth bytes of 32-bit pixels taken as alpha.
  if (size > 14 && (size & 4) != 0) {
    tessaly::TBufferStream bare(data + 14, static_cast<int64_t>(size) - 14);
    tessaly::TImBitmap bitmap;
    std::unique_ptr<tessaly::TImMask> alpha;
    tessaly::TIOParamsVals params;
    bool aborted = false;
    tessaly::TCodecProgress progress;
    progress.Aborted = &aborted;
    tessaly::ReadBmpStream(bare, bitmap, 0, false, alpha, true, false, progress, params);
  }
  return 0;
}
