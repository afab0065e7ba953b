// Tessaly: the EXIF and GPS group of the I/O parameter record, with the
// metadata blocks a TIFF carries beside its pixels.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tessaly {

/// Camera and position data of the main, EXIF and GPS directories. Every
/// field has an absent value (given beside it); a numeric field of the EXIF
/// directory is written back exactly when it differs from that value, so
/// setting the absent value removes the tag. The resolutions live in the
/// common part (EXIF_XResolution, EXIF_YResolution).
struct TExifParams {
  /// The photo had EXIF data (an EXIF directory); its fields are written back.
  bool HasExif = false;

  // ---- main directory
  std::string ExifImageDescription;  // 270
  std::string ExifMake;              // 271
  std::string ExifModel;             // 272
  int ExifOrientation = 0;           // 274, kept equal to TiffOrientation
  int ExifResolutionUnit = 0;        // 296
  std::string ExifSoftware;          // 305
  std::string ExifDateTime;          // 306
  std::string ExifArtist;            // 315
  std::array<double, 2> ExifWhitePoint{-1, -1};                         // 318
  std::array<double, 6> ExifPrimaryChromaticities{-1, -1, -1, -1, -1, -1};  // 319
  std::array<double, 3> ExifYCbCrCoefficients{-1, -1, -1};                // 529
  int ExifYCbCrPositioning = -1;                                        // 531
  std::array<double, 6> ExifReferenceBlackWhite{-1, -1, -1, -1, -1, -1};  // 532
  std::string ExifCopyright;   // 33432
  int ExifRating = -1;         // 18246
  std::u16string ExifXPTitle;     // 40091
  std::u16string ExifXPComment;   // 40092
  std::u16string ExifXPAuthor;    // 40093
  std::u16string ExifXPKeywords;  // 40094
  std::u16string ExifXPSubject;   // 40095

  // ---- EXIF directory (34665)
  double ExifExposureTime = -1;               // 33434
  double ExifFNumber = -1;                    // 33437
  int ExifExposureProgram = -1;               // 34850
  std::array<int, 2> ExifISOSpeedRatings{0, 0};  // 34855
  std::string ExifExifVersion;                // 36864, four characters
  std::string ExifDateTimeOriginal;           // 36867
  std::string ExifDateTimeDigitized;          // 36868
  double ExifCompressedBitsPerPixel = 0;      // 37122
  double ExifShutterSpeedValue = -1;          // 37377
  double ExifApertureValue = -1;              // 37378
  double ExifBrightnessValue = -1000;         // 37379
  double ExifExposureBiasValue = -1000;       // 37380
  double ExifMaxApertureValue = -1000;        // 37381
  double ExifSubjectDistance = -1;            // 37382
  int ExifMeteringMode = -1;                  // 37383
  int ExifLightSource = -1;                   // 37384
  int ExifFlash = -1;                         // 37385
  double ExifFocalLength = -1;                // 37386
  /// 37500: the block as stored, in the byte order of the file it came from.
  std::vector<uint8_t> ExifMakerNote;
  bool ExifMakerNoteBigEndian = false;
  /// 37510: the 8-byte character code ("UNICODE" and a zero byte, "ASCII"
  /// and three zero bytes, or another) and the text.
  std::string ExifUserCommentCode = std::string("UNICODE\0", 8);
  std::u16string ExifUserComment;
  std::string ExifSubsecTime;                 // 37520
  std::string ExifSubsecTimeOriginal;         // 37521
  std::string ExifSubsecTimeDigitized;        // 37522
  std::string ExifFlashpixVersion;            // 40960, four characters
  int ExifColorSpace = -1;                    // 40961
  int ExifPixelXDimension = 0;                // 40962
  int ExifPixelYDimension = 0;                // 40963
  std::string ExifRelatedSoundFile;           // 40964
  double ExifFocalPlaneXResolution = -1;      // 41486
  double ExifFocalPlaneYResolution = -1;      // 41487
  int ExifFocalPlaneResolutionUnit = -1;      // 41488
  double ExifExposureIndex = -1;              // 41493
  int ExifSensingMethod = -1;                 // 41495
  int ExifFileSource = -1;                    // 41728
  int ExifSceneType = -1;                     // 41729
  int ExifExposureMode = -1;                  // 41986
  int ExifWhiteBalance = -1;                  // 41987
  double ExifDigitalZoomRatio = -1;           // 41988
  int ExifFocalLengthIn35mmFilm = -1;         // 41989
  int ExifSceneCaptureType = -1;              // 41990
  int ExifGainControl = -1;                   // 41991
  int ExifContrast = -1;                      // 41992
  int ExifSaturation = -1;                    // 41993
  int ExifSharpness = -1;                     // 41994
  int ExifSubjectDistanceRange = -1;          // 41996
  std::string ExifImageUniqueID;              // 42016

  // ---- GPS directory (34853); empty or 0 when absent
  std::string GpsVersionID;  // "2.2.0.0"
  std::string GpsLatitudeRef;
  std::array<double, 3> GpsLatitude{0, 0, 0};
  std::string GpsLongitudeRef;
  std::array<double, 3> GpsLongitude{0, 0, 0};
  std::string GpsAltitudeRef;  // the number as text
  double GpsAltitude = 0;
  std::array<double, 3> GpsTimeStamp{0, 0, 0};
  std::string GpsSatellites;
  std::string GpsStatus;
  std::string GpsMeasureMode;
  double GpsDOP = 0;
  std::string GpsSpeedRef;
  double GpsSpeed = 0;
  std::string GpsTrackRef;
  double GpsTrack = 0;
  std::string GpsImgDirectionRef;
  double GpsImgDirection = 0;
  std::string GpsMapDatum;
  std::string GpsDestLatitudeRef;
  std::array<double, 3> GpsDestLatitude{0, 0, 0};
  std::string GpsDestLongitudeRef;
  std::array<double, 3> GpsDestLongitude{0, 0, 0};
  std::string GpsDestBearingRef;
  double GpsDestBearing = 0;
  std::string GpsDestDistanceRef;
  double GpsDestDistance = 0;
  std::string GpsDateStamp;

  // ---- metadata blocks a TIFF carries, kept as read and written back
  /// XMP packet (tag 700).
  std::string XmpPacket;
  /// IPTC records as stored (tag 33723), without a wrapper.
  std::vector<uint8_t> IptcData;
  /// ICC colour profile (tag 34675), never applied to the pixels.
  std::vector<uint8_t> IccProfile;
  /// Imaging annotations (tag 32932).
  std::vector<uint8_t> WangAnnotations;

  /// Every field absent.
  void ResetExif() { *this = TExifParams(); }
  void SetDefaults() { ResetExif(); }
  void ResetInfo() { ResetExif(); }
  void SetImageIndex(int) {}
  void SetImageCount(int) {}
};

}  // namespace tessaly
