// Tessaly tests: where a bitmap keeps its pixels: heap block, temporary file,
// legacy storage.
#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "io/image_holder.h"
#include "platform/temporary_file.h"
#include "raster/bitmap.h"
#include "raster/bitmap_file.h"
#include "raster/bitmap_legacy.h"
#include "raster/image_proc.h"
#include "raster/resample.h"
#include "support/test_support.h"

namespace tessaly {
namespace {

using testing::TempDir;

// Every file name in a folder, "." and ".." left out.
std::vector<std::string> FolderNames(const std::string& path) {
  // A folder that cannot be opened gives an empty list, the same answer as an empty folder.
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(path.c_str())) {
    while (const dirent* e = ::readdir(dir)) {
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    }
    ::closedir(dir);
  }
  return names;
}

// Temporary pixel files go to a folder of the test's own while it runs.
class BitmapStorage : public ::testing::Test {
 protected:
  TempDir dir;
  // Every pixel file a test makes lands in this test's own TempDir, so the teardown check sees
  // only this test's files.
  void SetUp() override { SetTemporaryDirectory(dir.Path()); }
  void TearDown() override {
    // The directory is reset first; a name still listed in the folder afterwards means some file
    // was kept with its name, and the test fails here.
    SetTemporaryDirectory("");
    EXPECT_TRUE(FolderNames(dir.Path()).empty()) << "a temporary file was left behind";
  }
};

// A byte pattern that differs per row and column.
uint8_t Pattern(int32_t x, int32_t y) { return static_cast<uint8_t>(x * 7 + y * 31 + 3); }

// Writes every byte up to RowLen, row padding included, so storages can later be compared byte for
// byte.
void FillPattern(TImBitmap& b) {
  for (int32_t y = 0; y < b.Height(); ++y) {
    uint8_t* row = b.ScanLine(y);
    for (int32_t x = 0; x < b.RowLen(); ++x) row[x] = Pattern(x, y);
  }
}

// Compares the bytes of every row that carry pixels.
void ExpectSamePixels(const TImBitmap& a, const TImBitmap& b) {
  ASSERT_EQ(a.Width(), b.Width());
  ASSERT_EQ(a.Height(), b.Height());
  ASSERT_EQ(a.PixelFormat(), b.PixelFormat());
  // Bytes in one row that carry pixels, rounded up to a whole byte. For example, width 37 at 24
  // bits gives (888 + 7) / 8 = 111, and width 5 at 1 bit gives 1. Padding past that is not
  // compared, since two storages may pad rows differently.
  const size_t used = (static_cast<size_t>(a.Width()) * a.BitCount() + 7) / 8;
  for (int32_t y = 0; y < a.Height(); ++y) {
    ASSERT_EQ(std::memcmp(a.ScanLine(y), b.ScanLine(y), used), 0) << "row " << y;
  }
}

// A threshold of 0 puts any non-empty image below the size, so Allocate picks a file whatever
// location is asked. EXPECT rather than ASSERT lets a failed allocation still return the bitmap to
// the caller.
TImBitmap* MakeFileBacked(TImBitmap& b, int32_t w, int32_t h, TImPixelLayout format) {
  b.SetFileThreshold(0);
  EXPECT_TRUE(b.Allocate(w, h, format));
  EXPECT_EQ(b.Location(), imTempFile);
  EXPECT_NE(b.FileBuffer(), nullptr);
  return &b;
}

TEST_F(BitmapStorage, RowsOfAFileBackedBitmapReachTheFileAndReadBackAfterARemap) {
  // Emptying the cache makes Allocate create a new file rather than reuse one kept from an earlier
  // test.
  ReleaseCachedFileBuffers();  // a file of its own, made in this test's folder
  TImBitmap b;
  MakeFileBacked(b, 37, 23, im24RGB);
  TImFileBuffer& file = *b.FileBuffer();
  // The name as it was made, though the folder no longer lists it.
  const std::string name = file.FileName();
  // If there is no slash, rfind gives npos, npos + 1 wraps to 0, and base is the whole name.
  const std::string base = name.substr(name.rfind('/') + 1);
  // The expected layout is "IMG-", eight upper-case hex digits, then ".tmp", 16 characters in all.
  // find_first_not_of from position 4 must stop at position 12, the dot.
  ASSERT_EQ(base.size(), std::string("IMG-01234567.tmp").size()) << base;
  EXPECT_EQ(base.substr(0, 4), "IMG-");
  EXPECT_EQ(base.substr(12), ".tmp");
  EXPECT_EQ(base.find_first_not_of("0123456789ABCDEF", 4), 12u) << base;
  EXPECT_EQ(name.substr(0, dir.Path().size()), dir.Path());
  // The stream holds exactly the image bytes. Together with row 0 read at offset 0 below, this
  // shows there is no header in front of the rows.
  EXPECT_EQ(file.Stream().Size(), b.ImageSize());

  FillPattern(b);
  // Row r lies at offset r x RowLen, top row first.
  std::vector<uint8_t> on_disk(static_cast<size_t>(b.RowLen()));
  // Top, middle and bottom rows are read straight from the stream, so this checks that writes made
  // through ScanLine land in the file.
  for (int32_t y : {0, 11, 22}) {
    ASSERT_EQ(file.Stream().ReadAt(static_cast<int64_t>(y) * b.RowLen(), on_disk.data(), b.RowLen()), b.RowLen());
    EXPECT_EQ(std::memcmp(on_disk.data(), b.ScanLine(y), on_disk.size()), 0) << "row " << y;
  }
  // Written to the file, seen through the rows once mapped again.
  const uint8_t marks[3] = {0xA1, 0xB2, 0xC3};
  // Offset 5 × RowLen + 3 is row 5, bytes 3 to 5. The rows are read only after RemapFile, and
  // exactly those three bytes must differ from the pattern.
  ASSERT_EQ(file.Stream().WriteAt(5L * b.RowLen() + 3, marks, 3), 3);
  ASSERT_TRUE(b.RemapFile());
  for (int32_t y = 0; y < b.Height(); ++y) {
    for (int32_t x = 0; x < b.RowLen(); ++x) {
      const uint8_t want = (y == 5 && x >= 3 && x < 6) ? marks[x - 3] : Pattern(x, y);
      ASSERT_EQ(b.ScanLine(y)[x], want) << x << "," << y;
    }
  }
}

TEST_F(BitmapStorage, AcquiredRowsStayValidTogether) {
  TImBitmap b;
  MakeFileBacked(b, 64, 16, im8g);
  std::vector<uint8_t*> rows;
  // Every row is acquired before any is written, so an earlier pointer must stay usable while
  // later rows are acquired. Each row is released only after its last byte is checked.
  for (int32_t y = 0; y < b.Height(); ++y) rows.push_back(b.AcquireRow(y));
  for (int32_t y = 0; y < b.Height(); ++y) std::memset(rows[static_cast<size_t>(y)], y + 1, 64);
  for (int32_t y = 0; y < b.Height(); ++y) {
    EXPECT_EQ(rows[static_cast<size_t>(y)][63], y + 1);
    b.ReleaseRow(rows[static_cast<size_t>(y)]);
  }
  ASSERT_TRUE(b.RemapFile());
  // After the remap, a first byte of y + 1 shows the writes made through acquired rows reached the
  // file.
  for (int32_t y = 0; y < b.Height(); ++y) EXPECT_EQ(b.ScanLine(y)[0], y + 1);
}

TEST_F(BitmapStorage, AFreedFileIsTakenAgainClearedForTheSameSize) {
  ReleaseCachedFileBuffers();
  std::string name;
  {
    TImBitmap first;
    MakeFileBacked(first, 41, 17, im24RGB);
    FillPattern(first);
    name = first.FileBuffer()->FileName();
  }
  // Read after the first bitmap is gone, so any file it made is already counted. The second bitmap
  // of the same size must then add none and get the same file name.
  const int64_t made = TemporaryPixelFilesMade();
  TImBitmap second;
  MakeFileBacked(second, 41, 17, im24RGB);
  EXPECT_EQ(TemporaryPixelFilesMade(), made);
  EXPECT_EQ(second.FileBuffer()->FileName(), name);
  // The earlier picture does not show through.
  for (int32_t y = 0; y < second.Height(); ++y) {
    // A reused file must read as all zeros, not as the pattern the first bitmap wrote.
    for (int32_t x = 0; x < second.RowLen(); ++x) ASSERT_EQ(second.ScanLine(y)[x], 0) << x << "," << y;
  }
  TImBitmap other_size;
  // One pixel narrower is a different byte size, so the cached file does not fit and a new one is
  // made.
  MakeFileBacked(other_size, 40, 17, im24RGB);
  EXPECT_EQ(TemporaryPixelFilesMade(), made + 1);
  // Leaves no cached file for later tests.
  ReleaseCachedFileBuffers();
}

TEST_F(BitmapStorage, ASecondPhotoOfTheSameSizeMakesNoNewFile) {
  // One photo's road as a batch takes it with every large image in a file:
  // the photo, the resampler's intermediate and result, the canvas and the
  // undo copies. The next photo of the same size finds all of them kept.
  ReleaseCachedFileBuffers();
  // A process-wide threshold of 1000 bytes sends the 400 × 300 image and the large images made
  // from it to files. It is put back to 0 at the end.
  SetProcessFileThreshold(1000);
  // The ASSERTs inside the lambda return only from the lambda on failure, not from the test.
  auto road = [] {
    TImageHolder holder;
    holder.SetLegacyBitmap(false);
    ASSERT_TRUE(holder.Bitmap().Allocate(400, 300, im24RGB));
    FillPattern(holder.Bitmap());
    holder.Proc().Resample(162, -1, rfHermite);
    holder.Proc().ImageResize(162, 162, 1, 1, 0);
    ASSERT_EQ(holder.Bitmap().Width(), 162);
  };
  const int64_t before = TemporaryPixelFilesMade();
  road();
  const int64_t made = TemporaryPixelFilesMade();
  // The first run must make at least one file. The second run, the same size, must make none, so
  // every file it needs comes from the cache.
  EXPECT_GT(made, before);
  road();
  EXPECT_EQ(TemporaryPixelFilesMade(), made);
  SetProcessFileThreshold(0);
  ReleaseCachedFileBuffers();
}

TEST_F(BitmapStorage, SizeAgainstTheThresholdChoosesTheKind) {
  struct Case {
    TImBitmapStorage asked;
    // Threshold minus image size. A positive value keeps the image in memory even if a file is
    // asked, a negative value forces a file even if memory is asked, and at zero the asked kind
    // wins.
    int64_t threshold_minus_size;
    TImBitmapStorage expected;
  };
  const Case cases[] = {
      {imTempFile, 1, imMemoryBuffer},  {imTempFile, 0, imTempFile},  {imTempFile, -1, imTempFile},
      {imMemoryBuffer, -1, imTempFile}, {imMemoryBuffer, 0, imMemoryBuffer},
      {imMemoryBuffer, 1, imMemoryBuffer},
  };
  for (const Case& c : cases) {
    TImBitmap b;
    const int64_t size = ComputeRowLen(10, im24RGB) * 10;
    b.SetFileThreshold(size + c.threshold_minus_size);
    b.SetLocation(c.asked);
    ASSERT_TRUE(b.Allocate(10, 10, im24RGB));
    EXPECT_EQ(b.Location(), c.expected) << int(c.asked) << " " << c.threshold_minus_size;
    // A file buffer exists exactly when the storage chosen is a file.
    EXPECT_EQ(b.FileBuffer() != nullptr, c.expected == imTempFile);
  }
}

TEST_F(BitmapStorage, AFileThatCannotBeMadeFallsBackToMemory) {
  // A folder that does not exist makes file creation fail. The allocation must still succeed, in
  // memory, with usable rows.
  SetTemporaryDirectory(dir.File("no-such-folder"));
  TImBitmap b;
  b.SetFileThreshold(0);
  ASSERT_TRUE(b.Allocate(20, 20, im24RGB));
  EXPECT_EQ(b.Location(), imMemoryBuffer);
  EXPECT_EQ(b.FileBuffer(), nullptr);
  FillPattern(b);
  EXPECT_EQ(b.ScanLine(19)[5], Pattern(5, 19));
  EXPECT_THROW(TImTemporaryFileStream::Create("IMG", 10), EStreamError);
  try {
    TImTemporaryFileStream::Create("IMG", 10);
  } catch (const EStreamError& e) {
    // rfind with position 0 is a starts-with test: the message must begin with "Unable to create
    // ", the folder, then "/IMG-".
    EXPECT_EQ(std::string(e.what()).rfind("Unable to create " + dir.File("no-such-folder") + "/IMG-", 0), 0u)
        << e.what();
  }
}

TEST_F(BitmapStorage, CopiesBetweenKindsKeepEveryByte) {
  // More than one 1 MiB block and not a multiple of it, so the file-to-file
  // copy runs a short last block.
  TImBitmap memory(700, 600, im24RGB);
  FillPattern(memory);
  memory.SetPaletteUsed(77);
  TImBitmap file_a, file_b, back;
  file_a.SetFileThreshold(0);
  // Memory to file, then file to file, then file back to memory, each checked against the original
  // bytes.
  file_a.Assign(memory);
  ASSERT_EQ(file_a.Location(), imTempFile);
  ExpectSamePixels(file_a, memory);
  file_b.SetFileThreshold(0);
  file_b.Assign(file_a);
  ASSERT_EQ(file_b.Location(), imTempFile);
  // The copy gets a file of its own rather than sharing the source's buffer.
  ASSERT_NE(file_b.FileBuffer(), file_a.FileBuffer());
  ExpectSamePixels(file_b, memory);
  // back keeps the default threshold, so it lands in memory.
  back.Assign(file_b);
  EXPECT_EQ(back.Location(), imMemoryBuffer);
  ExpectSamePixels(back, memory);
}

TEST_F(BitmapStorage, SetLocationMovesRowsAndPaletteAndLeavesTheAlphaChannel) {
  TImBitmap b(33, 9, im8p);
  FillPattern(b);
  b.SetPaletteColor(200, TRGB{1, 2, 3});
  TImBitmap* alpha = b.AlphaChannel();
  alpha->SetPixelByte(4, 4, 9);
  TImBitmap reference;
  // A copy taken before any move, to compare every later stage against.
  reference.Assign(b);

  b.SetFileThreshold(0);
  b.SetLocation(imTempFile);
  EXPECT_EQ(b.Location(), imTempFile);
  ExpectSamePixels(b, reference);
  b.SetLocation(imTBitmap);
  EXPECT_EQ(b.Location(), imTBitmap);
  ASSERT_NE(b.LegacyBitmap(), nullptr);
  // TRGB{1, 2, 3} shows up as red 3 in the legacy colour table, since TRGB's first field is blue.
  EXPECT_EQ(b.LegacyBitmap()->Colors[200].r, 3);
  ExpectSamePixels(b, reference);
  // INT64_MAX keeps the image above no threshold, so the request for memory is not turned into a
  // file.
  b.SetFileThreshold(INT64_MAX);
  b.SetLocation(imMemoryBuffer);
  EXPECT_EQ(b.Location(), imMemoryBuffer);
  EXPECT_EQ(b.LegacyBitmap(), nullptr);
  ExpectSamePixels(b, reference);
  EXPECT_EQ(b.PaletteColor(200), (TRGB{1, 2, 3}));
  // The same alpha object survives all three moves, with its byte intact.
  EXPECT_EQ(b.ExistingAlphaChannel(), alpha);
  EXPECT_EQ(alpha->PixelByte(4, 4), 9);
}

TEST_F(BitmapStorage, ResamplingAFileBackedImageOnThreadsMatchesMemory) {
  TImBitmap memory(301, 157, im24RGB);
  FillPattern(memory);
  TImBitmap file;
  file.SetFileThreshold(0);
  file.Assign(memory);
  ASSERT_EQ(file.Location(), imTempFile);
  for (TResampleFilter filter : {rfNone, rfHermite, rfLanczos3}) {
    TImBitmap from_memory, from_file;
    from_file.SetFileThreshold(0);
    ASSERT_TRUE(ResampleTo(memory, from_memory, 123, 211, filter, {}, 2));
    ASSERT_TRUE(ResampleTo(file, from_file, 123, 211, filter, {}, 2));
    EXPECT_EQ(from_file.Location(), imTempFile);
    ExpectSamePixels(from_file, from_memory);
  }
}

TEST_F(BitmapStorage, NoFileIsLeftWhenTheProcessIsKilled) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  // The child must report over the pipe before the parent looks, so the parent inspects only after
  // the file exists.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child never leaves this branch. It pauses until the SIGKILL below, so no destructor or
  // later test code runs in it.
  if (child == 0) {
    TImBitmap b;
    b.SetFileThreshold(0);
    const bool made = b.Allocate(500, 500, im24RGB) && b.Location() == imTempFile;
    if (made) std::memset(b.ScanLine(499), 7, static_cast<size_t>(b.RowLen()));
    const char answer = made ? 'y' : 'n';
    (void)!::write(ready[1], &answer, 1);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char answer = 0;
  // Blocks until the child has written its answer.
  ASSERT_EQ(::read(ready[0], &answer, 1), 1);
  ::close(ready[0]);
  // While the child lives, its file is open but already without a name.
  bool open_unnamed = false;
  const std::string fds = "/proc/" + std::to_string(child) + "/fd";
  for (const std::string& fd : FolderNames(fds)) {
    char target[4096] = {};
    // readlink does not add a terminator, so the length it returns builds the string. A failed
    // call (n of -1) gives an empty link.
    const ssize_t n = ::readlink((fds + "/" + fd).c_str(), target, sizeof target - 1);
    const std::string link(target, n > 0 ? static_cast<size_t>(n) : 0);
    // On Linux, the link of an open file whose name was removed ends in " (deleted)".
    if (link.find("/IMG-") != std::string::npos && link.find("(deleted)") != std::string::npos) open_unnamed = true;
  }
  ::kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  EXPECT_EQ(answer, 'y');
  EXPECT_TRUE(open_unnamed);
  // The child was killed without cleanup, yet the folder is empty, so the name must already have
  // been removed while the file was open.
  EXPECT_TRUE(FolderNames(dir.Path()).empty());
}

// ---------------------------------------------------------------- legacy storage

TEST_F(BitmapStorage, LegacyStorageHoldsFourDepthsAndRefusesFourFormats) {
  struct Case {
    TImPixelLayout format;
    TImPixelLayout held;
    int bits;
    const char* refusal;
  };
  // Each row gives the format asked, the format and bit depth actually held, and the refusal
  // message, or null when the format is accepted. imGray16 is held as 8-bit grey.
  const Case cases[] = {
      {im1g, im1g, 1, nullptr},
      {im8p, im8p, 8, nullptr},
      {im8g, im8g, 8, nullptr},
      {imGray16, im8g, 8, nullptr},
      {im24RGB, im24RGB, 24, nullptr},
      {imRGBA32, imRGBA32, 32, nullptr},
      {im32f, imNoFormat, 0,
       "im32f pixel format not allowed when Location=imTBitmap Please set TImageHolder.LegacyBitmap=false."},
      {imCMYK, imNoFormat, 0,
       "imCMYK pixel format not allowed when Location=imTBitmap. Please set TImageHolder.LegacyBitmap=false."},
      {imRGB48, imNoFormat, 0,
       "imRGB48 pixel format not allowed when Location=imTBitmap Please set TImageHolder.LegacyBitmap=false."},
      {imCIELab, imNoFormat, 0,
       "imCIELab pixel format not allowed when Location=imTBitmap Please set TImageHolder.LegacyBitmap=false."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.format));
    TImBitmap b;
    b.SetLocation(imTBitmap);
    b.SetRowAlign(8);  // legacy rows are padded to 32 bits whatever is asked
    const bool ok = b.Allocate(5, 3, c.format);
    EXPECT_EQ(b.Location(), imTBitmap);
    if (c.refusal != nullptr) {
      EXPECT_FALSE(ok);
      EXPECT_STREQ(b.StorageError(), c.refusal);
      // A refused allocation leaves no picture and no legacy bitmap, while the location stays
      // imTBitmap.
      EXPECT_EQ(b.Width(), 0);
      EXPECT_EQ(b.LegacyBitmap(), nullptr);
      continue;
    }
    ASSERT_TRUE(ok);
    EXPECT_STREQ(b.StorageError(), "");
    EXPECT_EQ(b.PixelFormat(), c.held);
    EXPECT_EQ(b.BitCount(), c.bits);
    // Rows are padded to whole 32-bit words. For example, 5 pixels at 24 bits is 120 bits, (120 +
    // 31) / 32 = 4 words = 16 bytes, and 5 pixels at 1 bit take 4 bytes.
    EXPECT_EQ(b.RowLen(), (5 * c.bits + 31) / 32 * 4);
    ASSERT_NE(b.LegacyBitmap(), nullptr);
    EXPECT_EQ(b.LegacyBitmap()->PixelBits, c.bits);
    EXPECT_EQ(b.LegacyBitmap()->Width, 5);
    EXPECT_EQ(b.LegacyBitmap()->Height, 3);
    EXPECT_EQ(b.LegacyBitmap()->IsGreyRamp(), c.held == im8g);
    // Row 0 sits two rows above row 2 in memory, so rows are stored bottom-up.
    EXPECT_EQ(b.ScanLine(0) - b.ScanLine(2), 2 * b.RowLen());  // bottom-up like a device section
  }
}

TEST_F(BitmapStorage, LegacyColourTableFollowsThePalette) {
  TImBitmap b;
  b.SetLocation(imTBitmap);
  ASSERT_TRUE(b.Allocate(4, 4, im8p));
  b.SetPaletteColor(3, TRGB{10, 20, 30});  // blue, green, red
  // TRGB{10, 20, 30} comes out as r = 30 and b = 10: the legacy colour stores the channels in the
  // other order.
  const TLegacyColor c = b.LegacyBitmap()->Colors[3];
  EXPECT_EQ(c.r, 30);
  EXPECT_EQ(c.g, 20);
  EXPECT_EQ(c.b, 10);
  EXPECT_EQ(c.flags, 0);
  b.SetPaletteColor(300, TRGB{1, 1, 1});  // outside: ignored

  TImBitmap source(4, 4, im8p);
  std::vector<TRGB> ramp(16);
  for (int i = 0; i < 16; ++i) ramp[static_cast<size_t>(i)] = TRGB{uint8_t(i), uint8_t(2 * i), uint8_t(3 * i)};
  source.SetPalette(ramp.data(), 16);
  source.CopyPaletteTo(b);
  // Ramp entry 15 is TRGB{15, 30, 45}, so the legacy red is 45 and blue is 15.
  EXPECT_EQ(b.LegacyBitmap()->Colors[15].r, 45);
  EXPECT_EQ(b.LegacyBitmap()->Colors[15].b, 15);

  // An 8-bit grey image assigned in gets the grey ramp.
  TImBitmap grey(6, 2, im8g);
  grey.Fill(77);
  b.Assign(grey);
  EXPECT_EQ(b.PixelFormat(), im8g);
  EXPECT_TRUE(b.LegacyBitmap()->IsGreyRamp());
  EXPECT_EQ(b.PixelByte(5, 1), 77);
}

TEST_F(BitmapStorage, AssignIntoLegacyStorageConvertsWhatItCannotHold) {
  TImBitmap wide(9, 4, imRGB48);
  for (int32_t y = 0; y < 4; ++y) {
    for (int32_t x = 0; x < 9; ++x) wide.SetPixelRGB48(x, y, TRGB48{uint16_t(x * 7000), uint16_t(y * 9000), 40000});
  }
  TImBitmap expected;
  // The expected result is the same 48-bit source put through the ordinary conversion to im24RGB.
  expected.Assign(wide);
  expected.ConvertToPixelFormat(im24RGB);
  ASSERT_EQ(expected.PixelFormat(), im24RGB);

  TImBitmap legacy;
  legacy.SetLocation(imTBitmap);
  legacy.Assign(wide);
  EXPECT_EQ(legacy.Location(), imTBitmap);
  ExpectSamePixels(legacy, expected);
  // Assigning a 48-bit image into legacy storage converts the copy, not the source.
  EXPECT_EQ(wide.PixelFormat(), imRGB48);  // the source is left as it was

  // An empty source leaves the legacy picture as it is.
  TImBitmap empty;
  legacy.Assign(empty);
  EXPECT_EQ(legacy.Width(), 9);
  ExpectSamePixels(legacy, expected);
}

TEST_F(BitmapStorage, LegacyConversionsConvertPixelsOrKeepTheImage) {
  TImBitmap source(7, 3, im8p);
  FillPattern(source);
  for (int i = 0; i < 256; ++i) source.SetPaletteColor(i, TRGB{uint8_t(i), uint8_t(255 - i), uint8_t(i / 2)});
  TImBitmap expected;
  expected.Assign(source);
  expected.ConvertToPixelFormat(im24RGB);

  TImBitmap legacy;
  legacy.SetLocation(imTBitmap);
  legacy.Assign(source);
  legacy.ConvertToPixelFormat(im24RGB);
  EXPECT_EQ(legacy.Location(), imTBitmap);
  EXPECT_EQ(legacy.LegacyBitmap()->PixelBits, 24);
  ExpectSamePixels(legacy, expected);

  // The refusal keeps the 24-bit picture and leaves a StorageError that names the format.
  legacy.ConvertToPixelFormat(imCMYK);  // refused: the image stays
  EXPECT_EQ(legacy.PixelFormat(), im24RGB);
  EXPECT_NE(std::string(legacy.StorageError()).find("imCMYK"), std::string::npos);
  ExpectSamePixels(legacy, expected);

  // A size change keeps the top-left pixels in the legacy storage too.
  ASSERT_TRUE(legacy.SetSize(4, 5));
  EXPECT_EQ(legacy.Location(), imTBitmap);
  EXPECT_EQ(legacy.LegacyBitmap()->Height, 5);
  // Pixel (3, 2) lies inside both the old 7 × 3 and the new 4 × 5 picture. Pixel (0, 4) is in a
  // new row and reads black.
  EXPECT_EQ(legacy.PixelRGB(3, 2), expected.PixelRGB(3, 2));
  EXPECT_EQ(legacy.PixelRGB(0, 4), (TRGB{0, 0, 0}));
}

TEST_F(BitmapStorage, TakingPixelsIntoLegacyStorage) {
  // A heap block of a format the legacy storage holds is taken as it lies.
  TImBitmap legacy;
  legacy.SetLocation(imTBitmap);
  TImBitmap donor(10, 6, im24RGB);
  FillPattern(donor);
  const uint8_t* rows = donor.ScanLine(0);
  TImBitmap reference;
  reference.Assign(donor);
  ASSERT_TRUE(legacy.AllocateFrom(donor));
  // The same address shows the donor's heap block was taken without copying, leaving the donor
  // empty.
  EXPECT_EQ(legacy.ScanLine(0), rows);
  EXPECT_EQ(legacy.Location(), imTBitmap);
  EXPECT_TRUE(donor.IsEmpty());

  // A file-backed or 48-bit source is not taken but copied (and converted).
  TImBitmap file;
  file.SetFileThreshold(0);
  file.Assign(reference);
  // A file-backed source cannot be taken, and AllocateFrom reports false. AssignByTaking then
  // copies it instead.
  EXPECT_FALSE(legacy.AllocateFrom(file));
  legacy.AssignByTaking(file);
  EXPECT_EQ(legacy.Location(), imTBitmap);
  ExpectSamePixels(legacy, reference);
  TImBitmap wide(3, 3, imRGB48);
  wide.Fill(0x00FF8040);
  legacy.AssignByTaking(wide);
  EXPECT_EQ(legacy.PixelFormat(), im24RGB);
  // 0x00FF8040 reads back as TRGB{0xFF, 0x80, 0x40}, and the 48-bit source arrives as 24-bit.
  EXPECT_EQ(legacy.PixelRGB(1, 1), (TRGB{0xFF, 0x80, 0x40}));

  // Out of legacy storage into an ordinary bitmap the block moves along.
  TImBitmap plain;
  const uint8_t* legacy_rows = legacy.ScanLine(0);
  plain.AssignByTaking(legacy);
  // Taking out of legacy storage moves the same block into ordinary memory, while the source keeps
  // its imTBitmap location.
  EXPECT_EQ(plain.ScanLine(0), legacy_rows);
  EXPECT_EQ(plain.Location(), imMemoryBuffer);
  EXPECT_EQ(legacy.Location(), imTBitmap);
}

TEST_F(BitmapStorage, TheHolderKeepsItsImageInLegacyStorageUntilToldOtherwise) {
  TImageHolder holder;
  EXPECT_TRUE(holder.LegacyBitmap());
  EXPECT_EQ(holder.Bitmap().Location(), imTBitmap);
  // With legacy storage on, the holder refuses 48-bit pixels.
  EXPECT_FALSE(holder.Bitmap().Allocate(4, 4, imRGB48));
  ASSERT_TRUE(holder.Bitmap().Allocate(4, 4, im24RGB));
  holder.Bitmap().Fill(0x00123456);
  holder.SetLegacyBitmap(false);
  EXPECT_EQ(holder.Bitmap().Location(), imMemoryBuffer);
  // Fill value 0x00123456 reads back as TRGB{0x12, 0x34, 0x56} after the move to memory.
  EXPECT_EQ(holder.Bitmap().PixelRGB(3, 3), (TRGB{0x12, 0x34, 0x56}));
  EXPECT_TRUE(holder.Bitmap().Allocate(4, 4, imRGB48));
  holder.SetLegacyBitmap(true);
  // Switching legacy storage back on moves the 48-bit picture back and converts it to 24-bit.
  EXPECT_EQ(holder.Bitmap().Location(), imTBitmap);
  EXPECT_EQ(holder.Bitmap().PixelFormat(), im24RGB);  // 48-bit pixels came in as 24-bit
}

}  // namespace
}  // namespace tessaly
