// Tessaly tests: Photoshop documents built in code, a few bytes each.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace tessaly::testing_psd {

/// What goes into a document: header fields, the sections before the
/// merged image, and its channels (each Height rows of stored bytes).
struct TPsdLayout {
  int Version = 1;
  uint32_t Width = 0, Height = 0;
  int Depth = 8;
  int Mode = 3;
  std::vector<std::vector<uint8_t>> Planes;  // one per channel, rows back to back
  int Compression = 0;
  std::vector<uint8_t> ColorModeData;
  std::vector<uint8_t> Resources;
  std::vector<uint8_t> Layers;  // the layer section's contents, skipped by readers
};

inline void Put16(std::vector<uint8_t>& out, uint32_t v) { out.insert(out.end(), {uint8_t(v >> 8), uint8_t(v)}); }
inline void Put32(std::vector<uint8_t>& out, uint32_t v) {
  out.insert(out.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
}

/// A document of the given form; the sections before the pixels are empty.
inline TPsdLayout Doc(uint32_t width, uint32_t height, int mode, std::vector<std::vector<uint8_t>> planes,
                    int compression = 0, int depth = 8, int version = 1) {
  TPsdLayout s;
  s.Width = width;
  s.Height = height;
  s.Mode = mode;
  s.Planes = std::move(planes);
  s.Compression = compression;
  s.Depth = depth;
  s.Version = version;
  return s;
}

/// PackBits: repeats of three or more as runs, the rest as literals.
inline std::vector<uint8_t> PackBits(const uint8_t* row, size_t n) {
  std::vector<uint8_t> out;
  size_t i = 0;
  while (i < n) {
    size_t run = 1;
    while (i + run < n && run < 128 && row[i + run] == row[i]) ++run;
    if (run >= 3) {
      out.push_back(static_cast<uint8_t>(257 - run));
      out.push_back(row[i]);
      i += run;
      continue;
    }
    size_t lit = 0;
    while (i + lit < n && lit < 128) {
      if (i + lit + 2 < n && row[i + lit] == row[i + lit + 1] && row[i + lit] == row[i + lit + 2]) break;
      ++lit;
    }
    out.push_back(static_cast<uint8_t>(lit - 1));
    out.insert(out.end(), row + i, row + i + lit);
    i += lit;
  }
  return out;
}

/// One image resource block with an empty name.
inline std::vector<uint8_t> Resource(uint16_t id, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> out = {'8', 'B', 'I', 'M'};
  Put16(out, id);
  out.insert(out.end(), {0, 0});  // empty Pascal name, padded
  Put32(out, static_cast<uint32_t>(data.size()));
  out.insert(out.end(), data.begin(), data.end());
  if (data.size() % 2 != 0) out.push_back(0);
  return out;
}

inline std::vector<uint8_t> BuildPsd(const TPsdLayout& s) {
  std::vector<uint8_t> out = {'8', 'B', 'P', 'S'};
  Put16(out, s.Version);
  out.insert(out.end(), 6, 0);
  Put16(out, static_cast<uint32_t>(s.Planes.size()));
  Put32(out, s.Height);
  Put32(out, s.Width);
  Put16(out, s.Depth);
  Put16(out, s.Mode);
  Put32(out, static_cast<uint32_t>(s.ColorModeData.size()));
  out.insert(out.end(), s.ColorModeData.begin(), s.ColorModeData.end());
  Put32(out, static_cast<uint32_t>(s.Resources.size()));
  out.insert(out.end(), s.Resources.begin(), s.Resources.end());
  if (s.Version == 2) Put32(out, 0);
  Put32(out, static_cast<uint32_t>(s.Layers.size()));
  out.insert(out.end(), s.Layers.begin(), s.Layers.end());
  Put16(out, s.Compression);
  const size_t row_bytes = s.Depth == 1 ? (s.Width + 7) / 8 : s.Width * (s.Depth / 8);
  if (s.Compression == 1) {
    std::vector<uint8_t> data;
    for (const auto& plane : s.Planes) {
      for (uint32_t y = 0; y < s.Height; ++y) {
        const std::vector<uint8_t> packed = PackBits(plane.data() + y * row_bytes, row_bytes);
        if (s.Version == 1) Put16(out, static_cast<uint32_t>(packed.size()));
        else Put32(out, static_cast<uint32_t>(packed.size()));
        data.insert(data.end(), packed.begin(), packed.end());
      }
    }
    out.insert(out.end(), data.begin(), data.end());
  } else {
    for (const auto& plane : s.Planes) out.insert(out.end(), plane.begin(), plane.end());
  }
  return out;
}

}  // namespace tessaly::testing_psd
