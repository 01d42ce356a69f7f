// Request and endpoint associations and the association block of the file.
#include <gtest/gtest.h>

#include "legacy/CDecodeAssociations.h"
#include "legacy/CScrutanelDoc.h"
#include "legacy/tests/LegacyTestSupport.h"
#include "tools/testsupport/TestFolder.h"

using namespace legacy;

TEST(Associations, TableOrderAndKeys) {
  CDecodeAssociations set;
  EXPECT_EQ(set.Bytes(), std::vector<std::uint8_t>{1});
  for (std::uint8_t a : {7, 3, 7, 5}) set.FindOrAdd(a, 0x21, a == 7 && set.requests.size() == 2 ? 2 : 1);
  ASSERT_EQ(set.requests.size(), 4u);
  EXPECT_EQ(set.requests[0][0], 3);
  EXPECT_EQ(set.requests[1][0], 5);
  EXPECT_EQ(set.requests[2][2], 1);  // the address-7 records in the order of addition
  EXPECT_EQ(set.requests[3][2], 2);
  // Other shares Device's key.
  CDecodeAssociations other;
  DecodeAssociation& first = other.FindOrAdd(5, 0x23, 9);
  DecodeAssociation& second = other.FindOrAdd(5, 0x20, 9);
  EXPECT_EQ(&first, &second);
  EXPECT_EQ(other.requests.size(), 1u);
  EXPECT_EQ(other.requests[0][1], 0x20);
  // Endpoints: the two directions of one number stand together.
  CDecodeAssociations ends;
  ends.FindOrAddEndpoint(2, 0x01);
  ends.FindOrAddEndpoint(4, 0x82);
  ends.FindOrAddEndpoint(2, 0x81);
  ends.FindOrAddEndpoint(2, 0x03);
  ASSERT_EQ(ends.endpoints.size(), 4u);
  EXPECT_EQ(ends.endpoints[0][3], 0x81);
  EXPECT_EQ(ends.endpoints[1][3], 0x01);
  EXPECT_EQ(ends.endpoints[2][3], 0x82);
  EXPECT_EQ(ends.endpoints[3][3], 0x03);
  // Probes and kept decoders.
  CDecodeAssociations kept;
  DecodeAssociation& k = kept.FindOrAddEndpoint(2, 0x81);
  k[2] = 3;
  k[4] = 0xFF;
  ends.ApplyDecoders(kept);
  DecodeAssociation probe{2, 0xFF, 0, 0x81, 0xFF, 0, 0, 0, 0};
  EXPECT_TRUE(ends.FindEndpoint(probe));
  EXPECT_EQ(probe[2], 3);
  DecodeAssociation request{5, 0x23, 0, 0, 1, 0, 0, 0, 0};
  EXPECT_FALSE(other.FindRequest(request));
  request[4] = 0;
  EXPECT_TRUE(other.FindRequest(request));
  EXPECT_EQ(request[1], 0x23);
  // Round trip through the section bytes; a cut record is lost.
  std::vector<std::uint8_t> bytes = ends.Bytes();
  bytes.push_back(7);
  CDecodeAssociations back;
  back.ReadFrom(bytes);
  EXPECT_EQ(back.endpoints, ends.endpoints);
  // Reading again replaces both tables: no endpoint record doubles.
  back.ReadFrom(bytes);
  EXPECT_EQ(back.endpoints, ends.endpoints);
  back.ReadFrom(std::vector<std::uint8_t>{1});
  EXPECT_TRUE(back.IsEmpty());
}

TEST(Associations, BlockIsCollectedAndWrittenBeforeTheMarkers) {
  testsupport::TestFolder folder;
  {
    auto doc = legacytest::FileDoc(
        "SETUP 3 0\nDATA0 21 09 00 02 01 00 01 00\nACK\n"   // class request to interface 1
        "SETUP 3 0\nDATA0 80 06 00 01 00 00 12 00\nACK\n"   // standard: no association
        "IN 3 2\nDATA1 01\nACK\nOUT 3 1\nDATA0 02\nACK\n",
        folder / "a.usb");
    doc->SetMarker(1, "kept", false);
    doc->WriteAssociationBlock(false);
    EXPECT_NE(doc->associationOffset, 0u);
    EXPECT_EQ(doc->associations.requests.size(), 1u);
    EXPECT_EQ(doc->associations.endpoints.size(), 2u);
  }
  CScrutanelDoc doc;
  ASSERT_TRUE(doc.OnOpenDocument(folder / "a.usb"));
  ASSERT_EQ(doc.associations.requests.size(), 1u);
  EXPECT_EQ(doc.associations.requests[0][0], 3);
  EXPECT_EQ(doc.associations.requests[0][1], 0x21);
  EXPECT_EQ(doc.associations.requests[0][2], 1);
  EXPECT_EQ(doc.associations.endpoints.size(), 2u);
  ASSERT_EQ(doc.fileInfo->markers.size(), 1u);
  EXPECT_EQ(doc.fileInfo->markers[0].text, "kept");
}
