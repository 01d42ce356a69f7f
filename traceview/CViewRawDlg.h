// "View Raw Packet": the stored bytes of a packet's record in hexadecimal
// (the whole record, the packet without the record header, or the data
// part only, in either bit order), stepping through the packets of the
// view and moving its selection along. The choices stay for the rest of the
// run. User-interface thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/Dialog.h"
#include "trace/LevelItemId.h"

class CAnalyzerDoc;
class CTraceLine;
class CTraceView;

// The text of a record as the dialog shows it: show 0 whole packet, 1 data
// only, 2 whole record; msb shows every byte bit-reversed. The data part is
// [dataStart, dataStart + dataCount) (count 0: none); offsets are kept
// within the record.
std::string FormatRawRecord(const std::uint8_t* record, std::uint32_t length, int dataStart, int dataCount, int show,
                            bool msb);

class CViewRawDlg : public platform::Dialog {
  Q_OBJECT

 public:
  static constexpr std::uint32_t kTemplateId = 207;
  static constexpr std::uint32_t kEditId = 1400, kWholePacketId = 1711, kDataOnlyId = 1712, kWholeRecordId = 1713;
  static constexpr std::uint32_t kMsbId = 1760, kLsbId = 1761, kPrevId = 1800, kNextId = 1801;

  CViewRawDlg(QWidget* parent, CTraceView& view, CAnalyzerDoc& document, CTraceLine& row);
  bool OnInitDialog() override;

  void Step(bool forward);
  LevelItemId GetItem() const { return item_; }
  int GetDataCount() const { return dataCount_; }

  // The program-wide choices: 0 whole packet, 1 data only, 2 whole record;
  // bit order MSB.
  static int& SharedShow();
  static bool& SharedMsb();

 private:
  void TakeRow(CTraceLine* row);
  void BuildText();
  void UpdateButtons();

  CTraceView& view_;
  CAnalyzerDoc& document_;
  LevelItemId item_ = kNoItem;
  std::vector<std::uint8_t> record_;
  int dataStart_ = 0;
  int dataCount_ = 0;
};
