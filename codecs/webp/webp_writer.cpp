// Tessaly: writing WebP files through libwebp's encoder and muxer.
#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "codecs/webp/webp_codec.h"
#include "codecs/webp/webp_format.h"

namespace tessaly {

namespace {

// Lossless effort: the library's middle setting, a fair trade of time for size.
constexpr float kLosslessEffort = 75.0f;
// Lossy method 4 is the library's own default balance of speed and size.
constexpr int kLossyMethod = 4;

// Frees the library's buffers of a picture that lives on the stack.
struct TPictureGuard {
  WebPPicture* picture;
  ~TPictureGuard() { WebPPictureFree(picture); }
};
struct TMuxFree {
  void operator()(WebPMux* m) const { WebPMuxDelete(m); }
};

// The encoder's progress hook: reports, and stops the encoder once the
// work was cancelled. Nothing may be thrown through the library.
int ProgressHook(int percent, const WebPPicture* picture) {
  const TCodecProgress* progress = static_cast<const TCodecProgress*>(picture->user_data);
  try {
    if (progress->OnProgress) progress->OnProgress(progress->Sender, percent);
  } catch (...) {
    progress->Abort("cancelled");
  }
  return progress->IsAborted() ? 0 : 1;
}

// Blue, green, red rows (and alpha) in one buffer for the library's import.
// A 1-bit image is widened here; every other format arrives as 24-bit colour.
std::vector<uint8_t> PackPixels(const TImBitmap& bitmap, const TImBitmap* alpha) {
  const int32_t w = bitmap.Width();
  const int32_t h = bitmap.Height();
  const int channels = alpha != nullptr ? 4 : 3;
  std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * channels);
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* out = pixels.data() + static_cast<size_t>(y) * w * channels;
    const uint8_t* in = bitmap.ScanLine(y);
    const uint8_t* a = alpha != nullptr ? alpha->ScanLine(y) : nullptr;
    if (bitmap.PixelFormat() == im1g) {
      for (int32_t x = 0; x < w; ++x) {
        const uint8_t v = (in[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0;
        out[0] = out[1] = out[2] = v;
        if (a != nullptr) out[3] = a[x];
        out += channels;
      }
    } else if (a == nullptr) {
      std::memcpy(out, in, static_cast<size_t>(w) * 3);
    } else {
      for (int32_t x = 0; x < w; ++x) {
        out[0] = in[0];
        out[1] = in[1];
        out[2] = in[2];
        out[3] = a[x];
        in += 3;
        out += 4;
      }
    }
  }
  return pixels;
}

// The alpha channel when it makes any pixel less than opaque.
const TImBitmap* UsefulAlpha(const TImBitmap& bitmap) {
  const TImBitmap* alpha = bitmap.ExistingAlphaChannel();
  if (alpha == nullptr || alpha->Width() != bitmap.Width() || alpha->Height() != bitmap.Height() ||
      alpha->PixelFormat() != im8g) {
    return nullptr;
  }
  for (int32_t y = 0; y < alpha->Height(); ++y) {
    const uint8_t* row = alpha->ScanLine(y);
    if (std::any_of(row, row + alpha->Width(), [](uint8_t v) { return v != 255; })) return alpha;
  }
  return nullptr;
}

std::string EncoderError(WebPEncodingError code) {
  switch (code) {
    case VP8_ENC_ERROR_OUT_OF_MEMORY:
    case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY:
      return "not enough memory to encode the WebP file";
    case VP8_ENC_ERROR_BAD_DIMENSION:
      return "image too large for WebP (at most 16383 x 16383)";
    case VP8_ENC_ERROR_USER_ABORT:
      return "cancelled";
    default:
      return "the WebP encoder failed (error " + std::to_string(static_cast<int>(code)) + ")";
  }
}

// Wraps the encoded image with the metadata chunks; false when the muxer fails.
bool AddMetadata(const WebPMemoryWriter& image, const webp_detail::TWebpMetadata& meta, WebPData& out) {
  const WebPData data{image.mem, image.size};
  std::unique_ptr<WebPMux, TMuxFree> mux(WebPMuxCreate(&data, 0));
  if (mux == nullptr) return false;
  const std::pair<const char*, const std::vector<uint8_t>*> chunks[] = {
      {"ICCP", &meta.Icc}, {"EXIF", &meta.Exif}, {"XMP ", &meta.Xmp}};
  for (const auto& [fourcc, bytes] : chunks) {
    if (bytes->empty()) continue;
    const WebPData chunk{bytes->data(), bytes->size()};
    if (WebPMuxSetChunk(mux.get(), fourcc, &chunk, 1) != WEBP_MUX_OK) return false;
  }
  return WebPMuxAssemble(mux.get(), &out) == WEBP_MUX_OK;
}

}  // namespace

void WriteWebpStream(TStream& stream, TImBitmap& bitmap, TIOParamsVals& params, TCodecProgress& progress) {
  try {
    if (bitmap.IsEmpty()) return progress.Abort("no image to write");
    if (bitmap.Width() > webp_format::kMaxSide || bitmap.Height() > webp_format::kMaxSide) {
      return progress.Abort("image too large for WebP (at most 16383 x 16383)");
    }
    if (bitmap.PixelFormat() != im24RGB && bitmap.PixelFormat() != im1g) bitmap.ConvertToPixelFormat(im24RGB);

    WebPConfig config;
    if (!WebPConfigInit(&config)) return progress.Abort("the WebP encoder could not start");
    const bool lossless = params.WebP_Lossless;
    if (lossless) {
      config.lossless = 1;
      config.quality = kLosslessEffort;
      config.exact = 1;  // lossless means every byte, under transparent pixels too
    } else {
      config.quality = static_cast<float>(std::clamp(params.WebP_Quality, 0, 100));
      config.method = kLossyMethod;
    }

    const TImBitmap* alpha = UsefulAlpha(bitmap);
    const std::vector<uint8_t> pixels = PackPixels(bitmap, alpha);
    WebPPicture frame;
    if (!WebPPictureInit(&frame)) return progress.Abort("the WebP encoder could not start");
    TPictureGuard frame_guard{&frame};
    WebPPicture* picture = &frame;
    picture->width = bitmap.Width();
    picture->height = bitmap.Height();
    picture->use_argb = lossless ? 1 : 0;
    const int ok = alpha != nullptr ? WebPPictureImportBGRA(picture, pixels.data(), bitmap.Width() * 4)
                                    : WebPPictureImportBGR(picture, pixels.data(), bitmap.Width() * 3);
    if (!ok) return progress.Abort("not enough memory to encode the WebP file");

    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    struct TWriterFree {
      WebPMemoryWriter* w;
      ~TWriterFree() { WebPMemoryWriterClear(w); }
    } writer_free{&writer};
    picture->writer = WebPMemoryWrite;
    picture->custom_ptr = &writer;
    picture->progress_hook = ProgressHook;
    picture->user_data = &progress;
    if (!WebPEncode(&config, picture)) return progress.Abort(EncoderError(picture->error_code));
    if (progress.IsAborted()) return;

    const webp_detail::TWebpMetadata meta = webp_detail::CollectWebpMetadata(bitmap, params);
    WebPData assembled{writer.mem, writer.size};
    WebPData with_meta{nullptr, 0};
    if (!meta.Exif.empty() || !meta.Xmp.empty() || !meta.Icc.empty()) {
      if (!AddMetadata(writer, meta, with_meta)) {
        WebPDataClear(&with_meta);
        return progress.Abort("the WebP metadata could not be written");
      }
      assembled = with_meta;
    }
    const bool written = stream.WriteExact(assembled.bytes, static_cast<int64_t>(assembled.size));
    WebPDataClear(&with_meta);
    if (!written) progress.Abort("write error");
  } catch (const std::bad_alloc&) {
    progress.Abort("not enough memory to encode the WebP file");
  }
}

}  // namespace tessaly
