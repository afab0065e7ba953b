// Tessaly fuzzing: the JPEG metadata parsers (IPTC blocks, EXIF blocks with
// their thumbnails, ICC chunk scans, the kept segments of a JPEG header) and
// the save preparation that rebuilds them.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "codecs/jpeg/jpeg_codec.h"
#include "codecs/jpeg/jpeg_icc.h"
#include "codecs/jpeg/jpeg_metadata.h"

namespace {

using namespace tessaly;

void Touch(const std::vector<uint8_t>& bytes) {
  volatile uint8_t sink = 0;
  for (uint8_t b : bytes) sink = sink + b;
}

// What was parsed must build again and the rebuilt blocks must parse.
void Prepare(TIOParamsVals& params) {
  TImBitmap bitmap(9, 7, im24RGB);
  params.IptcInfo.SetChanged(true);
  PrepareJpegMarkers(bitmap, params);
  for (int i = 0; i < params.JpegMarkers.Count(); ++i) Touch(params.JpegMarkers.MarkerData(i));
  if (!params.ExifThumbnail.IsEmpty()) {
    const TImBitmap& t = *params.ExifThumbnail.Get();
    volatile uint8_t sink = 0;
    for (int32_t y = 0; y < t.Height(); ++y) sink = sink + t.ScanLine(y)[t.RowLen() - 1];
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t choice = data[0] & 3;
  const uint8_t* body = data + 1;
  const size_t length = size - 1;
  TIOParamsVals params;
  switch (choice) {
    case 0: {  // an IPTC block, both forms built and read back
      TImIPTCInfoList list;
      list.LoadIptcBlock(body, length);
      for (bool wrapper : {true, false}) {
        const std::vector<uint8_t> block = list.BuildIptcBlock(wrapper);
        TImIPTCInfoList back;
        back.LoadIptcBlock(block.data(), block.size());
        if (back.Count() > list.Count() + 1) __builtin_trap();
      }
      params.IptcInfo.Assign(list);
      Prepare(params);
      break;
    }
    case 1: {  // an EXIF segment
      std::vector<uint8_t> segment = {'E', 'x', 'i', 'f', 0, 0};
      segment.insert(segment.end(), body, body + length);
      params.SetAutoOrientation((data[0] & 4) != 0);
      LoadExifBlock(segment.data(), segment.size(), params);
      Prepare(params);
      break;
    }
    case 2: {  // a JPEG head scanned for profile chunks
      ReadIccChunks(body, length, params);
      Touch(params.InputProfile.Data());
      break;
    }
    default: {  // a JPEG header: every kept segment interpreted
      TBufferStream stream(body, static_cast<int64_t>(length));
      TImBitmap bitmap;
      bool aborted = false;
      TCodecProgress progress;
      progress.Aborted = &aborted;
      TJpegReadOptions options;
      options.ReadIcc = true;
      options.ParseMetadata = true;
      options.InfoOnly = true;
      params.SetAutoOrientation((data[0] & 4) != 0);
      params.SetPreferThumbnail((data[0] & 8) != 0);
      ReadJpegStream(stream, bitmap, params, progress, options);
      Prepare(params);
      break;
    }
  }
  return 0;
}
