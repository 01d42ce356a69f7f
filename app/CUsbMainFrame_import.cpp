// File > Import of the USB main frame: a VCD dump of the two USB data lines
// becomes a trace beside it (VCD path + ".usb"), which is then opened; and
// File > Merge Trace Files: two channel traces of one recording become one.
#include <filesystem>

#include "app/CImportVCDParamsDlg.h"
#include "app/CUsbMainFrame.h"
#include "appservices/AnalyzerAppServices.h"
#include "documents/CommandIds.h"
#include "documents/TraceMerge.h"
#include "documents/VcdImport.h"
#include "platform/core/File.h"
#include "platform/core/Text.h"
#include "platform/core/MessageBox.h"
#include "platform/ui/Application.h"
#include "platform/ui/CommonDialogs.h"

namespace {
// The entity whose folder the import's file dialog starts in.
constexpr int kImportFolderEntity = 7;
}  // namespace

void CUsbMainFrame::RegisterImportCommands() {
  OnCommandId(kCmdImport, [this] { OnImportVcd(); });
  OnCommandId(kCmdMergeTraceFiles, [this] { OnMergeTraceFiles(); });
}

void CUsbMainFrame::OnMergeTraceFiles() {
  platform::FileDialogRequest request;
  request.open = true;
  request.title = "Select first file for merging...";
  request.filter = "USB files (*.usb)|*.usb|";
  std::vector<std::string> chosen = platform::RunFileDialog(request);
  if (chosen.empty()) return;
  std::string first = chosen.front();
  const MergeNames names = ProposeMergeNames(first);
  request.title = "Select second file for merging...";
  request.fileName = names.partner;
  chosen = platform::RunFileDialog(request);
  if (chosen.empty()) return;
  std::string second = chosen.front();
  if (platform::MessageBox(platform::StrFormat("File \n\n     %s \n\nwill be merged with file \n\n     %s \n\nto form "
                                               "file \n\n     %s\n\n\nConfirm Merge?",
                                               first.c_str(), second.c_str(), names.merged.c_str()),
                           platform::MB_YESNO | platform::MB_ICONQUESTION) != platform::IDYES)
    return;
  if (names.swap) std::swap(first, second);
  // Each file opened for reading as the merge reads it, denying writers: a
  // trace the program (or another) holds open for writing is refused here,
  // with the advice to close it.
  for (const std::string& path : {first, second}) {
    platform::File file;
    if (!file.Open(path, platform::File::modeRead | platform::File::shareDenyWrite)) {
      platform::MessageBox(platform::StrFormat(
          "Cannot open file File: \n\n     %s\n\nIf it is already opened, please close it\nbefore attempting a Merge.",
          path.c_str()));
      return;
    }
  }
  const int productType = GetAnalyzerApp() ? GetAnalyzerApp()->GetProductType() : 2;
  platform::MessageBox(MergeTraceFiles(first, second, names.merged, productType) ? "Merged file completed."
                                                                                 : "Merged file not created.");
}

void CUsbMainFrame::OnImportVcd() {
  VcdImportParams params;
  const std::string paramsPath = VcdImportParams::DefaultPath();
  params.Load(paramsPath);

  platform::FileDialogRequest request;
  request.open = true;
  request.defaultExtension = "vcd";
  request.filter = "VCD Files (*.vcd)|*.vcd|";
  request.title = "Select VCD file to Import";
  AnalyzerAppServices* services = GetAnalyzerApp();
  if (services) request.initialFolder = services->GetLastUsedEntity(kImportFolderEntity);
  const std::vector<std::string> chosen = platform::RunFileDialog(request);
  if (chosen.empty()) {
    platform::MessageBox("Import cancelled.");
    return;
  }
  const std::string vcd = chosen.front();
  if (services) services->SetLastUsedEntity(kImportFolderEntity, std::filesystem::path(vcd).parent_path().string());
  if (!std::filesystem::is_regular_file(vcd)) {
    platform::MessageBox("Cannot open .vcd file.\nImport Aborted.");
    return;
  }
  CImportVCDParamsDlg dialog(params, this);
  if (dialog.DoModal() != platform::IDOK) return;
  params = dialog.Params();
  params.Save(paramsPath);

  const std::string trace = ImportVcdFile(vcd, params);
  if (trace.empty()) return;
  if (platform::Application* app = platform::Application::Current()) app->OpenDocumentFile(trace);
}
