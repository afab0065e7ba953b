// Tessaly: writing AVIF files through libheif's AV1 encoder.
#include <libheif/heif.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codecs/heif/heif_codec.h"
#include "codecs/tiff/tiff.h"

namespace tessaly {

namespace {

// The child's answer on the pipe: one status byte, then the file (status
// kChildOk) or a reason (status kChildFailed).
constexpr uint8_t kChildOk = 1;
// The parent only tests the first byte for kChildOk, so any other value, this one included, is
// taken as failure with the bytes after it as the reason.
constexpr uint8_t kChildFailed = 2;
// A child that has said nothing for this long is stuck (a lock some other
// thread held when the process was copied), not slow: it is ended.
constexpr int kChildSilenceMs = 300 * 1000;

// Deleters that let std::unique_ptr release each libheif object on every early return of Encode.
struct TContextFree {
  void operator()(heif_context* c) const { heif_context_free(c); }
};
struct TEncoderFree {
  void operator()(heif_encoder* e) const { heif_encoder_release(e); }
};
struct TImageFree {
  void operator()(heif_image* i) const { heif_image_release(i); }
};
struct TEncodingOptionsFree {
  void operator()(heif_encoding_options* o) const { heif_encoding_options_free(o); }
};

// Loops because write may take fewer bytes than asked; it retries on EINTR and returns false on
// any other error or on a write of zero bytes.
bool WriteAll(int fd, const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// libheif hands the file over in pieces; the callback never throws.
heif_error CollectBytes(heif_context*, const void* data, size_t size, void* userdata) {
  // Appends each piece to the std::vector passed as userdata to heif_context_write; a failed
  // allocation in insert becomes a libheif memory error instead of an exception leaving the
  // callback.
  try {
    auto* out = static_cast<std::vector<uint8_t>*>(userdata);
    const auto* bytes = static_cast<const uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
    return {heif_error_Ok, heif_suberror_Unspecified, "ok"};
  } catch (...) {
    return {heif_error_Memory_allocation_error, heif_suberror_Unspecified, "not enough memory"};
  }
}

// The encode proper. Every input here is 8 bits per sample: the Debian
// build of the AV1 encoder asserts (and so ends the process) on 10-bit
// input unless the chroma is 4:2:2, while 8-bit input encoded at every
// chroma, size and lossless setting tried.
bool Encode(const uint8_t* pixels, int width, int height, int channels, int quality,
            const std::vector<uint8_t>& exif, int orientation, std::vector<uint8_t>& file, std::string& reason) {
  std::unique_ptr<heif_context, TContextFree> context(heif_context_alloc());
  heif_encoder* raw_encoder = nullptr;
  // A failed context allocation and a libheif without an AV1 encoder both end here; the encoder is
  // wrapped only once it exists.
  if (!context || heif_context_get_encoder_for_format(context.get(), heif_compression_AV1, &raw_encoder).code !=
                      heif_error_Ok) {
    reason = "no AV1 encoder";
    return false;
  }
  std::unique_ptr<heif_encoder, TEncoderFree> encoder(raw_encoder);
  // Quality outside 0 to 100 is clamped, e.g. 120 becomes 100 and -5 becomes 0.
  heif_encoder_set_lossy_quality(encoder.get(), std::clamp(quality, 0, 100));

  heif_image* raw_image = nullptr;
  // Only 4 channels gives RGBA; any other count is taken as RGB, which matches the 3 or 4 that
  // WriteAvifStream passes.
  const heif_chroma chroma = channels == 4 ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB;
  if (heif_image_create(width, height, heif_colorspace_RGB, chroma, &raw_image).code != heif_error_Ok) {
    reason = "not enough memory";
    return false;
  }
  std::unique_ptr<heif_image, TImageFree> image(raw_image);
  // One interleaved plane of 8 bits per sample holds all the channels.
  if (heif_image_add_plane(image.get(), heif_channel_interleaved, width, height, 8).code != heif_error_Ok) {
    reason = "not enough memory";
    return false;
  }
  int stride = 0;
  uint8_t* plane = heif_image_get_plane(image.get(), heif_channel_interleaved, &stride);
  // The source rows are tightly packed while the plane's stride may be larger, so rows are copied
  // one by one: width 100 with 4 channels copies 400 bytes into each stride-sized row.
  const size_t row_bytes = static_cast<size_t>(width) * channels;
  for (int y = 0; y < height; ++y)
    std::memcpy(plane + static_cast<ptrdiff_t>(y) * stride, pixels + y * row_bytes, row_bytes);

  std::unique_ptr<heif_encoding_options, TEncodingOptionsFree> options(heif_encoding_options_alloc());
  // Only 2 to 8 are passed on; 1 (upright), the 0 used when there is no EXIF, and any value out of
  // range leave libheif's default.
  if (orientation >= 2 && orientation <= 8) options->image_orientation = static_cast<heif_orientation>(orientation);
  heif_image_handle* handle = nullptr;
  heif_error err = heif_context_encode_image(context.get(), image.get(), encoder.get(), options.get(), &handle);
  if (err.code != heif_error_Ok) {
    reason = std::string("the AV1 encoder failed (") + err.message + ")";
    return false;
  }
  // The EXIF block is tied to the encoded image's handle; the handle serves only that, so it is
  // released before the file is written.
  if (!exif.empty()) heif_context_add_exif_metadata(context.get(), handle, exif.data(), static_cast<int>(exif.size()));
  heif_image_handle_release(handle);
  // Writer API version 1, with CollectBytes appending the whole file to `file`.
  heif_writer writer{1, CollectBytes};
  err = heif_context_write(context.get(), &writer, &file);
  if (err.code != heif_error_Ok) {
    reason = std::string("cannot write the file (") + err.message + ")";
    return false;
  }
  return true;
}

// Runs in the forked child: encodes, sends one status byte and then the file or the reason on fd,
// and exits without returning. An exception from Encode is reported as lack of memory; the exit
// status is 0 only when every byte reached the pipe.
[[noreturn]] void RunChild(int fd, const uint8_t* pixels, int width, int height, int channels, int quality,
                           const std::vector<uint8_t>& exif, int orientation) {
  std::vector<uint8_t> file;
  std::string reason;
  bool ok = false;
  try {
    ok = Encode(pixels, width, height, channels, quality, exif, orientation, file, reason);
  } catch (...) {
    reason = "not enough memory";
  }
  const uint8_t status = ok ? kChildOk : kChildFailed;
  const bool sent = WriteAll(fd, &status, 1) &&
                    (ok ? WriteAll(fd, file.data(), file.size()) : WriteAll(fd, reason.data(), reason.size()));
  ::close(fd);
  // _exit: the child must not run the parent's exit handlers or flush its streams.
  ::_exit(sent ? 0 : 1);
}

// Converts the bitmap to interleaved R, G, B (and A) rows.
std::vector<uint8_t> InterleavedRows(TImBitmap& source, bool with_alpha) {
  TImBitmap converted;
  const TImBitmap* rgb = &source;
  // A bitmap not already 24-bit RGB is copied and converted, so the caller's bitmap stays
  // unchanged.
  if (source.PixelFormat() != im24RGB) {
    converted.Assign(source);
    converted.ConvertToPixelFormat(im24RGB);
    rgb = &converted;
  }
  const int width = rgb->Width();
  const int channels = with_alpha ? 4 : 3;
  std::vector<uint8_t> rows(static_cast<size_t>(width) * channels * rgb->Height());
  // The alpha plane comes from the source bitmap; WriteAvifStream asks for alpha only when that
  // plane has the bitmap's width and height.
  const TImBitmap* alpha = with_alpha ? source.ExistingAlphaChannel() : nullptr;
  for (int y = 0; y < rgb->Height(); ++y) {
    const uint8_t* in = rgb->ScanLine(y);
    const uint8_t* a = alpha != nullptr ? alpha->ScanLine(y) : nullptr;
    uint8_t* out = rows.data() + static_cast<size_t>(y) * width * channels;
    for (int x = 0; x < width; ++x, in += 3, out += channels) {
      // The stored order is B, G, R, so the bytes are swapped into the R, G, B order given to
      // libheif.
      out[0] = in[2];
      out[1] = in[1];
      out[2] = in[0];
      if (a != nullptr) out[3] = a[x];
    }
  }
  return rows;
}

}  // namespace

// Runs Encode in a forked child so that an encoder assertion or hang ends only the child; the
// parent collects the child's whole answer from a pipe, reaps the child and then judges the
// answer. Returns the AVIF bytes, or an empty vector with reason set.
std::vector<uint8_t> EncodeAvifIsolated(const uint8_t* pixels, int width, int height, int channels, int quality,
                                        const std::vector<uint8_t>& exif, int orientation, std::string& reason) {
  int fds[2];
  if (::pipe(fds) != 0) {
    reason = "cannot start the AV1 encoder";
    return {};
  }
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    reason = "cannot start the AV1 encoder";
    return {};
  }
  // This branch never returns: RunChild ends in _exit.
  if (child == 0) {
    ::close(fds[0]);
    RunChild(fds[1], pixels, width, height, channels, quality, exif, orientation);
  }
  ::close(fds[1]);
  std::vector<uint8_t> answer;
  uint8_t buffer[65536];
  bool stuck = false;
  for (;;) {
    pollfd wait_for{fds[0], POLLIN, 0};
    // Each poll restarts the timeout, so only kChildSilenceMs of silence between pieces counts as
    // stuck, not the total encode time.
    const int ready = ::poll(&wait_for, 1, kChildSilenceMs);
    if (ready < 0 && errno == EINTR) continue;
    // After the kill the loop breaks and waitpid below reaps the killed child.
    if (ready == 0) {
      stuck = true;
      ::kill(child, SIGKILL);
      break;
    }
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // 0 is end of file, when the child has closed the pipe or exited; a read error also stops
    // reading, and the checks below judge what arrived.
    if (n <= 0) break;
    answer.insert(answer.end(), buffer, buffer + n);
  }
  ::close(fds[0]);
  int status = 0;
  // waitpid is retried on EINTR; the child is reaped on every path, the stuck one included.
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (stuck) {
    reason = "the AV1 encoder did not finish";
    return {};
  }
  // A signal, such as the abort from an encoder assertion, is reported even when part of an answer
  // arrived.
  if (WIFSIGNALED(status)) {
    reason = "the AV1 encoder crashed (signal " + std::to_string(WTERMSIG(status)) + ")";
    return {};
  }
  // A nonzero exit means a write to the pipe failed, so the answer may be cut short and is not
  // used.
  if (answer.empty() || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    reason = "the AV1 encoder ended without a result";
    return {};
  }
  // A failure answer carries its reason after the status byte; an empty reason gets a generic one.
  if (answer[0] != kChildOk) {
    reason.assign(answer.begin() + 1, answer.end());
    if (reason.empty()) reason = "the AV1 encoder failed";
    return {};
  }
  // Drops the status byte; what remains is the file.
  answer.erase(answer.begin());
  return answer;
}

// Converts the bitmap to interleaved rows, builds an EXIF block with the orientation reset, and
// hands both to the isolated encoder; any failure aborts progress with its reason.
void WriteAvifStream(TStream& stream, TImBitmap& bitmap, TIOParamsVals& params, TCodecProgress& progress) {
  if (bitmap.IsEmpty()) {
    progress.Abort("no image to write");
    return;
  }
  const TImBitmap* alpha = bitmap.ExistingAlphaChannel();
  // Alpha is written only when the plane exists, AlphaFull() is false and the plane has the
  // bitmap's size; otherwise 3 channels are written.
  const bool with_alpha = alpha != nullptr && !bitmap.AlphaFull() &&
                          alpha->Width() == bitmap.Width() && alpha->Height() == bitmap.Height();
  const std::vector<uint8_t> rows = InterleavedRows(bitmap, with_alpha);

  // The file's own rotation turns the photo the way its EXIF orientation
  // asked; the EXIF block then says "upright" so no reader turns it twice.
  const int orientation = params.HasExif ? params.ExifOrientation : 0;
  std::vector<uint8_t> exif;
  if (params.HasExif) {
    // A copy is edited so that the caller's parameters keep their orientation.
    TIOParamsVals copy(params);
    copy.ExifOrientation = 1;
    copy.TiffOrientation = 1;
    // The pixel dimensions are set to the bitmap's size only when the source EXIF recorded either
    // of them.
    if (copy.ExifPixelXDimension != 0 || copy.ExifPixelYDimension != 0) {
      copy.ExifPixelXDimension = bitmap.Width();
      copy.ExifPixelYDimension = bitmap.Height();
    }
    exif = BuildExifBlock(copy);
  }
  std::string reason;
  const std::vector<uint8_t> file = EncodeAvifIsolated(rows.data(), bitmap.Width(), bitmap.Height(),
                                                       with_alpha ? 4 : 3, params.AVIF_Quality, exif,
                                                       orientation, reason);
  // An empty result is taken as failure, with the reason set along the encoder path.
  if (file.empty()) {
    progress.Abort(reason);
    return;
  }
  // A short write is reported as failure; the bytes already written stay in the stream.
  if (stream.Write(file.data(), static_cast<int64_t>(file.size())) != static_cast<int64_t>(file.size()))
    progress.Abort("cannot write the file");
}

}  // namespace tessaly
