// Tessaly: camera raw files through libraw, from a memory buffer.
#include <libraw/libraw.h>

#include <algorithm>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "codecs/raw/raw_codec.h"
#include "io/data_limits.h"

namespace tessaly {

namespace {

// libraw's own cap on what one file may make it allocate.
constexpr unsigned kRawMemoryMb = 1024;
// Sensor samples one byte of the file may yield: uncompressed data gives
// under one, the lossless codings of flat areas a few; anything claiming
// more is a lying header.
constexpr int64_t kSamplesPerByte = 16;
// The largest developed side taken: past any sensor made.
constexpr int kLargestSide = 30000;

// libraw reports damaged data through these; the default ones print.
// They never throw.
void QuietMemoryError(void*, const char*, const char*) {}
void QuietDataError(void*, const char*, const int) {}

struct TProcessedFree {
  void operator()(libraw_processed_image_t* image) const { LibRaw::dcraw_clear_mem(image); }
};

std::string RawError(const char* what, int code) {
  return std::string(what) + " (" + LibRaw::strerror(code) + ")";
}

// The whole development; a false return has set the reason.
bool Develop(LibRaw& raw, std::vector<uint8_t>& file, TLoadArgs& args) {
  TCodecProgress& progress = args.Progress;
  raw.set_memerror_handler(QuietMemoryError, nullptr);
  raw.set_dataerror_handler(QuietDataError, nullptr);
  libraw_output_params_t& options = raw.imgdata.params;
  options.use_camera_wb = 1;
  options.output_color = 1;  // sRGB
  options.output_bps = 8;
  options.max_raw_memory_mb = kRawMemoryMb;

  int code = raw.open_buffer(file.data(), file.size());
  if (code != LIBRAW_SUCCESS) {
    progress.Abort(code == LIBRAW_FILE_UNSUPPORTED ? "not a camera raw file" : RawError("cannot open the raw file", code));
    return false;
  }
  const libraw_image_sizes_t& sizes = raw.imgdata.sizes;
  if (!DataCanYield(sizes.raw_width, sizes.raw_height, static_cast<int64_t>(file.size()), kSamplesPerByte)) {
    progress.Abort("raw frame too large for the file (" + std::to_string(sizes.raw_width) + " x " +
                   std::to_string(sizes.raw_height) + ")");
    return false;
  }
  code = raw.adjust_sizes_info_only();
  if (code != LIBRAW_SUCCESS) {
    progress.Abort(RawError("cannot size the raw frame", code));
    return false;
  }
  const int width = sizes.iwidth;
  const int height = sizes.iheight;
  if (width <= 0 || height <= 0 || width > kLargestSide || height > kLargestSide) {
    progress.Abort("raw frame of an unusable size (" + std::to_string(width) + " x " + std::to_string(height) + ")");
    return false;
  }
  args.Params.Width = width;
  args.Params.Height = height;
  args.Params.OriginalWidth = width;
  args.Params.OriginalHeight = height;
  args.Params.BitsPerSample = 8;
  args.Params.SamplesPerPixel = 3;
  if (args.InfoOnly) return true;

  // adjust_sizes_info_only leaves the frame sized for output only; the
  // development starts from the file again.
  raw.recycle();
  raw.set_memerror_handler(QuietMemoryError, nullptr);
  raw.set_dataerror_handler(QuietDataError, nullptr);
  code = raw.open_buffer(file.data(), file.size());
  if (code == LIBRAW_SUCCESS) code = raw.unpack();
  if (code != LIBRAW_SUCCESS) {
    progress.Abort(RawError("cannot read the sensor data", code));
    return false;
  }
  progress.PercentPerUnit = 100.0 / 2;
  progress.Report(1);
  code = raw.dcraw_process();
  if (code != LIBRAW_SUCCESS) {
    progress.Abort(RawError("cannot develop the photo", code));
    return false;
  }
  std::unique_ptr<libraw_processed_image_t, TProcessedFree> image(raw.dcraw_make_mem_image(&code));
  if (!image || code != LIBRAW_SUCCESS) {
    progress.Abort(RawError("cannot develop the photo", code));
    return false;
  }
  if (image->type != LIBRAW_IMAGE_BITMAP || image->bits != 8 || (image->colors != 3 && image->colors != 1) ||
      image->width == 0 || image->height == 0 ||
      static_cast<uint64_t>(image->data_size) <
          static_cast<uint64_t>(image->width) * image->height * image->colors) {
    progress.Abort("developed photo of an unexpected layout");
    return false;
  }
  const int out_width = image->width;
  const int out_height = image->height;
  const TImPixelLayout format = image->colors == 3 ? im24RGB : im8g;
  if (!args.Bitmap.Allocate(out_width, out_height, format)) {
    progress.Abort("not enough memory");
    return false;
  }
  const size_t row_bytes = static_cast<size_t>(out_width) * image->colors;
  for (int y = 0; y < out_height; ++y) {
    const uint8_t* in = image->data + y * row_bytes;
    uint8_t* out = args.Bitmap.ScanLine(y);
    if (format == im8g) {
      std::copy(in, in + row_bytes, out);
      continue;
    }
    for (int x = 0; x < out_width; ++x, in += 3, out += 3) {
      out[0] = in[2];  // TRGB is blue, green, red
      out[1] = in[1];
      out[2] = in[0];
    }
  }
  args.Params.Width = out_width;
  args.Params.Height = out_height;
  args.Params.OriginalWidth = out_width;
  args.Params.OriginalHeight = out_height;
  args.Params.SamplesPerPixel = image->colors;
  progress.Report(2);
  return true;
}

}  // namespace

void LoadRawCodec(TLoadArgs& args) {
  const int64_t start = args.Stream.Position();
  const int64_t available = args.Stream.Size() - start;
  if (available <= 0) {
    args.Progress.Abort("not a camera raw file");
    return;
  }
  std::vector<uint8_t> file(static_cast<size_t>(available));
  if (args.Stream.Read(file.data(), available) != available) {
    args.Progress.Abort("truncated file");
    return;
  }
  // The processor is large; it lives on the heap for one photo only.
  std::unique_ptr<LibRaw> raw(new (std::nothrow) LibRaw(LIBRAW_OPTIONS_NONE));
  if (!raw) {
    args.Progress.Abort("not enough memory");
    return;
  }
  Develop(*raw, file, args);
}

}  // namespace tessaly
