// Every setting that decides how a trace is shown: configuration name, zoom,
// shown levels, colours, formats and hidden groups (through the cell
// options), the hiding criteria, fonts, analysis panes, time origin, view
// flags and header-field layouts. Views, cells, reports, graphs and the search
// read it. The product-neutral base; every instance the program makes is a
// CUsbDisplayOptions. No lock: changed and copied on the user-interface
// thread; a view's level-model thread reads the view flags.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "displayoptions/CCellDisplayOptions.h"
#include "displayoptions/CFontDescription.h"
#include "displayoptions/CHeaderFieldManager.h"
#include "displayoptions/CStepFunction.h"
#include "displayoptions/CViewFlagsAllocator.h"
#include "platform/core/Archive.h"
#include "platform/core/Types.h"
#include "search/CSearchOptions.h"

namespace platform {
class Document;
}

class CDisplayOptions : public platform::Serializable {
  PLATFORM_DECLARE_SERIAL(CDisplayOptions)

 public:
  static constexpr std::size_t kMaxConfigNameLength = 50;

  CDisplayOptions();
  ~CDisplayOptions() override;
  CDisplayOptions(const CDisplayOptions&) = delete;
  CDisplayOptions& operator=(const CDisplayOptions&) = delete;

  // Virtual operations (in their slot order).
  void Serialize(platform::Archive& ar) override;
  virtual void CopyFrom(const CDisplayOptions& other);
  virtual void ApplySettingsKeepLocal(const CDisplayOptions& other);
  virtual CSearchOptions* CreateSearchOptions() const;
  virtual COLORREF GetGroupColor(int colorGroup) const;
  virtual int GetCellColorGroup(int cellKind) const;
  virtual COLORREF GetCellColor(int cellKind) const;
  virtual int GetCellHidingGroup(int cellKind) const;
  virtual int GetCellHidingState(int cellKind) const;
  virtual int GetCellFormat(int cellKind) const;
  virtual int GetCellFieldGroup(int cellKind) const;
  virtual int GetCellFormatGroup(int cellKind) const;
  virtual int GetCellBitOrder(int cellKind) const;
  virtual int GetCellAllowedFormats(int cellKind) const;
  virtual void SetGroupColor(int colorGroup, COLORREF color);
  virtual void SetCellFormat(int cellKind, int format);
  virtual void SetCellBitOrder(int cellKind, int order);
  virtual void SetCellColor(int cellKind, COLORREF color);
  virtual void SetCellHidingState(int cellKind, int state);
  virtual void SetHidingGroupState(int hidingGroup, int state);
  virtual int IsCellHideable(int cellKind) const;
  virtual int IsCellColored(int cellKind) const;
  virtual int IsGroupColored(int colorGroup) const;
  // Loads an ".opt" file into this object: 1 on success, 0 when the file
  // cannot be opened or read (the text to show goes to *message). The base
  // answers 0 and does nothing.
  virtual int LoadFromFile(const std::string& path, std::string* message = nullptr);

  // The base part of the stored form alone (after its class-only tag).
  void SerializeBase(platform::Archive& ar);

  void SetConfigName(const std::string& name);  // cut to 50 characters
  const std::string& GetConfigName() const { return ConfigName; }
  int SetIdleTimeMode(int mode);                 // 1 or 2 (others store 1); returns mode
  int GetIdleTimeMode() const { return IdleTimeMode; }
  int GetZoomLevel() const { return ZoomLevel; }
  // Stores the shown-level set, checked by the application for the document.
  void SetVisibleLevels(std::uint32_t levels, const platform::Document* document = nullptr);
  std::uint32_t GetVisibleLevels() const { return VisibleLevels; }
  void SetLevelCellTypeFlags(int level, std::int32_t value);
  void SetLevelViewFlags(int level, std::uint32_t flagMask, std::int32_t value);
  const HidingGroupDesc* GetNextHiddenGroup(int* position) const;

  CSearchOptions* GetHidingCriteria() const { return Criteria.get(); }
  CCellDisplayOptions* GetCellOptions() const { return CellOptions; }

  // Fields, in declaration order (factory defaults in ResetToDefaults).
  std::string ConfigName;
  std::int32_t ZoomLevel = 5;
  std::int32_t IdleTimeMode = 1;
  std::int32_t Wrap = 1;
  std::int32_t EnableTips = 1;
  std::int32_t HierarchyLines = 1;
  std::uint32_t VisibleLevels = 1;
  std::int32_t DebugFlags = 0;
  CCellDisplayOptions* CellOptions = nullptr;  // the embedded product cell options
  std::unique_ptr<CSearchOptions> Criteria;    // the hiding criteria, may be absent
  std::unique_ptr<CFontDescription> FieldsFont;
  std::unique_ptr<CFontDescription> DataFont;
  std::int32_t CellContextMenu = 0;
  std::int32_t DirectTextDrawing = 0;
  std::int32_t NavigatorPane = 0;
  std::int32_t ErrorReportPane = 0;
  std::int32_t TimingCalculatorPane = 0;
  std::int32_t TrafficSummaryPane = 0;
  std::int32_t BusUtilizationPane = 0;
  std::int32_t AnalysisWord1 = 0, AnalysisWord2 = 0, AnalysisWord3 = 0;
  std::int32_t RealTimeStatisticsPane = 0;
  std::int32_t AnalysisWord4 = 0;
  std::int32_t TimeOriginMode = 0;
  std::int32_t KeepOwnHiding = 0;  // never stored or copied
  std::unique_ptr<CStepFunction> StepFunction;
  CViewFlagsAllocator ViewFlags;
  CHeaderFieldManager HeaderFields;
  std::int32_t ReservedB = 0;
  std::int32_t TimeStampFirst = 0;

 protected:
  void ResetToDefaults();
};
