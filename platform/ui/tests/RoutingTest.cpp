// Command routing view -> child frame -> document -> main frame ->
// application, update handlers, and the document/template life cycle on a
// toy document type.
#include <string>
#include <thread>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QToolBar>

#include <gtest/gtest.h>

#include "platform/core/MessageBox.h"
#include "platform/core/Profile.h"
#include "platform/ui/Application.h"
#include "platform/ui/DocTemplate.h"
#include "platform/ui/MdiChildWnd.h"
#include "platform/ui/MdiFrameWnd.h"
#include "platform/ui/ModalLoop.h"
#include "platform/ui/RecentFileList.h"
#include "platform/ui/View.h"

namespace {

using platform::CmdUI;

// Shared by the toy classes' command handlers. Tests clear it just before sending a command, so a
// comparison with a one-element list proves both who answered and that nobody else did.
std::vector<std::string> g_log;

// Each toy class handles the ids given to it, logging its name.
template <class Base>
class Handles : public Base {
 public:
  // Each handler captures its own copy of the name, so it can outlive the argument. The method is
  // public so that a test can also add handlers to a live object.
  void Handle(const std::string& name, std::initializer_list<std::uint32_t> ids) {
    for (std::uint32_t id : ids) this->OnCommandId(id, [name] { g_log.push_back(name); });
  }
  void Update(std::uint32_t id, std::function<void(CmdUI&)> f) { this->OnUpdateId(id, std::move(f)); }
};

class ToyDoc : public Handles<platform::Document> {
 public:
  ToyDoc() {
    // The id lists overlap in steps: the view has 1, the child frame 1 to 2, the document 1 to 3,
    // the main frame 1 to 4 and the application 1 to 5. So id 2 is known to four classes, and only
    // the routing order decides that the child frame gets it.
    Handle("document", {1, 2, 3});
    // Id 10 has an update handler but no command handler at first. The new text has no tab part,
    // which lets a test check that a key bound earlier survives SetText.
    Update(10, [](CmdUI& ui) {
      ui.Enable(false);
      ui.SetCheck(1);
      ui.SetText("&Toy State");
    });
    ++alive;
  }
  ~ToyDoc() override { --alive; }
  bool OnOpenDocument(const std::string& path) override {
    opened = path;
    // No file is read, so the paths in the tests need not exist. Any path containing "bad" fails
    // to open, folder names included.
    return path.find("bad") == std::string::npos;
  }
  std::string opened;
  static int alive;
};
// The count carries over from test to test, so expecting exactly 0 or 1 relies on TearDown having
// deleted the documents of the test before.
int ToyDoc::alive = 0;

class ToyView : public Handles<platform::View> {
 public:
  ToyView() { Handle("view", {1}); }
};
class ToyFrame : public Handles<platform::MdiChildWnd> {
 public:
  ToyFrame() { Handle("child frame", {1, 2}); }
};
class ToyMain : public Handles<platform::MdiFrameWnd> {
 public:
  ToyMain() { Handle("main frame", {1, 2, 3, 4}); }
};
class ToyApp : public Handles<platform::Application> {
 public:
  ToyApp() { Handle("application", {1, 2, 3, 4, 5}); }
};

class RoutingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_log.clear();
    app = new ToyApp;
    main = new ToyMain;
    main->SetTitle("Toy");
    app->SetMainWnd(main);
    // The factories come in the order document, frame, view, and each returns a new object. The
    // fixture hands the template to the application and does not delete it itself.
    toyTemplate = new platform::DocTemplate(
        1, "\nToy\nToy\nToy Files (*.toy)\n.toy\nToy.Document\nToy file",
        {[] { return new ToyDoc; }, [] { return new ToyFrame; }, [] { return new ToyView; }});
    app->AddDocTemplate(toyTemplate);
  }
  void TearDown() override {
    // Documents are closed while the main window and the application still exist. The pump at the
    // end runs what the closing and deleting left queued, so that it does not run in the next
    // test.
    if (app != nullptr) app->CloseAllDocuments(true);
    delete main;  // null when a test deleted it
    delete app;
    platform::PumpUiEvents();
  }
  // A test that deletes the application or the main frame itself must set the pointer to null, or
  // TearDown would delete it a second time.
  ToyApp* app = nullptr;
  ToyMain* main = nullptr;
  platform::DocTemplate* toyTemplate = nullptr;
};

TEST_F(RoutingTest, CommandGoesToTheFirstTargetInRoutingOrder) {
  auto* doc = dynamic_cast<ToyDoc*>(app->OpenDocumentFile("/tmp/one.toy"));
  ASSERT_NE(doc, nullptr);
  const std::vector<std::pair<std::uint32_t, std::string>> cases = {
      {1, "view"}, {2, "child frame"}, {3, "document"}, {4, "main frame"}, {5, "application"}};
  for (const auto& [id, who] : cases) {
    g_log.clear();
    // The command enters at the main frame, yet id 1 must be answered by the view: the active
    // child window is asked before the main frame's own handlers.
    EXPECT_TRUE(main->OnCommand(id)) << id;
    EXPECT_EQ(g_log, std::vector<std::string>{who}) << id;
  }
  g_log.clear();
  // No class registered id 6, so the whole route is walked and the result is false.
  EXPECT_FALSE(main->OnCommand(6));
  EXPECT_TRUE(g_log.empty());
  // Without a document window the main frame and the application answer.
  doc->OnCloseDocument();
  g_log.clear();
  EXPECT_TRUE(main->OnCommand(1));
  EXPECT_EQ(g_log, std::vector<std::string>{"main frame"});
}

TEST_F(RoutingTest, ChildFrameCommandsReachTheMainFrameAndApplication) {
  app->OpenDocumentFile("/tmp/one.toy");
  platform::MdiChildWnd* child = main->MDIGetActive();
  ASSERT_NE(child, nullptr);
  g_log.clear();
  // This time the route starts at the child frame. Only the application knows id 5, so the command
  // must pass the view, the document and the main frame unanswered.
  EXPECT_TRUE(child->OnCommand(5));
  EXPECT_EQ(g_log, std::vector<std::string>{"application"});
}

TEST_F(RoutingTest, UpdatePassSetsStateOfMenuItems) {
  app->OpenDocumentFile("/tmp/one.toy");
  QMenu menu;
  QAction* handled = main->AddMenuCommand(&menu, 3, "&Document Command");
  QAction* updated = main->AddMenuCommand(&menu, 10, "&State\tCtrl+T");
  QAction* orphan = main->AddMenuCommand(&menu, 99, "&Nobody");
  // The pass meets three cases: id 3 has only a command handler and is enabled, id 10 is set by
  // its update handler, and id 99 has neither and is disabled.
  main->UpdateMenu(&menu);
  EXPECT_TRUE(handled->isEnabled());
  EXPECT_FALSE(updated->isEnabled());
  EXPECT_TRUE(updated->isChecked());
  EXPECT_EQ(updated->text().toStdString(), "&Toy State");
  EXPECT_EQ(updated->shortcut().toString().toStdString(), "Ctrl+T");
  EXPECT_FALSE(orphan->isEnabled());
  // Triggering an action routes its command.
  g_log.clear();
  handled->trigger();
  EXPECT_EQ(g_log, std::vector<std::string>{"document"});
}

// After the tab a menu text names keys or shows a state (a search
// direction); a state word that Qt also reads as a media key ("Forward")
// binds no key and stays in the text, when built and on every update.
TEST_F(RoutingTest, AStateAfterTheTabShowsAsTextAndBindsNoKey) {
  auto* doc = dynamic_cast<ToyDoc*>(app->OpenDocumentFile("/tmp/one.toy"));
  ASSERT_NE(doc, nullptr);
  QMenu menu;
  QAction* built = main->AddMenuCommand(&menu, 11, "&Direction\tForward");
  EXPECT_EQ(built->text().toStdString(), "&Direction\tForward");
  EXPECT_TRUE(built->shortcut().isEmpty());
  std::string text;
  // The handler reads the text by reference, so each round of the loop changes what the next
  // update pass sets without registering again.
  doc->Update(11, [&text](CmdUI& ui) { ui.SetText(text); });
  // The order of the cases matters: "Forward" after "Ctrl+D" shows that a key bound by one update
  // is removed by the next, and "F3" that a key can replace a state word.
  const struct {
    const char* text;
    const char* shown;
    const char* keys;
  } cases[] = {
      {"&Direction\tBackward", "&Direction\tBackward", ""},
      {"&Direction\tForward", "&Direction\tForward", ""},
      {"&Direction\tCtrl+D", "&Direction", "Ctrl+D"},
      {"&Direction\tForward", "&Direction\tForward", ""},
      {"&Direction\tF3", "&Direction", "F3"},
  };
  for (const auto& c : cases) {
    text = c.text;
    main->UpdateMenu(&menu);
    EXPECT_EQ(built->text().toStdString(), c.shown) << c.text;
    EXPECT_EQ(built->shortcut().toString().toStdString(), c.keys) << c.text;
  }
}

TEST_F(RoutingTest, ADisabledCommandDoesNotRunThoughItsActionShowsEnabled) {
  auto* doc = dynamic_cast<ToyDoc*>(app->OpenDocumentFile("/tmp/one.toy"));
  ASSERT_NE(doc, nullptr);
  // Without a command handler the log would stay empty in any case, and the test would prove
  // nothing.
  doc->Handle("document", {10});  // its update handler disables it
  QMenu menu;
  QAction* action = main->AddMenuCommand(&menu, 10, "&State");
  ASSERT_TRUE(action->isEnabled());  // no update pass yet
  g_log.clear();
  // Qt ignores a trigger on a disabled action, hence the assertion above. As the action is enabled
  // here, the command has to be stopped by consulting the update handler when it is run.
  action->trigger();
  EXPECT_TRUE(g_log.empty());
}

TEST_F(RoutingTest, ToolbarsShowTheUpdateStateFromTheFirstShow) {
  app->OpenDocumentFile("/tmp/one.toy");
  QToolBar* bar = main->addToolBar("Tools");
  QAction* state = main->CreateCommandAction(10, "&State");
  QAction* orphan = main->CreateCommandAction(99, "&Nobody");
  bar->addAction(state);
  bar->addAction(orphan);
  main->show();
  // Neither an update pass nor an event pump was called since the actions were made, so showing
  // the window must itself have brought them up to date.
  EXPECT_FALSE(state->isEnabled());
  EXPECT_TRUE(state->isChecked());
  EXPECT_FALSE(orphan->isEnabled());
}

TEST_F(RoutingTest, TemplateOpensFramesAndReusesOpenDocuments) {
  platform::Document* doc = app->OpenDocumentFile("/tmp/one.toy");
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(doc->GetTitle(), "one.toy");
  EXPECT_EQ(doc->GetPathName(), "/tmp/one.toy");
  EXPECT_EQ(main->windowTitle().toStdString(), "Toy - one.toy");
  // The path is normalised before open documents are compared, so this other spelling yields the
  // same object and no second frame.
  EXPECT_EQ(app->OpenDocumentFile("/tmp/../tmp/one.toy"), doc);
  EXPECT_EQ(toyTemplate->Documents().size(), 1u);
  EXPECT_EQ(main->ChildFrames().size(), 1u);
  // A document that fails to open leaves nothing behind.
  EXPECT_EQ(app->OpenDocumentFile("/tmp/bad.toy"), nullptr);
  EXPECT_EQ(toyTemplate->Documents().size(), 1u);
  // The failing document was constructed before its OnOpenDocument could refuse, so a count of 1
  // shows that it was deleted again.
  EXPECT_EQ(ToyDoc::alive, 1);
  EXPECT_EQ(main->ChildFrames().size(), 1u);
}

TEST_F(RoutingTest, ClosingTheLastFrameAsksToSaveAndClosesTheDocument) {
  platform::Document* doc = app->OpenDocumentFile("/tmp/one.toy");
  doc->SetModifiedFlag(true);
  platform::MdiChildWnd* frame = main->MDIGetActive();
  {
    platform::RecordingMessageBoxes boxes;
    // Cancel makes OnClose return false and keeps the document. The second block has a recorder of
    // its own and answers No, which closes without saving.
    boxes.QueueAnswer(platform::IDCANCEL);
    EXPECT_FALSE(frame->OnClose());
    ASSERT_EQ(boxes.Texts(), std::vector<std::string>{"Save changes to /tmp/one.toy?"});
    EXPECT_EQ(boxes.Shown()[0].buttons(), platform::MB_YESNOCANCEL);
  }
  EXPECT_EQ(ToyDoc::alive, 1);
  {
    platform::RecordingMessageBoxes boxes;
    boxes.QueueAnswer(platform::IDNO);
    EXPECT_TRUE(frame->OnClose());
  }
  // The document is gone as soon as OnClose returns, whereas the list of child frames is checked
  // only after a pump.
  EXPECT_EQ(ToyDoc::alive, 0);
  EXPECT_TRUE(toyTemplate->Documents().empty());
  platform::PumpUiEvents();
  EXPECT_TRUE(main->ChildFrames().empty());
  EXPECT_EQ(main->windowTitle().toStdString(), "Toy");
}

TEST_F(RoutingTest, DeletingTheShownMainFrameWithAChildFrameOpen) {
  main->show();
  ASSERT_NE(app->OpenDocumentFile("/tmp/one.toy"), nullptr);
  ASSERT_NE(main->MDIGetActive(), nullptr);
  // Its child frames go with it, and the document with its last view.
  delete main;
  main = nullptr;
  // The application must forget the deleted window before TearDown uses it to close the documents.
  app->SetMainWnd(nullptr);
  EXPECT_EQ(ToyDoc::alive, 0);
  EXPECT_TRUE(toyTemplate->Documents().empty());
}

// A document renamed on another thread (a recording naming its file) is
// retitled in its frames on the user-interface thread; a rename still on
// its way when the program has ended finds nothing to retitle.
TEST_F(RoutingTest, ATitleSetOnAnotherThreadReachesTheFramesOnTheirThread) {
  platform::Document* doc = app->OpenDocumentFile("/tmp/one.toy");
  ASSERT_NE(doc, nullptr);
  platform::MdiChildWnd* child = main->MDIGetActive();
  ASSERT_NE(child, nullptr);
  // The join ensures that SetTitle has returned. With no pump in between, the frame still shows
  // the old title, so the change was queued and not made from the other thread.
  std::thread([doc] { doc->SetTitle("two.toy"); }).join();
  EXPECT_EQ(child->windowTitle().toStdString(), "one.toy");
  platform::PumpUiEvents();
  EXPECT_EQ(child->windowTitle().toStdString(), "two.toy");
  EXPECT_EQ(main->windowTitle().toStdString(), "Toy - two.toy");

  // This rename is deliberately left unpumped while documents, main frame and application are
  // deleted. The last pump then meets whatever is still queued.
  std::thread([doc] { doc->SetTitle("three.toy"); }).join();
  app->CloseAllDocuments(true);
  delete main;
  main = nullptr;
  delete app;
  app = nullptr;
  platform::PumpUiEvents();
}

// A size the list cannot have (a damaged profile) loads sixteen entries at
// most, and no more profile entries are looked up.
TEST_F(RoutingTest, RecentFileListHoldsSixteenFilesAtMost) {
  // Twenty entries are more than the limit, so a result of sixteen comes from the limit and not
  // from running out of entries.
  for (int i = 1; i <= 20; ++i)
    platform::Profile::User().WriteString("Recent File List", "File" + std::to_string(i), "/tmp/" + std::to_string(i));
  app->LoadStdProfileSettings(2147483647);
  EXPECT_EQ(app->RecentFiles().Size(), 16);
  EXPECT_EQ(app->RecentFiles().Files().size(), 16u);
  // A negative size becomes 0.
  EXPECT_EQ(platform::RecentFileList(-3).Size(), 0);
  platform::Profile::User().RemoveSection("Recent File List");
}

TEST_F(RoutingTest, RecentFileListTakesOpenedPaths) {
  // With room for two, opening a, b and c leaves c and b: the newest comes first and the oldest
  // drops out.
  app->LoadStdProfileSettings(2);
  app->OpenDocumentFile("/tmp/a.toy");
  app->OpenDocumentFile("/tmp/b.toy");
  app->OpenDocumentFile("/tmp/c.toy");
  EXPECT_EQ(app->RecentFiles().Files(), (std::vector<std::string>{"/tmp/c.toy", "/tmp/b.toy"}));
}

}  // namespace
