/*
 * Compares the data of an OUT and an IN endpoint of one device address in a trace and prints the
 * outcome. The options fill an EndpointCompareRequest, the trace is opened and its levels decoded,
 * and CompareEndpointData then works over a source built on the document and its store. The report
 * is printed first, then the collected mismatch details, and last the path of the results file if
 * one was asked for.
 */
#include "tools/tracetool/EndpointCompareCommand.h"

#include <cstdlib>
#include <memory>

#include "documents/CUsbTraceFile.h"
#include "platform/core/File.h"
#include "platform/core/Folders.h"
#include "tools/tracetool/UsbTraceCommands.h"
#include "traceview/EndpointCompare.h"

namespace {

const char kUsage[] = "usage: tracetool compare-endpoints TRACE --address A --out EP --in EP [--in-first] [--save]\n";

// Line ends as a terminal shows them.
std::string Plain(std::string text) {
  // Only the '\r' goes, so "a\r\nb" becomes "a\nb"; the next search starts at the '\n' that moved
  // into its place.
  for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) text.erase(at, 1);
  return text;
}

bool ReadNumber(const std::string& text, int low, int high, int& value) {
  char* end = nullptr;
  const long n = std::strtol(text.c_str(), &end, 10);
  // Empty text needs its own test because strtol stops at once on the terminating null, which
  // looks like a complete number. "12x" fails on the rest, and an overflowing number is clamped by
  // strtol and fails the range. On failure value stays unchanged.
  if (text.empty() || *end != '\0' || n < low || n > high) return false;
  value = static_cast<int>(n);
  return true;
}

}  // namespace

int RunCompareEndpoints(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.size() < 2) {
    err << kUsage;
    return 2;
  }
  EndpointCompareRequest request;
  // Separate flags are needed because 0 is a valid address and endpoint, so the values cannot show
  // whether an option was given.
  bool address = false, outSet = false, inSet = false;
  for (std::size_t i = 2; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--in-first") {
      request.order = 1;
    } else if (a == "--save") {
      request.save = true;
    } else if ((a == "--address" || a == "--out" || a == "--in") && i + 1 < args.size()) {
      const std::string& v = args[++i];
      bool ok = false;
      if (a == "--address") ok = address = ReadNumber(v, 0, 127, request.address);
      if (a == "--out") ok = outSet = ReadNumber(v, 0, 15, request.outEndpoint);
      if (a == "--in") ok = inSet = ReadNumber(v, 0, 15, request.inEndpoint);
      if (!ok) {
        err << kUsage;
        return 2;
      }
    } else {
      err << kUsage;
      return 2;
    }
  }
  if (!address || !outSet || !inSet) {
    err << kUsage;
    return 2;
  }
  std::unique_ptr<CUsbTraceFile> doc = OpenUsbTrace(args[1]);
  if (!doc) return 1;
  if (!DecodeUsbLevels(*doc, 1) || doc->GetStore() == nullptr) {
    err << "The decoded levels could not be built\n";
    return 1;
  }
  TraceEndpointCompareSource source(*doc->GetStore(), *doc);
  std::string details;
  // The details arrive in pieces while the comparison runs. They are gathered here so that they
  // can follow the report, which is complete only when the call returns.
  const EndpointCompareResult result = CompareEndpointData(source, request, [&details](const std::string& text) {
    details += text;
    return true;
  });
  out << Plain(result.report) << "\n";
  if (!details.empty()) out << "\nIndividual Mismatch Details:\n\n" << Plain(details);
  if (request.save) {
    try {
      // The trace named as the program names it: the file's path.
      const std::string name = !doc->GetPathName().empty() ? doc->GetPathName() : doc->GetTraceFileName();
      out << WriteEndpointCompareFile(platform::UserDataFolder(), name, result) << "\n";
    } catch (const platform::FileException& error) {
      // The report is already printed at this point; only the status tells a caller that saving
      // failed.
      err << "Could not write the results file:\n\n" << error.what() << "\n";
      return 1;
    }
  }
  return 0;
}
