// Tessaly: the JPEG 2000 reader (JP2 files and bare code streams) and the
// two content tests.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "codecs/jpeg2000/jp2_library.h"
#include "codecs/jpeg2000/jp2_limits.h"
#include "codecs/jpeg2000/jpeg2000.h"
#include "io/image_limits.h"

namespace tessaly {

using namespace jp2;

namespace {

constexpr uint32_t kJp2SignatureLength = 12;
constexpr uint32_t kJp2SignatureType = 0x6A502020;  // "jP  "
constexpr uint32_t kJp2SignatureBody = 0x0D0A870A;
constexpr uint32_t kMaxPrecision = 31;

uint32_t Big32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// Reads up to count bytes at the position and puts the position back.
bool Peek(TStream& stream, uint8_t* out, int64_t count) {
  const int64_t start = stream.Position();
  const bool read = stream.ReadExact(out, count);
  stream.SetPosition(start);
  return read;
}

enum class TModel { kGrey, kRgb, kYcc };

// Which components make the picture, by the image's colour space.
struct TLayout {
  TModel model = TModel::kGrey;
  int colour[3] = {0, 0, 0};  // luminance, or red/green/blue, or Y/Cb/Cr
  int alpha = -1;              // an opacity component of a colour image
};

bool ChooseLayout(const opj_image_t& image, TLayout& layout, std::string& reason) {
  std::vector<int> colour;
  for (uint32_t i = 0; i < image.numcomps; ++i) {
    if (image.comps[i].alpha == 0) {
      colour.push_back(static_cast<int>(i));
    } else if (layout.alpha < 0) {
      layout.alpha = static_cast<int>(i);
    }
  }
  if (colour.empty()) colour.push_back(0);
  switch (image.color_space) {
    case OPJ_CLRSPC_GRAY: layout.model = TModel::kGrey; break;
    case OPJ_CLRSPC_SRGB: layout.model = TModel::kRgb; break;
    case OPJ_CLRSPC_SYCC: layout.model = TModel::kYcc; break;
    case OPJ_CLRSPC_EYCC: reason = "e-YCC JPEG 2000 files are not supported"; return false;
    case OPJ_CLRSPC_CMYK: reason = "CMYK JPEG 2000 files are not supported"; return false;
    default: {
      // No colour space stated (a bare code stream): three components are
      // colour, fewer are grey. Chroma stored at a lower resolution than the
      // first component can only be YCbCr, and every decoder shows it so.
      if (colour.size() < 3) {
        layout.model = TModel::kGrey;
        break;
      }
      const opj_image_comp_t& first = image.comps[colour[0]];
      const opj_image_comp_t& second = image.comps[colour[1]];
      const bool chroma_subsampled = second.dx > first.dx || second.dy > first.dy;
      layout.model = chroma_subsampled ? TModel::kYcc : TModel::kRgb;
    }
  }
  // A colour space the components cannot fill is shown as grey.
  if (layout.model != TModel::kGrey && colour.size() < 3) layout.model = TModel::kGrey;
  if (layout.model == TModel::kGrey) {
    // An extra channel of a grey image (two components) is not shown.
    layout.colour[0] = colour[0];
    layout.alpha = -1;
    return true;
  }
  for (int c = 0; c < 3; ++c) layout.colour[c] = colour[c];
  if (layout.alpha < 0 && colour.size() >= 4) layout.alpha = colour[3];
  return true;
}

// One component as the rows read it: for each image column the component's
// column (subsampled components by the nearest lower sample), and the shift
// that brings a sample to 8 bits.
struct TPlane {
  const opj_image_comp_t* comp = nullptr;
  std::vector<int32_t> columns;
  uint32_t shift = 0;   // (32 - precision) mod 32
  uint32_t adjust = 0;  // signed samples are moved to the unsigned range

  void Prepare(const opj_image_t& image, const opj_image_comp_t& c, int32_t width) {
    comp = &c;
    columns.resize(static_cast<size_t>(width));
    for (int32_t x = 0; x < width; ++x) {
      const int64_t column = (int64_t{image.x0} + x) / c.dx - int64_t{c.x0};
      columns[static_cast<size_t>(x)] = column < 0 || column >= int64_t{c.w} ? 0 : static_cast<int32_t>(column);
    }
    shift = (32 - c.prec) % 32;
    adjust = c.sgnd != 0 ? uint32_t{1} << (c.prec - 1) : 0;
  }
  const OPJ_INT32* Row(const opj_image_t& image, int32_t y) const {
    int64_t row = (int64_t{image.y0} + y) / comp->dy - int64_t{comp->y0};
    if (row < 0 || row >= int64_t{comp->h}) row = 0;
    return comp->data + row * int64_t{comp->w};
  }
  uint8_t Eight(const OPJ_INT32* row, int32_t x) const {
    return static_cast<uint8_t>(((static_cast<uint32_t>(row[columns[static_cast<size_t>(x)]]) + adjust) << shift) >> 24);
  }
};

uint8_t Clamp(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

// ---- row loops, one per picture kind

void RgbRow(const TPlane* p, const OPJ_INT32* const* rows, uint8_t* dst, int32_t width) {
  for (int32_t x = 0; x < width; ++x, dst += 3) {
    dst[0] = p[2].Eight(rows[2], x);
    dst[1] = p[1].Eight(rows[1], x);
    dst[2] = p[0].Eight(rows[0], x);
  }
}

void YccRow(const TPlane* p, const OPJ_INT32* const* rows, uint8_t* dst, int32_t width) {
  const TYccTables& t = YccTables();
  for (int32_t x = 0; x < width; ++x, dst += 3) {
    const int y = p[0].Eight(rows[0], x), cb = p[1].Eight(rows[1], x), cr = p[2].Eight(rows[2], x);
    dst[0] = Clamp(y + t.CbToB[cb]);
    dst[1] = Clamp(y + t.CbToG[cb] + t.CrToG[cr]);
    dst[2] = Clamp(y + t.CrToR[cr]);
  }
}

void GreyRow(const TPlane* p, const OPJ_INT32* const* rows, uint8_t* dst, int32_t width) {
  for (int32_t x = 0; x < width; ++x, dst += 3) dst[0] = dst[1] = dst[2] = p[0].Eight(rows[0], x);
}

// 1 = white: any sample that is not 0.
void BitsRow(const TPlane* p, const OPJ_INT32* const* rows, uint8_t* dst, int32_t width) {
  std::memset(dst, 0, static_cast<size_t>((width + 7) / 8));
  for (int32_t x = 0; x < width; ++x) {
    if (p[0].Eight(rows[0], x) != 0) dst[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
  }
}

using TRowLoop = void (*)(const TPlane*, const OPJ_INT32* const*, uint8_t*, int32_t);

bool UsableComponent(const opj_image_comp_t& c, bool decoded) {
  return c.prec >= 1 && c.prec <= kMaxPrecision && c.dx >= 1 && c.dy >= 1 && (!decoded || (c.data != nullptr && c.w > 0 && c.h > 0));
}

bool UsableLayout(const opj_image_t& image, const TLayout& layout, bool decoded) {
  const int used = layout.model == TModel::kGrey ? 1 : 3;
  for (int c = 0; c < used; ++c) {
    if (!UsableComponent(image.comps[layout.colour[c]], decoded)) return false;
  }
  return layout.alpha < 0 || UsableComponent(image.comps[layout.alpha], decoded);
}

// Sets BitsPerSample and SamplesPerPixel from the layout.
void SetDepth(const opj_image_t& image, const TLayout& layout, TIOParamsVals& params) {
  params.BitsPerSample = static_cast<int32_t>(image.comps[layout.colour[0]].prec);
  params.SamplesPerPixel = layout.model == TModel::kGrey ? 1 : 3;
}

// The decoding proper, once the header has passed the limits. Every
// library object is released on the way out.
void Decode(TStream& stream, int64_t length, OPJ_CODEC_FORMAT form, TImBitmap& bitmap, TIOParamsVals& params,
            bool params_only, bool measure, TCodecProgress& progress, std::unique_ptr<TImMask>* alpha_out) {
  TLibraryStream source(stream, true, length);
  TCodecHandle codec{opj_create_decompress(form)};
  if (source.Get() == nullptr || codec.codec == nullptr) {
    progress.Abort("not enough memory");
    return;
  }
  TLibraryMessages messages;
  messages.Attach(codec.codec);
  opj_dparameters_t parameters;
  opj_set_default_decoder_parameters(&parameters);
  TImageHandle image;
  const auto failed = [&](const char* fallback) {
    progress.Abort(messages.first_error.empty() ? std::string(fallback) : messages.first_error);
  };
  if (!opj_setup_decoder(codec.codec, &parameters) || !opj_read_header(source.Get(), codec.codec, &image.image) ||
      image.image == nullptr || image.image->numcomps == 0) {
    failed("damaged JPEG 2000 header");
    return;
  }
  const opj_image_t& header = *image.image;
  const uint32_t width = header.x1 - header.x0, height = header.y1 - header.y0;
  TLayout layout;
  std::string reason;
  if (header.x1 <= header.x0 || header.y1 <= header.y0 || width > kMaxPixels || height > kMaxPixels) {
    progress.Abort("damaged JPEG 2000 header");
    return;
  }
  if (!ChooseLayout(header, layout, reason)) {
    progress.Abort(reason);
    return;
  }
  if (!UsableLayout(header, layout, false)) {
    progress.Abort("unsupported sample precision");
    return;
  }
  params.Width = params.OriginalWidth = static_cast<int32_t>(width);
  params.Height = params.OriginalHeight = static_cast<int32_t>(height);
  params.SetImageCount(1);
  params.SetDpiX(TIOParamsVals::kDefaultDpi);
  params.SetDpiY(TIOParamsVals::kDefaultDpi);
  params.ClearColorMap();
  SetDepth(header, layout, params);
  if (params_only && !measure) return;
  if (!CheckImageSize(width, height, 32, progress)) return;

  if (!opj_decode(codec.codec, source.Get(), image.image) || !opj_end_decompress(codec.codec, source.Get())) {
    failed("damaged JPEG 2000 data");
    return;
  }
  // Palettes and channel definitions are applied by the decoding: the
  // components are looked at again.
  const opj_image_t& decoded = *image.image;
  if (decoded.numcomps == 0 || !ChooseLayout(decoded, layout, reason)) {
    progress.Abort(reason.empty() ? "damaged JPEG 2000 data" : reason);
    return;
  }
  if (!UsableLayout(decoded, layout, true)) {
    progress.Abort("damaged JPEG 2000 data");
    return;
  }
  SetDepth(decoded, layout, params);

  if (params_only) return;  // measured: a load would now size the bitmap
  const int32_t w = static_cast<int32_t>(width), h = static_cast<int32_t>(height);
  const bool bilevel = params.BitsPerSample == 1 && params.SamplesPerPixel == 1;
  if (!bitmap.Allocate(w, h, bilevel ? im1g : im24RGB)) {
    progress.Abort("image too large (" + std::to_string(w) + " x " + std::to_string(h) + ")");
    return;
  }
  const int used = layout.model == TModel::kGrey ? 1 : 3;
  TPlane planes[3];
  for (int c = 0; c < used; ++c) planes[c].Prepare(decoded, decoded.comps[layout.colour[c]], w);
  TPlane alpha_plane;
  std::unique_ptr<TImMask> mask;
  if (layout.alpha >= 0 && alpha_out != nullptr) {
    alpha_plane.Prepare(decoded, decoded.comps[layout.alpha], w);
    mask = std::make_unique<TImMask>();
    if (!mask->Allocate(w, h, 8)) mask.reset();
  }
  const TRowLoop loop = bilevel                         ? BitsRow
                        : layout.model == TModel::kGrey ? GreyRow
                        : layout.model == TModel::kRgb  ? RgbRow
                                                        : YccRow;
  progress.PercentPerUnit = 100.0 / h;
  bool opaque = true;
  int32_t y = 0;
  for (; y < h && !progress.IsAborted(); ++y) {
    const OPJ_INT32* rows[3] = {};
    for (int c = 0; c < used; ++c) rows[c] = planes[c].Row(decoded, y);
    loop(planes, rows, bitmap.ScanLine(y), w);
    if (mask != nullptr) {
      const OPJ_INT32* alpha_row = alpha_plane.Row(decoded, y);
      uint8_t* dst = mask->ScanLine(y);
      for (int32_t x = 0; x < w; ++x) {
        dst[x] = alpha_plane.Eight(alpha_row, x);
        opaque = opaque && dst[x] == 255;
      }
    }
    progress.Report(y);
  }
  // Rows a cancel left out are cleared, not left as they were allocated.
  for (; y < h; ++y) std::memset(bitmap.ScanLine(y), 0, static_cast<size_t>(bitmap.RowLen()));
  if (mask != nullptr && !progress.IsAborted()) {
    mask->SetBoxToAll();
    mask->SetFull(opaque);
    *alpha_out = std::move(mask);
  }
}

}  // namespace

const TYccTables& YccTables() {
  // The weights and the four factors are held in single precision, as the
  // tables have always been built.
  static const TYccTables tables = [] {
    TYccTables t{};
    const float kr = 0.299f, kg = 0.587f, kb = 0.114f;
    const float cr_r = 2.0f - 2.0f * kr, cb_b = 2.0f - 2.0f * kb;
    const float cr_g = kr * cr_r / kg, cb_g = kb * cb_b / kg;
    for (int i = 0; i < 256; ++i) {
      const double d = i - 128;
      // nearbyint rounds halves to the even neighbour.
      t.CrToR[i] = static_cast<int>(std::nearbyint(static_cast<double>(cr_r) * d));
      t.CbToB[i] = static_cast<int>(std::nearbyint(static_cast<double>(cb_b) * d));
      t.CrToG[i] = -static_cast<int>(std::nearbyint(static_cast<double>(cr_g) * d));
      t.CbToG[i] = -static_cast<int>(std::nearbyint(static_cast<double>(cb_g) * d));
    }
    return t;
  }();
  return tables;
}

bool IsJp2Stream(TStream& stream) {
  uint8_t head[kJp2SignatureLength];
  if (!Peek(stream, head, kJp2SignatureLength)) return false;
  return Big32(head) == kJp2SignatureLength && Big32(head + 4) == kJp2SignatureType &&
         Big32(head + 8) == kJp2SignatureBody;
}

bool IsJ2kStream(TStream& stream) {
  uint8_t head[4];
  return Peek(stream, head, 4) && head[0] == 0xFF && head[1] == 0x4F && head[2] == 0xFF && head[3] == 0x51;
}

void ReadJp2Stream(TStream& stream, TImBitmap& bitmap, TIOParamsVals& params, bool params_only,
                   TCodecProgress& progress, std::unique_ptr<TImMask>* alpha, bool measure) {
  const bool jp2_box = IsJp2Stream(stream);
  if (!jp2_box && !IsJ2kStream(stream)) {
    progress.Abort("not a JPEG 2000 file");
    return;
  }
  const int64_t length = stream.Remaining();
  TSizeHeader size;
  std::string reason;
  if (!CheckSizeHeader(stream, length, jp2_box, size, reason)) {
    progress.Abort(reason);
    return;
  }
  if (!CheckImageSize(size.width, size.height, 32, progress)) return;
  try {
    Decode(stream, length, jp2_box ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K, bitmap, params, params_only, measure, progress,
           alpha);
  } catch (const std::bad_alloc&) {
    progress.Abort("not enough memory");
  }
}

}  // namespace tessaly
