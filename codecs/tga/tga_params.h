// Tessaly: the Targa group of the I/O parameter record.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "raster/pixel_types.h"

namespace tessaly {

/// A date and time as the Targa extension area stores it.
struct TTgaDateTime {
  int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
  friend bool operator==(const TTgaDateTime&, const TTgaDateTime&) = default;

  /// Today at midnight, local time.
  static TTgaDateTime Today() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return TTgaDateTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, 0, 0, 0};
  }
  /// Year 1-2499, a real calendar day, hour below 24, minute and second below 60.
  bool IsValid() const {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (Year < 1 || Year > 2499 || Month < 1 || Month > 12 || Day < 1) return false;
    const bool leap = (Year % 4 == 0 && Year % 100 != 0) || Year % 400 == 0;
    const int days = kDays[Month - 1] + (Month == 2 && leap ? 1 : 0);
    return Day <= days && Hour >= 0 && Hour < 24 && Minute >= 0 && Minute < 60 && Second >= 0 && Second < 60;
  }
};

/// Targa options and information, one group of TIOParamsVals.
struct TTgaParams {
  /// Header origin, read and written.
  int32_t TgaXPos = 0;
  int32_t TgaYPos = 0;
  /// Write the run-length image types; the reader sets it from the file.
  bool TgaCompressed = true;
  /// Identification field.
  std::string TgaImageId;
  /// Extension-area author, stamp, job name, key colour, pixel aspect ratio and gamma.
  std::string TgaAuthor;
  TTgaDateTime TgaDate = TTgaDateTime::Today();
  std::string TgaJobName;
  TColor TgaKeyColor = clBlack;
  double TgaAspectRatio = 1.0;
  double TgaGamma = 2.2;
  /// 8-bit data are grey levels rather than colour-map indices.
  bool TgaGrayscale = false;

  void SetDefaults() {
    TgaCompressed = true;
    ResetInfo();
  }
  /// What a Targa file says about itself belongs to that file: another
  /// photo must not be written with its identification, stamp or grey
  /// flag. TgaCompressed stays a setting.
  void ResetInfo() {
    TgaXPos = TgaYPos = 0;
    TgaImageId.clear();
    ResetExtension();
    TgaGrayscale = false;
  }
  /// The extension-area fields, as the reader resets them before a file.
  void ResetExtension() {
    TgaAuthor.clear();
    TgaJobName.clear();
    TgaDate = TTgaDateTime::Today();
    TgaKeyColor = clBlack;
    TgaAspectRatio = 1.0;
    TgaGamma = 2.2;
  }
  void SetImageIndex(int) {}
  void SetImageCount(int) {}
};

}  // namespace tessaly
