// The go-to lists of a USB document: what the "&Data Length", "&Addr &&
// Endp" and "Split &HubAddr && Port" menus offer from the error index, and
// the value behind each item.
#include "documents/UsbGoToLists.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "documents/CUsbErrorIndex.h"

namespace {

using Items = std::vector<std::string>;

// A menu that records its items: "id text", grey ones marked.
class RecordingMenu : public CMenuRef {
 public:
  explicit RecordingMenu(bool transfers = false) : transfers_(transfers) {}
  void AppendItem(std::uint32_t id, const std::string& text, bool enabled) override {
    items.push_back(std::to_string(id) + " " + text + (enabled ? "" : " (grey)"));
  }
  bool ViewShowsTransfers() const override { return transfers_; }
  Items items;

 private:
  bool transfers_;
};

UsbGoToLists::Source Complete(const CUsbErrorIndex& index) {
  UsbGoToLists::Source source;
  source.index = &index;
  source.indexComplete = true;
  source.transfersComplete = true;
  return source;
}

Items Fill(UsbGoToLists& lists, std::uint32_t firstId, const UsbGoToLists::Source& source, bool transfers = false) {
  RecordingMenu menu(transfers);
  lists.FillMenu(menu, firstId, source);
  return menu.items;
}

TEST(UsbGoToListsTest, DataLengthsOfPacketsOrTransfersWithAtMostTwentyItems) {
  CUsbErrorIndex index;
  for (int length = 0; length < 25; ++length) index.MarkDataLength(length * 3);
  index.BuildDataLengthList();
  index.AddTransferLength(512);
  index.AddTransferLength(18);
  UsbGoToLists lists;

  const Items packets = Fill(lists, UsbGoToLists::kDataLengthFirst, Complete(index));
  ASSERT_EQ(packets.size(), 21u);
  EXPECT_EQ(packets.front(), "32883 0");
  EXPECT_EQ(packets[19], "32902 57");
  EXPECT_EQ(packets.back(), "32915 &More...");
  EXPECT_EQ(lists.DataLengthFor(32884), 3);
  EXPECT_EQ(lists.DataLengthFor(32902), 57);

  // While the view shows transfers, the transfer lengths.
  EXPECT_EQ(Fill(lists, UsbGoToLists::kDataLengthFirst, Complete(index), true),
            (Items{"32883 18", "32884 512", "32915 &More..."}));
  EXPECT_EQ(lists.TransferLengthFor(32884), 512);
  EXPECT_EQ(lists.DataLengthFor(32884), 3);
}

TEST(UsbGoToListsTest, ATraceWithoutValuesOffersOnlyTheGreyNone) {
  CUsbErrorIndex index;
  index.BuildDataLengthList();
  UsbGoToLists lists;
  EXPECT_EQ(Fill(lists, UsbGoToLists::kDataLengthFirst, Complete(index)), (Items{"32882 None (grey)"}));
  EXPECT_EQ(Fill(lists, UsbGoToLists::kAddrEndpFirst, Complete(index)), (Items{"32916 None (grey)"}));
  EXPECT_EQ(Fill(lists, UsbGoToLists::kHubPortFirst, Complete(index)), (Items{"33099 None (grey)"}));
  EXPECT_TRUE(Fill(lists, 12345, Complete(index)).empty());
}

TEST(UsbGoToListsTest, AnEndpointSeenWithInAndOutGivesTwoItems) {
  CUsbErrorIndex index;
  // Address 5 endpoint 2 with IN and OUT, address 1 endpoint 0 with SETUP,
  // address 3 endpoint 1 with PING only.
  index.RegisterEndpoint(5 | (2u << 8) | CUsbErrorIndex::kInSeen | CUsbErrorIndex::kOutSeen);
  index.RegisterEndpoint(1 | CUsbErrorIndex::kSetupSeen | CUsbErrorIndex::kInSeen);
  index.RegisterEndpoint(3 | (1u << 8) | CUsbErrorIndex::kPingSeen);
  index.BuildEndpointList();
  UsbGoToLists lists;
  EXPECT_EQ(Fill(lists, UsbGoToLists::kAddrEndpFirst, Complete(index)),
            (Items{"32917   001     00   ", "32918   003     01   OUT", "32919   005     02   IN",
                   "32920   005     02   OUT", "32940 &More..."}));
  // The packed values the searches take: address, endpoint, kind, tokens.
  EXPECT_EQ(lists.AddrEndpFor(32917), 1u | (4u << 13) | CUsbErrorIndex::kSetupSeen);
  EXPECT_EQ(lists.AddrEndpFor(32918), 3u | (1u << 8) | (2u << 13) | CUsbErrorIndex::kPingSeen);
  EXPECT_EQ(lists.AddrEndpFor(32919), 5u | (2u << 8) | (3u << 13) | CUsbErrorIndex::kInSeen);
  EXPECT_EQ(lists.AddrEndpFor(32920), 5u | (2u << 8) | (2u << 13) | CUsbErrorIndex::kOutSeen);

  // With the two dual-role devices told apart, the host leads the label.
  UsbGoToLists otg;
  UsbGoToLists::Source source = Complete(index);
  source.hostColumn = true;
  EXPECT_EQ(Fill(otg, UsbGoToLists::kAddrEndpFirst, source).at(2), "32919 Host:A      005      02   IN");
}

TEST(UsbGoToListsTest, SplitHubsAndPorts) {
  CUsbErrorIndex index;
  index.AddHubPort(2 | (3u << 8) | (1u << 16));
  index.AddHubPort(12 | (1u << 8) | (1u << 17));
  UsbGoToLists lists;
  EXPECT_EQ(Fill(lists, UsbGoToLists::kHubPortFirst, Complete(index)),
            (Items{"33100   002     003", "33101   012     001", "33130 &More..."}));
  EXPECT_EQ(lists.HubPortFor(33101), 12u | (1u << 8));
}

TEST(UsbGoToListsTest, ListsAreTakenOnlyOnceTheirSourceIsComplete) {
  // A menu opened while the trace is still being decoded offers nothing
  // and takes the values when it opens after the decoding.
  CUsbErrorIndex index;
  index.AddTransferLength(64);
  UsbGoToLists lists;
  UsbGoToLists::Source source = Complete(index);
  source.transfersComplete = false;
  EXPECT_EQ(Fill(lists, UsbGoToLists::kDataLengthFirst, source, true), (Items{"32882 None (grey)"}));
  index.AddTransferLength(8);
  EXPECT_EQ(Fill(lists, UsbGoToLists::kDataLengthFirst, Complete(index), true),
            (Items{"32883 8", "32884 64", "32915 &More..."}));
  // Once taken, the list is kept until the document resets it.
  index.AddTransferLength(4);
  EXPECT_EQ(Fill(lists, UsbGoToLists::kDataLengthFirst, Complete(index), true).size(), 3u);
  lists.Reset();
  EXPECT_EQ(Fill(lists, UsbGoToLists::kDataLengthFirst, Complete(index), true).size(), 4u);
}

}  // namespace

namespace {

class RecordingListBox : public CListBoxRef {
 public:
  void AddString(const std::string& text, std::uint32_t data) override {
    items.push_back(text);
    values.push_back(data);
  }
  Items items;
  std::vector<std::uint32_t> values;
};

TEST(UsbGoToListsTest, ListBoxesTakeEveryEntryWithItsValue) {
  CUsbErrorIndex index;
  for (std::uint32_t a = 1; a <= 25; ++a) index.RegisterEndpoint(a | (1u << 8) | CUsbErrorIndex::kInSeen);
  index.RegisterEndpoint(30 | CUsbErrorIndex::kSetupSeen);
  index.BuildEndpointList();
  index.AddHubPort(2 | (3u << 8) | (1u << 16));
  RecordingListBox endpoints;
  FillAddrEndpListBox(endpoints, index, false);
  ASSERT_EQ(endpoints.items.size(), 26u) << "a list box is not cut at twenty";
  EXPECT_EQ(endpoints.values.front(), 1u | (1u << 8) | (3u << 13) | CUsbErrorIndex::kInSeen);
  EXPECT_EQ(endpoints.values.back(), 30u | (4u << 13) | CUsbErrorIndex::kSetupSeen);
  RecordingListBox hubs;
  FillSplitPortListBox(hubs, index);
  ASSERT_EQ(hubs.values, std::vector<std::uint32_t>{2u | (3u << 8)});
}

}  // namespace
