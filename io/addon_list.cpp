// Tessaly: the one list of shipped add-on formats. An add-on folder exports
// a function returning its row; it joins here with two lines.
#include "io/addon_list.h"

#include "codecs/heif/heif_codec.h"

namespace tessaly {

TImFileFormatInfo WebpFormatInfo();

std::vector<TImFileFormatInfo> AddOnFormats() {
  std::vector<TImFileFormatInfo> rows;
  rows.push_back(WebpFormatInfo());
  rows.push_back(HeicFormatInfo());
  rows.push_back(AvifFormatInfo());
  return rows;
}

}  // namespace tessaly
