// Editing and describing markers, and copying them packet by packet.
#include <gtest/gtest.h>

#include "documents/CUsbTraceFile.h"
#include "tools/testsupport/TestFolder.h"
#include "tools/tracetool/UsbTraceCommands.h"

namespace {

// Markers are added out of order on purpose: the list keeps them by packet and then by DWORD
// number, so the order of the AddMarker calls does not show in the indexes checked below.
TEST(MarkerEditing, EditFindDescribeAndIterate) {
  testsupport::TestFolder folder;
  std::string error;
  ASSERT_TRUE(WriteUsbSynthTrace("SOF 1\nSOF 2\nSOF 3\nSOF 4\n", folder / "m.usb", 0, &error)) << error;
  std::unique_ptr<CUsbTraceFile> doc = OpenUsbTrace(folder / "m.usb");
  ASSERT_TRUE(doc);
  doc->AddMarker(MakeItemId(0, 2), "second", 2);
  doc->AddMarker(MakeItemId(0, 2), "first", 0);
  doc->AddMarker(MakeItemId(0, 1), "", 0);
  CMarkerList& list = doc->GetMarkerList();
  ASSERT_EQ(list.GetCount(), 3u);
  // Added first, yet at index 2: packet 1 sorts ahead of packet 2, and number 0 ahead of number 2.
  EXPECT_EQ(list.FindMarkerIndex(MakeItemId(0, 2), 2), 2);
  EXPECT_EQ(list.FindMarkerIndex(MakeItemId(0, 2), 0), 1);
  EXPECT_EQ(list.FindMarkerIndex(MakeItemId(0, 3)), -1);

  std::string text;
  bool unresolved = true;
  ASSERT_TRUE(list.GetMarkerDescription(2, text, unresolved));
  EXPECT_EQ(text, "Packet # 2, DWORD # 2 (second)");
  EXPECT_FALSE(unresolved);
  EXPECT_FALSE(list.GetMarkerDescription(0, text, unresolved)) << "an empty text has no description";
  // Index 3 equals the count, so it is one past the last marker and is refused.
  EXPECT_FALSE(list.GetMarkerDescription(3, text, unresolved));

  doc->EditMarker(MakeItemId(0, 2), 0, "renamed", 2);
  doc->EditMarker(MakeItemId(0, 2), 0, "nobody", 7);  // no marker with number 7: nothing

  // Both markers of packet 2, in list order; the number filters.
  std::size_t position = 0;
  // position is a cursor that each call moves past the marker it returned. It must be set back to
  // 0 before another walk, as is done below.
  const CMarker* a = list.FindNextMarkerOfPacket(MakeItemId(0, 2), position);
  const CMarker* b = list.FindNextMarkerOfPacket(MakeItemId(0, 2), position);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->text, "first");
  EXPECT_EQ(b->text, "renamed");
  EXPECT_EQ(list.FindNextMarkerOfPacket(MakeItemId(0, 2), position), nullptr);
  position = 0;
  ASSERT_NE(list.FindNextMarkerOfPacket(MakeItemId(0, 2), position, 2), nullptr);
  EXPECT_EQ(list.FindNextMarkerOfPacket(MakeItemId(0, 2), position, 2), nullptr);

  // A copy is inserted once, at its place.
  CMarker copy = *a;
  // The copy is a value of its own, so giving it packet 0 leaves the listed marker alone and makes
  // the copy sort to the front.
  copy.item = MakeItemId(0, 0);
  EXPECT_TRUE(list.InsertMarker(copy));
  EXPECT_FALSE(list.InsertMarker(copy));
  EXPECT_EQ(list.GetMarker(0).text, "first");

  // Closing the document first makes the next one read its markers from the file. The count is 3
  // there because the copy went straight into the list, not through the document.
  doc.reset();
  std::unique_ptr<CUsbTraceFile> reread = OpenUsbTrace(folder / "m.usb");
  ASSERT_TRUE(reread);
  ASSERT_EQ(reread->GetMarkerList().GetCount(), 3u) << "the edit reached the file";
  EXPECT_EQ(reread->GetMarkerList().GetMarker(2).text, "renamed");
}

}  // namespace

namespace {

// A marker section of version 0 (item, text) stores no channel: reading it
// takes each marker's channel from its record, as setting it does.
TEST(MarkerEditing, OlderSectionsTakeTheChannelFromTheMarkedRecord) {
  testsupport::TestFolder folder;
  std::string error;
  const std::string trace = folder / "channels.usb";
  ASSERT_TRUE(WriteUsbSynthTrace("SOF 1\nchannel 1\nSOF 2\nchannel 0\nSOF 3\n", trace, 0, &error)) << error;
  std::unique_ptr<CUsbTraceFile> doc = OpenUsbTrace(trace);
  ASSERT_TRUE(doc);
  std::vector<std::uint8_t> section;
  // Appends a 32-bit value, low byte first.
  auto i32 = [&section](std::int32_t v) {
    for (int b = 0; b < 4; ++b) section.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * b)));
  };
  for (std::uint32_t packet : {1u, 2u}) {
    // The length counts itself: 4 bytes of length, 4 of item and 2 of text make 10.
    i32(8 + 2);
    i32(static_cast<std::int32_t>(MakeItemId(0, packet)));
    section.push_back('m');
    section.push_back(static_cast<std::uint8_t>('0' + packet));
  }
  i32(0);
  const std::string path = folder / "section.bin";
  {
    // The inner scope ends this File before the same path is opened for reading.
    platform::File out(path, platform::File::modeCreate | platform::File::modeWrite);
    out.Write(section.data(), static_cast<std::uint32_t>(section.size()));
  }
  platform::File in(path, platform::File::modeRead);
  doc->GetMarkerList().Read(in, static_cast<std::uint32_t>(section.size()));
  ASSERT_EQ(doc->GetMarkerList().GetCount(), 2u);
  EXPECT_EQ(doc->GetMarkerList().GetMarker(0).text, "m1");
  // The script switches to channel 1 after SOF 1, so packet 1 is on channel 1 and packet 2 back on
  // 0. Two different values rule out a fixed default.
  EXPECT_EQ(doc->GetMarkerList().GetMarker(0).channel, 1);
  EXPECT_EQ(doc->GetMarkerList().GetMarker(1).channel, 0);
}

}  // namespace
