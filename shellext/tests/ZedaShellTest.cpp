// The shell extension: extension list, descriptions, comment column,
// thumbnail and the command that fronts them, on trace files made byte by
// byte (header plus navigator block).
#include <cstdio>
#include <cstdlib>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QProcess>

#include <gtest/gtest.h>

#include "documents/TraceFileHeader.h"
#include "platform/core/Profile.h"
#include "platform/ui/Dialog.h"
#include "shellext/AnalyzerDocShell.h"
#include "shellext/CTraceInfoPage.h"
#include "shellext/TraceThumbnail.h"
#include "shellext/ZedaShellCommand.h"
#include "tools/testsupport/HookGuard.h"
#include "tools/testsupport/OldFileKept.h"
#include "tools/testsupport/TestFolder.h"
#include "tools/testsupport/ui/OffscreenEnvironment.h"
#include "trace/NavigatorBlock.h"

namespace {

// The initialiser registers the environment before main runs the tests; GoogleTest owns the object
// afterwards.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new testsupport::OffscreenEnvironment("zedashell"));

using zedashell::AnalyzerDocShell;
using zedashell::ExtensionEntry;

// A pane whose every sample holds group `group` (colour `color`).
navblock::Pane FullPane(int key, const std::string& name, std::uint8_t group, std::uint32_t color) {
  navblock::Pane pane;
  pane.key = key;
  pane.name = name;
  navblock::Group g;
  g.id = group;
  g.color = color;
  g.priority = 1;
  pane.groups.push_back(g);
  // Each sample's mask has just the group's bit set: group 2 gives 1 << 2 = 4.
  pane.masks.fill(1u << group);
  return pane;
}

// A trace file: the header (changed by `edit`) and, when given, the
// navigator block after it.
std::string WriteTrace(const std::string& path, const std::function<void(TraceFileHeader&)>& edit = {},
                       const std::vector<std::uint8_t>& navigator = {}, int statedLength = -1) {
  TraceFileHeader header;
  // Five items are what the expected "Number of Packets:   5" texts rest on.
  header.SetItemCount(5);
  // A stated length overrides the real one, so a header can claim more bytes than are stored. -1
  // means the block's own size, and 0 with no block writes an entry of length zero.
  if (!navigator.empty() || statedLength >= 0)
    header.SetSection(TraceSection::kNavigator, TraceFileHeader::kSize,
                      statedLength >= 0 ? statedLength : static_cast<int>(navigator.size()));
  // Runs after the defaults, so a test can replace the item count or the section entry.
  if (edit) edit(header);
  // Truncates an existing file, which lets tests reuse one name for several cases. The stream
  // closes on return, so the caller reads complete contents.
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(header.Data()), TraceFileHeader::kSize);
  out.write(reinterpret_cast<const char*>(navigator.data()), static_cast<std::streamsize>(navigator.size()));
  return path;
}

std::vector<std::uint8_t> ThreePanes() {
  // Each pane has its own group and colour, so a strip drawn with another pane's data shows up as
  // a wrong colour. The colours hold red in the low byte: red, green and blue in this order.
  navblock::Block block;
  block.panes = {FullPane(1, "Errors", 2, 0x0000FF), FullPane(2, "Resets", 3, 0x00FF00),
                 FullPane(3, "Data", 4, 0xFF0000)};
  return navblock::Write(block);
}

void WriteExtensions(const std::vector<std::pair<std::string, std::string>>& values) {
  // Removed first, otherwise keys of an earlier test would stay in the list.
  std::filesystem::remove(zedashell::ProfilePath());
  platform::Profile profile(zedashell::ProfilePath());
  for (const auto& [key, value] : values) profile.WriteString("Extensions", key, value);
  // Written out now, because AnalyzerDocShell opens the profile by its path and does not see this
  // object.
  profile.Flush();
}

class ZedaShell : public ::testing::Test {
 protected:
  // Each test starts with ".usb" alone being served. A shell reads the list when constructed, so
  // later changes to the profile need a new shell or UpdateFileExtList.
  void SetUp() override { WriteExtensions({{".usb", "Packet"}}); }
  testsupport::TestFolder folder_;
};

TEST_F(ZedaShell, ExtensionListComesFromTheProfileAndStaysBounded) {
  EXPECT_EQ(AnalyzerDocShell().Extensions().size(), 1u);
  EXPECT_EQ(AnalyzerDocShell().Extensions()[0].extension, ".usb");
  EXPECT_EQ(AnalyzerDocShell().Extensions()[0].itemWord, "Packet");

  WriteExtensions({});
  EXPECT_TRUE(AnalyzerDocShell().Extensions().empty());
  // Covers the absent file, which UpdateFileExtList tests for before it opens a profile.
  std::filesystem::remove(zedashell::ProfilePath());
  AnalyzerDocShell shell;
  EXPECT_TRUE(shell.Extensions().empty());

  // 40 values: the first 32 are kept; an over-long word is skipped.
  std::vector<std::pair<std::string, std::string>> many;
  // 128 characters is one more than allowed. It stands first to show that a skipped entry takes no
  // place: .e0 to .e31 still fill all 32.
  many.push_back({".long", std::string(128, 'w')});
  for (int i = 0; i < 40; ++i) many.push_back({".e" + std::to_string(i), "Item"});
  WriteExtensions(many);
  // The same object is used again, so this also checks that a reload fills a list that was empty.
  shell.UpdateFileExtList();
  ASSERT_EQ(shell.Extensions().size(), zedashell::kMaxExtensions);
  EXPECT_EQ(shell.Extensions().front().extension, ".e0");
  // The entries keep the order of the profile; .e32 to .e39 are past the limit.
  EXPECT_EQ(shell.Extensions().back().extension, ".e31");
}

TEST_F(ZedaShell, DescriptionsOfHeaders) {
  struct Case {
    const char* what;
    std::function<void(TraceFileHeader&)> edit;
    bool longForm;
    std::string expected;  // whole text, or a part of it for the long form
  };
  const Case cases[] = {
      {"trigger and comment",
       [](TraceFileHeader& h) {
         // The two leading blanks of the comment are absent from the expected text.
         h.SetTriggerItem(2);
         h.SetText(TraceHeaderField::kComment, 128, "  first run");
       },
       false, "Number of Packets:   5\nTrigger Packet number:   2\nComment:   first run"},
      {"no trigger, blank comment",
       [](TraceFileHeader& h) { h.SetText(TraceHeaderField::kComment, 128, "     "); }, false,
       "Number of Packets:   5"},
      {"comment filling its field stops at the field's end",
       [](TraceFileHeader& h) {
         // Fills all 128 bytes without a terminating zero, so only the field's length can end the
         // text.
         std::memset(h.Data() + TraceHeaderField::kComment, 'x', 128);
         // Text in another field, which must not show up in the comment.
         h.SetText(TraceHeaderField::kSourceName, 64, "next field");
       },
       false, "Number of Packets:   5\nComment:   " + std::string(128, 'x')},
      {"plug-in part number from the extension's table",
       [](TraceFileHeader& h) {
         h.SetU16(TraceHeaderField::kSerialNumber, 42);
         // Bits 4 to 9 of 0x0011 give id 1, which the table knows as KV318RA, and the low four
         // bits give version 1.
         h.SetU16(TraceHeaderField::kPluginSlot1, 0x0011);
         // Bits 4 to 9 of 0x03F2 are all set, giving id 0x3F. The table has no such id, so the
         // name is UNKNOWN, while the version is still shown as 2.
         h.SetU16(TraceHeaderField::kPluginSlot2, 0x03F2);
       },
       true,
       "   QMXS Slot 1 -  Part Number: KV318RA,   PlugIn ID: 0x01,   Version: 0x1\r\n"
       "   QMXS Slot 2 -  Part Number: UNKNOWN,   PlugIn ID: 0x3F,   Version: 0x2\r\n"},
  };
  for (const Case& c : cases) {
    AnalyzerDocShell shell;
    // Each case overwrites the same file and reads it through a new shell.
    ASSERT_TRUE(shell.Load(WriteTrace(folder_ / "a.usb", c.edit)));
    std::string text;
    ASSERT_TRUE(shell.BuildDescription(c.longForm, text)) << c.what;
    if (c.longForm) {
      // The long form holds more than the slot lines, so it is searched and not compared whole.
      EXPECT_NE(text.find(c.expected), std::string::npos) << c.what << "\n" << text;
    } else {
      EXPECT_EQ(text, c.expected) << c.what;
    }
  }
}

TEST_F(ZedaShell, DescriptionOfUnreadableForeignAndUnservedFiles) {
  AnalyzerDocShell shell;
  std::string text;
  // The extension is served, but the file does not exist: the call succeeds and the text carries
  // the message.
  ASSERT_TRUE(shell.Load(folder_ / "missing.usb"));
  ASSERT_TRUE(shell.BuildDescription(false, text));
  EXPECT_EQ(text, "Unable to read file");

  // 1000 bytes are fewer than the 1024 of a header, so the read comes up short and the file counts
  // as foreign. The temporary stream closes at the end of the statement, before the file is read.
  std::ofstream(folder_ / "short.usb") << std::string(1000, 'Z');
  ASSERT_TRUE(shell.Load(folder_ / "short.usb"));
  ASSERT_TRUE(shell.BuildDescription(true, text));
  EXPECT_EQ(text, "File created by earlier version of Varnel analyzer software or not a trace file");

  // The extension is compared without case; one outside the list fails.
  ASSERT_TRUE(shell.Load(WriteTrace(folder_ / "B.USB")));
  // ".USB" matches the listed ".usb".
  EXPECT_TRUE(shell.BuildDescription(false, text));
  // The header is a valid one, so only the extension can make the description fail.
  ASSERT_TRUE(shell.Load(WriteTrace(folder_ / "b.txt")));
  EXPECT_FALSE(shell.BuildDescription(false, text));
  // The text still held the previous description; a refused call has to clear it.
  EXPECT_TRUE(text.empty());
  // Without a dot in the file name there is no extension to look up.
  ASSERT_TRUE(shell.Load(WriteTrace(folder_ / "noextension")));
  EXPECT_FALSE(shell.BuildDescription(false, text));

  // A path longer than 259 bytes is refused and the old one kept.
  EXPECT_FALSE(shell.Load("/" + std::string(259, 'p')));
  // The slash and 259 letters make 260 bytes, one over the limit, so Load returns before it
  // changes the path.
  EXPECT_EQ(shell.Path(), folder_ / "noextension");
}

TEST_F(ZedaShell, CommentColumn) {
  AnalyzerDocShell shell;
  std::string comment;
  const auto commented = [](TraceFileHeader& h) { h.SetText(TraceHeaderField::kComment, 128, "   bus hangs"); };
  EXPECT_EQ(shell.GetComment(WriteTrace(folder_ / "c.usb", commented), comment), AnalyzerDocShell::Column::kValue);
  // The three leading blanks are cut off.
  EXPECT_EQ(comment, "bus hangs");
  const auto blank = [](TraceFileHeader& h) { h.SetText(TraceHeaderField::kComment, 128, "   "); };
  EXPECT_EQ(shell.GetComment(WriteTrace(folder_ / "d.usb", blank), comment), AnalyzerDocShell::Column::kNoValue);
  // A served extension with no file behind it has no value, which differs from kNoData for an
  // extension outside the list.
  EXPECT_EQ(shell.GetComment(folder_ / "missing.usb", comment), AnalyzerDocShell::Column::kNoValue);
  // The file does hold a comment, but the extension is checked before the file is opened.
  EXPECT_EQ(shell.GetComment(WriteTrace(folder_ / "c.txt", commented), comment), AnalyzerDocShell::Column::kNoData);
  EXPECT_TRUE(comment.empty());
}

TEST(ZedaShellThumbnail, ThreePanesAt96PixelsHave31PixelStrips) {
  // Each strip is 96 / 3 - 1 = 31 pixels high: 12 for the text and 19 for the graph.
  const auto strips = zedashell::ThumbnailLayout(96, 96, 3, 12);
  ASSERT_EQ(strips.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(strips[i].text.top(), 31 * i);
    EXPECT_EQ(strips[i].text.height(), 12);
    EXPECT_EQ(strips[i].graph.top(), 31 * i + 12);
    EXPECT_EQ(strips[i].graph.left(), 1);
    // The 96 columns less one frame column on either side.
    EXPECT_EQ(strips[i].graph.width(), 94);
    EXPECT_EQ(strips[i].graph.height(), 31 - 12);
    // The frame starts one row above the graph and ends one row below it, so it is 19 + 2 = 21
    // rows high.
    EXPECT_EQ(strips[i].frame, QRect(0, 31 * i + 11, 96, 21));
  }
}

TEST_F(ZedaShell, ThumbnailDrawsEachPaneInItsGroupColour) {
  const std::string path = WriteTrace(folder_ / "t.usb", {}, ThreePanes());
  QImage image;
  ASSERT_TRUE(zedashell::ExtractThumbnail(path, 96, 96, image));
  ASSERT_EQ(image.size(), QSize(96, 96));
  // ExtractThumbnail measures the same default font, so the layout computed here gives the very
  // rectangles it drew into.
  const int text = QFontMetrics(QGuiApplication::font()).height();
  const auto strips = zedashell::ThumbnailLayout(96, 96, 3, text);
  const QRgb colours[] = {qRgb(0xFF, 0, 0), qRgb(0, 0xFF, 0), qRgb(0, 0, 0xFF)};  // COLORREF 0x00BBGGRR
  for (int i = 0; i < 3; ++i) {
    const QRect graph = strips[i].graph;
    // Guards the pixel checks: a font as high as the 31-pixel strip would leave no graph to look
    // at.
    ASSERT_GT(graph.height(), 0);
    EXPECT_EQ(image.pixel(graph.left(), graph.top()), colours[i]) << i;
    // The last column and row also have to be painted, which catches a graph drawn one pixel
    // short.
    EXPECT_EQ(image.pixel(graph.right(), graph.bottom()), colours[i]) << i;
    EXPECT_EQ(image.pixel(0, graph.top()), qRgb(0, 0, 0)) << i;          // the frame
    EXPECT_EQ(image.pixel(95, graph.top()), qRgb(0, 0, 0)) << i;
  }
  // The last strip starts at row 62 and its frame ends at row 93, so row 95 keeps the white fill.
  EXPECT_EQ(image.pixel(50, 95), qRgb(0xFF, 0xFF, 0xFF));  // below the last strip

  // Wider than the samples: drawn 3002 pixels wide.
  ASSERT_TRUE(zedashell::ExtractThumbnail(path, 5000, 30, image));
  // 5000 is clamped to 3002, while the height of 30 is within the limit and stays.
  EXPECT_EQ(image.width(), zedashell::kMaxThumbnailSize);
}

TEST_F(ZedaShell, NoThumbnailForMissingOrDamagedNavigators) {
  const std::vector<std::uint8_t> good = ThreePanes();
  std::vector<std::uint8_t> countPastEnd = good;
  // The file's length agrees with the header here, so the damage is found only by parsing the
  // block.
  countPastEnd[4] = 9;  // nine panes stated, three stored
  std::vector<std::uint8_t> noPanes = navblock::Write(navblock::Block{});
  struct Case {
    const char* what;
    std::vector<std::uint8_t> block;
    int statedLength;
  };
  // The zero length and the 100 bytes too many are refused from the header entry and the file
  // size. The other three state their true length and get as far as the block parser; the cut one
  // keeps just its first 100 bytes.
  const Case cases[] = {
      {"no navigator block", {}, 0},
      {"file shorter than the stated block", good, static_cast<int>(good.size()) + 100},
      {"pane count past the block's end", countPastEnd, -1},
      {"no panes", noPanes, -1},
      {"cut inside a pane", std::vector<std::uint8_t>(good.begin(), good.begin() + 100), -1},
  };
  for (const Case& c : cases) {
    QImage image;
    EXPECT_FALSE(zedashell::ExtractThumbnail(WriteTrace(folder_ / "n.usb", {}, c.block, c.statedLength), 96, 96, image))
        << c.what;
  }
  QImage image;
  // 2000 bytes fill a whole header, so it is the missing "Trace File" text that refuses this file.
  // It has no zero byte either, which exercises the bounded search.
  std::ofstream(folder_ / "foreign.usb") << std::string(2000, 'a');
  EXPECT_FALSE(zedashell::ExtractThumbnail(folder_ / "foreign.usb", 96, 96, image));
}

// A header may state any block length up to 2 GiB: a short file must be
// refused before memory is taken for it (run with a bounded address space).
// The thumbnail of `path` with the address space bounded to 512 MiB more
// than is in use: exit status 0 when it is refused.
// Its exit when the bound cannot be set: nothing would be shown.
constexpr int kCannotBoundMemory = 77;
[[noreturn]] void RefuseThumbnailInBoundedMemory(const std::string& path) {
  long pages = 0;
  // On Linux the first number in statm is the process's total virtual size in pages.
  std::ifstream("/proc/self/statm") >> pages;
  // Pages times page size gives the bytes in use; 512 << 20 adds 536870912 bytes to them.
  const rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + (512u << 20);
  const rlimit bounded{limit, limit};
  // The code differs from the 0 and 1 below, so the parent can tell a missing bound from a result.
  if (::setrlimit(RLIMIT_AS, &bounded) != 0) std::_Exit(kCannotBoundMemory);
  QImage image;
  // Leaves at once, without running exit handlers or static destructors in the child. The result
  // is turned round: a thumbnail that was drawn is the failure, status 1.
  std::_Exit(zedashell::ExtractThumbnail(path, 96, 96, image) ? 1 : 0);
}

TEST_F(ZedaShell, NoThumbnailNorHugeBufferForAStatedLengthPastTheFile) {
  // 0x7FFFFF00 is 2147483392 bytes, far more than the 512 MiB the child may add. A buffer of that
  // size could not be allocated, and the exception would end the child abnormally.
  const std::string path = WriteTrace(folder_ / "huge.usb", {}, ThreePanes(), 0x7FFFFF00);
  int code = -1;
  // The predicate runs in the parent and notes the child's exit code. It accepts a normal exit
  // with any code, so that the code can be judged afterwards.
  const auto exited = [&code](int status) {
    code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return WIFEXITED(status);
  };
  EXPECT_EXIT(RefuseThumbnailInBoundedMemory(path), exited, "");
  // Must come before the comparison with 0, which would otherwise report a failure where the
  // system just refuses the limit.
  if (code == kCannotBoundMemory) GTEST_SKIP() << "the address space cannot be bounded here";
  EXPECT_EQ(code, 0) << "the thumbnail was not refused";
}

TEST_F(ZedaShell, CommandLine) {
  const std::string trace = WriteTrace(folder_ / "cmd.usb", [](TraceFileHeader& h) {
    // The percent sign has to come through unchanged, both in the tip and in the comment.
    h.SetText(TraceHeaderField::kComment, 128, "100% busy");
  }, ThreePanes());
  // A valid trace under an extension that is not served. The text commands refuse it for the
  // extension, the thumbnail because it has no navigator block.
  WriteTrace(folder_ / "cmd.txt");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
  };
  // Status 1 stands for a file that cannot be served and 2 for a wrong command line. In both cases
  // the output stream has to stay empty.
  const Case cases[] = {
      {{"tip", trace}, 0, "Number of Packets:   5\nComment:   100% busy\n"},
      {{"comment", trace}, 0, "100% busy\n"},
      {{"tip", folder_ / "cmd.txt"}, 1, ""},
      {{"info", folder_ / "cmd.txt"}, 1, ""},
      {{"comment", folder_ / "cmd.txt"}, 1, ""},
      {{"tip", folder_ / "gone.usb"}, 1, ""},
      {{}, 2, ""},
      {{"tip"}, 2, ""},
      {{"frobnicate", trace}, 2, ""},
      {{"thumbnail", "--size", "0", trace, folder_ / "x.png"}, 2, ""},
      {{"thumbnail", "--size", "12x", trace, folder_ / "x.png"}, 2, ""},
      {{"thumbnail", trace}, 2, ""},
      {{"thumbnail", "--size", "64", folder_ / "cmd.txt", folder_ / "x.png"}, 1, ""},
  };
  for (const Case& c : cases) {
    std::ostringstream out, err;
    // The case without arguments has no first word to print, hence the test for empty.
    EXPECT_EQ(zedashell::RunZedaShell(c.args, out, err), c.status) << (c.args.empty() ? "" : c.args[0]);
    EXPECT_EQ(out.str(), c.out);
  }
  std::ostringstream out, err;
  // The same command with a usable trace, to show that the failures above come from their
  // arguments.
  ASSERT_EQ(zedashell::RunZedaShell({"thumbnail", "--size", "64", trace, folder_ / "t.png"}, out, err), 0) << err.str();
  EXPECT_EQ(QImage(QString::fromStdString(folder_ / "t.png")).size(), QSize(64, 64));
  // Every use of x.png above failed, and a failed command must not leave an image behind.
  EXPECT_FALSE(std::filesystem::exists(folder_ / "x.png"));
  // A thumbnail it may not replace (read-only, on a full disk) stays as it
  // was, and the command fails saying why.
  testsupport::ExpectOldFileKept(folder_ / "t.png", [&](testsupport::WriteObstacle) {
    // t.png exists from the successful run above, so it is the old file that has to survive.
    std::ostringstream ignored, failed;
    EXPECT_EQ(zedashell::RunZedaShell({"thumbnail", "--size", "64", trace, folder_ / "t.png"}, ignored, failed), 1);
    // The error text goes back to the helper as the reason the command gave.
    return failed.str();
  });
}

TEST_F(ZedaShell, PageShowsTheLongDescription) {
  const std::string trace = WriteTrace(folder_ / "p.usb", [](TraceFileHeader& h) { h.SetTriggerItem(3); });
  std::string title, text;
  // The handler stands in for the user: it reads the title and the label and returns a result, so
  // DoModal needs nobody to close the window.
  testsupport::HookGuard guard(&platform::Dialog::SetModalHandler, [&](platform::Dialog& dialog) {
    title = dialog.windowTitle().toStdString();
    text = dialog.GetDlgItemText(zedashell::CTraceInfoPage::kDescription);
    return 1;
  });
  std::ostringstream out, err;
  ASSERT_EQ(zedashell::RunZedaShell({"page", trace}, out, err), 0) << err.str();
  EXPECT_EQ(title, "Trace information");
  // rfind from position 0 tests for a prefix; what follows the first lines is left open. The
  // expected text has plain LF line ends, as the page converts them.
  EXPECT_EQ(text.rfind("Number of Packets:   5\nTrigger Packet number:   3\n\nRecorded with 'USBVantix' analyzer", 0), 0u)
      << text;
}

// A file it cannot open fails each command with the file and the reason,
// the page before it opens: nobody may be there to close it.
TEST_F(ZedaShell, ProgramFailsOnAMissingFileNamingItAndWhy) {
  const std::string gone = folder_ / "gone.usb";
  const std::string expected = "zedashell: Unable to read file " + gone + " (No such file or directory)\n";
  // One message fits all four commands, because each makes the same probe before any work of its
  // own.
  for (const char* command : {"info", "tip", "comment", "page"}) {
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The page command needs no screen to get as far as this failure.
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    program.setProcessEnvironment(environment);
    program.start(ZEDASHELL_PROGRAM, {command, QString::fromStdString(gone)});
    // A page that opened all the same would wait for a user, and this limit would report it.
    ASSERT_TRUE(program.waitForFinished(60000)) << command;
    EXPECT_EQ(program.exitCode(), 1) << command;
    // Compared whole, so any further message on the error stream fails the test too.
    EXPECT_EQ(program.readAllStandardError().toStdString(), expected) << command;
    EXPECT_EQ(program.readAllStandardOutput().toStdString(), "") << command;
  }
}

// The page with no display to show it on: the program says so and fails,
// rather than ending inside the platform plug-in.
TEST_F(ZedaShell, ProgramPageWithoutADisplayFailsSayingWhy) {
  const std::string trace = WriteTrace(folder_ / "nd.usb", {});
  const struct {
    // Without DISPLAY the program has only the offscreen platform to try; with a display that does
    // not answer it tries xcb first and then falls back.
    const char* display;  // null: not set
    std::string err;
  } cases[] = {
      {nullptr, "zedashell: the page needs a display: DISPLAY is not set\n"},
      {":8917", "zedashell: the page needs a display: cannot connect to display :8917\n"},
  };
  for (const auto& c : cases) {
    QProcess program;
    // The rest of the environment is inherited, so the program finds the profile written by SetUp.
    // It needs that, because the description is built before the display is checked.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // All three have to go: a platform asked for by name or a Wayland display would lead to
    // another choice or message.
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) environment.remove(name);
    if (c.display) environment.insert("DISPLAY", c.display);
    environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(folder_.path()));
    program.setProcessEnvironment(environment);
    program.start(ZEDASHELL_PROGRAM, {"page", QString::fromStdString(trace)});
    ASSERT_TRUE(program.waitForFinished(60000));
    // An abort inside the platform plug-in would show as a crash here, even before the exit code
    // is looked at.
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << c.err;
    EXPECT_EQ(program.exitCode(), 1) << c.err;
    EXPECT_EQ(program.readAllStandardError().toStdString(), c.err);
    EXPECT_EQ(program.readAllStandardOutput().toStdString(), "");
  }
}

// The program as the desktop's thumbnailer runs it.
TEST_F(ZedaShell, ProgramWritesThumbnailAndTip) {
  const std::string trace = WriteTrace(folder_ / "prog.usb", {}, ThreePanes());
  QProcess thumbnail;
  // The command line is the real one, so this also covers main, which creates the GUI application
  // that the pane names need.
  thumbnail.start(ZEDASHELL_PROGRAM,
                  {"thumbnail", "--size", "96", QString::fromStdString(trace), QString::fromStdString(folder_ / "p.png")});
  ASSERT_TRUE(thumbnail.waitForFinished(60000));
  EXPECT_EQ(thumbnail.exitCode(), 0) << thumbnail.readAllStandardError().toStdString();
  // The file is read back, so it has to be a readable image of the requested size and not merely
  // exist.
  EXPECT_EQ(QImage(QString::fromStdString(folder_ / "p.png")).size(), QSize(96, 96));

  QProcess tip;
  // For this command main creates no application object at all.
  tip.start(ZEDASHELL_PROGRAM, {"tip", QString::fromStdString(trace)});
  ASSERT_TRUE(tip.waitForFinished(60000));
  EXPECT_EQ(tip.exitCode(), 0);
  // Neither a trigger nor a comment is set, so one line remains, with the line end that the
  // command adds.
  EXPECT_EQ(tip.readAllStandardOutput().toStdString(), "Number of Packets:   5\n");
}

}  // namespace
