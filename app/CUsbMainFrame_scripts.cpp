// The main frame's decoding scripts: the registry of every ".dec" file of
// the program's and the user's "Scripts/" folders, the reload of changed
// scripts when the program is activated, and the level buttons and View
// menu items of script levels.
#include <QAction>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QMenu>
#include <QMenuBar>

#include "documents/CommandIds.h"
#include "app/CAnalyzerApp.h"
#include "app/CMainFrame_p.h"
#include "app/CUsbMainFrame.h"
#include "controls/CButtonBlinker.h"
#include "controls/ToolbarImages.h"
#include "decoding/CScriptDecodeContext.h"
#include "decoding/CScriptLevelDecoder.h"
#include "decoding/CUsbClassDecoderModule.h"
#include "decoding/CUsbClassDecoderRegistry.h"
#include "decoding/CClassDecodingManager.h"
#include "decoding/CUsbLevelDescriptor.h"
#include "documents/CAnalyzerDoc.h"
#include "trace/CTraceDocumentAccess.h"
#include "platform/core/Folders.h"
#include "platform/core/Messages.h"
#include "platform/ui/Application.h"
#include "platform/ui/DocTemplate.h"

namespace {

// Every open analyzer document.
std::vector<CAnalyzerDoc*> OpenAnalyzerDocuments() {
  std::vector<CAnalyzerDoc*> documents;
  if (CAnalyzerApp* app = CAnalyzerApp::Current())
    for (platform::DocTemplate* t : app->DocTemplates())
      for (platform::Document* doc : t->Documents())
        if (auto* analyzer = dynamic_cast<CAnalyzerDoc*>(doc)) documents.push_back(analyzer);
  return documents;
}

constexpr const char* kDecoderItemProperty = "scriptDecoderItem";

}  // namespace

void CUsbMainFrame::CreateDecoderRegistry() {
  ScriptRegistryServices services;
  services.programFolder = [] {
    CAnalyzerApp* app = CAnalyzerApp::Current();
    return app != nullptr ? app->GetProgramDirectory() : platform::ProgramFolder();
  };
  services.userFolder = [] { return platform::UserDataFolder(); };
  services.levelDescriptor = []() -> CUsbLevelDescriptor* {
    CAnalyzerApp* app = CAnalyzerApp::Current();
    return app != nullptr ? app->GetUsbLevelDescriptor() : nullptr;
  };
  // Changed levels are built again; levels no script owns any more also
  // leave the views and the search criteria that name them.
  services.setEnabledLevels = [](LevelMask changed, LevelMask removed) {
    if ((changed | removed).IsEmpty()) return;
    LevelMask gone = removed;
    gone.Exclude(changed);
    for (CAnalyzerDoc* doc : OpenAnalyzerDocuments()) doc->ResetLevels(changed | removed, gone);
  };
  auto registry = std::make_unique<CUsbClassDecoderRegistry>(std::move(services));
  if (decodingManager_ != nullptr) decodingManager_->SetRegistry(registry.get());
  decoderRegistry_ = std::move(registry);
  decoderRegistry_->LoadNewModules();
  decoderRegistry_->RegisterAllLevels();
  // Documents build script levels with the registry's modules. Script
  // levels are built on the user-interface thread under their progress
  // window, which also reloads the scripts (not while a build runs: see
  // OnScriptsMayHaveChanged); a job thread gets no module and builds none.
  SetScriptLevelModuleFinder([registry = decoderRegistry_.get()](int level) -> std::shared_ptr<CDecoderModule> {
    return platform::IsUiThread() ? registry->FindLevelModule(level) : nullptr;
  });
}

void CUsbMainFrame::OnFrameLoaded() {
  RebuildLevelToolbar();
  RenameLevelButtons();
}

void CUsbMainFrame::OnScriptsMayHaveChanged() {
  if (refreshingScripts_ || decoderRegistry_ == nullptr) return;
  // A script level being built (its progress window lets this in) would be
  // reset under its build: the scripts are looked at again next time.
  if (IsScriptLevelBuildRunning()) return;
  if (!decoderRegistry_->IsAnyModuleOutOfDate()) return;
  refreshingScripts_ = true;
  // Scripts that run for the open documents stop before their modules are
  // reparsed (a reparse waits for a call that is still running).
  // Calls name their document by its trace-access side as well.
  for (CAnalyzerDoc* doc : OpenAnalyzerDocuments()) {
    HaltScriptsOf(doc);
    if (auto* access = dynamic_cast<CTraceDocumentAccess*>(doc)) HaltScriptsOf(access);
  }
  if (decoderRegistry_->ReloadOutOfDate(false)) {
    RebuildLevelToolbar();
    RenameLevelButtons();
  }
  refreshingScripts_ = false;
}

void CUsbMainFrame::RebuildLevelToolbar() {
  if (levelBar_ == nullptr) return;
  levelBar_->LoadToolBar(237);
  AdjustToolBars();
  // A floating bar shows its new buttons as the tree.
  if (levelBar_->isFloating()) ShowLevelTree(true);
}

void CUsbMainFrame::RenameLevelButtons() {
  if (decoderRegistry_ == nullptr) return;
  // The View menu's decoder items are made anew.
  QMenu* view = nullptr;
  for (QAction* a : menuBar()->actions())
    if (a->menu() != nullptr && a->text() == "&View") view = a->menu();
  if (view != nullptr)
    for (QAction* a : view->actions())
      if (a->property(kDecoderItemProperty).toBool()) {
        view->removeAction(a);
        a->deleteLater();
      }
  bool separator = false;
  // Each module read on its own (the registry's lock is not held across
  // the changes of the buttons).
  for (const std::shared_ptr<CScriptModule>& module : decoderRegistry_->GetModules()) {
    auto* decoder = dynamic_cast<CDecoderModule*>(module.get());
    if (decoder == nullptr || decoder->GetLevel() < 1) continue;
    const std::uint32_t command = kCmdFirstLevel + static_cast<std::uint32_t>(decoder->GetLevel());
    const std::string text = decoder->GetMenuText();
    const QImage picture = decoder->HasIcon() ? QImage(QString::fromStdString(decoder->GetIconPath())) : QImage();
    const QIcon icon = picture.isNull() ? QIcon() : QIcon(QPixmap::fromImage(picture));
    if (levelBar_ != nullptr) {
      if (QAction* button = levelBar_->ButtonAction(command)) {
        button->setText(QString::fromStdString(text));
        button->setToolTip(QString::fromStdString(text));
        // The icon becomes the button's own picture, on which the blinker
        // draws its grey and blink states.
        const int image = ToolbarImages::Kit().GetCommandImage(command);
        if (!picture.isNull() && image >= 0 && blinker_ != nullptr) {
          blinker_->ReplaceImage(image, picture.scaled(ToolbarImages::Kit().ImageSize(), Qt::KeepAspectRatio,
                                                       Qt::SmoothTransformation));
          RefreshToolbarImage(image);
        } else if (!icon.isNull()) {
          button->setIcon(icon);
        }
      }
    }
    if (view != nullptr) {
      if (!separator) {
        QAction* line = view->addSeparator();
        line->setProperty(kDecoderItemProperty, true);
        separator = true;
      }
      QAction* item = CreateCommandAction(command, text, view);
      item->setProperty(kDecoderItemProperty, true);
      if (!icon.isNull()) item->setIcon(icon);
      view->addAction(item);
    }
  }
}
