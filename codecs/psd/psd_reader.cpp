// Tessaly: the merged image of a PSD document, channel by channel into the
// bitmap.
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "codecs/psd/psd_codec.h"
#include "codecs/psd/psd_document.h"
#include "codecs/psd/psd_rows.h"
#include "io/data_limits.h"
#include "io/foreign_signatures.h"
#include "raster/color_space.h"

namespace tessaly {

namespace {

using namespace psd;

std::string SizeText(int64_t w, int64_t h) { return std::to_string(w) + " x " + std::to_string(h); }

// 16.16 resolutions below this are missing values, not resolutions.
constexpr double kLowestDpi = 2;

void StoreParams(const TDocument& doc, TIOParamsVals& params) {
  params.Width = static_cast<int32_t>(doc.Width);
  params.Height = static_cast<int32_t>(doc.Height);
  params.OriginalWidth = params.Width;
  params.OriginalHeight = params.Height;
  params.BitsPerSample = doc.Depth;
  params.SamplesPerPixel = doc.PlanesRead();
  if (doc.DpiX >= kLowestDpi && doc.DpiY >= kLowestDpi) {
    params.SetDpiX(doc.DpiX);
    params.SetDpiY(doc.DpiY);
  }
  if (!doc.Palette.empty()) params.SetColorMap(doc.Palette.data(), static_cast<int>(doc.Palette.size()));
  if (!doc.Icc.empty()) params.InputProfile.LoadFromBuffer(doc.Icc.data(), doc.Icc.size());
}

// Fails where a full load would fail before sizing the bitmap: the pixel
// data the file holds cannot make up the channels read.
bool DataSuffices(TStream& stream, const TDocument& doc, int64_t& table_bytes, std::string& reason) {
  const int64_t available = stream.Remaining();
  const int64_t rows = int64_t{doc.Height} * doc.PlanesRead();
  table_bytes = 0;
  int64_t per_byte = 1;
  if (doc.Compression == kPackBits) {
    table_bytes = int64_t{doc.Height} * doc.Channels * (doc.Version == 1 ? 2 : 4);
    per_byte = kMaxPackBitsExpansion;
  }
  if (table_bytes > available || !DataCanYield(doc.RowBytes(), rows, available - table_bytes, per_byte)) {
    reason = "PSD file too short for " + SizeText(doc.Width, doc.Height) + " pixels";
    return false;
  }
  return true;
}

// The target format of the colour channels.
TImPixelLayout TargetFormat(const TDocument& doc, bool native) {
  switch (doc.Mode) {
    case kBitmap: return im1g;
    case kIndexed: return im8p;
    case kRgb: return doc.Depth == 16 && native ? imRGB48 : im24RGB;
    case kCmyk: return imCMYK;
    default: return doc.Depth == 16 && native ? imGray16 : im8g;
  }
}

// Where channel `plane` of the document lands in a pixel of `format`.
TPlaneTarget ColorPlane(const TDocument& doc, TImBitmap& bitmap, int plane) {
  TPlaneTarget t;
  t.Bitmap = &bitmap;
  const TImPixelLayout format = bitmap.PixelFormat();
  t.Step = format == imCMYK ? 4 : format == im24RGB || format == imRGB48 ? 3 : 1;
  // The bitmap keeps blue, green, red in 24-bit pixels and red, green, blue
  // in 48-bit ones.
  t.Offset = format == im24RGB ? 2 - plane : plane;
  const bool wide = format == imRGB48 || format == imGray16;
  t.Kind = doc.Depth == 1 ? TSampleKind::kBitsInverted
           : doc.Depth == 8 ? TSampleKind::k8To8
           : wide           ? TSampleKind::k16To16
                            : TSampleKind::k16To8;
  return t;
}

TPlaneTarget AlphaPlane(const TDocument& doc, TImBitmap& alpha) {
  return TPlaneTarget{&alpha, 0, 1, doc.Depth == 16 ? TSampleKind::k16To8 : TSampleKind::k8To8};
}

// CMYK (255 = no ink, as the document stores it) to RGB, through the
// document's own profile when it has a usable one.
bool CmykToRgb(const TImBitmap& cmyk, const std::vector<uint8_t>& icc, TImBitmap& rgb) {
  if (!rgb.Allocate(cmyk.Width(), cmyk.Height(), im24RGB)) return false;
  std::unique_ptr<TCMYKProfileConversion> profile;
  if (!icc.empty()) {
    profile = std::make_unique<TCMYKProfileConversion>(icc.data(), icc.size());
    if (!profile->Valid()) profile.reset();
  }
  for (int32_t y = 0; y < cmyk.Height(); ++y) {
    const TCMYK* in = reinterpret_cast<const TCMYK*>(cmyk.ScanLine(y));
    TRGB* out = reinterpret_cast<TRGB*>(rgb.ScanLine(y));
    if (profile != nullptr) profile->Row(in, out, cmyk.Width());
    else CMYKToRGBRow(in, out, cmyk.Width());
  }
  return true;
}

// An indexed document's transparent entry as the alpha channel.
void AlphaFromIndex(TImBitmap& bitmap, int index) {
  TImBitmap* alpha = bitmap.AlphaChannel();
  if (alpha == nullptr) return;
  bool full = true;
  for (int32_t y = 0; y < bitmap.Height(); ++y) {
    const uint8_t* in = bitmap.ScanLine(y);
    uint8_t* out = alpha->ScanLine(y);
    for (int32_t x = 0; x < bitmap.Width(); ++x) {
      out[x] = in[x] == index ? 0 : 255;
      full = full && out[x] == 255;
    }
  }
  if (full) bitmap.RemoveAlphaChannel(false, 0);
  else alpha->SetAlphaFull(false);
}

void ReadPsd(TLoadArgs& args) {
  TDocument doc;
  std::string reason;
  if (!ReadDocument(args.Stream, doc, reason)) return args.Progress.Abort(reason);
  StoreParams(doc, args.Params);
  int64_t table_bytes = 0;
  if (!DataSuffices(args.Stream, doc, table_bytes, reason)) return args.Progress.Abort(reason);
  if (args.InfoOnly) return;

  TImBitmap& bitmap = args.Bitmap;
  // Storage that cannot keep 16-bit samples gets the 8-bit reading (CMYK is
  // converted from a bitmap of its own).
  TImPixelLayout format = TargetFormat(doc, args.Params.NativePixelFormat);
  if (format != imCMYK && !bitmap.Holds(format)) format = TargetFormat(doc, false);
  TImBitmap cmyk;
  TImBitmap& colour = format == imCMYK ? cmyk : bitmap;
  if (!colour.Allocate(static_cast<int32_t>(doc.Width), static_cast<int32_t>(doc.Height), format)) {
    return args.Progress.Abort("not enough memory for " + SizeText(doc.Width, doc.Height) + " pixels");
  }
  if (format == im8p) colour.SetPalette(doc.Palette.data(), static_cast<int>(doc.Palette.size()));
  TImBitmap alpha;
  if (doc.HasAlpha && !alpha.Allocate(colour.Width(), colour.Height(), im8g)) {
    return args.Progress.Abort("not enough memory for " + SizeText(doc.Width, doc.Height) + " pixels");
  }

  TChannelReader reader(args.Stream, doc, table_bytes);
  if (!reader.Start()) return args.Progress.Abort("truncated PSD row counts");
  args.Progress.PercentPerUnit = 100.0 / (static_cast<double>(doc.Height) * doc.PlanesRead());
  for (int plane = 0; plane < doc.PlanesRead(); ++plane) {
    const TPlaneTarget target = plane < doc.ColorChannels ? ColorPlane(doc, colour, plane) : AlphaPlane(doc, alpha);
    const int32_t failed_row = reader.ReadPlane(plane, target, args.Progress);
    if (failed_row >= 0) return args.Progress.Abort("truncated at row " + std::to_string(failed_row));
    if (args.Progress.IsAborted()) return;
  }

  if (format == imCMYK && !CmykToRgb(cmyk, doc.Icc, bitmap)) {
    return args.Progress.Abort("not enough memory for " + SizeText(doc.Width, doc.Height) + " pixels");
  }
  // The merged colour is taken as stored, not unmatted from white: the
  // documents other programs write keep it that way, and they read back
  // as they were written.
  if (doc.HasAlpha) {
    bool full = true;
    for (int32_t y = 0; y < alpha.Height() && full; ++y) {
      const uint8_t* row = alpha.ScanLine(y);
      for (int32_t x = 0; x < alpha.Width(); ++x) full = full && row[x] == 255;
    }
    if (!full) {
      TImBitmap* target = bitmap.AlphaChannel();
      if (target == nullptr) return args.Progress.Abort("not enough memory for the alpha channel");
      for (int32_t y = 0; y < alpha.Height(); ++y) {
        std::memcpy(target->ScanLine(y), alpha.ScanLine(y), static_cast<size_t>(alpha.Width()));
      }
      target->SetAlphaFull(false);
    }
  } else if (format == im8p && doc.TransparentIndex >= 0 && doc.TransparentIndex < 256) {
    AlphaFromIndex(bitmap, doc.TransparentIndex);
  }
}

}  // namespace

void LoadPsdCodec(TLoadArgs& args) {
  try {
    ReadPsd(args);
  } catch (const std::bad_alloc&) {
    args.Progress.Abort("not enough memory to read the PSD file");
  } catch (...) {
    args.Progress.Abort("the PSD file could not be read");
  }
}

}  // namespace tessaly
