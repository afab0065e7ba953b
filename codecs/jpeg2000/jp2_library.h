// Tessaly: what the JPEG 2000 reader and writer share around OpenJPEG: the
// stream adapter and the message handlers. Private to this folder.
#pragma once

#include <openjpeg.h>

#include <cstdint>
#include <string>

#include "platform/stream.h"

namespace tessaly::jp2 {

/// The library's error messages, kept for the user's report. The handlers
/// only record: nothing may unwind through the library.
struct TLibraryMessages {
  std::string first_error;
  static void OnError(const char* message, void* data) noexcept;
  static void OnIgnored(const char*, void*) noexcept {}
  /// Installs the handlers on a codec.
  void Attach(opj_codec_t* codec);
};

/// An OpenJPEG stream over our stream, from its position at creation; reads
/// are bounded by `length` bytes. Destroyed with the object.
class TLibraryStream {
 public:
  TLibraryStream(TStream& stream, bool input, int64_t length);
  ~TLibraryStream();
  TLibraryStream(const TLibraryStream&) = delete;
  TLibraryStream& operator=(const TLibraryStream&) = delete;

  opj_stream_t* Get() const { return handle_; }
  /// A write the stream refused (a full disk).
  bool WriteFailed() const { return write_failed_; }

 private:
  static OPJ_SIZE_T Read(void* buffer, OPJ_SIZE_T count, void* data) noexcept;
  static OPJ_SIZE_T Write(void* buffer, OPJ_SIZE_T count, void* data) noexcept;
  static OPJ_OFF_T Skip(OPJ_OFF_T count, void* data) noexcept;
  static OPJ_BOOL Seek(OPJ_OFF_T position, void* data) noexcept;

  TStream& stream_;
  int64_t start_;
  int64_t length_;
  opj_stream_t* handle_ = nullptr;
  bool write_failed_ = false;
};

/// Owners of the library's objects.
struct TCodecHandle {
  opj_codec_t* codec = nullptr;
  ~TCodecHandle() {
    if (codec != nullptr) opj_destroy_codec(codec);
  }
};
struct TImageHandle {
  opj_image_t* image = nullptr;
  ~TImageHandle() {
    if (image != nullptr) opj_image_destroy(image);
  }
};

}  // namespace tessaly::jp2
