// Tessaly: the list of what became of each photo, shown after a run.
#pragma once

#include <QDialog>

#include <functional>
#include <vector>

#include "app/ui_services.h"

class QLabel;
class QPushButton;
class QTreeWidget;

namespace tessaly {

/// Counts on top, then one row per photo: what it became (written, with
/// size and how it compares; skipped, by which rule; failed, with the
/// reason), the photo and its output. "Open Output Folder" and "Copy as
/// Text" below. Not modal: the window stays usable beside it.
class TResultDialog : public QDialog {
 public:
  TResultDialog(const std::vector<TBatchPhotoReport>& photos, const QString& folder,
                std::function<void()> open_folder, QWidget* owner);

  QTreeWidget* List() const { return list_; }
  QLabel* Counts() const { return counts_; }
  QPushButton* OpenButton() const { return open_; }
  QPushButton* CopyButton() const { return copy_; }
  /// The list as "Copy as Text" puts it on the clipboard.
  QString Text() const { return text_; }

 private:
  QTreeWidget* list_;
  QLabel* counts_;
  QPushButton* open_;
  QPushButton* copy_;
  QString text_;
};

}  // namespace tessaly
