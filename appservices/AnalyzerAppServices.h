// What model code (trace store, documents, decoders, device access) asks of
// the application object, without any window system: the product type,
// version and build, the active level descriptor, program folder, settings,
// last-used entities, level admission and the product-dependent factories
// and answers. The program's application object implements it; tests
// install a fake. User-interface thread unless said otherwise.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "trace/LevelItemId.h"

class CErrorIndex;
class CLevelDescriptor;
class CUsbRecOptions;

namespace platform {
class Document;
}

// The "Misc" settings read at start (defaults as the program gives them).
struct AnalyzerMiscSettings {
  int noBlinkView = 1;
  int debug = 0;
  int recRulesLog = 0;
  int controlPacketIterator = 0;
  int bunchOfPacketsBufSizeBusUnits = 200000;
  int zeroTimeStampWhenSavePortion = 0;
  int analyzerCommandSimulation = 0;
  int analyzerCommandLogging = 0;
};

// What a trace or generator document tells the application about itself;
// the analyzer documents implement it.
class AnalyzerDocumentFacts {
 public:
  virtual ~AnalyzerDocumentFacts() = default;
  // The document's levels are described by the generic descriptor.
  virtual bool UsesGenericLevels() const = 0;
  // The trace was recorded with data truncation on.
  virtual bool WasRecordedWithDataTruncation() const = 0;
};

class AnalyzerAppServices {
 public:
  virtual ~AnalyzerAppServices() = default;

  // 1 edition B, 2 this edition (generator), 3 and 4 the card-bus variants.
  virtual int GetProductType() const = 0;
  virtual std::uint16_t GetProgramVersion() const = 0;  // 0x0215: " 2.15"
  virtual std::uint32_t GetProgramBuild() const = 0;
  // Any thread.
  virtual CLevelDescriptor* GetActiveLevelDescriptor() = 0;
  // The program's folder, ending in '/'.
  virtual std::string GetProgramDirectory() const = 0;
  virtual const AnalyzerMiscSettings& GetMiscSettings() const = 0;
  // The command used to edit text files.
  virtual std::string GetTextEditor() const = 0;

  // Remembered texts by key (folders of file dialogs): empty when unknown.
  virtual std::string GetLastUsedEntity(int key) const = 0;
  virtual void SetLastUsedEntity(int key, const std::string& text) = 0;

  // The levels a view of the document may show (asks and warns about traces
  // recorded with data truncation). The same operation as AdmitViewLevels.
  virtual LevelMask ValidateRequestedLevels(LevelMask levels, platform::Document* document) = 0;
  LevelMask AdmitViewLevels(LevelMask levels, platform::Document* document) {
    return ValidateRequestedLevels(levels, document);
  }
  virtual LevelMask GetAllowedLevels() const = 0;

  // Documents by path; closing a document frees its file.
  virtual platform::Document* OpenDocumentFile(const std::string& path) = 0;
  virtual platform::Document* FindOpenDocument(const std::string& path) = 0;
  virtual int CloseDocumentOfFile(const std::string& path) = 0;

  // Factories whose objects the caller owns.
  virtual CUsbRecOptions* CreateRecordingOptions() = 0;
  virtual CErrorIndex* CreateErrorIndex() = 0;

  // Product-dependent answers for the device access.
  virtual std::uint16_t GetRequiredFirmwareVersion() const = 0;
  virtual std::uint16_t GetRequiredEngineVersion() const = 0;
  virtual void SelectEngineVersionForBoard(std::uint8_t boardId) = 0;
  virtual std::string GetFirmwareFileName() const = 0;
  virtual std::string GetEngineFileName() const = 0;
  virtual std::string GetFirmwareFileFilter() const = 0;
  virtual std::string GetEngineFileFilter() const = 0;
  virtual std::string GetFirmwareFileExtension() const = 0;
  virtual std::string GetEngineFileExtension() const = 0;
  virtual void AddSupportedProductIds(std::vector<std::uint16_t>& ids) const = 0;
  virtual bool IsCommandSimulation() const = 0;
  virtual bool IsCommandLogging() const = 0;
  virtual std::uint8_t GetBuildFlags() const = 0;
};

// The running program's application object (null before start and in tests
// that install none).
AnalyzerAppServices* GetAnalyzerApp();
void SetAnalyzerApp(AnalyzerAppServices* app);
