// Tessaly: the report-style list of photos on the first page.
#include "app/qt/photo_list_view.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QUrl>

#include <algorithm>

#include "app/qt/photo_thumbnails.h"

namespace tessaly {

namespace {
// Each column has a default width and sample text. The constructor widens the column past the
// default whenever the caption or the sample needs more space in the current font.
struct TColumn {
  const char* Caption;
  int Width;
  Qt::Alignment Alignment;
  // The path column's sample is empty, so its width comes from its caption or default. It
  // stretches anyway.
  const char* Widest;  // a usual widest content, so a larger font widens the column
};
constexpr Qt::Alignment kLeft = Qt::AlignLeft | Qt::AlignVCenter;
constexpr int kColumnCount = 5;
const TColumn kColumns[kColumnCount] = {
    {"File Name", 100, kLeft, "IMG_0000.JPG"},
    {"Specification", 100, Qt::AlignCenter, "0000 * 0000"},
    {"Size", 70, Qt::AlignCenter, "00000KB"},
    {"Path", 280, kLeft, ""},
    {"Output Size", 90, Qt::AlignCenter, "0000 x 0000"},
};
// The file name column also holds the thumbnail.
constexpr int kThumbnailIndent = 8;
// Photo paths are kept on the name column's item.
constexpr int kPhotoPathRole = Qt::UserRole + 1;
// Set once the row's icon is its photo's thumbnail rather than the blank.
constexpr int kHasThumbnailRole = Qt::UserRole + 2;

// This marks the row as showing its real thumbnail, so RequestThumbnails does not set the same
// icon again.
void ShowThumbnail(QTableWidgetItem* name, const QPixmap& picture) {
  name->setIcon(QIcon(picture));
  name->setData(kHasThumbnailRole, true);
}
}  // namespace

TPhotoListView::TPhotoListView(QWidget* parent) : QTableWidget(0, kColumnCount, parent) {
  // With a font 16 pixels high, thumbnails are 32 pixels square. The name column then grows by 32
  // + 8, and rows are max(22, 36) = 36 pixels tall.
  const int side = fontMetrics().height() * 2;
  thumbnails_ = new TThumbnailSource(side, this);
  // A transparent blank of the same size keeps the file names aligned in rows that have no
  // thumbnail yet.
  QPixmap blank(side, side);
  blank.fill(Qt::transparent);
  blank_ = QIcon(blank);
  setIconSize(QSize(side, side));
  for (int i = 0; i < kColumnCount; ++i) {
    auto* header = new QTableWidgetItem(kColumns[i].Caption);
    header->setTextAlignment(kColumns[i].Alignment);
    setHorizontalHeaderItem(i, header);
    // For example, a caption that is 120 pixels wide gives a needed width of 136, which beats the
    // default of 100.
    const int needed = std::max(fontMetrics().horizontalAdvance(kColumns[i].Caption),
                                fontMetrics().horizontalAdvance(kColumns[i].Widest)) + 16;
    setColumnWidth(i, std::max(kColumns[i].Width, needed));
  }
  setColumnWidth(kNameColumn, columnWidth(kNameColumn) + side + kThumbnailIndent);
  // The preview sits beside the size it is compared with; the path stays last and stretches.
  horizontalHeader()->moveSection(kPreviewColumn, kPathColumn);
  horizontalHeader()->setStretchLastSection(false);
  horizontalHeader()->setSectionResizeMode(kPathColumn, QHeaderView::Stretch);
  horizontalHeader()->setHighlightSections(false);
  verticalHeader()->hide();
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setDefaultSectionSize(std::max(fontMetrics().height() + 6, side + 4));
  // Scrolling brings new rows into view, so another thumbnail pass is queued.
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { ScheduleThumbnails(); });
  thumbnails_->OnReady = [this](const QString& path, const QPixmap& picture) {
    const int first = std::max(0, rowAt(0));
    // When the rows end above the bottom of the viewport, rowAt returns -1, and the scan runs to
    // the last row.
    const int last = rowAt(viewport()->height() - 1) < 0 ? rowCount() - 1 : rowAt(viewport()->height() - 1);
    // A finished picture is applied only to rows that are visible now. Rows further down pick it
    // up through Find when they scroll into view.
    for (int row = first; row <= last; ++row) {
      QTableWidgetItem* name = item(row, kNameColumn);
      if (name != nullptr && name->data(kPhotoPathRole).toString() == path) ShowThumbnail(name, picture);
    }
  };
  setShowGrid(true);
  setWordWrap(false);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setAcceptDrops(true);
  viewport()->setAcceptDrops(true);
  setDragDropMode(QAbstractItemView::DropOnly);
}

void TPhotoListView::AddRow(const QString& caption, const QString& dimensions, const QString& size,
                            const QString& path) {
  const int row = rowCount();
  insertRow(row);
  // The preview column starts empty; SetPreview fills it later.
  const QString texts[kColumnCount] = {caption, dimensions, size, path, QString()};
  for (int i = 0; i < kColumnCount; ++i) {
    auto* item = new QTableWidgetItem(texts[i]);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    item->setTextAlignment(kColumns[i].Alignment);
    item->setToolTip(texts[i]);
    setItem(row, i, item);
  }
  item(row, kNameColumn)->setIcon(blank_);
}

void TPhotoListView::SetPreview(int row, const QString& photo_path, const QString& text) {
  QTableWidgetItem* name = item(row, kNameColumn);
  QTableWidgetItem* preview = item(row, kPreviewColumn);
  if (name == nullptr || preview == nullptr) return;
  if (preview->text() != text) {
    preview->setText(text);
    preview->setToolTip(text);
  }
  // The icon is reset only when the row's photo changes. A text-only update keeps the current
  // thumbnail.
  if (name->data(kPhotoPathRole).toString() != photo_path) {
    name->setData(kPhotoPathRole, photo_path);
    const QPixmap made = thumbnails_->Find(photo_path);
    if (made.isNull()) {
      name->setIcon(blank_);
      name->setData(kHasThumbnailRole, false);
    } else {
      ShowThumbnail(name, made);
    }
    ScheduleThumbnails();
  }
}

void TPhotoListView::ScheduleThumbnails() {
  // Many calls made in the same turn of the event loop are folded into a single pass that runs
  // once control returns to the loop.
  if (scheduled_) return;
  scheduled_ = true;
  QTimer::singleShot(0, this, [this] {
    scheduled_ = false;
    RequestThumbnails();
  });
}

void TPhotoListView::RequestThumbnails() {
  // While the list is hidden, nothing is requested; showEvent queues a pass once the list becomes
  // visible.
  if (!isVisible() || rowCount() == 0) return;
  const int first = std::max(0, rowAt(0));
  const int bottom = rowAt(viewport()->height() - 1);
  const int last = bottom < 0 ? rowCount() - 1 : bottom;
  QStringList wanted;
  for (int row = first; row <= last; ++row) {
    QTableWidgetItem* name = item(row, kNameColumn);
    if (name == nullptr) continue;
    const QString path = name->data(kPhotoPathRole).toString();
    if (path.isEmpty()) continue;
    const QPixmap made = thumbnails_->Find(path);
    if (made.isNull()) {
      wanted << path;
    } else if (!name->data(kHasThumbnailRole).toBool()) {
      ShowThumbnail(name, made);
    }
  }
  // The request covers only visible rows whose picture is not made yet. It is sent even when that
  // list is empty.
  thumbnails_->Want(wanted);
}

void TPhotoListView::resizeEvent(QResizeEvent* event) {
  QTableWidget::resizeEvent(event);
  ScheduleThumbnails();
}

void TPhotoListView::showEvent(QShowEvent* event) {
  QTableWidget::showEvent(event);
  ScheduleThumbnails();
}

bool TPhotoListView::RowSelected(int row) const { return selectionModel()->isRowSelected(row, QModelIndex()); }

// Only local file URLs count as dropped paths; any other URL is left out.
QStringList DroppedPaths(const QMimeData* data) {
  QStringList paths;
  if (data == nullptr || !data->hasUrls()) return paths;
  for (const QUrl& url : data->urls()) {
    if (url.isLocalFile()) paths << url.toLocalFile();
  }
  return paths;
}

void TPhotoListView::dragEnterEvent(QDragEnterEvent* event) {
  // A drag that carries no local files is refused, so the pointer shows that it cannot be dropped
  // here.
  if (DroppedPaths(event->mimeData()).isEmpty()) {
    event->ignore();
    return;
  }
  event->acceptProposedAction();
}

void TPhotoListView::dragMoveEvent(QDragMoveEvent* event) {
  if (DroppedPaths(event->mimeData()).isEmpty()) {
    event->ignore();
    return;
  }
  event->acceptProposedAction();
}

void TPhotoListView::dropEvent(QDropEvent* event) {
  const QStringList paths = DroppedPaths(event->mimeData());
  if (paths.isEmpty()) {
    event->ignore();
    return;
  }
  event->acceptProposedAction();
  // The drop is accepted before the callback runs, so the source gets its answer even if the
  // handler takes a while.
  if (OnDropped) OnDropped(paths);
}

}  // namespace tessaly
