// Tessaly tests: small DNG files built in code, so the raw reader is
// checked without downloaded camera samples.
#pragma once

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace tessaly::testing_raw {

/// What the sensor saw: a linear value 0..1 of each colour at (x, y).
using TScene = std::function<void(int x, int y, double rgb[3])>;

// The shot defaults to 64 x 48 pixels, and orientation is the value written to tag 274.
struct TDngShot {
  int width = 64;
  int height = 48;
  int orientation = 1;
  /// The camera's neutral under the shot's light (AsShotNeutral): a grey
  /// object records red and blue this much weaker or stronger than green.
  double neutral[3] = {0.5, 1.0, 0.8};
  // The default scene is a flat linear grey of 0.4.
  TScene scene = [](int, int, double rgb[3]) { rgb[0] = rgb[1] = rgb[2] = 0.4; };
};

namespace detail {

// Collects directory entries and then lays out a single-directory little-endian TIFF with the
// pixel strip ahead of the directory.
class TTiffBuilder {
 public:
  struct TEntry {
    uint16_t tag, type;
    uint32_t count;
    std::vector<uint8_t> data;
  };
  // data holds the value's bytes, already little-endian, and count is in units of the type, not
  // bytes.
  void Add(uint16_t tag, uint16_t type, uint32_t count, std::vector<uint8_t> data) {
    entries_.push_back({tag, type, count, std::move(data)});
  }
  void Short(uint16_t tag, std::vector<uint16_t> v) {
    std::vector<uint8_t> d;
    for (uint16_t s : v) Put16(d, s);
    Add(tag, 3, static_cast<uint32_t>(v.size()), d);
  }
  void Long(uint16_t tag, uint32_t v) {
    std::vector<uint8_t> d;
    Put32(d, v);
    Add(tag, 4, 1, d);
  }
  void Bytes(uint16_t tag, std::vector<uint8_t> v) { Add(tag, 1, static_cast<uint32_t>(v.size()), v); }
  void Ascii(uint16_t tag, const std::string& s) {
    std::vector<uint8_t> d(s.begin(), s.end());
    d.push_back(0);
    Add(tag, 2, static_cast<uint32_t>(d.size()), d);
  }
  void Rational(uint16_t tag, const std::vector<double>& v, bool is_signed) {
    std::vector<uint8_t> d;
    for (double x : v) {
      // Each value is stored as round(x * 10000) / 10000, rounding half away from zero. For
      // example, -1.5372 becomes -15372 / 10000, with negative values kept as two's complement.
      Put32(d, static_cast<uint32_t>(static_cast<int32_t>(x * 10000.0 + (x < 0 ? -0.5 : 0.5))));
      Put32(d, 10000);
    }
    Add(tag, is_signed ? 10 : 5, static_cast<uint32_t>(v.size()), d);
  }
  /// Little-endian TIFF: header, the pixel strip, then one directory.
  std::vector<uint8_t> Build(const std::vector<uint8_t>& strip, uint16_t strip_offset_tag) {
    std::vector<uint8_t> out = {'I', 'I', 42, 0};
    const uint32_t strip_at = 8;
    // The directory follows the strip, padded to an even offset.
    const uint32_t ifd_at = strip_at + static_cast<uint32_t>(strip.size() + (strip.size() & 1));
    Put32(out, ifd_at);
    out.insert(out.end(), strip.begin(), strip.end());
    if (strip.size() & 1) out.push_back(0);
    for (TEntry& e : entries_)
      if (e.tag == strip_offset_tag) e.data = {uint8_t(strip_at), uint8_t(strip_at >> 8), uint8_t(strip_at >> 16), 0};
    // TIFF requires directory entries in ascending tag order.
    std::sort(entries_.begin(), entries_.end(), [](const TEntry& a, const TEntry& b) { return a.tag < b.tag; });
    std::vector<uint8_t> extra;
    // Values too large to fit in an entry go after the entry count (2 bytes), 12 bytes per entry,
    // and the 4-byte next-directory offset.
    const uint32_t extra_at = ifd_at + 2 + 12 * static_cast<uint32_t>(entries_.size()) + 4;
    Put16(out, static_cast<uint16_t>(entries_.size()));
    for (const TEntry& e : entries_) {
      Put16(out, e.tag);
      Put16(out, e.type);
      Put32(out, e.count);
      // Values of up to 4 bytes sit inside the entry, left-aligned and zero-padded.
      if (e.data.size() <= 4) {
        std::vector<uint8_t> v = e.data;
        v.resize(4, 0);
        out.insert(out.end(), v.begin(), v.end());
      } else {
        Put32(out, extra_at + static_cast<uint32_t>(extra.size()));
        extra.insert(extra.end(), e.data.begin(), e.data.end());
        // Each out-of-line value is padded to even length, so the next value starts at an even
        // offset.
        if (extra.size() & 1) extra.push_back(0);
      }
    }
    // A next-directory offset of 0 ends the chain after this single directory.
    Put32(out, 0);
    out.insert(out.end(), extra.begin(), extra.end());
    return out;
  }

 private:
  static void Put16(std::vector<uint8_t>& d, uint16_t v) {
    d.push_back(static_cast<uint8_t>(v));
    d.push_back(static_cast<uint8_t>(v >> 8));
  }
  static void Put32(std::vector<uint8_t>& d, uint32_t v) {
    for (int i = 0; i < 4; ++i) d.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  std::vector<TEntry> entries_;
};

}  // namespace detail

/// An uncompressed 16-bit RGGB mosaic DNG whose camera colours are linear
/// sRGB, with the shot's neutral and orientation.
inline std::vector<uint8_t> MakeDng(const TDngShot& shot) {
  constexpr uint32_t kWhite = 65535;
  std::vector<uint8_t> strip;
  strip.reserve(static_cast<size_t>(shot.width) * shot.height * 2);
  for (int y = 0; y < shot.height; ++y) {
    for (int x = 0; x < shot.width; ++x) {
      double rgb[3];
      shot.scene(x, y, rgb);
      // RGGB mosaic: even rows alternate red and green, and odd rows alternate green and blue; for
      // example, (1, 1) samples blue.
      const int c = (y & 1) == 0 ? ((x & 1) == 0 ? 0 : 1) : ((x & 1) == 0 ? 1 : 2);
      // The recorded value is the scene value times the neutral; for example, a 0.25 grey card
      // gives red 0.125 and blue 0.2. It is clamped to 0..1, scaled to 65535 and stored
      // little-endian.
      double v = rgb[c] * shot.neutral[c];
      v = v < 0 ? 0 : (v > 1 ? 1 : v);
      const auto s = static_cast<uint16_t>(v * kWhite + 0.5);
      strip.push_back(static_cast<uint8_t>(s));
      strip.push_back(static_cast<uint8_t>(s >> 8));
    }
  }
  detail::TTiffBuilder t;
  t.Long(254, 0);
  t.Long(256, static_cast<uint32_t>(shot.width));
  t.Long(257, static_cast<uint32_t>(shot.height));
  t.Short(258, {16});
  t.Short(259, {1});
  t.Short(262, {32803});
  t.Ascii(271, "Tessaly");
  t.Ascii(272, "Test Sensor");
  // Placeholder only: Build overwrites this entry with the strip's offset.
  t.Long(273, 0);
  t.Short(274, {static_cast<uint16_t>(shot.orientation)});
  t.Short(277, {1});
  t.Long(278, static_cast<uint32_t>(shot.height));
  t.Long(279, static_cast<uint32_t>(strip.size()));
  t.Short(284, {1});
  // A 2 x 2 repeat with pattern 0, 1, 1, 2 describes the same RGGB layout the loop above wrote.
  t.Short(33421, {2, 2});
  t.Bytes(33422, {0, 1, 1, 2});
  t.Bytes(50706, {1, 4, 0, 0});
  t.Bytes(50707, {1, 1, 0, 0});
  t.Ascii(50708, "Tessaly Test Sensor");
  t.Bytes(50710, {0, 1, 2});
  t.Short(50711, {1});
  // Black level 0 and white level kWhite make 0..65535 the full linear range of the samples.
  t.Long(50714, 0);
  t.Long(50717, kWhite);
  // XYZ (D65) to linear sRGB: the sensor's colours are sRGB's own.
  t.Rational(50721, {3.2406, -1.5372, -0.4986, -0.9689, 1.8758, 0.0415, 0.0557, -0.2040, 1.0570}, true);
  // The same neutral that scaled the samples is recorded as AsShotNeutral.
  t.Rational(50728, {shot.neutral[0], shot.neutral[1], shot.neutral[2]}, false);
  t.Short(50778, {21});
  return t.Build(strip, 273);
}

}  // namespace tessaly::testing_raw
