// Builds a level that a transaction-decoder script owns. Every item of the
// level's base levels that carries data goes through the script's
// "ProcessData", with the contexts the trace view's row builders use (the
// item's data and decode header in, an output context without a row); each
// item the script does not reject (result 4) becomes one item of the script
// level holding the base item as its one child. The level is an overlay
// level of the store: the base item keeps the parent another level gave it
// (a transaction its transfer), so transfers and other script levels over
// the same base level stay whole. The new
// item's record says which fields the script read with a description
// (NextNBits, GetNBits, PeekNBits): fields are numbered in the order their
// descriptions first appear while the level is built, and field n is bit
// n + 4 of the record, behind the record length in the low four bits of
// byte 0 — the record the script-field search tests (TestRecordBit).
// Run once on the thread that builds the level, under the store's lock.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "trace/CLevelDecoderJob.h"
#include "trace/LevelItemId.h"

class CDecoderModule;

class CScriptLevelDecoder : public CLevelDecoderJob {
 public:
  // A record holds at most 17 bytes: fields 0 to 131.
  static constexpr std::size_t kMaxRecordBytes = 17;
  static constexpr int kMaxFields = static_cast<int>(kMaxRecordBytes * 8 - 4);

  // owner names the document the script calls work for (HaltScriptsOf).
  CScriptLevelDecoder(CTraceDocumentAccess* document, CTraPool* store, LargeBlock* recordMemory, int level,
                      LevelMask baseLevels, std::shared_ptr<CDecoderModule> module, const void* owner);
  ~CScriptLevelDecoder() override;

  void Run() override;

  // The record of an item holding the given fields (numbers 0 to 131; the
  // others cannot be recorded): as long as its highest field needs, at
  // least 2 bytes.
  static std::vector<std::uint8_t> MakeFieldRecord(const std::vector<int>& fields);

 private:
  // The base items in trace order (by their first leaf), one after
  // another: StartBaseItems gives their number, NextBaseItem each in turn
  // and kNoItem at the end.
  std::uint32_t StartBaseItems();
  LevelItemId NextBaseItem();
  // Runs the script on one base item; false when the script rejects it or
  // the item has no data. Fills the item's field numbers.
  bool DecodeItem(LevelItemId item, std::vector<int>& fields);
  // The number of a field description, given on first sight.
  int FieldNumber(const std::string& description);

  int level_;
  LevelMask baseLevels_;
  std::shared_ptr<CDecoderModule> module_;
  const void* owner_;
  struct BaseCursor {
    int level;
    std::uint32_t index;
    std::uint32_t count;
  };
  std::vector<BaseCursor> cursors_;
  std::map<std::string, int> fieldNumbers_;
  std::vector<std::uint8_t> data_;
};

// Which transaction-decoder module owns a level: the program's decoder
// registry answers (the main frame installs it); without one, none does. The
// module stays alive while the caller holds it.
// Whether a script level is being built now. Its progress window lets the
// program's events in while it runs; a reload of the scripts then would
// reset the level under the build, so the reload waits for a later turn.
bool IsScriptLevelBuildRunning();

using ScriptLevelModuleFinder = std::function<std::shared_ptr<CDecoderModule>(int level)>;
void SetScriptLevelModuleFinder(ScriptLevelModuleFinder finder);
std::shared_ptr<CDecoderModule> FindScriptLevelModule(int level);
