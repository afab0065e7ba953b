// Tessaly: the PCX run-length coder.
#include "codecs/pcx/pcx_rle.h"

#include "codecs/pcx/pcx_format.h"

namespace tessaly {

void EncodePcxLine(const uint8_t* line, int64_t n, std::vector<uint8_t>& out) {
  using namespace pcx;
  int64_t i = 0;
  while (i < n) {
    const uint8_t v = line[i];
    int64_t run = 1;
    while (i + run < n && run < kMaxRun && line[i + run] == v) ++run;
    // A lone byte with both top bits set would read as a count: it takes a run of one.
    if (run > 1 || v >= kRunFlag) out.push_back(static_cast<uint8_t>(kRunFlag + run));
    out.push_back(v);
    i += run;
  }
  if (n & 1) out.push_back(0);
}

}  // namespace tessaly
