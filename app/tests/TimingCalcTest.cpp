#include "app/CTimingCalcDlg.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QListWidget>
#include <QLabel>

#include "device/CUsbRecOptions.h"
#include "documents/CUsbTraceFile.h"
#include "platform/ui/QtSupport.h"
#include "tools/testsupport/TestFolder.h"
#include "tools/tracetool/UsbTraceCommands.h"

namespace {

TEST(TimingBusUsageCalc, PacketTextsAreReadLikePercentIAndOrdered) {
  struct Case {
    const char* from;
    const char* to;
    std::int32_t startFrom, startTo;
    std::int32_t from_, to_;
  };
  const Case cases[] = {
      {"20", "10", 0, 0, 10, 20},     // swapped
      {"10", "0", 0, 0, 0, 10},       // swapped
      {"0", "0", 0, 0, 0, 99},        // 0 and 0: to the last packet
      {"0x10", "020", 0, 0, 16, 16},  // hexadecimal and octal
      {"-5", "500", 0, 0, 0, 99},     // limited to the trace
      {"abc", "7", 3, 9, 3, 7},       // no number: the previous one stays
      {"", "", 4, 8, 4, 8},
  };
  for (const Case& c : cases) {
    std::int32_t from = c.startFrom, to = c.startTo;
    OrderPacketRange(c.from, c.to, 100, from, to);
    EXPECT_EQ(from, c.from_) << c.from << " " << c.to;
    EXPECT_EQ(to, c.to_) << c.from << " " << c.to;
  }
  // A trace without packets: nothing below -1 is read as a packet.
  std::int32_t from = 0, to = 0;
  OrderPacketRange("0", "0", 0, from, to);
  EXPECT_LT(to, 0);
}

TEST(TimingBusUsageCalc, WithoutADocumentTheDialogCloses) {
  CTimingBusUsageCalcDlg dialog(nullptr, [] { return static_cast<CAnalyzerDoc*>(nullptr); });
  dialog.show();
  dialog.Recalculate();
  EXPECT_FALSE(dialog.isVisible());
}

// The pane's rows over a trace, and the same trace as one recorded with the
// slow clock, whose durations are not bus times.
TEST(BusUtilizationPane, RowsOfATraceAndNoneOnASlowClockTrace) {
  platform::EnsureQtApplication();
  const std::string path = testsupport::ProcessPath("pane.usb");
  std::string error;
  ASSERT_TRUE(WriteUsbSynthTrace("speed hs\nSOF 1\nIN 1 1\nNAK\nspeed fs\nSOF 2\nSOF 3\n", path, 0, &error)) << error;
  std::unique_ptr<CUsbTraceFile> doc = OpenUsbTrace(path);
  ASSERT_TRUE(doc);
  ASSERT_TRUE(DecodeUsbLevels(*doc, 3));
  CBusUtilizationPane pane;
  pane.SetDocument(doc.get());
  const CTraceItemRange range{0, 4, 0, -1, 0, -1};
  pane.ShowResults(range, pane.ComputeTime(range, doc.get()), doc.get());
  EXPECT_NE(pane.FieldText(busutil::kGlobal, 0), "");
  EXPECT_EQ(pane.FieldText(busutil::kLowSpeed, 0), "0.000 %");
  // The speed rows split the global row between them.
  const double hs = std::stod(pane.FieldText(busutil::kHighSpeed, 0));
  const double fs = std::stod(pane.FieldText(busutil::kFullSpeed, 0));
  EXPECT_GT(hs, 0);
  EXPECT_GT(fs, 0);
  EXPECT_NEAR(hs + fs, std::stod(pane.FieldText(busutil::kGlobal, 0)), 0.002);

  auto options = std::make_unique<CUsbRecOptions>();
  options->SetSlowClock(true);
  options->SetSlowClockDivisor(4);
  doc->SetRecordingOptions(std::move(options));
  CBusUtilizationPane slow;
  slow.SetDocument(doc.get());
  EXPECT_EQ(slow.findChild<QGroupBox*>()->title().toStdString(), "Calculations Not Possible on Slow Clock Traces");
  for (QCheckBox* box : slow.findChildren<QCheckBox*>()) {
    EXPECT_FALSE(box->isEnabled()) << box->text().toStdString();
  }
  for (std::uint32_t id : {CBusUtilizationPane::kGlobal, CBusUtilizationPane::kLowSpeed, CBusUtilizationPane::kFullSpeed,
                           CBusUtilizationPane::kHighSpeed, CBusUtilizationPane::kTransactions})
    EXPECT_FALSE(slow.CheckBox(id)->isChecked()) << id;
  for (QLabel* label : slow.findChildren<QLabel*>()) EXPECT_FALSE(label->isEnabled());
  slow.ShowResults(range, slow.ComputeTime(range, doc.get()), doc.get());
  for (int r = 0; r < busutil::kRowCount; ++r) EXPECT_EQ(slow.FieldText(r, 0), "") << r;

  // The same pane given a trace recorded with the normal clock is usable
  // again, its row boxes checked as it opened.
  doc->SetRecordingOptions(std::make_unique<CUsbRecOptions>());
  slow.SetDocument(doc.get());
  EXPECT_EQ(slow.findChild<QGroupBox*>()->title().toStdString(), "Bus Utilization");
  for (QCheckBox* box : slow.findChildren<QCheckBox*>()) EXPECT_TRUE(box->isEnabled()) << box->text().toStdString();
  EXPECT_FALSE(slow.findChild<QListWidget*>()->isEnabled());  // "&Devices" is unchecked
  slow.ShowResults(range, slow.ComputeTime(range, doc.get()), doc.get());
  EXPECT_EQ(slow.FieldText(busutil::kGlobal, 0), pane.FieldText(busutil::kGlobal, 0));
}

// The labels "HS no Idle:" and "HS w/Idle:" stand only beside the rows that
// a trace of a high-speed and a classic-speed channel fills.
TEST(BusUtilizationPane, HighSpeedDeviceRowsShowOnlyOnAMixedSpeedTrace) {
  platform::EnsureQtApplication();
  auto labels = [](const CBusUtilizationPane& pane) {
    std::string shown;
    for (QLabel* label : pane.findChildren<QLabel*>())
      if (label->text().startsWith("HS ") && !label->isHidden()) shown += label->text().toStdString() + ";";
    return shown;
  };
  struct Case {
    const char* name;
    const char* script;
    const char* shown;
  };
  const Case cases[] = {
      {"one.usb", "speed hs\nSOF 1\nSOF 2\nSOF 3\n", ""},
      {"mixed.usb", "speed hs\nSOF 1\nSOF 2\nchannel 1\nspeed fs\nSOF 3\nSOF 4\n", "HS no Idle:;HS w/Idle:;"},
      {"both-fs.usb", "speed fs\nSOF 1\nSOF 2\nchannel 1\nSOF 3\nSOF 4\n", ""},
  };
  for (const Case& c : cases) {
    const std::string path = testsupport::ProcessPath(c.name);
    std::string error;
    ASSERT_TRUE(WriteUsbSynthTrace(c.script, path, 0, &error)) << error;
    std::unique_ptr<CUsbTraceFile> doc = OpenUsbTrace(path);
    ASSERT_TRUE(doc);
    ASSERT_TRUE(DecodeUsbLevels(*doc, 3));
    CBusUtilizationPane pane;
    pane.SetDocument(doc.get());
    EXPECT_EQ(labels(pane), c.shown) << c.name;
    pane.CheckBox(CBusUtilizationPane::kDevices)->setChecked(true);
    const CTraceItemRange range{0, 3, 0, -1, 0, -1};
    pane.ShowResults(range, pane.ComputeTime(range, doc.get()), doc.get());
    EXPECT_EQ(labels(pane), c.shown) << c.name;
  }
}

}  // namespace
