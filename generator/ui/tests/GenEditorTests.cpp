// The generator script editor: the edit control's markers, tips,
// completion, outline and find history; the undo drop-down; the code
// view's file handling, error marks and jump items; the errors view's
// texts; the frame's tabs, splitter and hints.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QSplitter>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>

#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include <gtest/gtest.h>

#include "documents/CommandIds.h"
#include "documents/UpdateHintIds.h"
#include "generator/CUsbGenDocument.h"
#include "generator/ui/CGenCodeEditCtrl.h"
#include "generator/ui/CGenCodeFrame.h"
#include "generator/ui/CGenCodeView.h"
#include "generator/ui/CGenControls.h"
#include "generator/ui/CGenErrorsView.h"
#include "generator/ui/CMiniEditorDlg.h"
#include "generator/ui/CUndoButton.h"
#include "platform/core/MessageBox.h"
#include "platform/core/Profile.h"
#include "platform/ui/CommonDialogs.h"
#include "platform/ui/FrameWnd.h"
#include "tools/testsupport/OldFileKept.h"
#include "tools/testsupport/TestFolder.h"
#include "tools/testsupport/ui/OffscreenEnvironment.h"
#include "tools/testsupport/ui/Waits.h"

namespace fs = std::filesystem;

namespace {

// The initialiser of this namespace-scope constant registers the environment before main runs, so
// it is set up ahead of the first test. Googletest owns the object from then on and deletes it;
// nothing here may do so.
const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new testsupport::OffscreenEnvironment("GenEditorTests"));

// Missing parent folders are made first, and an existing file is replaced. Several tests rely on
// that to change an include between two loads. Binary mode keeps the line ends exactly as given,
// which the byte-for-byte comparisons with Read need.
void Write(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A file that cannot be opened reads as an empty text, so an expected text that is not empty also
// proves that the file exists.
std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The result is a bit mask with one bit per marker number. Comparing it with a sum of shifted bits
// therefore also shows that no other marker stands on the line, and 0 means a line without
// markers.
int Markers(const CGenCodeEditCtrl& e, int line) { return static_cast<int>(e.markersAtLine(line)); }

// ---- edit control --------------------------------------------------------------------

TEST(GenCodeEditCtrl, BreakpointTwiceLeavesNoGlyphAndNoColour) {
  // A breakpoint consists of two markers and a text indicator. The test follows all three through
  // setting, toggling off and RemoveAllBreakpoints, because clearing the markers alone would leave
  // white text behind on a plain line.
  CGenCodeEditCtrl e;
  e.setText("pid=OUT\npid=IN\n");
  e.ToggleBreakpoint(1);
  EXPECT_EQ(Markers(e, 1), (1 << CGenCodeEditCtrl::kMarkBreakpoint) | (1 << CGenCodeEditCtrl::kMarkBreakpointLine));
  // The line's text is white on the dark red.
  const long start = e.SendScintilla(QsciScintilla::SCI_POSITIONFROMLINE, 1);
  const long indicator = CGenCodeEditCtrl::kIndicBreakpointText;
  EXPECT_NE(e.SendScintilla(QsciScintilla::SCI_INDICATORVALUEAT, indicator, start + 3), 0);
  EXPECT_EQ(e.SendScintilla(QsciScintilla::SCI_INDICATORVALUEAT, indicator, 2), 0);  // line 0
  // Scintilla keeps colours with red in the lowest byte; white reads the same in either order.
  EXPECT_EQ(e.SendScintilla(QsciScintilla::SCI_INDICGETFORE, indicator), 0xFFFFFF);
  EXPECT_EQ(e.SendScintilla(QsciScintilla::SCI_INDICGETSTYLE, indicator), QsciScintilla::INDIC_TEXTFORE);
  e.ToggleBreakpoint(1);
  EXPECT_EQ(Markers(e, 1), 0);
  EXPECT_EQ(e.SendScintilla(QsciScintilla::SCI_INDICATORVALUEAT, indicator, start + 3), 0);
  e.setCursorPosition(0, 2);
  e.ToggleBreakpoint(-1);  // the caret line
  EXPECT_TRUE(e.HasBreakpoint(0));
  e.RemoveAllBreakpoints();
  EXPECT_EQ(Markers(e, 0), 0);
  EXPECT_EQ(e.SendScintilla(QsciScintilla::SCI_INDICATORVALUEAT, indicator, 2), 0);
}

TEST(GenCodeEditCtrl, StatusSquaresByMarkerData) {
  CGenCodeEditCtrl e;
  e.setText("a\nb\nc\nd\n");
  // The last case, 7, lies outside the known values 0 to 2 and gets the red square, the same as 0.
  // Each case goes on its own line, so the exact mask also shows that the squares of the other
  // lines did not spill over.
  const struct {
    int data;
    int marker;
  } cases[] = {{0, CGenCodeEditCtrl::kMarkSquareRed}, {1, CGenCodeEditCtrl::kMarkSquareYellow},
               {2, CGenCodeEditCtrl::kMarkSquareGreen}, {7, CGenCodeEditCtrl::kMarkSquareRed}};
  int line = 0;
  for (const auto& c : cases) {
    e.AddStatusSquare(line, c.data);
    EXPECT_EQ(Markers(e, line), 1 << c.marker) << c.data;
    ++line;
  }
  e.RemoveStatusSquares();
  for (int l = 0; l < 4; ++l) EXPECT_EQ(Markers(e, l), 0);
}

TEST(GenCodeEditCtrl, TipsOfWordsAndNoneInComments) {
  CGenCodeEditCtrl e;
  e.setText("idle=to_eof ; to_eof\nfile_speed=hi set_seg=1\n");
  QApplication::processEvents();
  // Scintilla styles text lazily, normally when it is painted. The control is not shown here, so
  // the whole text, from 0 to its end, is styled by hand before tips are asked for.
  e.SendScintilla(QsciScintilla::SCI_COLOURISE, 0, -1);
  const auto at = [&](int line, int index) { return e.TipAtPosition(e.positionFromLineIndex(line, index)); };
  EXPECT_EQ(at(0, 6).toStdString(),
            "The rest of the frame is filled with idle.  Should be followed by frame= or empty_frames= statement");
  EXPECT_TRUE(at(0, 16).isEmpty());  // the same word in a comment
  EXPECT_EQ(at(1, 11).toStdString(), "How are you?  480 megabits/sec");
  EXPECT_TRUE(at(1, 15).isEmpty());  // "set_seg" has no tip
}

TEST(GenCodeEditCtrl, CompletionAfterEquals) {
  // The caret is put right behind the equals sign in every case, column 12 for the indented "
  // Direction=". That case also shows that leading blanks and a capital letter do not keep the key
  // from being recognised. A lone "=" has no key before it and so offers nothing.
  CGenCodeEditCtrl e;
  e.setText("pid=");
  e.setCursorPosition(0, 4);
  EXPECT_EQ(e.CompletionForCaret().join(",").toStdString(), "OUT,IN,SETUP,ACK,DATA0,DATA1,DATA2,MDATA,PRE,PING,SPLIT");
  e.setText("  Direction=");
  e.setCursorPosition(0, 12);
  EXPECT_EQ(e.CompletionForCaret().join(",").toStdString(), "IN,OUT");
  e.setText("addr=");
  e.setCursorPosition(0, 5);
  EXPECT_TRUE(e.CompletionForCaret().isEmpty());  // no value words
  e.setText("=");
  e.setCursorPosition(0, 1);
  EXPECT_TRUE(e.CompletionForCaret().isEmpty());
}

TEST(GenCodeEditCtrl, OutlineBlocksAreNotNested) {
  CGenCodeEditCtrl e;
  e.setText("{\n pid=OUT\n {\n }\npid=IN ; {\n{ }\n");
  e.SendScintilla(QsciScintilla::SCI_COLOURISE, 0, -1);
  EXPECT_TRUE(e.IsFoldHeader(0));
  EXPECT_FALSE(e.IsFoldHeader(2));  // inside an open block
  EXPECT_FALSE(e.IsFoldHeader(4));  // a brace in a comment
  EXPECT_FALSE(e.IsFoldHeader(5));  // opens and closes on one line
}

TEST(GenCodeEditCtrl, FindHistoryKeepsOneEntryAtTheFront) {
  CGenCodeEditCtrl e;
  e.setText("pid=OUT\npid=IN\npid=OUT\n");
  // The history is shared by all edit controls of the program, so entries from searches in other
  // tests have to go before the exact list can be compared.
  CGenCodeEditCtrl::FindHistory().clear();
  EXPECT_TRUE(e.FindText("OUT", true));
  EXPECT_TRUE(e.FindText("IN", true));
  // OUT is searched a second time. It moves to the front instead of being added again, which
  // leaves two entries from three searches.
  EXPECT_TRUE(e.FindText("OUT", true));
  EXPECT_EQ(CGenCodeEditCtrl::FindHistory(), QStringList({"OUT", "IN"}));
}

TEST(GenCodeEditCtrl, ReadOnlyRefusesEditsWithTheMessage) {
  // The recorder collects the message texts for comparison. Two are expected, one for the typed
  // key and one for the paste; a third would mean that moving the caret had been taken for an
  // edit.
  platform::RecordingMessageBoxes boxes;
  CGenCodeEditCtrl e;
  e.setText("pid=OUT\n");
  e.setReadOnly(true);
  QTest::keyClick(&e, Qt::Key_X);
  e.PasteText();
  QTest::keyClick(&e, Qt::Key_Right);  // moving is no edit
  EXPECT_EQ(e.text().toStdString(), "pid=OUT\n");
  EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{"You cannot edit the document!", "You cannot edit the document!"}));
}

TEST(GenCodeEditCtrl, ShiftDeleteCutsInsteadOfTheFramesAccelerator) {
  // The action is an application-wide shortcut on the same key the editor uses for cutting. Qt
  // first offers such a key to the focused widget as a shortcut override, and unless the widget
  // claims it the action fires and the text stays. The window therefore has to be active and the
  // editor focused before the key is sent. The main window owns the editor as its central widget.
  QMainWindow window;
  auto* e = new CGenCodeEditCtrl;
  window.setCentralWidget(e);
  int fired = 0;
  QAction* frameKey = window.addAction("frame");
  frameKey->setShortcut(QKeySequence("Shift+Del"));
  frameKey->setShortcutContext(Qt::ApplicationShortcut);
  QObject::connect(frameKey, &QAction::triggered, [&] { ++fired; });
  window.show();
  QApplication::setActiveWindow(&window);
  e->setFocus();
  e->setText("pid=OUT");
  // Columns 4 to 7 hold "OUT", so a successful cut leaves "pid=".
  e->setSelection(0, 4, 0, 7);
  QTest::keyClick(e, Qt::Key_Delete, Qt::ShiftModifier);
  EXPECT_EQ(e->text().toStdString(), "pid=");
  EXPECT_EQ(fired, 0);
}

TEST(GenCodeEditCtrl, ActionNamesByCodeWithTheLowByteCleared) {
  // The low byte does not take part: 0x140 is looked up as 0x100 and gives "Typing". The rest must
  // match as a whole and is not tested bit by bit, since 0x300 contains both 0x100 and the 0x200
  // of "Cut" and is still unknown.
  const struct {
    std::uint32_t code;
    const char* name;
  } cases[] = {{0x0, "<Cut-in>"},   {0x140, "Typing"},  {0x200, "Cut"},        {0x400, "Paste"},
               {0x800, "Delete"},   {0x1000, "Backspace"}, {0x2000, "Drag/drop"}, {0x4000, "Enter"},
               {0x8000, "Indent"},  {0x10000, "Unindent"}, {0x20000, "Tab"},      {0x300, "<Unknown>"}};
  for (const auto& c : cases) EXPECT_EQ(CGenCodeEditCtrl::ActionName(c.code).toStdString(), c.name) << c.code;
}

// ---- a script with an include ----------------------------------------------------------

struct Script {
  // The folder is declared before the document, so it is destroyed after it and the files outlast
  // the document. Tests in turn declare their Script before the frame: the frame's views then go
  // first and can still take leave of a living document.
  testsupport::TestFolder dir;
  CUsbGenDocument doc;
  std::string main;
  std::string inc;
  explicit Script(const std::string& mainText = "file_speed=FULL\ninclude=\"inc.utg\"\npid=OUT addr=1 endp=0\n",
                  const std::string& incText = "pid=ACK\n") {
    main = dir / "main.utg";
    inc = dir / "inc.utg";
    Write(inc, incText);
    Write(main, mainText);
    // The document is a member of this struct and must not delete itself when a view leaves it.
    // Both files are on disk before the open, because loading the main script reads the include
    // too.
    doc.SetAutoDelete(false);
    doc.OnOpenDocument(main);
  }
};

TEST(GenCodeFrame, OneTabPerFileAndTheErrorsRowHidden) {
  Script s;
  CGenCodeFrame frame(&s.doc);
  // The count is asserted, not just expected, because the following lines index into the tabs.
  ASSERT_EQ(frame.TabbedView()->TabCount(), 2);
  EXPECT_EQ(frame.TabbedView()->Tabs()->tabText(0).toStdString(), "main.utg");
  EXPECT_EQ(frame.TabbedView()->Tabs()->tabText(1).toStdString(), "inc.utg");
  EXPECT_EQ(frame.TabbedView()->TabView(1)->Edit()->text().toStdString(), "pid=ACK\n");
  EXPECT_FALSE(frame.ErrorsShown());
  // Paths are compared exactly.
  EXPECT_TRUE(frame.ShowFile(s.inc, 1));
  EXPECT_EQ(frame.TabbedView()->Tabs()->currentIndex(), 1);
  std::string upper = s.inc;
  // "inc.utg" has 7 characters, so the replacement starts at the file name and changes it to
  // "INC.utg". The frame must not find a tab for it, even where a file system would treat both
  // names as one file.
  upper.replace(upper.size() - 7, 3, "INC");
  EXPECT_FALSE(frame.ShowFile(upper, 1));
  // Closing tab 0 activates tab 1 first; any other tab the one before it.
  frame.TabbedView()->Tabs()->setCurrentIndex(0);
  frame.TabbedView()->CloseTab(0);
  EXPECT_EQ(frame.TabbedView()->TabCount(), 1);
  // The remaining view is the include's, and the document still knows both files; closing a tab
  // changes the frame and not the script.
  EXPECT_EQ(frame.CurrentView()->Path(), s.inc);
  // The file list brings the main file back.
  s.doc.UpdateAllViews(nullptr, kHintGenFileList);
  EXPECT_EQ(frame.TabbedView()->TabCount(), 2);
  // A load with errors shows the errors row.
  Write(s.inc, "pid=ACK\nbogus=1\n");
  // An unknown key is recorded as an error but does not make the load fail: the open returns true
  // and the frame learns of the errors while it is already attached.
  ASSERT_TRUE(s.doc.OnOpenDocument(s.main));
  EXPECT_TRUE(frame.ErrorsShown());
  EXPECT_EQ(frame.GetErrorsView()->topLevelItemCount(), static_cast<int>(s.doc.Model().Errors().size()));
}

TEST(GenCodeFrame, ErrorsRowAndSplitterPosition) {
  Script s("file_speed=FULL\ninclude=\"inc.utg\"\n", "pid=ACK\nbogus=1\n");
  ASSERT_FALSE(s.doc.Model().Errors().empty());
  // The profile outlives a single frame, so a position stored earlier would otherwise decide the
  // sizes below. The value is reset before the frame is built.
  platform::Profile::User().WriteInt("GenCode", "SplitterPos", 0);
  CGenCodeFrame frame(&s.doc);
  frame.resize(400, 90);
  frame.show();
  // The pending layout has to run first; without it the splitter would still have the sizes from
  // before the frame was resized to 90 pixels.
  QApplication::processEvents();
  frame.ShowErrors(true);
  const QList<int> sizes = frame.Splitter()->sizes();
  EXPECT_EQ(sizes.value(0), 30);  // a low frame keeps 30 pixels above
  EXPECT_EQ(frame.GetErrorsView()->topLevelItemCount(), static_cast<int>(s.doc.Model().Errors().size()));
  EXPECT_EQ(frame.TabbedView()->TabView(1)->ErrorMarkCount(), 1);
  EXPECT_NE(Markers(*frame.TabbedView()->TabView(1)->Edit(), 1), 0);
  // The position is stored while both rows show, and read back.
  frame.resize(400, 400);
  QApplication::processEvents();
  // The two sizes set next add up to the splitter's present total. QSplitter would otherwise share
  // out the difference between the rows, and the saved position would not be exactly 200.
  const int total = frame.Splitter()->sizes().value(0) + frame.Splitter()->sizes().value(1);
  frame.Splitter()->setSizes({200, total - 200});
  frame.SaveState();
  EXPECT_EQ(platform::Profile::User().GetInt("GenCode", "SplitterPos", 0), 200);
  frame.ShowErrors(false);
  // The new value is written while the errors row is hidden, and differs from the 200 the splitter
  // had before. A height of 120 afterwards can thus only have come from the profile.
  platform::Profile::User().WriteInt("GenCode", "SplitterPos", 120);
  frame.ShowErrors(true);
  frame.LoadState();
  EXPECT_EQ(frame.Splitter()->sizes().value(0), 120);
}

TEST(GenCodeFrame, ErrorsRowShownBeforeTheFrameIsGetsItsHeight) {
  Script s("file_speed=FULL\ninclude=\"inc.utg\"\n", "pid=ACK\nbogus=1\n");
  QWidget pane;
  auto* frame = new CGenCodeFrame(&s.doc, &pane);
  // The row is switched on while the frame has neither its final size nor been shown. Sizes worked
  // out at this moment mean little, so what counts is the row's height after the real resize and
  // show: at least 60 pixels. On failure the message prints the height of the upper row.
  frame->ShowErrors(true);
  pane.resize(600, 400);
  frame->resize(600, 400);
  pane.show();
  QApplication::processEvents();
  EXPECT_TRUE(frame->ErrorsShown());
  EXPECT_GE(frame->Splitter()->sizes().value(1), 60) << frame->Splitter()->sizes().value(0);
}

TEST(GenCodeView, SaveReplacesTheFileAndClearsTheMarks) {
  Script s("file_speed=FULL\ninclude=\"inc.utg\"\n", "pid=ACK\nbogus=1\n");
  CGenCodeFrame frame(&s.doc);
  frame.ShowErrors(true);
  CGenCodeView* inc = frame.TabbedView()->TabView(1);
  ASSERT_EQ(inc->ErrorMarkCount(), 1);
  inc->Edit()->setText("pid=NAK\n");
  // The flag travels to the views as the hint object and must still be true after the save.
  bool ok = true;
  s.doc.UpdateAllViews(nullptr, kHintGenSave, &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(Read(s.inc), "pid=NAK\n");
  // Saving clears the marks in the editor, but the document has not been loaded again, so its
  // error list still holds the bogus entry. That is why showing the errors once more brings one
  // mark back although the file is now correct.
  EXPECT_EQ(inc->ErrorMarkCount(), 0);
  EXPECT_FALSE(inc->IsModified());
  // They come back when the errors are shown again.
  frame.ShowErrors(true);
  EXPECT_EQ(inc->ErrorMarkCount(), 1);
}

TEST(GenCodeFrame, SaveAsWritesTheEditedTextsAndMovesTheTabs) {
  Script s;
  CGenCodeFrame frame(&s.doc);
  CGenCodeView* inc = frame.TabbedView()->TabView(1);
  // Only the include is edited and not saved by itself. The Save As must therefore take its text
  // from the editor, not copy the old file, while the unedited main script arrives unchanged.
  inc->Edit()->setText("pid=STALL\n");
  const std::string target = s.dir / "new/main.utg";
  // The target folder is created beforehand; the test after this one covers a folder that is
  // missing.
  fs::create_directories(s.dir / "new");
  ASSERT_TRUE(s.doc.SaveScriptAs(target, true));
  EXPECT_EQ(Read(s.dir / "new/inc.utg"), "pid=STALL\n");
  EXPECT_EQ(Read(s.inc), "pid=ACK\n");  // the old file stays as it was
  EXPECT_EQ(Read(target), Read(s.main));
  EXPECT_EQ(frame.TabbedView()->TabView(0)->Path(), target);
  // The include's tab follows to the copy beside the new main script, so later saves go there and
  // not to the old file.
  EXPECT_EQ(inc->Path(), s.dir / "new/inc.utg");
  EXPECT_FALSE(inc->IsModified());
}

TEST(GenCodeView, FailedSaveKeepsTheFileAndThePath) {
  platform::RecordingMessageBoxes boxes;
  Script s;
  CGenCodeFrame frame(&s.doc);
  CGenCodeView* main = frame.TabbedView()->TabView(0);
  main->Edit()->setText("pid=IN\n");
  // The folder "missing" is not created, so the file cannot be opened for writing. The view must
  // keep its old path and its modified state, or the edit would look saved. The message ends in
  // the system's own error text.
  const std::string target = s.dir / "missing/other.utg";
  EXPECT_FALSE(main->SaveFile(target));
  EXPECT_EQ(main->Path(), s.main);
  EXPECT_TRUE(main->IsModified());
  EXPECT_FALSE(fs::exists(target));
  EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{"Unable to save file " + target + " (No such file or directory)"}));
}

TEST(GenCodeView, UnreadableFileLeavesAReadOnlyTab) {
  platform::RecordingMessageBoxes boxes;
  Script s;
  // The include vanished after the load: a folder stands in its place.
  fs::remove(s.inc);
  fs::create_directories(s.inc);
  CGenCodeFrame frame(&s.doc);
  CGenCodeView* inc = frame.TabbedView()->TabView(1);
  EXPECT_TRUE(inc->LoadFailed());
  EXPECT_TRUE(inc->Edit()->isReadOnly());
  EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{"Unable to open file " + s.inc + " (Is a directory)"}));
  // Saving all leaves the place as it is.
  inc->Edit()->setModified(true);
  bool ok = true;
  s.doc.UpdateAllViews(nullptr, kHintGenSave, &ok);
  EXPECT_TRUE(fs::is_directory(s.inc));
}

// Separators are returned as "-", so a single comparison covers the texts, the order and the
// grouping of a menu.
std::vector<std::string> MenuTexts(QMenu* menu) {
  std::vector<std::string> texts;
  for (QAction* a : menu->actions()) texts.push_back(a->isSeparator() ? "-" : a->text().toStdString());
  return texts;
}

TEST(GenCodeView, ContextMenuOffersAtMostElevenJumps) {
  // A file included 15 times: its line made 15 packets.
  std::string many = "file_speed=FULL\n";
  for (int i = 0; i < 15; ++i) many += "include=\"inc.utg\"\n";
  Script s(many + "pid=OUT addr=1 endp=0\n", "pid=ACK\n");
  CGenCodeFrame frame(&s.doc);
  CGenCodeView* view = frame.TabbedView()->TabView(1);
  frame.ShowFile(s.inc, 1);
  // The point lies 20 pixels right of the margins and near the top, hence in the text; a point in
  // the margin gives no menu, as the end of the test shows. The same point serves both views.
  const QPoint inText(view->Edit()->MarginsWidth() + 20, 5);
  view->Edit()->setCursorPosition(0, 0);
  ASSERT_EQ(view->PacketsOfCaretLine().size(), 15u);
  std::unique_ptr<QMenu> menu(view->CreateContextMenu(inText));
  ASSERT_TRUE(menu);
  const std::vector<std::string> texts = MenuTexts(menu.get());
  // The plain menu has 7 entries, listed in full further down. The 11 jumps stand between them at
  // positions 4 to 14, so "List &Values" moves to 15 even though the line has 15 packets.
  ASSERT_EQ(texts.size(), 7u + 11u);
  const int first = view->PacketsOfCaretLine()[0];
  EXPECT_EQ(texts[4], "Position Trace View on Packet " + std::to_string(first));
  EXPECT_EQ(menu->actions()[14]->data().toUInt(), 9902u);
  EXPECT_EQ(texts[15], "List &Values\tCtrl+Alt+T");
  // A line without packets: no jump items, and the jump does nothing.
  view = frame.TabbedView()->TabView(0);
  frame.ShowFile(s.main, 1);
  view->Edit()->setCursorPosition(0, 0);
  // The value -1 is no packet index; if it is still there after the command, the handler was not
  // called.
  int jumped = -1;
  frame.SetJumpHandler([&](int packet) { jumped = packet; });
  menu.reset(view->CreateContextMenu(inText));
  EXPECT_EQ(MenuTexts(menu.get()), (std::vector<std::string>{"Cu&t\tCtrl+X", "&Copy\tCtrl+C", "&Paste\tCtrl+V", "-",
                                                             "List &Values\tCtrl+Alt+T", "-", "Toggle Outlining"}));
  frame.OnCommand(kCmdGoToTracePacket);
  EXPECT_EQ(jumped, -1);
  view->Edit()->setCursorPosition(16, 0);
  ASSERT_EQ(view->PacketsOfCaretLine().size(), 1u);
  frame.OnCommand(kCmdGoToTracePacket);
  EXPECT_EQ(jumped, view->PacketsOfCaretLine().at(0));
  // In the margin no menu opens.
  EXPECT_EQ(view->CreateContextMenu(QPoint(5, 5)), nullptr);
}

// Lines inside a collapsed block count as not visible, while the block's header line stays
// visible.
bool Visible(const CGenCodeEditCtrl& e, int line) { return e.SendScintilla(QsciScintilla::SCI_GETLINEVISIBLE, line) != 0; }

// The outline commands through the code view, with their enabled states.
TEST(GenCodeView, AutomaticAndOwnOutlining) {
  Script s("file_speed=FULL\n{\npid=OUT addr=1\npid=ACK\n}\npid=IN addr=1\npid=NAK\n; end\n");
  CGenCodeFrame frame(&s.doc);
  CGenCodeView* view = frame.CurrentView();
  CGenCodeEditCtrl& e = *view->Edit();
  e.SendScintilla(QsciScintilla::SCI_COLOURISE, 0, -1);
  auto enabled = [&](std::uint32_t id) { return view->QueryCommand(id).enabled; };
  // Automatic outlining at first: the parser's block, no blocks of one's own.
  EXPECT_EQ(view->QueryCommand(kCmdAutoOutlining).checked, 1);
  EXPECT_TRUE(e.IsFoldHeader(1));
  e.setSelection(5, 0, 7, 0);
  EXPECT_FALSE(enabled(kCmdHideSelection));
  EXPECT_FALSE(enabled(kCmdStopHidingCurrent));
  EXPECT_TRUE(enabled(kCmdStopOutlining));
  // 9883 collapses every block.
  view->OnCommand(kCmdCollapseOutline);
  EXPECT_FALSE(Visible(e, 2));
  EXPECT_FALSE(Visible(e, 4));
  EXPECT_TRUE(Visible(e, 5));
  // 9880 at a line inside the block opens it again.
  e.setCursorPosition(1, 0);
  view->OnCommand(kCmdToggleOutlineBlock);
  EXPECT_TRUE(Visible(e, 3));
  // 9885 off: the parser's block stays as one's own.
  view->OnCommand(kCmdAutoOutlining);
  EXPECT_EQ(view->QueryCommand(kCmdAutoOutlining).checked, 0);
  EXPECT_FALSE(enabled(kCmdStopOutlining));
  EXPECT_EQ(e.UserBlocks(), (std::vector<std::pair<int, int>>{{1, 4}}));
  // 9879 hides the selected lines; an edit above keeps the block on them.
  e.setSelection(5, 0, 7, 0);
  ASSERT_TRUE(enabled(kCmdHideSelection));
  view->OnCommand(kCmdHideSelection);
  EXPECT_EQ(e.UserBlocks(), (std::vector<std::pair<int, int>>{{1, 4}, {5, 6}}));
  EXPECT_FALSE(Visible(e, 6));
  e.insertAt("; new\n", 0, 0);
  // Pending events are run before the blocks are read, so that work posted by the edit has been
  // done.
  QApplication::processEvents();
  EXPECT_EQ(e.UserBlocks(), (std::vector<std::pair<int, int>>{{2, 5}, {6, 7}}));
  EXPECT_TRUE(e.IsFoldHeader(6));
  EXPECT_FALSE(e.IsFoldHeader(1));
  // 9881 at the caret removes that block only, showing its lines.
  e.setCursorPosition(7, 0);
  view->OnCommand(kCmdStopHidingCurrent);
  EXPECT_EQ(e.UserBlocks(), (std::vector<std::pair<int, int>>{{2, 5}}));
  EXPECT_TRUE(Visible(e, 7));
  EXPECT_FALSE(e.IsFoldHeader(6));
  // 9883 again: automatic, the parser's block collapsed; 9884 removes all.
  view->OnCommand(kCmdCollapseOutline);
  EXPECT_TRUE(e.UserBlocks().empty());
  EXPECT_FALSE(Visible(e, 3));
  view->OnCommand(kCmdStopOutlining);
  EXPECT_EQ(view->QueryCommand(kCmdAutoOutlining).checked, 0);
  EXPECT_TRUE(Visible(e, 3));
  for (int line = 0; line < e.lines(); ++line) EXPECT_FALSE(e.IsFoldHeader(line)) << line;
  // Without outlining nothing of it is enabled.
  view->OnCommand(kCmdEnableOutlining);
  for (std::uint32_t id : {kCmdHideSelection, kCmdToggleOutlineBlock, kCmdStopHidingCurrent, kCmdCollapseOutline,
                           kCmdAutoOutlining})
    EXPECT_FALSE(enabled(id)) << id;
}

TEST(GenCodeFrame, PrintWritesTheTabsTextAsPdf) {
  Script s;
  CGenCodeFrame frame(&s.doc);
  const std::string pdf = s.dir / "printed.pdf";
  std::string offered;
  // The handler stands in for the file dialog and records what was offered. The setter returns the
  // handler it replaces, which has to be put back afterwards: this lambda refers to locals of the
  // test and must not be called once they are gone.
  auto previous = platform::SetFileDialogHandler([&](platform::FileDialogRequest& r) {
    offered = r.fileName + "." + r.defaultExtension;
    return std::vector<std::string>{pdf};
  });
  frame.OnCommand(kCmdFilePrint);
  platform::SetFileDialogHandler(previous);
  EXPECT_EQ(offered, "main.pdf");
  // The first five bytes are enough to tell a PDF; the remaining content is left unchecked.
  EXPECT_EQ(Read(pdf).substr(0, 5), "%PDF-");
  // A folder that does not exist is reported.
  platform::RecordingMessageBoxes boxes;
  const std::string bad = s.dir / "no-such/x.pdf";
  previous = platform::SetFileDialogHandler([&](platform::FileDialogRequest&) { return std::vector<std::string>{bad}; });
  frame.OnCommand(kCmdFilePrint);
  platform::SetFileDialogHandler(previous);
  EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{"Unable to print to " + bad}));
  // One that may not be replaced (read-only, on a full disk) stays as it was.
  const std::string kept = s.dir / "kept.pdf";
  previous = platform::SetFileDialogHandler([&](platform::FileDialogRequest&) { return std::vector<std::string>{kept}; });
  // The callback prints onto the same path and returns the joined message texts of that one print.
  // It uses a recorder of its own, so that messages from the earlier prints in this test do not
  // mix with them.
  testsupport::ExpectOldFileKept(
      kept,
      [&](testsupport::WriteObstacle) {
        platform::RecordingMessageBoxes failed;
        frame.OnCommand(kCmdFilePrint);
        return testsupport::Joined(failed.Texts());
      },
      false);
  platform::SetFileDialogHandler(previous);
}

TEST(GenCodeView, StatusTextAndCommands) {
  Script s;
  CGenCodeFrame frame(&s.doc);
  CGenCodeView* view = frame.CurrentView();
  view->Edit()->setCursorPosition(2, 4);
  EXPECT_EQ(view->PositionText().toStdString(), "Ln 3, Col 5");
  EXPECT_FALSE(view->QueryCommand(kCmdClearAllBookmarks).enabled);
  frame.OnCommand(kCmdToggleBookmark);
  EXPECT_TRUE(view->QueryCommand(kCmdClearAllBookmarks).enabled);
  frame.OnCommand(kCmdToggleBreakpoint);
  EXPECT_TRUE(view->Edit()->HasBreakpoint(2));
  EXPECT_EQ(view->QueryCommand(kCmdShowLineNumbers).checked, 1);
  frame.OnCommand(kCmdShowLineNumbers);
  // A hidden margin is one with a width of 0, so the width tells whether the command took effect.
  // The outlining margin is checked in the same way below.
  EXPECT_EQ(view->Edit()->marginWidth(CGenCodeEditCtrl::kMarginLineNumbers), 0);
  frame.OnCommand(kCmdEnableOutlining);
  EXPECT_EQ(view->Edit()->marginWidth(CGenCodeEditCtrl::kMarginFold), 0);
  EXPECT_FALSE(view->QueryCommand(kCmdToggleAllOutlining).enabled);
  // F3 without a search text does nothing.
  platform::RecordingMessageBoxes boxes;
  frame.OnCommand(kCmdFindDown);
  EXPECT_TRUE(boxes.Texts().empty());
  // The search text is chosen so that it does not occur in the script; the failed search must
  // report it in quotes, exactly as it was set.
  frame.SetFindText("nothing-like-it");
  frame.OnCommand(kCmdFindDown);
  EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{"Cannot find the string \"nothing-like-it\""}));
}

TEST(GenCodeFrame, KeysOfTheEditorFrameComeBeforeTheMainWindows) {
  Script s("file_speed=FULL\npid=OUT\npid=IN\npid=ACK\npid=NAK\n");
  // The window is declared after the script and owns the frame as its central widget, so the frame
  // and its views are destroyed while the document still exists.
  QMainWindow window;
  auto* frame = new CGenCodeFrame(&s.doc);
  window.setCentralWidget(frame);
  // The main window binds some of the editor's keys too.
  int mainKeys = 0;
  for (const char* key : {"Ctrl+F2", "Shift+F2"}) {
    QAction* a = window.addAction(key);
    a->setShortcut(QKeySequence(key));
    // The counter has to stay at 0 to the end: it would rise if the main window took one of the
    // keys it shares with the editor.
    QObject::connect(a, &QAction::triggered, [&] { ++mainKeys; });
  }
  window.show();
  QApplication::setActiveWindow(&window);
  CGenCodeEditCtrl* e = frame->CurrentView()->Edit();
  e->setFocus();
  e->ToggleBookmark(1);
  e->setCursorPosition(3, 0);
  QTest::keyClick(e, Qt::Key_F2, Qt::ShiftModifier);  // Previous Bookmark
  int line = -1, index = -1;
  e->getCursorPosition(&line, &index);
  EXPECT_EQ(line, 1);
  // Shift+F3 searches upwards for the search text.
  frame->SetFindText("pid=OUT");
  e->setCursorPosition(4, 0);
  QTest::keyClick(e, Qt::Key_F3, Qt::ShiftModifier);
  e->getCursorPosition(&line, &index);
  EXPECT_EQ(line, 1);
  EXPECT_EQ(e->selectedText().toStdString(), "pid=OUT");
  // Ctrl+F2 toggles the caret line's bookmark.
  e->setCursorPosition(3, 0);
  QTest::keyClick(e, Qt::Key_F2, Qt::ControlModifier);
  EXPECT_NE(Markers(*e, 3) & (1 << CGenCodeEditCtrl::kMarkBookmark), 0);
  EXPECT_EQ(mainKeys, 0);
  // Esc, a key of the frame as well, still closes an open completion list.
  e->setCursorPosition(1, 4);
  // The caret stands right behind "pid=", where values can be offered. Both checks are asserted
  // because without an open list the Esc key would prove nothing.
  ASSERT_TRUE(e->ShowCompletion());
  ASSERT_TRUE(e->isListActive());
  QTest::keyClick(e, Qt::Key_Escape);
  EXPECT_FALSE(e->isListActive());
  // Esc closes the list without inserting its entry, so the line is unchanged.
  EXPECT_EQ(e->text(1).toStdString(), "pid=OUT\n");
}

TEST(GenCodeFrame, KeysTheEditorDoesNotHandleReachTheFrameAroundIt) {
  Script s;
  // A frame around the editor that handles Open.
  struct OuterFrame : platform::FrameWnd {
    // This frame counts how often Open reaches it. The editor frame has no use for Ctrl+O, so the
    // key pressed in the edit control has to travel outwards to the surrounding frame and arrive
    // exactly once.
    int opened = 0;
    OuterFrame() { OnCommandId(kCmdFileOpen, [this] { ++opened; }); }
  } outer;
  auto* frame = new CGenCodeFrame(&s.doc);
  outer.setCentralWidget(frame);
  outer.show();
  QApplication::setActiveWindow(&outer);
  CGenCodeEditCtrl* e = frame->CurrentView()->Edit();
  e->setFocus();
  QTest::keyClick(e, Qt::Key_O, Qt::ControlModifier);
  EXPECT_EQ(outer.opened, 1);
  // A command nobody handles or enables is not run.
  EXPECT_FALSE(frame->OnCommand(kCmdFileNew));
}

TEST(GenCodeFrame, ReadOnlyEditedIncludeBlocksTheSave) {
  platform::RecordingMessageBoxes boxes;
  Script s;
  CGenCodeFrame frame(&s.doc);
  // Both files are edited but just one of them is read-only. The save must notice this before it
  // writes anything, or the main script would be stored in its new form beside an old include.
  frame.TabbedView()->TabView(0)->Edit()->setText("file_speed=FULL\ninclude=\"inc.utg\"\n");
  frame.TabbedView()->TabView(1)->Edit()->setText("pid=NAK\n");
  fs::permissions(s.inc, fs::perms::owner_write, fs::perm_options::remove);
  // The permission bits do not stop root from writing, so the refusal can be tested only when the
  // access call confirms that the file is closed to this process.
  if (::access(s.inc.c_str(), W_OK) != 0) {  // not when run as root
    frame.OnCommand(kCmdFileSave);
    EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{"Unable to save changes, file inc.utg is read-only"}));
    // The old text of the main script proves that the save stopped before the first write and not
    // halfway through.
    EXPECT_EQ(Read(s.main), "file_speed=FULL\ninclude=\"inc.utg\"\npid=OUT addr=1 endp=0\n");  // nothing written
  }
  fs::permissions(s.inc, fs::perms::owner_write, fs::perm_options::add);
  // Writable: the editor's Save writes every edited file.
  frame.OnCommand(kCmdFileSave);
  EXPECT_EQ(Read(s.main), "file_speed=FULL\ninclude=\"inc.utg\"\n");
  EXPECT_EQ(Read(s.inc), "pid=NAK\n");
  EXPECT_FALSE(frame.TabbedView()->TabView(0)->IsModified());
}

TEST(GenCodeFrame, NewScriptIsEditableAndSavedUnderItsFirstPath) {
  platform::RecordingMessageBoxes boxes;
  testsupport::TestFolder dir;
  CUsbGenDocument doc;
  doc.SetAutoDelete(false);
  // A new document has no file on disk, yet it gets one tab, titled "New". Unlike a tab whose file
  // could not be read, it stays editable.
  ASSERT_TRUE(doc.OnNewDocument());
  CGenCodeFrame frame(&doc);
  ASSERT_EQ(frame.TabbedView()->TabCount(), 1);
  CGenCodeView* main = frame.TabbedView()->TabView(0);
  EXPECT_EQ(frame.TabbedView()->Tabs()->tabText(0).toStdString(), "New");
  EXPECT_FALSE(main->Edit()->isReadOnly());
  main->Edit()->setText("file_speed=FULL\npid=ACK\n");
  // Save of an untitled script: the path the user chose.
  const std::string target = dir / "first.utg";
  // The path is passed in directly, as if already chosen, so no file dialog is involved. The first
  // save must write the typed text and give the path to both the document and the tab.
  ASSERT_TRUE(doc.OnSaveDocument(target));
  EXPECT_EQ(Read(target), "file_speed=FULL\npid=ACK\n");
  EXPECT_EQ(doc.ScriptPath(), target);
  EXPECT_EQ(main->Path(), target);
  // The streamed text is evaluated on failure alone, and then the list has at least one entry for
  // front() to return.
  EXPECT_TRUE(boxes.Texts().empty()) << boxes.Texts().front();
}

TEST(GenCodeFrame, FindBoxKeepsTheLatestSearchFirst) {
  // The history is set before the frame is built, because the box is filled from it at that time.
  CGenCodeEditCtrl::FindHistory() = QStringList{"pid=IN", "addr"};
  Script s("file_speed=FULL\npid=OUT\npid=IN\npid=OUT\n");
  CGenCodeFrame frame(&s.doc);
  QComboBox* box = frame.FindBox();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->objectName().toStdString(), "9869");
  // The history seeds the box; its first entry is the search text.
  ASSERT_EQ(box->count(), 2);
  EXPECT_EQ(frame.FindText().toStdString(), "pid=IN");
  CGenCodeEditCtrl* e = frame.CurrentView()->Edit();
  // Typed in the box: searched, moved to the front once.
  box->setEditText("addr");
  // "addr" does not occur in the script, so the search fails with a message. It still counts as
  // the latest search: the entry moves to the front and the box keeps two entries, not three.
  platform::RecordingMessageBoxes boxes;
  frame.OnCommand(kCmdEditorFindBox);
  EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{"Cannot find the string \"addr\""}));
  EXPECT_EQ(box->count(), 2);
  EXPECT_EQ(box->itemText(0).toStdString(), "addr");
  // F3 searches down, Shift+F3 up, and the box follows the search text.
  frame.SetFindText("pid=OUT");
  e->setCursorPosition(0, 0);
  frame.OnCommand(kCmdFindDown);
  int line = -1, index = -1;
  e->getCursorPosition(&line, &index);
  EXPECT_EQ(line, 1);
  EXPECT_EQ(box->currentText().toStdString(), "pid=OUT");
  EXPECT_EQ(box->itemText(0).toStdString(), "pid=OUT");
  e->setCursorPosition(3, 7);
  frame.OnCommand(kCmdFindUp);
  e->getCursorPosition(&line, &index);
  EXPECT_EQ(line, 3);
  EXPECT_EQ(e->selectedText().toStdString(), "pid=OUT");
  // The box's own command keeps the direction last chosen (up).
  box->setEditText("pid=OUT");
  e->setCursorPosition(3, 0);
  frame.OnCommand(kCmdEditorFindBox);
  e->getCursorPosition(&line, &index);
  EXPECT_EQ(line, 1);
  // The three entries are "pid=OUT", "addr" and "pid=IN"; searching for the first of them
  // repeatedly has not added it again.
  EXPECT_EQ(box->count(), 3);
  EXPECT_EQ(CGenCodeEditCtrl::FindHistory().front().toStdString(), "pid=OUT");
}

// A search text typed into the tool bar's find box or into the Find
// dialog is searched as typed: the history's longer entries that begin
// with it do not complete it.
TEST(GenCodeFrame, TypedSearchTextsAreSearchedAsTyped) {
  // "pid=IN" begins with "pid", the text typed below. If the box completed from its history, the
  // search would run for the longer text.
  CGenCodeEditCtrl::FindHistory() = QStringList{"pid=IN", "addr"};
  Script s("file_speed=FULL\npid=OUT\npid=IN\n");
  CGenCodeFrame frame(&s.doc);
  frame.resize(1600, 400);  // wide enough for the tool bar's find box
  frame.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
  CGenCodeEditCtrl* e = frame.CurrentView()->Edit();
  auto type = [](QComboBox* box, const QString& text) {
    QLineEdit* edit = box->lineEdit();
    EXPECT_TRUE(edit->isVisible());
    QTest::mouseClick(edit, Qt::LeftButton, Qt::NoModifier, edit->rect().center());
    // The line edit of an editable combo box passes its focus on to the box, so the box is the one
    // to ask. Keys sent before it has the focus could be lost.
    EXPECT_TRUE(QTest::qWaitFor([box] { return box->hasFocus(); }));
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(edit, text);
    // The text is taken before Return is pressed, because the search may reorder the box's entries
    // and change what it shows.
    const std::string shown = edit->text().toStdString();
    QTest::keyClick(edit, Qt::Key_Return);
    QTest::qWait(20);
    return shown;
  };
  e->setCursorPosition(0, 0);
  EXPECT_EQ(type(frame.FindBox(), "pid"), "pid");
  EXPECT_EQ(e->selectedText().toStdString(), "pid");
  EXPECT_EQ(CGenCodeEditCtrl::FindHistory().front().toStdString(), "pid");

  // Ctrl+F in the editor opens the Find dialog; Enter in its box presses
  // its Find Next.
  e->setFocus();
  QTest::keyClick(e, Qt::Key_F, Qt::ControlModifier);
  CGenFindDialog* dialog = frame.FindDialog();
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
  e->setCursorPosition(0, 0);
  EXPECT_EQ(type(dialog->FindBox(), "pid="), "pid=");
  int line = -1, index = -1;
  e->getCursorPosition(&line, &index);
  EXPECT_EQ(line, 1);
  EXPECT_EQ(e->selectedText().toStdString(), "pid=");
}

TEST(GenCodeFrame, ReplaceReplacesOneOrAll) {
  Script s("file_speed=FULL\npid=OUT\npid=IN\npid=OUT\n");
  CGenCodeFrame frame(&s.doc);
  frame.OnCommand(kCmdEditReplace);
  CGenFindDialog* dialog = frame.FindDialog();
  ASSERT_NE(dialog, nullptr);
  ASSERT_NE(dialog->ReplaceEdit(), nullptr);
  CGenCodeEditCtrl* e = frame.CurrentView()->Edit();
  e->setCursorPosition(0, 0);
  // The search text is in lower case and the script has "pid=OUT", so the match must ignore case.
  // The replacement goes in as it was typed.
  dialog->FindBox()->setEditText("pid=out");
  dialog->ReplaceEdit()->setText("pid=SETUP");
  // The first press finds, the second replaces the found text and finds on.
  EXPECT_TRUE(dialog->ReplaceNext());
  EXPECT_EQ(e->text().toStdString(), "file_speed=FULL\npid=OUT\npid=IN\npid=OUT\n");
  EXPECT_TRUE(dialog->ReplaceNext());
  EXPECT_EQ(e->text().toStdString(), "file_speed=FULL\npid=SETUP\npid=IN\npid=OUT\n");
  int line = -1, index = -1;
  e->getCursorPosition(&line, &index);
  EXPECT_EQ(line, 3);
  // Replace All: every occurrence, one undo step; a text containing the
  // searched one is not replaced again.
  dialog->FindBox()->setEditText("IN");
  dialog->ReplaceEdit()->setText("IN IN");
  e->setText("pid=IN\npid=IN\n");
  // The new text contains the searched one twice. Searching inside inserted text would go on
  // replacing; continuing behind it gives exactly 2 replacements.
  EXPECT_EQ(dialog->ReplaceAll(), 2);
  EXPECT_EQ(e->text().toStdString(), "pid=IN IN\npid=IN IN\n");
  // One undo must take back both replacements, so they have to form a single undo step.
  e->undo();
  EXPECT_EQ(e->text().toStdString(), "pid=IN\npid=IN\n");
  // A read-only text refuses.
  platform::RecordingMessageBoxes boxes;
  e->setReadOnly(true);
  EXPECT_EQ(dialog->ReplaceAll(), 0);
  EXPECT_EQ(e->text().toStdString(), "pid=IN\npid=IN\n");
  EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{"You cannot edit the document!"}));
  // Find opens the dialog without the replace row.
  frame.OnCommand(kCmdEditFind);
  // The dialog is asked for again from the frame, since the form without a replace row need not be
  // the object that "dialog" points to.
  EXPECT_EQ(frame.FindDialog()->ReplaceEdit(), nullptr);
}

TEST(GenCodeFrame, CaptionNamesTheScriptFile) {
  // An empty path, as an unsaved script has, gives the bare title; otherwise the file name without
  // its folders is added in brackets.
  const struct {
    const char* path;
    const char* caption;
  } cases[] = {{"", "Gen"}, {"/a/b/main.utg", "Gen - [main.utg]"}};
  for (const auto& c : cases) EXPECT_EQ(CGenCodeFrame::CaptionText("Gen", c.path).toStdString(), c.caption);
  // The handler follows a save under a new name.
  Script s;
  CGenCodeFrame frame(&s.doc);
  std::string seen;
  frame.SetCaptionHandler([&](const std::string& path) { seen = path; });
  // Setting the handler already calls it with the current path, so the caption is right without
  // waiting for the next save.
  EXPECT_EQ(seen, s.main);
  const std::string target = s.dir / "renamed.utg";
  ASSERT_TRUE(s.doc.OnSaveDocument(target));
  EXPECT_EQ(seen, target);
}

// ---- undo drop-down ---------------------------------------------------------------------

TEST(GenUndoDropDown, ThreeActionsUndoneAtOnce) {
  Script s;
  CGenCodeFrame frame(&s.doc);
  CGenCodeView* view = frame.CurrentView();
  CGenCodeEditCtrl* e = view->Edit();
  // The list is filled without opening the menu. With nothing edited yet it has to be empty, and
  // the label with it.
  frame.UndoButton()->PrepareDropDown();
  EXPECT_EQ(frame.UndoButton()->Bar()->List()->count(), 0);
  EXPECT_TRUE(frame.UndoButton()->Bar()->Label().isEmpty());
  const QString original = e->text();
  e->setCursorPosition(0, 0);
  // Two typed letters count as one "Typing" action. Together with Enter, Backspace, the cut and
  // the paste this makes five actions from six steps, and the drop-down lists them with the latest
  // first. The cut also supplies the clipboard for the paste.
  QTest::keyClicks(e, "ab");
  QTest::keyClick(e, Qt::Key_Return);
  QTest::keyClick(e, Qt::Key_Backspace);
  e->setSelection(1, 0, 1, 3);
  e->CutSelection();
  e->setCursorPosition(0, 0);
  e->PasteText();
  frame.UndoButton()->PrepareDropDown();
  CUndoBar* bar = frame.UndoButton()->Bar();
  std::vector<std::string> names;
  for (int i = 0; i < bar->List()->count(); ++i) names.push_back(bar->List()->item(i)->text().toStdString());
  EXPECT_EQ(names, (std::vector<std::string>{"Paste", "Cut", "Backspace", "Enter", "Typing"}));
  bar->PointAt(2);
  EXPECT_EQ(bar->Label().toStdString(), "Undo 3 Actions");
  EXPECT_EQ(bar->SelectedCount(), 3);
  // The signal is sent by hand in place of a mouse click and takes the same way through the
  // button: the count is stored and the actions are undone.
  emit bar->Chosen(bar->SelectedCount());
  EXPECT_EQ(frame.UndoButton()->ChosenCount(), 3);
  // Of five actions three are undone, which leaves Enter and Typing. The redo names are in the
  // order of redoing, so Backspace, undone last, comes first.
  EXPECT_EQ(view->ActionNames(false), QStringList({"Enter", "Typing"}));
  EXPECT_EQ(view->ActionNames(true), QStringList({"Backspace", "Cut", "Paste"}));
  // Asking for more than there are undoes what there is.
  EXPECT_EQ(e->UndoActions(5), 2);
  EXPECT_EQ(e->text(), original);
  EXPECT_EQ(e->RedoActions(1), 1);
  EXPECT_EQ(view->ActionNames(false), QStringList({"Typing"}));
}

// ---- errors view -----------------------------------------------------------------------

TEST(GenErrorsView, TextsIconsAndElision) {
  CGenErrorsView view;
  view.resize(800, 200);
  const std::string longPath = "/a/very/long/folder/name/that/goes/on/and/on/for/a/while/script.utg";
  // The values of an entry are message, code, line and file. The three entries cover a code beyond
  // the known images, a line of 0, which is left out of the text, and an empty file name, which
  // leaves the column blank even though a line is given.
  view.Fill({{"bad key", 3, 12, longPath}, {"no line", 1, 0, "/x/y.utg"}, {"no file", 2, 4, ""}});
  ASSERT_EQ(view.topLevelItemCount(), 3);
  EXPECT_EQ(view.topLevelItem(0)->data(0, Qt::UserRole + 1).toInt(), 0);  // code 3 shows image 0
  EXPECT_EQ(view.topLevelItem(1)->data(0, Qt::UserRole + 1).toInt(), 1);
  EXPECT_EQ(view.topLevelItem(1)->text(1).toStdString(), "/x/y.utg");
  EXPECT_TRUE(view.topLevelItem(2)->text(1).isEmpty());
  EXPECT_EQ(view.topLevelItem(0)->text(2).toStdString(), "bad key");
  // Resizing the column makes the view work out its texts again. At 120 pixels the path is
  // shortened in the middle with an ellipsis character, while its beginning and the line number
  // remain; at 700 the whole path returns from the stored entry.
  view.header()->resizeSection(1, 120);
  const QString narrow = view.topLevelItem(0)->text(1);
  EXPECT_TRUE(narrow.contains(QChar(0x2026))) << narrow.toStdString();
  EXPECT_TRUE(narrow.startsWith("/a/") && narrow.endsWith(" (12)")) << narrow.toStdString();
  view.header()->resizeSection(1, 700);
  EXPECT_EQ(view.topLevelItem(0)->text(1).toStdString(), longPath + " (12)");
  // Without an owner a double click does nothing.
  view.setCurrentItem(view.topLevelItem(0));
  // The row is selected here, so the missing owner is the one reason left for the refusal.
  EXPECT_FALSE(view.ActivateSelected());
}

TEST(GenErrorsView, DoubleClickShowsTheEntryInItsTab) {
  Script s("file_speed=FULL\ninclude=\"inc.utg\"\n", "pid=ACK\n\n\nbogus=1\n");
  CGenCodeFrame frame(&s.doc);
  frame.ShowErrors(true);
  CGenErrorsView* errors = frame.GetErrorsView();
  ASSERT_GE(errors->topLevelItemCount(), 1);
  // Without a selected row nothing may be shown. Making an item current afterwards selects it as
  // well, and the same call succeeds.
  errors->clearSelection();
  EXPECT_FALSE(errors->ActivateSelected());
  errors->setCurrentItem(errors->topLevelItem(0));
  EXPECT_TRUE(errors->ActivateSelected());
  int line = 0, index = 0;
  frame.CurrentView()->Edit()->getCursorPosition(&line, &index);
  EXPECT_EQ(frame.CurrentView()->Path(), s.inc);
  EXPECT_EQ(line, 3);
}

TEST(GenErrorsView, FilledAgainWhenTheDocumentReportsALoad) {
  Script s("file_speed=FULL\ninclude=\"inc.utg\"\n", "pid=ACK\nbogus=1\n");
  CGenCodeFrame frame(&s.doc);
  CGenErrorsView* errors = frame.GetErrorsView();
  EXPECT_EQ(errors->topLevelItemCount(), 1);
  frame.ShowErrors(false);
  Write(s.inc, "pid=ACK\n");
  // The model is rebuilt directly and not through the document's open, so no hint goes out. Its
  // error list is now empty while the view still shows the row from its own copy, which makes it
  // visible which hint causes a refill.
  s.doc.Model().BuildRowsFromScript(s.main);
  ASSERT_TRUE(s.doc.Model().Errors().empty());
  s.doc.UpdateAllViews(nullptr, kHintLevelBuilt);
  EXPECT_EQ(errors->topLevelItemCount(), 1);  // other hints leave the list
  s.doc.UpdateAllViews(nullptr, kHintOpened);
  EXPECT_EQ(errors->topLevelItemCount(), 0);
  EXPECT_FALSE(frame.ErrorsShown());  // filling does not show the row
  // The document's own open sends it: a hidden list follows a load that
  // found no errors.
  Write(s.inc, "pid=ACK\nbogus=1\n");
  ASSERT_TRUE(s.doc.OnOpenDocument(s.main));
  EXPECT_EQ(errors->topLevelItemCount(), 1);
  frame.ShowErrors(false);
  Write(s.inc, "pid=ACK\n");
  ASSERT_TRUE(s.doc.OnOpenDocument(s.main));
  EXPECT_EQ(errors->topLevelItemCount(), 0);
  EXPECT_FALSE(frame.ErrorsShown());
}

// ---- repeat combo and tools pane ----------------------------------------------------------

TEST(GenRepeatCombo, TypedTextsAreNormalised) {
  CRepeatComboButton combo;
  EXPECT_EQ(combo.count(), 10);
  EXPECT_EQ(combo.currentText().toStdString(), "Run once");
  EXPECT_EQ(combo.GetRepeatCount(), 1);
  int set = 0;
  combo.SetRepeatSetter([&](int count) { set = count; });
  // The number at the start of the text decides: "12 x" gives 12, text without a number gives 1
  // and 0 is raised to 1. The largest finite count is 16382; from 16383 on the box shows
  // "Infinite" and the setter gets -1.
  const struct {
    const char* typed;
    const char* shown;
    int count;
  } cases[] = {{"7", "7 times", 7},          {"16382 times", "16382 times", 16382}, {"16383", "Infinite", -1},
               {"1", "Run once", 1},         {"abc", "Run once", 1},               {"Infinite", "Infinite", -1},
               {"0 times", "Run once", 1},   {"12 x", "12 times", 12}};
  for (const auto& c : cases) {
    combo.setEditText(c.typed);
    combo.Normalize();
    EXPECT_EQ(combo.currentText().toStdString(), c.shown) << c.typed;
    EXPECT_EQ(set, c.count) << c.typed;
  }
  // Setting a count by program follows the same limits as typing: 16383 shows as "Infinite", just
  // like -1.
  const struct {
    int count;
    const char* shown;
  } shown[] = {{-1, "Infinite"}, {16383, "Infinite"}, {1, "Run once"}, {3, "3 times"}};
  for (const auto& c : shown) {
    combo.SetRepeatCount(c.count);
    EXPECT_EQ(combo.currentText().toStdString(), c.shown) << c.count;
  }
}

TEST(GenToolsView, DashedLineMovesFourPixelsAStep) {
  CGenToolsView view;
  // The pane is 20 pixels wide, so the line runs down the middle at x 10 and x 2 lies beside it in
  // the plain background.
  view.resize(20, 100);
  EXPECT_EQ(view.Phase(), -1);
  QImage image(20, 100, QImage::Format_RGB32);
  // The first step draws offset 0: a dash from y 0 to 12, dark blue to 20.
  view.SetGenerating(1);
  view.render(&image);
  EXPECT_EQ(image.pixelColor(10, 6), QColor(Qt::white));
  EXPECT_EQ(image.pixelColor(10, 16), QColor(0, 0, 0x80));
  EXPECT_EQ(image.pixelColor(2, 50), QColor(0, 0, 0x80));
  // The second one draws offset 4: every dash 4 pixels further down.
  view.SetGenerating(1);
  view.render(&image);
  // With offset 4 the first dash covers y 4 to 16, so y 0 has become background and y 10 is still
  // white.
  EXPECT_EQ(image.pixelColor(10, 0), QColor(0, 0, 0x80));
  EXPECT_EQ(image.pixelColor(10, 10), QColor(Qt::white));
  std::vector<int> offsets;
  for (int i = 0; i < 6; ++i) {
    offsets.push_back(view.Offset());
    view.SetGenerating(1);
  }
  // Dash and gap together are 20 pixels, five steps of 4. After 16 the table therefore starts at 0
  // again without a visible jump.
  EXPECT_EQ(offsets, (std::vector<int>{8, 12, 16, 0, 4, 8}));
  // Eight steps have been drawn, and the phase is the table index for the next one: index 3,
  // offset 12.
  EXPECT_EQ(view.Phase(), 3);
  view.SetGenerating(0);
  view.render(&image);
  EXPECT_EQ(image.pixelColor(10, 0), QColor(0, 0, 0x80));
}

TEST(GenMiniEditor, PrevAndNextStepThroughThePackets) {
  Script s("file_speed=FULL\n; a comment\npid=OUT addr=1 endp=0\npid=ACK\n", "pid=ACK\n");
  CMiniEditorDlg dialog(s.doc);
  const int count = static_cast<int>(s.doc.Model().RowLines().size());
  ASSERT_GE(count, 2);
  EXPECT_FALSE(dialog.PrevEnabled());
  EXPECT_TRUE(dialog.NextEnabled());
  // The speed and the comment make no packets, so packet 0 comes from the third line. Packets
  // count from 0 and lines from 1.
  EXPECT_EQ(dialog.Label().toStdString(), "Packet 0 : Line 3");
  EXPECT_EQ(dialog.Editor()->textCursor().selectedText().toStdString(), "pid=OUT addr=1 endp=0");
  // Three more presses than there are packets: those beyond the last one must do nothing, and the
  // index stops at count - 1.
  for (int i = 0; i < count + 3; ++i) dialog.Next();
  EXPECT_EQ(dialog.Index(), count - 1);
  EXPECT_FALSE(dialog.NextEnabled());
  dialog.Prev();
  EXPECT_EQ(dialog.Index(), count - 2);
  EXPECT_TRUE(dialog.NextEnabled());
  EXPECT_EQ(dialog.Label().toStdString(), "Packet " + std::to_string(count - 2) + " : Line " + std::to_string(dialog.Line()));
}

TEST(GenMiniEditor, PacketsOfAnIncludedFileShowThatFile) {
  Script s;  // the include's ACK, then the main file's OUT
  CMiniEditorDlg dialog(s.doc);
  std::vector<std::pair<std::string, std::string>> shown;  // file, selected line
  for (int i = 0; i < static_cast<int>(s.doc.Model().RowLines().size()); ++i) {
    dialog.ShowPacketIndex(i);
    shown.emplace_back(dialog.File(), dialog.Editor()->textCursor().selectedText().toStdString());
  }
  EXPECT_EQ(shown, (std::vector<std::pair<std::string, std::string>>{{s.inc, "pid=ACK"},
                                                                      {s.main, "pid=OUT addr=1 endp=0"}}));
  // The last packet belongs to the main script, so the editor must have gone back from the include
  // to that file and show its whole text.
  EXPECT_EQ(dialog.Editor()->toPlainText().toStdString(), Read(s.main));
}

}  // namespace

namespace {

// The tool bar's View Options button clicked with the mouse: it shows
// checked while its menu is open and unchecked once the menu closed, be it
// by Esc, by a click beside it or by one of its entries, click after click.
TEST(GenCodeFrame, ViewOptionsIsCheckedWhileItsMenuIsOpen) {
  Script s;
  QMainWindow window;
  auto* frame = new CGenCodeFrame(&s.doc);
  window.setCentralWidget(frame);
  window.resize(900, 500);
  window.show();
  QApplication::setActiveWindow(&window);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QAction* options = nullptr;
  for (QAction* a : frame->ToolBar()->actions())
    if (a->text() == "View Options") options = a;
  ASSERT_NE(options, nullptr);
  // The click has to hit the real button, so the widget that the tool bar made for the action is
  // looked up.
  auto* button = qobject_cast<QToolButton*>(frame->ToolBar()->widgetForAction(options));
  ASSERT_NE(button, nullptr);
  QMenu* menu = frame->OptionsMenu();
  auto open = [&] {
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    // The wait's result is returned so that the caller can assert it; going on without an open
    // menu would send the closing clicks nowhere.
    return testsupport::WaitFor([&] { return QApplication::activePopupWidget() == menu; }, "the View Options menu",
                                10000);
  };
  auto closed = [&] {
    return testsupport::WaitFor([&] { return QApplication::activePopupWidget() == nullptr; }, "the menu closed",
                                10000);
  };
  EXPECT_FALSE(button->isChecked());
  // The ways of closing are run one after the other on the same button, so a checked state left
  // over from one would show up in the next. The point (-20, -20) lies outside the menu, which
  // still receives the click because an open popup takes the mouse.
  const struct {
    const char* how;
    std::function<void()> close;
  } closings[] = {
      {"Esc", [&] { QTest::keyClick(menu, Qt::Key_Escape); }},
      {"a click beside the menu", [&] { QTest::mouseClick(menu, Qt::LeftButton, {}, QPoint(-20, -20)); }},
      {"Esc again", [&] { QTest::keyClick(menu, Qt::Key_Escape); }},
      {"Show Line Numbers", [&] {
         for (QAction* a : menu->actions())
           if (a->text() == "Show Line Numbers") QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
       }},
  };
  for (const auto& closing : closings) {
    SCOPED_TRACE(closing.how);
    ASSERT_TRUE(open());
    EXPECT_TRUE(button->isChecked()) << "not checked while its menu is open";
    closing.close();
    // The button is looked at only after the popup is really gone, because its state changes with
    // the closing of the menu.
    ASSERT_TRUE(closed());
    EXPECT_FALSE(button->isChecked()) << "still checked with its menu closed";
  }
}

}  // namespace
