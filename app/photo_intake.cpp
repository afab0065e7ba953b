// Tessaly: adding photos to the list (Add File, Add Folder), Delete, Clear
// and the list view.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <utility>

#include "app/file_replace.h"
#include "app/main_form.h"
#include "app/photo_measure.h"
#include "io/format_registry.h"
#include "io/image_holder.h"
#include "io/image_io.h"
#include "platform/stream.h"

namespace tessaly {

const std::vector<TFileFilter>& ImageFileFilters() {
  // The list is built once, on first call, by the static lambda; each label is the name followed
  // by its patterns joined with ";", for example "PaintBrush (*.pcx)".
  static const std::vector<TFileFilter> filters = [] {
    std::vector<TFileFilter> list;
    auto add = [&list](const std::string& name, std::vector<std::string> patterns) {
      std::string joined;
      for (const std::string& p : patterns) joined += (joined.empty() ? "" : ";") + p;
      list.push_back(TFileFilter{name + " (" + joined + ")", std::move(patterns)});
    };
    // The first entry gathers patterns of many formats, so one choice shows most images; several
    // of them appear again in their own entries below.
    add("一般图像文件", {"*.tif", "*.gif", "*.jpg", "*.pcx", "*.bmp", "*.ico", "*.cur", "*.png", "*.dcm",
                         "*.wmf", "*.emf", "*.tga", "*.pxm", "*.wbmp", "*.jp2", "*.j2k", "*.dcx", "*.crw",
                         "*.psd", "*.webp", "*.heic", "*.heif", "*.avif", "*.dng", "*.cr2", "*.nef", "*.arw", "*.iev", "*.lyr", "*.all", "*.wdp", "*.avi", "*.mpg", "*.wmv"});
    add("所有文件", {"*.*"});
    add("TIFF Bitmap", {"*.tif", "*.tiff", "*.fax", "*.g3n", "*.g3f", "*.xif"});
    add("CompuServe Bitmap", {"*.gif"});
    add("JPEG Bitmap", {"*.jpg", "*.jpeg", "*.jpe", "*.jif"});
    add("PaintBrush", {"*.pcx"});
    add("Windows Bitmap", {"*.bmp", "*.dib", "*.rle"});
    add("Windows Icon", {"*.ico"});
    add("Windows Cursor", {"*.cur"});
    add("Portable Network Graphics", {"*.png"});
    add("DICOM Bitmap", {"*.dcm", "*.dic", "*.dicom", "*.v2"});
    add("Windows Metafile", {"*.wmf"});
    add("Enhanced Windows Metafile", {"*.emf"});
    add("Targa Bitmap", {"*.tga", "*.targa", "*.vda", "*.icb", "*.vst", "*.pix"});
    add("Portable Pixmap, GrayMap, BitMap", {"*.pxm", "*.ppm", "*.pgm", "*.pbm"});
    add("Wireless Bitmap", {"*.wbmp"});
    add("JPEG2000", {"*.jp2"});
    add("JPEG2000 Code Stream", {"*.j2k", "*.jpc", "*.j2c"});
    add("Multipage PCX", {"*.dcx"});
    add("Camera RAW", {"*.crw", "*.cr2", "*.nef", "*.raw", "*.pef", "*.raf", "*.x3f", "*.bay", "*.orf",
                       "*.srf", "*.mrw", "*.dcr", "*.sr2", "*.dng", "*.arw", "*.rw2", "*.nrw"});
    add("Photoshop PSD", {"*.psd"});
    add("Vectorial objects", {"*.iev"});
    add("Layers", {"*.lyr"});
    add("Layers and objects", {"*.all"});
    add("Microsoft HD Photo", {"*.wdp", "*.hdp"});
    add("Mpeg", {"*.mpeg", "*.mpg"});
    add("WebP Image", {"*.webp"});
    add("HEIF Image", {"*.heic", "*.heif"});
    add("AV1 Image", {"*.avif"});
    return list;
  }();
  return filters;
}

std::string FileSizeKBText(const std::string& path) {
  TFileStream file(path, TFileMode::fmOpenRead);
  const int64_t bytes = file.Size();
  // Rounded up: 0 bytes gives "0", 1 to 1024 give "1", and 1025 gives "2".
  return std::to_string((bytes + 1023) / 1024);
}

void TMainForm::AddFiles(const std::vector<std::string>& names) {
  // The measurer gets the whole name list at once, so it can measure ahead on another core while
  // Measure is called in list order.
  TPhotoMeasurer measurer(names, controls_.ChkUpright.Checked);
  // The view is refreshed however the click ends, so list and view stay in step.
  struct Refresh {
    TMainForm& form;
    ~Refresh() { form.RefreshPhotoView(); }
  } refresh{*this};
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    TPhotoRecord record;
    // A record is added only after both the measure and FileSizeKBText succeed, so a throw leaves
    // no half-filled row.
    measurer.Measure(i, record.PhotoWidth, record.PhotoHeight);
    record.PhotoPath = name;
    record.SizeKBText = FileSizeKBText(name);
    photo_list_.AddCopy(record);
  }
}

void TMainForm::AddFolder(const std::string& folder) {
  // The separator avoids a doubled slash when the folder already ends in one.
  const std::string separator = (!folder.empty() && folder.back() == '/') ? "" : "/";
  std::vector<std::string> names;
  // A folder that cannot be opened yields an empty list; AddFiles then only refreshes the view.
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name.empty() || name[0] == '.') continue;  // hidden files, "." and ".."
      const std::string full = folder + separator + name;
      struct stat info {};
      // stat follows symbolic links, so a link to a regular file is taken, while folders and other
      // special files are skipped.
      if (::stat(full.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
      if (IsKnownImageFile(full)) names.push_back(full);
    }
    ::closedir(dir);
  }
  // readdir returns entries in no set order; sorting gives a stable, byte-wise order of full
  // paths.
  std::sort(names.begin(), names.end());
  AddFiles(names);
}

void TMainForm::AddFileClick() {
  std::vector<std::string> names;
  // A cancelled dialog adds nothing and leaves the view as it was.
  if (!services_.OpenImageDialog(ImageFileFilters(), names)) return;
  AddFiles(names);
}

void TMainForm::AddFolderClick() {
  const std::string folder = services_.BrowseForFolder();
  // An empty answer means no folder was chosen; the console services always answer this way.
  if (folder.empty()) return;
  AddFolder(folder);
}

// Consecutive files go through one AddFiles call, and a folder first flushes the files before it,
// so the list keeps argument order: "a.jpg dir b.jpg" becomes AddFiles{a.jpg}, AddFolder(dir),
// AddFiles{b.jpg}.
void TMainForm::AddPaths(const std::vector<std::string>& paths) {
  std::vector<std::string> files;
  for (const std::string& path : paths) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
      if (!files.empty()) AddFiles(std::exchange(files, {}));
      AddFolder(path);
    } else {
      // A path that stat cannot read is treated as a file, so its failure surfaces when it is
      // measured or sized.
      files.push_back(path);
    }
  }
  if (!files.empty()) AddFiles(files);
}

void TMainForm::DeleteClick() {
  // Backwards, so the rows still to visit keep their indices.
  for (int row = services_.ListRowCount() - 1; row >= 0; --row) {
    if (!services_.ListRowSelected(row)) continue;
    photo_list_.Delete(row);
    services_.ListDeleteRow(row);
  }
}

void TMainForm::ClearClick() {
  // The view and the list are both emptied directly, so no refresh is needed afterwards.
  services_.ListClear();
  photo_list_.Clear();
}

// The whole view is rebuilt from the list, one row per photo: display name, "W * H", size as
// "NKB", and the folder with its trailing slash.
void TMainForm::RefreshPhotoView() {
  services_.ListClear();
  for (int i = 0; i < photo_list_.Count(); ++i) {
    const TPhotoRecord photo = photo_list_.GetCopy(i);
    services_.ListAddRow(services_.DisplayName(photo.PhotoPath),
                         std::to_string(photo.PhotoWidth) + " * " + std::to_string(photo.PhotoHeight),
                         photo.SizeKBText + "KB", FolderOf(photo.PhotoPath));
  }
}

}  // namespace tessaly
