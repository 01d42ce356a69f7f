// The USB trace view's exports of a range of rows: File > Export > "&Packets
// to Text (Packet View Format)..." and "Packets to .CS&V (Comma Separated
// Values for Excel, etc)...".
#include <QCoreApplication>
#include <QEventLoop>

#include <cerrno>
#include <filesystem>

#include "appservices/AnalyzerAppServices.h"
#include "documents/CAnalyzerDoc.h"
#include "documents/CommandIds.h"
#include "platform/core/File.h"
#include "platform/core/MessageBox.h"
#include "platform/core/Text.h"
#include "platform/ui/CommonDialogs.h"
#include "trace/CTraPool.h"
#include "trace/CViewSettings.h"
#include "trace/ProgressReporter.h"
#include "traceview/CRangeDlg.h"
#include "traceview/CTraceLine.h"
#include "traceview/CUsbTraceView.h"
#include "traceview/TraceRowExport.h"

namespace {

constexpr int kExportFolderEntity = 7;
const char kLevelsWord[] = "Packets/Transactions/Transfers";

// A file dialog for saving that starts in the export folder and remembers
// the chosen file's folder.
std::string AskSavePath(const std::string& title, const std::string& extension, const std::string& filter) {
  platform::FileDialogRequest request;
  request.open = false;
  request.overwritePrompt = true;
  request.title = title;
  request.defaultExtension = extension;
  request.filter = filter;
  AnalyzerAppServices* app = GetAnalyzerApp();
  if (app) request.initialFolder = app->GetLastUsedEntity(kExportFolderEntity);
  const std::vector<std::string> chosen = platform::RunFileDialog(request);
  if (chosen.empty()) return {};
  if (app) app->SetLastUsedEntity(kExportFolderEntity, std::filesystem::path(chosen.front()).parent_path().string());
  return chosen.front();
}

std::FILE* CreateExportFile(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) platform::MessageBox("File " + path + " cannot be created", platform::MB_ICONERROR);
  return file;
}

}  // namespace

void CUsbTraceView::RegisterExportCommands() {
  OnCommandId(kCmdExportPacketsText, [this] { OnExportText(); });
  OnUpdateId(kCmdExportPacketsText, [](platform::CmdUI& ui) { ui.Enable(true); });
  OnCommandId(kCmdExportPacketsCsv, [this] { OnExportCsv(); });
  OnUpdateId(kCmdExportPacketsCsv, [this](platform::CmdUI& ui) { ui.Enable(GetTraceDocument() != nullptr); });
}

void CUsbTraceView::OnExportText() {
  CAnalyzerDoc* document = GetTraceDocument();
  CViewSettings* model = GetViewSettings();
  if (document == nullptr || model == nullptr) return;
  CRangeDlg range(this, document, platform::StrFormat("Export %s to text", kLevelsWord), GetTopItem(),
                  model->GetLastShown());
  if (range.DoModal() != platform::IDOK) return;
  const LevelItemId first = range.GetFrom(), last = range.GetTo();
  const std::string path = AskSavePath(platform::StrFormat("Save %s in Text Format...", kLevelsWord), "txt",
                                       "Text Files (*.txt)|*.txt|");
  if (path.empty()) return;
  try {
    ExportRange(path, first, last);
  } catch (const platform::FileException&) {
    platform::MessageBox("File " + path + " cannot be created", platform::MB_ICONERROR);
  }
}

void CUsbTraceView::ExportRange(const std::string& path, LevelItemId first, LevelItemId last) {
  CAnalyzerDoc* document = GetTraceDocument();
  CViewSettings* model = GetViewSettings();
  if (document == nullptr || model == nullptr || first == kNoItem || last == kNoItem) return;
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) throw platform::FileException::FromErrno(errno, path);
  CTraPool* store = document->GetTraPool();
  const LevelItemId lastLeaf = store != nullptr && ItemLevel(last) != 0 ? store->GetLastLeaf(last) : last;
  const LevelItemId end = model->GetShownFrom(lastLeaf);
  const LevelItemId start = model->IsShown(first) ? first : model->GetShownFrom(first);
  // Between rows the window repaints, but no user input is taken: the
  // document cannot be closed under the export.
  WriteRowsText(
      file, document->GetPathName(), first, last, start, end, [model](LevelItemId item) { return model->GetNextDun(item); },
      [this](LevelItemId item) { return std::unique_ptr<CTraceLine>(CreateRow(item)); }, nullptr,
      [] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); });
  std::fclose(file);
}

void CUsbTraceView::OnExportCsv() {
  CAnalyzerDoc* document = GetTraceDocument();
  CViewSettings* model = GetViewSettings();
  if (document == nullptr || model == nullptr) return;
  CRangeDlg range(this, document, platform::StrFormat("Export %s to csv-text", kLevelsWord), GetTopItem(),
                  model->GetLastShown());
  if (range.DoModal() != platform::IDOK) return;
  std::int64_t firstPacket = 0, lastPacket = -1;
  if (!PacketRangeOf(document->GetTraPool(), range.GetFrom(), range.GetTo(), &firstPacket, &lastPacket)) return;
  const std::string path = AskSavePath("Save in CSV Format...", "csv", "CSV (Comma delimited) (*.csv)|*.csv|");
  if (path.empty()) return;
  std::FILE* file = CreateExportFile(path);
  if (file == nullptr) return;
  std::unique_ptr<ProgressReporter> progress = CreateProgressReporter();
  WritePacketRowsCsv(
      file, firstPacket, lastPacket, [this](LevelItemId item) { return std::unique_ptr<CTraceLine>(CreateRow(item)); },
      [model](LevelItemId item) { return model->IsItemFlagged(item, ViewFlag::kHiddenNotCollapsed); }, progress.get());
  std::fclose(file);
}
