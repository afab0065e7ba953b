// Tessaly benchmarks: one photo's road (load, resample, canvas, save) with
// its large bitmaps in memory and in temporary files.
//
// The threshold argument is 0 for the machine's own (every bitmap in
// memory) or a byte count below the photo's size, which sends the photo's
// intermediate images, undo copies and the decoded picture's copies to
// temporary files.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "io/image_holder.h"
#include "io/image_io.h"
#include "io/file_types.h"
#include "platform/stream.h"
#include "raster/bitmap.h"
#include "raster/bitmap_file.h"
#include "raster/image_proc.h"

namespace tessaly {
namespace {

// A 4000 x 3000 photo-like JPEG, made once.
TMemoryStream& PhotoJpeg() {
  static std::unique_ptr<TMemoryStream> jpeg;
  if (jpeg == nullptr) {
    jpeg = std::make_unique<TMemoryStream>();
    TImageHolder holder;
    TImBitmap& b = holder.Bitmap();
    b.Allocate(4000, 3000, im24RGB);
    uint32_t seed = 12345;
    for (int32_t y = 0; y < b.Height(); ++y) {
      uint8_t* row = b.ScanLine(y);
      for (int32_t x = 0; x < b.Width(); ++x) {
        seed = seed * 1664525u + 1013904223u;
        row[3 * x] = static_cast<uint8_t>(x / 16 + (seed >> 29));
        row[3 * x + 1] = static_cast<uint8_t>(y / 12 + (seed >> 29));
        row[3 * x + 2] = static_cast<uint8_t>((x + y) / 28 + (seed >> 29));
      }
    }
    holder.IO().IOParams.JpegQuality = 90;
    holder.IO().SaveStream(*jpeg, ftJPEG);
  }
  return *jpeg;
}

void BM_PhotoRoad(benchmark::State& state) {
  TMemoryStream& jpeg = PhotoJpeg();
  SetProcessFileThreshold(state.range(0));
  const int64_t files_before = TemporaryPixelFilesMade();
  TMemoryStream out;
  for (auto _ : state) {
    // As the batch run does: one holder, its image in the legacy storage
    // (or, with legacy 0, in ordinary storage: then the photo itself goes
    // to a file).
    TImageHolder holder;
    holder.SetLegacyBitmap(state.range(1) != 0);
    jpeg.SetPosition(0);
    holder.IO().LoadStream(jpeg);
    holder.Proc().Resample(1620, -1, rfHermite);
    holder.Proc().ImageResize(1620, 1620, 1, 1, 0);
    out.Clear();
    holder.IO().SaveStream(out, ftJPEG);
    benchmark::DoNotOptimize(out.Size());
  }
  state.counters["files/iter"] = benchmark::Counter(static_cast<double>(TemporaryPixelFilesMade() - files_before),
                                                    benchmark::Counter::kAvgIterations);
  SetProcessFileThreshold(0);
}
BENCHMARK(BM_PhotoRoad)
    ->ArgNames({"threshold", "legacy"})
    ->Args({0, 1})
    ->Args({1000000, 1})
    ->Args({0, 0})
    ->Args({1000000, 0})
    ->Unit(benchmark::kMillisecond)->UseRealTime();

// Assign of a 4000 x 3000 24-bit image: memory to memory, memory to file,
// and file to file (the 1 MiB block copy).
void BM_AssignInto(benchmark::State& state) {
  TImBitmap source(4000, 3000, im24RGB);
  source.Fill(0x00406080);
  if (state.range(0) == 2) {
    source.SetFileThreshold(0);
    source.SetLocation(imTempFile);
  }
  for (auto _ : state) {
    TImBitmap copy;
    if (state.range(0) != 0) copy.SetFileThreshold(0);
    copy.Assign(source);
    benchmark::DoNotOptimize(copy.ScanLine(0));
  }
}
BENCHMARK(BM_AssignInto)->ArgName("kind")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace tessaly
