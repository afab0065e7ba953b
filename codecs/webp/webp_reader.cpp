// Tessaly: reading WebP files (still images and the first frame of an
// animation) through libwebp.
#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "codecs/webp/webp_codec.h"
#include "codecs/webp/webp_format.h"
#include "io/data_limits.h"

namespace tessaly {

namespace {

using webp_detail::TWebpMetadata;

std::string SizeText(int64_t w, int64_t h) { return std::to_string(w) + " x " + std::to_string(h); }

// The demuxer's view of the file: metadata chunks and the frame count.
struct TDemuxFree {
  void operator()(WebPDemuxer* d) const { WebPDemuxDelete(d); }
};
struct TAnimFree {
  void operator()(WebPAnimDecoder* d) const { WebPAnimDecoderDelete(d); }
};
struct TDecodedFree {
  void operator()(uint8_t* p) const { WebPFree(p); }
};

std::vector<uint8_t> Chunk(WebPDemuxer* demux, const char* fourcc) {
  WebPChunkIterator it;
  std::vector<uint8_t> bytes;
  if (WebPDemuxGetChunk(demux, fourcc, 1, &it)) {
    bytes.assign(it.chunk.bytes, it.chunk.bytes + it.chunk.size);
    WebPDemuxReleaseChunkIterator(&it);
  }
  return bytes;
}

// Rows of blue, green, red (and alpha) into the bitmap and its alpha
// channel. The alpha channel stays only when some pixel is not opaque.
// The bitmap is already sized to the picture.
bool StoreRows(const uint8_t* pixels, int stride, int channels, int32_t width, int32_t height, TImBitmap& bitmap,
               TCodecProgress& progress) {
  TImBitmap* alpha = nullptr;
  if (channels == 4) {
    alpha = bitmap.AlphaChannel();
    if (alpha == nullptr) return false;
  } else {
    bitmap.RemoveAlphaChannel(false, 0);
  }
  progress.PercentPerUnit = 100.0 / height;
  bool opaque = true;
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* in = pixels + static_cast<int64_t>(y) * stride;
    uint8_t* out = bitmap.ScanLine(y);
    if (channels == 3) {
      std::memcpy(out, in, static_cast<size_t>(width) * 3);
    } else {
      uint8_t* a = alpha->ScanLine(y);
      for (int32_t x = 0; x < width; ++x) {
        out[0] = in[0];
        out[1] = in[1];
        out[2] = in[2];
        a[x] = in[3];
        opaque = opaque && in[3] == 255;
        in += 4;
        out += 3;
      }
    }
    progress.Report(y + 1);
  }
  if (alpha != nullptr) {
    if (opaque) bitmap.RemoveAlphaChannel(false, 0);
    else alpha->SetAlphaFull(false);
  }
  return true;
}

// A still image: one call to the decoder into its own buffer.
void DecodeStill(const std::vector<uint8_t>& file, bool with_alpha, TImBitmap& bitmap, TCodecProgress& progress) {
  int w = 0;
  int h = 0;
  std::unique_ptr<uint8_t, TDecodedFree> pixels(
      with_alpha ? WebPDecodeBGRA(file.data(), file.size(), &w, &h) : WebPDecodeBGR(file.data(), file.size(), &w, &h));
  if (pixels == nullptr) return progress.Abort("damaged or truncated WebP data");
  if (w != bitmap.Width() || h != bitmap.Height()) return progress.Abort("WebP frame size differs from its header");
  const int channels = with_alpha ? 4 : 3;
  if (!StoreRows(pixels.get(), w * channels, channels, w, h, bitmap, progress)) {
    progress.Abort("not enough memory for " + SizeText(w, h) + " pixels");
  }
}

// The first frame of an animation, composed on the canvas as a player shows it.
void DecodeFirstFrame(const std::vector<uint8_t>& file, TImBitmap& bitmap, TCodecProgress& progress) {
  WebPAnimDecoderOptions options;
  if (!WebPAnimDecoderOptionsInit(&options)) return progress.Abort("the WebP decoder could not start");
  options.color_mode = MODE_BGRA;
  options.use_threads = 0;
  const WebPData data{file.data(), file.size()};
  std::unique_ptr<WebPAnimDecoder, TAnimFree> decoder(WebPAnimDecoderNew(&data, &options));
  if (decoder == nullptr) return progress.Abort("damaged WebP animation");
  WebPAnimInfo info;
  if (!WebPAnimDecoderGetInfo(decoder.get(), &info)) return progress.Abort("damaged WebP animation");
  uint8_t* canvas = nullptr;
  int timestamp = 0;
  if (!WebPAnimDecoderGetNext(decoder.get(), &canvas, &timestamp) || canvas == nullptr) {
    return progress.Abort("damaged or truncated first frame");
  }
  const int32_t w = static_cast<int32_t>(info.canvas_width);
  const int32_t h = static_cast<int32_t>(info.canvas_height);
  if (w != bitmap.Width() || h != bitmap.Height()) return progress.Abort("WebP canvas size differs from its header");
  if (!StoreRows(canvas, w * 4, 4, w, h, bitmap, progress)) {
    progress.Abort("not enough memory for " + SizeText(w, h) + " pixels");
  }
}

// The file from the stream's position: as long as its RIFF header says, or
// what the stream holds when that is less (the decoder then reports the
// truncation).
bool ReadFileBytes(TStream& stream, std::vector<uint8_t>& file, TCodecProgress& progress) {
  uint8_t head[webp_format::kRiffHeaderSize];
  const int64_t available = stream.Remaining();
  if (available < static_cast<int64_t>(sizeof head) || !stream.ReadExact(head, sizeof head) ||
      !webp_format::IsRiffWebp(head)) {
    progress.Abort("not a WebP file");
    return false;
  }
  const int64_t declared = static_cast<int64_t>(webp_format::RiffSize(head)) + webp_format::kRiffChunkHeader;
  // A size field below the header's own length still leaves the header read.
  const int64_t length = std::max<int64_t>(sizeof head, std::min(declared, available));
  file.resize(static_cast<size_t>(length));
  std::memcpy(file.data(), head, sizeof head);
  const int64_t rest = length - static_cast<int64_t>(sizeof head);
  if (stream.Read(file.data() + sizeof head, rest) != rest) {
    progress.Abort("read error");
    return false;
  }
  return true;
}

}  // namespace

void ReadWebpStream(TStream& stream, TImBitmap& bitmap, TIOParamsVals& params, bool info_only,
                    TCodecProgress& progress) {
  try {
    std::vector<uint8_t> file;
    if (!ReadFileBytes(stream, file, progress)) return;
    WebPBitstreamFeatures features;
    const VP8StatusCode status = WebPGetFeatures(file.data(), file.size(), &features);
    if (status == VP8_STATUS_NOT_ENOUGH_DATA) return progress.Abort("truncated WebP file");
    if (status != VP8_STATUS_OK) return progress.Abort("damaged WebP header");
    const int64_t w = features.width;
    const int64_t h = features.height;
    if (w <= 0 || h <= 0) return progress.Abort("WebP image without pixels");
    if (w > webp_format::kMaxSide || h > webp_format::kMaxSide) {
      return progress.Abort("image too large (" + SizeText(w, h) + ")");
    }

    params.Width = static_cast<int32_t>(w);
    params.Height = static_cast<int32_t>(h);
    params.OriginalWidth = params.Width;
    params.OriginalHeight = params.Height;
    params.BitsPerSample = 8;
    params.SamplesPerPixel = features.has_alpha ? 4 : 3;
    params.SetDpiX(TIOParamsVals::kDefaultDpi);
    params.SetDpiY(TIOParamsVals::kDefaultDpi);
    params.WebP_FileLossless = features.format == 2;
    params.WebP_Animated = features.has_animation != 0;

    int frames = 1;
    {
      const WebPData data{file.data(), file.size()};
      std::unique_ptr<WebPDemuxer, TDemuxFree> demux(WebPDemux(&data));
      if (demux != nullptr) {
        frames = std::max<int>(1, static_cast<int>(WebPDemuxGetI(demux.get(), WEBP_FF_FRAME_COUNT)));
        TWebpMetadata meta;
        const uint32_t flags = WebPDemuxGetI(demux.get(), WEBP_FF_FORMAT_FLAGS);
        if (flags & EXIF_FLAG) meta.Exif = Chunk(demux.get(), "EXIF");
        if (flags & XMP_FLAG) meta.Xmp = Chunk(demux.get(), "XMP ");
        if (flags & ICCP_FLAG) meta.Icc = Chunk(demux.get(), "ICCP");
        webp_detail::StoreWebpMetadata(meta, params);
      }
    }
    params.SetImageCount(frames);

    // Lossless data (and an animation's canvas) can stand for far more
    // pixels per byte than lossy data; both bounds leave room for real files.
    const int64_t per_byte = features.format == 1 ? webp_format::kMaxLossyPixelsPerByte
                                                  : webp_format::kMaxLosslessPixelsPerByte;
    if (!DataCanYield(w, h, static_cast<int64_t>(file.size()), per_byte)) {
      return progress.Abort("WebP file too short for " + SizeText(w, h) + " pixels");
    }
    if (info_only) return;
    // Sized before decoding, so that a parameters-only read tells exactly
    // where a load would leave the bitmap.
    if (!bitmap.Allocate(static_cast<int32_t>(w), static_cast<int32_t>(h), im24RGB)) {
      return progress.Abort("not enough memory for " + SizeText(w, h) + " pixels");
    }
    if (features.has_animation) {
      DecodeFirstFrame(file, bitmap, progress);
    } else {
      DecodeStill(file, features.has_alpha != 0, bitmap, progress);
    }
  } catch (const std::bad_alloc&) {
    progress.Abort("not enough memory to read the WebP file");
  } catch (...) {
    progress.Abort("the WebP file could not be read");
  }
}

bool IsWebpStream(TStream& stream) {
  uint8_t head[webp_format::kRiffHeaderSize] = {};
  const int64_t got = stream.Read(head, sizeof head);
  if (got > 0) stream.Seek(-got, TSeekOrigin::soCurrent);
  return got == static_cast<int64_t>(sizeof head) && webp_format::IsRiffWebp(head);
}

}  // namespace tessaly
