// The about box: its texts for each state of the unit, the order of the
// alerts, the plug-in board slots, the page with the texts put in by id,
// and its links.
#include <cstdlib>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QTextBlock>
#include <QTextDocument>

#include <gtest/gtest.h>

#include "app/CAboutDlgDyn.h"
#include "app/tests/AppTestSupport_p.h"
#include "device/DriverTransport.h"
#include "device/SimulatedUnit.h"
#include "documents/CommandIds.h"
#include "platform/core/MessageBox.h"
#include "tools/testsupport/TestFolder.h"
#include "platform/ui/HtmlCtrl.h"
#include "tools/dialogtour/Tour.h"

namespace {

AboutFacts Unit() {
  AboutFacts f;
  f.programVersion = 0x0215;
  f.programBuild = 358;
  f.productText = "USBVantix Analyzer";
  f.hasDevice = true;
  f.unitOpen = true;
  f.connects = true;
  f.firmwareVersion = 0x0312;
  f.requiredFirmware = 0x0312;
  f.engineVersion = 0x0105;
  f.requiredEngine = 0x0105;
  f.serialNumber = 42;
  return f;
}

TEST(AboutTexts, EveryStateOfTheUnit) {
  struct Case {
    const char* name;
    std::function<void(AboutFacts&)> change;
    const char* firmware;
    const char* engine;
    const char* serial;
  };
  // Each row changes one aspect of the baseline and lists the three lines expected for it. In the
  // states without usable versions, those three lines carry one message between them instead of
  // three separate values.
  const Case cases[] = {
      {"no unit open", [](AboutFacts& f) { f.unitOpen = false; }, "Firmware Version not available",
       "Kestralon Version not available", "Serial Number not available"},
      {"no device", [](AboutFacts& f) { f.hasDevice = false; }, "Firmware Version not available",
       "Kestralon Version not available", "Serial Number not available"},
      {"no versions", [](AboutFacts& f) { f.engineVersion = 0x1000; }, "Hardware information is not available.",
       "If you updated the analyzer files, please", "power the analyzer off and back on."},
      {"initialising", [](AboutFacts& f) { f.connects = false; f.lastDiscovery = 151; },
       "Analyzer still initializing...", "Please wait a few seconds ", "and try again."},
      {"not configured", [](AboutFacts& f) { f.connects = false; f.lastDiscovery = 104; }, "The Quimexa",
       "System is not configured properly!", "A configuration change is needed."},
      {"connected", [](AboutFacts&) {}, "Firmware Version  3.12", "Kestralon Version  1.05", "Unit SN 00042"},
      {"not the latest", [](AboutFacts& f) { f.connects = false; f.lastDiscovery = 150; f.engineBuild = 7; },
       "Firmware Version  3.12", "Kestralon Version  1.05, Build 7", "Unit SN 00042"},
  };
  for (const Case& c : cases) {
    // A fresh set of facts and texts for each row keeps one row's change from leaking into the
    // next.
    AboutFacts f = Unit();
    c.change(f);
    CAboutTexts t;
    FillAboutTexts(f, t);
    EXPECT_EQ(t.firmware, c.firmware) << c.name;
    EXPECT_EQ(t.engine, c.engine) << c.name;
    EXPECT_EQ(t.serial, c.serial) << c.name;
    // The program's own version does not depend on the unit, so this line stays the same in every
    // row.
    EXPECT_EQ(t.software, "Software Version  2.15, Build 358") << c.name;
    EXPECT_EQ(t.caption, "About USBVantix");
  }
}

// The facts still describe a connected unit with a serial number. The empty texts therefore come
// from the mode alone, not from missing data.
TEST(AboutTexts, MultiAnalyzerModeShowsOnlyTheProgram) {
  AboutFacts f = Unit();
  f.multiAnalyzer = true;
  CAboutTexts t;
  FillAboutTexts(f, t);
  EXPECT_EQ(t.appName, "USBVantix");
  EXPECT_TRUE(t.firmware.empty());
  EXPECT_TRUE(t.serial.empty());
}

TEST(AboutTexts, PlugInBoardsAndMainBoard) {
  AboutFacts f = Unit();
  f.mainBoardKnown = true;
  f.boardId = 4;
  f.boardRevision = 2;
  // The low four bits are the revision and the bits above them the board id: 0x0123 gives ID 0x12
  // and Rev 0x3.
  f.slotWords[0] = 0x0123;
  f.slotWords[1] = 0x000F;  // no board id bits: no slot text
  // The lookup receives the whole slot word, not the id cut out of it, so it has to match 0x0123
  // and not 0x12.
  f.partNumberName = [](std::uint16_t w) { return w == 0x0123 ? std::string("LS-200") : std::string(); };
  CAboutTexts t;
  FillAboutTexts(f, t);
  EXPECT_EQ(t.slot1, "Slot:1 PN:LS-200 ID:0x12 Rev:0x3");
  EXPECT_EQ(t.slot2, "");
  // A known main board is put in front of the serial number on the same line; it gets no line of
  // its own.
  EXPECT_EQ(t.serial, "MB ID:0x4 Rev:0x2  Unit SN 00042");
}

// A dialog whose page is loaded: the element texts in page order.
struct AboutBox : ::testing::Test {
  std::string Page(CAboutDlgDyn& d) { return d.Html()->toPlainText().toStdString(); }
};

// The alert places fill from the first one up. With the firmware at its required version, the
// engine text takes ALERT1 and leaves no gap before it.
TEST_F(AboutBox, OnlyTheEngineAlertFillsAlertOne) {
  AboutFacts f = Unit();
  f.requiredEngine = 0x0106;
  CAboutDlgDyn dialog;
  FillAboutTexts(f, dialog.texts);
  EXPECT_TRUE(dialog.texts.requiredFirmware.empty());
  EXPECT_EQ(dialog.texts.requiredEngine, "Required Kestralon:  1.06");
  // OnInitDialog carries the texts into the page, so they must be filled in before this call.
  dialog.OnInitDialog();
  const auto& list = dialog.Html()->Texts();
  ASSERT_EQ(list.back().first, "ALERT1");
  EXPECT_EQ(list.back().second, "\r\nRequired Kestralon:  1.06");
  EXPECT_NE(Page(dialog).find("Required Kestralon: 1.06"), std::string::npos);  // HTML folds the blanks
  EXPECT_EQ(dialog.windowTitle().toStdString(), "About USBVantix");
  EXPECT_EQ(dialog.size(), QSize(540, 252));
}

// With both requirements unmet, the firmware text comes first and pushes the engine text to
// ALERT2, although the same engine text stands in ALERT1 when it is alone.
TEST_F(AboutBox, BothAlertsInTheirOrder) {
  AboutFacts f = Unit();
  f.requiredFirmware = 0x0313;
  f.requiredEngine = 0x0106;
  CAboutDlgDyn dialog;
  FillAboutTexts(f, dialog.texts);
  dialog.OnInitDialog();
  const auto& list = dialog.Html()->Texts();
  // The size is checked first because size() - 2 is unsigned and would wrap round to a huge index
  // on a shorter list.
  ASSERT_GE(list.size(), 2u);
  EXPECT_EQ(list[list.size() - 2], (std::pair<std::string, std::string>{"ALERT1", "\r\nRequired Firmware:  3.13"}));
  EXPECT_EQ(list.back().first, "ALERT2");
}

// Without a unit the box has fewer lines: they stand in the middle of its
// height, not in its upper half.
TEST_F(AboutBox, TheContentStandsInTheMiddleOfTheBox) {
  CAboutDlgDyn dialog;
  FillAboutTexts(AboutFacts{}, dialog.texts);  // no device
  dialog.OnInitDialog();
  // Lines not yet revealed are drawn in the background colour. The pixel scan below would take
  // them for empty space, so all of them are revealed first.
  for (int i = 0; i < CAboutHtmlCtrl::kLineCount; ++i) dialog.Html()->RevealNextLine();
  dialog.show();
  QApplication::processEvents();
  const QImage shown = dialog.Html()->viewport()->grab().toImage();
  // The scan finds the first and last pixel rows that hold anything but white. One such pixel
  // settles a row, hence the break.
  int first = -1, last = -1;
  for (int y = 0; y < shown.height(); ++y) {
    for (int x = 0; x < shown.width(); ++x) {
      if (shown.pixelColor(x, y) != QColor(Qt::white)) {
        if (first < 0) first = y;
        last = y;
        break;
      }
    }
  }
  // On a blank picture first stays -1, and the margins below would mean nothing.
  ASSERT_GE(first, 0);
  const int above = first, below = shown.height() - 1 - last;
  // The difference between the margins is twice the distance of the content from the middle, so 16
  // allows it to stand 8 pixels too high or too low.
  EXPECT_LE(std::abs(above - below), 16) << above << " above, " << below << " below";
  dialog.hide();
}

// The page is read back as plain text. Had the name gone in as markup, its tags would have
// vanished there and the literal string would not be found.
TEST_F(AboutBox, TextsAreEscapedIntoThePage) {
  CAboutDlgDyn dialog;
  FillAboutTexts(AboutFacts{}, dialog.texts);
  dialog.texts.appName = "<b>Evil</b> & Co";
  dialog.OnInitDialog();
  EXPECT_NE(Page(dialog).find("<b>Evil</b> & Co"), std::string::npos);  // shown as text, not markup
}

TEST(AboutLinks, OnlyWebAddressesOpenAndOkCloses) {
  std::vector<std::string> opened;
  // The handler collects the addresses instead of starting a browser. It holds a reference to the
  // local list, so the old handler is put back before the test ends.
  auto old = platform::SetWebAddressHandler([&](const std::string& a) { opened.push_back(a); });
  CAboutDlgDyn dialog;
  FillAboutTexts(AboutFacts{}, dialog.texts);
  dialog.OnInitDialog();
  dialog.Html()->productWebPage = "https://example.invalid/analyzers/";
  // The word "analyzer" stands for the product page set above, while a web address is opened as it
  // is. The file address and the program name after them must leave no entry in the list.
  dialog.Html()->OnAppCommand("analyzer");
  dialog.Html()->OnAppCommand("https://example.invalid/support");
  dialog.Html()->OnAppCommand("file:///etc/passwd");
  dialog.Html()->OnAppCommand("calc.exe");
  EXPECT_EQ(opened, (std::vector<std::string>{"https://example.invalid/analyzers/", "https://example.invalid/support"}));
  // The dialog is shown first; otherwise it would be invisible anyway and the check after "ok"
  // would prove nothing.
  dialog.show();
  dialog.Html()->OnAppCommand("ok");
  EXPECT_FALSE(dialog.isVisible());
  platform::SetWebAddressHandler(old);
}

TEST(AboutLinks, QKeyInTheScreenCornerOnlyAddsTheLinkOfTheProductPage) {
  CAboutDlgDyn dialog;
  FillAboutTexts(AboutFacts{}, dialog.texts);
  dialog.OnInitDialog();
  const std::string before = dialog.Html()->ShownPage();
  ASSERT_NE(before.find("<span id=\"analyzerref\"></span>"), std::string::npos);
  // Both coordinates count: (500, 3) is near the top but far to the right, and (3, 10) is near the
  // left edge but too low. Neither changes the page, while (9, 0) does.
  dialog.Html()->OnQKeyReleased(QPoint(500, 3));
  dialog.Html()->OnQKeyReleased(QPoint(3, 10));
  EXPECT_EQ(dialog.Html()->ShownPage(), before);
  dialog.Html()->OnQKeyReleased(QPoint(9, 0));
  const std::string after = dialog.Html()->ShownPage();
  EXPECT_EQ(after.find("<span id=\"analyzerref\"></span>"), std::string::npos);
  // The link takes the place of the empty span and keeps its id. Its picture comes from the
  // program's Qt resources, which the ":/" prefix marks.
  const std::size_t link = after.find("<a id=\"analyzerref\" href=\"app:analyzer\"><img id=\"analyzer\" src=\":/html/");
  EXPECT_NE(link, std::string::npos) << after;
  EXPECT_EQ(after.find("src=\"http"), std::string::npos);  // nothing loaded from outside
  // The element texts are still in.
  EXPECT_NE(after.find("id=\"ANALYZERNAME\">USBVantix<"), std::string::npos);
}

// The replacement covers the element with its own tags, unlike ReplaceElementTexts, which keeps
// them. An id that is not in the page is skipped, and an empty replacement removes the element.
TEST(HtmlTexts, WholeElementsAreReplacedById) {
  const std::string page = "<p>x<span id=\"R\"><b>old</b></span>y</p><div id=\"D\"><div>in</div></div>";
  EXPECT_EQ(platform::ReplaceElementHtml(page, {{"R", "<a id=\"R\" href=\"app:z\">z</a>"}, {"Q", "<i>no</i>"}}),
            "<p>x<a id=\"R\" href=\"app:z\">z</a>y</p><div id=\"D\"><div>in</div></div>");
  // D holds a div of its own, so the end of the element is the second closing tag. Stopping at the
  // first would leave a stray closing tag behind.
  EXPECT_EQ(platform::ReplaceElementHtml(page, {{"D", ""}}), "<p>x<span id=\"R\"><b>old</b></span>y</p>");
}

TEST(AnchoredHtml, EscReachesTheDialog) {
  platform::Dialog dialog(platform::DialogTemplate{406, "Info", {}, {}});
  // The dialog is the parent and deletes the control, so the test must not.
  auto* html = new platform::CAnchoredHtmlCtrl(&dialog);
  dialog.show();
  ASSERT_TRUE(dialog.isVisible());
  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  // The key goes to the control, as it would when the control has the focus. The dialog closes
  // only if the control passes the key on.
  QApplication::sendEvent(html, &esc);
  EXPECT_FALSE(dialog.isVisible());
}

// Only the content between the tags changes: nested elements go with the old content, a line break
// in the text becomes a br element, and the unknown id Z has no effect.
TEST(HtmlTexts, ElementContentIsReplacedById) {
  const std::string page = "<p id=\"A\">old <b>x</b></p><div id=\"B\"><div>in</div></div><span id=\"C\">c</span>";
  const std::string out = platform::ReplaceElementTexts(page, {{"A", "new"}, {"B", "one\r\ntwo"}, {"Z", "skip"}});
  EXPECT_EQ(out, "<p id=\"A\">new</p><div id=\"B\">one<br>two</div><span id=\"C\">c</span>");
}

}  // namespace

// Help > About through the program itself: what it says depends on whether
// a unit answered, not on the device path the program builds anyway.
class AboutCommand : public apptest::ProgramSettingsTest {
 protected:
  // Starts a whole program, sends the About command and returns the texts of the box. They are
  // copied inside the modal handler, while the dialog still exists. The checks are EXPECT because
  // ASSERT cannot be used in a function that returns a value.
  CAboutTexts Shown() {
    apptest::TestAnalyzerApp app;
    EXPECT_TRUE(app.InitInstance());
    CAboutTexts shown;
    auto previous = platform::Dialog::SetModalHandler([&](platform::Dialog& d) {
      // The cast to a reference throws if some other dialog opens, so wrong texts cannot be
      // returned unnoticed.
      shown = dynamic_cast<CAboutDlgDyn&>(d).texts;
      return platform::IDOK;
    });
    EXPECT_TRUE(app.Frame()->OnCommand(kCmdAppAbout));
    platform::Dialog::SetModalHandler(previous);
    return shown;
  }
  testsupport::TestFolder folder;
};

TEST_F(AboutCommand, NoUnitAttachedSaysVersionNotAvailable) {
  platform::RecordingMessageBoxes boxes;
  SimulatedUnit absent(folder / "none");  // a folder without a unit
  DriverTransport* previous = SetDriverTransport(&absent);
  // The transport has to be in place before Shown, which creates and starts the program itself.
  const CAboutTexts none = Shown();
  EXPECT_EQ(none.firmware, "Firmware Version not available");
  EXPECT_EQ(none.engine, "Kestralon Version not available");
  EXPECT_EQ(none.serial, "Serial Number not available");

  std::string error;
  SimulatedUnit::Settings settings;
  settings.serial = 42;
  ASSERT_TRUE(SimulatedUnit::Create(folder / "unit", settings, "", &error)) << error;
  SimulatedUnit unit(folder / "unit");
  SetDriverTransport(&unit);
  const CAboutTexts attached = Shown();
  SetDriverTransport(previous);
  // The settings name only a serial number, so 1.09 is the firmware version a simulated unit has
  // by default.
  EXPECT_EQ(attached.firmware, "Firmware Version  1.09");
  EXPECT_EQ(attached.serial, "Unit SN 00042");
}
// The tour's look at Help > About comes once the box stands: every line
// has appeared.
TEST_F(AboutCommand, TheToursLookShowsTheBoxWithAllItsLines) {
  platform::RecordingMessageBoxes boxes;
  apptest::TestAnalyzerApp app;
  ASSERT_TRUE(app.InitInstance());
  std::vector<int> revealed;
  {
    dialogtour::Tour tour([&](const dialogtour::Window& w) {
      // The tour hands over every window it looks at. Those without the about page add nothing, so
      // the single entry expected below also proves that the box was looked at once.
      if (auto* html = w.widget->findChild<CAboutHtmlCtrl*>()) revealed.push_back(html->RevealedLines());
    });
    std::string error;
    ASSERT_TRUE(tour.ShowFrame(app.Frame(), &error)) << error;
    tour.Command(*app.Frame(), kCmdAppAbout, "About");
    EXPECT_TRUE(tour.Faults().empty());
  }
  EXPECT_EQ(revealed, std::vector<int>{CAboutHtmlCtrl::kLineCount});
}

namespace {

// The colour of the first piece of the page's text that holds `text` (an
// element's first letter is a piece of its own).
QColor ColorOf(CAboutHtmlCtrl& html, const QString& text) {
  // Walks the document block by block and, within each, through the pieces of uniform format. The
  // searched text must lie inside one piece, which is why callers leave out a styled first letter
  // and ask for "SBVantix".
  for (QTextBlock block = html.document()->begin(); block.isValid(); block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      if (it.fragment().text().contains(text)) return it.fragment().charFormat().foreground().color();
    }
  }
  // An invalid colour differs from the background too. The caller therefore first checks that the
  // same text has the background colour, which proves that it is found.
  return QColor();
}

// The lines come one after the other (in the page's background colour
// until then, so nothing moves); the alerts blink between red and the
// background colour.
TEST_F(AboutBox, LinesShowOneAfterTheOtherAndAlertsBlink) {
  AboutFacts f = Unit();
  f.requiredEngine = 0x0106;
  CAboutDlgDyn dialog;
  FillAboutTexts(f, dialog.texts);
  dialog.OnInitDialog();
  CAboutHtmlCtrl& html = *dialog.Html();
  const QColor background(Qt::white);
  EXPECT_EQ(ColorOf(html, "SBVantix"), background);
  EXPECT_EQ(ColorOf(html, "Unit SN 00042"), background);
  // One step reveals just one line: the name appears while the line after it keeps the background
  // colour.
  html.RevealNextLine();
  EXPECT_NE(ColorOf(html, "SBVantix"), background);
  EXPECT_EQ(ColorOf(html, "SB Protocol Analyzer"), background);
  // The count starts at 1 because the first line has already been revealed above.
  for (int i = 1; i < CAboutHtmlCtrl::kLineCount; ++i) html.RevealNextLine();
  EXPECT_NE(ColorOf(html, "SB Protocol Analyzer"), background);
  EXPECT_NE(ColorOf(html, "Unit SN 00042"), background);
  EXPECT_EQ(ColorOf(html, "Required Kestralon"), QColor(0xd0, 0, 0));
  // Each call switches the alerts to their other colour, so two calls bring the red back. Ordinary
  // lines stay black throughout.
  html.BlinkAlerts();
  EXPECT_EQ(ColorOf(html, "Required Kestralon"), background);
  EXPECT_EQ(ColorOf(html, "Unit SN 00042"), QColor(Qt::black));
  html.BlinkAlerts();
  EXPECT_EQ(ColorOf(html, "Required Kestralon"), QColor(0xd0, 0, 0));
}

// The maker's web site is a link of the page ("app:" and its address).
TEST_F(AboutBox, TheMakersWebSiteOpensFromItsLink) {
  CAboutDlgDyn dialog;
  FillAboutTexts(Unit(), dialog.texts);
  dialog.OnInitDialog();
  std::vector<std::string> opened;
  auto old = platform::SetWebAddressHandler([&](const std::string& address) { opened.push_back(address); });
  const QString page = dialog.Html()->toHtml();
  // The link and its effect are checked apart, without a click: the page holds the address behind
  // the "app:" prefix, and the command receives it without that prefix.
  EXPECT_TRUE(page.contains("app:https://www.varnel.com/"));
  dialog.Html()->OnAppCommand("https://www.varnel.com/");
  platform::SetWebAddressHandler(std::move(old));
  EXPECT_EQ(opened, std::vector<std::string>{"https://www.varnel.com/"});
}

}  // namespace
