// Tessaly: thumbnails of the photo list, made on the worker pool.
#include "app/qt/photo_thumbnails.h"

#include <QImage>
#include <QMetaObject>
#include <QPainter>

#include "app/photo_thumbnail.h"
#include "app/qt/qt_text.h"
#include "platform/worker_pool.h"

namespace tessaly {

namespace {
// Thumbnails kept at most; past it the oldest screenful is made again when seen.
constexpr int kKeptThumbnails = 4000;
}  // namespace

TThumbnailSource::TThumbnailSource(int side, QObject* parent) : QObject(parent), side_(side) {}

TThumbnailSource::~TThumbnailSource() {
  if (current_ && !current_->Cancel()) current_->Wait();
}

void TThumbnailSource::Want(const QStringList& paths) {
  wanted_.clear();
  for (const QString& path : paths) {
    if (!made_.contains(path) && !failed_.contains(path)) wanted_.push_back(path);
  }
  StartNext();
}

void TThumbnailSource::StartNext() {
  if (current_ || wanted_.isEmpty()) return;
  const QString path = wanted_.takeFirst();
  const std::string file = PathFromQt(path);
  const int side = side_;
  QObject* self = this;
  current_ = TWorkerPool::Shared().Submit([self, path, file, side] {
    TThumbnail thumbnail;
    QImage image;
    if (MakeThumbnail(file, side, thumbnail)) {
      image = QImage(thumbnail.Pixels.data(), thumbnail.Width, thumbnail.Height, thumbnail.Width * 3,
                     QImage::Format_BGR888)
                  .copy();
    }
    // Delivered on the window's thread; dropped if this source is gone by then.
    QMetaObject::invokeMethod(
        self, [self, path, image] { static_cast<TThumbnailSource*>(self)->Finished(path, image); },
        Qt::QueuedConnection);
  });
}

void TThumbnailSource::Finished(const QString& path, const QImage& image) {
  current_.reset();
  if (image.isNull()) {
    failed_.insert(path);
  } else {
    if (made_.size() >= kKeptThumbnails) made_.clear();
    // Centred on a square, so that every name in the list starts at one place.
    QPixmap picture(side_, side_);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.drawImage((side_ - image.width()) / 2, (side_ - image.height()) / 2, image);
    painter.end();
    made_.insert(path, picture);
    if (OnReady) OnReady(path, picture);
  }
  wanted_.removeAll(path);
  StartNext();
}

}  // namespace tessaly
