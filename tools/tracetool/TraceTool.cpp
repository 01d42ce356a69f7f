/*
 * Runs the developer tool's commands that need no user interface. RunTraceToolCore routes message
 * boxes to the error stream, refuses unknown options and then hands the arguments to the function
 * for the command in args[0]; for a command it does not run it returns kNotACoreCommand, so the
 * caller can pass it on. Header fields and packet records are printed here, after CanReadTraceFile
 * has accepted the file. The synth path turns text into a SynthTrace, and the WriteSynthTrace
 * overloads meet in the one that takes the built trace and appends its records to a document.
 */
#include "tools/tracetool/TraceTool.h"

#include <cctype>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

#include "documents/TraceFileHeader.h"
#include "platform/core/File.h"
#include "platform/core/MessageBox.h"
#include "platform/core/Text.h"
#include "tools/CommandHelp.h"
#include "tools/CommandLine.h"
#include "tools/tracesynth/TraceSynth.h"
#include "tools/tracetool/RawMemCommand.h"
#include "tools/tracetool/ConvertCommands.h"
#include "tools/tracetool/SaveCommands.h"
#include "tools/tracetool/RequestCommands.h"
#include "tools/tracetool/ScriptCommands.h"
#include "tools/tracetool/SearchCommands.h"
#include "tools/tracetool/GeneratorCommands.h"
#include "tools/tracetool/NavigatorCommands.h"
#include "tools/tracetool/ReportCommands.h"
#include "tools/tracetool/ToolTraceFile.h"
#include "tools/tracetool/UsbTraceCommands.h"
#include "trace/CBusTimeStamp.h"
#include "trace/CRecordReadCache.h"
#include "trace/CUsbPacketEntity.h"
#include "trace/UsbNameTables.h"
#include "packetkinds/CPacketKind.h"

namespace {

// Printed whole for wrong usage; where a single value is refused, UsageOf gets this text together
// with the command's name.
const char kUsage[] =
    "usage: tracetool synth FILE -o OUT.usb [--product-type N] [--recording-id N]\n"
    "       tracetool header TRACE\n"
    "       tracetool rawmem INPUT -o MEM [--product-type N]\n"
    "       tracetool info TRACE [--html OUT]\n"
    "       tracetool records TRACE\n"
    "       tracetool decode TRACE --dump LEVEL\n"
    "       tracetool errors TRACE\n"
    "       tracetool save-range TRACE -o OUT (--all | --from ITEM --to ITEM)\n"
    "       tracetool merge FIRST SECOND -o MERGED\n"
    "       tracetool markers TRACE\n"
    "       tracetool search TRACE --level N --pid LIST [--from ITEM] [--origin N] [--backward] ...\n"
    "       tracetool hide TRACE --levels LIST --pid LIST [--find-all]\n"
    "       tracetool graphs TRACE [--png OUT.png --size WxH]\n"
    "       tracetool navigator TRACE\n"
    "       tracetool busutil TRACE --from P --to Q\n"
    "       tracetool script check FILE.dec\n"
    "       tracetool script call FILE.dec FUNCTION [--data HEX] [--timeout SECONDS]\n"
    "       tracetool script modules | rows | request ... (script modules on traces)\n"
    "       tracetool utg-load | utg-compile | utg-export ... (generator scripts)\n"
    "       tracetool compare-endpoints TRACE --address A --out EP --in EP [--in-first] [--save]\n"
    "       tracetool requests TRACE [--packet N]\n"
    "       tracetool rtstats TRACE [--interval MS]\n"
    "       tracetool graph-save TRACE -o OUT.bmp|.svg|.pdf [--size WxH]\n"
    "       tracetool import-vcd VCD [--speed hs|fs|ls] [--dplus NAME] [--dminus NAME] [--explicit-idle]\n"
    "       tracetool csv TRACE -o OUT.csv [--transactions] [--from ITEM --to ITEM]\n"
    "       tracetool export-text TRACE -o OUT.txt\n"
    "       tracetool export-data TRACE --from ITEM --to ITEM [--address N] [--endpoint N] [--direction D] [--binary -o FILE]\n"
    "       tracetool print TRACE --from ITEM --to ITEM -o OUT.pdf [--level 0-3]\n"
    "       tracetool report TRACE [--from P --to Q] [--html OUT.html]\n"
    "       tracetool error-report TRACE -o OUT.txt\n"
    "       tracetool convert OLDFILE -o OUT.usb [--low-speed]\n";

// The options of every command. An argument that reads as an option ("-"
// or "--" and a letter) but is none of them is wrong usage, never taken for
// a file name (a file named so is given as ./NAME).
const char* const kOptions[] = {
    "-o", "--address", "--all", "--backward", "--binary", "--channel", "--check", "--count", "--data", "--device",
    "--device-side", "--direction", "--divider", "--dminus", "--dplus", "--dump", "--emulation", "--endpoint",
    "--exact-eop", "--expand-blocks", "--explicit-idle", "--find-all", "--from", "--html", "--in", "--in-first",
    "--interval", "--keep-frames", "--level", "--levels", "--low-speed", "--mode", "--nak", "--origin", "--out",
    "--packet", "--pid", "--png", "--product-type", "--recording-id", "--resume", "--save", "--script", "--size",
    "--speed", "--timeout", "--to", "--transactions", "--words"};

bool IsUnknownOption(const std::string& arg) { return tools::IsUnknownOption(arg, kOptions); }

// One line of the header command's output: where the value lies in the header and how it is read.
// The width matters for text fields alone, so the numeric rows leave it 0.
struct HeaderField {
  const char* name;
  int offset;
  int type;  // 1, 2, 4: unsigned of that width; -4 signed; 0 text of width `width`
  int width;
};

// The order here is the order of the output lines. PrintHeader recognises the row at offset 81 and
// prints the section entries right after it, so moving that row moves them too.
const HeaderField kHeaderFields[] = {
    {"magic", 0, 0, 32},
    {"product_name", 34, 0, 32},
    {"product_type", 74, 1, 0},
    {"format_word", 75, 2, 0},
    {"header_version", 77, 1, 0},
    {"info_block_version", 78, 1, 0},
    {"error_index_version", 79, 1, 0},
    {"index_format", 80, 1, 0},
    {"index_version", 81, 1, 0},
    {"trace_kind", 219, 1, 0},
    {"item_count", 220, 4, 0},
    {"trigger_item", 224, -4, 0},
    {"comment", 234, 0, 128},
    {"source_name", 362, 0, 64},
    {"source_item_count", 426, 4, 0},
    {"saved_first", 430, -4, 0},
    {"saved_last", 434, -4, 0},
    {"saved_hidden", 438, 1, 0},
    {"software_version", 441, 2, 0},
    {"firmware_version", 443, 2, 0},
    {"rom_version", 445, 2, 0},
    {"engine_version", 447, 2, 0},
    {"serial_number", 449, 2, 0},
    {"traffic_generation", 451, 1, 0},
    {"software_build", 453, 4, 0},
    {"recorded_channels", 457, 4, 0},
    {"saved_handle_a", 461, -4, 0},
    {"saved_handle_b", 465, -4, 0},
    {"recording_id", 469, 4, 0},
    {"source1_name", 473, 0, 64},
    {"source1_item_count", 537, 4, 0},
    {"channel", 542, 1, 0},
    {"channels_present", 543, 4, 0},
    {"engine_type", 547, 2, 0},
    {"plugin_slot1", 549, 2, 0},
    {"plugin_slot2", 551, 2, 0},
    {"sig_offset", 559, -4, 0},
    {"sig_length", 563, -4, 0},
    {"writer_version", 667, 2, 0},
    {"writer_build", 669, 4, 0},
    {"motherboard", 673, 1, 0},
    {"recording_time", 674, 4, 0},
    {"automation", 678, 1, 0},
    {"writer_name", 679, 0, 32},
    {"flags", 721, 1, 0},
    {"channel_settings_offset", 722, -4, 0},
    {"channel_settings_length", 726, -4, 0},
    {"hardware_offset", 730, -4, 0},
    {"hardware_length", 734, -4, 0},
};

}  // namespace

// The handler keeps a reference to err, so the stream must outlive this object. The handler found
// here is put back by the destructor; nested objects therefore have to end in reverse order of
// their creation, as local variables do.
ErrorStreamMessages::ErrorStreamMessages(std::ostream& err) {
  previous_ = platform::SetMessageBoxHandler([&err](const platform::MessageBoxRequest& r) {
    err << r.text << "\n";
    // Nobody is there to press a button, so the box is answered with the default for its type and
    // the command goes on.
    return platform::DefaultAnswer(r.type);
  });
}

ErrorStreamMessages::~ErrorStreamMessages() { platform::SetMessageBoxHandler(previous_); }

void PrintTraceToolUsage(std::ostream& err) { err << kUsage; }

std::string Escape(const std::string& text) {
  std::string out;
  // The unsigned type matters: as a signed char, a byte of 0x80 or more would be negative, pass
  // the test for c < 0x20 and be escaped. As it is, such bytes go out unchanged, which leaves
  // UTF-8 text whole.
  for (unsigned char c : text) {
    // The backslash is doubled so that an escape can be told from text that looks like one: a line
    // feed becomes \n, a backslash followed by n becomes \\n, and byte 0x01 becomes \x01.
    if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\t') out += "\\t";
    else if (c == '\\') out += "\\\\";
    else if (c < 0x20 || c == 0x7F) out += platform::StrFormat("\\x%02X", c);
    else out += static_cast<char>(c);
  }
  return out;
}

namespace {

// Makes its checks before the first output line, so a refused file leaves out empty: the start of
// the file, the open, a full header, and sections that fit the file's length. Only then does it
// walk kHeaderFields.
int PrintHeader(const std::string& path, std::ostream& out, std::ostream& err) {
  // CanReadTraceFile has shown the reason in a message box by now, so there is nothing to add on
  // err.
  if (!CanReadTraceFile(path)) return 1;
  platform::File file;
  TraceFileHeader h;
  if (!file.Open(path, platform::File::modeRead | platform::File::shareDenyNone)) {
    err << ReadErrorText(path) << "\n";
    return 1;
  }
  if (const std::uint32_t n = file.Read(h.Data(), TraceFileHeader::kSize); n != TraceFileHeader::kSize) {
    // A trace cut short in its header says so, as the program does.
    const bool magic = n >= TraceHeaderField::kNewLines2 && h.HasMagic();
    // HasMagic is asked only when the bytes read reach past the magic text; with fewer, part of
    // what it looks at would not have come from the file.
    err << (magic ? CTraceFile::ShortHeaderText(path, n) : ReadErrorText(path)) << "\n";
    return 1;
  }
  // One cut short after its header places sections past its end: the
  // program refuses it so, and its offsets would name bytes that are not
  // there.
  if (const std::string shortFile = CTraceFile::ShortFileText(path, file.GetLength(), h); !shortFile.empty()) {
    err << shortFile << "\n";
    return 1;
  }
  for (const HeaderField& f : kHeaderFields) {
    out << f.name << "=";
    switch (f.type) {
      case 0: out << Escape(h.GetText(f.offset, f.width)); break;
      case 1: out << unsigned{h.GetU8(f.offset)}; break;
      case 2: out << h.GetU16(f.offset); break;
      case 4: out << h.GetU32(f.offset); break;
      // Takes type -4, the signed fields, where a stored 0xFFFFFFFF prints as -1.
      default: out << h.GetI32(f.offset); break;
    }
    out << "\n";
    if (f.offset == 81) {
      for (int n = 0; n < TraceSection::kCount; ++n) {
        TraceSectionEntry s = h.GetSection(n);
        out << "section" << n << "_offset=" << s.offset << "\n";
        out << "section" << n << "_length=" << s.length << "\n";
      }
    }
  }
  return 0;
}

// Opens a trace for reading its packet records. Null means the file was refused, and callers just
// return 1.
std::unique_ptr<CToolTraceFile> OpenTrace(const std::string& path) {
  if (!CanReadTraceFile(path)) return nullptr;
  auto doc = std::make_unique<CToolTraceFile>();
  // The unique_ptr owns the document, so the document must not also delete itself.
  doc->SetAutoDelete(false);
  const TraceFileMessages named(path);
  if (!doc->OpenTraceFile(path)) return nullptr;
  return doc;
}

// The names are indexed by the kind's value, so their order must follow CPacketKind::Kind and a
// new kind needs a name here. Values from kKindCount on give "?".
const char* KindName(CPacketKind::Kind kind) {
  static const char* const names[] = {"token", "sof", "data", "handshake", "pre", "split", "se0se1", "suspend",
                                      "resume", "chirp", "fs-on-hs", "bad", "short", "null", "vbus"};
  return kind < CPacketKind::kKindCount ? names[kind] : "?";
}

// Prints one line a record with ten fields split by tabs: index, channel, speed, start time, kind,
// PID, address, endpoint, payload length and errors. A field that does not apply holds "-", so the
// columns stay in place.
int PrintRecords(const std::string& path, std::ostream& out, std::ostream& err) {
  std::unique_ptr<CToolTraceFile> doc = OpenTrace(path);
  if (!doc) return 1;
  CUsbPacketEntity reader(doc.get());
  {
    // The file lock is held for this block alone and is released before the records are walked.
    CAnalyzerDoc::FileGuard guard = doc->LockFile();
    reader.HoldDocumentFacts();
  }
  const std::uint32_t count = doc->GetLevelItemCount(0);
  // The records are read as the program's walks read them: runs of
  // consecutive records, each run with one read of the file.
  std::unique_ptr<CRecordReadCache> cache;
  // With no records, count - 1 would wrap to 0xFFFFFFFF. The cache then stays null, and the loop
  // that uses it does not run.
  if (count > 0) cache = std::make_unique<CRecordReadCache>(doc.get(), 0, count - 1, 0);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t* record = cache->GetCurrentRecord();
    // A failed read ends the command with status 1, but the lines of the records before it have
    // already been written.
    if (record == nullptr) {
      err << ReadErrorText(path) << "\n";
      return 1;
    }
    reader.AttachRecord(record, cache->GetCurrentLength(), MakeItemId(0, i));
    CPacketKind* kind = GetPacketKind(&reader, doc.get());
    CBusTimeStamp stamp;
    reader.GetStartTime(stamp);
    static const char* const speeds[] = {"hs", "fs", "ls", "-"};
    int speed = reader.GetSpeedKind();
    std::string pid = "-";
    // A code of -1 stands for a record without a kind; it skips the name lookup and leaves the PID
    // as "-", as does a code missing from the name table.
    int pidCode = kind ? kind->GetPidCode() : -1;
    if (pidCode >= 0)
      if (const char* name = FindUsbName(UsbPidNames(), static_cast<std::uint32_t>(pidCode))) pid = name;
    std::string address = "-", endpoint = "-";
    // The token's fields lie in bytes 11 and 12, so a shorter record keeps "-" for both rather
    // than being read past its end.
    if (kind && kind->GetKind() == CPacketKind::kToken && reader.GetRecordLength() >= 13) {
      const std::uint8_t* r = reader.GetRecordBytes();
      // Address and endpoint are 11 bits stored in reverse order: byte 11 and the top three bits
      // of byte 12. With bytes 0xA0 and 0x40, stored is 0x502 (bits 10, 8 and 1), which the loop
      // turns into bits 0, 2 and 9, or 517. The low seven bits then give address 5, and the rest
      // gives endpoint 4.
      std::uint32_t stored = (std::uint32_t{r[11]} << 3) | (r[12] >> 5);
      std::uint32_t field = 0;
      for (int b = 0; b < 11; ++b)
        if (stored & (1u << b)) field |= 1u << (10 - b);
      address = std::to_string(field & 0x7F);
      endpoint = std::to_string(field >> 7);
    }
    std::string errors;
    // Puts a comma before each name but the first, so two errors read "Bad CRC16,Bad Packet
    // Length".
    auto addError = [&](const char* name) { errors += (errors.empty() ? "" : ",") + std::string(name); };
    if (kind) {
      if (kind->HasCrcError()) addError(kind->GetKind() == CPacketKind::kData ? "Bad CRC16" : "Bad CRC5");
      if (kind->HasLengthError()) addError("Bad Packet Length");
    }
    out << i << "\t" << reader.GetChannel() << "\t" << (speed >= 0 && speed < 4 ? speeds[speed] : "-") << "\t"
        << stamp.FormatTime() << "\t" << (kind ? KindName(kind->GetKind()) : "?") << "\t" << pid << "\t" << address
        << "\t" << endpoint << "\t" << reader.GetPayloadLength() << "\t" << (errors.empty() ? "-" : errors) << "\n";
    // When Advance returns 0 the cache is continued from its own position. After the last record
    // neither call is made, as nothing follows it.
    if (i + 1 < count && cache->Advance() == 0) cache->ContinueFrom(*cache);
  }
  return 0;
}

}  // namespace

int PrintTraceRecords(const std::string& path, std::ostream& out, std::ostream& err) {
  return PrintRecords(path, out, err);
}

// Writes in a fixed order: begin the recording file, set the product type, check the input blocks,
// append the records, finish. A FileException on the way becomes false with its text in *error,
// and error may be null.
bool WriteSynthTrace(const tracesynth::SynthTrace& trace, CTraceFile& doc, std::string* error,
                     std::uint32_t recordingId) {
  try {
    std::uint32_t channels = 0;
    // Bits 13 and 14 of wordBits are the record's channel, 0 to 3, and channels collects one bit
    // for each channel in use.
    for (const tracesynth::SynthRecord& r : trace.Records()) channels |= 1u << ((r.wordBits >> 13) & 3);
    // Finds the lowest channel in use: records on channels 1 and 3 give the mask 0b1010 and
    // channel 1. A trace without records has mask 0, for which the loop stops at once, and the
    // file is begun with channel 0 and mask 1.
    int channel = 0;
    while (channels != 0 && (channels & (1u << channel)) == 0) ++channel;
    doc.BeginRecordingFile(channel, channels ? channels : 1, recordingId);
    doc.GetHeader()->SetU8(TraceHeaderField::kProductType, static_cast<std::uint8_t>(trace.Options().productType));
    // A reader sizes the records' input blocks by the inputs per sample the
    // document stores: records sized for another count would read wrong.
    const int inputs = trace.Options().externalInputCount;
    // A separate pass ahead of the appending one, so that a mismatch is found before the first
    // record is written.
    for (const tracesynth::SynthRecord& r : trace.Records()) {
      // The size test comes first because bytes[1] is read next. A record counts when it has the
      // external bit and is no event record.
      if (r.bytes.size() > 1 && (r.bytes[1] & UsbRecord::kExternalBit) && !(r.bytes[0] & UsbRecord::kEventBit) &&
          doc.GetExternalInputCount() != inputs) {
        if (error)
          *error = "line " + std::to_string(r.line) + ": the trace stores " + std::to_string(doc.GetExternalInputCount()) +
                   " external inputs per sample, the inputs were given for " + std::to_string(inputs);
        // The recording begun above has to be ended on this way out too.
        doc.FinishRecordingFile();
        return false;
      }
    }
    for (const tracesynth::SynthRecord& r : trace.Records())
      doc.AppendRecord(r.bytes.data(), static_cast<std::uint32_t>(r.bytes.size()));
    doc.FinishRecordingFile();
  } catch (const platform::FileException& e) {
    if (error) *error = e.what();
    return false;
  }
  return true;
}

// Builds the trace from text before touching the document. A product type of 0 or less keeps the
// default of SynthOptions.
bool WriteSynthTrace(const std::string& text, CTraceFile& doc, int productType, std::string* error) {
  tracesynth::SynthOptions options;
  if (productType > 0) options.productType = productType;
  std::unique_ptr<tracesynth::SynthTrace> trace = tracesynth::SynthesizeTrace(text, error, options);
  // A null trace means the text was refused; SynthesizeTrace was given error for the reason.
  return trace && WriteSynthTrace(*trace, doc, error);
}

// Makes the document for path itself. The try block is needed although the inner overload catches
// too, because that one does not cover the document's construction.
bool WriteSynthTrace(const std::string& text, const std::string& path, int productType, std::string* error) {
  try {
    CToolTraceFile doc(path);
    doc.SetAutoDelete(false);
    return WriteSynthTrace(text, doc, productType, error);
  } catch (const platform::FileException& e) {
    if (error) *error = e.what();
    return false;
  }
}

// Returns the command's exit status, or kNotACoreCommand when another program has to run it. That
// answer is given without output, so the caller can hand on the same arguments.
int RunTraceToolCore(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  // Has to live until the command returns: functions such as CanReadTraceFile report their
  // refusals through message boxes.
  ErrorStreamMessages messages(err);
  if (args.empty()) {
    err << kUsage;
    return 2;
  }
  // No command starts with "-": an option in its place is named too.
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (IsUnknownOption(args[i])) {
      err << "tracetool: unknown option " << args[i] << "\n" << kUsage;
      return 2;
    }
  }
  const std::string& command = args[0];
  // rfind with position 0 tests the start of the string only, so this takes the commands that
  // begin with "utg-".
  if (command.rfind("utg-", 0) == 0) return RunGeneratorCommand(args, out, err);
  if (command == "synth") {
    std::string input, output;
    int productType = 0;
    std::uint32_t recordingId = 0;
    for (std::size_t i = 1; i < args.size(); ++i) {
      if (args[i] == "-o" && i + 1 < args.size()) output = args[++i];
      else if (args[i] == "--recording-id" && i + 1 < args.size())
        recordingId = static_cast<std::uint32_t>(std::strtoul(args[++i].c_str(), nullptr, 10));
      else if (args[i] == "--product-type" && i + 1 < args.size()) {
        // Only a type the readers take: the programs refuse a trace of any
        // other ("This file is produced by another ... Analyzer").
        const std::string& text = args[++i];
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), productType);
        // The whole text has to be a number: for "12x" from_chars stops at the x, so end falls
        // short and the value is refused. One too large for an int sets ec.
        if (ec != std::errc() || end != text.data() + text.size() || productType < kFirstOwnProductType ||
            productType > kLastOwnProductType) {
          err << "tracetool: --product-type " << text << ": the programs read traces of product types "
              << kFirstOwnProductType << "-" << kLastOwnProductType << " only\n"
              << tools::UsageOf(kUsage, "tracetool", "synth");
          return 2;
        }
      } else if (input.empty()) input = args[i];
      else {
        err << kUsage;
        return 2;
      }
    }
    if (input.empty() || output.empty()) {
      err << kUsage;
      return 2;
    }
    // Asked before the output document is made, so an input that cannot be used does not touch the
    // output file. The status is 1, since the usage itself was right.
    if (const std::string refusal = tools::InputFileRefusal(input); !refusal.empty()) {
      err << refusal << "\n";
      return 1;
    }
    // Binary mode hands the text on with its line ends as they are in the file.
    std::ifstream in(input, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string error;
    if (!WriteUsbSynthTrace(text.str(), output, productType, &error, recordingId)) {
      err << error << "\n";
      return 1;
    }
    return 0;
  }
  if (command == "rawmem") return RunRawMemCommand(args, out, err);
  if (command == "save-range" || command == "merge" || command == "markers")
    return RunSaveCommand(args, out, err);
  if (command == "search" || command == "hide") return RunSearchCommand(args, out, err);
  if (command == "import-vcd" || command == "convert") return RunConvertCommand(args, out, err);
  if (command == "navigator" || command == "busutil") return RunNavigatorCommand(args, out, err);
  if (command == "report" || command == "error-report") return RunReportCommand(args, out, err);
  if (command == "script") {
    // Drops the word "script", so the script functions see their own command first; rest is empty
    // when none was given.
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    if (IsScriptLevelCommand(rest)) return kNotACoreCommand;
    return RunScriptCommand(rest, out, err);
  }
  if (command == "requests") {
    // The packet number: decimal digits only (a text that is no number
    // must not select packet 0, nor a negative one every request).
    std::int64_t packet = -1;
    bool ok = args.size() == 2;
    if (args.size() == 4 && args[2] == "--packet") {
      const std::string& n = args[3];
      const auto [end, ec] = std::from_chars(n.data(), n.data() + n.size(), packet);
      // from_chars takes a minus sign, so the sign is tested by itself; "-0" would otherwise pass
      // as packet 0. The test for an empty text guards n[0].
      ok = !n.empty() && n[0] != '-' && ec == std::errc() && end == n.data() + n.size();
    }
    if (!ok) {
      err << kUsage;
      return 2;
    }
    return PrintRequests(args[1], packet, out, err);
  }
  // The HTML page needs the user-interface libraries. Other forms of info go on to the argument
  // count below.
  if (command == "info" && args.size() == 4 && args[2] == "--html") return kNotACoreCommand;
  if (command == "decode") {
    if (args.size() != 4 || args[2] != "--dump") {
      err << kUsage;
      return 2;
    }
    int level = 0;
    const std::string& text = args[3];
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), level);
    // Level 0 is the packets themselves, which the records command lists; the decoded levels are 1
    // to 3.
    if (ec != std::errc() || end != text.data() + text.size() || level < 1 || level > 3) {
      err << "tracetool: --dump " << text << ": LEVEL is 1-3\n" << tools::UsageOf(kUsage, "tracetool", "decode");
      return 2;
    }
    return PrintDecodedLevel(args[1], level, out, err);
  }
  // Stands before the argument count, so that a command of the other program is passed on whatever
  // its number of arguments.
  if (command != "header" && command != "info" && command != "errors" && command != "records")
    return kNotACoreCommand;
  if (args.size() != 2) {
    err << kUsage;
    return 2;
  }
  if (command == "header") return PrintHeader(args[1], out, err);
  if (command == "info") return PrintUsbInfo(args[1], out, err);
  if (command == "errors") return PrintErrorCounts(args[1], out, err);
  // "records" is the one name left of the four let through above.
  return PrintRecords(args[1], out, err);
}
