/*
 * Turns the captured bytes of a USB transfer into display text by running a script over them. Both
 * decoding methods take the same path: find the packet's transfer, gather its bytes through
 * CUsbTraceData, reverse bits if the script asks for it, build the optional header, call one
 * script function and replace an empty text with a notice. What the script wants is read through
 * GetParam, which keeps each value in an atomic cache until ResetParamCache runs after the next
 * parse. Word parameters such as "Bulk" become small numbers in ReadWordParam, which also words
 * the complaint about an unknown word.
 */
#include "decoding/CUsbClassDecoderModule.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "decoding/CFieldTextFormatter.h"
#include "decoding/CScriptDecodeContext.h"
#include "platform/core/MessageBox.h"
#include "trace/CTraPool.h"
#include "trace/CTraceDocumentAccess.h"
#include "trace/CUsbTraceData.h"
#include "trace/CViewSettings.h"
#include "trace/UsbCrc.h"
#include "trace/UsbRequestData.h"

namespace {

// Marks a cache entry as unread. A script value that happens to be -69 still works, but is read
// from the interpreter on every call.
constexpr std::int32_t kNotRead = -69;
// One switch for the whole program, shared by every module; atomic because decoding threads read
// it while the user interface may set it.
std::atomic<bool> g_standardRequestScripts{false};

// The order must follow the indexes in UsbDecoderParam: entry 14, for example, is "UsbLsbToMsb"
// and kLsbToMsb is 14. A name inserted in the middle without renumbering would make GetParam read
// the wrong global.
const char* const kParamNames[UsbDecoderParam::kCount] = {
    "UsbDecodeType",   "UsbReqType",       "UsbEndpType",       "UsbEndpDir",        "UsbMaxPktSize",
    "UsbMaxXferSize",  "UsbMaxXferDecodeSize", "UsbClassCode",  "UsbSubClass",       "UsbProtocol",
    "UsbVendorId",     "UsbProductId",     "UsbEndpId",         "UsbIgnoreSetupData", "UsbLsbToMsb",
    "UsbNumDesc",      "UsbReqStr",        "UsbDescTooltipStr", "UsbDataDecodeStr",  "UsbDecHdrType",
    "UsbDecHdrLen",    "UsbDecExtraInfoBytePos", "UsbScriptDecodeType", "UsbXferCompleteClue", "UsbDecodeLevel",
    "Usb1HeaderPerHSIsochFrame"};

std::string Printf(const char* format, const std::vector<std::string>& args) {
  // The formats here take only %s; each is replaced in order.
  std::string out;
  std::size_t next = 0;
  for (const char* p = format; *p; ++p) {
    if (p[0] == '%' && p[1] == 's') {
      // A %s without an argument left vanishes, and surplus arguments are ignored. Inserted text
      // is not scanned again, so a "%s" inside a script's own value stays as it is.
      if (next < args.size()) out += args[next++];
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

std::string WithPath(const char* format, const std::string& path) { return Printf(format, {path}); }

// Reverses the bits inside each byte; the order of the bytes stays.
void ReverseAll(std::vector<std::uint8_t>& bytes) {
  for (auto& b : bytes) b = ReverseByteBits(b);
}

}  // namespace

// Cached parameters need no reset after a change here: ReadWordParam returns the same numbers with
// the option on or off and only words its message differently.
void CUsbClassDecoderModule::SetStandardRequestScripts(bool on) { g_standardRequestScripts.store(on); }
bool CUsbClassDecoderModule::GetStandardRequestScripts() { return g_standardRequestScripts.load(); }

// The cache entries must be marked unread before the first GetParam, which would otherwise take
// whatever they hold for a value already read.
CUsbClassDecoderModule::CUsbClassDecoderModule() { ResetParamCache(); }

const char* CUsbClassDecoderModule::GetParamName(int index) {
  return index >= 0 && index < UsbDecoderParam::kCount ? kParamNames[index] : "";
}

// Numbers and name belong to the same parse, so both are dropped together; the next GetParam or
// GetDecoderName fetches them anew.
void CUsbClassDecoderModule::ResetParamCache() {
  for (auto& entry : cache_) entry.store(kNotRead);
  std::lock_guard<std::mutex> lock(nameLock_);
  decoderName_.clear();
}

// Replaces the base class's version and repeats its two steps after the reset. Without the reset,
// the values of the previous parse would outlive an edited script.
void CUsbClassDecoderModule::AfterParse() {
  ResetParamCache();
  LoadIcon();
  ReportParseError();
}

// An empty decoderName_ means not yet read, so a script without OutputType is asked on every call.
// The result is a copy, which a reset on another thread cannot change under the caller.
std::string CUsbClassDecoderModule::GetDecoderName() {
  std::lock_guard<std::mutex> lock(nameLock_);
  if (decoderName_.empty()) decoderName_ = GetVariable("OutputType").AsString();
  return decoderName_;
}

// Writes the script's global under the interpreter's lock but leaves cache_ alone: a parameter
// already read through GetParam keeps its cached number until ResetParamCache.
void CUsbClassDecoderModule::SetGlobalInt(const std::string& name, std::int32_t value) {
  std::lock_guard<std::recursive_mutex> lock(GetLock());
  SetGlobal(name, CPValue(value));
}

// Translates a word into its number by exact, case-sensitive comparison. The message stays empty
// unless the word is unknown: UsbDecodeType "request" gives 0 and a message, while a missing one
// gives 0 silently.
std::int32_t CUsbClassDecoderModule::ReadWordParam(int index, std::string& message) {
  const std::string text = GetVariable(kParamNames[index]).AsString();
  const std::string name = GetDecoderName();
  static const char* const kTwo = "Decoder: %s\n\n%s value unrecognized.  It was \"%s\"\nExpected \"%s\" or \"%s\".";
  // The formats take their arguments in this order: decoder name, parameter name, the word found,
  // then the expected words.
  auto complain = [&](const char* format, std::vector<std::string> words) {
    std::vector<std::string> args{name, kParamNames[index], text};
    args.insert(args.end(), words.begin(), words.end());
    message = Printf(format, args);
  };
  switch (index) {
    case UsbDecoderParam::kDecodeType:
      if (text == "Request") return 1;
      if (text == "Endpoint") return 2;
      if (!text.empty()) complain(kTwo, {"Request", "Endpoint"});
      return 0;
    case UsbDecoderParam::kReqType:
      if (text == "Standard") return 0;
      if (text == "Class") return 1;
      if (text == "Vendor") return 2;
      // A missing type must differ from "Standard", which is 0. FindRequestModule relies on this:
      // -1 is not 0, so a script naming neither a type nor a key is reported.
      if (text.empty()) return -1;
      if (GetStandardRequestScripts())
        complain("Decoder: %s\n\n%s value unrecognized.  It was \"%s\"\nExpected \"%s\", \"%s\", or \"%s\".",
                 {"Standard", "Class", "Vendor"});
      else
        complain("Decoder: %s\n\n%s value unrecognized.  It was \"%s\"\nExpected \"%s\", or \"%s\".",
                 {"Class", "Vendor"});
      // An unknown word gets a number of its own, so it equals neither a known type (0 to 2) nor a
      // missing one (-1).
      return 3;
    case UsbDecoderParam::kEndpType:
      if (text == "Interrupt") return 1;
      if (text == "Bulk") return 2;
      if (text == "Isochronous") return 3;
      if (!text.empty())
        complain("Decoder: %s\n\n%s value unrecognized.  It was \"%s\"\nExpected \"%s\", \"%s\" or \"%s\".",
                 {"Bulk", "Interrupt", "Isochronous"});
      return 0;
    case UsbDecoderParam::kEndpDir:
      if (text == "Out") return 1;
      if (text == "In") return 2;
      if (!text.empty()) complain(kTwo, {"In", "Out"});
      return 0;
    case UsbDecoderParam::kDecodeLevel:
      if (text == "Transaction") return 1;
      // Transfer is the default level. The number is the one the decoding methods pass to
      // GetAncestorOrSelf to reach a packet's transfer.
      if (text == "Transfer" || text.empty()) return 3;
      complain("Decoder: %s\n\n%s value  unrecognized.  It was \"%s\"\nExpected \"%s\" or \"%s\".",
               {"Transaction", "Transfer"});
      return 0;
    default:
      return 0;
  }
}

// Serves a cached value without any lock and goes to the interpreter only on the first request
// after a parse. Word parameters take a locked path because reading them may produce a message;
// plain numbers don't need it, and two threads asking at once merely read twice.
std::int32_t CUsbClassDecoderModule::GetParam(int index) {
  if (index < 0 || index >= UsbDecoderParam::kCount) return 0;
  const std::int32_t cached = cache_[index].load();
  if (cached != kNotRead) return cached;
  std::int32_t value;
  switch (index) {
    case UsbDecoderParam::kDecodeType:
    case UsbDecoderParam::kReqType:
    case UsbDecoderParam::kEndpType:
    case UsbDecoderParam::kEndpDir:
    case UsbDecoderParam::kDecodeLevel: {
      // One reader per parse: the message of an unknown word shows once
      // even when two threads ask at the same moment. The message is shown
      // after the lock is released: it waits for the user (from a worker,
      // for the user-interface thread), which may itself read parameters.
      static std::mutex wordLock;
      std::string message;
      {
        std::lock_guard<std::mutex> lock(wordLock);
        // Another thread may have read the word while this one waited for the lock. Taking its
        // value here keeps the message from being produced a second time.
        const std::int32_t again = cache_[index].load();
        if (again != kNotRead) return again;
        value = ReadWordParam(index, message);
        // Stored before the lock is released, so that the next thread in line finds the value in
        // its second look.
        cache_[index].store(value);
      }
      if (!message.empty())
        platform::MessageBox(message, platform::MB_OK | platform::MB_ICONWARNING, "Parse Error");
      return value;
    }
    default:
      value = GetVariable(kParamNames[index]).AsInt();
      break;
  }
  cache_[index].store(value);
  return value;
}

// Fills the few bytes a script receives beside the data. The result is the header's length, and 0
// means no header, which the callers pass on as a null pointer.
std::int32_t CUsbClassDecoderModule::BuildDecodeHeader(const std::uint8_t* record, std::uint8_t* buffer,
                                                       std::int32_t size) {
  if (!record || !buffer || size <= 0) return 0;
  const std::int32_t type = GetParam(UsbDecoderParam::kDecHdrType);
  const std::int32_t n = GetParam(UsbDecoderParam::kDecHdrLen);
  if (type == 0 || n <= 0) return 0;
  // The script's wish is cut to the caller's buffer: UsbDecHdrLen 12 with a size of 8 gives 8.
  // Both are above 0 here, so buffer[0] exists.
  const std::int32_t length = std::min(size, n);
  // Bytes that no header type fills below reach the script as zeros, not as leftovers of the
  // caller's stack.
  std::fill(buffer, buffer + length, std::uint8_t{0});
  if (type == 2) {
    buffer[0] = record[3];
  } else if (type == 3 && length >= 1) {
    // With the parameter at 0, a type 3 header still has its full length but holds only zeros.
    if (GetParam(UsbDecoderParam::k1HeaderPerHSIsochFrame) != 0) {
      buffer[0] = record[0];
      if (length >= 2) buffer[1] = record[1];
    }
  }
  return length;
}

bool CUsbClassDecoderModule::ExpandedFlag(CViewSettings* view, LevelItemId transfer) const {
  return view && transfer != kNoItem && (view->GetFlags(transfer) & 0x100) != 0;
}

// Gathers the data of the packet's transfer and has the script describe it. The title is set even
// when the data is missing, for example "Name (Transfer #12, Packet #345)".
std::int32_t CUsbClassDecoderModule::DecodeEndpointData(CTraceDocumentAccess* document, LevelItemId packet,
                                                        std::string& dataText, std::string& title,
                                                        std::uint8_t tokenPid, CViewSettings* view) {
  CTraPool* store = document ? document->GetStore() : nullptr;
  const LevelItemId transfer = store ? store->GetAncestorOrSelf(packet, 3) : kNoItem;
  char numbers[64];
  std::snprintf(numbers, sizeof numbers, " (Transfer #%d, Packet #%i)", ItemIndex(transfer), ItemIndex(packet));
  title = GetDecoderName() + numbers;
  // Without a store the transfer is kNoItem, so this one test also keeps the null store from being
  // used. A null record leads to length 0 and no header.
  const std::uint8_t* record = transfer == kNoItem ? nullptr : store->GetRecordAddress(transfer);
  std::int64_t recordLength = 0;
  // The length is stored low byte first in bytes 4 to 7: 00 02 00 00 is 512. The top byte is
  // widened before its shift, so a value of 0x80 or more does not turn the length negative.
  if (record) recordLength = static_cast<std::int64_t>(record[4] | record[5] << 8 | record[6] << 16) |
                             static_cast<std::int64_t>(record[7]) << 24;
  GetParam(UsbDecoderParam::kMaxXferSize);
  GetParam(UsbDecoderParam::kMaxXferDecodeSize);
  // The buffer: the transfer's length + 100, capped.
  const std::int64_t size = std::min<std::int64_t>(recordLength + 100, kMaxDecodeBytes);
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(size));
  std::int32_t count = 0;
  CUsbTraceData* usb = document ? document->GetUsbTraceData() : nullptr;
  if (usb) {
    // The gathering finds the packet's transfer itself (and fails without one).
    UsbRequestData request;
    request.packet = packet;
    request.mode = 0;
    request.pidByte = tokenPid;
    request.maxPacketSize = GetParam(UsbDecoderParam::kMaxPktSize);
    request.dataBuffer = buffer.data();
    request.dataLength = static_cast<std::int32_t>(buffer.size());
    // The request carries the buffer's size in and the number of bytes found out. The clamp keeps
    // that number usable as a size for the buffer.
    if (usb->GetRequestData(request)) count = std::clamp(request.dataLength, 0, static_cast<std::int32_t>(buffer.size()));
  }
  if (count <= 0) {
    dataText = "Insufficient data found\r\nfor Endpoint Data Decoding";
    count = 0;
  } else {
    // Cuts off the unfilled tail, so the bit reversal touches gathered bytes only.
    buffer.resize(static_cast<std::size_t>(count));
    if (GetParam(UsbDecoderParam::kLsbToMsb) != 0) ReverseAll(buffer);
    const bool expanded = ExpandedFlag(view, transfer);
    std::uint8_t header[8];
    const std::int32_t headerLength = BuildDecodeHeader(record, header, 8);
    CScriptRequestContext input(buffer.data(), count, headerLength ? header : nullptr, headerLength, 1, 1);
    CScriptDataContext output;
    CPValue result;
    // Scripts answer in one of two ways. With type 2, ProcessData adds fields to the output
    // context, which are formatted here; otherwise DataDecode leaves its text in the global
    // UsbDataDecodeStr, which is read right after the call.
    if (GetParam(UsbDecoderParam::kScriptDecodeType) == 2) {
      CallScriptFunction(*this, result, &input, &output, "ProcessData", CPValue(), document);
      dataText = CFieldTextFormatter().Format(output.GetViewFieldEntries(), buffer.data(), count, expanded);
    } else {
      CallScriptFunction(*this, result, &input, &output, "DataDecode", CPValue(), document);
      dataText = GetDataDecodeStr();
    }
  }
  if (dataText.empty())
    dataText = WithPath("No textual Endpoint Data Decoding\r\nprovided for in file:\r\n\r\n%s", GetFilePath());
  return count;
}

// Reads the 8 setup bytes first, because their length and direction tell how to gather the data
// stage. The script then sees both as one block, and its answer is split into a request text and a
// data text.
std::int32_t CUsbClassDecoderModule::DecodeRequest(CTraceDocumentAccess* document, LevelItemId packet,
                                                   std::string& requestText, std::string& dataText,
                                                   std::string& title, CViewSettings* view) {
  CTraPool* store = document ? document->GetStore() : nullptr;
  const LevelItemId transfer = store ? store->GetAncestorOrSelf(packet, 3) : kNoItem;
  char numbers[64];
  std::snprintf(numbers, sizeof numbers, "Request (Transfer #%d, Packet #%i)", ItemIndex(transfer), ItemIndex(packet));
  title = GetDecoderName() + " " + numbers;
  requestText.clear();
  dataText.clear();
  std::int32_t dataLength = 0;
  CUsbTraceData* usb = document ? document->GetUsbTraceData() : nullptr;
  std::uint8_t setup[8] = {};
  bool ok = false;
  if (usb) {
    UsbRequestData request;
    request.packet = packet;
    request.mode = 1;
    request.pidByte = UsbRequestData::kSetupPidByte;
    request.setupBuffer = setup;
    ok = usb->GetRequestData(request);
  }
  std::vector<std::uint8_t> bytes(setup, setup + 8);
  if (ok) {
    // wLength is stored low byte first: 12 00 in bytes 6 and 7 is 18. It has to be read here,
    // before any bit reversal changes the setup bytes.
    const std::int32_t wLength = setup[6] | setup[7] << 8;
    // A request without a data stage is complete with its setup bytes; ok stays true and the
    // script gets 8 bytes.
    if (wLength != 0) {
      // The data stage: at most wLength bytes into a buffer of wLength + 100.
      std::vector<std::uint8_t> data(static_cast<std::size_t>(wLength) + 100);
      UsbRequestData stage;
      stage.packet = packet;
      stage.mode = 0;
      // The top bit of the first setup byte gives the direction: 0x80 (device to host) selects
      // 0x96, 0x00 selects 0x87.
      stage.pidByte = (setup[0] & 0x80) ? 0x96 : 0x87;
      stage.dataBuffer = data.data();
      stage.dataLength = wLength;
      // A data stage that was announced but can't be gathered fails the whole request, even though
      // its setup bytes were found.
      ok = usb->GetRequestData(stage);
      if (ok) {
        dataLength = std::clamp(stage.dataLength, 0, wLength);
        // The data follows the setup bytes, so it starts at offset 8 for the script; 18 data bytes
        // make a block of 26.
        bytes.insert(bytes.end(), data.begin(), data.begin() + dataLength);
      }
    }
  }
  if (!ok) {
    requestText = "Insufficient data found\r\nfor Request Decoding";
    dataText = "Insufficient data found\r\nfor RequestData or Descriptor Decoding";
    dataLength = 0;
  } else {
    if (GetParam(UsbDecoderParam::kLsbToMsb) != 0) ReverseAll(bytes);
    const bool expanded = ExpandedFlag(view, transfer);
    const std::uint8_t* record = transfer == kNoItem ? nullptr : store->GetRecordAddress(transfer);
    std::uint8_t header[8];
    const std::int32_t headerLength = BuildDecodeHeader(record, header, 8);
    CScriptRequestContext input(bytes.data(), static_cast<std::int32_t>(bytes.size()),
                                headerLength ? header : nullptr, headerLength, 1, 1);
    CScriptDataContext output;
    CPValue result;
    if (GetParam(UsbDecoderParam::kScriptDecodeType) == 2) {
      CallScriptFunction(*this, result, &input, &output, "ProcessData", CPValue(), document);
      const std::string t = CFieldTextFormatter().Format(output.GetViewFieldEntries(), bytes.data(),
                                                         static_cast<std::int32_t>(bytes.size()), expanded);
      // Type 2 scripts mark the border between the two texts with "$@". In "A$@\r\nB" the marker
      // is at 1, so the request text is "A" and the data text starts at 5 with "B". A text that
      // begins with the marker is not split and goes whole into the request text.
      const auto p = t.find("$@");
      if (p != std::string::npos && p >= 1) {
        // The request text ends before the marker; the data text starts
        // after the marker and its line end (all of it: no character of
        // the data text is dropped).
        requestText = t.substr(0, p);
        std::size_t from = p + 2;
        if (t.compare(from, 2, "\r\n") == 0) from += 2;
        else if (from < t.size() && t[from] == '\n') from += 1;
        dataText = t.substr(from);
      } else {
        requestText = t;
      }
    } else {
      CallScriptFunction(*this, result, &input, &output, "RequestDecode", CPValue(), document);
      requestText = GetReqStr();
      dataText = GetDataDecodeStr();
    }
  }
  // Also catches scripts that ran but set no text. The data text gets its own notice below, so a
  // type 2 script without a marker shows its request text beside that notice.
  if (requestText.empty())
    requestText = WithPath("No textual Request Decoding\r\nprovided for in file:\r\n\r\n%s", GetFilePath());
  if (dataText.empty())
    dataText = WithPath("No textual Request Data or Descriptor Decoding\r\nprovided for in file:\r\n\r\n%s", GetFilePath());
  // dataLength is at most wLength, a 16-bit number, so the mask changes no value that gets here.
  return dataLength & 0xFFFF;
}
