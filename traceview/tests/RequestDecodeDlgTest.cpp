// The request-decode window: its panes by mode, "No decodable data.",
// "Next" to the following request and the message at the end.
#include <QPlainTextEdit>

#include <gtest/gtest.h>

#include "decoding/CClassDecodingManager.h"
#include "platform/core/MessageBox.h"
#include "traceview/CRequestDecodeDlg.h"

namespace {

// Drives the request-decode dialog with canned USB request data and checks what it shows. Source
// answers set-up and data-stage queries by packet number; Host hands Source and an association set
// to the dialog, decides which request comes next or before, and records the packet that was
// selected last. Each test points a decoding manager at the definition folder, calls SetRequest
// and then OnInitDialog, and reads titles, pane texts and hidden states. Clicks on the step
// buttons go through Host, and their messages are collected in RecordingMessageBoxes.
class Source : public CRequestDataSource {
 public:
  bool GetSetup(std::int64_t packet, std::uint8_t setup[8]) override {
    // Packet 5: GET_STATUS of the device; packet 9: a vendor request.
    const std::uint8_t status[8] = {0x80, 0x00, 0, 0, 0, 0, 0x02, 0};
    const std::uint8_t vendor[8] = {0x40, 0x33, 0, 0, 0, 0, 0, 0};
    // Packets other than 5 get the vendor bytes, but only 5 and 9 are reported as requests, so for
    // packet 0 the array is filled while the result is false.
    std::copy_n(packet == 5 ? status : vendor, 8, setup);
    return packet == 5 || packet == 9;
  }
  bool GetDataStage(std::int64_t, bool, int wanted, std::uint8_t* buffer, int capacity, int& received) override {
    // Low byte first this is the status word 0x0001: bit 0 set and bit 1 clear, which the first
    // test reads back as Self Powered 1 and Remote Wakeup 0.
    buffer[0] = 0x01;
    buffer[1] = 0x00;
    received = std::min(2, capacity);
    // Succeeds only if the reported count covers the request: with room for two bytes, wanted 2
    // gives true and wanted 3 gives false.
    return received >= wanted;
  }
  int GetEndpointData(std::int64_t, int, int, std::uint8_t*, int) override { return 0; }
  bool GetDevice(std::int64_t, std::uint8_t& channel, std::uint8_t& address) override {
    channel = 0;
    address = 3;
    return true;
  }
};

class Host : public CRequestDecodeHost {
 public:
  CRequestDataSource* GetRequestSource() override { return &source; }
  const CDecoderAssociationSet* GetAssociations() override { return &set; }
  // A non-zero direction looks forward, zero looks back, and -1 means there is none. With requests
  // at 5 and 9, forward from 5 gives 9 and from 9 gives -1; back from 9 gives 5.
  std::int64_t FindAdjacentRequest(std::int64_t packet, int direction) override {
    if (direction != 0) return packet < 9 ? 9 : -1;
    return packet > 5 ? 5 : -1;
  }
  void SelectPacket(std::int64_t packet) override { selected = packet; }
  Source source;
  CDecoderAssociationSet set;
  // No request has this number, so it shows that SelectPacket has not been called.
  std::int64_t selected = -1;
};

// A missing pane reads as an empty string, so a wrong id fails the comparison instead of
// dereferencing null.
std::string Text(CRequestDecodeDlg& dlg, std::uint32_t id) {
  auto* edit = dlg.Item<QPlainTextEdit>(id);
  return edit != nullptr ? edit->toPlainText().toStdString() : "";
}

}  // namespace

TEST(RequestDecodeDlgTest, StepsThroughRequestsAndStopsAtTheEnd) {
  platform::RecordingMessageBoxes boxes;
  CClassDecodingManager manager;
  manager.SetDefinitionFolder(std::string(ANALYZER_SOURCE_DIR) + "/data/Scripts/Legacy/");
  Host host;
  // Declared after host and manager so that it is destroyed before the two objects it was given.
  CRequestDecodeDlg dlg(host, manager);
  dlg.SetRequest(5, 9093, false, 0);
  dlg.OnInitDialog();
  EXPECT_EQ(dlg.windowTitle().toStdString(), "Standard Request (packet #5)");
  EXPECT_NE(Text(dlg, CRequestDecodeDlg::kSetupEditId).find("  bRequest:  GET_STATUS"), std::string::npos);
  EXPECT_NE(Text(dlg, CRequestDecodeDlg::kDataEditId).find("Bit 0:\tSelf Powered \t1 \nBit 1:\tRemote Wakeup\t0 \n"), std::string::npos);
  EXPECT_FALSE(dlg.GetDlgItem(CRequestDecodeDlg::kNextId)->isHidden());
  EXPECT_TRUE(dlg.GetDlgItem(CRequestDecodeDlg::kEndpointEditId)->isHidden());

  // "Next": the vendor request of an unassociated recipient, plain.
  dlg.ClickButton(CRequestDecodeDlg::kNextId);
  // The dialog was opened with 9093; stepping to the vendor request changes the command along with
  // the title.
  EXPECT_EQ(dlg.GetCommandId(), 9193);
  EXPECT_EQ(host.selected, 9);
  EXPECT_EQ(dlg.windowTitle().toStdString(), "USB Device Request (packet #9)");
  EXPECT_EQ(Text(dlg, CRequestDecodeDlg::kDataEditId), "No decodable data.");
  // At the last request the texts stay and the message says why.
  const std::string before = Text(dlg, CRequestDecodeDlg::kSetupEditId);
  dlg.ClickButton(CRequestDecodeDlg::kNextId);
  // Stops the test here if nothing was recorded, since the next check reads element 0.
  ASSERT_EQ(boxes.Texts().size(), 1u);
  EXPECT_EQ(boxes.Texts()[0],
            "No more requests:\n\nThere are no more USB device requests recorded\nin the remaining portion of the "
            "trace file.");
  EXPECT_EQ(Text(dlg, CRequestDecodeDlg::kSetupEditId), before);
  EXPECT_EQ(dlg.GetPacket(), 9);
}

TEST(RequestDecodeDlgTest, EndpointModeHasOnePane) {
  CClassDecodingManager manager;
  manager.SetDefinitionFolder(std::string(ANALYZER_SOURCE_DIR) + "/data/Scripts/Legacy/");
  Host host;
  CRequestDecodeDlg dlg(host, manager);
  // The third argument selects endpoint mode; the stepping tests pass false and get the set-up and
  // data panes instead.
  dlg.SetRequest(7, 9293, true, 0x96);
  dlg.OnInitDialog();
  for (std::uint32_t id : {CRequestDecodeDlg::kNextId, CRequestDecodeDlg::kPreviousId, CRequestDecodeDlg::kSetupEditId,
                           CRequestDecodeDlg::kDataEditId})
    EXPECT_TRUE(dlg.GetDlgItem(id)->isHidden()) << id;
  EXPECT_FALSE(dlg.GetDlgItem(CRequestDecodeDlg::kEndpointEditId)->isHidden());
  EXPECT_EQ(Text(dlg, CRequestDecodeDlg::kEndpointEditId), "No decodable data.");
}

TEST(RequestDecodeDlgTest, PreviousReachesARequestAtPacketZero) {
  // The trace's first packet is a request: "Previous" from the next one
  // goes there instead of saying that there are no more requests.
  struct FirstPacketHost : Host {
    // Requests sit at 0 and 5 here: back from 5 gives 0, and back from 0 gives -1. Zero is
    // therefore a real target, and only a negative result may be taken as "none".
    std::int64_t FindAdjacentRequest(std::int64_t packet, int direction) override {
      if (direction != 0) return packet < 5 ? 5 : -1;
      return packet > 0 ? 0 : -1;
    }
  };
  platform::RecordingMessageBoxes boxes;
  CClassDecodingManager manager;
  manager.SetDefinitionFolder(std::string(ANALYZER_SOURCE_DIR) + "/data/Scripts/Legacy/");
  FirstPacketHost host;
  CRequestDecodeDlg dlg(host, manager);
  dlg.SetRequest(5, 9093, false, 0);
  dlg.OnInitDialog();
  dlg.ClickButton(CRequestDecodeDlg::kPreviousId);
  EXPECT_TRUE(boxes.Texts().empty());
  EXPECT_EQ(dlg.GetPacket(), 0);
  EXPECT_EQ(host.selected, 0);
  // Source reports no set-up data for packet 0, yet the window still moves there and uses the
  // general title.
  EXPECT_EQ(dlg.windowTitle().toStdString(), "USB Device Request (packet #0)");
  // Before it there is none.
  dlg.ClickButton(CRequestDecodeDlg::kPreviousId);
  // The list was empty after the first click, so this one text comes from the second.
  EXPECT_EQ(boxes.Texts().size(), 1u);
  EXPECT_EQ(dlg.GetPacket(), 0);
}
