// Tessaly: the HEIF and AVIF rows of the format table.
#include "codecs/heif/heif_codec.h"

namespace tessaly {

TImFileFormatInfo HeicFormatInfo() {
  TImFileFormatInfo row;
  row.FileType = ftHEIC;
  row.FullName = "HEIF Image";
  row.Extensions = "HEIC;HEIF";
  row.ReadFunction = ReadHeifStream;
  row.TestFunction = IsHeicStream;
  return row;
}

TImFileFormatInfo AvifFormatInfo() {
  TImFileFormatInfo row;
  row.FileType = ftAVIF;
  row.FullName = "AV1 Image";
  row.Extensions = "AVIF";
  row.ReadFunction = ReadHeifStream;
  row.WriteFunction = WriteAvifStream;
  row.TestFunction = IsAvifStream;
  return row;
}

}  // namespace tessaly
