// Tessaly: the per-strip state of a TIFF row codec, and the LZW hooks.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/stream.h"

namespace tessaly {

/// State a row codec keeps from one row of a strip to the next; freed at the
/// end of the strip.
struct TTiffCodecState {
  virtual ~TTiffCodecState() = default;
};

/// Decodes the next row of an LZW strip: input is the whole strip (the same
/// pointer on every call of one strip), row_length the bytes wanted. Creates
/// the state on the first call. Returns the row (row_length bytes, valid
/// until the next call) or null when the data is broken or ran out before a
/// single byte. A call with a null input frees the state.
using TTiffLzwDecompress = const uint8_t* (*)(const uint8_t* input, int64_t input_length, int32_t row_length,
                                               std::unique_ptr<TTiffCodecState>& state, bool lsb_first);

/// Encodes one row into the strip the state belongs to (created, with the
/// clear code written, on the first call). A null row ends the strip: the
/// pending code, the end code and the last bits go out and the state is
/// freed. False when the stream took fewer bytes than given.
using TTiffLzwCompress = bool (*)(const uint8_t* row, int32_t row_length, TStream& stream,
                                  std::unique_ptr<TTiffCodecState>& state);

}  // namespace tessaly
