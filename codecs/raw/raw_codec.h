// Tessaly: the camera raw codec (read only), developed through libraw.
#pragma once

#include "io/codec_record.h"

namespace tessaly {

/// Develops a camera's raw file from the stream's position to its end: the
/// camera's white balance, sRGB, 8 bits per sample, turned by the file's
/// orientation. InfoOnly opens the file and sizes the frame (after the
/// turn) without decoding the sensor data.
void LoadRawCodec(TLoadArgs& args);

}  // namespace tessaly
