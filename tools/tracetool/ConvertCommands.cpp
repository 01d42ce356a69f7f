/*
 * Runs the two commands that make a trace out of something else, a VCD dump or a trace of an older
 * format. RunConvertCommand picks the handler by args[0]. The handler reads its options from
 * args[1] on, refuses what it does not know, and then hands the work to ImportVcdFile or
 * CUsbOldFileConvertor. Results go to out and messages to err; the status is 0 when done, 1 on
 * failure and 2 on wrong usage.
 */
#include "tools/tracetool/ConvertCommands.h"

#include <filesystem>

#include "documents/CUsbOldFileConvertor.h"
#include "documents/VcdImport.h"
#include "platform/core/MessageBox.h"
#include "tools/tracetool/UsbTraceCommands.h"

namespace {

const char kConvertUsage[] =
    "usage: tracetool import-vcd VCD [--speed hs|fs|ls] [--dplus NAME] [--dminus NAME] [--explicit-idle]\n"
    "       tracetool convert OLDFILE -o OUT.usb [--low-speed]\n";

int Usage(std::ostream& err) {
  err << kConvertUsage;
  return 2;
}

int ImportVcd(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  VcdImportParams params;
  params.keepIntermediateFiles = 0;
  std::string vcd;
  for (std::size_t i = 1; i < args.size(); ++i) {
    // An option takes its value only when another argument follows. A trailing "--speed" matches
    // no branch, as a VCD name may not start with '-', and ends in the usage text.
    if (args[i] == "--speed" && i + 1 < args.size()) {
      const std::string& s = args[++i];
      if (s == "hs") params.speed = 0;
      else if (s == "fs") params.speed = 1;
      else if (s == "ls") params.speed = 2;
      else return Usage(err);
    } else if (args[i] == "--dplus" && i + 1 < args.size()) {
      // A name longer than kNameSize - 1 characters is cut without a message.
      params.dPlusName = args[++i].substr(0, VcdImportParams::kNameSize - 1);
    } else if (args[i] == "--dminus" && i + 1 < args.size()) {
      params.dMinusName = args[++i].substr(0, VcdImportParams::kNameSize - 1);
    } else if (args[i] == "--explicit-idle") {
      params.explicitIdle = 1;
    } else if (vcd.empty() && !args[i].empty() && args[i][0] != '-') {
      vcd = args[i];
    } else {
      return Usage(err);
    }
  }
  if (vcd.empty()) return Usage(err);
  int records = 0;
  const std::string trace = ImportVcdFile(vcd, params, &records);
  // An empty trace name marks a failed import. On success only the record count is printed, not
  // the name.
  if (trace.empty()) return 1;
  out << records << "\n";
  return 0;
}

// Converts a trace of the older program or of the oldest format; the
// full-speed question is answered by --low-speed (No) or Yes.
int Convert(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::string source, target;
  bool lowSpeed = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "-o" && i + 1 < args.size()) target = args[++i];
    else if (args[i] == "--low-speed") lowSpeed = true;
    else if (source.empty() && !args[i].empty() && args[i][0] != '-') source = args[i];
    else return Usage(err);
  }
  if (source.empty() || target.empty()) return Usage(err);
  std::string head;
  if (!ReadFileStart(source, head) || std::filesystem::is_directory(source)) {
    err << UnableToOpenText(source) << "\n";
    return 1;
  }
  const bool olderProgram = head.find("ZEDAUSBDravoScrulFile") != std::string::npos;
  // The current format's mark is looked for before the others, so a file that holds it is refused
  // whatever else its start contains.
  if (head.find(TraceFileHeader::kMagicText) != std::string::npos) {
    err << source << "\n\nis a trace of the current format: it needs no conversion.\n";
    return 1;
  }
  if (!olderProgram && head.find("ZEDAUSBKQ") == std::string::npos) {
    err << source << "\n\nis not a trace file of a known format.\n";
    return 1;
  }
  // The convertor asks and reports through message boxes, so this handler answers in the user's
  // place: the full-speed question by the option, other texts copied to err and answered OK. It
  // holds err by reference and must not outlive this call.
  const platform::MessageBoxHandler previous =
      platform::SetMessageBoxHandler([&err, lowSpeed](const platform::MessageBoxRequest& r) {
        if (r.text == CUsbOldFileConvertor::kFullSpeedQuestionText) return lowSpeed ? platform::IDNO : platform::IDYES;
        err << r.text << "\n";
        return platform::IDOK;
      });
  bool written = false;
  {
    // The inner scope ends the convertor's life before the previous handler returns, so a box
    // raised by its destructor would still come here.
    CUsbOldFileConvertor convertor(source, target, olderProgram);
    written = convertor.Succeeded();
  }
  platform::SetMessageBoxHandler(previous);
  if (!written) return 1;
  out << target << "\n";
  return 0;
}

}  // namespace

int RunConvertCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.empty()) return Usage(err);
  if (args[0] == "import-vcd") return ImportVcd(args, out, err);
  if (args[0] == "convert") return Convert(args, out, err);
  return Usage(err);
}
