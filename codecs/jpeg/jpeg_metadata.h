// Tessaly: the interpretation of a JPEG's kept segments (EXIF, IPTC, XMP)
// after a read, and their preparation for the next save.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "io/io_params.h"
#include "raster/bitmap.h"

namespace tessaly {

/// Fills IptcInfo, the EXIF group (with ExifThumbnail) and XmpPacket from
/// JpegMarkers. The EXIF resolution replaces the JFIF density. With
/// JpegAutoRotate the bitmap is turned upright, Width/Height (and the
/// original size) follow it, and ExifOrientation becomes 1. Hostile segments
/// are passed over.
void ParseJpegMarkers(TIOParamsVals& params, TImBitmap& bitmap);

/// Before a JPEG save: converts the bitmap to im24RGB unless it is that or
/// im1g, refreshes the Photoshop resolution resource, rebuilds the IPTC
/// segment when IptcInfo changed, the EXIF block (with the written image's
/// pixel dimensions) and the XMP segment.
void PrepareJpegMarkers(TImBitmap& bitmap, TIOParamsVals& params);

/// Reads an APP1 EXIF segment ("Exif", 0, 0 and a TIFF) into the EXIF
/// group, DpiX/DpiY and ExifThumbnail (upright). False when it is no EXIF.
bool LoadExifBlock(const uint8_t* data, size_t length, TIOParamsVals& params);

/// The APP1 data of the EXIF block for the current parameters, with the
/// thumbnail as a second directory (stored in the photo's orientation) when
/// it fits in one segment. Empty when no block could be made.
std::vector<uint8_t> BuildJpegExifBlock(TIOParamsVals& params);

/// Turns a bitmap (and its alpha channel) upright by an EXIF/TIFF
/// orientation value; 1 and values outside 2..8 change nothing. False only
/// when the turned image could not be allocated (the bitmap is unchanged).
bool RotateByOrientation(TImBitmap& bitmap, int orientation);

/// The orientation that undoes RotateByOrientation(orientation).
int InverseOrientation(int orientation);

/// Orientations 5..8 swap width and height.
inline bool OrientationSwapsSides(int orientation) { return orientation >= 5 && orientation <= 8; }

/// Whether APP1 data carries the XMP identifier.
bool IsXmpSegment(const uint8_t* data, size_t length);
/// Whether APP1 data begins with "Exif" and a zero byte.
bool IsExifSegment(const uint8_t* data, size_t length);

}  // namespace tessaly
