// The decode contexts of a script call: the output side (cell values, cell
// blocks, view-field entries, event pairs) and the inputs of a data block
// or a request. A script reads the input context as in.x and writes the
// output context as out.x; host functions reach the output context through
// the interpreter current on the calling thread. A context is made by its
// caller for one call and used by that thread only.
#pragma once

#include <cstdint>
#include <list>
#include <string>

#include "decoding/CPContext.h"
#include "decoding/CFieldTextFormatter.h"
#include "decoding/CPValue.h"

class CParser;


// Option codes of cell values.
namespace ScriptCellOption {
constexpr std::int32_t kMonoColor = 1;
constexpr std::int32_t kFixedWidth = 2;
constexpr std::int32_t kMonoField = 4;
constexpr std::int32_t kWarning = 8;
constexpr std::int32_t kError = 16;
constexpr std::int32_t kBlockContent = 32;
constexpr std::int32_t kBlockName = 64;
constexpr std::int32_t kLowerColor = 256;
constexpr std::int32_t kBlockId = 1;
constexpr std::int32_t kBytes = 2;
constexpr std::int32_t kDwords = 4;
constexpr std::int32_t kSpacerMarker = static_cast<std::int32_t>(0x80000001u);
constexpr std::int32_t kDataMarker = static_cast<std::int32_t>(0x80000002u);
constexpr std::int32_t kExpanded = static_cast<std::int32_t>(0x80000003u);
constexpr std::int32_t kCollapsed = static_cast<std::int32_t>(0x80000004u);
constexpr std::int32_t kHidden = static_cast<std::int32_t>(0x80000005u);
}  // namespace ScriptCellOption

// Block states handed down to inner cells: 0 top level, 3 expanded, 4 collapsed.
namespace ScriptBlockState {
constexpr int kTopLevel = 0;
constexpr int kExpanded = 3;
constexpr int kCollapsed = 4;
}  // namespace ScriptBlockState

class CScriptDecodeContext : public CPContext {
 public:
  CScriptDecodeContext();
  explicit CScriptDecodeContext(int dialogFlag);
  ~CScriptDecodeContext() override;

  // ---- operations of the host functions ----
  virtual void SetComplete() { verdict_ = 1; }
  virtual void SetPending() { verdict_ = 2; }
  virtual void AddToCurrentList(const CPValue& value);
  virtual void OpenBlock(const CPValue& header);
  virtual bool CloseBlock();
  virtual void AddEventPair(const std::string& first, const std::string& second);
  // Closes every open block (innermost first) and hands the current list to
  // AddCells. The stack keeps its content.
  virtual void Finish();
  // Turns the list of cell values into cells of the bound row; a context
  // without a row makes no cells.
  virtual void AddCells(const CPValue& list, std::uint32_t parentFlag, int state) {}
  virtual bool FilterViewFieldEntry(const CPValue& arguments) { return false; }
  // IsCellBlockExpanded of the innermost open block: 1 or 0, NULL without
  // a row (the row-bound context answers).
  virtual CPValue IsBlockExpanded(const std::string& name) { return {}; }

  void AddViewFieldEntry(const ViewFieldEntry& entry) { entries_.push_back(entry); }
  const std::list<ViewFieldEntry>& GetViewFieldEntries() const { return entries_; }
  // The innermost open block's name, empty when none is open.
  std::string GetCurrentBlockName() const { return blockNames_.empty() ? std::string() : blockNames_.front(); }
  const std::list<std::string>& GetEventPairs() const { return events_; }
  // The current cell list (the head of the cell stack) and the stack's depth.
  const CPValue& GetCurrentList() const { return stack_.front(); }
  std::size_t GetStackDepth() const { return stack_.size(); }
  int GetVerdict() const { return verdict_; }
  virtual bool HasRow() const { return false; }

  // The block name a header opens: element 0 when it is a string, replaced
  // by the text of every [_BLOCKNAME, name] option from element 4 on.
  static std::string BlockNameOf(const CPValue& header);

 protected:  // state
  std::list<ViewFieldEntry> entries_;
  std::list<CPValue> stack_;  // head: the current cell list
  CPValue nestedCells_;
  bool nested_ = false;
  std::list<std::string> events_;
  std::list<std::string> blockNames_;  // head: innermost
  int verdict_ = 0;
};

// Adds the members of a data block: Data, DataLength, Expanded.
class CScriptDataContext : public CScriptDecodeContext {
 public:
  CScriptDataContext() : CScriptDecodeContext(0) {}
  CScriptDataContext(const std::uint8_t* data, std::int32_t length, std::int32_t expanded, int dialogFlag);
};

// Adds the request parameters: DecodeParams, DecodeParamLen.
class CScriptRequestContext : public CScriptDataContext {
 public:
  CScriptRequestContext(const std::uint8_t* data, std::int32_t length, const std::uint8_t* params,
                        std::int32_t paramLength, std::int32_t expanded, int dialogFlag);
};

// Calls a script function with a pair of contexts: empties the run-time
// errors, takes the interpreter's lock, stores the contexts, calls the
// function and forgets the contexts again before the lock is released (so
// no host function can reach a context that has gone). On the
// user-interface thread the call is halted after kUiScriptTimeLimitMs; on a
// job thread it is halted when the running job is cancelled.
// owner names the document the call works for (HaltScriptsOf), or null.
void CallScriptFunction(CParser& parser, CPValue& result, CPContext* input, CPContext* output,
                        const std::string& name, const CPValue& arguments = CPValue(), const void* owner = nullptr);

// A script call on the user-interface thread stops after this many ms.
constexpr int kUiScriptTimeLimitMs = 2000;

// Halts every script call now running for the owner (a closed document, a
// cancelled job); the scripts stop at their next statement or loop pass.
void HaltScriptsOf(const void* owner);
