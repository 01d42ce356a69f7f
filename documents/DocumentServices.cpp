/*
 * Keeps one process-wide pointer to the installed document services and supplies the program facts
 * that documents write into headers. Each fact is asked of the application object anew at every
 * call, so it follows whatever object is installed then, and fixed values stand in without one.
 * Product name and product code both derive from the product type.
 */
#include "documents/DocumentServices.h"

#include <atomic>

#include "appservices/AnalyzerAppServices.h"
#include "platform/core/Version.h"

namespace {
std::atomic<DocumentServices*> g_services{nullptr};
}

// The object is not owned here: the caller keeps it alive while it is installed.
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
  // Edition B and its card-bus variants write their own name; everything
  // else writes edition A's.
  const int type = DocProductType();
  return type == 1 || type == 3 || type == 4 ? std::string("USB Quorbel 2.0") : std::string("USBVantix");
}

std::uint8_t DocProductCode() {
  switch (DocProductType()) {
    case 1: return 10;
    case 3: return 13;
    case 4: return 14;
    default: return 11;
  }
}
