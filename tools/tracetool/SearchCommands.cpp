/*
 * Searches a trace for packets or transactions by PID, or hides packets by PID and lists what
 * stays shown, without a window. Both commands parse their options, open the trace, build its
 * decoded levels up to the highest one needed and turn the PID names into search criteria. They
 * then attach a level model to the trace and let the trace's own search or hiding work on that
 * model. The order matters: the model asks the trace for its store and counts, so the trace must
 * be open and decoded before the model is made, and must outlive it.
 */
#include "tools/tracetool/SearchCommands.h"

#include <cstdlib>
#include <memory>
#include <sstream>

#include "documents/CUsbTraceFile.h"
#include "platform/core/MessageBox.h"
#include "search/CMaskedTests.h"
#include "search/CMethodList.h"
#include "search/CUsbSearchOptions.h"
#include "search/CUsbSearchableThings.h"
#include "tools/tracetool/UsbTraceCommands.h"
#include "trace/CTraPool.h"
#include "trace/CViewSettings.h"
#include "trace/CViewSettingsServices.h"
#include "trace/UsbNameTables.h"

namespace {

const char kSearchUsage[] =
    "usage: tracetool search TRACE --level N --pid LIST [--from ITEM] [--origin N] [--backward]\n"
    "                        [--count N] [--resume yes|no]\n"
    "       tracetool hide TRACE --levels LIST --pid LIST [--find-all]\n"
    "ITEM is LEVEL:INDEX; LIST is comma-separated (PIDs by name: IN,NAK,...).\n"
    "search prints the item found or none; on decoded levels it matches transactions by\n"
    "token or handshake. hide prints the shown items, one LEVEL:INDEX a line: without\n"
    "--find-all the packets of the PIDs are hidden, with it all but the matching packets\n"
    "and the items above them.\n";

int Usage(std::ostream& err) {
  err << kSearchUsage;
  return 2;
}

// Takes a decimal number that fills the whole text and lies between low and high, both included.
// The value is overwritten even on false, so callers give up at once.
bool ParseNumber(const std::string& text, long low, long high, long& value) {
  char* end = nullptr;
  value = std::strtol(text.c_str(), &end, 10);
  return !text.empty() && *end == '\0' && value >= low && value <= high;
}

// LEVEL:INDEX (a bare INDEX is a packet).
bool ParseItem(const std::string& text, LevelItemId& item) {
  const std::size_t colon = text.find(':');
  long level = 0, index = 0;
  // Without a colon the level stays 0. "1:25" gives level 1 and index 25, "25" gives packet 25,
  // and "1:" is refused because its index is empty.
  if (colon != std::string::npos && !ParseNumber(text.substr(0, colon), 0, 29, level)) return false;
  if (!ParseNumber(colon == std::string::npos ? text : text.substr(colon + 1), 0, kItemIndexMask, index)) return false;
  item = MakeItemId(static_cast<int>(level), static_cast<std::uint32_t>(index));
  return true;
}

// An empty part between two commas is kept, but a comma at the end adds none: "1,,3" gives three
// parts, "1," gives one, and an empty list gives none.
std::vector<std::string> Split(const std::string& list) {
  std::vector<std::string> parts;
  std::stringstream in(list);
  for (std::string part; std::getline(in, part, ',');) parts.push_back(part);
  return parts;
}

// The PID codes of the names (the stored low nibble); false on an unknown name.
bool ParsePids(const std::string& list, std::vector<std::uint32_t>& codes) {
  // Codes are appended, so a repeated --pid widens the set. Names must match the table exactly,
  // including case, and the codes found before an unknown name stay in the list.
  for (const std::string& name : Split(list)) {
    bool found = false;
    for (const UsbNameEntry& entry : UsbPidNames())
      if (name == entry.name) {
        codes.push_back(entry.code);
        found = true;
      }
    if (!found) return false;
  }
  return !codes.empty();
}

// Together with the handshake test below, this decides which side of a transaction a code is
// looked for on. A code in neither group cannot be searched for above level 0.
bool IsTokenCode(std::uint32_t code) { return code == 4 || code == 6 || code == 7 || code == 13; }
bool IsHandshakeCode(std::uint32_t code) { return code == 8 || code == 9 || code == 10 || code == 11 || code == 12; }

// Criteria for the PIDs on a level: packets of any of them on level 0,
// transactions with any of them as token or handshake above it.
bool BuildCriteria(CSearchOptions& criteria, int level, const std::vector<std::uint32_t>& codes, std::ostream& err) {
  // One bit per level, so level 3 gives the mask 8.
  criteria.LevelMask = 1u << level;
  if (level == 0) {
    auto* pids = new CMethodListCMM_BYTE;
    // The byte looked for has the code in its low four bits and the code's complement in the high
    // four: code 9 has the complement 6 and gives 0x69.
    for (std::uint32_t code : codes)
      pids->Add(new CMMBYTE(0xFF, static_cast<std::uint8_t>(((~code & 0xF) << 4) | code), 0));
    criteria.AddSearchableThing(new CPacketSearchableThing(UsbCriterion::kPids, pids));
    return true;
  }
  // Cleared because the things added below are alternatives: one that matches is enough. Level 0
  // needs no such choice, as its PIDs go into a single thing.
  criteria.Intersection = 0;
  for (std::uint32_t code : codes) {
    if (IsTokenCode(code)) {
      // The code goes on the token side and -1 fills the handshake side. The branch below does the
      // reverse.
      criteria.AddSearchableThing(new CUsbTra0AckSearchableThing(static_cast<std::int32_t>(code), -1));
    } else if (IsHandshakeCode(code)) {
      criteria.AddSearchableThing(new CUsbTra0AckSearchableThing(-1, static_cast<std::int32_t>(code)));
    } else {
      // Things added for earlier codes are still in the criteria at this point, so the caller has
      // to drop them when it gets false.
      err << "Transactions are found by token or handshake PIDs only\n";
      return false;
    }
  }
  return true;
}

// A view's level model over the trace's packets and decoded levels.
class ToolModel : public CViewSettingsDocument, public CViewSettingsOptions {
 public:
  // The model is attached before it is rebuilt, so that it can reach the trace through this object
  // while it sets up its levels.
  ToolModel(CUsbTraceFile& doc, LevelMask levels) : doc_(doc) {
    model.Attach(this);
    model.Rebuild(levels);
  }
  CTraPool* GetStore() override { return doc_.GetStore(); }
  CTraPool* EnsureStore() override { return doc_.GetStore(); }
  std::uint32_t GetPacketCount() override { return doc_.GetLevelItemCount(0); }
  // Nothing has to be decoded on demand, because OpenWithLevels has built the levels before a view
  // of them is made. The same goes for BuildLevelsNow.
  void PostDecodeJob(LevelMask) override {}
  void BuildLevelsNow(LevelMask) override {}
  // Left empty because Hide calls the trace's own hiding directly and passes it this model.
  void ApplyHiding(CSearchOptions*, CViewSettings&) override {}
  void PostNavigatorJob() override {}
  LevelItemId GetFirstShownItem() override { return doc_.GetFirstShownItem(); }
  LevelItemId GetLastShownItem() override { return doc_.GetLastShownItem(); }
  std::uint32_t GetFlagWord() const override { return 0x10; }
  std::uint32_t GetInitialLevelFlags(int) const override { return 0; }
  bool IsLevelExpandedByDefault(int) const override { return true; }
  void SetLevelExpandOption(int, bool) override {}
  void SetLevelDisplayFlag(int, bool) override {}
  bool IsLevelFlagged(int, int) const override { return false; }
  void SetVisibleLevels(LevelMask) override {}
  CSearchOptions* GetHidingCriteria() const override { return nullptr; }

  // Gets this object's address before doc_ is set, as members are initialised in the order they
  // are declared. Rebuilding waits for the constructor's body, where both are ready.
  CViewSettings model{nullptr, this};

 private:
  // Not owned: the trace has to outlive the view, so both commands declare it first.
  CUsbTraceFile& doc_;
};

// Opens the trace and builds its levels up to the highest of the mask.
std::unique_ptr<CUsbTraceFile> OpenWithLevels(const std::string& path, LevelMask levels, std::ostream& err) {
  // A trace that cannot be opened was told already, in the program's words.
  std::unique_ptr<CUsbTraceFile> doc = OpenUsbTrace(path);
  if (!doc) return nullptr;
  // For a mask of levels 1 and 3 this ends at 3, and a single decoding call is then asked to build
  // up to there. A mask with level 0 alone needs no decoding.
  int highest = 0;
  for (int level = 0; level < 30; ++level)
    if (levels.Has(level)) highest = level;
  if (highest > 0 && !DecodeUsbLevels(*doc, highest)) {
    err << "Level " << highest << " cannot be built\n";
    return nullptr;
  }
  return doc;
}

// Writes the form ParseItem reads, so a printed item such as 1:25 can be given back as --from.
std::string ItemText(LevelItemId item) {
  return std::to_string(ItemLevel(item)) + ":" + std::to_string(ItemIndex(item));
}

// Finds an item by PID from a starting point and prints it, or prints none. Finding nothing still
// counts as success.
int Search(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::string trace, resume;
  // Level -1 and origin 0 lie outside the ranges accepted below, so they mark options that were
  // not given.
  long level = -1, origin = 0, count = 1;
  std::vector<std::uint32_t> codes;
  LevelItemId from = kNoItem;
  bool backward = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    // An option that needs a value but comes last matches no branch that takes one, and ends in
    // the usage text.
    const bool hasValue = i + 1 < args.size();
    if (args[i] == "--level" && hasValue) {
      if (!ParseNumber(args[++i], 0, 3, level)) return Usage(err);
    } else if (args[i] == "--pid" && hasValue) {
      if (!ParsePids(args[++i], codes)) return Usage(err);
    } else if (args[i] == "--from" && hasValue) {
      if (!ParseItem(args[++i], from)) return Usage(err);
    } else if (args[i] == "--origin" && hasValue) {
      if (!ParseNumber(args[++i], 1, 4, origin)) return Usage(err);
    } else if (args[i] == "--count" && hasValue) {
      if (!ParseNumber(args[++i], 1, 0x7FFFFFFF, count)) return Usage(err);
    } else if (args[i] == "--resume" && hasValue) {
      resume = args[++i];
      if (resume != "yes" && resume != "no") return Usage(err);
    } else if (args[i] == "--backward") {
      backward = true;
    } else if (trace.empty() && args[i].rfind("--", 0) != 0) {
      // The first word without a leading "--" is the trace. A second one is refused, since the
      // name is then no longer empty.
      trace = args[i];
    } else {
      return Usage(err);
    }
  }
  if (trace.empty() || level < 0 || codes.empty()) return Usage(err);
  // Without an origin: from the item given, else from the start (the end
  // when searching backwards).
  if (origin == 0) origin = from != kNoItem ? 1 : (backward ? 4 : 3);
  // Origin 1 can also be asked for directly, and it makes no sense without an item to start from.
  if (origin == 1 && from == kNoItem) return Usage(err);

  std::unique_ptr<CUsbTraceFile> doc = OpenWithLevels(trace, LevelMask::OfLevel(static_cast<int>(level)), err);
  if (!doc) return 1;
  CUsbSearchOptions criteria;
  // Checked once the trace is open, so a PID unfit for the level gives status 1 with its own
  // message instead of the usage text.
  if (!BuildCriteria(criteria, static_cast<int>(level), codes, err)) return 1;
  criteria.Direction = backward ? 0 : 1;
  criteria.Origin = static_cast<std::int32_t>(origin);
  // The packets are part of the view even when another level is searched. For level 0 the two
  // masks are the same.
  ToolModel view(*doc, LevelMask::OfLevel(0) | LevelMask::OfLevel(static_cast<int>(level)));

  // The one question at an end of the trace is answered as asked (no when
  // not asked) and shown on the error stream.
  platform::RecordingMessageBoxes boxes;
  // Queued before the search starts, because the question comes up while SearchJob runs.
  boxes.QueueAnswer(resume == "yes" ? platform::IDYES : platform::IDNO);
  const LevelItemId found = doc->SearchJob(from, -1, criteria, &view.model, static_cast<int>(count), nullptr);
  for (const std::string& text : boxes.Texts()) err << text << "\n";
  out << (found == kNoItem ? std::string("none") : ItemText(found)) << "\n";
  return 0;
}

// Applies hiding by PID to a view of the chosen levels, then goes through their items and prints
// those the model still shows.
int Hide(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::string trace;
  LevelMask levels;
  std::vector<std::uint32_t> codes;
  bool findAll = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const bool hasValue = i + 1 < args.size();
    if (args[i] == "--levels" && hasValue) {
      for (const std::string& part : Split(args[++i])) {
        long level = 0;
        if (!ParseNumber(part, 0, 3, level)) return Usage(err);
        // Levels add up over the list and over repeated options, and a level named twice changes
        // nothing.
        levels.Unite(LevelMask::OfLevel(static_cast<int>(level)));
      }
    } else if (args[i] == "--pid" && hasValue) {
      if (!ParsePids(args[++i], codes)) return Usage(err);
    } else if (args[i] == "--find-all") {
      findAll = true;
    } else if (trace.empty() && args[i].rfind("--", 0) != 0) {
      trace = args[i];
    } else {
      return Usage(err);
    }
  }
  // The levels are tested before the packets are added below. Afterwards the mask could never be
  // empty, and a missing --levels would go unnoticed.
  if (trace.empty() || levels.IsEmpty() || codes.empty()) return Usage(err);
  // A view always shows the packets its other levels are built from.
  levels.Unite(LevelMask::OfLevel(0));

  std::unique_ptr<CUsbTraceFile> doc = OpenWithLevels(trace, levels, err);
  if (!doc) return 1;
  CUsbSearchOptions criteria;
  // The criteria are made for level 0 whatever levels are shown, so the limit to token and
  // handshake PIDs does not apply here.
  if (!BuildCriteria(criteria, 0, codes, err)) return 1;
  ToolModel view(*doc, levels);
  // Both calls leave their result in the view's model, which the loop below asks about each item.
  if (findAll) doc->HideJob(criteria, &view.model, nullptr);
  else doc->ApplyHiding(&criteria, &view.model, 0);

  for (int level = 0; level < 30; ++level) {
    if (!levels.Has(level)) continue;
    CTraPool* store = doc->GetStore();
    // Packets are counted by the trace and higher levels by its store. Without a store those
    // levels count as empty.
    const std::uint32_t items =
        level == 0 ? doc->GetLevelItemCount(0) : (store != nullptr ? store->GetItemCount(level) : 0);
    for (std::uint32_t index = 0; index < items; ++index) {
      const LevelItemId item = MakeItemId(level, index);
      if (view.model.IsShown(item)) out << ItemText(item) << "\n";
    }
  }
  return 0;
}

}  // namespace

// Picks the command by its first word. The empty list is dealt with first, since args[0] is read
// right after.
int RunSearchCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.empty()) return Usage(err);
  if (args[0] == "search") return Search(args, out, err);
  if (args[0] == "hide") return Hide(args, out, err);
  return Usage(err);
}
