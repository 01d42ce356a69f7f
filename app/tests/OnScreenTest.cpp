// What a user sees of the about box and the style: Help > About opens
// "About USBVantix" at 540 x 252 and Esc closes it; with coloured button
// pictures asked for in "VisManParams" and a "button_normal.bmp" in the
// user's data folder, the toolbar buttons show that picture. Set ABOUT_GRAB
// or STYLE_GRAB to a PNG path to keep a picture of the screen.
#include <cstdlib>
#include <filesystem>
#include <functional>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QStyleFactory>
#include <QToolButton>

#include <gtest/gtest.h>

#include "app/CMainFrame_p.h"
#include "app/CUsbAnalyzerApp.h"
#include "app/CUsbMainFrame.h"
#include "app/CZedaFancyStyle.h"
#include "app/tests/AppTestSupport_p.h"
#include "platform/core/Folders.h"
#include "platform/core/Profile.h"

namespace {

using TestApp = apptest::TestAnalyzerApp;

void Grab(const char* variable, QWidget* window) {
  const char* path = std::getenv(variable);
  if (path == nullptr) return;
  QApplication::processEvents();
  if (QScreen* screen = QGuiApplication::primaryScreen(); screen != nullptr && qgetenv("QT_QPA_PLATFORM") != "offscreen") {
    screen->grabWindow(0).save(path);
  } else {
    window->grab().save(path);
  }
}

class OnScreenTest : public apptest::ProgramSettingsTest {};

TEST_F(OnScreenTest, HelpAboutOpensTheAboutBoxAndEscClosesIt) {
  TestApp app;
  ASSERT_TRUE(app.InitInstance());
  CUsbMainFrame* frame = app.Frame();
  frame->show();
  QMenu* help = nullptr;
  for (QAction* a : frame->menuBar()->actions()) {
    if (a->text() == "&Help") help = a->menu();
  }
  ASSERT_NE(help, nullptr);
  frame->UpdateMenu(help);
  QAction* about = nullptr;
  for (QAction* a : help->actions()) {
    if (a->text() == "&About USBVantix...") about = a;
  }
  ASSERT_NE(about, nullptr);
  ASSERT_TRUE(about->isEnabled());
  std::string title;
  QSize size;
  bool closedByEsc = false;
  // Long enough for every line to show when a picture is asked for.
  QTimer::singleShot(std::getenv("ABOUT_GRAB") != nullptr ? 3000 : 300, [&] {
    QWidget* box = QApplication::activeModalWidget();
    if (box == nullptr) return;
    title = box->windowTitle().toStdString();
    size = box->size();
    Grab("ABOUT_GRAB", box);
    QTest::keyClick(box, Qt::Key_Escape);
    closedByEsc = !box->isVisible();
  });
  about->trigger();
  EXPECT_EQ(title, "About USBVantix");
  EXPECT_EQ(size, QSize(540, 252));
  EXPECT_TRUE(closedByEsc);
}

// Runs the program in its own style with the choices, shown at the width;
// the previous style comes back afterwards.
void InProgramStyle(const VisManParams& params, int width, const std::function<void(CUsbMainFrame*)>& body) {
  platform::Profile::User().WriteBinary("Misc", "VisManParams", params.ToBytes());
  const QString before = QApplication::style()->name();  // the application deletes the old style
  QApplication::setStyle(new CZedaFancyStyle);
  {
    TestApp app;
    ASSERT_TRUE(app.InitInstance());
    CUsbMainFrame* frame = app.Frame();
    frame->resize(width, 600);
    frame->show();
    QApplication::processEvents();
    body(frame);
  }
  QApplication::setStyle(QStyleFactory::create(before));
  platform::Profile::User().RemoveKey("Misc", "VisManParams");
}

// The colour inside a toolbar button's border, where no icon draws.
QColor ButtonInside(QToolBar* toolbar, QAction* action) {
  QWidget* button = toolbar->widgetForAction(action);
  return button != nullptr ? QColor(button->grab().toImage().pixel(2, 2)) : QColor();
}

TEST_F(OnScreenTest, ToolbarButtonsShowTheUsersButtonPicture) {
  const std::string path = platform::UserDataPath("button_normal.bmp");
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  QImage picture(23, 22, QImage::Format_RGB32);
  picture.fill(QColor(255, 128, 0));
  ASSERT_TRUE(picture.save(QString::fromStdString(path), "BMP"));
  VisManParams params;
  params.buttons = 3;
  InProgramStyle(params, 1000, [](CUsbMainFrame* frame) {
    CommandToolBar* bar = frame->FindToolBar(CMainFrame::kStandardToolBarId);
    ASSERT_NE(bar, nullptr);
    auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(bar->actions().front()));
    ASSERT_NE(button, nullptr);
    const QImage shown = button->grab().toImage();
    // The picture's colour at the button's corner, where no icon draws.
    EXPECT_EQ(QColor(shown.pixel(1, 1)), QColor(255, 128, 0));
    Grab("STYLE_GRAB", frame);
  });
  std::filesystem::remove(path);
}

// With choice 2 the level toolbar's buttons show C1 (a level not shown) or
// C2 (a level shown: the button is checked) inside their border; other
// buttons keep the base style's face.
TEST_F(OnScreenTest, LevelButtonsShowTheirColours) {
  VisManParams params;
  params.buttons = 2;
  params.c1 = MakeRgb(255, 0, 0);
  params.c2 = MakeRgb(0, 0, 255);
  InProgramStyle(params, 1600, [](CUsbMainFrame* frame) {
    CommandToolBar* bar = frame->FindToolBar(CMainFrame::kLevelToolBarId);
    ASSERT_NE(bar, nullptr);
    QAction* packet = bar->ButtonAction(2700);
    QAction* transaction = bar->ButtonAction(2701);
    ASSERT_TRUE(packet != nullptr && transaction != nullptr);
    // Without a trace the packet level is shown, the transaction level not.
    ASSERT_TRUE(packet->isChecked());
    ASSERT_FALSE(transaction->isChecked());
    EXPECT_EQ(ButtonInside(bar, packet), QColor(0, 0, 255));
    EXPECT_EQ(ButtonInside(bar, transaction), QColor(255, 0, 0));
    Grab("LEVEL_STYLE_GRAB", frame);
    CommandToolBar* standard = frame->FindToolBar(CMainFrame::kStandardToolBarId);
    ASSERT_NE(standard, nullptr);
    const QColor face = ButtonInside(standard, standard->actions().front());
    EXPECT_TRUE(face.isValid());
    EXPECT_NE(face, QColor(0, 0, 255));
    EXPECT_NE(face, QColor(255, 0, 0));
  });
}

}  // namespace
