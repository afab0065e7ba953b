// Tessaly: the EXIF and GPS directories, read into and written from the
// EXIF group (inside the TIFF folder; other codecs use tiff.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "codecs/tiff/tiff_directory.h"
#include "io/io_params.h"

namespace tessaly::tiff {

/// Fills the EXIF group from the main directory and the EXIF and GPS
/// directories it points to (same byte order and base). Sets HasExif when
/// the EXIF directory was found.
void ReadExifFields(const TDirectory& main, TIOParamsVals& params);

/// A directory entry being written: tag, type, count and the 4-byte value
/// field (inline data or the offset of data already written).
struct TOutEntry {
  uint16_t tag = 0;
  uint16_t type = 0;
  uint32_t count = 0;
  uint8_t value[4] = {};
};

/// Writes values out of line at even offsets (little-endian) and collects
/// directory entries; offsets count from base.
class TTagWriter {
 public:
  TTagWriter(TStream& stream, int64_t base) : stream_(stream), base_(base) {}
  void Short(uint16_t tag, uint16_t value);
  void Shorts(uint16_t tag, const std::vector<uint16_t>& values);
  void Long(uint16_t tag, uint32_t value);
  void Longs(uint16_t tag, const std::vector<uint32_t>& values);
  void Rational(uint16_t tag, double value) { Rationals(tag, {value}); }
  void Rationals(uint16_t tag, const std::vector<double>& values, bool is_signed = false);
  /// With terminator; three characters or fewer go inline.
  void Ascii(uint16_t tag, const std::string& text);
  void Bytes(uint16_t tag, uint16_t type, const uint8_t* data, size_t length);
  /// Writes an even-aligned directory of the collected entries sorted by
  /// tag; returns its relative offset. The entries are then cleared.
  uint32_t WriteDirectory(uint32_t next_offset);
  /// Aligns the stream to an even relative offset.
  void Align();
  bool Failed() const { return failed_; }
  uint32_t RelativePosition() { return static_cast<uint32_t>(stream_.Position() - base_); }
  std::vector<TOutEntry>& Entries() { return entries_; }
  TStream& Stream() { return stream_; }
  int64_t Base() const { return base_; }

 private:
  void Add(uint16_t tag, uint16_t type, uint32_t count, const uint8_t* data, size_t length);
  TStream& stream_;
  int64_t base_;
  std::vector<TOutEntry> entries_;
  bool failed_ = false;
};

/// A real number as numerator and denominator (continued fractions).
void RealToRational(double value, int64_t& numerator, int64_t& denominator);

/// Adds the main-directory EXIF tags to the writer and writes the EXIF and
/// GPS directories (adding their pointers).
void WriteExifFields(TTagWriter& writer, TIOParamsVals& params);

}  // namespace tessaly::tiff
