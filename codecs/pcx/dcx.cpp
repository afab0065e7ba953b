// Tessaly: DCX, a table of PCX pages. Each page goes through the PCX reader
// and writer.
#include <algorithm>
#include <string>
#include <vector>

#include "codecs/pcx/pcx.h"
#include "codecs/pcx/pcx_format.h"
#include "io/image_limits.h"

namespace tessaly {

using namespace pcx;

namespace {

struct TDcxPage {
  int64_t offset = 0;  // from the start of the DCX
  int64_t size = 0;
};

// Reads the page table of the DCX at the stream position (magic not
// checked). False when the table runs past the end of the stream or an
// offset lies outside it (when check_offsets).
bool ReadDcxTable(TStream& stream, bool check_offsets, std::vector<TDcxPage>& pages) {
  pages.clear();
  const int64_t start = stream.Position();
  const int64_t size = std::max<int64_t>(0, stream.Size() - start);
  uint8_t entry[4];
  stream.SetPosition(start + 4);
  for (int i = 0; i < kDcxMaxPages; ++i) {
    if (!stream.ReadExact(entry, 4)) return !check_offsets;
    const int64_t offset = Get32(entry);
    if (offset == 0) break;
    if (check_offsets && offset >= size) return false;
    pages.push_back(TDcxPage{offset, 0});
  }
  // A page reaches to the nearest greater offset, or to the end.
  for (TDcxPage& page : pages) {
    int64_t end = size;
    for (const TDcxPage& other : pages)
      if (other.offset > page.offset) end = std::min(end, other.offset);
    page.size = std::max<int64_t>(0, end - page.offset);
  }
  return true;
}

bool HasDcxMagic(TStream& stream) {
  uint8_t magic[4];
  return stream.ReadExact(magic, 4) && Get32(magic) == kDcxMagic;
}

class TPositionRestorer {
 public:
  explicit TPositionRestorer(TStream& stream) : stream_(stream), position_(stream.Position()) {}
  ~TPositionRestorer() { stream_.SetPosition(position_); }
  TPositionRestorer(const TPositionRestorer&) = delete;
  TPositionRestorer& operator=(const TPositionRestorer&) = delete;

 private:
  TStream& stream_;
  int64_t position_;
};

}  // namespace

bool IsDcxStream(TStream& stream) {
  TPositionRestorer keep(stream);
  const int64_t start = stream.Position();
  if (!HasDcxMagic(stream)) return false;
  stream.SetPosition(start);
  std::vector<TDcxPage> pages;
  return ReadDcxTable(stream, true, pages);
}

int CountDcxImages(TStream& stream) {
  TPositionRestorer keep(stream);
  std::vector<TDcxPage> pages;
  ReadDcxTable(stream, false, pages);
  return static_cast<int>(pages.size());
}

void ReadDcxStream(TStream& stream, TImBitmap& bitmap, TIOParamsVals& params, bool params_only,
                   TCodecProgress& progress, std::unique_ptr<TImMask>* alpha, bool measure) {
  const int64_t start = stream.Position();
  std::vector<TDcxPage> pages;
  if (!IsDcxStream(stream) || !ReadDcxTable(stream, true, pages)) {
    progress.Abort("not a DCX file");
    return;
  }
  if (pages.empty()) {
    progress.Abort("DCX file without pages");
    return;
  }
  const int count = static_cast<int>(pages.size());
  if (!CheckPageCount(count, progress)) return;
  const int index = std::clamp(params.DcxImageIndex, 0, count - 1);
  params.SetImageIndex(index);
  const TDcxPage& page = pages[static_cast<size_t>(index)];
  TSubStream page_stream(stream, start + page.offset, page.size);
  ReadPcxStream(page_stream, bitmap, params, params_only, progress, page.size, alpha, measure);
  // The page reader counts one image; the file holds more.
  params.SetImageCount(count);
  stream.SetPosition(start + page.offset + page.size);
}

void WriteDcxStream(TStream& stream, TImBitmap& bitmap, TIOParamsVals& params, TCodecProgress& progress) {
  const int64_t start = stream.Position();
  const int64_t old_size = std::max<int64_t>(0, stream.Size() - start);
  std::vector<TDcxPage> pages;
  if (old_size > 0 && (!IsDcxStream(stream) || !ReadDcxTable(stream, true, pages))) {
    progress.Abort("not a DCX file");
    return;
  }
  const int count = static_cast<int>(pages.size());
  const int index = params.DcxImageIndex;
  // The table writes no page for an index outside the file; that would be a
  // save that saved nothing, so it fails instead.
  if (index < 0 || index > count) {
    progress.Abort("DCX page " + std::to_string(index) + " outside 0.." + std::to_string(count));
    return;
  }
  if (count + 1 > kDcxMaxPages) {
    progress.Abort("DCX file already holds " + std::to_string(count) + " pages");
    return;
  }

  TMemoryStream image;
  std::vector<uint8_t> head(static_cast<size_t>(4 + 4 * (count + 2)), 0);
  Put32(head.data(), kDcxMagic);
  image.Write(head.data(), static_cast<int64_t>(head.size()));
  std::vector<uint32_t> offsets;
  for (int p = 0; p <= count; ++p) {
    if (p == index) {
      offsets.push_back(static_cast<uint32_t>(image.Position()));
      WritePcxStream(image, bitmap, params, progress);
      if (progress.IsAborted()) return;
    }
    if (p < count) {
      const TDcxPage& page = pages[static_cast<size_t>(p)];
      offsets.push_back(static_cast<uint32_t>(image.Position()));
      stream.SetPosition(start + page.offset);
      if (image.CopyFrom(stream, page.size) != page.size) {
        progress.Abort("could not read DCX page " + std::to_string(p));
        return;
      }
    }
    if (image.Size() > 0xFFFFFFFFll) {
      progress.Abort("DCX file too large");
      return;
    }
  }
  for (size_t i = 0; i < offsets.size(); ++i) Put32(image.Memory() + 4 + 4 * i, offsets[i]);

  stream.SetPosition(start);
  if (!stream.WriteExact(image.Memory(), image.Size())) {
    progress.Abort("could not write the DCX file");
    return;
  }
  // The new image is always longer than the old one; cutting to it is for
  // streams that held more than their table said.
  stream.SetSize(start + image.Size());
  stream.SetPosition(start + image.Size());
}

}  // namespace tessaly
