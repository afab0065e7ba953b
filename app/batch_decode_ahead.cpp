// Tessaly: decoding the next photos of a batch on the other cores.
#include "app/batch_decode_ahead.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "io/codec_lookup.h"
#include "io/format_registry.h"
#include "io/image_holder.h"
#include "io/image_io.h"
#include "platform/system_info.h"
#include "platform/worker_pool.h"

namespace tessaly {

namespace {

std::atomic<bool> g_decode_ahead{true};

struct TFileIdentity {
  bool Ok = false;
  struct stat Info {};
};

TFileIdentity IdentityOf(const std::string& path) {
  TFileIdentity id;
  id.Ok = ::stat(path.c_str(), &id.Info) == 0;
  return id;
}

bool SameFile(const TFileIdentity& a, const TFileIdentity& b) {
  if (!a.Ok || !b.Ok) return false;
  const struct stat& x = a.Info;
  const struct stat& y = b.Info;
  return x.st_dev == y.st_dev && x.st_ino == y.st_ino && x.st_size == y.st_size &&
         x.st_mtim.tv_sec == y.st_mtim.tv_sec && x.st_mtim.tv_nsec == y.st_mtim.tv_nsec &&
         x.st_ctim.tv_sec == y.st_ctim.tv_sec && x.st_ctim.tv_nsec == y.st_ctim.tv_nsec;
}

// The codec a load by name runs for a file, when it can be decoded ahead.
const TCodecRecord* AheadCodecOf(const std::string& path) {
  const TImFileFormatInfo* row = FindFormatByExtension(LowerFileExt(path));
  if (row == nullptr || !row->Internal) return nullptr;
  const TCodecRecord* codec = LookupCodec(row->FileType);
  return codec != nullptr && codec->Load != nullptr && codec->SameReaderInputs != nullptr ? codec : nullptr;
}

}  // namespace

struct TDecodeAhead::TSlot {
  int Index = -1;
  std::string Path;
  unsigned Generation = 0;
  TFileIdentity Before;
  TImageIO IO;  // its own bitmap and parameters
  TIOParamsVals Inputs;
  TColor Background = 0;
  bool Raised = false;
  std::shared_ptr<TPoolTask> Task;

  void Run() {
    try {
      IO.LoadFile(Path);
    } catch (...) {
      Raised = true;  // the loop's own load raises it again, at its moment
    }
  }
  bool Done() const { return Task == nullptr || Task->Done(); }
  /// Waits for the decode, or runs it here when no worker has started it.
  void Join() {
    if (Task != nullptr) Task->Wait();
  }
  /// A decode no longer wanted: dropped unless it is under way.
  void Drop() {
    if (Task != nullptr && Task->Cancel()) Task = nullptr;
  }
};

int BatchDecodeAheadDepth() { return g_decode_ahead.load() && ProcessorCount() > 1 ? 2 : 0; }
void SetBatchDecodeAhead(bool on) { g_decode_ahead.store(on); }

TDecodeAhead::TDecodeAhead(int depth) : depth_(std::max(depth, 0)) {}

TDecodeAhead::~TDecodeAhead() {
  Invalidate();
  Reap(true);
}

void TDecodeAhead::Reap(bool wait) {
  for (auto it = stale_.begin(); it != stale_.end();) {
    (*it)->Drop();
    if (wait || (*it)->Done()) {
      (*it)->Join();
      it = stale_.erase(it);
    } else {
      ++it;
    }
  }
}

void TDecodeAhead::Invalidate() {
  ++generation_;
  for (auto& s : slots_) stale_.push_back(std::move(s));
  slots_.clear();
}

void TDecodeAhead::Start(int index, const std::string& path, const TIOParamsVals& params, TColor background) {
  Reap(false);
  if (depth_ == 0 || AheadCodecOf(path) == nullptr) return;
  for (const auto& s : slots_) {
    if (s->Index == index) return;
  }
  // Stale decodes still running count against the depth: their memory is live.
  if (static_cast<int>(slots_.size() + stale_.size()) >= depth_) return;
  auto slot = std::make_unique<TSlot>();
  slot->Index = index;
  slot->Path = path;
  slot->Generation = generation_;
  slot->IO.IOParams.Assign(params);
  slot->Inputs.Assign(params);
  // Some readers read the holder's Background (PNG presets its option from it).
  slot->Background = background;
  slot->IO.SetBackground(background);
  slot->Before = IdentityOf(path);  // before a single byte is read
  slot->Task = TWorkerPool::Shared().Submit([s = slot.get()] { s->Run(); });
  slots_.push_back(std::move(slot));
}

bool TDecodeAhead::Take(int index, const std::string& path, TImageHolder& holder) {
  auto it = std::find_if(slots_.begin(), slots_.end(), [index](const auto& s) { return s->Index == index; });
  if (it == slots_.end()) return false;
  std::unique_ptr<TSlot> slot = std::move(*it);
  slots_.erase(it);
  slot->Join();
  TImageIO& own = holder.IO();
  TImBitmap* decoded = slot->IO.Bitmap();
  const TCodecRecord* codec = AheadCodecOf(path);
  if (slot->Generation != generation_ || slot->Raised || slot->IO.Aborted || slot->Path != path ||
      decoded == nullptr || decoded->IsEmpty() || own.OnProgress || own.OnFinishWork || codec == nullptr ||
      slot->Background != own.Background() || !codec->SameReaderInputs(slot->Inputs, own.IOParams) ||
      !SameFile(slot->Before, IdentityOf(path))) {
    return false;
  }
  // What the load does to the holder's bitmap: the alpha channel goes, the
  // bitmap is allocated at the decoded size and format, every row written,
  // the palette set and the reader's opacity adopted as the alpha channel.
  TImBitmap& bitmap = holder.Bitmap();
  bitmap.RemoveAlphaChannel(false, 0);
  std::vector<TRGB> palette;
  const int palette_used = decoded->PaletteUsed();
  if (decoded->PixelFormat() == im8p && decoded->Palette() != nullptr) {
    palette.assign(decoded->Palette(), decoded->Palette() + decoded->PaletteLength());
  }
  TImBitmap alpha;
  const TImBitmap* decoded_alpha = decoded->ExistingAlphaChannel();
  const bool alpha_full = decoded_alpha != nullptr && decoded_alpha->AlphaFull();
  if (decoded_alpha != nullptr) alpha.Assign(*decoded_alpha);
  if (!bitmap.AllocateFrom(*decoded)) {
    if (!bitmap.Allocate(decoded->Width(), decoded->Height(), decoded->PixelFormat())) return false;
    const size_t bytes = static_cast<size_t>(std::min(bitmap.RowLen(), decoded->RowLen()));
    for (int32_t y = 0; y < bitmap.Height(); ++y) std::memcpy(bitmap.ScanLine(y), decoded->ScanLine(y), bytes);
  }
  if (!palette.empty()) {
    bitmap.SetPalette(palette.data(), static_cast<int>(palette.size()));
    bitmap.SetPaletteUsed(palette_used);
  }
  if (!alpha.IsEmpty()) {
    TImBitmap* target = bitmap.AlphaChannel();
    if (target == nullptr || target->Width() != alpha.Width() || target->Height() != alpha.Height()) {
      bitmap.RemoveAlphaChannel(false, 0);
      return false;
    }
    const size_t bytes = static_cast<size_t>(std::min(target->RowLen(), alpha.RowLen()));
    for (int32_t y = 0; y < alpha.Height(); ++y) std::memcpy(target->ScanLine(y), alpha.ScanLine(y), bytes);
    target->SetAlphaFull(alpha_full);
  }
  // And to the I/O object and the holder.
  own.IOParams.Assign(slot->IO.IOParams);
  own.Aborted = false;
  own.AbortReason.clear();
  ++taken_;
  holder.SetDpiX(own.IOParams.DpiX);
  holder.SetDpiY(own.IOParams.DpiY);
  holder.Update();
  return true;
}

}  // namespace tessaly
