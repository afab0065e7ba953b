// Tessaly: frame composition, the load of GIF files and streams: frames
// 0..N drawn over each other on the logical screen.
#include <algorithm>
#include <string>

#include "codecs/gif/gif.h"
#include "codecs/gif/gif_format.h"
#include "io/codec_record.h"
#include "io/data_limits.h"
#include "io/image_limits.h"
#include "io/image_io.h"
#include "raster/canvas_resize.h"

namespace tessaly {

namespace {

constexpr int kDisposeToBackground = 2;
constexpr int kDisposeToPrevious = 3;

struct TFrameRect {
  int32_t X = 0, Y = 0, Width = 0, Height = 0;
};

// Draws frame (im24RGB with its alpha channel, if any) at (x, y): pixels of
// alpha 0 leave the canvas as it is, and the canvas alpha keeps the larger
// value. Parts beyond the canvas are cut off.
void DrawFrame(const TImBitmap& frame, TImBitmap& canvas, int32_t x0, int32_t y0) {
  const int32_t width = static_cast<int32_t>(std::clamp<int64_t>(int64_t{canvas.Width()} - x0, 0, frame.Width()));
  const int32_t height = static_cast<int32_t>(std::clamp<int64_t>(int64_t{canvas.Height()} - y0, 0, frame.Height()));
  if (width == 0 || height == 0) return;
  const TImBitmap* frame_alpha = frame.ExistingAlphaChannel();
  TImBitmap* canvas_alpha = canvas.AlphaChannel();
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* src = frame.ScanLine(y);
    uint8_t* dst = canvas.ScanLine(y0 + y) + 3 * static_cast<ptrdiff_t>(x0);
    uint8_t* dst_alpha = canvas_alpha->ScanLine(y0 + y) + x0;
    if (frame_alpha == nullptr) {
      std::copy(src, src + 3 * static_cast<ptrdiff_t>(width), dst);
      std::fill(dst_alpha, dst_alpha + width, uint8_t{255});
      continue;
    }
    const uint8_t* src_alpha = frame_alpha->ScanLine(y);
    for (int32_t x = 0; x < width; ++x) {
      if (src_alpha[x] != 0) {
        dst[3 * x] = src[3 * x];
        dst[3 * x + 1] = src[3 * x + 1];
        dst[3 * x + 2] = src[3 * x + 2];
      }
      dst_alpha[x] = std::max(dst_alpha[x], src_alpha[x]);
    }
  }
}

// The canvas under a frame that is to be put back afterwards.
struct TSavedArea {
  TImBitmap Pixels;
  TImBitmap Alpha;
  TFrameRect Rect;

  void Save(TImBitmap& canvas, const TFrameRect& rect) {
    Rect = rect;
    const int32_t w = std::min(rect.Width, canvas.Width() - std::min(rect.X, canvas.Width()));
    const int32_t h = std::min(rect.Height, canvas.Height() - std::min(rect.Y, canvas.Height()));
    if (w <= 0 || h <= 0 || !Pixels.Allocate(w, h, im24RGB) || !Alpha.Allocate(w, h, im8g)) {
      Pixels.FreeImage();
      return;
    }
    canvas.CopyRectTo(Pixels, rect.X, rect.Y, w, h, 0, 0);
    canvas.AlphaChannel()->CopyRectTo(Alpha, rect.X, rect.Y, w, h, 0, 0);
  }
  void Restore(TImBitmap& canvas) const {
    if (Pixels.IsEmpty()) return;
    Pixels.CopyRectTo(canvas, 0, 0, Pixels.Width(), Pixels.Height(), Rect.X, Rect.Y);
    Alpha.CopyRectTo(*canvas.AlphaChannel(), 0, 0, Alpha.Width(), Alpha.Height(), Rect.X, Rect.Y);
  }
};

}  // namespace

int ComposeGifFrame(TLoadArgs& args) {
  TStream& stream = args.Stream;
  TIOParamsVals& params = args.Params;
  TCodecProgress& progress = args.Progress;
  const int64_t start = stream.Position();
  const int64_t file_size = stream.Size() - start;
  const int wanted = params.GifImageIndex;
  // Frames before the wanted one report nothing, but a cancel still stops them.
  TCodecProgress quiet;
  quiet.Sender = progress.Sender;
  quiet.Aborted = progress.Aborted;
  quiet.Reason = progress.Reason;

  TImBitmap canvas;
  bool canvas_used = false;
  TImBitmap result;
  bool have_result = false;
  TImPixelLayout result_format = imNoFormat;
  int previous_disposal = 0;
  TFrameRect previous;
  TSavedArea saved;
  int frame_count = 0;

  for (int i = 0;; ++i) {
    stream.SetPosition(start);
    params.SetImageIndex(i);
    // Every pass reads the file's comments again; the list keeps one copy.
    params.GifComments.clear();
    TImBitmap frame;
    std::unique_ptr<TImMask> mask;
    ReadGifStream(stream, frame, frame_count, false, mask, false, i < wanted ? quiet : progress, params);
    if (progress.IsAborted() || !CheckFrameCount(frame_count, progress)) break;
    if (frame.IsEmpty()) {
      // A frame of no pixels, or no frame at all: an empty picture is no
      // picture. Later frames keep what was composed before them.
      if (i == 0) {
        progress.Abort("no image in the file");
      }
      break;
    }
    if (mask != nullptr) frame.AlphaChannel()->CopyFromMask(mask.get());
    const TImPixelLayout frame_format = frame.PixelFormat();

    if (frame_count > 1) {
      const TColor background = RGBToColor(params.GifBackground);
      const int32_t canvas_w = std::max(params.GifScreenWidth, frame.Width());
      const int32_t canvas_h = std::max(params.GifScreenHeight, frame.Height());
      if (canvas_used && previous_disposal == kDisposeToBackground) {
        const int32_t x2 = previous.X + previous.Width - 1, y2 = previous.Y + previous.Height - 1;
        canvas.FillRect(previous.X, previous.Y, x2, y2, background);
        canvas.AlphaChannel()->FillRect(previous.X, previous.Y, x2, y2, 0);
      } else if (canvas_used && previous_disposal == kDisposeToPrevious) {
        saved.Restore(canvas);
      }
      // The screen is only a number in the header: a canvas far beyond what
      // the file's bytes could ever paint is a damaged or hostile file.
      if (!CheckImageSize(canvas_w, canvas_h, 32, progress)) break;
      if (!DataCanYield(std::max(canvas_w, canvas.Width()), std::max(canvas_h, canvas.Height()), file_size,
                        gif::kMaxPixelsPerByte)) {
        progress.Abort("image too large for its data (" + std::to_string(canvas_w) + " x " + std::to_string(canvas_h) + ")");
        break;
      }
      if (!canvas_used) {
        if (!canvas.Allocate(canvas_w, canvas_h, im24RGB)) {
          progress.Abort("not enough memory for " + std::to_string(canvas_w) + " x " + std::to_string(canvas_h));
          break;
        }
        canvas.Fill(background);
        canvas.AlphaChannel()->Fill(0);
        canvas_used = true;
      } else if (canvas.Width() < canvas_w || canvas.Height() < canvas_h) {
        if (!ResizeCanvas(canvas, std::max(canvas.Width(), canvas_w), std::max(canvas.Height(), canvas_h), 0, 0,
                          255, background)) {
          progress.Abort("not enough memory for " + std::to_string(canvas_w) + " x " + std::to_string(canvas_h));
          break;
        }
      }
      const TFrameRect rect{params.GifXPos, params.GifYPos, frame.Width(), frame.Height()};
      if (params.GifDisposal == kDisposeToPrevious) saved.Save(canvas, rect);
      if (frame_format != im24RGB) frame.ConvertToPixelFormat(im24RGB);
      DrawFrame(frame, canvas, rect.X, rect.Y);
      previous = rect;
      previous_disposal = params.GifDisposal;
      // The result is a picture of the whole canvas.
      params.GifDisposal = kDisposeToBackground;
      params.GifXPos = 0;
      params.GifYPos = 0;
      have_result = true;
    } else {
      result.AssignByTaking(frame);
      have_result = true;
    }
    result_format = frame_format;
    progress.PercentPerUnit = 1;
    progress.Report(i * 100 / frame_count);
    if (i + 1 >= frame_count || i >= wanted) break;
  }

  params.SetImageIndex(wanted);
  if (!progress.IsAborted() && have_result) {
    TImBitmap& target = args.Bitmap;
    target.AssignByTaking(canvas_used ? canvas : result);
    if (target.PixelFormat() != result_format) target.ConvertToPixelFormat(result_format);
  }
  if (progress.Sender != nullptr) {
    progress.Sender->SetBackground(RGBToColor(params.GifTransparent ? params.GifTransparentColor : params.GifBackground));
  }
  return frame_count;
}

void MeasureGifFrame(TLoadArgs& args) {
  TIOParamsVals& params = args.Params;
  TCodecProgress& progress = args.Progress;
  const TGifLzwDecoder decoder = params.GifLzwDecoder != nullptr ? params.GifLzwDecoder : RegisteredGifLzwDecoder();
  if (params.GifImageIndex != 0 || decoder != &GifLzwDecode) {
    // Later frames are drawn over the earlier ones, and another decoder may
    // fail elsewhere: only the load itself knows.
    ComposeGifFrame(args);
    if (!progress.IsAborted()) {
      params.Width = args.Bitmap.Width();
      params.Height = args.Bitmap.Height();
    }
    return;
  }
  TStream& stream = args.Stream;
  const int64_t file_size = stream.Size() - stream.Position();
  int frame_count = 0;
  std::unique_ptr<TImMask> unused;
  params.Width = params.Height = 0;  // stays so when no frame is reached
  ReadGifStream(stream, args.Bitmap, frame_count, true, unused, false, progress, params, /*measure=*/true);
  if (progress.IsAborted()) return;
  if (params.Width == 0 || params.Height == 0) {
    progress.Abort("no image in the file");
    return;
  }
  if (frame_count > 1) {
    // A file of several frames gives a picture of the whole canvas.
    const int32_t canvas_w = std::max(params.GifScreenWidth, params.Width);
    const int32_t canvas_h = std::max(params.GifScreenHeight, params.Height);
    if (!DataCanYield(canvas_w, canvas_h, file_size, gif::kMaxPixelsPerByte)) {
      progress.Abort("image too large for its data (" + std::to_string(canvas_w) + " x " + std::to_string(canvas_h) + ")");
      return;
    }
    params.Width = canvas_w;
    params.Height = canvas_h;
  }
}

}  // namespace tessaly
