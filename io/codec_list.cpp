// Tessaly: the one list of built-in codecs. A codec joins with its folder
// and one line here.
#include "io/codec_record.h"

namespace tessaly {

// Each record is defined in its own codec's translation unit; these extern declarations let the
// list below take their addresses without including the codecs' headers.
extern const TCodecRecord kBmpCodec;
extern const TCodecRecord kGifCodec;
extern const TCodecRecord kCurCodec;
extern const TCodecRecord kIcoCodec;
extern const TCodecRecord kJpegCodec;
extern const TCodecRecord kPngCodec;
extern const TCodecRecord kPcxCodec;
extern const TCodecRecord kDcxCodec;
extern const TCodecRecord kTgaCodec;
extern const TCodecRecord kPxmCodec;
extern const TCodecRecord kWbmpCodec;
extern const TCodecRecord kJp2Codec;
extern const TCodecRecord kJ2kCodec;
extern const TCodecRecord kTiffCodec;
extern const TCodecRecord kPsdCodec;
extern const TCodecRecord kRawCodec;

namespace {

// Lookup returns the first entry whose FileType matches, so if two records ever shared a file
// type, the earlier one here would win; ICO is listed before CUR even though it is declared after
// it.
const TCodecRecord* const kCodecs[] = {
    &kBmpCodec,
    &kGifCodec,
    &kIcoCodec,
    &kCurCodec,
    &kJpegCodec,
    &kPngCodec,
    &kPcxCodec,
    &kDcxCodec,
    &kTgaCodec,
    &kPxmCodec,
    &kWbmpCodec,
    &kJp2Codec,
    &kJ2kCodec,
    &kTiffCodec,
    &kPsdCodec,
    &kRawCodec,
};

}  // namespace

// Linear scan over the table; a file type that no built-in codec handles gives nullptr, which
// callers must check.
const TCodecRecord* FindInternalCodec(int file_type) {
  for (const TCodecRecord* codec : kCodecs) {
    if (codec->FileType == file_type) return codec;
  }
  return nullptr;
}

// The span views the static array itself, so it stays valid for the whole program and keeps the
// table's order.
std::span<const TCodecRecord* const> InternalCodecs() { return kCodecs; }

}  // namespace tessaly
