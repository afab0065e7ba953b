// Tessaly fuzz target: one photo's whole road through a batch run. A fuzzed
// file of any format is loaded by its content, scaled, framed and written in
// every output format. A failed load must say why.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_limits.h"
#include "io/file_types.h"
#include "io/image_holder.h"
#include "io/image_io.h"
#include "platform/stream.h"
#include "raster/image_proc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tessaly;
  const TScopedImageLimits limits(FuzzLimits());
  if (size < 2) return 0;
  // The last byte picks the target size and the options, not the file.
  const uint8_t knobs = data[size - 1];
  TBufferStream stream(data, static_cast<int64_t>(size - 1));
  TImageHolder holder;
  TImageIO& io = holder.IO();
  io.SetNativePixelFormat((knobs & 1) != 0);
  io.LoadStream(stream);
  if (io.Aborted) {
    if (io.AbortReason.empty()) __builtin_trap();  // every failure says why
    return 0;
  }
  TImBitmap& bitmap = holder.Bitmap();
  if (bitmap.IsEmpty()) return 0;
  const int32_t width = 1 + (knobs >> 1 & 31), height = 1 + (knobs >> 3 & 31);
  holder.Proc().Resample(width, height, (knobs & 2) != 0 ? rfHermite : rfNone);
  holder.Proc().ImageResize(width + (knobs >> 6), height + 1, 1, 1, 255);
  static const int kOutputs[] = {ftBMP, ftJPEG, ftPNG, ftGIF, ftTIFF, ftPCX, ftTGA, ftDCX, ftICO};
  for (int type : kOutputs) {
    TMemoryStream out;
    io.SaveStream(out, type);
  }
  return 0;
}
