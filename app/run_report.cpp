// Tessaly: the words and the JSON a run's outcome is told in.
#include "app/run_report.h"

#include <cstdio>

namespace tessaly {

// The change is a share of the photo's own size, rounded half up: source 100 KB and output 38 KB
// give (62 * 100 + 50) / 100 = 62, so "62% smaller than before". A source of 0 or less gives the
// empty text, which also keeps the division off zero.
std::string SizeChangeText(int64_t source_kb, int64_t output_kb) {
  if (source_kb <= 0) return {};
  if (output_kb == source_kb) return "the same size as before";
  const int64_t difference = output_kb < source_kb ? source_kb - output_kb : output_kb - source_kb;
  // Rounded to the nearest whole percent, but never down to a "0%" change.
  int64_t percent = (difference * 100 + source_kb / 2) / source_kb;
  // Source 1000 KB and output 1003 KB give (300 + 500) / 1000 = 0, which is shown as "1% larger".
  if (percent == 0) percent = 1;
  return std::to_string(percent) + (output_kb < source_kb ? "% smaller" : "% larger") + " than before";
}

// A dry run has no written file, so its written line carries neither KB nor change. Without a
// known frame, the Reason stands in its place, or "size found by trying" when Reason is empty.
std::string ResultLine(const TBatchPhotoReport& r) {
  switch (r.Outcome) {
    case TBatchPhotoReport::kWritten: {
      std::string line = (r.Planned ? "would write: " : "written: ") + r.OutputPath + " (";
      if (r.Width > 0 && r.Height > 0) {
        line += std::to_string(r.Width) + " x " + std::to_string(r.Height);
      } else {
        line += r.Reason.empty() ? "size found by trying" : r.Reason;
      }
      if (!r.Planned) {
        line += ", " + std::to_string(r.OutputKB) + " KB";
        const std::string change = SizeChangeText(r.SourceKB, r.OutputKB);
        if (!change.empty()) line += ", " + change;
      }
      return line + ")";
    }
    case TBatchPhotoReport::kSkipped:
      return (r.Planned ? "would skip: " : "skipped: ") + r.PhotoPath + " (" + r.Reason + ")";
    // Failed breaks out so the return after the switch serves it.
    case TBatchPhotoReport::kFailed: break;
  }
  return "failed: " + r.PhotoPath + " (" + r.Reason + ")";
}

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
          if (c < 0x20 || c == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    // A well-formed UTF-8 sequence passes whole; anything else is replaced.
    size_t length = 0;
    uint32_t code = 0;
    // C0, C1 and F5 upward never start a sequence, and neither do continuation bytes, so these are
    // left with length 0 and are replaced.
    if (c >= 0xC2 && c <= 0xDF) { length = 2; code = c & 0x1F; }
    else if (c >= 0xE0 && c <= 0xEF) { length = 3; code = c & 0x0F; }
    else if (c >= 0xF0 && c <= 0xF4) { length = 4; code = c & 0x07; }
    // A sequence cut off by the end of the text is invalid.
    bool valid = length > 0 && i + length <= n;
    for (size_t k = 1; valid && k < length; ++k) {
      const unsigned char next = static_cast<unsigned char>(text[i + k]);
      valid = (next & 0xC0) == 0x80;
      code = (code << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if (valid && ((length == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
                  (length == 4 && (code < 0x10000 || code > 0x10FFFF)))) {
      valid = false;
    }
    if (valid) {
      out.append(text, i, length);
      i += length;
    } else {
      // Only one byte is consumed, so the rest are tried again. ED A0 80 decodes to 0xD800, a
      // surrogate, and becomes three replacement characters: A0 and 80 cannot start a sequence.
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out + "\"";
}

// Width and height appear only when both are known, and kb only for a real run. source_kb is
// written even when it is 0, and "planned" follows the outcome's own fields.
std::string ResultJson(const TBatchPhotoReport& r) {
  std::string json = "{\"photo\":" + JsonString(r.PhotoPath) + ",\"outcome\":";
  switch (r.Outcome) {
    case TBatchPhotoReport::kWritten:
      json += "\"written\",\"output\":" + JsonString(r.OutputPath);
      if (r.Width > 0 && r.Height > 0) {
        json += ",\"width\":" + std::to_string(r.Width) + ",\"height\":" + std::to_string(r.Height);
      }
      if (!r.Planned) json += ",\"kb\":" + std::to_string(r.OutputKB);
      json += ",\"source_kb\":" + std::to_string(r.SourceKB);
      break;
    case TBatchPhotoReport::kSkipped: json += "\"skipped\",\"reason\":" + JsonString(r.Reason); break;
    case TBatchPhotoReport::kFailed: json += "\"failed\",\"reason\":" + JsonString(r.Reason); break;
  }
  if (r.Planned) json += ",\"planned\":true";
  return json + "}";
}

// Any outcome that is neither written nor skipped counts as failed; an empty list gives "0
// written, 0 skipped, 0 failed".
std::string ResultCounts(const std::vector<TBatchPhotoReport>& photos) {
  int written = 0, skipped = 0, failed = 0;
  for (const TBatchPhotoReport& r : photos) {
    if (r.Outcome == TBatchPhotoReport::kWritten) ++written;
    else if (r.Outcome == TBatchPhotoReport::kSkipped) ++skipped;
    else ++failed;
  }
  return std::to_string(written) + " written, " + std::to_string(skipped) + " skipped, " + std::to_string(failed) +
         " failed";
}

// Every line, the counts included, ends in a newline; an empty list yields the counts line alone.
std::string ResultListText(const std::vector<TBatchPhotoReport>& photos) {
  std::string text;
  for (const TBatchPhotoReport& r : photos) text += ResultLine(r) + "\n";
  return text + ResultCounts(photos) + "\n";
}

}  // namespace tessaly
