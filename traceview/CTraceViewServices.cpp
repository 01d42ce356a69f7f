/*
 * Supplies the default answers to a trace view's requests and keeps track of which services object
 * is in use. Searches and find-all go straight to the document, and script locations come from
 * generator documents alone.
 */
#include "traceview/CTraceViewServices.h"

#include "documents/CAnalyzerDoc.h"
#include "generator/CUsbGenDocument.h"
#include "search/CSearchOptions.h"

namespace {

CTraceViewServices*& Installed() {
  static CTraceViewServices* services = nullptr;
  return services;
}
}  // namespace

CTraceViewServices::CTraceViewServices() : searchOptions_(std::make_unique<CSearchOptions>()) {}

CTraceViewServices::~CTraceViewServices() = default;

CSearchOptions* CTraceViewServices::GetSearchOptions() { return searchOptions_.get(); }

LevelItemId CTraceViewServices::SearchJob(CAnalyzerDoc& document, LevelItemId start, CSearchOptions& options,
                                          CViewSettings* model) {
  return document.SearchJob(start, -1, options, model, 1, nullptr);
}

void CTraceViewServices::HideJob(CAnalyzerDoc& document, CSearchOptions& criteria, CViewSettings* model,
                                 CViewSettings* sourceModel) {
  document.HideJob(criteria, model, sourceModel);
}

CTraceViewServices& GetTraceViewServices() {
  // Made on the first call and kept until the program ends, so its search options outlast a time
  // when other services are installed.
  static CTraceViewServices standIn;
  CTraceViewServices* services = Installed();
  return services != nullptr ? *services : standIn;
}

// Stores just the pointer: the installer keeps ownership and must install null before its object
// goes.
void SetTraceViewServices(CTraceViewServices* services) { Installed() = services; }

bool CTraceViewServices::GetScriptLocation(CAnalyzerDoc& document, LevelItemId item, std::string& path, int& line) {
  auto* script = dynamic_cast<CUsbGenDocument*>(&document);
  return script != nullptr && script->GetScriptLocation(item, path, line);
}
