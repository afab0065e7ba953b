// Tessaly: the bitmap container: storage, size, palette and alpha.
#include "raster/bitmap.h"

#include <algorithm>
#include <cstring>

#include "platform/system_info.h"
#include "raster/bitmap_file.h"
#include "raster/bitmap_legacy.h"
#include "raster/pixel_memory.h"

namespace tessaly {

namespace {

// A value above 0 replaces the memory-based threshold in DefaultFileThreshold; 0 or less leaves
// that threshold in use.
int64_t g_file_threshold_override = 0;
// Decides whether AllocateStorage may retry a failed memory block as a temporary file.
bool g_temp_file_fallback = true;

// Pixel data starts at a multiple of 64 bytes.
constexpr uintptr_t kBlockAlign = 64;
// Extra bytes added to each block so that rounding the start up, by at most 63 bytes, still leaves
// the full size.
constexpr int64_t kBlockSlack = 128;
// No image of this system comes near a terabyte; a larger request is a lying
// header, refused before the allocator sees it.
constexpr int64_t kMaxImageBytes = int64_t{1} << 40;

}  // namespace

void SetProcessFileThreshold(int64_t bytes) { g_file_threshold_override = bytes; }

void SetTempFileFallback(bool allowed) { g_temp_file_fallback = allowed; }

int64_t DefaultFileThreshold() {
  // The override is checked before the cached value, so it takes effect even after that value has
  // been computed.
  if (g_file_threshold_override > 0) return g_file_threshold_override;
  static const int64_t from_memory = [] {
    const int64_t total = PhysicalMemoryBytes();
    // Memory divided by 1.3, or 33554432 bytes when the total is unknown. For example, 17179869184
    // bytes of memory give 13215283987.
    return total > 0 ? static_cast<int64_t>(static_cast<double>(total) / 1.3) : int64_t{33554432};
  }();
  return from_memory;
}

// Rounds the row up to whole units of row_align bits and returns bytes. With 24 bits per pixel,
// width 10 and alignment 32, that is 240 bits, then 8 units, then 32 bytes. Gives -1 for a
// negative width, an alignment that is not a multiple of 8, or a row past INT32_MAX, which
// row_len_ cannot hold.
int64_t ComputeRowLen(int64_t width, TImPixelLayout format, int row_align) {
  if (width < 0 || row_align < 8 || row_align % 8 != 0) return -1;
  const int64_t bits = width * kBitsPerPixel[format];
  const int64_t len = (bits + row_align - 1) / row_align * (row_align / 8);
  return len > INT32_MAX ? -1 : len;
}

// The threshold is read once here; a later process-wide change does not reach this bitmap.
TImBitmap::TImBitmap() : file_threshold_(DefaultFileThreshold()) {}

TImBitmap::TImBitmap(int32_t width, int32_t height, TImPixelLayout format) : TImBitmap() {
  Allocate(width, height, format);
}

TImBitmap::~TImBitmap() { FreeStorage(); }

std::unique_ptr<TImBitmap> TImBitmap::CreateAlphaChannel(int32_t width, int32_t height,
                                                         TImBitmapStorage location) {
  auto alpha = std::make_unique<TImBitmap>();
  alpha->is_alpha_channel_ = true;
  // A legacy location becomes memory for the alpha channel. On success the channel is filled with
  // 255; on failure it is returned empty.
  alpha->location_ = location == imTBitmap ? imMemoryBuffer : location;
  if (alpha->Allocate(width, height, im8g)) alpha->Fill(255);
  return alpha;
}

void TImBitmap::FreeStorage() {
  // Buffers given through AttachBuffer are never freed here. Size, format, palette and alpha
  // survive; FreeImage clears those as well.
  if (block_ != nullptr && !external_) FreePixelBlock(block_, alloc_kind_);
  TImFileBuffer::Release(std::move(file_));
  legacy_.reset();
  block_ = nullptr;
  bits_ = nullptr;
  external_ = false;
  top_down_ = false;
}

void TImBitmap::FreeImage() {
  FreeStorage();
  palette_.clear();
  alpha_.reset();
  width_ = height_ = 0;
  row_len_ = 0;
  format_ = imNoFormat;
  shortcut_valid_ = false;
}

bool TImBitmap::AllocateBlock(int64_t size, bool zero) {
  // Both checks keep size plus slack from overflowing int64 and size_t.
  if (size > INT64_MAX - kBlockSlack || static_cast<uint64_t>(size) > SIZE_MAX - kBlockSlack) return false;
  block_ = AllocatePixelBlock(static_cast<size_t>(size + kBlockSlack), alloc_kind_, zero);
  if (block_ == nullptr) return false;
  // Rounds the address up to the next multiple of 64. A block at an address ending in 0x10 gets
  // bits_ 48 bytes further on.
  const uintptr_t start = (reinterpret_cast<uintptr_t>(block_) + kBlockAlign - 1) & ~(kBlockAlign - 1);
  bits_ = block_ + (start - reinterpret_cast<uintptr_t>(block_));
  return true;
}

bool TImBitmap::Allocate(int32_t width, int32_t height, TImPixelLayout format) {
  return AllocateStorage(width, height, format, true);
}

bool TImBitmap::AllocateStorage(int32_t width, int32_t height, TImPixelLayout format, bool zero) {
  // The same size and format with storage still present keeps the old pixels as they are, even
  // when zero was asked.
  if (shortcut_valid_ && width == width_ && height == height_ && format == format_ && bits_ != nullptr) {
    return true;
  }
  FreeStorage();
  alpha_.reset();
  shortcut_valid_ = false;
  storage_error_ = nullptr;
  if (location_ == imTBitmap) return AllocateLegacy(width, height, format, zero);
  // The format is checked against kPixelLayoutCount before it indexes kBitsPerPixel.
  const int64_t row_len = format < kPixelLayoutCount ? ComputeRowLen(width, format, row_align_) : -1;
  // The size is recorded before it is checked; fail() zeroes width, height and row length but
  // keeps format_.
  width_ = width;
  height_ = height;
  format_ = format;
  row_len_ = row_len < 0 ? 0 : static_cast<int32_t>(row_len);
  auto fail = [this] {
    width_ = height_ = 0;
    row_len_ = 0;
    return false;
  };
  if (width < 1 || height < 1 || format == imNoFormat || format >= kPixelLayoutCount || row_len <= 0) {
    return fail();
  }
  // Division keeps row_len × height from being formed. Row length 4096 with 300000000 rows exceeds
  // 2^40 / 300000000 = 3665 and is refused.
  if (row_len > kMaxImageBytes / height) return fail();
  if (format == im8p) {
    palette_.assign(256, TRGB{});
  }
  const int64_t size = row_len * height;
  // The kind asked for is settled by size: a temporary file only above the
  // threshold, memory only up to it.
  if (location_ == imTempFile && size < file_threshold_) location_ = imMemoryBuffer;
  // With a threshold of 32 MiB, a 40 MiB image asked for in memory goes to a file, and a 1 MiB
  // image asked for in a file goes to memory. An image exactly at the threshold keeps the location
  // asked for.
  if (location_ == imMemoryBuffer && size > file_threshold_) location_ = imTempFile;
  // A file that cannot be made falls back to memory.
  if (location_ == imTempFile && !AllocateFile(size, zero)) location_ = imMemoryBuffer;
  if (location_ == imMemoryBuffer && !AllocateBlock(size, zero)) {
    // Out of memory: a file still holds the picture.
    if (!g_temp_file_fallback || !AllocateFile(size, zero)) return fail();
    location_ = imTempFile;
  }
  alpha_full_ = false;
  shortcut_valid_ = true;
  return true;
}

bool TImBitmap::Holds(TImPixelLayout format) const {
  // Any non-legacy storage holds every format; legacy storage refuses 16-bit grey, which it keeps
  // as 8-bit, and whatever LegacyRefusal names.
  if (location_ != imTBitmap) return true;
  return format != imGray16 && LegacyRefusal(format) == nullptr;
}

bool TImBitmap::AllocateFile(int64_t size, bool zero) {
  file_ = TImFileBuffer::Create(size, zero);
  if (file_ == nullptr) return false;
  // Row r lies at offset r x RowLen, top row first.
  bits_ = file_->Data();
  // top_down_ also stops AllocateFrom and CanAdoptAsLegacy from handing file rows to another
  // bitmap unless that bitmap uses a file too.
  top_down_ = true;
  return true;
}

bool TImBitmap::AllocateLegacy(int32_t width, int32_t height, TImPixelLayout format, bool zero) {
  auto fail = [this] {
    width_ = height_ = 0;
    row_len_ = 0;
    return false;
  };
  // A non-null storage_error_ holds LegacyRefusal's reason for refusing the format.
  if (format > imNoFormat && format < kPixelLayoutCount) storage_error_ = LegacyRefusal(format);
  if (storage_error_ != nullptr || format == imNoFormat || format >= kPixelLayoutCount) {
    format_ = format;
    return fail();
  }
  // 16-bit grey is kept as 8-bit grey. Its block is still made large enough
  // for 16-bit rows, so that a writer that did not look at the format it got
  // spoils only its own picture.
  const int64_t asked_len = ComputeRowLen(width, format, 32);
  if (format == imGray16) format = im8g;
  // Width 100 in 16-bit grey asks for 200-byte rows, while row_len_ becomes 100. The block below
  // uses 200 bytes per row.
  const int64_t row_len = ComputeRowLen(width, format, 32);
  width_ = width;
  height_ = height;
  format_ = format;
  row_len_ = row_len < 0 ? 0 : static_cast<int32_t>(row_len);
  if (width < 1 || height < 1 || row_len <= 0 || asked_len <= 0) return fail();
  if (asked_len > kMaxImageBytes / height) return fail();
  const int64_t size = row_len * height;
  const int64_t physical = PhysicalMemoryBytes();
  // The size is refused only when it exceeds physical memory and that amount is known.
  if (physical > 0 && size > physical) return fail();
  if (format == im8p) palette_.assign(256, TRGB{});
  if (!AllocateBlock(asked_len * height, zero)) return fail();
  // Gives the legacy descriptor the new size, format and colours.
  SyncLegacy();
  alpha_full_ = false;
  shortcut_valid_ = true;
  return true;
}

// Creates the legacy descriptor on first need, then copies width, height and pixel bits into it.
// 8-bit grey gets a grey ramp, and a non-empty palette overrides the colours.
void TImBitmap::SyncLegacy() {
  if (location_ != imTBitmap || bits_ == nullptr) return;
  if (legacy_ == nullptr) legacy_ = std::make_unique<TLegacyBitmap>();
  legacy_->PixelBits = LegacyPixelBits(format_);
  legacy_->Width = width_;
  legacy_->Height = height_;
  if (format_ == im8g) legacy_->SetGreyRamp();
  if (!palette_.empty()) legacy_->SetColors(palette_.data(), PaletteLength());
}

// Takes storage pointers and dimensions; the palette and alpha channel are not moved. The source
// keeps its size fields but loses its storage, so callers free it afterwards. Location follows the
// storage: a file means a temporary file; otherwise memory, unless this bitmap is legacy.
void TImBitmap::TakeStorage(TImBitmap& from) {
  FreeStorage();
  block_ = from.block_;
  bits_ = from.bits_;
  external_ = from.external_;
  top_down_ = from.top_down_;
  file_ = std::move(from.file_);
  alloc_kind_ = from.alloc_kind_;
  width_ = from.width_;
  height_ = from.height_;
  format_ = from.format_;
  row_len_ = from.row_len_;
  from.block_ = from.bits_ = nullptr;
  from.external_ = from.top_down_ = false;
  from.legacy_.reset();
  if (file_ != nullptr) {
    location_ = imTempFile;
  } else if (location_ != imTBitmap) {
    location_ = imMemoryBuffer;
  }
  SyncLegacy();
}

bool TImBitmap::CanAdoptAsLegacy(const TImBitmap& from) const {
  // Adoption needs memory this bitmap could free itself: not a file, not external, bottom-up, the
  // same allocator kind, a format with legacy pixel bits other than 16-bit grey, and rows at
  // 32-bit alignment.
  return from.file_ == nullptr && !from.external_ && !from.top_down_ && from.alloc_kind_ == alloc_kind_ &&
         LegacyPixelBits(from.format_) != 0 && from.format_ != imGray16 &&
         ComputeRowLen(from.width_, from.format_, 32) == from.row_len_;
}

bool TImBitmap::RemapFile() {
  if (file_ == nullptr) return false;
  file_->Unmap();
  // bits_ becomes null when mapping fails.
  bits_ = file_->Map() ? file_->Data() : nullptr;
  return bits_ != nullptr;
}

bool TImBitmap::AttachBuffer(uint8_t* buffer, int32_t width, int32_t height, TImPixelLayout format,
                             bool top_down) {
  FreeImage();
  const int64_t row_len = ComputeRowLen(width, format, row_align_);
  if (buffer == nullptr || width < 1 || height < 1 || format == imNoFormat || row_len <= 0) return false;
  width_ = width;
  height_ = height;
  format_ = format;
  row_len_ = static_cast<int32_t>(row_len);
  // The caller keeps ownership: external_ stops FreeStorage from freeing the buffer.
  block_ = bits_ = buffer;
  external_ = true;
  top_down_ = top_down;
  location_ = imMemoryBuffer;
  if (format == im8p) palette_.assign(256, TRGB{});
  return true;
}

void TImBitmap::SetRowAlign(int bits) {
  // Only multiples of 8 are accepted. The shortcut is cleared so the next Allocate rebuilds even
  // at the same size.
  if (bits < 8 || bits % 8 != 0) return;
  row_align_ = bits;
  shortcut_valid_ = false;
}

void TImBitmap::SetLocation(TImBitmapStorage location) {
  shortcut_valid_ = false;
  if (location > imTBitmap) return;
  if (IsEmpty() || bits_ == nullptr) {
    location_ = location;
    return;
  }
  TImBitmap moved;
  moved.location_ = location;
  moved.file_threshold_ = file_threshold_;
  moved.alloc_kind_ = alloc_kind_;
  // Marking the copy as an alpha channel makes Assign skip the alpha channel, which stays with
  // this bitmap.
  moved.is_alpha_channel_ = true;  // the alpha channel is not copied; it stays here
  moved.Assign(*this);
  // If the copy failed, this bitmap keeps its storage and its old location.
  if (moved.IsEmpty()) return;
  // Set before TakeStorage so its legacy check sees the target.
  location_ = location;
  palette_ = moved.palette_;
  palette_used_ = moved.palette_used_;
  TakeStorage(moved);
  // Takes the location the copy settled on, since its size may have moved memory to a file or a
  // file to memory.
  location_ = moved.location_;
  SyncLegacy();
}

bool TImBitmap::SetSize(int32_t width, int32_t height) {
  if (width == width_ && height == height_) return true;
  if (IsEmpty()) return false;
  TImBitmap old;
  // The old storage moves to old, which frees it on return. If Allocate fails, the old pixels and
  // the alpha channel are lost and the size is zero.
  old.TakeStorage(*this);
  // Saved because Allocate drops the alpha channel and resets an 8-bit palette to 256 blank
  // entries.
  std::vector<TRGB> palette = palette_;
  std::unique_ptr<TImBitmap> alpha = std::move(alpha_);
  const bool alpha_full = alpha_full_;
  shortcut_valid_ = false;
  if (!Allocate(width, height, old.format_)) return false;
  palette_ = std::move(palette);
  SyncLegacy();
  // New area is cleared (opaque in an alpha channel) so that no caller sees
  // stale memory.
  const int fill = is_alpha_channel_ ? 255 : 0;
  const int32_t rows = std::min(height_, old.height_);
  // Going from 100×50 with 300-byte rows to 80×60 with 240-byte rows copies 240 bytes from each of
  // rows 0–49 and fills rows 50–59.
  const int32_t bytes = std::min(row_len_, old.row_len_);
  for (int32_t y = 0; y < height_; ++y) {
    uint8_t* row = ScanLine(y);
    if (y < rows) {
      std::memcpy(row, old.ScanLine(y), static_cast<size_t>(bytes));
      std::memset(row + bytes, fill, static_cast<size_t>(row_len_ - bytes));
    } else {
      std::memset(row, fill, static_cast<size_t>(row_len_));
    }
  }
  alpha_full_ = alpha_full;
  if (alpha != nullptr) {
    // New area of the companion is opaque; its pixels follow the owner's.
    const bool full = alpha->alpha_full_;
    // The alpha channel is resized by the same routine, so its new area becomes 255.
    alpha->SetSize(width, height);
    alpha->alpha_full_ = full;
    alpha_ = std::move(alpha);
  }
  return true;
}

bool TImBitmap::AllocateFrom(TImBitmap& donor) {
  // External buffers, a different allocator kind, and top-down rows that are not in a file cannot
  // be adopted.
  if (&donor == this || donor.IsEmpty() || donor.external_ || donor.alloc_kind_ != alloc_kind_ ||
      (donor.top_down_ && donor.file_ == nullptr)) {
    return false;
  }
  // A legacy target needs CanAdoptAsLegacy; any other target needs the donor's rows to match this
  // bitmap's own alignment.
  if (location_ == imTBitmap ? !CanAdoptAsLegacy(donor)
                             : ComputeRowLen(donor.width_, donor.format_, row_align_) != donor.row_len_) {
    return false;
  }
  // Allocate's effects on everything but the pixels, then the donor's storage.
  alpha_.reset();
  palette_.clear();
  if (donor.format_ == im8p) palette_.assign(256, TRGB{});
  storage_error_ = nullptr;
  TakeStorage(donor);
  // The donor is left empty.
  donor.FreeImage();
  alpha_full_ = false;
  shortcut_valid_ = true;
  return true;
}

bool TImBitmap::SetWidth(int32_t width) { return SetSize(width, height_); }
bool TImBitmap::SetHeight(int32_t height) { return SetSize(width_, height); }

// ---------------------------------------------------------------- palette

TRGB TImBitmap::PaletteColor(int index) const {
  // An index outside 0..PaletteLength()-1 gives a zero colour.
  if (index < 0 || index >= PaletteLength()) return TRGB{};
  return palette_[static_cast<size_t>(index)];
}

void TImBitmap::SetPaletteColor(int index, TRGB color) {
  if (index < 0 || index >= PaletteLength()) return;
  palette_[static_cast<size_t>(index)] = color;
  // Only the first 256 entries reach the legacy colours, whose fourth byte is 0.
  if (legacy_ != nullptr && index < 256) legacy_->Colors[static_cast<size_t>(index)] = {color.r, color.g, color.b, 0};
}

void TImBitmap::SetPalette(const TRGB* colors, int count) {
  // A negative count gives an empty palette; colors must hold count entries.
  palette_.assign(colors, colors + std::max(count, 0));
  PaletteChanged();
}

void TImBitmap::PaletteChanged() {
  // An empty palette leaves the legacy colours as they are.
  if (legacy_ != nullptr && !palette_.empty()) legacy_->SetColors(palette_.data(), PaletteLength());
}

void TImBitmap::CopyPaletteTo(TImBitmap& dest) const {
  // An empty source palette copies nothing, so dest keeps its own palette; Assign clears it first.
  if (palette_.empty() || &dest == this) return;
  dest.palette_ = palette_;
  dest.palette_used_ = palette_used_;
  dest.PaletteChanged();
}

// ---------------------------------------------------------------- alpha

TImBitmap* TImBitmap::AlphaChannel() {
  // An alpha channel has no alpha channel of its own. Otherwise one is created on first request,
  // at the current size and fully opaque.
  if (is_alpha_channel_) return nullptr;
  if (alpha_ == nullptr) alpha_ = CreateAlphaChannel(width_, height_, location_);
  return alpha_.get();
}

void TImBitmap::SetAlphaChannel(std::unique_ptr<TImBitmap> alpha) {
  if (is_alpha_channel_) return;
  // Marked so the given channel never gets its own alpha channel and resizes to 255.
  if (alpha != nullptr) alpha->is_alpha_channel_ = true;
  alpha_ = std::move(alpha);
}

void TImBitmap::RemoveAlphaChannel(bool merge, TColor background) {
  if (is_alpha_channel_ || alpha_ == nullptr) return;
  // Only 24-bit RGB of the same size is blended; any other channel is dropped unmerged.
  if (merge && format_ == im24RGB && alpha_->width_ == width_ && alpha_->height_ == height_) {
    const TRGB bg = ColorToRGB(background);
    // Bytes are stored blue, green, red, so the background is ordered to match.
    const int back[3] = {bg.b, bg.g, bg.r};
    for (int32_t y = 0; y < height_; ++y) {
      uint8_t* row = ScanLine(y);
      const uint8_t* a = alpha_->ScanLine(y);
      for (int32_t x = 0; x < width_; ++x) {
        for (int c = 0; c < 3; ++c) {
          const int value = row[3 * x + c];
          // (c - b) x a / 256, rounded towards minus infinity.
          row[3 * x + c] = static_cast<uint8_t>(back[c] + (((value - back[c]) * a[x] * 1024) >> 18));
        }
      }
    }
  }
  alpha_.reset();
}

// ---------------------------------------------------------------- whole image

void TImBitmap::Assign(const TImBitmap& source) {
  if (&source == this) return;
  if (location_ == imTBitmap) {
    // The legacy picture stays as it is for an empty source; a format it
    // cannot hold comes in as 24-bit colour.
    if (source.IsEmpty() || source.bits_ == nullptr) return;
    // A source format the legacy storage cannot hold is first copied and converted to 24-bit RGB.
    // If the conversion fails, this bitmap is left unchanged.
    if (LegacyPixelBits(source.format_) == 0 || source.format_ == imGray16) {
      TImBitmap colour;
      colour.SetFileThreshold(file_threshold_);
      colour.Assign(source);
      colour.ConvertToPixelFormat(im24RGB);
      if (colour.format_ != im24RGB) return;
      Assign(colour);
      return;
    }
  }
  FreeStorage();
  shortcut_valid_ = false;
  // Taken from the source so that both rows have the same layout.
  row_align_ = source.row_align_;
  // Every row is copied in full below.
  if (!AllocateStorage(source.width_, source.height_, source.format_, false)) {
    palette_.clear();
    alpha_.reset();
    return;
  }
  alpha_full_ = source.alpha_full_;
  const int64_t size = ImageSize();
  // This path needs both files, equal row lengths, and both files at least the image size; a
  // failed copy empties the bitmap.
  if (file_ != nullptr && source.file_ != nullptr && row_len_ == source.row_len_ &&
      file_->Size() >= size && source.file_->Size() >= size) {
    // File to file: through a 1 MiB buffer instead of paging both in by rows.
    if (!source.file_->CopyTo(*file_, size)) FreeImage();
  } else {
    // Copies the shorter of the two row lengths; the lengths differ only when the storage changed
    // the layout.
    const size_t bytes = static_cast<size_t>(std::min(row_len_, source.row_len_));
    for (int32_t y = 0; y < height_; ++y) std::memcpy(ScanLine(y), source.ScanLine(y), bytes);
  }
  // Stops here if the file copy failed and emptied the bitmap.
  if (IsEmpty()) return;
  if (!is_alpha_channel_) {
    if (source.alpha_ != nullptr) {
      // A deep copy of the source's alpha channel.
      AlphaChannel()->Assign(*source.alpha_);
    } else {
      alpha_.reset();
    }
  }
  palette_.clear();
  source.CopyPaletteTo(*this);
  // An 8-bit image whose source has no palette gets 256 blank entries.
  if (source.palette_.empty() && format_ == im8p) palette_.assign(256, TRGB{});
  one_bit_method_ = source.one_bit_method_;
  // Runs after the palette so the legacy colours match it.
  SyncLegacy();
  shortcut_valid_ = false;
}

void TImBitmap::AssignByTaking(TImBitmap& source) {
  if (&source == this) return;
  // In these cases the storage cannot simply change hands, so the source is copied and left as it
  // was.
  if (source.external_ || source.IsEmpty() || source.bits_ == nullptr || source.alloc_kind_ != alloc_kind_ ||
      is_alpha_channel_ || source.is_alpha_channel_ || (location_ == imTBitmap && !CanAdoptAsLegacy(source))) {
    Assign(source);
    return;
  }
  // Assign's effects, field by field, with the storage handed over.
  row_align_ = source.row_align_;
  TakeStorage(source);
  alpha_full_ = source.alpha_full_;
  // The alpha channel moves with the storage; the source is emptied afterwards.
  alpha_ = std::move(source.alpha_);
  palette_.clear();
  source.CopyPaletteTo(*this);
  if (source.palette_.empty() && format_ == im8p) palette_.assign(256, TRGB{});
  one_bit_method_ = source.one_bit_method_;
  SyncLegacy();
  shortcut_valid_ = false;
  source.FreeImage();
}

bool TImBitmap::IsGrayScale() const {
  switch (format_) {
    case im8p:
      // A palette image counts as grey when every entry is grey, used or not. Formats not listed
      // count as grey.
      return std::all_of(palette_.begin(), palette_.end(),
                         [](TRGB c) { return c.r == c.g && c.g == c.b; });
    case im24RGB:
    case imRGBA32: {
      const int step = format_ == im24RGB ? 3 : 4;
      for (int32_t y = 0; y < height_; ++y) {
        const uint8_t* p = ScanLine(y);
        for (int32_t x = 0; x < width_; ++x, p += step) {
          if (p[0] != p[1] || p[1] != p[2]) return false;
        }
      }
      return true;
    }
    case imRGB48:
      for (int32_t y = 0; y < height_; ++y) {
        for (int32_t x = 0; x < width_; ++x) {
          const TRGB48 c = PixelRGB48(x, y);
          if (c.r != c.g || c.g != c.b) return false;
        }
      }
      return true;
    default:
      return true;
  }
}

void TImBitmap::CopyFromMask(const TImMask* mask) {
  if (mask == nullptr) {
    // No mask means the whole image is filled with 255.
    if (!IsEmpty()) Fill(255);
    return;
  }
  const bool one_bit = mask->BitsPerPixel() == 1;
  if (!Allocate(mask->Width(), mask->Height(), one_bit ? im1g : im8g)) return;
  // Copies the shorter of the two row lengths.
  const size_t bytes = static_cast<size_t>(std::min(row_len_, mask->RowLen()));
  for (int32_t y = 0; y < height_; ++y) std::memcpy(ScanLine(y), mask->ScanLine(y), bytes);
  alpha_full_ = mask->Full();
}

void TImBitmap::CopyToMask(TImMask& mask) const {
  switch (format_) {
    case im8g:
    case im1g: {
      if (!mask.Allocate(width_, height_, format_ == im8g ? 8 : 1)) return;
      const size_t bytes = static_cast<size_t>(std::min(row_len_, mask.RowLen()));
      for (int32_t y = 0; y < height_; ++y) std::memcpy(mask.ScanLine(y), ScanLine(y), bytes);
      mask.SetBoxToAll();
      mask.SetFull(format_ == im8g && alpha_full_);
      break;
    }
    case im24RGB:
      if (!mask.Allocate(width_, height_, 8)) return;
      for (int32_t y = 0; y < height_; ++y) {
        const uint8_t* p = ScanLine(y);
        uint8_t* m = mask.ScanLine(y);
        // Bytes are stored blue, green, red, so p[2] is red. Each mask byte is GreyOf's value
        // divided by 4.
        for (int32_t x = 0; x < width_; ++x, p += 3) m[x] = static_cast<uint8_t>(GreyOf(p[2], p[1], p[0]) / 4);
      }
      mask.SetBoxToAll();
      break;
    // Any other format leaves the mask untouched.
    default:
      break;
  }
}

}  // namespace tessaly
