#include "documents/DocumentServices.h"

#include <atomic>

#include "appservices/AnalyzerAppServices.h"
#include "platform/core/Folders.h"
#include "platform/core/Version.h"

namespace {
std::atomic<DocumentServices*> g_services{nullptr};
}

void SetDocumentServices(DocumentServices* services) { g_services.store(services); }

DocumentServices& GetDocumentServices() {
  static DocumentServices defaults;
  DocumentServices* s = g_services.load();
  return s ? *s : defaults;
}

std::uint16_t DocProgramVersion() {
  AnalyzerAppServices* app = GetAnalyzerApp();
  return app ? app->GetProgramVersion() : platform::kProgramVersion;
}

std::uint32_t DocProgramBuild() {
  AnalyzerAppServices* app = GetAnalyzerApp();
  return app ? app->GetProgramBuild() : platform::kProgramBuild;
}

int DocProductType() {
  AnalyzerAppServices* app = GetAnalyzerApp();
  return app ? app->GetProductType() : 2;
}

std::string DocProductName() {
  // Edition B runs under its own name; everything else writes edition A's.
  const std::string& name = platform::ProgramName();
  return name == "UsbQuorbel" ? name : std::string("USBVantix");
}
