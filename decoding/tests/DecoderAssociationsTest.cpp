// Decoder associations: recording order, both stored versions, lookups and
// the "Load most recent decoding mapping..." checks.
#include <fstream>
#include <vector>

#include <gtest/gtest.h>

#include "decoding/CDecoderAssociationSet.h"
#include "platform/core/File.h"
#include "tools/testsupport/TestFolder.h"

namespace {
// Returns the bytes that set.Write stores, so a test can compare the section byte by byte; an
// empty result means nothing was written.
std::vector<std::uint8_t> Written(const CDecoderAssociationSet& set, testsupport::TestFolder& folder) {
  const std::string path = folder / "section.bin";
  {
    // The inner block ends the life of file before the stream below opens the same path, so the
    // read does not overlap the writing.
    platform::File file(path, platform::File::modeCreate | platform::File::modeWrite);
    set.Write(file);
  }
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
// A key fills the last seven bytes of a 12-byte entry, hence the copies to begin() + 5 below. Its
// 3 lands in byte 5.
const DecoderKey kHid{3, 0, 0, 0, 0, 0, 0};
}  // namespace

// Adds recipients out of order and reads them back by position. In a request entry byte 0 is the
// channel, 1 the device, 2 the request type, 3 the interface and 4 the endpoint.
TEST(DecoderAssociationsTest, RecordingKeepsDeviceOrderAndEndpointPlaces) {
  CDecoderAssociationSet set;
  set.AddRequestRecipient(5, 0x21, 1, 0);  // class, interface 1
  set.AddRequestRecipient(2, 0x41, 0, 1);  // channel 1 sorts after channel 0
  set.AddRequestRecipient(2, 0x22, 3, 0);  // endpoint recipient: byte 4
  set.AddRequestRecipient(2, 0x23, 7, 0);  // other: type bits only
  set.AddRequestRecipient(5, 0x21, 1, 0);  // known already
  ASSERT_EQ(set.Requests().size(), 4u);
  const AssociationEntry& first = set.Requests()[0];
  EXPECT_EQ(first[1], 2);
  EXPECT_EQ(first[4], 3);
  EXPECT_EQ(set.Requests()[1][2], 0x20);
  EXPECT_EQ(set.Requests()[2][1], 5);
  EXPECT_EQ(set.Requests()[2][3], 1);
  EXPECT_EQ(set.Requests()[3][0], 1);

  set.AddEndpoint(2, 0x81, 0);
  set.AddEndpoint(2, 0x02, 0);
  set.AddEndpoint(2, 0x01, 0);  // placed before the last entry of endpoint 1
  set.AddEndpoint(2, 0x81, 0);
  ASSERT_EQ(set.Endpoints().size(), 3u);
  // Endpoints sort by number, not by address byte: 0x01 and 0x81 are both number 1 and precede
  // 0x02. The repeated 0x81 adds no entry.
  EXPECT_EQ(set.Endpoints()[0][4], 0x01);
  EXPECT_EQ(set.Endpoints()[1][4], 0x81);
  EXPECT_EQ(set.Endpoints()[2][4], 0x02);
  EXPECT_EQ(set.Endpoints()[0][2], 0xFF);
}

TEST(DecoderAssociationsTest, WritesVersion3AndReadsVersions1And3) {
  testsupport::TestFolder folder;
  CDecoderAssociationSet unmarked(true);
  EXPECT_EQ(unmarked.SectionSize(), 0u);
  EXPECT_TRUE(Written(unmarked, folder).empty());
  CDecoderAssociationSet empty;
  EXPECT_EQ(Written(empty, folder), std::vector<std::uint8_t>{3});

  CDecoderAssociationSet set;
  set.FindOrAddRequest(4, 0x21, 0, 0);
  AssociationEntry& e = set.FindOrAddEndpoint(4, 0x81, 0);
  std::copy(kHid.begin(), kHid.end(), e.begin() + 5);
  e[3] = 1;
  const std::vector<std::uint8_t> bytes = Written(set, folder);
  // One version byte plus two 12-byte entries gives 25. The endpoint entry starts at 1 + 12 = 13,
  // and the 0xFF in its byte 2 tells it from a request.
  ASSERT_EQ(bytes.size(), 25u);
  EXPECT_EQ(bytes[0], 3);
  EXPECT_EQ(bytes[13 + 2], 0xFF);
  CDecoderAssociationSet back(true);
  back.ReadBytes(bytes.data(), bytes.size());
  EXPECT_EQ(back.Requests(), set.Requests());
  EXPECT_EQ(back.Endpoints(), set.Endpoints());
  EXPECT_TRUE(back.IsChanged());

  // Version 1: 10-byte entries, subclass and protocol 0, kinds by byte 2;
  // a partial entry at the end is ignored.
  std::vector<std::uint8_t> v1 = {1, 0, 7, 0x21, 2, 0, 3, 0, 0, 0, 0,  //
                                  0, 7, 0xFF, 0, 0x82, 3, 0, 0, 0, 0, 9, 9};
  // back still holds the entries read above, so the counts of one also show that ReadBytes
  // replaces the contents instead of appending.
  back.ReadBytes(v1.data(), v1.size());
  ASSERT_EQ(back.Requests().size(), 1u);
  ASSERT_EQ(back.Endpoints().size(), 1u);
  EXPECT_EQ(back.Requests()[0][5], 3);
  EXPECT_EQ(back.Requests()[0][10], 0);
  EXPECT_EQ(back.Endpoints()[0][4], 0x82);
  std::vector<std::uint8_t> shortSection = {3, 1, 2, 3};
  back.ReadBytes(shortSection.data(), shortSection.size());
  EXPECT_TRUE(back.Requests().empty() && back.IsChanged());
}

TEST(DecoderAssociationsTest, LookupsMatchKeysAndFourBitNumbers) {
  CDecoderAssociationSet set;
  AssociationEntry& r = set.FindOrAddRequest(4, 0x21, 0x12 & 0x0F, 0);  // recorded: 4 bits of wIndex
  std::copy(kHid.begin(), kHid.end(), r.begin() + 5);
  AssociationEntry key{0, 4, 0x21, 0x12, 0, 3, 0, 0, 0, 0, 0, 0};  // looked up: the whole low byte
  EXPECT_TRUE(set.MatchRequest(key));
  // The recipient still fits, but the decoder key now differs from the recorded one, and that
  // alone prevents the match.
  key[5] = 8;
  EXPECT_FALSE(set.MatchRequest(key));

  AssociationEntry& ep = set.FindOrAddEndpoint(4, 0x81, 0);
  std::copy(kHid.begin(), kHid.end(), ep.begin() + 5);
  ep[3] = 2;
  // Byte 3 goes in as 0 and comes back as 2: MatchEndpoint writes the recorded value into the
  // caller's key.
  AssociationEntry ek{0, 4, 0xFF, 0, 0x81, 3, 0, 0, 0, 0, 0, 0};
  EXPECT_TRUE(set.MatchEndpoint(ek));
  EXPECT_EQ(ek[3], 2);

  // A new recording takes the kept decoders of the same recipients.
  CDecoderAssociationSet fresh;
  fresh.FindOrAddRequest(4, 0x21, 2, 0);
  fresh.FindOrAddEndpoint(4, 0x81, 0);
  fresh.FindOrAddEndpoint(4, 0x02, 0);
  // Endpoint 0x81 takes over byte 3 as well as the key, or the comparison of whole entries would
  // fail. Endpoint 0x02 has no partner in set and keeps its zero key.
  fresh.CopyDecodersFrom(set);
  EXPECT_EQ(fresh.Requests()[0][5], 3);
  EXPECT_EQ(fresh.Endpoints()[0], set.Endpoints()[0]);
  EXPECT_EQ(fresh.Endpoints()[1][5], 0);
}

TEST(DecoderAssociationsTest, LoadRecentDecodingsChecksTheFile) {
  testsupport::TestFolder folder;
  CDecoderAssociationSet document;
  document.FindOrAddRequest(4, 0x21, 0, 0);
  document.FindOrAddEndpoint(4, 0x81, 0);
  const std::string path = folder / "MostRecentDecodings.dat";
  EXPECT_EQ(LoadRecentDecodings(document, path),
            "Could not update decoding from file: \nMostRecentDecodings.dat file not found\nYou must create a "
            "decoding mapping assignment\nto cause this file to be created.");
  auto write = [&](const std::vector<std::uint8_t>& bytes) {
    // The temporary stream is destroyed at the end of this statement, which closes the file before
    // LoadRecentDecodings reads it. Opening it again discards the earlier contents.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
  };
  // Four bytes against the 25 that a document with one request and one endpoint needs.
  write({3, 0, 4, 0x21});
  EXPECT_EQ(LoadRecentDecodings(document, path),
            "Could not update decoding from file: \nMostRecentDecodings.dat size did not match with current trace file");
  std::vector<std::uint8_t> stored = {3, 0, 4, 0x21, 0, 0, 3, 0, 0, 0, 0, 0, 0,  //
                                      0, 4, 0xFF, 1, 0x82, 3, 0, 0, 0, 0, 0, 0};
  write(stored);
  EXPECT_EQ(LoadRecentDecodings(document, path),
            "Could not update decoding from file: \nMostRecentDecodings.dat endpoints do not match with current trace "
            "file");
  EXPECT_EQ(document.Endpoints()[0][5], 0);  // unchanged
  // The endpoint entry starts at 13 and its address is byte 4, so index 17 turns 0x82 into the
  // document's 0x81.
  stored[17] = 0x81;
  write(stored);
  EXPECT_EQ(LoadRecentDecodings(document, path), "");
  EXPECT_EQ(document.Requests()[0][5], 3);
  EXPECT_EQ(document.Endpoints()[0][3], 1);
}
