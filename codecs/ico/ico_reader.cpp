// Tessaly: the icon and cursor readers: the directory and the choice of image.
#include <algorithm>
#include <string>

#include "codecs/bmp/bmp.h"
#include "codecs/ico/ico.h"
#include "codecs/ico/ico_directory.h"
#include "codecs/ico/ico_format.h"
#include "codecs/ico/ico_image.h"
#include "io/image_limits.h"

namespace tessaly {

namespace {

using namespace ico;

// The file's first little-endian word lands in the directory's Reserved field, so comparing it
// against these values tells a bitmap or PNG file from an icon directory.
constexpr uint16_t kBitmapSignature = 0x4D42;    // "BM" read as a little-endian word
constexpr uint16_t kPngSignatureStart = 0x5089;  // 89h "P", the start of a PNG file

// The sizes and depths of the first 16 entries under 256 pixels.
void RecordSizes(const TDirectory& directory, TIOParamsVals& params) {
  // Clearing first means that no sizes from an earlier read linger past the entries found here.
  params.IcoSizes.fill(TIcoSize{});
  params.IcoBitCounts.fill(0);
  int k = 0;
  for (const TEntry& e : directory.Entries) {
    if (k == TIcoParams::kMaxSizes) break;
    // Entries whose width or height is 0 (256 pixels) are skipped without using a slot. For
    // example, entries of 256 and then 48 pixels put 48 into IcoSizes[0].
    if (e.Width == 0 || e.Height == 0) continue;
    params.IcoSizes[k] = TIcoSize{e.Width, e.Height};
    const int by_colors = BitsForColors(e.Colors);
    // The depth falls back in order: the entry's own bit count, then bits derived from its colour
    // count, then 24.
    params.IcoBitCounts[k] = e.BitCount != 0 ? e.BitCount : by_colors != 0 ? by_colors : 24;
    ++k;
  }
}

void ReadIconFile(TStream& stream, TImBitmap& bitmap, TIOParamsVals& params, bool ignore_alpha,
                  std::unique_ptr<TImMask>& alpha, TCodecProgress& progress, bool params_only, bool icon) {
  // The mask is dropped first, so a read that aborts leaves no mask from an earlier image.
  alpha.reset();
  const std::string kind = icon ? "icon" : "cursor";
  const int64_t start = stream.Position();
  // This is clamped at zero so that a position past the end gives no negative length.
  const int64_t present = std::max<int64_t>(0, stream.Size() - start);
  TImageRequest request;
  request.Icon = icon;
  request.IgnoreAlpha = ignore_alpha;
  request.ParamsOnly = params_only;
  request.Background = icon ? params.IcoBackground : params.CurBackground;

  // Resource data has no directory. A cursor's first four bytes are two 16-bit hot spot
  // coordinates, and the image follows them.
  if (params.ResourceData) {
    // A bare image, as resources store them; a cursor's starts with its hot spot.
    int64_t image_at = start;
    if (!icon) {
      uint8_t hot_spot[4];
      if (!stream.ReadExact(hot_spot, sizeof hot_spot)) return progress.Abort("cursor resource is truncated");
      params.CurHotspotX = Get16(hot_spot);
      params.CurHotspotY = Get16(hot_spot + 2);
      image_at += sizeof hot_spot;
    }
    request.Name = kind + " image";
    ReadIconImage(stream, start + present - image_at, request, bitmap, params, alpha, progress);
    params.SetImageCount(1);
    return;
  }

  TDirectory directory;
  if (!ReadHeader(stream, directory)) return progress.Abort("not an " + kind + " file");
  // The bitmap reader is restarted at the file's start, because the header read has already
  // consumed its first bytes.
  if (directory.Reserved == kBitmapSignature) {
    // A bitmap under an icon's name.
    stream.SetPosition(start);
    ReadBmpStream(stream, bitmap, present, ignore_alpha || !params.BmpUseAlpha, alpha, false, params_only, progress,
                  params);
    return;
  }
  if (directory.Reserved == kPngSignatureStart) {
    // A PNG file under an icon's name, as web sites keep them.
    stream.SetPosition(start);
    request.Name = kind + " file";
    ReadIconImage(stream, present, request, bitmap, params, alpha, progress);
    return;
  }
  if (directory.Reserved != 0 || (directory.Type != kTypeIcon && directory.Type != kTypeCursor)) {
    return progress.Abort(icon ? "not an icon file" : "not a cursor file");
  }
  params.SetImageCount(directory.Count);
  const int index = icon ? params.IcoImageIndex : params.CurImageIndex;
  // The index is checked against the header's count before any entry is read, and an empty file
  // gets its own message.
  if (index < 0 || index >= directory.Count) {
    return progress.Abort(directory.Count == 0 ? "the " + kind + " holds no images"
                                               : "the " + kind + " has no image " + std::to_string(index) +
                                                     " (it holds " + std::to_string(directory.Count) + ")");
  }
  // The count passes the entry-count check before ReadEntries reads that many entries.
  if (!CheckEntryCount(directory.Count, progress)) return;
  if (!ReadEntries(stream, directory)) return progress.Abort(kind + " directory is truncated");
  if (icon) RecordSizes(directory, params);

  // The entry picked can differ from the requested index, so the name and hot spot use `chosen`.
  const int chosen = PickEntry(directory, index, icon);
  const TEntry& entry = directory.Entries[static_cast<size_t>(chosen)];
  const bool cursor_file = directory.Type == kTypeCursor;
  // In a cursor file an entry's planes and bit count fields hold the hot spot. An icon read of a
  // cursor file leaves the hot spot alone.
  if (!icon && cursor_file) {
    params.CurHotspotX = entry.Planes;
    params.CurHotspotY = entry.BitCount;
  }
  request.Entry = &entry;
  request.EntryHasBitCount = !cursor_file;
  request.Name = kind + " entry " + std::to_string(chosen);
  // Images must start after the header and all entries. Both offset checks below are relative to
  // `start`.
  const int64_t directory_end = kHeaderBytes + int64_t{kEntryBytes} * directory.Count;
  if (entry.Offset >= present) return progress.Abort(request.Name + " lies past the end of the file");
  if (entry.Offset < directory_end) return progress.Abort(request.Name + " lies inside the directory");

  stream.SetPosition(start + entry.Offset);
  // The image gets only the bytes from its offset to the end of the file.
  ReadIconImage(stream, present - entry.Offset, request, bitmap, params, alpha, progress);
  // The image's own reader counted one image.
  params.SetImageCount(directory.Count);
}

}  // namespace

// The icon and cursor entry points differ only in the `icon` flag. It picks the image index, the
// background, the hot spot handling and the messages.
void ReadIcoStream(TStream& stream, TImBitmap& bitmap, TIOParamsVals& params, bool ignore_alpha,
                   std::unique_ptr<TImMask>& alpha, TCodecProgress& progress, bool params_only) {
  ReadIconFile(stream, bitmap, params, ignore_alpha, alpha, progress, params_only, true);
}

void ReadCurStream(TStream& stream, TImBitmap& bitmap, TIOParamsVals& params, bool ignore_alpha,
                   std::unique_ptr<TImMask>& alpha, TCodecProgress& progress, bool params_only) {
  ReadIconFile(stream, bitmap, params, ignore_alpha, alpha, progress, params_only, false);
}

}  // namespace tessaly
