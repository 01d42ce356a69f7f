/*
 * Checks which program a trace header names as its last writer, how that writer's version and
 * build go into the name of a backup file, and what the update dialog says and answers. The first
 * test feeds a bare header to the dialog's static functions. The second opens a synthesised trace,
 * changes its header in memory and lets a modal handler press each button in turn.
 */
#include "traceview/CFileVersionUpdateDlg.h"

#include <gtest/gtest.h>

#include "documents/DocumentServices.h"
#include "documents/TraceFileHeader.h"
#include "platform/core/MessageBox.h"
#include "tools/testsupport/TestFolder.h"
#include "tools/tracetool/ToolTraceFile.h"
#include "tools/tracetool/TraceTool.h"

using namespace TraceHeaderField;

namespace {

TEST(CFileVersionUpdateDlg, WriterAndBackupName) {
  TraceFileHeader h;
  h.Init("USBVantix");
  // The version prints as hex digits, high byte before the point and low byte after it: 0x0210
  // gives " 2.10", padded to two places, and 0x1105 gives "11.05".
  h.SetU16(kWriterVersion, 0x0210);
  h.SetU32(kWriterBuild, 412);
  h.SetText(kWriterName, 32, "Writer");
  CFileVersionUpdateDlg::Writer w = CFileVersionUpdateDlg::WriterOf(h);
  EXPECT_EQ(w.name, "Writer");
  EXPECT_EQ(CFileVersionUpdateDlg::FormatVersion(w.version), " 2.10");
  EXPECT_EQ(CFileVersionUpdateDlg::BackupName("trace.usb", w), "trace_v2.10b412.usb");
  // Only the last dot counts as the start of the extension. Without a dot the suffix goes in front
  // of the whole name, and the padding blank of the version is left out.
  EXPECT_EQ(CFileVersionUpdateDlg::BackupName("a.b.usb", w), "a.b_v2.10b412.usb");
  EXPECT_EQ(CFileVersionUpdateDlg::BackupName("trace", w), "_v2.10b412trace");

  // An empty writer name and no writer version or build: the product name,
  // the software version and build.
  h.SetText(kWriterName, 32, "");
  h.SetU16(kWriterVersion, 0);
  h.SetU32(kWriterBuild, 0);
  h.SetU16(kSoftwareVersion, 0x1105);
  h.SetU32(kSoftwareBuild, 77);
  w = CFileVersionUpdateDlg::WriterOf(h);
  EXPECT_EQ(w.name, "USBVantix");
  EXPECT_EQ(CFileVersionUpdateDlg::FormatVersion(w.version), "11.05");
  EXPECT_EQ(w.build, 77u);
}

TEST(CFileVersionUpdateDlg, MessagesAndAnswers) {
  testsupport::TestFolder folder;
  std::string error;
  ASSERT_TRUE(WriteSynthTrace("SOF 1\nSOF 2\n", folder / "old.usb", 0, &error)) << error;
  CToolTraceFile doc;
  // The document is a local object, so its automatic deletion is turned off before it is opened.
  doc.SetAutoDelete(false);
  ASSERT_TRUE(doc.OpenTraceFile(folder / "old.usb"));
  doc.GetHeader()->SetU16(kWriterVersion, 0x0210);
  doc.GetHeader()->SetU32(kWriterBuild, 412);
  doc.GetHeader()->SetText(kWriterName, 32, "Writer");

  for (int button : {platform::IDOK, platform::IDCANCEL}) {
    std::string first;
    auto previous = platform::Dialog::SetModalHandler([&](platform::Dialog& d) {
      first = d.GetDlgItemText(CFileVersionUpdateDlg::kFirstMessageId);
      d.ClickButton(static_cast<std::uint32_t>(button));
      return 0;
    });
    CFileVersionUpdateDlg dialog(doc);
    dialog.DoModal();
    platform::Dialog::SetModalHandler(previous);
    // The two blanks before 2.10 are the separator and the padding of the one-digit major version.
    EXPECT_EQ(first, "The file 'old.usb' last modified by Writer  2.10 (Build 412) is about to be updated.");
    EXPECT_EQ(dialog.GetResult(), button == platform::IDOK ? 2 : 1);
  }
}

}  // namespace
