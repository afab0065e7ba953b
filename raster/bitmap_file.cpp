// Tessaly: the temporary file behind a file-backed bitmap.
#include "raster/bitmap_file.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <vector>

namespace tessaly {

namespace {

constexpr int64_t kCopyBlock = 1048576;
std::atomic<int64_t> g_files_made{0};

}  // namespace

int64_t TemporaryPixelFilesMade() { return g_files_made.load(); }

std::unique_ptr<TImFileBuffer> TImFileBuffer::Create(int64_t size) {
  if (size <= 0 || static_cast<uint64_t>(size) > SIZE_MAX) return nullptr;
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
