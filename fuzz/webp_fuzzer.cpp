// Tessaly fuzz target: the WebP reader, reached through the I/O object's
// stream load (the add-on row) after the parameters-only probe.
#include <cstddef>
#include <cstdint>

#include "io/file_types.h"
#include "io/image_io.h"
#include "platform/stream.h"

namespace {
// Lossless data may stand for tens of thousands of pixels per byte; the
// fuzzer's memory limit is smaller than what that admits, so huge
// pictures stop after the probe.
constexpr int64_t kMaxFuzzPixels = int64_t{1} << 22;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tessaly::TBufferStream stream(data, static_cast<int64_t>(size));
  tessaly::TImageIO io;
  io.ParamsFromStream(stream, tessaly::ftWEBP);
  if (io.Aborted || int64_t{io.IOParams.Width} * io.IOParams.Height > kMaxFuzzPixels) return 0;
  stream.SetPosition(0);
  io.LoadStream(stream);
  return 0;
}
