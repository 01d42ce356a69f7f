/*
 * Draws one packet large on tabbed pages and carries the last active tab from one sheet to the
 * next. SetLine hands the same row object to the hexadecimal and binary pages, which keep only a
 * pointer and ask the object to paint each time they repaint. The tab index lives in one variable
 * shared by the sheets, read while a sheet is built and written back as it is destroyed.
 */
#include "legacy/dravo/PacketDetailSheet.h"

#include <QPainter>
#include <QScrollBar>
#include <QTabWidget>

namespace legacy {

namespace {
int gUsbPage = 0;  // the page active when the USB sheet last closed
}  // namespace

PackSpecUsbBinPage::PackSpecUsbBinPage(int mode, const char* caption, std::uint32_t templateId)
    : platform::PropertyPage(platform::DialogTemplate{templateId, caption, {}, {}}), mode_(mode) {
  setMinimumSize(500, 200);
}

void PackSpecUsbBinPage::paintEvent(QPaintEvent* event) {
  platform::PropertyPage::paintEvent(event);
  if (!m_line) return;
  QPainter painter(this);
  platform::Dc dc(&painter, size());
  const platform::Rect client{0, 0, width(), height()};
  // Mode 2 has the row object prepare its bits before drawing them; modes 0 and 1 share one field
  // diagram, with true asking for binary.
  if (mode_ == 2) {
    CPacketViewLine::RawBits bits;
    m_line->PrepareRawBits(bits);
    m_line->DrawRawBits(dc, client, bits, false);
  } else {
    m_line->DrawFieldDiagram(dc, client, mode_ == 1);
  }
}

PackSpecUsbRawScrollPage::PackSpecUsbRawScrollPage()
    : platform::PropertyPage(platform::DialogTemplate{222, "Raw with Stuff Bits", {}, {}}),
      bar_(new QScrollBar(Qt::Horizontal, this)) {
  bar_->setRange(0, 100);
  AddControl(1326, bar_);
}

void PackSpecUsbRawScrollPage::OnHScroll(int code, int thumb) {
  switch (code) {
    // The line steps stop at the ends: from 7 a step left gives 0, and from 95 a step right gives
    // 100.
    case 0: position_ = position_ < 11 ? 0 : position_ - 10; break;
    case 1: position_ = std::min(position_ + 10, 100); break;
    case 4: position_ = thumb; break;
    default: return;
  }
  bar_->setValue(position_);
  update();
}

PackSpecUsbSheet::PackSpecUsbSheet(const std::string& caption, QWidget* parent)
    : platform::PropertySheet(caption, parent, gUsbPage) {
  AddPage(&hex);
  AddPage(&bin);
}

PackSpecUsbSheet::~PackSpecUsbSheet() {
  // A negative index means no active page, and the remembered one then stays.
  if (GetActiveIndex() >= 0) gUsbPage = GetActiveIndex();
  // The pages are members: the tabs must let them go without switching.
  if (auto* tabs = findChild<QTabWidget*>()) {
    tabs->blockSignals(true);
    while (tabs->count() > 0) tabs->removeTab(0);
  }
}

void PackSpecUsbSheet::SetLine(CPacketViewLine* line) {
  hex.m_line = line;
  bin.m_line = line;
}

int PackSpecUsbSheet::RememberedPage() { return gUsbPage; }
void PackSpecUsbSheet::SetRememberedPage(int index) { gUsbPage = index; }

}  // namespace legacy
