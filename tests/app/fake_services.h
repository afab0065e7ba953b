// Tessaly tests: user-interface services that record what the logic asked.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/ui_services.h"

namespace tessaly::testing {

// One row of the fake list; selected is false when the row is added, and only a test sets it.
struct ListRow {
  std::string caption, dimensions, size, path;
  bool selected = false;
};

// Records each call into public fields and answers from the fields a test sets beforehand.
class FakeServices : public TUiServices {
 public:
  // What the run did.
  bool progress_shown = false;
  std::string progress_caption;
  // Stays -1 until ProgressShow is called.
  int progress_maximum = -1;
  std::vector<int> progress_values;
  std::vector<std::string> messages;
  std::vector<std::string> opened_folders;
  std::vector<TBatchPhotoReport> reports;
  int pumps = 0;

  // How the fake answers.
  int message_answer = kResultOK;
  std::vector<std::string> dialog_files;
  bool dialog_ok = true;
  std::string folder_answer;
  /// Called at every pump, with the pump's number (1 first).
  std::function<void(int)> on_pump;
  // When unset, ShowCompressDialog answers kResultCancel without touching the dialog.
  std::function<int(TCompressSetModel&)> on_compress_dialog;

  std::vector<ListRow> rows;
  // The cancel action that ProgressShow received, kept so a test can call it during a run.
  std::function<void()> cancel;

  void ProgressShow(const std::string& caption, int maximum, std::function<void()> on_cancel) override {
    progress_shown = true;
    progress_caption = caption;
    progress_maximum = maximum;
    cancel = std::move(on_cancel);
  }
  void ProgressSetValue(int value) override { progress_values.push_back(value); }
  void ProgressClose() override {}
  void ProcessMessages() override {
    // The count rises before on_pump runs, so its first call gets 1.
    ++pumps;
    if (on_pump) on_pump(pumps);
  }
  int MessageBox(const std::string& text, TMessageKind, TMessageButtons) override {
    messages.push_back(text);
    return message_answer;
  }
  std::string BrowseForFolder() override { return folder_answer; }
  bool OpenImageDialog(const std::vector<TFileFilter>&, std::vector<std::string>& names) override {
    // names is replaced by dialog_files even when dialog_ok is false.
    names = dialog_files;
    return dialog_ok;
  }
  // Keeps the text after the last '/'; with no '/', rfind gives npos and npos + 1 is 0, so the
  // whole path is kept: "c.bmp" gives "name:c.bmp".
  std::string DisplayName(const std::string& path) override { return "name:" + path.substr(path.rfind('/') + 1); }
  void OpenFolder(const std::string& folder) override { opened_folders.push_back(folder); }
  int ShowCompressDialog(TCompressSetModel& dialog) override {
    return on_compress_dialog ? on_compress_dialog(dialog) : kResultCancel;
  }
  void ListClear() override { rows.clear(); }
  void ListAddRow(const std::string& caption, const std::string& dimensions, const std::string& size,
                  const std::string& path) override {
    rows.push_back({caption, dimensions, size, path});
  }
  // Rows after the deleted one move up by one index.
  void ListDeleteRow(int row) override { rows.erase(rows.begin() + row); }
  int ListRowCount() override { return static_cast<int>(rows.size()); }
  bool ListRowSelected(int row) override { return rows[static_cast<size_t>(row)].selected; }
  void PhotoFinished(const TBatchPhotoReport& report) override { reports.push_back(report); }

  // ---- what a user sees of a run
  std::vector<std::string> progress_photos;  // "3 of 5 name:c.bmp"
  std::vector<std::string> exists_questions;
  // Every AskOutputExists call returns this answer; replacing is the default.
  TOutputExists exists_answer = TOutputExists::kReplace;
  std::vector<TBatchPhotoReport> shown_results;
  std::vector<std::string> previews;
  void ProgressPhoto(int number, int count, const std::string& name) override {
    progress_photos.push_back(std::to_string(number) + " of " + std::to_string(count) + " " + name);
  }
  TOutputExists AskOutputExists(const std::string& output_path) override {
    exists_questions.push_back(output_path);
    return exists_answer;
  }
  // Only the last list shown is kept; the second argument is ignored.
  void ShowResults(const std::vector<TBatchPhotoReport>& photos, const std::string&) override { shown_results = photos; }
  void ListSetPreview(int row, const std::string&, const std::string& text) override {
    // The list grows with empty texts so any row can be set first: setting row 3 first makes four
    // entries.
    if (previews.size() <= static_cast<size_t>(row)) previews.resize(static_cast<size_t>(row) + 1);
    previews[static_cast<size_t>(row)] = text;
  }
};

}  // namespace tessaly::testing
