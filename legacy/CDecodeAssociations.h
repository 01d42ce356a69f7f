// The request and endpoint associations of a trace: which class or vendor
// decoding group decodes the requests of a recipient, and which endpoint
// definition the data of an endpoint. Kept in the trace file's association
// section (a version byte, then 9-byte records). One thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/core/File.h"

namespace legacy {

// One packed record: key (address, request type or 0xFF, index byte or
// endpoint id, endpoint), then the decoder identity (class, vendor, product).
using DecodeAssociation = std::array<std::uint8_t, 9>;

class CDecodeAssociations {
 public:
  void Clear();
  // Reads the section at offset (0: none, false); restores the position.
  bool ReadFrom(platform::File& file, std::uint32_t offset, std::int32_t length);
  // From the section's bytes (the version byte first).
  void ReadFrom(const std::vector<std::uint8_t>& section);
  void WriteTo(platform::File& file) const;
  std::vector<std::uint8_t> Bytes() const;

  DecodeAssociation& FindOrAdd(std::uint8_t address, std::uint8_t requestType, std::uint8_t indexByte);
  DecodeAssociation& FindOrAddEndpoint(std::uint8_t address, std::uint8_t endpointAddress);
  bool FindRequest(DecodeAssociation& probe) const;
  bool FindEndpoint(DecodeAssociation& probe) const;
  void ApplyDecoders(const CDecodeAssociations& kept);
  bool IsEmpty() const { return requests.empty() && endpoints.empty(); }

 public:  // state
  std::vector<DecodeAssociation> requests;
  std::vector<DecodeAssociation> endpoints;
};

}  // namespace legacy
