// Tessaly: the temporary file behind a file-backed bitmap.
#include "raster/bitmap_file.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

namespace tessaly {

namespace {

constexpr int64_t kCopyBlock = 1048576;
std::atomic<int64_t> g_files_made{0};

// Enough for every large image of one photo's road to wait for the next
// photo: load, the resampler's intermediate and result, the canvas and the
// undo copies make seven files of five or six sizes; with room for only six,
// the oldest (the intermediate) was closed every time and its successor paid
// for fresh file pages (+26 % on the road).
constexpr size_t kCacheFiles = 12;
constexpr int64_t kCacheBytes = int64_t{240} << 20;

struct TFileCache {
  std::mutex Lock;
  std::vector<std::unique_ptr<TImFileBuffer>> Free;  // oldest first
  int64_t Bytes = 0;
};

TFileCache& Cache() {
  static TFileCache* cache = new TFileCache;  // lives to the end, files may come back late
  return *cache;
}

std::unique_ptr<TImFileBuffer> TakeCached(int64_t size) {
  TFileCache& cache = Cache();
  std::lock_guard<std::mutex> hold(cache.Lock);
  for (size_t i = 0; i < cache.Free.size(); ++i) {
    if (cache.Free[i]->Size() != size) continue;
    std::unique_ptr<TImFileBuffer> buffer = std::move(cache.Free[i]);
    cache.Free.erase(cache.Free.begin() + static_cast<ptrdiff_t>(i));
    cache.Bytes -= size;
    return buffer;
  }
  return nullptr;
}

}  // namespace

void TImFileBuffer::Release(std::unique_ptr<TImFileBuffer> buffer) {
  if (buffer == nullptr || buffer->Data() == nullptr || buffer->Size() > kCacheBytes) return;
  std::vector<std::unique_ptr<TImFileBuffer>> evicted;  // closed outside the lock
  TFileCache& cache = Cache();
  std::lock_guard<std::mutex> hold(cache.Lock);
  cache.Bytes += buffer->Size();
  cache.Free.push_back(std::move(buffer));
  while (!cache.Free.empty() && (cache.Free.size() > kCacheFiles || cache.Bytes > kCacheBytes)) {
    cache.Bytes -= cache.Free.front()->Size();
    evicted.push_back(std::move(cache.Free.front()));
    cache.Free.erase(cache.Free.begin());
  }
}

void ReleaseCachedFileBuffers() {
  std::vector<std::unique_ptr<TImFileBuffer>> all;
  TFileCache& cache = Cache();
  {
    std::lock_guard<std::mutex> hold(cache.Lock);
    all.swap(cache.Free);
    cache.Bytes = 0;
  }
}

int64_t TemporaryPixelFilesMade() { return g_files_made.load(); }

std::unique_ptr<TImFileBuffer> TImFileBuffer::Create(int64_t size, bool zero) {
  if (size <= 0 || static_cast<uint64_t>(size) > SIZE_MAX) return nullptr;
  if (std::unique_ptr<TImFileBuffer> kept = TakeCached(size)) {
    // Another photo's pixels must not show through.
    if (zero) std::memset(kept->Data(), 0, static_cast<size_t>(size));
    return kept;
  }
  std::unique_ptr<TImTemporaryFileStream> stream;
  try {
    stream = TImTemporaryFileStream::Create("IMG", size);
  } catch (const EStreamError&) {
    return nullptr;  // the caller keeps the pixels in memory instead
  }
  std::unique_ptr<TImFileBuffer> buffer(new TImFileBuffer(std::move(stream), size));
  if (!buffer->Map()) return nullptr;
  ++g_files_made;
  return buffer;
}

TImFileBuffer::~TImFileBuffer() { Unmap(); }

void TImFileBuffer::Unmap() {
  if (data_ == nullptr) return;
  ::munmap(data_, static_cast<size_t>(size_));
  data_ = nullptr;
}

bool TImFileBuffer::Map() {
  if (data_ != nullptr) return true;
  // Populated at once: one call instead of a page fault for every 4 KiB the
  // rows touch later, which costs more than the pixels' own work here.
  void* p = ::mmap(nullptr, static_cast<size_t>(size_), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE,
                   stream_->Handle(), 0);
  if (p == MAP_FAILED) return false;
  data_ = static_cast<uint8_t*>(p);
  return true;
}

bool TImFileBuffer::CopyTo(TImFileBuffer& dest, int64_t length) {
  if (length > size_ || length > dest.size_) return false;
  // A shared mapping and the file's reads and writes see the same pages, so
  // neither mapping has to be dropped for the copy.
  std::vector<uint8_t> block(static_cast<size_t>(std::min(length, kCopyBlock)));
  for (int64_t at = 0; at < length; at += kCopyBlock) {
    const int64_t n = std::min(kCopyBlock, length - at);
    if (stream_->ReadAt(at, block.data(), n) != n) return false;
    if (dest.stream_->WriteAt(at, block.data(), n) != n) return false;
  }
  return true;
}

}  // namespace tessaly
