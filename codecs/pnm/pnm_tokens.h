// Tessaly: reading a portable map's bytes: a small read buffer over the
// stream, header tokens and comments, and the ASCII raster's samples.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/stream.h"

namespace tessaly::pnm {

/// A token that is not a decimal number.
constexpr int64_t kNotANumber = -1;
/// Decimal tokens saturate here: far beyond any size or maximum we accept,
/// and small enough that value x 65535 cannot overflow.
constexpr int64_t kNumberCap = int64_t{1} << 40;
/// Characters kept of one token.
constexpr size_t kMaxTokenLength = 32;
/// Comments kept per file; a file of nothing but comment lines must not
/// grow a list many times its own size.
constexpr size_t kMaxComments = 1024;
/// Characters kept of one comment.
constexpr size_t kMaxCommentLength = 4096;

/// Bytes of the stream from its position, read 4 KB at a time. Restore()
/// puts the stream back just after the last byte taken.
class TByteSource {
 public:
  /// limit: bytes that may be taken at most (a content test's bound).
  explicit TByteSource(TStream& stream, int64_t limit = INT64_MAX)
      : stream_(stream), start_(stream.Position()), limit_(limit) {}

  /// The next byte, or -1 at the end of the stream.
  int Get() {
    if (at_ == end_ && !Fill()) return -1;
    return buffer_[at_++];
  }
  /// Up to count bytes; returns how many were read.
  int64_t Read(uint8_t* out, int64_t count);
  /// Bytes taken so far.
  int64_t Taken() const { return consumed_ + static_cast<int64_t>(at_); }
  /// Bytes left in the stream after those taken.
  int64_t Remaining();
  void Restore() { stream_.SetPosition(start_ + Taken()); }

 private:
  bool Fill();

  TStream& stream_;
  int64_t start_;
  int64_t limit_;
  int64_t consumed_ = 0;  // bytes of earlier buffers
  uint8_t buffer_[4096];
  size_t at_ = 0, end_ = 0;
};

inline bool IsTokenChar(int c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

/// Header tokens: runs of 0-9, a-z, A-Z; any other character separates them
/// and "#" starts a comment that runs to the end of the line.
class TTokenizer {
 public:
  /// comments: where comment texts go (trimmed), or null to skip them.
  TTokenizer(TByteSource& source, std::vector<std::string>* comments) : source_(source), comments_(comments) {}

  /// The next token (at most 32 characters kept), false at the end of the
  /// stream. The character that ends the token is taken too; when it starts
  /// a comment, the comment is taken with it, as every reader of the format
  /// does.
  bool Next(std::string& token);
  /// The next token as a decimal number: kNotANumber when it is not one,
  /// false at the end of the stream.
  bool NextNumber(int64_t& value);
  /// The next raster sample of an ASCII map, without building a string:
  /// 1 with the value, 0 at the end of the stream, -1 for a token that is
  /// not a number.
  int NextSample(int64_t& value);
  /// Reads the rest of a comment line (the "#" already taken).
  void Comment();

 private:
  TByteSource& source_;
  std::vector<std::string>* comments_;
};

/// The value of a decimal token, kNotANumber when it holds another character.
int64_t TokenValue(const std::string& token);

}  // namespace tessaly::pnm
