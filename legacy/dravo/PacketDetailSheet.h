// The packet detail sheet: one packet drawn large by its row object, as
// hexadecimal digits and as bits ("Hexadecimal" first, then "Binary");
// the sheet opens on the page that was active when it last closed. The raw
// pages are built but not shown; the 1394 pages are kept as classes.
// User-interface thread.
#pragma once

#include <string>

#include "legacy/view/CViewLine.h"
#include "platform/ui/PropertySheet.h"

class QScrollBar;

namespace legacy {

class PackSpecUsbBinPage : public platform::PropertyPage {
  Q_OBJECT

 public:
  PackSpecUsbBinPage() : PackSpecUsbBinPage(1, "Binary") {}
  int Mode() const { return mode_; }
  CPacketViewLine* m_line = nullptr;

 protected:
  PackSpecUsbBinPage(int mode, const char* caption, std::uint32_t templateId = 220);
  void paintEvent(QPaintEvent* event) override;
  int mode_;
};

class PackSpecUsbHexPage : public PackSpecUsbBinPage {
  Q_OBJECT

 public:
  PackSpecUsbHexPage() : PackSpecUsbBinPage(0, "Hexadecimal") {}
};

class PackSpecUsbRawPage : public PackSpecUsbBinPage {
  Q_OBJECT

 public:
  PackSpecUsbRawPage() : PackSpecUsbBinPage(2, "Raw with Stuff Bits") {}
};

class PackSpecUsbRawScrollPage : public platform::PropertyPage {
  Q_OBJECT

 public:
  PackSpecUsbRawScrollPage();
  // Scroll codes: 0 line left, 1 line right, 4 thumb position.
  void OnHScroll(int code, int thumb = 0);
  int Position() const { return position_; }
  CPacketViewLine* m_line = nullptr;

 private:
  int position_ = 0;
  QScrollBar* bar_;
};

// The 1394 variant's pages (template 137).
class PackSpecBinPage : public PackSpecUsbBinPage {
  Q_OBJECT

 public:
  PackSpecBinPage() : PackSpecUsbBinPage(1, "Binary", 137) {}

 protected:
  PackSpecBinPage(int mode, const char* caption) : PackSpecUsbBinPage(mode, caption, 137) {}
};
class PackSpecHexPage : public PackSpecBinPage {
  Q_OBJECT

 public:
  PackSpecHexPage() : PackSpecBinPage(0, "Hexadecimal") {}
};

class PackSpecUsbSheet : public platform::PropertySheet {
  Q_OBJECT

 public:
  PackSpecUsbSheet(const std::string& caption, QWidget* parent = nullptr);
  ~PackSpecUsbSheet() override;
  void SetLine(CPacketViewLine* line);
  // The page index the next sheet opens on.
  static int RememberedPage();
  static void SetRememberedPage(int index);

  PackSpecUsbHexPage hex;
  PackSpecUsbBinPage bin;
  PackSpecUsbRawPage raw;
  PackSpecUsbRawScrollPage rawScroll;
};

}  // namespace legacy
