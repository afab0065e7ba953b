// Tessaly: the I/O object: attachment, events, and dispatch by name,
// content and code.
#include "io/image_io.h"

#include <algorithm>
#include <cctype>

#include "io/codec_lookup.h"
#include "io/format_registry.h"
#include "io/image_holder.h"

namespace tessaly {

namespace {

// Only the text side is lowered; the prefix is compared as given, so it must already be lower
// case, as the schemes IsUrl passes are.
bool StartsWithLower(const std::string& text, const char* prefix) {
  const std::string_view p(prefix);
  if (text.size() < p.size()) return false;
  for (size_t i = 0; i < p.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != p[i]) return false;
  return true;
}

// The reason names the lower-cased extension with its dot, e.g. "photo.XYZ" gives "not a known
// image file type (.xyz)".
std::string UnknownTypeReason(const std::string& path) {
  const std::string ext = LowerFileExt(path);
  if (ext.empty()) return "not a known image file type (no extension)";
  return "not a known image file type (" + ext + ")";
}

bool IsUrl(const std::string& path) {
  return StartsWithLower(path, "http://") || StartsWithLower(path, "https://") || StartsWithLower(path, "ftp://");
}

struct TSaveExtension {
  const char* Extension;
  TFileType FileType;
};

// Save by extension, checked before the registry: ".win" is a Targa name
// the registry does not list.
constexpr TSaveExtension kSaveExtensions[] = {
    {".jpg", ftJPEG}, {".jpeg", ftJPEG}, {".jpe", ftJPEG},  {".jif", ftJPEG},  {".jp2", ftJP2},
    {".j2k", ftJ2K},  {".jpc", ftJ2K},   {".j2c", ftJ2K},   {".pcx", ftPCX},   {".dcx", ftDCX},
    {".gif", ftGIF},  {".tif", ftTIFF},  {".tiff", ftTIFF}, {".fax", ftTIFF},  {".g3f", ftTIFF},
    {".g3n", ftTIFF}, {".png", ftPNG},   {".bmp", ftBMP},   {".dib", ftBMP},   {".rle", ftBMP},
    {".tga", ftTGA},  {".targa", ftTGA}, {".vda", ftTGA},   {".icb", ftTGA},   {".vst", ftTGA},
    {".win", ftTGA},  {".pxm", ftPXM},   {".pbm", ftPXM},   {".pgm", ftPXM},   {".ppm", ftPXM},
    {".ico", ftICO},  {".wbmp", ftWBMP}, {".ps", ftPS},     {".eps", ftPS},    {".pdf", ftPDF},
    {".psd", ftPSD},  {".hdp", ftHDP},   {".wdp", ftHDP},
};

// The codes whose codec record has a writer (to file and to stream).
bool HasBuiltInSave(int file_type) {
  const TCodecRecord* codec = LookupCodec(file_type);
  return codec != nullptr && codec->Save != nullptr;
}

}  // namespace

// Without a holder the object owns its own bitmap; with one it keeps none and works on the
// holder's.
TImageIO::TImageIO(TImageHolder* holder)
    : holder_(holder), own_bitmap_(holder == nullptr ? std::make_unique<TImBitmap>() : nullptr) {}

TImageIO::~TImageIO() = default;

// Attaching drops the own bitmap; detaching creates an empty one only when none is held, so
// Bitmap() returns a bitmap either way.
void TImageIO::AttachToHolder(TImageHolder* holder) {
  holder_ = holder;
  if (holder_ != nullptr) own_bitmap_.reset();
  else if (own_bitmap_ == nullptr) own_bitmap_ = std::make_unique<TImBitmap>();
}

TImBitmap* TImageIO::Bitmap() { return holder_ != nullptr ? &holder_->Bitmap() : own_bitmap_.get(); }

// When detached, the object falls back to its own background_ field.
TColor TImageIO::Background() const { return holder_ != nullptr ? holder_->Background() : background_; }

TCodecProgress TImageIO::MakeProgress() {
  TCodecProgress progress;
  // The relay looks up OnProgress at each report, so a handler set or cleared during a load is
  // seen. Because the relay itself is always set, Report always calls it.
  progress.OnProgress = [this](TImageIO* sender, int percent) {
    if (OnProgress) OnProgress(sender, percent);
  };
  progress.Sender = this;
  // Passed by address so that a codec's Abort writes straight into this object's Aborted and
  // AbortReason.
  progress.Aborted = &Aborted;
  progress.Reason = &AbortReason;
  return progress;
}

// Fail passes false, so failed work ends with the finish event but without the 100 report.
void TImageIO::FinishWork(bool report_complete) {
  if (report_complete && OnProgress) OnProgress(this, 100);
  if (OnFinishWork) OnFinishWork(this);
}

// Fail overwrites any earlier reason and raises the finish event; MarkFailed below keeps the first
// reason and raises nothing.
void TImageIO::Fail(const std::string& reason) {
  Aborted = true;
  AbortReason = reason;
  FinishWork(false);
}

void TImageIO::MarkFailed(const std::string& reason) {
  Aborted = true;
  if (AbortReason.empty()) AbortReason = reason;
}

// Example: ("writer", ftCUR) gives "no writer for Windows Cursor files"; a code with no row gives
// "no writer for this kind of files".
std::string TImageIO::NoCodecReason(const char* what, int file_type) {
  const TImFileFormatInfo* row = FindFormatByType(file_type);
  return std::string("no ") + what + " for " + (row != nullptr ? row->FullName : std::string("this kind of")) +
         " files";
}

// The lower-cased ".ext" is matched first against the save table, then the registry; e.g.
// "photo.WIN" gives ftTGA from the table, though the registry lists no WIN.
int SaveFileTypeOfExtension(const std::string& extension) {
  std::string ext = LowerFileExt(extension);
  if (ext.empty() && !extension.empty()) ext = LowerFileExt("x" + extension);
  for (const TSaveExtension& e : kSaveExtensions) {
    if (ext == e.Extension) return e.FileType;
  }
  const TImFileFormatInfo* row = FindFormatByExtension(ext);
  if (row == nullptr) return ftUnknown;
  // A built-in row counts only when its codec record has a writer, and its WriterPresent marker is
  // not consulted; an add-on row counts when it registered a write function.
  if (row->Internal ? !HasBuiltInSave(row->FileType) : !row->WriterPresent) return ftUnknown;
  return row->FileType;
}

// ---- loads by name and content

const TImFileFormatInfo* TImageIO::FormatOfName(const std::string& path) {
  if (path.empty() || IsUrl(path)) return nullptr;  // downloads are not supported here
  const std::string ext = LowerFileExt(path);
  if (ext == ".avi") return nullptr;  // video frames are not decoded here
  return FindFormatByExtension(ext);
}

void TImageIO::LoadFile(const std::string& path) {
  if (Bitmap() == nullptr) return;
  const TImFileFormatInfo* row = FormatOfName(path);
  if (row == nullptr) {
    Fail(UnknownTypeReason(path));
    return;
  }
  // A copy: an add-on reader may change the registry while it runs.
  const TImFileFormatInfo format = *row;
  LoadFileOfRow(path, format, false);
}

void TImageIO::ParamsFromFile(const std::string& path) {
  const TImFileFormatInfo* row = FormatOfName(path);
  if (row == nullptr) {
    Fail(UnknownTypeReason(path));
    return;
  }
  const TImFileFormatInfo format = *row;
  LoadFileOfRow(path, format, true);
}

// Answers from the extension alone, without opening the file, whether MeasureFile would take the
// parameters-only path for this name.
bool TImageIO::MeasuresWithoutDecoding(const std::string& path) {
  if (path.empty() || IsUrl(path)) return false;
  const TImFileFormatInfo* row = FindFormatByExtension(LowerFileExt(path));
  if (row == nullptr) return false;
  if (!row->Internal) return row->ReadFunction && row->ExactProbe;
  const TCodecRecord* codec = LookupCodec(row->FileType);
  return codec != nullptr && codec->Load != nullptr && codec->ExactProbe;
}

bool TImageIO::MeasureFile(const std::string& path, int32_t& width, int32_t& height) {
  const TImFileFormatInfo* row = FormatOfName(path);
  if (row == nullptr) {
    Fail(UnknownTypeReason(path));
    return false;
  }
  const TImFileFormatInfo format = *row;
  const TCodecRecord* codec = format.Internal ? LookupCodec(format.FileType) : nullptr;
  const bool addon_probe = !format.Internal && format.ReadFunction && format.ExactProbe;
  if (addon_probe || (codec != nullptr && codec->Load != nullptr && codec->ExactProbe)) {
    // measuring_ is raised for the probe read only; the Reset guard lowers it on every exit from
    // this block, including a throw.
    measuring_ = true;
    struct Reset {
      bool& flag;
      ~Reset() { flag = false; }
    } reset{measuring_};
    if (addon_probe) LoadFileWithAddOn(path, format, true);
    else LoadFileOfTypeImpl(path, format.FileType, true);
    if (Aborted) return false;
    // The size comes from IOParams, which the parameters-only read fills.
    width = IOParams.Width;
    height = IOParams.Height;
    return true;
  }
  // Otherwise the photo is decoded in full and measured from the bitmap; this path returns true
  // whatever Aborted holds after the load.
  LoadFileOfRow(path, format, false);
  width = Bitmap()->Width();
  height = Bitmap()->Height();
  return true;
}

void TImageIO::LoadFileOfRow(const std::string& path, const TImFileFormatInfo& row, bool info_only) {
  // Built-in rows dispatch by code to the codec; add-on rows call the row's own reader.
  if (row.Internal) LoadFileOfTypeImpl(path, row.FileType, info_only);
  else LoadFileWithAddOn(path, row, info_only);
}

void TImageIO::LoadFileByContent(const std::string& path) {
  // With check_extension false, a content match is kept even when the extension names another
  // built-in format; an unrecognised file falls back to loading by name.
  const int file_type = DetectFileFormat(path, false);
  if (file_type == ftUnknown) {
    LoadFile(path);
    return;
  }
  const TImFileFormatInfo* row = FindFormatByType(file_type);
  // An add-on code goes to the add-on reader through a copy of its row; any other code, even one
  // with no row, goes to the built-in dispatch by type.
  if (row != nullptr && !row->Internal) {
    const TImFileFormatInfo format = *row;
    LoadFileWithAddOn(path, format, false);
  } else {
    LoadFileOfType(path, file_type);
  }
}

void TImageIO::LoadStream(TStream& stream) {
  // Detection leaves the stream where it was, so the reader starts at the same position the probes
  // started from.
  const int file_type = DetectStreamFormat(stream);
  if (file_type == ftUnknown) {
    Fail("not a known image format");
    return;
  }
  const TImFileFormatInfo* row = FindFormatByType(file_type);
  if (row != nullptr && !row->Internal) {
    const TImFileFormatInfo format = *row;
    LoadStreamWithAddOn(stream, format, false);
  } else {
    LoadStreamOfType(stream, file_type);
  }
}

void TImageIO::ParamsFromStream(TStream& stream, int file_type) {
  // The caller names the type here, and no content detection runs.
  const TImFileFormatInfo* row = FindFormatByType(file_type);
  if (row != nullptr && !row->Internal) {
    const TImFileFormatInfo format = *row;
    LoadStreamWithAddOn(stream, format, true);
  } else {
    LoadStreamOfTypeImpl(stream, file_type, true);
  }
}

// ---- saves by name and code

void TImageIO::SaveFile(const std::string& path) {
  // An empty path does nothing and leaves Aborted untouched.
  if (path.empty()) return;
  const std::string ext = LowerFileExt(path);
  // The save table wins over the registry, so ".win" saves as Targa, and ".hdp" and ".wdp" go to
  // ftHDP although the registry has no row for that code.
  for (const TSaveExtension& e : kSaveExtensions) {
    if (ext == e.Extension) {
      SaveFileOfType(path, e.FileType);
      return;
    }
  }
  const TImFileFormatInfo* row = FindFormatByExtension(ext);
  if (row == nullptr) {
    // Unlike Fail, these failures overwrite any earlier reason without raising the finish event.
    Aborted = true;
    AbortReason = UnknownTypeReason(path);
    return;
  }
  if (row->Internal) {
    // ".xif" is TIFF and ".pix" Targa; the other rows have no writer here.
    if (HasBuiltInSave(row->FileType)) {
      SaveFileOfType(path, row->FileType);
    } else {
      Aborted = true;
      AbortReason = NoCodecReason("writer", row->FileType);
    }
    return;
  }
  const TImFileFormatInfo format = *row;
  SaveFileWithAddOn(path, format);
}

void TImageIO::SaveStream(TStream& stream, int file_type) {
  // A codec writer for the code is used before any add-on row of the same code is looked at.
  if (HasBuiltInSave(file_type)) {
    SaveStreamOfType(stream, file_type);
    return;
  }
  const TImFileFormatInfo* row = FindFormatByType(file_type);
  // A code with no row also fails here, and its reason names "this kind of" files.
  if (row == nullptr || row->Internal) {
    // Built-in rows without a save here (raw bitmaps, cursors, metafiles,
    // vector and layer files) write nothing, and say so.
    Aborted = true;
    AbortReason = NoCodecReason("writer", file_type);
    return;
  }
  const TImFileFormatInfo format = *row;
  SaveStreamWithAddOn(stream, format);
}

}  // namespace tessaly
