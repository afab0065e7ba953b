// Tessaly: the JPEG 2000 writer (JP2 file format or bare code stream).
#include <algorithm>
#include <charconv>
#include <cmath>
#include <sstream>
#include <string>

#include "codecs/jpeg2000/jp2_library.h"
#include "codecs/jpeg2000/jpeg2000.h"

namespace tessaly {

using namespace jp2;

namespace {

// The widest sample written; 16 keeps m * 255 well inside 32 bits.
constexpr int kMaxWrittenPrecision = 16;
constexpr int kMaxResolutions = 6;

// The encoder settings an options text asks for. "rate" is the target size
// as a fraction of the uncompressed size; 1 or more keeps every bit.
void ApplyOptions(const std::string& text, opj_cparameters_t& parameters) {
  // Words are split on whitespace and unknown words are ignored. A later valid rate replaces an
  // earlier one.
  std::istringstream words(text);
  std::string word;
  double rate = 1.0;
  while (words >> word) {
    if (word.rfind("rate=", 0) == 0) {
      const std::string value = word.substr(5);
      double parsed = 0;
      const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), parsed);
      // The whole value must parse to a finite positive number; "rate=0.1x" or "rate=-2" keeps the
      // previous rate.
      if (error == std::errc() && end == value.data() + value.size() && std::isfinite(parsed) && parsed > 0)
        rate = parsed;
    } else if (word == "prg=lrcp") {
      parameters.prog_order = OPJ_LRCP;
    } else if (word == "prg=rlcp") {
      parameters.prog_order = OPJ_RLCP;
    }
  }
  parameters.tcp_numlayers = 1;
  // One quality layer, with rate-based allocation. For example, rate 0.1 becomes a ratio of 10,
  // and rate 2 becomes 0, which is lossless.
  parameters.cp_disto_alloc = 1;
  // The library takes a compression ratio; 0 means lossless.
  parameters.tcp_rates[0] = rate < 1.0 ? static_cast<float>(1.0 / rate) : 0.0f;
}

// The library refuses more resolution levels than the smaller side can halve into.
int ResolutionsFor(int32_t width, int32_t height) {
  // Adds a level while the smaller side still halves to at least 1. 3 x 3 gives 2 levels, 1 x 1
  // gives 1, and 100 x 40 reaches the cap of 6.
  int levels = 1;
  while (levels < kMaxResolutions && (std::min(width, height) >> levels) >= 1) ++levels;
  return levels;
}

// ---- sample loops, one per component source

// g = grey level, sample Trunc(g / 255 x M).
void GreyFrom24(const uint8_t* src, OPJ_INT32* dst, int32_t width, uint32_t m) {
  // Pixels are stored blue first, so red is src[2]. At 8 bits (m 255) grey 200 stays 200; at 4
  // bits (m 15) it becomes 200 * 15 / 255 = 11.
  for (int32_t x = 0; x < width; ++x, src += 3)
    dst[x] = static_cast<OPJ_INT32>(static_cast<uint32_t>(GreyOf(src[2], src[1], src[0])) * m / 255);
}

void GreyFromBits(const uint8_t* src, OPJ_INT32* dst, int32_t width, uint32_t) {
  // The most significant bit is the leftmost pixel. A set bit becomes sample 1, so m is not
  // needed.
  for (int32_t x = 0; x < width; ++x) dst[x] = (src[x >> 3] >> (7 - (x & 7))) & 1;
}

// One channel of 24-bit pixels (0 blue, 1 green, 2 red) or of an alpha row (stride 1).
template <int kStride>
void Channel(const uint8_t* src, OPJ_INT32* dst, int32_t width, uint32_t m) {
  // With m 65535, a byte of 255 becomes 65535 and 128 becomes 32896.
  for (int32_t x = 0; x < width; ++x, src += kStride) dst[x] = static_cast<OPJ_INT32>(uint32_t{*src} * m / 255);
}

// Encodes an image that is already filled, from the stream's current position.
bool Encode(TStream& stream, opj_image_t* image, TJp2Form form, const std::string& options, int32_t width,
            int32_t height, TCodecProgress& progress) {
  // Length is only used for input streams, so 0 here bounds nothing.
  TLibraryStream target(stream, false, 0);
  TCodecHandle codec{opj_create_compress(form == kJp2CodeStream ? OPJ_CODEC_J2K : OPJ_CODEC_JP2)};
  if (target.Get() == nullptr || codec.codec == nullptr) {
    progress.Abort("not enough memory");
    return false;
  }
  TLibraryMessages messages;
  messages.Attach(codec.codec);
  opj_cparameters_t parameters;
  opj_set_default_encoder_parameters(&parameters);
  ApplyOptions(options, parameters);
  parameters.numresolution = ResolutionsFor(width, height);
  // The colour transform of the first three components, as for any RGB image.
  parameters.tcp_mct = image->numcomps >= 3 ? 1 : 0;
  // The && chain stops at the first library call that fails.
  const bool done = opj_setup_encoder(codec.codec, &parameters, image) &&
                    opj_start_compress(codec.codec, image, target.Get()) &&
                    opj_encode(codec.codec, target.Get()) && opj_end_compress(codec.codec, target.Get());
  // A refused write is reported first. Then comes the library's own first error, then a general
  // message.
  if (!done || target.WriteFailed()) {
    progress.Abort(target.WriteFailed()           ? "could not write the file"
                   : messages.first_error.empty() ? "could not encode the image"
                                                  : messages.first_error);
    return false;
  }
  return true;
}

}  // namespace

// Progression 0 adds "prg=lrcp" and 1 adds "prg=rlcp"; any other value leaves the encoder's
// default. Rate 0.25 with progression 1 gives "rate=0.25 prg=rlcp", which ApplyOptions reads back.
std::string Jp2OptionsText(double rate, int progression) {
  // The shortest text that reads back as the same number, always with ".".
  char number[64];
  const auto result = std::to_chars(number, number + sizeof(number), rate);
  std::string text = "rate=" + std::string(number, result.ptr);
  if (progression == 0) text += " prg=lrcp";
  if (progression == 1) text += " prg=rlcp";
  return text;
}

void WriteJp2Stream(TStream& stream, TImBitmap& bitmap, TIOParamsVals& params, TJp2Form form,
                    TCodecProgress& progress) {
  if (bitmap.IsEmpty()) {
    progress.Abort("nothing to write");
    return;
  }
  TImBitmap* source = &bitmap;
  TImBitmap colour;
  // A 1-bit bitmap always writes grey at one bit. The caller's params are changed to match.
  if (bitmap.PixelFormat() == im1g) {
    params.BitsPerSample = 1;
    params.Jp2ColorSpace = 0;
  } else if (bitmap.PixelFormat() != im24RGB) {
    // Other formats are converted in a copy, so the caller's bitmap is unchanged. A failed
    // conversion shows up as the wrong format.
    colour.Assign(bitmap);
    colour.ConvertToPixelFormat(im24RGB);
    if (colour.PixelFormat() != im24RGB) {
      progress.Abort("not enough memory");
      return;
    }
    source = &colour;
  }
  // 0 writes grey; any other value up to 2 writes sRGB.
  if (params.Jp2ColorSpace > 2) {
    progress.Abort("unknown JPEG 2000 colour space " + std::to_string(params.Jp2ColorSpace));
    return;
  }
  // Samples wider than 16 bits overflow the arithmetic below and the
  // encoder's; narrower than 1 bit is none.
  const int precision = std::clamp<int>(params.BitsPerSample, 1, kMaxWrittenPrecision);
  // The largest sample: 255 at 8 bits, 65535 at 16.
  const uint32_t m = (uint32_t{1} << precision) - 1;
  const int32_t width = source->Width(), height = source->Height();
  const bool grey = params.Jp2ColorSpace == 0;
  // Opacity is written only for colour output. It is dropped when the mask is fully opaque or does
  // not match the bitmap's size.
  const TImBitmap* alpha = grey ? nullptr : source->ExistingAlphaChannel();
  if (alpha != nullptr && (alpha->AlphaFull() || alpha->Width() != width || alpha->Height() != height)) alpha = nullptr;
  const uint32_t count = grey ? 1 : alpha != nullptr ? 4 : 3;

  // Every component is full size, unsigned, at the same precision.
  opj_image_cmptparm_t components[4] = {};
  for (uint32_t c = 0; c < count; ++c) {
    components[c].dx = components[c].dy = 1;
    components[c].w = static_cast<OPJ_UINT32>(width);
    components[c].h = static_cast<OPJ_UINT32>(height);
    components[c].prec = static_cast<OPJ_UINT32>(precision);
    components[c].sgnd = 0;
  }
  // The handle destroys the image on every return below.
  TImageHandle image{opj_image_create(count, components, grey ? OPJ_CLRSPC_GRAY : OPJ_CLRSPC_SRGB)};
  if (image.image == nullptr) {
    progress.Abort("not enough memory");
    return;
  }
  // The image covers the whole grid from the origin, so the library's grid matches the component
  // sizes.
  image.image->x0 = image.image->y0 = 0;
  image.image->x1 = static_cast<OPJ_UINT32>(width);
  image.image->y1 = static_cast<OPJ_UINT32>(height);
  // Marks the fourth component as opacity rather than colour.
  if (count == 4) image.image->comps[3].alpha = 1;

  // Guards the division, even though an empty bitmap was refused above.
  progress.PercentPerUnit = height == 0 ? 0 : 100.0 / height;
  progress.Counter = 0;
  const bool bits = source->PixelFormat() == im1g;
  for (int32_t y = 0; y < height && !progress.IsAborted(); ++y) {
    const uint8_t* row = source->ScanLine(y);
    // Component data is row-major, width * height samples; the offset is kept in 64 bits.
    const int64_t at = int64_t{y} * width;
    if (grey) {
      (bits ? GreyFromBits : GreyFrom24)(row, image.image->comps[0].data + at, width, m);
    } else {
      // Red sits at byte 2 of each pixel and goes to component 0, then green, then blue.
      Channel<3>(row + 2, image.image->comps[0].data + at, width, m);
      Channel<3>(row + 1, image.image->comps[1].data + at, width, m);
      Channel<3>(row, image.image->comps[2].data + at, width, m);
      if (alpha != nullptr) Channel<1>(alpha->ScanLine(y), image.image->comps[3].data + at, width, m);
    }
    progress.Report(y);
  }
  // After a cancel nothing is encoded and the stream is not written.
  if (progress.IsAborted()) return;
  // Encode aborts the progress itself on failure, so its result is not needed here.
  Encode(stream, image.image, form, Jp2OptionsText(params.Jp2Rate, params.Jp2Progression), width, height, progress);
}

}  // namespace tessaly
