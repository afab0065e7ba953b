// Tessaly tests: the TIFF reader on files built in code: byte orders, the
// directory walk's loop and bounds rules, content tests and hostile data.
#include <gtest/gtest.h>

#include <dirent.h>

#include <map>
#include <random>

#include "codecs/tiff/tiff.h"
#include "io/format_registry.h"
#include "io/image_io.h"
#include "support/test_support.h"

namespace tessaly {
namespace {

// One directory entry. Bytes sizes values at 2 bytes for type 3 (SHORT) and at 4 bytes for every
// other type.
struct Entry {
  uint16_t tag, type;
  std::vector<uint32_t> values;
};

// A TIFF of directories laid out one after another, each with its pixels;
// next offsets can be overridden to make chains of any shape.
class TiffBuilder {
 public:
  explicit TiffBuilder(bool big_endian) : big_(big_endian) {}

  // Adds a w x h 8-bit RGB page (pixels r = seed + x, g = y, b = seed).
  void AddRgbPage(int w, int h, uint8_t seed) {
    // Pixels are stored row by row, three bytes each; seed + x wraps past 255.
    std::vector<uint8_t> pixels;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) pixels.insert(pixels.end(), {static_cast<uint8_t>(seed + x), static_cast<uint8_t>(y), seed});
    // A single-strip uncompressed RGB page: width, height, bits per sample, compression 1,
    // photometric 2, strip offset, 3 samples and strip byte count. The offset is patched in Bytes
    // once the pixels' position is known.
    pages_.push_back({{{256, 3, {static_cast<uint32_t>(w)}},
                       {257, 3, {static_cast<uint32_t>(h)}},
                       {258, 3, {8, 8, 8}},
                       {259, 3, {1}},
                       {262, 3, {2}},
                       {273, 4, {0}},  // filled in
                       {277, 3, {3}},
                       {279, 4, {static_cast<uint32_t>(pixels.size())}}},
                      pixels});
  }
  /// Next offset of page i: -1 the natural chain, else the page it points to (or a raw offset with raw).
  void SetNext(size_t page, int64_t target, bool raw = false) { next_[page] = {target, raw}; }

  // Lays out an 8-byte header, then for each page its pixels, its directory and the directory's
  // out-of-line values. The header's first offset and each next offset are patched only once all
  // directory positions are known.
  std::vector<uint8_t> Bytes() {
    std::vector<uint8_t> out(8, 0);
    // "II" marks little-endian and "MM" big-endian; 42 is the TIFF magic number, written in the
    // same byte order.
    out[0] = out[1] = big_ ? 'M' : 'I';
    Put(out, 2, 42, 2);
    std::vector<size_t> dir_at(pages_.size()), next_field(pages_.size());
    for (size_t p = 0; p < pages_.size(); ++p) {
      const size_t data_at = out.size();
      out.insert(out.end(), pages_[p].pixels.begin(), pages_[p].pixels.end());
      // Padding to an even offset keeps the directory on a word boundary, as TIFF requires.
      if (out.size() & 1) out.push_back(0);
      // The stored entry is overwritten, so each call to Bytes recomputes the offset for the
      // current layout.
      for (Entry& e : pages_[p].entries)
        if (e.tag == 273) e.values = {static_cast<uint32_t>(data_at)};
      dir_at[p] = out.size();
      const auto& entries = pages_[p].entries;
      // Space for the entry count (2 bytes), 12 bytes per entry and the 4-byte next offset.
      out.resize(out.size() + 2 + entries.size() * 12 + 4, 0);
      Put(out, dir_at[p], static_cast<uint32_t>(entries.size()), 2);
      std::vector<std::pair<size_t, const Entry*>> outside;
      for (size_t i = 0; i < entries.size(); ++i) {
        const size_t at = dir_at[p] + 2 + i * 12;
        const Entry& e = entries[i];
        const int size = e.type == 3 ? 2 : 4;
        Put(out, at, e.tag, 2);
        Put(out, at + 2, e.type, 2);
        Put(out, at + 4, static_cast<uint32_t>(e.values.size()), 4);
        // Values that fit in 4 bytes go inline in the entry; for example the three 8s of tag 258
        // take 6 bytes and go after the directory.
        if (e.values.size() * size <= 4) {
          for (size_t k = 0; k < e.values.size(); ++k) Put(out, at + 8 + k * size, e.values[k], size);
        } else {
          outside.push_back({at + 8, &e});
        }
      }
      // The position of the next-offset field is remembered and filled in the second pass.
      next_field[p] = dir_at[p] + 2 + entries.size() * 12;
      for (auto [field, e] : outside) {
        Put(out, field, static_cast<uint32_t>(out.size()), 4);
        const int size = e->type == 3 ? 2 : 4;
        const size_t at = out.size();
        out.resize(out.size() + e->values.size() * size);
        for (size_t k = 0; k < e->values.size(); ++k) Put(out, at + k * size, e->values[k], size);
      }
    }
    // The header's first-directory offset sits at byte 4; with no pages it stays 0.
    if (!pages_.empty()) Put(out, 4, static_cast<uint32_t>(dir_at[0]), 4);
    for (size_t p = 0; p < pages_.size(); ++p) {
      // By default each page points to the following page and the last to 0, ending the chain. An
      // override writes either a raw offset or the directory offset of the target page index.
      uint32_t next = p + 1 < pages_.size() ? static_cast<uint32_t>(dir_at[p + 1]) : 0;
      if (auto it = next_.find(p); it != next_.end())
        next = it->second.second ? static_cast<uint32_t>(it->second.first) : static_cast<uint32_t>(dir_at[it->second.first]);
      Put(out, next_field[p], next, 4);
    }
    return out;
  }

 private:
  struct Page {
    std::vector<Entry> entries;
    std::vector<uint8_t> pixels;
  };
  void Put(std::vector<uint8_t>& out, size_t at, uint32_t v, int bytes) const {
    // Writes the low `bytes` bytes of v in the file's byte order.
    for (int i = 0; i < bytes; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * (big_ ? bytes - 1 - i : i)));
  }
  bool big_;
  std::vector<Page> pages_;
  std::map<size_t, std::pair<int64_t, bool>> next_;
};

// aborted starts true, so a Loaded that was never filled reads as a failure.
struct Loaded {
  bool aborted = true;
  std::string reason;
  int count = 0;
  std::vector<TRGB> pixels;
};

// Loads the chosen page from memory and copies its pixels row by row; pixels stay empty when
// loading aborts.
Loaded Load(const std::vector<uint8_t>& bytes, int page = 0) {
  TImageIO io;
  io.IOParams.SetImageIndex(page);
  TBufferStream in(bytes.data(), static_cast<int64_t>(bytes.size()));
  io.LoadStreamTIFF(in);
  Loaded r;
  r.aborted = io.Aborted;
  r.reason = io.AbortReason;
  r.count = io.IOParams.ImageCount;
  TImBitmap& b = *io.Bitmap();
  if (!io.Aborted)
    for (int y = 0; y < b.Height(); ++y)
      for (int x = 0; x < b.Width(); ++x) r.pixels.push_back(b.PixelAsRGB(x, y));
  return r;
}

TEST(TiffRead, BigEndianTwinReadsTheSamePixels) {
  TiffBuilder le(false), be(true);
  le.AddRgbPage(5, 3, 100);
  be.AddRgbPage(5, 3, 100);
  const Loaded a = Load(le.Bytes()), b = Load(be.Bytes());
  ASSERT_FALSE(a.aborted) << a.reason;
  ASSERT_FALSE(b.aborted) << b.reason;
  EXPECT_EQ(a.pixels, b.pixels);
  // Index 1 * 5 + 4 = 9 is x 4, y 1: red 100 + 4 = 104, green 1 (the row), blue 100 (the seed).
  EXPECT_EQ(a.pixels.at(1 * 5 + 4), (TRGB{100, 1, 104}));  // x 4, y 1
}

TEST(TiffRead, DirectoryChainsEndAtLoopsAndOutsideOffsets) {
  struct Case {
    const char* name;
    int pages;
    std::vector<std::pair<size_t, std::pair<int64_t, bool>>> links;
    int count;
  };
  // Expected counts: a page pointing to itself stops the walk after it (2). A jump back to page 0
  // after three pages still counts 3. An offset past the end ends the walk, and an offset of 4
  // inside the header leaves only page 0.
  const std::vector<Case> cases = {
      {"plain chain of three", 3, {}, 3},
      {"second page points to itself", 3, {{1, {1, false}}}, 2},
      {"third page back to the first", 3, {{2, {0, false}}}, 3},
      {"next offset beyond the file", 2, {{1, {1 << 30, true}}}, 2},
      {"next offset inside the header", 2, {{0, {4, true}}}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TiffBuilder t(false);
    for (int p = 0; p < c.pages; ++p) t.AddRgbPage(2, 2, static_cast<uint8_t>(10 * p));
    for (auto& [page, target] : c.links) t.SetNext(page, target.first, target.second);
    const std::vector<uint8_t> bytes = t.Bytes();
    const Loaded first = Load(bytes);
    ASSERT_FALSE(first.aborted) << first.reason;
    EXPECT_EQ(first.count, c.count);
    const Loaded last = Load(bytes, c.count - 1);
    EXPECT_FALSE(last.aborted);
    // Blue holds the page's seed 10 * p, so it identifies which page was actually loaded.
    EXPECT_EQ(last.pixels.at(0).b, 10 * (c.count - 1));
    // One past the counted pages must abort with a reason.
    const Loaded beyond = Load(bytes, c.count);
    EXPECT_TRUE(beyond.aborted);
    EXPECT_FALSE(beyond.reason.empty());
  }
}

TEST(TiffRead, ContentTestsAndDetection) {
  TiffBuilder t(true);
  t.AddRgbPage(3, 3, 7);
  std::vector<uint8_t> bytes = t.Bytes();
  TBufferStream in(bytes.data(), static_cast<int64_t>(bytes.size()));
  // IsTiffStream must leave the stream at position 0 so later detection reads from the start.
  EXPECT_TRUE(IsTiffStream(in));
  EXPECT_EQ(in.Position(), 0);
  EXPECT_FALSE(IsCameraRawTiff(in));
  EXPECT_EQ(DetectStreamFormat(in), ftTIFF);
  // The ninth byte 0xBA of a big-endian file is not TIFF.
  std::vector<uint8_t> ba = bytes;
  // Only byte 8 differs from the valid file above.
  ba[8] = 0xBA;
  TBufferStream ba_in(ba.data(), static_cast<int64_t>(ba.size()));
  EXPECT_FALSE(IsTiffStream(ba_in));
  // A valid little-endian header whose first-directory offset 0x7FFFFFFF lies far beyond the
  // 10-byte stream.
  const std::vector<uint8_t> junk = {'I', 'I', 42, 0, 0xFF, 0xFF, 0xFF, 0x7F, 1, 2};
  TBufferStream junk_in(junk.data(), static_cast<int64_t>(junk.size()));
  EXPECT_FALSE(IsTiffStream(junk_in));
}

TEST(TiffRead, PrefixesAndRandomBytesFailCleanly) {
  TiffBuilder t(false);
  t.AddRgbPage(6, 5, 1);
  t.AddRgbPage(3, 2, 2);
  const std::vector<uint8_t> bytes = t.Bytes();
  // Every truncation length from 0 up is loaded; success is allowed, but an abort must carry a
  // reason.
  for (size_t n = 0; n < bytes.size(); ++n) {
    const Loaded r = Load(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(n)));
    if (r.aborted) {
      EXPECT_FALSE(r.reason.empty()) << n;
    }
  }
  // Fixed seed 4 makes the corruption repeatable. Each copy gets 1 to 8 random bytes (1 + i % 8),
  // and both pages are loaded; results are not checked, only that loading returns.
  std::mt19937 rng(4);
  for (int i = 0; i < 2000; ++i) {
    std::vector<uint8_t> junk = bytes;
    for (int k = 0; k < 1 + i % 8; ++k) junk[rng() % junk.size()] = static_cast<uint8_t>(rng());
    Load(junk);
    Load(junk, 1);
  }
}

TEST(TiffRead, FilesFoundByFuzzingFailCleanly) {
  // Only files whose names start with "fuzz-" are loaded; seen > 0 ensures at least one was found.
  const std::string folder = ::tessaly::testing::DataFile("tiff");
  DIR* dir = opendir(folder.c_str());
  ASSERT_NE(dir, nullptr);
  int seen = 0;
  while (dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name.rfind("fuzz-", 0) != 0) continue;
    ++seen;
    SCOPED_TRACE(name);
    Load(::tessaly::testing::ReadFileBytes(folder + "/" + name));
  }
  closedir(dir);
  EXPECT_GT(seen, 0);
}

}  // namespace
}  // namespace tessaly
