// The main frame and the decoding scripts: a script dropped into the user's
// scripts folder names its level button and View menu item at the next
// activation; nothing happens while nothing changed.
#include <filesystem>
#include <fstream>

#include <QAction>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <gtest/gtest.h>

#include "app/CMainFrame_p.h"
#include "app/CUsbAnalyzerApp.h"
#include "app/CUsbMainFrame.h"
#include "app/tests/AppTestSupport_p.h"
#include "decoding/CUsbClassDecoderModule.h"
#include "decoding/CUsbLevelDescriptor.h"
#include "platform/core/Folders.h"

namespace {

class ScriptFrame : public CUsbMainFrame {
 public:
  using CUsbMainFrame::OnScriptsMayHaveChanged;
};

class ScriptApp : public CUsbAnalyzerApp {
 public:
  ~ScriptApp() override {
    CloseAllDocuments(true);
    ExitInstance();
  }
  std::optional<startup::FileVersion> ReadVersionResource() const override {
    return startup::FileVersion{2, 15, 358};
  }
  ScriptFrame* Frame() const { return dynamic_cast<ScriptFrame*>(GetMainFrame()); }

 protected:
  CMainFrame* CreateMainFrame() override { return new ScriptFrame; }
  void RegisterFileTypes() override {}
  bool RegisterAutomationServer() override { return true; }
};

using ScriptLevelButtonsTest = apptest::ProgramSettingsTest;

TEST_F(ScriptLevelButtonsTest, ADroppedScriptNamesItsLevelButtonAtTheNextActivation) {
  const std::filesystem::path scripts = std::filesystem::path(platform::UserDataFolder()) / "Scripts";
  std::filesystem::remove_all(scripts);
  ScriptApp app;
  ASSERT_TRUE(app.InitInstance());
  ScriptFrame* frame = app.Frame();
  ASSERT_NE(frame, nullptr);
  CommandToolBar* bar = frame->FindToolBar(9408);
  ASSERT_NE(bar, nullptr);
  EXPECT_FALSE(bar->HasButton(2707));  // no script builds level 7 yet

  std::filesystem::create_directories(scripts);
  std::ofstream(scripts / "seven.dec") << "set ModuleType = \"Transaction Decoder\";\nset OutputType = \"Trans 7\";\n"
                                          "set InputType = \"Transfer\";\nset LevelName = \"Seven\";\n";
  std::ofstream(scripts / "eight.dec") << "set ModuleType = \"Transaction Decoder\";\nset OutputType = \"Trans 8\";\n"
                                          "set InputType = \"Transfer\";\nset DecoderDesc = \"Eighth Level\";\n";
  frame->OnScriptsMayHaveChanged();
  ASSERT_TRUE(bar->HasButton(2707));
  EXPECT_EQ(bar->ButtonAction(2707)->text().toStdString(), "View Trans 7");
  EXPECT_EQ(bar->ButtonAction(2708)->text().toStdString(), "Eighth Level");
  EXPECT_EQ(app.GetUsbLevelDescriptor()->names[7], "Seven");

  // Nothing changed: the buttons stay as they are.
  bar->ButtonAction(2707)->setText("untouched");
  frame->OnScriptsMayHaveChanged();
  EXPECT_EQ(bar->ButtonAction(2707)->text().toStdString(), "untouched");
  std::filesystem::remove_all(scripts);
}

// A script's icon is its level button's picture, and stays so while the
// button blinks and after (the blink draws on the button's own picture).
TEST_F(ScriptLevelButtonsTest, AScriptsIconStaysOnItsButtonThroughABlink) {
  const std::filesystem::path scripts = std::filesystem::path(platform::UserDataFolder()) / "Scripts";
  std::filesystem::remove_all(scripts);
  std::filesystem::create_directories(scripts);
  QImage icon(16, 16, QImage::Format_RGB32);
  icon.fill(QColor(255, 0, 255));
  ASSERT_TRUE(icon.save(QString::fromStdString((scripts / "seven.bmp").string()), "BMP"));
  std::ofstream(scripts / "seven.dec") << "set ModuleType = \"Transaction Decoder\";\nset OutputType = \"Trans 7\";\n"
                                          "set InputType = \"Transfer\";\nset Icon = \"seven.bmp\";\n";
  ScriptApp app;
  ASSERT_TRUE(app.InitInstance());
  ScriptFrame* frame = app.Frame();
  CommandToolBar* bar = frame->FindToolBar(9408);
  ASSERT_NE(bar, nullptr);
  ASSERT_TRUE(bar->HasButton(2707));
  auto centre = [&] {
    const QImage shown = bar->ButtonAction(2707)->icon().pixmap(16, 16).toImage();
    return QColor(shown.pixel(8, 8));
  };
  EXPECT_EQ(centre(), QColor(255, 0, 255));
  frame->RefreshLevelButton(2707, 0, 1u << 7, nullptr);  // the level is being built: it blinks
  frame->RefreshLevelButton(2707, 0, 0, nullptr);
  EXPECT_EQ(centre(), QColor(255, 0, 255));
  std::filesystem::remove_all(scripts);
}

}  // namespace
