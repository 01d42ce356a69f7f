// The decoder associations of one trace document: the recipients of class
// and vendor requests and the endpoints seen in the trace, as 12-byte
// entries, each with the key of the decoder the user assigned to it. Stored
// as the decoding-associations section of the trace file and as
// "MostRecentDecodings.dat". No lock: the trace decoding adds entries,
// the user-interface thread reads and edits them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {
class File;
}

// Bytes of an entry: 0 channel, 1 address, 2 bmRequestType without bit 7
// (0xFF for an endpoint), 3 interface number (requests) or decoder endpoint
// id (endpoints), 4 endpoint number (requests) or endpoint byte with bit 7
// for IN (endpoints), 5-11 the decoder key.
using AssociationEntry = std::array<std::uint8_t, 12>;
// Class code, vendor id (LE), product id (LE), subclass, protocol.
using DecoderKey = std::array<std::uint8_t, 7>;

class CDecoderAssociationSet {
 public:
  static constexpr std::uint8_t kVersion = 3;
  using Entry = AssociationEntry;

  // With unmarked set the set starts unmarked (no section), else marked.
  explicit CDecoderAssociationSet(bool unmarked = false);
  virtual ~CDecoderAssociationSet() = default;

  void MarkChanged() { changed_ = true; }
  bool IsChanged() const { return changed_; }
  // Bytes the section takes: 1 + 12 per entry when marked, else 0.
  std::uint32_t SectionSize() const;
  std::uint32_t GetSize() const { return SectionSize(); }
  // Version byte 3 and the request entries, then the endpoint entries, when
  // marked; else nothing. Throws platform::FileException.
  void Write(platform::File& file) const;
  // Empties the set and reads a section of length bytes (version 1: 10-byte
  // entries, else 12); marks the set. Throws platform::FileException when
  // the file holds fewer bytes.
  void Read(platform::File& file, std::uint32_t length);
  // Reads from a byte block (the section as stored).
  void ReadBytes(const std::uint8_t* bytes, std::size_t length);
  // Whether a stored section describes the same recipients and endpoints.
  bool VerifyFile(platform::File& file, std::uint32_t length) const;
  bool VerifyBytes(const std::uint8_t* bytes, std::size_t length) const;

  Entry& FindOrAddRequest(std::uint8_t address, std::uint8_t requestType, std::uint8_t number, std::uint8_t channel);
  Entry& FindOrAddEndpoint(std::uint8_t address, std::uint8_t endpointByte, std::uint8_t channel);
  // The trace decoding's names of the two above (number: low 4 bits of wIndex).
  void AddRequestRecipient(std::uint8_t address, std::uint8_t requestType, std::uint8_t number, std::uint8_t host) {
    FindOrAddRequest(address, requestType, number, host);
  }
  void AddEndpoint(std::uint8_t address, std::uint8_t endpointByte, std::uint8_t host) {
    FindOrAddEndpoint(address, endpointByte, host);
  }
  void AddEntry(const Entry& entry);
  // key: a request key with a decoder key in bytes 5-11.
  bool MatchRequest(const Entry& key) const;
  // key: an endpoint key with a decoder key; byte 3 receives the entry's
  // decoder endpoint id.
  bool MatchEndpoint(Entry& key) const;
  void CopyDecodersFrom(const CDecoderAssociationSet& other);

  const std::vector<Entry>& Requests() const { return requests_; }
  const std::vector<Entry>& Endpoints() const { return endpoints_; }
  void SetRequests(std::vector<Entry> entries) { requests_ = std::move(entries); }
  void SetEndpoints(std::vector<Entry> entries) { endpoints_ = std::move(entries); }
  std::uint8_t Version() const { return version_; }

  std::int32_t storedVersion = -1;  // version of what was last stored; -1 never
  std::int32_t currentVersion = 0;

 private:
  static bool ParseSection(const std::uint8_t* bytes, std::size_t length, std::vector<Entry>& out,
                           std::uint8_t& version);
  std::vector<Entry> requests_;
  std::vector<Entry> endpoints_;
  std::uint8_t version_ = kVersion;
  bool changed_;
};

// "Load most recent decoding mapping...": reads the mapping file at path
// into set when it describes the same recipients and endpoints; else gives
// the message that says why (set unchanged). Empty when loaded.
std::string LoadRecentDecodings(CDecoderAssociationSet& set, const std::string& path);
