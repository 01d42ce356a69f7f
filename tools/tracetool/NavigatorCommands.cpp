/*
 * Answers two questions about a trace from its decoded levels. One command runs the document's
 * navigator job, waits for it and lists the resulting panes and groups. The other measures the
 * time between two packets and passes it on to the utilisation computation, whose filled rows it
 * prints. Both must decode before they ask for results.
 */
#include "tools/tracetool/NavigatorCommands.h"

#include <charconv>
#include <memory>

#include "documents/CDocJobThread.h"
#include "documents/CUsbTraceFile.h"
#include "documents/UsbBusUtilization.h"
#include "graphs/CNavModel.h"
#include "platform/core/Sync.h"
#include "tools/tracetool/UsbTraceCommands.h"

namespace {

const char kNavigatorUsage[] = "usage: tracetool navigator TRACE\n";
const char kBusUtilUsage[] = "usage: tracetool busutil TRACE --from P --to Q\n";

// The whole text must be one number: 12 passes, while 12x, +5 and an empty text fail. A negative
// number parses but is refused by the last test. value may have been changed even when the result
// is false.
bool ParsePacket(const std::string& text, std::int32_t& value) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && ec == std::errc() && end == text.data() + text.size() && value >= 0;
}

int Navigator(const std::string& path, std::ostream& out, std::ostream& err) {
  std::unique_ptr<CUsbTraceFile> doc = OpenUsbTrace(path);
  if (!doc) return 1;
  // As opening does: the levels first, then the navigator job, which
  // rewrites the trace's sections from the navigator block on.
  DecodeUsbLevels(*doc, 3);
  doc->PostNavigatorJob();
  // The job runs in a slot of the document's job thread, so the model is fetched after this wait.
  doc->GetJobThread()->GetSlot(CDocJobThread::kNavigatorSlot).WaitIdle(600000);
  CNavModel* model = doc->GetNavModel();
  if (model == nullptr) {
    err << "The navigator of " << path << " cannot be built\n";
    return 1;
  }
  // Held until the function returns, so both listings read the panes under one lock.
  platform::LockGuard lock(model->Lock());
  for (const auto& [key, pane] : model->Panes())
    out << "pane\t" << key << "\t" << pane->name << "\t" << (pane->shown ? 1 : 0) << "\n";
  for (const auto& [key, pane] : model->Panes())
    for (const auto& [id, group] : pane->Groups())
      out << "group\t" << key << "\t" << id << "\t" << group->name.value_or("") << "\t" << group->priority << "\n";
  return 0;
}

int BusUtil(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::string path;
  // Negative means unusable: -1 for an option not given, -2 for one that did not parse. One test
  // below catches both.
  std::int32_t from = -1, to = -1;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--from" && i + 1 < args.size()) {
      // 12x has already stored 12 when ParsePacket fails, so the value is overwritten with -2.
      if (!ParsePacket(args[++i], from)) from = -2;
    } else if (args[i] == "--to" && i + 1 < args.size()) {
      if (!ParsePacket(args[++i], to)) to = -2;
    } else if (path.empty()) {
      path = args[i];
    } else {
      // A second bare argument empties the path, which leads to the usage text below.
      path.clear();
      break;
    }
  }
  if (path.empty() || from < 0 || to < 0) {
    err << kBusUtilUsage;
    return 2;
  }
  std::unique_ptr<CUsbTraceFile> doc = OpenUsbTrace(path);
  if (!doc) return 1;
  const std::int64_t count = doc->GetLevelItemCount(0);
  // Packets count from 0: a trace of 100 accepts 0 to 99.
  if (from >= count || to >= count) {
    err << "Packet numbers must be below " << count << "\n";
    return 1;
  }
  // Either order is accepted: 90 and 10 become 10 and 90.
  if (to < from) std::swap(from, to);
  if (from == to) {
    err << "From and To are identical.\n\nTry something more interesting, please.\n";
    return 1;
  }
  DecodeUsbLevels(*doc, 3);
  const std::int64_t time = busutil::ComputeTime(*doc, from, to);
  // Scaled just for display, so 250 is shown from 2.5; Compute below gets the unscaled time.
  out << "total\t" << busutil::FormatTotal(static_cast<double>(time) * 0.01) << "\n";
  busutil::Options options;  // the pane's default check boxes
  const busutil::Result result = busutil::Compute(*doc, from, to, time, options);
  for (int row = 0; row < busutil::kRowCount; ++row) {
    const busutil::RowSums& sums = result.rows[row];
    if (!sums.filled) continue;
    // The share is taken against the row's own bus time, the rate against the overall total.
    out << row << "\t" << busutil::FormatPercent(sums.time, result.BusTime(row)) << "\t"
        << busutil::FormatRate(sums.bits, result.total) << "\n";
  }
  return 0;
}

}  // namespace

// Every name other than navigator goes to BusUtil, so the caller must pass a non-empty list
// starting with one of the two commands.
int RunNavigatorCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args[0] == "navigator") {
    if (args.size() != 2) {
      err << kNavigatorUsage;
      return 2;
    }
    return Navigator(args[1], out, err);
  }
  return BusUtil(args, out, err);
}
