// Tessaly: the portable map's read buffer and header tokens.
#include "codecs/pnm/pnm_tokens.h"

#include <algorithm>
#include <cstring>

namespace tessaly::pnm {

// Before refilling, the spent buffer's length is added to consumed_ so that Taken() still counts
// from the start. The limit caps each read, and once it is reached this returns false, just as at
// the stream's end.
bool TByteSource::Fill() {
  consumed_ += static_cast<int64_t>(end_);
  at_ = end_ = 0;
  const int64_t want = std::min<int64_t>(sizeof(buffer_), limit_ - consumed_);
  const int64_t got = want > 0 ? stream_.Read(buffer_, want) : 0;
  if (got <= 0) return false;
  end_ = static_cast<size_t>(got);
  return true;
}

int64_t TByteSource::Read(uint8_t* out, int64_t count) {
  int64_t done = 0;
  while (done < count) {
    if (at_ == end_) {
      // A large read goes straight to the stream, past the buffer.
      if (count - done >= static_cast<int64_t>(sizeof(buffer_))) {
        consumed_ += static_cast<int64_t>(end_);
        at_ = end_ = 0;
        const int64_t want = std::min(count - done, limit_ - consumed_);
        const int64_t got = want > 0 ? stream_.Read(out + done, want) : 0;
        if (got <= 0) break;
        // A direct read leaves the buffer empty (at_ == end_ == 0), so its bytes go straight into
        // consumed_, which keeps Taken() and Restore() exact.
        consumed_ += got;
        done += got;
        continue;
      }
      if (!Fill()) break;
    }
    // The loop copies from the buffer until count is met, so a short return means the stream or
    // the limit ran out.
    const int64_t n = std::min<int64_t>(count - done, static_cast<int64_t>(end_ - at_));
    std::memcpy(out + done, buffer_ + at_, static_cast<size_t>(n));
    at_ += static_cast<size_t>(n);
    done += n;
  }
  return done;
}

int64_t TByteSource::Remaining() {
  // start_ + Taken() is the stream position of the next unread byte; a stream shorter than that
  // yields 0, not a negative count.
  const int64_t left = stream_.Size() - (start_ + Taken());
  return left > 0 ? left : 0;
}

void TTokenizer::Comment() {
  std::string text;
  int c;
  while ((c = source_.Get()) >= 0 && c != '\n' && c != '\r') {
    // The whole line is consumed even when the text is not kept, so reading resumes on the next
    // line; only the first 4096 characters are stored.
    if (text.size() < kMaxCommentLength) text.push_back(static_cast<char>(c));
  }
  if (comments_ == nullptr || comments_->size() >= kMaxComments) return;
  const auto blank = [](char ch) { return ch == ' ' || ch == '\t' || ch == '\v' || ch == '\f'; };
  size_t first = 0, last = text.size();
  while (first < last && blank(text[first])) ++first;
  while (last > first && blank(text[last - 1])) --last;
  comments_->push_back(text.substr(first, last - first));
}

bool TTokenizer::Next(std::string& token) {
  token.clear();
  int c;
  for (;;) {
    c = source_.Get();
    if (c < 0) return false;
    if (c == '#') {
      Comment();
    } else if (IsTokenChar(c)) {
      break;
    }
  }
  do {
    if (token.size() < kMaxTokenLength) {
      token.push_back(static_cast<char>(c));
    } else if ((c < '0' || c > '9') && token.back() >= '0' && token.back() <= '9') {
      token.back() = static_cast<char>(c);  // a long token stays a non-number when it is one
    }
    c = source_.Get();
  } while (IsTokenChar(c));
  if (c == '#') Comment();
  return true;
}

bool TTokenizer::NextNumber(int64_t& value) {
  std::string token;
  if (!Next(token)) return false;
  value = TokenValue(token);
  return true;
}

int TTokenizer::NextSample(int64_t& value) {
  int c;
  for (;;) {
    c = source_.Get();
    if (c < 0) return 0;
    if (c == '#') {
      Comment();
    } else if (IsTokenChar(c)) {
      break;
    }
  }
  value = 0;
  bool number = true;
  do {
    if (c >= '0' && c <= '9') {
      // Saturation keeps a 20-digit sample at 2^40, so min(v, m) * 255 cannot overflow.
      value = std::min(kNumberCap, value * 10 + (c - '0'));
    } else {
      number = false;
    }
    c = source_.Get();
  } while (IsTokenChar(c));
  if (c == '#') Comment();
  // A mixed token such as "12a" gives -1, and the reader aborts on it.
  return number ? 1 : -1;
}

int64_t TokenValue(const std::string& token) {
  if (token.empty()) return kNotANumber;
  int64_t value = 0;
  for (char c : token) {
    if (c < '0' || c > '9') return kNotANumber;
    value = std::min(kNumberCap, value * 10 + (c - '0'));
  }
  return value;
}

}  // namespace tessaly::pnm
