// Tessaly: pictures of the window for the documentation.
#include "app/qt/screenshots.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <memory>

#include "app/qt/frm_compress_set.h"
#include "app/qt/frm_main.h"
#include "app/qt/photo_list_view.h"
#include "app/qt/photo_thumbnails.h"
#include "app/qt/qt_services.h"
#include "app/qt/qt_text.h"
#include "app/qt/result_dialog.h"

namespace tessaly {

namespace {

void Settle(int milliseconds) {
  QEventLoop loop;
  QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
  loop.exec();
}

/// What the display shows of the window; the widget's own rendering on a
/// platform without a screen to read from.
QPixmap Picture(QWidget& widget) {
  QPixmap shot;
  if (QGuiApplication::platformName() == "xcb" && widget.screen() != nullptr) {
    shot = widget.screen()->grabWindow(widget.winId());
  }
  return shot.isNull() ? widget.grab() : shot;
}

bool Save(QWidget& widget, const QString& path) {
  const bool saved = Picture(widget).save(path, "PNG");
  std::fprintf(saved ? stdout : stderr, "%s %s\n", saved ? "saved" : "could not save", qPrintable(path));
  return saved;
}

/// Lets the list's thumbnails be made, for up to ten seconds.
void AwaitThumbnails(TFrmMain& window) {
  QElapsedTimer waited;
  waited.start();
  Settle(100);
  while (window.ListView->Thumbnails().Busy() && waited.elapsed() < 10000) Settle(50);
  Settle(100);
}

/// Every page of a window, named prefix + the page's name.
bool SavePages(TFrmMain& window, const QString& folder, const QString& prefix) {
  static const char* const kNames[3] = {"select-picture.png", "resize-setting.png", "output-setting.png"};
  bool all = true;
  for (int page = 0; page < 3; ++page) {
    window.Handle([&] { window.Form().Controls().Page = page; });
    Settle(300);
    if (page == 0) AwaitThumbnails(window);
    all = Save(window, folder + "/" + prefix + kNames[page]) && all;
  }
  return all;
}

/// A run of the photos and a damaged one into a fresh folder, with the
/// smallest photo left alone, ends with the result list; its picture is saved.
bool SaveResultList(TFrmMain& window, TQtServices& services, const QString& folder,
                    const std::vector<std::string>& photos) {
  QTemporaryDir out;
  if (!out.isValid() || photos.empty()) return false;
  // A copy of the first photo cut short, so that the list shows a failure.
  QFile source(PathToQt(photos.front()));
  QFile cut(out.filePath("damaged.bmp"));
  if (!source.open(QIODevice::ReadOnly) || !cut.open(QIODevice::WriteOnly)) return false;
  cut.write(source.read(source.size() / 3));
  cut.close();
  std::vector<std::string> run = photos;
  run.push_back(PathFromQt(cut.fileName()));
  QDir().mkpath(out.filePath("resized"));
  window.Handle([&] {
    TMainForm& form = window.Form();
    form.ClearClick();
    form.AddPaths(run);
    TWizardControls& c = form.Controls();
    c.CmbZoomSize.Select(5);  // 800 x 600
    c.ZoomSizeChanged();
    c.ChkKeepZoom.Checked = true;
    c.KeepZoomClicked();
    c.ChkNoZoomSmall.Checked = true;
    c.ChooseConvertFormat(true);
    c.CmbFormat.SelectText("*.jpg");
    c.ChooseOutputFolder(true);
    c.EdtPath.Text = PathFromQt(out.filePath("resized"));
    c.ChkBackup.Checked = false;
    c.Page = 2;
  });
  // The closing message is answered "Cancel", as a user who wants the list would.
  QTimer answer;
  QObject::connect(&answer, &QTimer::timeout, [&answer] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      if (QAbstractButton* cancel = box->button(QMessageBox::Cancel)) {
        answer.stop();
        cancel->click();
      }
    }
  });
  answer.start(20);
  window.BtnDo->click();
  Settle(500);
  TResultDialog* results = services.Results();
  if (results == nullptr) {
    std::fprintf(stderr, "the run showed no result list\n");
    return false;
  }
  const bool saved = Save(*results, folder + "/window-results.png");
  results->close();
  return saved;
}

}  // namespace

int SaveScreenshots(TFrmMain& window, const QString& folder, const QStringList& photos) {
  QDir().mkpath(folder);
  window.show();
  Settle(300);
  std::vector<std::string> paths;
  for (const QString& photo : photos) paths.push_back(PathFromQt(photo));
  window.Handle([&] { window.Form().AddPaths(paths); });

  bool all = SavePages(window, folder, "window-");

  TCompressSetModel model;
  model.Show(75, 6, 32);
  TFrmCompressSet dialog(model, &window);
  dialog.show();
  Settle(300);
  all = Save(dialog, folder + "/window-compress-setting.png") && all;
  dialog.close();

  if (auto* services = dynamic_cast<TQtServices*>(&window.Form().Services())) {
    all = SaveResultList(window, *services, folder, paths) && all;
  }

  // The same window for a desktop whose font is half as large again.
  const QFont normal = QApplication::font();
  QFont large = normal;
  if (large.pointSizeF() > 0) large.setPointSizeF(large.pointSizeF() * 1.5);
  else large.setPixelSize(large.pixelSize() * 3 / 2);
  QApplication::setFont(large);
  {
    TQtServices large_services;
    TFrmMain large_window(large_services);
    large_window.show();
    Settle(300);
    large_window.Handle([&] { large_window.Form().AddPaths(paths); });
    all = SavePages(large_window, folder, "window-font150-") && all;
  }
  QApplication::setFont(normal);
  return all ? 0 : 1;
}

}  // namespace tessaly
