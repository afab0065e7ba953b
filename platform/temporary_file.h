// Tessaly: temporary files that hold the pixels of large bitmaps.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/stream.h"

namespace tessaly {

/// The folder for temporary files, a process-wide setting; empty (the
/// default) means the system's one ($TMPDIR, else /tmp).
void SetTemporaryDirectory(const std::string& folder);
std::string TemporaryDirectory();

/// A file of its own in the temporary folder, read and written through one
/// descriptor that no one else shares. Its name is removed from the folder
/// the moment it is made, so the file disappears with its last descriptor
/// even when the process is killed; the name is kept only for messages.
class TImTemporaryFileStream final : public TStream {
 public:
  /// Creates "<prefix>-XXXXXXXX.tmp" (eight upper-case hexadecimal digits of
  /// a random number, drawn again while such a file exists) and reserves
  /// size bytes on the disk for it, so that writes through a mapping can
  /// never meet a full disk. Throws EStreamError "Unable to create <name>".
  static std::unique_ptr<TImTemporaryFileStream> Create(const std::string& prefix, int64_t size);
  ~TImTemporaryFileStream() override;
  TImTemporaryFileStream(const TImTemporaryFileStream&) = delete;
  TImTemporaryFileStream& operator=(const TImTemporaryFileStream&) = delete;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override;
  bool SetSize(int64_t size) override;

  /// Reads or writes at an offset without moving the position; returns the
  /// bytes done.
  int64_t ReadAt(int64_t offset, void* buffer, int64_t count);
  int64_t WriteAt(int64_t offset, const void* buffer, int64_t count);

  /// The name the file had in the temporary folder.
  const std::string& FileName() const { return name_; }
  int Handle() const { return fd_; }

 private:
  TImTemporaryFileStream(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
  int fd_;
  std::string name_;
  int64_t position_ = 0;
};

}  // namespace tessaly
