// "External Data": the external signal samples that the analyzer recorded
// with a packet, one sample per line as binary digits, stepping to the
// previous or next shown packet that has external data and moving the
// view's selection along. User-interface thread.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ui/Dialog.h"
#include "trace/LevelItemId.h"

class CAnalyzerDoc;
class CTraceEntity;
class CTraceLine;
class CTraceView;

// The text of a packet's external data (the samples read only as far as
// the stored block holds them).
std::string FormatExternalData(CTraceEntity* reader);

class CExternalDataDlg : public platform::Dialog {
  Q_OBJECT

 public:
  static constexpr std::uint32_t kTemplateId = 211;
  static constexpr std::uint32_t kEditId = 1521, kPrevId = 1800, kNextId = 1801;

  CExternalDataDlg(QWidget* parent, CTraceView& view, CAnalyzerDoc& document, CTraceLine& row);
  bool OnInitDialog() override;

  void Step(bool forward);
  LevelItemId GetItem() const { return current_; }
  LevelItemId GetPrevItem() const { return previous_; }
  LevelItemId GetNextItem() const { return next_; }

 private:
  LevelItemId FindWithData(LevelItemId from, bool forward) const;
  bool HasExternalData(LevelItemId item) const;
  void Refresh();

  CTraceView& view_;
  CAnalyzerDoc& document_;
  LevelItemId current_;
  LevelItemId previous_ = kNoItem;
  LevelItemId next_ = kNoItem;
};
