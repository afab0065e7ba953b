// Tessaly tests: the sizes intake records equal those of loading every photo in full.
#include "app/photo_measure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <utility>

#include "app/fake_services.h"
#include "app/main_form.h"
#include "io/image_holder.h"
#include "io/image_io.h"
#include "platform/stream.h"
#include "support/test_support.h"

namespace tessaly {
namespace {

using testing::TempDir;

// The definition: one holder, every photo loaded in full, the bitmap's size
// read after each load. The number of photos measured before an error ends it.
std::pair<std::vector<std::pair<int32_t, int32_t>>, bool> FullLoadSizes(const std::vector<std::string>& names) {
  TImageHolder holder;
  std::vector<std::pair<int32_t, int32_t>> sizes;
  try {
    for (const std::string& name : names) {
      holder.IO().LoadFile(name);
      sizes.emplace_back(holder.Bitmap().Width(), holder.Bitmap().Height());
    }
  } catch (const EFOpenError&) {
    return {sizes, true};
  }
  return {sizes, false};
}

std::pair<std::vector<std::pair<int32_t, int32_t>>, bool> IntakeSizes(const std::vector<std::string>& names) {
  testing::FakeServices services;
  TMainForm form(services);
  services.dialog_files = names;
  bool raised = false;
  try {
    form.AddFileClick();
  } catch (const EFOpenError&) {
    raised = true;
  }
  std::vector<std::pair<int32_t, int32_t>> sizes;
  for (int i = 0; i < form.PhotoList().Count(); ++i) {
    const TPhotoRecord r = form.PhotoList().GetCopy(i);
    sizes.emplace_back(r.PhotoWidth, r.PhotoHeight);
  }
  return {sizes, raised};
}

void Save(const std::string& path, int32_t w, int32_t h, TImPixelLayout format, bool progressive = false) {
  TImageHolder holder;
  ASSERT_TRUE(holder.Bitmap().Allocate(w, h, format));
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t i = 0; i < holder.Bitmap().RowLen(); ++i) holder.Bitmap().ScanLine(y)[i] = uint8_t(i * 7 + y * 3);
  }
  holder.IO().IOParams.JpegProgressive = progressive;
  holder.IO().SaveFile(path);
  ASSERT_FALSE(holder.IO().Aborted) << path;
}

std::vector<uint8_t> Prefix(const std::vector<uint8_t>& bytes, size_t n) {
  return std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(std::min(n, bytes.size())));
}

// The offset of a JPEG frame header's height field (after FFC0 or FFC2, length, precision).
size_t FrameSizeOffset(const std::vector<uint8_t>& jpeg) {
  for (size_t i = 2; i + 9 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) return i + 5;
  }
  return 0;
}

TEST(PhotoMeasure, IntakeSizesEqualFullLoadsOnEveryKindOfFile) {
  TempDir dir;
  auto f = [&](const std::string& n) { return dir.File(n); };
  Save(f("base.jpg"), 97, 61, im24RGB);
  Save(f("prog.jpeg"), 50, 75, im24RGB, true);
  Save(f("grey.JPG"), 33, 17, im8g);
  Save(f("pic.bmp"), 21, 13, im24RGB);
  Save(f("pic.png"), 40, 9, im24RGB);
  const auto jpeg = testing::ReadFileBytes(f("base.jpg"));
  const auto prog = testing::ReadFileBytes(f("prog.jpeg"));
  const auto png = testing::ReadFileBytes(f("pic.png"));
  const auto bmp = testing::ReadFileBytes(f("pic.bmp"));
  // Damaged files: cut inside the entropy-coded data, cut inside the
  // headers, a frame claiming far more pixels than the file could hold,
  // flipped bytes in the scans, another format under a JPEG name, noise, nothing.
  testing::WriteFileBytes(f("cut-data.jpg"), Prefix(jpeg, jpeg.size() * 2 / 3));
  testing::WriteFileBytes(f("cut-prog.jpg"), Prefix(prog, prog.size() / 2));
  testing::WriteFileBytes(f("cut-head.jpg"), Prefix(jpeg, 40));
  auto huge = jpeg;
  const size_t at = FrameSizeOffset(huge);
  ASSERT_NE(at, 0u);
  huge[at] = huge[at + 1] = huge[at + 2] = huge[at + 3] = 0xEA;
  testing::WriteFileBytes(f("huge.jpg"), huge);
  auto flipped = prog;
  for (size_t i = flipped.size() / 3; i < flipped.size() - 2; i += 37) flipped[i] ^= 0x5A;
  testing::WriteFileBytes(f("flipped.jpg"), flipped);
  testing::WriteFileBytes(f("png-inside.jpg"), png);
  std::vector<uint8_t> noise(3000);
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = uint8_t((i * 2654435761u) >> 13);
  testing::WriteFileBytes(f("noise.jpg"), noise);
  testing::WriteFileBytes(f("empty.jpg"), {});
  testing::WriteFileBytes(f("cut.png"), Prefix(png, png.size() - 20));
  testing::WriteFileBytes(f("cut.bmp"), Prefix(bmp, 30));
  testing::WriteFileBytes(f("note.txt"), {1, 2, 3});

  const std::vector<std::string> all = {
      f("base.jpg"),  f("prog.jpeg"),     f("grey.JPG"),  f("pic.bmp"),  f("pic.png"),   f("cut-data.jpg"),
      f("cut-prog.jpg"), f("cut-head.jpg"), f("huge.jpg"), f("flipped.jpg"), f("png-inside.jpg"), f("noise.jpg"),
      f("empty.jpg"), f("cut.png"), f("cut.bmp"), f("note.txt")};
  // Each file first (a failure with nothing before it), each file after
  // each other one (a failure after a good load of every kind), and the
  // whole list forwards and backwards.
  std::vector<std::vector<std::string>> lists = {all, std::vector<std::string>(all.rbegin(), all.rend())};
  for (const std::string& a : all) {
    for (const std::string& b : all) lists.push_back({a, b, b, a});
  }
  for (const auto& list : lists) {
    const auto want = FullLoadSizes(list);
    const auto got = IntakeSizes(list);
    ASSERT_EQ(got, want) << list[0] << " then " << list[1];
  }
}

// The offset of a GIF's first image descriptor (after the screen, its
// colour table and any extension blocks), or 0.
size_t GifDescriptorOffset(const std::vector<uint8_t>& gif) {
  if (gif.size() < 13) return 0;
  size_t at = 13 + ((gif[10] & 0x80) != 0 ? 3u * (2u << (gif[10] & 7)) : 0u);
  while (at + 1 < gif.size()) {
    if (gif[at] == 0x2C) return at;
    if (gif[at] != 0x21) return 0;
    at += 2;
    while (at < gif.size() && gif[at] != 0) at += gif[at] + 1u;
    ++at;
  }
  return 0;
}

void Put16(std::vector<uint8_t>& bytes, size_t at, uint16_t value) {
  if (at + 1 >= bytes.size()) return;
  bytes[at] = uint8_t(value);
  bytes[at + 1] = uint8_t(value >> 8);
}

// Every format with a writer, each whole and damaged in the ways readers
// meet: cut in the pixel data and in the headers, bytes flipped in the
// data, sizes grown far beyond the data and shrunk to nothing. Whatever a
// full load does with a file (fails before sizing its bitmap, or sizes it
// and fails later, or loads it), intake records the same size.
TEST(PhotoMeasure, EveryFormatWholeAndDamagedMeasuresAsItLoads) {
  TempDir dir;
  struct TFormat {
    std::string ext;
    TImPixelLayout layout;
    // Little-endian 16-bit size fields: (offset, grown value); 0 ends.
    std::vector<std::pair<size_t, uint16_t>> grow, shrink;
  };
  const std::vector<TFormat> formats = {
      {"bmp", im24RGB, {{18, 0x7FFF}, {22, 0x7FFF}}, {{18, 0}}},
      {"png", im24RGB, {}, {}},
      {"gif", im24RGB, {{6, 0xF000}}, {}},
      {"jpg", im24RGB, {}, {}},
      {"tif", im24RGB, {}, {}},
      {"tga", im24RGB, {{12, 0x7FFF}, {14, 0x7FFF}}, {{12, 0}}},
      {"pcx", im24RGB, {{8, 0xFFF0}, {10, 0xFFF0}}, {{8, 0}, {4, 50}}},
      {"dcx", im24RGB, {}, {}},
      {"ico", im24RGB, {{6, 0}}, {}},
      {"ppm", im24RGB, {}, {}},
      {"pgm", im8g, {}, {}},
      {"wbmp", im1g, {}, {}},
      {"jp2", im24RGB, {}, {}},
      {"j2k", im24RGB, {}, {}},
  };
  std::vector<std::string> files;
  Save(dir.File("anchor.jpg"), 13, 11, im24RGB);
  int n = 0;
  for (const TFormat& f : formats) {
    const std::string good = dir.File("good." + f.ext);
    Save(good, 60 + n, 40 + n, f.layout);
    ++n;
    // Icons are read whole (they are small); every other format has its probe.
    EXPECT_EQ(TImageIO::MeasuresWithoutDecoding(good), f.ext != "ico") << good;
    files.push_back(good);
    const auto bytes = testing::ReadFileBytes(good);
    auto add = [&](const std::string& what, const std::vector<uint8_t>& data) {
      files.push_back(dir.File(what + "." + f.ext));
      testing::WriteFileBytes(files.back(), data);
    };
    add("cut-two-thirds", Prefix(bytes, bytes.size() * 2 / 3));
    add("cut-third", Prefix(bytes, bytes.size() / 3));
    add("cut-60", Prefix(bytes, 60));
    add("cut-20", Prefix(bytes, 20));
    add("cut-8", Prefix(bytes, 8));
    auto flipped = bytes;
    for (size_t i = flipped.size() / 3; i + 2 < flipped.size(); i += 29) flipped[i] ^= 0xA5;
    add("flipped", flipped);
    if (!f.grow.empty()) {
      auto grown = bytes;
      for (const auto& [at, value] : f.grow) Put16(grown, at, value);
      if (f.ext == "gif") Put16(grown, GifDescriptorOffset(grown) + 5, 0xF000);
      add("grown", grown);
    }
    if (!f.shrink.empty()) {
      auto none = bytes;
      for (const auto& [at, value] : f.shrink) Put16(none, at, value);
      add("no-pixels", none);
    }
  }
  // GIF frames: one smaller than its screen alone (its own size), and the
  // same with a second frame behind it (the whole screen); the second
  // frame's data damaged, which a load never decodes.
  Save(dir.File("small.gif"), 7, 5, im24RGB);
  Save(dir.File("other.gif"), 9, 4, im24RGB);
  auto small = testing::ReadFileBytes(dir.File("small.gif"));
  const auto other = testing::ReadFileBytes(dir.File("other.gif"));
  Put16(small, 6, 30);
  Put16(small, 8, 20);
  files.push_back(dir.File("frame-in-screen.gif"));
  testing::WriteFileBytes(files.back(), small);
  auto two = small;
  two.pop_back();  // the trailer
  const size_t other_blocks = 13 + ((other[10] & 0x80) != 0 ? 3u * (2u << (other[10] & 7)) : 0u);
  two.insert(two.end(), other.begin() + static_cast<ptrdiff_t>(other_blocks), other.end());
  files.push_back(dir.File("two-frames.gif"));
  testing::WriteFileBytes(files.back(), two);
  auto two_damaged = two;
  for (size_t i = small.size() + 40; i + 2 < two_damaged.size(); ++i) two_damaged[i] = 0xFF;
  files.push_back(dir.File("two-frames-second-damaged.gif"));
  testing::WriteFileBytes(files.back(), two_damaged);
  auto first_damaged = two;
  for (size_t i = GifDescriptorOffset(two) + 12; i < GifDescriptorOffset(two) + 30; ++i) first_damaged[i] = 0xFF;
  files.push_back(dir.File("two-frames-first-damaged.gif"));
  testing::WriteFileBytes(files.back(), first_damaged);

  // Each file first, and each file between two loads of a good photo (so a
  // read that sizes nothing shows the size that photo left).
  const std::string anchor = dir.File("anchor.jpg");
  std::vector<std::vector<std::string>> lists = {files};
  for (const std::string& file : files) {
    lists.push_back({file, anchor});
    lists.push_back({anchor, file, file, anchor});
  }
  for (const auto& list : lists) {
    const auto want = FullLoadSizes(list);
    const auto got = IntakeSizes(list);
    ASSERT_EQ(got, want) << list[0] << " then " << list[1];
  }
  // The first frame is all a load decodes: a damaged second one is never read.
  TImageHolder gif;
  gif.IO().LoadFile(dir.File("two-frames-second-damaged.gif"));
  EXPECT_FALSE(gif.IO().Aborted) << gif.IO().AbortReason;
  EXPECT_EQ(gif.Bitmap().Width(), 30);
  EXPECT_EQ(gif.Bitmap().Height(), 20);
}

TEST(PhotoMeasure, AnUnopenableFileRaisesWhereAOneByOneIntakeWould) {
  TempDir dir;
  Save(dir.File("a.jpg"), 30, 20, im24RGB);
  Save(dir.File("b.bmp"), 5, 6, im24RGB);
  for (const std::vector<std::string>& list :
       {std::vector<std::string>{dir.File("a.jpg"), dir.File("a.jpg"), dir.File("gone.jpg"), dir.File("a.jpg")},
        std::vector<std::string>{dir.File("b.bmp"), dir.File("gone.bmp"), dir.File("a.jpg"), dir.File("a.jpg")},
        std::vector<std::string>{dir.File("gone.jpg"), dir.File("a.jpg"), dir.File("a.jpg")}}) {
    const auto want = FullLoadSizes(list);
    ASSERT_TRUE(want.second);
    EXPECT_EQ(IntakeSizes(list), want) << list[0];
  }
}

// Intake and a run share one pool of workers (measuring ahead, decoding
// ahead, resampling shares): a folder measured while a run is active ends
// with the right sizes, and the run with every photo written.
TEST(PhotoMeasure, AFolderIsMeasuredWhileARunIsActive) {
  TempDir dir;
  std::vector<std::string> run_photos, intake_photos;
  for (int i = 0; i < 6; ++i) {
    run_photos.push_back(dir.File("run" + std::to_string(i) + ".jpg"));
    Save(run_photos.back(), 400 + i, 300, im24RGB);
    intake_photos.push_back(dir.File("in" + std::to_string(i) + ".jpg"));
    Save(intake_photos.back(), 31 + i, 17, im24RGB, i % 2 == 1);
  }
  std::thread run([&] {
    testing::FakeServices services;
    services.message_answer = kResultCancel;
    TMainForm form(services);
    form.AddPaths(run_photos);
    form.Controls().CmbZoomSize.Select(0);
    form.Controls().EdtWidth.Text = "120";
    form.Controls().EdtHeight.Text = "90";
    form.Controls().ChkAntialias.Checked = true;
    form.Controls().ChkBackup.Checked = false;
    form.Controls().CmbFilename.Select(2);
    form.Controls().EdtPostfix.Text = "_s";
    form.DoClick();
    EXPECT_EQ(form.LastRun().Written, 6);
  });
  for (int round = 0; round < 3; ++round) {
    const auto got = IntakeSizes(intake_photos);
    ASSERT_EQ(got.first.size(), 6u);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(got.first[static_cast<size_t>(i)], std::make_pair(31 + i, 17));
  }
  run.join();
}

}  // namespace
}  // namespace tessaly
