// The trace view's export of a packet range as a generator script: the
// options dialog, the save dialog and the written script.
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "documents/CUsbTraceFile.h"
#include "platform/core/MessageBox.h"
#include "platform/ui/CommonDialogs.h"
#include "tools/testsupport/TestFolder.h"
#include "tools/tracetool/TraceTool.h"
#include "traceview/CUtgExportOptionsDlg.h"

// The trace is synthesised from a small script, opened as a document and exported while handlers
// answer both dialogs, so the run needs no user.
TEST(CUtgExportOptionsDlg, DeviceEmulationExportThroughTheDialogs) {
  testsupport::TestFolder dir;
  std::ofstream(dir / "t.txt") << "speed fs\nSOF 7\nIN 5 1\nDATA0 01 02 03 04\nACK\ngap 900us\nSOF 8\n";
  std::ostringstream out, err;
  ASSERT_EQ(RunTraceTool({"synth", dir / "t.txt", "-o", dir / "t.usb"}, out, err), 0) << err.str();
  CUsbTraceFile doc;
  // The document is a local variable, so it must not delete itself.
  doc.SetAutoDelete(false);
  ASSERT_TRUE(doc.OpenTraceFile(dir / "t.usb"));

  platform::RecordingMessageBoxes boxes;
  bool deviceSideHidden = false, from = false;
  // The handler replaces the modal loop: it reads the dialog's initial state, ticks the NAK option
  // and confirms through OnOK.
  auto previous = platform::Dialog::SetModalHandler([&](platform::Dialog& d) {
    auto& dlg = static_cast<CUtgExportOptionsDlg&>(d);
    deviceSideHidden = !dlg.GetDlgItem(utg_dlg_ids::kIdcUtgIncludeDeviceSide)->isVisibleTo(&dlg);
    from = dlg.GetDlgItemInt(utg_dlg_ids::kIdcUtgFromPacket) == 1;
    dlg.CheckDlgButton(utg_dlg_ids::kIdcUtgIncludeNaks, 1);
    dlg.OnOK();
    return platform::IDOK;
  });
  std::string title;
  auto previousFiles = platform::SetFileDialogHandler([&](platform::FileDialogRequest& r) {
    title = r.title;
    return std::vector<std::string>{dir / "out.utg"};
  });
  // The script gives five packets, 0 to 4 (SOF, IN, DATA0, ACK, SOF); an export from packet 1
  // therefore ends at packet 4, as the title says.
  ExportUtgFromTrace(doc, 1, 1, nullptr);
  // Both handlers capture locals of this test by reference, so they are put back before the test
  // ends.
  platform::Dialog::SetModalHandler(previous);
  platform::SetFileDialogHandler(previousFiles);

  EXPECT_TRUE(deviceSideHidden);
  EXPECT_TRUE(from);
  EXPECT_EQ(title, "Save packets 1 to 4 in Generator Text File format");
  EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{"This will export only Packets, NOT Transactions.",
                                                      "Export to Generator File (.utg) Completed."}));
  std::ifstream in(dir / "out.utg");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find(";  Only Device Side Packets saved: Device Emulation Mode\n"), std::string::npos);
  EXPECT_NE(text.find(";  Includes NAK'ed transactions\n"), std::string::npos);
  EXPECT_NE(text.find("\nfile_mode=DEVICE   ; Emulates a HOST or DEVICE\n"), std::string::npos);
  // In device mode the IN becomes a packet expected from the host, and the DATA0 one that the
  // device sends, with its four bytes in hex.
  EXPECT_NE(text.find("\nhost_exp_pid=IN addr=5 endp=1 {"), std::string::npos) << text;
  EXPECT_NE(text.find("\ndevice_pid=DATA0 {\n  data=(\n    01 02 03 04 \n    )\n "), std::string::npos) << text;
}
