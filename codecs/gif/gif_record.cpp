// Tessaly: the GIF codec's record, its adapters and the installed LZW coders.
#include <atomic>

#include "codecs/gif/gif.h"
#include "io/codec_record.h"

namespace tessaly {

namespace {

// Installed for the whole process; constant-initialised, so they are in
// place before anything runs.
std::atomic<TGifLzwDecoder> g_decoder{&GifLzwDecode};
std::atomic<TGifLzwEncoder> g_encoder{&GifLzwEncode};

// The parameters the GIF reader reads besides the file.
bool SameGifReaderInputs(const TIOParamsVals& a, const TIOParamsVals& b) {
  return a.GifImageIndex == b.GifImageIndex && a.NativePixelFormat == b.NativePixelFormat &&
         a.GifLzwDecoder == b.GifLzwDecoder;
}

}  // namespace

TGifLzwDecoder RegisteredGifLzwDecoder() { return g_decoder.load(); }
TGifLzwEncoder RegisteredGifLzwEncoder() { return g_encoder.load(); }

void RegisterGifLzwCoders(TGifLzwDecoder decoder, TGifLzwEncoder encoder) {
  g_decoder.store(decoder);
  g_encoder.store(encoder);
}

void LoadGifCodec(TLoadArgs& args) {
  if (args.Measure) {
    MeasureGifFrame(args);
    return;
  }
  if (args.InfoOnly) {
    int frames = 0;
    std::unique_ptr<TImMask> unused;
    ReadGifStream(args.Stream, args.Bitmap, frames, true, unused, true, args.Progress, args.Params);
    return;
  }
  ComposeGifFrame(args);
}

void SaveGifCodec(TSaveArgs& args) { WriteGifStream(args.Stream, args.Bitmap, args.Params, args.Progress); }

extern const TCodecRecord kGifCodec = {
    ftGIF, LoadGifCodec, SaveGifCodec, IsGifStream,
    /*ExactProbe=*/true, TSavePreparation::kNone,
    SameGifReaderInputs};

}  // namespace tessaly
