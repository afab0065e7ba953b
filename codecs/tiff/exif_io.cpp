// Tessaly: the EXIF and GPS fields of TIFF directories, read and written.
#include "codecs/tiff/exif_io.h"

#include <array>
#include <cstdlib>
#include <string>

namespace tessaly::tiff {

namespace {

// EXIF directory tags.
enum TExifTag : uint16_t {
  // XP tags 40091..40095 are read from and written to the main directory, not the EXIF one.
  kExposureTime = 33434,
  kFNumber = 33437,
  kExposureProgram = 34850,
  kIsoSpeedRatings = 34855,
  kExifVersion = 36864,
  kDateTimeOriginal = 36867,
  kDateTimeDigitized = 36868,
  kCompressedBitsPerPixel = 37122,
  kShutterSpeedValue = 37377,
  kApertureValue = 37378,
  kBrightnessValue = 37379,
  kExposureBiasValue = 37380,
  kMaxApertureValue = 37381,
  kSubjectDistance = 37382,
  kMeteringMode = 37383,
  kLightSource = 37384,
  kFlash = 37385,
  kFocalLength = 37386,
  kMakerNote = 37500,
  kUserComment = 37510,
  kSubsecTime = 37520,
  kSubsecTimeOriginal = 37521,
  kSubsecTimeDigitized = 37522,
  kFlashpixVersion = 40960,
  kColorSpace = 40961,
  kPixelXDimension = 40962,
  kPixelYDimension = 40963,
  kRelatedSoundFile = 40964,
  kFocalPlaneXResolution = 41486,
  kFocalPlaneYResolution = 41487,
  kFocalPlaneResolutionUnit = 41488,
  kExposureIndex = 41493,
  kSensingMethod = 41495,
  kFileSource = 41728,
  kSceneType = 41729,
  kExposureMode = 41986,
  kWhiteBalance = 41987,
  kDigitalZoomRatio = 41988,
  kFocalLengthIn35mmFilm = 41989,
  kSceneCaptureType = 41990,
  kGainControl = 41991,
  kContrast = 41992,
  kSaturation = 41993,
  kSharpness = 41994,
  kSubjectDistanceRange = 41996,
  kImageUniqueId = 42016,
  kXpTitle = 40091,
  kXpComment = 40092,
  kXpAuthor = 40093,
  kXpKeywords = 40094,
  kXpSubject = 40095,
};

// The character codes that open a user comment; the length argument keeps their zero bytes.
const std::string kUnicodeCode("UNICODE\0", 8);
const std::string kAsciiCode("ASCII\0\0\0", 8);

// EXIF SHORT and LONG fields with their absent value.
struct TIntField {
  uint16_t tag;
  int TExifParams::*field;
  int absent;
};
// ReadExifDirectory gives each field its absent value when the tag is missing, and WriteExifFields
// skips any field equal to it, so one table drives both directions.
const TIntField kIntFields[] = {
    {kExposureProgram, &TExifParams::ExifExposureProgram, -1},
    {kMeteringMode, &TExifParams::ExifMeteringMode, -1},
    {kLightSource, &TExifParams::ExifLightSource, -1},
    {kFlash, &TExifParams::ExifFlash, -1},
    {kColorSpace, &TExifParams::ExifColorSpace, -1},
    {kPixelXDimension, &TExifParams::ExifPixelXDimension, 0},
    {kPixelYDimension, &TExifParams::ExifPixelYDimension, 0},
    {kFocalPlaneResolutionUnit, &TExifParams::ExifFocalPlaneResolutionUnit, -1},
    {kSensingMethod, &TExifParams::ExifSensingMethod, -1},
    {kExposureMode, &TExifParams::ExifExposureMode, -1},
    {kWhiteBalance, &TExifParams::ExifWhiteBalance, -1},
    {kFocalLengthIn35mmFilm, &TExifParams::ExifFocalLengthIn35mmFilm, -1},
    {kSceneCaptureType, &TExifParams::ExifSceneCaptureType, -1},
    {kGainControl, &TExifParams::ExifGainControl, -1},
    {kContrast, &TExifParams::ExifContrast, -1},
    {kSaturation, &TExifParams::ExifSaturation, -1},
    {kSharpness, &TExifParams::ExifSharpness, -1},
    {kSubjectDistanceRange, &TExifParams::ExifSubjectDistanceRange, -1},
};

// EXIF RATIONAL fields with their absent value; signed ones are SRATIONAL.
struct TRealField {
  uint16_t tag;
  double TExifParams::*field;
  double absent;
  // Used only when writing, passed to Rationals to select SRATIONAL.
  bool is_signed;
};
const TRealField kRealFields[] = {
    {kExposureTime, &TExifParams::ExifExposureTime, -1, false},
    {kFNumber, &TExifParams::ExifFNumber, -1, false},
    {kCompressedBitsPerPixel, &TExifParams::ExifCompressedBitsPerPixel, 0, false},
    {kShutterSpeedValue, &TExifParams::ExifShutterSpeedValue, -1, true},
    {kApertureValue, &TExifParams::ExifApertureValue, -1, false},
    {kBrightnessValue, &TExifParams::ExifBrightnessValue, -1000, true},
    {kExposureBiasValue, &TExifParams::ExifExposureBiasValue, -1000, true},
    {kMaxApertureValue, &TExifParams::ExifMaxApertureValue, -1000, false},
    {kSubjectDistance, &TExifParams::ExifSubjectDistance, -1, false},
    {kFocalLength, &TExifParams::ExifFocalLength, -1, false},
    {kFocalPlaneXResolution, &TExifParams::ExifFocalPlaneXResolution, -1, false},
    {kFocalPlaneYResolution, &TExifParams::ExifFocalPlaneYResolution, -1, false},
    {kExposureIndex, &TExifParams::ExifExposureIndex, -1, false},
    {kDigitalZoomRatio, &TExifParams::ExifDigitalZoomRatio, -1, false},
};

struct TTextField {
  uint16_t tag;
  std::string TExifParams::*field;
};
// Read as text; written as ASCII only when non-empty.
const TTextField kExifTexts[] = {
    {kDateTimeOriginal, &TExifParams::ExifDateTimeOriginal},
    {kDateTimeDigitized, &TExifParams::ExifDateTimeDigitized},
    {kSubsecTime, &TExifParams::ExifSubsecTime},
    {kSubsecTimeOriginal, &TExifParams::ExifSubsecTimeOriginal},
    {kSubsecTimeDigitized, &TExifParams::ExifSubsecTimeDigitized},
    {kRelatedSoundFile, &TExifParams::ExifRelatedSoundFile},
    {kImageUniqueId, &TExifParams::ExifImageUniqueID},
};

struct TXpField {
  uint16_t tag;
  std::u16string TExifParams::*field;
};
// UCS-2 texts of the main directory, stored as BYTE arrays.
const TXpField kXpFields[] = {
    {kXpTitle, &TExifParams::ExifXPTitle},       {kXpComment, &TExifParams::ExifXPComment},
    {kXpAuthor, &TExifParams::ExifXPAuthor},     {kXpKeywords, &TExifParams::ExifXPKeywords},
    {kXpSubject, &TExifParams::ExifXPSubject},
};

// GPS tags held as text (written inline when short) and as reals.
struct TGpsText {
  uint16_t tag;
  std::string TExifParams::*field;
  bool out_of_line;  // 8, 18, 29: left out when empty
};
// Entries with out_of_line false are cut to three characters on write so that, with the
// terminator, they fit inline; the others are written whole.
const TGpsText kGpsTexts[] = {
    {1, &TExifParams::GpsLatitudeRef, false},      {3, &TExifParams::GpsLongitudeRef, false},
    {8, &TExifParams::GpsSatellites, true},        {9, &TExifParams::GpsStatus, false},
    {10, &TExifParams::GpsMeasureMode, false},     {12, &TExifParams::GpsSpeedRef, false},
    {14, &TExifParams::GpsTrackRef, false},        {16, &TExifParams::GpsImgDirectionRef, false},
    {18, &TExifParams::GpsMapDatum, true},         {19, &TExifParams::GpsDestLatitudeRef, false},
    {21, &TExifParams::GpsDestLongitudeRef, false}, {23, &TExifParams::GpsDestBearingRef, false},
    {25, &TExifParams::GpsDestDistanceRef, false}, {29, &TExifParams::GpsDateStamp, true},
};
struct TGpsReal {
  uint16_t tag;
  double TExifParams::*field;
};
// Single GPS rationals, read as 0 when missing and always written once a GPS directory is.
const TGpsReal kGpsReals[] = {
    {6, &TExifParams::GpsAltitude},      {11, &TExifParams::GpsDOP},          {13, &TExifParams::GpsSpeed},
    {15, &TExifParams::GpsTrack},        {17, &TExifParams::GpsImgDirection}, {24, &TExifParams::GpsDestBearing},
    {26, &TExifParams::GpsDestDistance},
};
struct TGpsTriple {
  uint16_t tag;
  std::array<double, 3> TExifParams::*field;
};
// GPS values of three rationals each; every element reads 0 when missing.
const TGpsTriple kGpsTriples[] = {
    {2, &TExifParams::GpsLatitude},
    {4, &TExifParams::GpsLongitude},
    {7, &TExifParams::GpsTimeStamp},
    {20, &TExifParams::GpsDestLatitude},
    {22, &TExifParams::GpsDestLongitude},
};

// UCS-2 text in the given byte order, up to a zero character.
std::u16string Ucs2(const std::vector<uint8_t>& bytes, size_t from, bool big_endian) {
  std::u16string text;
  // Two bytes make one character starting at from; an odd last byte is ignored, and 48 00 69 00 00
  // 00 read little-endian gives "Hi".
  for (size_t i = from; i + 1 < bytes.size(); i += 2) {
    const char16_t c = big_endian ? static_cast<char16_t>((bytes[i] << 8) | bytes[i + 1])
                                  : static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
    if (c == 0) break;
    text.push_back(c);
  }
  return text;
}

// Always little-endian with a two-byte zero terminator: "Hi" becomes 48 00 69 00 00 00.
std::vector<uint8_t> Ucs2Bytes(const std::u16string& text) {
  std::vector<uint8_t> bytes;
  for (char16_t c : text) {
    bytes.push_back(static_cast<uint8_t>(c));
    bytes.push_back(static_cast<uint8_t>(c >> 8));
  }
  bytes.push_back(0);
  bytes.push_back(0);
  return bytes;
}

bool ReadSubDirectory(const TDirectory& main, uint16_t pointer, TDirectory& sub) {
  // The pointer tag holds the sub-directory's offset; offsets before the end of the header or past
  // the source are refused, and the next-directory link is ignored.
  const int64_t at = main.Integer(pointer, 0);
  if (at < kHeaderSize || at >= main.source.size) return false;
  uint32_t next = 0;
  return sub.Read(main.source, at, next);
}

// Keeps at most four bytes and drops trailing zero bytes, so 30 32 00 00 gives "02".
std::string FourBytesText(const TDirectory& dir, uint16_t tag) {
  std::vector<uint8_t> bytes = dir.Bytes(tag);
  if (bytes.size() > 4) bytes.resize(4);
  std::string text(bytes.begin(), bytes.end());
  while (!text.empty() && text.back() == 0) text.pop_back();
  return text;
}

void ReadExifDirectory(const TDirectory& exif, TExifParams& p) {
  // Missing tags take each table's absent value, so values left from an earlier read are
  // overwritten.
  for (const TRealField& f : kRealFields) p.*f.field = exif.Rational(f.tag, f.absent);
  for (const TIntField& f : kIntFields) p.*f.field = static_cast<int>(exif.Integer(f.tag, f.absent));
  for (const TTextField& f : kExifTexts) p.*f.field = exif.Text(f.tag);
  // The first two ISO values, 0 where the entry has fewer.
  p.ExifISOSpeedRatings[0] = static_cast<int>(exif.IntegerAt(kIsoSpeedRatings, 0, 0));
  p.ExifISOSpeedRatings[1] = static_cast<int>(exif.IntegerAt(kIsoSpeedRatings, 1, 0));
  p.ExifExifVersion = FourBytesText(exif, kExifVersion);
  p.ExifFlashpixVersion = FourBytesText(exif, kFlashpixVersion);
  p.ExifFileSource = static_cast<int>(exif.Integer(kFileSource, -1));
  p.ExifSceneType = static_cast<int>(exif.Integer(kSceneType, -1));
  const std::vector<uint8_t> comment = exif.Bytes(kUserComment);
  // Code defaults to Unicode and text to empty; a comment of 8 bytes or fewer leaves both so.
  p.ExifUserCommentCode = kUnicodeCode;
  p.ExifUserComment.clear();
  if (comment.size() > 8) {
    p.ExifUserCommentCode.assign(comment.begin(), comment.begin() + 8);
    // Unicode text is decoded in the file's byte order; any other code takes one byte per
    // character up to the first zero.
    if (p.ExifUserCommentCode == kUnicodeCode) {
      p.ExifUserComment = Ucs2(comment, 8, exif.source.big_endian);
    } else {
      for (size_t i = 8; i < comment.size() && comment[i] != 0; ++i) p.ExifUserComment.push_back(comment[i]);
    }
  }
  // The maker note is kept raw, so its byte order is kept beside it; a missing or empty tag leaves
  // both fields as they were.
  if (const TEntry* note = exif.Find(kMakerNote); note != nullptr && note->count > 0) {
    p.ExifMakerNote = exif.Bytes(kMakerNote);
    p.ExifMakerNoteBigEndian = exif.source.big_endian;
  }
}

void ReadGpsDirectory(const TDirectory& gps, TExifParams& p) {
  if (gps.Has(0)) {
    const std::vector<uint8_t> v = gps.Bytes(0);
    std::string text;
    for (size_t i = 0; i < v.size() && i < 4; ++i) text += (i ? "." : "") + std::to_string(v[i]);
    p.GpsVersionID = text;
  }
  for (const TGpsText& f : kGpsTexts) p.*f.field = gps.Text(f.tag);
  // The altitude reference is kept as decimal text and changes only when the tag exists.
  if (gps.Has(5)) p.GpsAltitudeRef = std::to_string(gps.Integer(5, 0));
  for (const TGpsReal& f : kGpsReals) p.*f.field = gps.Rational(f.tag, 0);
  for (const TGpsTriple& f : kGpsTriples)
    for (uint32_t i = 0; i < 3; ++i) (p.*f.field)[i] = gps.RationalAt(f.tag, i, 0);
}

// True when any of the n values differs from -1, the absent value of the main directory's rational
// arrays.
bool AnyPresent(const double* values, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (values[i] != -1) return true;
  return false;
}

}  // namespace

void ReadExifFields(const TDirectory& main, TIOParamsVals& params) {
  TExifParams& p = params;
  p.ExifImageDescription = main.Text(kImageDescription);
  p.ExifMake = main.Text(kMake);
  p.ExifModel = main.Text(kModel);
  // Orientation defaults to 1 and is copied into TiffOrientation, the field the writer uses.
  p.ExifOrientation = static_cast<int>(main.Integer(kOrientation, 1));
  params.TiffOrientation = p.ExifOrientation;
  p.ExifResolutionUnit = static_cast<int>(main.Integer(kResolutionUnit, 2));
  p.ExifSoftware = main.Text(kSoftware);
  p.ExifDateTime = main.Text(kDateTime);
  p.ExifArtist = main.Text(kArtist);
  p.ExifCopyright = main.Text(kCopyright);
  // Each element is read on its own, -1 where the entry is missing or too short.
  for (uint32_t i = 0; i < 2; ++i) p.ExifWhitePoint[i] = main.RationalAt(kWhitePoint, i, -1);
  for (uint32_t i = 0; i < 6; ++i) p.ExifPrimaryChromaticities[i] = main.RationalAt(kPrimaryChromaticities, i, -1);
  for (uint32_t i = 0; i < 3; ++i) p.ExifYCbCrCoefficients[i] = main.RationalAt(kYCbCrCoefficients, i, -1);
  for (uint32_t i = 0; i < 6; ++i) p.ExifReferenceBlackWhite[i] = main.RationalAt(kReferenceBlackWhite, i, -1);
  p.ExifYCbCrPositioning = static_cast<int>(main.Integer(kYCbCrPositioning, -1));
  p.ExifRating = static_cast<int>(main.Integer(kRating, -1));
  // The XP texts are always little-endian UCS-2.
  for (const TXpField& f : kXpFields) p.*f.field = Ucs2(main.Bytes(f.tag), 0, false);

  // sub serves the EXIF directory and then the GPS one; GPS is read whether or not EXIF was found,
  // and HasExif is only set here, never cleared.
  TDirectory sub;
  if (ReadSubDirectory(main, kExifPointer, sub)) {
    p.HasExif = true;
    ReadExifDirectory(sub, p);
  }
  if (ReadSubDirectory(main, kGpsPointer, sub)) ReadGpsDirectory(sub, p);
}

void WriteExifFields(TTagWriter& writer, TIOParamsVals& params) {
  const TExifParams& p = params;
  // Main directory.
  if (!p.ExifImageDescription.empty()) writer.Ascii(kImageDescription, p.ExifImageDescription);
  // A resolution of 0 is left out, while the unit below is written as 2 every time.
  if (params.EXIF_XResolution != 0) writer.Rational(kXResolution, params.EXIF_XResolution);
  if (params.EXIF_YResolution != 0) writer.Rational(kYResolution, params.EXIF_YResolution);
  // Orientation is taken from TiffOrientation, not ExifOrientation.
  writer.Short(kOrientation, static_cast<uint16_t>(params.TiffOrientation));
  writer.Short(kResolutionUnit, 2);
  if (!p.ExifSoftware.empty()) writer.Ascii(kSoftware, p.ExifSoftware);
  if (p.ExifRating >= 0) writer.Short(kRating, static_cast<uint16_t>(p.ExifRating));
  for (const TXpField& f : kXpFields) {
    if ((p.*f.field).empty()) continue;
    // BYTE arrays of little-endian UCS-2, the form ReadExifFields decodes.
    const std::vector<uint8_t> bytes = Ucs2Bytes(p.*f.field);
    writer.Bytes(f.tag, kByte, bytes.data(), bytes.size());
  }
  if (!p.ExifArtist.empty()) writer.Ascii(kArtist, p.ExifArtist);
  if (!p.ExifMake.empty()) writer.Ascii(kMake, p.ExifMake);
  if (!p.ExifModel.empty()) writer.Ascii(kModel, p.ExifModel);
  if (!p.ExifDateTime.empty()) writer.Ascii(kDateTime, p.ExifDateTime);
  if (AnyPresent(p.ExifWhitePoint.data(), 2))
    writer.Rationals(kWhitePoint, {p.ExifWhitePoint.begin(), p.ExifWhitePoint.end()});
  // Both -1 and 0 count as absent here.
  if (p.ExifYCbCrPositioning != -1 && p.ExifYCbCrPositioning != 0)
    writer.Short(kYCbCrPositioning, static_cast<uint16_t>(p.ExifYCbCrPositioning));
  if (AnyPresent(p.ExifPrimaryChromaticities.data(), 6))
    writer.Rationals(kPrimaryChromaticities, {p.ExifPrimaryChromaticities.begin(), p.ExifPrimaryChromaticities.end()});
  if (AnyPresent(p.ExifYCbCrCoefficients.data(), 3))
    writer.Rationals(kYCbCrCoefficients, {p.ExifYCbCrCoefficients.begin(), p.ExifYCbCrCoefficients.end()});
  if (AnyPresent(p.ExifReferenceBlackWhite.data(), 6))
    writer.Rationals(kReferenceBlackWhite, {p.ExifReferenceBlackWhite.begin(), p.ExifReferenceBlackWhite.end()});
  if (!p.ExifCopyright.empty()) writer.Ascii(kCopyright, p.ExifCopyright);

  // EXIF directory: its own entries, written before the main one.
  TTagWriter exif(writer.Stream(), writer.Base());
  // The EXIF writer shares the stream and base, so its out-of-line values and directory land at
  // the current position with offsets relative to the same base.
  for (const TRealField& f : kRealFields)
    if (p.*f.field != f.absent) exif.Rationals(f.tag, {p.*f.field}, f.is_signed);
  for (const TIntField& f : kIntFields) {
    if (p.*f.field == f.absent) continue;
    // The pixel dimensions go out whole, as LONG: SHORT would cut sides
    // beyond 65535, and strict readers take only LONG for them.
    if (f.tag == kPixelXDimension || f.tag == kPixelYDimension)
      exif.Long(f.tag, static_cast<uint32_t>(p.*f.field));
    else
      exif.Short(f.tag, static_cast<uint16_t>(p.*f.field));
  }
  // {100, 200} writes two SHORTs, {100, 0} the single SHORT 100, and {0, 0} nothing.
  if (p.ExifISOSpeedRatings[1] != 0) {
    exif.Shorts(kIsoSpeedRatings,
                {static_cast<uint16_t>(p.ExifISOSpeedRatings[0]), static_cast<uint16_t>(p.ExifISOSpeedRatings[1])});
  } else if (p.ExifISOSpeedRatings[0] != 0) {
    exif.Short(kIsoSpeedRatings, static_cast<uint16_t>(p.ExifISOSpeedRatings[0]));
  }
  // The version is required in an EXIF directory; an unknown one is written as 2.2.
  // The versions are four characters of type UNDEFINED, as EXIF readers
  // expect; the version is required, and an unknown one is written as 2.2.
  const std::string version = p.ExifExifVersion.empty() ? std::string("0220") : p.ExifExifVersion.substr(0, 4);
  // Versions longer than four characters are cut to four; shorter ones go out at their own length.
  exif.Bytes(kExifVersion, kUndefined, reinterpret_cast<const uint8_t*>(version.data()), version.size());
  if (!p.ExifFlashpixVersion.empty()) {
    const std::string flashpix = p.ExifFlashpixVersion.substr(0, 4);
    exif.Bytes(kFlashpixVersion, kUndefined, reinterpret_cast<const uint8_t*>(flashpix.data()), flashpix.size());
  }
  for (const TTextField& f : kExifTexts)
    if (!(p.*f.field).empty()) exif.Ascii(f.tag, p.*f.field);
  // Maker notes shorter than 13 bytes are not written.
  if (p.ExifMakerNote.size() >= 13) exif.Bytes(kMakerNote, kUndefined, p.ExifMakerNote.data(), p.ExifMakerNote.size());
  if (!p.ExifUserComment.empty()) {
    // An empty code means Unicode; the code is padded with zero bytes or cut to exactly 8 bytes
    // before the text.
    const std::string code = p.ExifUserCommentCode.empty() ? kUnicodeCode : p.ExifUserCommentCode;
    std::vector<uint8_t> bytes(code.begin(), code.end());
    bytes.resize(8, 0);
    if (code == kUnicodeCode) {
      // Written little-endian with a two-byte terminator, whatever order the comment was read in.
      const std::vector<uint8_t> text = Ucs2Bytes(p.ExifUserComment);
      bytes.insert(bytes.end(), text.begin(), text.end());
    } else {
      // ASCII, and any other code, carry the 8-bit text they were read as.
      for (char16_t c : p.ExifUserComment) bytes.push_back(static_cast<uint8_t>(c));
      bytes.push_back(0);
    }
    exif.Bytes(kUserComment, kUndefined, bytes.data(), bytes.size());
  }
  // Single UNDEFINED bytes, -1 meaning absent; larger values keep only their low byte.
  if (p.ExifFileSource != -1) {
    const uint8_t b = static_cast<uint8_t>(p.ExifFileSource);
    exif.Bytes(kFileSource, kUndefined, &b, 1);
  }
  if (p.ExifSceneType != -1) {
    const uint8_t b = static_cast<uint8_t>(p.ExifSceneType);
    exif.Bytes(kSceneType, kUndefined, &b, 1);
  }
  // WriteDirectory(0) writes the EXIF directory with no next link and clears its entries; its
  // relative offset becomes the main directory's pointer.
  writer.Long(kExifPointer, exif.WriteDirectory(0));

  // A GPS directory is written only when GpsVersionID is set.
  if (p.GpsVersionID.empty()) return;
  TTagWriter gps(writer.Stream(), writer.Base());
  std::vector<uint8_t> gps_version;
  size_t start = 0;
  while (start <= p.GpsVersionID.size() && gps_version.size() < 4) {
    const size_t dot = p.GpsVersionID.find('.', start);
    const std::string part = p.GpsVersionID.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    gps_version.push_back(static_cast<uint8_t>(std::atoi(part.c_str())));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  gps.Bytes(0, kByte, gps_version.data(), gps_version.size());
  for (const TGpsText& f : kGpsTexts) {
    const std::string& text = p.*f.field;
    // Empty texts are left out: an ASCII entry of no characters is invalid.
    if (text.empty()) continue;
    // "North" in a field not marked out_of_line would go out as "Nor".
    gps.Ascii(f.tag, f.out_of_line ? text : text.substr(0, 3));
  }
  // Parsed from its text, empty or non-numeric giving 0, and always written.
  const uint8_t altitude_ref = static_cast<uint8_t>(std::atoi(p.GpsAltitudeRef.c_str()));
  gps.Bytes(5, kByte, &altitude_ref, 1);
  for (const TGpsReal& f : kGpsReals) gps.Rational(f.tag, p.*f.field);
  for (const TGpsTriple& f : kGpsTriples) gps.Rationals(f.tag, {(p.*f.field)[0], (p.*f.field)[1], (p.*f.field)[2]});
  // The GPS directory follows the EXIF one in the stream; its offset becomes the main directory's
  // GPS pointer.
  writer.Long(kGpsPointer, gps.WriteDirectory(0));
}

}  // namespace tessaly::tiff
