// The minimal document behind the ".utg" template until the generator
// documents exist: it opens any readable file (showing nothing of it) and
// reports no generic levels and no data truncation. User-interface thread.
#pragma once

#include <string>

#include "appservices/AnalyzerAppServices.h"
#include "platform/core/Document.h"

class GeneratorDocumentStandIn : public platform::Document, public AnalyzerDocumentFacts {
 public:
  bool OnOpenDocument(const std::string& path) override;
  bool UsesGenericLevels() const override { return false; }
  bool WasRecordedWithDataTruncation() const override { return false; }
};
