// Tessaly benchmarks: reading and writing a 24-megapixel photo as Targa and
// PCX beside the BMP reader and writer, in memory, through the I/O object.
//
// Figures are megapixels per second ("MP/s"). The Targa and PCX files are
// the ones the batch writes by default (run-length coded); the uncompressed
// Targa is measured too.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "codecs/pcx/pcx_rle.h"
#include "codecs/tga/tga_rle.h"
#include "io/image_io.h"
#include "platform/stream.h"

namespace tessaly {
namespace {

constexpr int32_t kWidth = 6000, kHeight = 4000;

// A camera-sized image with detail in every channel, made once.
const TImBitmap& Photo() {
  static std::unique_ptr<TImBitmap> photo;
  if (photo == nullptr) {
    photo = std::make_unique<TImBitmap>(kWidth, kHeight, im24RGB);
    uint32_t seed = 12345;
    for (int32_t y = 0; y < kHeight; ++y) {
      uint8_t* row = photo->ScanLine(y);
      for (int32_t x = 0; x < kWidth; ++x) {
        seed = seed * 1664525u + 1013904223u;
        row[3 * x] = static_cast<uint8_t>((x >> 4) + (seed >> 29));
        row[3 * x + 1] = static_cast<uint8_t>((y >> 4) + (seed >> 30));
        row[3 * x + 2] = static_cast<uint8_t>(((x ^ y) >> 5) + (seed >> 30));
      }
    }
  }
  return *photo;
}

struct Format {
  int file_type;
  bool compressed;
};
const Format kFormats[] = {{ftBMP, false}, {ftTGA, true}, {ftTGA, false}, {ftPCX, true}};

void Configure(TImageIO& io, const Format& f) {
  io.IOParams.TgaCompressed = f.compressed;
  io.IOParams.PcxCompression = f.compressed;
}

// Argument: index into kFormats.
void BM_Write(benchmark::State& state) {
  const Format& f = kFormats[state.range(0)];
  TImageIO io;
  io.Bitmap()->Assign(Photo());
  Configure(io, f);
  TMemoryStream out;
  for (auto _ : state) {
    out.SetPosition(0);
    io.SaveStreamOfType(out, f.file_type);
    if (io.Aborted) state.SkipWithError("save failed");
  }
  state.counters["MP/s"] = benchmark::Counter(kWidth * kHeight / 1e6, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["MB"] = static_cast<double>(out.Size()) / 1e6;
}

void BM_Read(benchmark::State& state) {
  const Format& f = kFormats[state.range(0)];
  TImageIO writer;
  writer.Bitmap()->Assign(Photo());
  Configure(writer, f);
  TMemoryStream file;
  writer.SaveStreamOfType(file, f.file_type);
  TImageIO io;
  for (auto _ : state) {
    file.SetPosition(0);
    io.LoadStreamOfType(file, f.file_type);
    if (io.Aborted) state.SkipWithError("load failed");
  }
  state.counters["MP/s"] = benchmark::Counter(kWidth * kHeight / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

// The same through files in the temporary folder, as a batch reads and
// writes them: the system's copies to and from its page cache are part of
// every format's time there.
std::string BenchFile(const Format& f) {
  return "/tmp/tessaly-bench-" + std::to_string(f.file_type) + (f.compressed ? "c" : "u");
}

void BM_WriteFile(benchmark::State& state) {
  const Format& f = kFormats[state.range(0)];
  TImageIO io;
  io.Bitmap()->Assign(Photo());
  Configure(io, f);
  const std::string name = BenchFile(f);
  for (auto _ : state) {
    TFileStream out(name, TFileMode::fmCreate);
    io.SaveStreamOfType(out, f.file_type);
    if (io.Aborted || !out.Flush()) state.SkipWithError("save failed");
  }
  std::remove(name.c_str());
  state.counters["MP/s"] = benchmark::Counter(kWidth * kHeight / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ReadFile(benchmark::State& state) {
  const Format& f = kFormats[state.range(0)];
  const std::string name = BenchFile(f);
  {
    TImageIO writer;
    writer.Bitmap()->Assign(Photo());
    Configure(writer, f);
    TFileStream out(name, TFileMode::fmCreate);
    writer.SaveStreamOfType(out, f.file_type);
    out.Flush();
  }
  TImageIO io;
  for (auto _ : state) {
    TFileStream file(name, TFileMode::fmOpenRead);
    io.LoadStreamOfType(file, f.file_type);
    if (io.Aborted) state.SkipWithError("load failed");
  }
  std::remove(name.c_str());
  state.counters["MP/s"] = benchmark::Counter(kWidth * kHeight / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

// The run-length coders alone on the photo's rows, plain (0) and fast (1):
// Targa packets of 24-bit pixels, PCX plane lines. The Targa coders have a
// block form too (2), on processors with AVX-512.
using TgaDecoder = int32_t (*)(const uint8_t*&, const uint8_t*, int, uint8_t*, int32_t, TTgaPacketState&);
using TgaEncoder = void (*)(const uint8_t*, int32_t, int, uint8_t*, int64_t&, const uint8_t*);

bool TgaPathRuns(benchmark::State& state) {
  if (state.range(0) == 2 && !TgaBlockCoderAvailable()) {
    state.SkipWithError("no AVX-512 VBMI2 here");
    return false;
  }
  return true;
}

void BM_TgaCoder(benchmark::State& state) {
  if (!TgaPathRuns(state)) return;
  const TgaEncoder encode = state.range(0) == 2 ? EncodeTgaRowBlock
                                                : [](const uint8_t* row, int32_t n, int pixel_bytes, uint8_t* out,
                                                     int64_t& out_len, const uint8_t*) {
                                                    EncodeTgaRowPlain(row, n, pixel_bytes, out, out_len);
                                                  };
  std::vector<uint8_t> out(static_cast<size_t>(TgaEncodedBound(kWidth, 3)));
  for (auto _ : state) {
    int64_t total = 0;
    for (int32_t y = 0; y < kHeight; ++y) {
      int64_t len = 0;
      encode(Photo().ScanLine(y), kWidth, 3, out.data(), len, y + 1 < kHeight ? Photo().ScanLine(y + 1) : nullptr);
      total += len;
    }
    benchmark::DoNotOptimize(total);
  }
}

void BM_TgaDecoder(benchmark::State& state) {
  if (!TgaPathRuns(state)) return;
  const TgaDecoder decoders[] = {DecodeTgaPacketsPlain, DecodeTgaPacketsFast, DecodeTgaPacketsBlock};
  const TgaDecoder decode = decoders[state.range(0)];
  std::vector<uint8_t> coded(static_cast<size_t>(TgaEncodedBound(kWidth, 3)) * kHeight);
  int64_t len = 0;
  for (int32_t y = 0; y < kHeight; ++y) EncodeTgaRowPlain(Photo().ScanLine(y), kWidth, 3, coded.data(), len);
  std::vector<uint8_t> row(static_cast<size_t>(kWidth) * 3);
  for (auto _ : state) {
    const uint8_t* p = coded.data();
    TTgaPacketState packets;
    for (int32_t y = 0; y < kHeight; ++y) decode(p, coded.data() + len, 3, row.data(), kWidth, packets);
    benchmark::DoNotOptimize(row.data());
  }
}

// The photo's rows as PCX plane lines: red, green, blue.
const std::vector<uint8_t>& PlaneLines() {
  static std::vector<uint8_t> lines;
  if (lines.empty()) {
    lines.resize(static_cast<size_t>(kWidth) * 3 * kHeight);
    for (int32_t y = 0; y < kHeight; ++y) {
      const uint8_t* src = Photo().ScanLine(y);
      uint8_t* r = lines.data() + static_cast<size_t>(y) * 3 * kWidth;
      for (int32_t x = 0; x < kWidth; ++x) {
        r[x] = src[3 * x + 2];
        r[kWidth + x] = src[3 * x + 1];
        r[2 * kWidth + x] = src[3 * x];
      }
    }
  }
  return lines;
}

// PCX also 64 bytes at a time (2), where the processor has AVX-512.
void BM_PcxCoder(benchmark::State& state) {
  if (state.range(0) == 2 && !PcxHasAvx512()) return state.SkipWithError("no AVX-512 on this processor");
  const auto encode = state.range(0) == 0   ? EncodePcxLinePlain
                      : state.range(0) == 1 ? EncodePcxLineFast
                                            : EncodePcxLineAvx512;
  std::vector<uint8_t> out(static_cast<size_t>(PcxEncodedBound(kWidth)));
  for (auto _ : state) {
    int64_t total = 0;
    for (int32_t line = 0; line < 3 * kHeight; ++line)
      total += encode(PlaneLines().data() + static_cast<size_t>(line) * kWidth, kWidth, out.data());
    benchmark::DoNotOptimize(total);
  }
}

void BM_PcxDecoder(benchmark::State& state) {
  if (state.range(0) == 2 && !PcxHasAvx512()) return state.SkipWithError("no AVX-512 on this processor");
  const auto decode = state.range(0) == 0   ? DecodePcxRunsPlain
                      : state.range(0) == 1 ? DecodePcxRunsFast
                                            : DecodePcxRunsAvx512;
  std::vector<uint8_t> coded(static_cast<size_t>(PcxEncodedBound(kWidth)) * 3 * kHeight);
  int64_t len = 0;
  for (int32_t line = 0; line < 3 * kHeight; ++line)
    len += EncodePcxLinePlain(PlaneLines().data() + static_cast<size_t>(line) * kWidth, kWidth, coded.data() + len);
  std::vector<uint8_t> row(static_cast<size_t>(3 * kWidth + kPcxDecodeSlack));
  for (auto _ : state) {
    const uint8_t* p = coded.data();
    TPcxRunState runs;
    for (int32_t y = 0; y < kHeight; ++y) decode(p, coded.data() + len, row.data(), 3 * kWidth, runs);
    benchmark::DoNotOptimize(row.data());
  }
}

// Targa coder: 0 plain, 2 block; Targa decoder: 0 plain, 1 fast, 2 block.
// PCX coder and decoder: 0 plain, 1 SSE2, 2 AVX-512.
BENCHMARK(BM_TgaCoder)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TgaDecoder)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PcxCoder)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PcxDecoder)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// 0 BMP, 1 Targa run-length, 2 Targa uncompressed, 3 PCX run-length.
BENCHMARK(BM_Write)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_Read)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_WriteFile)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_ReadFile)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

}  // namespace
}  // namespace tessaly
