/*
 * Builds and shows the about box. ShowAboutBox has the dialog's texts filled, by the USB
 * application or from default facts, before the dialog runs; on initialisation the dialog hands
 * them to its page control and then loads the page. The control keeps the page as it was given,
 * and two timers show it again with changed styles, which reveals the lines one by one and makes
 * the alerts blink. All of it relies on the Qt event loop of the user-interface thread.
 */
#include "app/CAboutDlgDyn.h"

#include <QContextMenuEvent>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextDocument>
#include <QTextFrame>
#include <QTimer>

#include "app/CUsbAnalyzerApp.h"
#include "appservices/StartupChecks.h"
#include "platform/core/Text.h"
#include "platform/ui/QtSupport.h"

namespace {

std::string VersionWord(std::uint16_t v) { return startup::VersionWordText(v); }

}  // namespace

// Sets the general lines first, then leaves at the first device state that fits. Fields that a
// state doesn't mention keep what the caller had in them, so t should come in fresh.
void FillAboutTexts(const AboutFacts& f, CAboutTexts& t) {
  using platform::StrFormat;
  t.pageName = f.pageName;
  t.rect[0] = 0;
  t.rect[1] = 0;
  t.rect[2] = 540;
  t.rect[3] = 252;
  t.caption = "About " + f.appName;
  t.appName = f.appName;
  t.description = f.programTitle;
  t.software = "Software Version " + VersionWord(f.programVersion) +
               StrFormat(", Build %d", static_cast<int>(f.programBuild));
  t.notice = "Copyright (C) ZEDA. All rights reserved.";
  if (f.multiAnalyzer) return;
  const std::string label = f.firmwareLabel;
  if (!f.hasDevice || !f.unitOpen) {
    t.firmware = StrFormat("%s Version not available", label.c_str());
    t.engine = "Kestralon Version not available";
    t.serial = "Serial Number not available";
    return;
  }
  if (f.connects || f.lastDiscovery == 150) {
    const std::uint16_t F = f.firmwareVersion, E = f.engineVersion;
    // The engine counts by its low 12 bits alone: 0x3000 is treated as missing, just like 0.
    if (F == 0 || (E & 0xFFF) == 0) {
      t.firmware = "Hardware information is not available.";
      t.engine = "If you updated the analyzer files, please";
      t.serial = "power the analyzer off and back on.";
      return;
    }
    t.product = f.productText;
    t.firmware = StrFormat("%s Version ", label.c_str()) + VersionWord(F);
    // Any difference brings up the required version, a newer firmware included.
    if (F != f.requiredFirmware) {
      t.requiredFirmware = StrFormat("Required %s: ", label.c_str()) + VersionWord(f.requiredFirmware);
    }
    // Only the closing bracket is added here, so the opening one has to come with romLabel.
    if (f.romLabel.has_value()) t.firmware += *f.romLabel + VersionWord(f.romVersion) + ")";
    t.engine = "Kestralon Version " + VersionWord(E & 0xFFF);
    if (f.engineBuild.has_value()) t.engine += StrFormat(", Build %d", *f.engineBuild);
    // The required engine word carries its variant in the top four bits, so the found one is put
    // together the same way before the comparison: variant 2 with engine 0x0412 gives 0x2412.
    // Without a variant those bits stay 0.
    std::uint16_t combined = E & 0xFFF;
    if (f.engineVariant != 0) {
      if (f.variantText) t.engine += f.variantText(f.engineVariant);
      combined = static_cast<std::uint16_t>((f.engineVariant << 12) | (E & 0xFFF));
    }
    t.engine += f.engineSuffix;
    if (combined != f.requiredEngine) {
      t.requiredEngine = "Required Kestralon: " + VersionWord(f.requiredEngine & 0xFFF);
      const int variant = (f.requiredEngine >> 12) & 0xF;
      if (variant != 0 && f.variantText) t.requiredEngine += f.variantText(variant);
    }
    // The low 16 bits, padded to five digits: 42 shows as 00042, and so does 65578.
    t.serial = StrFormat("Unit SN %05d", f.serialNumber & 0xFFFF);
    if (f.mainBoardKnown) {
      t.serial = StrFormat("MB ID:0x%01X Rev:0x%01X  ", f.boardId, f.boardRevision) + t.serial;
      for (int slot = 0; slot < 2; ++slot) {
        const std::uint16_t w = f.slotWords[slot];
        const std::string name = f.partNumberName ? f.partNumberName(w) : std::string();
        const std::string partNumber = name.empty() ? std::string() : "PN:" + name;
        // Bits 4 to 9 hold the board's ID and bits 0 to 3 its revision: 0x125 shows as ID 0x12,
        // Rev 0x5. An ID of zero leaves the slot's line unset, whatever the revision.
        if ((w & 0x3F0) != 0) {
          (slot == 0 ? t.slot1 : t.slot2) =
              StrFormat("Slot:%d %s ID:0x%02X Rev:0x%1X", slot + 1, partNumber.c_str(), (w >> 4) & 0x3F, w & 0xF);
        }
      }
    }
    return;
  }
  if (f.lastDiscovery == 151) {
    t.firmware = "Analyzer still initializing...";
    t.engine = "Please wait a few seconds ";
    t.serial = "and try again.";
    return;
  }
  t.firmware = "The Quimexa";
  t.engine = "System is not configured properly!";
  t.serial = "A configuration change is needed.";
}

// ----------------------------------------------------------------- control

namespace {

// The page's text lines in the order they show.
constexpr const char* kLineIds[CAboutHtmlCtrl::kLineCount] = {
    "ANALYZERNAME", "ANALYZERDESCRIPTION", "SOFTWARE", "PRODUCT", "FIRMWARE", "KESTRALON", "SERNUMBER",
    "PLUGIN1",      "PLUGIN2"};
// Hidden texts take the page's background colour: they keep their place.
constexpr const char kHidden[] = "color:#ffffff";

}  // namespace

// Both timers are children of the control and go with it. They start before a page is there, so
// their handlers must cope with an empty shownPage_.
CAboutHtmlCtrl::CAboutHtmlCtrl(platform::Dialog* dialog) : CPlaceholderHtmlCtrl(dialog), dialog_(dialog) {
  auto* blink = new QTimer(this);
  connect(blink, &QTimer::timeout, this, [this] { BlinkAlerts(); });
  blink->start(600);
  revealTimer_ = new QTimer(this);
  connect(revealTimer_, &QTimer::timeout, this, [this] { RevealNextLine(); });
  revealTimer_->start(300);
}

// The lower-case copy serves the comparisons; an address is passed on as written, since its path
// may depend on case.
void CAboutHtmlCtrl::OnAppCommand(const std::string& command) {
  const std::string lower = platform::ToLower(command);
  if (lower == "ok") {
    if (dialog_ != nullptr) dialog_->OnOK();
  } else if (lower == "analyzer") {
    platform::OpenWebAddress(productWebPage);
  } else {
    // Only web addresses open, and only with the desktop's browser.
    platform::OpenWebAddress(command);
  }
}

void CAboutHtmlCtrl::ShowPage(const std::string& html) {
  // The page is kept without the styles added below, so each new showing starts clean and hidden
  // lines can appear again.
  shownPage_ = html;
  std::string page = html;
  // With revealedLines_ at 3, the lines from PRODUCT on are hidden.
  for (int line = revealedLines_; line < kLineCount; ++line) page = platform::AddElementStyle(page, kLineIds[line], kHidden);
  // The alerts' hidden phase: normal weight, in the background's colour.
  if (!alertsShown_) page = platform::AddElementStyle(page, "ALERTS", std::string(kHidden) + "; font-weight:normal");
  CPlaceholderHtmlCtrl::ShowPage(page);
  CentrePage();
}

void CAboutHtmlCtrl::ShowAgain() {
  // Setting the page anew can move the view, so the scroll position is carried over; otherwise a
  // reader would lose the place at every blink.
  const int scroll = verticalScrollBar() != nullptr ? verticalScrollBar()->value() : 0;
  ShowPage(shownPage_);
  if (verticalScrollBar() != nullptr) verticalScrollBar()->setValue(scroll);
}

void CAboutHtmlCtrl::RevealNextLine() {
  if (revealedLines_ >= kLineCount) {
    revealTimer_->stop();
    return;
  }
  // Counts on even while no page is loaded; the first showing then starts with that many lines
  // visible.
  ++revealedLines_;
  if (!shownPage_.empty()) ShowAgain();
}

void CAboutHtmlCtrl::CentrePage() {
  QTextFrame* root = document()->rootFrame();
  QTextFrameFormat format = root->frameFormat();
  // The margin of an earlier call must go first, or it would be measured as part of the text's
  // height.
  format.setTopMargin(0);
  root->setFrameFormat(format);
  if (viewport()->height() <= 0) return;
  // The height depends on where lines wrap, so the width is set before measuring. A view 252 high
  // with 200 of text leaves 52, a top margin of 26; text that fills the view keeps margin 0.
  document()->setTextWidth(viewport()->width());
  const int room = viewport()->height() - static_cast<int>(document()->size().height());
  if (room <= 1) return;
  format.setTopMargin(room / 2);
  root->setFrameFormat(format);
}

void CAboutHtmlCtrl::BlinkAlerts() {
  if (shownPage_.empty()) return;
  alertsShown_ = !alertsShown_;
  ShowAgain();
}

void CAboutHtmlCtrl::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_F10 && (e->modifiers() & Qt::ShiftModifier) == 0) return;  // no menu bar of its own
  if (e->key() == Qt::Key_Escape || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
    e->ignore();  // the dialog's own keys
    return;
  }
  CPlaceholderHtmlCtrl::keyPressEvent(e);
}

void CAboutHtmlCtrl::keyReleaseEvent(QKeyEvent* e) {
  // A held key also sends repeated releases; just the real one counts.
  if (e->key() == Qt::Key_Q && !e->isAutoRepeat()) OnQKeyReleased(QCursor::pos());
  CPlaceholderHtmlCtrl::keyReleaseEvent(e);
}

void CAboutHtmlCtrl::OnQKeyReleased(const QPoint& pointer) {
  // The position is in screen coordinates, so the corner meant is the screen's, not the box's: (9,
  // 9) passes, (10, 0) doesn't.
  if (pointer.x() >= 10 || pointer.y() >= 10) return;
  // A link to the product's web page around the program's own picture: the
  // page loads nothing from outside.
  AddHtml("analyzerref",
          "<a id=\"analyzerref\" href=\"app:analyzer\"><img id=\"analyzer\" src=\":/html/about_product.svg\" "
          "width=\"70\" height=\"48\"></a>");
  const int scroll = verticalScrollBar() != nullptr ? verticalScrollBar()->value() : 0;
  OnDocumentComplete();
  if (verticalScrollBar() != nullptr) verticalScrollBar()->setValue(scroll);
}

// Accepting the event without calling the base keeps the text view's own menu from opening.
void CAboutHtmlCtrl::contextMenuEvent(QContextMenuEvent* e) { e->accept(); }

void CAboutHtmlCtrl::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::RightButton) return;
  CPlaceholderHtmlCtrl::mouseReleaseEvent(e);
}

// ------------------------------------------------------------------ dialog

namespace {
// The size here is provisional: OnInitDialog replaces it with the one from texts.rect.
platform::DialogTemplate AboutTemplate() {
  return {CAboutDlgDyn::kTemplateId,
          "About...",
          {360, 164},
          {{CAboutDlgDyn::kHtmlId, platform::ControlKind::Static, "", {0, 0, 360, 164}}}};
}
}  // namespace

CAboutDlgDyn::CAboutDlgDyn(QWidget* parent) : Dialog(AboutTemplate(), parent) {}

bool CAboutDlgDyn::OnInitDialog() {
  Dialog::OnInitDialog();
  html_ = new CAboutHtmlCtrl(this);
  html_->setObjectName("AboutHtml");
  if (auto* app = CAnalyzerApp::Current()) html_->productWebPage = app->GetProductWebPage();
  html_->CreateFromStatic(kHtmlId, this);
  const int w = texts.rect[2] - texts.rect[0], h = texts.rect[3] - texts.rect[1];
  auto size = [&] {
    resize(w, h);
    setFixedSize(w, h);
    html_->setGeometry(0, 0, w, h);
  };
  // The texts are listed before the page loads: it applies them when it is
  // complete.
  auto add = [&](const char* id, const std::string& text) { html_->AddText(id, text.empty() ? "" : "\r\n" + text); };
  html_->AddText("ANALYZERNAME", texts.appName);
  html_->AddText("ANALYZERDESCRIPTION", texts.description);
  html_->AddText("SOFTWARE", texts.software);
  add("PRODUCT", texts.product);
  add("FIRMWARE", texts.firmware);
  add("KESTRALON", texts.engine);
  add("SERNUMBER", texts.serial);
  add("PLUGIN1", texts.slot1);
  add("PLUGIN2", texts.slot2);
  // Numbers are given out as alerts occur: if only the engine is out of step, its text becomes
  // ALERT1.
  int alert = 1;
  for (const std::string* a : {&texts.requiredFirmware, &texts.requiredEngine}) {
    if (!a->empty()) html_->AddText("ALERT" + std::to_string(alert++), "\r\n" + *a);
  }
  if (!html_->LoadFromResource(texts.pageName)) {
    // Without its page the box shows without texts.
    html_->clear();
    size();
    return true;
  }
  setWindowTitle(platform::ToQString(texts.caption));
  size();
  // Centring needs the final view height, so it comes after the sizing.
  html_->CentrePage();
  html_->setFocus();
  return true;
}

int ShowAboutBox(QWidget* parent) {
  CAboutDlgDyn dialog(parent);
  if (auto* app = dynamic_cast<CUsbAnalyzerApp*>(CAnalyzerApp::Current())) {
    app->GetDeviceConfigurationText(dialog);
  } else {
    FillAboutTexts(AboutFacts{}, dialog.texts);
  }
  return dialog.DoModal();
}
