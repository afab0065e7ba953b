// Tessaly fuzz target: the HEIF/AVIF reader, first its parameters-only read
// and then, for pictures of a size the fuzzer's memory allows, the full read.
#include <cstddef>
#include <cstdint>

#include "codecs/heif/heif_codec.h"
#include "platform/stream.h"

// Debian's AV1 decoder keeps 40 bytes of some damaged streams it gives up
// on; that leak is the library's, not the reader's.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdav1d.so\n"; }

namespace {
// The reader takes any picture up to 16 megapixels from the smallest file
// (AV1 and HEVC code flat areas in almost nothing); the fuzzer's memory
// limit would be reached before that, so large pictures stop after the probe.
constexpr int64_t kMaxFuzzPixels = int64_t{1} << 22;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tessaly;
  TBufferStream stream(data, static_cast<int64_t>(size));
  bool aborted = false;
  std::string reason;
  TCodecProgress progress;
  progress.Aborted = &aborted;
  progress.Reason = &reason;
  TIOParamsVals params;
  TImBitmap bitmap;
  ReadHeifStream(stream, bitmap, params, true, progress);
  if (aborted || int64_t{params.Width} * params.Height > kMaxFuzzPixels) return 0;
  stream.SetPosition(0);
  params.ResetInfo();
  ReadHeifStream(stream, bitmap, params, false, progress);
  return 0;
}
