// The older program's "Display Options" sheet: General, Colors, Formats and
// Filters pages over one set of display options (a child frame's or the
// program's defaults), with Apply and the added "Save...", "Load..." and
// "Save As Default" buttons. User-interface thread.
#pragma once

#include <array>
#include <string>

#include "legacy/view/ViewDisplayOptions.h"
#include "platform/ui/PropertySheet.h"

namespace legacy {

class CChildFrame;
class CColorSwatch;
class CScrutanelDoc;

// Commands of the sheet.
constexpr int kCmdSheetApply = 12321;
constexpr int kCmdSheetSave = 250;
constexpr int kCmdSheetLoad = 251;
constexpr int kCmdSheetSaveAsDefault = 252;

// A page that refreshes its controls from the edited options and writes
// them back.
class DispOptsPage : public platform::PropertyPage {
  Q_OBJECT

 public:
  DispOptsPage(const platform::DialogTemplate& t, ViewDisplayOptions* options)
      : platform::PropertyPage(t), options_(options) {}
  virtual void Refresh() = 0;
  virtual void Collect(ViewDisplayOptions& target) = 0;
  bool IsModified() const { return modified_; }
  void SetModified(bool modified = true) { modified_ = modified; }
  bool OnInitDialog() override;

 protected:
  // Every control of the page marks it modified when clicked or edited.
  void MarkModifiedOnChange(std::uint32_t id, std::uint32_t code = platform::BN_CLICKED);
  ViewDisplayOptions* options_;
  bool modified_ = false;
};

class DOptGeneralPageUsb : public DispOptsPage {
  Q_OBJECT

 public:
  explicit DOptGeneralPageUsb(ViewDisplayOptions* options);
  bool OnInitDialog() override;
  bool OnSetActive() override;
  void Refresh() override;
  void Collect(ViewDisplayOptions& target) override;
  void SetStale() { stale_ = true; }
  bool IsStale() const { return stale_; }

 private:
  bool stale_ = false;
  bool showTransactions_ = false, showTransfers_ = false;
};

class DOptColorsPageUsb : public DispOptsPage {
  Q_OBJECT

 public:
  explicit DOptColorsPageUsb(ViewDisplayOptions* options);
  bool OnInitDialog() override;
  void Refresh() override;
  void Collect(ViewDisplayOptions& target) override;
  CColorSwatch* Swatch(int i) const { return swatches_[static_cast<std::size_t>(i)]; }

 private:
  std::array<CColorSwatch*, 29> swatches_{};
};

class DOptFormatsPageUsb : public DispOptsPage {
  Q_OBJECT

 public:
  explicit DOptFormatsPageUsb(ViewDisplayOptions* options);
  bool OnInitDialog() override;
  void Refresh() override;
  void Collect(ViewDisplayOptions& target) override;
};

class DOptHidePageUsb : public DispOptsPage {
  Q_OBJECT

 public:
  DOptHidePageUsb(ViewDisplayOptions* options, bool openEditor);
  bool OnInitDialog() override;
  void Refresh() override;
  void Collect(ViewDisplayOptions& target) override;
  // The trace whose devices and lengths the hide pattern editor offers.
  void SetDocument(CScrutanelDoc* doc) { doc_ = doc; }
  void EditPattern();

 private:
  bool openEditor_;
  CScrutanelDoc* doc_ = nullptr;
};

class DispOptsPSheetUsb : public platform::PropertySheet {
  Q_OBJECT

 public:
  DispOptsPSheetUsb(const std::string& caption, CChildFrame* owner, ViewDisplayOptions* options, int firstPage,
                    bool openEditor, QWidget* parent = nullptr);
  ~DispOptsPSheetUsb() override;
  bool OnInitDialog() override;
  void OnOK() override;

  // The sheet's commands (also called by tests).
  void OnApply();
  void OnSave();
  void OnLoad();
  void OnSaveAsDefault();
  // Writes every page's controls into target.
  void Collect(ViewDisplayOptions& target);

  DOptGeneralPageUsb* General() const { return general_; }
  DOptColorsPageUsb* Colors() const { return colors_; }
  DOptFormatsPageUsb* Formats() const { return formats_; }
  DOptHidePageUsb* Filters() const { return filters_; }

 private:
  void Apply();
  void SaveCollected(const std::string& path, bool alwaysDefaults);
  DOptGeneralPageUsb* general_;
  DOptColorsPageUsb* colors_;
  DOptFormatsPageUsb* formats_;
  DOptHidePageUsb* filters_;
  CChildFrame* owner_;
  ViewDisplayOptions* options_;
};

}  // namespace legacy
