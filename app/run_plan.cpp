// Tessaly: what a run will do with each photo, worked out before it runs.
#include "app/run_plan.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "app/file_replace.h"
#include "app/main_form.h"

namespace tessaly {

namespace {

std::string BaseName(const std::string& file_name) {
  // The name is cut at its last dot: "a.b.jpg" gives "a.b", and a name without a dot is returned
  // whole.
  const size_t dot = file_name.rfind('.');
  return dot == std::string::npos ? file_name : file_name.substr(0, dot);
}

/// One spelling per file for the run's own bookkeeping ("a/./b" is "a/b").
std::string Normal(const std::string& path) { return std::filesystem::path(path).lexically_normal().string(); }

bool Exists(const std::string& path) {
  // An error while checking, such as a denied folder, counts as "does not exist" and throws
  // nothing.
  std::error_code ignored;
  return std::filesystem::exists(path, ignored);
}

}  // namespace

bool AllDigits(const std::string& text) {
  // Only ASCII digits pass, and an empty text fails, so a blank limit turns the size limit off.
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

int64_t DigitsValue(const std::string& text) {
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    // Reading stops at the first non-digit, so "150 KB" gives 150 and an empty text gives 0. Past
    // (INT64_MAX-9)/10 the value saturates at INT64_MAX and stays there.
    value = value > (INT64_MAX - 9) / 10 ? INT64_MAX : value * 10 + (c - '0');
  }
  return value;
}

bool RunTargetSize(const TWizardControls& c, int& width, int& height) {
  const int size_index = c.CmbZoomSize.ItemIndex;
  // Index 0, or any index outside the table such as -1, means the custom width and height fields
  // are used.
  if (size_index > 0 && size_index < static_cast<int>(std::size(kZoomSizes))) {
    width = kZoomSizes[size_index].Width;
    height = kZoomSizes[size_index].Height;
    return true;
  }
  try {
    width = StrToInt(c.EdtWidth.Text);
    height = StrToInt(c.EdtHeight.Text);
  } catch (const EConvertError&) {
    return false;
  }
  // A non-number ends in the catch above and returns false; a number must also be at least 1 on
  // both sides.
  return width >= 1 && height >= 1;
}

bool NoEnlargeSkips(const TWizardControls& c, int target_w, int target_h, const TPhotoRecord& photo) {
  // Both sides must be smaller: a 640 x 480 photo against 800 x 600 is skipped, while a 900 x 480
  // photo is not.
  return c.ChkNoZoomSmall.Checked && photo.PhotoWidth < target_w && photo.PhotoHeight < target_h;
}

bool SizeLimitSkips(const TWizardControls& c, const TPhotoRecord& photo) {
  // A photo is skipped when its file is already under the limit: with a limit of "200", a "150 KB"
  // photo is skipped.
  return c.ChkFileSize.Checked && AllDigits(c.EdtLessThan.Text) &&
         DigitsValue(photo.SizeKBText) < DigitsValue(c.EdtLessThan.Text);
}

TPhotoPreview PreviewPhoto(const TWizardControls& c, int target_w, int target_h, const TPhotoRecord& photo) {
  TPhotoPreview preview;
  // The checks run in this order. A photo of unknown size, with sides of 0, is smaller than any
  // target, so with ChkNoZoomSmall on it is skipped before it can be reported as unknown.
  if (NoEnlargeSkips(c, target_w, target_h, photo)) {
    preview.Kind = TPhotoPreview::kSkipped;
    preview.Reason = kSmallerThanTarget;
    return preview;
  }
  if (c.ChkKeepZoom.Checked && (photo.PhotoWidth <= 0 || photo.PhotoHeight <= 0)) {
    preview.Kind = TPhotoPreview::kUnknown;
    return preview;
  }
  if (SizeLimitSkips(c, photo)) {
    preview.Kind = TPhotoPreview::kSkipped;
    preview.Reason = kUnderSizeLimit;
    return preview;
  }
  if (c.ChkFileSize.Checked && AllDigits(c.EdtLessThan.Text)) {
    // The size-limit search shrinks the photo's own size until it fits.
    preview.Kind = TPhotoPreview::kUnderLimit;
    preview.LimitKB = DigitsValue(c.EdtLessThan.Text);
    return preview;
  }
  // Style items 0 and 1 fit the photo to the target frame.
  if (c.ChkKeepZoom.Checked && c.GrpStyle.ItemIndex != 0 && c.GrpStyle.ItemIndex != 1) {
    // With no style chosen the photo keeps its size.
    preview.Width = photo.PhotoWidth;
    preview.Height = photo.PhotoHeight;
    return preview;
  }
  // Stretched, cropped or padded, the photo always ends as the whole frame.
  preview.Width = target_w;
  preview.Height = target_h;
  return preview;
}

std::string PreviewText(const TPhotoPreview& preview) {
  // kUnknown, and any other kind, shows as "?".
  switch (preview.Kind) {
    case TPhotoPreview::kSize: return std::to_string(preview.Width) + " x " + std::to_string(preview.Height);
    case TPhotoPreview::kSkipped: return "skipped";
    case TPhotoPreview::kUnderLimit: return "under " + std::to_string(preview.LimitKB) + " KB";
    case TPhotoPreview::kUnknown: break;
  }
  return "?";
}

std::string OutputExtensionOf(const TWizardControls& c, const std::string& photo_path) {
  // A format such as "*.jpg" gives ".jpg". A format one character long or shorter falls back to
  // the photo's own extension.
  if (c.ChkConvFmt.Checked && c.CmbFormat.Text.size() > 1) return c.CmbFormat.Text.substr(1);
  return ExtensionOf(FileNameOf(photo_path));
}

std::string OutputFileNameOf(const TWizardControls& c, const std::string& photo_path, int target_w, int target_h) {
  const std::string base = BaseName(FileNameOf(photo_path));
  const std::string extension = OutputExtensionOf(c, photo_path);
  switch (c.CmbFilename.ItemIndex) {
    // Item 1 names "beach.jpg" at 800 x 600 "beach_800 x 600.jpg"; item 2 adds the postfix field;
    // any other item keeps the photo's name.
    case 1: return base + "_" + std::to_string(target_w) + " x " + std::to_string(target_h) + extension;
    case 2: return base + c.EdtPostfix.Text + extension;
    default: return base + extension;
  }
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  // An empty folder gives the name alone, and a folder that already ends in '/' gets no second
  // slash.
  return folder + (folder.empty() || folder.back() == '/' ? "" : "/") + name;
}

std::string NumberedPath(const std::string& path, int number) {
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  // Only a dot after the last '/' counts as the extension: "a/b.jpg" with 2 gives "a/b (2).jpg",
  // and "a.d/b" gives "a.d/b (2)".
  const size_t cut = dot == std::string::npos || (slash != std::string::npos && dot < slash) ? path.size() : dot;
  return path.substr(0, cut) + " (" + std::to_string(number) + ")" + path.substr(cut);
}

bool TOutputClaims::TakenByAnotherFile(const std::string& photo_path, const std::string& output_path) {
  // An existing output that is the photo itself does not count as taken.
  return Exists(output_path) && !SameFile(photo_path, output_path);
}

bool TOutputClaims::ChoiceApplies(const std::string& photo_path, const std::string& output_path) const {
  // True only when the user's choice decides the outcome: the file is on disk and was neither
  // claimed by the run nor is another photo's source.
  return !HeldByRun(photo_path, output_path) && TakenByAnotherFile(photo_path, output_path);
}

void TOutputClaims::ReserveSource(const std::string& photo_path) { sources_.insert(Normal(photo_path)); }

bool TOutputClaims::HeldByRun(const std::string& photo_path, const std::string& path) const {
  const std::string normal = Normal(path);
  // A path is held when an earlier photo claimed it, or when it is the source of another photo in
  // the run. The photo's own source does not hold it.
  return claimed_.count(normal) != 0 || (sources_.count(normal) != 0 && normal != Normal(photo_path));
}

std::string TOutputClaims::Claim(const std::string& photo_path, const std::string& output_path,
                                 TOutputExists choice, std::string* skip_reason) {
  // A held path takes precedence over an existing file, which also picks which skip reason is
  // given.
  const bool held = HeldByRun(photo_path, output_path);
  const bool existing = !held && TakenByAnotherFile(photo_path, output_path);
  std::string path = output_path;
  if (held || existing) {
    if (choice == TOutputExists::kSkip) {
      if (skip_reason != nullptr) {
        *skip_reason = held ? "another photo of this run has the output name " + FileNameOf(output_path)
                            : FileNameOf(output_path) + " exists already";
      }
      return {};
    }
    // A file the run wrote or has still to read is never replaced.
    if (held || choice == TOutputExists::kNumber) {
      // Numbers are tried from 2 up to the first free one: with "b.jpg" and "b (2).jpg" taken, the
      // output is "b (3).jpg". A replace of a file that is not held keeps the path unchanged.
      for (int number = 2;; ++number) {
        path = NumberedPath(output_path, number);
        if (!HeldByRun(photo_path, path) && !Exists(path)) break;
      }
    }
  }
  // The final path is claimed, so later photos in the same plan see it as taken.
  claimed_.insert(Normal(path));
  return path;
}

}  // namespace tessaly

namespace tessaly {

std::vector<TBatchPhotoReport> TMainForm::PlanBatch() {
  const TWizardControls& c = controls_;
  int target_w = 0, target_h = 0;
  RunTargetSizeOrRaise(c, target_w, target_h);
  // Nobody is asked during a dry run: an open question counts as the designed replace.
  const TOutputExists choice = FOutputExists == TOutputExists::kAsk ? TOutputExists::kReplace : FOutputExists;
  TOutputClaims claims;
  // Every source is reserved before any output is claimed, so an early photo cannot get the name
  // of a photo that comes later in the list.
  for (int index = 0; index < photo_list_.Count(); ++index) claims.ReserveSource(photo_list_.GetCopy(index).PhotoPath);
  std::vector<TBatchPhotoReport> plan;
  for (int index = 0; index < photo_list_.Count(); ++index) {
    const TPhotoRecord photo = photo_list_.GetCopy(index);
    TBatchPhotoReport r;
    r.Index = index;
    r.PhotoPath = photo.PhotoPath;
    r.Planned = true;
    r.SourceKB = DigitsValue(photo.SizeKBText);
    const TPhotoPreview preview = PreviewPhoto(c, target_w, target_h, photo);
    if (preview.Kind == TPhotoPreview::kSkipped) {
      r.Outcome = TBatchPhotoReport::kSkipped;
      r.Reason = preview.Reason;
    } else if (preview.Kind == TPhotoPreview::kUnknown) {
      r.Outcome = TBatchPhotoReport::kFailed;
      r.Reason = "its size was not known when it was added";
    } else {
      // An empty output folder writes each photo beside its source.
      const std::string folder = c.EdtPath.Text.empty() ? FolderOf(photo.PhotoPath) : c.EdtPath.Text;
      std::string skip_reason;
      r.OutputPath = claims.Claim(photo.PhotoPath,
                                  JoinPath(folder, OutputFileNameOf(c, photo.PhotoPath, target_w, target_h)),
                                  choice, &skip_reason);
      if (r.OutputPath.empty()) {
        r.Outcome = TBatchPhotoReport::kSkipped;
        r.Reason = skip_reason;
      } else if (preview.Kind == TPhotoPreview::kSize) {
        r.Width = preview.Width;
        r.Height = preview.Height;
      } else {
        // A size-limit outcome has no fixed size, so its "under N KB" text goes in Reason.
        r.Reason = PreviewText(preview);
      }
    }
    plan.push_back(std::move(r));
  }
  return plan;
}

void TMainForm::RefreshPreview() {
  int target_w = 0, target_h = 0;
  const bool sized = RunTargetSize(controls_, target_w, target_h);
  // Only rows present in both the photo list and the view are updated, so neither index runs past
  // the shorter one.
  const int rows = std::min(photo_list_.Count(), services_.ListRowCount());
  for (int row = 0; row < rows; ++row) {
    const TPhotoRecord photo = photo_list_.GetCopy(row);
    // Without a usable target size, every row shows "?".
    services_.ListSetPreview(row, photo.PhotoPath,
                             sized ? PreviewText(PreviewPhoto(controls_, target_w, target_h, photo)) : "?");
  }
}

}  // namespace tessaly
