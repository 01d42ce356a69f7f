#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "documents/CMarkerList.h"

TEST(CMarkerListLookup, MarkersAreFoundByItemAndLevel) {
  CMarkerList markers;
  markers.Attach(nullptr);
  markers.SetMarker(MakeItemId(0, 7), "seven", -1);
  markers.SetMarker(MakeItemId(1, 3), "a transaction", -1);
  EXPECT_TRUE(markers.HasMarker(MakeItemId(0, 7)));
  EXPECT_EQ(markers.GetMarkerText(MakeItemId(0, 7)), "seven");
  EXPECT_FALSE(markers.HasMarker(MakeItemId(0, 8)));
  EXPECT_EQ(markers.GetMarkerText(MakeItemId(0, 8)), "");
  EXPECT_FALSE(markers.HasMarker(kNoItem));
  // Without a record store a marker stays on its item.
  EXPECT_EQ(markers.GetMarkerInfo(0), MakeItemId(1, 3));
  EXPECT_EQ(markers.GetMarkerInfo(1), MakeItemId(0, 7));
  EXPECT_EQ(markers.GetMarkerInfo(2), kNoItem);
}

TEST(CMarkerListLookup, TheNextAutomaticNameFollowsTheHighestNumber) {
  // Texts of the markers on packets 1, 2, ... and the name proposed next:
  // the prefix followed by white space and digits only counts, the prefix
  // alone counts as 0, the rest is passed over.
  struct Case {
    std::vector<std::string> texts;
    const char* next;
  } cases[] = {
      {{}, "Marker #1"},
      {{"Marker #1", "Marker #7", "Marker # 9x"}, "Marker #8"},
      {{"Marker #4", "Marker # 9"}, "Marker #10"},
      {{"Marker #4", "Marker #12 look", "Marker #x", "marker #99"}, "Marker #5"},
      {{"Marker #"}, "Marker #1"},
      {{"Marker #\t 0042"}, "Marker #43"},
  };
  for (const Case& c : cases) {
    CMarkerList markers;
    markers.Attach(nullptr);
    for (std::size_t i = 0; i < c.texts.size(); ++i)
      markers.SetMarker(MakeItemId(0, static_cast<std::uint32_t>(i + 1)), c.texts[i], -1);
    EXPECT_EQ(markers.NextAutoName("Marker #"), c.next) << ::testing::PrintToString(c.texts);
  }
  CMarkerList markers;
  markers.Attach(nullptr);
  EXPECT_EQ(markers.NextAutoName(""), "");
}

TEST(CMarkerListLookup, AMarkerSetWithoutANumberReplacesTheItemsNumberedOne) {
  CMarkerList markers;
  markers.Attach(nullptr);
  markers.SetMarker(MakeItemId(0, 5), "numbered", 2);
  markers.SetMarker(MakeItemId(0, 5), "numbered too", 3);
  markers.SetMarker(MakeItemId(0, 5), "plain", -1);
  ASSERT_EQ(markers.GetCount(), 2u);
  EXPECT_EQ(markers.GetMarker(0).text, "plain");
  EXPECT_EQ(markers.GetMarker(0).number, 0);
  EXPECT_EQ(markers.GetMarker(1).text, "numbered too");
  // With a number only that number's marker is replaced.
  markers.SetMarker(MakeItemId(0, 5), "three", 3);
  EXPECT_EQ(markers.GetCount(), 2u);
  EXPECT_EQ(markers.GetMarker(1).text, "three");
}
