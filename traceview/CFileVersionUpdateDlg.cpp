/*
 * Asks before a trace file is updated, and can first copy it to a backup. WriterOf reads from the
 * header who last wrote the file, and its result feeds both the first message and the suggested
 * backup name. The answers set result_ before closing: 2 to go ahead, 1 to skip. A successful
 * backup ends through OnOK, so it leaves the same result as a plain update.
 */
#include "traceview/CFileVersionUpdateDlg.h"

#include <QLabel>
#include <QStyle>

#include "documents/CAnalyzerDoc.h"
#include "documents/DocumentServices.h"
#include "documents/TraceFileHeader.h"
#include "platform/core/File.h"
#include "platform/core/MessageBox.h"
#include "platform/core/Text.h"
#include "platform/ui/Application.h"
#include "platform/ui/CommonDialogs.h"
#include "platform/ui/DocTemplate.h"

namespace {

// The application's name ("USBVantix", "UsbQuorbel", "USBNimbra", ...),
// not the product name of the trace header; without an application object
// (tools) the header's name stands in.
std::string ApplicationName() {
  platform::Application* app = platform::Application::Current();
  return app != nullptr && !app->AppName().empty() ? app->AppName() : DocProductName();
}

platform::DialogTemplate VersionUpdateTemplate() {
  platform::DialogTemplate t;
  t.id = CFileVersionUpdateDlg::kTemplateId;
  t.caption = ApplicationName();
  // The icon beside the two messages, the three answers below them.
  t.controls = {
      {CFileVersionUpdateDlg::kIconId, platform::ControlKind::Static, "", {}},
      platform::ColumnBreak(),
      {CFileVersionUpdateDlg::kFirstMessageId, platform::ControlKind::Static, "", {}},
      {CFileVersionUpdateDlg::kSecondMessageId, platform::ControlKind::Static, "", {}},
      platform::ColumnsEnd(),
      {platform::IDOK, platform::ControlKind::DefButton, "Update file", {}},
      {platform::IDCANCEL, platform::ControlKind::Button, "Skip update", {}},
      {CFileVersionUpdateDlg::kBackupId, platform::ControlKind::Button, "Update file, backup old version", {}},
  };
  return t;
}

// Strips blanks only, not tabs; a text of nothing but blanks becomes empty.
std::string TrimLeft(std::string text) {
  const std::size_t start = text.find_first_not_of(' ');
  return start == std::string::npos ? std::string() : text.substr(start);
}

}  // namespace

CFileVersionUpdateDlg::CFileVersionUpdateDlg(CAnalyzerDoc& document, QWidget* parent)
    : platform::Dialog(VersionUpdateTemplate(), parent), document_(document) {
  OnControl(kBackupId, platform::BN_CLICKED, [this] { OnBackup(); });
}

// Both bytes print as hexadecimal digits, the high one padded with a blank to two places: 0x0710
// gives " 7.10" and 0x1234 gives "12.34". That possible leading blank is why BackupName trims the
// result.
std::string CFileVersionUpdateDlg::FormatVersion(std::uint16_t version) {
  return platform::StrFormat("%2X.%02X", version >> 8, version & 0xFF);
}

// The name and the numbers fall back separately. A writer name that starts with a zero byte is
// replaced by the product name. The software fields replace version and build only when both are
// 0, so a writer with version 0 but a build number is kept as it is.
CFileVersionUpdateDlg::Writer CFileVersionUpdateDlg::WriterOf(const TraceFileHeader& header) {
  using namespace TraceHeaderField;
  Writer writer;
  writer.name = header.GetU8(kWriterName) != 0 ? header.GetText(kWriterName, 32) : header.GetText(kProductName, 32);
  writer.version = header.GetU16(kWriterVersion);
  writer.build = header.GetU32(kWriterBuild);
  if (writer.version == 0 && writer.build == 0) {
    writer.version = header.GetU16(kSoftwareVersion);
    writer.build = header.GetU32(kSoftwareBuild);
  }
  return writer;
}

std::string CFileVersionUpdateDlg::BackupName(const std::string& fileName, const Writer& writer) {
  const std::string tag =
      "_v" + TrimLeft(FormatVersion(writer.version)) + "b" + platform::StrFormat("%ld", static_cast<long>(writer.build));
  // The tag goes before the last dot, so the extension stays in place: run.a.dat from version
  // 0x0710, build 123, becomes run.a_v7.10b123.dat.
  const std::size_t dot = fileName.rfind('.');
  if (dot == std::string::npos) return tag + fileName;
  return fileName.substr(0, dot) + tag + fileName.substr(dot);
}

// The path counts only when the document has a file; otherwise the source name in the header is
// used, and without a header the result is empty. Directories are cut off at the last slash, so
// /data/run.dat gives run.dat.
std::string CFileVersionUpdateDlg::FileNameOf(CAnalyzerDoc& document) {
  const std::string& path = document.GetPathName();
  if (document.HasFile() && !path.empty()) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
  }
  return document.GetHeader() ? document.GetHeader()->GetText(TraceHeaderField::kSourceName, 64) : std::string();
}

bool CFileVersionUpdateDlg::OnInitDialog() {
  platform::Dialog::OnInitDialog();
  setWindowTitle(QString::fromStdString(ApplicationName()));
  if (auto* icon = Item<QLabel>(kIconId))
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));
  // The messages are long: they wrap within the width of a message box.
  for (std::uint32_t id : {kFirstMessageId, kSecondMessageId}) {
    if (auto* message = Item<QLabel>(id)) {
      message->setWordWrap(true);
      message->setMinimumWidth(420);
      message->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
      TakeSpareRoom(id);
    }
  }
  Writer writer;
  // Without a header the writer keeps its default values and the message is still shown.
  if (document_.GetHeader()) writer = WriterOf(*document_.GetHeader());
  SetDlgItemText(kFirstMessageId,
                 platform::StrFormat("The file '%s' last modified by %s %s (Build %ld) is about to be updated.",
                                     FileNameOf(document_).c_str(), writer.name.c_str(),
                                     FormatVersion(writer.version).c_str(), static_cast<long>(writer.build)));
  SetDlgItemText(kSecondMessageId,
                 platform::StrFormat("The changed file might not be readable by the older versions of the application "
                                     "than %s %s (Build %d).",
                                     ApplicationName().c_str(), FormatVersion(DocProgramVersion()).c_str(),
                                     static_cast<int>(DocProgramBuild())));
  return true;
}

void CFileVersionUpdateDlg::OnOK() {
  result_ = 2;
  EndDialog(platform::IDOK);
}

void CFileVersionUpdateDlg::OnCancel() {
  result_ = 1;
  EndDialog(platform::IDCANCEL);
}

// Only a completed copy leads on to the update. If no file is chosen or the copy fails, the method
// returns with this dialog still open, so the user can answer again.
void CFileVersionUpdateDlg::OnBackup() {
  Writer writer;
  if (document_.GetHeader()) writer = WriterOf(*document_.GetHeader());
  platform::FileDialogRequest request;
  request.open = false;
  request.fileName = BackupName(FileNameOf(document_), writer);
  // The filter and default extension of the document's type.
  std::string filterName, extension;
  auto* docTemplate = dynamic_cast<platform::DocTemplate*>(document_.Host());
  // Both strings are needed: if the host is not a DocTemplate or either string is unavailable, the
  // request keeps its own filter and extension.
  if (docTemplate != nullptr && docTemplate->GetDocString(filterName, platform::DocTemplate::filterName) &&
      docTemplate->GetDocString(extension, platform::DocTemplate::filterExt)) {
    // The filter keeps the dot of the extension and the default extension drops it: .dat gives
    // *.dat in the first and dat in the second.
    request.filter = filterName + "|*" + extension + "||";
    request.defaultExtension = !extension.empty() && extension[0] == '.' ? extension.substr(1) : extension;
  }
  request.overwritePrompt = true;
  const std::vector<std::string> chosen = platform::RunFileDialog(request);
  if (chosen.empty()) return;
  if (!document_.CopyFileTo(chosen.front())) {
    platform::MessageBox("Unable to backup file " + FileNameOf(document_), platform::MB_OK);
    return;
  }
  OnOK();
}
