// "gentext" (what the generator text reader makes of a ".utg" file) and
// "errors" (the protocol-error analysis, then the packets each error kind
// matches on its own).
#include <cstdio>
#include <iostream>

#include "legacy/CScrutanelDoc.h"
#include "legacy/CSearchOptions.h"
#include "legacy/GeneratorTextReader.h"
#include "platform/core/File.h"
#include "tools/CommandLine.h"
#include "tools/dravotool/DravoTool.h"

namespace {

// Runs two commands behind one dispatcher, which returns -1 for a command that is not its own. One
// path hands the file to the generator text reader and writes a tab-separated line for each record
// of both channels, then the wrap and end values. The other opens a trace document, runs the error
// analysis on it first, and then walks its packets once per error kind with a search that has just
// that kind switched on. A failure on either path writes its reason to the error stream and gives
// 1.
int PrintGeneratorText(const std::string& path, std::ostream& out, std::ostream& err) {
  if (const std::string refusal = tools::InputFileRefusal(path); !refusal.empty()) {
    err << refusal << "\n";
    return 1;
  }
  legacy::GeneratorTextReader reader(path);
  if (!reader.Opened()) {
    err << "Cannot open " << path << "\n";
    return 1;
  }
  char word[16];
  for (int channel = 0; channel < 2; ++channel) {
    const auto& bytes = reader.Bytes(channel);
    const auto& words = reader.Words(channel);
    const auto& records = reader.Records(channel);
    for (std::size_t n = 0; n < records.size(); ++n) {
      // A record with no entry in the word list is still printed, with 0x0000 as its word.
      std::snprintf(word, sizeof word, "0x%04X", n < words.size() ? words[n] : 0);
      out << "ch=" << channel << "\tn=" << n << "\tword=" << word << "\tbytes=";
      static const char kHex[] = "0123456789ABCDEF";
      for (std::size_t k = 0; k < records[n].size; ++k) {
        // The high half of the byte comes first: 0x3A gives kHex[3] and kHex[10], written as "3A".
        const std::uint8_t b = bytes[records[n].offset + k];
        out << kHex[b >> 4] << kHex[b & 0xF];
      }
      out << "\n";
    }
  }
  out << "wrap=" << reader.WrapTicks() << "," << reader.WrapPacket() << "\n";
  out << "end=" << reader.EndTimeMs() << "\n";
  return 0;
}

int PrintErrors(const std::string& path, std::ostream& out, std::ostream& err) {
  std::unique_ptr<legacy::CScrutanelDoc> doc = OpenDravoTrace(path, err);
  if (!doc) return 1;
  if (!doc->AnalyzeProtocolErrors()) {
    err << "The protocol-error analysis did not complete\n";
    return 1;
  }
  for (int kind = 0; kind < legacy::err::kCount; ++kind) {
    legacy::CSearchOptions only;
    only.document = doc.get();
    only.errorsOn = 1;
    only.errorOn[kind] = 1;
    out << legacy::err::Name(kind) << "\t";
    bool first = true;
    // Shared by the calls of one walk, and back at 0 for the next kind.
    std::uint32_t marks = 0;
    for (legacy::CScrutanelDoc::PacketIterator it(*doc, 0, true, nullptr, false); it.More(); it.Next()) {
      if (!only.MatchPacket(it.Record(), static_cast<std::uint32_t>(it.Length()), it.Length() - it.Payload(),
                            static_cast<int>(it.Current()), &marks))
        continue;
      out << (first ? "" : ",") << it.Current();
      first = false;
    }
    out << "\n";
  }
  return 0;
}

}  // namespace

int RunDravoMatchCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.empty() || (args[0] != "gentext" && args[0] != "errors")) return -1;
  if (args.size() != 2) return DravoUsage(err);
  try {
    return args[0] == "gentext" ? PrintGeneratorText(args[1], out, err) : PrintErrors(args[1], out, err);
  } catch (const std::exception& e) {
    err << e.what() << "\n";
    return 1;
  }
}
