/*
 * Walks the transactions once with a two-state search: it buffers the data of a transaction in the
 * first direction, then compares the next matching one in the second direction with it. Address
 * and endpoints are first put into the bit order of the records, so that they can be compared
 * directly. The trace is reached only through EndpointCompareSource. The name, text and writing of
 * the results file are separate steps that work from the finished result.
 */
#include "traceview/EndpointCompare.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/core/File.h"
#include "platform/core/Text.h"
#include "trace/CTraPool.h"
#include "trace/CUsbTraceData.h"
#include "trace/ProgressReporter.h"

namespace {

// Transactions of this many data bytes or more are not read.
constexpr int kBufferSize = 2000;

std::uint8_t Reverse8(std::uint8_t v) {
  std::uint8_t r = 0;
  // Moves bit i to bit 7 - i, so 0x05 becomes 0xA0.
  for (int i = 0; i < 8; ++i) r = static_cast<std::uint8_t>(r | (((v >> i) & 1) << (7 - i)));
  return r;
}

std::uint8_t Reverse4(std::uint8_t v) {
  // Same reversal within four bits: 0x3 becomes 0xC.
  return static_cast<std::uint8_t>(((v & 1) << 3) | ((v & 2) << 1) | ((v & 4) >> 1) | ((v & 8) >> 3));
}

int DataLength(const std::uint8_t* record) {
  // Bytes 4 and 5 form a little-endian word with the length in its upper 11 bits: 0x0800 >> 5 =
  // 64. Words from 0xFF80 up are all reported as 2047, which is above kBufferSize, so such data is
  // not read.
  const unsigned word = record[4] | (static_cast<unsigned>(record[5]) << 8);
  return word >= 0xFF80 ? 2047 : static_cast<int>(word >> 5);
}

}  // namespace

std::int64_t TraceEndpointCompareSource::TransactionCount() { return store_.GetItemCount(1); }

const std::uint8_t* TraceEndpointCompareSource::TransactionRecord(std::int64_t t) {
  return store_.GetRecordAddress(MakeItemId(1, static_cast<std::uint32_t>(t)));
}

std::int64_t TraceEndpointCompareSource::FirstPacket(std::int64_t t) {
  const LevelItemId child = store_.GetFirstChild(MakeItemId(1, static_cast<std::uint32_t>(t)));
  // Goes down from the transaction's first child to its first leaf, whose index is the packet
  // number.
  const LevelItemId leaf = GetFirstLeafOfItem(store_, child);
  return leaf != kNoItem ? static_cast<std::int64_t>(ItemIndex(leaf)) : -1;
}

void TraceEndpointCompareSource::ReadData(std::int64_t t, std::uint8_t* buffer, int count) {
  usb_.ReadItemData(MakeItemId(1, static_cast<std::uint32_t>(t)), buffer, count, false);
}

EndpointCompareRequest MakeEndpointCompareRequest(std::uint32_t first, std::uint32_t second, int order, bool save) {
  EndpointCompareRequest request;
  // The address comes from the first item alone; both items are expected to belong to the same
  // device.
  request.address = static_cast<int>(first & 0xFF);
  const int firstEndpoint = static_cast<int>((first >> 8) & 0x0F);
  const int secondEndpoint = static_cast<int>((second >> 8) & 0x0F);
  // Only the first item's kind is tested, and the second is taken to be the other direction. With
  // first 0x4305 the kind is 2, so OUT endpoint 3 at address 5.
  const bool firstIsOut = ((first >> 13) & 7) == 2;
  request.outEndpoint = firstIsOut ? firstEndpoint : secondEndpoint;
  request.inEndpoint = firstIsOut ? secondEndpoint : firstEndpoint;
  request.order = order;
  request.save = save;
  return request;
}

const char kEndpointCompareProgressCaption[] = "Comparing Endpoint Data...";

EndpointCompareResult CompareEndpointData(EndpointCompareSource& source, const EndpointCompareRequest& request,
                                          const std::function<bool(const std::string&)>& mismatch,
                                          ProgressReporter* progress) {
  EndpointCompareResult result;
  // Reverses the seven address bits: address 5 becomes 0xA0 after Reverse8 and 0x50 after the
  // shift, as the low seven bits of record byte 0 hold it.
  const std::uint8_t wireAddress = static_cast<std::uint8_t>(Reverse8(static_cast<std::uint8_t>(request.address)) >> 1);
  const std::uint8_t wireOut = Reverse4(static_cast<std::uint8_t>(request.outEndpoint & 0x0F));
  const std::uint8_t wireIn = Reverse4(static_cast<std::uint8_t>(request.inEndpoint & 0x0F));
  const bool inFirst = request.order == 1;
  // State 1 looks for the first direction, state 2 for the second.
  const std::uint8_t endpoint[3] = {0, inFirst ? wireIn : wireOut, inFirst ? wireOut : wireIn};
  const std::uint8_t direction[3] = {0, static_cast<std::uint8_t>(inFirst ? 0x02 : 0x04),
                                     static_cast<std::uint8_t>(inFirst ? 0x04 : 0x02)};
  std::vector<std::uint8_t> first(kBufferSize), second(kBufferSize);
  int state = 1;
  int firstLength = 0;
  std::int64_t firstTransaction = 0, firstPacket = 0;
  bool showing = true;
  auto report = [&](const std::string& text) {
    ++result.mismatches;
    if (request.save) result.details += text;
    // Once the callback answers false it is not called again, while the count and the saved
    // details go on growing.
    if (showing && mismatch) showing = mismatch(text);
  };
  const std::int64_t count = source.TransactionCount();
  // Reading the data of millions of transactions takes a while: the user
  // sees it go on and may stop it.
  if (progress != nullptr)
    progress->Begin(kEndpointCompareProgressCaption, true,
                    static_cast<std::uint32_t>(std::clamp<std::int64_t>(count, 0, 0xFFFFFFFF)), nullptr);
  for (std::int64_t t = 0; t < count; ++t) {
    // Skipped for t = 0, so each step reports a transaction already passed; a nonzero answer means
    // the user cancelled.
    if (progress != nullptr && t > 0 && progress->Advance(1) != 0) {
      result.cancelled = true;
      break;
    }
    const std::uint8_t* record = source.TransactionRecord(t);
    if (record == nullptr) continue;
    // Direction bit, address and endpoint must all fit the current state. While state 2 waits,
    // further transactions of the first direction are passed over: OUT, OUT, IN compares the first
    // OUT with the IN.
    if ((record[1] & direction[state]) == 0 || (record[0] & 0x7F) != wireAddress ||
        (record[3] >> 4) != endpoint[state]) {
      continue;
    }
    const int length = DataLength(record);
    if (state == 1) {
      ++result.firstSeen;
      firstTransaction = t;
      firstPacket = source.FirstPacket(t);
      firstLength = length;
      // Data that does not fit the buffer leaves the state at 1, so the next transaction of the
      // first direction takes its place.
      if (length < kBufferSize) {
        source.ReadData(t, first.data(), length);
        state = 2;
      }
      continue;
    }
    ++result.secondSeen;
    const std::int64_t packet = source.FirstPacket(t);
    bool equalBytes = false;
    // firstLength is below kBufferSize here, so an oversized second transaction always differs in
    // length. It is reported unread, and the buffered data stays for the next candidate.
    if (length < kBufferSize) {
      source.ReadData(t, second.data(), length);
      state = 1;
      // The length test comes first, so memcmp sees only bytes read for this pair and not
      // leftovers of a longer earlier one.
      equalBytes = length == firstLength && std::memcmp(first.data(), second.data(), static_cast<std::size_t>(length)) == 0;
    }
    // Length is judged before content, so a pair adds exactly one match or one mismatch.
    if (length != firstLength) {
      report(platform::StrFormat(
          "Length mismatch!\r\nTransaction %d (Packet %d)  is %d bytes\r\nTransaction %d (Packet %d) is %d bytes\r\n\r\n",
          static_cast<int>(firstTransaction), static_cast<int>(firstPacket), firstLength, static_cast<int>(t),
          static_cast<int>(packet), length));
    } else if (equalBytes) {
      ++result.matches;
    } else {
      report(platform::StrFormat(
          "Data mismatch!\r\nTransaction %d (Packet %d) does not match Transaction %d (Packet %d)\r\n\r\n",
          static_cast<int>(firstTransaction), static_cast<int>(firstPacket), static_cast<int>(t),
          static_cast<int>(packet)));
    }
  }
  if (progress != nullptr) {
    progress->End();
    // A Cancel that comes in at the last step counts too.
    if (progress->IsCancelled() != 0) result.cancelled = true;
  }
  // A cancelled run returns with counts of only part of the trace and without summary or report.
  if (result.cancelled) return result;
  const int firstEndpoint = inFirst ? request.inEndpoint : request.outEndpoint;
  const int secondEndpoint = inFirst ? request.outEndpoint : request.inEndpoint;
  // Set for every outcome and cleared only when there are matches and no mismatch.
  result.exclamation = true;
  // The order matters: any mismatch outranks the matches. With neither, no second transaction was
  // found, and firstSeen tells which of the two directions was missing.
  if (result.mismatches > 0) {
    result.summary = platform::StrFormat("Mismatches Found.  %d did NOT match,  %d Matched", result.mismatches,
                                         result.matches);
  } else if (result.matches > 0) {
    result.summary = platform::StrFormat("No mismatches.  %d OUTs match the subsequent INs.\r\n", result.matches);
    result.exclamation = false;
  } else if (result.firstSeen > 0) {
    result.summary = platform::StrFormat(
        inFirst ? "After finding IN data at endpoint %d,\r\ndid not find OUT data packets at endpoint %d\r\nso no "
                  "matching was possible.\r\n"
                : "After finding OUT data at endpoint %d,\r\ndid not find IN data packets at endpoint %d\r\nso no "
                  "matching was possible.\r\n",
        firstEndpoint, secondEndpoint);
  } else {
    result.summary = platform::StrFormat(inFirst ? "Did not find IN data packets at endpoint %d\r\nso no matching "
                                                   "was possible.\r\n"
                                                 : "Did not find OUT data packets at endpoint %d\r\nso no matching "
                                                   "was possible.\r\n",
                                         firstEndpoint);
  }
  // The report embeds the summary, so it has to be built after it.
  result.report = platform::StrFormat(
      inFirst ? "\nCompare of data at \r\n\r\nAddr:%d Endp:%d Dir:In   with\r\n\r\nAddr:%d Endp:%d Dir:Out\r\n\r\n%s"
              : "\nCompare of data at \r\n\r\nAddr:%d Endp:%d Dir:Out   with\r\n\r\nAddr:%d Endp:%d Dir:In\r\n\r\n%s",
      request.address, firstEndpoint, request.address, secondEndpoint, result.summary.c_str());
  return result;
}

std::string EndpointCompareFileName(const std::string& traceName) {
  std::string name = traceName;
  // Cuts a three-letter extension with its dot: "/data/run1.usb" becomes "/data/run1" and ends as
  // "run1_EndpointCompare.txt". Names of five characters or fewer are left whole.
  if (name.size() > 5) name.erase(name.size() - 4);
  // Only the name's last path component: a name taken from a trace header
  // must not lead the file into another folder.
  if (const std::size_t slash = name.find_last_of("/\\"); slash != std::string::npos) name.erase(0, slash + 1);
  // A name that ended in a slash is empty by now; the fallback keeps the file name meaningful.
  if (name.empty() || name == "." || name == "..") name = "Trace";
  return name + "_EndpointCompare.txt";
}

std::string EndpointCompareFileText(const std::string& traceName, const EndpointCompareResult& result) {
  // The trace name goes in as given, path included; the report supplies the line break after it.
  return traceName + result.report + "\n\n\n\nIndividual Mismatch Details:\n\n" + result.details;
}

std::string WriteEndpointCompareFile(const std::string& folder, const std::string& traceName,
                                     const EndpointCompareResult& result) {
  std::string path = folder;
  // An empty folder gets no slash, so the path stays relative instead of pointing at the root.
  if (!path.empty() && path.back() != '/') path += '/';
  path += EndpointCompareFileName(traceName);
  const std::string text = EndpointCompareFileText(traceName, result);
  platform::ReplaceFileAtomically(path, text.data(), text.size());
  return path;
}
