// Tessaly tests: building PNG files in code, reading and writing them, and
// what ImageMagick and Pillow decode, for the PNG tests.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "codecs/png/png_codec.h"
#include "support/test_support.h"

namespace tessaly::testing_png {

using testing::HaveProgram;
using testing::ReadFileBytes;
using testing::RunCommand;
using testing::TempDir;
using testing::WriteFileBytes;

// Interpreter used to run Pillow snippets; both HavePeers and PillowRGBA build their commands from
// this path.
const char* const kPython = "/usr/bin/python3";


// One chunk split out of a PNG file: its four-character type and its payload, without the length
// and CRC framing.
struct TChunk {
  std::string Type;
  std::vector<uint8_t> Data;
};

// The caller must make sure four bytes are readable at p; PNG stores chunk lengths most
// significant byte first.
inline uint32_t BigEndian32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// Walks the chunks after the 8-byte signature, where each chunk is 12 bytes of framing (length,
// type, CRC) plus its data. The loop stops quietly at the first chunk whose declared length runs
// past the end, so a truncated file yields only the chunks before it. CRCs are not checked here.
inline std::vector<TChunk> Chunks(const std::vector<uint8_t>& file) {
  std::vector<TChunk> chunks;
  size_t at = 8;
  while (at + 12 <= file.size()) {
    const uint32_t length = BigEndian32(&file[at]);
    // Example: a chunk at offset 8 with length 13 needs the file to hold at least 8 + 12 + 13 = 33
    // bytes, or the walk ends.
    if (at + 12 + length > file.size()) break;
    chunks.push_back({std::string(file.begin() + at + 4, file.begin() + at + 8),
                      std::vector<uint8_t>(file.begin() + at + 8, file.begin() + at + 8 + length)});
    at += 12 + length;
  }
  return chunks;
}

// Returns the first chunk of that type, or null if there is none; the pointer points into chunks
// and is valid only while that vector lives.
inline const TChunk* FindChunk(const std::vector<TChunk>& chunks, const std::string& type) {
  for (const TChunk& c : chunks) {
    if (c.Type == type) return &c;
  }
  return nullptr;
}

struct THeaderFields {
  int BitDepth = 0, ColorType = 0, Interlace = 0;
};

// IHDR payload layout: width in bytes 0-3, height in 4-7, bit depth at 8, colour type at 9,
// interlace at 12. A missing or short IHDR gives all-zero fields.
inline THeaderFields HeaderOf(const std::vector<uint8_t>& file) {
  const auto chunks = Chunks(file);
  const TChunk* ihdr = FindChunk(chunks, "IHDR");
  if (ihdr == nullptr || ihdr->Data.size() < 13) return {};
  return {ihdr->Data[8], ihdr->Data[9], ihdr->Data[12]};
}

// Frames a payload as a PNG chunk: big-endian length, type, data, then a CRC-32 over type and data
// but not the length. type must have four characters, since exactly four bytes of it are fed to
// crc32.
inline std::vector<uint8_t> ChunkBytes(const std::string& type, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> out;
  const uint32_t length = static_cast<uint32_t>(data.size());
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(length >> s));
  out.insert(out.end(), type.begin(), type.end());
  out.insert(out.end(), data.begin(), data.end());
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type.data()), 4);
  // An empty payload (IEND) adds nothing to the CRC, so only the type's CRC is written.
  if (!data.empty()) crc = crc32(crc, data.data(), static_cast<uInt>(data.size()));
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(crc >> s));
  return out;
}

/// A PNG assembled from its parts: the rows are given unfiltered.
inline std::vector<uint8_t> MakePng(uint32_t width, uint32_t height, int depth, int type,
                             const std::vector<std::vector<uint8_t>>& rows,
                             const std::vector<TChunk>& before_idat = {}) {
  // The standard eight-byte PNG signature.
  std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // Bytes 10-12 (compression, filter, interlace) stay zero, so the file is never interlaced.
  std::vector<uint8_t> ihdr(13, 0);
  for (int i = 0; i < 4; ++i) {
    ihdr[i] = static_cast<uint8_t>(width >> (24 - 8 * i));
    ihdr[4 + i] = static_cast<uint8_t>(height >> (24 - 8 * i));
  }
  ihdr[8] = static_cast<uint8_t>(depth);
  ihdr[9] = static_cast<uint8_t>(type);
  auto append = [&file](const std::vector<uint8_t>& bytes) { file.insert(file.end(), bytes.begin(), bytes.end()); };
  append(ChunkBytes("IHDR", ihdr));
  // Extra chunks such as a palette or transparency must sit between IHDR and IDAT, which is why
  // they are written here.
  for (const TChunk& c : before_idat) append(ChunkBytes(c.Type, c.Data));
  std::vector<uint8_t> raw;
  // Each row gets filter type 0 (None) in front, so the given rows must already be packed at the
  // stated depth, with no filtering applied.
  for (const auto& row : rows) {
    raw.push_back(0);
    raw.insert(raw.end(), row.begin(), row.end());
  }
  // The whole raster becomes one zlib stream in one IDAT; compressBound sizes the buffer for the
  // worst case and the buffer is then cut to the real size.
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::vector<uint8_t> packed(size);
  compress(packed.data(), &size, raw.data(), static_cast<uLong>(raw.size()));
  packed.resize(size);
  append(ChunkBytes("IDAT", packed));
  append(ChunkBytes("IEND", {}));
  return file;
}

// Everything one decode produces; held on the heap so that the Aborted flag the progress object
// points at keeps its address after Load returns.
struct TLoaded {
  TImBitmap Bitmap;
  TIOParamsVals Params;
  std::unique_ptr<TImMask> Mask;
  bool Aborted = false;
};

// native asks the reader for its own pixel format instead of the default one; info_only asks for
// the header only. The stream size is passed as the last argument.
inline std::unique_ptr<TLoaded> Load(const std::vector<uint8_t>& bytes, bool native = false, bool info_only = false) {
  auto out = std::make_unique<TLoaded>();
  out->Params.NativePixelFormat = native;
  TBufferStream stream(bytes.data(), static_cast<int64_t>(bytes.size()));
  TCodecProgress progress;
  progress.Aborted = &out->Aborted;
  ReadPngStream(stream, out->Bitmap, out->Params, info_only, progress, &out->Mask,
                static_cast<int64_t>(bytes.size()));
  return out;
}

// The abort flag the writer may set is reported through aborted_out when the caller passes one.
inline std::vector<uint8_t> Save(TImBitmap& bitmap, TIOParamsVals& params, const TImMask* mask = nullptr,
                          bool* aborted_out = nullptr) {
  TMemoryStream stream;
  bool aborted = false;
  TCodecProgress progress;
  progress.Aborted = &aborted;
  WritePngStream(stream, bitmap, params, mask, progress);
  if (aborted_out != nullptr) *aborted_out = aborted;
  return stream.Bytes();
}

/// Pixels as 8-bit red, green, blue, alpha, whatever the bitmap's format.
inline std::vector<uint8_t> RGBAOf(const TImBitmap& b, const TImMask* mask) {
  std::vector<uint8_t> out;
  for (int32_t y = 0; y < b.Height(); ++y) {
    const uint8_t* row = b.ScanLine(y);
    for (int32_t x = 0; x < b.Width(); ++x) {
      uint8_t r = 0, g = 0, bl = 0;
      switch (b.PixelFormat()) {
        // A set bit gives white, a clear bit black.
        case im1g: r = g = bl = b.PixelBit(x, y) ? 255 : 0; break;
        case im8g: r = g = bl = row[x]; break;
        // Takes the second byte of each two-byte sample.
        case imGray16: r = g = bl = row[2 * x + 1]; break;
        case im8p: {
          const TRGB c = b.PaletteColor(row[x]);
          r = c.r, g = c.g, bl = c.b;
          break;
        }
        // Any other format is read as three bytes per pixel stored blue, green, red.
        default: bl = row[3 * x], g = row[3 * x + 1], r = row[3 * x + 2]; break;
      }
      // With no mask every pixel gets alpha 255.
      out.insert(out.end(), {r, g, bl, static_cast<uint8_t>(mask != nullptr ? mask->GetPixel(x, y) : 255)});
    }
  }
  return out;
}

/// What ImageMagick decodes, reduced to 8 bits by keeping the high byte.
inline std::vector<uint8_t> MagickRGBA(const TempDir& dir, const std::string& png) {
  // ImageMagick writes 16-bit big-endian samples, so the first byte of each pair is the high byte;
  // stepping by two keeps only those. A failed conversion returns an empty vector.
  const std::string raw = dir.File("peer.rgba");
  if (RunCommand("convert '" + png + "' -depth 16 -endian MSB rgba:'" + raw + "'") != 0) return {};
  const auto words = ReadFileBytes(raw);
  std::vector<uint8_t> out;
  for (size_t i = 0; i < words.size(); i += 2) out.push_back(words[i]);
  return out;
}

/// What Pillow decodes as 8-bit RGBA.
inline std::vector<uint8_t> PillowRGBA(const TempDir& dir, const std::string& png) {
  // Pillow's own RGBA conversion is written raw to a file and read back; the result is empty if
  // the script fails.
  const std::string raw = dir.File("pillow.rgba");
  const std::string script = "from PIL import Image; open('" + raw + "','wb').write(Image.open('" + png +
                             "').convert('RGBA').tobytes())";
  if (RunCommand(std::string(kPython) + " -c \"" + script + "\"") != 0) return {};
  return ReadFileBytes(raw);
}

// The peer tests need ImageMagick's convert, pngcheck, and a Python that can import PIL.
inline bool HavePeers() {
  return HaveProgram("convert") && HaveProgram("pngcheck") &&
         RunCommand(std::string(kPython) + " -c 'import PIL' 2>/dev/null") == 0;
}

/// A test picture with smooth and sharp changes, a few exact colours and
/// varied alpha; odd sizes catch packing at the end of a row.
inline void MakePicture(TImBitmap& b, int32_t width, int32_t height, uint32_t seed = 1) {
  // Byte 0 ramps across the width and byte 1 down the height, e.g. x = 9 of width 10 gives 9 * 255
  // / 10 = 229.
  b.Allocate(width, height, im24RGB);
  std::mt19937 random(seed);
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = b.ScanLine(y);
    for (int32_t x = 0; x < width; ++x) {
      row[3 * x] = static_cast<uint8_t>(x * 255 / width);
      row[3 * x + 1] = static_cast<uint8_t>(y * 255 / height);
      // In 4x4 cells where (x/4 + y/4) is odd, byte 2 is 230; in the other cells it is random. The
      // fixed seed makes the same seed give the same picture every time.
      row[3 * x + 2] = static_cast<uint8_t>((x / 4 + y / 4) % 2 ? 230 : random() % 256);
    }
  }
}

// Pillow writes the bulk of the fixtures from one picture; ImageMagick the
}  // namespace tessaly::testing_png
