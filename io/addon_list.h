// Tessaly: the add-on formats this program ships (formats outside the
// built-in table, served through Debian's libraries).
#pragma once

#include <vector>

#include "io/format_registry.h"

namespace tessaly {

/// The add-on rows registered when the format table is first used, after
/// the built-in rows.
std::vector<TImFileFormatInfo> AddOnFormats();

}  // namespace tessaly
