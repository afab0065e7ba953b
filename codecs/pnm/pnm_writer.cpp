// Tessaly: the portable-map writer (P4, P5 and P6).
#include <string>
#include <vector>

#include "codecs/pnm/pnm.h"

namespace tessaly {

namespace {

enum class TPxmForm { kBits, kGrey, kColour16From24, kColour16, kColour8 };

// The first matching row of the writer's table, in its order; false when
// the bitmap matches none.
bool ChooseForm(const TImBitmap& bitmap, const TIOParamsVals& params, TPxmForm& form) {
  const int bits = params.BitsPerSample, samples = params.SamplesPerPixel;
  const TImPixelLayout format = bitmap.PixelFormat();
  if ((bits == 1 && samples == 1) || format == im1g) form = TPxmForm::kBits;
  else if (bits == 8 && samples == 1) form = TPxmForm::kGrey;
  else if (bits == 16 && samples == 3 && format == im24RGB) form = TPxmForm::kColour16From24;
  else if (format == imRGB48) form = TPxmForm::kColour16;
  else if ((bits == 8 && samples == 3) || format == im24RGB) form = TPxmForm::kColour8;
  else return false;
  return true;
}

// A comment entry stays one header line: a line break inside it would turn
// the rest of the text into header tokens.
std::string OneLine(const std::string& text) {
  std::string line = text;
  for (char& c : line) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return line;
}

std::string Header(TPxmForm form, const TImBitmap& bitmap, const TIOParamsVals& params) {
  std::string header = form == TPxmForm::kBits ? "P4 " : form == TPxmForm::kGrey ? "P5 " : "P6 ";
  for (const std::string& comment : params.PxmComments) header += "\n# " + OneLine(comment) + "\n";
  header += std::to_string(bitmap.Width()) + " " + std::to_string(bitmap.Height());
  if (form == TPxmForm::kGrey || form == TPxmForm::kColour8) header += " 255";
  if (form == TPxmForm::kColour16From24 || form == TPxmForm::kColour16) header += " 65535";
  header += "\n";
  return header;
}

// ---- row loops, one per form

void BitsRow(const uint8_t* src, uint8_t* dst, int32_t width) {
  const int32_t bytes = (width + 7) / 8;
  for (int32_t i = 0; i < bytes; ++i) dst[i] = static_cast<uint8_t>(~src[i]);
}

void GreyRow(const uint8_t* src, uint8_t* dst, int32_t width) {
  for (int32_t x = 0; x < width; ++x, src += 3) dst[x] = static_cast<uint8_t>(GreyOf(src[2], src[1], src[0]));
}

void Words257Row(const uint8_t* src, uint8_t* dst, int32_t width) {
  for (int32_t x = 0; x < width; ++x, src += 3, dst += 6) {
    // v x 257 has v in both bytes.
    dst[0] = dst[1] = src[2];
    dst[2] = dst[3] = src[1];
    dst[4] = dst[5] = src[0];
  }
}

void WordsRow(const uint8_t* src, uint8_t* dst, int32_t width) {
  // imRGB48 words are little-endian; the file's are big-endian.
  for (int32_t i = 0; i < width * 3; ++i, src += 2, dst += 2) {
    dst[0] = src[1];
    dst[1] = src[0];
  }
}

void BytesRow(const uint8_t* src, uint8_t* dst, int32_t width) {
  for (int32_t x = 0; x < width; ++x, src += 3, dst += 3) {
    dst[0] = src[2];
    dst[1] = src[1];
    dst[2] = src[0];
  }
}

}  // namespace

void WritePxmStream(TStream& stream, TImBitmap& bitmap, TIOParamsVals& params, TCodecProgress& progress) {
  TPxmForm form;
  if (bitmap.IsEmpty()) {
    progress.Abort("nothing to write");
    return;
  }
  if (!ChooseForm(bitmap, params, form)) {
    progress.Abort("no portable map form for this pixel format");
    return;
  }
  // The form decides the pixel format the rows are read from; a bitmap in
  // another one is written from a converted copy and left as it is.
  const TImPixelLayout needed = form == TPxmForm::kBits      ? im1g
                                : form == TPxmForm::kColour16 ? imRGB48
                                                              : im24RGB;
  const TImBitmap* source = &bitmap;
  TImBitmap copy;
  if (bitmap.PixelFormat() != needed) {
    copy.Assign(bitmap);
    copy.ConvertToPixelFormat(needed);
    if (copy.PixelFormat() != needed) {
      progress.Abort("not enough memory");
      return;
    }
    source = &copy;
  }

  const int32_t width = source->Width(), height = source->Height();
  const std::string header = Header(form, *source, params);
  int64_t row_bytes = 0;
  void (*row_loop)(const uint8_t*, uint8_t*, int32_t) = nullptr;
  switch (form) {
    case TPxmForm::kBits: row_bytes = (width + 7) / 8; row_loop = BitsRow; break;
    case TPxmForm::kGrey: row_bytes = width; row_loop = GreyRow; break;
    case TPxmForm::kColour16From24: row_bytes = int64_t{width} * 6; row_loop = Words257Row; break;
    case TPxmForm::kColour16: row_bytes = int64_t{width} * 6; row_loop = WordsRow; break;
    case TPxmForm::kColour8: row_bytes = int64_t{width} * 3; row_loop = BytesRow; break;
  }
  std::vector<uint8_t> row(static_cast<size_t>(row_bytes));

  progress.PercentPerUnit = 100.0 / height;
  progress.Counter = 0;
  if (!stream.WriteExact(header.data(), static_cast<int64_t>(header.size()))) {
    progress.Abort("could not write the file");
    return;
  }
  for (int32_t y = 0; y < height; ++y) {
    row_loop(source->ScanLine(y), row.data(), width);
    if (!stream.WriteExact(row.data(), row_bytes)) {
      progress.Abort("could not write the file");
      return;
    }
    ++progress.Counter;
    progress.Report(progress.Counter);
  }
}

}  // namespace tessaly
