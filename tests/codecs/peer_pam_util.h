// Tessaly tests: pictures exchanged with other programs as PAM files (dwebp
// and ImageMagick both write and read them), and the comparisons of their
// pixels with ours.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "raster/bitmap.h"
#include "support/test_support.h"

namespace tessaly::testing_pam {

/// A picture another program decoded: width x height pixels of Depth bytes
/// (1 grey, 2 grey+alpha, 3 RGB, 4 RGBA), top row first.
struct TPam {
  int32_t Width = 0, Height = 0;
  int Depth = 0;
  std::vector<uint8_t> Bytes;
  uint8_t At(int32_t x, int32_t y, int c) const { return Bytes[(static_cast<size_t>(y) * Width + x) * Depth + c]; }
};

/// Reads an 8-bit PAM; false when the file is missing or not one.
inline bool ReadPam(const std::string& path, TPam& out) {
  const std::vector<uint8_t> bytes = testing::ReadFileBytes(path);
  const std::string text(bytes.begin(), bytes.end());
  const size_t end = text.find("ENDHDR\n");
  if (text.rfind("P7\n", 0) != 0 || end == std::string::npos) return false;
  std::istringstream head(text.substr(3, end - 3));
  std::string key;
  int maxval = 0;
  while (head >> key) {
    if (key == "WIDTH") head >> out.Width;
    else if (key == "HEIGHT") head >> out.Height;
    else if (key == "DEPTH") head >> out.Depth;
    else if (key == "MAXVAL") head >> maxval;
    else if (key == "TUPLTYPE") head >> key;
  }
  const size_t size = static_cast<size_t>(out.Width) * out.Height * out.Depth;
  if (maxval != 255 || bytes.size() < end + 7 + size) return false;
  out.Bytes.assign(bytes.begin() + static_cast<std::ptrdiff_t>(end + 7),
                   bytes.begin() + static_cast<std::ptrdiff_t>(end + 7 + size));
  return true;
}

/// Writes a 24-bit bitmap (with an optional 8-bit alpha plane) as PAM.
inline void WritePam(const TImBitmap& image, const std::string& path, const TImBitmap* alpha = nullptr) {
  const int depth = alpha != nullptr ? 4 : 3;
  std::string head = "P7\nWIDTH " + std::to_string(image.Width()) + "\nHEIGHT " + std::to_string(image.Height()) +
                     "\nDEPTH " + std::to_string(depth) + "\nMAXVAL 255\nTUPLTYPE " +
                     (alpha != nullptr ? "RGB_ALPHA" : "RGB") + "\nENDHDR\n";
  std::vector<uint8_t> bytes(head.begin(), head.end());
  for (int32_t y = 0; y < image.Height(); ++y) {
    for (int32_t x = 0; x < image.Width(); ++x) {
      const TRGB c = image.PixelAsRGB(x, y);
      bytes.insert(bytes.end(), {c.r, c.g, c.b});
      if (alpha != nullptr) bytes.push_back(alpha->PixelByte(x, y));
    }
  }
  testing::WriteFileBytes(path, bytes);
}

/// Fails the test (never skips it) when a program is missing.
inline void RequirePrograms(std::initializer_list<const char*> programs) {
  for (const char* program : programs) {
    ASSERT_TRUE(testing::HaveProgram(program)) << program << " missing: scripts/deps.sh installs it";
  }
}

/// Runs a command that must succeed.
inline void RunOk(const std::string& command) {
  ASSERT_EQ(testing::RunCommand(command), 0) << command;
}

/// A photo-like test picture: smooth ramps with a sharp edge and noise-free
/// detail, so lossy coders keep it close.
inline void FillPhoto(TImBitmap& b, int32_t w, int32_t h) {
  ASSERT_TRUE(b.Allocate(w, h, im24RGB));
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      const uint8_t edge = x < w / 2 ? 40 : 200;
      b.SetPixelRGB(x, y, TRGB{static_cast<uint8_t>(y * 255 / h), edge, static_cast<uint8_t>(x * 255 / w)});
    }
  }
}

/// An alpha plane with every level from clear to opaque.
inline void FillAlpha(TImBitmap& a, int32_t w, int32_t h) {
  ASSERT_TRUE(a.Allocate(w, h, im8g));
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) a.SetPixelByte(x, y, static_cast<uint8_t>((x * 255 / (w - 1) + y * 3) & 0xFF));
}

/// Largest and mean absolute difference of the RGB (and alpha) of a bitmap
/// and a decoded picture of the same size.
struct TDifference {
  int Max = 0;
  double Mean = 0;
};
inline TDifference Compare(const TImBitmap& ours, const TPam& theirs, bool alpha) {
  TDifference d;
  EXPECT_EQ(ours.Width(), theirs.Width);
  EXPECT_EQ(ours.Height(), theirs.Height);
  if (ours.Width() != theirs.Width || ours.Height() != theirs.Height) return {999, 999};
  const TImBitmap* a = ours.ExistingAlphaChannel();
  int64_t total = 0, count = 0;
  for (int32_t y = 0; y < ours.Height(); ++y) {
    for (int32_t x = 0; x < ours.Width(); ++x) {
      const TRGB c = ours.PixelAsRGB(x, y);
      int mine[4] = {c.r, c.g, c.b, a != nullptr ? a->PixelByte(x, y) : 255};
      int other[4];
      if (theirs.Depth <= 2) {
        other[0] = other[1] = other[2] = theirs.At(x, y, 0);
        other[3] = theirs.Depth == 2 ? theirs.At(x, y, 1) : 255;
      } else {
        for (int i = 0; i < 3; ++i) other[i] = theirs.At(x, y, i);
        other[3] = theirs.Depth == 4 ? theirs.At(x, y, 3) : 255;
      }
      for (int i = 0; i < (alpha ? 4 : 3); ++i) {
        const int diff = std::abs(mine[i] - other[i]);
        d.Max = std::max(d.Max, diff);
        total += diff;
        ++count;
      }
    }
  }
  d.Mean = count > 0 ? static_cast<double>(total) / count : 0;
  return d;
}

}  // namespace tessaly::testing_pam
