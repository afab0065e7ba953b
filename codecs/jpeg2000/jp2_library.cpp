// Tessaly: the stream adapter and message handlers around OpenJPEG.
#include "codecs/jpeg2000/jp2_library.h"

#include <algorithm>

namespace tessaly::jp2 {

// Only the first message is kept: once first_error holds text, later calls return at once.
// Trailing newlines and spaces are trimmed and the text is cut to 200 characters, so "Stream too
// short\n" is stored as "Stream too short".
void TLibraryMessages::OnError(const char* message, void* data) noexcept {
  auto* self = static_cast<TLibraryMessages*>(data);
  if (self == nullptr || message == nullptr || !self->first_error.empty()) return;
  try {
    std::string text(message);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    self->first_error = text.substr(0, 200);
  } catch (...) {
    // Out of memory for a message: the failure itself is still reported.
  }
}

// The error handler gets this object's address as its data. The object must therefore stay at the
// same address while the codec can still report errors. Warnings and info messages go to the
// handler that does nothing.
void TLibraryMessages::Attach(opj_codec_t* codec) {
  opj_set_error_handler(codec, OnError, this);
  opj_set_warning_handler(codec, OnIgnored, nullptr);
  opj_set_info_handler(codec, OnIgnored, nullptr);
}

// start_ is the stream position when the adapter is made; Read and Seek both measure from it. When
// creation fails, handle_ stays null and Get returns null, which callers check before use.
TLibraryStream::TLibraryStream(TStream& stream, bool input, int64_t length)
    : stream_(stream), start_(stream.Position()), length_(length) {
  handle_ = opj_stream_create(64 * 1024, input ? OPJ_TRUE : OPJ_FALSE);
  if (handle_ == nullptr) return;
  // The user data is this object with no free function, so destroying the library stream leaves
  // this object alone.
  opj_stream_set_user_data(handle_, this, nullptr);
  if (input) {
    // A negative length is given to the library as 0.
    opj_stream_set_user_data_length(handle_, static_cast<OPJ_UINT64>(std::max<int64_t>(0, length)));
    opj_stream_set_read_function(handle_, Read);
  } else {
    opj_stream_set_write_function(handle_, Write);
  }
  opj_stream_set_skip_function(handle_, Skip);
  opj_stream_set_seek_function(handle_, Seek);
}

TLibraryStream::~TLibraryStream() {
  if (handle_ != nullptr) opj_stream_destroy(handle_);
}

// The library reads (OPJ_SIZE_T)-1 as the end of the data.
OPJ_SIZE_T TLibraryStream::Read(void* buffer, OPJ_SIZE_T count, void* data) noexcept {
  auto* self = static_cast<TLibraryStream*>(data);
  try {
    // The bytes left inside the bounded window. For example, with start 100, length 50 and
    // position 140, there are 10 bytes left. A request for 4096 then reads 10, and at position 150
    // the call returns end of data.
    const int64_t left = self->start_ + self->length_ - self->stream_.Position();
    // count is capped at INT64_MAX before conversion, so a huge unsigned count cannot turn
    // negative.
    const int64_t want = std::min<int64_t>(static_cast<int64_t>(std::min<OPJ_SIZE_T>(count, INT64_MAX)), left);
    if (want <= 0) return static_cast<OPJ_SIZE_T>(-1);
    const int64_t got = self->stream_.Read(buffer, want);
    // A read that returns nothing is also reported as end of data.
    return got > 0 ? static_cast<OPJ_SIZE_T>(got) : static_cast<OPJ_SIZE_T>(-1);
  } catch (...) {
    return static_cast<OPJ_SIZE_T>(-1);
  }
}

OPJ_SIZE_T TLibraryStream::Write(void* buffer, OPJ_SIZE_T count, void* data) noexcept {
  auto* self = static_cast<TLibraryStream*>(data);
  try {
    const int64_t done = self->stream_.Write(buffer, static_cast<int64_t>(count));
    // A short write sets write_failed_, which lets Encode report a refused write rather than an
    // encoding error.
    if (done != static_cast<int64_t>(count)) {
      self->write_failed_ = true;
      return static_cast<OPJ_SIZE_T>(-1);
    }
    return count;
  } catch (...) {
    self->write_failed_ = true;
    return static_cast<OPJ_SIZE_T>(-1);
  }
}

OPJ_OFF_T TLibraryStream::Skip(OPJ_OFF_T count, void* data) noexcept {
  auto* self = static_cast<TLibraryStream*>(data);
  try {
    const int64_t from = self->stream_.Position();
    const int64_t to = self->stream_.Seek(count, TSeekOrigin::soCurrent);
    // The skip succeeds only when the stream moved by exactly count. Unlike Read, it is not
    // bounded by length_.
    return to - from == count ? count : -1;
  } catch (...) {
    return -1;
  }
}

OPJ_BOOL TLibraryStream::Seek(OPJ_OFF_T position, void* data) noexcept {
  auto* self = static_cast<TLibraryStream*>(data);
  try {
    if (position < 0) return OPJ_FALSE;
    // position is relative to start_: with start 100, position 20 seeks to byte 120 of the stream.
    const int64_t target = self->start_ + position;
    return self->stream_.Seek(target, TSeekOrigin::soBeginning) == target ? OPJ_TRUE : OPJ_FALSE;
  } catch (...) {
    return OPJ_FALSE;
  }
}

}  // namespace tessaly::jp2
