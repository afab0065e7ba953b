// Tessaly fuzz target: the camera raw reader, reached through the I/O
// object's stream load, after the parameters-only probe.
#include <cstddef>
#include <cstdint>

#include "io/image_io.h"
#include "platform/stream.h"

namespace {
// Developing a large frame takes the fuzzer's memory and time; large frames
// stop after the probe.
constexpr int64_t kMaxFuzzPixels = int64_t{1} << 20;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tessaly::TBufferStream stream(data, static_cast<int64_t>(size));
  tessaly::TImageIO io;
  io.ParamsFromStream(stream, tessaly::ftRAW);
  if (io.Aborted || int64_t{io.IOParams.Width} * io.IOParams.Height > kMaxFuzzPixels) return 0;
  stream.SetPosition(0);
  io.LoadStreamOfType(stream, tessaly::ftRAW);
  return 0;
}
