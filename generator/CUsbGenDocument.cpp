#include "generator/CUsbGenDocument.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "documents/DocumentServices.h"
#include "documents/TraceFileHeader.h"
#include "documents/UpdateHintIds.h"
#include "documents/UsbInfoBlock.h"
#include "platform/core/File.h"
#include "platform/core/MessageBox.h"
#include "platform/core/Text.h"
#include "trace/CTraPool.h"
#include "trace/UsbPacketRecord.h"

const char CUsbGenDocument::kTempFileErrorText[] = "Unable to create temporary file";

namespace {

// An owner-only temporary file; empty path when none can be made.
std::string MakeTempFile(const char* stem) {
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
  if (ec) return {};
  std::string pattern = (folder / (std::string(stem) + "XXXXXX")).string();
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) return {};
  ::close(fd);
  return pattern;
}

}  // namespace

CUsbGenDocument::CUsbGenDocument() = default;
CUsbGenDocument::~CUsbGenDocument() = default;

std::unique_ptr<CAnalyzerDoc> CUsbGenDocument::CreateEmptyDocument() { return std::make_unique<CUsbGenDocument>(); }

bool CUsbGenDocument::WriteRowsToTrace(const std::string& tracePath) {
  gen::CGenRecordStore& rows = model_.Records();
  try {
    CUsbTraceFile writer(tracePath);
    writer.SetAutoDelete(false);
    std::uint32_t channels = 0;
    for (std::uint32_t i = 0; i < rows.Count(); ++i)
      channels |= (rows.Record(i)[0] & UsbRecord::kChannelBit) ? 2u : 1u;
    writer.BeginRecordingFile(0, channels ? channels : 1, 0);
    writer.GetHeader()->SetU8(TraceHeaderField::kProductType, 13);
    // The script's "file_speed" is the speed of both channels, as the rows'
    // bus conditions (a low-speed keep-alive) are read by it.
    if (model_.Speed() >= 0 && writer.GetInfoBlock() != nullptr) {
      writer.GetInfoBlock()->channelSpeed[0] = static_cast<std::uint32_t>(model_.Speed());
      writer.GetInfoBlock()->channelSpeed[1] = static_cast<std::uint32_t>(model_.Speed());
    }
    for (std::uint32_t i = 0; i < rows.Count(); ++i)
      writer.AppendRecord(rows.Record(i).data(), static_cast<std::uint32_t>(rows.Record(i).size()));
    writer.FinishRecordingFile();
  } catch (const platform::FileException&) {
    return false;
  }
  return true;
}

bool CUsbGenDocument::BuildRowsFromScript(const std::string& path) {
  const bool loaded = model_.BuildRowsFromScript(path);
  if (model_.IsCancelled()) return false;
  const std::string trace = MakeTempFile("VarnelTmpGen");
  if (trace.empty() || !WriteRowsToTrace(trace)) {
    if (!trace.empty()) ::unlink(trace.c_str());
    platform::MessageBox(kTempFileErrorText);
    return false;
  }
  const bool opened = OpenTraceFile(trace);
  ::unlink(trace.c_str());  // the open file stays readable; nobody else can find it
  if (!opened) return false;
  std::int32_t number = 0;
  for (const auto& [item, text] : model_.Markers()) GetMarkerList().SetMarker(MakeItemId(0, item), text, ++number);
  return loaded || model_.OpenDespiteErrors();
}

bool CUsbGenDocument::OnNewDocument() {
  const std::string title = GetTitle();  // the template's name for an untitled document
  const std::string empty = MakeTempFile("Varnel");
  if (empty.empty()) {
    platform::MessageBox(kTempFileErrorText);
    return false;
  }
  const bool ok = BuildRowsFromScript(empty);
  ::unlink(empty.c_str());
  scriptPath_.clear();
  // The script has no file yet: the editor's tab is an empty "New" one, not
  // the removed temporary file, and the document has no path (a save asks
  // for one).
  model_.RenameScriptFile(model_.IncludeRoot()->path, {});
  SetPathName(std::string(), false);
  SetTitle(title);
  UpdateAllViews(nullptr, kHintGenFilesChanged);
  return ok;
}

bool CUsbGenDocument::OnOpenDocument(const std::string& path) {
  // A script with errors still opens (its errors shown); one that cannot
  // be read at all is not a document.
  if (!std::ifstream(path).is_open() || std::filesystem::is_directory(path)) {
    platform::MessageBox(UnableToOpenText(path));
    return false;
  }
  if (!BuildRowsFromScript(path)) return false;
  scriptPath_ = platform::AbsolutePath(path);
  SetPathName(scriptPath_, true);
  // The errors view fills itself from the new load's error list; the
  // script editor's tabs follow its include tree.
  UpdateAllViews(nullptr, kHintOpened);
  UpdateAllViews(nullptr, kHintGenFileList);
  return true;
}

bool CUsbGenDocument::DoFileSave() {
  // Edited files that are read-only on disk block the whole save.
  std::vector<std::string> edited;
  for (platform::DocumentView* view : Views()) {
    auto* editor = dynamic_cast<GenEditorLink*>(view);
    if (editor == nullptr) continue;
    for (const std::string& file : model_.CollectScriptFiles())
      if (editor->EditedText(file).has_value()) edited.push_back(file);
  }
  if (!CanSave(edited)) return false;
  // An untitled script is saved through Save As.
  return CUsbTraceFile::DoFileSave();
}

bool CUsbGenDocument::OnSaveDocument(const std::string& path) {
  bool ok = true;
  // An untitled script, or one saved under another path, goes to the new path.
  if (scriptPath_.empty() || platform::AbsolutePath(path) != scriptPath_) {
    std::string target = platform::AbsolutePath(path);
    UpdateAllViews(nullptr, kHintGenSaveAs, &target);
    if (scriptPath_ != target) return false;
    AfterSave();
    return true;
  }
  UpdateAllViews(nullptr, kHintGenSave, &ok);
  if (ok) {
    SetModifiedFlag(false);
    AfterSave();
  }
  return ok;
}

void CUsbGenDocument::AfterSave() {
  model_.IsChangedOnDisk();
  GetDocumentServices().GeneratorScriptSaved();
  UpdateAllViews(nullptr, kHintGenSaved);
}

std::optional<std::string> CUsbGenDocument::EditedText(const std::string& path) {
  for (platform::DocumentView* view : Views())
    if (auto* editor = dynamic_cast<GenEditorLink*>(view))
      if (std::optional<std::string> text = editor->EditedText(path)) return text;
  return std::nullopt;
}

void CUsbGenDocument::SetScriptPath(const std::string& path) {
  scriptPath_ = platform::AbsolutePath(path);
  SetPathName(scriptPath_, true);
}

bool CUsbGenDocument::CanSave(const std::vector<std::string>& editedFiles) {
  const std::string message = model_.CheckReadOnlyFiles(editedFiles);
  if (message.empty()) return true;
  platform::MessageBox(message);
  return false;
}

bool CUsbGenDocument::GetScriptLocation(LevelItemId item, std::string& file, int& line) {
  if (item == kNoItem) return false;
  LevelItemId packet = item;
  if (ItemLevel(item) != 0) {
    CTraPool* store = GetTraPool();
    packet = store != nullptr ? GetFirstLeafOfItem(*store, item) : kNoItem;
  }
  return packet != kNoItem && ItemLevel(packet) == 0 &&
         model_.RowToSource(static_cast<int>(ItemIndex(packet)), file, line);
}

void CUsbGenDocument::SetActiveGenerator(const std::vector<CUsbGenDocument*>& sameTemplate) {
  for (CUsbGenDocument* other : sameTemplate)
    if (other != this) other->active_ = false;
  active_ = true;
}

bool CUsbGenDocument::SaveScriptAs(const std::string& newPath, bool withIncludes) {
  namespace fs = std::filesystem;
  const std::string target = platform::AbsolutePath(newPath);
  std::string error;
  const std::vector<gen::GenFileMove> moves = gen::PlanScriptSaveAs(model_, target, withIncludes, error);
  if (moves.empty()) {
    platform::MessageBox(error);
    return false;
  }
  // Every file is written beside its target first (a target that may not
  // be written is refused before anything is); the renames come last.
  std::vector<std::unique_ptr<platform::FileReplacement>> written;
  GenEditorLink* editor = nullptr;
  for (platform::DocumentView* view : Views())
    if (editor == nullptr) editor = dynamic_cast<GenEditorLink*>(view);
  for (const gen::GenFileMove& move : moves) {
    // The editor's text of an edited file is what is saved.
    const std::optional<std::string> edited = editor != nullptr ? editor->EditedText(move.from) : std::nullopt;
    if (move.from == move.to && !edited.has_value()) continue;
    std::ifstream in;
    if (!edited.has_value()) in.open(move.from, std::ios::binary);
    std::ostringstream text;
    if (edited.has_value()) text << *edited;
    else if (in) text << in.rdbuf();
    std::error_code ec;
    const fs::path folder = fs::path(move.to).parent_path();
    if (&move != &moves.front()) fs::create_directories(folder, ec);  // the main file's folder must exist
    // An untitled script has no file yet: it is saved empty.
    const bool readable =
        edited.has_value() || static_cast<bool>(in) || (&move == &moves.front() && scriptPath_.empty());
    try {
      if (!readable) throw platform::FileException(platform::FileException::fileNotFound, move.from, ENOENT);
      auto file = std::make_unique<platform::FileReplacement>(move.to);
      file->Write(text.str());
      written.push_back(std::move(file));
    } catch (const platform::FileException& e) {
      platform::MessageBox(platform::StrFormat("Unable to save file %s (%s)", move.to.c_str(), e.Reason().c_str()));
      return false;
    }
  }
  for (const auto& file : written) {
    try {
      file->Commit();
    } catch (const platform::FileException& e) {
      platform::MessageBox(
          platform::StrFormat("Unable to save file %s (%s)", file->target().c_str(), e.Reason().c_str()));
      return false;
    }
  }
  for (const gen::GenFileMove& move : moves) {
    model_.RenameScriptFile(move.from, move.to);
    if (editor != nullptr) editor->FileSavedAs(move.from, move.to);
  }
  scriptPath_ = target;
  SetPathName(scriptPath_, true);
  AfterSave();
  return true;
}
