// Tessaly tests: what the window shows of a run: the photo and its place in
// the progress dialog, the result list, the preview column and thumbnails.
#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QRadioButton>
#include <QClipboard>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "app/qt/frm_main.h"
#include "app/qt/photo_list_view.h"
#include "app/qt/photo_thumbnails.h"
#include "app/qt/result_dialog.h"
#include "qt/qt_test_support.h"
#include "support/test_support.h"

namespace tessaly {
namespace {

using testing::MessageAnswer;
using testing::ModalAnswer;
using testing::ScriptedServices;
using testing::TempDir;
using testing::WritePhoto;
namespace fs = std::filesystem;

// Same set-up as the window tests: a shown TFrmMain on scripted services, destroyed before them.
class RunView : public ::testing::Test {
 protected:
  void SetUp() override {
    window = std::make_unique<TFrmMain>(services);
    window->show();
  }
  void TearDown() override { window.reset(); }

  void AddPhotos(const std::vector<std::string>& paths) {
    services.files = paths;
    window->BtnAddFile->click();
  }
  // Text of the preview column, which shows the size a photo would be given, or "skipped" or "?".
  QString Preview(int row) const { return window->ListView->item(row, TPhotoListView::kPreviewColumn)->text(); }
  void Type(QLineEdit* edit, const char* text) {
    edit->clear();
    QTest::keyClicks(edit, text);
  }

  TempDir dir;
  ScriptedServices services;
  std::unique_ptr<TFrmMain> window;
};

// big.bmp is halved to 32 x 24, while tiny.bmp at 8 x 8 is below the target and, with
// ChkNoZoomSmall checked, is skipped. The progress dialog names each photo and its place, and
// after the closing message a result list shows both.
TEST_F(RunView, ProgressNamesThePhotoAndTheRunEndsWithTheResultList) {
  WritePhoto(dir.File("big.bmp"), 64, 48);
  WritePhoto(dir.File("tiny.bmp"), 8, 8);
  fs::create_directory(dir.File("out"));
  AddPhotos({dir.File("big.bmp"), dir.File("tiny.bmp")});
  window->BtnNext1->click();
  Type(window->EdtWidth, "32");
  Type(window->EdtHeight, "24");
  window->ChkNoZoomSmall->click();
  window->BtnNext2->click();
  window->ChkOutFld->click();
  Type(window->EdtPath, dir.File("out").c_str());

  std::vector<QString> places;
  // Read at each report, while the progress dialog still shows the photo just finished.
  services.on_photo = [&](const TBatchPhotoReport&) {
    TProgressDialog* progress = services.Progress();
    if (progress != nullptr) places.push_back(progress->PhotoLabel()->text() + " " + progress->CountLabel()->text());
  };
  // Cancel keeps the closing message from opening the folder, so the only folder opened later
  // comes from the result list's Open button.
  MessageAnswer final_message(QMessageBox::Cancel);
  window->BtnDo->click();
  EXPECT_EQ(places, (std::vector<QString>{"big.bmp 1 of 2", "tiny.bmp 2 of 2"}));
  EXPECT_EQ(final_message.Answered(), 1);  // the designed message first

  TResultDialog* results = services.Results();
  ASSERT_NE(results, nullptr);
  EXPECT_TRUE(results->isVisible());
  // The result list is not modal, so the window stays usable while it is open.
  EXPECT_FALSE(results->isModal());
  EXPECT_EQ(results->Counts()->text(), "1 written, 1 skipped, 0 failed");
  ASSERT_EQ(results->List()->topLevelItemCount(), 2);
  QTreeWidgetItem* big = results->List()->topLevelItem(0);
  EXPECT_EQ(big->text(0), "big.bmp");
  // The detail starts with the written size and kilobytes; what follows is not checked.
  EXPECT_TRUE(big->text(1).startsWith("32 x 24, 3 KB, ")) << big->text(1).toStdString();
  EXPECT_EQ(big->text(2).toStdString(), dir.File("out/big.bmp"));
  EXPECT_EQ(results->List()->topLevelItem(1)->text(1), "Skipped: smaller than the target size");

  results->CopyButton()->click();
  // Copy puts the list's full text on the clipboard; that text ends with the count line.
  EXPECT_EQ(QApplication::clipboard()->text(), results->Text());
  EXPECT_TRUE(results->Text().endsWith("1 written, 1 skipped, 0 failed\n"));
  results->OpenButton()->click();
  EXPECT_EQ(services.opened, std::vector<std::string>{dir.File("out")});
}

// A second run into the same folder asks once what to do with the earlier
// outputs; "Add a Number" keeps them and numbers the new ones.
TEST_F(RunView, TheQuestionAboutExistingOutputsIsPutOncePerRun) {
  WritePhoto(dir.File("a.bmp"), 40, 30);
  WritePhoto(dir.File("b.bmp"), 40, 30);
  fs::create_directory(dir.File("out"));
  AddPhotos({dir.File("a.bmp"), dir.File("b.bmp")});
  window->BtnNext1->click();
  window->BtnNext2->click();
  window->ChkOutFld->click();
  Type(window->EdtPath, dir.File("out").c_str());
  {
    MessageAnswer final_message(QMessageBox::Cancel);
    window->BtnDo->click();
  }
  ASSERT_TRUE(fs::exists(dir.File("out/b.bmp")));

  QStringList questions;
  // A plain timer rather than MessageAnswer: it keeps running, so it answers both the question
  // about existing outputs, found by its object name, and the closing message, which gets Cancel.
  QTimer answer;
  QObject::connect(&answer, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return;
    if (box->objectName() == "ExistsQuestion") {
      questions << box->text();
      for (QAbstractButton* button : box->buttons()) {
        if (button->text() == "Add a Number") button->click();
      }
    } else {
      box->button(QMessageBox::Cancel)->click();
    }
  });
  answer.start(10);
  window->BtnDo->click();
  answer.stop();
  // Only one question although both a.bmp and b.bmp already exist in out; its text names the first
  // of them, and the one answer applies to both.
  ASSERT_EQ(questions.size(), 1);
  EXPECT_TRUE(questions[0].contains(QString::fromStdString(dir.File("out/a.bmp"))));
  // "Add a Number" writes the new files beside the old ones as "a (2).bmp" and "b (2).bmp".
  EXPECT_TRUE(fs::exists(dir.File("out/a (2).bmp")));
  EXPECT_TRUE(fs::exists(dir.File("out/b (2).bmp")));
}

// The preview follows each change at once, before any run: 160 x 160 as designed; 80 x 160 once
// the width is 80, since the ratio is not kept; both rows skipped when small photos are not
// enlarged, as 64 x 48 and 30 x 90 each fit inside 80 x 160; and "?" when the height is empty.
TEST_F(RunView, PreviewColumnFollowsTheSettings) {
  WritePhoto(dir.File("a.bmp"), 64, 48);
  WritePhoto(dir.File("b.bmp"), 30, 90);
  AddPhotos({dir.File("a.bmp"), dir.File("b.bmp")});
  EXPECT_EQ(Preview(0), "160 x 160");  // the designed custom size
  window->BtnNext1->click();
  Type(window->EdtWidth, "80");
  EXPECT_EQ(Preview(1), "80 x 160");
  window->ChkNoZoomSmall->click();
  EXPECT_EQ(Preview(0), "skipped");
  EXPECT_EQ(Preview(1), "skipped");
  Type(window->EdtHeight, "");
  EXPECT_EQ(Preview(0), "?");
  // The column stands between the size and the path.
  const QHeaderView* header = window->ListView->horizontalHeader();
  EXPECT_EQ(header->visualIndex(TPhotoListView::kPreviewColumn), header->visualIndex(TPhotoListView::kPathColumn) - 1);
}

// Thumbnails are made in the background: the loop waits, at most 20 seconds, until the source is
// idle and has a picture for the JPEG.
TEST_F(RunView, ThumbnailsAreMadeForRowsInView) {
  WritePhoto(dir.File("a.bmp"), 300, 200);
  {
    // A JPEG goes through the reader's reduced-scale path.
    TImageHolder holder;
    holder.IO().LoadFile(dir.File("a.bmp"));
    holder.IO().SaveFile(dir.File("b.jpg"));
  }
  AddPhotos({dir.File("a.bmp"), dir.File("b.jpg")});
  TThumbnailSource& source = window->ListView->Thumbnails();
  QElapsedTimer waited;
  waited.start();
  while ((source.Busy() || source.Find(QString::fromStdString(dir.File("b.jpg"))).isNull()) &&
         waited.elapsed() < 20000) {
    QTest::qWait(20);
  }
  for (const char* name : {"a.bmp", "b.jpg"}) {
    const QPixmap picture = source.Find(QString::fromStdString(dir.File(name)));
    ASSERT_FALSE(picture.isNull()) << name;
    // A 3:2 photo centred on a square: clear above and below, the photo in the middle.
    ASSERT_EQ(picture.size(), QSize(source.Side(), source.Side())) << name;
    const QImage image = picture.toImage();
    // At the top centre of the 300 x 200 photo's square lies the clear band, at the middle the
    // photo itself.
    EXPECT_EQ(qAlpha(image.pixel(source.Side() / 2, 0)), 0) << name;
    EXPECT_EQ(qAlpha(image.pixel(source.Side() / 2, source.Side() / 2)), 255) << name;
  }
  // Gives the finished thumbnail time to reach the row's icon.
  QTest::qWait(50);
  EXPECT_FALSE(window->ListView->item(1, 0)->icon().isNull());
}

}  // namespace
}  // namespace tessaly
