// Tessaly: the process-wide limits and the checks readers make with them.
#include "io/image_limits.h"

#include <mutex>
#include <string>

#include "io/data_limits.h"

namespace tessaly {
namespace {

// Every read and write of the shared limits in this file takes this lock.
std::mutex& LimitsMutex() {
  static std::mutex mutex;
  return mutex;
}

// The one process-wide limits record, default-built on first use.
TImageLimits& Limits() {
  static TImageLimits limits;
  return limits;
}

// Passes the reason to the progress relay's Abort and returns false, so a check can end with
// `return Refuse(...)`.
bool Refuse(const TCodecProgress& progress, const std::string& why) {
  progress.Abort(why);
  return false;
}

// A count equal to the limit passes; a refusal reads "too many frames: 12" and the like.
bool CheckCount(int64_t count, int64_t limit, const char* what, const TCodecProgress& progress) {
  if (count <= limit) return true;
  return Refuse(progress, std::string(what) + std::to_string(count));
}

std::string SizeText(int64_t width, int64_t height) {
  return std::to_string(width) + " x " + std::to_string(height);
}

}  // namespace

// Returns a copy taken under the lock, so one check works from a single consistent set even if a
// scope changes the limits meanwhile.
TImageLimits CurrentImageLimits() {
  std::lock_guard lock(LimitsMutex());
  return Limits();
}

// Installs the new limits for the whole process, not just this thread, and keeps the old ones for
// the destructor; nested scopes must end in reverse order for each to restore correctly.
TScopedImageLimits::TScopedImageLimits(const TImageLimits& limits) {
  std::lock_guard lock(LimitsMutex());
  previous_ = Limits();
  Limits() = limits;
}

TScopedImageLimits::~TScopedImageLimits() {
  std::lock_guard lock(LimitsMutex());
  Limits() = previous_;
}

// A zero or negative side passes this check. The products use 128 bits so two large 64-bit sides
// cannot overflow. Example: width 10 at 24 bits gives (240 + 31) / 32 * 4 = 32 bytes per row; a
// bit count of zero or less is taken as 1.
bool CheckImageSize(int64_t width, int64_t height, int bits_per_pixel, const TCodecProgress& progress) {
  if (width <= 0 || height <= 0) return true;
  const TImageLimits limits = CurrentImageLimits();
  const unsigned __int128 pixels = static_cast<unsigned __int128>(width) * static_cast<unsigned __int128>(height);
  // Rows are padded to whole bytes and 4-byte strides: count the padded row.
  const unsigned __int128 row_bytes =
      (static_cast<unsigned __int128>(width) * static_cast<unsigned __int128>(bits_per_pixel > 0 ? bits_per_pixel : 1) + 31) /
      32 * 4;
  if (width > limits.MaxSide || height > limits.MaxSide || pixels > static_cast<unsigned __int128>(limits.MaxPixels) ||
      row_bytes * static_cast<unsigned __int128>(height) > static_cast<unsigned __int128>(limits.MaxAllocationBytes)) {
    return Refuse(progress, "image too large: " + SizeText(width, height));
  }
  return true;
}

// Sizes the image at 32 bits per pixel first, then asks whether the available data can yield that
// many rows.
bool CheckImageFits(int64_t width, int64_t height, int64_t units_per_row, int64_t available, int64_t per_byte,
                    const TCodecProgress& progress) {
  if (!CheckImageSize(width, height, 32, progress)) return false;
  if (!DataCanYield(units_per_row, height, available, per_byte)) {
    return Refuse(progress, "image too large for its data: " + SizeText(width, height));
  }
  return true;
}

bool CheckAllocation(int64_t bytes, const TCodecProgress& progress) {
  if (bytes <= CurrentImageLimits().MaxAllocationBytes) return true;
  return Refuse(progress, "allocation too large: " + std::to_string(bytes) + " bytes");
}

bool CheckFrameCount(int64_t frames, const TCodecProgress& progress) {
  return CheckCount(frames, CurrentImageLimits().MaxFrames, "too many frames: ", progress);
}

bool CheckPageCount(int64_t pages, const TCodecProgress& progress) {
  return CheckCount(pages, CurrentImageLimits().MaxPages, "too many pages: ", progress);
}

bool CheckEntryCount(int64_t entries, const TCodecProgress& progress) {
  return CheckCount(entries, CurrentImageLimits().MaxEntries, "too many directory entries: ", progress);
}

bool CheckNestingDepth(int64_t depth, const TCodecProgress& progress) {
  return CheckCount(depth, CurrentImageLimits().MaxNestingDepth, "directories nested too deep: ", progress);
}

bool CheckMetadataBytes(int64_t bytes, const TCodecProgress& progress) {
  if (bytes <= CurrentImageLimits().MaxMetadataBytes) return true;
  return Refuse(progress, "metadata too large: " + std::to_string(bytes) + " bytes");
}

namespace {
// Per thread, so reads on other threads do not add to this depth.
thread_local int nested_reads = 0;
}  // namespace

TNestedRead::TNestedRead() { ++nested_reads; }
TNestedRead::~TNestedRead() { --nested_reads; }
// The outermost read counts as depth 0: with MaxNestingDepth 2, three live reads pass and a fourth
// is refused.
bool TNestedRead::Enter(const TCodecProgress& progress) const { return CheckNestingDepth(nested_reads - 1, progress); }
int TNestedRead::Depth() { return nested_reads; }

}  // namespace tessaly
