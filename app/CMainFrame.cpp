#include "app/CMainFrame.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include "app/core/ProductAnswers.h"
#include "decoding/CClassDecodingManager.h"
#include "device/CAnalyzerDevice.h"
#include "platform/ui/Application.h"
#include "platform/ui/MdiChildWnd.h"
#include "platform/ui/QtSupport.h"

namespace {
// String resource 203: the main window's title.
const char kMainTitle[] = "Varnel USBVantix Bus And Protocol Analyzer";
}  // namespace

CMainFrame::CMainFrame() { SetCurrentAnalyzerDevice(nullptr); }

CMainFrame::~CMainFrame() {
  CAnalyzerDevice* device = GetCurrentAnalyzerDevice();
  SetCurrentAnalyzerDevice(nullptr);
  delete device;
  delete decodingManager_;
}

bool CMainFrame::LoadFrame(int productType, bool multiAnalyzer) {
  multiAnalyzer_ = multiAnalyzer;
  if (GetCurrentAnalyzerDevice() == nullptr) {
    if (productType == 3 || productType == 4) {
      SetCurrentAnalyzerDevice(new CUsbPcmciaAnalyzerDevice);
    } else {
      SetCurrentAnalyzerDevice(new CUsbAnalyzerDevice);
    }
  }
  if (decodingManager_ == nullptr) decodingManager_ = new CClassDecodingManager;
  const std::string title = product::MainWindowTitle(productType);
  SetTitle(title.empty() ? kMainTitle : title);
  setAcceptDrops(true);
  resize(1024, 700);
  return true;
}

platform::Document* CMainFrame::GetActiveAnalyzerDoc() const {
  platform::MdiChildWnd* child = MDIGetActive();
  return child != nullptr ? child->GetActiveDocument() : nullptr;
}

bool CMainFrame::TestDefaultOptionsFlag() const { return true; }

void CMainFrame::dragEnterEvent(QDragEnterEvent* e) {
  if (e->mimeData()->hasUrls()) e->acceptProposedAction();
}

void CMainFrame::dropEvent(QDropEvent* e) {
  platform::Application* app = platform::Application::Current();
  if (app == nullptr) return;
  for (const QUrl& url : e->mimeData()->urls()) {
    if (url.isLocalFile()) app->OpenDocumentFile(platform::FromQString(url.toLocalFile()));
  }
  e->acceptProposedAction();
}
