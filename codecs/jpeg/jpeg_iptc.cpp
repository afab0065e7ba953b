// Tessaly: IPTC records, as JPEG (inside a Photoshop resource block) and
// TIFF (bare) carry them.
#include "codecs/jpeg/jpeg_iptc.h"

#include <algorithm>
#include <cstring>

namespace tessaly {

namespace {

constexpr uint8_t kTagMarker = 0x1C;
constexpr char kPhotoshopTag[] = "Photoshop 3.0";  // 13 characters, then a zero byte
constexpr size_t kPhotoshopTagLength = 13;
// The resource that holds the IPTC records: "8BIM" and the id 1028.
constexpr uint8_t kIptcResource[] = {'8', 'B', 'I', 'M', 0x04, 0x04};
// A length field with its top bit set announces this many length bytes.
constexpr uint8_t kExtendedLength = 0x80;
constexpr size_t kShortHeader = 5;
constexpr size_t kLongHeader = 9;
// Longest record written with the two-byte length.
constexpr size_t kShortLengthLimit = 32768;
// The record version a bare block starts with: record 2, dataset 0, value 2.
constexpr uint8_t kRecordVersion[] = {kTagMarker, 2, 0, 0, 2, 0, 2};
// "Photoshop 3.0", 0, "8BIM", 1028, an empty name (two bytes), then the size.
constexpr size_t kWrapperHeader = 26;

uint32_t BigEndian32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

void PutBigEndian32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

}  // namespace

void TImIPTCInfoList::Add(uint8_t record, uint8_t dataset, const uint8_t* data, size_t length) {
  TImIPTCRecord r;
  r.Record = record;
  r.Dataset = dataset;
  if (data != nullptr) r.Data.assign(data, data + length);
  records_.push_back(std::move(r));
  changed_ = true;
}

void TImIPTCInfoList::Clear() {
  records_.clear();
  changed_ = true;
}

int TImIPTCInfoList::IndexOf(uint8_t record, uint8_t dataset) const {
  for (int i = 0; i < Count(); ++i) {
    if (records_[i].Record == record && records_[i].Dataset == dataset) return i;
  }
  return -1;
}

void TImIPTCInfoList::Assign(const TImIPTCInfoList& other) {
  if (&other == this) return;
  records_ = other.records_;
  changed_ = true;
}

bool TImIPTCInfoList::LoadIptcBlock(const uint8_t* data, size_t length) {
  records_.clear();
  changed_ = false;
  if (data == nullptr || length == 0) return false;
  const uint8_t* const end = data + length;
  const uint8_t* p = data;
  if (length >= kPhotoshopTagLength && std::memcmp(data, kPhotoshopTag, kPhotoshopTagLength) == 0) {
    const uint8_t* found = std::search(data, end, std::begin(kIptcResource), std::end(kIptcResource));
    if (found == end) return false;
    p = found + sizeof(kIptcResource);
  }
  p = std::find(p, end, kTagMarker);
  while (p + 1 < end && p[1] == kTagMarker) ++p;
  bool added = false;
  while (p < end && *p == kTagMarker) {
    const size_t left = static_cast<size_t>(end - p);
    if (left < kShortHeader) break;
    size_t header = kShortHeader;
    size_t size = (size_t{p[3]} << 8) | p[4];
    if ((p[3] & kExtendedLength) != 0) {
      if (left < kLongHeader) break;
      header = kLongHeader;
      size = BigEndian32(p + kShortHeader);
    }
    if (size > left - header) break;
    TImIPTCRecord r;
    r.Record = p[1];
    r.Dataset = p[2];
    r.Data.assign(p + header, p + header + size);
    records_.push_back(std::move(r));
    added = true;
    p += header + size;
  }
  changed_ = false;
  return added;
}

std::vector<uint8_t> TImIPTCInfoList::BuildIptcBlock(bool photoshop_wrapper) const {
  if (records_.empty()) return {};
  std::vector<uint8_t> block;
  if (photoshop_wrapper) {
    block.assign(kWrapperHeader, 0);
    std::memcpy(block.data(), kPhotoshopTag, kPhotoshopTagLength);  // its zero byte stays
    std::memcpy(block.data() + kPhotoshopTagLength + 1, kIptcResource, sizeof(kIptcResource));
  } else {
    block.assign(std::begin(kRecordVersion), std::end(kRecordVersion));
  }
  const size_t records_start = block.size();
  for (const TImIPTCRecord& r : records_) {
    // The version is written by the bare form itself; an empty dataset says nothing.
    if ((r.Record == 2 && r.Dataset == 0) || r.Data.empty()) continue;
    block.push_back(kTagMarker);
    block.push_back(r.Record);
    block.push_back(r.Dataset);
    const size_t size = r.Data.size();
    if (size < kShortLengthLimit) {
      block.push_back(static_cast<uint8_t>(size >> 8));
      block.push_back(static_cast<uint8_t>(size));
    } else {
      block.push_back(kExtendedLength);
      block.push_back(4);
      uint8_t four[4];
      PutBigEndian32(four, static_cast<uint32_t>(size));
      block.insert(block.end(), four, four + 4);
    }
    block.insert(block.end(), r.Data.begin(), r.Data.end());
  }
  if (photoshop_wrapper) {
    PutBigEndian32(block.data() + kWrapperHeader - 4, static_cast<uint32_t>(block.size() - records_start));
  }
  if (block.size() % 2 != 0) block.push_back(0);
  return block;
}

}  // namespace tessaly
