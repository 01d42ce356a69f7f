#include <gtest/gtest.h>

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
  CMarkerList markers;
  markers.Attach(nullptr);
  EXPECT_EQ(markers.NextAutoName("Marker #"), "Marker #1");
  markers.SetMarker(MakeItemId(0, 1), "Marker #4", -1);
  markers.SetMarker(MakeItemId(0, 2), "Marker #12 look", -1);
  markers.SetMarker(MakeItemId(0, 3), "Marker #x", -1);
  markers.SetMarker(MakeItemId(0, 4), "marker #99", -1);
  EXPECT_EQ(markers.NextAutoName("Marker #"), "Marker #13");
}
