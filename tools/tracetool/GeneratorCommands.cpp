/*
 * Parses the arguments of three generator-script commands and prints their results as
 * tab-separated lines. Loading turns a script into rows, writes them as a temporary trace and has
 * the shared record printer read that file back, then adds control texts and script errors.
 * Compiling prints the segments a compiler holds after its run. Exporting fills an options struct
 * and hands trace and output path to the exporter. Wrong arguments print the usage text and give
 * 2.
 */
#include "tools/tracetool/GeneratorCommands.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "generator/CGenCompiler.h"
#include "generator/CGenControlItem.h"
#include "generator/CUsbGenFile.h"
#include "generator/CUtgExporter.h"
#include "platform/core/File.h"
#include "platform/core/MessageBox.h"
#include "platform/core/Text.h"
#include "tools/tracesynth/SynthTrace.h"
#include "tools/tracetool/ToolTraceFile.h"
#include "tools/tracetool/TraceTool.h"
#include "tools/tracetool/UsbTraceCommands.h"

namespace {

const char kUsage[] =
    "usage: tracetool utg-load SCRIPT\n"
    "       tracetool utg-compile SCRIPT [--mode cadenzor|bitstream] [--divider N] [--emulation] [--check] [--words]\n"
    "       tracetool utg-export TRACE --from N --to M [--device] [--channel C] [--device-side] [--nak]\n"
    "                            [--exact-eop] [--keep-frames] -o OUT.utg\n";

// Depth first: a file's line comes before those of the files it includes, and nesting depth is not
// printed.
void PrintNodes(const gen::CGenIncludeNode& node, std::ostream& out) {
  out << "file\t" << node.path << "\t" << node.firstLine << "\t" << node.lastLine << "\n";
  for (const auto& child : node.children) PrintNodes(*child, out);
}

// A private folder for the document's temporary trace, removed with it.
class PrivateFolder {
 public:
  // mkdtemp replaces the six X's in place, so pattern holds the real name afterwards. On failure
  // path_ stays empty, which LoadScript tests.
  PrivateFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "utgload-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  // The error_code overload reports a failed removal through ec instead of throwing, which matters
  // in a destructor.
  ~PrivateFolder() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

int LoadScript(const std::string& script, std::ostream& out, std::ostream& err) {
  // A script that cannot be read is told as the program tells it (an empty
  // script is one of no rows).
  std::error_code ec;
  // The file is opened just as a test and closes when this if statement ends, before the document
  // reads the script. Directories need their own test, since opening one for reading can succeed
  // on POSIX systems.
  if (platform::File file; !file.Open(script, platform::File::modeRead | platform::File::shareDenyNone) ||
                           std::filesystem::is_directory(script, ec)) {
    err << UnableToOpenText(script) << "\n";
    return 1;
  }
  gen::CUsbGenFile doc;
  doc.BuildRowsFromScript(script);
  PrintNodes(*doc.IncludeRoot(), out);
  gen::CGenRecordStore& rows = doc.Records();
  if (rows.Count() > 0) {
    tracesynth::SynthOptions options;
    options.productType = 13;  // a unit that keeps high-speed EOP bytes
    tracesynth::SynthTrace trace(options);
    for (std::uint32_t i = 0; i < rows.Count(); ++i) {
      tracesynth::SynthRecord record;
      record.bytes = rows.Record(i);
      // Bit 4 of the first byte decides bit 13 of the word: a first byte of 0x10 gives 0x2000, one
      // of 0x2F gives 0.
      record.wordBits = (record.bytes[0] & 0x10) ? (1u << 13) : 0;
      trace.Append(std::move(record));
    }
    // Declared outside the writer's scope below, so the folder lasts until the records have been
    // printed and goes on every return from this block.
    PrivateFolder folder;
    if (folder.path().empty()) {
      err << "Unable to create temporary file\n";
      return 1;
    }
    const std::string path = folder.path() + "/rows.usb";
    std::string error;
    {
      // The inner scope ends the writer's life before PrintTraceRecords opens the same path.
      // Auto-delete is off because the file must outlast this object.
      CToolTraceFile file(path);
      file.SetAutoDelete(false);
      if (!WriteSynthTrace(trace, file, &error)) {
        err << error << "\n";
        return 1;
      }
    }
    // A failure here also leaves out the control and error lines below.
    if (PrintTraceRecords(path, out, err) != 0) return 1;
    // Control rows have no packet fields: their cell's text says what they do.
    for (std::uint32_t i = 0; i < rows.Count(); ++i) {
      if (!gen::IsGenControlRecord(rows.Record(i))) continue;
      // Rows were appended one record each and in order, so i is also the record's position in the
      // temporary trace.
      const gen::GenControlCell cell = gen::CGenControlItem(i, rows.Record(i), doc).BuildCell();
      out << "control\t" << i << "\t" << cell.kind << "\t" << cell.text << "\n";
    }
  }
  for (const gen::GenError& e : doc.Errors()) {
    std::string message;  // one line: control characters escaped
    for (char c : e.message) message += c == '\n' ? std::string("\\n") : c == '\t' ? std::string("\\t") : std::string(1, c);
    out << "error\t" << e.file << "\t" << e.line << "\t" << message << "\n";
  }
  // Script errors give 1 even though the rows were printed.
  return doc.Errors().empty() ? 0 : 1;
}

// A check runs one compiler once. A download runs two in turn, and the segment lines come from the
// second.
int CompileScript(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::string script;
  bool cadenzor = true, emulation = false, check = false, words = false;
  int divider = 1;
  for (std::size_t i = 1; i < args.size(); ++i) {
    // An option that lacks its value fails the size test, matches no later branch because of its
    // dashes, and ends at the usage text.
    if (args[i] == "--mode" && i + 1 < args.size()) {
      const std::string& mode = args[++i];
      if (mode == "cadenzor") cadenzor = true;
      else if (mode == "bitstream") cadenzor = false;
      else return err << kUsage, 2;
    } else if (args[i] == "--divider" && i + 1 < args.size()) {
      divider = std::atoi(args[++i].c_str());
    } else if (args[i] == "--emulation") {
      emulation = true;
    } else if (args[i] == "--check") {
      check = true;
    } else if (args[i] == "--words") {
      words = true;
    } else if (script.empty() && args[i].rfind("--", 0) != 0) {
      script = args[i];
    } else {
      // The comma operator makes this print the usage text first and then return 2.
      return err << kUsage, 2;
    }
  }
  if (script.empty()) return err << kUsage, 2;
  // Works through its lifetime, not through calls, so it has to be declared before the compilers
  // run and stay until the function returns.
  const tools::UnreadableFileNamed named(gen::CGenCompiler::kCannotOpenText, script);
  std::unique_ptr<gen::CGenCompiler> compiler;
  if (check) {
    compiler = std::make_unique<gen::CGenCompiler>(script, cadenzor, divider, true, emulation, 0);
    compiler->Compile(false);
  } else {
    // The first pass has its own compiler. The second starts from a new object, so no member state
    // of the first reaches the printed segments, and a failed first pass ends the command before
    // it.
    gen::CGenCompiler pre(script, cadenzor, divider, false, emulation, 0);
    pre.Compile(true);
    if (pre.Failed()) return 1;
    compiler = std::make_unique<gen::CGenCompiler>(script, cadenzor, divider, false, emulation, 0);
    compiler->Compile(false);
  }
  if (compiler->Failed()) return 1;
  // Table entry n describes segment n. Unused entries are skipped, so the printed numbers can have
  // gaps.
  for (int n = 0; n < 9; ++n) {
    const gen::GenSegmentTableEntry& t = compiler->SegmentTable(n);
    if (!t.inUse) continue;
    const gen::CGenBitStream& s = compiler->Segment(n);
    out << "segment\t" << n << "\tstart=" << t.start << "\tend=" << t.end << "\twrap=" << t.wrap
        << "\twrapend=" << t.wrapEnd << "\twords=" << s.Count() << "\n";
    // Words are zero-padded hexadecimal: a first word of 0x1F in segment 2 prints as 2, 0 and
    // 0000001F.
    if (words)
      for (int k = 0; k < s.Count(); ++k) out << n << "\t" << k << "\t" << platform::StrFormat("%08X", s.Words()[k]) << "\n";
  }
  return 0;
}

int ExportTrace(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::string trace, output;
  gen::UtgExportOptions options;
  bool haveFrom = false, haveTo = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    // The comma ties the flag to the assignment under one if. The flag is needed because the
    // number alone, 0 for instance, cannot tell whether the option was given.
    if (a == "--from" && i + 1 < args.size()) options.from = std::atoi(args[++i].c_str()), haveFrom = true;
    else if (a == "--to" && i + 1 < args.size()) options.to = std::atoi(args[++i].c_str()), haveTo = true;
    else if (a == "--device") options.deviceEmulation = true;
    else if (a == "--channel" && i + 1 < args.size()) options.channel = std::atoi(args[++i].c_str());
    else if (a == "--device-side") options.includeDeviceSide = true;
    else if (a == "--nak") options.includeNaks = true;
    else if (a == "--exact-eop") options.exactEop = true;
    else if (a == "--keep-frames") options.autoFrames = false;
    else if (a == "-o" && i + 1 < args.size()) output = args[++i];
    else if (trace.empty() && a.rfind("-", 0) != 0) trace = a;
    else return err << kUsage, 2;
  }
  if (trace.empty() || output.empty() || !haveFrom || !haveTo) return err << kUsage, 2;
  // The trace is tested before the exporter is called, so a refused one never reaches the output
  // path.
  if (!CanReadTraceFile(trace)) return 1;
  return gen::ExportTraceRange(trace, options, output) ? 0 : 1;
}

}  // namespace

// The size test comes first, so args[0] and args[1] exist below. utg-load takes exactly one
// script; with more arguments it matches no branch and gets the usage text.
int RunGeneratorCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.size() < 2) return err << kUsage, 2;
  if (args[0] == "utg-load" && args.size() == 2) return LoadScript(args[1], out, err);
  if (args[0] == "utg-compile") return CompileScript(args, out, err);
  if (args[0] == "utg-export") return ExportTrace(args, out, err);
  err << kUsage;
  return 2;
}
