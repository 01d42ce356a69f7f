/*
 * Saves a trace or a packet range of it, merges two traces, and lists a trace's markers.
 * RunSaveCommand picks the function by args[0], so each one reads its own arguments from index 1.
 * Wrong arguments end in Usage with result 2 before a trace is opened; refusals and failed writes
 * give 1.
 */
#include "tools/tracetool/SaveCommands.h"

#include <cstdlib>
#include <memory>

#include "documents/CUsbTraceFile.h"
#include "documents/TraceMerge.h"
#include "platform/core/File.h"
#include "tools/tracetool/ItemArgument.h"
#include "tools/tracetool/TraceTool.h"
#include "tools/tracetool/UsbTraceCommands.h"

namespace {

const char kSaveUsage[] =
    "usage: tracetool save-range TRACE -o OUT (--all | --from ITEM --to ITEM)\n"
    "       tracetool merge FIRST SECOND -o MERGED\n"
    "       tracetool markers TRACE\n"
    "ITEM is LEVEL:INDEX\n";

bool ParseItem(const std::string& text, LevelItemId& item) { return ParseItemArgument(text, item, 29); }

int Usage(std::ostream& err) {
  err << kSaveUsage;
  return 2;
}

int SaveRange(const std::vector<std::string>& args, std::ostream& err) {
  std::string trace, output;
  LevelItemId from = kNoItem, to = kNoItem;
  bool all = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "-o" && i + 1 < args.size()) output = args[++i];
    else if (args[i] == "--all") all = true;
    else if (args[i] == "--from" && i + 1 < args.size()) {
      if (!ParseItem(args[++i], from)) return Usage(err);
    } else if (args[i] == "--to" && i + 1 < args.size()) {
      if (!ParseItem(args[++i], to)) return Usage(err);
    } else if (trace.empty()) trace = args[i];
    else return Usage(err);
  }
  // The equality refuses two cases at once: --all together with a bound (true and true), and
  // neither of them (false and false). The next line refuses a single bound without its partner.
  if (trace.empty() || output.empty() || all == (from != kNoItem || to != kNoItem)) return Usage(err);
  if (!all && (from == kNoItem || to == kNoItem)) return Usage(err);
  std::unique_ptr<CUsbTraceFile> doc = OpenUsbTrace(trace);
  if (!doc) return 1;
  try {
    if (all) {
      // Save As of the whole trace with hidden items kept copies the file.
      doc->SetCopyOnSave(true);
      return doc->OnSaveDocument(output) ? 0 : 1;
    }
    const std::uint32_t count = doc->GetLevelItemCount(0);
    // The level is tested before the indexes, since these are compared with the packet count,
    // which means nothing for items of another level.
    if (ItemLevel(from) != 0 || ItemLevel(to) != 0) {
      err << "Only packet items (level 0) can bound a saved range here\n";
      return 1;
    }
    if (count == 0 || ItemIndex(from) >= count || ItemIndex(to) >= count) {
      err << "Specified range is empty\n";
      return 1;
    }
    // Bounds given in reverse are accepted: 0:9 to 0:3 saves packets 3 to 9. Both have passed the
    // range check by now, so the swap cannot bring in a bad index.
    if (ItemIndex(to) < ItemIndex(from)) std::swap(from, to);
    // The document reports success as 1, which becomes the exit result 0.
    return doc->SaveRangeAsNewDocument(output, from, to, to, false, nullptr) == 1 ? 0 : 1;
  } catch (const platform::FileException& e) {
    err << e.what() << "\n";
    return 1;
  }
}

int Merge(const std::vector<std::string>& args, std::ostream& err) {
  std::string first, second, output;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "-o" && i + 1 < args.size()) output = args[++i];
    else if (first.empty()) first = args[i];
    else if (second.empty()) second = args[i];
    else return Usage(err);
  }
  if (first.empty() || second.empty() || output.empty()) return Usage(err);
  // Each file is looked at first as the program's merge does: a name that
  // is no ".usb" file, a file that cannot be read, one of another kind.
  for (const std::string* path : {&first, &second}) {
    // The flag tells the check whether it looks at the second file. The first refusal ends the
    // command, so at most one is printed.
    const std::string refusal = MergeFileRefusalText(*path, path == &second);
    if (!refusal.empty()) {
      err << refusal << "\n";
      return 1;
    }
  }
  // The headers are compared before either trace is opened (and held).
  const int verdict = CUsbTraceFile().CompareForMerge(first, second);
  // Only a verdict of 1 lets the merge go on; the others are turned into a text that can name both
  // files.
  if (verdict != 1) {
    err << MergeRefusalText(verdict, first, second) << "\n";
    return 1;
  }
  std::unique_ptr<CUsbTraceFile> a = OpenUsbTrace(first);
  // The second trace is not tried when the first fails to open. Both stay open until the merge has
  // returned, since it reads from the second by reference.
  std::unique_ptr<CUsbTraceFile> b = a ? OpenUsbTrace(second) : nullptr;
  if (!a || !b) return 1;
  try {
    return a->MergeWith(output, *b) == 1 ? 0 : 1;
  } catch (const platform::FileException& e) {
    err << e.what() << "\n";
    return 1;
  }
}

int Markers(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.size() != 2) return Usage(err);
  std::unique_ptr<CUsbTraceFile> doc = OpenUsbTrace(args[1]);
  if (!doc) return 1;
  const CMarkerList& list = doc->GetMarkerList();
  for (std::size_t i = 0; i < list.GetCount(); ++i) {
    const CMarker& m = list.GetMarker(i);
    // The item is printed as LEVEL:INDEX, the form in which save-range takes its bounds.
    out << i << "\t" << ItemLevel(m.item) << ":" << ItemIndex(m.item) << "\t" << m.level << "\t" << m.number << "\t"
        << m.channel << "\t" << Escape(m.text) << "\n";
  }
  return 0;
}

}  // namespace

int RunSaveCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  // Must come before args[0] is read, as the list may be empty.
  if (args.empty()) return Usage(err);
  if (args[0] == "save-range") return SaveRange(args, err);
  if (args[0] == "merge") return Merge(args, err);
  if (args[0] == "markers") return Markers(args, out, err);
  return Usage(err);
}
