// Tessaly fuzz target: the PSD reader, reached through the I/O object's
// stream load after the parameters-only probe.
#include <cstddef>
#include <cstdint>

#include "io/image_io.h"
#include "platform/stream.h"

namespace {
// PackBits admits 64 pixels a byte per channel; the fuzzer's memory limit
// is smaller than what that allows, so huge pictures stop after the probe.
constexpr int64_t kMaxFuzzPixels = int64_t{1} << 22;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tessaly::TBufferStream stream(data, static_cast<int64_t>(size));
  tessaly::TImageIO io;
  // The size picks the option, so the 16-bit native path gets its turn.
  io.SetNativePixelFormat((size & 1) != 0);
  io.ParamsFromStream(stream, tessaly::ftPSD);
  if (io.Aborted || int64_t{io.IOParams.Width} * io.IOParams.Height > kMaxFuzzPixels) return 0;
  stream.SetPosition(0);
  io.LoadStreamPSD(stream);
  return 0;
}
