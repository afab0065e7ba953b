// Tessaly benchmarks: reading a 24-megapixel TIFF (uncompressed, LZW with
// the predictor, Deflate) with our reader, and the same files decoded by
// libtiff's tiffcp (to an uncompressed file on a memory-backed folder).
//
// Files are made once in /dev/shm (or /tmp): our writer makes the
// uncompressed one, tiffcp the compressed ones.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "io/image_io.h"
#include "platform/stream.h"

namespace tessaly {
namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

std::string Folder() {
  static const std::string folder = [] {
    std::string f = std::system("test -d /dev/shm") == 0 ? "/dev/shm/tessaly-tiff-bench" : "/tmp/tessaly-tiff-bench";
    std::system(("mkdir -p " + f).c_str());
    return f;
  }();
  return folder;
}

// The uncompressed photo and its compressed twins, made on first use.
std::string File(const std::string& kind) {
  const std::string none = Folder() + "/none.tif";
  static bool made = std::system(("test -s " + Folder() + "/zip.tif").c_str()) == 0;
  if (!made) {
    TImageIO io;
    TImBitmap& b = *io.Bitmap();
    b.Allocate(kWidth, kHeight, im24RGB);
    uint32_t seed = 12345;
    for (int y = 0; y < kHeight; ++y) {
      uint8_t* row = b.ScanLine(y);
      for (int x = 0; x < kWidth; ++x) {
        seed = seed * 1664525u + 1013904223u;
        row[3 * x] = static_cast<uint8_t>(x / 24 + (seed >> 29));
        row[3 * x + 1] = static_cast<uint8_t>(y / 16 + (seed >> 30));
        row[3 * x + 2] = static_cast<uint8_t>((x ^ y) / 32);
      }
    }
    io.SaveFileTIFF(none);
    std::system(("tiffcp -c lzw:2 " + none + " " + Folder() + "/lzw.tif").c_str());
    std::system(("tiffcp -c zip " + none + " " + Folder() + "/zip.tif").c_str());
    made = true;
  }
  return Folder() + "/" + kind + ".tif";
}

const char* Kind(int64_t i) { return i == 0 ? "none" : i == 1 ? "lzw" : "zip"; }

void BM_TessalyRead(benchmark::State& state) {
  const std::string file = File(Kind(state.range(0)));
  TImageIO io;
  for (auto _ : state) {
    io.LoadFileTIFF(file);
    if (io.Aborted) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(io.Bitmap()->ScanLine(0));
  }
  state.SetLabel(Kind(state.range(0)));
}

void BM_LibtiffTiffcp(benchmark::State& state) {
  const std::string file = File(Kind(state.range(0)));
  const std::string command = "tiffcp -c none " + file + " " + Folder() + "/out.tif";
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) state.SkipWithError("tiffcp failed");
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  state.SetLabel(Kind(state.range(0)));
}

BENCHMARK(BM_TessalyRead)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(BM_LibtiffTiffcp)->DenseRange(0, 2)->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();

}  // namespace
}  // namespace tessaly
