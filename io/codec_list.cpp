// Tessaly: the one list of built-in codecs. A codec joins with its folder
// and one line here.
#include "io/codec_record.h"

namespace tessaly {

extern const TCodecRecord kBmpCodec;
extern const TCodecRecord kJpegCodec;
extern const TCodecRecord kPngCodec;
extern const TCodecRecord kTiffCodec;

namespace {

const TCodecRecord* const kCodecs[] = {
    &kBmpCodec,
    &kJpegCodec,
    &kPngCodec,
    &kTiffCodec,
};

}  // namespace

const TCodecRecord* FindInternalCodec(int file_type) {
  for (const TCodecRecord* codec : kCodecs) {
    if (codec->FileType == file_type) return codec;
  }
  return nullptr;
}

std::span<const TCodecRecord* const> InternalCodecs() { return kCodecs; }

}  // namespace tessaly
