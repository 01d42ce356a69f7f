// The application's part of the desktop file types: which types it has and
// where its programs are.
#include <QCoreApplication>
#include <QFileInfo>
#include <QStandardPaths>

#include "app/CFileTypeRegistration.h"
#include "app/CUsbAnalyzerApp.h"
#include "platform/ui/DocTemplate.h"
#include "decoding/CUsbLevelDescriptor.h"

namespace {

// Builds a fresh registration on each call, so registering and unregistering work from the same
// types and paths. levels may be null.
CFileTypeRegistration MakeRegistration(const CUsbAnalyzerApp& app, const CUsbLevelDescriptor* levels) {
  std::vector<CFileTypeRegistration::DocumentType> types;
  for (platform::DocTemplate* t : app.DocTemplates()) {
    CFileTypeRegistration::DocumentType type;
    t->GetDocString(type.extension, platform::DocTemplate::filterExt);
    t->GetDocString(type.fileTypeId, platform::DocTemplate::regFileTypeId);
    // The match is exact: ".utg" marks a generator type, while ".UTG" or an empty extension does
    // not.
    type.generator = type.extension == ".utg";
    types.push_back(type);
  }
  CFileTypeRegistration registration(app.AppName(), types);
  registration.programPath = QCoreApplication::applicationFilePath().toStdString();
  // The shell extension beside the program, else on the search path.
  const QString beside = QCoreApplication::applicationDirPath() + "/" + CFileTypeRegistration::kShellProgram;
  // A missing file is not executable either, so both cases fall through to the search path.
  const QString shell = QFileInfo(beside).isExecutable()
                            ? beside
                            : QStandardPaths::findExecutable(CFileTypeRegistration::kShellProgram);
  // With no program found, the bare program name is kept instead of an empty path.
  registration.shellPath = shell.isEmpty() ? std::string(CFileTypeRegistration::kShellProgram) : shell.toStdString();
  // Without a descriptor or a first short name, itemWord keeps the value the registration gave it.
  if (levels != nullptr && !levels->shortNames[0].empty()) registration.itemWord = levels->shortNames[0];
  return registration;
}

}  // namespace

void CUsbAnalyzerApp::RegisterFileTypes() {
  CFileTypeRegistration registration = MakeRegistration(*this, GetUsbLevelDescriptor());
  registration.AskAndRestoreFileTypes();
  registration.RegisterShellFileTypes();
  registration.RegisterDocumentTypeExtras(generatorFileTypes_, textEditor_);
}

// Needs no earlier RegisterFileTypes call, because the registration is rebuilt here.
void CUsbAnalyzerApp::UnregisterShellFileTypes() { MakeRegistration(*this, GetUsbLevelDescriptor()).Unregister(); }
