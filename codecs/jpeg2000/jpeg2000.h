// Tessaly: the JPEG 2000 codec (the JP2 file format and the bare code
// stream), on OpenJPEG.
#pragma once

#include <memory>
#include <string>

#include "io/codec_progress.h"
#include "io/io_params.h"
#include "platform/stream.h"
#include "raster/bitmap.h"
#include "raster/mask.h"

namespace tessaly {

struct TLoadArgs;
struct TSaveArgs;

/// The two forms WriteJp2Stream writes.
enum TJp2Form : int { kJp2FileFormat = 0, kJp2CodeStream = 1 };

/// Reads a JP2 file or a bare code stream from the stream's position (the
/// form is recognised from the first bytes). With params_only it stops after
/// the headers. A colour image with an opacity component hands the opacity
/// back in alpha. Headers that claim more than the file can hold are refused
/// before the library allocates anything. Damaged data sets Aborted with a
/// reason; nothing is thrown. measure (with params_only): also fail where a
/// full read fails before it sizes the bitmap, which for this format means
/// decoding the code stream, and stop there.
void ReadJp2Stream(TStream& stream, TImBitmap& bitmap, TIOParamsVals& params, bool params_only,
                   TCodecProgress& progress, std::unique_ptr<TImMask>* alpha = nullptr, bool measure = false);

/// Writes the bitmap (im24RGB or im1g) in the given form at the stream's
/// position, with Jp2ColorSpace, Jp2Rate and Jp2Progression. An im1g bitmap
/// sets BitsPerSample to 1 and Jp2ColorSpace to 0 first. A failed encoding
/// sets Aborted.
void WriteJp2Stream(TStream& stream, TImBitmap& bitmap, TIOParamsVals& params, TJp2Form form,
                    TCodecProgress& progress);

/// The encoder's options text: "rate=" with the shortest decimal form of
/// rate, then " prg=lrcp" (progression 0) or " prg=rlcp" (1).
std::string Jp2OptionsText(double rate, int progression);

/// The first 12 bytes are the JP2 signature box. The position is restored.
bool IsJp2Stream(TStream& stream);
/// The first four bytes are FF 4F FF 51. The position is restored.
bool IsJ2kStream(TStream& stream);

/// The YCbCr tables the reader converts with, for an index 0..255.
struct TYccTables {
  int CrToR[256], CbToB[256], CrToG[256], CbToG[256];
};
const TYccTables& YccTables();

/// The codec record's entries.
void LoadJp2Codec(TLoadArgs& args);
void SaveJp2FileCodec(TSaveArgs& args);
void SaveJ2kCodec(TSaveArgs& args);

}  // namespace tessaly
