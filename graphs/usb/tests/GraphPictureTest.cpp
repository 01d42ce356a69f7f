// Pictures of graph areas: their size stacked and side by side, the 24-bit
// bitmap file, the format chosen by the extension, a failed write, the
// printed pages and the mail client's arguments (a stub on PATH).
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QPrinter>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "graphs/CBUView.h"
#include "graphs/draw/GraphSave.h"
#include "platform/core/MessageBox.h"
#include "platform/ui/QtSupport.h"
#include "platform/core/File.h"
#include "tools/testsupport/TestFolder.h"
#include "tools/tracetool/TraceTool.h"
#include "tools/tracetool/UsbTraceCommands.h"

namespace {

// Reads the whole file unchanged. A file that cannot be opened gives an empty string, so callers
// check the size or content before indexing.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Joins four bytes, lowest first, as bitmap headers store them. Going through uint8_t keeps a
// negative char from filling the upper bits, and the last byte is widened before the shift by 24
// so that it cannot overflow an int. A width of 700 is stored as BC 02 00 00: 188 + 2 * 256 = 700.
// The caller must make sure that at + 3 is inside the string.
std::uint32_t U32(const std::string& b, std::size_t at) {
  return static_cast<std::uint8_t>(b[at]) | static_cast<std::uint8_t>(b[at + 1]) << 8 |
         static_cast<std::uint8_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 3])) << 24;
}

// Message boxes answered and remembered.
struct Boxes {
  std::vector<std::string> texts;
  platform::MessageBoxHandler previous;
  Boxes() {
    // The handler captures this, so the object must stay where it is for as long as the handler is
    // installed. Answering IDOK at once keeps a failing save from waiting for a user.
    previous = platform::SetMessageBoxHandler([this](const platform::MessageBoxRequest& r) {
      texts.push_back(r.text);
      return platform::IDOK;
    });
  }
  // Puts back the handler that was there before, so nested or later tests do not call into a
  // destroyed object.
  ~Boxes() { platform::SetMessageBoxHandler(previous); }
};

struct TwoAreas {
  CBUView a, b;
  // The entries point at the members a and b, which are therefore declared first; a copy of this
  // struct would still point at the views of its source. The two sizes differ in both directions,
  // so a swapped maximum and sum shows up in the tests.
  std::vector<GraphPictureArea> areas{{&a, 300, 200}, {&b, 400, 100}};
  TwoAreas() { platform::EnsureQtApplication(); }
};

TEST(GraphPicture, SizesStackedAndSideBySide) {
  TwoAreas t;
  // Stacked: the wider area gives the width, max(300, 400) = 400, and the heights add up, 200 +
  // 100 = 300.
  EXPECT_EQ(GraphPictureSize(t.areas, true), QSize(400, 300));
  // Side by side: the widths add up, 300 + 400 = 700, and the higher area gives the height,
  // max(200, 100) = 200.
  EXPECT_EQ(GraphPictureSize(t.areas, false), QSize(700, 200));
  // What no area covers stays white.
  const QImage stacked = RenderGraphPicture(t.areas, true);
  // Row 150 belongs to the first area, which ends at x 299, so x 350 lies to its right.
  EXPECT_EQ(stacked.pixel(350, 150), qRgb(255, 255, 255));
  const QImage sideBySide = RenderGraphPicture(t.areas, false);
  // The second area covers x 300 to 699 but just 100 rows, so row 150 lies below it.
  EXPECT_EQ(sideBySide.pixel(500, 150), qRgb(255, 255, 255));
}

TEST(GraphPicture, BitmapIsA24BitFileOfThePictureSize) {
  TwoAreas t;
  testsupport::TestFolder folder;
  const std::string path = folder / "graph.bmp";
  ASSERT_TRUE(SaveGraphAsBitmap(path, t.areas, false));
  const std::string bytes = ReadAll(path);
  ASSERT_GE(bytes.size(), 54u);
  EXPECT_EQ(bytes.substr(0, 2), "BM");
  EXPECT_EQ(U32(bytes, 2), bytes.size());
  // The pixels start after the 14-byte file header and the 40-byte info header, hence 54. Width,
  // height and bits per pixel follow at offsets 18, 22 and 28.
  EXPECT_EQ(U32(bytes, 10), 54u);
  EXPECT_EQ(U32(bytes, 14), 40u);
  EXPECT_EQ(U32(bytes, 18), 700u);
  EXPECT_EQ(U32(bytes, 22), 200u);
  EXPECT_EQ(static_cast<int>(bytes[28]), 24);
  // Bitmap rows are padded to a multiple of 4 bytes. 700 * 3 = 2100 already is one, so no padding
  // enters the sum; another width could need it.
  EXPECT_EQ(bytes.size(), 54u + 700u * 3u * 200u);
  // The first stored row is the bottom one; its last pixel is white.
  EXPECT_EQ(bytes.substr(54 + 699 * 3, 3), std::string("\xFF\xFF\xFF", 3));
}

TEST(GraphPicture, FormatFollowsTheExtensionInAnyCase) {
  struct Case {
    const char* path;
    GraphFileFormat format;
  } cases[] = {{"a.bmp", GraphFileFormat::kBitmap}, {"a.BMP", GraphFileFormat::kBitmap},
               {"a.wmf", GraphFileFormat::kSvg},    {"a.WMF", GraphFileFormat::kSvg},
               {"a.Svg", GraphFileFormat::kSvg},    {"a.PDF", GraphFileFormat::kPdf},
               {"noext", GraphFileFormat::kBitmap}};
  // Old metafile names select SVG, and a name without an extension falls back to the bitmap.
  for (const Case& c : cases) EXPECT_EQ(GraphFormatForPath(c.path), c.format) << c.path;
}

TEST(GraphPicture, AFailedWriteNamesItsStepOnceAndLeavesNoFile) {
  TwoAreas t;
  testsupport::TestFolder folder;
  Boxes boxes;
  // The folder "missing" is never made, so the save fails at its first step, before there is a
  // file to write.
  const std::string path = folder / "missing/graph.bmp";
  EXPECT_FALSE(SaveGraphAsBitmap(path, t.areas, true));
  EXPECT_EQ(boxes.texts.size(), 1u);
  ASSERT_FALSE(boxes.texts.empty());
  EXPECT_EQ(boxes.texts.front(), "CreateFile\n\n" + path + " was not found. (No such file or directory)");
  EXPECT_FALSE(std::filesystem::exists(path));
  // A device the name leads to is no file of ours: refused before anything
  // is written, and it stays.
  if (std::filesystem::exists("/dev/full")) {
    boxes.texts.clear();
    EXPECT_FALSE(SaveGraphAsBitmap("/dev/full", t.areas, true));
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_NE(boxes.texts.front().find("CreateFile"), std::string::npos);
    // Still a character device: the save neither removed it nor put a regular file in its place.
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
  }
  // A file that outgrows the size limit is partial and removed.
  {
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // By default SIGXFSZ ends the process. Ignored, it lets the write fail with an error that the
    // save can report.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Lowers the soft limit alone; the hard limit stays, so the old value can be set again. The
    // picture needs 54 + 400 * 3 * 300 = 360054 bytes, far beyond 1000.
    small.rlim_cur = 1000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    boxes.texts.clear();
    const std::string big = folder / "big.bmp";
    // The result is kept and checked after the limit and the signal handler are back, because a
    // failed ASSERT would leave the test with both still changed.
    const bool written = SaveGraphAsBitmap(big, t.areas, true);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(written);
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_NE(boxes.texts.front().find("WriteFile"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(big));
  }
  // So does a full disk, and the picture saved before stays whole.
  {
    const std::string kept = folder / "kept.svg";
    ASSERT_TRUE(SaveGraphAsSvg(kept, t.areas, true));
    const std::string before = ReadAll(kept);
    // Set up after the first save, which must succeed, and gone at the end of this block, before
    // the next SVG is written to the same folder.
    platform::SimulatedFullDisk disk(folder.path(), 100);
    boxes.texts.clear();
    // Uses the other layout, so a replaced file would differ from the bytes read before.
    EXPECT_FALSE(SaveGraphAsSvg(kept, t.areas, false));
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_NE(boxes.texts.front().find("WriteFile"), std::string::npos);
    EXPECT_EQ(ReadAll(kept), before);
  }
  // The vector format writes a picture of the same size.
  const std::string svg = folder / "graph.svg";
  ASSERT_TRUE(SaveGraphAsSvg(svg, t.areas, true));
  EXPECT_NE(ReadAll(svg).find("viewBox=\"0 0 400 300\""), std::string::npos);
}

TEST(GraphPicture, PrintingGivesOneLandscapePagePerArea) {
  TwoAreas t;
  testsupport::TestFolder folder;
  const std::string pdf = folder / "graphs.pdf";
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(QString::fromStdString(pdf));
  ASSERT_TRUE(PrintGraphAreas(printer, t.areas));
  const std::string bytes = ReadAll(pdf);
  std::size_t pages = 0;
  // Counts pages by their /MediaBox entries; at + 1 steps past the current match.
  for (std::size_t at = bytes.find("/MediaBox"); at != std::string::npos; at = bytes.find("/MediaBox", at + 1)) {
    ++pages;
    // Wider than high.
    double x0, y0, x1, y1;
    ASSERT_EQ(std::sscanf(bytes.c_str() + at, "/MediaBox [%lf %lf %lf %lf]", &x0, &y0, &x1, &y1), 4);
    EXPECT_GT(x1 - x0, y1 - y0);
  }
  EXPECT_EQ(pages, 2u);
}

// A mail client stub that records its arguments and exits with a code.
// The mail pictures' private folder lies in the temporary folder, and each
// process empties it of earlier runs' pictures at its first use: test
// processes running side by side get a temporary folder of their own.
void UseOwnTemporaryFolder() {
  // A static initialiser runs once per process, so repeated calls leave TMPDIR alone.
  static const bool done = [] {
    setenv("TMPDIR", testsupport::ProcessFolder().c_str(), 1);
    return true;
  }();
  (void)done;
}

// Puts a script named xdg-email first on PATH. The comma expression sets TMPDIR before the test
// folder is made, and log and path are built from folder, so the member order matters.
struct MailStub {
  MailStub(const MailStub&) = delete;
  testsupport::TestFolder folder = (UseOwnTemporaryFolder(), testsupport::TestFolder());
  std::unique_ptr<testsupport::ScopedEnv> path;
  std::string log = folder / "args.txt";
  explicit MailStub(int exitCode) {
    const std::string script = folder / "xdg-email";
    std::ofstream out(script);
    // Writes one argument per line, then adds "attached" if the fourth argument, the picture's
    // path, names a file while the client runs.
    out << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << log << "'\n"
        << "test -f \"$4\" && echo attached >> '" << log << "'\nexit " << exitCode << "\n";
    // Closed before use: this flushes the script, and Linux refuses to execute a file that is
    // still open for writing.
    out.close();
    ::chmod(script.c_str(), 0755);
    path = std::make_unique<testsupport::ScopedEnv>("PATH", folder.path() + ":" + std::getenv("PATH"));
  }
  std::vector<std::string> Args() {
    std::istringstream in(ReadAll(log));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
};

TEST(GraphMail, TheMailClientGetsSubjectAndPictureAsArguments) {
  TwoAreas t;
  MailStub stub(0);
  Boxes boxes;
  // The shell characters in the title must arrive as plain text within one argument.
  ASSERT_TRUE(SendGraphByMail(t.areas, true, "my trace; rm -rf x.usb"));
  const std::vector<std::string> args = stub.Args();
  // Four arguments plus the stub's "attached" line.
  ASSERT_EQ(args.size(), 5u);
  EXPECT_EQ(args[0], "--subject");
  EXPECT_EQ(args[1], "Bus utilization for trace file 'my trace; rm -rf x.usb'");
  EXPECT_EQ(args[2], "--attach");
  // The picture is named as the mail shows it, in a private folder.
  const std::filesystem::path picture(args[3]);
  EXPECT_EQ(picture.filename(), "Bus utilization.bmp");
  EXPECT_EQ(picture.parent_path().filename().string().rfind("Varnel", 0), 0u);
  EXPECT_EQ(picture.parent_path().parent_path(), std::filesystem::path(GraphTempFolder()));
  struct stat st {};
  ASSERT_EQ(::stat(GraphTempFolder().c_str(), &st), 0);
  // Only the owner may enter the folder.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(args[4], "attached");
  EXPECT_TRUE(boxes.texts.empty());
}

TEST(GraphMail, FailuresOfTheMailClient) {
  struct Case {
    int exitCode;
    const char* message;
  } cases[] = {{3, "Unable to load mail system support."}, {1, "Send Mail failed to send message."},
               {4, "Send Mail failed to send message."}};
  // The fixtures are made anew for each exit code, so messages and logged arguments do not carry
  // over.
  for (const Case& c : cases) {
    TwoAreas t;
    MailStub stub(c.exitCode);
    Boxes boxes;
    EXPECT_FALSE(SendGraphByMail(t.areas, true, "t.usb"));
    EXPECT_EQ(boxes.texts, std::vector<std::string>{c.message}) << c.exitCode;
    // The picture of a failed mail is removed.
    const std::vector<std::string> args = stub.Args();
    ASSERT_GE(args.size(), 4u);
    EXPECT_FALSE(std::filesystem::exists(args[3]));
  }
  // No mail client at all.
  UseOwnTemporaryFolder();
  TwoAreas t;
  testsupport::TestFolder empty;
  // PATH holds nothing but an empty folder, so xdg-email cannot be found; the message is the same
  // as for exit code 3.
  testsupport::ScopedEnv path("PATH", empty.path());
  Boxes boxes;
  EXPECT_FALSE(SendGraphByMail(t.areas, true, "t.usb"));
  EXPECT_EQ(boxes.texts, std::vector<std::string>{"Unable to load mail system support."});
}

TEST(GraphMail, AClientThatKeepsItsComposeWindowOpenIsNotKilled) {
  UseOwnTemporaryFolder();
  TwoAreas t;
  testsupport::TestFolder folder;
  const std::string marker = folder / "closed";
  {
    std::ofstream out(folder / "xdg-email");
    // The marker is written after the sleep, so it appears only if the script was left to run to
    // its end.
    out << "#!/bin/sh\nsleep 1\necho closed > '" << marker << "'\n";
  }
  ::chmod((folder / "xdg-email").c_str(), 0755);
  // The rest of PATH stays because the script needs the sleep command.
  testsupport::ScopedEnv path("PATH", folder.path() + ":" + std::getenv("PATH"));
  Boxes boxes;
  EXPECT_TRUE(SendGraphByMail(t.areas, true, "t.usb", {}, 100));
  EXPECT_TRUE(boxes.texts.empty());
  // The client ends by itself later.
  for (int i = 0; i < 400 && !std::filesystem::exists(marker); ++i) {
    // Keeps Qt's events running during the wait, which lasts at most about 400 * 50 ms = 20
    // seconds and ends once the marker exists.
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(std::filesystem::exists(marker));
}

TEST(GraphSaveTool, WritesBitmapSvgAndPdfOfATrace) {
  testsupport::TestFolder folder;
  const std::string trace = folder / "t.usb";
  std::string error;
  ASSERT_TRUE(WriteUsbSynthTrace("speed fs\nSOF 1\nOUT 1 1\nDATA0 01 02\nACK\ngap 1ms\nSOF 2\n", trace, 0, &error))
      << error;
  std::ostringstream out, err;
  ASSERT_EQ(RunTraceTool({"graph-save", trace, "-o", folder / "g.BMP", "--size", "320x240"}, out, err), 0)
      << err.str();
  const std::string bmp = ReadAll(folder / "g.BMP");
  ASSERT_GE(bmp.size(), 54u);
  EXPECT_EQ(U32(bmp, 18), 320u);
  EXPECT_EQ(U32(bmp, 22), 240u);
  EXPECT_EQ(static_cast<int>(bmp[28]), 24);
  ASSERT_EQ(RunTraceTool({"graph-save", trace, "-o", folder / "g.svg"}, out, err), 0) << err.str();
  EXPECT_NE(ReadAll(folder / "g.svg").find("<svg"), std::string::npos);
  ASSERT_EQ(RunTraceTool({"graph-save", trace, "-o", folder / "g.pdf"}, out, err), 0) << err.str();
  const std::string pdf = ReadAll(folder / "g.pdf");
  EXPECT_EQ(pdf.substr(0, 5), "%PDF-");
  // Without -o the command returns 2, unlike the 1 of a failed write below.
  EXPECT_EQ(RunTraceTool({"graph-save", trace}, out, err), 2);
  // A file it cannot write: the failed call, the file and why, whatever
  // the format.
  for (const char* name : {"g.bmp", "g.svg", "g.pdf"}) {
    const std::string path = folder / "none" + "/" + name;
    // A fresh stream for each format, so an earlier format's message cannot satisfy the search.
    std::ostringstream failed;
    EXPECT_EQ(RunTraceTool({"graph-save", trace, "-o", path}, out, failed), 1) << name;
    EXPECT_NE(failed.str().find(path + " was not found. (No such file or directory)\n"), std::string::npos)
        << failed.str();
  }
}

}  // namespace
