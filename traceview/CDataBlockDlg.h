// The data block dialog: a block of data bytes (a packet's, transaction's
// or transfer's data, a matched pattern, exported data) as text in a chosen
// radix, unit size, line width, bit order and byte order beside a column of
// unit offsets, saved as text or binary. The lines are formatted as they
// come into view, so blocks up to the view's 200,000,000-byte limit open
// at once. The choices are shared by all data block dialogs for the rest of
// the run. User-interface thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/ui/ResizableLayout.h"
#include "trace/LevelItemId.h"
#include "traceview/CDataBlockDlg_p.h"

class CAnalyzerDoc;
class CSyncScrollEdit;
class CTraceView;

class CDataBlockDlg : public platform::CResizableDialog {
  Q_OBJECT

 public:
  static constexpr std::uint32_t kTemplateId = 220;
  static constexpr std::uint32_t kOffsetsId = 2731, kDataId = 2627, kSizeTextId = 2628;
  static constexpr std::uint32_t kHexId = 1750, kDecimalId = 1751, kAsciiId = 1752, kBinaryId = 1753;
  static constexpr std::uint32_t kUnitComboId = 2736, kUnitsPerLineId = 2735, kSpaceOutId = 2732;
  static constexpr std::uint32_t kMsbId = 1760, kLsbId = 1761, kBigEndianId = 1762, kLittleEndianId = 1763;
  static constexpr std::uint32_t kPrevId = 1800, kNextId = 1801, kSaveId = 1100;

  // The data stays the caller's; item kNoItem for none; first/last byte to
  // select at opening (-1: none).
  CDataBlockDlg(QWidget* parent, CTraceView* view, CAnalyzerDoc* document, LevelItemId item, bool navigation,
                const std::uint8_t* data, std::int64_t length, bool byteOrderSense, int ignored, int firstByte,
                int lastByte, int storedBitOrder = 1, int grouping = 0, int groupSize = 1);
  ~CDataBlockDlg() override;

  void SetTitle(const std::string& title) { title_ = title; }
  const std::string& GetTitle() const { return title_; }

  bool OnInitDialog() override;

  // Derived dialogs may replace these.
  virtual void Navigate(int direction) {}
  virtual void UpdateTitle();
  virtual std::string GetDataName() const { return "Data Block"; }

  // The program-wide choices.
  static DataBlockOptions& SharedOptions();

  const DataBlockText& Text() const { return *text_; }
  CSyncScrollEdit* DataEdit() const { return data_; }
  CSyncScrollEdit* OffsetsEdit() const { return offsets_; }
  // Rebuilds the texts after a change of choices, keeping the same bytes
  // selected and in view.
  void Rebuild();
  // "Sa&ve Data Block...".
  void OnSave();
  // Writes the block to a file with the given range and mode; throws the
  // layer's file exception.
  void WriteBlock(const std::string& path, int range, int mode) const;

 protected:
  void PrepareLayout() override;
  void AddAnchors() override;

 private:
  void ReadOptions();
  void ShowTexts();
  void SynchroniseOffsets();
  void SelectBytes(std::int64_t first, std::int64_t end, std::int64_t topByte);

  CTraceView* view_;
  CAnalyzerDoc* document_;
  std::int32_t itemHandle_;
  bool navigation_;
  const std::uint8_t* bytes_;
  std::int64_t length_;
  int firstByte_;
  int lastByte_;
  std::string title_;
  std::unique_ptr<DataBlockText> text_;
  CSyncScrollEdit* data_ = nullptr;
  CSyncScrollEdit* offsets_ = nullptr;
  bool initialised_ = false;
  bool rebuilding_ = false;
};

// The save dialog of a data block: the file chooser with the "Range" and
// "Mode" panel below its standard controls. User-interface thread.
class CDataBlockSaveDlg {
 public:
  static constexpr std::uint32_t kTemplateId = 273;
  static constexpr std::uint32_t kAllId = 2919, kSelectionId = 2920, kTextId = 2894, kBinaryId = 2895;

  CDataBlockSaveDlg(QWidget* parent, bool hasSelection, int range, int mode, const std::string& folder);
  // The chosen path, empty when cancelled; Range() and Mode() then hold
  // the choices (0 All / Text, 1 Selection / Binary).
  std::string Run();
  int Range() const { return range_; }
  int Mode() const { return mode_; }
  bool SelectionEnabled() const { return hasSelection_; }
  void SetRange(int range) { range_ = hasSelection_ ? range : 0; }
  void SetMode(int mode) { mode_ = mode; }

  // Test hook: answers in place of the file chooser.
  using Handler = std::function<std::string(CDataBlockSaveDlg&)>;
  static Handler SetHandler(Handler handler);

 private:
  QWidget* parent_;
  bool hasSelection_;
  int range_;
  int mode_;
  std::string folder_;
};
