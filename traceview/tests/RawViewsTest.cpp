// The raw packet and external data texts, and the raw-bits waveform's zoom,
// scrolling, line levels and read-out.
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollBar>

#include <gtest/gtest.h>

#include "trace/CTraceEntity.h"
#include "traceview/CExternalDataDlg.h"
#include "traceview/CRawBitsCtrl.h"
#include "traceview/CViewRawDlg.h"

namespace {

const char kSeparator[] = "\r\n----------------------------------\r\n";

// A record whose external samples the test gives.
class SampledEntity : public CTraceEntity {
 public:
  SampledEntity(std::vector<std::uint8_t> block, int samples, int bits)
      : CTraceEntity(nullptr), block_(std::move(block)), samples_(samples), bits_(bits) {}
  double GetDuration() override { return 0; }
  const std::uint8_t* GetExternalInputs(int& count, int& width) override {
    count = samples_;
    width = bits_;
    return block_.empty() ? nullptr : block_.data();
  }
  void GetExternalSampling(int& step, int& first) override {
    step = 4;
    first = 2;
  }
  std::uint32_t GetExternalInputBlockLength() override { return static_cast<std::uint32_t>(block_.size()); }
  std::string GetExternalInputsLabel() override { return "Inputs"; }

 private:
  std::vector<std::uint8_t> block_;
  int samples_;
  int bits_;
};

std::vector<std::uint8_t> Record(std::size_t length) {
  std::vector<std::uint8_t> r(length);
  for (std::size_t i = 0; i < length; ++i) r[i] = static_cast<std::uint8_t>(i);
  return r;
}

}  // namespace

TEST(ViewRawText, ModesBitOrderAndLines) {
  // A data packet: 10 header bytes, the PID at 10, 25 data bytes at 11,
  // two CRC bytes.
  const std::vector<std::uint8_t> r = Record(38);
  const std::string data = FormatRawRecord(r.data(), 38, 11, 25, 1, false);
  EXPECT_EQ(data,
            "0B 0C 0D 0E 0F 10 11 12 13 14 \r\n15 16 17 18 19 1A 1B 1C 1D 1E \r\n1F 20 21 22 23 " +
                std::string(kSeparator) + "24 25 ");
  const std::string whole = FormatRawRecord(r.data(), 38, 11, 25, 2, false);
  EXPECT_EQ(whole.rfind("00 01 02 03 04 05 06 07 08 09 " + std::string(kSeparator) + "0A " + kSeparator + "0B ", 0),
            0u);
  const std::string packet = FormatRawRecord(r.data(), 38, 11, 25, 0, false);
  EXPECT_EQ(packet.rfind("0A " + std::string(kSeparator) + "0B ", 0), 0u);

  // MSB shows every stored byte bit-reversed.
  const std::uint8_t token[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x01, 0x03};
  EXPECT_EQ(FormatRawRecord(token, 13, 0, 0, 0, true), std::string(kSeparator) + "01 80 C0 ");
  // A token packet without a data part: the bytes after the header.
  EXPECT_EQ(FormatRawRecord(token, 13, 0, 0, 2, false),
            "00 00 00 00 00 00 00 00 00 00 " + std::string(kSeparator) + kSeparator + "80 01 03 ");
  // A short record: a data part that claims more than it holds is cut at
  // the record's end, and one that starts past it is none.
  EXPECT_EQ(FormatRawRecord(r.data(), 14, 11, 25, 1, false), "0B 0C 0D ");
  EXPECT_EQ(FormatRawRecord(r.data(), 8, 11, 25, 1, false), "");
  EXPECT_EQ(FormatRawRecord(r.data(), 8, 11, 25, 2, false),
            "00 01 02 03 04 05 06 07 " + std::string(kSeparator) + kSeparator);
}

TEST(ExternalDataText, SamplesAsBinaryDigits) {
  // Three samples of 10 bits follow each other: 1111111111 0000000001 1010101010.
  SampledEntity three({0xFF, 0xC0, 0x1A, 0xA8}, 3, 10);
  EXPECT_EQ(FormatExternalData(&three),
            "3 samples.\r\n\r\nByte#\tInputs\r\n\r\n2\t1111111111\r\n6\t0000000001\r\n10\t1010101010");
  // The second sample starts at 0x20 of the second byte.
  SampledEntity second({0x00, 0x20, 0x00, 0x00}, 2, 10);
  EXPECT_EQ(FormatExternalData(&second), "2 samples.\r\n\r\nByte#\tInputs\r\n\r\n2\t0000000000\r\n6\t1000000000");
  // More samples than the block holds are not read past it.
  SampledEntity shortBlock({0xFF}, 5, 4);
  EXPECT_EQ(FormatExternalData(&shortBlock), "2 samples.\r\n\r\nByte#\tInputs\r\n\r\n2\t1111\r\n6\t1111");
  SampledEntity none({}, 0, 0);
  EXPECT_EQ(FormatExternalData(&none), "No external data for this packet");
}

class RawBitsCtrlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host.resize(600, 300);
    ctrl = new CRawBitsCtrl(&host);
    // A 400-pixel plot: 445 less the margins (10 + 10) and the label column.
    ctrl->setGeometry(0, 0, 445, 200);
    bar = new QScrollBar(Qt::Horizontal, &host);
    readOut = new QLabel("Byte: 1000 Bit: 7", &host);
    ctrl->Initialise([this](int first, int last) { range = {first, last}; }, bar, readOut, true, true, true, 2, 0, 10,
                     10, 10, 5, 25);
  }
  QWidget host;
  CRawBitsCtrl* ctrl = nullptr;
  QScrollBar* bar = nullptr;
  QLabel* readOut = nullptr;
  std::pair<int, int> range{-1, -1};
};

TEST_F(RawBitsCtrlTest, AutoFitAndZoomLimits) {
  ASSERT_EQ(ctrl->GetPlotWidth(), 400);
  const std::uint8_t bytes[5] = {0x80, 0, 0, 0, 0};
  ctrl->SetData(bytes, 40);
  EXPECT_EQ(ctrl->GetBitWidth(), 10);
  EXPECT_EQ(range, std::make_pair(0, 39));
  ctrl->SetBitWidth(1);
  EXPECT_EQ(ctrl->GetBitWidth(), 2);
  ctrl->SetBitWidth(1000);
  EXPECT_EQ(ctrl->GetBitWidth(), 50);  // plot width / 8
  // End with fewer bits than a view keeps the first bit at 0.
  ctrl->SetBitWidth(2);
  QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::NoModifier);
  QCoreApplication::sendEvent(ctrl, &end);
  EXPECT_EQ(ctrl->GetFirstVisibleBit(), 0);
  // Without auto-fit a narrow string keeps the width.
  ctrl->Reset();
  ctrl->SetAutoFit(false);
  ctrl->SetData(bytes, 40);
  EXPECT_EQ(ctrl->GetBitWidth(), 2);
  EXPECT_EQ(ctrl->GetBitsPerView(), 200);
}

TEST_F(RawBitsCtrlTest, ScrollLimitsAndReadOut) {
  ctrl->SetAutoFit(false);
  std::vector<std::uint8_t> bytes(100, 0xFF);
  ctrl->SetData(bytes.data(), 800);
  ctrl->SetBitWidth(4);  // 100 bits a view
  ctrl->ScrollToBit(5000);
  EXPECT_EQ(ctrl->GetFirstVisibleBit(), 701);
  EXPECT_EQ(bar->maximum(), 701);
  ctrl->ScrollToBit(-3);
  EXPECT_EQ(ctrl->GetFirstVisibleBit(), 0);
  ctrl->ScrollToBit(16);
  // Bit 16 + (x - ruler left) / 4: x = 35 + 4 * 3 + 1 gives bit 19.
  EXPECT_EQ(ctrl->ReadOutAt(QPoint(35 + 13, 100)), "Byte : 2  Bit : 3");
  EXPECT_EQ(ctrl->ReadOutAt(QPoint(20, 100)), "");   // the label column
  EXPECT_EQ(ctrl->ReadOutAt(QPoint(100, 199)), "");  // below the inner area
  QMouseEvent move(QEvent::MouseMove, QPointF(48, 100), QPointF(48, 100), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(ctrl, &move);
  EXPECT_EQ(readOut->text().toStdString(), "Byte : 2  Bit : 3");
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(ctrl, &leave);
  EXPECT_EQ(readOut->text().toStdString(), "");

  // A reset keeps the first bit; the next, shorter string (the plain bits
  // after the stuffed ones) starts within itself, and paints.
  ctrl->ScrollToBit(5000);
  ctrl->Reset();
  ASSERT_EQ(ctrl->GetFirstVisibleBit(), 701);
  ctrl->SetAutoFit(false);
  ctrl->SetData(bytes.data(), 40);
  EXPECT_EQ(ctrl->GetFirstVisibleBit(), 0);
  EXPECT_EQ(bar->value(), 0);
  EXPECT_FALSE(ctrl->grab().isNull());
}

TEST(RawBitsLevels, FromTheMiddleOfARun) {
  // 0 bits toggle D+, 1 bits keep it: 1 0 0 0 1 1 0 1.
  const std::uint8_t bytes[] = {0x8D};
  const bool expected[] = {true, true, false, true, false, false, false, true, true};
  for (int bit = 0; bit <= 8; ++bit) EXPECT_EQ(CRawBitsCtrl::DPlusHighAt(bytes, bit), expected[bit]) << bit;
}
