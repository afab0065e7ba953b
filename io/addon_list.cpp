// Tessaly: the one list of shipped add-on formats. An add-on folder exports
// a function returning its row; it joins here with two lines.
#include "io/addon_list.h"

namespace tessaly {

std::vector<TImFileFormatInfo> AddOnFormats() {
  std::vector<TImFileFormatInfo> rows;
  return rows;
}

}  // namespace tessaly
