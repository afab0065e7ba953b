// Tessaly: the report-style list of photos on the first page.
#pragma once

#include <QStringList>
#include <QTableWidget>

#include <functional>

namespace tessaly {

class TThumbnailSource;

/// Read-only columns with grid lines, whole rows selected, several at
/// once. Files and folders dropped from a file manager are handed to
/// OnDropped as local paths. Each row shows a thumbnail of its photo, made
/// once the row is in view, and what the photo will become in the run.
class TPhotoListView : public QTableWidget {
 public:
  /// The columns; kPreviewColumn is shown between the size and the path.
  enum { kNameColumn = 0, kPathColumn = 3, kPreviewColumn = 4 };

  explicit TPhotoListView(QWidget* parent = nullptr);

  void AddRow(const QString& caption, const QString& dimensions, const QString& size, const QString& path);
  bool RowSelected(int row) const;
  /// The row's photo (for its thumbnail) and its preview text.
  void SetPreview(int row, const QString& photo_path, const QString& text);
  TThumbnailSource& Thumbnails() const { return *thumbnails_; }

  std::function<void(const QStringList&)> OnDropped;

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  /// Asks for the thumbnails of the rows in view, once events have settled.
  void ScheduleThumbnails();
  void RequestThumbnails();

  TThumbnailSource* thumbnails_;
  QIcon blank_;
  bool scheduled_ = false;
};

/// The local files and folders a drag carries (none for other data).
QStringList DroppedPaths(const class QMimeData* data);

}  // namespace tessaly
