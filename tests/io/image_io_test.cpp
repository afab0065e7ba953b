// Tessaly tests: load and save dispatch of the I/O object, with stand-in
// codecs so the skeletons are checked apart from any real format.
#include "io/image_io.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "io/codec_lookup.h"
#include "io/format_registry.h"
#include "io/image_holder.h"
#include "support/test_support.h"

namespace tessaly {
namespace {

using Bytes = std::vector<uint8_t>;

// ---- a stand-in codec: the data is "FAKE" and one byte per pixel row
// count; "MASK" asks for an opacity plane, "BAD" is a damaged file.

struct TFakeLog {
  // Counts reader calls so a test can show that a load was refused before the reader ran.
  int loads = 0;
  int saves = 0;
  // Holds exactly the bytes the reader could take from the stream, so header handling can be
  // checked by what the reader was given.
  Bytes payload;                       // what the reader saw
  TImPixelLayout saved_format = imNoFormat;
  bool saved_mask = false;
  // Set on each read from whether PngTextKeys was already empty when the reader was entered.
  bool info_cleared_before_read = false;
};
// Shared by every reader and writer call; the fixture's SetUp resets it so one test's counts never
// reach the next.
TFakeLog g_log;

// Reads everything it is offered, fills in fixed information (3 x 2, one image, DpiX 1, DpiY 150,
// one text key), then aborts on a "BAD" prefix, reports one progress step, and only on a full load
// allocates a 3 x 2 24-bit bitmap, adding a mask when the data contains "MASK".
void FakeLoad(TLoadArgs& a) {
  ++g_log.loads;
  // The loader is expected to clear earlier file information before the reader runs; a leftover
  // key from a previous file would make this false.
  g_log.info_cleared_before_read = a.Params.PngTextKeys.empty();
  g_log.payload.assign(static_cast<size_t>(a.StreamSize), 0);
  // Shrinks the buffer to the count actually read, and clamps a negative Read result to zero so
  // resize never sees a huge size_t.
  g_log.payload.resize(static_cast<size_t>(std::max<int64_t>(0, a.Stream.Read(g_log.payload.data(), a.StreamSize))));
  const std::string text(g_log.payload.begin(), g_log.payload.end());
  // The information is set before the "BAD" check, so even a failed read leaves these values for
  // the caller to inspect.
  a.Params.Width = 3;
  a.Params.Height = 2;
  a.Params.SetImageCount(1);
  // The loader is expected to raise this to 300, while DpiY 150 passes unchanged.
  a.Params.DpiX = 1;  // below the floor
  a.Params.DpiY = 150;
  a.Params.PngTextKeys = {"Comment"};
  if (text.rfind("BAD", 0) == 0) {
    a.Progress.Abort();
    return;
  }
  // One unit at 50 percent per unit reports 50; the load then adds its own 100 and the finish
  // event, giving the 50, 100, -1 sequence.
  a.Progress.PercentPerUnit = 50;
  a.Progress.Report(1);
  // A progress handler that sets Aborted is seen here, before any allocation, so a cancelled load
  // leaves the bitmap empty; InfoOnly stops here as well.
  if (a.Progress.IsAborted() || a.InfoOnly) return;
  if (!a.Bitmap.Allocate(3, 2, im24RGB)) return;
  a.Bitmap.Fill(0x0000FF);
  // Only mask pixel (0,0) is set, so the alpha channel it becomes must read 255 there and 0
  // elsewhere.
  if (text.find("MASK") != std::string::npos) {
    a.Mask = std::make_unique<TImMask>();
    a.Mask->Allocate(3, 2, 1);
    a.Mask->SetPixel(0, 0, 1);
  }
}

// Records the pixel layout and mask presence the writer actually receives, after any save
// preparation, then writes nine bytes with no terminator.
void FakeSave(TSaveArgs& a) {
  ++g_log.saves;
  g_log.saved_format = a.Bitmap.PixelFormat();
  g_log.saved_mask = a.Mask != nullptr;
  const char data[] = "FAKE-DATA";
  // Nine bytes, the string without its terminator; the header tests rely on this length.
  a.Stream.Write(data, 9);
}

// Writes four bytes and then aborts, so a test can see what stays in the stream after a writer
// fails part way.
void FailingSave(TSaveArgs& a) {
  a.Stream.Write("PART", 4);
  a.Progress.Abort();
}

// Builds a record with the reader and writer above and the given save preparation; the remaining
// slots are left null or false.
TCodecRecord Fake(TFileType type, TSavePreparation preparation = TSavePreparation::kNone) {
  return {type, FakeLoad, FakeSave, nullptr, false, preparation, nullptr};
}

class ImageIO : public ::testing::Test {
 protected:
  // g_log is global, so it is reset before every test.
  void SetUp() override { g_log = TFakeLog{}; }

  TImageHolder holder_;
  // io_ is bound to the holder's own I/O object, so loads and saves act on holder_.Bitmap();
  // holder_ is declared first and is therefore built before this reference is taken.
  TImageIO& io_ = holder_.IO();
  testing::TempDir dir_;
};

std::string AsText(const Bytes& b) { return std::string(b.begin(), b.end()); }

TEST_F(ImageIO, MissingFileRaisesTheOpenError) {
  TCodecSubstitute bmp(Fake(ftBMP));
  const std::string path = dir_.File("missing.bmp");
  // The error must escape LoadFile as an exception, yet Aborted is still checked afterwards.
  try {
    io_.LoadFile(path);
    FAIL() << "no error";
  } catch (const EFOpenError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot open file \"" + path + "\". No such file or directory.");
  }
  EXPECT_TRUE(io_.Aborted);
}

TEST_F(ImageIO, LoadFileChoosesTheReaderByExtension) {
  TCodecSubstitute jpeg(Fake(ftJPEG)), tiff(Fake(ftTIFF)), tga(Fake(ftTGA));
  const struct {
    const char* name;
    int expected;  // ftUnknown: aborted, bitmap left as it was
  } cases[] = {
      {"PHOTO.JPG", ftJPEG}, {"photo.jpeg", ftJPEG}, {"photo.jif", ftJPEG}, {"photo.tiff", ftTIFF},
      {"photo.xif", ftTIFF}, {"photo.pix", ftTGA},   {"photo", ftUnknown},  {"photo.xyz", ftUnknown},
      {"photo.avi", ftUnknown}, {"http://host/photo.jpg", ftUnknown},
  };
  for (const auto& c : cases) {
    // The bitmap is re-allocated at 5 x 5 each round, so a width still at 5 after a refused load
    // proves the bitmap was not touched.
    ASSERT_TRUE(holder_.Bitmap().Allocate(5, 5, im8g));
    // Reset so that ftUnknown after a refused load shows the type was never set, rather than kept
    // from the previous case.
    io_.IOParams.FileType = ftUnknown;
    // The URL case is passed as written and never created on disk; every other name becomes a file
    // in the temp directory.
    const std::string path = c.expected == ftUnknown && c.name[0] == 'h' ? c.name : dir_.File(c.name);
    if (path != c.name) testing::WriteFileBytes(path, Bytes{'F', 'A', 'K', 'E'});
    bool finished = false;
    // The finish handler is checked on every case, including refused ones.
    io_.OnFinishWork = [&](TImageIO*) { finished = true; };
    io_.LoadFile(path);
    EXPECT_TRUE(finished) << c.name;
    if (c.expected == ftUnknown) {
      EXPECT_TRUE(io_.Aborted) << c.name;
      EXPECT_EQ(holder_.Bitmap().Width(), 5) << c.name;
      EXPECT_EQ(io_.IOParams.FileType, ftUnknown) << c.name;
    } else {
      EXPECT_FALSE(io_.Aborted) << c.name;
      EXPECT_EQ(io_.IOParams.FileType, c.expected) << c.name;
      EXPECT_EQ(io_.IOParams.FileName, path) << c.name;
      EXPECT_EQ(holder_.Bitmap().Width(), 3) << c.name;
    }
  }
}

TEST_F(ImageIO, FormatsWithoutAReaderAbortWithoutTouchingAnything) {
  // PCX is registered with no reader; the other extensions have no record at all.
  TCodecSubstitute pcx({ftPCX, nullptr, nullptr, nullptr, false, TSavePreparation::kNone, nullptr});
  ASSERT_TRUE(holder_.Bitmap().Allocate(5, 5, im8g));
  for (const char* name : {"a.pcx", "a.wmf", "a.dcm", "a.nef", "missing.eps"}) {
    const std::string path = dir_.File(name);
    if (std::string(name) != "missing.eps") testing::WriteFileBytes(path, Bytes{'F'});
    // missing.eps is never created, which shows the lookup refuses before any open, since an open
    // would have thrown EFOpenError.
    io_.LoadFile(path);  // no reader: no attempt to open, so no error either
    EXPECT_TRUE(io_.Aborted) << name;
    EXPECT_EQ(holder_.Bitmap().Width(), 5) << name;
  }
}

TEST_F(ImageIO, LoadResetsInformationKeepsSettingsAndFloorsTheResolution) {
  TCodecSubstitute jpeg(Fake(ftJPEG));
  TIOParamsVals& p = io_.IOParams;
  p.JpegQuality = 55;
  p.PngCompression = 2;
  // SetImageCount and PngTextKeys describe the previous file and must be replaced, while
  // JpegQuality and PngCompression are settings and must survive the load.
  p.SetImageCount(3);
  p.PngTextKeys = {"from an earlier file"};
  const std::string path = dir_.File("a.jpg");
  testing::WriteFileBytes(path, Bytes{'F', 'A', 'K', 'E'});
  io_.LoadFile(path);

  EXPECT_TRUE(g_log.info_cleared_before_read);
  EXPECT_EQ(p.JpegQuality, 55);
  EXPECT_EQ(p.PngCompression, 2);
  EXPECT_EQ(p.ImageCount, 1);
  EXPECT_EQ(p.Width, 3);
  // The reader gave DpiX 1 and the load floored it to 300; the holder's resolution follows
  // IOParams.
  EXPECT_EQ(p.DpiX, 300);
  EXPECT_EQ(p.DpiY, 150);
  EXPECT_EQ(holder_.DpiX(), 300);
  EXPECT_EQ(holder_.DpiY(), 150);
}

TEST_F(ImageIO, ReaderMaskBecomesAnEightBitAlphaChannel) {
  TCodecSubstitute png(Fake(ftPNG));
  ASSERT_TRUE(holder_.Bitmap().Allocate(3, 2, im24RGB));
  // An alpha channel from before the load must not survive a read that supplies no mask.
  holder_.Bitmap().AlphaChannel()->Fill(7);  // dropped before the read
  TMemoryStream plain;
  plain.Write("FAKE", 4);
  plain.SetPosition(0);
  io_.LoadStreamPNG(plain);
  EXPECT_FALSE(holder_.Bitmap().HasAlphaChannel());

  TMemoryStream masked;
  masked.Write("MASK", 4);
  masked.SetPosition(0);
  io_.LoadStreamPNG(masked);
  ASSERT_TRUE(holder_.Bitmap().HasAlphaChannel());
  const TImBitmap* alpha = holder_.Bitmap().ExistingAlphaChannel();
  EXPECT_EQ(alpha->PixelFormat(), im8g);
  EXPECT_EQ(alpha->PixelByte(0, 0), 255);
  EXPECT_EQ(alpha->PixelByte(1, 0), 0);
  EXPECT_EQ(alpha->PixelByte(2, 1), 0);
  // A stream load sets FileType but no FileName.
  EXPECT_TRUE(io_.IOParams.FileName.empty());
  EXPECT_EQ(io_.IOParams.FileType, ftPNG);
}

TEST_F(ImageIO, ProgressIsRelayedThenCompletedAndCanCancel) {
  TCodecSubstitute bmp(Fake(ftBMP));
  std::vector<int> events;
  io_.OnProgress = [&](TImageIO* sender, int percent) {
    EXPECT_EQ(sender, &io_);
    events.push_back(percent);
  };
  io_.OnFinishWork = [&](TImageIO*) { events.push_back(-1); };
  TMemoryStream stream;
  stream.Write("FAKE", 4);
  stream.SetPosition(0);
  io_.LoadStreamBMP(stream);
  EXPECT_EQ(events, (std::vector<int>{50, 100, -1}));
  EXPECT_FALSE(io_.Aborted);

  // A handler that sets Aborted stops the codec, and the load reports it.
  io_.OnProgress = [&](TImageIO* sender, int) { sender->Aborted = true; };
  stream.SetPosition(0);
  // Freed first, so an empty bitmap afterwards shows the cancelled load allocated nothing.
  holder_.Bitmap().FreeImage();
  io_.LoadStreamBMP(stream);
  EXPECT_TRUE(io_.Aborted);
  EXPECT_TRUE(holder_.Bitmap().IsEmpty());

  events.clear();
  io_.OnProgress = nullptr;
  TMemoryStream bad;
  bad.Write("BAD", 3);
  bad.SetPosition(0);
  // "BAD" aborts before any Report, so only the finish event (-1) is recorded.
  io_.LoadStreamBMP(bad);
  EXPECT_TRUE(io_.Aborted);
  EXPECT_EQ(events, (std::vector<int>{-1}));
}

TEST_F(ImageIO, ParamsOnlyLoadLeavesTheBitmapAlone) {
  TCodecSubstitute jpeg(Fake(ftJPEG));
  ASSERT_TRUE(holder_.Bitmap().Allocate(5, 4, im8g));
  const std::string path = dir_.File("a.jpg");
  testing::WriteFileBytes(path, Bytes{'F', 'A', 'K', 'E'});
  // ParamsFromFile runs the reader in InfoOnly mode: Width and Height come from the file while the
  // 5 x 4 grey bitmap stays.
  io_.ParamsFromFile(path);
  EXPECT_FALSE(io_.Aborted);
  EXPECT_EQ(io_.IOParams.Width, 3);
  EXPECT_EQ(io_.IOParams.Height, 2);
  EXPECT_EQ(holder_.Bitmap().Width(), 5);
  EXPECT_EQ(holder_.Bitmap().PixelFormat(), im8g);
}

TEST_F(ImageIO, SaveFileCreatesNoFileWithoutAWriter) {
  // PCX has a reader but no writer, so out.pcx must be refused just like the unknown extensions.
  TCodecSubstitute pcx({ftPCX, FakeLoad, nullptr, nullptr, false, TSavePreparation::kNone, nullptr});
  ASSERT_TRUE(holder_.Bitmap().Allocate(2, 2, im24RGB));
  for (const char* name : {"out.cur", "out.wmf", "out.emf", "out.dcm", "out.nef", "out.xyz", "out", "out.ps",
                           "out.iev", "out.pcx"}) {
    // Cleared each round so that only SaveFile itself can set it.
    io_.Aborted = false;
    io_.SaveFile(dir_.File(name));
    EXPECT_TRUE(io_.Aborted) << name;
    EXPECT_FALSE(testing::FileExists(dir_.File(name))) << name;
  }
}

TEST_F(ImageIO, SaveFileChoosesTheWriterByExtension) {
  TCodecSubstitute png(Fake(ftPNG)), tiff(Fake(ftTIFF)), tga(Fake(ftTGA));
  ASSERT_TRUE(holder_.Bitmap().Allocate(2, 2, im24RGB));
  const struct {
    const char* name;
    int expected;
  } cases[] = {{"out.PNG", ftPNG}, {"out.xif", ftTIFF}, {"out.win", ftTGA}, {"out.pix", ftTGA}};
  for (const auto& c : cases) {
    const std::string path = dir_.File(c.name);
    io_.SaveFile(path);
    EXPECT_FALSE(io_.Aborted) << c.name;
    EXPECT_EQ(io_.IOParams.FileType, c.expected) << c.name;
    EXPECT_EQ(io_.IOParams.FileName, path) << c.name;
    EXPECT_EQ(AsText(testing::ReadFileBytes(path)), "FAKE-DATA") << c.name;
  }
  // .win picks the TGA writer for saving, yet it does not count as a known image file.
  EXPECT_FALSE(IsKnownImageFile(dir_.File("out.win")));
}

TEST_F(ImageIO, SaveStreamByCode) {
  TCodecSubstitute bmp(Fake(ftBMP));
  ASSERT_TRUE(holder_.Bitmap().Allocate(2, 2, im24RGB));
  TMemoryStream by_code, by_name;
  io_.SaveStream(by_code, ftBMP);
  io_.SaveStreamBMP(by_name);
  EXPECT_EQ(by_code.Bytes(), by_name.Bytes());
  EXPECT_EQ(AsText(by_code.Bytes()), "FAKE-DATA");
  const std::string name_before = io_.IOParams.FileName;

  // Formats without a writer here, and the unknown code 999, must abort and write nothing into the
  // stream.
  for (int code : {int(ftCUR), int(ftWMF), int(ftRAW), int(ftBMPRAW), int(ftIEV), int(ftPS), 999}) {
    TMemoryStream none;
    io_.SaveStream(none, code);
    EXPECT_TRUE(io_.Aborted) << code;
    EXPECT_EQ(none.Size(), 0) << code;
  }
  // Stream saves leave FileName as it was.
  EXPECT_EQ(io_.IOParams.FileName, name_before);
}

TEST_F(ImageIO, SavePreparationConvertsAndBuildsTheMask) {
  // The preparation is taken from the record: kTo24Bit converts only 8-bit grey (the 1-bit case is
  // kept), kMaskFromAlpha builds a mask only when alpha exists, and kTo24BitAndMask does both.
  TCodecSubstitute jpeg(Fake(ftJPEG, TSavePreparation::kTo24Bit));
  TCodecSubstitute png(Fake(ftPNG, TSavePreparation::kMaskFromAlpha));
  TCodecSubstitute tga(Fake(ftTGA, TSavePreparation::kTo24BitAndMask));
  const struct {
    const char* name;
    int type;
    TImPixelLayout source;
    bool alpha;
    TImPixelLayout written;
    bool mask;
  } cases[] = {
      {"JPEG from grey", ftJPEG, im8g, true, im24RGB, false},
      {"JPEG keeps 1-bit", ftJPEG, im1g, false, im1g, false},
      {"PNG keeps grey, with mask", ftPNG, im8g, true, im8g, true},
      {"PNG without alpha", ftPNG, im24RGB, false, im24RGB, false},
      {"TGA from grey, with mask", ftTGA, im8g, true, im24RGB, true},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(holder_.Bitmap().Allocate(4, 3, c.source));
    holder_.Bitmap().Fill(0);
    // Alpha 128 is set only on cases that expect a mask, so saved_mask tracks whether the
    // preparation turned the alpha into a mask.
    if (c.alpha) holder_.Bitmap().AlphaChannel()->Fill(128);
    TMemoryStream out;
    io_.SaveStream(out, c.type);
    EXPECT_EQ(g_log.saved_format, c.written) << c.name;
    EXPECT_EQ(g_log.saved_mask, c.mask) << c.name;
  }
}

TEST_F(ImageIO, StreamHeaderIsWrittenAndReadBack) {
  TCodecSubstitute jpeg(Fake(ftJPEG)), tiff(Fake(ftTIFF)), pcx(Fake(ftPCX));
  ASSERT_TRUE(holder_.Bitmap().Allocate(2, 2, im24RGB));
  const Bytes expected_header = {'J', 'F', 'I', 'F', 0, 0, 0, 0, 9, 0, 0, 0};

  TMemoryStream plain;
  io_.SaveStreamJPEG(plain);
  EXPECT_EQ(AsText(plain.Bytes()), "FAKE-DATA");

  io_.StreamHeaders = true;
  TMemoryStream headed;
  // Four bytes are written first, so the header must start at the current position, not at offset
  // 0.
  headed.Write("lead", 4);  // the header goes at the current position
  io_.SaveStreamJPEG(headed);
  // 4 lead bytes, then the 12-byte header, then the 9 data bytes, for a position of 25.
  EXPECT_EQ(headed.Position(), 4 + 12 + 9);
  EXPECT_EQ(Bytes(headed.Bytes().begin() + 4, headed.Bytes().begin() + 16), expected_header);
  EXPECT_EQ(AsText(Bytes(headed.Bytes().begin() + 16, headed.Bytes().end())), "FAKE-DATA");

  // Read back: the reader sees exactly the announced data, and the stream
  // ends up after it.
  headed.Write("TRAILER", 7);
  headed.SetPosition(4);
  // Detection starts at position 4, where the header begins, and recognises the header.
  EXPECT_EQ(DetectStreamFormat(headed), ftJPEG);
  io_.LoadStream(headed);
  EXPECT_FALSE(io_.Aborted);
  EXPECT_EQ(AsText(g_log.payload), "FAKE-DATA");
  // The load leaves the stream at 25, right after the data, rather than at the end of the trailer.
  EXPECT_EQ(headed.Position(), 4 + 12 + 9);

  for (int type : {int(ftTIFF), int(ftPCX)}) {
    TMemoryStream s;
    io_.SaveStream(s, type);
    // 12 header bytes plus 9 data bytes is 21; the header starts with "TIFF" or "PCX2".
    ASSERT_EQ(s.Size(), 21) << type;
    EXPECT_EQ(std::memcmp(s.Memory(), type == ftTIFF ? "TIFF" : "PCX2", 4), 0) << type;
    s.SetPosition(0);
    io_.LoadStreamOfType(s, type);
    EXPECT_FALSE(io_.Aborted) << type;
    EXPECT_EQ(AsText(g_log.payload), "FAKE-DATA") << type;
  }

  // TIFF and PCX stream loads require the header when headers are on.
  TMemoryStream bare;
  bare.Write("FAKE", 4);
  bare.SetPosition(0);
  g_log.loads = 0;
  io_.LoadStreamTIFF(bare);
  EXPECT_TRUE(io_.Aborted);
  // The missing header is caught before the reader is called, so no load is counted.
  EXPECT_EQ(g_log.loads, 0);

  // A file stays a plain image file.
  const std::string path = dir_.File("out.jpg");
  // StreamHeaders affects only streams; the file holds just the nine data bytes.
  io_.SaveFile(path);
  EXPECT_EQ(AsText(testing::ReadFileBytes(path)), "FAKE-DATA");
}

TEST_F(ImageIO, FailedPcxSaveKeepsThePlaceholderHeader) {
  TCodecSubstitute pcx({ftPCX, nullptr, FailingSave, nullptr, false, TSavePreparation::kNone, nullptr});
  TCodecSubstitute tiff({ftTIFF, nullptr, FailingSave, nullptr, false, TSavePreparation::kNone, nullptr});
  ASSERT_TRUE(holder_.Bitmap().Allocate(2, 2, im24RGB));
  io_.StreamHeaders = true;
  TMemoryStream pcx_out, tiff_out;
  io_.SaveStreamPCX(pcx_out);
  EXPECT_TRUE(io_.Aborted);
  // After the failed writes, the byte at offset 8 of the header is checked: 0 for PCX and 4 for
  // TIFF.
  EXPECT_EQ(pcx_out.Memory()[8], 0);
  io_.SaveStreamTIFF(tiff_out);
  EXPECT_TRUE(io_.Aborted);
  EXPECT_EQ(tiff_out.Memory()[8], 4);
}

TEST_F(ImageIO, AddOnFormatIsLoadedAndSavedThroughTheDispatch) {
  // A tiny format: "TAD1", width and height bytes, then one grey byte per pixel.
  TImFileFormatInfo info;
  // 1100 is the code this test registers; the guard below removes it again even when an ASSERT
  // leaves the test early.
  info.FileType = 1100;
  info.FullName = "Test add-on";
  info.Extensions = "TAD";
  // Writes width and height as single bytes, which is enough for this test's 3 x 2 image.
  info.WriteFunction = [](TStream& s, TImBitmap& b, TIOParamsVals&, TCodecProgress&) {
    const uint8_t head[6] = {'T', 'A', 'D', '1', static_cast<uint8_t>(b.Width()), static_cast<uint8_t>(b.Height())};
    s.Write(head, 6);
    for (int32_t y = 0; y < b.Height(); ++y)
      for (int32_t x = 0; x < b.Width(); ++x) {
        const uint8_t grey = static_cast<uint8_t>(GreyOf(b.PixelRGB(x, y)));
        s.Write(&grey, 1);
      }
  };
  info.ReadFunction = [](TStream& s, TImBitmap& b, TIOParamsVals& p, bool params_only, TCodecProgress&) {
    uint8_t head[6];
    // A bad header throws; the last part of the test shows the dispatch turns this into an aborted
    // load.
    if (!s.ReadExact(head, 6) || std::memcmp(head, "TAD1", 4) != 0) throw std::runtime_error("not a TAD file");
    p.Width = head[4];
    p.Height = head[5];
    p.SetDpiX(96);
    p.SetDpiY(96);
    if (params_only) return;
    b.Allocate(head[4], head[5], im8g);
    for (int32_t y = 0; y < b.Height(); ++y) s.Read(b.ScanLine(y), b.Width());
  };
  info.TestFunction = [](TStream& s) {
    uint8_t head[4];
    return s.ReadExact(head, 4) && std::memcmp(head, "TAD1", 4) == 0;
  };
  RegisterFileFormat(info);
  struct TRemove {
    ~TRemove() { RemoveFileFormat(1100); }
  } remove;

  ASSERT_TRUE(holder_.Bitmap().Allocate(3, 2, im8g));
  holder_.Bitmap().Fill(0);
  // The bitmap itself becomes 24-bit before the writer runs; GreyOf must map the RGB back to 200
  // for the checked byte.
  holder_.Bitmap().SetPixelByte(1, 1, 200);  // converted to 24-bit before the writer runs
  const std::string path = dir_.File("picture.tad");
  io_.SaveFile(path);
  EXPECT_FALSE(io_.Aborted);
  EXPECT_EQ(io_.IOParams.FileType, 1100);
  EXPECT_EQ(holder_.Bitmap().PixelFormat(), im24RGB);
  // Six header bytes, then 3 x 2 pixels in row order; pixel (1,1) is pixel 1*3+1 = 4, so it is the
  // eleventh byte, 200.
  EXPECT_EQ(testing::ReadFileBytes(path), (Bytes{'T', 'A', 'D', '1', 3, 2, 0, 0, 0, 0, 200, 0}));

  holder_.Bitmap().FreeImage();
  io_.LoadFile(path);
  EXPECT_FALSE(io_.Aborted);
  EXPECT_EQ(io_.IOParams.FileName, path);
  EXPECT_EQ(holder_.Bitmap().Width(), 3);
  EXPECT_EQ(holder_.Bitmap().PixelByte(1, 1), 200);
  EXPECT_EQ(holder_.DpiX(), 96);

  // By content: a name that says nothing.
  const std::string renamed = dir_.File("picture.bin");
  testing::WriteFileBytes(renamed, testing::ReadFileBytes(path));
  holder_.Bitmap().FreeImage();
  // The .bin name says nothing, so the format can only be found through TestFunction's "TAD1"
  // check.
  io_.LoadFileByContent(renamed);
  EXPECT_FALSE(io_.Aborted);
  EXPECT_EQ(holder_.Bitmap().Width(), 3);

  TMemoryStream stream;
  io_.SaveStream(stream, 1100);
  // 12 bytes with no header, because StreamHeaders is off in this fixture.
  EXPECT_EQ(stream.Size(), 12);
  stream.SetPosition(0);
  io_.LoadStream(stream);
  EXPECT_FALSE(io_.Aborted);

  // An add-on that throws on a bad file gives a failed load, not an error.
  const std::string bad = dir_.File("bad.tad");
  testing::WriteFileBytes(bad, Bytes{'n', 'o', 'p', 'e', 0, 0});
  io_.LoadFile(bad);
  EXPECT_TRUE(io_.Aborted);
}

TEST_F(ImageIO, BackgroundIsReadFromTheHolder) {
  // The value the holder starts with is checked as a constant.
  EXPECT_EQ(holder_.Background(), 0xFF00000Fu);
  EXPECT_EQ(ResolveColor(holder_.Background()), holder_.ResolvedBackground());
  EXPECT_EQ(holder_.ResolvedBackground() & 0xFF000000u, 0u);
  EXPECT_EQ(io_.Background(), 0xFF00000Fu);
  // SetBackground on the I/O object leaves the holder unchanged, while a change on the holder is
  // seen through io_.
  io_.SetBackground(0x123456);
  EXPECT_EQ(holder_.Background(), 0xFF00000Fu);
  holder_.SetBackground(clWhite);
  EXPECT_EQ(io_.Background(), clWhite);

  // An I/O object with no holder reports background 0 but still has a bitmap of its own.
  TImageIO free_standing;
  EXPECT_EQ(free_standing.Background(), 0u);
  ASSERT_NE(free_standing.Bitmap(), nullptr);
}

}  // namespace
}  // namespace tessaly
