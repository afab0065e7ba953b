// Tessaly tests: IPTC blocks in both forms, and the scan for a profile
// split over APP2 chunks.
#include "codecs/jpeg/jpeg_icc.h"
#include "codecs/jpeg/jpeg_iptc.h"

#include <gtest/gtest.h>

#include "codecs/jpeg_test_support.h"

namespace tessaly {
namespace {

using namespace jpegtest;

// ---------------------------------------------------------------- IPTC

TEST(JpegIptc, BlocksByteForByte) {
  TImIPTCInfoList list;
  const Bytes hi = Text("hi", 2);
  list.Add(2, 25, hi.data(), hi.size());
  list.Add(2, 0, hi.data(), hi.size());  // the version is the block's own
  list.Add(2, 5, nullptr, 0);            // empty: left out
  // Wrapper, empty name, total length 7 (the record with its header), then
  // the record; 33 bytes in all, so one pad byte.
  const Bytes wrapped = list.BuildIptcBlock(true);
  EXPECT_EQ(wrapped, Text("Photoshop 3.0\0" "8BIM\x04\x04\0\0\0\0\0\x07" "\x1c\x02\x19\0\x02hi\0", 34));
  // Bare: the record version leads; 14 bytes, no pad.
  EXPECT_EQ(list.BuildIptcBlock(false), Text("\x1c\x02\0\0\x02\0\x02" "\x1c\x02\x19\0\x02hi", 14));
  EXPECT_TRUE(TImIPTCInfoList().BuildIptcBlock(true).empty());

  TImIPTCInfoList back;
  ASSERT_TRUE(back.LoadIptcBlock(wrapped.data(), wrapped.size()));
  EXPECT_FALSE(back.Changed());
  ASSERT_EQ(back.Count(), 1);
  EXPECT_EQ(back.Item(0).Dataset, 25);
  EXPECT_EQ(back.Item(0).Data, hi);
  back.Clear();
  EXPECT_TRUE(back.Changed());
}

// A record of 40,000 bytes takes the extended length and comes back whole.
TEST(JpegIptc, ExtendedLength) {
  Bytes caption(40000);
  for (size_t i = 0; i < caption.size(); ++i) caption[i] = static_cast<uint8_t>('a' + i % 26);
  TImIPTCInfoList list;
  list.Add(2, 120, caption.data(), caption.size());
  for (bool wrapper : {true, false}) {
    const Bytes block = list.BuildIptcBlock(wrapper);
    const size_t at = wrapper ? 26 : 7;
    EXPECT_EQ(Bytes(block.begin() + at, block.begin() + at + 9),
              Bytes({0x1C, 2, 120, 0x80, 0x04, 0x00, 0x00, 0x9C, 0x40}));
    TImIPTCInfoList back;
    ASSERT_TRUE(back.LoadIptcBlock(block.data(), block.size()));
    ASSERT_EQ(back.Count(), wrapper ? 1 : 2);
    EXPECT_EQ(back.Item(back.Count() - 1).Data, caption);
  }
}

// Records that would pass the end stop the reading; those before stay.
TEST(JpegIptc, HostileBlocks) {
  struct TCase {
    const char* name;
    Bytes block;
    int records;
  };
  const TCase cases[] = {
      {"data past the end", Text("\x1c\x02\x19\0\x02hi\x1c\x02\x1a\0\x09xy", 14), 1},
      {"header past the end", Text("\x1c\x02\x19\0\x02hi\x1c\x02", 9), 1},
      {"extended length past the end", Text("\x1c\x02\x19\x80\x04\xff\xff\xff\xff", 9), 0},
      {"extended header cut", Text("\x1c\x02\x19\x80\x04\0\0", 7), 0},
      {"wrapper without resource 1028", Text("Photoshop 3.0\0" "8BIM\x03\xed\0\0\0\0\0\x10", 26), 0},
      {"leading junk and repeated markers", Text("ab\x1c\x1c\x1c\x02\x19\0\x01z", 10), 1},
      {"nothing", Bytes(), 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TImIPTCInfoList list;
    EXPECT_EQ(list.LoadIptcBlock(c.block.data(), c.block.size()), c.records > 0);
    EXPECT_EQ(list.Count(), c.records);
  }
}

// ---------------------------------------------------------------- ICC chunks

Bytes IccChunk(int sequence, int count, const Bytes& payload) {
  Bytes data = Text("ICC_PROFILE", 12);
  data.push_back(static_cast<uint8_t>(sequence));
  data.push_back(static_cast<uint8_t>(count));
  data.insert(data.end(), payload.begin(), payload.end());
  return Segment(0xE2, data);
}

// A JPEG head: SOI, the given segments, then a frame header (where the scan stops).
Bytes HeadWith(const std::vector<Bytes>& segments) {
  Bytes file = {0xFF, 0xD8};
  for (const Bytes& s : segments) file.insert(file.end(), s.begin(), s.end());
  const Bytes sof = {0xFF, 0xC0, 0, 11, 8, 0, 1, 0, 1, 1, 1, 0x11, 0};
  file.insert(file.end(), sof.begin(), sof.end());
  return file;
}

TEST(JpegIcc, ChunkSequences) {
  const Bytes a = Text("AAAA", 4), b = Text("BB", 2), c = Text("CCCCCC", 6);
  const Bytes abc = Text("AAAABBCCCCCC", 12);
  const Bytes other_app2 = Segment(0xE2, Text("FPXR\0\0", 6));
  const Bytes comment = Segment(0xFE, Text("ICC_PROFILE\0\x01\x01zz", 16));
  struct TCase {
    const char* name;
    std::vector<Bytes> segments;
    Bytes profile;
  };
  const TCase cases[] = {
      {"in order", {IccChunk(1, 3, a), IccChunk(2, 3, b), IccChunk(3, 3, c)}, abc},
      {"stored 3, 1, 2", {IccChunk(3, 3, c), other_app2, IccChunk(1, 3, a), comment, IccChunk(2, 3, b)}, abc},
      {"one chunk", {IccChunk(1, 1, a)}, a},
      {"chunk 2 missing", {IccChunk(1, 3, a), IccChunk(3, 3, c)}, {}},
      {"count larger than the chunks", {IccChunk(1, 4, a), IccChunk(2, 4, b), IccChunk(3, 4, c)}, {}},
      {"sequence 0 and past the count", {IccChunk(0, 1, b), IccChunk(2, 1, c), IccChunk(1, 1, a)}, a},
      {"repeated chunk", {IccChunk(1, 2, a), IccChunk(1, 2, c), IccChunk(2, 2, b)}, Text("AAAABB", 6)},
      {"counts that disagree", {IccChunk(1, 2, a), IccChunk(2, 3, b)}, {}},
      {"count 0", {IccChunk(1, 0, a)}, {}},
  };
  for (const TCase& t : cases) {
    SCOPED_TRACE(t.name);
    Bytes file = Text("junk", 4);
    const Bytes head = HeadWith(t.segments);
    file.insert(file.end(), head.begin(), head.end());
    TBufferStream stream(file.data(), static_cast<int64_t>(file.size()));
    stream.SetPosition(4);
    TIOParamsVals params;
    ReadIccChunks(stream, params);
    EXPECT_EQ(stream.Position(), 4);
    EXPECT_EQ(params.InputProfile.Data(), t.profile);
  }
}

// Chunks after the frame header are not looked at; a segment length that
// runs past the data ends the scan without a profile.
TEST(JpegIcc, ScanEnds) {
  Bytes after = HeadWith({});
  const Bytes late = IccChunk(1, 1, Text("late", 4));
  after.insert(after.end(), late.begin(), late.end());
  TIOParamsVals params;
  ReadIccChunks(after.data(), after.size(), params);
  EXPECT_TRUE(params.InputProfile.IsEmpty());

  const Bytes cut = {0xFF, 0xD8, 0xFF, 0xE2, 0xFF, 0xFF, 'I', 'C', 'C'};
  ReadIccChunks(cut.data(), cut.size(), params);
  EXPECT_TRUE(params.InputProfile.IsEmpty());
}

}  // namespace
}  // namespace tessaly
