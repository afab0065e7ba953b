// Tessaly: facts about the machine, read from the operating system.
#pragma once

#include <cstdint>

namespace tessaly {

/// Total physical memory in bytes, or 0 when the system does not say.
int64_t PhysicalMemoryBytes();

/// Processor cores the process may run on (at least 1), read once.
int ProcessorCount();

/// Whether the processor has AVX-512 with byte permutes and byte
/// compression (F, BW, VL, VBMI, VBMI2) and BMI1, BMI2 and POPCNT, the set
/// the 64-byte run-length coders need; read once.
bool HasAvx512ByteCoders();

}  // namespace tessaly
