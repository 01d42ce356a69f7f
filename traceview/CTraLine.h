// The row of a USB transaction (level 1), split transaction (level 2) or
// transfer (level 3): item number, speed and its notes, the split-token
// fields, tokens, address and endpoint, completion and error notes, the data
// phase with its request fields, and handshakes, built from the item's
// decoded record. The row of a script level's item (levels 4 and up): its
// number and the cells the level's script makes from the data of the item
// it holds. The document's row factory makes one for every such item the
// view shows. User-interface thread.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "traceview/CTraceLine.h"

struct CUsbRequestDefinition;
class CRequestDefinition;
class CUsbClassDecoderModule;

class CTraLine : public CTraLineBase {
 public:
  CTraLine(LevelItemId item, std::uint32_t creatorWord, bool hasMarker, int channel);
  ~CTraLine() override;

  const std::uint8_t* GetDataPointer() override;
  int GetDataLength() override;
  void GetDataTitle(std::string& out) override;
  void BuildCells() override;

  // The item's decoded record, null when the store has none.
  const std::uint8_t* GetRecord();
  // Speed of the item: 0 high, 1 full, 2 low.
  int GetSpeed();
  // Reads the item's data once; answers its length.
  int LoadData();
  // The (length, count) pairs of the transfer's packets, most used first.
  void CountIsochronousLengths(std::vector<std::pair<int, int>>& histogram);
  // The request definition for setup bytes (USB order) of a device.
  const CUsbRequestDefinition* FindRequestDefinition(const std::uint8_t* setup, int address, int flag);
  // The menu command of the decoding script that decoded the row; -1 none.
  int GetDecoderCommand() const { return decoderCommand_; }

 private:
  void BuildTransactionRow();
  void BuildSplitRow();
  void BuildTransferRow();
  void BuildScriptLevelRow();
  // The item whose data the row shows: the row's own, or for a script
  // level's item the item it holds.
  LevelItemId DataItem();
  // Tokens, address and endpoint, completion note, data and handshakes of a
  // transaction or split transaction.
  void AddTransactionBody(const std::uint8_t* record, bool splitRow);
  // The split-token cells of a split transaction in a transaction row.
  void AddSplitTokenCells(const std::uint8_t* record);
  // The setup request cells of 8 setup bytes as stored (wire bit order).
  void AddRequestCells(const std::uint8_t* stored, int address, int flag);
  void AddNotCompletedCell(const char* what, int channel, int hostRole, int wireAddress, bool isIn);
  void AddItemNumberAndStamp();
  // Runs a decoding script over bytes of the row (stored order) and adds
  // its cells; with requestCells the outputs named after the setup fields
  // become request cells. The bytes it decoded, or -1 when it decoded
  // nothing.
  // The decode header comes from decodeRecord (the row's record when null).
  int RunScriptDecoder(CUsbClassDecoderModule& module, const std::uint8_t* stored, int length, bool requestCells,
                       const std::uint8_t* decodeRecord = nullptr);
  // The cells of a data stage (bytes in stored order) that a definition
  // decodes; false when it gives none.
  bool AddDefinitionCells(const CRequestDefinition* definition, const std::uint8_t* setup, const std::uint8_t* stored, int length);
  // Bytes the script left over go to a data cell after a spacer.
  void AddRestCell(int decoded, const std::uint8_t* stored, int length);
  // The first packet's time stamp cell.
  void AddFirstPacketTimeStamp();

 private:  // state
  std::unique_ptr<std::uint8_t[]> data_;  // null until loaded
  std::int32_t dataLength_ = 0;
  std::int32_t word_ = -1;
  bool single_ = false;  // single-channel trace, set when the cells are built
  int decoderCommand_ = -1;
};
