// Tessaly tests: decoding TIFF files with our reader and with other
// programs, for the TIFF tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "io/image_io.h"
#include "support/test_support.h"

namespace tessaly::testing_tiff {

/// Pixels as red, green, blue (and alpha) bytes, row 0 at the top.
struct Raster {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  std::vector<uint8_t> alpha;  // empty when opaque or unknown
};

/// Reads a binary PNM or PAM (maxval 255): P5, P6 or P7 with 1 to 4 channels.
inline bool ReadPnm(const std::vector<uint8_t>& bytes, Raster& out) {
  if (bytes.size() < 3 || bytes[0] != 'P') return false;
  const char kind = static_cast<char>(bytes[1]);
  size_t pos = 2;
  int depth = kind == '5' ? 1 : kind == '6' ? 3 : 0;
  int maxval = 0;
  auto token = [&]() {
    std::string t;
    while (pos < bytes.size()) {
      if (bytes[pos] == '#') {
        while (pos < bytes.size() && bytes[pos] != '\n') ++pos;
      } else if (isspace(bytes[pos])) {
        if (!t.empty()) break;
        ++pos;
      } else {
        t += static_cast<char>(bytes[pos++]);
      }
    }
    return t;
  };
  if (kind == '7') {
    for (;;) {
      const std::string key = token();
      if (key.empty()) return false;
      if (key == "ENDHDR") break;
      if (key == "TUPLTYPE") { token(); continue; }
      const int v = std::stoi(token());
      if (key == "WIDTH") out.width = v;
      else if (key == "HEIGHT") out.height = v;
      else if (key == "DEPTH") depth = v;
      else if (key == "MAXVAL") maxval = v;
    }
  } else if (kind == '5' || kind == '6') {
    out.width = std::stoi(token());
    out.height = std::stoi(token());
    maxval = std::stoi(token());
  } else {
    return false;
  }
  ++pos;  // the single whitespace before the data
  if (maxval != 255 || depth < 1 || depth > 4) return false;
  const size_t n = static_cast<size_t>(out.width) * out.height;
  if (bytes.size() < pos + n * depth) return false;
  out.rgb.resize(n * 3);
  out.alpha.clear();
  if (depth == 2 || depth == 4) out.alpha.resize(n);
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* p = bytes.data() + pos + i * depth;
    if (depth <= 2) {
      out.rgb[3 * i] = out.rgb[3 * i + 1] = out.rgb[3 * i + 2] = p[0];
    } else {
      std::memcpy(&out.rgb[3 * i], p, 3);
    }
    if (depth == 2) out.alpha[i] = p[1];
    if (depth == 4) out.alpha[i] = p[3];
  }
  return true;
}

/// ImageMagick's reading of page 0 as 8-bit RGB (with alpha when asked).
inline bool MagickDecode(const std::string& file, Raster& out, bool alpha = false) {
  ::tessaly::testing::TempDir dir;
  const std::string target = dir.File(alpha ? "out.pam" : "out.ppm");
  const std::string cmd = "convert '" + file + "[0]' " + (alpha ? "-alpha on " : "-alpha off ") +
                          "-colorspace sRGB -depth 8 " + target + " 2>/dev/null";
  if (::tessaly::testing::RunCommand(cmd) != 0) return false;
  return ReadPnm(::tessaly::testing::ReadFileBytes(target), out);
}

/// Our reading of page 0 (or the given page) through the I/O object.
inline bool OurDecode(const std::string& file, Raster& out, int page = 0, bool native = false) {
  TImageIO io;
  io.IOParams.SetImageIndex(page);
  io.SetNativePixelFormat(native);
  io.LoadFileTIFF(file);
  if (io.Aborted) return false;
  TImBitmap& b = *io.Bitmap();
  out.width = b.Width();
  out.height = b.Height();
  out.rgb.resize(static_cast<size_t>(out.width) * out.height * 3);
  out.alpha.clear();
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x) {
      const TRGB c = b.PixelAsRGB(x, y);
      uint8_t* p = &out.rgb[(static_cast<size_t>(y) * out.width + x) * 3];
      p[0] = c.r;
      p[1] = c.g;
      p[2] = c.b;
    }
  if (b.HasAlphaChannel()) {
    out.alpha.resize(static_cast<size_t>(out.width) * out.height);
    TImBitmap* a = b.ExistingAlphaChannel();
    for (int y = 0; y < out.height; ++y)
      for (int x = 0; x < out.width; ++x) out.alpha[static_cast<size_t>(y) * out.width + x] = a->PixelByte(x, y);
  }
  return true;
}

/// Largest difference of any channel; -1 when the sizes differ.
inline int MaxDifference(const Raster& a, const Raster& b) {
  if (a.width != b.width || a.height != b.height || a.rgb.size() != b.rgb.size()) return -1;
  int worst = 0;
  for (size_t i = 0; i < a.rgb.size(); ++i) worst = std::max(worst, std::abs(a.rgb[i] - b.rgb[i]));
  return worst;
}

/// A PPM of a smooth picture with some sharp detail.
inline void WriteTestPpm(const std::string& path, int width, int height) {
  std::string data = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      data += static_cast<char>(x * 255 / std::max(1, width - 1));
      data += static_cast<char>(y * 255 / std::max(1, height - 1));
      data += static_cast<char>(((x / 4 + y / 3) % 2) ? 200 : 30);
    }
  ::tessaly::testing::WriteFileBytes(path, std::vector<uint8_t>(data.begin(), data.end()));
}

}  // namespace tessaly::testing_tiff
