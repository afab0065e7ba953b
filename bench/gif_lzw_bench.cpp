// Tessaly benchmarks: the GIF LZW coder on a photo-sized frame.
//
// The frame is a 6000 x 4000 photo-like picture reduced to 256 colours by our
// own writer, made once; figures are megapixels per second ("MP/s"). With
// TESSALY_BENCH_GIF_OUT set, the GIF is also saved there.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "codecs/gif/gif.h"
#include "io/image_io.h"
#include "platform/stream.h"

namespace tessaly {
namespace {

constexpr int32_t kWidth = 6000, kHeight = 4000;

struct TFrame {
  std::vector<uint8_t> indices;  // width x height
  TMemoryStream coded;           // the LZW data as our encoder writes it
};

// Gradients with fine texture, as a camera gives, through the GIF writer.
TFrame& Frame() {
  static std::unique_ptr<TFrame> frame;
  if (frame != nullptr) return *frame;
  frame = std::make_unique<TFrame>();
  TImageIO io;
  TImBitmap& b = *io.Bitmap();
  b.Allocate(kWidth, kHeight, im24RGB);
  uint32_t seed = 12345;
  for (int32_t y = 0; y < kHeight; ++y) {
    uint8_t* row = b.ScanLine(y);
    for (int32_t x = 0; x < kWidth; ++x) {
      seed = seed * 1664525u + 1013904223u;
      row[3 * x] = static_cast<uint8_t>(x * 256 / kWidth + (seed >> 29));
      row[3 * x + 1] = static_cast<uint8_t>(y * 256 / kHeight + (seed >> 30));
      row[3 * x + 2] = static_cast<uint8_t>(((x / 40) ^ (y / 40)) * 3);
    }
  }
  io.IOParams.BitsPerSample = 8;
  TMemoryStream gif;
  io.SaveStreamGIF(gif);
  // The same file for other programs to be timed on (bench/gif_peers).
  if (const char* path = std::getenv("TESSALY_BENCH_GIF_OUT")) gif.SaveToFile(path);
  // Decode our own file once for its indices: the image data starts after
  // the header, the 768-byte table, the graphic control and the descriptor.
  const int64_t data_at = 13 + 768 + 8 + 10;
  gif.SetPosition(data_at);
  frame->indices.resize(static_cast<size_t>(kWidth) * kHeight);
  GifLzwDecode(gif, kHeight, kWidth, frame->indices.data(), false);
  GifLzwEncode(frame->coded, kHeight, kWidth, 8, frame->indices.data(), false);
  return *frame;
}

void BM_GifLzwDecode(benchmark::State& state) {
  TFrame& frame = Frame();
  std::vector<uint8_t> out(frame.indices.size());
  for (auto _ : state) {
    frame.coded.SetPosition(0);
    GifLzwDecode(frame.coded, kHeight, kWidth, out.data(), false);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["MP/s"] = benchmark::Counter(double{kWidth} * kHeight / 1e6, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["coded_MB"] = static_cast<double>(frame.coded.Size()) / 1e6;
}
BENCHMARK(BM_GifLzwDecode)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GifLzwEncode(benchmark::State& state) {
  TFrame& frame = Frame();
  TMemoryStream out;
  for (auto _ : state) {
    out.Clear();
    GifLzwEncode(out, kHeight, kWidth, 8, frame.indices.data(), false);
    benchmark::DoNotOptimize(out.Memory());
  }
  state.counters["MP/s"] = benchmark::Counter(double{kWidth} * kHeight / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_GifLzwEncode)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace tessaly
