// The child frame's display options and trace document as its level model
// sees them. User-interface thread (the model's thread reads the initial
// flags of a level).
#pragma once

#include <functional>

#include "trace/CViewSettingsServices.h"

class CAnalyzerDoc;
class CUsbDisplayOptions;
namespace platform {
class Document;
}

class ChildFrameModelOptions : public CViewSettingsOptions {
 public:
  // document: asked for the document whose levels the application checks.
  ChildFrameModelOptions(CUsbDisplayOptions* options, std::function<platform::Document*()> document)
      : options_(options), document_(std::move(document)) {}

  std::uint32_t GetFlagWord() const override;
  std::uint32_t GetInitialLevelFlags(int level) const override;
  bool IsLevelExpandedByDefault(int level) const override;
  void SetLevelExpandOption(int level, bool on) override;
  void SetLevelDisplayFlag(int level, bool on) override;
  bool IsLevelFlagged(int level, int flagId) const override;
  void SetVisibleLevels(LevelMask levels) override;
  CSearchOptions* GetHidingCriteria() const override;

 private:
  CUsbDisplayOptions* options_;
  std::function<platform::Document*()> document_;
};

class ChildFrameModelDocument : public CViewSettingsDocument {
 public:
  explicit ChildFrameModelDocument(CAnalyzerDoc* document) : document_(document) {}

  CTraPool* GetStore() override;
  CTraPool* EnsureStore() override;
  std::uint32_t GetPacketCount() override;
  std::uint32_t GetLeafItemCount(int level) override;
  LevelMask AdmitViewLevels(LevelMask levels) override;
  void PostDecodeJob(LevelMask levels) override;
  void BuildLevelsNow(LevelMask levels) override;
  void ApplyHiding(CSearchOptions* criteria, CViewSettings& model) override;
  void PostNavigatorJob() override;
  LevelItemId GetFirstShownItem() override;
  LevelItemId GetLastShownItem() override;

 private:
  CAnalyzerDoc* document_;
};
