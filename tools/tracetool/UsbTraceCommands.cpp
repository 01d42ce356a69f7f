#include "tools/tracetool/UsbTraceCommands.h"

#include "device/CCoreRecOptions.h"
#include "documents/CUsbTraceFile.h"
#include "documents/UsbErrorTypes.h"
#include "platform/core/File.h"
#include "platform/core/MessageBox.h"
#include "platform/core/Text.h"
#include "platform/ui/HtmlCtrl.h"
#include "tools/tracesynth/TraceSynth.h"
#include "tools/tracetool/TraceTool.h"
#include "trace/CTraPool.h"
#include "trace/CUsbSplitTransactionRecord.h"
#include "trace/CUsbTransactionRecord.h"
#include "trace/CUsbTransferRecord.h"
#include "trace/UsbCrc.h"

namespace {

// The trace document of a synthesized recording: the speeds of its channels
// stand in for what the unit's board reports.
class SynthUsbTraceFile : public CUsbTraceFile {
 public:
  SynthUsbTraceFile(const std::string& path, const tracesynth::SynthTrace& trace) : CUsbTraceFile(path) {
    for (int c = 0; c < 4; ++c) speeds_[c] = static_cast<std::uint32_t>(const_cast<tracesynth::SynthTrace&>(trace).GetChannelSpeed(c));
  }
  void FillInfoBlockFromBoard() override {
    CUsbTraceFile::FillInfoBlockFromBoard();
    for (int c = 0; c < 4; ++c) GetInfoBlock()->channelSpeed[c] = speeds_[c];
    GetInfoBlock()->speedCombination = GetInfoBlock()->ComputeSpeedCombination();
  }

 private:
  std::uint32_t speeds_[4] = {3, 3, 3, 3};
};

std::string Plain(const std::string& text) {
  // Line ends as the program writes them become plain new lines.
  std::string plain;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) plain += text[i];
  }
  return plain;
}

}  // namespace

bool WriteUsbSynthTrace(const std::string& text, const std::string& path, int productType, std::string* error,
                        std::uint32_t recordingId) {
  tracesynth::SynthOptions options;
  if (productType > 0) options.productType = productType;
  std::unique_ptr<tracesynth::SynthTrace> trace = tracesynth::SynthesizeTrace(text, error, options);
  if (!trace) return false;
  try {
    SynthUsbTraceFile doc(path, *trace);
    doc.SetAutoDelete(false);
    return WriteSynthTrace(*trace, doc, error, recordingId);
  } catch (const platform::FileException& e) {
    if (error) *error = e.what();
    return false;
  }
}

bool CanReadTraceFile(const std::string& path) {
  std::string head;
  if (ReadFileStart(path, head)) return true;
  platform::MessageBox(CUsbTraceFile::kUnableToOpenText);
  return false;
}

std::unique_ptr<CUsbTraceFile> OpenUsbTrace(const std::string& path) {
  if (!CanReadTraceFile(path)) return nullptr;
  auto doc = std::make_unique<CUsbTraceFile>();
  doc->SetAutoDelete(false);
  if (!doc->OpenTraceFile(path)) return nullptr;
  return doc;
}

bool DecodeUsbLevels(CUsbTraceFile& doc, int level) {
  doc.EnsureTraPool();
  const LevelMask levels(((1u << (level + 1)) - 1) & ~1u);
  doc.PostDecodeJob(levels);
  return doc.WaitForLevels(levels) != 0;
}

int PrintUsbInfo(const std::string& path, std::ostream& out, std::ostream& err, const std::string& htmlPath) {
  std::unique_ptr<CUsbTraceFile> doc = OpenUsbTrace(path);
  if (!doc) return 1;
  std::string text;
  doc->ShowFileInformation(text);
  if (!htmlPath.empty()) {
    // The page of the File Information dialog, as its "Save As..." keeps it.
    const std::string page = BuildInfoPage("File Information", text, std::string());
    try {
      platform::ReplaceFileAtomically(htmlPath, page.data(), page.size());
    } catch (const platform::FileException& e) {
      err << e.what() << "\n";
      return 1;
    }
    return 0;
  }
  out << Plain(text) << "\n";
  return 0;
}

namespace {

const char* const kTokenNames[] = {"SETUP", "IN", "OUT", "PING"};
const char* const kHandshakeNames[] = {"ACK", "NAK", "STALL", "NYET", "ERR"};
const char* const kSpeedNames[] = {"hs", "fs", "ls", "-"};
const char* const kDataPidNames[] = {"MDATA", "DATA2", "DATA1", "DATA0"};
const char* const kTypeNames[] = {"control", "isochronous", "bulk", "interrupt"};

// The names of the set bits, comma-separated; "-" when none.
std::string NameList(std::uint8_t bits, const char* const* names, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) {
    if (bits & (1 << i)) out += (out.empty() ? "" : ",") + std::string(names[i]);
  }
  return out.empty() ? std::string("-") : out;
}

// The fields a transaction and a split transaction share, up to the handshake.
void AppendTransactionHead(std::string& line, const CUsbTransactionView& r) {
  line += "\taddress=" + std::to_string(ReverseBits(static_cast<std::uint32_t>(r.GetAddress()), 7));
  line += "\tendpoint=" + std::to_string(ReverseBits(static_cast<std::uint32_t>(r.GetEndpoint()), 4));
  line += "\ttoken=" + NameList(r.GetTokens(), kTokenNames, 4);
  line += std::string("\tspeed=") + kSpeedNames[r.GetSpeedCode()];
  line += "\tchannel=" + std::to_string(r.GetChannel());
  line += "\thost=" + std::to_string(r.GetHostRole());
  line += "\thandshake=" + NameList(r.GetHandshakes(), kHandshakeNames, 5);
}

// The fields from the transfer marks on; a transaction also shows the most
// significant bit of its length word.
void AppendTransactionTail(std::string& line, const CUsbTransactionView& r, bool withMsb) {
  line += "\tmarks=" + std::to_string(r.GetBoundaryMarks());
  line += "\terror=" + std::to_string(r.GetErrorCode());
  if (r.HasData()) {
    line += "\tlength=" + std::to_string(r.GetDataLength());
    line += std::string("\tdata=") + kDataPidNames[r.GetDataPidBits()];
    if (withMsb) line += "\tmsb=" + std::to_string(r.HasFirstDataMsb() ? 1 : 0);
  } else {
    line += "\tlength=-";
  }
  line += std::string("\ttype=") + kTypeNames[r.GetEndpointType()];
}

}  // namespace

std::string FormatTransactionLine(CUsbTraceFile& doc, LevelItemId item) {
  CTraPool& store = *doc.GetStore();
  const CUsbTransactionView r{store.GetRecordAddress(item)};
  const LevelItemId first = store.GetFirstChild(item);
  const LevelItemId last = store.GetLastChild(item);
  std::string line = platform::StrFormat("%d\t%d\t%d", ItemIndex(item), ItemIndex(first), ItemIndex(last));
  if (!r.bytes) return line;
  line += "\tsplit=" + std::to_string(r.IsSplit() ? 1 : 0);
  AppendTransactionHead(line, r);
  line += "\tlate=" + std::to_string(r.IsLate() ? 1 : 0);
  AppendTransactionTail(line, r, true);
  if (r.IsSplit()) {
    line += "\thub=" + std::to_string(ReverseBits(static_cast<std::uint32_t>(r.GetSplitHubAddress()), 7));
    line += std::string("\tsc=") + (r.IsCompleteSplit() ? "complete" : "start");
    line += "\tport=" + std::to_string(ReverseBits(static_cast<std::uint32_t>(r.GetSplitHubPort()), 7));
    line += "\tframe=" + std::to_string(r.GetSplitFrameWord() >> 5);
    line += "\tmicroframe=" + std::to_string(r.GetSplitFrameWord() & 7);
  }
  return line;
}

std::string FormatSplitTransactionLine(CUsbTraceFile& doc, LevelItemId item) {
  CTraPool& store = *doc.GetStore();
  const std::uint8_t* bytes = store.GetRecordAddress(item);
  std::string line = platform::StrFormat("%d\t%d\t%d", ItemIndex(item), ItemIndex(GetFirstLeafOfItem(store, item)),
                                         ItemIndex(store.GetLastLeaf(item)));
  if (!bytes) return line;
  const CUsbSplitTransactionView split{bytes};
  AppendTransactionHead(line, split.Transaction());
  AppendTransactionTail(line, split.Transaction(), false);
  line += "\thub=" + std::to_string(ReverseBits(static_cast<std::uint32_t>(split.GetHubAddress()), 7));
  line += "\tport=" + std::to_string(ReverseBits(static_cast<std::uint32_t>(split.GetHubPort()), 7));
  line += "\tstallerr=" + std::to_string(split.EndedWithStallOrErr() ? 1 : 0);
  line += "\tnoresponse=" + std::to_string(split.EndedWithoutResponse() ? 1 : 0);
  return line;
}

std::string FormatTransferLine(CUsbTraceFile& doc, LevelItemId item) {
  CTraPool& store = *doc.GetStore();
  const std::uint8_t* bytes = store.GetRecordAddress(item);
  std::string line = platform::StrFormat("%d\t%d\t%d", ItemIndex(item), ItemIndex(GetFirstLeafOfItem(store, item)),
                                         ItemIndex(store.GetLastLeaf(item)));
  if (!bytes) return line;
  const CUsbTransferView r{bytes};
  line += std::string("\ttype=") + kTypeNames[r.GetType()];
  line += "\taddress=" + std::to_string(ReverseBits(static_cast<std::uint32_t>(r.GetAddress()), 7));
  line += "\tendpoint=" + std::to_string(ReverseBits(static_cast<std::uint32_t>(r.GetEndpoint()), 4));
  line += std::string("\tdirection=") + (r.IsIn() ? "in" : "out");
  line += std::string("\tspeed=") + kSpeedNames[r.GetSpeedCode()];
  line += "\tchannel=" + std::to_string(r.GetChannel());
  line += "\thost=" + std::to_string(r.GetHostRole());
  line += "\tcomplete=" + std::to_string(r.IsComplete() ? 1 : 0);
  line += "\tstall=" + std::to_string(r.HasStall() ? 1 : 0);
  line += "\tbadstatus=" + std::to_string(r.HasBadStatus() ? 1 : 0);
  line += "\tsplit=" + std::to_string(r.HasSplits() ? 1 : 0);
  line += "\tcommand=" + std::to_string(r.GetCommandCode());
  line += "\tlength=" + std::to_string(r.GetLength());
  return line;
}

int PrintDecodedLevel(const std::string& path, int level, std::ostream& out, std::ostream& err) {
  std::unique_ptr<CUsbTraceFile> doc = OpenUsbTrace(path);
  if (!doc) return 1;
  if (!DecodeUsbLevels(*doc, level)) {
    err << "The decoded levels could not be built\n";
    return 1;
  }
  const std::uint32_t count = doc->GetStore()->GetItemCount(level);
  for (std::uint32_t i = 0; i < count; ++i) {
    const LevelItemId item = MakeItemId(level, i);
    out << (level == 1   ? FormatTransactionLine(*doc, item)
            : level == 2 ? FormatSplitTransactionLine(*doc, item)
                         : FormatTransferLine(*doc, item))
        << "\n";
  }
  return 0;
}

int PrintErrorCounts(const std::string& path, std::ostream& out, std::ostream& err) {
  std::unique_ptr<CUsbTraceFile> doc = OpenUsbTrace(path);
  if (!doc) return 1;
  // The decoders enter their errors once the transactions are built.
  DecodeUsbLevels(*doc, 1);
  const CErrorIndex* index = doc->GetErrorIndex();
  for (const UsbErrorType* t = GetUsbErrorTypes(); t->bit != 0; ++t) {
    const std::int32_t n = index ? index->GetOccurrenceCount(t->bit, 0) : 0;
    out << t->longName << "\t" << (n < 0 ? 0 : n) << "\n";
  }
  return 0;
}
