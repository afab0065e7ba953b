// Tessaly: the list of what became of each photo, shown after a run.
#include "app/qt/result_dialog.h"

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "app/file_replace.h"
#include "app/qt/qt_text.h"
#include "app/run_report.h"

namespace tessaly {

namespace {

/// The result column: what the photo became, in a few words.
QString Outcome(const TBatchPhotoReport& r) {
  // A written photo reads, for example, "800 x 600, 120 KB", followed by the size change when
  // SizeChangeText gives one.
  switch (r.Outcome) {
    case TBatchPhotoReport::kWritten: {
      QString text = QString("%1 x %2, %3 KB").arg(r.Width).arg(r.Height).arg(r.OutputKB);
      const std::string change = SizeChangeText(r.SourceKB, r.OutputKB);
      if (!change.empty()) text += ", " + ToQt(change);
      return text;
    }
    case TBatchPhotoReport::kSkipped: return "Skipped: " + ToQt(r.Reason);
    case TBatchPhotoReport::kFailed: break;
  }
  // kFailed, and any value the switch does not name, read as a failure.
  return "Failed: " + ToQt(r.Reason);
}

}  // namespace

TResultDialog::TResultDialog(const std::vector<TBatchPhotoReport>& photos, const QString& folder,
                             std::function<void()> open_folder, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
  setObjectName("Results");
  setWindowTitle("Results - Tessaly");
  // The clipboard text is built once from the reports, here at construction.
  text_ = ToQt(ResultListText(photos));

  counts_ = new QLabel(ToQt(ResultCounts(photos)), this);
  counts_->setObjectName("ResultCounts");
  QFont bold = counts_->font();
  bold.setBold(true);
  counts_->setFont(bold);

  list_ = new QTreeWidget(this);
  list_->setObjectName("ResultList");
  list_->setRootIsDecorated(false);
  list_->setUniformRowHeights(true);
  list_->setAlternatingRowColors(true);
  list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list_->setHeaderLabels({"Photo", "Result", "Output"});
  // Each row's icon is taken by indexing this array with r.Outcome, so every Outcome value must
  // lie in 0..2.
  const QIcon icons[3] = {style()->standardIcon(QStyle::SP_DialogApplyButton),
                          style()->standardIcon(QStyle::SP_MessageBoxInformation),
                          style()->standardIcon(QStyle::SP_MessageBoxCritical)};
  for (const TBatchPhotoReport& r : photos) {
    auto* item = new QTreeWidgetItem(list_);
    item->setIcon(0, icons[r.Outcome]);
    item->setText(0, ToQt(FileNameOf(r.PhotoPath)));
    item->setToolTip(0, PathToQt(r.PhotoPath));
    item->setText(1, Outcome(r));
    item->setToolTip(1, item->text(1));
    item->setText(2, PathToQt(r.OutputPath));
    item->setToolTip(2, PathToQt(r.OutputPath));
  }
  list_->header()->setStretchLastSection(true);
  list_->setTextElideMode(Qt::ElideMiddle);
  // Wide enough for the usual line; a long name or reason is cut in the
  // middle (the whole text is its tooltip), never widening past the screen.
  const int cap = fontMetrics().averageCharWidth() * 60;
  int wanted = 0;
  for (int column = 0; column < 3; ++column) {
    list_->resizeColumnToContents(column);
    list_->setColumnWidth(column, std::min(list_->columnWidth(column) + 8, cap));
    wanted += list_->columnWidth(column);
  }

  auto* buttons = new QDialogButtonBox(this);
  open_ = buttons->addButton("Open Output Folder", QDialogButtonBox::ActionRole);
  open_->setObjectName("BtnOpenFolder");
  // Without an output folder there is nothing to open, so the button stays disabled.
  open_->setEnabled(!folder.isEmpty());
  copy_ = buttons->addButton("Copy as Text", QDialogButtonBox::ActionRole);
  copy_->setObjectName("BtnCopyText");
  QPushButton* close = buttons->addButton("Close", QDialogButtonBox::RejectRole);
  close->setDefault(true);
  connect(open_, &QPushButton::clicked, this, [open_folder] {
    if (open_folder) open_folder();
  });
  connect(copy_, &QPushButton::clicked, this, [this] { QApplication::clipboard()->setText(text_); });
  // Close has the reject role, so it, like Escape, ends the dialog through reject.
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(counts_);
  layout->addWidget(list_, 1);
  layout->addWidget(buttons);
  const int line = fontMetrics().height();
  // The width covers the columns plus four line heights, but never less than the layout's own
  // hint. With an owner it is capped at nine tenths of the screen's usable width; without one
  // there is no cap.
  int width = std::max(sizeHint().width(), wanted + 4 * line);
  if (QScreen* desktop = owner != nullptr ? owner->screen() : nullptr) {
    width = std::min(width, desktop->availableGeometry().width() * 9 / 10);
  }
  // With 16-pixel lines the dialog opens 352 pixels high.
  resize(width, line * 22);
}

}  // namespace tessaly
