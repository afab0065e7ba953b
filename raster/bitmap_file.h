// Tessaly: the temporary file behind a file-backed bitmap.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/temporary_file.h"

namespace tessaly {

/// The pixels of one bitmap in a temporary file of its own, mapped whole:
/// row r is the RowLen bytes at offset r x RowLen, and every row address
/// stays valid until the mapping is dropped, so rows can be held together
/// and worked on from several threads as rows in memory are.
class TImFileBuffer {
 public:
  /// A file of size bytes ("IMG-XXXXXXXX.tmp" in the temporary folder),
  /// mapped; null when the file cannot be made, sized or mapped. A file of
  /// exactly that size given back by an earlier bitmap is taken instead of
  /// a new one, cleared unless `zero` is false (the caller then writes every
  /// byte it reads).
  static std::unique_ptr<TImFileBuffer> Create(int64_t size, bool zero = true);
  /// Gives a bitmap's file back: kept, mapped, for a later Create of its
  /// size, so that a batch of same-sized photos does not pay for fresh file
  /// pages every time. Still unlinked, so nothing is left if the process dies.
  static void Release(std::unique_ptr<TImFileBuffer> buffer);
  ~TImFileBuffer();
  TImFileBuffer(const TImFileBuffer&) = delete;
  TImFileBuffer& operator=(const TImFileBuffer&) = delete;

  /// First byte of the mapping; null while unmapped.
  uint8_t* Data() const { return data_; }
  int64_t Size() const { return size_; }
  const std::string& FileName() const { return stream_->FileName(); }
  TImTemporaryFileStream& Stream() { return *stream_; }

  /// Drops the mapping; the file keeps every byte written through it.
  void Unmap();
  /// Maps the file again (a no-op while mapped); false when it cannot be.
  bool Map();

  /// Copies the first length bytes of this file into dest's, 1 MiB at a time.
  bool CopyTo(TImFileBuffer& dest, int64_t length);

 private:
  TImFileBuffer(std::unique_ptr<TImTemporaryFileStream> stream, int64_t size)
      : stream_(std::move(stream)), size_(size) {}
  std::unique_ptr<TImTemporaryFileStream> stream_;
  int64_t size_;
  uint8_t* data_ = nullptr;
};

/// Number of temporary pixel files made since the process started.
int64_t TemporaryPixelFilesMade();

/// Closes the files kept for reuse (at the end of a batch).
void ReleaseCachedFileBuffers();

}  // namespace tessaly
