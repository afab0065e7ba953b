// Tessaly: what a run will do with each photo, worked out before it runs:
// the target size, the skip rules, the output name and what happens when
// that name is taken.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "app/photo_list.h"
#include "app/ui_services.h"
#include "app/wizard_controls.h"

namespace tessaly {

/// The run's target frame from the size list or the edit boxes; false when
/// the custom texts are not whole numbers of at least 1.
bool RunTargetSize(const TWizardControls& c, int& width, int& height);

/// A text of digits only.
bool AllDigits(const std::string& text);
/// A digits-only text as a number, saturating instead of overflowing.
int64_t DigitsValue(const std::string& text);

/// The skip rules, in the order a run applies them, and their reasons.
bool NoEnlargeSkips(const TWizardControls& c, int target_w, int target_h, const TPhotoRecord& photo);
bool SizeLimitSkips(const TWizardControls& c, const TPhotoRecord& photo);
constexpr const char* kSmallerThanTarget = "smaller than the target size";
constexpr const char* kUnderSizeLimit = "already under the size limit";

/// What a photo will become.
struct TPhotoPreview {
  enum TKind { kSize, kSkipped, kUnderLimit, kUnknown };
  TKind Kind = kSize;
  int Width = 0, Height = 0;  // for kSize
  std::string Reason;         // for kSkipped
  int64_t LimitKB = 0;        // for kUnderLimit: its size is found by trying
};

/// The preview of one photo under the settings, from the size it was added
/// with; the photo is not read.
TPhotoPreview PreviewPhoto(const TWizardControls& c, int target_w, int target_h, const TPhotoRecord& photo);
/// "160 x 120", "skipped", "under 200 KB", "?".
std::string PreviewText(const TPhotoPreview& preview);

/// The output extension with its dot: the run's format, or the photo's own.
std::string OutputExtensionOf(const TWizardControls& c, const std::string& photo_path);
/// The output file name of a photo under the name scheme.
std::string OutputFileNameOf(const TWizardControls& c, const std::string& photo_path, int target_w, int target_h);
/// The folder and file name joined.
std::string JoinPath(const std::string& folder, const std::string& name);

/// "a (2).jpg" for "a.jpg" and 2.
std::string NumberedPath(const std::string& path, int number);

/// The output paths of one run. A path is claimed by the photo that writes
/// it, so that no two photos of a run ever write the same file.
class TOutputClaims {
 public:
  /// The path this photo writes to, with the choice for a path that names an
  /// existing file other than the photo itself; empty with *skip_reason set
  /// when the photo is skipped instead. A path another photo of the run
  /// claimed, or the source of another photo of the run, is numbered (or
  /// skipped under kSkip) whatever the choice, so no photo is written over
  /// one the run has still to read.
  std::string Claim(const std::string& photo_path, const std::string& output_path, TOutputExists choice,
                    std::string* skip_reason);
  /// The path names an existing file other than the photo's own.
  static bool TakenByAnotherFile(const std::string& photo_path, const std::string& output_path);
  /// Claim would act on the choice for this path: it names an existing file
  /// that is neither the photo's own nor held by the run.
  bool ChoiceApplies(const std::string& photo_path, const std::string& output_path) const;
  /// A photo of the run: its file is never the output of another photo.
  void ReserveSource(const std::string& photo_path);

 private:
  /// Claimed or reserved for a photo other than this one.
  bool HeldByRun(const std::string& photo_path, const std::string& path) const;

  std::set<std::string> claimed_;
  std::set<std::string> sources_;
};

}  // namespace tessaly
