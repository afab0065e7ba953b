// Tessaly tests: building GIF files in code for the GIF tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "codecs/gif/gif.h"
#include "codecs/gif/gif_format.h"
#include "platform/stream.h"

namespace tessaly::testing_gif {

/// A colour as a GIF table stores it.
struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
};

inline TRGB ToTRGB(Rgb c) { return TRGB{c.b, c.g, c.r}; }

/// A GIF file laid out block by block.
class GifBuilder {
 public:
  /// Header and logical screen descriptor, with the global table when given.
  /// size_code < 0 takes the table's own size (which must be a power of two).
  GifBuilder& Screen(int width, int height, const std::vector<Rgb>& table, int background = 0, int aspect = 0,
                     const char* version = "GIF89a", int size_code = -1) {
    Put(version, 6);
    Put16(width);
    Put16(height);
    const int code = size_code >= 0 ? size_code : CodeOf(table.size());
    bytes_.push_back(static_cast<uint8_t>((table.empty() ? 0 : 0x80) | 0x70 | code));
    bytes_.push_back(static_cast<uint8_t>(background));
    bytes_.push_back(static_cast<uint8_t>(aspect));
    PutTable(table, code);
    return *this;
  }
  GifBuilder& Control(int disposal, bool transparent, int transparent_index = 0, int delay = 0) {
    bytes_.insert(bytes_.end(), {0x21, 0xF9, 0x04, static_cast<uint8_t>(disposal << 2 | (transparent ? 1 : 0))});
    Put16(delay);
    bytes_.insert(bytes_.end(), {static_cast<uint8_t>(transparent_index), 0});
    return *this;
  }
  /// One comment extension, one sub-block per text.
  GifBuilder& Comment(const std::vector<std::string>& texts) {
    bytes_.insert(bytes_.end(), {0x21, 0xFE});
    for (const std::string& t : texts) {
      bytes_.push_back(static_cast<uint8_t>(t.size()));
      Put(t.data(), t.size());
    }
    bytes_.push_back(0);
    return *this;
  }
  /// An application extension (a looping animation's block).
  GifBuilder& Application() {
    const uint8_t block[] = {0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0',
                             0x03, 0x01, 0x00, 0x00, 0x00};
    bytes_.insert(bytes_.end(), std::begin(block), std::end(block));
    return *this;
  }
  /// An image descriptor, its local table when given, and its data coded by
  /// our encoder (indices row after row, in display order).
  GifBuilder& Image(int x, int y, int width, int height, const std::vector<uint8_t>& indices, int bits,
                    const std::vector<Rgb>& local = {}, bool interlaced = false) {
    Descriptor(x, y, width, height, local, interlaced);
    TMemoryStream data;
    GifLzwEncode(data, height, width, bits, indices.data(), interlaced);
    bytes_.insert(bytes_.end(), data.Bytes().begin(), data.Bytes().end());
    return *this;
  }
  /// An image descriptor followed by raw data bytes (code size byte included).
  GifBuilder& ImageRaw(int x, int y, int width, int height, const std::vector<uint8_t>& data,
                       const std::vector<Rgb>& local = {}, bool interlaced = false) {
    Descriptor(x, y, width, height, local, interlaced);
    bytes_.insert(bytes_.end(), data.begin(), data.end());
    return *this;
  }
  GifBuilder& Byte(uint8_t b) {
    bytes_.push_back(b);
    return *this;
  }
  GifBuilder& Trailer() { return Byte(0x3B); }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }

 private:
  static int CodeOf(size_t entries) {
    int code = 0;
    while ((size_t{2} << code) < entries) ++code;
    return code;
  }
  void Descriptor(int x, int y, int width, int height, const std::vector<Rgb>& local, bool interlaced) {
    bytes_.push_back(0x2C);
    Put16(x);
    Put16(y);
    Put16(width);
    Put16(height);
    const int code = CodeOf(local.size());
    bytes_.push_back(static_cast<uint8_t>((local.empty() ? 0 : 0x80) | (interlaced ? 0x40 : 0) | (local.empty() ? 0 : code)));
    PutTable(local, code);
  }
  void PutTable(const std::vector<Rgb>& table, int code) {
    if (table.empty()) return;
    for (int i = 0; i < (2 << code); ++i) {
      const Rgb c = i < static_cast<int>(table.size()) ? table[i] : Rgb{};
      bytes_.insert(bytes_.end(), {c.r, c.g, c.b});
    }
  }
  void Put(const void* p, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    bytes_.insert(bytes_.end(), b, b + n);
  }
  void Put16(int v) { bytes_.insert(bytes_.end(), {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}); }

  std::vector<uint8_t> bytes_;
};

/// LZW codes packed as a decoder reads them: the width follows the table the
/// decoder builds (one entry per code but the first after a clear, at most
/// 4096), so a test can write any code sequence, valid or not. Returns the
/// code size byte, the sub-blocks and the zero block.
inline std::vector<uint8_t> PackCodes(int min_code_size, const std::vector<int>& codes) {
  const int clear = 1 << min_code_size;
  int size = min_code_size + 1, next = clear + 2;
  bool first = true;
  std::vector<uint8_t> packed;
  uint32_t acc = 0;
  int count = 0;
  for (int code : codes) {
    acc |= static_cast<uint32_t>(code) << count;
    count += size;
    while (count >= 8) {
      packed.push_back(static_cast<uint8_t>(acc));
      acc >>= 8;
      count -= 8;
    }
    if (code == clear) {
      size = min_code_size + 1;
      next = clear + 2;
      first = true;
      continue;
    }
    if (first) {
      first = false;
      continue;
    }
    if (next < 4096) {
      ++next;
      if (next == (1 << size) && size < 12) ++size;
    }
  }
  if (count > 0) packed.push_back(static_cast<uint8_t>(acc));
  std::vector<uint8_t> out{static_cast<uint8_t>(min_code_size)};
  for (size_t at = 0; at < packed.size(); at += 255) {
    const size_t n = std::min<size_t>(255, packed.size() - at);
    out.push_back(static_cast<uint8_t>(n));
    out.insert(out.end(), packed.begin() + static_cast<ptrdiff_t>(at), packed.begin() + static_cast<ptrdiff_t>(at + n));
  }
  out.push_back(0);
  return out;
}

}  // namespace tessaly::testing_gif
