// Tessaly: the batch run behind "Finish".
#include <cctype>
#include <climits>
#include <cmath>
#include <exception>
#include <filesystem>
#include <new>

#include "app/batch_decode_ahead.h"
#include "app/file_replace.h"
#include "app/size_limit_search.h"
#include "app/main_form.h"
#include "app/run_plan.h"
#include "io/format_registry.h"
#include "io/image_holder.h"
#include "io/image_io.h"
#include "platform/stream.h"
#include "raster/image_proc.h"
#include "raster/pixel_memory.h"
#include "raster/resample.h"

namespace tessaly {

int StrToInt(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long value = 0;
  const size_t digits_start = i;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > static_cast<long long>(INT_MAX) + 1) break;
  }
  if (i != text.size() || i == digits_start || value > static_cast<long long>(INT_MAX) + (negative ? 1 : 0)) {
    throw EConvertError("'" + text + "' is not a valid integer value");
  }
  return static_cast<int>(negative ? -value : value);
}

namespace {

/// The base-2 logarithm of a GIF colour count, 1 to 8.
int GifColorBits(int colors) {
  int bits = 1;
  while (bits < 8 && (1 << bits) < colors) ++bits;
  return bits;
}

/// Round to the nearest integer, halves to the even neighbour.
int RoundEven(double value) { return static_cast<int>(std::nearbyint(value)); }

// Pixel blocks kept for the run's next photo go back to the system at its end.
struct PixelBlockRelease {
  ~PixelBlockRelease() { ReleaseCachedPixelBlocks(); }
};

// Ends whatever is left of the progress dialog however the run ends.
struct ProgressGuard {
  TUiServices& services;
  ~ProgressGuard() { services.ProgressClose(); }
};

/// What a photo of the run ended as, before it is reported.
struct TPhotoResult {
  TBatchPhotoReport::TOutcome Outcome = TBatchPhotoReport::kWritten;
  std::string Reason;
  std::string OutputPath;
};

TPhotoResult Failed(std::string reason) { return {TBatchPhotoReport::kFailed, std::move(reason), {}}; }
TPhotoResult Skipped(std::string reason) { return {TBatchPhotoReport::kSkipped, std::move(reason), {}}; }

/// Words for an error raised while a photo was worked on.
std::string ReasonOf(const std::exception& error) {
  if (dynamic_cast<const std::bad_alloc*>(&error) != nullptr) return "not enough memory";
  return error.what();
}

}  // namespace

/// One run of the batch: the settings read from the controls, the run's
/// image holder, and the photo steps in their order.
class TBatchRunner {
 public:
  TBatchRunner(TMainForm& form, TBatchSummary& summary, int target_w, int target_h)
      : form_(form), c_(form.Controls()), services_(form.Services()), summary_(summary),
        target_w_(target_w), target_h_(target_h), filter_(c_.ChkAntialias.Checked ? rfHermite : rfNone),
        ahead_(BatchDecodeAheadDepth()) {}

  void Run();

 private:
  /// The output extension of a photo: the run's, or the photo's own.
  std::string OutputExtension(const std::string& photo_path) const { return OutputExtensionOf(c_, photo_path); }
  /// The parameters a photo's load starts from: the defaults and the run's
  /// output settings for the format this photo is written in, and nothing
  /// that an earlier photo's load or save left behind.
  void StartParams(TIOParamsVals& params, const TPhotoRecord& photo) const;
  /// The size a photo is resampled to for a w x h frame; false when it is
  /// not resampled.
  bool ResampleSize(const TPhotoRecord& photo, int w, int h, int& fit_w, int& fit_h) const;
  /// With fast scaling, where the photo is resampled to at most half its
  /// size on both sides: the JPEG scale (JpegScale 2, 3 or 4) of the
  /// smallest decode still at least twice the resampled size on both sides,
  /// else one half (which that condition keeps at least the resampled size);
  /// 1 (no reduction) otherwise.
  uint8_t FastJpegScale(const TPhotoRecord& photo) const;
  /// Output settings that a load overwrites, put back before the photo is
  /// encoded.
  void ApplyOutputSettings(TIOParamsVals& params, const std::string& photo_path) const;

  /// Scales the holder's bitmap into a w x h frame the way the settings say.
  void ScaleToFrame(const TPhotoRecord& photo, int w, int h, int output_type);
  /// The size-limit search: tries smaller frames of the photo's own pixels
  /// until one encodes under the limit; its bytes are what gets written.
  TPhotoResult FitUnderLimit(const TPhotoRecord& photo, int64_t limit, int output_type, TMemoryStream& encoded,
                             bool& cancelled);
  TPhotoResult ProcessPhoto(int index, const TPhotoRecord& photo, bool& cancelled);
  void StartAhead(int after_index);
  void Report(int index, const TPhotoRecord& photo, const TPhotoResult& result);
  /// The path this photo is written to, or empty with why it is skipped.
  std::string ClaimOutput(const TPhotoRecord& photo, const std::string& output_path, std::string& skip_reason);

  TMainForm& form_;
  TWizardControls& c_;
  TUiServices& services_;
  TBatchSummary& summary_;
  const int target_w_, target_h_;
  const TResampleFilter filter_;
  TImageHolder holder_;
  TImageIO& io_ = holder_.IO();
  TImageProc& proc_ = holder_.Proc();
  TDecodeAhead ahead_;
  const TIOParamsVals defaults_{};
  const TColor background_ = holder_.Background();
  std::string last_folder_;
  int progress_ = 0;
  // Outputs that would replace another file: the form's choice, or the
  // user's answer once asked.
  TOutputExists exists_choice_ = form_.FOutputExists;
  TOutputClaims claims_;
};

bool TBatchRunner::ResampleSize(const TPhotoRecord& photo, int w, int h, int& fit_w, int& fit_h) const {
  fit_w = w;
  fit_h = h;
  if (!c_.ChkKeepZoom.Checked) return true;
  const double pw = photo.PhotoWidth, ph = photo.PhotoHeight;
  const double rw = pw / w, rh = ph / h;
  fit_w = fit_h = -1;
  if (c_.GrpStyle.ItemIndex == 0) {  // "Crop": the photo covers the frame
    if (rw >= rh) { fit_w = RoundEven(pw * h / ph); fit_h = h; } else { fit_w = w; fit_h = RoundEven(ph * w / pw); }
  } else if (c_.GrpStyle.ItemIndex == 1) {  // "Add Black Border": the photo fits inside
    if (rw >= rh) { fit_w = w; fit_h = RoundEven(ph * w / pw); } else { fit_w = RoundEven(pw * h / ph); fit_h = h; }
  }
  if (fit_w <= 0) return false;
  fit_w = std::max(fit_w, 1);
  fit_h = std::max(fit_h, 1);
  return true;
}

uint8_t TBatchRunner::FastJpegScale(const TPhotoRecord& photo) const {
  // The size limit's first try is nearly the photo's own size.
  if (!c_.ChkFast.Checked || c_.ChkFileSize.Checked) return 1;
  const TImFileFormatInfo* row = FindFormatByExtension(LowerFileExt(photo.PhotoPath));
  if (row == nullptr || row->FileType != ftJPEG) return 1;
  int w = 0, h = 0;
  if (photo.PhotoWidth <= 0 || photo.PhotoHeight <= 0 || !ResampleSize(photo, target_w_, target_h_, w, h)) return 1;
  if (2 * int64_t{w} > photo.PhotoWidth || 2 * int64_t{h} > photo.PhotoHeight) return 1;
  // libjpeg's reduced sizes round up.
  for (uint8_t scale = 4; scale >= 3; --scale) {
    const int64_t denominator = int64_t{1} << (scale - 1);
    if ((photo.PhotoWidth + denominator - 1) / denominator >= 2 * int64_t{w} &&
        (photo.PhotoHeight + denominator - 1) / denominator >= 2 * int64_t{h}) {
      return scale;
    }
  }
  return 2;
}

void TBatchRunner::StartParams(TIOParamsVals& params, const TPhotoRecord& photo) const {
  const std::string& photo_path = photo.PhotoPath;
  params.Assign(defaults_);
  if (c_.ChkUpright.Checked) params.SetAutoOrientation(true);
  params.JpegScale = FastJpegScale(photo);
  if (!c_.ChkCompress.Checked) return;
  switch (SaveFileTypeOfExtension(OutputExtension(photo_path))) {
    case ftJPEG: params.JpegQuality = form_.FJpegQuality; break;
    // WebP and AVIF take the JPEG slider's quality.
    case ftWEBP: params.WebP_Quality = form_.FJpegQuality; break;
    case ftAVIF: params.AVIF_Quality = form_.FJpegQuality; break;
    case ftPNG: params.PngCompression = form_.FPngLevel; break;
    case ftGIF: params.SetImageCount(GifColorBits(form_.FGifColors)); break;
    default: break;
  }
}

void TBatchRunner::ApplyOutputSettings(TIOParamsVals& params, const std::string& photo_path) const {
  const int output_type = SaveFileTypeOfExtension(OutputExtension(photo_path));
  // An icon photo's load lists its own sizes; every icon the run writes
  // has the run's sizes instead.
  if (output_type == ftICO) params.SetDefaultIcoSizes();
  if (!c_.ChkCompress.Checked) return;
  // The GIF writer sizes its palette by BitsPerSample, which a load sets
  // from the source; the chosen colour count takes its place.
  if (output_type == ftGIF) {
    params.BitsPerSample = GifColorBits(form_.FGifColors);
    params.SamplesPerPixel = 1;
  }
}

void TBatchRunner::ScaleToFrame(const TPhotoRecord& photo, int w, int h, int output_type) {
  int fit_w = 0, fit_h = 0;
  if (!ResampleSize(photo, w, h, fit_w, fit_h)) return;
  proc_.Resample(fit_w, fit_h, filter_);
  if (!c_.ChkKeepZoom.Checked) return;
  if (output_type != ftPNG) holder_.SetBackground(clWhite);
  proc_.ImageResize(w, h, 1, 1, 0);
}

TPhotoResult TBatchRunner::FitUnderLimit(const TPhotoRecord& photo, int64_t limit, int output_type,
                                         TMemoryStream& encoded, bool& cancelled) {
  // Every try starts again from the photo's own pixels and parameters, so
  // the bytes measured are exactly the bytes written.
  TImBitmap original;
  original.AssignByTaking(holder_.Bitmap());
  const TIOParamsVals loaded(io_.IOParams);
  // The tried frames shrink by 19/20 until neither side changes; the first
  // one under the limit is written. The search encodes only a few of them.
  TSizeLimitSearch search(limit > 0 ? SizeLimitFrames(photo.PhotoWidth, photo.PhotoHeight)
                                    : std::vector<std::pair<int, int>>{},
                          SizeLimitPredicted());
  TImBitmap chosen;
  TMemoryStream attempt;
  for (int index; (index = search.Next()) >= 0;) {
    const auto [w, h] = search.Frame(index);
    holder_.Bitmap().Assign(original);
    io_.IOParams.Assign(loaded);
    ScaleToFrame(photo, w, h, output_type);
    proc_.ClearUndo();
    attempt.Clear();
    io_.SaveStream(attempt, output_type);
    if (io_.Aborted) return Failed(io_.AbortReason.empty() ? "could not be encoded" : io_.AbortReason);
    services_.ProcessMessages();
    if (form_.FCancelled) {
      cancelled = true;
      return {};
    }
    if (AllDigits(c_.EdtLessThan.Text)) limit = DigitsValue(c_.EdtLessThan.Text);
    if (search.Record(index, attempt.Size(), limit) && search.Found() == index) {
      // The best frame so far: its bytes and its pixels are what is written and reported.
      std::swap(encoded.Bytes(), attempt.Bytes());
      chosen.AssignByTaking(holder_.Bitmap());
    }
  }
  if (search.Found() < 0) return Skipped("cannot get under " + std::to_string(limit) + " KB");
  holder_.Bitmap().AssignByTaking(chosen);
  return {};
}

void TBatchRunner::StartAhead(int after_index) {
  const TOpList& list = form_.PhotoList();
  for (int next = after_index + 1; next < list.Count() && next <= after_index + ahead_.Depth(); ++next) {
    const TPhotoRecord photo = list.GetCopy(next);
    TIOParamsVals params;
    StartParams(params, photo);
    ahead_.Start(next, photo.PhotoPath, params, background_);
  }
}

void TBatchRunner::Report(int index, const TPhotoRecord& photo, const TPhotoResult& result) {
  TBatchPhotoReport r;
  r.Index = index;
  r.PhotoPath = photo.PhotoPath;
  r.Outcome = result.Outcome;
  r.Reason = result.Reason;
  r.OutputPath = result.OutputPath;
  r.SourceKB = DigitsValue(photo.SizeKBText);
  if (result.Outcome == TBatchPhotoReport::kWritten) {
    r.Width = holder_.Bitmap().Width();
    r.Height = holder_.Bitmap().Height();
    std::error_code ignored;
    const auto bytes = std::filesystem::file_size(result.OutputPath, ignored);
    r.OutputKB = ignored ? 0 : static_cast<int64_t>((bytes + 1023) / 1024);
  }
  switch (result.Outcome) {
    case TBatchPhotoReport::kWritten: ++summary_.Written; break;
    case TBatchPhotoReport::kSkipped: ++summary_.Skipped; break;
    case TBatchPhotoReport::kFailed: ++summary_.Failed; break;
  }
  summary_.Photos.push_back(r);
  services_.PhotoFinished(r);
}

std::string TBatchRunner::ClaimOutput(const TPhotoRecord& photo, const std::string& output_path,
                                      std::string& skip_reason) {
  if (exists_choice_ == TOutputExists::kAsk && claims_.ChoiceApplies(photo.PhotoPath, output_path)) {
    exists_choice_ = services_.AskOutputExists(output_path);
    if (exists_choice_ == TOutputExists::kAsk) exists_choice_ = TOutputExists::kReplace;
  }
  return claims_.Claim(photo.PhotoPath, output_path, exists_choice_, &skip_reason);
}

TPhotoResult TBatchRunner::ProcessPhoto(int index, const TPhotoRecord& photo, bool& cancelled) {
  std::string folder = c_.EdtPath.Text;
  const std::string extension = OutputExtension(photo.PhotoPath);
  const int output_type = SaveFileTypeOfExtension(extension);

  services_.ProgressPhoto(index + 1, form_.PhotoList().Count(), services_.DisplayName(photo.PhotoPath));
  StartParams(io_.IOParams, photo);
  holder_.SetBackground(background_);
  // The previous photo's undo copy is never used again; dropping it before
  // the next is taken keeps one photo less in memory.
  proc_.ClearUndo();
  bool started_ahead = false;
  auto start_ahead = [&] {
    if (!started_ahead) StartAhead(index);
    started_ahead = true;
  };
  std::string load_error;
  if (!ahead_.Take(index, photo.PhotoPath, holder_)) {
    ahead_.Invalidate();
    try {
      io_.LoadFile(photo.PhotoPath);
    } catch (const std::exception& e) {
      // A photo removed or locked since it was added: this photo fails, the run goes on.
      load_error = ReasonOf(e);
    }
  }
  const bool load_failed = !load_error.empty() || io_.Aborted;
  if (load_failed && load_error.empty()) load_error = io_.AbortReason.empty() ? "not readable" : io_.AbortReason;
  services_.ProgressSetValue(++progress_);
  if (form_.FCancelled) {
    cancelled = true;
    return {};
  }
  // The next photos are decoded while this one is finished. They start once
  // this photo's own pixels are scaled down (or it is passed over), so that
  // no more than two photo-sized blocks are in use at a time.
  services_.ProcessMessages();

  // A photo that did not load would be written with the previous photo's pixels.
  if (load_failed) {
    start_ahead();
    return Failed(load_error);
  }
  if (NoEnlargeSkips(c_, target_w_, target_h_, photo)) {
    start_ahead();
    return Skipped(kSmallerThanTarget);
  }
  if (folder.empty()) folder = FolderOf(photo.PhotoPath);
  last_folder_ = folder;
  if (c_.ChkKeepZoom.Checked && (photo.PhotoWidth <= 0 || photo.PhotoHeight <= 0)) {
    start_ahead();
    return Failed("its size was not known when it was added");
  }
  ApplyOutputSettings(io_.IOParams, photo.PhotoPath);

  if (SizeLimitSkips(c_, photo)) {
    start_ahead();
    return Skipped(kUnderSizeLimit);
  }
  std::string skip_reason;
  const std::string output_path =
      ClaimOutput(photo, JoinPath(folder, OutputFileNameOf(c_, photo.PhotoPath, target_w_, target_h_)), skip_reason);
  if (output_path.empty()) {
    start_ahead();
    return Skipped(skip_reason);
  }

  TMemoryStream encoded;
  bool limited = false;
  if (c_.ChkFileSize.Checked && AllDigits(c_.EdtLessThan.Text)) {
    const int64_t limit = DigitsValue(c_.EdtLessThan.Text);
    TPhotoResult fit = FitUnderLimit(photo, limit, output_type, encoded, cancelled);
    start_ahead();
    if (cancelled || fit.Outcome != TBatchPhotoReport::kWritten) return fit;
    limited = true;
  } else {
    ScaleToFrame(photo, target_w_, target_h_, output_type);
    // The undo copy of this photo is never used; its block can take the next photo.
    proc_.ClearUndo();
    start_ahead();
  }

  if (c_.ChkBackup.Checked) {
    const std::string failure = BackUpFile(photo.PhotoPath);
    // Without its copy, a photo is never written over its own file.
    if (!failure.empty() && SameFile(photo.PhotoPath, output_path)) return Failed(failure);
  }

  const bool written = ReplaceFileSafely(output_path, [&](const std::string& temporary) {
    if (limited) return WriteFileBytes(temporary, encoded);
    io_.SaveFile(temporary);
    return !io_.Aborted;
  });
  if (!written) {
    return Failed(!limited && !io_.AbortReason.empty() ? io_.AbortReason : "could not be written as " + extension);
  }
  return {TBatchPhotoReport::kWritten, {}, output_path};
}

void TBatchRunner::Run() {
  const TOpList& list = form_.PhotoList();
  const int count = list.Count();
  for (int index = 0; index < count; ++index) claims_.ReserveSource(list.GetCopy(index).PhotoPath);
  // The first photos are decoded from the start.
  StartAhead(-1);
  for (int index = 0; index < count; ++index) {
    const TPhotoRecord photo = list.GetCopy(index);
    bool cancelled = false;
    TPhotoResult result;
    try {
      result = ProcessPhoto(index, photo, cancelled);
    } catch (const std::exception& e) {
      // A file that cannot be created, a disk that fills up: this photo
      // fails with the reason and the run goes on.
      result = Failed(ReasonOf(e));
    }
    summary_.DecodedAhead = ahead_.Taken();
    if (cancelled) {
      summary_.Cancelled = true;
      return;
    }
    Report(index, photo, result);
  }
  summary_.LastOutputFolder = last_folder_;
}

void TMainForm::RunBatch() {
  TWizardControls& c = controls_;
  last_run_ = TBatchSummary{};

  // Target size, before anything else happens.
  int target_w = 0, target_h = 0;
  RunTargetSizeOrRaise(c, target_w, target_h);

  const PixelBlockRelease release_blocks;
  FCancelled = false;
  services_.ProgressShow("Processing...", photo_list_.Count(), [this] { FCancelled = true; });
  ProgressGuard progress_guard{services_};
  services_.ProgressSetValue(0);
  last_run_.Started = true;
  {
    TBatchRunner runner(*this, last_run_, target_w, target_h);
    runner.Run();
  }
  if (last_run_.Cancelled) return;

  services_.ProgressClose();
  if (services_.MessageBox(FinalMessageText(last_run_.LastOutputFolder), TMessageKind::mkInformation,
                           TMessageButtons::mbOKCancel) == kResultOK) {
    services_.OpenFolder(last_run_.LastOutputFolder);
  }
  services_.ShowResults(last_run_.Photos, last_run_.LastOutputFolder);
}

void RunTargetSizeOrRaise(const TWizardControls& c, int& width, int& height) {
  const int size_index = c.CmbZoomSize.ItemIndex;
  if (size_index <= 0 || size_index >= static_cast<int>(std::size(kZoomSizes))) {
    width = StrToInt(c.EdtWidth.Text);
    height = StrToInt(c.EdtHeight.Text);
    // A size of 0 would divide by zero in the middle of a run.
    if (width < 1 || height < 1) {
      throw EBatchSettings("The width and height must each be at least 1 pixel.");
    }
  } else {
    width = kZoomSizes[size_index].Width;
    height = kZoomSizes[size_index].Height;
  }
}

}  // namespace tessaly
