// Tessaly: the wizard's user-interface and desktop operations on Qt.
#include "app/qt/qt_services.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

#include "app/qt/frm_compress_set.h"
#include "app/qt/open_image_dialog.h"
#include "app/qt/photo_list_view.h"
#include "app/qt/photo_thumbnails.h"
#include "app/qt/qt_text.h"

namespace tessaly {

void TQtServices::Attach(QWidget* owner, TPhotoListView* list_view) {
  // Only the pointers are stored; the services own neither widget.
  owner_ = owner;
  list_view_ = list_view;
}

void TQtServices::Detach(QWidget* owner) {
  // Another window's Detach leaves the current attachment alone. The progress dialog is closed
  // first because it was made with the owner as parent.
  if (owner_ != owner) return;
  ProgressClose();
  owner_ = nullptr;
  list_view_ = nullptr;
}

void TQtServices::ProgressShow(const std::string& caption, int maximum, std::function<void()> on_cancel) {
  // Finish inside ProgressClose keeps the old dialog's cancel callback from firing for the new
  // run.
  ProgressClose();
  // A new run's list replaces the last one's.
  if (results_) results_->close();
  // The counts of photos that were not written start again for each run; PhotoFinished fills them
  // and the closing message reads them.
  not_written_.clear();
  failed_ = 0;
  progress_ = new TProgressDialog(ToQt(caption), maximum, std::move(on_cancel), owner_);
  // Closing through Cancel only hides the dialog; deletion happens in ProgressClose. progress_ is
  // a QPointer, so it becomes null if the dialog is deleted in another way.
  progress_->setAttribute(Qt::WA_DeleteOnClose, false);
  progress_->show();
  progress_->raise();
}

void TQtServices::ProgressSetValue(int value) {
  if (progress_) progress_->SetValue(value);
}

void TQtServices::ProgressClose() {
  if (!progress_) return;
  // Finish first, so the hide is not counted as a cancel. deleteLater waits for the event loop, so
  // a call made while the dialog's own events are being handled does not delete it under them.
  progress_->Finish();
  progress_->deleteLater();
  progress_ = nullptr;
}

void TQtServices::ProcessMessages() { QCoreApplication::processEvents(); }

int TQtServices::MessageBox(const std::string& text, TMessageKind kind, TMessageButtons buttons) {
  QMessageBox::Icon icon = QMessageBox::Information;
  if (kind == TMessageKind::mkWarning) icon = QMessageBox::Warning;
  if (kind == TMessageKind::mkError) icon = QMessageBox::Critical;
  // The logic breaks lines with a carriage return.
  const QString shown = ToQt(text).replace("\r\n", "\n").replace('\r', '\n');
  QMessageBox box(icon, "Tessaly", shown,
                  buttons == TMessageButtons::mbOKCancel ? QMessageBox::Ok | QMessageBox::Cancel : QMessageBox::Ok,
                  owner_);
  box.setObjectName("MessageBox");
  // The run's closing message says which photos were not written, and why.
  if (buttons == TMessageButtons::mbOKCancel && !not_written_.isEmpty()) {
    box.setInformativeText(QString("%1 photo(s) failed, %2 skipped: see the details.")
                               .arg(failed_)
                               .arg(not_written_.size() - failed_));
    box.setDetailedText(not_written_.join('\n'));
    not_written_.clear();
    failed_ = 0;
  }
  box.button(QMessageBox::Ok)->setText("OK");
  if (QAbstractButton* cancel = box.button(QMessageBox::Cancel)) cancel->setText("Cancel");
  // Cancel, Escape and closing the box all give kResultCancel; only OK gives kResultOK.
  return box.exec() == QMessageBox::Ok ? kResultOK : kResultCancel;
}

void TQtServices::ShowError(const std::string& text) { MessageBox(text, TMessageKind::mkError, TMessageButtons::mbOK); }

std::string TQtServices::BrowseForFolder() {
  const QString folder = QFileDialog::getExistingDirectory(owner_, QString(), QDir::homePath(),
                                                           QFileDialog::ShowDirsOnly);
  // A cancelled dialog gives an empty string; otherwise the folder uses the platform's native
  // separators.
  return folder.isEmpty() ? std::string() : PathFromQt(QDir::toNativeSeparators(folder));
}

bool TQtServices::OpenImageDialog(const std::vector<TFileFilter>& filters, std::vector<std::string>& names) {
  TOpenImageDialog dialog(filters, owner_);
  // The folder is remembered only when the dialog is accepted.
  dialog.setDirectory(last_folder_.isEmpty() ? QDir::homePath() : last_folder_);
  if (dialog.exec() != QDialog::Accepted) return false;
  last_folder_ = dialog.directory().absolutePath();
  names.clear();
  for (const QString& file : dialog.selectedFiles()) names.push_back(PathFromQt(file));
  // An accepted dialog with no file selected still counts as false.
  return !names.empty();
}

std::string TQtServices::DisplayName(const std::string& path) {
  return FromQt(QFileInfo(PathToQt(path)).fileName());
}

void TQtServices::OpenFolder(const std::string& folder) {
  if (folder.empty()) return;
  QDesktopServices::openUrl(QUrl::fromLocalFile(PathToQt(folder)));
}

int TQtServices::ShowCompressDialog(TCompressSetModel& dialog) {
  TFrmCompressSet form(dialog, owner_);
  return form.exec() == QDialog::Accepted ? kResultOK : kResultCancel;
}

void TQtServices::ListClear() {
  // Every list call does nothing without an attached list view, and ListRowCount then reports 0
  // rows.
  if (list_view_) list_view_->setRowCount(0);
}

void TQtServices::ListAddRow(const std::string& caption, const std::string& dimensions, const std::string& size,
                             const std::string& path) {
  if (list_view_) list_view_->AddRow(ToQt(caption), ToQt(dimensions), ToQt(size), PathToQt(path));
}

void TQtServices::ListDeleteRow(int row) {
  if (list_view_) list_view_->removeRow(row);
}

int TQtServices::ListRowCount() { return list_view_ ? list_view_->rowCount() : 0; }

bool TQtServices::ListRowSelected(int row) { return list_view_ && list_view_->RowSelected(row); }

void TQtServices::ProgressPhoto(int number, int count, const std::string& name) {
  if (progress_) progress_->SetPhoto(number, count, ToQt(name));
}

TOutputExists TQtServices::AskOutputExists(const std::string& output_path) {
  QMessageBox box(QMessageBox::Question, "Tessaly",
                  "Some photos would be written over files that exist already, such as:\n" +
                      PathToQt(output_path) + "\n\nWhat should this run do with those files?",
                  QMessageBox::NoButton, owner_);
  box.setObjectName("ExistsQuestion");
  QPushButton* replace = box.addButton("Replace", QMessageBox::AcceptRole);
  QPushButton* number = box.addButton("Add a Number", QMessageBox::ActionRole);
  QPushButton* skip = box.addButton("Skip", QMessageBox::RejectRole);
  box.setDefaultButton(replace);
  // Escape and the close button both click Skip, so anything other than Replace or Add a Number
  // falls through to kSkip below.
  box.setEscapeButton(skip);
  box.exec();
  if (box.clickedButton() == replace) return TOutputExists::kReplace;
  if (box.clickedButton() == number) return TOutputExists::kNumber;
  return TOutputExists::kSkip;
}

void TQtServices::ShowResults(const std::vector<TBatchPhotoReport>& photos, const std::string& folder) {
  // The previous list closes itself; WA_DeleteOnClose then deletes it and the QPointer results_
  // turns null.
  if (results_) results_->close();
  // The lambda keeps its own copy of folder, and OpenFolder ignores an empty one.
  results_ = new TResultDialog(photos, PathToQt(folder), [this, folder] { OpenFolder(folder); }, owner_);
  results_->setAttribute(Qt::WA_DeleteOnClose);
  results_->show();
  results_->raise();
}

void TQtServices::ListSetPreview(int row, const std::string& photo_path, const std::string& text) {
  if (list_view_) list_view_->SetPreview(row, PathToQt(photo_path), ToQt(text));
}

void TQtServices::PhotoFinished(const TBatchPhotoReport& report) {
  // Written photos are not recorded. Each other photo adds a line such as "skipped path: reason",
  // and only failures raise failed_, so the number skipped is the list size minus failed_.
  if (report.Outcome == TBatchPhotoReport::kWritten) return;
  if (report.Outcome == TBatchPhotoReport::kFailed) ++failed_;
  not_written_.push_back(QString("%1 %2: %3")
                             .arg(report.Outcome == TBatchPhotoReport::kFailed ? "failed" : "skipped")
                             .arg(ToQt(report.PhotoPath))
                             .arg(ToQt(report.Reason)));
}

}  // namespace tessaly
