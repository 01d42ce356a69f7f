/*
 * Keeps two tables of 9-byte records, one for requests and one for endpoints, and converts them to
 * and from a byte section in a trace file. The first four bytes of a record are its key and the
 * other five name the decoder. The FindOrAdd methods create or fetch records for editing, the Find
 * methods test a complete record, and ApplyDecoders carries earlier choices into a fresh set of
 * records. On reading, byte 1 alone decides which table a record joins.
 */
#include "legacy/CDecodeAssociations.h"

#include <algorithm>
#include <cstring>

namespace legacy {

namespace {
constexpr std::uint8_t kEndpointMark = 0xFF;
constexpr std::size_t kRecord = 9;

// The key of a request record: recipient Other shares Device's key.
DecodeAssociation RequestKey(std::uint8_t address, std::uint8_t requestType, std::uint8_t indexByte) {
  DecodeAssociation r{};
  r[0] = address;
  // The direction bit is dropped, so both directions of a request share a record. Type 0xA1
  // becomes 0x21 with the index in byte 2, 0x82 becomes 0x02 with it in byte 3, and 0xA3 becomes
  // 0x20 with no index.
  std::uint8_t type = static_cast<std::uint8_t>(requestType & 0x7F);
  if ((type & 0x0F) == 3) type &= 0xF0;
  r[1] = type;
  r[2] = (type & 0x0F) == 1 ? indexByte : 0;
  r[3] = (type & 0x0F) == 2 ? indexByte : 0;
  return r;
}
}  // namespace

void CDecodeAssociations::Clear() {
  requests.clear();
  endpoints.clear();
}

void CDecodeAssociations::ReadFrom(const std::vector<std::uint8_t>& section) {
  // Both tables come from the section: nothing of an earlier read stays.
  requests.clear();
  endpoints.clear();
  // Starts behind the version byte and takes whole records: a section of 20 bytes yields those at
  // 1 and 10, and the odd last byte is ignored.
  for (std::size_t at = 1; at + kRecord <= section.size(); at += kRecord) {
    DecodeAssociation r;
    std::memcpy(r.data(), section.data() + at, kRecord);
    (r[1] == kEndpointMark ? endpoints : requests).push_back(r);
  }
}

bool CDecodeAssociations::ReadFrom(platform::File& file, std::uint32_t offset, std::int32_t length) {
  if (offset == 0) return false;
  std::vector<std::uint8_t> section(length > 0 ? static_cast<std::size_t>(length) : 0);
  const std::uint32_t n = section.empty() ? 0 : file.ReadAt(offset, section.data(), static_cast<std::uint32_t>(section.size()));
  // A short read shrinks the section to what arrived, so the records that are complete still load.
  section.resize(n);
  ReadFrom(section);
  return true;
}

std::vector<std::uint8_t> CDecodeAssociations::Bytes() const {
  std::vector<std::uint8_t> out{1};
  for (const auto& r : requests) out.insert(out.end(), r.begin(), r.end());
  for (const auto& r : endpoints) out.insert(out.end(), r.begin(), r.end());
  return out;
}

void CDecodeAssociations::WriteTo(platform::File& file) const {
  const std::vector<std::uint8_t> bytes = Bytes();
  file.Write(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
}

DecodeAssociation& CDecodeAssociations::FindOrAdd(std::uint8_t address, std::uint8_t requestType,
                                                  std::uint8_t indexByte) {
  // Matching uses the four key bytes alone. A new record has a zero decoder identity and goes
  // before the first one with a higher address, so records added here keep address order. The
  // returned reference is good until the next insertion.
  const DecodeAssociation key = RequestKey(address, requestType, indexByte);
  for (auto& r : requests)
    if (std::equal(r.begin(), r.begin() + 4, key.begin())) return r;
  auto at = std::find_if(requests.begin(), requests.end(), [address](const DecodeAssociation& r) { return r[0] > address; });
  return *requests.insert(at, key);
}

DecodeAssociation& CDecodeAssociations::FindOrAddEndpoint(std::uint8_t address, std::uint8_t endpointAddress) {
  for (auto& r : endpoints)
    if (r[0] == address && r[3] == endpointAddress) return r;
  DecodeAssociation record{};
  record[0] = address;
  record[1] = kEndpointMark;
  record[3] = endpointAddress;
  // A new endpoint goes in front of the one with the same number and the other direction, if there
  // is one, else to the end: with 0x81 present, 0x01 is placed before it.
  auto at = std::find_if(endpoints.begin(), endpoints.end(), [&](const DecodeAssociation& r) {
    return r[0] == address && (r[3] & 0x7F) == (endpointAddress & 0x7F);
  });
  return *endpoints.insert(at, record);
}

bool CDecodeAssociations::FindRequest(DecodeAssociation& probe) const {
  const std::uint8_t saved = probe[1];
  // The same folding of recipient 3 as in RequestKey, undone before returning so that the caller's
  // probe is unchanged. Unlike FindOrAdd this compares all nine bytes, and it does not strip the
  // direction bit, so the probe must come without it.
  if ((probe[1] & 0x0F) == 3) probe[1] &= 0xF0;
  bool found = false;
  for (const auto& r : requests) found = found || r == probe;
  probe[1] = saved;
  return found;
}

bool CDecodeAssociations::FindEndpoint(DecodeAssociation& probe) const {
  for (const auto& r : endpoints) {
    if (r[0] == probe[0] && r[3] == probe[3] && std::equal(r.begin() + 4, r.end(), probe.begin() + 4)) {
      // Byte 2 takes no part in the match; it is handed back to the caller through the probe.
      probe[2] = r[2];
      return true;
    }
  }
  return false;
}

void CDecodeAssociations::ApplyDecoders(const CDecodeAssociations& kept) {
  for (auto& r : requests) {
    for (const auto& k : kept.requests) {
      if (std::equal(r.begin(), r.begin() + 4, k.begin())) {
        // The whole record is taken over from the first match. Records without a counterpart stay
        // as they are, and kept records that match nothing are not added.
        r = k;
        break;
      }
    }
  }
  for (auto& r : endpoints) {
    for (const auto& k : kept.endpoints) {
      if (r[0] == k[0] && r[3] == k[3]) {
        r = k;
        break;
      }
    }
  }
}

}  // namespace legacy
