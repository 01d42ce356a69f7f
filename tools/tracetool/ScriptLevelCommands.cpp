/*
 * Applies decoding-script modules to recorded traces, prints what they decode as text lines, and
 * routes the tool's whole command line to the command that handles it. For rows and request the
 * options are parsed first, then the script is loaded, then the trace is opened and its levels are
 * built, so a script that fails to parse ends the run before the trace is touched. Rows are
 * decoded into a row object with no window behind it, and the cells the script leaves there are
 * printed. Listing modules needs no trace: it loads a folder and prints the modules and the level
 * table they fill.
 */
#include "tools/tracetool/ScriptLevelCommands.h"
#include "tools/tracetool/EndpointCompareCommand.h"
#include "tools/tracetool/ExportCommands.h"
#include "tools/tracetool/PrintCommand.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <algorithm>
#include <map>

#include "decoding/CScriptDecodeContext.h"
#include "decoding/CUsbClassDecoderModule.h"
#include "decoding/CUsbLevelDescriptor.h"
#include "decoding/ScriptHostFunctions.h"
#include "displayoptions/CUsbDisplayOptions.h"
#include "documents/CUsbTraceFile.h"
#include "platform/core/Text.h"
#include "tools/CommandLine.h"
#include "tools/tracetool/ScriptCommands.h"
#include "tools/tracetool/TraceTool.h"
#include "tools/tracetool/UsbTraceCommands.h"
#include "trace/CTraPool.h"
#include "trace/UsbCrc.h"
#include "traceview/COutlineTracker.h"
#include "traceview/CRowDecodeContext.h"
#include "traceview/CScriptCells.h"
#include "traceview/CTraceLine.h"
#include "traceview/CTraceRowHost.h"

namespace {

const char kUsage[] =
    "usage: tracetool script modules DIR\n"
    "       tracetool script rows TRACE --script FILE [--level 1|3] [--expand-blocks]\n"
    "       tracetool script request TRACE --script FILE --packet N [--endpoint]\n";

// A view for rows built outside the program: no drawing; every block is
// expanded or every block collapsed.
class ToolRowHost : public CTraceRowHost {
 public:
  explicit ToolRowHost(bool expanded) : expanded_(expanded) {}
  CTraceRowDocument* GetRowDocument() override { return nullptr; }
  CDisplayOptions* GetDisplayOptions() override { return &options_; }
  bool HasLevelModel() override { return true; }
  std::uint8_t GetItemViewFlags(LevelItemId) override { return 0; }
  // Hands out all bits set or none for any item, which is how one constructor argument expands or
  // collapses the blocks of the whole run.
  std::uint32_t GetItemFlagWord(LevelItemId) override { return expanded_ ? 0xFFFFFFFFu : 0; }
  int GetItemDepth(LevelItemId) override { return 0; }
  std::string GetTreePrefix(LevelItemId) override { return {}; }
  int GetRowHeight() override { return 18; }
  platform::Rect GetTraceArea() override { return {0, 0, 800, 600}; }
  int GetHorizontalScrollPosition() override { return 0; }
  bool IsRectVisible(const platform::Rect&) override { return false; }
  void AddTipTool(CInfoTipWnd*, const std::string&, const platform::Rect&) override {}
  bool IsSearchForward() override { return true; }
  bool IsDebugMode() override { return false; }
  COutlineTracker* GetOutlineTracker() override { return &tracker_; }
  platform::FontDesc GetRowFont() override { return {}; }
  COLORREF GetTraceColorAt(int, int) override { return 0xFFFFFF; }

 private:
  bool expanded_;
  CUsbDisplayOptions options_;
  // Receives this host's address while the host is still being constructed, and keeps the pair
  // tied together: a copied host would carry a tracker made for the first one.
  COutlineTracker tracker_{this};
};

// A row with no data and an empty BuildCells, so the cells Rows prints are those added from
// outside through the decode context that is given this row.
class ToolRow : public CTraLineBase {
 public:
  explicit ToolRow(LevelItemId item) : CTraLineBase(item, 0, false, 0) {}
  const std::uint8_t* GetDataPointer() override { return nullptr; }
  int GetDataLength() override { return 0; }
  void GetDataTitle(std::string& out) override { out.clear(); }
  void BuildCells() override {}
};

// Accepts a decimal number only if it runs to the end of the text: "12x" stops at the x and is
// refused, and so is an empty text. The value is overwritten even when the result is false, so
// callers must not use it then.
bool ParseInt(const std::string& text, long& value) {
  char* end = nullptr;
  value = std::strtol(text.c_str(), &end, 10);
  return !text.empty() && end && *end == '\0';
}

// The module of a script file: loaded in a registry of the file's folder,
// so that its includes and its level resolve as in the program.
struct LoadedScript {
  // Must live as long as the module is used, because the module below is a plain pointer obtained
  // from this registry.
  std::unique_ptr<CUsbDecoderModuleRegistry> registry;
  CUsbClassDecoderModule* module = nullptr;
};

// Fills in the registry and the module together. On false the error has been printed and the
// module may be null, so the caller has to stop.
bool LoadScript(const std::string& file, LoadedScript& loaded, std::ostream& err) {
  // The folder keeps its closing slash: "scripts/usb/a.dec" gives "scripts/usb/", while a bare
  // "a.dec" gives "./".
  const auto slash = file.find_last_of('/');
  const std::string folder = slash == std::string::npos ? std::string("./") : file.substr(0, slash + 1);
  loaded.registry = std::make_unique<CUsbDecoderModuleRegistry>();
  loaded.registry->SetFolder(folder, false);
  {
    // A script that cannot be opened is named with the reason, as the
    // script commands name it.
    const tools::RetextedMessages reason(
        [&file](const platform::MessageBoxRequest& r) { return WithOpenFailureReason(r.text, file); });
    // The cast gives null both when nothing was loaded and when the module is of another kind than
    // a class decoder. Both cases end in the message below.
    loaded.module = dynamic_cast<CUsbClassDecoderModule*>(loaded.registry->LoadModule(file));
  }
  if (!loaded.module || !loaded.module->ParsedWithoutErrors()) {
    err << "The script could not be parsed: " << file << "\n";
    return false;
  }
  return true;
}

std::string Hex(std::uint32_t v) { return platform::StrFormat("0x%06X", v); }

// Loads a folder of scripts, lets them register their levels, then prints one line per module
// followed by one per level that has a module.
int Modules(const std::string& dir, std::ostream& out, std::ostream& err) {
  // Only a folder holds modules: anything else would list none as if it
  // were an empty one.
  std::error_code ec;
  // The error-code overload reports a failed lookup as false instead of throwing. The message then
  // tells an existing path that is no folder from a path that does not exist.
  if (!std::filesystem::is_directory(dir, ec)) {
    err << "Cannot open " << dir << " (" << std::strerror(std::filesystem::exists(dir, ec) ? ENOTDIR : ENOENT) << ")\n";
    return 1;
  }
  CUsbLevelDescriptor levels;
  ScriptRegistryServices services;
  // The service holds a reference to the local level table, so the table is declared before the
  // registry and is destroyed after it.
  services.levelDescriptor = [&levels] { return &levels; };
  CUsbDecoderModuleRegistry registry(services);
  registry.SetFolder(dir, false);
  registry.LoadNewModules();
  // Comes after loading, since levels can be registered only for modules the registry already has,
  // and before the level table is read below.
  registry.RegisterAllLevels();
  std::vector<std::shared_ptr<CScriptModule>> modules = registry.GetModules();
  // Sorting by path keeps the listing independent of the order in which the modules were loaded.
  std::sort(modules.begin(), modules.end(),
            [](const auto& a, const auto& b) { return a->GetRelativePath() < b->GetRelativePath(); });
  for (const auto& m : modules) {
    // A module that is not a decoder has no level to ask for, so its line shows level=-1.
    auto* decoder = dynamic_cast<CDecoderModule*>(m.get());
    out << m->GetRelativePath() << "\t" << m->GetVariable("ModuleType").AsString() << "\t"
        << m->GetVariable("OutputType").AsString() << "\tlevel=" << (decoder ? decoder->GetLevel() : -1) << "\n";
  }
  for (int level = 0; level < kLevelCount; ++level) {
    if (!levels.GetLevelModule(level)) continue;
    out << "level=" << level << "\t" << levels.shortNames[level] << "\t" << levels.names[level]
        << "\tsource=" << platform::StrFormat("0x%X", levels.sourceLevels[level].Bits()) << "\tcolor=" << Hex(levels.colors[level])
        << "\n";
  }
  return 0;
}

// Runs the script's ProcessData on each item of one level that has data, and prints a line with
// the item's index, its first and last leaf, the verdict and the cells.
int Rows(const std::string& trace, const std::string& file, int level, bool expand, std::ostream& out,
         std::ostream& err) {
  LoadedScript script;
  if (!LoadScript(file, script, err)) return 1;
  std::unique_ptr<CUsbTraceFile> doc = OpenUsbTrace(trace);
  if (!doc) return 1;
  if (!DecodeUsbLevels(*doc, level)) {
    err << "The decoded levels could not be built\n";
    return 1;
  }
  CTraPool& store = *doc->GetStore();
  ToolRowHost host(expand);
  // One buffer serves all items. The length is capped at its 65536 bytes below, so the copy stays
  // inside it even if the read reports more.
  std::vector<std::uint8_t> data(1 << 16);
  const std::uint32_t count = store.GetItemCount(level);
  for (std::uint32_t i = 0; i < count; ++i) {
    const LevelItemId item = MakeItemId(level, i);
    const std::int32_t n =
        std::min<std::int32_t>(doc->ReadItemData(item, data.data(), static_cast<std::int32_t>(data.size()), false),
                               static_cast<std::int32_t>(data.size()));
    // An item without bytes, or one whose read gives a negative count, gets no line, so the
    // printed indexes can have gaps.
    if (n <= 0) continue;
    std::vector<std::uint8_t> bytes(data.begin(), data.begin() + n);
    // Each byte is turned round here and turned back below when the module's kLsbToMsb parameter
    // is not zero. 0x01 becomes 0x80, and the second pass makes it 0x01 again, so the script sees
    // turned bytes only when the parameter is 0.
    for (auto& b : bytes) b = ReverseByteBits(b);
    if (script.module->GetParam(UsbDecoderParam::kLsbToMsb) != 0)
      for (auto& b : bytes) b = ReverseByteBits(b);
    std::uint8_t header[8];
    // At most 8 bytes are built from the item's record. A length of 0 makes the input context get
    // a null header instead of the unfilled array.
    const std::int32_t headerLength = script.module->BuildDecodeHeader(store.GetRecordAddress(item), header, 8);
    ToolRow row(item);
    // The row gets its host before the output context is made on it, so whatever asks the row for
    // its view during the call finds one.
    row.SetView(&host);
    CScriptRequestContext input(bytes.data(), n, headerLength ? header : nullptr, headerLength, 0, 0);
    CRowDecodeContext output(&row);
    CPValue result;
    CallScriptFunction(*script.module, result, &input, &output, "ProcessData", CPValue(), doc.get());
    const std::int32_t verdict = result.AsInt();
    std::string line = platform::StrFormat("%d\t%d\t%d\tresult=%d", ItemIndex(item),
                                           ItemIndex(GetFirstLeafOfItem(store, item)),
                                           ItemIndex(store.GetLastLeaf(item)), verdict);
    // With verdict 4 the output is neither finished nor read: the line ends in decoded=0 and shows
    // no cells, even if the script added some.
    if (verdict != 4) {
      // Finishing comes before the Decoded member and the cells are read, so that the line shows
      // the completed output.
      output.Finish();
      line += "\tdecoded=" + std::to_string(output.GetMember("Decoded").AsInt());
      for (int c = 0; c < row.GetCellCount(); ++c) {
        CCell* cell = row.GetCell(c);
        std::string value;
        // Data cells are printed as hexadecimal bytes without separators, so 0x0A and 0xFF give
        // 0AFF. Other cells print their value text.
        if (dynamic_cast<CScriptDataCell*>(cell)) {
          for (std::uint8_t b : static_cast<CScriptDataCell*>(cell)->GetBytes()) value += platform::StrFormat("%02X", b);
        } else {
          value = cell->ValueText();
        }
        line += "\t" + cell->CaptionText() + "=" + value;
      }
    } else {
      line += "\tdecoded=0";
    }
    out << line << "\n";
  }
  return 0;
}

// Decodes the request, or with endpoint set the endpoint data, that the given packet belongs to.
// The module's return value is printed as result= and does not change the exit status.
int Request(const std::string& trace, const std::string& file, long packet, bool endpoint, std::ostream& out,
            std::ostream& err) {
  LoadedScript script;
  if (!LoadScript(file, script, err)) return 1;
  std::unique_ptr<CUsbTraceFile> doc = OpenUsbTrace(trace);
  if (!doc) return 1;
  // The sign is tested first, because a negative number would turn into a large one in the
  // unsigned comparison.
  if (packet < 0 || static_cast<std::uint32_t>(packet) >= doc->GetPacketCount()) {
    err << "No packet " << packet << " in the trace\n";
    return 1;
  }
  if (!DecodeUsbLevels(*doc, 3)) {
    err << "The decoded levels could not be built\n";
    return 1;
  }
  const LevelItemId item = MakeItemId(0, static_cast<std::uint32_t>(packet));
  std::string title, request, data;
  if (endpoint) {
    // The token of the packet's transaction says the direction.
    std::uint8_t pid = 0x96;
    CTraPool& store = *doc->GetStore();
    const LevelItemId transaction = store.GetAncestorOrSelf(item, 1);
    // The value stays 0x96 unless bit 2 is set in the second byte of the transaction's record. A
    // packet with no transaction above it keeps 0x96 as well.
    if (const std::uint8_t* r = transaction == kNoItem ? nullptr : store.GetRecordAddress(transaction))
      if (r[1] & 4) pid = 0x87;
    const std::int32_t n = script.module->DecodeEndpointData(doc.get(), item, data, title, pid);
    out << "title=" << title << "\nresult=" << n << "\ndata=" << Escape(data) << "\n";
  } else {
    const std::int32_t n = script.module->DecodeRequest(doc.get(), item, request, data, title);
    out << "title=" << title << "\nresult=" << n << "\nrequest=" << Escape(request) << "\ndata=" << Escape(data)
        << "\n";
  }
  return 0;
}

}  // namespace

// Tries the commands from the most specific to the general one, and RunTraceTool gets whatever
// none of them claims. The message object stays alive until the chosen command returns.
int RunTraceToolWithScriptLevels(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  // The program's messages are the tool's error lines, as in the commands
  // the light program runs (not the platform's own "USBVantix (warning): "
  // lines of a program without windows).
  ErrorStreamMessages messages(err);
  if (args.size() > 1 && args[0] == "script") {
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    // Only modules, rows and request are taken here. "script check" and "script call" fall through
    // to RunTraceTool with their arguments unchanged.
    if (IsScriptLevelCommand(rest)) return RunScriptLevelCommand(rest, out, err);
  }
  if (!args.empty() && args[0] == "compare-endpoints") return RunCompareEndpoints(args, out, err);
  if (IsExportCommand(args)) return RunExportCommand(args, out, err);
  if (IsPrintCommand(args)) return RunPrintCommand(args, out, err);
  return RunTraceTool(args, out, err);
}

// Expects args[0] to be modules, rows or request, as IsScriptLevelCommand checks: with two or more
// words, any other name would be handled as request.
int RunScriptLevelCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  // Done before any branch, so the host functions are registered by the time a script is loaded.
  RegisterScriptHostFunctions();
  if (args.size() == 2 && args[0] == "modules") return Modules(args[1], out, err);
  if (args.size() < 2 || args[0] == "modules") {
    err << kUsage;
    return 2;
  }
  std::string file;
  // Rows default to level 1. The packet number -1 means that none was given.
  long level = 1, packet = -1;
  bool expand = false, endpoint = false;
  for (std::size_t i = 2; i < args.size(); ++i) {
    if (args[i] == "--script" && i + 1 < args.size()) {
      file = args[++i];
    } else if (args[0] == "rows" && args[i] == "--level" && i + 1 < args.size() && ParseInt(args[i + 1], level) &&
               (level == 1 || level == 3)) {
      // The value was already read inside the condition, so it is only stepped over here. A bad
      // value fails the condition and ends in the usage text.
      ++i;
    } else if (args[0] == "rows" && args[i] == "--expand-blocks") {
      expand = true;
    } else if (args[0] == "request" && args[i] == "--packet" && i + 1 < args.size() && ParseInt(args[i + 1], packet)) {
      ++i;
    } else if (args[0] == "request" && args[i] == "--endpoint") {
      endpoint = true;
    } else {
      err << kUsage;
      return 2;
    }
  }
  // A script is needed in both cases, and a request also needs its packet, so "--packet -5" is
  // refused here just like a missing one.
  if (file.empty() || (args[0] == "request" && packet < 0)) {
    err << kUsage;
    return 2;
  }
  if (args[0] == "rows") return Rows(args[1], file, static_cast<int>(level), expand, out, err);
  return Request(args[1], file, packet, endpoint, out, err);
}
