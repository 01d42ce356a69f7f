// Minimal documents behind the ".usb" and ".utg" templates until the trace
// and generator documents exist: a trace stand-in opens any readable file
// (showing nothing of it), a generator stand-in is empty. They report no
// generic levels and no data truncation. User-interface thread.
#pragma once

#include <string>

#include "app/core/AnalyzerAppServices.h"
#include "platform/core/Document.h"

class TraceDocumentStandIn : public platform::Document, public AnalyzerDocumentFacts {
 public:
  bool OnOpenDocument(const std::string& path) override;
  bool UsesGenericLevels() const override { return false; }
  bool WasRecordedWithDataTruncation() const override { return false; }
};

class GeneratorDocumentStandIn : public platform::Document, public AnalyzerDocumentFacts {
 public:
  bool OnOpenDocument(const std::string& path) override;
  bool UsesGenericLevels() const override { return false; }
  bool WasRecordedWithDataTruncation() const override { return false; }
};
