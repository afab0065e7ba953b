// Tessaly: the PCX run-length coder of one plane line.
#pragma once

#include <cstdint>
#include <vector>

namespace tessaly {

/// Appends the run-length form of n bytes: runs of up to 63 equal bytes as
/// (0xC0 + count, byte); a single byte below 0xC0 as itself. An odd n gets
/// a final literal 0, so the line decodes to its even stored length. Runs
/// never cross lines.
void EncodePcxLine(const uint8_t* line, int64_t n, std::vector<uint8_t>& out);

}  // namespace tessaly
