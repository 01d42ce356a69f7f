#include "tools/tracetool/ConvertCommands.h"

#include "documents/VcdImport.h"

namespace {

const char kConvertUsage[] =
    "usage: tracetool import-vcd VCD [--speed hs|fs|ls] [--dplus NAME] [--dminus NAME] [--explicit-idle]\n";

int Usage(std::ostream& err) {
  err << kConvertUsage;
  return 2;
}

int ImportVcd(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  VcdImportParams params;
  params.keepIntermediateFiles = 0;
  std::string vcd;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--speed" && i + 1 < args.size()) {
      const std::string& s = args[++i];
      if (s == "hs") params.speed = 0;
      else if (s == "fs") params.speed = 1;
      else if (s == "ls") params.speed = 2;
      else return Usage(err);
    } else if (args[i] == "--dplus" && i + 1 < args.size()) {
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
  if (trace.empty()) return 1;
  out << records << "\n";
  return 0;
}

}  // namespace

int RunConvertCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.empty()) return Usage(err);
  if (args[0] == "import-vcd") return ImportVcd(args, out, err);
  return Usage(err);
}
