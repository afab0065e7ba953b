// Tessaly: thumbnails of the photo list, made on the worker pool.
#pragma once

#include <QHash>
#include <QObject>
#include <QPixmap>
#include <QSet>
#include <QStringList>

#include <functional>
#include <memory>

namespace tessaly {

class TPoolTask;

/// Makes thumbnails of the photos asked for, one at a time on the shared
/// worker pool, so that intake and a run never wait behind a queue of them.
/// A thumbnail reaches OnReady on the window's thread.
class TThumbnailSource : public QObject {
 public:
  TThumbnailSource(int side, QObject* parent);
  /// Waits for the thumbnail being made, if any; it is thrown away.
  ~TThumbnailSource() override;

  int Side() const { return side_; }
  /// The thumbnail of a photo, or a null pixmap while it is not made.
  QPixmap Find(const QString& path) const { return made_.value(path); }
  /// The photos now in view, top first: they are made in that order, and
  /// photos wanted earlier that are out of view now are not made.
  void Want(const QStringList& paths);
  /// True while a thumbnail is being made or waits to be.
  bool Busy() const { return current_ != nullptr || !wanted_.isEmpty(); }

  std::function<void(const QString& path, const QPixmap& picture)> OnReady;

 private:
  void StartNext();
  void Finished(const QString& path, const QImage& image);

  const int side_;
  QHash<QString, QPixmap> made_;
  QSet<QString> failed_;
  QStringList wanted_;
  std::shared_ptr<TPoolTask> current_;
};

}  // namespace tessaly
