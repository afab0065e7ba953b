// Tessaly: the PCX run-length coder.
#include "codecs/pcx/pcx_rle.h"

#include <cstddef>

#include "codecs/pcx/pcx_format.h"

namespace tessaly {

void EncodePcxLine(const uint8_t* line, int64_t n, std::vector<uint8_t>& out) {
  using namespace pcx;
  // At most two bytes per input byte and the padding byte.
  const size_t start = out.size();
  out.resize(start + static_cast<size_t>(2 * n + 1));
  uint8_t* o = out.data() + start;
  int64_t i = 0;
  while (i < n) {
    const uint8_t v = line[i];
    int64_t run = 1;
    while (i + run < n && run < kMaxRun && line[i + run] == v) ++run;
    // A lone byte with both top bits set would read as a count: it takes a
    // run of one. The count byte is stored always and kept only when needed,
    // which spares a branch the data decides.
    *o = static_cast<uint8_t>(kRunFlag + run);
    o += (run > 1) | (v >= kRunFlag);
    *o++ = v;
    i += run;
  }
  if (n & 1) *o++ = 0;
  out.resize(static_cast<size_t>(o - out.data()));
}

}  // namespace tessaly
