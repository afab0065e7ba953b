// Tessaly: the words and the JSON a run's outcome is told in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/ui_services.h"

namespace tessaly {

/// How the written file compares with the photo: "62% smaller than before",
/// "15% larger than before", "the same size as before"; empty when the
/// photo's size is not known.
std::string SizeChangeText(int64_t source_kb, int64_t output_kb);

/// One line per photo:
///   written: <output> (160 x 120, 12 KB, 62% smaller than before)
///   skipped: <photo> (<rule>)
///   failed: <photo> (<reason>)
/// A dry run's lines begin "would write:" and "would skip:".
std::string ResultLine(const TBatchPhotoReport& report);

/// One JSON object on one line, for scripts:
///   {"photo":"…","outcome":"written","output":"…","width":160,"height":120,"kb":12,"source_kb":95}
///   {"photo":"…","outcome":"skipped","reason":"…"}
/// A dry run's objects carry "planned":true and no "kb".
std::string ResultJson(const TBatchPhotoReport& report);

/// "3 written, 1 skipped, 1 failed".
std::string ResultCounts(const std::vector<TBatchPhotoReport>& photos);

/// The whole list as text: one ResultLine per photo, then the counts.
std::string ResultListText(const std::vector<TBatchPhotoReport>& photos);

/// A JSON string literal of text; bytes that are not UTF-8 are written as
/// U+FFFD so the line stays valid JSON.
std::string JsonString(const std::string& text);

}  // namespace tessaly
