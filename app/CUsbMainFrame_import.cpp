// File > Import of the USB main frame: a VCD dump of the two USB data lines
// becomes a trace beside it (VCD path + ".usb"), which is then opened.
#include <filesystem>

#include "app/CImportVCDParamsDlg.h"
#include "app/CUsbMainFrame.h"
#include "appservices/AnalyzerAppServices.h"
#include "documents/CommandIds.h"
#include "documents/VcdImport.h"
#include "platform/core/MessageBox.h"
#include "platform/ui/Application.h"
#include "platform/ui/CommonDialogs.h"

namespace {
// The entity whose folder the import's file dialog starts in.
constexpr int kImportFolderEntity = 7;
}  // namespace

void CUsbMainFrame::RegisterImportCommands() {
  OnCommandId(kCmdImport, [this] { OnImportVcd(); });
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
