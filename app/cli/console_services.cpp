// Tessaly: the services of the batch run on a console.
#include "app/cli/console_services.h"

#include <unistd.h>

#include "app/run_report.h"

namespace tessaly {

TConsoleServices::TConsoleServices(bool quiet, bool json) : quiet_(quiet), json_(json) {}

void TConsoleServices::ProgressShow(const std::string&, int maximum, std::function<void()>) {
  maximum_ = maximum;
  value_ = 0;
  bar_ = !quiet_ && ::isatty(STDERR_FILENO) && maximum > 0;
}

void TConsoleServices::DrawBar() {
  if (!bar_) return;
  constexpr int kWidth = 30;
  const int filled = maximum_ > 0 ? value_ * kWidth / maximum_ : kWidth;
  std::fprintf(stderr, "\r\033[K[%s%s] %d/%d %s", std::string(static_cast<size_t>(filled), '#').c_str(),
               std::string(static_cast<size_t>(kWidth - filled), ' ').c_str(), value_, maximum_, photo_.c_str());
  std::fflush(stderr);
  bar_drawn_ = true;
}

void TConsoleServices::ProgressSetValue(int value) {
  value_ = value;
  DrawBar();
}

void TConsoleServices::ProgressClose() {
  if (bar_drawn_) std::fprintf(stderr, "\n");
  bar_drawn_ = false;
  bar_ = false;
}

int TConsoleServices::MessageBox(const std::string&, TMessageKind, TMessageButtons) {
  // The window's closing offer to open the folder has no place on a
  // console: the program ends with its count line and the folder instead.
  return kResultCancel;
}

std::string TConsoleServices::DisplayName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void TConsoleServices::ProgressPhoto(int, int, const std::string& name) {
  // Kept short so that the bar stays on one line of a narrow terminal.
  constexpr size_t kShown = 32;
  if (name.size() <= kShown) {
    photo_ = name;
  } else {
    // The end of the name, starting at a whole UTF-8 character.
    size_t cut = name.size() - (kShown - 3);
    while (cut < name.size() && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) ++cut;
    photo_ = "..." + name.substr(cut);
  }
  DrawBar();
}

void TConsoleServices::PhotoFinished(const TBatchPhotoReport& report) {
  if (bar_drawn_) std::fprintf(stderr, "\r\033[K");
  bar_drawn_ = false;
  const bool failed = report.Outcome == TBatchPhotoReport::kFailed;
  if (quiet_ && !failed) return;
  const std::string line = json_ ? ResultJson(report) : ResultLine(report);
  // Scripts reading JSON find every photo in one place.
  std::fprintf(failed && !json_ ? stderr : stdout, "%s\n", line.c_str());
  std::fflush(stdout);
}

}  // namespace tessaly
