/*
 * Keeps the request recipients and endpoints of a trace with the decoder assigned to each, and
 * moves them to and from their stored form. ParseSection reads stored bytes for both ReadBytes and
 * VerifyBytes; a byte 2 of 0xFF sends an entry to endpoints_, any other value to requests_. The
 * FindOrAdd methods build keys that the Match methods later compare, so both sides must normalise
 * a key in the same way. LoadRecentDecodings verifies before it reads, because reading empties the
 * set.
 */
#include "decoding/CDecoderAssociationSet.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "platform/core/File.h"

namespace {
// Sorts by channel first and then by address: channel 0 address 5 gives 5, channel 1 address 5
// gives 133. USB addresses stay below 128, so the channels do not overlap.
int DeviceOrder(const AssociationEntry& e) { return (e[0] & 1) * 128 + e[1]; }
}  // namespace

CDecoderAssociationSet::CDecoderAssociationSet(bool unmarked) : changed_(!unmarked) {}

std::uint32_t CDecoderAssociationSet::SectionSize() const {
  return changed_ ? 1 + 12 * static_cast<std::uint32_t>(requests_.size() + endpoints_.size()) : 0;
}

// Writes kVersion whatever version was read, so a version 1 section goes out again with 12-byte
// entries.
void CDecoderAssociationSet::Write(platform::File& file) const {
  if (!changed_) return;
  std::vector<std::uint8_t> out{kVersion};
  for (Entry e : requests_) {
    e[0] &= 1;
    out.insert(out.end(), e.begin(), e.end());
  }
  for (const Entry& e : endpoints_) out.insert(out.end(), e.begin(), e.end());
  file.Write(out.data(), static_cast<std::uint32_t>(out.size()));
}

bool CDecoderAssociationSet::ParseSection(const std::uint8_t* bytes, std::size_t length, std::vector<Entry>& out,
                                          std::uint8_t& version) {
  out.clear();
  if (length == 0) return false;
  version = bytes[0];
  // A version 1 entry fills bytes 0-9 and leaves 10 and 11 zero. With 12-byte entries a length of
  // 30 gives two, at 1 and 13, and the last five bytes are ignored.
  const std::size_t size = version == 1 ? 10 : 12;
  // Only whole entries of the bytes present are read.
  for (std::size_t pos = 1; pos + size <= length; pos += size) {
    Entry e{};
    std::copy_n(bytes + pos, size, e.begin());
    e[0] &= 1;
    out.push_back(e);
  }
  return true;
}

void CDecoderAssociationSet::ReadBytes(const std::uint8_t* bytes, std::size_t length) {
  requests_.clear();
  endpoints_.clear();
  // An empty block still empties the lists but leaves the mark and version_ as they were.
  if (length == 0) return;
  changed_ = true;
  std::vector<Entry> entries;
  ParseSection(bytes, length, entries, version_);
  for (const Entry& e : entries) (e[2] == 0xFF ? endpoints_ : requests_).push_back(e);
}

namespace {
std::vector<std::uint8_t> ReadBlock(platform::File& file, std::uint32_t length) {
  // min keeps a position past the end from wrapping the unsigned difference. The check below runs
  // before the buffer is allocated, so an oversized length costs no memory.
  std::uint64_t left = file.GetLength() - std::min(file.GetLength(), file.GetPosition());
  if (length > left) throw platform::FileException(platform::FileException::endOfFile, file.GetFilePath(), 0);
  std::vector<std::uint8_t> bytes(length);
  if (length != 0 && file.Read(bytes.data(), length) != length)
    throw platform::FileException(platform::FileException::endOfFile, file.GetFilePath(), 0);
  return bytes;
}
}  // namespace

void CDecoderAssociationSet::Read(platform::File& file, std::uint32_t length) {
  std::vector<std::uint8_t> bytes = ReadBlock(file, length);
  ReadBytes(bytes.data(), bytes.size());
}

bool CDecoderAssociationSet::VerifyFile(platform::File& file, std::uint32_t length) const {
  std::vector<std::uint8_t> bytes = ReadBlock(file, length);
  return VerifyBytes(bytes.data(), bytes.size());
}

// Equal counts are required first, then each stored entry needs one of its own kind with the same
// address and byte 4. Decoder keys are left out, since they are what a load replaces.
bool CDecoderAssociationSet::VerifyBytes(const std::uint8_t* bytes, std::size_t length) const {
  std::vector<Entry> stored;
  std::uint8_t version = 0;
  ParseSection(bytes, length, stored, version);
  if (stored.size() != requests_.size() + endpoints_.size()) return false;
  for (const Entry& s : stored) {
    const bool endpoint = s[2] == 0xFF;
    const std::vector<Entry>& mine = endpoint ? endpoints_ : requests_;
    if (std::none_of(mine.begin(), mine.end(), [&](const Entry& e) { return e[1] == s[1] && e[4] == s[4]; }))
      return false;
  }
  return true;
}

CDecoderAssociationSet::Entry& CDecoderAssociationSet::FindOrAddRequest(std::uint8_t address, std::uint8_t type,
                                                                        std::uint8_t number, std::uint8_t channel) {
  Entry key{};
  key[0] = channel & 1;
  key[1] = address;
  key[2] = type & 0x7F;
  // Interface and endpoint recipients keep their number in separate bytes. Recipient 3 is folded
  // into the device form: type 0xA3 becomes 0x20, while 0xA1 with number 2 becomes 0x21 with byte
  // 3 set to 2.
  switch (type & 0x1F) {
    case 1: key[3] = number; break;
    case 2: key[4] = number; break;
    case 3: key[2] = type & 0x70; break;
    default: break;
  }
  for (Entry& e : requests_)
    if (std::equal(e.begin(), e.begin() + 5, key.begin())) return e;
  // Insertion before the first later device keeps a sorted list sorted and the entries of one
  // device in order of arrival. The returned reference is void after the next insertion.
  auto at = std::find_if(requests_.begin(), requests_.end(),
                         [&](const Entry& e) { return DeviceOrder(e) > DeviceOrder(key); });
  return *requests_.insert(at, key);
}

CDecoderAssociationSet::Entry& CDecoderAssociationSet::FindOrAddEndpoint(std::uint8_t address, std::uint8_t endpoint,
                                                                         std::uint8_t channel) {
  channel &= 1;
  for (Entry& e : endpoints_)
    if (e[0] == channel && e[1] == address && e[4] == endpoint) return e;
  auto at = endpoints_.end();
  // Puts the two directions of one endpoint number side by side: with 0x01 stored, 0x81 lands
  // directly before it. Without a partner the entry goes to the end.
  for (auto it = endpoints_.begin(); it != endpoints_.end(); ++it)
    if ((*it)[0] == channel && (*it)[1] == address && ((*it)[4] & 0x7F) == (endpoint & 0x0F)) at = it;
  Entry e{};
  e[0] = channel;
  e[1] = address;
  e[2] = 0xFF;
  e[4] = endpoint;
  return *endpoints_.insert(at, e);
}

void CDecoderAssociationSet::AddEntry(const Entry& entry) {
  (entry[2] == 0xFF ? endpoints_ : requests_).push_back(entry);
}

bool CDecoderAssociationSet::MatchRequest(const Entry& key) const {
  Entry k = key;
  if ((k[2] & 0x1F) == 3) k[2] &= 0x70;
  // Stored entries keep 4 bits of the interface or endpoint number (as the
  // trace decoding records them); the lookup compares the same 4 bits so
  // that a low byte of wIndex of 16 or more still finds its recipient.
  k[3] &= 0x0F;
  k[4] &= 0x0F;
  for (const Entry& e : requests_) {
    if (e[0] != (k[0] & 1) || e[1] != k[1] || e[2] != k[2] || (e[3] & 0x0F) != k[3] || (e[4] & 0x0F) != k[4])
      continue;
    if (std::equal(e.begin() + 5, e.end(), k.begin() + 5)) return true;
  }
  return false;
}

bool CDecoderAssociationSet::MatchEndpoint(Entry& key) const {
  for (const Entry& e : endpoints_)
    if (e[0] == (key[0] & 1) && e[1] == key[1] && e[4] == key[4] && std::equal(e.begin() + 5, e.end(), key.begin() + 5)) {
      key[3] = e[3];
      return true;
    }
  return false;
}

void CDecoderAssociationSet::CopyDecodersFrom(const CDecoderAssociationSet& other) {
  for (Entry& e : requests_)
    for (const Entry& o : other.requests_)
      if (std::equal(e.begin(), e.begin() + 5, o.begin())) {
        e = o;
        break;
      }
  for (Entry& e : endpoints_)
    for (const Entry& o : other.endpoints_)
      if (e[0] == o[0] && e[1] == o[1] && e[4] == o[4]) {
        // Taking the whole entry also brings byte 3, the decoder's endpoint id, which the
        // comparison leaves out.
        e = o;
        break;
      }
}

std::string LoadRecentDecodings(CDecoderAssociationSet& set, const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return "Could not update decoding from file: \nMostRecentDecodings.dat file not found\nYou must create a decoding "
           "mapping assignment\nto cause this file to be created.";
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() != set.SectionSize())
    return "Could not update decoding from file: \nMostRecentDecodings.dat size did not match with current trace file";
  if (!set.VerifyBytes(bytes.data(), bytes.size()))
    return "Could not update decoding from file: \nMostRecentDecodings.dat endpoints do not match with current trace "
           "file";
  set.ReadBytes(bytes.data(), bytes.size());
  return {};
}
