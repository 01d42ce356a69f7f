#include "generator/CUsbGenDocument.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

#include "documents/TraceFileHeader.h"
#include "platform/core/File.h"
#include "platform/core/MessageBox.h"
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
  const std::string empty = MakeTempFile("Varnel");
  if (empty.empty()) {
    platform::MessageBox(kTempFileErrorText);
    return false;
  }
  const bool ok = BuildRowsFromScript(empty);
  ::unlink(empty.c_str());
  scriptPath_.clear();
  return ok;
}

bool CUsbGenDocument::OnOpenDocument(const std::string& path) {
  if (!BuildRowsFromScript(path)) return false;
  scriptPath_ = platform::AbsolutePath(path);
  SetPathName(scriptPath_, true);
  return true;
}

bool CUsbGenDocument::CanSave(const std::vector<std::string>& editedFiles) {
  const std::string message = model_.CheckReadOnlyFiles(editedFiles);
  if (message.empty()) return true;
  platform::MessageBox(message);
  return false;
}

void CUsbGenDocument::SetActiveGenerator(const std::vector<CUsbGenDocument*>& sameTemplate) {
  for (CUsbGenDocument* other : sameTemplate)
    if (other != this) other->active_ = false;
  active_ = true;
}
