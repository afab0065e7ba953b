// Tessaly: codec lookup with scoped substitutes.
#include "io/codec_lookup.h"

#include <algorithm>
#include <mutex>
#include <shared_mutex>
#include <vector>

namespace tessaly {

namespace {

// A function-local static is built on first use, so it is ready whenever a substitute is first
// created; it holds addresses of records owned by live TCodecSubstitute objects.
std::vector<const TCodecRecord*>& Substitutes() {
  static std::vector<const TCodecRecord*> substitutes;
  return substitutes;
}

// Lookups come from worker threads too.
std::shared_mutex& SubstitutesLock() {
  static std::shared_mutex lock;
  return lock;
}

}  // namespace

// Searches newest first, so the latest substitute for a type shadows older ones and the built-in
// record; the shared lock lets concurrent lookups run together.
const TCodecRecord* LookupCodec(int file_type) {
  std::shared_lock lock(SubstitutesLock());
  const auto& substitutes = Substitutes();
  for (auto it = substitutes.rbegin(); it != substitutes.rend(); ++it)
    if ((*it)->FileType == file_type) return *it;
  return FindInternalCodec(file_type);
}

// The destructor removes by this same member address, so the substitution lasts exactly as long as
// this object.
TCodecSubstitute::TCodecSubstitute(const TCodecRecord& codec) : codec_(codec) {
  std::unique_lock lock(SubstitutesLock());
  Substitutes().push_back(&codec_);
}

TCodecSubstitute::~TCodecSubstitute() {
  std::unique_lock lock(SubstitutesLock());
  auto& substitutes = Substitutes();
  // Erase-remove drops only entries equal to this object's address, leaving other substitutes for
  // the same type in order.
  substitutes.erase(std::remove(substitutes.begin(), substitutes.end(), &codec_), substitutes.end());
}

}  // namespace tessaly
