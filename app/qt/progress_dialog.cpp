// Tessaly: the progress dialog of a run.
#include "app/qt/progress_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tessaly {

// The raw maximum is kept for the finish test while the bar gets a range of at least one: with
// maximum 0 the bar runs 0..1, and the first SetValue(0) already reaches maximum_ and hides the
// dialog.
TProgressDialog::TProgressDialog(const QString& caption, int maximum, std::function<void()> on_cancel,
                                 QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      maximum_(maximum),
      on_cancel_(std::move(on_cancel)) {
  setObjectName("Progress");
  setWindowTitle(caption);
  // Non-modal, so the window keeps taking input while the run goes on and the run itself calls
  // Cancel through reject.
  setWindowModality(Qt::NonModal);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(caption, this));
  // Where the run is: the photo's name (cut in the middle when long) and its place.
  auto* where = new QHBoxLayout;
  photo_ = new QLabel(" ", this);
  photo_->setObjectName("ProgressPhoto");
  count_ = new QLabel(" ", this);
  count_->setObjectName("ProgressCount");
  count_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  where->addWidget(photo_, 1);
  where->addWidget(count_);
  layout->addLayout(where);
  bar_ = new QProgressBar(this);
  // An empty run has nothing to count; its bar still shows a range, not a busy strip.
  bar_->setRange(0, std::max(maximum, 1));
  bar_->setValue(0);
  bar_->setFormat("%p%");
  bar_->setMinimumWidth(280);
  layout->addWidget(bar_);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  cancel_ = new QPushButton("Cancel", this);
  connect(cancel_, &QPushButton::clicked, this, &TProgressDialog::reject);
  buttons->addWidget(cancel_);
  layout->addLayout(buttons);
  // The size is fixed only after every widget is in the layout, so that sizeHint covers them all;
  // the name label then elides instead of widening the dialog.
  setFixedSize(sizeHint());
}

void TProgressDialog::SetValue(int value) {
  if (finished_) return;
  // Once finished, later values are ignored. A value past the bar's range is clamped to it, and
  // any value at or above the maximum ends the dialog.
  bar_->setValue(std::min(value, bar_->maximum()));
  if (value >= maximum_) Finish();
}

void TProgressDialog::SetPhoto(int number, int count, const QString& name) {
  count_->setText(QString("%1 of %2").arg(number).arg(count));
  // The name gets the bar's width less the count text and 16 pixels, but never under 40: a
  // 280-pixel bar and a 50-pixel "3 of 12" leave 214 pixels.
  const int room = std::max(40, bar_->width() - count_->fontMetrics().horizontalAdvance(count_->text()) - 16);
  photo_->setText(photo_->fontMetrics().elidedText(name, Qt::ElideMiddle, room));
  photo_->setToolTip(name);
}

void TProgressDialog::Finish() {
  // The flag is set before hiding, so a later reject, such as a close from the window, does not
  // report a cancel.
  finished_ = true;
  hide();
}

void TProgressDialog::reject() {
  // Only the first reject before Finish calls on_cancel; the flag stops a second Escape or close
  // from cancelling twice.
  if (!finished_ && on_cancel_) on_cancel_();
  finished_ = true;
  QDialog::reject();
}

}  // namespace tessaly
