// The about box: an HTML page from the program's resources (one per
// product type) with the program's name, description and version, the
// product, the unit's firmware and recording-engine versions, serial number
// and plug-in boards, and red alerts when the unit's firmware or engine is
// not the one this program needs. User-interface thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include <QPoint>

class QTimer;

#include "platform/ui/Dialog.h"
#include "platform/ui/HtmlCtrl.h"

// What the box shows, as the application fills it.
struct CAboutTexts {
  std::string pageName;
  int rect[4] = {0, 0, 540, 252};
  std::string caption;
  std::string appName;
  std::string description;
  std::string software;
  std::string notice;
  std::string product;
  std::string firmware;
  std::string engine;
  std::string serial;
  std::string requiredFirmware;
  std::string requiredEngine;
  std::string slot1;
  std::string slot2;
};

// What the application knows of the program and the unit when it fills
// the box.
struct AboutFacts {
  std::string pageName = "about.htm";
  std::string appName = "USBVantix";
  std::string programTitle = "USB Protocol Analyzer";
  std::uint16_t programVersion = 0;
  std::uint32_t programBuild = 0;
  std::string productText;
  bool multiAnalyzer = false;

  bool hasDevice = false;
  bool unitOpen = false;
  bool connects = false;
  int lastDiscovery = 0;  // 150 versions not the latest, 151 stall possible
  std::string firmwareLabel = "Firmware";
  std::uint16_t firmwareVersion = 0;   // F
  std::uint16_t engineVersion = 0;     // E
  std::uint16_t requiredFirmware = 0;
  std::uint16_t requiredEngine = 0;
  std::optional<std::string> romLabel;
  std::uint16_t romVersion = 0;
  std::optional<int> engineBuild;
  std::uint16_t engineVariant = 0;  // low 16 bits of the variant query
  std::function<std::string(int variant)> variantText;
  std::string engineSuffix;
  std::uint16_t serialNumber = 0;
  bool mainBoardKnown = false;
  int boardId = 0, boardRevision = 0;
  std::uint16_t slotWords[2] = {0, 0};
  std::function<std::string(std::uint16_t word)> partNumberName;
};

// Fills the box's texts from the facts (the device-dependent part of
// GetDeviceConfigurationText).
void FillAboutTexts(const AboutFacts& facts, CAboutTexts& texts);

class CAboutHtmlCtrl : public platform::CPlaceholderHtmlCtrl {
 public:
  explicit CAboutHtmlCtrl(platform::Dialog* dialog);
  void OnAppCommand(const std::string& command) override;
  void ShowPage(const std::string& html) override;
  // The product's web page ("app:analyzer").
  std::string productWebPage;
  // Alerts blink every 600 ms (bold and shown, then normal and hidden).
  bool AlertsShown() const { return alertsShown_; }
  void BlinkAlerts();
  // The text lines show one after the other, one more every 300 ms.
  static constexpr int kLineCount = 9;
  int RevealedLines() const { return revealedLines_; }
  void RevealNextLine();
  // The Q key released with the pointer (screen coordinates) in the
  // screen's top-left corner puts the link of the "analyzerref" element in.
  void OnQKeyReleased(const QPoint& pointer);
  // The page as last shown.
  const std::string& ShownPage() const { return shownPage_; }
  // The page's content stands in the middle of the box's height (a unit
  // with fewer lines leaves no empty lower half).
  void CentrePage();

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void keyReleaseEvent(QKeyEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  platform::Dialog* dialog_;
  void ShowAgain();
  bool alertsShown_ = true;
  int revealedLines_ = 0;
  QTimer* revealTimer_ = nullptr;
  std::string shownPage_;
};

class CAboutDlgDyn : public platform::Dialog {
 public:
  static constexpr std::uint32_t kTemplateId = 263;
  static constexpr std::uint32_t kHtmlId = 1402;
  explicit CAboutDlgDyn(QWidget* parent = nullptr);
  bool OnInitDialog() override;
  CAboutTexts texts;
  CAboutHtmlCtrl* Html() const { return html_; }

 private:
  CAboutHtmlCtrl* html_ = nullptr;
};

// The About command: builds the box, has the application fill it and
// shows it modally.
int ShowAboutBox(QWidget* parent);
